#include "resources/Pipl.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "effect/Identity.h"
#include "mvs/BuildConfig.h"

namespace mvs {
namespace {

constexpr std::size_t kMaxCountedText = 255;  // one length byte

static_assert(std::string_view(build::kVendorSignature).size() == 4,
              "MVS_VENDOR_SIGNATURE must be four characters");
static_assert(std::string_view(build::kReservedKey).size() == 4,
              "MVS_RESERVED_KEY must be four characters");
static_assert(std::string_view(build::kSupportAddress).size() <= kMaxCountedText,
              "MVS_SUPPORT_ADDRESS must fit a one-byte length");
static_assert(std::string_view(kDisplayName).size() <= kMaxCountedText);
static_assert(std::string_view(kCategory).size() <= kMaxCountedText);

// Four-character codes are big-endian integers ('e' in the top byte), and
// the list stores every integer little-endian, so "eFKT" lands as "TKFe".
constexpr std::uint32_t FourCharCode(std::string_view code) {
    std::uint32_t value = 0;
    for (char c : code) {
        value = (value << 8) | static_cast<unsigned char>(c);
    }
    return value;
}

static_assert(FourCharCode("eFKT") == static_cast<std::uint32_t>(kEffectKind));

class Writer {
public:
    std::vector<std::uint8_t> bytes;

    void U16(std::uint16_t value) {
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFFu));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    void U32(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFFu));
        }
    }
    void Text(std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
    void ZeroFillTo4(std::size_t dataStart) {
        while ((bytes.size() - dataStart) % 4 != 0) {
            bytes.push_back(0);
        }
    }

    // One property. fillCounts says whether the stored length takes in the
    // zero fill after the data: it does for the texts the host reads as
    // padded strings, and not for the rest.
    template <typename WriteData>
    void Property(std::string_view key, bool fillCounts, WriteData writeData) {
        U32(FourCharCode(build::kVendorSignature));
        U32(FourCharCode(key));
        U32(0);  // id
        const std::size_t lengthAt = bytes.size();
        U32(0);  // length, patched below
        const std::size_t dataStart = bytes.size();
        writeData();
        const std::size_t dataLength = bytes.size() - dataStart;
        ZeroFillTo4(dataStart);
        const std::size_t stored = fillCounts ? bytes.size() - dataStart : dataLength;
        for (std::size_t i = 0; i < 4; ++i) {
            bytes[lengthAt + i] = static_cast<std::uint8_t>((stored >> (8 * i)) & 0xFFu);
        }
    }

    void CountedText(std::string_view text) {
        bytes.push_back(static_cast<std::uint8_t>(text.size()));
        Text(text);
    }
};

}  // namespace

std::vector<std::uint8_t> BuildPropertyList() {
    Writer w;
    w.U16(kPropertyListVersion);
    w.U32(0);  // reserved
    w.U32(kPropertyCount);

    w.Property("kind", false, [&] { w.U32(static_cast<std::uint32_t>(kEffectKind)); });
    w.Property("name", true, [&] { w.CountedText(kDisplayName); });
    w.Property("catg", true, [&] { w.CountedText(kCategory); });
    // The x86-64 entry point is a C string, so it needs at least one NUL.
    w.Property("8664", true, [&] {
        w.Text(kEntryPointName);
        w.bytes.push_back(0);
    });
    w.Property("ePVR", false, [&] {
        w.U16(2);
        w.U16(0);
    });
    w.Property("eSVR", false, [&] {
        w.U16(static_cast<std::uint16_t>(kApiMajor));
        w.U16(static_cast<std::uint16_t>(kApiMinor));
    });
    w.Property("eVER", false, [&] { w.U32(kEffectVersion); });
    // Info flags are a 16-bit word: the host expects length 2, with the fill
    // after it not counted.
    w.Property("eINF", false, [&] { w.U16(0); });
    w.Property("eGLO", false, [&] { w.U32(kOutFlags); });
    w.Property("eGL2", false, [&] { w.U32(kOutFlags2); });
    w.Property("eMNA", true, [&] { w.CountedText(kMatchName); });
    w.Property(build::kReservedKey, false, [&] { w.U32(0); });
    w.Property("eURL", false, [&] { w.CountedText(build::kSupportAddress); });
    return std::move(w.bytes);
}

}  // namespace mvs
