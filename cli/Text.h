#pragma once
// Message formatting for the tool, in {} style, through OpenImageIO's
// bundled fmt (the compiler's library has no std::format yet).

#include <string>
#include <string_view>

#include <OpenImageIO/strutil.h>

namespace mvs::cli {

template <class... Args>
std::string Format(const char* pattern, const Args&... args) {
    return OIIO::Strutil::fmt::format(pattern, args...);
}

// "1 frame", "2 frames": a count and its noun, plural unless the count is
// one; `plural` where the noun does not take an s.
template <class Number>
std::string Counted(Number count, std::string_view singular, std::string_view plural = {}) {
    std::string noun(count == 1 ? singular : plural.empty() ? singular : plural);
    if (count != 1 && plural.empty()) {
        noun += 's';
    }
    return Format("{} {}", count, noun);
}

}  // namespace mvs::cli
