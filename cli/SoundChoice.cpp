#include "cli/SoundChoice.h"

#include <iostream>
#include <optional>
#include <string>

#include "cli/Choices.h"
#include "cli/Movies.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// An input whose sound may play, as messages name it.
struct Clip {
    const FrameSource* source = nullptr;
    const char* role = "";  // "layer"
    std::optional<SoundInfo> sound;

    std::string Name() const { return Format("the {}'s ({})", role, source->Text()); }
};

Clip Probe(const FrameSource* source, const char* role) {
    Clip clip{source, role, std::nullopt};
    if (source != nullptr && IsMovieName(source->Text())) {
        clip.sound = ProbeSound(source->Text());
    }
    return clip;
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

ChosenSound SequenceSound(const SequenceJob& job, const FrameSink& sink, const FrameSource& layer,
                          const FrameSource* over, std::int64_t frames, FrameRange range,
                          Fraction fps) {
    const SoundOptions& options = job.sound;
    const Clip a = Probe(&layer, "layer"), b = Probe(over, "background");
    for (const auto& [pick, clip, option] :
         {std::tuple{AudioPick::A, &a, "a"}, std::tuple{AudioPick::B, &b, "b"}}) {
        if (options.pick == pick && !clip->sound) {
            throw UsageFailure(clip->source ? Format("--audio {}: the {} {} has no sound", option,
                                                     clip->role, clip->source->Text())
                                            : Format("--audio {}: there is no --over", option));
        }
    }
    if (options.pick == AudioPick::None || (!a.sound && !b.sound)) {
        return {};
    }
    const bool aPlays = a.sound && options.pick != AudioPick::B;
    const bool bPlays = b.sound && options.pick != AudioPick::A;
    if (!sink.HoldsSound()) {
        std::string whose = aPlays ? a.Name() : b.Name();
        if (aPlays && bPlays) {
            whose += " and " + b.Name();
        }
        std::cerr << Format(
            "morvenshutter: {} sound is not written: {} holds no sound (write a movie to "
            "keep it; --audio none says so)\n",
            whose, sink.Describe());
        return {};
    }
    auto start = [&](const Clip& clip, bool plays) -> std::optional<SoundStart> {
        if (!plays) {
            return std::nullopt;
        }
        return SoundStart{job.frame.start, clip.source->Rate().value_or(fps)};
    };
    const SoundEdit edit = SequenceEdit(frames, range, fps, options.pick, options.fade,
                                        start(a, aPlays), start(b, bPlays));
    // The output's rate and layout are the first clip's, whichever plays.
    const Clip& first = a.sound ? a : b;
    std::string said;
    if (aPlays && bPlays) {
        said = Format("{} sound crossfaded into {} ({}) over the sequence", a.Name(), b.Name(),
                      NameOf(kAudioFades, options.fade));
    } else {
        const Clip& playing = aPlays ? a : b;
        const Clip& other = aPlays ? b : a;
        said =
            Format("{} sound only{}", playing.Name(),
                   options.pick != AudioPick::Auto
                       ? Format(" (--audio {})", NameOf(kAudioPicks, options.pick))
                   : other.source ? Format("; the {} {} has none", other.role, other.source->Text())
                                  : "");
    }
    ChosenSound chosen;
    chosen.movie.track = std::make_shared<SoundTrack>(
        edit, a.source ? a.source->Text() : "", b.source ? b.source->Text() : "", *first.sound);
    chosen.movie.codec = options.codec;
    chosen.said = Format("morvenshutter: sound: {}\n", said);
    return chosen;
}

}  // namespace mvs::cli
