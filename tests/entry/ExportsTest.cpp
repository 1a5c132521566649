// The module file exports exactly its two entry points.

#include <gtest/gtest.h>

#ifndef _WIN32

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

// Names of the symbols the module defines in its dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    const std::string command = "nm -D --defined-only '" + path + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return {};
    }
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        // "address type name"; a name may carry a version after '@'.
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) {
            names.insert(name.substr(0, name.find('@')));
        }
    }
    return names;
}

TEST(Exports, EntryPointsResolveAndInternalsStayHidden) {
    void* handle = dlopen(MVS_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_NE(dlsym(handle, "PluginDataEntryFunction2"), nullptr);
    EXPECT_NE(dlsym(handle, "MainEntry"), nullptr);
    // The dispatcher behind MainEntry, by its mangled name.
    EXPECT_EQ(dlsym(handle, "_ZN3mvs8DispatchEiP6InDataP7OutDataPP8ParamDefP11EffectWorldPv"),
              nullptr);
    dlclose(handle);
}

TEST(Exports, OnlyTheTwoEntryPointsAreDefined) {
    const std::set<std::string> names = DefinedDynamicSymbols(MVS_MODULE_PATH);
    EXPECT_EQ(names, (std::set<std::string>{"MainEntry", "PluginDataEntryFunction2"}));
}

}  // namespace

#endif
