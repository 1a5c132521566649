/*
 * Tells a movie by its name's extension alone, looked up in a fixed list, without opening the
 * file.
 */
#include "cli/MovieNames.h"

#include <filesystem>

#include "cli/Text.h"

namespace mvs::cli {

bool IsMovieName(const std::string& path) {
    // A leading dot starts no extension, so a file named just ".mp4" matches nothing.
    const std::string extension = Lower(std::filesystem::path(path).extension().string());
    static const char* const kMovies[] = {".mp4", ".mov", ".mkv",  ".webm", ".avi",  ".m4v",
                                          ".mxf", ".mpg", ".mpeg", ".ts",   ".m2ts", ".flv",
                                          ".ogv", ".wmv", ".3gp",  ".y4m",  ".nut"};
    for (const char* movie : kMovies) {
        if (extension == movie) {
            return true;
        }
    }
    return false;
}

}  // namespace mvs::cli
