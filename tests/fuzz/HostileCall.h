#pragma once
// One MainEntry call of the real module file through the host stand-in, with
// everything a host could get wrong taken from a string of bytes: the
// command, every parameter's raw value or keys, the worlds' sizes, depths,
// strides and memory, the times and rationals of InData, and host failures
// injected into any callback. The fuzzer drives it, and the corpus replay
// test runs the same inputs as regular tests.
//
// Bytes are read in a fixed order, one field after another; a string that
// runs out reads as zeros from there on, so every string is a valid call:
//
//   command        u8: 0-3 render, 4 about, 5 global setup, 6 parameter
//                  setup, 7 dynamic flags query, 8+ the next i32 as is
//   threads        u8: 1 + value % 3 threads share each pixel iteration (one
//                  stand-in host for each count)
//   per parameter  (1..9, as declared) u8 mode, then by mode % 3: 0 the default, 1 an
//                  i32 raw value, 2 a u8 count of keys (1..3), each i32 time,
//                  i32 scale, i32 value, then a u8 easing; for the layer
//                  parameter mode % 3 chooses no layer, the effect's own, or
//                  the layer image below
//   input          World: u8 width, u8 height (each % 18), u8 flags (bit 0
//                  deep, bit 1 bottom-up, bit 2 no pixel memory, bits 3-4
//                  padding / 8, bits 5 and 6 width and height made negative)
//   output         u8 shape: bit 0 its own size (else the input's), bit 1 its
//                  own depth (else the input's); then a World, of flags only
//                  when it takes the input's size
//   layer image    a World
//   time, step     i32 each, through Extreme below
//   scale          i32, any positive value
//   downsample x/y, pixel aspect  i32 numerator and u32 denominator, each
//                  through Extreme
//   faults         u8 count (% 4), each: u8 callback, u8 nth (1 + % 8), u8
//                  code (% 4: 77, 4, 516, -1); then u8 suite to refuse (% 4:
//                  none, world, 8-bit and 16-bit iteration) and, for one, a
//                  u8 code; then u8 scratch worlds (bit 0
//                  without memory, bits 1-2 and 3-4 how many pixels short
//                  of the width and height asked: 0, 1, 2 or 100)
//   about message  for the about command, u8 length, then that many bytes
//
// Extreme: a u8 selector; below 0x80 it picks one of a table of edge values
// (0, 1, -1, 2, the 32-bit limits, small numbers, 16.16 halves and wholes),
// otherwise the next 4 bytes are the raw value.

#include <cstddef>
#include <cstdint>
#include <string>

namespace mvs::fuzz {

// Runs one call; answers an empty string when the module returned a code
// and left nothing outstanding in the stand-in's accounts, else what went
// wrong. Sanitizer reports end the process on their own.
std::string RunHostileCall(const std::uint8_t* data, std::size_t size);

}  // namespace mvs::fuzz
