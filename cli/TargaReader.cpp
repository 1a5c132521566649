// Targa files read by the tool's own code (no library in the build reads
// them for less than it costs to load), with the general image library's
// results: channels as red, green, blue (and alpha) whatever the order
// stored, 5-bit channels widened by repeating their top bits, colour maps
// looked up to RGB, and alpha as stored whatever the extension area says.
//
// Opening reads the header alone, so that checking the size of every frame
// of a sequence reads no frame. The pixels are read as the rows are asked
// for, through a small buffer: a sequence read on every core then holds no
// copy of a whole file per job.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/ImageCodecs.h"
#include "cli/TargaHeader.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// Enough for the longest packet, 128 pixels of 4 bytes and its count.
constexpr std::size_t kBufferBytes = std::size_t{1} << 17;

std::uint8_t Widen5(unsigned v) {
    return static_cast<std::uint8_t>((v << 3) | (v >> 2));
}

// One stored pixel of `bytes` bytes as `channels` values, R, G, B, A or grey.
void Unpack(const std::uint8_t* in, int bytes, int channels, std::uint8_t* out) {
    if (channels < 3) {
        std::memcpy(out, in, static_cast<std::size_t>(channels));
    } else if (bytes == 2) {
        const unsigned v = TargaLittle16(in);
        out[0] = Widen5((v >> 10) & 31U);
        out[1] = Widen5((v >> 5) & 31U);
        out[2] = Widen5(v & 31U);
    } else {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        if (channels == 4) {
            out[3] = in[3];
        }
    }
}

class TargaReader final : public ImageFileReader {
public:
    explicit TargaReader(std::string path) : path_(std::move(path)) {}
    ~TargaReader() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    TargaReader(const TargaReader&) = delete;
    TargaReader& operator=(const TargaReader&) = delete;

    // False for a kind of Targa file left to the general library.
    bool Open() {
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
            throw Failure(Format("cannot read {}: {}", path_, std::strerror(errno)));
        }
        size_ = static_cast<std::size_t>(info.st_size);
        std::uint8_t h[kTargaHeaderBytes];
        if (size_ < kTargaHeaderBytes) {
            Truncated();
        }
        ReadAt(h, kTargaHeaderBytes, 0);
        const int idBytes = h[0], mapType = h[1], type = h[2];
        const int mapLength = TargaLittle16(h + 5), mapBits = h[7];
        const int width = TargaLittle16(h + 12), height = TargaLittle16(h + 14);
        const int bits = h[16], descriptor = h[17];
        const int kind = type & ~kTargaRle;
        rle_ = (type & kTargaRle) != 0;
        pixelBytes_ = (bits + 7) / 8;
        mapBytes_ = (mapBits + 7) / 8;
        if ((descriptor & kTargaRightToLeft) != 0 || width == 0 || height == 0 || type > 11) {
            return false;
        }
        int channels = 0;
        if (kind == kTargaTrueColour && mapType == 0 &&
            (bits == 15 || bits == 16 || bits == 24 || bits == 32)) {
            channels = bits == 32 ? 4 : 3;
        } else if (kind == kTargaGrey && mapType == 0 && (bits == 8 || bits == 16)) {
            channels = bits / 8;
        } else if (kind == kTargaMapped && mapType == 1 && bits == 8 &&
                   (mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32)) {
            channels = 3;
        } else {
            return false;
        }
        layout_.width = width;
        layout_.height = height;
        layout_.channels = channels;
        layout_.type = ChannelType::UInt8;
        const bool grey = channels < 3;
        layout_.green = grey ? 0 : 1;
        layout_.blue = grey ? 0 : 2;
        layout_.alpha = channels == 2 || channels == 4 ? channels - 1 : -1;
        topDown_ = (descriptor & kTargaTopDown) != 0;
        at_ = kTargaHeaderBytes + static_cast<std::size_t>(idBytes);
        if (kind == kTargaMapped) {
            mapFirst_ = TargaLittle16(h + 3);
            mapAt_ = at_;
            mapLength_ = mapLength;
            at_ += static_cast<std::size_t>(mapLength) * static_cast<std::size_t>(mapBytes_);
        }
        return true;
    }

    void ReadRows(int y, int end, std::byte* out) override {
        if (!started_) {
            Start();
            started_ = true;
        }
        const std::size_t rowBytes = RowBytes();
        auto* rows = reinterpret_cast<std::uint8_t*>(out);
        if (!rle_) {
            ReadPlainRows(y, end, rows);
        } else if (topDown_) {
            // Asked for in order, so the runs, which cross rows, are
            // decoded straight into the rows asked for.
            Decode(static_cast<std::size_t>(layout_.width) * static_cast<std::size_t>(end - y),
                   rows);
        } else {
            // Stored bottom row first: the first row asked for is the last
            // stored, so the whole picture is decoded on the first call.
            if (pixels_ == nullptr) {
                try {
                    pixels_ = std::make_unique_for_overwrite<std::uint8_t[]>(
                        rowBytes * static_cast<std::size_t>(layout_.height));
                } catch (const std::bad_alloc&) {
                    throw Failure(Format("cannot read {}: not enough memory for a {}x{} image",
                                         path_, layout_.width, layout_.height));
                }
                Decode(PixelCount(), pixels_.get());
            }
            for (int line = y; line < end; ++line, rows += rowBytes) {
                const auto stored = static_cast<std::size_t>(layout_.height - 1 - line);
                std::memcpy(rows, pixels_.get() + rowBytes * stored, rowBytes);
            }
        }
    }

private:
    std::size_t RowBytes() const {
        return static_cast<std::size_t>(layout_.width) * static_cast<std::size_t>(layout_.channels);
    }
    std::size_t StoredRowBytes() const {
        return static_cast<std::size_t>(layout_.width) * static_cast<std::size_t>(pixelBytes_);
    }
    std::size_t PixelCount() const {
        return static_cast<std::size_t>(layout_.width) * static_cast<std::size_t>(layout_.height);
    }

    [[noreturn]] void Truncated() const {
        throw Failure(Format("cannot read {}: the Targa file is truncated", path_));
    }

    // Exactly `bytes` bytes at `offset`; a file that ends first was cut
    // since it was opened.
    void ReadAt(std::uint8_t* into, std::size_t bytes, std::size_t offset) const {
        if (ReadSome(into, bytes, offset) != bytes) {
            Truncated();
        }
    }

    // Up to `bytes` bytes at `offset`, fewer only at the end of the file.
    std::size_t ReadSome(std::uint8_t* into, std::size_t bytes, std::size_t offset) const {
        std::size_t done = 0;
        while (done < bytes) {
            const ssize_t n =
                ::pread(fd_, into + done, bytes - done, static_cast<off_t>(offset + done));
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                throw Failure(Format("cannot read {}: {}", path_, std::strerror(errno)));
            }
        }
        return done;
    }

    // Before the first row: the file must hold the colour map and at least
    // as many bytes as the pixels can take (every packet a run of 128 when
    // run-length coded), so a header claiming more pixels than the file
    // holds reads and allocates nothing.
    void Start() {
        const std::size_t count = PixelCount();
        const auto pixelBytes = static_cast<std::size_t>(pixelBytes_);
        const std::size_t least =
            rle_ ? (count + 127) / 128 * (1 + pixelBytes) : count * pixelBytes;
        if (at_ > size_ || size_ - at_ < least) {
            Truncated();
        }
        if (mapAt_ != 0) {
            map_.resize(static_cast<std::size_t>(mapLength_) * static_cast<std::size_t>(mapBytes_));
            ReadAt(map_.data(), map_.size(), mapAt_);
        }
        // A plain file's blocks are whole rows, and a row may be longer.
        bufferBytes_ = rle_ ? kBufferBytes : std::max(kBufferBytes, StoredRowBytes());
        buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(bufferBytes_);
        next_ = at_;
    }

    // The next `bytes` bytes of the pixels, at most a packet's.
    const std::uint8_t* Take(std::size_t bytes) {
        if (end_ - taken_ < bytes) {
            std::memmove(buffer_.get(), buffer_.get() + taken_, end_ - taken_);
            end_ -= taken_;
            taken_ = 0;
            const std::size_t got = ReadSome(buffer_.get() + end_, bufferBytes_ - end_, next_);
            next_ += got;
            end_ += got;
            if (end_ < bytes) {
                Truncated();
            }
        }
        const std::uint8_t* p = buffer_.get() + taken_;
        taken_ += bytes;
        return p;
    }

    // The pixel stored at `in` as the file's channels at `out`.
    void Put(const std::uint8_t* in, std::uint8_t* out) const {
        if (mapAt_ == 0) {
            Unpack(in, pixelBytes_, layout_.channels, out);
            return;
        }
        const int index = in[0] - mapFirst_;
        if (index < 0 || index >= mapLength_) {
            throw Failure(
                Format("cannot read {}: a colour index is outside the colour map", path_));
        }
        Unpack(map_.data() + static_cast<std::size_t>(index) * static_cast<std::size_t>(mapBytes_),
               mapBytes_, 3, out);
    }

    // `count` stored pixels, one after another, unpacked.
    void PutRun(const std::uint8_t* in, std::size_t count, std::uint8_t* out) const {
        if (mapAt_ == 0 && pixelBytes_ == 3) {
            for (std::size_t i = 0; i < count; ++i, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        } else if (mapAt_ == 0 && pixelBytes_ == 4) {
            for (std::size_t i = 0; i < count; ++i, in += 4, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = in[3];
            }
        } else {
            const auto channels = static_cast<std::size_t>(layout_.channels);
            const auto pixelBytes = static_cast<std::size_t>(pixelBytes_);
            for (std::size_t i = 0; i < count; ++i, in += pixelBytes, out += channels) {
                Put(in, out);
            }
        }
    }

    // Rows [y, end) of a file without runs: its stored rows are one block,
    // in reverse when stored bottom row first.
    void ReadPlainRows(int y, int end, std::uint8_t* rows) {
        const auto width = static_cast<std::size_t>(layout_.width);
        const std::size_t storedRow = StoredRowBytes();
        const auto perRead = static_cast<int>(bufferBytes_ / storedRow);
        const std::size_t rowBytes = RowBytes();
        for (int first = y; first < end;) {
            const int last = first + std::min(perRead, end - first);
            const int lowest = topDown_ ? first : layout_.height - last;
            const auto lines = static_cast<std::size_t>(last - first);
            ReadAt(buffer_.get(), lines * storedRow,
                   at_ + storedRow * static_cast<std::size_t>(lowest));
            for (std::size_t i = 0; i < lines; ++i) {
                const std::size_t stored = topDown_ ? i : lines - 1 - i;
                PutRun(buffer_.get() + stored * storedRow, width,
                       rows + (static_cast<std::size_t>(first - y) + i) * rowBytes);
            }
            first = last;
        }
    }

    // The next `count` pixels of a run-length coded file. Runs and raw
    // packets may run on from one row into the next; what a last packet
    // holds beyond the picture is never read.
    void Decode(std::size_t count, std::uint8_t* out) {
        const auto channels = static_cast<std::size_t>(layout_.channels);
        const auto pixelBytes = static_cast<std::size_t>(pixelBytes_);
        while (count > 0) {
            if (left_ == 0) {
                const std::uint8_t packet = *Take(1);
                left_ = (packet & 0x7FU) + 1U;
                repeated_ = (packet & 0x80U) != 0;
                if (repeated_) {
                    Put(Take(pixelBytes), pixel_);
                }
            }
            const std::size_t run = std::min(left_, count);
            if (repeated_) {
                for (std::size_t i = 0; i < run; ++i, out += channels) {
                    std::memcpy(out, pixel_, channels);
                }
            } else {
                PutRun(Take(run * pixelBytes), run, out);
                out += run * channels;
            }
            left_ -= run;
            count -= run;
        }
    }

    std::string path_;
    int fd_ = -1;
    std::size_t size_ = 0;
    std::size_t at_ = 0;     // where the pixels begin
    std::size_t mapAt_ = 0;  // where the colour map begins; 0 for none
    int mapFirst_ = 0, mapLength_ = 0, mapBytes_ = 0, pixelBytes_ = 0;
    bool rle_ = false, topDown_ = false, started_ = false;
    std::vector<std::uint8_t> map_;
    std::unique_ptr<std::uint8_t[]> pixels_;  // bottom row first and coded: the whole picture
    // A plain file's block of rows; or a coded file's bytes, of which
    // buffer_[taken_, end_) are those before next_.
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t bufferBytes_ = 0;
    std::size_t taken_ = 0, end_ = 0, next_ = 0;
    // The packet being decoded: pixels it has left, and the pixel it
    // repeats, unpacked once.
    std::size_t left_ = 0;
    bool repeated_ = false;
    std::uint8_t pixel_[4] = {};
};

}  // namespace

std::unique_ptr<ImageFileReader> OpenTarga(const std::string& path) {
    return Taken(std::make_unique<TargaReader>(path));
}

}  // namespace mvs::cli
