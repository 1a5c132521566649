#include "cli/Temporaries.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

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
                     "\nmorvenshutter: interrupted by {}: {} written, unfinished ones "
                     "removed\n",
                     SignalName(signal), Counted(registry.written, "file"))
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
    try {
        std::thread([signals] {
            int signal = 0;
            while (sigwait(&signals, &signal) != 0) {
            }
            Sweep(signal);
        }).detach();
    } catch (const std::system_error& e) {
        throw Failure(
            Format("cannot start the thread that handles interrupts: {}; the process "
                   "has too little memory or too many threads",
                   e.code().message()));
    }
}

int FilesWritten() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.written;
}

namespace {

namespace fs = std::filesystem;

// A temporary is ".STEM.partPID-N.EXT" beside its output: the most digits a
// process number and the counter take, with the dot and dash around them.
constexpr std::size_t kDecoration =
    std::string_view(".").size() + std::string_view(".part").size() +
    std::numeric_limits<unsigned>::digits10 + 1 + 1 + std::numeric_limits<unsigned>::digits10 + 1;

// The start every temporary of `final` shares: the output's stem is cut,
// at a character's first byte, so the whole name fits wherever the
// output's own name fits.
std::string TemporaryPrefix(const fs::path& final) {
    std::string stem = final.stem().string();
    const std::size_t extension = final.extension().string().size();
    const std::size_t room =
        NAME_MAX > kDecoration + extension ? NAME_MAX - kDecoration - extension : 0;
    if (stem.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        stem.resize(cut);
    }
    return "." + stem + ".part";
}

// A hidden name beside path, unique in this process and among processes.
std::string TemporaryNameFor(const std::string& final) {
    static std::atomic<unsigned> counter{0};
    const fs::path path(final);
    const fs::path name =
        Format("{}{}-{}{}", TemporaryPrefix(path), getpid(), counter++, path.extension().string());
    return (path.parent_path() / name).string();
}

// The process number in a temporary's name, when `name` is one of the
// temporaries `prefix` and `extension` make.
std::optional<pid_t> WriterOf(const std::string& name, const std::string& prefix,
                              const std::string& extension) {
    if (name.size() < prefix.size() + extension.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
        return std::nullopt;
    }
    const std::string middle =
        name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
    const std::size_t dash = middle.find('-');
    auto digits = [](const std::string& text) {
        return !text.empty() && text.size() <= 10 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dash == std::string::npos || !digits(middle.substr(0, dash)) ||
        !digits(middle.substr(dash + 1))) {
        return std::nullopt;
    }
    const long long pid = std::stoll(middle.substr(0, dash));
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) {
        return std::nullopt;
    }
    return static_cast<pid_t>(pid);
}

// Whether the process that made a temporary has certainly ended: no process
// has its number, or the one that has it now runs another program. A
// process that cannot be looked at counts as alive.
bool Ended(pid_t pid) {
    if (pid == getpid()) {
        return false;
    }
    if (::kill(pid, 0) != 0) {
        return errno == ESRCH;
    }
    std::error_code mine, theirs;
    const fs::path self = fs::read_symlink("/proc/self/exe", mine);
    const fs::path other = fs::read_symlink(Format("/proc/{}/exe", pid), theirs);
    return !mine && !theirs && self != other;
}

// The names in `directory` that may be temporaries, read once a process:
// a sequence writes its frames into one directory, and reading it again
// for every frame would take as long as the frames.
std::vector<std::string>& CandidatesIn(const fs::path& directory) {
    static std::map<std::string, std::vector<std::string>> read;
    const auto [known, added] = read.try_emplace(directory.string());
    if (added) {
        std::error_code error;
        for (fs::directory_iterator entry(directory, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            if (name.starts_with('.') && name.find(".part") != std::string::npos) {
                known->second.push_back(name);
            }
        }
    }
    return known->second;
}

// Removes the temporaries of `final` that a process killed outright left
// behind (nothing else removes them), saying so a line each. The writer
// of a temporary holds a lock on it until it is closed, so a file still
// locked is someone's work in progress, whatever its number says.
void RemoveAbandoned(const std::string& final) {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    const fs::path path(final);
    const fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const std::string prefix = TemporaryPrefix(path), extension = path.extension().string();
    std::vector<std::string>& candidates = CandidatesIn(directory);
    std::erase_if(candidates, [&](const std::string& name) {
        const std::optional<pid_t> writer = WriterOf(name, prefix, extension);
        if (!writer || !Ended(*writer)) {
            return false;
        }
        const fs::path file = directory / name;
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            return true;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(file.c_str()) == 0) {
            std::cerr << Format(
                "morvenshutter: removed {}, left unfinished by process {}, which has ended\n",
                file.string(), *writer);
        }
        ::close(fd);
        return true;
    });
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
    RemoveAbandoned(final_);
    Registry& registry = TheRegistry();
    // Made and listed in one step: the sweep sees every file that exists.
    std::lock_guard lock(registry.mutex);
    fd_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        throw Failure(Format("cannot write {}: {}", final_, std::strerror(errno)));
    }
    // Held until the file is closed, and by the system until the process
    // ends however it ends: a later run leaves a locked temporary alone.
    ::flock(fd_, LOCK_EX | LOCK_NB);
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
