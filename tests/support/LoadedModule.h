#pragma once
// The built module file, loaded once per test program.

#include "hostsim/Host.h"

namespace mvs::test {

inline const hostsim::Module& LoadedModule() {
    static const hostsim::Module module(MVS_MODULE_PATH);
    return module;
}

}  // namespace mvs::test
