// The plug-in file loaded as a frei0r host loads it, through its exports
// alone: what an instance costs before its first frame, frames of any
// size, and instances side by side.

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <frei0r.h>
}

#include "tests/frei0r/Editors.h"

namespace mvs::frei0r::test {
namespace {

// The entries, looked up by name as hosts do.
struct Plugin {
    Plugin() {
        handle = dlopen(Cat({MVS_FREI0R_DIR, "/morvenshutter.so"}).c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << dlerror();
    }
    ~Plugin() {
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    template <class F>
    F* Entry(const char* name) const {
        void* entry = handle != nullptr ? dlsym(handle, name) : nullptr;
        EXPECT_NE(entry, nullptr) << name;
        return reinterpret_cast<F*>(entry);
    }

    void* handle = nullptr;
};

// One instance and its calls.
class Instance {
public:
    Instance(const Plugin& plugin, unsigned width, unsigned height)
        : destruct_(plugin.Entry<decltype(f0r_destruct)>("f0r_destruct")),
          set_(plugin.Entry<decltype(f0r_set_param_value)>("f0r_set_param_value")),
          update2_(plugin.Entry<decltype(f0r_update2)>("f0r_update2")),
          instance_(plugin.Entry<decltype(f0r_construct)>("f0r_construct")(width, height)) {
        EXPECT_NE(instance_, nullptr);
    }
    ~Instance() { destruct_(instance_); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void Set(int index, double value) { set_(instance_, &value, index); }
    void Set(int index, const char* text) { set_(instance_, &text, index); }
    std::vector<std::uint8_t> Update(const Frames& layer, const Frames& incoming) {
        std::vector<std::uint8_t> out(layer.FrameBytes());
        update2_(instance_, 0.0, reinterpret_cast<const std::uint32_t*>(layer.bytes.data()),
                 reinterpret_cast<const std::uint32_t*>(incoming.bytes.data()), nullptr,
                 reinterpret_cast<std::uint32_t*>(out.data()));
        return out;
    }

private:
    decltype(&f0r_destruct) destruct_;
    decltype(&f0r_set_param_value) set_;
    decltype(&f0r_update2) update2_;
    f0r_instance_t instance_;
};

bool ModuleLoaded() {
    return cli::test::Slurp("/proc/self/maps").find("/Morvenshutter.so") != std::string::npos;
}

TEST(Plugin, InitialisesAgainAndLoadsTheModuleOnlyForTheFirstFrame) {
    Plugin plugin;
    ASSERT_NE(plugin.handle, nullptr);
    auto* init = plugin.Entry<decltype(f0r_init)>("f0r_init");
    EXPECT_EQ(init(), 1);
    EXPECT_EQ(init(), 1);
    const Frames layer = Pattern(9, 5, 1, 1), incoming = Pattern(9, 5, 1, 2);
    {
        // Editors' scans make instances of their own size just to list them.
        Instance scanned(plugin, 720, 576);
        Instance instance(plugin, 9, 5);
        instance.Set(3, "radial:cx:0.25");
        instance.Set(0, 0.5);
        EXPECT_FALSE(ModuleLoaded());
        instance.Update(layer, incoming);
        EXPECT_TRUE(ModuleLoaded());
    }
    EXPECT_FALSE(ModuleLoaded()) << "the module outlived its instances";
}

struct Size {
    const char* name;
    unsigned width, height;
};

class EverySize : public testing::TestWithParam<Size> {};

// Completion 0 leaves the layer whole, 1 takes all of it away: the frame is
// then the layer, then the incoming frame, every row of it.
TEST_P(EverySize, EndsOfTheWipeAreTheClips) {
    Plugin plugin;
    const Size& size = GetParam();
    const auto width = static_cast<int>(size.width), height = static_cast<int>(size.height);
    const Frames layer = Pattern(width, height, 1, 1), incoming = Pattern(width, height, 1, 2);
    Instance instance(plugin, size.width, size.height);
    instance.Set(3, "noise:scale:3");
    instance.Set(0, 0.0);
    EXPECT_TRUE(instance.Update(layer, incoming) == layer.bytes);
    instance.Set(0, 1.0);
    EXPECT_TRUE(instance.Update(layer, incoming) == incoming.bytes);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EverySize,
                         testing::Values(Size{"OnePixel", 1, 1}, Size{"OneRow", 7, 1},
                                         Size{"OneColumn", 1, 6}, Size{"OddBoth", 33, 17},
                                         Size{"Wide", 350, 202}),
                         [](const auto& test) { return std::string(test.param.name); });

// Instances on threads of their own, as MLT makes them, sharing one map,
// each render the frame one instance renders alone.
TEST(Plugin, InstancesSideBySideRenderAsOneAlone) {
    Plugin plugin;
    const Frames layer = Pattern(350, 202, 1, 1), incoming = Pattern(350, 202, 1, 2);
    auto render = [&] {
        Instance instance(plugin, 350, 202);
        instance.Set(3, "clock:start:45");
        instance.Set(0, 0.4);
        instance.Set(5, 0.04);
        return instance.Update(layer, incoming);
    };
    const std::vector<std::uint8_t> alone = render();
    std::vector<std::vector<std::uint8_t>> frames(4);
    std::vector<std::thread> threads;
    for (auto& frame : frames) {
        threads.emplace_back([&frame, &render] { frame = render(); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const auto& frame : frames) {
        EXPECT_TRUE(frame == alone);
    }
    EXPECT_FALSE(alone == layer.bytes);
}

}  // namespace
}  // namespace mvs::frei0r::test
