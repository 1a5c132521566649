// PNG files through libpng, read and written as the general image library
// does: palettes, low-bit grey and transparency chunks expanded to 8-bit
// grey, grey and alpha, RGB or RGBA; 16-bit channels as stored.

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/CheckedFile.h"
#include "cli/ImageCodecs.h"
#include "cli/LibraryLogs.h"
#include "cli/StoredValues.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// libpng reports an error by calling back, then leaves by longjmp to the
// setjmp of the call in progress; the message is kept here for the
// Failure (and, under --verbose, shown as libpng's own line), and warnings
// are dropped (the tool prints its own words only).
struct PngErrors {
    char message[256] = "";
};

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof errors->message, "%s", message);
    if (LibraryLogsShown()) {
        TakeLibraryLog("libpng", false, std::string(errors->message) + "\n");
    }
    png_longjmp(png, 1);
}

void OnWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// Runs the libpng calls of `calls`, false when libpng failed in them.
// Nothing between here and libpng may own anything that needs destroying:
// the longjmp skips destructors.
template <class Calls>
bool Guarded(png_structp png, const Calls& calls) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    calls();
    return true;
}

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

struct ReadSource {
    std::FILE* file = nullptr;
};

void ReadData(png_structp png, png_bytep data, png_size_t length) {
    auto* source = static_cast<ReadSource*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, source->file) != length) {
        png_error(png, std::ferror(source->file) != 0 ? std::strerror(errno)
                                                      : "the PNG file is truncated");
    }
}

class PngReader final : public ImageFileReader {
public:
    explicit PngReader(std::string path) : path_(std::move(path)) {}
    ~PngReader() override {
        png_destroy_read_struct(&png_, &info_, nullptr);
        if (source_.file != nullptr) {
            std::fclose(source_.file);
        }
    }

    // False when the file is not a PNG file.
    bool Open() {
        source_.file = std::fopen(path_.c_str(), "rbe");
        if (source_.file == nullptr) {
            throw Failure(Format("cannot read {}: {}", path_, std::strerror(errno)));
        }
        png_byte signature[8];
        if (std::fread(signature, 1, 8, source_.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
            return false;
        }
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors_, OnError, OnWarning);
        info_ = png_ ? png_create_info_struct(png_) : nullptr;
        if (info_ == nullptr) {
            throw Failure(Format("cannot read {}: not enough memory", path_));
        }
        png_set_read_fn(png_, &source_, ReadData);
        png_set_sig_bytes(png_, 8);
        Check(Guarded(png_, [this] { Header(); }));
        return true;
    }

    void ReadRows(int y, int end, std::byte* out) override {
        const std::size_t rowBytes = RowBytes();
        if (interlaced_) {
            if (whole_.empty()) {
                Check(Guarded(png_, [this, rowBytes] { ReadWhole(rowBytes); }));
            }
            std::memcpy(out, whole_.data() + rowBytes * static_cast<std::size_t>(y),
                        rowBytes * static_cast<std::size_t>(end - y));
            return;
        }
        Check(Guarded(png_, [this, y, end, out, rowBytes] {
            for (int line = y; line < end; ++line) {
                png_read_row(png_,
                             reinterpret_cast<png_bytep>(out) +
                                 rowBytes * static_cast<std::size_t>(line - y),
                             nullptr);
            }
            // A file whose chunks stop short of its end is truncated even
            // when every row came whole.
            if (end == layout_.height) {
                png_read_end(png_, nullptr);
            }
        }));
    }

private:
    std::size_t RowBytes() const {
        return static_cast<std::size_t>(layout_.width) *
               static_cast<std::size_t>(layout_.channels) * BytesOf(layout_.type);
    }

    void Header() {
        png_read_info(png_, info_);
        const int depth = png_get_bit_depth(png_, info_);
        const int colour = png_get_color_type(png_, info_);
        if (colour == PNG_COLOR_TYPE_PALETTE) {
            png_set_palette_to_rgb(png_);
        }
        if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) {
            png_set_expand_gray_1_2_4_to_8(png_);
        }
        if (png_get_valid(png_, info_, PNG_INFO_tRNS) != 0) {
            png_set_tRNS_to_alpha(png_);
        }
        if (depth == 16 && kLittleEndian) {
            png_set_swap(png_);
        }
        interlaced_ = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
        if (interlaced_) {
            png_set_interlace_handling(png_);
        }
        png_read_update_info(png_, info_);
        layout_.width = static_cast<int>(png_get_image_width(png_, info_));
        layout_.height = static_cast<int>(png_get_image_height(png_, info_));
        layout_.channels = png_get_channels(png_, info_);
        layout_.type = depth == 16 ? ChannelType::UInt16 : ChannelType::UInt8;
        layout_.deep = depth == 16;
        const bool grey = layout_.channels < 3;
        layout_.red = 0;
        layout_.green = grey ? 0 : 1;
        layout_.blue = grey ? 0 : 2;
        layout_.alpha = layout_.channels == 2 || layout_.channels == 4 ? layout_.channels - 1 : -1;
    }

    void ReadWhole(std::size_t rowBytes) {
        whole_.resize(rowBytes * static_cast<std::size_t>(layout_.height));
        rows_.resize(static_cast<std::size_t>(layout_.height));
        for (std::size_t y = 0; y < rows_.size(); ++y) {
            rows_[y] = reinterpret_cast<png_bytep>(whole_.data() + rowBytes * y);
        }
        png_read_image(png_, rows_.data());
        png_read_end(png_, nullptr);
    }

    void Check(bool ok) const {
        if (!ok) {
            throw Failure(Format("cannot read {}: {}", path_, errors_.message));
        }
    }

    std::string path_;
    ReadSource source_;
    PngErrors errors_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    bool interlaced_ = false;
    std::vector<std::byte> whole_;
    std::vector<png_bytep> rows_;
};

void WriteData(png_structp png, png_bytep data, png_size_t length) {
    static_cast<CheckedFile*>(png_get_io_ptr(png))->write(data, length);
}

void FlushData(png_structp /*png*/) {}

class PngWriter final : public ImageFileWriter {
public:
    PngWriter(const PictureShape& rows, ChannelType stored, CheckedFile& file)
        : rows_(rows), stored_(stored), file_(file) {}
    ~PngWriter() override { png_destroy_write_struct(&png_, &info_); }

    bool Open(const WriteSettings& settings) {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors_, OnError, OnWarning);
        info_ = png_ ? png_create_info_struct(png_) : nullptr;
        if (info_ == nullptr) {
            std::snprintf(errors_.message, sizeof errors_.message, "not enough memory");
            return false;
        }
        const int level = settings.pngCompression < 0   ? 0
                          : settings.pngCompression > 9 ? 9
                                                        : settings.pngCompression;
        line_.resize(static_cast<std::size_t>(rows_.width) *
                     static_cast<std::size_t>(rows_.channels) * BytesOf(stored_));
        opened_ = Guarded(png_, [this, level] { Header(level); });
        return opened_;
    }

    bool WriteRows(int y, int end, const std::byte* rows) override {
        return opened_ && EachStoredRow(rows_, y, end, rows, stored_, line_.data(), [this] {
                   return Guarded(png_, [this] {
                       png_write_row(png_, reinterpret_cast<png_const_bytep>(line_.data()));
                   });
               });
    }

    bool Finish() override {
        return opened_ && Guarded(png_, [this] { png_write_end(png_, info_); });
    }

    std::string Reason() const override { return errors_.message; }

private:
    void Header(int level) {
        png_set_write_fn(png_, &file_, WriteData, FlushData);
        png_set_compression_level(png_, level);
        // zlib's own strategy rather than libpng's choice for filtered rows:
        // from level 4 up it writes files some 7% larger, some 20% sooner,
        // the files the tool wrote before (below level 4 the two agree).
        png_set_compression_strategy(png_, Z_DEFAULT_STRATEGY);
        // At the fast levels trying all five row filters on every row costs
        // more than the deflate; "up" keeps photographic files within a few
        // percent, and stored files are not made smaller by any filter.
        if (level <= 3) {
            png_set_filter(png_, PNG_FILTER_TYPE_BASE,
                           level == 0 ? PNG_FILTER_NONE : PNG_FILTER_UP);
        }
        const int depth = stored_ == ChannelType::UInt16 ? 16 : 8;
        png_set_IHDR(png_, info_, static_cast<png_uint_32>(rows_.width),
                     static_cast<png_uint_32>(rows_.height), depth,
                     rows_.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_write_info(png_, info_);
        if (depth == 16 && kLittleEndian) {
            png_set_swap(png_);
        }
    }

    PictureShape rows_;
    ChannelType stored_;
    CheckedFile& file_;
    PngErrors errors_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::vector<std::byte> line_;
    bool opened_ = false;
};

}  // namespace

std::unique_ptr<ImageFileReader> OpenPng(const std::string& path) {
    return Taken(std::make_unique<PngReader>(path));
}

std::unique_ptr<ImageFileWriter> CreatePng(const PictureShape& rows, ChannelType stored,
                                           const WriteSettings& settings, CheckedFile& file) {
    // One that could not begin the file says why at its first call.
    auto writer = std::make_unique<PngWriter>(rows, stored, file);
    writer->Open(settings);
    return writer;
}

}  // namespace mvs::cli
