/*
 * Finds and loads the shared library that does the general image work, then forwards calls to it.
 * Load tries the candidate paths and hands back either the library's function table or the reason
 * there is none. GeneralImages keeps that result for the whole process and turns a missing table
 * into a Failure. The remaining functions pass their arguments straight through the table, so the
 * first call to any of them may pay for the load or throw.
 */
#include "cli/GeneralLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "cli/GeneralImages.h"
#include "cli/Pictures.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

namespace fs = std::filesystem;

struct Loaded {
    // Load returns with either table set or failure filled in, never both.
    const GeneralImageTable* table = nullptr;
    std::string failure;  // why not, when table is null
};

// The library beside the file holding this code (the tool's pixel part,
// or the frei0r plug-in's reader), else the one this build made (for the
// tests, which link this code into themselves).
Loaded Load() {
    std::vector<std::string> candidates;
    Dl_info info{};
    // The address of Load itself leads to the file this code was linked into, so the search
    // doesn't depend on the working directory.
    if (::dladdr(reinterpret_cast<void*>(&Load), &info) != 0 && info.dli_fname != nullptr) {
        candidates.push_back(
            (fs::path(info.dli_fname).parent_path() / MVS_GENERAL_IMAGES_FILE_NAME).string());
    }
    candidates.emplace_back(MVS_BUILT_GENERAL_IMAGES);
    Loaded loaded;
    for (const std::string& candidate : candidates) {
        std::error_code error;
        // Only a missing file moves on to the next candidate. One that exists but won't load or
        // doesn't match ends the search, so its own error is what gets reported.
        if (!fs::exists(candidate, error)) {
            continue;
        }
        // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of at some later
        // call.
        void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = ::dlerror();
            loaded.failure = Format("cannot load {}: {}", candidate, reason ? reason : "unknown");
            return loaded;
        }
        // Never closed: the readers and writers it makes live in its code.
        const auto entry =
            reinterpret_cast<GeneralImagesEntry>(::dlsym(handle, kGeneralImagesEntry));
        // The entry returns null for another version string, and a missing entry symbol ends the
        // same way.
        loaded.table = entry ? entry(MVS_VERSION) : nullptr;
        if (loaded.table == nullptr) {
            loaded.failure =
                Format("cannot use {}: it is not of this build of the tool; reinstall the tool",
                       candidate);
        }
        return loaded;
    }
    loaded.failure =
        Format("cannot load {}: it is not beside the tool; reinstall the tool", candidates.front());
    return loaded;
}

}  // namespace

const GeneralImageTable& GeneralImages() {
    static std::once_flag once;
    static Loaded loaded;
    // Load returns its failure instead of throwing it, because call_once would run again after an
    // exception.
    std::call_once(once, [] { loaded = Load(); });
    if (loaded.table == nullptr) {
        throw Failure(loaded.failure);
    }
    return *loaded.table;
}

std::unique_ptr<ImageFileReader> OpenGeneralImage(const std::string& path) {
    return GeneralImages().openImage(path);
}

bool GeneralOutputFormat(const std::string& path, std::string& name, bool& alpha) {
    return GeneralImages().outputFormat(path, name, alpha);
}

std::unique_ptr<ImageFileWriter> CreateGeneralImage(const std::string& path,
                                                    const PictureShape& rows, ChannelType stored,
                                                    const WriteSettings& settings,
                                                    CheckedFile& file) {
    return GeneralImages().createImage(path, rows, stored, settings, file);
}

Picture TestCard(int width, int height) {
    return GeneralImages().testCard(width, height);
}

Picture NightCard(int width, int height) {
    return GeneralImages().nightCard(width, height);
}

Picture RadialGradient(int width, int height) {
    return GeneralImages().radialGradient(width, height);
}

Picture ContactSheet(const std::vector<SheetFrame>& frames, int columns, int thumbWidth) {
    return GeneralImages().contactSheet(frames, columns, thumbWidth);
}

}  // namespace mvs::cli
