#include "cli/Temporaries.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

#include "cli/Jobs.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// The live temporaries. The interrupt thread takes the mutex and never gives
// it back (it ends the process holding it), so no temporary can be made or
// renamed once the sweep has begun, and a rename is never cut in half.
struct Registry {
    std::mutex mutex;
    std::set<std::string> live;
    int written = 0;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

const char* SignalName(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

[[noreturn]] void Sweep(int signal) {
    Registry& registry = TheRegistry();
    registry.mutex.lock();
    for (const std::string& name : registry.live) {
        std::remove(name.c_str());
    }
    std::cerr << Format(
                     "\nmorvenshutter: interrupted by {}: {} {} written, unfinished ones "
                     "removed\n",
                     SignalName(signal), registry.written, registry.written == 1 ? "file" : "files")
              << std::flush;
    // Without unwinding: the other threads are still running and must not
    // see anything destroyed under them.
    _exit(128 + signal);
}

}  // namespace

void HandleInterrupts() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    TheRegistry();  // made now, not first inside the interrupt
    std::thread([signals] {
        int signal = 0;
        while (sigwait(&signals, &signal) != 0) {
        }
        Sweep(signal);
    }).detach();
}

int FilesWritten() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.written;
}

namespace {

// A hidden name beside path, unique in this process and among processes.
std::string TemporaryNameFor(const std::string& final) {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path path(final);
    const std::filesystem::path name = Format(".{}.part{}-{}{}", path.stem().string(), getpid(),
                                              counter++, path.extension().string());
    return (path.parent_path() / name).string();
}

}  // namespace

TemporaryFile::TemporaryFile(std::string final)
    : temporary_(TemporaryNameFor(final)), final_(std::move(final)) {
    // A missing output directory is made for the first file written into it.
    const std::filesystem::path directory = std::filesystem::path(temporary_).parent_path();
    std::error_code error;
    if (!directory.empty() && !std::filesystem::is_directory(directory, error)) {
        std::filesystem::create_directories(directory, error);
        if (error) {
            throw Failure(Format("cannot write {}: cannot make directory {}: {}", final_,
                                 directory.string(), error.message()));
        }
    }
    Registry& registry = TheRegistry();
    // Made and listed in one step: the sweep sees every file that exists.
    std::lock_guard lock(registry.mutex);
    fd_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        throw Failure(Format("cannot write {}: {}", final_, std::strerror(errno)));
    }
    registry.live.insert(temporary_);
}

int TemporaryFile::Close() {
    const int result = fd_ >= 0 && ::close(fd_) != 0 ? errno : 0;
    fd_ = -1;
    return result;
}

TemporaryFile::~TemporaryFile() {
    Close();
    if (!live_) {
        return;
    }
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    std::remove(temporary_.c_str());
    registry.live.erase(temporary_);
}

void TemporaryFile::Commit() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    live_ = false;
    registry.live.erase(temporary_);
    if (std::rename(temporary_.c_str(), final_.c_str()) != 0) {
        const int error = errno;
        std::remove(temporary_.c_str());
        throw Failure(Format("cannot write {}: {}", final_, std::strerror(error)));
    }
    ++registry.written;
}

}  // namespace mvs::cli
