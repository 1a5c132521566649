// TIFF files through libtiff: grey, grey and alpha, RGB and RGBA of 8 or
// 16-bit integers or 32-bit floats, in strips or tiles, interleaved or in
// planes, under any lossless compression libtiff decodes; the rest
// (palettes, bilevel, CMYK, YCbCr, LogLuv, signed or half samples, a turned
// orientation) is left to the general library. Written as that library
// writes them: Deflate with the horizontal predictor, 32 rows a strip,
// alpha unassociated.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

#include "cli/CheckedFile.h"
#include "cli/ImageCodecs.h"
#include "cli/LibraryLogs.h"
#include "cli/StoredValues.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// Sets the strip tag, the size of the gathering buffer and the strip arithmetic in WriteRows,
// which must agree.
constexpr std::uint32_t kRowsPerStrip = 32;

// The first error libtiff reports on one file; its warnings (a tag it
// does not know) are dropped. Each file has its own, so files read on
// many threads at once keep their messages apart and off stderr.
struct TiffMessages {
    // Stays empty until an error arrives; Fail and Reason then fall back to a general message.
    std::string first;

    static int Error(TIFF* /*tiff*/, void* self, const char* /*module*/, const char* format,
                     va_list arguments) {
        auto& messages = *static_cast<TiffMessages*>(self);
        if (messages.first.empty()) {
            char text[512];
            // Cuts a longer message at 511 characters and always ends it with a null.
            std::vsnprintf(text, sizeof text, format, arguments);
            messages.first = OneLine(text);
        }
        // A result other than 0 tells libtiff the message is dealt with, so its process-wide
        // handler, which prints to stderr, is not called as well.
        return 1;
    }
    static int Warning(TIFF* /*tiff*/, void* /*self*/, const char* /*module*/,
                       const char* /*format*/, va_list /*arguments*/) {
        return 1;
    }
};

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, TiffClose>;

// The options carry the address of messages into the opened file, so messages must stay where it
// is until that file is closed. The options themselves may go once the open call returns, because
// libtiff copies the handlers out of them.
std::unique_ptr<TIFFOpenOptions, OptionsFree> OptionsFor(TiffMessages& messages) {
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), TiffMessages::Error, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), TiffMessages::Warning, &messages);
    return options;
}

// libtiff writes through an untyped variable argument, so T must be exactly the type it documents
// for the tag: a wrong width would corrupt the value or its neighbours. A tag that is absent and
// has no default leaves the zero.
template <class T>
T Field(TIFF* tiff, ttag_t tag) {
    T value{};
    TIFFGetFieldDefaulted(tiff, tag, &value);
    return value;
}

// Compressions that give back exactly what was stored.
bool Lossless(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
        case COMPRESSION_LZW:
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
        case COMPRESSION_PACKBITS:
        case COMPRESSION_LZMA:
        case COMPRESSION_ZSTD:
            // libtiff knows the numbers of codecs it may have been built without; a file using one
            // of those is turned down in Open instead of failing at its first strip.
            return TIFFIsCODECConfigured(compression) != 0;
        default:
            return false;
    }
}

class TiffReader final : public ImageFileReader {
public:
    explicit TiffReader(const std::string& path) : path_(path) {
        // A file libtiff cannot open throws here, while a readable file of a kind not handled is
        // reported later by Open returning false.
        tiff_.reset(TIFFOpenExt(path.c_str(), "r", OptionsFor(messages_).get()));
        if (!tiff_) {
            Fail();
        }
    }

    // False for a kind of TIFF read elsewhere.
    bool Open() {
        TIFF* tiff = tiff_.get();
        const auto width = Field<std::uint32_t>(tiff, TIFFTAG_IMAGEWIDTH);
        const auto height = Field<std::uint32_t>(tiff, TIFFTAG_IMAGELENGTH);
        const auto bits = Field<std::uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE);
        const auto format = Field<std::uint16_t>(tiff, TIFFTAG_SAMPLEFORMAT);
        samples_ = Field<std::uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL);
        std::uint16_t photometric = 0;
        std::uint16_t extraCount = 0;
        std::uint16_t* extra = nullptr;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
        const bool integer = format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16);
        const bool floating = format == SAMPLEFORMAT_IEEEFP && bits == 32;
        // Number of colour channels, with 0 for a photometric tag that is missing or of another
        // kind; the test below refuses 0.
        const int colours = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 0 ? 0
                            : photometric == PHOTOMETRIC_MINISBLACK                    ? 1
                            : photometric == PHOTOMETRIC_RGB                           ? 3
                                                                                       : 0;
        // One alpha beside the colour at most, and an alpha it names as such.
        const int extras = samples_ - colours;
        const bool alphaNamed =
            extras == 0 ||
            (extras == 1 && extraCount == 1 &&
             (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA));
        // An RGB file with 2 samples gives extras of -1 and a grey one with 3 gives 2, and both
        // are refused. The size limit is there because the layout holds width and height as int.
        if (colours == 0 || extras < 0 || extras > 1 || !alphaNamed || !(integer || floating) ||
            !Lossless(Field<std::uint16_t>(tiff, TIFFTAG_COMPRESSION)) ||
            Field<std::uint16_t>(tiff, TIFFTAG_ORIENTATION) != ORIENTATION_TOPLEFT || width == 0 ||
            height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
            return false;
        }
        planes_ = Field<std::uint16_t>(tiff, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE;
        sampleBytes_ = bits / 8;
        if (TIFFIsTiled(tiff) != 0) {
            tileWidth_ = Field<std::uint32_t>(tiff, TIFFTAG_TILEWIDTH);
            bandRows_ = Field<std::uint32_t>(tiff, TIFFTAG_TILELENGTH);
            // ReadRows divides by bandRows_ and LoadBand steps by tileWidth_, so a zero in either
            // would mean a division by zero or a loop without end.
            if (tileWidth_ == 0 || bandRows_ == 0) {
                return false;
            }
        } else {
            // Without the tag libtiff reports the largest 32-bit number, meaning one strip for the
            // whole picture. Cutting it to the height keeps the band buffer to the picture's size,
            // and the lower bound of 1 keeps the divisor in ReadRows from being zero.
            bandRows_ = std::min(Field<std::uint32_t>(tiff, TIFFTAG_ROWSPERSTRIP), height);
            bandRows_ = std::max<std::uint32_t>(bandRows_, 1);
        }
        layout_.width = static_cast<int>(width);
        layout_.height = static_cast<int>(height);
        layout_.channels = samples_;
        layout_.type = floating    ? ChannelType::Float
                       : bits == 8 ? ChannelType::UInt8
                                   : ChannelType::UInt16;
        layout_.deep = bits > 8;
        // The alpha is the last sample: channel 3 of RGBA, channel 1 of grey and alpha, and -1 for
        // none.
        layout_.alpha = extras == 1 ? samples_ - 1 : -1;
        // Grey serves as red, green and blue alike, all three read from channel 0.
        if (colours == 1) {
            layout_.red = layout_.green = layout_.blue = 0;
        }
        return true;
    }

    // Copies rows [y, end) to out without gaps, from the one decoded band it keeps. Rows asked for
    // from the top down decode each band once, also when a call ends inside a band; going back to
    // an earlier band decodes it again.
    void ReadRows(int y, int end, std::byte* out) override {
        const std::size_t rowBytes = RowBytes();
        for (int line = y; line < end; ++line) {
            const auto at = static_cast<std::uint32_t>(line);
            // The test for a negative bandTop_, which means no band is loaded yet, comes first
            // because the casts after it would turn -1 into a huge row number.
            if (bandTop_ < 0 || at < static_cast<std::uint32_t>(bandTop_) ||
                at >= static_cast<std::uint32_t>(bandTop_) + bandRows_) {
                LoadBand(at / bandRows_ * bandRows_);
            }
            std::memcpy(out + rowBytes * static_cast<std::size_t>(line - y),
                        band_.data() + rowBytes * (at - static_cast<std::uint32_t>(bandTop_)),
                        rowBytes);
        }
    }

private:
    std::size_t PixelBytes() const { return std::size_t{samples_} * sampleBytes_; }
    std::size_t RowBytes() const { return static_cast<std::size_t>(layout_.width) * PixelBytes(); }

    [[noreturn]] void Fail() const {
        throw Failure(
            Format("cannot read {}: {}", path_,
                   messages_.first.empty() ? "the TIFF data is damaged" : messages_.first));
    }

    // Rows [top, top + bandRows_) (fewer at the bottom), interleaved.
    void LoadBand(std::uint32_t top) {
        TIFF* tiff = tiff_.get();
        const auto width = static_cast<std::uint32_t>(layout_.width);
        const std::uint32_t rows =
            std::min(bandRows_, static_cast<std::uint32_t>(layout_.height) - top);
        // Sized for a full band even at the bottom of the picture, where only the first rows of it
        // are filled and ReadRows asks for no others.
        band_.resize(RowBytes() * bandRows_);
        const std::uint16_t planes = planes_ ? samples_ : 1;
        // A plane's or an interleaved piece's pixel, and where it goes in the band's.
        const std::size_t pieceBytes = planes_ ? sampleBytes_ : PixelBytes();
        const std::uint32_t pieceWidth = tileWidth_ > 0 ? tileWidth_ : width;
        const auto pieceSize =
            static_cast<std::size_t>(tileWidth_ > 0 ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff));
        piece_.resize(pieceSize);
        // Strips span the picture, so this runs once for them; tiles are taken from left to right,
        // and all the planes of one column of tiles before the next.
        for (std::uint32_t left = 0; left < width; left += pieceWidth) {
            // The last tile may reach past the right edge: a width of 600 with tiles of 256 takes
            // 256, 256 and then 88 columns.
            const std::uint32_t columns = std::min(pieceWidth, width - left);
            for (std::uint16_t plane = 0; plane < planes; ++plane) {
                // A tile is stored whole even where it overhangs the picture, so all of it must
                // arrive. The bottom strip holds only the rows left: 6 of them for a height of 70
                // in strips of 32.
                const std::size_t wanted =
                    tileWidth_ > 0 ? pieceSize : pieceBytes * width * std::size_t{rows};
                const tmsize_t got =
                    tileWidth_ > 0
                        ? TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, left, top, 0, plane),
                                              piece_.data(), static_cast<tmsize_t>(pieceSize))
                        : TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, top, plane),
                                               piece_.data(), static_cast<tmsize_t>(wanted));
                // A short piece counts as damage, not just a reported error, since the rest of
                // piece_ would still hold bytes of an earlier piece.
                if (got < 0 || static_cast<std::size_t>(got) < wanted) {
                    Fail();
                }
                for (std::uint32_t row = 0; row < rows; ++row) {
                    // Rows lie a full piece width apart, which in a tile at the right edge
                    // includes the padding columns that are not copied.
                    const std::byte* from =
                        piece_.data() + pieceBytes * pieceWidth * std::size_t{row};
                    // In separate planes each one starts at its own sample within the pixel: plane
                    // 2 of 8-bit RGB goes to byte 2 of every 3.
                    std::byte* to = band_.data() + RowBytes() * row + PixelBytes() * left +
                                    (planes_ ? sampleBytes_ * plane : 0);
                    if (!planes_) {
                        std::memcpy(to, from, pieceBytes * columns);
                        continue;
                    }
                    // Spreads one plane's samples a whole pixel apart; the passes for the other
                    // planes fill the gaps between them.
                    for (std::uint32_t x = 0; x < columns; ++x) {
                        std::memcpy(to + PixelBytes() * x, from + pieceBytes * x, pieceBytes);
                    }
                }
            }
        }
        bandTop_ = static_cast<std::int64_t>(top);
    }

    std::string path_;
    TiffMessages messages_;  // before the file, which reports to it until closed
    TiffFile tiff_;
    std::uint16_t samples_ = 0, sampleBytes_ = 1;
    bool planes_ = false;
    std::uint32_t tileWidth_ = 0, bandRows_ = 1;
    std::int64_t bandTop_ = -1;
    std::vector<std::byte> band_, piece_;
};

// libtiff's file operations on the checked file.
CheckedFile& FileOf(thandle_t handle) {
    return *static_cast<CheckedFile*>(handle);
}
tmsize_t ReadFile(thandle_t handle, void* buffer, tmsize_t size) {
    return static_cast<tmsize_t>(FileOf(handle).read(buffer, static_cast<std::size_t>(size)));
}
tmsize_t WriteFile(thandle_t handle, void* buffer, tmsize_t size) {
    return static_cast<tmsize_t>(FileOf(handle).write(buffer, static_cast<std::size_t>(size)));
}
// libtiff passes the offset as an unsigned number even when it means a step back, so it is made
// signed before the base is added. A failed seek is reported as all bits set, the value libtiff
// tests for.
toff_t SeekFile(thandle_t handle, toff_t offset, int whence) {
    CheckedFile& file = FileOf(handle);
    const auto base = whence == SEEK_CUR   ? file.tell()
                      : whence == SEEK_END ? static_cast<std::int64_t>(file.size())
                                           : 0;
    const std::int64_t at = base + static_cast<std::int64_t>(offset);
    return file.seek(at) ? static_cast<toff_t>(at) : static_cast<toff_t>(-1);
}
int CloseFile(thandle_t /*handle*/) {
    return 0;  // the owner closes it, and sees its error
}
toff_t SizeOfFile(thandle_t handle) {
    return static_cast<toff_t>(FileOf(handle).size());
}
// Zero says that the file cannot be mapped, so libtiff goes through the read and seek functions
// and UnmapFile has nothing to undo.
int MapFile(thandle_t /*handle*/, void** /*base*/, toff_t* /*size*/) {
    return 0;
}
void UnmapFile(thandle_t /*handle*/, void* /*base*/, toff_t /*size*/) {}

class TiffWriter final : public ImageFileWriter {
public:
    // Any stored type but UInt16 is written as 8-bit, floats included. When libtiff cannot start
    // the file, ok_ stays false: nothing is thrown, WriteRows and Finish return false, and Reason
    // gives the cause.
    TiffWriter(const PictureShape& rows, ChannelType stored, CheckedFile& file)
        : rows_(rows), stored_(stored == ChannelType::UInt16 ? stored : ChannelType::UInt8) {
        // The name serves only in libtiff's messages; all the data goes through the callbacks to
        // file.
        tiff_.reset(TIFFClientOpenExt("output", "w", &file, ReadFile, WriteFile, SeekFile,
                                      CloseFile, SizeOfFile, MapFile, UnmapFile,
                                      OptionsFor(messages_).get()));
        TIFF* tiff = tiff_.get();
        if (tiff == nullptr) {
            return;
        }
        const auto channels = static_cast<std::uint16_t>(rows.channels);
        const std::uint16_t unassociated[] = {EXTRASAMPLE_UNASSALPHA};
        // Stops at the first tag libtiff refuses. The compression must be set before the
        // predictor, because the predictor tag belongs to the Deflate codec and is unknown until
        // that codec is chosen.
        ok_ = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(rows.width)) &&
              TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(rows.height)) &&
              TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels) &&
              TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE,
                           static_cast<std::uint16_t>(8 * BytesOf(stored_))) &&
              TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) &&
              TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
              TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
              TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip) &&
              (channels < 4 || TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, unassociated));
        // Counted in the stored type, which may differ from that of the incoming rows: 1920 RGB
        // pixels stored in 16 bits take 1920 * 3 * 2 = 11520 bytes a row.
        rowBytes_ = static_cast<std::size_t>(rows.width) * channels * BytesOf(stored_);
        strip_.resize(rowBytes_ * kRowsPerStrip);
    }

    // Rows gathered into whole strips, each encoded at once: a scanline at
    // a time libtiff copies every row into a strip of its own first.
    bool WriteRows(int y, int end, const std::byte* rows) override {
        // A strip may be filled over several calls, so rows must come from 0 downwards without
        // gaps or repeats; a strip is written when its last row arrives, whatever the others hold.
        // After a failure nothing more is converted or written.
        for (int line = y; line < end && ok_; ++line) {
            const auto inStrip = static_cast<std::uint32_t>(line) % kRowsPerStrip;
            ConvertValues(
                rows + rows_.RowBytes() * static_cast<std::size_t>(line - y), rows_.type,
                strip_.data() + rowBytes_ * inStrip, stored_,
                static_cast<std::size_t>(rows_.width) * static_cast<std::size_t>(rows_.channels));
            if (inStrip + 1 == kRowsPerStrip || line + 1 == rows_.height) {
                const auto bytes = static_cast<tmsize_t>(rowBytes_ * (inStrip + 1));
                ok_ = TIFFWriteEncodedStrip(tiff_.get(),
                                            static_cast<std::uint32_t>(line) / kRowsPerStrip,
                                            strip_.data(), bytes) == bytes;
            }
        }
        return ok_;
    }
    bool Finish() override {
        // Flushing first is what makes late errors visible, since TIFFClose returns nothing. An
        // earlier failure skips the flush, which also covers a file that never opened.
        ok_ = ok_ && TIFFFlush(tiff_.get()) == 1;
        tiff_.reset();
        return ok_;
    }
    std::string Reason() const override {
        return messages_.first.empty() ? "libtiff failed" : messages_.first;
    }

private:
    PictureShape rows_;
    ChannelType stored_;
    TiffMessages messages_;  // before the file, which reports to it until closed
    TiffFile tiff_;
    std::size_t rowBytes_ = 0;
    std::vector<std::byte> strip_;
    bool ok_ = false;
};

}  // namespace

// A file libtiff cannot open throws from the constructor, before Taken is given the reader.
std::unique_ptr<ImageFileReader> OpenTiff(const std::string& path) {
    return Taken(std::make_unique<TiffReader>(path));
}

// The writer keeps the address of file without owning it, so file must stay open until Finish has
// returned or the writer is gone. The settings have no effect here, as the compression is fixed.
std::unique_ptr<ImageFileWriter> CreateTiff(const PictureShape& rows, ChannelType stored,
                                            const WriteSettings& /*settings*/, CheckedFile& file) {
    return std::make_unique<TiffWriter>(rows, stored, file);
}

}  // namespace mvs::cli
