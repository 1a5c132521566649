#pragma once
// The small value syntaxes the options use (ratios, keys in frames, seconds
// or timecode, frame ranges, colours, sizes). Each parser throws Failure
// with a message naming the option.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/Jobs.h"

namespace mvs::cli {

// "N/D" or "N", both positive.
Fraction ParseFraction(std::string_view text, std::string_view option);
// "NX/DX,NY/DY", or one ratio for both directions.
std::pair<Fraction, Fraction> ParseDownsample(std::string_view text);
// "KEY:PCT,KEY:PCT,..." with frames strictly increasing. A key is a frame
// number, seconds ("1.5s", rounded to the nearest frame at fps) or a
// timecode HH:MM:SS:FF (FF counted at the rate rounded to a whole number).
std::vector<FrameKey> ParseKeys(std::string_view text, Fraction fps = {24, 1});
// "A-B" or "A", inside 0..frames-1.
FrameRange ParseRange(std::string_view text, std::int32_t frames);
// "#rrggbb", "#rgb" or a colour name.
Colour ParseColour(std::string_view text);
// "WxH", both positive.
std::pair<int, int> ParseSize(std::string_view text, std::string_view option);

// The choice closest to text when it is close enough to be a slip (a
// prefix of one choice, or one or two letters off), else empty.
std::string ClosestName(std::string_view text, const std::vector<std::string>& choices);
// ", did you mean 'NAME'?" or nothing.
std::string DidYouMean(std::string_view text, const std::vector<std::string>& choices);

// Whole-number parse of all of text.
bool ParseWhole(std::string_view text, std::int32_t& value);
// A finite number, all of text.
bool ParseNumber(std::string_view text, double& value);
// Any number, all of text, nan and the infinities included.
bool ParseAnyNumber(std::string_view text, double& value);
// The fields of text between separators, empty ones included; an empty
// text is one empty field.
std::vector<std::string_view> Split(std::string_view text, char separator);

}  // namespace mvs::cli
