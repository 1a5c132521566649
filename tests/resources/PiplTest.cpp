// The property list against its layout, byte for byte. The expected bytes
// are spelled out here rather than produced by the module's writer, so a
// fault in either the writer or the registration values shows up.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mvs/BuildConfig.h"
#include "resources/Pipl.h"

namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A four-character code as the list stores it: reversed.
std::string Stored(const std::string& code) {
    return std::string(code.rbegin(), code.rend());
}

std::string Le32(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
            static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}

struct ExpectedProperty {
    std::string name;
    std::string key;  // as stored
    std::uint32_t length;
    std::string data;  // as stored, fill included
};

std::string SupportAddressData() {
    const std::string address = mvs::build::kSupportAddress;
    std::string data = static_cast<char>(address.size()) + address;
    data.append((4 - data.size() % 4) % 4, '\0');
    return data;
}

std::vector<ExpectedProperty> ExpectedProperties() {
    const std::string category = "$$$/Quillvane/FiltersAndEffects/Category/Transition=Transition";
    return {
        {"kind", "dnik", 4, "TKFe"},
        {"name", "eman", 16,
         "\x0D"
         "Morvenshutter"
         "\0\0"s},
        {"catg", "gtac", 64, "\x3E"s + category + "\0"s},
        {"entry_point", "4668", 12, "MainEntry\0\0\0"s},
        {"list_version", "RVPe", 4, "\x02\0\0\0"s},
        {"interface_version", "RVSe", 4, "\x0D\0\x1C\0"s},
        {"effect_version", "REVe", 4, "\0\x06\x0C\0"s},
        {"info_flags", "FNIe", 2, "\0\0\0\0"s},
        {"out_flags", "OLGe", 4, "\x02\0\0\x02"s},
        {"out_flags2", "2LGe", 4, "\x01\0\0\x08"s},
        {"match_name", "ANMe", 16,
         "\x0D"
         "Morvenshutter"
         "\0\0"s},
        {"reserved", Stored(mvs::build::kReservedKey), 4, "\0\0\0\0"s},
        {"support_address", "LRUe",
         1 + static_cast<std::uint32_t>(std::string(mvs::build::kSupportAddress).size()),
         SupportAddressData()},
    };
}

const std::string kHeader =
    "\x01\0"
    "\0\0\0\0"
    "\x0D\0\0\0"s;

std::string Serialise(const ExpectedProperty& p) {
    return Stored(mvs::build::kVendorSignature) + p.key + Le32(0) + Le32(p.length) + p.data;
}

TEST(PropertyList, MatchesTheLayoutByteForByte) {
    std::string expected = kHeader;
    for (const ExpectedProperty& p : ExpectedProperties()) {
        expected += Serialise(p);
    }
    const Bytes actual = mvs::BuildPropertyList();
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i], static_cast<std::uint8_t>(expected[i])) << "at byte " << i;
    }
}

// Builds with the default settings store this project's own codes, byte
// order reversed as every four-character code is.
TEST(PropertyList, DefaultVendorAndReservedKey) {
    if (std::string(mvs::build::kVendorSignature) != "HLVN" ||
        std::string(mvs::build::kReservedKey) != "eRSV") {
        GTEST_SKIP() << "non-default vendor signature or reserved key";
    }
    const Bytes actual = mvs::BuildPropertyList();
    ASSERT_GE(actual.size(), 18u);
    EXPECT_EQ(Bytes(actual.begin() + 10, actual.begin() + 14), ToBytes("NVLH"));
    const std::string text(actual.begin(), actual.end());
    EXPECT_NE(text.find("NVLHVSRe"s + Le32(0) + Le32(4) + Le32(0)), std::string::npos);
}

// A property as a host reads it: the stored length, rounded up to 4, tells
// where the next one starts.
struct ParsedProperty {
    std::string vendor, key;
    std::uint32_t id = 0, length = 0;
    std::string occupied;  // the length rounded up to 4
};

std::uint32_t ReadLe32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::vector<ParsedProperty> Parse(const Bytes& b) {
    std::vector<ParsedProperty> out;
    std::size_t at = 10;
    while (at + 16 <= b.size()) {
        ParsedProperty p;
        p.vendor.assign(b.begin() + static_cast<std::ptrdiff_t>(at),
                        b.begin() + static_cast<std::ptrdiff_t>(at + 4));
        p.key.assign(b.begin() + static_cast<std::ptrdiff_t>(at + 4),
                     b.begin() + static_cast<std::ptrdiff_t>(at + 8));
        p.id = ReadLe32(b, at + 8);
        p.length = ReadLe32(b, at + 12);
        const std::size_t occupied = (p.length + 3u) / 4u * 4u;
        at += 16;
        if (at + occupied > b.size()) {
            break;
        }
        p.occupied.assign(b.begin() + static_cast<std::ptrdiff_t>(at),
                          b.begin() + static_cast<std::ptrdiff_t>(at + occupied));
        at += occupied;
        out.push_back(p);
    }
    EXPECT_EQ(at, b.size()) << "bytes left over after the last property";
    return out;
}

class PropertyListEntry : public testing::TestWithParam<std::size_t> {};

TEST_P(PropertyListEntry, ReadsBackAsDeclared) {
    const std::vector<ParsedProperty> parsed = Parse(mvs::BuildPropertyList());
    const std::vector<ExpectedProperty> expected = ExpectedProperties();
    ASSERT_EQ(parsed.size(), expected.size());
    const std::size_t i = GetParam();
    const ParsedProperty& p = parsed[i];
    const ExpectedProperty& e = expected[i];
    EXPECT_EQ(p.vendor, Stored(mvs::build::kVendorSignature));
    EXPECT_EQ(p.key, e.key);
    EXPECT_EQ(p.id, 0u);
    EXPECT_EQ(p.length, e.length);
    EXPECT_EQ(p.occupied, e.data);
}

INSTANTIATE_TEST_SUITE_P(AllThirteen, PropertyListEntry, testing::Range<std::size_t>(0, 13),
                         [](const testing::TestParamInfo<std::size_t>& param) {
                             return ExpectedProperties()[param.param].name;
                         });

// Only info flags occupy more than their stored length; every text's length
// already takes in its fill, except the support address, which has none.
TEST(PropertyList, OnlyInfoFlagsAndSupportAddressLeaveFillUncounted) {
    for (const ParsedProperty& p : Parse(mvs::BuildPropertyList())) {
        SCOPED_TRACE(Stored(p.key));
        if (p.key == "FNIe") {
            EXPECT_EQ(p.length, 2u);
            EXPECT_EQ(p.occupied.size(), 4u);
        } else if (p.key != "LRUe") {
            EXPECT_EQ(p.length % 4, 0u);
        }
    }
}

TEST(PropertyList, SupportAddressHasNoTerminator) {
    const std::vector<ParsedProperty> parsed = Parse(mvs::BuildPropertyList());
    ASSERT_FALSE(parsed.empty());
    const ParsedProperty& url = parsed.back();
    const std::string address = mvs::build::kSupportAddress;
    ASSERT_EQ(url.length, 1 + address.size());
    EXPECT_EQ(static_cast<unsigned char>(url.occupied[0]), address.size());
    EXPECT_EQ(url.occupied.substr(1, address.size()), address);
}

// The file the build tool wrote (embedded in the Windows module) is the
// same list.
TEST(PropertyList, ToolOutputIsTheList) {
    std::ifstream in(MVS_PIPL_FILE, std::ios::binary);
    ASSERT_TRUE(in) << MVS_PIPL_FILE;
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file, mvs::BuildPropertyList());
}

}  // namespace
