/*
 * Opens an image file, refuses it early if it cannot be used, and turns its rows into an R, G, B,
 * A picture, a callable giving such rows strip by strip, or a host image. The entry points that
 * open an image go through OpenReader, which tries the common formats first and the general
 * library after. Those given a size limit then run CheckSize on the header's layout before any
 * pixel memory is taken. Rows leave the reader packed in the file's own channel order, in strips
 * from the top, and are put in order one line at a time.
 */
#include "cli/ImageReading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "cli/Dispatch.h"
#include "cli/FrameStrips.h"
#include "cli/GeneralImages.h"
#include "cli/ImageFormats.h"
#include "cli/Pixels.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// A PNG whose chunks do not run to IEND inside the file is truncated;
// libpng would print its own complaint on stderr before failing, so it is
// never given one. Walks the chunk headers only.
bool TruncatedPng(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Not reported as truncated: OpenReader has already run CheckReadableFile, which gives the
    // real reason when a file cannot be opened.
    if (fd < 0) {
        return false;
    }
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    unsigned char head[8];
    bool truncated = false;
    if (::pread(fd, head, 8, 0) == 8 && std::memcmp(head, kSignature, 8) == 0) {
        struct stat info {};
        ::fstat(fd, &info);
        const std::int64_t size = info.st_size;
        // The first chunk header follows the 8 signature bytes. With a first chunk of 13 data
        // bytes, the next header is at 8 + 12 + 13 = 33.
        std::int64_t at = 8;
        // Holds until an IEND chunk is found that ends inside the file, so every other way out of
        // the loop means truncated.
        truncated = true;
        while (at + 12 <= size && ::pread(fd, head, 8, at) == 8) {
            // The length is big-endian. The top byte is widened before its shift, so a length of
            // 2^31 or more stays positive and `at` always moves forward.
            const std::int64_t length =
                (std::int64_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
            // 12 is the chunk's overhead: 4 bytes of length, 4 of type and 4 of checksum. An end
            // exactly at the file's size is still complete.
            at += 12 + length;
            if (at > size) {
                break;
            }
            if (std::memcmp(head + 4, "IEND", 4) == 0) {
                truncated = false;
                break;
            }
        }
    }
    ::close(fd);
    return truncated;
}

// The order matters: CheckReadableFile turns away pipes and devices before anything here opens the
// path, and the truncation test must come before a PNG library sees the file.
std::unique_ptr<ImageFileReader> OpenReader(const std::string& path) {
    CheckReadableFile(path);
    if (TruncatedPng(path)) {
        throw Failure(Format("cannot read {}: the PNG file is truncated", path));
    }
    std::unique_ptr<ImageFileReader> reader = OpenCommonImage(path);
    // A null reader means the file is not one of the common kinds, not that it failed; damage is
    // thrown as Failure instead.
    return reader ? std::move(reader) : OpenGeneralImage(path);
}

// Runs read(), which allocates a picture's memory, turning a failed
// allocation into the tool's message.
template <class Read>
auto Allocating(const std::string& path, const FileLayout& layout, Read read) {
    try {
        return read();
    } catch (const std::bad_alloc&) {
        throw Failure(Format("cannot read {}: not enough memory for a {}x{} image", path,
                             layout.width, layout.height));
    }
}

// Reads every row of an open file, a strip at a time, and hands each line
// to put(y, line).
template <class Put>
void ReadRows(ImageFileReader& reader, Put put) {
    const FileLayout& layout = reader.Layout();
    const std::size_t rowBytes = static_cast<std::size_t>(layout.width) *
                                 static_cast<std::size_t>(layout.channels) * BytesOf(layout.type);
    const int rows = StripRows(rowBytes);
    // Sized for the smaller of a strip and the whole picture, so a small image does not take a
    // full strip's memory.
    std::vector<std::byte> strip(rowBytes *
                                 static_cast<std::size_t>(std::min(rows, layout.height)));
    // With 64 rows a strip and a height of 100, the strips are [0, 64) and [64, 100). StripRows
    // must give at least 1, or y would not advance.
    for (int y = 0; y < layout.height; y += rows) {
        const int end = std::min(y + rows, layout.height);
        reader.ReadRows(y, end, strip.data());
        for (int line = y; line < end; ++line) {
            put(line, strip.data() + rowBytes * static_cast<std::size_t>(line - y));
        }
    }
}

ChannelOrder OrderOf(const FileLayout& layout) {
    return {layout.channels, layout.red, layout.green, layout.blue, layout.alpha};
}

// One row of file pixels as R, G, B, A in the same type; alpha = max when
// the file has none.
template <class T>
void Reorder(const T* in, const ChannelOrder& order, int width, T* out) {
    // Opaque alpha in the file's own type: 255 for 8-bit, 65535 for 16-bit, 1 for floats.
    const T max = std::is_floating_point_v<T> ? T(1) : std::numeric_limits<T>::max();
    // Stored R, G, B (and A) already, as most files are: copied as it is,
    // or in a loop of fixed places the compiler vectorises.
    switch (InOrderCount(order)) {
        case 4:
            std::memcpy(out, in, sizeof(T) * 4 * static_cast<std::size_t>(width));
            return;
        case 3:
            for (int x = 0; x < width; ++x, in += 3, out += 4) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = max;
            }
            return;
        default:
            break;
    }
    // Any other layout, read by index. Grey with alpha has red, green and blue all at 0 and alpha
    // at 1, so the pair (10, 200) becomes 10, 10, 10, 200.
    for (int x = 0; x < width; ++x, in += order.count, out += 4) {
        out[0] = in[order.red];
        out[1] = in[order.green];
        out[2] = in[order.blue];
        out[3] = order.alpha >= 0 ? in[order.alpha] : max;
    }
}

}  // namespace

void CheckSize(const std::string& path, std::int64_t width, std::int64_t height,
               const SizeLimit& limit) {
    // Multiplied in 64 bits: 65536x65536 is 4294967296 pixels, which a 32-bit int could not hold.
    const std::int64_t pixels = width * height;
    if (width > limit.side || height > limit.side) {
        throw Failure(
            Format("cannot use {}: {}x{} is larger than the limit of {} a side "
                   "(--max-side)",
                   path, width, height, Counted(limit.side, "pixel")));
    }
    if (pixels > limit.pixels) {
        throw Failure(
            Format("cannot use {}: {}x{} is more than the limit of {} "
                   "(--max-megapixels)",
                   path, width, height, Counted(limit.pixels / 1000000, "megapixel")));
    }
}

void CheckReadableFile(const std::string& path, std::string_view context, std::string_view kind) {
    // Always throws, so each check below runs only when those before it passed.
    auto refuse = [&](const std::string& reason) {
        throw Failure(Format("cannot read {}{}: {}", path, context, reason));
    };
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        refuse(errno == ENOENT ? std::string("no such file") : std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        refuse(Format("it is a directory, not {}", kind));
    }
    if (S_ISFIFO(info.st_mode)) {
        refuse(Format("it is a named pipe (FIFO), not {}", kind));
    }
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        refuse(Format("it is a device, not {}", kind));
    }
    if (!S_ISREG(info.st_mode)) {
        refuse("it is not a regular file");
    }
    // Opened only once known to be a regular file, since opening a named pipe for reading would
    // wait for a writer. Really opening it tests this process's permission.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        refuse(std::strerror(errno));
    }
    ::close(fd);
}

LoadedImage LoadImage(const std::string& path, const SizeLimit& limit) {
    const std::unique_ptr<ImageFileReader> reader = OpenReader(path);
    const FileLayout& layout = reader->Layout();
    CheckSize(path, layout.width, layout.height, limit);
    const ChannelOrder order = OrderOf(layout);
    LoadedImage loaded;
    loaded.deepFile = layout.deep;
    // The layout reference and the order stay valid throughout because the reader outlives this
    // call.
    Allocating(path, layout, [&] {
        // Not cleared: every row is read into it below.
        loaded.rgba = Allocated(RgbaSpec(layout.width, layout.height, layout.type), false);
        ReadRows(*reader, [&](int y, const std::byte* line) {
            DispatchChannel(layout.type, [&]<class T>(std::type_identity<T>) {
                Reorder(reinterpret_cast<const T*>(line), order, layout.width,
                        loaded.rgba.At<T>(0, y));
            });
        });
        return 0;
    });
    return loaded;
}

PictureRows OpenImageRows(const std::string& path, const SizeLimit& limit) {
    // Held by shared pointer, so copies of the returned callable share one reader and one buffer.
    // Strips must therefore be asked for one at a time, in order from the top, across all copies.
    struct Open {
        std::unique_ptr<ImageFileReader> reader;
        ChannelOrder order;
        std::vector<std::byte> lines;  // the file's form of the strip asked for
    };
    auto open = std::make_shared<Open>();
    // Opening and the size check happen now, so a bad file fails here rather than at the first
    // strip.
    open->reader = OpenReader(path);
    const FileLayout& layout = open->reader->Layout();
    CheckSize(path, layout.width, layout.height, limit);
    open->order = OrderOf(layout);
    return [open, path](int top, int end) {
        const FileLayout& file = open->reader->Layout();
        const std::size_t rowBytes = static_cast<std::size_t>(file.width) *
                                     static_cast<std::size_t>(file.channels) * BytesOf(file.type);
        return Allocating(path, file, [&] {
            // Reused between strips; a shorter last strip keeps the memory already taken.
            open->lines.resize(rowBytes * static_cast<std::size_t>(end - top));
            open->reader->ReadRows(top, end, open->lines.data());
            // Not cleared: every row is reordered into it below.
            Picture rows = Allocated(RgbaSpec(file.width, end - top, file.type), false);
            DispatchChannel(file.type, [&]<class T>(std::type_identity<T>) {
                // Rows of the result count from 0, so file row `top` is its row 0.
                for (int y = 0; y < end - top; ++y) {
                    Reorder(reinterpret_cast<const T*>(open->lines.data() +
                                                       rowBytes * static_cast<std::size_t>(y)),
                            open->order, file.width, rows.At<T>(0, y));
                }
            });
            return rows;
        });
    };
}

ImageHeader ReadHeader(const std::string& path, const SizeLimit& limit) {
    // No pixel rows are asked for, yet a truncated PNG is still refused, as OpenReader checks for
    // it.
    const std::unique_ptr<ImageFileReader> reader = OpenReader(path);
    const FileLayout& layout = reader->Layout();
    CheckSize(path, layout.width, layout.height, limit);
    return {layout.width, layout.height, layout.deep};
}

bool FileIsDeep(const std::string& path) {
    // No size limit applies, as no pixels are read.
    return OpenReader(path)->Layout().deep;
}

hostsim::Image ReadHostImage(const std::string& path, bool deep, const SizeLimit& limit) {
    const std::unique_ptr<ImageFileReader> reader = OpenReader(path);
    const FileLayout& layout = reader->Layout();
    CheckSize(path, layout.width, layout.height, limit);
    const ChannelOrder order = OrderOf(layout);
    return Allocating(path, layout, [&] {
        // Not zeroed: every row is read into it below.
        hostsim::Image image(layout.width, layout.height, deep, hostsim::Unzeroed{});
        // RowToHost changes channel order and depth in one step, so only a strip in the file's
        // form is held beside the host image. If a read throws, the partly filled image is
        // destroyed and never returned.
        ReadRows(*reader, [&](int y, const std::byte* line) {
            RowToHost(line, layout.type, order, layout.width, deep, HostRow(image, y));
        });
        return image;
    });
}

}  // namespace mvs::cli
