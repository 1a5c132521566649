#pragma once
// The commands. Each returns the process exit status and throws Failure
// for anything the user can fix.

#include "cli/Jobs.h"

namespace mvs::cli {

int RunRender(const RenderJob& job);
int RunSequence(const SequenceJob& job);
int RunEdit(const EditJob& job);
int RunDemo(const DemoJob& job);
int RunAbout(const AboutJob& job);
int RunMap(const MapJob& job);
int RunMaps(const MapsJob& job);
int RunJoin(const JoinJob& job);

// Any of the jobs above, in this process.
int RunJob(const Job& job);

}  // namespace mvs::cli
