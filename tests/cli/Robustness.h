#pragma once
// What the robustness tests of the real binary share: a process they can
// interrupt, noise pictures no codec can shrink, PNG files made byte by byte
// and a small file system that fills up.

#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/Tool.h"

extern char** environ;

namespace mvs::cli::test {

// The binary started in the background, stdout and stderr to files.
class RunningTool {
public:
    explicit RunningTool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {MVS_CLI_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (std::string& arg : argv) {
            pointers.push_back(arg.data());
        }
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (capture_ / "out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (capture_ / "err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~RunningTool() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

    bool Started() const { return pid_ > 0; }
    // Whether it has not ended yet (an ended one is reaped by Wait).
    bool Running() const {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }
    void Signal(int signal) const { kill(pid_, signal); }
    // The raw wait status, and the captured output in run.
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        run.out = Slurp(capture_ / "out");
        run.err = Slurp(capture_ / "err");
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status;
    }
    ToolRun run;

private:
    TempDir capture_;
    pid_t pid_ = -1;
    bool waited_ = false;
};

// Pixels from a fixed linear congruential sequence: incompressible, and the
// same on every run.
inline Picture Noise(int width, int height, int channels, OIIO::TypeDesc type) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.type = type;
    const double max = type == OIIO::TypeDesc::UINT8 ? 255.0 : 65535.0;
    std::uint32_t state = 12345;
    picture.values.resize(static_cast<std::size_t>(width * height * channels));
    for (double& v : picture.values) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<double>(state >> 16) / 65535.0 * max;
        v = static_cast<double>(static_cast<std::uint32_t>(v));
    }
    return picture;
}

// A PNG of the given declared size whose image data is a few empty rows:
// enough for a reader to trust the header and start allocating.
inline std::string PngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    auto crc = [](const std::string& bytes) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (char b : bytes) {
            c ^= static_cast<unsigned char>(b);
            for (int k = 0; k < 8; ++k) {
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            }
        }
        return c ^ 0xFFFFFFFFu;
    };
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc(type + data));
    };
    const std::string header = be32(width) + be32(height) + std::string{8, 6, 0, 0, 0};
    // A stored (uncompressed) deflate block of 16 zero bytes.
    const std::string data =
        std::string{
            0x78, 0x01, 0x01, 0x10, 0x00, static_cast<char>(0xEF), static_cast<char>(0xFF)} +
        std::string(16, '\0') + be32(0x00100001u);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", data) +
           chunk("IEND", "");
}

// A tmpfs of `kilobytes` mounted on a fresh directory, unmounted at the end;
// Mounted() is false where the machine does not allow it (not root, or in a
// container without the right).
class SmallDisk {
public:
    explicit SmallDisk(int kilobytes, bool readOnly = false) {
        const std::string options = "size=" + std::to_string(kilobytes) + "k";
        mounted_ =
            mount("tmpfs", dir_.Path().c_str(), "tmpfs",
                  readOnly ? static_cast<unsigned long>(MS_RDONLY) : 0UL, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) {
            umount2(dir_.Path().c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    std::string operator/(const std::string& name) const { return dir_ / name; }
    std::vector<std::string> Entries() const { return dir_.Entries(); }

private:
    TempDir dir_;
    bool mounted_ = false;
};

// stderr split into its lines.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

}  // namespace mvs::cli::test
