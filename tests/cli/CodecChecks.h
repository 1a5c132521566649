#pragma once
// The common formats' readers and writers beside the general image
// library's, configured as the tool configured it: a file read both ways
// must give the same layout and bytes, and rows written both ways must
// read back alike.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include "cli/CheckedFile.h"
#include "cli/GeneralPictures.h"
#include "cli/ImageFormats.h"
#include "cli/Jobs.h"
#include "cli/Pixels.h"

namespace mvs::cli::test {

struct Decoded {
    FileLayout layout;
    std::vector<std::byte> pixels;
};

inline ChannelType TypeOf(OIIO::TypeDesc type) {
    return type == OIIO::TypeDesc::UINT8    ? ChannelType::UInt8
           : type == OIIO::TypeDesc::UINT16 ? ChannelType::UInt16
                                            : ChannelType::Float;
}

inline OIIO::TypeDesc OiioType(ChannelType type) {
    return type == ChannelType::UInt8    ? OIIO::TypeDesc::UINT8
           : type == ChannelType::UInt16 ? OIIO::TypeDesc::UINT16
                                         : OIIO::TypeDesc::FLOAT;
}

// As the tool read files through the general library.
inline Decoded ReadByOiio(const std::string& path) {
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto input = OIIO::ImageInput::open(path, &config);
    EXPECT_TRUE(input) << OIIO::geterror();
    if (!input) {
        return {};
    }
    const OIIO::ImageSpec& header = input->spec();
    Decoded decoded;
    FileLayout& layout = decoded.layout;
    const bool asStored =
        header.channelformats.empty() &&
        (header.format == OIIO::TypeDesc::UINT8 || header.format == OIIO::TypeDesc::UINT16);
    const OIIO::TypeDesc type = asStored ? header.format : OIIO::TypeDesc(OIIO::TypeDesc::FLOAT);
    layout.width = header.width;
    layout.height = header.height;
    layout.channels = header.nchannels;
    layout.type = TypeOf(type);
    layout.deep = header.format.basesize() > 1;
    FindChannels(header, layout);
    decoded.pixels.resize(header.image_bytes() / header.format.size() * type.size());
    // Tiled files whole, as the tool read them: the library's scanline
    // emulation of tiles is not to be relied on.
    EXPECT_TRUE(header.tile_width > 0
                    ? input->read_image(0, 0, 0, header.nchannels, type, decoded.pixels.data())
                    : input->read_scanlines(0, 0, header.y, header.y + header.height, 0, 0,
                                            header.nchannels, type, decoded.pixels.data()))
        << input->geterror();
    return decoded;
}

// Through the tool's own reader, `strip` rows a call; layout empty when
// it leaves the file to the general library.
inline Decoded ReadByCodec(const std::string& path, int strip = 7) {
    Decoded decoded;
    const std::unique_ptr<ImageFileReader> reader = OpenCommonImage(path);
    if (!reader) {
        return decoded;
    }
    decoded.layout = reader->Layout();
    const FileLayout& layout = decoded.layout;
    const std::size_t rowBytes = static_cast<std::size_t>(layout.width) *
                                 static_cast<std::size_t>(layout.channels) * BytesOf(layout.type);
    decoded.pixels.resize(rowBytes * static_cast<std::size_t>(layout.height));
    for (int y = 0; y < layout.height; y += strip) {
        reader->ReadRows(y, std::min(y + strip, layout.height),
                         decoded.pixels.data() + rowBytes * static_cast<std::size_t>(y));
    }
    return decoded;
}

inline void ExpectSameLayout(const FileLayout& ours, const FileLayout& theirs) {
    EXPECT_EQ(ours.width, theirs.width);
    EXPECT_EQ(ours.height, theirs.height);
    EXPECT_EQ(ours.channels, theirs.channels);
    EXPECT_EQ(ours.type, theirs.type);
    EXPECT_EQ(ours.deep, theirs.deep);
    EXPECT_EQ(ours.red, theirs.red);
    EXPECT_EQ(ours.green, theirs.green);
    EXPECT_EQ(ours.blue, theirs.blue);
    EXPECT_EQ(ours.alpha, theirs.alpha);
}

// Where two decodings first differ, for the failure's message.
inline std::string FirstDifference(const Decoded& a, const Decoded& b) {
    const std::size_t n = std::min(a.pixels.size(), b.pixels.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a.pixels[i] != b.pixels[i]) {
            return "byte " + std::to_string(i) + ": " +
                   std::to_string(static_cast<int>(a.pixels[i])) + " against " +
                   std::to_string(static_cast<int>(b.pixels[i]));
        }
    }
    return a.pixels.size() == b.pixels.size() ? "none" : "the sizes";
}

// The file read by the tool's reader as the general library reads it.
inline void ExpectReadAsOiio(const std::string& path) {
    const Decoded ours = ReadByCodec(path), theirs = ReadByOiio(path);
    ASSERT_GT(ours.layout.width, 0) << path << " was left to the general library";
    ExpectSameLayout(ours.layout, theirs.layout);
    EXPECT_TRUE(ours.pixels == theirs.pixels) << path << ": " << FirstDifference(ours, theirs);
}

// `rows` (the whole picture) through the tool's writer for path's format.
inline void WriteByCodec(const std::string& path, const PictureShape& shape, ChannelType stored,
                         const WriteSettings& settings, const std::vector<std::byte>& rows) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    {
        CheckedFile file(path, fd);
        std::unique_ptr<ImageFileWriter> writer =
            CreateCommonImage(path, shape, stored, settings, file);
        ASSERT_TRUE(writer);
        const int strip = 5;
        for (int y = 0; y < shape.height; y += strip) {
            ASSERT_TRUE(
                writer->WriteRows(y, std::min(y + strip, shape.height),
                                  rows.data() + shape.RowBytes() * static_cast<std::size_t>(y)))
                << writer->Reason();
        }
        ASSERT_TRUE(writer->Finish()) << writer->Reason();
        file.Flush();
        EXPECT_EQ(file.Error(), 0);
    }
    ::close(fd);
}

// The same through the general library, as the tool configured it.
inline void WriteByOiio(const std::string& path, const PictureShape& shape, ChannelType stored,
                        const WriteSettings& settings, const std::vector<std::byte>& rows) {
    OIIO::ImageSpec header(shape.width, shape.height, shape.channels, OiioType(stored));
    header.attribute("oiio:UnassociatedAlpha", 1);
    header.attribute("png:compressionLevel", settings.pngCompression);
    if (settings.pngCompression <= 3) {
        header.attribute("png:filter", settings.pngCompression == 0 ? 0x08 : 0x20);
    }
    auto output = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(output);
    ASSERT_TRUE(output->open(path, header));
    ASSERT_TRUE(output->write_image(OiioType(shape.type), rows.data())) << output->geterror();
    ASSERT_TRUE(output->close());
}

}  // namespace mvs::cli::test

namespace mvs::cli::test {

// `bytes` with one byte changed at each of `tries` places in turn, each
// read whole: either it reads, or it fails naming the file; never a crash
// (the sanitizer build watches the reads) and never a word on stderr.
inline void ExpectEveryDamageRefusedOrRead(const std::string& path,
                                           const std::vector<std::uint8_t>& bytes, int tries) {
    unsigned seed = 2024;
    for (int i = 0; i < tries; ++i) {
        seed = seed * 1103515245U + 12345U;
        std::vector<std::uint8_t> damaged = bytes;
        damaged[(seed >> 8) % damaged.size()] ^=
            static_cast<std::uint8_t>(1U + ((seed >> 4) & 0xFEU));
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(damaged.data()),
                   static_cast<std::streamsize>(damaged.size()));
        testing::internal::CaptureStderr();
        try {
            ReadByCodec(path);
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()).rfind("cannot read " + path + ": ", 0), 0U)
                << failure.what();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "try " << i;
    }
}

}  // namespace mvs::cli::test
