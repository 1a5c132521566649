// Files written through the general image library.

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include "cli/CheckedFile.h"
#include "cli/GeneralParts.h"
#include "cli/GeneralPictures.h"
#include "cli/LibraryLogs.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// libpng's filter masks (PNG_FILTER_NONE, PNG_FILTER_UP).
constexpr int kPngFilterNone = 0x08, kPngFilterUp = 0x20;

// The checked file as the library's I/O proxy: every write goes through it.
class CheckedProxy final : public OIIO::Filesystem::IOProxy {
public:
    explicit CheckedProxy(CheckedFile& file) : IOProxy(file.filename(), Write), file_(file) {}
    const char* proxytype() const override { return "checked file"; }
    void close() override {}  // the owner flushes and closes, and sees the error
    std::int64_t tell() override { return file_.tell(); }
    bool seek(std::int64_t offset) override { return file_.seek(offset); }
    std::size_t write(const void* buf, std::size_t size) override { return file_.write(buf, size); }
    std::size_t pwrite(const void* buf, std::size_t size, std::int64_t offset) override {
        return file_.pwrite(buf, size, offset);
    }
    std::size_t read(void* buf, std::size_t size) override { return file_.read(buf, size); }
    std::size_t pread(void* buf, std::size_t size, std::int64_t offset) override {
        return file_.pread(buf, size, offset);
    }
    std::size_t size() const override { return file_.size(); }

private:
    CheckedFile& file_;
};

class GeneralWriter final : public ImageFileWriter {
public:
    GeneralWriter(std::unique_ptr<OIIO::ImageOutput> output, const PictureShape& rows,
                  ChannelType stored, const WriteSettings& settings, CheckedFile& file)
        : proxy_(file), output_(std::move(output)), rows_(rows) {
        PictureShape written = rows;
        written.type = stored;
        OIIO::ImageSpec header = OiioHeaderOf(written);
        // The pixels are straight already: a writer must not unpremultiply them.
        header.attribute("oiio:UnassociatedAlpha", 1);
        header.attribute("png:compressionLevel", settings.pngCompression);
        // At the fast levels libpng's trial of all five row filters on
        // every row costs more than the deflate; one filter ("up":
        // photographic rows resemble the row above) keeps files within a
        // few percent. Stored files (level 0) are not made smaller by
        // filtering at all.
        if (settings.pngCompression <= 3) {
            header.attribute("png:filter",
                             settings.pngCompression == 0 ? kPngFilterNone : kPngFilterUp);
        }
        // The library would share out the conversion of every row over its
        // thread pool: tiny tasks whose hand-offs cost more than the work,
        // and that every job in flight queues on. The frames in flight are
        // the parallelism.
        output_->threads(1);
        // OpenEXR's zip at zlib's level 1: the same pixels (zip is
        // lossless), files a little larger, written several times faster
        // than level 6.
        if (std::string_view(output_->format_name()) == "openexr") {
            header.attribute("compression", "zip:1");
        }
        // Through the checked file wherever the writer takes one; the
        // others write by name and report their own failures.
        OIIO::Filesystem::IOProxy* proxy = &proxy_;
        if (output_->supports("ioproxy")) {
            header.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxy);
        }
        opened_ = output_->open(file.filename(), header);
    }

    bool WriteRows(int y, int end, const std::byte* rows) override {
        return opened_ && output_->write_scanlines(y, end, 0, TypeDescOf(rows_.type), rows);
    }

    bool Finish() override {
        const bool closed = output_->close();
        reason_ = OneLine(output_->geterror());
        return closed;
    }

    std::string Reason() const override { return reason_; }

private:
    CheckedProxy proxy_;  // outlives output_, which writes through it
    std::unique_ptr<OIIO::ImageOutput> output_;
    PictureShape rows_;
    bool opened_ = false;
    std::string reason_;
};

}  // namespace

bool general::OutputFormatOf(const std::string& path, std::string& name, bool& alpha) {
    const std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(path);
    if (!output) {
        OIIO::geterror();  // consumed: the caller says it better
        return false;
    }
    name = output->format_name();
    alpha = output->supports("alpha") != 0;
    return true;
}

std::unique_ptr<ImageFileWriter> general::CreateImage(const std::string& path,
                                                      const PictureShape& rows, ChannelType stored,
                                                      const WriteSettings& settings,
                                                      CheckedFile& file) {
    std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(path);
    if (!output) {
        throw Failure(Format("cannot write {}: {}", path, OneLine(OIIO::geterror())));
    }
    return std::make_unique<GeneralWriter>(std::move(output), rows, stored, settings, file);
}

}  // namespace mvs::cli
