#pragma once
// Files of the formats the common ones leave (DPX, BMP, …), through the
// general image library, which cli/GeneralLibrary.h loads for them.

#include <memory>
#include <string>

#include "cli/ImageFormats.h"
#include "cli/Jobs.h"
#include "cli/Picture.h"

namespace mvs::cli {

// A reader of path through the library, trying the extension's format
// first and then every reader it has. Throws Failure naming the file when
// the library cannot read it, or when it is not a flat 2-D image.
std::unique_ptr<ImageFileReader> OpenGeneralImage(const std::string& path);

// The library's name of the format of path's extension and whether it
// keeps alpha; false when it writes no such format.
bool GeneralOutputFormat(const std::string& path, std::string& name, bool& alpha);

// A writer of path's format through file (whose filename() it opens), as
// CreateCommonImage. Throws Failure when the library has no writer for it.
std::unique_ptr<ImageFileWriter> CreateGeneralImage(const std::string& path,
                                                    const PictureShape& rows, ChannelType stored,
                                                    const WriteSettings& settings,
                                                    CheckedFile& file);

}  // namespace mvs::cli
