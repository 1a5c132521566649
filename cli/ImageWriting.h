#pragma once
// Image files written, by whichever library writes their format,
// atomically, through a file whose every write is checked.

#include <functional>
#include <string>
#include <vector>

#include "cli/ImageFormats.h"
#include "cli/Jobs.h"
#include "cli/Picture.h"

namespace mvs::cli {

// Throws Failure unless the extension names a format the tool can write
// and the file's directory exists and is writable, or can be made (it is
// made when the first file is written into it).
void CheckWritable(const std::string& path);

// Under --no-overwrite: throws Failure naming the first of files that
// exists and how many more do.
void RefuseExisting(const std::vector<std::string>& files);

// One output file: CheckWritable, and under --no-overwrite not there yet.
void CheckOutputFile(const std::string& path, bool noOverwrite);

// Whether the format of path keeps an alpha channel (true when there is no
// writer for it: CheckWritable has the better message).
bool FormatHoldsAlpha(const std::string& path);

// Writes rgba (straight alpha) with the given channel type, under a
// temporary name in the same directory that is renamed into place once the
// file is complete and every write to it succeeded; on any failure nothing
// is left behind. Formats without alpha get R, G, B only.
void SaveImage(const Picture& rgba, const std::string& path, ChannelType type,
               const WriteSettings& settings = {});

// Writes a picture of header's size and channels (R, G, B, A or R, G, B)
// as SaveImage does, a strip of rows at a time: strip(y, end) gives rows
// [y, end) in any one type (header's type is the one stored), and is asked
// for the strips in order from the top. Nothing of the whole picture is held.
void SaveByStrips(const std::string& path, const PictureShape& header,
                  const WriteSettings& settings,
                  const std::function<Picture(int y, int end)>& strip);

}  // namespace mvs::cli
