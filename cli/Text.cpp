// Words in the tool's own syntax: plain ASCII, whatever the locale.

#include "cli/Text.h"

#include <algorithm>

namespace mvs::cli {
namespace {

// Compares against the letter ranges directly, so bytes of 128 and up, such as those of UTF-8
// text, pass through unchanged.
char LowerByte(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char UpperByte(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Takes a plain char, negative ones included, which std::isspace would not allow without a cast.
bool Space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), LowerByte);
    return lower;
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), UpperByte);
    return upper;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerByte(x) == LowerByte(y);
           });
}

bool StartsIgnoringCase(std::string_view text, std::string_view prefix) {
    // An empty prefix matches every text, an empty one too.
    return text.size() >= prefix.size() &&
           EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && Space(text[at])) {
            ++at;
        }
        const std::size_t start = at;
        while (at < text.size() && !Space(text[at])) {
            ++at;
        }
        // White space at the end of text leaves start at text.size(), and this test keeps that
        // from adding an empty word.
        if (at > start) {
            words.emplace_back(text.substr(start, at - start));
        }
    }
    return words;
}

// The views point into text, so its characters must outlive the result. With ',' as separator
// "a,,b" gives "a", "" and "b".
std::vector<std::string_view> Fields(std::string_view text, char separator) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, start)) {
        fields.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    // The rest after the last separator: empty for "a,", and the whole text when no separator was
    // found, so the result has at least one field.
    fields.push_back(text.substr(start));
    return fields;
}

std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            joined += separator;
        }
        joined += parts[i];
    }
    return joined;
}

}  // namespace mvs::cli
