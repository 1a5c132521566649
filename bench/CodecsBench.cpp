// The common formats' own readers and writers against the general image
// library's, on a 1920x1080 RGBA picture with a photograph's smooth runs
// and fine noise: decoding, and encoding (with the file's size as a
// counter) at PNG's stored, fastest and default levels and as Targa.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "Ratios.h"
#include "cli/CheckedFile.h"
#include "cli/ImageFormats.h"

namespace {

using mvs::cli::ChannelType;
using mvs::cli::PictureShape;

// Times PNG and Targa encoding and decoding of one generated picture, through the mvs::cli
// functions and through OpenImageIO. Both encoders write the pixels that Photo builds once, and
// both decoders read a file that OpenImageIO wrote, so each pair does its work on equal input.
// Register runs while the last constant is initialized and uses Name for benchmarks and ratios
// alike, which keeps their strings in step.
constexpr PictureShape kSpec{1920, 1080, 4, ChannelType::UInt8};

const std::vector<std::byte>& Photo() {
    static const std::vector<std::byte> rows = [] {
        std::vector<std::byte> pixels(kSpec.Bytes());
        unsigned seed = 1;
        std::size_t i = 0;
        for (int y = 0; y < kSpec.height; ++y) {
            for (int x = 0; x < kSpec.width; ++x) {
                for (int c = 0; c < 4; ++c, ++i) {
                    // Unsigned arithmetic wraps by definition, so the sequence is the same on
                    // every run. The noise comes from bits 16 to 18 because the lowest bits of
                    // such a generator repeat after a few steps. The first step gives 1103527590,
                    // whose noise value is 6.
                    seed = seed * 1103515245U + 12345U;
                    // Swings between 38 and 218, so with up to 7 of noise the colour stays inside
                    // a byte. The periods depend on c, which keeps the channels from being copies
                    // of each other.
                    const double smooth = 128.0 + 90.0 * std::sin(x / (57.0 + 13 * c) + y / 91.0) *
                                                      std::cos(y / (143.0 - 17 * c));
                    // Alpha falls from 255 at the top left to about 130 at the bottom right and
                    // carries no noise.
                    const double value =
                        c == 3 ? 255.0 - (x + y) / 24.0 : smooth + ((seed >> 16) & 7U);
                    pixels[i] = static_cast<std::byte>(std::clamp(value, 0.0, 255.0));
                }
            }
        }
        return pixels;
    }();
    return rows;
}

// The who part keeps the files of the two encoders and the decoders' source apart, as in
// "mvs-bench-ours.png". All PNG levels of one encoder share a path and overwrite each other.
std::string FileFor(const std::string& extension, const std::string& who) {
    return (std::filesystem::temp_directory_path() / ("mvs-bench-" + who + "." + extension))
        .string();
}

void EncodeOurs(const std::string& path, int level) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    {
        // The inner block ends the lives of writer and file, in that order, before the descriptor
        // they work on is closed.
        mvs::cli::CheckedFile file(path, fd);
        auto writer = mvs::cli::CreateCommonImage(path, kSpec, ChannelType::UInt8, {level}, file);
        writer->WriteRows(0, kSpec.height, Photo().data());
        writer->Finish();
        file.Flush();
    }
    ::close(fd);
}

void EncodeOiio(const std::string& path, int level) {
    OIIO::ImageSpec header(kSpec.width, kSpec.height, 4, OIIO::TypeDesc::UINT8);
    // Declares the colour as not multiplied by alpha, which is how Photo makes it.
    header.attribute("oiio:UnassociatedAlpha", 1);
    header.attribute("png:compressionLevel", level);
    // Levels 0 and 1 set the row filter explicitly, each to its own value; level 6 leaves the
    // choice to the library.
    if (level <= 3) {
        header.attribute("png:filter", level == 0 ? 0x08 : 0x20);
    }
    auto output = OIIO::ImageOutput::create(path);
    output->threads(1);
    output->open(path, header);
    output->write_image(OIIO::TypeDesc::UINT8, Photo().data());
    output->close();
}

void Encode(benchmark::State& state, const std::string& extension, bool ours, int level) {
    const std::string path = FileFor(extension, ours ? "ours" : "oiio");
    for (auto _ : state) {
        ours ? EncodeOurs(path, level) : EncodeOiio(path, level);
    }
    // Read straight after the loop, while the file still holds this level's output.
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

void Decode(benchmark::State& state, const std::string& extension, bool ours) {
    const std::string path = FileFor(extension, "source");
    // Written before timing starts, and by the same encoder for both readers.
    EncodeOiio(path, 1);
    std::vector<std::byte> rows(kSpec.Bytes());
    for (auto _ : state) {
        // Opening the file is inside the loop on both sides, so header parsing counts towards the
        // time.
        if (ours) {
            auto reader = mvs::cli::OpenCommonImage(path);
            reader->ReadRows(0, kSpec.height, rows.data());
        } else {
            OIIO::ImageSpec config;
            // Without this hint OpenImageIO multiplies colour by alpha while reading, which is
            // extra work and gives other bytes.
            config.attribute("oiio:UnassociatedAlpha", 1);
            auto input = OIIO::ImageInput::open(path, &config);
            input->threads(1);
            input->read_native_scanlines(0, 0, 0, kSpec.height, 0, rows.data());
        }
        benchmark::DoNotOptimize(rows.data());
    }
}

std::string Name(const std::string& what, const std::string& who) {
    return "Codecs/" + what + "/" + who;
}

bool Register() {
    using benchmark::RegisterBenchmark;
    for (const bool ours : {true, false}) {
        const std::string who = ours ? "ours" : "oiio";
        for (const int level : {0, 1, 6}) {
            RegisterBenchmark(Name("png-encode-" + std::to_string(level), who).c_str(), Encode,
                              "png", ours, level)
                ->Unit(benchmark::kMillisecond);
        }
        RegisterBenchmark(Name("tga-encode", who).c_str(), Encode, "tga", ours, 0)
            ->Unit(benchmark::kMillisecond);
        for (const char* extension : {"png", "tga"}) {
            RegisterBenchmark(Name(std::string(extension) + "-decode", who).c_str(), Decode,
                              extension, ours)
                ->Unit(benchmark::kMillisecond);
        }
    }
    using bench::AddRatio;
    using bench::Goal;
    // The same libpng and zlib do the work either way: no slower.
    AddRatio({"PNG decode ours / OpenImageIO", Name("png-decode", "ours"),
              Name("png-decode", "oiio"), Goal::AtMost, 1.05});
    // Levels 0 and 6 are timed as well but have no goal of their own.
    AddRatio({"PNG encode level 1 ours / OpenImageIO", Name("png-encode-1", "ours"),
              Name("png-encode-1", "oiio"), Goal::AtMost, 1.05});
    AddRatio({"Targa decode ours / OpenImageIO", Name("tga-decode", "ours"),
              Name("tga-decode", "oiio"), Goal::AtMost, 1.0});
    AddRatio({"Targa encode ours / OpenImageIO", Name("tga-encode", "ours"),
              Name("tga-encode", "oiio"), Goal::AtMost, 1.0});
    return true;
}

const bool kRegistered = Register();

}  // namespace
