#pragma once
// A picture in memory, as the tool moves it between files, movies,
// compositing and the host's images: width × height pixels of a few
// channels of one type, rows `Stride()` bytes apart. The tool's own record,
// so that a job that reads and writes only the common formats never loads
// the general image library.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace mvs::cli {

// The channel types the tool keeps: the two integer types as stored, and
// float for every other (half floats are widened on reading).
enum class ChannelType : std::uint8_t { UInt8, UInt16, Float };

constexpr std::size_t BytesOf(ChannelType type) {
    return type == ChannelType::UInt8 ? 1 : type == ChannelType::UInt16 ? 2 : 4;
}

struct PictureShape {
    int width = 0, height = 0;
    int channels = 4;  // R, G, B, A; or R, G, B
    ChannelType type = ChannelType::UInt8;

    std::size_t PixelBytes() const { return static_cast<std::size_t>(channels) * BytesOf(type); }
    std::size_t RowBytes() const { return static_cast<std::size_t>(width) * PixelBytes(); }
    std::size_t Bytes() const { return RowBytes() * static_cast<std::size_t>(height); }
    bool operator==(const PictureShape&) const = default;
};

// Copies are deep, like the pictures of the image library it replaces; a
// picture may wrap memory it does not own (a decoded movie frame), kept
// alive by `storage`.
class Picture {
public:
    Picture() = default;
    // Memory of its own, rows packed, cleared or not. Throws std::bad_alloc.
    explicit Picture(const PictureShape& shape, bool clear = true)
        : shape_(shape), stride_(static_cast<std::ptrdiff_t>(shape.RowBytes())) {
        const std::size_t bytes = shape.Bytes();
        std::shared_ptr<std::byte[]> memory(new std::byte[bytes > 0 ? bytes : 1]);
        if (clear) {
            std::memset(memory.get(), 0, bytes);
        }
        data_ = memory.get();
        storage_ = std::move(memory);
    }
    // Rows at `first`, `stride` bytes apart, in memory that `storage` keeps.
    Picture(const PictureShape& shape, std::shared_ptr<const void> storage, std::byte* first,
            std::ptrdiff_t stride)
        : shape_(shape), storage_(std::move(storage)), data_(first), stride_(stride) {}

    Picture(const Picture& other) {
        if (!other.Empty()) {
            *this = Picture(other.shape_, false);
            CopyRowsFrom(other);
        }
    }
    Picture& operator=(const Picture& other) {
        if (this != &other) {
            Picture copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    Picture(Picture&& other) noexcept { *this = std::move(other); }
    Picture& operator=(Picture&& other) noexcept {
        shape_ = std::exchange(other.shape_, {});
        storage_ = std::move(other.storage_);
        data_ = std::exchange(other.data_, nullptr);
        stride_ = std::exchange(other.stride_, 0);
        return *this;
    }

    const PictureShape& Shape() const { return shape_; }
    int Width() const { return shape_.width; }
    int Height() const { return shape_.height; }
    int Channels() const { return shape_.channels; }
    ChannelType Type() const { return shape_.type; }
    bool Empty() const { return data_ == nullptr; }
    std::ptrdiff_t Stride() const { return stride_; }
    bool Packed() const { return stride_ == static_cast<std::ptrdiff_t>(shape_.RowBytes()); }

    std::byte* Row(int y) { return data_ + static_cast<std::ptrdiff_t>(y) * stride_; }
    const std::byte* Row(int y) const { return data_ + static_cast<std::ptrdiff_t>(y) * stride_; }
    template <class T>
    T* At(int x, int y) {
        return reinterpret_cast<T*>(Row(y)) + static_cast<std::ptrdiff_t>(x) * shape_.channels;
    }
    template <class T>
    const T* At(int x, int y) const {
        return reinterpret_cast<const T*>(Row(y)) +
               static_cast<std::ptrdiff_t>(x) * shape_.channels;
    }

private:
    void CopyRowsFrom(const Picture& other) {
        for (int y = 0; y < shape_.height; ++y) {
            std::memcpy(Row(y), other.Row(y), shape_.RowBytes());
        }
    }

    PictureShape shape_;
    std::shared_ptr<const void> storage_;
    std::byte* data_ = nullptr;
    std::ptrdiff_t stride_ = 0;
};

}  // namespace mvs::cli
