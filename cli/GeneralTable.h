#pragma once
// The table the general image library's part of the tool hands the rest of
// it: plain function pointers, from the one export of
// libmorvenshutter-general-images.so, which the tool loads only when a job
// needs it (cli/GeneralLibrary.cpp). Both sides come from one build.

#include <memory>
#include <string>
#include <vector>

#include "cli/ImageFormats.h"
#include "cli/Jobs.h"
#include "cli/Picture.h"

namespace mvs::cli {

struct SheetFrame;

struct GeneralImageTable {
    // Every function may throw Failure naming what it could not do, and
    // std::bad_alloc.
    std::unique_ptr<ImageFileReader> (*openImage)(const std::string& path);
    bool (*outputFormat)(const std::string& path, std::string& name, bool& alpha);
    std::unique_ptr<ImageFileWriter> (*createImage)(const std::string& path,
                                                    const PictureShape& rows, ChannelType stored,
                                                    const WriteSettings& settings,
                                                    CheckedFile& file);
    Picture (*fitted)(const Picture& rgba, int width, int height, FitMode mode);
    Picture (*testCard)(int width, int height);
    Picture (*nightCard)(int width, int height);
    Picture (*radialGradient)(int width, int height);
    Picture (*contactSheet)(const std::vector<SheetFrame>& frames, int columns, int thumbWidth);
};

// The export's name and type: the table, or nullptr when the caller's
// version is not the library's own.
inline constexpr char kGeneralImagesEntry[] = "mvs_general_images";
using GeneralImagesEntry = const GeneralImageTable* (*)(const char* version);

}  // namespace mvs::cli
