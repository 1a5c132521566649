/*
 * Converts pixels between the layouts of image files and of host images, one row at a time; whole
 * pictures are converted by walking their rows. Channel type and depth are known only at run time,
 * so each row call first dispatches to a template instance, and the loop over pixels then works
 * with fixed types. The row functions trust the caller's buffers to hold `width` pixels of the
 * stated format. Alpha is carried over like a colour, with no multiplication by it.
 */
#include "cli/Pixels.h"

#include "cli/Text.h"

#include "cli/Dispatch.h"

namespace mvs::cli {
namespace {

// Selects the scaling rule by the file's type; whatever is not an 8-bit or 16-bit integer is
// treated as float. The result is 16 bits wide at both depths, and callers narrow it: in an 8-bit
// render it is at most 255, so nothing is lost.
template <class T>
std::uint16_t FromFile(T v, bool deep) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        return HostFrom8(v, deep);
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return HostFrom16(v, deep);
    } else {
        return HostFromFloat(v, deep);
    }
}

// Pixels stored R, G, B, then A when `count` is 4: the places fixed, so
// that the loop is unrolled and vectorised.
template <int count, class T, class Pixel>
void InOrderToHost(const T* in, int width, bool deep, Pixel* out) {
    using Channel = decltype(Pixel::alpha);
    // Opaque alpha for files without one. A deep host channel tops out at 32768, not 65535.
    const Channel max = static_cast<Channel>(deep ? 32768 : 255);
    for (int x = 0; x < width; ++x, in += count) {
        out[x].red = static_cast<Channel>(FromFile(in[0], deep));
        out[x].green = static_cast<Channel>(FromFile(in[1], deep));
        out[x].blue = static_cast<Channel>(FromFile(in[2], deep));
        out[x].alpha = count == 4 ? static_cast<Channel>(FromFile(in[3], deep)) : max;
    }
}

// One loop per file type and depth, the channel order read once per row.
template <class T, class Pixel>
void RowToHostTyped(const T* in, const ChannelOrder& order, int width, bool deep, Pixel* out) {
    using Channel = decltype(Pixel::alpha);
    const Channel max = static_cast<Channel>(deep ? 32768 : 255);
    switch (InOrderCount(order)) {
        case 3:
            InOrderToHost<3>(in, width, deep, out);
            return;
        case 4:
            InOrderToHost<4>(in, width, deep, out);
            return;
        default:
            break;
    }
    // Reached by grey or reordered files. Grey with alpha, for example, has a step of 2 and places
    // 0, 0, 0, 1, so one value is read for all three colours.
    const int step = order.count;
    for (int x = 0; x < width; ++x, in += step) {
        out[x].red = static_cast<Channel>(FromFile(in[order.red], deep));
        out[x].green = static_cast<Channel>(FromFile(in[order.green], deep));
        out[x].blue = static_cast<Channel>(FromFile(in[order.blue], deep));
        // An alpha place of -1 must be tested before indexing, or the read would fall before the
        // pixel.
        out[x].alpha =
            order.alpha >= 0 ? static_cast<Channel>(FromFile(in[order.alpha], deep)) : max;
    }
}

// `convert` maps one channel, so both depths share these loops. Any channel count but 4 writes
// three values a pixel and drops alpha.
template <class Pixel, class T, class Convert>
void RowFromHostTyped(const Pixel* in, int width, int channels, T* out, Convert convert) {
    if (channels == 4) {
        for (int x = 0; x < width; ++x, out += 4) {
            out[0] = convert(in[x].red);
            out[1] = convert(in[x].green);
            out[2] = convert(in[x].blue);
            out[3] = convert(in[x].alpha);
        }
    } else {
        for (int x = 0; x < width; ++x, out += 3) {
            out[0] = convert(in[x].red);
            out[1] = convert(in[x].green);
            out[2] = convert(in[x].blue);
        }
    }
}

}  // namespace

void RowToHost(const void* file, ChannelType type, const ChannelOrder& order, int width, bool deep,
               void* host) {
    // The type_identity arguments carry only a type, from which the lambdas deduce T and Pixel;
    // nesting them covers each pairing of file type and depth.
    DispatchChannel(type, [&]<class T>(std::type_identity<T>) {
        DispatchDepth(deep, [&]<class Pixel>(std::type_identity<Pixel>) {
            RowToHostTyped(static_cast<const T*>(file), order, width, deep,
                           static_cast<Pixel*>(host));
        });
    });
}

void RowFromHost(const void* host, bool deep, int width, int channels, void* file) {
    DispatchDepth(deep, [&]<class Pixel>(std::type_identity<Pixel>) {
        using Channel = decltype(Pixel::alpha);
        RowFromHostTyped(static_cast<const Pixel*>(host), width, channels,
                         static_cast<Channel*>(file), [](Channel h) {
                             // 8-bit values are the same on both sides, while 16-bit ones are
                             // rescaled: 16384 becomes 32768, and 32768 becomes 65535.
                             if constexpr (std::is_same_v<Pixel, Pixel16>) {
                                 return FileFrom16(h);
                             } else {
                                 return h;
                             }
                         });
    });
}

hostsim::Image ToHost(const Picture& rgba, bool deep) {
    hostsim::Image image(rgba.Width(), rgba.Height(), deep);
    // The default order takes the fixed-place loop for four channels, so the picture must really
    // have four.
    const ChannelOrder order;  // R, G, B, A
    for (int y = 0; y < rgba.Height(); ++y) {
        RowToHost(rgba.Row(y), rgba.Type(), order, rgba.Width(), deep, HostRow(image, y));
    }
    return image;
}

// The message is built here so that what() only has to return it. Megabytes are rounded up:
// 16588800 bytes show as 16 MB.
OutOfMemory::OutOfMemory(const PictureShape& header)
    : what_(Format("not enough memory for a {}x{} picture of {} of {} bits ({} MB)", header.width,
                   header.height, Counted(header.channels, "channel"), BytesOf(header.type) * 8,
                   (header.Bytes() + (1 << 20) - 1) >> 20)) {}

Picture Allocated(const PictureShape& header, bool clear) {
    try {
        return Picture(header, clear);
    } catch (const std::bad_alloc&) {
        // Still a std::bad_alloc to callers that catch that, but with the size in its message.
        throw OutOfMemory(header);
    }
}

Picture FromHost(const hostsim::Image& image) {
    const bool deep = image.Deep();
    // The picture's type must follow the image's depth, since RowFromHost writes 8-bit or 16-bit
    // values by depth alone.
    Picture rgba = Allocated(RgbaSpec(image.Width(), image.Height(), TypeOfDepth(deep)));
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        RowFromHost(HostRow(image, y), deep, image.Width(), 4, rgba.Row(y));
    }
    return rgba;
}

}  // namespace mvs::cli
