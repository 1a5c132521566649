// Targa files written by the tool's own code: uncompressed, top row first,
// with the extension area that says whether alpha is straight.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/CheckedFile.h"
#include "cli/ImageCodecs.h"
#include "cli/StoredValues.h"
#include "cli/TargaHeader.h"

namespace mvs::cli {
namespace {

// Uncompressed, top row first, 8 bits a channel as B, G, R (, A), with
// the extension area that says the alpha is straight.
class TargaWriter final : public ImageFileWriter {
public:
    TargaWriter(const PictureShape& rows, CheckedFile& file) : rows_(rows), file_(file) {}

    bool Open() {
        std::uint8_t h[kTargaHeaderBytes] = {};
        h[2] = kTargaTrueColour;
        h[12] = static_cast<std::uint8_t>(rows_.width & 0xFF);
        h[13] = static_cast<std::uint8_t>(rows_.width >> 8);
        h[14] = static_cast<std::uint8_t>(rows_.height & 0xFF);
        h[15] = static_cast<std::uint8_t>(rows_.height >> 8);
        h[16] = static_cast<std::uint8_t>(rows_.channels * 8);
        h[17] = static_cast<std::uint8_t>(kTargaTopDown | (rows_.channels == 4 ? 8 : 0));
        if (rows_.width > 0xFFFF || rows_.height > 0xFFFF) {
            reason_ = "a Targa file is at most 65535 pixels a side";
            return false;
        }
        const std::size_t values =
            static_cast<std::size_t>(rows_.width) * static_cast<std::size_t>(rows_.channels);
        line_.resize(values);
        opened_ = Put(h, sizeof h);
        return opened_;
    }

    bool WriteRows(int y, int end, const std::byte* rows) override {
        const std::size_t values = line_.size();
        const auto step = static_cast<std::size_t>(rows_.channels);
        return opened_ && EachStoredRow(rows_, y, end, rows, ChannelType::UInt8, line_.data(), [&] {
                   for (std::size_t i = 0; i < values; i += step) {
                       std::swap(line_[i], line_[i + 2]);  // stored B, G, R
                   }
                   return Put(line_.data(), values);
               });
    }

    bool Finish() override {
        if (!opened_) {
            return false;
        }
        const auto extensionAt = static_cast<std::uint32_t>(file_.tell());
        std::uint8_t extension[495] = {};
        extension[0] = sizeof extension & 0xFF;
        extension[1] = sizeof extension >> 8;
        extension[494] = rows_.channels == 4 ? 3 : 0;  // straight alpha, or none
        std::uint8_t footer[26] = {};
        for (int i = 0; i < 4; ++i) {
            footer[i] = static_cast<std::uint8_t>(extensionAt >> (8 * i));
        }
        std::memcpy(footer + 8, "TRUEVISION-XFILE.", 18);
        return Put(extension, sizeof extension) && Put(footer, sizeof footer);
    }

    std::string Reason() const override { return reason_; }

private:
    bool Put(const void* bytes, std::size_t size) {
        if (file_.write(bytes, size) != size) {
            reason_ = std::strerror(file_.Error() != 0 ? file_.Error() : EIO);
            return false;
        }
        return true;
    }

    PictureShape rows_;
    CheckedFile& file_;
    std::vector<std::byte> line_;
    std::string reason_;
    bool opened_ = false;
};

}  // namespace

std::unique_ptr<ImageFileWriter> CreateTarga(const PictureShape& rows, ChannelType /*stored*/,
                                             const WriteSettings& /*settings*/, CheckedFile& file) {
    // One that could not begin the file says why at its first call.
    auto writer = std::make_unique<TargaWriter>(rows, file);
    writer->Open();
    return writer;
}

}  // namespace mvs::cli
