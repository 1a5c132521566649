/*
 * Gives an encoder one frame, then pulls out the packets it has ready and hands each to the
 * container's interleaving writer.
 */
#include "cli/Muxing.h"

#include "cli/Jobs.h"
#include "cli/Text.h"

namespace mvs::cli {

void EncodeInto(AVFormatContext& output, AVCodecContext& codec, const AVStream& stream,
                const AVFrame* frame, const std::string& what, const std::string& path) {
    int code = avcodec_send_frame(&codec, frame);
    if (code < 0) {
        throw Failure(Format("cannot encode {}: {}", what, AvError(code)));
    }
    PacketPtr packet(av_packet_alloc());
    while ((code = avcodec_receive_packet(&codec, packet.get())) >= 0) {
        av_packet_rescale_ts(packet.get(), codec.time_base, stream.time_base);
        packet->stream_index = stream.index;
        code = av_interleaved_write_frame(&output, packet.get());
        if (code < 0) {
            throw Failure(Format("cannot write {}: {}", path, AvError(code)));
        }
    }
    // Two codes end the loop normally: EAGAIN, when the encoder wants another frame first, and
    // EOF, when it has been drained. Other negative codes are encoder failures.
    if (code != AVERROR(EAGAIN) && code != AVERROR_EOF) {
        throw Failure(Format("cannot encode {}: {}", what, AvError(code)));
    }
}

}  // namespace mvs::cli
