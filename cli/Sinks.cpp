// Which kind of output a text names. A new kind is a file of its own that
// defines its opener, and one row here.

#include <memory>

#include "cli/FrameSink.h"
#include "cli/ImageSink.h"
#include "cli/Kinds.h"
#include "cli/Movies.h"

namespace mvs::cli {

std::unique_ptr<FrameSink> OpenMovieSink(const SinkRequest& request);
std::unique_ptr<FrameSink> OpenPatternSink(const SinkRequest& request);

namespace {

std::unique_ptr<FrameSink> OpenImageSink(const SinkRequest& request) {
    return std::make_unique<ImageSink>(request);
}

using SinkKind = Kind<SinkRequest, FrameSink>;

// The first kind that claims the text opens it; one image file claims all.
constexpr SinkKind kSinkKinds[] = {
    {[](const SinkRequest& r) { return IsMovieName(r.text); }, OpenMovieSink},
    {[](const SinkRequest& r) { return r.perFrameFiles; }, OpenPatternSink},
    {[](const SinkRequest&) { return true; }, OpenImageSink},
};

}  // namespace

std::unique_ptr<FrameSink> OpenSink(const SinkRequest& request) {
    return OpenFirstKind(kSinkKinds, request);
}

}  // namespace mvs::cli
