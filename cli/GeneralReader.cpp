// Files read through the general image library, a strip of rows at a time.

#include <algorithm>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "cli/BufferedFile.h"
#include "cli/GeneralParts.h"
#include "cli/GeneralPictures.h"
#include "cli/LibraryLogs.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// Readers must hand alpha over as stored: the effect works on straight alpha.
OIIO::ImageSpec ReadConfig() {
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    return config;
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

class GeneralReader final : public ImageFileReader {
public:
    GeneralReader(std::string path, std::unique_ptr<BufferedFile> file,
                  std::unique_ptr<OIIO::ImageInput> image)
        : path_(std::move(path)), file_(std::move(file)), image_(std::move(image)) {
        const OIIO::ImageSpec& header = image_->spec();
        if (header.deep || header.depth > 1 || header.width <= 0 || header.height <= 0) {
            throw Failure(Format("cannot use {}: only flat 2-D images are supported", path_));
        }
        layout_.width = header.width;
        layout_.height = header.height;
        layout_.channels = header.nchannels;
        layout_.type = ChannelTypeOf(header);
        layout_.deep = Deep(header);
        FindChannels(header, layout_);
        image_->threads(1);  // see WriteAtomically
    }

    void ReadRows(int y, int end, std::byte* out) override {
        const OIIO::ImageSpec& header = image_->spec();
        const OIIO::TypeDesc type = TypeDescOf(layout_.type);
        // Half floats are read as they are stored and widened here, which
        // is exact: asked for floats, the library converts through a 64 MB
        // buffer of its own on every call, which the system maps and
        // unmaps each time.
        const bool widen = type == OIIO::TypeDesc::FLOAT && header.channelformats.empty() &&
                           header.format == OIIO::TypeDesc::HALF;
        const OIIO::TypeDesc stored = widen ? OIIO::TypeDesc(OIIO::TypeDesc::HALF) : type;
        const std::size_t values =
            static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.nchannels);
        const std::size_t rowBytes = values * type.size();
        const auto rows = static_cast<std::size_t>(end - y);
        if (header.tile_width > 0) {
            // Tiled files are read whole: the libraries' scanline emulation
            // of tiles is not to be relied on.
            if (whole_.empty()) {
                whole_.resize(rowBytes * static_cast<std::size_t>(header.height));
                Check(image_->read_image(0, 0, 0, header.nchannels, type, whole_.data()));
            }
            std::copy_n(whole_.data() + rowBytes * static_cast<std::size_t>(y), rowBytes * rows,
                        out);
            return;
        }
        std::byte* into = out;
        if (widen) {
            halves_.resize(values * stored.size() * rows);
            into = halves_.data();
        }
        const int top = header.y + y, bottom = header.y + end;
        // Rows wanted as stored are read as such: the library's
        // read_scanlines takes the same 64 MB buffer for every call even then.
        const bool native = header.channelformats.empty() && header.format == stored;
        Check(native ? image_->read_native_scanlines(0, 0, top, bottom, header.z, into)
                     : image_->read_scanlines(0, 0, top, bottom, header.z, 0, header.nchannels,
                                              stored, into));
        if (widen) {
            OIIO::convert_pixel_values(stored, into, type, out, static_cast<int>(values * rows));
        }
    }

private:
    void Check(bool ok) {
        if (!ok) {
            throw Failure(Format("cannot read {}: {}", path_, OneLine(image_->geterror())));
        }
    }

    std::string path_;
    std::unique_ptr<BufferedFile> file_;  // outlives image_, which reads through it
    std::unique_ptr<OIIO::ImageInput> image_;
    std::vector<std::byte> whole_, halves_;
};

}  // namespace

std::unique_ptr<ImageFileReader> general::OpenImage(const std::string& path) {
    const OIIO::ImageSpec config = ReadConfig();
    std::unique_ptr<BufferedFile> file;
    // The reader of the extension's format through the buffered file; any
    // other file (a misnamed one, or a format that reads only by name) the
    // library's own way, which tries every reader it has.
    std::unique_ptr<OIIO::ImageInput> image = OIIO::ImageInput::create(path);
    if (image && image->supports("ioproxy")) {
        file = std::make_unique<BufferedFile>(path);
        OIIO::ImageSpec header;
        if (!file->Opened() || !image->set_ioproxy(file.get()) ||
            !image->open(path, header, config)) {
            image.reset();
            file.reset();
        }
    } else {
        image.reset();
    }
    OIIO::geterror();  // a failed try above is not the file's last word
    if (!image) {
        image = OIIO::ImageInput::open(path, &config);
    }
    if (!image) {
        std::string reason = OneLine(OIIO::geterror());
        throw Failure(Format("cannot read {}: {}", path,
                             reason.empty() ? "not an image format OpenImageIO knows" : reason));
    }
    return std::make_unique<GeneralReader>(path, std::move(file), std::move(image));
}

}  // namespace mvs::cli
