#pragma once
// The words and choices the options document. --help lists them from here
// and a test runs every one of them through the tool, so a choice added
// here is offered and tested alike. The module's properties and the
// built-in maps have owners of their own (the module, cli/Maps.h).

#include "cli/Jobs.h"

namespace mvs::cli {

// A choice as typed (in any case) and what it stands for.
template <class T>
struct Named {
    const char* name;
    T value;
};

// What --gradient takes besides a file or a built-in map.
struct GradientWord {
    const char* name;
    const char* meaning;  // "the layer itself": completes "'self' for ..."
};

inline constexpr GradientWord kGradientWords[] = {
    {kGradientSelf, "the layer itself"},
    {kGradientNone, "no layer"},
};

inline constexpr Named<int> kDepths[] = {{"8", 8}, {"16", 16}};

inline constexpr Named<FitMode> kFitModes[] = {
    {"stretch", FitMode::Stretch},
    {"fit", FitMode::Fit},
    {"fill", FitMode::Fill},
};

inline constexpr Named<Ease> kEases[] = {
    {"linear", Ease::Linear},
    {"in", Ease::In},
    {"out", Ease::Out},
    {"inout", Ease::InOut},
};

// The rates of television's 1001 clocks, by the names --fps takes them by.
inline constexpr Named<Fraction> kNamedRates[] = {
    {"23.976", {24000, 1001}},
    {"29.97", {30000, 1001}},
    {"59.94", {60000, 1001}},
    {"119.88", {120000, 1001}},
};

// The movie containers --out is documented to write, each with the encoder
// it gets when --codec names none.
struct MovieContainer {
    const char* extension;
    const char* codec;
    const char* codecNote;  // how the help qualifies the encoder, or ""
};

inline constexpr MovieContainer kMovieContainers[] = {
    {".mp4", "libx264", ""},     {".mov", "prores_ks", " 4444"}, {".mkv", "ffv1", ""},
    {".webm", "libvpx-vp9", ""}, {".mxf", "dnxhd", " DNxHR HQ"},
};

// The profiles --profile is documented to take, by encoder, each with the
// pixel format it gets when --pix-fmt names none.
struct EncoderProfile {
    const char* codec;
    const char* profile;
    const char* pixelFormat;
};

inline constexpr EncoderProfile kEncoderProfiles[] = {
    {"prores_ks", "proxy", "yuv422p10le"},    {"prores_ks", "lt", "yuv422p10le"},
    {"prores_ks", "standard", "yuv422p10le"}, {"prores_ks", "hq", "yuv422p10le"},
    {"prores_ks", "4444", "yuva444p10le"},    {"prores_ks", "4444xq", "yuva444p10le"},
    {"libx264", "baseline", "yuv420p"},       {"libx264", "main", "yuv420p"},
    {"libx264", "high", "yuv420p"},           {"libx264", "high10", "yuv420p10le"},
    {"libx264", "high422", "yuv422p"},        {"libx264", "high444", "yuv444p"},
    {"libx265", "main", "yuv420p"},           {"libx265", "main10", "yuv420p10le"},
    {"dnxhd", "dnxhr_lb", "yuv422p"},         {"dnxhd", "dnxhr_sq", "yuv422p"},
    {"dnxhd", "dnxhr_hq", "yuv422p"},         {"dnxhd", "dnxhr_hqx", "yuv422p10le"},
    {"dnxhd", "dnxhr_444", "yuv444p10le"},
};

// Pixel formats --pix-fmt names as examples; it takes any its encoder does.
inline constexpr const char* kPixelFormatExamples[] = {
    "yuv420p", "yuv422p", "yuv444p", "yuv420p10le", "yuv422p10le", "yuv444p10le",
};

// Whose sound a movie output gets, and the shape of the crossfade.
inline constexpr Named<AudioPick> kAudioPicks[] = {
    {"none", AudioPick::None},
    {"a", AudioPick::A},
    {"b", AudioPick::B},
};

inline constexpr Named<AudioFade> kAudioFades[] = {
    {"equal-power", AudioFade::EqualPower},
    {"linear", AudioFade::Linear},
};

// The sound encoder each documented container gets when --audio-codec
// names none, and one it may be asked for instead.
struct SoundContainer {
    const char* extension;
    const char* codec;
    const char* codecNote;  // how the help qualifies the encoder, or ""
    const char* alternative;
};

inline constexpr SoundContainer kSoundContainers[] = {
    {".mp4", "aac", "", "aac"},
    {".mov", "pcm_s16le", " (pcm_s24le from sound of more than 16 bits)", "aac"},
    {".mkv", "flac", "", "flac"},
    {".webm", "libopus", " at 48 kHz", "libopus"},
};

// The frame number placeholders of an output pattern.
inline constexpr const char* kFrameNumberForms[] = {"%d", "%04d", "####"};

// The colours --background knows by name.
inline constexpr Named<Colour> kColourNames[] = {
    {"black", {0, 0, 0}},       {"white", {255, 255, 255}}, {"grey", {128, 128, 128}},
    {"gray", {128, 128, 128}},  {"red", {255, 0, 0}},       {"green", {0, 255, 0}},
    {"blue", {0, 0, 255}},      {"yellow", {255, 255, 0}},  {"cyan", {0, 255, 255}},
    {"magenta", {255, 0, 255}}, {"orange", {255, 165, 0}},  {"purple", {128, 0, 128}},
};

}  // namespace mvs::cli
