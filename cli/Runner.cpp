#include "cli/Runner.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <type_traits>
#include <variant>

#include "cli/LibraryLogs.h"
#include "cli/MovieNames.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// Whether the job reads or writes a movie, by the rule of names that opens
// one: such a job needs the whole pixel part, every other the part for
// stills, which leaves the movie libraries unloaded.
bool NeedsMovies(const Job& job) {
    const auto named = [](const FrameOptions& frame) {
        for (const std::string* text : {&frame.layer, &frame.gradient, &frame.over, &frame.out}) {
            if (IsMovieName(*text)) {
                return true;
            }
        }
        return false;
    };
    return std::visit(
        [&]<class Kind>(const Kind& kind) {
            if constexpr (std::is_same_v<Kind, RenderJob> || std::is_same_v<Kind, SequenceJob>) {
                return named(kind.frame);
            } else if constexpr (std::is_same_v<Kind, EditJob>) {
                return named(kind.sequence.frame);
            } else {
                return std::is_same_v<Kind, JoinJob>;
            }
        },
        job);
}

std::string RunnerPath(const char* name) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw Failure(Format("cannot find where the tool itself is ({}), and so its {}",
                             error.message(), name));
    }
    return (self.parent_path() / name).string();
}

}  // namespace

int RunLoaded(const Job& job) {
    const std::string path =
        RunnerPath(NeedsMovies(job) ? MVS_RUNNER_FILE_NAME : MVS_STILLS_RUNNER_FILE_NAME);
    // The image library reads its pool's size from the environment as it
    // loads, and the frames in flight are the parallelism (see the entry).
    setenv("OPENIMAGEIO_THREADS", "1", 1);
    // Never closed: what a job throws is unwound through the object's code
    // and described by its type information, up to main.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        std::string reason = error != nullptr ? error : "unknown reason";
        // The loader's message starts with the path, already said.
        if (reason.rfind(path + ": ", 0) == 0) {
            reason.erase(0, path.size() + 2);
        }
        throw Failure(
            Format("cannot load {}, the part of the tool that reads, renders and writes "
                   "pictures: {}; reinstall the tool",
                   path, reason));
    }
    dlerror();
    void* symbol = dlsym(handle, kRunnerEntryName);
    if (symbol == nullptr) {
        throw Failure(Format("{} has no entry {}: not a part of this tool; reinstall the tool",
                             path, kRunnerEntryName));
    }
    // The two pointer kinds have one size on every platform the tool builds for.
    RunnerEntry entry = nullptr;
    static_assert(sizeof(entry) == sizeof(symbol));
    std::memcpy(&entry, &symbol, sizeof(entry));
    return entry(MVS_VERSION, sizeof(Job), &job, LibraryLogsShown());
}

}  // namespace mvs::cli
