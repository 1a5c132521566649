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

#include <OpenImageIO/imageio.h>

#include "cli/BufferedFile.h"
#include "cli/Dispatch.h"
#include "cli/FrameStrips.h"
#include "cli/LibraryMessages.h"
#include "cli/Pixels.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// Readers must hand alpha over as stored: the effect works on straight alpha.
OIIO::ImageSpec ReadConfig() {
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    return config;
}

// A PNG whose chunks do not run to IEND inside the file is truncated;
// libpng would print its own complaint on stderr before failing, so it is
// never given one. Walks the chunk headers only.
bool TruncatedPng(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
        std::int64_t at = 8;
        truncated = true;
        while (at + 12 <= size && ::pread(fd, head, 8, at) == 8) {
            const std::int64_t length =
                (std::int64_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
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

// An open image file and the file it reads through (which must outlive it).
struct Input {
    std::unique_ptr<BufferedFile> file;
    std::unique_ptr<OIIO::ImageInput> image;

    const OIIO::ImageSpec& spec() const { return image->spec(); }
};

Input OpenInput(const std::string& path) {
    CheckReadableFile(path);
    if (TruncatedPng(path)) {
        throw Failure(Format("cannot read {}: the PNG file is truncated", path));
    }
    const OIIO::ImageSpec config = ReadConfig();
    Input input;
    // The reader of the extension's format through the buffered file; any
    // other file (a misnamed one, or a format that reads only by name) the
    // library's own way, which tries every reader it has.
    input.image = OIIO::ImageInput::create(path);
    if (input.image && input.image->supports("ioproxy")) {
        input.file = std::make_unique<BufferedFile>(path);
        OIIO::ImageSpec header;
        if (!input.file->Opened() || !input.image->set_ioproxy(input.file.get()) ||
            !input.image->open(path, header, config)) {
            input.image.reset();
            input.file.reset();
        }
    } else {
        input.image.reset();
    }
    OIIO::geterror();  // a failed try above is not the file's last word
    if (!input.image) {
        input.image = OIIO::ImageInput::open(path, &config);
    }
    if (!input.image) {
        std::string reason = OneLine(OIIO::geterror());
        throw Failure(Format("cannot read {}: {}", path,
                             reason.empty() ? "not an image format OpenImageIO knows" : reason));
    }
    input.image->threads(1);  // see WriteAtomically
    return input;
}

bool Deep(const OIIO::ImageSpec& header) {
    if (header.format.basesize() > 1) {
        return true;
    }
    for (const OIIO::TypeDesc& channel : header.channelformats) {
        if (channel.basesize() > 1) {
            return true;
        }
    }
    return false;
}

// The type pixels are read in: the file's own when it is 8 or 16 bits for
// every channel, else float.
OIIO::TypeDesc ReadType(const OIIO::ImageSpec& header) {
    return header.channelformats.empty() && IsStoredInteger(header.format)
               ? header.format
               : OIIO::TypeDesc(OIIO::TypeDesc::FLOAT);
}

void CheckHeader(const OIIO::ImageSpec& header, const std::string& path, const SizeLimit& limit) {
    if (header.deep || header.depth > 1 || header.width <= 0 || header.height <= 0) {
        throw Failure(Format("cannot use {}: only flat 2-D images are supported", path));
    }
    CheckSize(path, header.width, header.height, limit);
}

// Runs make(), which allocates a picture's memory, turning a failed
// allocation into the tool's message.
template <class Make>
auto Allocating(const std::string& path, int width, int height, Make make) {
    try {
        return make();
    } catch (const std::bad_alloc&) {
        throw Failure(
            Format("cannot read {}: not enough memory for a {}x{} image", path, width, height));
    }
}

// Reads every row of an open file as `type`, `rows` lines at a time, and
// hands each line to put(y, line).
template <class Put>
void ReadRows(Input& opened, const std::string& path, OIIO::TypeDesc type, Put put) {
    OIIO::ImageInput& input = *opened.image;
    const OIIO::ImageSpec& header = input.spec();
    // Half floats are read as they are stored and widened here, which is
    // exact: asked for floats, the library converts through a 64 MB buffer
    // of its own on every call, which the system maps and unmaps each time.
    const bool widen = type == OIIO::TypeDesc::FLOAT && header.channelformats.empty() &&
                       header.format == OIIO::TypeDesc::HALF;
    const OIIO::TypeDesc stored = widen ? OIIO::TypeDesc(OIIO::TypeDesc::HALF) : type;
    const std::size_t values =
        static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.nchannels);
    const std::size_t rowBytes = values * type.size(), storedBytes = values * stored.size();
    // Tiled files are read whole: the libraries' scanline emulation of tiles
    // is not to be relied on.
    const int rows = header.tile_width > 0 ? header.height : StripRows(rowBytes);
    std::vector<std::byte> strip = Allocating(path, header.width, header.height, [&] {
        return std::vector<std::byte>(storedBytes * static_cast<std::size_t>(rows));
    });
    std::vector<std::byte> wide(widen ? rowBytes : 0);
    // Rows wanted as stored are read as such: the library's read_scanlines
    // takes the same 64 MB buffer for every call even then.
    const bool native = header.channelformats.empty() && header.format == stored;
    for (int y = 0; y < header.height; y += rows) {
        const int end = std::min(y + rows, header.height);
        const int top = header.y + y, bottom = header.y + end;
        const bool ok = header.tile_width > 0
                            ? input.read_image(0, 0, 0, header.nchannels, stored, strip.data())
                        : native
                            ? input.read_native_scanlines(0, 0, top, bottom, header.z, strip.data())
                            : input.read_scanlines(0, 0, top, bottom, header.z, 0, header.nchannels,
                                                   stored, strip.data());
        if (!ok) {
            throw Failure(Format("cannot read {}: {}", path, OneLine(input.geterror())));
        }
        for (int line = y; line < end; ++line) {
            const std::byte* row = strip.data() + storedBytes * static_cast<std::size_t>(line - y);
            if (widen) {
                OIIO::convert_pixel_values(stored, row, type, wide.data(),
                                           static_cast<int>(values));
                row = wide.data();
            }
            put(line, row);
        }
    }
}

// One row of file pixels as R, G, B, A in the same type; alpha = max when
// the file has none.
template <class T>
void Reorder(const T* in, const ChannelOrder& order, int width, T* out) {
    const T max = std::is_floating_point_v<T> ? T(1) : std::numeric_limits<T>::max();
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        refuse(std::strerror(errno));
    }
    ::close(fd);
}

LoadedImage LoadImage(const std::string& path, const SizeLimit& limit) {
    Input input = OpenInput(path);
    const OIIO::ImageSpec& header = input.spec();
    CheckHeader(header, path, limit);
    const OIIO::TypeDesc type = ReadType(header);
    const ChannelOrder order = OrderOf(header);
    LoadedImage loaded;
    loaded.deepFile = Deep(header);
    Allocating(path, header.width, header.height, [&] {
        // Not cleared: every row is read into it below.
        loaded.rgba =
            Allocated(RgbaSpec(header.width, header.height, type), OIIO::InitializePixels::No);
        return 0;
    });
    ReadRows(input, path, type, [&](int y, const std::byte* line) {
        DispatchChannel(type, [&]<class T>(std::type_identity<T>) {
            Reorder(reinterpret_cast<const T*>(line), order, header.width,
                    static_cast<T*>(loaded.rgba.pixeladdr(0, y)));
        });
    });
    return loaded;
}

ImageHeader ReadHeader(const std::string& path, const SizeLimit& limit) {
    const Input input = OpenInput(path);
    const OIIO::ImageSpec& header = input.spec();
    CheckHeader(header, path, limit);
    return {header.width, header.height, Deep(header)};
}

bool FileIsDeep(const std::string& path) {
    return Deep(OpenInput(path).spec());
}

hostsim::Image ReadHostImage(const std::string& path, bool deep, const SizeLimit& limit) {
    Input input = OpenInput(path);
    const OIIO::ImageSpec& header = input.spec();
    CheckHeader(header, path, limit);
    const OIIO::TypeDesc type = ReadType(header);
    const ChannelOrder order = OrderOf(header);
    hostsim::Image image = Allocating(path, header.width, header.height, [&] {
        return hostsim::Image(header.width, header.height, deep);
    });
    ReadRows(input, path, type, [&](int y, const std::byte* line) {
        RowToHost(line, type, order, header.width, deep, HostRow(image, y));
    });
    return image;
}

}  // namespace mvs::cli
