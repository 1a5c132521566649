/*
 * Chooses the codec for an image file. Reading goes by the file's first bytes, with the extension
 * as a fallback for Targa; writing goes by the extension alone, through one table that gives both
 * the format's description and its creator. A nullptr result means that no codec here takes the
 * file.
 */
#include "cli/ImageCodecs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace mvs::cli {
namespace {

// A dot before the last slash belongs to a directory, so "v1.2/frame" has no extension, while
// "v1.2/Frame.TIF" gives "tif". The lambda takes unsigned char because tolower is undefined for
// negative values.
std::string LowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

using Opener = std::unique_ptr<ImageFileReader> (*)(const std::string&);
using Creator = std::unique_ptr<ImageFileWriter> (*)(const PictureShape&, ChannelType,
                                                     const WriteSettings&, CheckedFile&);

struct Signature {
    std::string_view bytes;
    Opener open;
};

// Lengths are explicit because the TIFF signatures contain a zero byte, where a plain string would
// end: "MM\0*" would shrink to "MM".
constexpr std::array kSignatures = {
    Signature{{"\x89PNG\r\n\x1A\n", 8}, OpenPng},
    Signature{{"\xFF\xD8\xFF", 3}, OpenJpeg},
    Signature{{"II*\0", 4}, OpenTiff},
    Signature{{"MM\0*", 4}, OpenTiff},
    Signature{{"\x76\x2F\x31\x01", 4}, OpenExr},
};

struct Written {
    std::string_view extension;
    OutputFormat format;
    Creator create;
};

// Named as the general library names them, which messages quote.
constexpr std::array kWritten = {
    Written{"png", {"png", true}, CreatePng},     Written{"tga", {"targa", true}, CreateTarga},
    Written{"jpg", {"jpeg", false}, CreateJpeg},  Written{"jpeg", {"jpeg", false}, CreateJpeg},
    Written{"tif", {"tiff", true}, CreateTiff},   Written{"tiff", {"tiff", true}, CreateTiff},
    Written{"exr", {"openexr", true}, CreateExr},
};

// The result points into the constant table, so it stays valid for the whole run and is not the
// caller's to free.
const Written* WrittenAs(const std::string& path) {
    const std::string extension = LowerExtension(path);
    for (const Written& written : kWritten) {
        if (written.extension == extension) {
            return &written;
        }
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<ImageFileReader> OpenCommonImage(const std::string& path) {
    // Anything but a regular file (a pipe would block here), or one that
    // does not open, is left to the general path, which says why.
    std::error_code error;
    // With the error argument a failed lookup returns false instead of throwing.
    if (!std::filesystem::is_regular_file(path, error)) {
        return nullptr;
    }
    // Eight bytes hold the longest signature, PNG's. If the file does not open, got stays 0 and no
    // signature can match.
    char head[8] = {};
    std::size_t got = 0;
    if (std::FILE* file = std::fopen(path.c_str(), "rbe")) {
        got = std::fread(head, 1, sizeof head, file);
        std::fclose(file);
    }
    for (const Signature& signature : kSignatures) {
        if (got >= signature.bytes.size() &&
            std::memcmp(head, signature.bytes.data(), signature.bytes.size()) == 0) {
            // The first match is final, even when the opener returns nullptr: a PNG named .tga is
            // never tried as Targa.
            return signature.open(path);
        }
    }
    // Targa has no signature of its own.
    if (LowerExtension(path) == "tga") {
        return OpenTarga(path);
    }
    return nullptr;
}

const OutputFormat* CommonOutputFormat(const std::string& path) {
    const Written* written = WrittenAs(path);
    return written != nullptr ? &written->format : nullptr;
}

// The path only selects the creator; the creator itself is handed the checked file, not the name.
std::unique_ptr<ImageFileWriter> CreateCommonImage(const std::string& path,
                                                   const PictureShape& rows, ChannelType stored,
                                                   const WriteSettings& settings,
                                                   CheckedFile& file) {
    const Written* written = WrittenAs(path);
    return written != nullptr ? written->create(rows, stored, settings, file) : nullptr;
}

}  // namespace mvs::cli
