#pragma once
// Which names are movies, told from the name alone: the command line needs
// it before any movie library is loaded.

#include <string>

namespace mvs::cli {

// Whether the extension names a movie container rather than an image.
bool IsMovieName(const std::string& path);

}  // namespace mvs::cli
