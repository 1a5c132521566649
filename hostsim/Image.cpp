// Images the stand-in owns and lends to the module as worlds.

#include "hostsim/Image.h"

#include <cstring>
#include <utility>

#include "host/WorldView.h"
#include "hostsim/Error.h"

namespace hostsim {
namespace {

// Offset of the world's data pointer into its storage, to rebind a copy.
template <class Storage>
std::ptrdiff_t DataOffset(const EffectWorld& world, const Storage& storage) {
    // A world without pixels has no position to measure. Past this check the subtraction relies on
    // data pointing into this same storage.
    if (world.data == nullptr) {
        return 0;
    }
    return static_cast<const std::byte*>(world.data) - storage.data();
}

}  // namespace

Image::Image(std::int32_t width, std::int32_t height, bool deep, std::int32_t paddingBytes,
             bool bottomUp)
    : Image(width, height, deep, paddingBytes, bottomUp, true) {}

Image::Image(std::int32_t width, std::int32_t height, bool deep, Unzeroed)
    : Image(width, height, deep, 0, false, false) {}

// Both public constructors end here. Negative sizes are refused first, but a width or height of 0
// is accepted.
Image::Image(std::int32_t width, std::int32_t height, bool deep, std::int32_t paddingBytes,
             bool bottomUp, bool zeroed) {
    if (width < 0 || height < 0 || paddingBytes < 0) {
        throw Error("Image: negative width, height or padding");
    }
    const std::int32_t pixelSize = deep ? 8 : 4;
    // Worked out in 64 bits so that the limit below sees the true length: a deep row of
    // 600,000,000 pixels takes 4,800,000,000 bytes, which would wrap in 32 bits.
    const std::int64_t stride = static_cast<std::int64_t>(width) * pixelSize + paddingBytes;
    // rowBytes holds 32 bits, and a stride within this limit also fits when it is negated for a
    // bottom-up image.
    if (stride > INT32_MAX) {
        throw Error("Image: row too long");
    }
    // At least one byte, so even an empty image has a data pointer.
    const auto bytes = static_cast<std::size_t>(stride * height) + 1;
    if (zeroed) {
        storage_.assign(bytes, std::byte{0});
    } else {
        // Unfilled constructs the added bytes without giving them a value, so this resize makes no
        // pass over the memory, unlike the assign above.
        storage_.resize(bytes);
    }
    world_.flags = deep ? WorldFlagDeep : 0u;
    world_.width = width;
    world_.height = height;
    // With 10 x 3 pixels at 8 bits and 4 bytes of padding the stride is 44. Bottom-up, data starts
    // at byte 88 and rowBytes is -44, so row 2 lies at byte 0.
    world_.rowBytes = static_cast<std::int32_t>(bottomUp ? -stride : stride);
    // Bottom-up: the top row is the last one in memory.
    const std::int64_t topRow = bottomUp && height > 0 ? stride * (height - 1) : 0;
    world_.data = storage_.data() + topRow;
}

// The copied world still points into the other image's buffer. The same offset is applied to the
// new buffer, which also keeps a bottom-up image starting at its last row in memory.
Image::Image(const Image& other) : storage_(other.storage_), world_(other.world_) {
    if (other.world_.data != nullptr) {
        world_.data = storage_.data() + DataOffset(other.world_, other.storage_);
    }
}

Image& Image::operator=(const Image& other) {
    if (this != &other) {
        // The copy is made before anything here changes, so a failed allocation leaves this image
        // as it was.
        Image copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The vector's buffer moves with it, so the world's pointer stays valid.
Image::Image(Image&& other) noexcept
    : storage_(std::move(other.storage_)), world_(std::exchange(other.world_, EffectWorld{})) {
    other.storage_.clear();
}

Image& Image::operator=(Image&& other) noexcept {
    if (this != &other) {
        storage_ = std::move(other.storage_);
        // The exchange takes over the world and leaves the other image 0 x 0 with null data.
        world_ = std::exchange(other.world_, EffectWorld{});
        other.storage_.clear();
    }
    return *this;
}

Pixel8& Image::At8(std::int32_t x, std::int32_t y) {
    return WorldView<Pixel8>::Of(world_).At(x, y);
}

const Pixel8& Image::At8(std::int32_t x, std::int32_t y) const {
    return WorldView<const Pixel8>::Of(world_).At(x, y);
}

Pixel16& Image::At16(std::int32_t x, std::int32_t y) {
    return WorldView<Pixel16>::Of(world_).At(x, y);
}

const Pixel16& Image::At16(std::int32_t x, std::int32_t y) const {
    return WorldView<const Pixel16>::Of(world_).At(x, y);
}

std::vector<std::uint16_t> Image::Channels() const {
    std::vector<std::uint16_t> channels;
    // Each factor is widened before multiplying, as 40000 x 40000 pixels alone would overflow 32
    // bits.
    channels.reserve(static_cast<std::size_t>(Width()) * static_cast<std::size_t>(Height()) * 4);
    for (std::int32_t y = 0; y < Height(); ++y) {
        for (std::int32_t x = 0; x < Width(); ++x) {
            if (Deep()) {
                const Pixel16& p = At16(x, y);
                channels.insert(channels.end(), {p.alpha, p.red, p.green, p.blue});
            } else {
                const Pixel8& p = At8(x, y);
                channels.insert(channels.end(), {p.alpha, p.red, p.green, p.blue});
            }
        }
    }
    return channels;
}

void Image::Clear() {
    // An image that was never given a size, or was moved from, has no buffer for memset. Otherwise
    // the whole buffer is cleared, row padding included.
    if (!storage_.empty()) {
        std::memset(storage_.data(), 0, storage_.size());
    }
}

}  // namespace hostsim
