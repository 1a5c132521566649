#pragma once
// Image files through OpenImageIO: reading straight into host images (or
// into a canonical R, G, B, A buffer with straight alpha where pictures are
// resampled or composited), writing atomically through a file whose every
// write is checked, and the size and compositing operations the renderer
// applies between files and renders.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <OpenImageIO/imagebuf.h>

#include "cli/Jobs.h"
#include "hostsim/Host.h"

namespace mvs::cli {

// A file's pixels as R, G, B, A with alpha straight, as stored. The type is
// UINT8 or UINT16 for such files and FLOAT for all others. Grey fills R, G
// and B; a file without alpha gets alpha = max. Rows may lie further apart
// than a row's pixels (rgba.scanline_stride()).
struct LoadedImage {
    OIIO::ImageBuf rgba;
    bool deepFile = false;  // more than 8 bits per channel
    // The memory rgba wraps when it does not own its pixels.
    std::shared_ptr<const void> storage;
};

// What a file's header says, once it has passed the size limit.
struct ImageHeader {
    int width = 0, height = 0;
    bool deepFile = false;
};

// Every reader throws Failure naming the file when it is missing, not a
// regular file, unreadable, damaged, not an image OpenImageIO knows, or
// larger than the limit (checked before any pixel memory is taken).
LoadedImage LoadImage(const std::string& path, const SizeLimit& limit = {});
// Reads only the header.
ImageHeader ReadHeader(const std::string& path, const SizeLimit& limit = {});
bool FileIsDeep(const std::string& path);
// The file's pixels straight into a host image of the given depth, a strip
// of rows at a time by the integer rules of Pixels.h: no copy of the whole
// picture in the file's form.
hostsim::Image ReadHostImage(const std::string& path, bool deep, const SizeLimit& limit = {});

// Throws Failure, in the tool's words and with the real reason, unless path
// names a regular file this process can open for reading. `context` follows
// the name in the message, e.g. " (layer of frame 3)".
void CheckReadableFile(const std::string& path, std::string_view context = {});

// Throws Failure unless the extension names a format OpenImageIO can write
// and the file's directory exists and is writable, or can be made (it is
// made when the first file is written into it).
void CheckWritable(const std::string& path);

// How files are written.
struct WriteSettings {
    int pngCompression = kDefaultPngCompression;  // zlib level, 0..9
};

// Writes rgba (straight alpha) with the given channel type, under a
// temporary name in the same directory that is renamed into place once the
// file is complete and every write to it succeeded; on any failure nothing
// is left behind. Formats without alpha get R, G, B only.
void SaveImage(const OIIO::ImageBuf& rgba, const std::string& path, OIIO::TypeDesc type,
               const WriteSettings& settings = {});

// The same for a host image, converted a strip of rows at a time: UINT8
// from an 8-bit image, UINT16 (0..65535) from a 16-bit one.
void SaveHostImage(const hostsim::Image& image, const std::string& path,
                   const WriteSettings& settings = {});

// Writes a picture of header's size and channels (R, G, B, A or R, G, B)
// as SaveImage does, a strip of rows at a time: strip(y, end) gives rows
// [y, end) in any type the library converts from, and is asked for the
// strips in order from the top. Nothing of the whole picture is held.
void SaveByStrips(const std::string& path, const OIIO::ImageSpec& header,
                  const WriteSettings& settings,
                  const std::function<OIIO::ImageBuf(int y, int end)>& strip);

// Rows converted at a time for a row `rowBytes` long: enough to keep the
// library's calls few, small next to a frame.
int StripRows(std::size_t rowBytes);

// rgba brought to width × height (FLOAT, straight alpha), resampled with
// premultiplied alpha; `fit` and `fill` keep the aspect ratio, centred, with
// transparent borders.
OIIO::ImageBuf Fitted(const OIIO::ImageBuf& rgba, int width, int height, FitMode mode);

// Straight-alpha foreground over a background of the same size; FLOAT,
// straight alpha. `threads` as OpenImageIO takes it (0: its default).
OIIO::ImageBuf Over(const OIIO::ImageBuf& foreground, const OIIO::ImageBuf& background,
                    int threads = 0);

const char* FitModeName(FitMode mode);

}  // namespace mvs::cli
