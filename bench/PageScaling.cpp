// How this machine's kernel keeps up when every core asks it for pages at
// once, as the jobs of a sequence do: each writes new frame files, and each
// first touches its own frame images. Both, with one thread and with a
// thread per core, medians of five runs after a warm-up. Where the second
// costs much more a thread than the first, no frame-at-a-time job scales
// with the cores, whatever it does between. A benchmark, never a test.
//
//   mvs_page_scaling DIR [THREADS]     (files are made in DIR and removed)

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A 1920x1080 frame of R, G, B, A, 8 bits, as a sequence writes it.
constexpr std::size_t kFrameBytes = std::size_t{1920} * 1080 * 4;
// What a job first touches: the layer in the host's form, the output
// world, and its strips.
constexpr std::size_t kJobBytes = std::size_t{17} << 20;
constexpr std::size_t kWriteBytes = std::size_t{1} << 20;
constexpr int kFilesPerThread = 4;
constexpr int kRuns = 5;

double Seconds(const std::function<void(int)>& work, int threads) {
    std::vector<std::thread> running;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < threads; ++i) {
        running.emplace_back(work, i);
    }
    for (std::thread& thread : running) {
        thread.join();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Milliseconds a file: each thread writes kFilesPerThread new files of a
// frame's size, a megabyte a call.
double WriteFiles(const std::string& dir, int threads) {
    const std::vector<char> bytes(kWriteBytes, 7);
    auto name = [&](int thread, int file) {
        return dir + "/page_scaling_" + std::to_string(thread) + "_" + std::to_string(file);
    };
    const double seconds = Seconds(
        [&](int thread) {
            for (int file = 0; file < kFilesPerThread; ++file) {
                const int fd = ::open(name(thread, file).c_str(),
                                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0) {
                    std::perror("open");
                    std::exit(1);
                }
                for (std::size_t at = 0; at < kFrameBytes; at += kWriteBytes) {
                    const std::size_t count = std::min(kWriteBytes, kFrameBytes - at);
                    if (::pwrite(fd, bytes.data(), count, static_cast<off_t>(at)) !=
                        static_cast<ssize_t>(count)) {
                        std::perror("pwrite");
                        std::exit(1);
                    }
                }
                ::close(fd);
            }
        },
        threads);
    for (int thread = 0; thread < threads; ++thread) {
        for (int file = 0; file < kFilesPerThread; ++file) {
            ::unlink(name(thread, file).c_str());
        }
    }
    return seconds * 1e3 / kFilesPerThread;
}

// Milliseconds for every thread to first touch kJobBytes of its own.
double TouchMemory(int threads) {
    return Seconds(
               [](int) {
                   void* block = ::mmap(nullptr, kJobBytes, PROT_READ | PROT_WRITE,
                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                   if (block == MAP_FAILED) {
                       std::perror("mmap");
                       std::exit(1);
                   }
                   auto* bytes = static_cast<volatile char*>(block);
                   for (std::size_t at = 0; at < kJobBytes; at += 4096) {
                       bytes[at] = 1;
                   }
                   ::munmap(block, kJobBytes);
               },
               threads) *
           1e3;
}

double Median(const std::function<double()>& run) {
    run();  // warm-up: the kernel's first pages of the run
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        times.push_back(run());
    }
    std::sort(times.begin(), times.end());
    return times[kRuns / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: mvs_page_scaling DIR [THREADS]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const unsigned cores = std::thread::hardware_concurrency();
    const int threads = argc > 2 ? std::atoi(argv[2]) : static_cast<int>(cores == 0 ? 1 : cores);
    if (threads < 1) {
        std::fprintf(stderr, "mvs_page_scaling: THREADS must be at least 1\n");
        return 2;
    }
    const double writeOne = Median([&] { return WriteFiles(dir, 1); });
    const double writeAll = Median([&] { return WriteFiles(dir, threads); });
    const double touchOne = Median([] { return TouchMemory(1); });
    const double touchAll = Median([&] { return TouchMemory(threads); });
    std::printf("%-42s%10s%12s%8s\n", "the kernel's pages, median of 5", "1 alone",
                (std::to_string(threads) + " at once").c_str(), "ratio");
    std::printf("%-42s%7.1f ms%9.1f ms%7.2fx\n", "a new 1920x1080 RGBA file written, each",
                writeOne, writeAll, writeAll / writeOne);
    std::printf("%-42s%7.1f ms%9.1f ms%7.2fx\n", "17 MB first touched by each, all done", touchOne,
                touchAll, touchAll / touchOne);
    return 0;
}
