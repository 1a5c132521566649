#pragma once
// Chunk movies of one sequence, rendered apart (sequence --range, a
// machine each), joined into one movie by copying their packets: nothing
// is decoded or encoded again.

#include <cstdint>
#include <string>
#include <vector>

namespace mvs::cli {

struct JoinedMovie {
    int chunks = 0;
    std::int32_t frames = 0;  // the whole sequence's, 0..frames-1
    std::string codec;        // of the video, "ffv1"
};

// Joins chunks, in the order of the frames they record, into out (its
// container chosen by its extension), under a temporary name renamed into
// place when complete. Before anything is written, refuses chunks that do
// not fit together (another codec, size, rate, pixel format, codec set-up
// or set of streams), that leave frames of the sequence out or hold one
// twice, or that record no frames, each time naming the file; throws
// Failure.
JoinedMovie JoinMovies(const std::vector<std::string>& chunks, const std::string& out);

}  // namespace mvs::cli
