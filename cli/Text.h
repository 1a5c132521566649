#pragma once
// Message formatting for the tool, in {} style, through OpenImageIO's
// bundled fmt (the compiler's library has no std::format yet).

#include <string>

#include <OpenImageIO/strutil.h>

namespace mvs::cli {

template <class... Args>
std::string Format(const char* pattern, const Args&... args) {
    return OIIO::Strutil::fmt::format(pattern, args...);
}

}  // namespace mvs::cli
