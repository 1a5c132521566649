#pragma once
// The file the image writers write through.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <OpenImageIO/filesystem.h>

namespace mvs::cli {

// The file the writers write through. The image libraries do not all
// report a failed write (PNG and JPEG carry on as if it had worked), so
// every write is made here and the first error is kept for the caller.
class CheckedFile final : public OIIO::Filesystem::IOProxy {
public:
    CheckedFile(const std::string& name, int fd) : IOProxy(name, Write), fd_(fd) {}
    const char* proxytype() const override { return "checked file"; }
    void close() override {}  // the owner flushes and closes, and sees the error
    bool seek(std::int64_t offset) override {
        m_pos = offset;
        return offset >= 0;
    }
    // Some writers hand over a value at a time (the PNM writer one byte per
    // call); those writes are gathered and made at once.
    std::size_t write(const void* buf, std::size_t size) override {
        if (m_pos != gatheredAt_ + static_cast<std::int64_t>(gathered_.size()) ||
            gathered_.size() + size > kGather) {
            Flush();
        }
        if (gathered_.empty()) {
            gatheredAt_ = m_pos;
        }
        std::size_t done = size;
        if (size >= kGather) {
            done = Put(buf, size, m_pos);
        } else {
            gathered_.insert(gathered_.end(), static_cast<const char*>(buf),
                             static_cast<const char*>(buf) + size);
        }
        m_pos += static_cast<std::int64_t>(done);
        size_ = std::max(size_, static_cast<std::size_t>(m_pos));
        return done;
    }
    std::size_t pwrite(const void* buf, std::size_t size, std::int64_t offset) override {
        Flush();
        return Put(buf, size, offset);
    }
    std::size_t read(void* buf, std::size_t size) override {
        const std::size_t done = pread(buf, size, m_pos);
        m_pos += static_cast<std::int64_t>(done);
        return done;
    }
    std::size_t pread(void* buf, std::size_t size, std::int64_t offset) override {
        Flush();
        const ssize_t n = ::pread(fd_, buf, size, offset);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    std::size_t size() const override { return size_; }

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

    int fd_;
    int error_ = 0;
    std::size_t size_ = 0;
    std::vector<char> gathered_;
    std::int64_t gatheredAt_ = 0;
};

}  // namespace mvs::cli
