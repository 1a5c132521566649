#pragma once
// The one exception type of the module: raised by the suite machinery when
// the host cannot lend a suite, carrying the code MainEntry returns.

#include "host/Errors.h"

namespace mvs {

struct HostFailure {
    ErrorCode code;
};

}  // namespace mvs
