// JPEG, TIFF and OpenEXR through their own libraries beside the general
// image library, on a 1920x1080 frame: decode and encode, one thread
// each, as the tool runs them (a job's parallelism is its frames in flight).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "Ratios.h"
#include "cli/CheckedFile.h"
#include "cli/FrameStrips.h"
#include "cli/ImageCodecs.h"

namespace {

using mvs::cli::ChannelType;
using mvs::cli::Picture;

// Times decoding and encoding of JPEG, TIFF and OpenEXR through the tool's functions and through
// OpenImageIO. Register walks a table of formats and adds four benchmarks and two ratios for each,
// passing the tool's functions as pointers so that one timed function serves all formats. Both
// decoders read one sample file per format, and both encoders start from the picture in Frame. The
// thread settings come first in the file because constants here are initialized in order, ahead of
// registration.
constexpr int kWidth = 1920, kHeight = 1080;

// The general library set up as the tool sets it: no thread pool of its
// own, nor OpenEXR's (which the own reader would otherwise share).
const bool kOneThread = [] {
    OIIO::attribute("threads", 1);
    OIIO::attribute("exr_threads", -1);
    return true;
}();

using Opener = std::unique_ptr<mvs::cli::ImageFileReader> (*)(const std::string&);
using Creator = std::unique_ptr<mvs::cli::ImageFileWriter> (*)(const mvs::cli::PictureShape&,
                                                               ChannelType,
                                                               const mvs::cli::WriteSettings&,
                                                               mvs::cli::CheckedFile&);

// The files of a run, removed when it ends.
class ScratchDirectory {
public:
    ScratchDirectory() {
        // mkdtemp writes the final name over the X characters, so it needs a modifiable buffer;
        // path_ keeps its own copy of the result.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "mvs-codecs-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchDirectory() {
        std::error_code error;
        // The overload with an error code reports failure without throwing, since an exception
        // leaving a destructor would end the program.
        std::filesystem::remove_all(path_, error);
    }
    // A copy would remove the same directory a second time, possibly while the other object still
    // uses it.
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

const std::string& Directory() {
    // Created on first use and destroyed at normal program exit, so the files last across all
    // benchmarks.
    static const ScratchDirectory directory;
    return directory.Path();
}

// A frame with gradients and fine detail, which the codecs work at.
const Picture& Frame() {
    static const Picture frame = [] {
        Picture picture({kWidth, kHeight, 4, ChannelType::UInt8});
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                auto* pixel = picture.At<std::uint8_t>(x, y);
                // Red and green climb from 0 to 254, blue stays within 0 to 96 and alpha within
                // 159 to 255, so all fit a byte. At x = 100, y = 50 the pixel is 13, 11, 59 + 12 =
                // 71 and 255 - 53 = 202.
                pixel[0] = static_cast<std::uint8_t>(x * 255 / kWidth);
                pixel[1] = static_cast<std::uint8_t>(y * 255 / kHeight);
                pixel[2] = static_cast<std::uint8_t>((x * y) % 61 + (x ^ y) % 37);
                pixel[3] = static_cast<std::uint8_t>(255 - (x + y) % 97);
            }
        }
        return picture;
    }();
    return frame;
}

OIIO::ImageSpec HeaderOf(const std::string& path, int channels) {
    OIIO::ImageSpec header(kWidth, kHeight, channels, OIIO::TypeDesc::UINT8);
    header.attribute("oiio:UnassociatedAlpha", 1);
    if (path.ends_with(".exr")) {
        header.attribute("compression", "zip:1");
    }
    return header;
}

void WriteWithGeneralLibrary(const std::string& path, int channels) {
    auto output = OIIO::ImageOutput::create(path);
    output->threads(1);
    output->open(path, HeaderOf(path, channels));
    // The 4 is the distance in bytes between pixels. The picture has four channels even when the
    // file gets three, so this makes the library step over alpha; tightly packed pixels would
    // shift the colours from the second pixel on.
    output->write_image(OIIO::TypeDesc::UINT8, Frame().Row(0), 4);
    output->close();
}

std::string Sample(const char* extension, int channels) {
    const std::string path = Directory() + "/sample" + extension;
    // The first caller writes the file and later ones reuse it, so both decoders see identical
    // bytes. The key is the extension alone: one extension must always come with the same channel
    // count.
    if (!std::filesystem::exists(path)) {
        WriteWithGeneralLibrary(path, channels);
    }
    return path;
}

void DecodeOurs(benchmark::State& state, const char* extension, int channels, Opener open) {
    const std::string path = Sample(extension, channels);
    std::vector<std::byte> rows;
    for (auto _ : state) {
        auto reader = open(path);
        const mvs::cli::FileLayout& layout = reader->Layout();
        // Channels and sample type come from the opened file and not from the 8-bit source,
        // because a format may store samples in another type.
        const std::size_t rowBytes = static_cast<std::size_t>(kWidth) *
                                     static_cast<std::size_t>(layout.channels) *
                                     mvs::cli::BytesOf(layout.type);
        // Allocates in the first iteration; later ones find the size unchanged.
        rows.resize(rowBytes * kHeight);
        const int strip = mvs::cli::StripRows(rowBytes);
        // Reads from top to bottom in strips, the last one cut at the frame's edge. With strips of
        // 64 rows, for example, the seventeenth would cover rows 1024 to 1080, end excluded. The
        // strip height must be positive or the loop wouldn't advance.
        for (int y = 0; y < kHeight; y += strip) {
            reader->ReadRows(y, std::min(y + strip, kHeight),
                             rows.data() + rowBytes * static_cast<std::size_t>(y));
        }
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void DecodeGeneral(benchmark::State& state, const char* extension, int channels) {
    const std::string path = Sample(extension, channels);
    std::vector<std::byte> rows;
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    for (auto _ : state) {
        auto input = OIIO::ImageInput::open(path, &config);
        input->threads(1);
        // 8-bit files are read as they are and everything else as float. OpenEXR has no 8-bit
        // sample type, so its sample takes the float branch and any conversion is part of the
        // time.
        const OIIO::TypeDesc type = input->spec().format == OIIO::TypeDesc::UINT8
                                        ? OIIO::TypeDesc(OIIO::TypeDesc::UINT8)
                                        : OIIO::TypeDesc(OIIO::TypeDesc::FLOAT);
        rows.resize(input->spec().image_pixels() * static_cast<std::size_t>(channels) *
                    type.size());
        // Channels are a half-open range, from 0 up to but excluding channels.
        input->read_image(0, 0, 0, channels, type, rows.data());
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void EncodeOurs(benchmark::State& state, const char* extension, Creator create) {
    const std::string path = Directory() + "/ours" + extension;
    const Picture& frame = Frame();
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0644);
        {
            mvs::cli::CheckedFile file(path, fd);
            // The writer gets the frame's full four-channel shape for every format, JPEG included,
            // so dropping alpha is left to it. Declared after file, it is also destroyed first,
            // and both are gone before the descriptor is closed.
            auto writer = create(frame.Shape(), ChannelType::UInt8, {}, file);
            const int strip = mvs::cli::StripRows(frame.Shape().RowBytes());
            for (int y = 0; y < kHeight; y += strip) {
                writer->WriteRows(y, std::min(y + strip, kHeight), frame.Row(y));
            }
            // Finish comes after the last strip and before Flush, so that whatever it still writes
            // is covered by the flush.
            writer->Finish();
            file.Flush();
        }
        ::close(fd);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void EncodeGeneral(benchmark::State& state, const char* extension, int channels) {
    const std::string path = Directory() + "/theirs" + extension;
    for (auto _ : state) {
        // Creating, opening and closing the output are timed too, as they are for the tool's
        // writers.
        WriteWithGeneralLibrary(path, channels);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

std::string Name(const std::string& what, const std::string& who) {
    return "Codecs/" + what + "/" + who;
}

// One row of the table in Register. The members are handed to the benchmarks by value and the
// strings are literals, so the table may go away once registration is done.
struct Format {
    const char* name;
    const char* extension;
    int channels;  // JPEG keeps no alpha: the general library is handed the colour
    Opener open;
    Creator create;
};

bool Register() {
    using benchmark::RegisterBenchmark;
    const Format formats[] = {{"jpeg", ".jpg", 3, mvs::cli::OpenJpeg, mvs::cli::CreateJpeg},
                              {"tiff", ".tif", 4, mvs::cli::OpenTiff, mvs::cli::CreateTiff},
                              {"exr", ".exr", 4, mvs::cli::OpenExr, mvs::cli::CreateExr}};
    for (const Format& f : formats) {
        const std::string decode = std::string(f.name) + "-decode";
        const std::string encode = std::string(f.name) + "-encode";
        RegisterBenchmark(Name(decode, "ours").c_str(), DecodeOurs, f.extension, f.channels, f.open)
            ->Unit(benchmark::kMillisecond);
        RegisterBenchmark(Name(decode, "oiio").c_str(), DecodeGeneral, f.extension, f.channels)
            ->Unit(benchmark::kMillisecond);
        RegisterBenchmark(Name(encode, "ours").c_str(), EncodeOurs, f.extension, f.create)
            ->Unit(benchmark::kMillisecond);
        RegisterBenchmark(Name(encode, "oiio").c_str(), EncodeGeneral, f.extension, f.channels)
            ->Unit(benchmark::kMillisecond);
        // The same libraries do the work either way: no slower.
        for (const std::string& what : {decode, encode}) {
            // Both names come from the same Name call pattern as the registrations above, for
            // example "Codecs/jpeg-decode/ours" against "Codecs/jpeg-decode/oiio".
            bench::AddRatio({what + " ours / OpenImageIO", Name(what, "ours"), Name(what, "oiio"),
                             bench::Goal::AtMost, 1.05});
        }
    }
    return true;
}

const bool kRegistered = Register();

}  // namespace
