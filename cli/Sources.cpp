// Which kind of input a text names. A new kind is a file of its own that
// defines its opener, and one row here.

#include <memory>

#include "cli/FramePattern.h"
#include "cli/FrameSource.h"
#include "cli/Maps.h"
#include "cli/Movies.h"

namespace mvs::cli {

std::unique_ptr<FrameSource> OpenMovieSource(const SourceRequest& request);
std::unique_ptr<FrameSource> OpenMapSource(const SourceRequest& request);
std::unique_ptr<FrameSource> OpenPatternSource(const SourceRequest& request);
std::unique_ptr<FrameSource> OpenStillSource(const SourceRequest& request);

namespace {

struct SourceKind {
    bool (*names)(const SourceRequest& request);
    std::unique_ptr<FrameSource> (*open)(const SourceRequest& request);
};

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
    for (const SourceKind& kind : kSourceKinds) {
        if (kind.names(request)) {
            return kind.open(request);
        }
    }
    return nullptr;
}

}  // namespace mvs::cli
