#include "render/Kernels.h"

#include <array>
#include <cstddef>
#include <utility>

#include "effect/Properties.h"
#include "host/PixelTraits.h"
#include "host/WorldView.h"
#include "render/Measures.h"

namespace mvs {
namespace {

// The iteration walks the output world, which the host may hand us larger
// than the source, so every source read is a Find, null outside the source.
// A missing source is an empty view, in which nothing is found.
template <typename Element>
WorldView<const Element> SourceView(const EffectWorld* source) noexcept {
    return source != nullptr ? WorldView<const Element>::Of(*source) : WorldView<const Element>{};
}

template <typename Pixel>
void ApplyWindow(const WipeWindow& window, float v, const Pixel& in, Pixel& out) noexcept {
    using D = PixelTraits<Pixel>;
    if (window.invert != 0) {
        v = 1.0f - v;
    }
    if (v < window.lo) {
        // Only alpha: the colour the output already holds (the gradient
        // layer's, after the driver's copy) stays.
        out.alpha = 0;
        return;
    }
    out = in;
    if (v > window.hi) {
        return;
    }
    const float t = (v - window.lo) * window.scale;
    const float a = static_cast<float>(in.alpha) * t;
    // Written as !(a > 0) so that a NaN share ends transparent instead of
    // reaching an undefined float-to-integer conversion.
    if (!(a > 0.0f)) {
        out.alpha = 0;
    } else if (a >= static_cast<float>(D::kMax)) {
        out.alpha = static_cast<typename D::Channel>(D::kMax);
    } else {
        out.alpha = static_cast<typename D::Channel>(a);
    }
}

template <typename Pixel>
ErrorCode FieldKernel(void* refcon, std::int32_t x, std::int32_t y, const Pixel* in,
                      Pixel* out) noexcept {
    const auto& window = *static_cast<const WipeWindow*>(refcon);
    float v = 0.0f;
    if (const float* element = SourceView<float>(window.source).Find(x, y)) {
        v = *element;
    }
    const Pixel input = *in;
    ApplyWindow(window, v, input, *out);
    return ErrNone;
}

template <typename Pixel>
ErrorCode WorldKernel(void* refcon, std::int32_t x, std::int32_t y, const Pixel* in,
                      Pixel* out) noexcept {
    const auto& window = *static_cast<const WipeWindow*>(refcon);
    float v = 0.0f;
    if (const Pixel* gradient = SourceView<Pixel>(window.source).Find(x, y)) {
        v = MeasureProperty(*gradient, window.property);
    }
    const Pixel input = *in;
    ApplyWindow(window, v, input, *out);
    return ErrNone;
}

template <typename Pixel>
ErrorCode InputKernel(void* refcon, const Pixel* in, Pixel* out) noexcept {
    const auto& window = *static_cast<const WipeWindow*>(refcon);
    const Pixel input = *in;
    ApplyWindow(window, MeasureProperty(input, window.property), input, *out);
    return ErrNone;
}

// The specialised kernels: one per depth, property and kind of source, each
// the plain kernel's steps with the property a constant. Where the source
// covers the output, its element is addressed directly; otherwise it is
// found the plain way, null outside the source.

template <bool covering>
struct FromField {
    template <typename Pixel>
    static float Value(const WipeWindow& window, std::int32_t x, std::int32_t y, const Pixel&,
                       const Pixel&) noexcept {
        if constexpr (covering) {
            return WorldView<const float>::Of(*window.source).At(x, y);
        } else {
            const float* element = SourceView<float>(window.source).Find(x, y);
            return element != nullptr ? *element : 0.0f;
        }
    }
};

// How the gradient world lies against the output the iteration walks.
enum class Reach {
    Part,    // it may lack pixels the iteration visits
    Whole,   // it has every one
    Output,  // it is the output itself: pixel (x, y) is the output pixel
};

template <Reach reach>
struct FromWorld {
    template <std::int32_t property>
    struct Measured {
        template <typename Pixel>
        static float Value(const WipeWindow& window, std::int32_t x, std::int32_t y, const Pixel&,
                           const Pixel& output) noexcept {
            if constexpr (reach == Reach::Output) {
                return MeasureAs<property>(output);
            } else if constexpr (reach == Reach::Whole) {
                return MeasureAs<property>(WorldView<const Pixel>::Of(*window.source).At(x, y));
            } else {
                const Pixel* gradient = SourceView<Pixel>(window.source).Find(x, y);
                return gradient != nullptr ? MeasureAs<property>(*gradient) : 0.0f;
            }
        }
    };
};

template <std::int32_t property>
struct FromInput {
    template <typename Pixel>
    static float Value(const WipeWindow&, std::int32_t, std::int32_t, const Pixel& input,
                       const Pixel&) noexcept {
        return MeasureAs<property>(input);
    }
};

template <typename Pixel, typename From>
ErrorCode WipeKernel(void* refcon, std::int32_t x, std::int32_t y, Pixel* in, Pixel* out) noexcept {
    const auto& window = *static_cast<const WipeWindow*>(refcon);
    const Pixel input = *in;
    ApplyWindow(window, From::Value(window, x, y, input, *out), input, *out);
    return ErrNone;
}

// Index 0 stands for every property outside 1..8, which measures 0.
constexpr std::size_t kPropertySlots = static_cast<std::size_t>(kPropertyChoiceCount) + 1;

template <typename Pixel, template <std::int32_t> class From, std::size_t... slot>
constexpr std::array<WipeKernelFn<Pixel>, kPropertySlots> ByProperty(
    std::index_sequence<slot...>) noexcept {
    return {&WipeKernel<Pixel, From<static_cast<std::int32_t>(slot)>>...};
}

template <typename Pixel, template <std::int32_t> class From>
constexpr auto kByProperty = ByProperty<Pixel, From>(std::make_index_sequence<kPropertySlots>{});

std::size_t PropertySlot(std::int32_t property) noexcept {
    return property >= PropertyRed && property <= PropertySaturation
               ? static_cast<std::size_t>(property)
               : 0;
}

// The same memory, row for row, as the output, and all of it.
bool SourceIsOutput(const EffectWorld* source, const EffectWorld& output) noexcept {
    return SourceCovers(source, output) && source->data == output.data &&
           source->rowBytes == output.rowBytes;
}

template <typename Pixel>
WipeKernelFn<Pixel> Pick(KernelSource source, const WipeWindow& window,
                         const EffectWorld& output) noexcept {
    const bool covering = SourceCovers(window.source, output);
    const std::size_t slot = PropertySlot(window.property);
    switch (source) {
        case KernelSource::Field:
            return covering ? &WipeKernel<Pixel, FromField<true>>
                            : &WipeKernel<Pixel, FromField<false>>;
        case KernelSource::World:
            if (SourceIsOutput(window.source, output)) {
                return kByProperty<Pixel, FromWorld<Reach::Output>::template Measured>[slot];
            }
            return covering ? kByProperty<Pixel, FromWorld<Reach::Whole>::template Measured>[slot]
                            : kByProperty<Pixel, FromWorld<Reach::Part>::template Measured>[slot];
        case KernelSource::Input:
            break;
    }
    return kByProperty<Pixel, FromInput>[slot];
}

}  // namespace

bool SourceCovers(const EffectWorld* source, const EffectWorld& output) noexcept {
    return source != nullptr && source->data != nullptr && source->width >= output.width &&
           source->height >= output.height;
}

WipeKernelFn<Pixel16> PickKernel16(KernelSource source, const WipeWindow& window,
                                   const EffectWorld& output) noexcept {
    return Pick<Pixel16>(source, window, output);
}

WipeKernelFn<Pixel8> PickKernel8(KernelSource source, const WipeWindow& window,
                                 const EffectWorld& output) noexcept {
    return Pick<Pixel8>(source, window, output);
}

ErrorCode FieldKernel16(void* window, std::int32_t x, std::int32_t y, Pixel16* in,
                        Pixel16* out) noexcept {
    return FieldKernel<Pixel16>(window, x, y, in, out);
}

ErrorCode FieldKernel8(void* window, std::int32_t x, std::int32_t y, Pixel8* in,
                       Pixel8* out) noexcept {
    return FieldKernel<Pixel8>(window, x, y, in, out);
}

ErrorCode WorldKernel16(void* window, std::int32_t x, std::int32_t y, Pixel16* in,
                        Pixel16* out) noexcept {
    return WorldKernel<Pixel16>(window, x, y, in, out);
}

ErrorCode WorldKernel8(void* window, std::int32_t x, std::int32_t y, Pixel8* in,
                       Pixel8* out) noexcept {
    return WorldKernel<Pixel8>(window, x, y, in, out);
}

ErrorCode InputKernel16(void* window, std::int32_t, std::int32_t, Pixel16* in,
                        Pixel16* out) noexcept {
    return InputKernel<Pixel16>(window, in, out);
}

ErrorCode InputKernel8(void* window, std::int32_t, std::int32_t, Pixel8* in, Pixel8* out) noexcept {
    return InputKernel<Pixel8>(window, in, out);
}

}  // namespace mvs
