#pragma once
// The module loader: one module file, opened and its two exports resolved.

#include <string>

#include "host/Records.h"

namespace hostsim {

// A module file opened with dlopen (LoadLibrary on Windows), its two exports
// resolved by name. Throws Error with the loader's message on failure.
class Module {
public:
    explicit Module(const std::string& path);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& Path() const { return path_; }
    PluginDataEntryFunction2Fn PluginDataEntry() const { return pluginDataEntry_; }
    MainEntryFn Main() const { return mainEntry_; }

private:
    std::string path_;
    void* handle_ = nullptr;
    PluginDataEntryFunction2Fn pluginDataEntry_ = nullptr;
    MainEntryFn mainEntry_ = nullptr;
};

}  // namespace hostsim
