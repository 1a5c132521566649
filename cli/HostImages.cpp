/*
 * Converts four-channel integer pictures to host images and back, a row at a time. Towards the
 * host, the file's channel type and the host's depth are turned into template arguments once per
 * image, and each channel is then a table lookup. The way back hands each row to RowFromHost.
 */
#include "cli/HostImages.h"

#include <cstring>

#include "cli/Dispatch.h"
#include "cli/Pixels.h"

namespace mvs::cli {
namespace {

// The 256 or 65536 host values of a file channel, worked out once by the
// same rules as ToHost.
template <class File>
std::vector<std::uint16_t> Table(bool deep) {
    std::vector<std::uint16_t> table(sizeof(File) == 1 ? 256 : 65536);
    for (std::uint32_t v = 0; v < table.size(); ++v) {
        table[v] = sizeof(File) == 1 ? HostFrom8(v, deep) : HostFrom16(v, deep);
    }
    return table;
}

template <class File, class HostPixel, class Channel>
void Fill(const Picture& rgba, hostsim::Image& image, bool deep) {
    // Both tables are built on the first call, whichever depth it asks for, and kept for the run.
    // Initialisation of static locals is thread-safe, so concurrent first calls are fine.
    static const std::vector<std::uint16_t> shallowTable = Table<File>(false);
    static const std::vector<std::uint16_t> deepTable = Table<File>(true);
    const std::vector<std::uint16_t>& table = deep ? deepTable : shallowTable;
    const std::int32_t width = image.Width();
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        HostPixel* out = reinterpret_cast<HostPixel*>(HostRow(image, y));
        const File* in = rgba.At<File>(0, y);
        for (std::int32_t x = 0; x < width; ++x, in += 4) {
            // Host pixels start with alpha, so file order R, G, B, A is read as 3, 0, 1, 2.
            out[x] =
                HostPixel{static_cast<Channel>(table[in[3]]), static_cast<Channel>(table[in[0]]),
                          static_cast<Channel>(table[in[1]]), static_cast<Channel>(table[in[2]])};
        }
    }
}

}  // namespace

std::optional<hostsim::Image> ToHostByRows(const Picture& rgba, bool deep) {
    if (!IsStoredInteger(rgba.Type()) || rgba.Channels() != 4) {
        return std::nullopt;
    }
    hostsim::Image image(rgba.Width(), rgba.Height(), deep);
    DispatchChannel(rgba.Type(), [&]<class File>(std::type_identity<File>) {
        // Floats were turned away above; this keeps Fill from being instantiated for a type that
        // cannot index a table.
        if constexpr (!std::is_same_v<File, float>) {
            DispatchDepth(deep, [&]<class HostPixel>(std::type_identity<HostPixel>) {
                Fill<File, HostPixel, decltype(HostPixel::alpha)>(rgba, image, deep);
            });
        }
    });
    return image;
}

Picture FromHostByRows(const hostsim::Image& image) {
    return FromHostByRows(image, 0, image.Height());
}

Picture FromHostByRows(const hostsim::Image& image, std::int32_t top, std::int32_t end) {
    const bool deep = image.Deep();
    const std::int32_t width = image.Width();
    Picture rgba = Allocated(RgbaSpec(width, end - top, TypeOfDepth(deep)), false);
    for (std::int32_t y = top; y < end; ++y) {
        // Rows are renumbered from zero: with top 100 and end 164, host row 100 becomes row 0 of
        // 64.
        RowFromHost(HostRow(image, y), deep, width, 4, rgba.Row(y - top));
    }
    return rgba;
}

}  // namespace mvs::cli
