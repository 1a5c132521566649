#pragma once
// The module's property list: the declaration a host reads from the module
// file without loading it. It says the same as PluginDataEntryFunction2 and
// is built from the same registration values, so the two cannot drift.

#include <cstdint>
#include <vector>

namespace mvs {

inline constexpr std::uint16_t kPropertyListVersion = 1;
inline constexpr std::uint32_t kPropertyCount = 13;

// Resource type name, ID and language (US English) of the property list in
// the Windows module.
inline constexpr const char kPropertyListType[] = "PIPL";
inline constexpr std::uint16_t kPropertyListId = 16000;
inline constexpr std::uint16_t kPropertyListLanguage = 1033;

// The complete resource image: a header (16-bit version, 32-bit reserved
// word, 32-bit property count) and the properties back to back, all
// little-endian. Each property is vendor code, key, id 0, length, data and
// zero fill to a multiple of 4.
std::vector<std::uint8_t> BuildPropertyList();

}  // namespace mvs
