// The encoder a movie is written with and its options.

#include "cli/MovieEncoders.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "cli/Choices.h"
#include "cli/LibraryLogs.h"
#include "cli/Syntax.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

namespace fs = std::filesystem;

std::string ProfilesOf(const std::string& encoder) {
    std::string names;
    for (const EncoderProfile& profile : kEncoderProfiles) {
        if (encoder == profile.codec) {
            names += (names.empty() ? "" : ", ") + std::string(profile.profile);
        }
    }
    return names;
}

std::string FormatsOf(const AVCodec* codec) {
    std::string names;
    for (const AVPixelFormat* f = codec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f) {
        names += (names.empty() ? "" : ", ") + std::string(av_get_pix_fmt_name(*f));
    }
    return names;
}

bool Offers(const AVCodec* codec, AVPixelFormat format) {
    if (!codec->pix_fmts) {
        return false;
    }
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == format) {
            return true;
        }
    }
    return false;
}

// Every option is checked: an encoder that ignored a value would make a
// movie other than the one asked for.
void SetOption(AVCodecContext& c, const char* option, const std::string& value) {
    const int code = av_opt_set(c.priv_data, option, value.c_str(), 0);
    if (code < 0) {
        throw UsageFailure(Format("the {} encoder refused {}={}: {}", c.codec->name, option, value,
                                  AvError(code)));
    }
}

// --quality on the encoder's own scale, refused outside what it takes.
double QualityIn(const EncodeOptions& options, const std::string& name, double low, double high,
                 const char* scale) {
    const double q = *options.quality;
    if (!(q >= low && q <= high)) {
        throw UsageFailure(
            Format("--quality {} is outside {}'s {} range of {} to {}", q, name, scale, low, high));
    }
    return q;
}

// A quantiser scale as the encoder's lambda: whole steps of FF_QP2LAMBDA.
void SetQscale(AVCodecContext& c, const EncodeOptions& options, const std::string& name,
               double high) {
    const double q = QualityIn(options, name, 1, high, "quantiser");
    c.flags |= AV_CODEC_FLAG_QSCALE;
    c.global_quality = static_cast<int>(q * FF_QP2LAMBDA);
}

// The most slices up to 24 that FFV1 lays out on a picture this size: a
// grid of v rows of h slices, v <= h < 2v, none narrower or shorter than
// a pixel.
int Ffv1Slices(int width, int height) {
    int best = 1;
    for (int v = 1; v <= height && v <= 24; ++v) {
        for (int h = v; h < 2 * v && h <= width && h * v <= 24; ++h) {
            best = std::max(best, h * v);
        }
    }
    return best;
}

// The documented profile `wanted` of the encoder, null for none asked.
// Throws UsageFailure for one not documented for it.
const EncoderProfile* ProfileOf(const std::string& encoder, const std::string& wanted) {
    if (wanted.empty()) {
        return nullptr;
    }
    for (const EncoderProfile& profile : kEncoderProfiles) {
        if (encoder == profile.codec && EqualsIgnoringCase(wanted, profile.profile)) {
            return &profile;
        }
    }
    const std::string known = ProfilesOf(encoder);
    if (known.empty()) {
        std::string encoders;
        for (const EncoderProfile& profile : kEncoderProfiles) {
            if (encoders.find(profile.codec) == std::string::npos) {
                encoders += (encoders.empty() ? "" : ", ") + std::string(profile.codec);
            }
        }
        throw UsageFailure(
            Format("--profile is not offered for {}; it is for {}", encoder, encoders));
    }
    throw UsageFailure(Format("--profile {} is not one of {}'s: {}", wanted, encoder, known));
}

// What an encoder gets without --pix-fmt or --profile, named or by
// default alike: what players take for the delivery codecs, and alpha
// where the codec keeps it.
AVPixelFormat DefaultFormat(const AVCodec* codec, bool deep) {
    const std::string name = codec->name;
    AVPixelFormat preferred = deep ? AV_PIX_FMT_GBRAP16 : AV_PIX_FMT_GBRAP;
    if (name == "libx264" || name == "libx265") {
        preferred = AV_PIX_FMT_YUV420P;
    } else if (name == "prores_ks") {
        preferred = AV_PIX_FMT_YUVA444P10LE;
    } else if (name == "ffv1") {
        preferred = deep ? AV_PIX_FMT_GBRAP16 : AV_PIX_FMT_BGRA;
    } else if (name == "libvpx-vp9") {
        preferred = AV_PIX_FMT_YUVA420P;
    } else if (name == "dnxhd") {
        preferred = deep ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV422P;
    }
    if (Offers(codec, preferred)) {
        return preferred;
    }
    if (!codec->pix_fmts) {
        return AV_PIX_FMT_NONE;
    }
    int loss = 0;
    return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts,
                                             deep ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGBA, 1, &loss);
}

// The profile that fits the pixel format, for the encoders whose own
// default does not: ProRes by its chroma, DNxHR (any size, unlike DNxHD's
// fixed ones) by its chroma and depth.
std::string DefaultProfile(const std::string& encoder, AVPixelFormat format) {
    int across = 0, down = 0;
    av_pix_fmt_get_chroma_sub_sample(format, &across, &down);
    const bool full = across == 0 && down == 0;
    if (encoder == "prores_ks") {
        return full ? "4444" : "hq";
    }
    if (encoder == "dnxhd") {
        return full ? "dnxhr_444" : IsDeep(format) ? "dnxhr_hqx" : "dnxhr_hq";
    }
    return "";
}

}  // namespace

CodecChoice ChooseCodec(const std::string& path, const EncodeOptions& options, bool deep) {
    QuietLibraries();
    const std::string extension = Lower(fs::path(path).extension().string());
    std::string name = options.codec;
    if (name.empty()) {
        for (const MovieContainer& container : kMovieContainers) {
            if (extension == container.extension ||
                (extension == ".m4v" && std::string(container.extension) == ".mp4")) {
                name = container.codec;
            }
        }
        if (name.empty()) {
            throw Failure(
                Format("cannot write {}: no default codec for '{}'; name one with --codec", path,
                       extension));
        }
    }
    CodecChoice choice;
    choice.codec = avcodec_find_encoder_by_name(name.c_str());
    if (!choice.codec) {
        const AVCodecDescriptor* described = avcodec_descriptor_get_by_name(name.c_str());
        if (described) {
            choice.codec = avcodec_find_encoder(described->id);
        }
    }
    if (!choice.codec || choice.codec->type != AVMEDIA_TYPE_VIDEO) {
        throw UsageFailure(Format("--codec {} is not a video encoder of this FFmpeg", name));
    }
    const std::string encoder = choice.codec->name;
    const EncoderProfile* profile = ProfileOf(encoder, options.profile);
    if (!options.pixelFormat.empty()) {
        choice.format = av_get_pix_fmt(options.pixelFormat.c_str());
        if (choice.format == AV_PIX_FMT_NONE) {
            throw UsageFailure(
                Format("--pix-fmt {} is not a pixel format of this FFmpeg", options.pixelFormat));
        }
        if (!Offers(choice.codec, choice.format)) {
            throw UsageFailure(Format("--pix-fmt {} is not one {} takes; it takes {}",
                                      options.pixelFormat, encoder, FormatsOf(choice.codec)));
        }
    } else if (profile != nullptr) {
        choice.format = av_get_pix_fmt(profile->pixelFormat);
    } else {
        choice.format = DefaultFormat(choice.codec, deep);
    }
    if (choice.format == AV_PIX_FMT_NONE) {
        throw UsageFailure(Format("--codec {} offers no pixel format this tool can feed", name));
    }
    choice.profile = profile != nullptr ? profile->profile : DefaultProfile(encoder, choice.format);
    return choice;
}

// Frames x265 holds back before its first packet with B-frames in a pyramid,
// its default.
constexpr std::int32_t kX265FramesDelayed = 2;

void SetEncoderOptions(AVCodecContext& c, const CodecChoice& choice, const EncodeOptions& options) {
    const std::string name = choice.codec->name;
    if (!choice.profile.empty()) {
        SetOption(c, "profile", choice.profile);
    }
    auto quality = [&](double low, double high, const char* fallback) {
        return options.quality ? Format("{}", QualityIn(options, name, low, high, "CRF"))
                               : std::string(fallback);
    };
    const AVCodecDescriptor* described = avcodec_descriptor_get(choice.codec->id);
    const bool lossless = described && (described->props & AV_CODEC_PROP_LOSSLESS) != 0 &&
                          (described->props & AV_CODEC_PROP_LOSSY) == 0;
    if (name == "libx264" || name == "libx265") {
        SetOption(c, "crf", quality(0, 51, "18"));
        if (name == "libx265" && !LibraryLogsShown()) {
            // x265 reports on stderr by itself, not through the libraries'
            // log; the tool says what failed, and --verbose lets x265 speak.
            SetOption(c, "x265-params", "log-level=none");
        }
        if (name == "libx265" && options.frames > 0 && options.frames <= kX265FramesDelayed) {
            // x265 dates its packets by the frames it held back for
            // B-frames; given fewer than that it reads a time it never
            // set, and the muxer refuses the garbage. So short a movie
            // gains nothing from B-frames.
            c.max_b_frames = 0;
        }
    } else if (name == "libvpx-vp9") {
        SetOption(c, "crf", quality(0, 63, "30"));
        SetOption(c, "row-mt", "1");
        SetOption(c, "cpu-used", "4");
        c.bit_rate = 0;
    } else if (name == "prores_ks") {
        if (options.quality) {
            SetQscale(c, options, name, 64);
        }
    } else if (name == "dnxhd") {
        // DNxHR's rate is its profile's; the encoder ignores a quantiser.
        if (options.quality) {
            throw UsageFailure(Format("dnxhd takes no --quality: its rate is the --profile's ({})",
                                      ProfilesOf(name)));
        }
    } else if (name == "ffv1") {
        // Version 3: slices encoded in parallel, each with its checksum.
        c.level = 3;
        c.slices = Ffv1Slices(c.width, c.height);
        // Every frame a key frame, its coder's state its own: a chunk of a
        // sequence (--range) then holds the very packets a whole run holds
        // for its frames, wherever it starts, and its joined chunks are the
        // whole run's file.
        c.gop_size = 1;
        SetOption(c, "slicecrc", "1");
    } else if (options.quality && !lossless) {
        SetQscale(c, options, name, 31);
    }
    if (options.quality && lossless) {
        std::cerr << Format("morvenshutter: {} is lossless; --quality has no effect\n", name);
    }
}

std::string EncodersHeldBy(const AVOutputFormat& container) {
    std::string names;
    void* at = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&at)) {
        if (av_codec_is_encoder(codec) && codec->type == AVMEDIA_TYPE_VIDEO &&
            avformat_query_codec(&container, codec->id, FF_COMPLIANCE_NORMAL) == 1) {
            names += (names.empty() ? "" : ", ") + std::string(codec->name);
        }
    }
    return names;
}

}  // namespace mvs::cli
