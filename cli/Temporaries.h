#pragma once
// Files being written under a temporary name, and what an interrupt does to
// them. Every output is written under a hidden name and renamed into place
// when complete; SIGINT or SIGTERM removes every such file still open,
// leaves every renamed one whole, says how many were written, and ends the
// process with 128 + the signal's number.

#include <string>

namespace mvs::cli {

// Blocks SIGINT and SIGTERM in the calling thread (and so in every thread
// started after it) and hands them to a thread of their own. Call first in
// main, before any other thread exists.
void HandleInterrupts();

// Output files renamed into place so far in this process.
int FilesWritten();

// A new file under a hidden temporary name beside `final`, open for
// reading and writing, that becomes `final` on Commit and is removed
// otherwise, on the way out of scope or on an interrupt.
class TemporaryFile {
public:
    // Temporaries of `final` that a process killed outright left behind are
    // removed first, a line each on stderr; a locked one is left alone.
    // Creates the file, and its directory when missing (throws Failure
    // naming `final`, with the reason, when that fails). Once an interrupt has begun this blocks
    // until the process ends, so no file is made after the sweep.
    explicit TemporaryFile(std::string final);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& Name() const { return temporary_; }
    int Descriptor() const { return fd_; }
    // Closes the descriptor: 0, or the error close reported.
    int Close();
    // Renames the closed file into place; throws Failure with the reason
    // when that fails (the temporary is removed then).
    void Commit();

private:
    std::string temporary_, final_;
    int fd_ = -1;
    bool live_ = true;
};

}  // namespace mvs::cli
