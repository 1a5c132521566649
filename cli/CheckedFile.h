#pragma once
// The file the image writers write through.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mvs::cli {

// The file the writers write through. The image libraries do not all
// report a failed write (PNG and JPEG carry on as if it had worked), so
// every write is made here and the first error is kept for the caller.
// The owner flushes and closes the descriptor, and sees the error.
class CheckedFile final {
public:
    CheckedFile(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    const std::string& filename() const { return name_; }
    std::int64_t tell() const { return pos_; }
    bool seek(std::int64_t offset) {
        pos_ = offset;
        return offset >= 0;
    }
    // Some writers hand over a value at a time (the PNM writer one byte per
    // call); those writes are gathered and made at once.
    std::size_t write(const void* buf, std::size_t size) {
        if (pos_ != gatheredAt_ + static_cast<std::int64_t>(gathered_.size()) ||
            gathered_.size() + size > kGather) {
            Flush();
        }
        if (gathered_.empty()) {
            gatheredAt_ = pos_;
        }
        std::size_t done = size;
        if (size >= kGather) {
            done = Put(buf, size, pos_);
        } else {
            gathered_.insert(gathered_.end(), static_cast<const char*>(buf),
                             static_cast<const char*>(buf) + size);
        }
        pos_ += static_cast<std::int64_t>(done);
        size_ = std::max(size_, static_cast<std::size_t>(pos_));
        return done;
    }
    std::size_t pwrite(const void* buf, std::size_t size, std::int64_t offset) {
        Flush();
        return Put(buf, size, offset);
    }
    std::size_t read(void* buf, std::size_t size) {
        const std::size_t done = pread(buf, size, pos_);
        pos_ += static_cast<std::int64_t>(done);
        return done;
    }
    std::size_t pread(void* buf, std::size_t size, std::int64_t offset) {
        Flush();
        const ssize_t n = ::pread(fd_, buf, size, offset);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    std::size_t size() const { return size_; }

    // Makes the gathered writes.
    void Flush() {
        if (!gathered_.empty()) {
            Put(gathered_.data(), gathered_.size(), gatheredAt_);
        }
        gathered_.clear();
    }
    // The first error of any write, or 0.
    int Error() const { return error_; }

private:
    static constexpr std::size_t kGather = 64 * 1024;

    std::size_t Put(const void* buf, std::size_t size, std::int64_t offset) {
        std::size_t done = 0;
        while (done < size && error_ == 0) {
            const ssize_t n = ::pwrite(fd_, static_cast<const char*>(buf) + done, size - done,
                                       offset + static_cast<std::int64_t>(done));
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EINTR) {
                error_ = errno;
            } else if (n == 0) {
                error_ = EIO;
            }
        }
        size_ = std::max(size_, static_cast<std::size_t>(offset) + done);
        return done;
    }

    std::string name_;
    int fd_;
    std::int64_t pos_ = 0;
    int error_ = 0;
    std::size_t size_ = 0;
    std::vector<char> gathered_;
    std::int64_t gatheredAt_ = 0;
};

}  // namespace mvs::cli
