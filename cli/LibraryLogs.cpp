#include "cli/LibraryLogs.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <utility>

#include "cli/Text.h"

namespace mvs::cli {
namespace {

std::atomic<bool> shown{false};
// The process's stderr while the libraries' own printing is dropped.
FILE* original = nullptr;

ssize_t Drop(void*, const char*, std::size_t size) {
    return static_cast<ssize_t>(size);
}

// The last error, whichever thread logged it: an encoder's worker threads
// log what the thread that feeds it then fails with.
std::mutex lastErrorMutex;
std::string firstError, lastError;
std::int64_t errors = 0;  // since the last failure that quoted one

// A line in the making, on the thread that logs it.
struct PendingLine {
    std::string speaker, text;
    bool error = false;
};

}  // namespace

std::string OneLine(std::string text) {
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string part = text.substr(start, end - start);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\r')) {
            part.pop_back();
        }
        if (!part.empty()) {
            line += (line.empty() ? "" : "; ") + part;
        }
        start = end + 1;
    }
    return line;
}

void KeepLibrariesOffStderr() {
    const cookie_io_functions_t io{nullptr, Drop, nullptr, nullptr};
    FILE* dropped = fopencookie(nullptr, "w", io);
    // Without it the libraries print where they always did.
    if (dropped != nullptr) {
        original = stderr;
        stderr = dropped;
    }
}

void ShowLibraryLogs() {
    shown = true;
    if (original != nullptr) {
        stderr = original;
    }
}

bool LibraryLogsShown() {
    return shown;
}

void TakeLibraryLog(std::string_view speaker, bool error, std::string_view piece) {
    thread_local PendingLine pending;
    if (pending.text.empty()) {
        pending.speaker = speaker;
    }
    pending.error = pending.error || error;
    pending.text += piece;
    if (pending.text.empty() || pending.text.back() != '\n') {
        return;
    }
    const std::string line = OneLine(pending.text);
    if (!line.empty()) {
        if (pending.error) {
            const std::lock_guard lock(lastErrorMutex);
            lastError = pending.speaker.empty() ? line : pending.speaker + ": " + line;
            if (errors++ == 0) {
                firstError = lastError;
            }
        }
        if (shown) {
            std::cerr << Format("[{}] {}\n", pending.speaker, line);
        }
    }
    pending = {};
}

std::string LastLibraryError() {
    const std::lock_guard lock(lastErrorMutex);
    errors = 0;
    firstError.clear();
    return std::exchange(lastError, {});
}

std::string UnexplainedLibraryErrors() {
    const std::lock_guard lock(lastErrorMutex);
    if (errors == 0) {
        return {};
    }
    return Format("the libraries reported {}, the first: {}{}", Counted(errors, "error"),
                  firstError, shown ? "" : " (--verbose shows them)");
}

}  // namespace mvs::cli
