#pragma once
// Error codes that pass between the host and the module. Every callback and
// suite entry returns one; 0 is success and a caller stops at the first
// non-zero code it meets.

#include <cstdint>

using ErrorCode = std::int32_t;

enum : ErrorCode {
    ErrNone = 0,
    ErrOutOfMemory = 4,
    // Also the code carried by the module's suite exceptions, and what the
    // host answers for a call it cannot make sense of.
    ErrBadCallbackParam = 516,
};
