#include "cli/FramePattern.h"

#include <charconv>

#include "cli/Jobs.h"
#include "cli/Syntax.h"
#include "cli/Text.h"

namespace mvs::cli {

FramePattern::FramePattern(std::string text) : text_(std::move(text)) {
    const std::size_t percent = text_.find('%');
    const std::size_t hash = text_.find('#');
    bool good = (percent == std::string::npos) != (hash == std::string::npos);
    if (good && percent != std::string::npos) {
        std::size_t end = percent + 1;
        while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') {
            ++end;
        }
        good = end < text_.size() && text_[end] == 'd' &&
               text_.find('%', percent + 1) == std::string::npos &&
               (end == percent + 1 || text_[percent + 1] == '0');
        start_ = percent;
        length_ = end + 1 - percent;
        if (good && end > percent + 1) {
            std::int32_t width = 0;
            if (!ParseWhole(std::string_view(text_).substr(percent + 1, end - percent - 1),
                            width) ||
                width > kMaxWidth) {
                width = kMaxWidth + 1;
            }
            width_ = width;
        }
    } else if (good) {
        const std::size_t end = text_.find_first_not_of('#', hash);
        good = end == std::string::npos || text_.find('#', end) == std::string::npos;
        start_ = hash;
        length_ = (end == std::string::npos ? text_.size() : end) - hash;
        width_ = static_cast<int>(length_);
    }
    if (!good) {
        throw UsageFailure(
            Format("'{}' needs exactly one frame number placeholder, %d, %04d or ####", text_));
    }
    // Refused here rather than when a name is made: a width of millions of
    // digits would fill the memory one name at a time.
    if (width_ > kMaxWidth) {
        throw UsageFailure(
            Format("'{}': the frame number's width is more than {}; pad it to 1..{} "
                   "digits",
                   text_, kMaxWidth, kMaxWidth));
    }
}

std::string FramePattern::At(std::int64_t frame) const {
    // A frame number is a 32-bit start plus a 32-bit count, so negating it
    // cannot overflow 64 bits.
    const std::string digits = std::to_string(frame < 0 ? -frame : frame);
    // Built by appending: inserting at the front trips a false -Wrestrict in g++ 12.
    std::string name = text_.substr(0, start_);
    if (frame < 0) {
        name.push_back('-');
    }
    if (digits.size() < static_cast<std::size_t>(width_)) {
        name.append(static_cast<std::size_t>(width_) - digits.size(), '0');
    }
    name.append(digits).append(text_, start_ + length_, std::string::npos);
    return name;
}

std::optional<std::int64_t> FramePattern::FrameOf(std::string_view text) const {
    const std::size_t tail = text_.size() - start_ - length_;
    if (text.size() <= start_ + tail || text.substr(0, start_) != text_.substr(0, start_) ||
        text.substr(text.size() - tail) != std::string_view(text_).substr(start_ + length_)) {
        return std::nullopt;
    }
    std::int64_t frame = 0;
    // Digits a frame number can have: a name that differs is not one At makes.
    const std::string_view digits = text.substr(start_, text.size() - start_ - tail);
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, frame);
    if (digits.size() > 19 || error != std::errc{} || stop != end || At(frame) != text) {
        return std::nullopt;
    }
    return frame;
}

}  // namespace mvs::cli
