#pragma once
// A file name with one frame number in it: printf's %d or %0Nd, or a run
// of N '#' for a number zero-padded to N digits.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mvs::cli {

class FramePattern {
public:
    // Widest zero padding taken: more digits than any frame number has.
    static constexpr int kMaxWidth = 32;

    // Throws Failure when text has no placeholder or more than one, or a
    // width above kMaxWidth.
    explicit FramePattern(std::string text);
    static bool Looks(std::string_view text) {
        return text.find_first_of("%#") != std::string_view::npos;
    }

    std::string At(std::int64_t frame) const;
    // The frame whose name text is, when it is one of the pattern's names.
    std::optional<std::int64_t> FrameOf(std::string_view text) const;
    const std::string& Text() const { return text_; }

private:
    std::string text_;
    std::size_t start_ = 0, length_ = 0;  // of the placeholder
    int width_ = 0;                       // zero-padded width
};

}  // namespace mvs::cli
