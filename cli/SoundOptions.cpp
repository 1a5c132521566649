/*
 * Binds the three sound flags of a command to the caller's SoundOptions, which must therefore live
 * until the command line is parsed. The help text is put together from byDefault and the container
 * table, so a change to that table shows up in the help as well.
 */
#include "cli/SoundOptions.h"

#include "cli/Choices.h"
#include "cli/OptionKinds.h"
#include "cli/Text.h"

namespace mvs::cli {

void AddSoundOptions(CLI::App& command, SoundOptions& options, const std::string& byDefault) {
    Choice(command, "--audio", options.pick, kAudioPicks,
           Format("the movie output's sound: none, only the first clip's (a) or only the "
                  "second's (b), each over the whole time it plays (default: {} when both have "
                  "sound, the one that has it, else none)",
                  byDefault));
    Choice(command, "--audio-fade", options.fade, kAudioFades,
           "shape of the sound's crossfade: equal-power (default; cos and sin of t x 90 "
           "degrees) or linear");
    // Taken as free text: ChooseEncoder looks the name up when the sound is written.
    command
        .add_option("--audio-codec", options.codec,
                    Format("encoder of a movie output's sound (default by container: {}; "
                           "other containers their own)",
                           DefaultEncoders(kSoundContainers)))
        ->type_name("NAME");
}

}  // namespace mvs::cli
