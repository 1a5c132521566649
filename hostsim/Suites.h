#pragma once
// The suite broker the stand-in puts in InData, and the suites it lends:
// worlds and the two pixel iterations.

#include "host/Suites.h"

namespace hostsim::detail {

const BasicSuite& BasicSuiteTable();

}  // namespace hostsim::detail
