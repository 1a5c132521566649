/*
 * Writes small JPEG, TIFF and OpenEXR files through libjpeg, libtiff and OpenEXR, and reads rows
 * back through an ImageFileReader. The pixels come from formulas in x, y and channel, so the same
 * variant gives the same picture on any run. Each writer turns its variant into header settings
 * first and supplies pixels after, because the libraries fix the layout once data is written. The
 * settings also depend on one another, so their order matters. ReadAllRows joins strips of any
 * height into one buffer that can be compared as bytes.
 */
#include "tests/cli/FormatFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include <Imath/half.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfTiledOutputFile.h>
#include <jpeglib.h>
#include <tiffio.h>

namespace mvs::cli::test {
namespace {

// A value for channel c of pixel (x, y) in 0..1: gradients with detail,
// so that the codecs' choices (DCT, upsampling) show in the pixels.
double PatternValue(int x, int y, int c) {
    // For x = 10, y = 5, c = 1 the sum is 70 + 65 + 61 + 16 * 9 = 340, so v is 84 and the result
    // 84 / 255. The c term shifts the channels apart, so swapped channels show.
    const int v = (x * 7 + y * 13 + c * 61 + ((x * y) % 17) * 9) % 256;
    return v / 255.0;
}

// Floats worth reading back exactly: outside 0..1, halves' edges, NaN.
float PatternFloat(int x, int y, int c) {
    static const float kSpecial[] = {-1.5f,
                                     2.0f,
                                     std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(),
                                     1e-7f,
                                     65504.0f,
                                     -0.0f,
                                     0.333333343f};
    // One pixel in eleven along a row takes a special value. At (0, 0) in channel 0 that is -1.5,
    // at (11, 0) index 3, infinity. Coordinates must not be negative, or the remainder could index
    // before the table.
    if ((x + y + c) % 11 == 0) {
        return kSpecial[(x + 3 * y + c) % 8];
    }
    return static_cast<float>(PatternValue(x, y, c));
}

}  // namespace

void WriteJpegFile(const std::string& path, const JpegVariant& variant) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    FILE* file = std::fopen(path.c_str(), "wb");
    // An ASSERT returns from the function it stands in, which is only allowed where that returns
    // void. The calling test goes on, marked as failed.
    ASSERT_NE(file, nullptr);
    jpeg_stdio_dest(&info, file);
    info.image_width = kFileWidth;
    info.image_height = kFileHeight;
    info.input_components = variant.components;
    // jpeg_set_defaults chooses the stored colour space from this, so it must be set first; RGB
    // input is stored as YCbCr by default.
    info.in_color_space = variant.components == 1   ? JCS_GRAYSCALE
                          : variant.components == 3 ? JCS_RGB
                                                    : JCS_CMYK;
    jpeg_set_defaults(&info);
    // This overrides the defaults, so it follows them. It also resets the components' sampling
    // factors, so it has to precede the lines that set those.
    if (variant.storedRgb) {
        jpeg_set_colorspace(&info, JCS_RGB);
    }
    jpeg_set_quality(&info, 90, TRUE);
    // The other components keep a factor of 1 here, so the first one's factors set the chroma
    // subsampling: 2 x 2 gives 4:2:0, 2 x 1 gives 4:2:2 and 1 x 2 gives 4:4:0.
    info.comp_info[0].h_samp_factor = variant.hSampling;
    info.comp_info[0].v_samp_factor = variant.vSampling;
    // The scan script depends on the component count and colour space, so both must be settled by
    // now.
    if (variant.progressive) {
        jpeg_simple_progression(&info);
    }
    info.restart_in_rows = variant.restartRows;
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(kFileWidth * variant.components));
    for (int y = 0; y < kFileHeight; ++y) {
        for (int x = 0; x < kFileWidth; ++x) {
            for (int c = 0; c < variant.components; ++c) {
                row[static_cast<std::size_t>(x * variant.components + c)] =
                    static_cast<JSAMPLE>(std::lround(PatternValue(x, y, c) * 255));
            }
        }
        JSAMPROW rows = row.data();
        // One row goes in per call, and jpeg_finish_compress reports an error unless all
        // image_height rows have been given.
        jpeg_write_scanlines(&info, &rows, 1);
    }
    // Finishing flushes the last data to the file, so it comes before fclose; libjpeg leaves
    // closing the file to its caller.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

void WriteTiffFile(const std::string& path, const TiffVariant& variant) {
    // In libtiff's mode string "b" means big-endian, not binary, and "l" means little-endian.
    TIFF* tiff = TIFFOpen(path.c_str(), variant.bigEndian ? "wb" : "wl");
    ASSERT_NE(tiff, nullptr);
    const std::size_t bytes = variant.bits >= 8 ? variant.bits / 8u : 1u;
    // TIFFWriteDirectory ends a page and starts an empty directory, so the tags are set afresh for
    // the next one.
    for (int page = 0; page < variant.pages; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kFileWidth);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kFileHeight);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, variant.bits);
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, variant.format);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, variant.samples);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, variant.photometric);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                     variant.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, variant.compression);
        // libtiff knows the predictor tag only once a codec that supports it is chosen, so this
        // follows the compression and is left out for the default.
        if (variant.predictor != 1) {
            TIFFSetField(tiff, TIFFTAG_PREDICTOR, variant.predictor);
        }
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, variant.orientation);
        if (variant.extra >= 0) {
            const std::uint16_t extra[] = {static_cast<std::uint16_t>(variant.extra)};
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        if (variant.photometric == PHOTOMETRIC_PALETTE) {
            // libtiff takes red, green and blue tables of 1 << bits entries, 256 for 8 bits, and
            // goes by the BITSPERSAMPLE already set. One table serves for all three.
            std::vector<std::uint16_t> map(std::size_t{1} << variant.bits, 0x8000);
            TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
        }
        if (variant.pages > 1) {
            TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tiff, TIFFTAG_PAGENUMBER, page, variant.pages);
        }
        // A piece is a tile or a strip. Strips span the image's width, so the loop over left runs
        // once for them. The piece's height must not be zero, or the loop over top would not
        // advance.
        const std::uint32_t pieceWidth = variant.tile > 0 ? variant.tile : kFileWidth;
        const std::uint32_t pieceRows = variant.tile > 0 ? variant.tile : variant.rowsPerStrip;
        if (variant.tile > 0) {
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, variant.tile);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, variant.tile);
        } else {
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, variant.rowsPerStrip);
        }
        // Separate planes are written one channel after another with one sample per pixel in a
        // piece; otherwise a single pass holds all the samples side by side.
        const int planes = variant.planes ? variant.samples : 1;
        const std::size_t perPiece = variant.planes ? 1u : variant.samples;
        std::vector<std::uint8_t> piece;
        for (int plane = 0; plane < planes; ++plane) {
            for (std::uint32_t top = 0; top < kFileHeight; top += pieceRows) {
                for (std::uint32_t left = 0; left < kFileWidth; left += pieceWidth) {
                    // Tiles are stored whole, while the last strip is cut to the image: with 8
                    // rows per strip it starts at row 40 and holds 5.
                    const std::uint32_t rows =
                        variant.tile > 0 ? pieceRows
                                         : std::min<std::uint32_t>(pieceRows, kFileHeight - top);
                    // The zeros remain where a tile hangs over the edge. With side 16 the corner
                    // tile starts at (64, 32) and has only 3 columns and 13 rows of picture.
                    piece.assign(std::size_t{pieceWidth} * rows * perPiece * bytes, 0);
                    for (std::uint32_t r = 0; r < rows && top + r < kFileHeight; ++r) {
                        for (std::uint32_t i = 0; i < pieceWidth && left + i < kFileWidth; ++i) {
                            for (std::size_t s = 0; s < perPiece; ++s) {
                                const int x = static_cast<int>(left + i);
                                // The pattern moves by five rows per page, so a reader that takes
                                // the wrong page gives different pixels.
                                const int y = static_cast<int>(top + r) + page * 5;
                                const int c = variant.planes ? plane : static_cast<int>(s);
                                // In a 16-wide tile with four 8-bit samples, r = 2, i = 3, s = 1
                                // lands at (2 * 16 + 3) * 4 + 1 = 141.
                                const std::size_t at =
                                    ((r * pieceWidth + i) * perPiece + s) * bytes;
                                if (variant.format == SAMPLEFORMAT_IEEEFP && bytes == 2) {
                                    // Samples go in the machine's own byte order, and libtiff
                                    // swaps them if the file's order differs. The copy avoids
                                    // writing a wider type through a byte buffer.
                                    const Imath::half h(PatternFloat(x, y, c));
                                    std::memcpy(&piece[at], &h, 2);
                                } else if (variant.format == SAMPLEFORMAT_IEEEFP) {
                                    const float f = PatternFloat(x, y, c);
                                    std::memcpy(&piece[at], &f, 4);
                                } else if (bytes == 2) {
                                    // Scaling alone gives v * 257, whose two bytes are equal, so
                                    // swapped bytes would go unnoticed. The low bits of x break
                                    // that: v = 84 gives 21588, and at x = 10 it becomes 21590.
                                    const auto v = static_cast<std::uint16_t>(
                                        std::lround(PatternValue(x, y, c) * 65535) ^ (x & 3));
                                    std::memcpy(&piece[at], &v, 2);
                                } else {
                                    piece[at] = static_cast<std::uint8_t>(
                                        std::lround(PatternValue(x, y, c) * 255));
                                }
                            }
                        }
                    }
                    const auto size = static_cast<tmsize_t>(piece.size());
                    if (variant.tile > 0) {
                        // With separate planes the tile numbers run on from plane to plane. At
                        // side 32 a plane has 3 x 2 tiles, so the second plane starts at 6.
                        const std::uint32_t tile =
                            TIFFComputeTile(tiff, left, top, 0, static_cast<std::uint16_t>(plane));
                        ASSERT_EQ(TIFFWriteEncodedTile(tiff, tile, piece.data(), size), size);
                    } else {
                        const std::uint32_t strip =
                            TIFFComputeStrip(tiff, top, static_cast<std::uint16_t>(plane));
                        ASSERT_EQ(TIFFWriteEncodedStrip(tiff, strip, piece.data(), size), size);
                    }
                }
            }
        }
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
}

void WriteExrFile(const std::string& path, const ExrVariant& variant) {
    // Subsampled rows must hold a whole number of samples.
    const int width = kFileWidth - kFileWidth % variant.xSampling;
    // Windows include their last pixel, hence the - 1. The display window is 77 x 50, unlike the
    // data window, so a reader that mixes up the two reports another size.
    Imf::Header header(Imath::Box2i({0, 0}, {kFileWidth + 9, kFileHeight + 4}),
                       Imath::Box2i({variant.left, variant.top},
                                    {variant.left + width - 1, variant.top + kFileHeight - 1}));
    header.compression() = Imf::ZIP_COMPRESSION;
    const std::size_t count = variant.channels.size();
    for (std::size_t c = 0; c < count; ++c) {
        const int sampling = c + 1 == count ? variant.xSampling : 1;
        header.channels().insert(
            variant.channels[c].first,
            Imf::Channel(static_cast<Imf::PixelType>(variant.channels[c].second), sampling, 1));
    }
    if (variant.tiled) {
        header.setTileDescription(Imf::TileDescription(16, 16, Imf::ONE_LEVEL));
    }
    // Every channel in its own type: OpenEXR writes no conversions.
    std::vector<float> floats(std::size_t{kFileWidth} * kFileHeight * count);
    std::vector<Imath::half> halves(floats.size());
    std::vector<std::uint32_t> integers(floats.size());
    for (int y = 0; y < kFileHeight; ++y) {
        for (int x = 0; x < kFileWidth; ++x) {
            for (std::size_t c = 0; c < count; ++c) {
                // The channels are interleaved. With three of them, x = 2, y = 1, c = 1 is at (67
                // + 2) * 3 + 1 = 208. Rows keep the full kFileWidth even when fewer columns are
                // written.
                const std::size_t at =
                    (static_cast<std::size_t>(y) * kFileWidth + static_cast<std::size_t>(x)) *
                        count +
                    c;
                floats[at] = PatternFloat(x, y, static_cast<int>(c));
                halves[at] = Imath::half(floats[at]);
                integers[at] = static_cast<std::uint32_t>(x * y) + static_cast<std::uint32_t>(c);
            }
        }
    }
    Imf::FrameBuffer buffer;
    for (std::size_t c = 0; c < count; ++c) {
        const auto type = static_cast<Imf::PixelType>(variant.channels[c].second);
        // Type and sampling must match what the header gave this channel, or OpenEXR refuses the
        // frame buffer.
        const int sampling = c + 1 == count ? variant.xSampling : 1;
        const std::size_t size = type == Imf::HALF ? 2 : 4;
        char* first = type == Imf::UINT   ? reinterpret_cast<char*>(integers.data() + c)
                      : type == Imf::HALF ? reinterpret_cast<char*>(halves.data() + c)
                                          : reinterpret_cast<char*>(floats.data() + c);
        // Make works out the base address from the data window's origin, so the first sample
        // belongs to (left, top) even when these are negative. Three half channels give strides of
        // 6 and 402 bytes. A subsampled channel is read from consecutive slots, 33 per row for a
        // width of 66.
        buffer.insert(
            variant.channels[c].first,
            Imf::Slice::Make(type, first, Imath::V2i(variant.left, variant.top), width, kFileHeight,
                             size * count, size * count * kFileWidth, sampling, 1));
    }
    if (variant.parts > 1) {
        std::vector<Imf::Header> headers(static_cast<std::size_t>(variant.parts), header);
        for (int p = 0; p < variant.parts; ++p) {
            // A multi-part file needs a distinct name and a type for each part. All parts then
            // take their pixels from the same frame buffer.
            headers[static_cast<std::size_t>(p)].setName("part" + std::to_string(p));
            headers[static_cast<std::size_t>(p)].setType(Imf::SCANLINEIMAGE);
        }
        Imf::MultiPartOutputFile file(path.c_str(), headers.data(), variant.parts);
        for (int p = 0; p < variant.parts; ++p) {
            Imf::OutputPart part(file, p);
            part.setFrameBuffer(buffer);
            part.writePixels(kFileHeight);
        }
    } else if (variant.tiled) {
        Imf::TiledOutputFile file(path.c_str(), header);
        file.setFrameBuffer(buffer);
        // The tile ranges include their ends, so the last index is the count less one.
        file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
    } else {
        Imf::OutputFile file(path.c_str(), header);
        file.setFrameBuffer(buffer);
        file.writePixels(kFileHeight);
    }
}

std::vector<std::byte> ReadAllRows(ImageFileReader& reader, int strip) {
    const FileLayout& layout = reader.Layout();
    const std::size_t rowBytes = static_cast<std::size_t>(layout.width) *
                                 static_cast<std::size_t>(layout.channels) * BytesOf(layout.type);
    std::vector<std::byte> rows(rowBytes * static_cast<std::size_t>(layout.height));
    // The end row is exclusive and clamped: with strip 7 the last request is 42 to 45, and with 64
    // a single request covers the image. A strip of zero or less would never finish.
    for (int y = 0; y < layout.height; y += strip) {
        reader.ReadRows(y, std::min(y + strip, layout.height),
                        rows.data() + rowBytes * static_cast<std::size_t>(y));
    }
    return rows;
}

}  // namespace mvs::cli::test
