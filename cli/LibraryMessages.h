#pragma once
// The image library's complaints in the tool's one-line form.

#include <string>

#include <OpenImageIO/imagebuf.h>

namespace mvs::cli {

// A library's message, which may run over several lines, as one.
std::string OneLine(std::string text);

// Throws Failure "<what> failed: <the library's reason>" unless ok and
// result has no error.
void CheckResult(bool ok, const OIIO::ImageBuf& result, const char* what);

}  // namespace mvs::cli
