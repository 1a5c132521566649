// Which kind of input a text names. A new kind is a file of its own that
// defines its opener, and one row here.

#include <memory>

#include "cli/FramePattern.h"
#include "cli/FrameSource.h"
#include "cli/Kinds.h"
#include "cli/Maps.h"
#include "cli/Movies.h"

namespace mvs::cli {

std::unique_ptr<FrameSource> OpenMovieSource(const SourceRequest& request);
std::unique_ptr<FrameSource> OpenMapSource(const SourceRequest& request);
std::unique_ptr<FrameSource> OpenPatternSource(const SourceRequest& request);
std::unique_ptr<FrameSource> OpenStillSource(const SourceRequest& request);

namespace {

using SourceKind = Kind<SourceRequest, FrameSource>;

// The first kind that claims the text opens it; a still file claims all.
constexpr SourceKind kSourceKinds[] = {
    {[](const SourceRequest& r) { return r.mapsAllowed && IsBuiltInMap(r.text); }, OpenMapSource},
    {[](const SourceRequest& r) { return IsMovieName(r.text); }, OpenMovieSource},
    {[](const SourceRequest& r) { return r.patternsAllowed && FramePattern::Looks(r.text); },
     OpenPatternSource},
    {[](const SourceRequest&) { return true; }, OpenStillSource},
};

}  // namespace

std::unique_ptr<FrameSource> OpenSource(const SourceRequest& request) {
    return Delayed(OpenFirstKind(kSourceKinds, request), request.delay);
}

}  // namespace mvs::cli
