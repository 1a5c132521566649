// The encoder a movie is written with and its options.

#include "cli/MovieEncoders.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <vector>

#include "cli/LibraryLogs.h"
#include "cli/Syntax.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

namespace fs = std::filesystem;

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

}  // namespace

CodecChoice ChooseCodec(const std::string& path, const EncodeOptions& options, bool deep) {
    QuietLibraries();
    const std::string extension = OIIO::Strutil::lower(fs::path(path).extension().string());
    std::string name = options.codec;
    std::vector<AVPixelFormat> preferred;
    if (name.empty()) {
        if (extension == ".mp4" || extension == ".m4v") {
            name = "libx264";
            preferred = {AV_PIX_FMT_YUV420P};
        } else if (extension == ".mov") {
            name = "prores_ks";
            preferred = {AV_PIX_FMT_YUVA444P10LE};
        } else if (extension == ".mkv") {
            name = "ffv1";
            preferred = {deep ? AV_PIX_FMT_GBRAP16 : AV_PIX_FMT_BGRA};
        } else if (extension == ".webm") {
            name = "libvpx-vp9";
            preferred = {AV_PIX_FMT_YUVA420P};
        } else {
            throw Failure(
                Format("cannot write {}: no default codec for '{}'; name one with --codec", path,
                       extension));
        }
    } else {
        preferred = {deep ? AV_PIX_FMT_GBRAP16 : AV_PIX_FMT_GBRAP};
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
    for (AVPixelFormat format : preferred) {
        if (Offers(choice.codec, format)) {
            choice.format = format;
        }
    }
    if (choice.format == AV_PIX_FMT_NONE && choice.codec->pix_fmts) {
        int loss = 0;
        choice.format = avcodec_find_best_pix_fmt_of_list(
            choice.codec->pix_fmts, deep ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGBA, 1, &loss);
    }
    if (choice.format == AV_PIX_FMT_NONE) {
        throw UsageFailure(Format("--codec {} offers no pixel format this tool can feed", name));
    }
    return choice;
}

void SetEncoderOptions(AVCodecContext& c, const std::string& name, const EncodeOptions& options,
                       bool alpha) {
    auto quality = [&](double low, double high, const char* fallback) {
        return options.quality ? Format("{}", QualityIn(options, name, low, high, "CRF"))
                               : std::string(fallback);
    };
    if (name == "libx264" || name == "libx265") {
        SetOption(c, "crf", quality(0, 51, "18"));
        // x265 prints on stderr itself, past the libraries' log; the tool
        // says what failed, and --verbose lets x265 speak.
        if (name == "libx265" && !LibraryLogsShown()) {
            SetOption(c, "x265-params", "log-level=none");
        }
    } else if (name == "libvpx-vp9") {
        SetOption(c, "crf", quality(0, 63, "30"));
        SetOption(c, "row-mt", "1");
        SetOption(c, "cpu-used", "4");
        c.bit_rate = 0;
    } else if (name == "prores_ks") {
        SetOption(c, "profile", alpha ? "4444" : "hq");
        if (options.quality) {
            SetQscale(c, options, name, 64);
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
        if (options.quality) {
            std::cerr << "morvenshutter: ffv1 is lossless; --quality has no effect\n";
        }
    } else if (options.quality) {
        SetQscale(c, options, name, 31);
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
