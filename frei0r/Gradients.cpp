/*
 * Keeps a short list of finished gradient images, keyed by exact text, width and height.
 * SharedGradient holds the process-wide lock through the lookup and through any drawing or file
 * reading, so threads that want the same new gradient wait and then share one result. Text that is
 * no built-in map goes as a path to a reader library loaded on demand. Helpers that take Shared do
 * not lock; they rely on the caller's lock.
 */
#include "frei0r/Gradients.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "cli/Maps.h"
#include "cli/Pixels.h"
#include "frei0r/ImageReader.h"
#include "frei0r/Locations.h"

namespace mvs::frei0r {
namespace {

// A few maps of a few sizes: a preview and a render of two transitions.
constexpr std::size_t kKept = 8;

struct Held {
    std::string text;
    std::int32_t width, height;
    std::shared_ptr<const hostsim::Image> image;
};

struct Shared {
    std::mutex mutex;
    std::list<Held> held;  // the last used first
    ReadGradient read = nullptr;
    std::set<std::string> reported;
};

// A function-local static is built once even when threads race, so the mutex exists before its
// first use.
Shared& State() {
    static Shared shared;
    return shared;
}

hostsim::Image DrawnMap(const std::string& text, std::int32_t width, std::int32_t height) {
    // The tool's map in 16 bits, brought to 8 by its own rule.
    const cli::MapPixels map = cli::DrawMapPixels(text, width, height);
    hostsim::Image image(width, height, false);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            Pixel8& pixel = image.At8(x, y);
            pixel.alpha = static_cast<std::uint8_t>(cli::HostFrom16(65535, false));
            pixel.red = static_cast<std::uint8_t>(cli::HostFrom16(map.At(x, y, 0), false));
            pixel.green = static_cast<std::uint8_t>(cli::HostFrom16(map.At(x, y, 1), false));
            pixel.blue = static_cast<std::uint8_t>(cli::HostFrom16(map.At(x, y, 2), false));
        }
    }
    return image;
}

// Loaded on the first file and kept: the image library it brings stays
// loaded for the rest of the process.
ReadGradient Reader(Shared& shared) {
    // A failed load leaves read null, so the next file tries again.
    if (shared.read == nullptr) {
        const std::string file = ImageReaderFile();
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror();
            throw std::runtime_error("the image-file reader " + file +
                                     " does not load: " + (why ? why : "no reason given"));
        }
        shared.read = reinterpret_cast<ReadGradient>(dlsym(handle, kReadGradientSymbol));
        if (shared.read == nullptr) {
            throw std::runtime_error("the image-file reader " + file + " has no " +
                                     kReadGradientSymbol);
        }
    }
    return shared.read;
}

hostsim::Image ReadFile(Shared& shared, const std::string& path, std::int32_t width,
                        std::int32_t height) {
    const auto row = static_cast<std::size_t>(width) * 4;
    // Tightly packed rows, sized in size_t: 1920 × 1080 gives rows of 7680 bytes and 8294400 in
    // all.
    std::vector<std::uint8_t> pixels(row * static_cast<std::size_t>(height));
    char message[512] = "";
    // Zero means failure, and the reader's message becomes the exception's text.
    if (Reader(shared)(path.c_str(), width, height, pixels.data(), message, sizeof message) == 0) {
        throw std::runtime_error(message);
    }
    hostsim::Image image(width, height, false);
    for (std::int32_t y = 0; y < height; ++y) {
        // Copied unchanged, so the reader must already deliver bytes in Pixel8's order.
        std::memcpy(&image.At8(0, y), pixels.data() + static_cast<std::size_t>(y) * row, row);
    }
    return image;
}

}  // namespace

std::shared_ptr<const hostsim::Image> SharedGradient(const std::string& text, std::int32_t width,
                                                     std::int32_t height) {
    Shared& shared = State();
    std::lock_guard lock(shared.mutex);
    for (auto it = shared.held.begin(); it != shared.held.end(); ++it) {
        if (it->text == text && it->width == width && it->height == height) {
            // splice relinks the node without copying it, so `it` stays valid for the return.
            shared.held.splice(shared.held.begin(), shared.held, it);
            return it->image;
        }
    }
    // A name that is one letter off a map's and no file is refused as a slip.
    cli::CheckMapSyntax(text);
    // A throw here leaves the list as it was, so a failure is not kept and the next request tries
    // again.
    auto image = std::make_shared<const hostsim::Image>(
        cli::IsBuiltInMap(text) ? DrawnMap(text, width, height)
                                : ReadFile(shared, text, width, height));
    shared.held.push_front({text, width, height, image});
    // A ninth entry pushes out the one unused longest; callers still holding its image keep it
    // alive.
    if (shared.held.size() > kKept) {
        shared.held.pop_back();
    }
    return image;
}

void ForgetSharedGradients() {
    Shared& shared = State();
    std::lock_guard lock(shared.mutex);
    // Only the images go: the loaded reader and the reported messages stay.
    shared.held.clear();
}

void ReportOnce(const std::string& message) {
    Shared& shared = State();
    std::lock_guard lock(shared.mutex);
    // insert's second is true only for a message not yet in the set.
    if (shared.reported.insert(message).second) {
        std::fprintf(stderr, "morvenshutter (frei0r): %s\n", message.c_str());
    }
}

}  // namespace mvs::frei0r
