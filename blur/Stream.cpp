#include "blur/Passes.h"

#include <cstdint>
#include <cstring>

#include "blur/ZeroedMemory.h"

namespace mvs::passes {
namespace {

// A streamed blur's memory for one worker: its ring and the two tap lists
// of the columns.
struct StreamScratch {
    float* ring;
    TapLists lists;  // a run of interior pairs lists at most every row of the ring
};

std::size_t StreamScratchBytes(std::int64_t ringRows, std::int64_t width, std::size_t terms) {
    return Aligned(static_cast<std::size_t>(ringRows * width) * sizeof(float)) +
           2 * (Aligned(terms * sizeof(float)) + Aligned(terms * sizeof(const float*))) +
           Aligned(static_cast<std::size_t>(ringRows) * sizeof(const float*));
}

// Band b's rows, and the runs of them its neighbours read: the first taps
// rows (for the band above) and the last taps rows (for the band below),
// which overlap in a band of fewer than 2 x taps rows.
struct Band {
    std::int32_t begin, end;
    std::int32_t topEnd, bottomBegin;
};

Band BandOf(const BlurJob& job, std::int32_t b) {
    const std::int32_t rows = job.stages[0].linesPerBlock;
    const std::int32_t taps = job.stages[1].taps;
    Band band{};
    band.begin = b * rows;
    band.end = job.field.height - band.begin < rows ? job.field.height : band.begin + rows;
    band.topEnd = band.end - band.begin < taps ? band.end : band.begin + taps;
    band.bottomBegin = band.end - band.begin < taps ? band.begin : band.end - taps;
    return band;
}

// Where the rows-blurred row y of band b is kept for its neighbours: 2 x
// taps rows a band, the top run first.
float* SavedRow(const BlurJob& job, std::int32_t b, std::int32_t y, bool bottom) {
    const Band band = BandOf(job, b);
    const std::int32_t taps = job.stages[1].taps;
    const std::int32_t slot = bottom ? taps + (y - band.bottomBegin) : y - band.begin;
    return job.saved + (static_cast<std::ptrdiff_t>(b) * 2 * taps + slot) * job.field.width;
}

// One of band b's two kept runs, as where the rows pass writes them.
struct KeptRun {
    const BlurJob* job;
    std::int32_t b;
    bool bottom;
};

float* KeptRow(const void* context, std::int32_t y) noexcept {
    const auto& run = *static_cast<const KeptRun*>(context);
    return SavedRow(*run.job, run.b, y, run.bottom);
}

float* RingRow(const void* context, std::int32_t y) noexcept {
    return static_cast<const Ring*>(context)->Row(y);
}

StreamScratch StreamScratchOf(const BlurJob& job, std::int32_t worker) {
    Carver carve{job.streamScratch + job.streamScratchBytes * static_cast<std::size_t>(worker)};
    const std::size_t terms = TermCount(job.stages[1]);
    StreamScratch scratch{};
    scratch.ring = reinterpret_cast<float*>(carve.Take(static_cast<std::size_t>(job.ringRows) *
                                                       static_cast<std::size_t>(job.field.width) *
                                                       sizeof(float)));
    scratch.lists.weights = reinterpret_cast<float*>(carve.Take(terms * sizeof(float)));
    scratch.lists.sources =
        reinterpret_cast<const float**>(carve.Take(terms * sizeof(const float*)));
    scratch.lists.pairWeights = reinterpret_cast<float*>(carve.Take(terms * sizeof(float)));
    scratch.lists.pairSources =
        reinterpret_cast<const float**>(carve.Take(terms * sizeof(const float*)));
    scratch.lists.rowList = reinterpret_cast<const float**>(
        carve.Take(static_cast<std::size_t>(job.ringRows) * sizeof(const float*)));
    return scratch;
}

}  // namespace

// First stage of a banded stream: a band's runs its neighbours read, blurred
// along the rows while the field still holds them.
void SaveBandEdges(const BlurJob& job, std::int32_t b, const Scratch& scratch) noexcept {
    const Band band = BandOf(job, b);
    const std::int32_t bands = job.stages[0].blocks;
    if (b > 0) {
        const KeptRun top{&job, b, false};
        BlurRowRun(job, scratch, band.begin, band.topEnd, {&KeptRow, &top});
    }
    if (b + 1 < bands) {
        const KeptRun bottom{&job, b, true};
        BlurRowRun(job, scratch, band.bottomBegin, band.end, {&KeptRow, &bottom});
    }
}

// Rows and columns in one walk down a band: its own rows are blurred along
// a group at a time into the ring, its neighbours' rows within reach come
// from what they saved, and every output row whose vertical taps are all in
// the ring is convolved from it straight into the field, two at a time. The
// band writes only its own rows and reads only its own rows of the field,
// each before it is written.
void StreamBand(const BlurJob& job, std::int32_t b, const Scratch& rowScratch,
                std::int32_t worker) noexcept {
    const StreamScratch scratch = StreamScratchOf(job, worker);
    const WorldView<float>& field = job.field;
    const BlurStage& columns = job.stages[1];
    const std::int32_t taps = columns.taps;
    const std::int32_t height = field.height;
    const std::int32_t last = height - 1;
    const std::int32_t bandRows = job.stages[0].linesPerBlock;
    const Band band = BandOf(job, b);
    // Every row the columns read is in the ring; the outputs go to the
    // field, whose rows are a whole number of floats apart.
    StripRows rows{{scratch.ring, job.ringRows, field.width},
                   reinterpret_cast<float*>(field.data),
                   static_cast<std::ptrdiff_t>(field.rowBytes >> 2),
                   last};
    Ring& ring = rows.ring;
    const auto ringRow = [&ring](std::int32_t y) { return ring.Row(y); };
    const std::size_t rowBytes = static_cast<std::size_t>(field.width) * sizeof(float);
    std::int32_t next = band.begin;
    // Every output row of the band whose vertical taps are in: rows up to
    // newest have entered the ring.
    const auto emit = [&](std::int32_t newest) {
        std::int32_t ready = newest == last ? last : newest - taps;
        ready = ready < band.end - 1 ? ready : band.end - 1;
        if (next <= ready) {
            ring.Anchor(next);
            ConvolveRows(job, columns, scratch.lists, rows, next, ready + 1, height, field.width);
            next = ready + 1;
        }
    };
    const std::int32_t above = band.begin - taps > 0 ? band.begin - taps : 0;
    const std::int32_t below = band.end + taps < height ? band.end + taps : height;
    for (std::int32_t y = above; y < band.begin; ++y) {
        ring.Anchor(y);
        std::memcpy(ringRow(y), SavedRow(job, y / bandRows, y, true), rowBytes);
    }
    for (std::int32_t group = band.begin; group < band.end; group += kStreamGroup) {
        const std::int32_t end = band.end - group < kStreamGroup ? band.end : group + kStreamGroup;
        ring.Anchor(group);
        BlurRowRun(job, rowScratch, group, end, {&RingRow, &ring});
        emit(end - 1);
    }
    // The rows below come in as many at a time as the ring holds beside
    // the rows the outstanding outputs read, so that those outputs still go
    // out in pairs.
    for (std::int32_t y = band.end; y < below; ++y) {
        if (y - (next - taps) >= job.ringRows) {
            emit(y - 1);
        }
        ring.Anchor(y);
        std::memcpy(ringRow(y), SavedRow(job, y / bandRows, y, false), rowBytes);
    }
    if (below > band.end) {
        emit(below - 1);
    }
}

// Both passes run, over rows a whole number of floats apart, with vertical
// taps short enough for the ring and, with several bands, bands of at least
// 2 x taps rows so that the rows they share stay a small part of the field.
void PlanStream(BlurJob& job) noexcept {
    const BlurStage& rows = job.stages[0];
    const BlurStage& columns = job.stages[1];
    if (rows.blocks == 0 || columns.blocks == 0 || job.field.rowBytes % 4 != 0) {
        return;
    }
    const std::int64_t width = job.field.width;
    const std::int64_t ringRows = kStreamGroup + 2 * static_cast<std::int64_t>(columns.taps) + 1;
    if (ringRows * width > kMaxBlurStreamFloats ||
        (rows.blocks > 1 && rows.linesPerBlock < 2 * columns.taps)) {
        return;
    }
    // Many workers' rings together spill from the cache they share, and the
    // two passes, each a plain sweep, then go faster (4K field: 2.2 against
    // 2.7 ms at radius 2.5 on 15 workers, 3.2 against 6.4 ms at radius 10;
    // streaming wins up to 11 and 6 workers).
    if (rows.workers > 1 && ringRows * width * rows.workers > kMaxBlurSharedStreamFloats) {
        return;
    }
    if (job.workers == 1) {
        // One worker: one band, nothing to share.
        job.stages[0].linesPerBlock = job.field.height;
        job.stages[0].blocks = 1;
    }
    const std::int32_t workers = rows.workers;
    const std::size_t terms = TermCount(columns);
    const std::size_t scratchBytes = StreamScratchBytes(ringRows, width, terms);
    const std::size_t savedBytes = rows.blocks > 1
                                       ? Aligned(static_cast<std::size_t>(rows.blocks) * 2 *
                                                 static_cast<std::size_t>(columns.taps) *
                                                 static_cast<std::size_t>(width) * sizeof(float))
                                       : 0;
    job.streamMemory =
        AllocateZeroed(kAlignment + savedBytes + scratchBytes * static_cast<std::size_t>(workers));
    if (job.streamMemory == nullptr) {
        return;  // the two passes need no more than they already have
    }
    auto* const base =
        reinterpret_cast<std::byte*>(Aligned(reinterpret_cast<std::uintptr_t>(job.streamMemory)));
    job.saved = reinterpret_cast<float*>(base);
    job.streamScratch = base + savedBytes;
    job.streamScratchBytes = scratchBytes;
    job.ringRows = static_cast<std::int32_t>(ringRows);
    job.streamed = true;
    // Stage 0 saves the shared rows (nothing to share with one band), stage
    // 1 streams the bands; both on the rows' workers.
    const std::int32_t bands = rows.blocks;
    job.stages[0].blocks = bands > 1 ? bands : 0;
    job.stages[1].blocks = bands;
    job.stages[1].workers = workers;
}

}  // namespace mvs::passes
