#pragma once
// The one way the common formats' readers are opened: a reader made for
// the file, kept when its Open() takes the kind of image, else nullptr so
// that the general library reads the file.

#include <memory>
#include <string>

#include "cli/ImageFormats.h"

namespace mvs::cli {

template <class Reader>
std::unique_ptr<ImageFileReader> ReaderIfOpened(const std::string& path) {
    auto reader = std::make_unique<Reader>(path);
    if (!reader->Open()) {
        return nullptr;
    }
    return reader;
}

}  // namespace mvs::cli
