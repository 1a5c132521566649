// The image-file reader of the plug-in, a library of its own: it brings
// OpenImageIO and its few hundred libraries, which an editor then loads
// only when a gradient is a file.

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "cli/FrameSource.h"
#include "frei0r/ImageReader.h"

namespace {

// Cuts the reason to what the buffer holds: with messageSize 10 it keeps 9 bytes and the ending 0.
// A size of 0 must return first, since messageSize - 1 would wrap to the largest std::size_t and
// the cut would be lost.
void Tell(const std::string& reason, char* message, std::size_t messageSize) {
    if (messageSize == 0) {
        return;
    }
    const std::size_t length = std::min(reason.size(), messageSize - 1);
    std::memcpy(message, reason.data(), length);
    message[length] = '\0';
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int mvs_read_gradient(
    const char* path, std::int32_t width, std::int32_t height, std::uint8_t* pixels, char* message,
    std::size_t messageSize) {
    // An exception must not cross the C entry, so both handlers turn it into a message and a 0.
    // The calls that can throw come before the row loop, so a 0 return leaves pixels unwritten.
    try {
        mvs::cli::SourceRequest request;
        request.text = path;
        request.role = "gradient";
        const std::unique_ptr<mvs::cli::FrameSource> source = mvs::cli::OpenSource(request);
        const mvs::cli::FrameWant want{width, height, false, mvs::cli::FitMode::Stretch};
        const std::shared_ptr<const hostsim::Image> image = source->HostAt(0, want);
        const EffectWorld& world = image->World();
        const auto row = static_cast<std::size_t>(width) * 4;
        // Rows are copied singly because world.rowBytes may differ from the packed width × 4 of
        // pixels.
        for (std::int32_t y = 0; y < height; ++y) {
            std::memcpy(pixels + static_cast<std::size_t>(y) * row,
                        static_cast<const std::byte*>(world.data) +
                            static_cast<std::ptrdiff_t>(y) * world.rowBytes,
                        row);
        }
        return 1;
    } catch (const std::exception& error) {
        Tell(error.what(), message, messageSize);
    } catch (...) {
        Tell("the file could not be read", message, messageSize);
    }
    return 0;
}
