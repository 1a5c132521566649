#include "cli/Pixels.h"

#include <vector>

namespace mvs::cli {
namespace {

// Calls put(x, y, r, g, b, a) with every pixel's values as stored.
template <class T, class Put>
void ForEachPixel(const OIIO::ImageBuf& rgba, OIIO::TypeDesc type, Put put) {
    const int width = rgba.spec().width, height = rgba.spec().height;
    std::vector<T> values(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    rgba.get_pixels(OIIO::ROI::All(), type, values.data());
    std::size_t i = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, i += 4)
            put(x, y, values[i], values[i + 1], values[i + 2], values[i + 3]);
}

}  // namespace

OIIO::ImageSpec RgbaSpec(int width, int height, OIIO::TypeDesc type) {
    OIIO::ImageSpec header(width, height, 4, type);
    header.channelnames = {"R", "G", "B", "A"};
    header.alpha_channel = 3;
    return header;
}

hostsim::Image ToHost(const OIIO::ImageBuf& rgba, bool deep) {
    hostsim::Image image(rgba.spec().width, rgba.spec().height, deep);
    auto store = [&image, deep](int x, int y, std::uint16_t r, std::uint16_t g, std::uint16_t b,
                                std::uint16_t a) {
        if (deep) {
            image.At16(x, y) = Pixel16{a, r, g, b};
        } else {
            image.At8(x, y) = Pixel8{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(r),
                                     static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
        }
    };
    const OIIO::TypeDesc type = rgba.spec().format;
    if (type == OIIO::TypeDesc::UINT8) {
        ForEachPixel<std::uint8_t>(rgba, type, [&](int x, int y, auto r, auto g, auto b, auto a) {
            store(x, y, HostFrom8(r, deep), HostFrom8(g, deep), HostFrom8(b, deep),
                  HostFrom8(a, deep));
        });
    } else if (type == OIIO::TypeDesc::UINT16) {
        ForEachPixel<std::uint16_t>(rgba, type, [&](int x, int y, auto r, auto g, auto b, auto a) {
            store(x, y, HostFrom16(r, deep), HostFrom16(g, deep), HostFrom16(b, deep),
                  HostFrom16(a, deep));
        });
    } else {
        ForEachPixel<float>(rgba, OIIO::TypeDesc::FLOAT,
                            [&](int x, int y, auto r, auto g, auto b, auto a) {
                                store(x, y, HostFromFloat(r, deep), HostFromFloat(g, deep),
                                      HostFromFloat(b, deep), HostFromFloat(a, deep));
                            });
    }
    return image;
}

OIIO::ImageBuf FromHost(const hostsim::Image& image) {
    const bool deep = image.Deep();
    OIIO::ImageBuf rgba(RgbaSpec(image.Width(), image.Height(),
                                 deep ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::UINT8));
    // Channels() gives A, R, G, B per pixel in the image's depth.
    std::vector<std::uint16_t> values = image.Channels();
    for (std::size_t i = 0; i < values.size(); i += 4) {
        const std::uint16_t a = values[i];
        values[i] = values[i + 1];
        values[i + 1] = values[i + 2];
        values[i + 2] = values[i + 3];
        values[i + 3] = a;
    }
    if (deep) {
        for (std::uint16_t& v : values) v = FileFrom16(v);
        rgba.set_pixels(OIIO::ROI::All(), OIIO::TypeDesc::UINT16, values.data());
    } else {
        // 8-bit host values are the file's values; UINT16 in, UINT8 stored
        // would rescale, so narrow them first.
        const std::vector<std::uint8_t> narrow(values.begin(), values.end());
        rgba.set_pixels(OIIO::ROI::All(), OIIO::TypeDesc::UINT8, narrow.data());
    }
    return rgba;
}

}  // namespace mvs::cli
