#include "cli/ImageFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include "cli/Pixels.h"
#include "cli/Temporaries.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

namespace fs = std::filesystem;

// Bytes converted at a time between a file and a host image.
constexpr int kStripBytes = 1 << 20;

// libpng's filter masks (PNG_FILTER_NONE, PNG_FILTER_UP).
constexpr int kPngFilterNone = 0x08, kPngFilterUp = 0x20;

// A library's message, which may run over several lines, as one.
std::string OneLine(std::string text) {
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(start, end - start);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\r'))
            part.pop_back();
        if (!part.empty())
            line += (line.empty() ? "" : "; ") + part;
        start = end + 1;
    }
    return line;
}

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
    if (fd < 0)
        return false;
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
            if (at > size)
                break;
            if (std::memcmp(head + 4, "IEND", 4) == 0) {
                truncated = false;
                break;
            }
        }
    }
    ::close(fd);
    return truncated;
}

// The file the readers read through. Some decoders ask for a few bytes at
// a time (the TGA reader one pixel per call); served from a buffer, each
// costs a copy instead of a locked stdio call, and a reader on every core
// no longer queues on them.
class BufferedFile final : public OIIO::Filesystem::IOProxy {
public:
    explicit BufferedFile(const std::string& name)
        : IOProxy(name, Read), fd_(::open(name.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat info {};
        if (fd_ >= 0 && ::fstat(fd_, &info) == 0)
            size_ = static_cast<std::size_t>(info.st_size);
    }
    ~BufferedFile() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    bool Opened() const { return fd_ >= 0; }
    const char* proxytype() const override { return "buffered file"; }
    void close() override {}
    bool seek(std::int64_t offset) override {
        m_pos = offset;
        return offset >= 0;
    }
    std::size_t read(void* buf, std::size_t size) override {
        std::size_t done = 0;
        auto* out = static_cast<char*>(buf);
        while (done < size) {
            const std::int64_t at = m_pos;
            if (at >= start_ && at < start_ + static_cast<std::int64_t>(filled_)) {
                const std::size_t offset = static_cast<std::size_t>(at - start_);
                const std::size_t n = std::min(size - done, filled_ - offset);
                std::memcpy(out + done, buffer_.data() + offset, n);
                done += n;
                m_pos += static_cast<std::int64_t>(n);
            } else if (size - done >= kBuffer) {
                const std::size_t n = pread(out + done, size - done, at);
                done += n;
                m_pos += static_cast<std::int64_t>(n);
                break;
            } else {
                buffer_.resize(kBuffer);
                start_ = at;
                filled_ = pread(buffer_.data(), kBuffer, at);
                if (filled_ == 0)
                    break;
            }
        }
        return done;
    }
    std::size_t pread(void* buf, std::size_t size, std::int64_t offset) override {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, static_cast<char*>(buf) + done, size - done,
                                      offset + static_cast<std::int64_t>(done));
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n == 0 || errno != EINTR)
                break;
        }
        return done;
    }
    std::size_t size() const override { return size_; }

private:
    static constexpr std::size_t kBuffer = 256 * 1024;
    int fd_;
    std::size_t size_ = 0;
    std::vector<char> buffer_;
    std::int64_t start_ = 0;
    std::size_t filled_ = 0;
};

// An open image file and the file it reads through (which must outlive it).
struct Input {
    std::unique_ptr<BufferedFile> file;
    std::unique_ptr<OIIO::ImageInput> image;

    const OIIO::ImageSpec& spec() const { return image->spec(); }
};

Input OpenInput(const std::string& path) {
    CheckReadableFile(path);
    if (TruncatedPng(path))
        throw Failure(Format("cannot read {}: the PNG file is truncated", path));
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
    if (!input.image)
        input.image = OIIO::ImageInput::open(path, &config);
    if (!input.image) {
        std::string reason = OneLine(OIIO::geterror());
        throw Failure(Format("cannot read {}: {}", path,
                             reason.empty() ? "not an image format OpenImageIO knows" : reason));
    }
    input.image->threads(1);  // see WriteAtomically
    return input;
}

bool Deep(const OIIO::ImageSpec& header) {
    if (header.format.basesize() > 1)
        return true;
    for (const OIIO::TypeDesc& channel : header.channelformats)
        if (channel.basesize() > 1)
            return true;
    return false;
}

// The type pixels are read in: the file's own when it is 8 or 16 bits for
// every channel, else float.
OIIO::TypeDesc ReadType(const OIIO::ImageSpec& header) {
    const bool allSame = header.channelformats.empty();
    return allSame && header.format == OIIO::TypeDesc::UINT8    ? OIIO::TypeDesc::UINT8
           : allSame && header.format == OIIO::TypeDesc::UINT16 ? OIIO::TypeDesc::UINT16
                                                                : OIIO::TypeDesc::FLOAT;
}

void CheckHeader(const OIIO::ImageSpec& header, const std::string& path, const SizeLimit& limit) {
    if (header.deep || header.depth > 1 || header.width <= 0 || header.height <= 0)
        throw Failure(Format("cannot use {}: only flat 2-D images are supported", path));
    const std::int64_t pixels = std::int64_t{header.width} * header.height;
    if (header.width > limit.side || header.height > limit.side)
        throw Failure(
            Format("cannot use {}: {}x{} is larger than the limit of {} pixels a side "
                   "(--max-side)",
                   path, header.width, header.height, limit.side));
    if (pixels > limit.pixels)
        throw Failure(
            Format("cannot use {}: {}x{} is more than the limit of {} megapixels "
                   "(--max-megapixels)",
                   path, header.width, header.height, limit.pixels / 1000000));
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
        if (!ok)
            throw Failure(Format("cannot read {}: {}", path, OneLine(input.geterror())));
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

fs::path DirectoryOf(const std::string& path) {
    const fs::path directory = fs::path(path).parent_path();
    return directory.empty() ? fs::path(".") : directory;
}

// The file the writers write through. The image libraries do not all
// report a failed write (PNG and JPEG carry on as if it had worked), so
// every write is made here and the first error is kept for the caller.
class CheckedFile final : public OIIO::Filesystem::IOProxy {
public:
    CheckedFile(const std::string& name, int fd) : IOProxy(name, Write), fd_(fd) {}
    const char* proxytype() const override { return "checked file"; }
    void close() override {}  // the owner flushes and closes, and sees the error
    bool seek(std::int64_t offset) override {
        m_pos = offset;
        return offset >= 0;
    }
    // Some writers hand over a value at a time (the PNM writer one byte per
    // call); those writes are gathered and made at once.
    std::size_t write(const void* buf, std::size_t size) override {
        if (m_pos != gatheredAt_ + static_cast<std::int64_t>(gathered_.size()) ||
            gathered_.size() + size > kGather)
            Flush();
        if (gathered_.empty())
            gatheredAt_ = m_pos;
        std::size_t done = size;
        if (size >= kGather)
            done = Put(buf, size, m_pos);
        else
            gathered_.insert(gathered_.end(), static_cast<const char*>(buf),
                             static_cast<const char*>(buf) + size);
        m_pos += static_cast<std::int64_t>(done);
        size_ = std::max(size_, static_cast<std::size_t>(m_pos));
        return done;
    }
    std::size_t pwrite(const void* buf, std::size_t size, std::int64_t offset) override {
        Flush();
        return Put(buf, size, offset);
    }
    std::size_t read(void* buf, std::size_t size) override {
        const std::size_t done = pread(buf, size, m_pos);
        m_pos += static_cast<std::int64_t>(done);
        return done;
    }
    std::size_t pread(void* buf, std::size_t size, std::int64_t offset) override {
        Flush();
        const ssize_t n = ::pread(fd_, buf, size, offset);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    std::size_t size() const override { return size_; }

    // Makes the gathered writes.
    void Flush() {
        if (!gathered_.empty())
            Put(gathered_.data(), gathered_.size(), gatheredAt_);
        gathered_.clear();
    }
    // The first error of any write, or 0.
    int Error() const { return error_; }

private:
    static constexpr std::size_t kGather = 64 * 1024;

    std::size_t Put(const void* buf, std::size_t size, std::int64_t offset) {
        std::size_t done = 0;
        while (done < size && error_ == 0) {
            const ssize_t n = ::pwrite(fd_, static_cast<const char*>(buf) + done, size - done,
                                       offset + static_cast<std::int64_t>(done));
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EINTR)
                error_ = errno;
            else if (n == 0)
                error_ = EIO;
        }
        size_ = std::max(size_, static_cast<std::size_t>(offset) + done);
        return done;
    }

    int fd_;
    int error_ = 0;
    std::size_t size_ = 0;
    std::vector<char> gathered_;
    std::int64_t gatheredAt_ = 0;
};

// Writes header's pixels through write(output) under a temporary name and
// renames the file into place once everything written was accepted.
template <class Write>
void WriteAtomically(const std::string& path, OIIO::ImageSpec header, const WriteSettings& settings,
                     Write write) {
    // The pixels are straight already: a writer must not unpremultiply them.
    header.attribute("oiio:UnassociatedAlpha", 1);
    header.attribute("png:compressionLevel", settings.pngCompression);
    // At the fast levels libpng's trial of all five row filters on every
    // row costs more than the deflate; one filter ("up": photographic rows
    // resemble the row above) keeps files within a few percent. Stored
    // files (level 0) are not made smaller by filtering at all.
    if (settings.pngCompression <= 3)
        header.attribute("png:filter",
                         settings.pngCompression == 0 ? kPngFilterNone : kPngFilterUp);

    TemporaryFile temporary(path);
    CheckedFile file(temporary.Name(), temporary.Descriptor());
    std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(path);
    if (!output)
        throw Failure(Format("cannot write {}: {}", path, OneLine(OIIO::geterror())));
    // The library would share out the conversion of every row over its
    // thread pool: tiny tasks whose hand-offs cost more than the work, and
    // that every job in flight queues on. The frames in flight are the
    // parallelism.
    output->threads(1);
    // OpenEXR's zip at zlib's level 1: the same pixels (zip is lossless),
    // files a little larger, written several times faster than level 6.
    if (std::string_view(output->format_name()) == "openexr")
        header.attribute("compression", "zip:1");
    // Through the checked file wherever the writer takes one; the others
    // write by name and report their own failures.
    OIIO::Filesystem::IOProxy* proxy = &file;
    if (output->supports("ioproxy"))
        header.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxy);
    bool ok = output->open(temporary.Name(), header) && write(*output);
    ok = output->close() && ok;
    const std::string reason = OneLine(output->geterror());
    output.reset();
    file.Flush();
    const int closed = temporary.Close();
    if (const int failed = file.Error() != 0 ? file.Error() : closed)
        throw Failure(Format("cannot write {}: {}", path, std::strerror(failed)));
    // Only a failed call counts: the TIFF writer leaves a message about its
    // Exif block behind on every file it writes well.
    if (!ok)
        throw Failure(Format("cannot write {}: {}", path,
                             reason.empty() ? "the image library failed" : reason));
    temporary.Commit();
}

// True when the format of path has no alpha channel, said once per run.
bool ColourOnly(const std::string& path) {
    std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(path);
    if (!output || output->supports("alpha"))
        return false;
    static std::once_flag told;
    std::call_once(told, [&] {
        std::cerr << "morvenshutter: " << output->format_name()
                  << " has no alpha channel; writing colour only\n";
    });
    return true;
}

OIIO::ImageBuf Premultiplied(const OIIO::ImageBuf& rgba, int threads = 0) {
    OIIO::ImageBuf asFloat;
    asFloat.copy(rgba, OIIO::TypeDesc::FLOAT);
    asFloat.specmod().alpha_channel = 3;
    return OIIO::ImageBufAlgo::premult(asFloat, {}, threads);
}

void Check(bool ok, const OIIO::ImageBuf& result, const char* what) {
    if (!ok || result.has_error())
        throw Failure(Format("{} failed: {}", what, OneLine(result.geterror())));
}

}  // namespace

int StripRows(std::size_t rowBytes) {
    return static_cast<int>(
        std::max<std::size_t>(1, kStripBytes / std::max<std::size_t>(rowBytes, 1)));
}

void CheckReadableFile(const std::string& path, std::string_view context) {
    auto refuse = [&](const std::string& reason) {
        throw Failure(Format("cannot read {}{}: {}", path, context, reason));
    };
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        refuse(errno == ENOENT ? std::string("no such file") : std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        refuse("it is a directory, not an image file");
    if (S_ISFIFO(info.st_mode))
        refuse("it is a named pipe (FIFO), not an image file");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        refuse("it is a device, not an image file");
    if (!S_ISREG(info.st_mode))
        refuse("it is not a regular file");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        refuse(std::strerror(errno));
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
        // Asked for here first (untouched, so it costs no pages): refused
        // by the system, the failure is ours to report, where OpenImageIO
        // would print a line of its own and carry on without pixels.
        const OIIO::ImageSpec layout = RgbaSpec(header.width, header.height, type);
        void* volatile probe = ::operator new(layout.image_bytes());  // kept: not elided
        ::operator delete(probe);
        // Not cleared: every row is read into it below.
        loaded.rgba.reset(layout, OIIO::InitializePixels::No);
        if (loaded.rgba.localpixels() == nullptr)
            throw std::bad_alloc();
        return 0;
    });
    ReadRows(input, path, type, [&](int y, const std::byte* line) {
        void* out = loaded.rgba.pixeladdr(0, y);
        if (type == OIIO::TypeDesc::UINT8)
            Reorder(reinterpret_cast<const std::uint8_t*>(line), order, header.width,
                    static_cast<std::uint8_t*>(out));
        else if (type == OIIO::TypeDesc::UINT16)
            Reorder(reinterpret_cast<const std::uint16_t*>(line), order, header.width,
                    static_cast<std::uint16_t*>(out));
        else
            Reorder(reinterpret_cast<const float*>(line), order, header.width,
                    static_cast<float*>(out));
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

void CheckWritable(const std::string& path) {
    const fs::path file(path);
    if (!OIIO::ImageOutput::create(path)) {
        OIIO::geterror();  // consumed: the message below says it better
        throw Failure(Format("cannot write {}: no image format for the extension '{}'", path,
                             file.extension().string()));
    }
    // The nearest directory that exists must take new entries; the missing
    // ones below it are made when the file is written.
    fs::path directory = DirectoryOf(path);
    std::error_code error;
    while (!fs::exists(directory, error) && directory.has_parent_path() &&
           directory.parent_path() != directory)
        directory = directory.parent_path();
    if (!fs::exists(directory, error))
        directory = ".";
    if (!fs::is_directory(directory, error))
        throw Failure(Format("cannot write {}: {} is not a directory", path, directory.string()));
    if (::access(directory.c_str(), W_OK | X_OK) != 0)
        throw Failure(Format("cannot write {}: directory {}: {}", path, directory.string(),
                             std::strerror(errno)));
}

void SaveImage(const OIIO::ImageBuf& rgba, const std::string& path, OIIO::TypeDesc type,
               const WriteSettings& settings) {
    CheckWritable(path);
    const OIIO::ImageBuf* pixels = &rgba;
    OIIO::ImageBuf rgb;
    if (rgba.spec().nchannels > 3 && ColourOnly(path)) {
        rgb = OIIO::ImageBufAlgo::channels(rgba, 3, {0, 1, 2});
        pixels = &rgb;
    }
    OIIO::ImageSpec header = pixels->spec();
    header.set_format(type);
    WriteAtomically(path, header, settings, [&](OIIO::ImageOutput& output) {
        return output.write_image(pixels->spec().format, pixels->localpixels());
    });
}

void SaveByStrips(const std::string& path, const OIIO::ImageSpec& header,
                  const WriteSettings& settings,
                  const std::function<OIIO::ImageBuf(int y, int end)>& strip) {
    CheckWritable(path);
    OIIO::ImageSpec written = header;
    const bool dropAlpha = header.nchannels > 3 && ColourOnly(path);
    if (dropAlpha)
        DropAlpha(written);
    const int rows = StripRows(header.scanline_bytes());
    WriteAtomically(path, written, settings, [&](OIIO::ImageOutput& output) {
        for (int y = 0; y < header.height; y += rows) {
            const int end = std::min(y + rows, header.height);
            OIIO::ImageBuf pixels = strip(y, end);
            if (dropAlpha)
                pixels = OIIO::ImageBufAlgo::channels(pixels, 3, {0, 1, 2});
            if (!output.write_scanlines(y, end, 0, pixels.spec().format, pixels.localpixels()))
                return false;
        }
        return true;
    });
}

void SaveHostImage(const hostsim::Image& image, const std::string& path,
                   const WriteSettings& settings) {
    CheckWritable(path);
    const bool deep = image.Deep();
    const int channels = ColourOnly(path) ? 3 : 4;
    const OIIO::TypeDesc type = deep ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::UINT8;
    OIIO::ImageSpec header = RgbaSpec(image.Width(), image.Height(), type);
    if (channels == 3)
        DropAlpha(header);
    const std::size_t rowBytes =
        static_cast<std::size_t>(image.Width()) * static_cast<std::size_t>(channels) * type.size();
    const int rows = StripRows(rowBytes);
    std::vector<std::byte> strip(rowBytes * static_cast<std::size_t>(rows));
    WriteAtomically(path, header, settings, [&](OIIO::ImageOutput& output) {
        for (int y = 0; y < image.Height(); y += rows) {
            const int end = std::min(y + rows, image.Height());
            for (int line = y; line < end; ++line)
                RowFromHost(HostRow(image, line), deep, image.Width(), channels,
                            strip.data() + rowBytes * static_cast<std::size_t>(line - y));
            if (!output.write_scanlines(y, end, 0, type, strip.data()))
                return false;
        }
        return true;
    });
}

OIIO::ImageBuf Fitted(const OIIO::ImageBuf& rgba, int width, int height, FitMode mode) {
    const OIIO::ImageBuf premultiplied = Premultiplied(rgba);
    const OIIO::ROI size(0, width, 0, height, 0, 1, 0, 4);
    OIIO::ImageBuf result;
    bool ok = false;
    if (mode == FitMode::Stretch) {
        ok = OIIO::ImageBufAlgo::resize(result, premultiplied, "", 0.0f, size);
    } else {
        // Fill covers the frame: it matches the side that leaves no border.
        const bool wider = static_cast<double>(rgba.spec().width) * height >
                           static_cast<double>(width) * rgba.spec().height;
        const char* fillMode = mode == FitMode::Fit ? "letterbox" : wider ? "height" : "width";
        OIIO::ImageBuf placed;
        // fit() leaves only the covered part as pixels, offset inside the
        // frame; cropping to the frame fills the rest with transparency and
        // cuts what fill lets overhang.
        Check(OIIO::ImageBufAlgo::fit(placed, premultiplied, "", 0.0f, fillMode, false, size),
              placed, "fitting the image");
        ok = OIIO::ImageBufAlgo::crop(result, placed, size);
    }
    Check(ok, result, "fitting the image");
    result.specmod().alpha_channel = 3;
    return OIIO::ImageBufAlgo::unpremult(result);
}

OIIO::ImageBuf Over(const OIIO::ImageBuf& foreground, const OIIO::ImageBuf& background,
                    int threads) {
    OIIO::ImageBuf result;
    const bool ok = OIIO::ImageBufAlgo::over(result, Premultiplied(foreground, threads),
                                             Premultiplied(background, threads), {}, threads);
    Check(ok, result, "compositing over the background");
    result.specmod().alpha_channel = 3;
    return OIIO::ImageBufAlgo::unpremult(result, {}, threads);
}

const char* FitModeName(FitMode mode) {
    switch (mode) {
        case FitMode::Fit:
            return "fit";
        case FitMode::Fill:
            return "fill";
        case FitMode::Stretch:
            break;
    }
    return "stretch";
}

}  // namespace mvs::cli
