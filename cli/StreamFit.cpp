// Two streams' codec parameters, compared field by field where a decoder
// set up for one would read the other wrongly.

#include "cli/StreamFit.h"

#include <cstring>

#include "cli/Text.h"

namespace mvs::cli {
namespace {

// FFmpeg gives null for a number that is no format, such as the -1 of an unset one, and a
// std::string must not be built from null.
std::string PixelFormatName(int format) {
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
    return name ? name : "none";
}

std::string SampleFormatName(int format) {
    const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(format));
    return name ? name : "none";
}

// The buffer starts zeroed, so a description that fails reads as empty text and not as stray
// bytes.
std::string LayoutName(const AVChannelLayout& layout) {
    char text[128] = {};
    av_channel_layout_describe(&layout, text, sizeof text);
    return text;
}

}  // namespace

// The first difference found is the one reported, so the order runs from kind and codec down to
// finer settings. Later tests lean on earlier ones: past the first two, both streams have one kind
// and one codec.
std::string StreamMisfit(const AVCodecParameters& first, const std::string& firstName,
                         const AVCodecParameters& other) {
    const char* kind = av_get_media_type_string(other.codec_type);
    const std::string kindName = kind ? kind : "data";
    // Takes other's value before first's, to match the sentence: "its video size is 32x16 where
    // a.mov's is 64x48".
    auto differs = [&](const std::string& what, const std::string& theirs,
                       const std::string& ours) {
        return Format("its {} {} is {} where {}'s is {}", kindName, what, theirs, firstName, ours);
    };
    if (other.codec_type != first.codec_type) {
        const char* ours = av_get_media_type_string(first.codec_type);
        return Format("it has {} where {} has {}", kindName, firstName, ours ? ours : "data");
    }
    // Has to come before the profile test, as a profile number has a meaning only within its
    // codec.
    if (other.codec_id != first.codec_id) {
        return differs("codec", avcodec_get_name(other.codec_id), avcodec_get_name(first.codec_id));
    }
    if (other.codec_type == AVMEDIA_TYPE_VIDEO) {
        if (other.width != first.width || other.height != first.height) {
            return differs("size", Format("{}x{}", other.width, other.height),
                           Format("{}x{}", first.width, first.height));
        }
        if (other.format != first.format) {
            return differs("pixel format", PixelFormatName(other.format),
                           PixelFormatName(first.format));
        }
        // Compared as ratios and not field by field, so 2:2 fits 1:1. An unset 0:1 does not fit
        // 1:1, even though players tend to show both as square.
        if (av_cmp_q(other.sample_aspect_ratio, first.sample_aspect_ratio) != 0) {
            return differs(
                "pixel aspect",
                Format("{}:{}", other.sample_aspect_ratio.num, other.sample_aspect_ratio.den),
                Format("{}:{}", first.sample_aspect_ratio.num, first.sample_aspect_ratio.den));
        }
        if (other.color_space != first.color_space || other.color_range != first.color_range ||
            other.color_primaries != first.color_primaries || other.color_trc != first.color_trc) {
            return differs("colour", av_color_space_name(other.color_space),
                           av_color_space_name(first.color_space));
        }
        if (other.field_order != first.field_order) {
            return Format("its {} fields are ordered otherwise than {}'s", kindName, firstName);
        }
    }
    if (other.codec_type == AVMEDIA_TYPE_AUDIO) {
        if (other.sample_rate != first.sample_rate) {
            return differs("sample rate", Format("{} Hz", other.sample_rate),
                           Format("{} Hz", first.sample_rate));
        }
        // The comparison gives 0 for equal, 1 for different and a negative number on error, so
        // testing against 0 counts a layout that cannot be compared as a misfit.
        if (av_channel_layout_compare(&other.ch_layout, &first.ch_layout) != 0) {
            return differs("channels", LayoutName(other.ch_layout), LayoutName(first.ch_layout));
        }
        if (other.format != first.format) {
            return differs("sample format", SampleFormatName(other.format),
                           SampleFormatName(first.format));
        }
    }
    // Tested for every kind of stream. A profile without a name in FFmpeg is shown by its number
    // instead, so the message still tells the two apart.
    if (other.profile != first.profile) {
        const char* theirs = avcodec_profile_name(other.codec_id, other.profile);
        const char* ours = avcodec_profile_name(first.codec_id, first.profile);
        return differs("profile", theirs ? theirs : std::to_string(other.profile),
                       ours ? ours : std::to_string(first.profile));
    }
    // The encoder's set-up the decoder starts from (H.264's parameter
    // sets, FFV1's configuration): one stream has one.
    if (other.extradata_size != first.extradata_size ||
        (first.extradata_size > 0 &&
         std::memcmp(other.extradata, first.extradata,
                     static_cast<std::size_t>(first.extradata_size)) != 0)) {
        // These bytes have no short name to print, so the message points to the options that
        // commonly change them.
        return Format(
            "its {} was encoded with other settings than {}'s (another --codec or "
            "--quality?)",
            kindName, firstName);
    }
    // Streams that are neither video nor sound get here on kind, codec, profile and set-up bytes
    // alone.
    return "";
}

}  // namespace mvs::cli
