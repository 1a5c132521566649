#pragma once
// Where the C library keeps the pictures of the frames in flight.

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

// Asks the kernel for no transparent huge pages in this process. Encoders
// ask for them on their frames (x264 does); the kernel then zeroes 2 MB
// at each first touch, on the encoder's threads, however little of it the
// frame reads, and the zeroing alone took 5 processor-seconds of a 70 s
// 1080p H.264 movie job, more than the pages saved. Movie inputs and
// outputs call it as they are opened.
void DeclineHugePages();

// Gives the memory of freed frames back to the system. A job calls it as
// its last frame is done: the heaps keep every job's frames between
// frames (see main), and were they left to the exit, one thread would
// unmap them all in turn after the last frame, tens of milliseconds a
// run with a job on every core; given back here, each job unmaps its
// own while the others still render.
void ReturnFreedFrames();

// Gives the pages of every free block inside the heap back to the system,
// not only its top. An encoder allocates its own frames among the tool's
// for most of a movie (x264 reaches its full pipeline only some sixty
// frames in, and touches their pages later still), so the tool's freed
// frames leave holes between the encoder's blocks that the next frames,
// of other sizes, often do not fit: a 1920x1080 H.264 job held some
// 150 MB of such holes, and 270 MB once its renders ended, while the
// encoder still grew. An encoder that holds frames back calls it every
// few frames, and every movie's as its last frame is pushed; a hole taken
// again costs its page faults, so not after every frame.
void ReturnFreedPages();

// Whether the blocks are the C library's own (under a sanitizer they are
// its allocator's, and ReturnFreedPages gives nothing back).
bool HeapIsTheCLibrarys();

}  // namespace mvs::cli
