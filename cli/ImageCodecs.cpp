#include "cli/ImageFormats.h"

namespace mvs::cli {

std::unique_ptr<ImageFileReader> OpenCommonImage(const std::string& /*path*/) {
    return nullptr;
}

const OutputFormat* CommonOutputFormat(const std::string& /*path*/) {
    return nullptr;
}

std::unique_ptr<ImageFileWriter> CreateCommonImage(const std::string& /*path*/,
                                                   const PictureSpec& /*rows*/,
                                                   ChannelType /*stored*/,
                                                   const WriteSettings& /*settings*/,
                                                   CheckedFile& /*file*/) {
    return nullptr;
}

}  // namespace mvs::cli
