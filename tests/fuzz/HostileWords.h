#pragma once
// One text, from a string of bytes, through one of the command-line tool's
// own parsers: the syntaxes of its option values, its frame patterns and
// its built-in maps, a map that parses drawn at a tiny size. A refusal in
// the tool's words is a clean answer; any other exception, an answer out of
// its bounds or a sanitizer report is a fault.
//
//   parser     u8, % the number of parsers: fraction, downsample, keys,
//              range, colour, size, frame pattern, map, near name
//   setting    u8: the rate of keys (% 4: 24, 30000/1001, 1/1, 2147483647/1),
//              the frames of a range (% 3: 1, 10, 2147483647), the size a
//              map is drawn at (1 + % 4 wide, 1 + / 4 % 4 high)
//   text       the rest, as is

#include <cstddef>
#include <cstdint>
#include <string>

namespace mvs::fuzz {

std::string RunHostileWords(const std::uint8_t* data, std::size_t size);

}  // namespace mvs::fuzz
