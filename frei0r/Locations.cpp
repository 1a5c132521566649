/*
 * Answers from the environment and from the place this library was loaded from, working both out
 * anew on each call. A variable can override the module's path; the image reader's path follows
 * the folder alone.
 */
#include "frei0r/Locations.h"

#include <dlfcn.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace mvs::frei0r {
namespace {

// The folder of the file this code was loaded from.
std::filesystem::path PluginFolder() {
    Dl_info info{};
    // An empty folder on failure leaves ModuleFile with the bare name Morvenshutter.so.
    if (dladdr(reinterpret_cast<void*>(&PluginFolder), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return std::filesystem::path(info.dli_fname).parent_path();
}

}  // namespace

std::string ModuleFile() {
    const char* named = std::getenv(kModuleVariable);
    if (named != nullptr && *named != '\0') {
        return named;
    }
    return (PluginFolder() / "Morvenshutter.so").string();
}

std::string ImageReaderFile() {
    return (PluginFolder().parent_path() / "morvenshutter" / "morvenshutter-images.so").string();
}

int PixelThreads() {
    const char* named = std::getenv(kThreadsVariable);
    int threads = 0;
    if (named != nullptr) {
        const char* end = named + std::strlen(named);
        const auto [last, error] = std::from_chars(named, end, threads);
        // The whole text must be a number in range: 8 gives 8, but 8x, 0 and 65 fall through to 2.
        if (error == std::errc() && last == end && threads >= 1 && threads <= 64) {
            return threads;
        }
    }
    return 2;
}

}  // namespace mvs::frei0r
