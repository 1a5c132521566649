#include "cli/ImageWriting.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>

#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include "cli/CheckedFile.h"
#include "cli/FrameStrips.h"
#include "cli/LibraryMessages.h"
#include "cli/Pixels.h"
#include "cli/Temporaries.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

namespace fs = std::filesystem;

// libpng's filter masks (PNG_FILTER_NONE, PNG_FILTER_UP).
constexpr int kPngFilterNone = 0x08, kPngFilterUp = 0x20;

fs::path DirectoryOf(const std::string& path) {
    const fs::path directory = fs::path(path).parent_path();
    return directory.empty() ? fs::path(".") : directory;
}

// Writes header's pixels through write(output) under a temporary name and
// renames the file into place once everything written was accepted.
template <class Write>
void WriteAtomically(const std::string& path, OIIO::ImageSpec header, const WriteSettings& settings,
                     Write write) {
    // The pixels are straight already: a writer must not unpremultiply them.
    header.attribute("oiio:UnassociatedAlpha", 1);
    header.attribute("png:compressionLevel", settings.pngCompression);
    // At the fast levels libpng's trial of all five row filters on every
    // row costs more than the deflate; one filter ("up": photographic rows
    // resemble the row above) keeps files within a few percent. Stored
    // files (level 0) are not made smaller by filtering at all.
    if (settings.pngCompression <= 3) {
        header.attribute("png:filter",
                         settings.pngCompression == 0 ? kPngFilterNone : kPngFilterUp);
    }

    TemporaryFile temporary(path);
    CheckedFile file(temporary.Name(), temporary.Descriptor());
    std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(path);
    if (!output) {
        throw Failure(Format("cannot write {}: {}", path, OneLine(OIIO::geterror())));
    }
    // The library would share out the conversion of every row over its
    // thread pool: tiny tasks whose hand-offs cost more than the work, and
    // that every job in flight queues on. The frames in flight are the
    // parallelism.
    output->threads(1);
    // OpenEXR's zip at zlib's level 1: the same pixels (zip is lossless),
    // files a little larger, written several times faster than level 6.
    if (std::string_view(output->format_name()) == "openexr") {
        header.attribute("compression", "zip:1");
    }
    // Through the checked file wherever the writer takes one; the others
    // write by name and report their own failures.
    OIIO::Filesystem::IOProxy* proxy = &file;
    if (output->supports("ioproxy")) {
        header.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxy);
    }
    bool ok = output->open(temporary.Name(), header) && write(*output);
    ok = output->close() && ok;
    const std::string reason = OneLine(output->geterror());
    output.reset();
    file.Flush();
    const int closed = temporary.Close();
    if (const int failed = file.Error() != 0 ? file.Error() : closed) {
        throw Failure(Format("cannot write {}: {}", path, std::strerror(failed)));
    }
    // Only a failed call counts: the TIFF writer leaves a message about its
    // Exif block behind on every file it writes well.
    if (!ok) {
        throw Failure(Format("cannot write {}: {}", path,
                             reason.empty() ? "the image library failed" : reason));
    }
    temporary.Commit();
}

// True when the format of path has no alpha channel, said once per run.
bool ColourOnly(const std::string& path) {
    if (FormatHoldsAlpha(path)) {
        return false;
    }
    static std::once_flag told;
    std::call_once(told, [&] {
        std::cerr << "morvenshutter: " << OIIO::ImageOutput::create(path)->format_name()
                  << " has no alpha channel; writing colour only\n";
    });
    return true;
}

}  // namespace

void CheckWritable(const std::string& path) {
    const fs::path file(path);
    if (!OIIO::ImageOutput::create(path)) {
        OIIO::geterror();  // consumed: the message below says it better
        throw Failure(Format("cannot write {}: no image format for the extension '{}'", path,
                             file.extension().string()));
    }
    // The nearest directory that exists must take new entries; the missing
    // ones below it are made when the file is written.
    fs::path directory = DirectoryOf(path);
    std::error_code error;
    while (!fs::exists(directory, error) && directory.has_parent_path() &&
           directory.parent_path() != directory) {
        directory = directory.parent_path();
    }
    if (!fs::exists(directory, error)) {
        directory = ".";
    }
    if (!fs::is_directory(directory, error)) {
        throw Failure(Format("cannot write {}: {} is not a directory", path, directory.string()));
    }
    if (::access(directory.c_str(), W_OK | X_OK) != 0) {
        throw Failure(Format("cannot write {}: directory {}: {}", path, directory.string(),
                             std::strerror(errno)));
    }
}

void RefuseExisting(const std::vector<std::string>& files) {
    std::vector<std::string> existing;
    for (const std::string& file : files) {
        std::error_code error;
        if (fs::symlink_status(file, error).type() != fs::file_type::not_found && !error) {
            existing.push_back(file);
        }
    }
    if (existing.empty()) {
        return;
    }
    const std::string more = existing.size() > 1 ? Format(", and {} of the files to write",
                                                          Counted(existing.size() - 1, "other"))
                                                 : std::string();
    throw Failure(
        Format("--no-overwrite: {} exists{}; nothing was written", existing.front(), more));
}

void CheckOutputFile(const std::string& path, bool noOverwrite) {
    CheckWritable(path);
    if (noOverwrite) {
        RefuseExisting({path});
    }
}

bool FormatHoldsAlpha(const std::string& path) {
    const std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(path);
    if (!output) {
        OIIO::geterror();
        return true;
    }
    return output->supports("alpha") != 0;
}

void SaveImage(const OIIO::ImageBuf& rgba, const std::string& path, OIIO::TypeDesc type,
               const WriteSettings& settings) {
    CheckWritable(path);
    const OIIO::ImageBuf* pixels = &rgba;
    OIIO::ImageBuf rgb;
    if (rgba.spec().nchannels > 3 && ColourOnly(path)) {
        rgb = OIIO::ImageBufAlgo::channels(rgba, 3, {0, 1, 2});
        pixels = &rgb;
    }
    OIIO::ImageSpec header = pixels->spec();
    header.set_format(type);
    WriteAtomically(path, header, settings, [&](OIIO::ImageOutput& output) {
        return output.write_image(pixels->spec().format, pixels->localpixels());
    });
}

void SaveByStrips(const std::string& path, const OIIO::ImageSpec& header,
                  const WriteSettings& settings,
                  const std::function<OIIO::ImageBuf(int y, int end)>& strip) {
    CheckWritable(path);
    OIIO::ImageSpec written = header;
    const bool dropAlpha = header.nchannels > 3 && ColourOnly(path);
    if (dropAlpha) {
        DropAlpha(written);
    }
    const int rows = StripRows(header.scanline_bytes());
    WriteAtomically(path, written, settings, [&](OIIO::ImageOutput& output) {
        for (int y = 0; y < header.height; y += rows) {
            const int end = std::min(y + rows, header.height);
            OIIO::ImageBuf pixels = strip(y, end);
            if (dropAlpha) {
                pixels = OIIO::ImageBufAlgo::channels(pixels, 3, {0, 1, 2});
            }
            if (!output.write_scanlines(y, end, 0, pixels.spec().format, pixels.localpixels())) {
                return false;
            }
        }
        return true;
    });
}

}  // namespace mvs::cli
