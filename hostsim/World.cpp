// World checks, and the copy and fill the utility callbacks perform.

#include "hostsim/World.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "host/PixelTraits.h"
#include "host/WorldView.h"

namespace hostsim::detail {
namespace {

Pixel16 Widened(const Pixel8& p) {
    return {WidenChannel(p.alpha), WidenChannel(p.red), WidenChannel(p.green),
            WidenChannel(p.blue)};
}

Pixel8 Narrowed(const Pixel16& p) {
    return {NarrowChannel(p.alpha), NarrowChannel(p.red), NarrowChannel(p.green),
            NarrowChannel(p.blue)};
}

Pixel16 Converted(const Pixel8& p, Pixel16) {
    return Widened(p);
}
Pixel8 Converted(const Pixel16& p, Pixel8) {
    return Narrowed(p);
}

bool IsDeep(const EffectWorld& world) {
    return (world.flags & WorldFlagDeep) != 0;
}

// Work a thread takes at a time: big enough that sharing it out costs
// little beside it, small enough that a 4K frame makes blocks for every
// thread of a large machine.
constexpr std::size_t kBlockBytes = 256 * 1024;

// Calls fn(top, bottom) for blocks of rows covering [0, rows), each about
// kBlockBytes of rows rowBytes long, shared out over pool; a pool without
// workers gets all rows at once, which lets a large copy or clear take the
// C library's path for large blocks.
template <typename Fn>
void ForRowBlocks(WorkerPool& pool, std::int32_t rows, std::size_t rowBytes, Fn fn) {
    if (pool.Workers() == 0) {
        fn(0, rows);
        return;
    }
    const auto perBlock = static_cast<std::int32_t>(std::clamp<std::size_t>(
        kBlockBytes / std::max<std::size_t>(rowBytes, 1), 1, static_cast<std::size_t>(rows)));
    const std::int32_t blocks = (rows + perBlock - 1) / perBlock;
    pool.ForEachRow(blocks, [&](std::int32_t block) {
        fn(block * perBlock, std::min(rows, (block + 1) * perBlock));
        return ErrorCode{ErrNone};
    });
}

// The lowest address of rows [top, bottom), whichever way up they lie.
template <typename Byte>
Byte* LowestRow(const WorldView<Byte>& view, std::int32_t top, std::int32_t bottom) {
    return std::min(view.Row(top), view.Row(bottom - 1), std::less<>{});
}

// Whether rows [0, height) of two worlds, rowLength bytes a row, share any
// byte. std::less: the worlds need not be parts of one object.
bool RowsOverlap(const EffectWorld& a, const EffectWorld& b, std::int32_t height,
                 std::size_t rowLength) {
    const auto first = [&](const EffectWorld& world) {
        return LowestRow(WorldView<const std::byte>::Of(world), 0, height);
    };
    const auto end = [&](const EffectWorld& world) {
        const auto view = WorldView<const std::byte>::Of(world);
        return std::max(view.Row(0), view.Row(height - 1), std::less<>{}) + rowLength;
    };
    const std::less<> before;
    return before(first(a), end(b)) && before(first(b), end(a));
}

// Rows that follow one another without a gap, up or down, are one block.
bool RowsTouch(const EffectWorld& world, std::size_t rowLength) {
    return static_cast<std::size_t>(std::llabs(world.rowBytes)) == rowLength;
}

// One depth into the other, pixel by pixel, over width x height.
template <typename From, typename To>
void CopyConverted(WorkerPool& pool, const EffectWorld& src, EffectWorld& dst, std::int32_t width,
                   std::int32_t height) {
    const auto from = WorldView<const From>::Of(src);
    const auto to = WorldView<To>::Of(dst);
    ForRowBlocks(pool, height, static_cast<std::size_t>(width) * sizeof(To),
                 [&](std::int32_t top, std::int32_t bottom) {
                     for (std::int32_t y = top; y < bottom; ++y) {
                         const From* const in = from.Row(y);
                         To* const out = to.Row(y);
                         for (std::int32_t x = 0; x < width; ++x) {
                             out[x] = Converted(in[x], To{});
                         }
                     }
                 });
}

template <typename Pixel>
void FillArea(WorkerPool& pool, EffectWorld& world, const Pixel& color, const Rect& area) {
    const auto view = WorldView<Pixel>::Of(world);
    const std::int32_t width = area.right - area.left;
    ForRowBlocks(pool, area.bottom - area.top, static_cast<std::size_t>(width) * sizeof(Pixel),
                 [&](std::int32_t top, std::int32_t bottom) {
                     for (std::int32_t y = area.top + top; y < area.top + bottom; ++y) {
                         std::fill_n(view.Row(y) + area.left, width, color);
                     }
                 });
}

}  // namespace

std::int32_t PixelSize(const EffectWorld& world) {
    return IsDeep(world) ? static_cast<std::int32_t>(sizeof(Pixel16))
                         : static_cast<std::int32_t>(sizeof(Pixel8));
}

bool Usable(const EffectWorld* world) {
    if (world == nullptr || world->width < 0 || world->height < 0) {
        return false;
    }
    if (world->width == 0 || world->height == 0) {
        return true;
    }
    const std::int64_t rowLength = static_cast<std::int64_t>(world->width) * PixelSize(*world);
    return world->data != nullptr &&
           (world->height == 1 || std::llabs(world->rowBytes) >= rowLength);
}

void CopyOverlap(WorkerPool& pool, const EffectWorld& src, EffectWorld& dst) {
    const std::int32_t width = std::min(src.width, dst.width);
    const std::int32_t height = std::min(src.height, dst.height);
    if (width <= 0 || height <= 0 || src.data == dst.data) {
        return;
    }
    if (IsDeep(src) == IsDeep(dst)) {
        const auto from = WorldView<const std::byte>::Of(src);
        const auto to = WorldView<std::byte>::Of(dst);
        const auto rowLength =
            static_cast<std::size_t>(width) * static_cast<std::size_t>(PixelSize(src));
        // Worlds that share memory are copied row after row on one thread,
        // memmove within each row, as rows copied at once could overwrite
        // rows not read yet.
        if (RowsOverlap(src, dst, height, rowLength)) {
            for (std::int32_t y = 0; y < height; ++y) {
                std::memmove(to.Row(y), from.Row(y), rowLength);
            }
            return;
        }
        // Packed rows laid out alike are one block of memory in both.
        const bool asOneBlock = src.rowBytes == dst.rowBytes && RowsTouch(src, rowLength);
        ForRowBlocks(pool, height, rowLength, [&](std::int32_t top, std::int32_t bottom) {
            if (asOneBlock) {
                std::memcpy(LowestRow(to, top, bottom), LowestRow(from, top, bottom),
                            rowLength * static_cast<std::size_t>(bottom - top));
                return;
            }
            for (std::int32_t y = top; y < bottom; ++y) {
                std::memcpy(to.Row(y), from.Row(y), rowLength);
            }
        });
    } else if (IsDeep(dst)) {
        CopyConverted<Pixel8, Pixel16>(pool, src, dst, width, height);
    } else {
        CopyConverted<Pixel16, Pixel8>(pool, src, dst, width, height);
    }
}

void Fill(WorkerPool& pool, EffectWorld& world, const Pixel8& color, const Rect* rect) {
    Rect area{0, 0, world.width, world.height};
    if (rect != nullptr) {
        area = {std::max(rect->left, 0), std::max(rect->top, 0), std::min(rect->right, world.width),
                std::min(rect->bottom, world.height)};
    }
    if (area.right <= area.left || area.bottom <= area.top) {
        return;
    }
    if (IsDeep(world)) {
        FillArea(pool, world, Widened(color), area);
    } else {
        FillArea(pool, world, color, area);
    }
}

void ClearRows(WorkerPool& pool, EffectWorld& world) {
    if (world.width <= 0 || world.height <= 0) {
        return;
    }
    const auto view = WorldView<std::byte>::Of(world);
    // A one-row world may have any stride; others are at least a row apart.
    const auto rowLength = std::max(
        static_cast<std::size_t>(std::llabs(world.rowBytes)),
        static_cast<std::size_t>(world.width) * static_cast<std::size_t>(PixelSize(world)));
    // Each row owns rowLength bytes and the next row starts there (above or
    // below): a block of rows is one span.
    ForRowBlocks(pool, world.height, rowLength, [&](std::int32_t top, std::int32_t bottom) {
        std::memset(LowestRow(view, top, bottom), 0,
                    rowLength * static_cast<std::size_t>(bottom - top));
    });
}

void FillBytes(WorkerPool& pool, std::byte* data, std::size_t size, std::byte value) {
    // Worlds are capped far below 2^31 blocks of kBlockBytes.
    const auto blocks = static_cast<std::int32_t>((size + kBlockBytes - 1) / kBlockBytes);
    ForRowBlocks(pool, blocks, kBlockBytes, [&](std::int32_t top, std::int32_t bottom) {
        const std::size_t begin = static_cast<std::size_t>(top) * kBlockBytes;
        const std::size_t end = std::min(size, static_cast<std::size_t>(bottom) * kBlockBytes);
        std::memset(data + begin, static_cast<int>(value), end - begin);
    });
}

}  // namespace hostsim::detail
