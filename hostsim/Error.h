#pragma once
// What the stand-in throws when it cannot do what its caller asked.

#include <stdexcept>

namespace hostsim {

// Anything the stand-in itself cannot do (a module that does not load, a
// bad request from the caller); never thrown across the module boundary.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Threads the system would not start; those that did were joined.
struct ThreadsUnavailable : Error {
    using Error::Error;
};

}  // namespace hostsim
