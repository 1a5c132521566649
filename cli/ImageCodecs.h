#pragma once
// The readers and writers of the common formats, one file each; the
// choice between them (by the file's signature, or for Targa, which has
// none, by the extension) is ImageCodecs.cpp's. Each reader returns
// nullptr for a kind of image it leaves to the general library.

#include <memory>
#include <string>

#include "cli/ImageFormats.h"

namespace mvs::cli {

// `reader` once its Open() has taken the file; nullptr when it leaves the
// file to the general library.
template <class Reader>
std::unique_ptr<ImageFileReader> Taken(std::unique_ptr<Reader> reader) {
    if (!reader->Open()) {
        return nullptr;
    }
    return reader;
}

std::unique_ptr<ImageFileReader> OpenPng(const std::string& path);
std::unique_ptr<ImageFileReader> OpenTarga(const std::string& path);
std::unique_ptr<ImageFileReader> OpenJpeg(const std::string& path);
std::unique_ptr<ImageFileReader> OpenTiff(const std::string& path);
std::unique_ptr<ImageFileReader> OpenExr(const std::string& path);

std::unique_ptr<ImageFileWriter> CreatePng(const PictureShape& rows, ChannelType stored,
                                           const WriteSettings& settings, CheckedFile& file);
std::unique_ptr<ImageFileWriter> CreateTarga(const PictureShape& rows, ChannelType stored,
                                             const WriteSettings& settings, CheckedFile& file);
std::unique_ptr<ImageFileWriter> CreateJpeg(const PictureShape& rows, ChannelType stored,
                                            const WriteSettings& settings, CheckedFile& file);
std::unique_ptr<ImageFileWriter> CreateTiff(const PictureShape& rows, ChannelType stored,
                                            const WriteSettings& settings, CheckedFile& file);
std::unique_ptr<ImageFileWriter> CreateExr(const PictureShape& rows, ChannelType stored,
                                           const WriteSettings& settings, CheckedFile& file);

}  // namespace mvs::cli
