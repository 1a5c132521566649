// Opening the module file and finding its two exports by name, as the host
// does: every lookup is checked and a failure carries the loader's message.

#include "hostsim/Module.h"

#include <cstring>

#include "hostsim/Error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hostsim {
namespace {

#ifdef _WIN32
std::string LastLoaderMessage() {
    const DWORD code = GetLastError();
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message =
        length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message;
}

void* Open(const std::string& path) {
    return reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
}

void Close(void* handle) {
    FreeLibrary(reinterpret_cast<HMODULE>(handle));
}

// The export's address as a plain pointer, null when it is missing.
void* Symbol(void* handle, const char* name) {
    const FARPROC address = GetProcAddress(reinterpret_cast<HMODULE>(handle), name);
    void* plain = nullptr;
    static_assert(sizeof(plain) == sizeof(address));
    std::memcpy(&plain, &address, sizeof plain);
    return plain;
}
#else
std::string LastLoaderMessage() {
    const char* message = dlerror();
    return message != nullptr ? message : "unknown loader error";
}

void* Open(const std::string& path) {
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void Close(void* handle) {
    dlclose(handle);
}

void* Symbol(void* handle, const char* name) {
    dlerror();
    return dlsym(handle, name);
}
#endif

// Copies the address into the function pointer type: the two pointer kinds
// have one size on every platform we build for, and the copy avoids casts
// between unrelated function types.
template <typename Fn>
Fn Lookup(void* handle, const char* name, const std::string& path) {
    void* const address = Symbol(handle, name);
    if (address == nullptr) {
        throw Error(path + ": no export " + name + ": " + LastLoaderMessage());
    }
    static_assert(sizeof(Fn) == sizeof(address));
    Fn fn;
    std::memcpy(&fn, &address, sizeof fn);
    return fn;
}

}  // namespace

Module::Module(const std::string& path) : path_(path), handle_(Open(path)) {
    if (handle_ == nullptr) {
        throw Error(path + ": " + LastLoaderMessage());
    }
    try {
        pluginDataEntry_ =
            Lookup<PluginDataEntryFunction2Fn>(handle_, "PluginDataEntryFunction2", path);
        mainEntry_ = Lookup<MainEntryFn>(handle_, "MainEntry", path);
    } catch (...) {
        Close(handle_);
        throw;
    }
}

Module::~Module() {
    Close(handle_);
}

}  // namespace hostsim
