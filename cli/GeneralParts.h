#pragma once
// Inside libmorvenshutter-general-images.so: what its table points at.

#include <memory>
#include <string>
#include <vector>

#include "cli/ImageFormats.h"
#include "cli/Jobs.h"
#include "cli/Picture.h"

namespace mvs::cli {
struct SheetFrame;
}

namespace mvs::cli::general {

// A reader of path through the library, trying the extension's format
// first and then every reader it has. Throws Failure naming the file when
// the library cannot read it, or when it is not a flat 2-D image.
std::unique_ptr<ImageFileReader> OpenImage(const std::string& path);

// The library's name of the format of path's extension and whether it
// keeps alpha; false when it writes no such format.
bool OutputFormatOf(const std::string& path, std::string& name, bool& alpha);

// A writer of path's format through file (whose filename() it opens), as
// CreateCommonImage. Throws Failure when the library has no writer for it.
std::unique_ptr<ImageFileWriter> CreateImage(const std::string& path, const PictureShape& rows,
                                             ChannelType stored, const WriteSettings& settings,
                                             CheckedFile& file);

// As cli/Fitting.h and cli/Pictures.h say.
Picture Fitted(const Picture& rgba, int width, int height, FitMode mode);
Picture TestCard(int width, int height);
Picture NightCard(int width, int height);
Picture RadialGradient(int width, int height);
Picture ContactSheet(const std::vector<SheetFrame>& frames, int columns, int thumbWidth);

}  // namespace mvs::cli::general
