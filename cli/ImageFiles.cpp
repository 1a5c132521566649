#include "cli/ImageFiles.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>

#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include "cli/Text.h"

namespace mvs::cli {
namespace {

namespace fs = std::filesystem;

// Readers must hand alpha over as stored: the effect works on straight alpha.
OIIO::ImageSpec ReadConfig() {
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    return config;
}

std::unique_ptr<OIIO::ImageInput> OpenInput(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        throw Failure(Format("cannot read {}: no such file", path));
    const OIIO::ImageSpec config = ReadConfig();
    std::unique_ptr<OIIO::ImageInput> input = OIIO::ImageInput::open(path, &config);
    if (!input) {
        std::string reason = OIIO::geterror();
        throw Failure(Format("cannot read {}: {}", path,
                             reason.empty() ? "not an image format OpenImageIO knows" : reason));
    }
    return input;
}

bool Deep(const OIIO::ImageSpec& header) {
    if (header.format.basesize() > 1) return true;
    for (const OIIO::TypeDesc& channel : header.channelformats)
        if (channel.basesize() > 1) return true;
    return false;
}

std::string TemporaryName(const fs::path& path) {
    static std::atomic<unsigned> counter{0};
    const fs::path name = Format(".{}.part{}-{}{}", path.stem().string(), getpid(), counter++,
                                 path.extension().string());
    return (path.parent_path() / name).string();
}

OIIO::ImageBuf Premultiplied(const OIIO::ImageBuf& rgba) {
    OIIO::ImageBuf asFloat;
    asFloat.copy(rgba, OIIO::TypeDesc::FLOAT);
    asFloat.specmod().alpha_channel = 3;
    return OIIO::ImageBufAlgo::premult(asFloat);
}

void Check(bool ok, const OIIO::ImageBuf& result, const char* what) {
    if (!ok || result.has_error()) throw Failure(Format("{} failed: {}", what, result.geterror()));
}

}  // namespace

LoadedImage LoadImage(const std::string& path) {
    std::unique_ptr<OIIO::ImageInput> input = OpenInput(path);
    const OIIO::ImageSpec& header = input->spec();
    if (header.deep || header.depth > 1 || header.width <= 0 || header.height <= 0)
        throw Failure(Format("cannot use {}: only flat 2-D images are supported", path));

    const bool allSame = header.channelformats.empty();
    const OIIO::TypeDesc type =
        allSame && header.format == OIIO::TypeDesc::UINT8    ? OIIO::TypeDesc::UINT8
        : allSame && header.format == OIIO::TypeDesc::UINT16 ? OIIO::TypeDesc::UINT16
                                                           : OIIO::TypeDesc::FLOAT;
    OIIO::ImageSpec stored(header.width, header.height, header.nchannels, type);
    stored.channelnames = header.channelnames;
    OIIO::ImageBuf raw(stored);
    if (!input->read_image(0, 0, 0, header.nchannels, type, raw.localpixels()))
        throw Failure(Format("cannot read {}: {}", path, input->geterror()));

    const int count = header.nchannels;
    int alpha = header.alpha_channel;
    if (alpha < 0 && (count == 2 || count == 4)) alpha = count - 1;
    int red = 0, green = 0, blue = 0;  // grey: one channel for all three
    if (count - (alpha >= 0 ? 1 : 0) >= 3) {
        red = std::max(header.channelindex("R"), 0);
        green = header.channelindex("G") >= 0 ? header.channelindex("G") : 1;
        blue = header.channelindex("B") >= 0 ? header.channelindex("B") : 2;
    }
    const int order[4] = {red, green, blue, alpha};
    const float fill[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // alpha = max when the file has none
    const std::string names[4] = {"R", "G", "B", "A"};
    LoadedImage loaded;
    loaded.deepFile = Deep(header);
    const bool ok = OIIO::ImageBufAlgo::channels(loaded.rgba, raw, 4, order, fill, names);
    Check(ok, loaded.rgba, "reading channels");
    loaded.rgba.specmod().alpha_channel = 3;
    return loaded;
}

bool FileIsDeep(const std::string& path) {
    return Deep(OpenInput(path)->spec());
}

void CheckWritable(const std::string& path) {
    const fs::path file(path);
    const fs::path directory = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code error;
    if (!fs::is_directory(directory, error))
        throw Failure(
            Format("cannot write {}: directory {} does not exist", path, directory.string()));
    if (!OIIO::ImageOutput::create(path)) {
        OIIO::geterror();  // consumed: the message below says it better
        throw Failure(Format("cannot write {}: no image format for the extension '{}'", path,
                             file.extension().string()));
    }
}

void SaveImage(const OIIO::ImageBuf& rgba, const std::string& path, OIIO::TypeDesc type) {
    CheckWritable(path);
    std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(path);
    const OIIO::ImageBuf* pixels = &rgba;
    OIIO::ImageBuf rgb;
    if (!output->supports("alpha") && rgba.spec().nchannels > 3) {
        static std::once_flag told;
        std::call_once(told, [&] {
            std::cerr << "morvenshutter: " << output->format_name()
                      << " has no alpha channel; writing colour only\n";
        });
        rgb = OIIO::ImageBufAlgo::channels(rgba, 3, {0, 1, 2});
        pixels = &rgb;
    }
    OIIO::ImageSpec header = pixels->spec();
    header.set_format(type);
    // The pixels are straight already: a writer must not unpremultiply them.
    header.attribute("oiio:UnassociatedAlpha", 1);

    const std::string temporary = TemporaryName(path);
    bool ok = output->open(temporary, header) &&
              output->write_image(pixels->spec().format, pixels->localpixels());
    ok = output->close() && ok;
    std::error_code error;
    if (ok) fs::rename(temporary, path, error);
    if (!ok || error) {
        std::error_code ignored;  // the write's own failure is the one to report
        fs::remove(temporary, ignored);
        throw Failure(
            Format("cannot write {}: {}", path, ok ? error.message() : output->geterror()));
    }
}

OIIO::ImageBuf Fitted(const OIIO::ImageBuf& rgba, int width, int height, FitMode mode) {
    const OIIO::ImageBuf premultiplied = Premultiplied(rgba);
    const OIIO::ROI size(0, width, 0, height, 0, 1, 0, 4);
    OIIO::ImageBuf result;
    bool ok = false;
    if (mode == FitMode::Stretch) {
        ok = OIIO::ImageBufAlgo::resize(result, premultiplied, "", 0.0f, size);
    } else {
        // Fill covers the frame: it matches the side that leaves no border.
        const bool wider = static_cast<double>(rgba.spec().width) * height >
                           static_cast<double>(width) * rgba.spec().height;
        const char* fillMode = mode == FitMode::Fit ? "letterbox" : wider ? "height" : "width";
        OIIO::ImageBuf placed;
        // fit() leaves only the covered part as pixels, offset inside the
        // frame; cropping to the frame fills the rest with transparency and
        // cuts what fill lets overhang.
        Check(OIIO::ImageBufAlgo::fit(placed, premultiplied, "", 0.0f, fillMode, false, size),
              placed, "fitting the image");
        ok = OIIO::ImageBufAlgo::crop(result, placed, size);
    }
    Check(ok, result, "fitting the image");
    result.specmod().alpha_channel = 3;
    return OIIO::ImageBufAlgo::unpremult(result);
}

OIIO::ImageBuf Over(const OIIO::ImageBuf& foreground, const OIIO::ImageBuf& background) {
    OIIO::ImageBuf result;
    const bool ok =
        OIIO::ImageBufAlgo::over(result, Premultiplied(foreground), Premultiplied(background));
    Check(ok, result, "compositing over the background");
    result.specmod().alpha_channel = 3;
    return OIIO::ImageBufAlgo::unpremult(result);
}

const char* FitModeName(FitMode mode) {
    switch (mode) {
        case FitMode::Fit:
            return "fit";
        case FitMode::Fill:
            return "fill";
        case FitMode::Stretch:
            break;
    }
    return "stretch";
}

}  // namespace mvs::cli
