#include "cli/FramePattern.h"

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
            ParseWhole(std::string_view(text_).substr(percent + 1, end - percent - 1), width);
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
}

std::string FramePattern::At(std::int32_t frame) const {
    const std::string digits =
        std::to_string(frame < 0 ? -static_cast<std::int64_t>(frame) : frame);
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

}  // namespace mvs::cli
