#pragma once
// A movie's sound stream: the container's usual audio encoder or the one
// named, at the source's rate and layout where the encoder takes them,
// fed from the track in order and interleaved with the video's packets.

#include <cstdint>
#include <string>

#include "cli/SoundLibrary.h"
#include "cli/SoundTrack.h"

namespace mvs::cli {

class SoundWriter {
public:
    // Adds the stream to output, before its header is written, and opens
    // the track at the rate and layout chosen. Throws Failure, or
    // UsageFailure for an encoder the container cannot hold.
    SoundWriter(AVFormatContext& output, const std::string& path, const MovieSound& sound);
    SoundWriter(const SoundWriter&) = delete;
    SoundWriter& operator=(const SoundWriter&) = delete;

    // Encodes the track's whole frames of samples before sample `end`.
    void EncodeUntil(std::int64_t end);
    // Encodes the rest of the track and drains the encoder.
    void Finish();
    std::string Describe() const;  // "aac 48000 Hz stereo"
    const SoundTrack& Track() const { return *track_; }

private:
    void Encode(std::int64_t count);
    void Send(const AVFrame* frame);

    AVFormatContext& output_;
    std::string path_;
    std::shared_ptr<SoundTrack> track_;
    CodecPtr codec_;
    AVStream* stream_ = nullptr;
    ResamplerPtr convert_;  // float planes to the encoder's samples
    SoundInfo out_;
    int frameSize_ = 0;
    std::int64_t written_ = 0;
};

}  // namespace mvs::cli
