/*
 * Turns an image operation that failed into a Failure whose reason OneLine has folded to one line.
 */
#include "cli/LibraryMessages.h"

#include "cli/Jobs.h"
#include "cli/Text.h"

namespace mvs::cli {

void CheckResult(bool ok, const OIIO::ImageBuf& result, const char* what) {
    if (!ok || result.has_error()) {
        throw Failure(Format("{} failed: {}", what, OneLine(result.geterror())));
    }
}

}  // namespace mvs::cli
