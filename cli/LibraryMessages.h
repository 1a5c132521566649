#pragma once
// The image library's complaints in the tool's one-line form.

#include <OpenImageIO/imagebuf.h>

#include "cli/LibraryLogs.h"

namespace mvs::cli {

// Throws Failure "<what> failed: <the library's reason>" unless ok and
// result has no error.
void CheckResult(bool ok, const OIIO::ImageBuf& result, const char* what);

}  // namespace mvs::cli
