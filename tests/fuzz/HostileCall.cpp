#include "tests/fuzz/HostileCall.h"

#include "tests/fuzz/FuzzInput.h"

#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "effect/Controls.h"
#include "hostsim/Host.h"

namespace mvs::fuzz {
namespace {

using hostsim::Callback;
using hostsim::Image;
using hostsim::LayerChoice;

// Reads the fields in order; past the end every field reads as zero.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // The position stops at the size, so reading on is harmless and null data with size 0 is never
    // dereferenced.
    std::uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }

    // Takes the lowest byte first on any machine: 01 00 01 00 reads as 0x00010001, or 65537. A
    // string that ends midway leaves the high bytes zero.
    std::uint32_t U32() {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            value |= static_cast<std::uint32_t>(U8()) << shift;
        }
        return value;
    }

    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }

    // An edge value from the table, or a raw one.
    std::uint32_t Extreme() {
        // The limits, and small values that name every property and the
        // edges of Completion (0, 6 and 7 in 16.16, a half, a whole).
        static constexpr std::array<std::uint32_t, 20> kEdges = {
            0u,          1u,          0xFFFFFFFFu /* -1 */,
            2u,          0x7FFFFFFFu, 0x80000000u,
            0x7FFFFFFEu, 0x80000001u, 3u,
            0x10000u,    0xFFFF0000u, 1000u,
            4u,          5u,          6u,
            7u,          8u,          9u,
            0x8000u,     0x20000u};
        // The field takes one byte or five. Selector 22 picks entry 22 % 20 = 2, which is
        // 0xFFFFFFFF; selector 0x80 or above reads four more bytes. Reordering the table changes
        // what stored inputs mean.
        const std::uint8_t selector = U8();
        return selector < 0x80 ? kEdges[selector % kEdges.size()] : U32();
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Used as a modulus, so sides run from 0 to 17 and empty images occur.
constexpr std::int32_t kMaxSide = 18;

// A given depth overrides bit 0 of the flags, but the flags byte is read all the same and still
// enters the pixel seed.
Image ReadWorld(Bytes& in, std::int32_t width, std::int32_t height, std::optional<bool> deep) {
    const std::uint8_t flags = in.U8();
    const bool isDeep = deep.value_or((flags & 1) != 0);
    const bool bottomUp = (flags & 2) != 0;
    const std::int32_t padding = 8 * ((flags >> 3) & 3);
    Image image(width, height, isDeep, padding, bottomUp);
    // Something the pixels can be told apart by, in either depth.
    std::uint8_t seed = static_cast<std::uint8_t>(width * 31 + height * 7 + flags);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // Modulo 256 this step visits all 256 byte values before one repeats, and the seed
            // carries on from row to row.
            seed = static_cast<std::uint8_t>(seed * 73 + 41);
            // Alpha varies, and each colour channel is the largest somewhere.
            if (isDeep) {
                // Keeps the four channels within 0 to 32768. Seed 255 gives v = 32640 and the
                // pixel 32704, 32640, 32124, 128.
                const auto v = static_cast<std::uint16_t>(seed * 128);
                image.At16(x, y) = {static_cast<std::uint16_t>(16384 + v / 2), v,
                                    static_cast<std::uint16_t>(v * 5 % 32769),
                                    static_cast<std::uint16_t>(32768 - v)};
            } else {
                image.At8(x, y) = {static_cast<std::uint8_t>(128 + seed / 2), seed,
                                   static_cast<std::uint8_t>(seed * 5),
                                   static_cast<std::uint8_t>(255 - seed)};
            }
        }
    }
    // Faults of the host's own worlds: a size without memory, negative sizes.
    EffectWorld& world = image.World();
    if ((flags & 4) != 0) {
        world.data = nullptr;
    }
    if ((flags & 0x20) != 0) {
        // The extra 1 makes the result negative for a side of 0 too: 0 becomes -1 and 17 becomes
        // -18.
        world.width = -world.width - 1;
    }
    if ((flags & 0x40) != 0) {
        world.height = -world.height - 1;
    }
    return image;
}

Image ReadWorld(Bytes& in, std::optional<bool> deep = std::nullopt) {
    // Width and height are read in statements of their own because C++ leaves the order of
    // evaluating arguments open, and the width byte has to come first.
    const std::int32_t width = in.U8() % kMaxSide;
    const std::int32_t height = in.U8() % kMaxSide;
    return ReadWorld(in, width, height, deep);
}

Ratio ReadRatio(Bytes& in) {
    Ratio ratio{};
    ratio.num = static_cast<std::int32_t>(in.Extreme());
    ratio.den = in.Extreme();
    return ratio;
}

// Stores the parameter's value or keys; a layer is chosen for this call
// only, so that no stored choice outlives the image it points at.
void ReadParameter(Bytes& in, hostsim::Host& host, std::int32_t index, const Image& layerImage,
                   hostsim::CallSettings& settings) {
    // Mode 0 stores nothing, so the parameter keeps what the setup gave it.
    const std::uint8_t mode = in.U8() % 3;
    if (host.Param(index).declared.type == ParamTypeLayer) {
        const LayerChoice choices[] = {LayerChoice::None(), LayerChoice::Self(),
                                       LayerChoice::Of(layerImage)};
        settings.layers[index] = choices[mode];
        return;
    }
    if (mode == 1) {
        host.SetValue(index, static_cast<std::int32_t>(in.Extreme()));
    } else if (mode == 2) {
        // One to three keys, handed over in the order read: times may repeat or run backwards.
        std::vector<hostsim::Key> keys(1 + in.U8() % 3);
        for (hostsim::Key& key : keys) {
            key.time = static_cast<std::int32_t>(in.Extreme());
            // Keeps the scale between 1 and INT32_MAX, never zero or negative: a raw 0 gives 1,
            // and so does a raw 2147483647.
            key.timeScale = 1 + static_cast<std::int64_t>(in.U32() % INT32_MAX);
            key.value = static_cast<std::int32_t>(in.Extreme());
        }
        const hostsim::Ease eases[] = {hostsim::Ease::Linear, hostsim::Ease::In, hostsim::Ease::Out,
                                       hostsim::Ease::InOut};
        host.SetKeys(index, std::move(keys), eases[in.U8() % 4]);
    }
}

void ReadFaults(Bytes& in, hostsim::Host& host) {
    const ErrorCode codes[] = {77, ErrOutOfMemory, ErrBadCallbackParam, -1};
    // Up to three failures, and the same callback may be drawn more than once.
    for (int n = in.U8() % 4; n > 0; --n) {
        const auto callback = static_cast<Callback>(in.U8() % hostsim::kCallbackCount);
        const std::int64_t nth = 1 + in.U8() % 8;
        host.FailNthCall(callback, nth, codes[in.U8() % 4]);
    }
    const char* suites[] = {nullptr, kWorldSuiteName, kIterate8SuiteName, kIterate16SuiteName};
    // The null entry means no suite is refused, and then no code byte is read.
    if (const char* refused = suites[in.U8() % 4]) {
        host.FailAcquire(refused, codes[in.U8() % 4]);
    }
    const std::uint8_t scratch = in.U8();
    host.SetNewWorldWithoutMemory((scratch & 1) != 0);
    const std::int32_t shortfalls[] = {0, 1, 2, 100};
    // Two bits choose each shortfall: a scratch byte of 14 gives 100 for the first and 1 for the
    // second.
    host.SetNewWorldShortfall(shortfalls[(scratch >> 1) & 3], shortfalls[(scratch >> 3) & 3]);
}

// One host for each thread count the inputs choose, so that no input pays
// for starting threads. Each registers the module once.
struct Loaded {
    static constexpr std::size_t kHosts = 3;

    Loaded() : module(MVS_MODULE_PATH) {
        for (std::size_t i = 0; i < kHosts; ++i) {
            hosts[i] = std::make_unique<hostsim::Host>(module);
            hosts[i]->SetThreads(static_cast<std::int32_t>(i + 1));
            // After one failed registration the remaining hosts are not registered, and every
            // input then reports the failure.
            registered = registered && hosts[i]->Register() == ErrNone;
        }
    }
    // Declared ahead of the hosts, which are made from it, so that it is constructed first and
    // destroyed after them.
    hostsim::Module module;
    std::array<std::unique_ptr<hostsim::Host>, kHosts> hosts;
    bool registered = true;
};

}  // namespace

std::string RunHostileCall(const std::uint8_t* data, std::size_t size) {
    static Loaded loaded;
    Bytes in(data, size);

    // An empty input reads 0 here and so makes a render call with zero in every field.
    const std::uint8_t command = in.U8();
    const std::int32_t cmd = command < 4    ? CmdRender
                             : command == 4 ? CmdAbout
                             : command == 5 ? CmdGlobalSetup
                             : command == 6 ? CmdParamsSetup
                             : command == 7 ? CmdQueryDynamicFlags
                                            : in.I32();
    hostsim::Host& host = *loaded.hosts[in.U8() % Loaded::kHosts];

    // Every call starts from a freshly set up effect on a host without faults.
    host.ClearFaults();
    // The host may have served an earlier input, so the scratch world settings ReadFaults left on
    // it are put back before the setup runs.
    host.SetNewWorldWithoutMemory(false);
    host.SetNewWorldShortfall(0, 0);
    if (!loaded.registered || host.SetupParams() != ErrNone) {
        return "registration or parameter setup failed without a fault";
    }

    // The layer parameter may point at the layer image, which is read after
    // the parameters: it is moved into this object, whose address stays.
    Image layerImage;
    const auto declared = static_cast<std::int32_t>(host.Params().size());
    hostsim::CallSettings settings;
    for (std::int32_t index = 1; index <= declared; ++index) {
        ReadParameter(in, host, index, layerImage, settings);
    }
    Image input = ReadWorld(in);
    const std::uint8_t shape = in.U8();
    const bool inputDeep = (input.World().flags & WorldFlagDeep) != 0;
    // Shape 0 reads only a flags byte and copies the input's size and depth; shape 3 reads a size
    // and takes the depth from the output's own flags. The input's flags can make its sides
    // negative, so a side below 0 is asked for as 0.
    Image output = (shape & 1) != 0
                       ? ReadWorld(in, (shape & 2) != 0 ? std::nullopt : std::optional(inputDeep))
                       : ReadWorld(in, input.Width() < 0 ? 0 : input.Width(),
                                   input.Height() < 0 ? 0 : input.Height(),
                                   (shape & 2) != 0 ? std::nullopt : std::optional(inputDeep));
    // Read even when no parameter chose it, so the fields that follow do not depend on the layer's
    // mode.
    layerImage = ReadWorld(in);

    settings.time = static_cast<std::int32_t>(in.Extreme());
    settings.timeStep = static_cast<std::int32_t>(in.Extreme());
    settings.timeScale = 1 + static_cast<std::int32_t>(in.U32() % INT32_MAX);
    settings.downsampleX = ReadRatio(in);
    settings.downsampleY = ReadRatio(in);
    settings.pixelAspect = ReadRatio(in);
    // Injected only now, so that they strike the call below and not the parameter setup, where an
    // error is reported as the module's own.
    ReadFaults(in, host);

    OutData out{};
    if (cmd == CmdAbout) {
        // The host's message need not be terminated.
        const std::size_t length = in.U8();
        for (std::size_t i = 0; i < length && i < kReturnMessageSize; ++i) {
            out.returnMessage[i] = static_cast<char>(in.U8());
        }
    }

    // Counting starts here, so nothing the setup acquired or released is charged to the call.
    host.ResetAccounting();
    try {
        host.Call(cmd, out, settings, &input, &output);
    } catch (const hostsim::Error& error) {
        return std::string("the stand-in refused the call: ") + error.what();
    }
    const hostsim::Accounts accounts = host.Accounting();
    // Holds for calls that failed as well: an injected error does not excuse a suite, parameter or
    // world left open.
    if (!accounts.Balanced()) {
        return "resources outstanding after command " + std::to_string(cmd) + ": suites " +
               std::to_string(accounts.suitesAcquired) + "/" +
               std::to_string(accounts.suitesReleased) + ", params " +
               std::to_string(accounts.paramsCheckedOut) + "/" +
               std::to_string(accounts.paramsCheckedIn) + ", worlds " +
               std::to_string(accounts.worldsCreated) + "/" +
               std::to_string(accounts.worldsDisposed);
    }
    return {};
}

std::string RunInput(const std::uint8_t* data, std::size_t size) {
    return RunHostileCall(data, size);
}

}  // namespace mvs::fuzz
