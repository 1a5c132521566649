#pragma once
// The small value syntaxes the options use (ratios, keys in frames, seconds
// or timecode, frame ranges, colours, sizes). Each parser throws Failure
// with a message naming the option.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/Jobs.h"

namespace mvs::cli {

// "N/D" or "N", both positive.
Fraction ParseFraction(std::string_view text, std::string_view option);
// A frame rate: "N/D", "N", the 1001 rates by their names 23.976, 29.97,
// 59.94 and 119.88 (24000/1001 ...), or another decimal as the ratio it
// writes (12.5 is 25/2).
Fraction ParseRate(std::string_view text, std::string_view option);
// A rate as people write it: "25", "29.97", "12000/7".
std::string RateText(Fraction fps);
// "NX/DX,NY/DY", or one ratio for both directions.
std::pair<Fraction, Fraction> ParseDownsample(std::string_view text);
// "KEY:PCT,KEY:PCT,..." with frames strictly increasing. A key is a
// time as TimeFrame reads it (a timecode's FF counted at the rate rounded
// to a whole number).
std::vector<FrameKey> ParseKeys(std::string_view text, Fraction fps = {24, 1});
// Where a time written in seconds or as a timecode falls, in frames at
// fps before rounding; nothing for a frame number or what is not a time.
std::optional<double> TimePlace(std::string_view text, Fraction fps);
// Keys on a run of `frames` frames ending at place `end` (default: the
// frames' end): one before frame 0 is refused (UsageFailure); the last,
// when written as a time exactly at the end (2s with --duration 2s), lands
// on the last frame, as an editor's does. Frame numbers stay as written.
std::vector<FrameKey> KeysOnFrames(std::vector<FrameKey> keys, std::int32_t frames,
                                   std::optional<double> end = std::nullopt);
// A time as a frame number at fps: frames ("48"), seconds ("1.5s", the
// nearest frame) or a timecode HH:MM:SS:FF, or HH:MM:SS;FF in drop-frame
// at 29.97, 59.94 and 119.88 fps (refused at other rates, with the
// reason). Nothing when the text is none of them; throws for a
// drop-frame timecode that is not one, naming the option.
std::optional<std::int32_t> TimeFrame(std::string_view text, Fraction fps, std::string_view option);
// TimeFrame, or UsageFailure naming the option.
std::int32_t ParseTime(std::string_view text, Fraction fps, std::string_view option);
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
