#pragma once
// Running the real morvenshutter binary and making and reading the small
// image files its end-to-end tests work on.

#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include "tests/cli/TempDir.h"

namespace mvs::cli::test {

// Whether the tool and the tests run under the address sanitizer, which
// keeps the heap in its own way and reserves terabytes of address space.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

struct ToolRun {
    int status = -1;
    std::string out, err;
};

inline std::string Quoted(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

inline std::string Slurp(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs program with args through the shell after `prefix` (a few words of
// shell, e.g. "cd DIR && "), stdout and stderr captured.
inline ToolRun RunCommand(const std::string& prefix, const std::string& program,
                          const std::vector<std::string>& args) {
    TempDir capture;
    std::string command = prefix;
    command.append(Quoted(program));
    // Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12.
    for (const std::string& arg : args) {
        command.append(" ").append(Quoted(arg));
    }
    command.append(" >").append(Quoted(capture / "out"));
    command.append(" 2>").append(Quoted(capture / "err"));
    const int raw = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = Slurp(capture / "out");
    run.err = Slurp(capture / "err");
    return run;
}

// Runs the binary with args, stdout and stderr captured; `environment`
// holds NAME=value settings added to the binary's environment, `prefix` a
// command (with its arguments) that runs it, such as prlimit.
inline ToolRun RunTool(const std::vector<std::string>& args,
                       const std::vector<std::string>& environment = {},
                       const std::vector<std::string>& prefix = {}) {
    std::string shell;
    for (const std::string& word : prefix) {
        shell.append(Quoted(word)).append(" ");
    }
    if (!environment.empty()) {
        shell.append("env");
        for (const std::string& setting : environment) {
            shell.append(" ").append(Quoted(setting));
        }
        shell.append(" ");
    }
    return RunCommand(shell, MVS_CLI_BINARY, args);
}

// Channel values as stored in a file: 0..255, 0..65535, or floats.
struct Picture {
    int width = 0, height = 0, channels = 0;
    OIIO::TypeDesc type = OIIO::TypeDesc::UINT8;
    std::vector<double> values;

    double At(int x, int y, int c) const {
        return values[static_cast<std::size_t>((y * width + x) * channels + c)];
    }
};

// Writes values (in the file's own range) with alpha straight.
inline void Write(const std::string& path, const Picture& picture) {
    OIIO::ImageSpec header(picture.width, picture.height, picture.channels, picture.type);
    header.attribute("oiio:UnassociatedAlpha", 1);
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, header)) << path << ": " << OIIO::geterror();
    bool ok = false;
    if (picture.type == OIIO::TypeDesc::UINT8) {
        const std::vector<std::uint8_t> v(picture.values.begin(), picture.values.end());
        ok = out->write_image(picture.type, v.data());
    } else if (picture.type == OIIO::TypeDesc::UINT16) {
        const std::vector<std::uint16_t> v(picture.values.begin(), picture.values.end());
        ok = out->write_image(picture.type, v.data());
    } else {
        const std::vector<float> v(picture.values.begin(), picture.values.end());
        ok = out->write_image(OIIO::TypeDesc::FLOAT, v.data());
    }
    ASSERT_TRUE(ok && out->close()) << path;
}

// Reads a file in its own type, alpha as stored.
inline Picture Read(const std::string& path) {
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    Picture picture;
    EXPECT_TRUE(in) << path << ": " << OIIO::geterror();
    if (!in) {
        return picture;
    }
    const OIIO::ImageSpec& header = in->spec();
    picture.width = header.width;
    picture.height = header.height;
    picture.channels = header.nchannels;
    picture.type = header.format;
    const std::size_t count = header.image_pixels() * static_cast<std::size_t>(header.nchannels);
    if (header.format == OIIO::TypeDesc::UINT8) {
        std::vector<std::uint8_t> v(count);
        EXPECT_TRUE(in->read_image(0, 0, 0, header.nchannels, header.format, v.data()));
        picture.values.assign(v.begin(), v.end());
    } else if (header.format == OIIO::TypeDesc::UINT16) {
        std::vector<std::uint16_t> v(count);
        EXPECT_TRUE(in->read_image(0, 0, 0, header.nchannels, header.format, v.data()));
        picture.values.assign(v.begin(), v.end());
    } else {
        std::vector<float> v(count);
        EXPECT_TRUE(in->read_image(0, 0, 0, header.nchannels, OIIO::TypeDesc::FLOAT, v.data()));
        picture.values.assign(v.begin(), v.end());
    }
    return picture;
}

// A picture of one row, from R, G, B, A values (or fewer channels).
inline Picture Row(int channels, OIIO::TypeDesc type, std::vector<double> values) {
    Picture picture;
    picture.channels = channels;
    picture.width = static_cast<int>(values.size()) / channels;
    picture.height = 1;
    picture.type = type;
    picture.values = std::move(values);
    return picture;
}

// A width × height picture of R, G, B, A whose pixel (x, y) is
// pixel(x, y, max), max being the type's largest value (255 or 65535).
template <class PixelAt>
Picture Drawn(OIIO::TypeDesc type, int width, int height, PixelAt pixel) {
    Picture picture = Row(4, type, {});
    picture.width = width;
    picture.height = height;
    const int max = type == OIIO::TypeDesc::UINT8 ? 255 : 65535;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::array<double, 4> rgba = pixel(x, y, max);
            picture.values.insert(picture.values.end(), rgba.begin(), rgba.end());
        }
    }
    return picture;
}

// Runs of the tool that are meant to succeed, in a directory of their own.
class SucceedingRuns : public testing::Test {
protected:
    ToolRun Tool(const std::vector<std::string>& args) {
        ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return run;
    }
    TempDir dir;
};

}  // namespace mvs::cli::test
