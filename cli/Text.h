#pragma once
// Message formatting for the tool, in {} style, through OpenImageIO's
// bundled fmt (the compiler's library has no std::format yet; that fmt is
// header-only, so the tool loads none of the library for it), and the few
// operations on words the tool's own syntax needs.

#include <string>
#include <string_view>
#include <vector>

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

// Letters A to Z and a to z in the other case; every other byte as it is.
std::string Lower(std::string_view text);
std::string Upper(std::string_view text);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool StartsIgnoringCase(std::string_view text, std::string_view prefix);

// The words of text between runs of white space; none for a blank text.
std::vector<std::string> Words(std::string_view text);
// The fields of text between separators, empty ones kept: one more than
// there are separators.
std::vector<std::string_view> Fields(std::string_view text, char separator);
std::string Joined(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace mvs::cli
