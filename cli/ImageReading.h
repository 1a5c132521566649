#pragma once
// Image files read, by whichever library reads their format: straight
// into host images, or into a canonical R, G, B, A picture with straight
// alpha where pictures are resampled or composited.

#include <memory>
#include <string>
#include <string_view>

#include "cli/FrameStrips.h"
#include "cli/Jobs.h"
#include "cli/Picture.h"
#include "hostsim/Host.h"

namespace mvs::cli {

// A file's pixels as R, G, B, A with alpha straight, as stored. The type is
// UInt8 or UInt16 for such files and Float for all others. Grey fills R, G
// and B; a file without alpha gets alpha = max. Rows may lie further apart
// than a row's pixels (a decoded movie frame's).
struct LoadedImage {
    Picture rgba;
    bool deepFile = false;  // more than 8 bits per channel
};

// What a file's header says, once it has passed the size limit.
struct ImageHeader {
    int width = 0, height = 0;
    bool deepFile = false;
};

// Every reader throws Failure naming the file when it is missing, not a
// regular file, unreadable, damaged, not an image any library here knows, or
// larger than the limit (checked before any pixel memory is taken).
LoadedImage LoadImage(const std::string& path, const SizeLimit& limit = {});
// The file's pixels as LoadImage gives them, read as the rows are asked
// for: only a strip of them is held at a time. Opening checks the file
// and its header as LoadImage does; damaged pixels throw as their rows are
// read.
PictureRows OpenImageRows(const std::string& path, const SizeLimit& limit = {});
// Reads only the header.
ImageHeader ReadHeader(const std::string& path, const SizeLimit& limit = {});
bool FileIsDeep(const std::string& path);
// The file's pixels straight into a host image of the given depth, a strip
// of rows at a time by the integer rules of Pixels.h: no copy of the whole
// picture in the file's form.
hostsim::Image ReadHostImage(const std::string& path, bool deep, const SizeLimit& limit = {});

// Throws Failure, in the tool's words and with the real reason, unless path
// names a regular file this process can open for reading. `context` follows
// the name in the message, e.g. " (layer of frame 3)"; `kind` is what it
// should have been.
void CheckReadableFile(const std::string& path, std::string_view context = {},
                       std::string_view kind = "an image file");
// Throws Failure unless width × height keeps within limit.
void CheckSize(const std::string& path, std::int64_t width, std::int64_t height,
               const SizeLimit& limit);

}  // namespace mvs::cli
