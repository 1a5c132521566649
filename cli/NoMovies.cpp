// The movie code's entries in the part of the tool that a job of stills
// alone loads: that part leaves out the FFmpeg libraries, whose loading
// costs more than such a job's work. The executable sends every job that
// names a movie to the whole part instead (cli/Runner.cpp), by the same
// rule of names that opens a movie here, so none of these is reached.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/FrameSink.h"
#include "cli/FrameSource.h"
#include "cli/MovieJoin.h"
#include "cli/SoundReader.h"
#include "cli/SoundTrack.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

[[noreturn]] void Refuse(const std::string& path) {
    throw Failure(
        Format("cannot open {}: this part of the tool was loaded for stills alone and has "
               "no movies; the tool should have loaded its whole pixel part (please report it)",
               path));
}

}  // namespace

std::unique_ptr<FrameSource> OpenMovieSource(const SourceRequest& request) {
    Refuse(request.text);
}

std::unique_ptr<FrameSink> OpenMovieSink(const SinkRequest& request) {
    Refuse(request.text);
}

JoinedMovie JoinMovies(const std::vector<std::string>& /*chunks*/, const std::string& out) {
    Refuse(out);
}

std::shared_ptr<SoundTrack> MakeSoundTrack(SoundEdit /*edit*/, std::string aPath,
                                           std::string /*bPath*/, SoundInfo /*source*/) {
    Refuse(aPath);
}

}  // namespace mvs::cli
