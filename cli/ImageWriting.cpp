#include "cli/ImageWriting.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>

#include "cli/CheckedFile.h"
#include "cli/FrameStrips.h"
#include "cli/GeneralImages.h"
#include "cli/PictureMath.h"
#include "cli/Pixels.h"
#include "cli/Temporaries.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

namespace fs = std::filesystem;

fs::path DirectoryOf(const std::string& path) {
    const fs::path directory = fs::path(path).parent_path();
    return directory.empty() ? fs::path(".") : directory;
}

// The format path's extension names, by the common formats' table or
// else the general library's; false when neither writes it.
bool FormatOf(const std::string& path, std::string& name, bool& alpha) {
    if (const OutputFormat* common = CommonOutputFormat(path)) {
        name = common->name;
        alpha = common->alpha;
        return true;
    }
    return GeneralOutputFormat(path, name, alpha);
}

// Writes rows of `header`'s size and channels, stored as `stored`, through
// write(writer) under a temporary name and renames the file into place
// once everything written was accepted.
template <class Write>
void WriteAtomically(const std::string& path, const PictureShape& header, ChannelType stored,
                     const WriteSettings& settings, Write write) {
    TemporaryFile temporary(path);
    CheckedFile file(temporary.Name(), temporary.Descriptor());
    std::unique_ptr<ImageFileWriter> writer =
        CreateCommonImage(path, header, stored, settings, file);
    if (!writer) {
        writer = CreateGeneralImage(path, header, stored, settings, file);
    }
    bool ok = write(*writer);
    ok = writer->Finish() && ok;
    const std::string reason = writer->Reason();
    writer.reset();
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
    std::string name;
    bool alpha = true;
    if (!FormatOf(path, name, alpha) || alpha) {
        return false;
    }
    static std::once_flag told;
    std::call_once(told, [&] {
        std::cerr << "morvenshutter: " << name << " has no alpha channel; writing colour only\n";
    });
    return true;
}

// Rows as the writers take them: packed.
const std::byte* PackedRows(const Picture& rows, Picture& packed) {
    if (rows.Packed()) {
        return rows.Row(0);
    }
    packed = rows;  // a copy packs them
    return packed.Row(0);
}

}  // namespace

void CheckWritable(const std::string& path) {
    const fs::path file(path);
    std::string name;
    bool alpha = true;
    if (!FormatOf(path, name, alpha)) {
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
    std::string name;
    bool alpha = true;
    return !FormatOf(path, name, alpha) || alpha;
}

void SaveImage(const Picture& rgba, const std::string& path, ChannelType type,
               const WriteSettings& settings) {
    CheckWritable(path);
    const Picture* pixels = &rgba;
    Picture rgb;
    if (rgba.Channels() > 3 && ColourOnly(path)) {
        rgb = WithoutAlpha(rgba);
        pixels = &rgb;
    }
    WriteAtomically(path, pixels->Shape(), type, settings, [&](ImageFileWriter& writer) {
        Picture packed;
        return writer.WriteRows(0, pixels->Height(), PackedRows(*pixels, packed));
    });
}

void SaveByStrips(const std::string& path, const PictureShape& header,
                  const WriteSettings& settings,
                  const std::function<Picture(int y, int end)>& strip) {
    CheckWritable(path);
    const bool dropAlpha = header.channels > 3 && ColourOnly(path);
    // The strips' own type, which the first strip tells: the writer
    // converts from it.
    const int rows = StripRows(header.RowBytes());
    Picture first = strip(0, std::min(rows, header.height));
    PictureShape given = first.Shape();
    given.height = header.height;
    if (dropAlpha) {
        DropAlpha(given);
    }
    WriteAtomically(path, given, header.type, settings, [&](ImageFileWriter& writer) {
        for (int y = 0; y < header.height; y += rows) {
            const int end = std::min(y + rows, header.height);
            Picture pixels = y == 0 ? std::move(first) : strip(y, end);
            if (dropAlpha) {
                pixels = WithoutAlpha(pixels);
            }
            Picture packed;
            if (!writer.WriteRows(y, end, PackedRows(pixels, packed))) {
                return false;
            }
        }
        return true;
    });
}

}  // namespace mvs::cli
