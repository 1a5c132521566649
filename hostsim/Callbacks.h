#pragma once
// The interaction and utility callback tables the stand-in puts in InData.

#include "host/Callbacks.h"

namespace hostsim::detail {

const InteractCallbacks& InteractTable();
const UtilCallbacks& UtilTable();

}  // namespace hostsim::detail
