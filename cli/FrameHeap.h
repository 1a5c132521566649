#pragma once
// Where the C library keeps the pictures of a movie job.

namespace mvs::cli {

// From then on, threads that first allocate share one heap. The tool keeps
// freed frames in the heap they came from for the next frame (see main);
// with a heap (arena) a thread, as the C library makes them, each job's
// heap keeps its own frames' worth, about 35 MB a job at 1920x1080, and a
// movie run's peak memory grew with --jobs though an encoder paces it.
// Shared, the jobs reuse one another's frames. Effective only while few
// threads have allocated (the library fixes its limit once it has eight
// heaps): movie inputs and outputs call it as they are opened, before the
// effect's threads start.
void ShareOneHeap();

}  // namespace mvs::cli
