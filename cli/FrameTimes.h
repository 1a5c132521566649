#pragma once
// When a clip's frames show, and which of them an output of some rate
// shows at each of its frames: the one whose presentation interval holds
// the output frame's time, as editors conform clips of another rate.

#include <cstdint>
#include <vector>

#include "cli/Jobs.h"

namespace mvs::cli {

struct FrameTimes {
    // When each frame starts, in presentation order, in ticks of
    // tickNum / tickDen seconds, and when the last one ends.
    std::vector<std::int64_t> starts;
    std::int64_t end = 0;
    std::int64_t tickNum = 1, tickDen = 1;
};

// Whether the frames come at one rate: every interval within a tick of
// the mean, as a clock's rounding leaves them.
bool Steady(const FrameTimes& times);

// The frame shown at output frame k >= 0 at `rate`, the output's frame 0
// being frame `first`: the last frame to start at or before its time,
// rounded to the nearest tick (a container's clock rounds the frames'
// times to it). Past the end: the number of frames.
std::int64_t FrameAtOutput(const FrameTimes& times, std::int64_t first, Fraction rate,
                           std::int64_t k);

// How many output frames from 0 on start before the clip ends.
std::int64_t OutputFrames(const FrameTimes& times, std::int64_t first, Fraction rate);

}  // namespace mvs::cli
