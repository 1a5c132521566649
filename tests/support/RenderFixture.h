/*
 * Drives the effect module through a simulated host, so that a test can set parameters, render one
 * image into another and compare pixels. Each test gets its own host, while the loaded module is
 * shared by the whole program. Tests fill an input with one of the builders, set parameter values
 * on the host, then call Render, which also checks that host resources were given back.
 */
#pragma once
// A host stand-in with the real module loaded, registered and its parameters
// declared, plus small image builders for render tests.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "effect/Controls.h"
#include "effect/Fixed.h"
#include "hostsim/Host.h"
#include "tests/support/LoadedModule.h"

namespace mvs::test {

using hostsim::Host;
using hostsim::Image;
using hostsim::LayerChoice;

// A command at frame time / 24 seconds, one frame a step.
inline hostsim::CallSettings At(std::int32_t time) {
    hostsim::CallSettings settings;
    settings.time = time;
    return settings;
}

class RenderTest : public ::testing::Test {
protected:
    // The order matters: registration comes before parameter setup, and both before any SetValue
    // or Render. A failed ASSERT here makes GoogleTest skip the test body.
    void SetUp() override {
        host_ = std::make_unique<Host>(LoadedModule());
        ASSERT_EQ(host_->Register(), ErrNone);
        ASSERT_EQ(host_->SetupParams(), ErrNone);
        host_->SetThreads(2);
    }

    Host& host() { return *host_; }

    // Hard wipe at the given completion: softness 0, no blur.
    void HardWipe(Fixed completion, std::int32_t property) {
        // These values belong to this test's host and are set one by one, so a test can override
        // any of them afterwards.
        host().SetValue(ParamCompletion, completion);
        host().SetValue(ParamBorderSoftness, 0);
        host().SetValue(ParamProperty, property);
    }

    ErrorCode Render(Image& input, Image& output, const hostsim::CallSettings& settings = {}) {
        // Clearing the counts first limits the balance check to this one render. EXPECT rather
        // than ASSERT lets the error code still reach the caller, so tests of failing renders work
        // too.
        host().ResetAccounting();
        const ErrorCode err = host().Render(settings, input, output);
        EXPECT_TRUE(host().Accounting().Balanced()) << "render left host resources outstanding";
        return err;
    }

    // Null until SetUp has run, so host() must not be used in a fixture's constructor.
    std::unique_ptr<Host> host_;
};

// An image whose pixel (x, y) is fn(x, y), in 8 or 16 bits.
inline Image Make8(std::int32_t w, std::int32_t h, const std::function<Pixel8(int, int)>& fn,
                   std::int32_t padding = 0, bool bottomUp = false) {
    Image image(w, h, false, padding, bottomUp);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.At8(x, y) = fn(x, y);
        }
    }
    return image;
}

inline Image Make16(std::int32_t w, std::int32_t h, const std::function<Pixel16(int, int)>& fn,
                    std::int32_t padding = 0, bool bottomUp = false) {
    Image image(w, h, true, padding, bottomUp);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.At16(x, y) = fn(x, y);
        }
    }
    return image;
}

// A varied opaque-ish test picture: every channel moves with x and y.
inline Image Picture8(std::int32_t w, std::int32_t h, std::int32_t padding = 0,
                      bool bottomUp = false) {
    return Make8(
        w, h,
        [](int x, int y) {
            // At (3, 2) this gives alpha 241, red 133, green 161 and blue 29, since 3 ^ 2 is 1.
            // Larger images wrap modulo 256: green at x = 16 is -8, stored as 248.
            return Pixel8{
                static_cast<std::uint8_t>(255 - 7 * y), static_cast<std::uint8_t>(37 * x + 11 * y),
                static_cast<std::uint8_t>(200 - 13 * x), static_cast<std::uint8_t>(29 * (x ^ y))};
        },
        padding, bottomUp);
}

inline Image Picture16(std::int32_t w, std::int32_t h, std::int32_t padding = 0,
                       bool bottomUp = false) {
    return Make16(
        w, h,
        [](int x, int y) {
            // The remainders keep red and blue within 0 to 32768. Alpha stays in that range up to
            // y = 36 and green up to x = 16.
            return Pixel16{static_cast<std::uint16_t>(32768 - 901 * y),
                           static_cast<std::uint16_t>((4099 * x + 1301 * y) % 32769),
                           static_cast<std::uint16_t>(30000 - 1777 * x),
                           static_cast<std::uint16_t>((3001 * (x ^ y)) % 32769)};
        },
        padding, bottomUp);
}

inline bool SamePixel(const Pixel8& a, const Pixel8& b) {
    // Exact comparison without tolerance: colour counts even where both alphas are 0.
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline bool SamePixel(const Pixel16& a, const Pixel16& b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

}  // namespace mvs::test
