#pragma once
// One image file open for reading or writing a strip of rows at a time,
// whichever library does the work: the common formats through their own
// libraries (ImageCodecs.cpp and its neighbours), every other through the
// general image library, which is loaded only when such a file turns up.

#include <cstddef>
#include <memory>
#include <string>

#include "cli/Jobs.h"
#include "cli/Picture.h"

namespace mvs::cli {

class CheckedFile;

// What a file holds, from its header.
struct FileLayout {
    int width = 0, height = 0;
    int channels = 0;  // values per pixel as read: 1 grey, 2 grey and alpha, 3, 4
    // UInt8 or UInt16 where every channel is stored so, else Float.
    ChannelType type = ChannelType::Float;
    bool deep = false;  // more than 8 bits a channel as stored
    // Where red, green, blue and alpha are among the channels; grey names
    // one channel for all three, and alpha is -1 when there is none.
    int red = 0, green = 1, blue = 2, alpha = 3;
};

class ImageFileReader {
public:
    virtual ~ImageFileReader() = default;
    ImageFileReader(const ImageFileReader&) = delete;
    ImageFileReader& operator=(const ImageFileReader&) = delete;

    const FileLayout& Layout() const { return layout_; }
    // Rows [y, end) into `out`, packed (layout.channels values of
    // layout.type a pixel), asked for in order from the top. Throws
    // Failure naming the file when its data is damaged or ends early.
    virtual void ReadRows(int y, int end, std::byte* out) = 0;

protected:
    ImageFileReader() = default;
    FileLayout layout_;
};

// A reader for `path` when it is a file of a format read here and a kind
// of image read here; nullptr for every other, which the general library
// reads. Throws Failure, naming the file, for a damaged one of them.
std::unique_ptr<ImageFileReader> OpenCommonImage(const std::string& path);

// How files are written.
struct WriteSettings {
    int pngCompression = kDefaultPngCompression;  // zlib level, 0..9
    // The job's threads, for a format that compresses blocks of rows on
    // several at once.
    int threads = 1;
};

class ImageFileWriter {
public:
    virtual ~ImageFileWriter() = default;
    ImageFileWriter(const ImageFileWriter&) = delete;
    ImageFileWriter& operator=(const ImageFileWriter&) = delete;

    // Rows [y, end) of the picture, packed in the rows' channel type, in order
    // from the top. False when the library refused them (Reason() says why).
    virtual bool WriteRows(int y, int end, const std::byte* rows) = 0;
    // After the last row: completes the file. False as above.
    virtual bool Finish() = 0;
    virtual std::string Reason() const = 0;

protected:
    ImageFileWriter() = default;
};

// The facts of the format an output's extension names.
struct OutputFormat {
    const char* name = "";  // as messages give it: "png", "jpeg", "targa", …
    bool alpha = true;      // keeps an alpha channel
};

// The format of path's extension when it is one written here; nullptr
// for every other (the general library's, or none).
const OutputFormat* CommonOutputFormat(const std::string& path);

// A writer of `rows` (3 or 4 channels, R, G, B and A straight, of any
// type) stored as `stored` (UInt8 or UInt16; formats of fewer bits or of
// floats convert as the general library would), through `file`; nullptr
// when CommonOutputFormat(path) is.
std::unique_ptr<ImageFileWriter> CreateCommonImage(const std::string& path,
                                                   const PictureShape& rows, ChannelType stored,
                                                   const WriteSettings& settings,
                                                   CheckedFile& file);

}  // namespace mvs::cli
