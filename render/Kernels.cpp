#include "render/Kernels.h"

#include <array>
#include <cstddef>
#include <limits>
#include <utility>

#include "effect/Properties.h"
#include "host/PixelTraits.h"
#include "host/WorldView.h"
#include "render/Measures.h"
#include "render/Window.h"

namespace mvs {
namespace {

// ---- Keyed measures ---------------------------------------------------------
// Every measure but hue is an integer of the channels (a channel, alpha
// times a weighted sum, a spread) converted and scaled to a float by steps
// that never make a larger integer measure less. So do 1 - v and the
// window's two tests: the keys whose pixels lie below the window, and those
// above it, are each one range, found once per render. A kernel then
// decides the pixels outside the window from the key alone, without the
// float steps; those inside take the plain steps from the key's measure.

template <std::int32_t property>
constexpr bool kKeyed =
    property >= PropertyRed && property <= PropertySaturation && property != PropertyHue;

// The key of a pixel; MeasureAs<property> is ValueOfKey of it.
template <std::int32_t property, typename Pixel>
std::int64_t KeyOf(const Pixel& pixel) noexcept {
    const measure::Channels c = measure::ChannelsOf(pixel);
    if constexpr (property == PropertyRed) {
        return c.r;
    } else if constexpr (property == PropertyGreen) {
        return c.g;
    } else if constexpr (property == PropertyBlue) {
        return c.b;
    } else if constexpr (property == PropertyAlpha) {
        return c.a;
    } else if constexpr (property == PropertyLuminance) {
        return std::int64_t{c.a} * measure::LuminanceSum(c);
    } else if constexpr (property == PropertyLightness) {
        return std::int64_t{c.a} * measure::LightnessSum(c);
    } else {
        static_assert(property == PropertySaturation);
        return measure::Spread(c);
    }
}

// The measure of a key, by the measure's own steps: alpha times the sum is
// below 2^53, so the double product MeasureAs forms is exactly the key.
template <std::int32_t property, typename Pixel>
float ValueOfKey(std::int64_t key) noexcept {
    using D = MeasureConstants<Pixel>;
    if constexpr (property == PropertyLuminance) {
        return static_cast<float>(static_cast<double>(key) * D::kLuminanceScale);
    } else if constexpr (property == PropertyLightness) {
        return static_cast<float>(static_cast<double>(key) * D::kLightnessScale);
    } else {
        return static_cast<float>(static_cast<std::int32_t>(key)) * D::kUnit;
    }
}

// The largest key any pixel gives: every channel at the top of its type.
template <std::int32_t property, typename Pixel>
constexpr std::int64_t LastKey() noexcept {
    constexpr std::int64_t top = std::numeric_limits<typename PixelTraits<Pixel>::Channel>::max();
    if constexpr (property == PropertyLuminance) {
        return top * 385 * top;
    } else if constexpr (property == PropertyLightness) {
        return top * 3 * top;
    } else {
        return top;
    }
}

constexpr KeyRange kNoKeys{-1, 0};

bool Within(std::int64_t key, const KeyRange& range) noexcept {
    return static_cast<std::uint64_t>(key - range.first) <= range.span;
}

// The keys in [0, last] at which test holds, for a test whose answer
// changes at most once as the key grows.
template <typename Test>
KeyRange KeysWhere(std::int64_t last, Test test) noexcept {
    const bool atZero = test(std::int64_t{0});
    // Keys [0, low] answer as key 0 does; high is last + 1 or answers not.
    std::int64_t low = 0;
    std::int64_t high = last + 1;
    while (high - low > 1) {
        const std::int64_t middle = low + (high - low) / 2;
        if (test(middle) == atZero) {
            low = middle;
        } else {
            high = middle;
        }
    }
    if (atZero) {
        return {0, static_cast<std::uint64_t>(low)};
    }
    return high > last ? kNoKeys : KeyRange{high, static_cast<std::uint64_t>(last - high)};
}

template <std::int32_t property, typename Pixel>
void SetKeyRanges(WipeWindow& window) noexcept {
    const auto shown = [&window](std::int64_t key) {
        float v = ValueOfKey<property, Pixel>(key);
        if (window.invert != 0) {
            v = 1.0f - v;
        }
        return v;
    };
    constexpr std::int64_t last = LastKey<property, Pixel>();
    window.below = KeysWhere(last, [&](std::int64_t key) { return shown(key) < window.lo; });
    window.above = KeysWhere(last, [&](std::int64_t key) { return shown(key) > window.hi; });
}

// The specialised kernels: one per depth, property and kind of source, each
// the plain kernel's steps with the property a constant. Where the source
// covers the output, its element is addressed directly; otherwise it is
// found the plain way, null outside the source.

template <bool covering>
struct FromField {
    static constexpr bool kKeyed = false;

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
        static constexpr bool kKeyed = mvs::kKeyed<property>;
        static constexpr std::int32_t kProperty = property;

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

        // Outside the source v is 0, the measure of key 0.
        template <typename Pixel>
        static std::int64_t Key(const WipeWindow& window, std::int32_t x, std::int32_t y,
                                const Pixel&, const Pixel& output) noexcept {
            if constexpr (reach == Reach::Output) {
                return KeyOf<property>(output);
            } else if constexpr (reach == Reach::Whole) {
                return KeyOf<property>(WorldView<const Pixel>::Of(*window.source).At(x, y));
            } else {
                const Pixel* gradient = SourceView<Pixel>(window.source).Find(x, y);
                return gradient != nullptr ? KeyOf<property>(*gradient) : 0;
            }
        }
    };
};

template <std::int32_t property>
struct FromInput {
    static constexpr bool kKeyed = mvs::kKeyed<property>;
    static constexpr std::int32_t kProperty = property;

    template <typename Pixel>
    static float Value(const WipeWindow&, std::int32_t, std::int32_t, const Pixel& input,
                       const Pixel&) noexcept {
        return MeasureAs<property>(input);
    }

    template <typename Pixel>
    static std::int64_t Key(const WipeWindow&, std::int32_t, std::int32_t, const Pixel& input,
                            const Pixel&) noexcept {
        return KeyOf<property>(input);
    }
};

template <typename Pixel, typename From>
ErrorCode WipeKernel(void* refcon, std::int32_t x, std::int32_t y, Pixel* in, Pixel* out) noexcept {
    const auto& window = *static_cast<const WipeWindow*>(refcon);
    const Pixel input = *in;
    if constexpr (From::kKeyed) {
        const std::int64_t key = From::Key(window, x, y, input, *out);
        if (Within(key, window.below)) {
            out->alpha = 0;
            return ErrNone;
        }
        if (Within(key, window.above)) {
            *out = input;
            return ErrNone;
        }
        ApplyWindow(window, ValueOfKey<From::kProperty, Pixel>(key), input, *out);
    } else {
        ApplyWindow(window, From::Value(window, x, y, input, *out), input, *out);
    }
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
WipeKernelFn<Pixel> Pick(KernelSource source, WipeWindow& window,
                         const EffectWorld& output) noexcept {
    const bool covering = SourceCovers(window.source, output);
    const std::size_t slot = PropertySlot(window.property);
    if (source != KernelSource::Field) {
        WithProperty(window.property, [&window](auto property) {
            if constexpr (kKeyed<property()>) {
                SetKeyRanges<property(), Pixel>(window);
            }
        });
    }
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

WipeKernelFn<Pixel16> PickKernel16(KernelSource source, WipeWindow& window,
                                   const EffectWorld& output) noexcept {
    return Pick<Pixel16>(source, window, output);
}

WipeKernelFn<Pixel8> PickKernel8(KernelSource source, WipeWindow& window,
                                 const EffectWorld& output) noexcept {
    return Pick<Pixel8>(source, window, output);
}

}  // namespace mvs
