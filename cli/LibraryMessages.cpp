#include "cli/LibraryMessages.h"

#include "cli/Jobs.h"
#include "cli/Text.h"

namespace mvs::cli {

std::string OneLine(std::string text) {
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string part = text.substr(start, end - start);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\r')) {
            part.pop_back();
        }
        if (!part.empty()) {
            line += (line.empty() ? "" : "; ") + part;
        }
        start = end + 1;
    }
    return line;
}

void CheckResult(bool ok, const OIIO::ImageBuf& result, const char* what) {
    if (!ok || result.has_error()) {
        throw Failure(Format("{} failed: {}", what, OneLine(result.geterror())));
    }
}

}  // namespace mvs::cli
