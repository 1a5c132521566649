#include "cli/Pixels.h"

#include <vector>

#include "cli/Text.h"

#include "cli/Dispatch.h"

namespace mvs::cli {
namespace {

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

// One loop per file type and depth, the channel order read once per row.
template <class T, class Pixel>
void RowToHostTyped(const T* in, const ChannelOrder& order, int width, bool deep, Pixel* out) {
    using Channel = decltype(Pixel::alpha);
    const Channel max = static_cast<Channel>(deep ? 32768 : 255);
    const int step = order.count;
    for (int x = 0; x < width; ++x, in += step) {
        out[x].red = static_cast<Channel>(FromFile(in[order.red], deep));
        out[x].green = static_cast<Channel>(FromFile(in[order.green], deep));
        out[x].blue = static_cast<Channel>(FromFile(in[order.blue], deep));
        out[x].alpha =
            order.alpha >= 0 ? static_cast<Channel>(FromFile(in[order.alpha], deep)) : max;
    }
}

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

OIIO::ImageSpec RgbaSpec(int width, int height, OIIO::TypeDesc type) {
    OIIO::ImageSpec header(width, height, 4, type);
    header.channelnames = {"R", "G", "B", "A"};
    header.alpha_channel = 3;
    return header;
}

void DropAlpha(OIIO::ImageSpec& header) {
    header.nchannels = 3;
    header.channelnames.resize(3);
    header.alpha_channel = -1;
}

ChannelOrder OrderOf(const OIIO::ImageSpec& header) {
    ChannelOrder order;
    order.count = header.nchannels;
    int alpha = header.alpha_channel;
    if (alpha < 0 && (order.count == 2 || order.count == 4)) {
        alpha = order.count - 1;
    }
    order.alpha = alpha;
    order.red = order.green = order.blue = 0;  // grey: one channel for all three
    if (order.count - (alpha >= 0 ? 1 : 0) >= 3) {
        order.red = std::max(header.channelindex("R"), 0);
        order.green = header.channelindex("G") >= 0 ? header.channelindex("G") : 1;
        order.blue = header.channelindex("B") >= 0 ? header.channelindex("B") : 2;
    }
    return order;
}

void RowToHost(const void* file, OIIO::TypeDesc type, const ChannelOrder& order, int width,
               bool deep, void* host) {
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
                             if constexpr (std::is_same_v<Pixel, Pixel16>) {
                                 return FileFrom16(h);
                             } else {
                                 return h;
                             }
                         });
    });
}

hostsim::Image ToHost(const OIIO::ImageBuf& rgba, bool deep) {
    const OIIO::ImageSpec& header = rgba.spec();
    hostsim::Image image(header.width, header.height, deep);
    const OIIO::TypeDesc type =
        IsStoredInteger(header.format) ? header.format : OIIO::TypeDesc(OIIO::TypeDesc::FLOAT);
    std::vector<std::byte> row(static_cast<std::size_t>(header.width) * 4 * type.size());
    const ChannelOrder order;  // R, G, B, A
    for (int y = 0; y < header.height; ++y) {
        const OIIO::ROI line(header.x, header.x + header.width, header.y + y, header.y + y + 1, 0,
                             1, 0, 4);
        rgba.get_pixels(line, type, row.data());
        RowToHost(row.data(), type, order, header.width, deep, HostRow(image, y));
    }
    return image;
}

OutOfMemory::OutOfMemory(const OIIO::ImageSpec& header)
    : what_(Format("not enough memory for a {}x{} picture of {} of {} bits ({} MB)", header.width,
                   header.height, Counted(header.nchannels, "channel"), header.format.size() * 8,
                   (header.image_bytes() + (1 << 20) - 1) >> 20)) {}

OIIO::ImageBuf Allocated(const OIIO::ImageSpec& header, OIIO::InitializePixels clear) {
    try {
        // Asked for here first (untouched, so it costs no pages): refused by
        // the system, the failure is ours to report.
        void* volatile probe = ::operator new(header.image_bytes());  // kept: not elided
        ::operator delete(probe);
        OIIO::ImageBuf image(header, clear);
        if (image.localpixels() == nullptr) {
            throw std::bad_alloc();
        }
        return image;
    } catch (const std::bad_alloc&) {
        throw OutOfMemory(header);
    }
}

OIIO::ImageBuf FromHost(const hostsim::Image& image) {
    const bool deep = image.Deep();
    OIIO::ImageBuf rgba = Allocated(RgbaSpec(image.Width(), image.Height(), TypeOfDepth(deep)));
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        RowFromHost(HostRow(image, y), deep, image.Width(), 4, rgba.pixeladdr(0, y));
    }
    return rgba;
}

}  // namespace mvs::cli
