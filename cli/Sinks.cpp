// Which kind of output a text names. A new kind is a file of its own that
// defines its opener, and one row here.

#include <memory>

#include "cli/FrameSink.h"
#include "cli/ImageSink.h"
#include "cli/Movies.h"

namespace mvs::cli {

std::unique_ptr<FrameSink> OpenMovieSink(const SinkRequest& request);
std::unique_ptr<FrameSink> OpenPatternSink(const SinkRequest& request);

namespace {

std::unique_ptr<FrameSink> OpenImageSink(const SinkRequest& request) {
    return std::make_unique<ImageSink>(request);
}

struct SinkKind {
    bool (*names)(const SinkRequest& request);
    std::unique_ptr<FrameSink> (*open)(const SinkRequest& request);
};

// The first kind that claims the text opens it; one image file claims all.
constexpr SinkKind kSinkKinds[] = {
    {[](const SinkRequest& r) { return IsMovieName(r.text); }, OpenMovieSink},
    {[](const SinkRequest& r) { return r.perFrameFiles; }, OpenPatternSink},
    {[](const SinkRequest&) { return true; }, OpenImageSink},
};

}  // namespace

std::unique_ptr<FrameSink> OpenSink(const SinkRequest& request) {
    for (const SinkKind& kind : kSinkKinds) {
        if (kind.names(request)) {
            return kind.open(request);
        }
    }
    return nullptr;
}

}  // namespace mvs::cli
