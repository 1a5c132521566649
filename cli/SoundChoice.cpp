/*
 * Decides which input's sound goes into the output and words the line that says so. Both inputs
 * are probed into clips, an explicit pick is checked against them, and the clips that play become
 * an edit plan and then a sound track. An empty result means no sound. The notice for a sink
 * without sound is printed here, whereas the line about a chosen sound is returned for the caller
 * to print.
 */
#include "cli/SoundChoice.h"

#include <iostream>
#include <optional>
#include <string>
#include <tuple>

#include "cli/Choices.h"
#include "cli/Movies.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// An input whose sound may play, as messages name it.
struct Clip {
    // Null when there is no such input, as for B without --over.
    const FrameSource* source = nullptr;
    std::string role;  // "the layer", "A"
    std::optional<SoundInfo> sound;
    std::int32_t start = 0;  // its own frame at its part's first

    std::string Whose() const { return Format("{}'s ({})", role, source->Text()); }
    std::optional<SoundStart> Start(bool plays, Fraction fps) const {
        if (!plays) {
            return std::nullopt;
        }
        // An input without a rate of its own is counted at the output's.
        return SoundStart{start, source->Rate().value_or(fps)};
    }
};

Clip Probe(const FrameSource* source, std::string role, std::int32_t start) {
    return {source, std::move(role), source ? source->Sound() : std::nullopt, start};
}

template <class T, std::size_t N>
const char* NameOf(const Named<T> (&table)[N], T value) {
    for (const Named<T>& entry : table) {
        if (entry.value == value) {
            return entry.name;
        }
    }
    return "";
}

}  // namespace

ChosenSound ChooseSound(const SequenceJob& job, const FrameSink& sink, const FrameSource& layer,
                        const FrameSource* over, std::int64_t frames, FrameRange range,
                        Fraction fps, std::optional<FrameRange> transition) {
    const SoundOptions& options = job.sound;
    const FrameOptions& inputs = job.frame;
    const bool edit = transition.has_value();
    // An input's own start frame wins over the start both share.
    const Clip a =
        Probe(&layer, edit ? "A" : "the layer", inputs.layerStart.value_or(inputs.start));
    const Clip b =
        Probe(over, edit ? "B" : "the background", inputs.overStart.value_or(inputs.start));
    // Comes before the early returns below, so asking for a silent or absent input by name is an
    // error rather than a silent output.
    for (const auto& [pick, clip, option] :
         {std::tuple{AudioPick::A, &a, "a"}, std::tuple{AudioPick::B, &b, "b"}}) {
        if (options.pick == pick && !clip->sound) {
            throw UsageFailure(clip->source ? Format("--audio {}: {} {} has no sound", option,
                                                     clip->role, clip->source->Text())
                                            : Format("--audio {}: there is no --over", option));
        }
    }
    if (options.pick == AudioPick::None || (!a.sound && !b.sound)) {
        return {};
    }
    // At least one of the two is true from here on: a named pick was checked above, and any other
    // pick has a clip with sound. So where A does not play, B does.
    const bool aPlays = a.sound && options.pick != AudioPick::B;
    const bool bPlays = b.sound && options.pick != AudioPick::A;
    if (!sink.HoldsSound()) {
        std::string whose = (aPlays ? a : b).Whose();
        if (aPlays && bPlays) {
            whose += " and " + b.Whose();
        }
        std::cerr << Format(
            "morvenshutter: {} sound is not written: {} holds no sound (write a movie to "
            "keep it; --audio none says so)\n",
            whose, sink.Describe());
        return {};
    }
    // The length counts both end frames, 24 to 47 being 24, and is widened to 64 bits before
    // subtracting.
    const SoundEdit plan =
        edit
            ? TransitionEdit(frames, range, transition->first,
                             std::int64_t{transition->last} - transition->first + 1, fps,
                             options.pick, options.fade, a.Start(aPlays, fps), b.Start(bPlays, fps))
            : SequenceEdit(frames, range, fps, options.pick, options.fade, a.Start(aPlays, fps),
                           b.Start(bPlays, fps));
    std::string said;
    if (aPlays && bPlays) {
        said = Format("{} sound crossfaded into {} ({}) over the {}", a.Whose(), b.Whose(),
                      NameOf(kAudioFades, options.fade), edit ? "transition" : "sequence");
    } else {
        const Clip& playing = aPlays ? a : b;
        const Clip& other = aPlays ? b : a;
        // The reason given depends on the pick: the option when the user named one, else the other
        // input that has no sound, else nothing when there is no other input.
        said = Format("{} sound only{}", playing.Whose(),
                      options.pick != AudioPick::Auto
                          ? Format(" (--audio {})", NameOf(kAudioPicks, options.pick))
                      : other.source ? Format("; {} {} has none", other.role, other.source->Text())
                                     : "");
    }
    // The output's rate and layout are the first clip's, whichever plays.
    const Clip& first = a.sound ? a : b;
    ChosenSound chosen;
    chosen.movie.track = MakeSoundTrack(plan, a.source ? a.source->Text() : "",
                                        b.source ? b.source->Text() : "", *first.sound);
    chosen.movie.codec = options.codec;
    chosen.said = Format("morvenshutter: sound: {}\n", said);
    return chosen;
}

}  // namespace mvs::cli
