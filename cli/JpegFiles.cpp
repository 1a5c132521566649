// JPEG files through libjpeg: 8-bit grey and RGB, decoded and encoded the
// way the general image library sets libjpeg up (its default DCT and
// upsampling on reading; quality 98, 4:2:0 on writing), so that the pixels
// are the same whichever library handles the file.

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "cli/CheckedFile.h"
#include "cli/ImageCodecs.h"
#include "cli/LibraryLogs.h"
#include "cli/StoredValues.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

constexpr int kQuality = 98;

// libjpeg reports a fatal error by calling error_exit, which must not
// return; it jumps back to the guarded call. Its warnings (data that ends
// early, a corrupt segment it skips) are kept: libjpeg would carry on and
// make up the missing pixels, and a damaged file must fail instead.
struct JpegErrors {
    jpeg_error_mgr manager;  // first: libjpeg hands its address back
    std::jmp_buf exit;
    char message[JMSG_LENGTH_MAX] = "";
    bool failed = false;
};

JpegErrors& ErrorsOf(j_common_ptr info) {
    return *reinterpret_cast<JpegErrors*>(info->err);
}

[[noreturn]] void JumpOnError(j_common_ptr info) {
    JpegErrors& errors = ErrorsOf(info);
    info->err->format_message(info, errors.message);
    errors.failed = true;
    std::longjmp(errors.exit, 1);
}

void KeepWarning(j_common_ptr info, int level) {
    JpegErrors& errors = ErrorsOf(info);
    if (level < 0 && !errors.failed) {
        info->err->format_message(info, errors.message);
        errors.failed = true;
    }
}

jpeg_error_mgr* Route(JpegErrors& errors) {
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JumpOnError;
    errors.manager.emit_message = KeepWarning;
    return &errors.manager;
}

// Runs call(), which calls libjpeg and holds nothing that needs a
// destructor (the jump skips them); false when libjpeg failed or warned.
template <class Call>
bool Guarded(JpegErrors& errors, Call call) {
    if (setjmp(errors.exit) != 0) {
        return false;
    }
    call();
    return !errors.failed;
}

std::vector<unsigned char> ContentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Failure(Format("cannot read {}: {}", path, std::strerror(errno)));
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class JpegReader final : public ImageFileReader {
public:
    explicit JpegReader(const std::string& path) : path_(path), data_(ContentsOf(path)) {
        info_.err = Route(errors_);
        created_ = Guarded(errors_, [&] { jpeg_create_decompress(&info_); });
    }
    ~JpegReader() override {
        if (created_) {
            jpeg_destroy_decompress(&info_);
        }
    }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    // False for a kind of JPEG read elsewhere; throws for a damaged one.
    bool Open() {
        bool read = false;
        Check(created_ && Guarded(errors_, [&] {
                  jpeg_mem_src(&info_, data_.data(), static_cast<unsigned long>(data_.size()));
                  jpeg_read_header(&info_, TRUE);
                  // CMYK and its YCCK form are inverted and converted on
                  // reading by the general library: left to it.
                  read = info_.num_components == 1 ||
                         (info_.num_components == 3 && (info_.jpeg_color_space == JCS_YCbCr ||
                                                        info_.jpeg_color_space == JCS_RGB));
                  if (read) {
                      info_.out_color_space = info_.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
                      jpeg_start_decompress(&info_);
                  }
              }));
        if (!read) {
            return false;
        }
        layout_.width = static_cast<int>(info_.output_width);
        layout_.height = static_cast<int>(info_.output_height);
        layout_.channels = info_.output_components;
        layout_.type = ChannelType::UInt8;
        layout_.deep = false;
        layout_.alpha = -1;
        if (layout_.channels == 1) {
            layout_.red = layout_.green = layout_.blue = 0;
        }
        return true;
    }

    void ReadRows(int y, int end, std::byte* out) override {
        if (static_cast<JDIMENSION>(y) != info_.output_scanline) {
            throw Failure(Format("cannot read {}: rows asked for out of order", path_));
        }
        const std::size_t rowBytes =
            static_cast<std::size_t>(layout_.width) * static_cast<std::size_t>(layout_.channels);
        bool whole = true;
        const bool ok = Guarded(errors_, [&] {
            for (int line = y; line < end && whole; ++line) {
                JSAMPROW row =
                    reinterpret_cast<JSAMPROW>(out + rowBytes * static_cast<std::size_t>(line - y));
                whole = jpeg_read_scanlines(&info_, &row, 1) == 1;
            }
        });
        Check(ok && whole);
    }

private:
    void Check(bool ok) const {
        if (!ok) {
            throw Failure(Format("cannot read {}: {}", path_,
                                 OneLine(errors_.message[0] != '\0' ? errors_.message
                                                                    : "the JPEG data is damaged")));
        }
    }

    std::string path_;
    std::vector<unsigned char> data_;
    JpegErrors errors_;
    jpeg_decompress_struct info_{};
    bool created_ = false;
};

// libjpeg's output, gathered and written through the checked file.
struct JpegDestination {
    jpeg_destination_mgr manager;  // first: libjpeg hands its address back
    CheckedFile* file = nullptr;
    std::vector<JOCTET> buffer = std::vector<JOCTET>(64 * 1024);

    static JpegDestination& Of(j_compress_ptr info) {
        return *reinterpret_cast<JpegDestination*>(info->dest);
    }
    static void Start(j_compress_ptr info) {
        JpegDestination& self = Of(info);
        self.manager.next_output_byte = self.buffer.data();
        self.manager.free_in_buffer = self.buffer.size();
    }
    static boolean Empty(j_compress_ptr info) {
        JpegDestination& self = Of(info);
        self.file->write(self.buffer.data(), self.buffer.size());
        Start(info);
        return TRUE;
    }
    static void Finish(j_compress_ptr info) {
        JpegDestination& self = Of(info);
        self.file->write(self.buffer.data(), self.buffer.size() - self.manager.free_in_buffer);
    }
};

class JpegWriter final : public ImageFileWriter {
public:
    JpegWriter(const PictureShape& rows, CheckedFile& file)
        : rows_(rows), row_(static_cast<std::size_t>(rows.width) * 3) {
        info_.err = Route(errors_);
        destination_.file = &file;
        destination_.manager.init_destination = JpegDestination::Start;
        destination_.manager.empty_output_buffer = JpegDestination::Empty;
        destination_.manager.term_destination = JpegDestination::Finish;
        created_ = Guarded(errors_, [&] { jpeg_create_compress(&info_); });
        started_ = created_ && Guarded(errors_, [&] {
                       info_.dest = &destination_.manager;
                       info_.image_width = static_cast<JDIMENSION>(rows_.width);
                       info_.image_height = static_cast<JDIMENSION>(rows_.height);
                       info_.input_components = 3;
                       info_.in_color_space = JCS_RGB;
                       jpeg_set_defaults(&info_);
                       jpeg_set_quality(&info_, kQuality, TRUE);
                       jpeg_start_compress(&info_, TRUE);
                   });
    }
    ~JpegWriter() override {
        if (created_) {
            jpeg_destroy_compress(&info_);
        }
    }
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;

    bool WriteRows(int y, int end, const std::byte* rows) override {
        if (!started_) {
            return false;
        }
        for (int line = y; line < end; ++line) {
            StorePixels(rows + rows_.RowBytes() * static_cast<std::size_t>(line - y), rows_.type,
                        rows_.width, rows_.channels, 3, row_.data());
            if (!Guarded(errors_, [&] {
                    JSAMPROW row = row_.data();
                    jpeg_write_scanlines(&info_, &row, 1);
                })) {
                return false;
            }
        }
        return true;
    }
    bool Finish() override {
        return started_ && Guarded(errors_, [&] { jpeg_finish_compress(&info_); });
    }
    std::string Reason() const override {
        return OneLine(errors_.message[0] != '\0' ? errors_.message : "libjpeg failed");
    }

private:
    PictureShape rows_;
    std::vector<JSAMPLE> row_;
    JpegErrors errors_;
    JpegDestination destination_;
    jpeg_compress_struct info_{};
    bool created_ = false, started_ = false;
};

}  // namespace

std::unique_ptr<ImageFileReader> OpenJpeg(const std::string& path) {
    return Taken(std::make_unique<JpegReader>(path));
}

std::unique_ptr<ImageFileWriter> CreateJpeg(const PictureShape& rows, ChannelType /*stored*/,
                                            const WriteSettings& /*settings*/, CheckedFile& file) {
    return std::make_unique<JpegWriter>(rows, file);
}

}  // namespace mvs::cli
