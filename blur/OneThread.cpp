/*
 * Blurs a field in place on the calling thread, either both passes through a schedule or one pass
 * through a job of its own.
 */
#include "blur/OneThread.h"

#include "blur/Blur.h"
#include "blur/Schedule.h"

namespace mvs {
namespace {

// The other pass asked for radius 0, which skips it.
bool BlurOnePass(std::int32_t index, double radius, const WorldView<float>& field) noexcept {
    BlurJob job;
    PlanBlur(job, index == 0 ? radius : 0.0, index == 1 ? radius : 0.0, field, 1,
             BlurIsaOfThisCpu());
    RunBlurJob(job);
    // Only the requested stage's flag counts: the other stage is skipped by its zero radius, so
    // including it would report every call as skipped.
    return job.stages[index].skipped;
}

}  // namespace

bool BlurField(double horizontalRadius, double verticalRadius,
               const WorldView<float>& field) noexcept {
    BlurSchedule schedule;
    PlanBlurSchedule(schedule, horizontalRadius, verticalRadius, field, 1, BlurIsaOfThisCpu(),
                     nullptr, nullptr);
    // Radii (5, 0) blur the rows yet return true, since one pass was skipped.
    return RunBlurSchedule(schedule, nullptr);
}

bool BlurRows(double radius, const WorldView<float>& field) noexcept {
    return BlurOnePass(0, radius, field);
}

bool BlurColumns(double radius, const WorldView<float>& field) noexcept {
    return BlurOnePass(1, radius, field);
}

}  // namespace mvs
