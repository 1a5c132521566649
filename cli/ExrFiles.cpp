// OpenEXR files through the OpenEXR library: single-part flat images of
// half and float R, G, B (A), Y or Y and A channels, scanline or tiled,
// read from the data window's top row as the general library reports
// them; multi-part, deep, integer, subsampled or otherwise named channels
// are left to it. Written as it writes them: half channels R, G, B (A),
// zip-compressed at zlib's level 1.

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfPartType.h>
#include <ImfThreading.h>
#include <ImfVersion.h>

#include "cli/CheckedFile.h"
#include "cli/ImageCodecs.h"
#include "cli/LibraryLogs.h"
#include "cli/StoredValues.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

constexpr int kZipLevel = 1;
// The channels in the order they are written.
constexpr std::array<const char*, 4> kColour = {"R", "G", "B", "A"};

class ExrReader final : public ImageFileReader {
public:
    explicit ExrReader(const std::string& path) : path_(path) {
        Guarded([&] { file_ = std::make_unique<Imf::InputFile>(path.c_str(), 0); });
    }

    // False for a kind of OpenEXR file read elsewhere.
    bool Open() {
        const Imf::Header& header = file_->header();
        if (Imf::isMultiPart(file_->version()) || Imf::isNonImage(file_->version()) ||
            (header.hasType() && header.type() != Imf::SCANLINEIMAGE &&
             header.type() != Imf::TILEDIMAGE)) {
            return false;
        }
        const Imf::ChannelList& channels = header.channels();
        const bool grey = channels.findChannel("Y") != nullptr;
        const bool alpha = channels.findChannel("A") != nullptr;
        names_ = grey ? std::vector<const char*>{"Y"} : std::vector<const char*>{"R", "G", "B"};
        if (alpha) {
            names_.push_back("A");
        }
        int count = 0;
        for (auto channel = channels.begin(); channel != channels.end(); ++channel, ++count) {
            const Imf::Channel& kind = channel.channel();
            if ((kind.type != Imf::HALF && kind.type != Imf::FLOAT) || kind.xSampling != 1 ||
                kind.ySampling != 1) {
                return false;
            }
        }
        // Exactly the named set: each of them there, and nothing else.
        for (const char* name : names_) {
            if (channels.findChannel(name) == nullptr) {
                return false;
            }
        }
        if (count != static_cast<int>(names_.size())) {
            return false;
        }
        const Imath::Box2i& window = header.dataWindow();
        origin_ = window.min;
        layout_.width = window.max.x - window.min.x + 1;
        layout_.height = window.max.y - window.min.y + 1;
        layout_.channels = count;
        layout_.type = ChannelType::Float;
        layout_.deep = true;
        layout_.alpha = alpha ? count - 1 : -1;
        if (grey) {
            layout_.red = layout_.green = layout_.blue = 0;
        }
        return layout_.width > 0 && layout_.height > 0;
    }

    void ReadRows(int y, int end, std::byte* out) override {
        const std::size_t pixel = sizeof(float) * static_cast<std::size_t>(layout_.channels);
        const std::size_t row = pixel * static_cast<std::size_t>(layout_.width);
        Imf::FrameBuffer buffer;
        for (std::size_t c = 0; c < names_.size(); ++c) {
            buffer.insert(names_[c], Imf::Slice::Make(Imf::FLOAT, out + sizeof(float) * c,
                                                      Imath::V2i(origin_.x, origin_.y + y),
                                                      layout_.width, end - y, pixel, row));
        }
        Guarded([&] {
            file_->setFrameBuffer(buffer);
            file_->readPixels(origin_.y + y, origin_.y + end - 1);
        });
    }

private:
    template <class Call>
    void Guarded(Call call) const {
        try {
            call();
        } catch (const std::exception& error) {
            throw Failure(Format("cannot read {}: {}", path_, OneLine(error.what())));
        }
    }

    std::string path_;
    std::unique_ptr<Imf::InputFile> file_;
    std::vector<const char*> names_;
    Imath::V2i origin_;
};

// OpenEXR's threads, shared by every file it writes at once: one a core,
// started when a file is first written on more than one.
void ShareExrThreads() {
    static std::once_flag started;
    std::call_once(started, [] {
        Imf::setGlobalThreadCount(
            static_cast<int>(std::max(1U, std::thread::hardware_concurrency())));
    });
}

// OpenEXR's output stream on the checked file.
class CheckedStream final : public Imf::OStream {
public:
    explicit CheckedStream(CheckedFile& file) : OStream("output"), file_(file) {}
    void write(const char c[], int n) override {
        if (file_.write(c, static_cast<std::size_t>(n)) != static_cast<std::size_t>(n)) {
            throw Iex::IoExc("the file took fewer bytes than were written");
        }
    }
    std::uint64_t tellp() override { return static_cast<std::uint64_t>(file_.tell()); }
    void seekp(std::uint64_t pos) override { file_.seek(static_cast<std::int64_t>(pos)); }

private:
    CheckedFile& file_;
};

class ExrWriter final : public ImageFileWriter {
public:
    ExrWriter(const PictureShape& rows, int threads, CheckedFile& file)
        : rows_(rows), stream_(file), threads_(std::max(1, threads)) {
        Guarded([&] {
            Imf::Header header(rows.width, rows.height);
            header.compression() = Imf::ZIP_COMPRESSION;
            header.zipCompressionLevel() = kZipLevel;
            for (int c = 0; c < rows.channels; ++c) {
                header.channels().insert(kColour.at(static_cast<std::size_t>(c)),
                                         Imf::Channel(Imf::HALF));
            }
            // Blocks of rows are compressed on OpenEXR's own threads, and
            // written in order: the same bytes as on one.
            if (threads_ > 1) {
                ShareExrThreads();
            }
            file_ = std::make_unique<Imf::OutputFile>(stream_, header, threads_ > 1 ? threads_ : 0);
        });
    }

    bool WriteRows(int y, int end, const std::byte* rows) override {
        if (!file_) {
            return false;
        }
        if (pending_ == 0) {
            first_ = y;
        }
        const std::size_t values = RowValues();
        halves_.resize(values * static_cast<std::size_t>(pending_ + end - y));
        StorePixels(rows, rows_.type, rows_.width * (end - y), rows_.channels, rows_.channels,
                    halves_.data() + values * static_cast<std::size_t>(pending_));
        pending_ += end - y;
        // Enough rows for every thread to compress a few blocks at once.
        return pending_ < threads_ * kRowsPerThread || Flush();
    }
    bool Finish() override {
        // Closing writes the table of where each chunk of rows starts.
        return file_ && Flush() && Guarded([&] { file_.reset(); });
    }
    std::string Reason() const override { return reason_.empty() ? "OpenEXR failed" : reason_; }

private:
    // Rows held for each thread before they are written: two of zip's
    // blocks of 16.
    static constexpr int kRowsPerThread = 32;

    std::size_t RowValues() const {
        return static_cast<std::size_t>(rows_.channels) * static_cast<std::size_t>(rows_.width);
    }

    bool Flush() {
        if (pending_ == 0) {
            return true;
        }
        const auto channels = static_cast<std::size_t>(rows_.channels);
        const std::size_t values = RowValues();
        Imf::FrameBuffer buffer;
        for (std::size_t c = 0; c < channels; ++c) {
            buffer.insert(kColour.at(c),
                          Imf::Slice::Make(Imf::HALF, halves_.data() + c, Imath::V2i(0, first_),
                                           rows_.width, pending_, sizeof(Imath::half) * channels,
                                           sizeof(Imath::half) * values));
        }
        const int rows = pending_;
        pending_ = 0;
        return Guarded([&] {
            file_->setFrameBuffer(buffer);
            file_->writePixels(rows);
        });
    }

    template <class Call>
    bool Guarded(Call call) {
        try {
            call();
            return true;
        } catch (const std::exception& error) {
            reason_ = OneLine(error.what());
            file_.reset();
            return false;
        }
    }

    PictureShape rows_;
    CheckedStream stream_;
    int threads_;
    std::unique_ptr<Imf::OutputFile> file_;
    std::vector<Imath::half> halves_;  // rows [first_, first_ + pending_)
    int first_ = 0, pending_ = 0;
    std::string reason_;
};

}  // namespace

std::unique_ptr<ImageFileReader> OpenExr(const std::string& path) {
    return Taken(std::make_unique<ExrReader>(path));
}

std::unique_ptr<ImageFileWriter> CreateExr(const PictureShape& rows, ChannelType /*stored*/,
                                           const WriteSettings& settings, CheckedFile& file) {
    return std::make_unique<ExrWriter>(rows, settings.threads, file);
}

}  // namespace mvs::cli
