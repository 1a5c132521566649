// The built DLL as Windows (here Wine) loads it: its two exports and no
// others, its resources exactly the property list and the manifest, and
// imports from system DLLs only.

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "resources/Pipl.h"

namespace {

constexpr WORD kUsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
static_assert(kUsEnglish == mvs::kPropertyListLanguage);

// "#n", the way resource IDs and import ordinals without a name are shown.
std::string Numbered(std::uint64_t n) {
    std::string text = "#";  // appended, not "#" + ...: GCC 12 warns falsely on that
    text += std::to_string(n);
    return text;
}

class WindowsModule : public testing::Test {
protected:
    static void SetUpTestSuite() { module_ = LoadLibraryA(MVS_MODULE_PATH); }
    static void TearDownTestSuite() {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }
    void SetUp() override {
        ASSERT_NE(module_, nullptr)
            << "LoadLibrary(" << MVS_MODULE_PATH << ") failed, error " << GetLastError();
    }

    // The bytes of one resource, empty when it is missing.
    static std::string Resource(LPCSTR type, LPCSTR name, WORD language) {
        HRSRC found = FindResourceExA(module_, type, name, language);
        if (found == nullptr) {
            return {};
        }
        HGLOBAL loaded = LoadResource(module_, found);
        const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
        if (data == nullptr) {
            return {};
        }
        return std::string(static_cast<const char*>(data), SizeofResource(module_, found));
    }

    template <typename T>
    static const T* At(DWORD rva) {
        return reinterpret_cast<const T*>(reinterpret_cast<const std::uint8_t*>(module_) + rva);
    }
    static const IMAGE_DATA_DIRECTORY& Directory(int index) {
        const auto* dos = At<IMAGE_DOS_HEADER>(0);
        const auto* nt = At<IMAGE_NT_HEADERS64>(static_cast<DWORD>(dos->e_lfanew));
        return nt->OptionalHeader.DataDirectory[index];
    }

    static HMODULE module_;
};

HMODULE WindowsModule::module_ = nullptr;

TEST_F(WindowsModule, FindsBothEntryPoints) {
    EXPECT_NE(GetProcAddress(module_, "PluginDataEntryFunction2"), nullptr);
    EXPECT_NE(GetProcAddress(module_, "MainEntry"), nullptr);
}

// Read from the module's own export directory, so that an extra export (a
// runtime symbol, a decorated duplicate, an ordinal without a name) shows.
TEST_F(WindowsModule, ExportsExactlyTheTwoEntryPoints) {
    const IMAGE_DATA_DIRECTORY& dir = Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    ASSERT_NE(dir.VirtualAddress, 0u);
    const auto* exports = At<IMAGE_EXPORT_DIRECTORY>(dir.VirtualAddress);
    EXPECT_EQ(exports->NumberOfFunctions, 2u);
    ASSERT_EQ(exports->NumberOfNames, 2u);
    const auto* names = At<DWORD>(exports->AddressOfNames);
    const auto* ordinals = At<WORD>(exports->AddressOfNameOrdinals);
    const auto* functions = At<DWORD>(exports->AddressOfFunctions);
    std::set<std::string> found;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const char* name = At<char>(names[i]);
        found.insert(name);
        const void* address = At<std::uint8_t>(functions[ordinals[i]]);
        EXPECT_EQ(address, reinterpret_cast<const void*>(GetProcAddress(module_, name))) << name;
    }
    EXPECT_EQ(found, (std::set<std::string>{"MainEntry", "PluginDataEntryFunction2"}));
}

TEST_F(WindowsModule, PropertyListResourceIsTheList) {
    const std::string resource =
        Resource(mvs::kPropertyListType, MAKEINTRESOURCEA(mvs::kPropertyListId), kUsEnglish);
    ASSERT_FALSE(resource.empty()) << "no PIPL 16000 in US English";
    const std::vector<std::uint8_t> expected = mvs::BuildPropertyList();
    EXPECT_EQ(std::vector<std::uint8_t>(resource.begin(), resource.end()), expected);
}

TEST_F(WindowsModule, ManifestRunsAsInvokerWithoutUiAccess) {
    const std::string manifest = Resource(MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(2), kUsEnglish);
    ASSERT_FALSE(manifest.empty()) << "no manifest 2 in US English";
    EXPECT_NE(manifest.find(R"(level="asInvoker")"), std::string::npos);
    EXPECT_NE(manifest.find(R"(uiAccess="false")"), std::string::npos);
    EXPECT_NE(manifest.find("<requestedExecutionLevel"), std::string::npos);
}

// A resource's type, name and language, integer IDs as "#n".
using ResourceId = std::tuple<std::string, std::string, WORD>;

std::string IdText(LPCSTR id) {
    if (IS_INTRESOURCE(id)) {
        return Numbered(reinterpret_cast<std::uintptr_t>(id));
    }
    return id;
}

BOOL CALLBACK AddLanguage(HMODULE, LPCSTR type, LPCSTR name, WORD language, LONG_PTR out) {
    reinterpret_cast<std::set<ResourceId>*>(out)->emplace(IdText(type), IdText(name), language);
    return TRUE;
}
BOOL CALLBACK AddName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR out) {
    return EnumResourceLanguagesA(module, type, name, AddLanguage, out);
}
BOOL CALLBACK AddType(HMODULE module, LPSTR type, LONG_PTR out) {
    return EnumResourceNamesA(module, type, AddName, out);
}

TEST_F(WindowsModule, HoldsNoOtherResources) {
    std::set<ResourceId> found;
    ASSERT_TRUE(EnumResourceTypesA(module_, AddType, reinterpret_cast<LONG_PTR>(&found)));
    const std::set<ResourceId> expected{{"PIPL", "#16000", 1033}, {"#24", "#2", 1033}};
    EXPECT_EQ(found, expected);
}

// The module's imports as (DLL in lower case, function) pairs, read from its
// import directory.
std::set<std::pair<std::string, std::string>> Imports(HMODULE module) {
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::set<std::pair<std::string, std::string>> imports;
    if (dir.VirtualAddress == 0) {
        return imports;
    }
    for (const auto* entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         entry->Name != 0; ++entry) {
        std::string dll = reinterpret_cast<const char*>(base + entry->Name);
        std::transform(dll.begin(), dll.end(), dll.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // The lookup table keeps the names after the loader has bound the
        // address table.
        const auto* thunk =
            reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + entry->OriginalFirstThunk);
        for (; thunk->u1.AddressOfData != 0; ++thunk) {
            if (IMAGE_SNAP_BY_ORDINAL64(thunk->u1.Ordinal)) {
                imports.emplace(dll, Numbered(IMAGE_ORDINAL64(thunk->u1.Ordinal)));
            } else {
                const auto* byName =
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + thunk->u1.AddressOfData);
                imports.emplace(dll, reinterpret_cast<const char*>(byName->Name));
            }
        }
    }
    return imports;
}

// Only DLLs every Windows has: the compiler's runtimes are linked in.
TEST_F(WindowsModule, ImportsOnlySystemDlls) {
    const std::set<std::string> system{"kernel32.dll", "msvcrt.dll",   "ucrtbase.dll",
                                       "user32.dll",   "advapi32.dll", "ntdll.dll"};
    const auto imports = Imports(module_);
    ASSERT_FALSE(imports.empty());
    for (const auto& [dll, function] : imports) {
        const bool crtSet = dll.rfind("api-ms-win-crt-", 0) == 0;
        EXPECT_TRUE(system.count(dll) == 1 || crtSet) << "imports " << function << " from " << dll;
    }
}

// The runtime's default loader hook does nothing; ours turns off the
// per-thread notifications, so the call shows among the imports.
TEST_F(WindowsModule, LoaderHookTurnsOffThreadNotifications) {
    EXPECT_EQ(Imports(module_).count({"kernel32.dll", "DisableThreadLibraryCalls"}), 1u);
}

}  // namespace
