// Targa files by the tool's own code (no library in the build reads them
// for less than it costs to load), with the general image library's
// results: channels as red, green, blue (and alpha) whatever the order
// stored, 5-bit channels widened by repeating their top bits, colour maps
// looked up to RGB, and alpha as stored whatever the extension area says.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/CheckedFile.h"
#include "cli/ImageCodecs.h"
#include "cli/StoredValues.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

enum ImageType : std::uint8_t {
    kMapped = 1,
    kTrueColour = 2,
    kGrey = 3,
    kRle = 8,  // added to the three above
};
constexpr std::size_t kHeaderBytes = 18;
constexpr std::uint8_t kTopDown = 0x20, kRightToLeft = 0x10;

std::uint16_t Little16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint8_t Widen5(unsigned v) {
    return static_cast<std::uint8_t>((v << 3) | (v >> 2));
}

// One stored pixel of `bytes` bytes as `channels` values, R, G, B, A or grey.
void Unpack(const std::uint8_t* in, int bytes, int channels, std::uint8_t* out) {
    if (channels < 3) {
        std::memcpy(out, in, static_cast<std::size_t>(channels));
    } else if (bytes == 2) {
        const unsigned v = Little16(in);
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

    // False for a kind of Targa file left to the general library.
    bool Open() {
        Load();
        if (data_.size() < kHeaderBytes) {
            Truncated();
        }
        const std::uint8_t* h = data_.data();
        const int idBytes = h[0], mapType = h[1], type = h[2];
        const int mapLength = Little16(h + 5), mapBits = h[7];
        const int width = Little16(h + 12), height = Little16(h + 14);
        const int bits = h[16], descriptor = h[17];
        const int kind = type & ~kRle;
        rle_ = (type & kRle) != 0;
        pixelBytes_ = (bits + 7) / 8;
        mapBytes_ = (mapBits + 7) / 8;
        if ((descriptor & kRightToLeft) != 0 || width == 0 || height == 0 || type > 11) {
            return false;
        }
        int channels = 0;
        if (kind == kTrueColour && mapType == 0 &&
            (bits == 15 || bits == 16 || bits == 24 || bits == 32)) {
            channels = bits == 32 ? 4 : 3;
        } else if (kind == kGrey && mapType == 0 && (bits == 8 || bits == 16)) {
            channels = bits / 8;
        } else if (kind == kMapped && mapType == 1 && bits == 8 &&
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
        topDown_ = (descriptor & kTopDown) != 0;
        at_ = kHeaderBytes + static_cast<std::size_t>(idBytes);
        if (kind == kMapped) {
            mapFirst_ = Little16(h + 3);
            map_ = at_;
            mapLength_ = mapLength;
            at_ += static_cast<std::size_t>(mapLength) * static_cast<std::size_t>(mapBytes_);
        }
        return true;
    }

    void ReadRows(int y, int end, std::byte* out) override {
        // Decoded whole (the rows may be stored bottom-up, and runs cross
        // rows), on the first call: after the caller has seen the size.
        if (pixels_.empty()) {
            Decode();
        }
        const std::size_t rowBytes = RowBytes();
        for (int line = y; line < end; ++line, out += rowBytes) {
            const int stored = topDown_ ? line : layout_.height - 1 - line;
            std::memcpy(out, pixels_.data() + rowBytes * static_cast<std::size_t>(stored),
                        rowBytes);
        }
    }

private:
    std::size_t RowBytes() const {
        return static_cast<std::size_t>(layout_.width) * static_cast<std::size_t>(layout_.channels);
    }

    void Load() {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path_, error);
        std::FILE* file = error ? nullptr : std::fopen(path_.c_str(), "rbe");
        if (file == nullptr) {
            throw Failure(Format("cannot read {}: {}", path_,
                                 error ? error.message() : std::strerror(errno)));
        }
        try {
            data_.resize(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
            std::fclose(file);
            throw Failure(Format("cannot read {}: not enough memory", path_));
        }
        const bool read = std::fread(data_.data(), 1, data_.size(), file) == data_.size();
        const int failed = std::ferror(file) != 0 ? errno : 0;
        std::fclose(file);
        if (!read) {
            // Shorter than it was a moment ago: cut while being read.
            if (failed == 0) {
                Truncated();
            }
            throw Failure(Format("cannot read {}: {}", path_, std::strerror(failed)));
        }
    }

    [[noreturn]] void Truncated() const {
        throw Failure(Format("cannot read {}: the Targa file is truncated", path_));
    }

    // The pixel stored at `in` as the file's channels at `out`.
    void Put(const std::uint8_t* in, std::uint8_t* out) const {
        if (map_ == 0) {
            Unpack(in, pixelBytes_, layout_.channels, out);
            return;
        }
        const int index = in[0] - mapFirst_;
        if (index < 0 || index >= mapLength_) {
            throw Failure(
                Format("cannot read {}: a colour index is outside the colour map", path_));
        }
        Unpack(data_.data() + map_ +
                   static_cast<std::size_t>(index) * static_cast<std::size_t>(mapBytes_),
               mapBytes_, 3, out);
    }

    const std::uint8_t* Take(std::size_t bytes) {
        if (at_ + bytes > data_.size()) {
            Truncated();
        }
        const std::uint8_t* p = data_.data() + at_;
        at_ += bytes;
        return p;
    }

    void Decode() {
        if (map_ != 0 && map_ > data_.size()) {
            Truncated();
        }
        const std::size_t count =
            static_cast<std::size_t>(layout_.width) * static_cast<std::size_t>(layout_.height);
        const auto channels = static_cast<std::size_t>(layout_.channels);
        const auto pixelBytes = static_cast<std::size_t>(pixelBytes_);
        // The least the pixels can take (every packet a run of 128), so a
        // header claiming more pixels than the file holds allocates nothing.
        const std::size_t least =
            rle_ ? (count + 127) / 128 * (1 + pixelBytes) : count * pixelBytes;
        if (at_ > data_.size() || data_.size() - at_ < least) {
            Truncated();
        }
        try {
            pixels_.resize(count * channels);
        } catch (const std::bad_alloc&) {
            throw Failure(Format("cannot read {}: not enough memory for a {}x{} image", path_,
                                 layout_.width, layout_.height));
        }
        std::uint8_t* out = pixels_.data();
        for (std::size_t done = 0; done < count;) {
            // Runs and raw packets may run on from one row into the next.
            std::size_t run = 1;
            bool repeated = false;
            if (rle_) {
                const std::uint8_t packet = *Take(1);
                run = std::min<std::size_t>((packet & 0x7FU) + 1U, count - done);
                repeated = (packet & 0x80U) != 0;
            }
            if (repeated) {
                const std::uint8_t* pixel = Take(pixelBytes);
                for (std::size_t i = 0; i < run; ++i, out += channels) {
                    Put(pixel, out);
                }
            } else if (!rle_) {
                run = count;
                const std::uint8_t* first = Take(count * pixelBytes);
                for (std::size_t i = 0; i < run; ++i, out += channels) {
                    Put(first + i * pixelBytes, out);
                }
            } else {
                const std::uint8_t* first = Take(run * pixelBytes);
                for (std::size_t i = 0; i < run; ++i, out += channels) {
                    Put(first + i * pixelBytes, out);
                }
            }
            done += run;
        }
    }

    std::string path_;
    std::vector<std::uint8_t> data_, pixels_;
    std::size_t at_ = 0, map_ = 0;
    int mapFirst_ = 0, mapLength_ = 0, mapBytes_ = 0, pixelBytes_ = 0;
    bool rle_ = false, topDown_ = false;
};

// Uncompressed, top row first, 8 bits a channel as B, G, R (, A), with
// the extension area that says the alpha is straight.
class TargaWriter final : public ImageFileWriter {
public:
    TargaWriter(const PictureShape& rows, CheckedFile& file) : rows_(rows), file_(file) {}

    bool Open() {
        std::uint8_t h[kHeaderBytes] = {};
        h[2] = kTrueColour;
        h[12] = static_cast<std::uint8_t>(rows_.width & 0xFF);
        h[13] = static_cast<std::uint8_t>(rows_.width >> 8);
        h[14] = static_cast<std::uint8_t>(rows_.height & 0xFF);
        h[15] = static_cast<std::uint8_t>(rows_.height >> 8);
        h[16] = static_cast<std::uint8_t>(rows_.channels * 8);
        h[17] = static_cast<std::uint8_t>(kTopDown | (rows_.channels == 4 ? 8 : 0));
        if (rows_.width > 0xFFFF || rows_.height > 0xFFFF) {
            reason_ = "a Targa file is at most 65535 pixels a side";
            return false;
        }
        const std::size_t values =
            static_cast<std::size_t>(rows_.width) * static_cast<std::size_t>(rows_.channels);
        line_.resize(values);
        opened_ = Put(h, sizeof h);
        return opened_;
    }

    bool WriteRows(int y, int end, const std::byte* rows) override {
        const std::size_t values = line_.size();
        const auto step = static_cast<std::size_t>(rows_.channels);
        return opened_ && EachStoredRow(rows_, y, end, rows, ChannelType::UInt8, line_.data(), [&] {
                   for (std::size_t i = 0; i < values; i += step) {
                       std::swap(line_[i], line_[i + 2]);  // stored B, G, R
                   }
                   return Put(line_.data(), values);
               });
    }

    bool Finish() override {
        if (!opened_) {
            return false;
        }
        const auto extensionAt = static_cast<std::uint32_t>(file_.tell());
        std::uint8_t extension[495] = {};
        extension[0] = sizeof extension & 0xFF;
        extension[1] = sizeof extension >> 8;
        extension[494] = rows_.channels == 4 ? 3 : 0;  // straight alpha, or none
        std::uint8_t footer[26] = {};
        for (int i = 0; i < 4; ++i) {
            footer[i] = static_cast<std::uint8_t>(extensionAt >> (8 * i));
        }
        std::memcpy(footer + 8, "TRUEVISION-XFILE.", 18);
        return Put(extension, sizeof extension) && Put(footer, sizeof footer);
    }

    std::string Reason() const override { return reason_; }

private:
    bool Put(const void* bytes, std::size_t size) {
        if (file_.write(bytes, size) != size) {
            reason_ = std::strerror(file_.Error() != 0 ? file_.Error() : EIO);
            return false;
        }
        return true;
    }

    PictureShape rows_;
    CheckedFile& file_;
    std::vector<std::byte> line_;
    std::string reason_;
    bool opened_ = false;
};

}  // namespace

std::unique_ptr<ImageFileReader> OpenTarga(const std::string& path) {
    return Taken(std::make_unique<TargaReader>(path));
}

std::unique_ptr<ImageFileWriter> CreateTarga(const PictureShape& rows, ChannelType /*stored*/,
                                             const WriteSettings& /*settings*/, CheckedFile& file) {
    // One that could not begin the file says why at its first call.
    auto writer = std::make_unique<TargaWriter>(rows, file);
    writer->Open();
    return writer;
}

}  // namespace mvs::cli
