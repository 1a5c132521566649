/*
 * Answers an image reader's seeks and reads from one descriptor, held from construction to
 * destruction. A seek only moves the position; read then copies from the buffered window where
 * that covers the position, and otherwise refills the window or, for a large remainder, reads
 * straight into the caller's memory. Both go through pread, which leaves position and window
 * alone.
 */
#pragma once
// The file the image readers read through.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <OpenImageIO/filesystem.h>

namespace mvs::cli {

// The file the readers read through. Some decoders ask for a few bytes at
// a time (the TGA reader one pixel per call); served from a buffer, each
// costs a copy instead of a locked stdio call, and a reader on every core
// no longer queues on them.
class BufferedFile final : public OIIO::Filesystem::IOProxy {
public:
    explicit BufferedFile(const std::string& name)
        : IOProxy(name, Read), fd_(::open(name.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat info {};
        if (fd_ >= 0 && ::fstat(fd_, &info) == 0) {
            size_ = static_cast<std::size_t>(info.st_size);
        }
    }
    ~BufferedFile() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    bool Opened() const { return fd_ >= 0; }
    const char* proxytype() const override { return "buffered file"; }
    // Does nothing, so reads still work afterwards; the destructor releases the descriptor.
    void close() override {}
    bool seek(std::int64_t offset) override {
        m_pos = offset;
        return offset >= 0;
    }
    std::size_t read(void* buf, std::size_t size) override {
        std::size_t done = 0;
        auto* out = static_cast<char*>(buf);
        while (done < size) {
            const std::int64_t at = m_pos;
            // The window is checked against the position on every turn, so a seek need not discard
            // it, and one landing inside it costs no system call.
            if (at >= start_ && at < start_ + static_cast<std::int64_t>(filled_)) {
                const std::size_t offset = static_cast<std::size_t>(at - start_);
                const std::size_t n = std::min(size - done, filled_ - offset);
                std::memcpy(out + done, buffer_.data() + offset, n);
                done += n;
                m_pos += static_cast<std::int64_t>(n);
            } else if (size - done >= kBuffer) {
                // With 10 KiB left in the window, a 300 KiB read copies those first and takes the
                // other 290 KiB here. The loop ends even on a short count, since pread has already
                // gone on until end of file or an error.
                const std::size_t n = pread(out + done, size - done, at);
                done += n;
                m_pos += static_cast<std::int64_t>(n);
                break;
            } else {
                buffer_.resize(kBuffer);
                // The window starts exactly at the position, so the next turn copies from it.
                start_ = at;
                filled_ = pread(buffer_.data(), kBuffer, at);
                if (filled_ == 0) {
                    break;
                }
            }
        }
        return done;
    }
    std::size_t pread(void* buf, std::size_t size, std::int64_t offset) override {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, static_cast<char*>(buf) + done, size - done,
                                      offset + static_cast<std::int64_t>(done));
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n == 0 || errno != EINTR) {
                // End of file or an error other than an interruption: the caller gets the count
                // read so far.
                break;
            }
        }
        return done;
    }
    std::size_t size() const override { return size_; }

private:
    static constexpr std::size_t kBuffer = 256 * 1024;
    int fd_;
    std::size_t size_ = 0;
    std::vector<char> buffer_;
    std::int64_t start_ = 0;
    std::size_t filled_ = 0;
};

}  // namespace mvs::cli
