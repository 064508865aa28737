// MP4 (H.264) and WebM (VP8) through FFmpeg's libraries: libswscale turns each
// frame's colours into YUV 4:2:0, libavcodec encodes it, libavformat writes the
// container, at a constant frame rate with one time-base tick per frame. The sound,
// where there is one, is AAC in the MP4 and Opus in the WebM, one channel, with one
// time-base tick a sample, so that it keeps step with the frames exactly: sample n
// stands at n / rate seconds, as frame k at k / fps.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "host/capture/recording.h"
#include "host/common/partial_file.h"

namespace brimshow {

namespace {

std::string av_message(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

class VideoWriter : public FrameWriter {
public:
    VideoWriter(const std::string& path, RecordingFormat format, double fps)
        : file_(path), format_(format), fps_(fps) {}

    ~VideoWriter() override {
        av_frame_free(&sound_frame_);
        avcodec_free_context(&sound_codec_);
        sws_freeContext(scaler_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        if (output_) {
            avio_closep(&output_->pb);
            avformat_free_context(output_);
        }
    }

    bool add(const IndexedImage& image, std::string& error) override {
        // The scaler, the frame buffer and the encoder were all set up for one size in open().
        if (image.width != codec_->width || image.height != codec_->height) {
            error = file_.target() + ": the frames change size, which a video cannot";
            return false;
        }
        // Indexed to RGB, then to the encoder's YUV.
        rgb_.resize(static_cast<size_t>(image.width) * image.height * 3);
        for (size_t i = 0; i < image.pixels.size(); ++i) {
            const size_t p = 3u * image.pixels[i];
            // Index 5 reads palette bytes 15 to 17; an index beyond the palette comes out black.
            for (int c = 0; c < 3; ++c) rgb_[3 * i + c] = p + c < image.palette.size() ? image.palette[p + c] : 0;
        }
        // The encoder may still hold a reference to the last picture's buffer; this gives the
        // frame a buffer of its own before it is overwritten.
        int code = av_frame_make_writable(frame_);
        if (code < 0) return fail(error, code, "cannot prepare a frame");
        const uint8_t* source[1] = {rgb_.data()};
        const int stride[1] = {image.width * 3};
        sws_scale(scaler_, source, stride, 0, image.height, frame_->data, frame_->linesize);
        // One tick a frame: the frames get 0, 1, 2 and so on in units of 1/fps.
        frame_->pts = next_pts_++;
        return send(frame_, error);
    }

    bool add_sound(const std::vector<int16_t>& samples, std::string& error) override {
        if (!sound_codec_) return true;
        pending_.insert(pending_.end(), samples.begin(), samples.end());
        const size_t frame = static_cast<size_t>(sound_codec_->frame_size);
        size_t used = 0;
        while (pending_.size() - used >= frame) {
            if (!send_sound(pending_.data() + used, frame, error)) return false;
            used += frame;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(used));
        return true;
    }

    bool finish(std::string& error) override {
        if (next_pts_ == 0) {
            error = file_.target() + ": no frames to write";
            return false;
        }
        if (sound_codec_) {
            // The last samples in a frame of their own, filled with silence.
            if (!pending_.empty()) {
                pending_.resize(static_cast<size_t>(sound_codec_->frame_size), 0);
                if (!send_sound(pending_.data(), pending_.size(), error)) return false;
            }
            if (!drain(sound_codec_, sound_stream_, nullptr, error)) return false;
        }
        if (!send(nullptr, error)) return false;
        int code = av_write_trailer(output_);
        if (code < 0) return fail(error, code, "cannot finish the file");
        code = avio_closep(&output_->pb);
        if (code < 0) return fail(error, code, "cannot write the file");
        return file_.commit(error);
    }

    bool open(int width, int height, int sound_rate, std::string& error) {
        av_log_set_level(AV_LOG_ERROR);  // the encoders' chatter is no news to our users
        if (!file_.create(error)) return false;
        const bool mp4 = format_ == RecordingFormat::mp4;
        int code = avformat_alloc_output_context2(&output_, nullptr, mp4 ? "mp4" : "webm", file_.path().c_str());
        if (code < 0) return fail(error, code, "cannot set up the container");
        const AVCodec* encoder = avcodec_find_encoder(mp4 ? AV_CODEC_ID_H264 : AV_CODEC_ID_VP8);
        if (!encoder) {
            error = std::string("FFmpeg's libavcodec has no ") + (mp4 ? "H.264" : "VP8") + " encoder";
            return false;
        }
        AVStream* stream = avformat_new_stream(output_, nullptr);
        codec_ = avcodec_alloc_context3(encoder);
        if (!stream || !codec_) return fail(error, AVERROR(ENOMEM), "cannot set up the encoder");
        codec_->width = width;
        codec_->height = height;
        codec_->pix_fmt = AV_PIX_FMT_YUV420P;
        codec_->time_base = av_inv_q(av_d2q(fps_, 100000));
        codec_->framerate = av_d2q(fps_, 100000);
        codec_->gop_size = static_cast<int>(fps_ * 2);
        if (output_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Sharp pixel art and small text: a high quality for both encoders.
        if (mp4) {
            av_opt_set(codec_->priv_data, "preset", "veryfast", 0);
            av_opt_set(codec_->priv_data, "crf", "18", 0);
        } else {
            codec_->bit_rate = 4'000'000;
            av_opt_set(codec_->priv_data, "deadline", "realtime", 0);
            av_opt_set(codec_->priv_data, "cpu-used", "8", 0);
            av_opt_set(codec_->priv_data, "crf", "10", 0);
        }
        code = avcodec_open2(codec_, encoder, nullptr);
        if (code < 0) return fail(error, code, "cannot open the encoder");
        code = avcodec_parameters_from_context(stream->codecpar, codec_);
        if (code < 0) return fail(error, code, "cannot set up the stream");
        stream->time_base = codec_->time_base;
        stream->avg_frame_rate = codec_->framerate;

        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!frame_ || !packet_) return fail(error, AVERROR(ENOMEM), "cannot set up the encoder");
        frame_->format = codec_->pix_fmt;
        frame_->width = width;
        frame_->height = height;
        code = av_frame_get_buffer(frame_, 0);
        if (code < 0) return fail(error, code, "cannot set up the encoder");
        scaler_ = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                 nullptr, nullptr, nullptr);
        if (!scaler_) {
            error = "libswscale cannot convert RGB to YUV 4:2:0";
            return false;
        }
        if (sound_rate > 0 && !open_sound(mp4, sound_rate, error)) return false;
        code = avio_open(&output_->pb, file_.path().c_str(), AVIO_FLAG_WRITE);
        if (code < 0) return fail(error, code, "cannot create the file");
        // An MP4 keeps its index (the moov box) at the front, moved there when the file
        // is finished, so that a browser can start playing it while it downloads.
        AVDictionary* muxer_options = nullptr;
        if (mp4) av_dict_set(&muxer_options, "movflags", "+faststart", 0);
        code = avformat_write_header(output_, &muxer_options);
        av_dict_free(&muxer_options);
        if (code < 0) return fail(error, code, "cannot write the header");
        stream_ = stream;
        return true;
    }

private:
    bool open_sound(bool mp4, int rate, std::string& error) {
        // For Opus libopus, Opus's own encoder: FFmpeg's is experimental.
        const AVCodec* encoder = mp4 ? avcodec_find_encoder(AV_CODEC_ID_AAC) : avcodec_find_encoder_by_name("libopus");
        if (!encoder) {
            error = std::string("FFmpeg's libavcodec has no ") + (mp4 ? "AAC" : "Opus") + " encoder";
            return false;
        }
        AVStream* stream = avformat_new_stream(output_, nullptr);
        sound_codec_ = avcodec_alloc_context3(encoder);
        if (!stream || !sound_codec_) return fail(error, AVERROR(ENOMEM), "cannot set up the sound's encoder");
        sound_codec_->sample_rate = rate;
        sound_codec_->sample_fmt = mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&sound_codec_->ch_layout, 1);
        sound_codec_->bit_rate = mp4 ? 128'000 : 96'000;
        sound_codec_->time_base = AVRational{1, rate};
        if (output_->oformat->flags & AVFMT_GLOBALHEADER) sound_codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int code = avcodec_open2(sound_codec_, encoder, nullptr);
        if (code < 0) return fail(error, code, "cannot open the sound's encoder");
        code = avcodec_parameters_from_context(stream->codecpar, sound_codec_);
        if (code < 0) return fail(error, code, "cannot set up the sound's stream");
        stream->time_base = sound_codec_->time_base;
        sound_stream_ = stream;
        sound_frame_ = av_frame_alloc();
        if (!sound_frame_) return fail(error, AVERROR(ENOMEM), "cannot set up the sound's encoder");
        sound_frame_->format = sound_codec_->sample_fmt;
        sound_frame_->nb_samples = sound_codec_->frame_size;
        sound_frame_->sample_rate = rate;
        code = av_channel_layout_copy(&sound_frame_->ch_layout, &sound_codec_->ch_layout);
        if (code >= 0) code = av_frame_get_buffer(sound_frame_, 0);
        if (code < 0) return fail(error, code, "cannot set up the sound's encoder");
        return true;
    }

    bool send_sound(const int16_t* samples, size_t count, std::string& error) {
        int code = av_frame_make_writable(sound_frame_);
        if (code < 0) return fail(error, code, "cannot prepare the sound");
        if (sound_codec_->sample_fmt == AV_SAMPLE_FMT_FLTP) {
            auto* out = reinterpret_cast<float*>(sound_frame_->data[0]);
            for (size_t i = 0; i < count; ++i) out[i] = samples[i] / 32768.0f;
        } else {
            std::copy(samples, samples + count, reinterpret_cast<int16_t*>(sound_frame_->data[0]));
        }
        sound_frame_->pts = next_sample_;
        next_sample_ += static_cast<int64_t>(count);
        return drain(sound_codec_, sound_stream_, sound_frame_, error);
    }

    bool fail(std::string& error, int code, const char* what) {
        error = file_.target() + ": " + what + ": " + av_message(code);
        return false;
    }

    // Feeds a frame (or the end, as nullptr) and writes whatever packets come out.
    bool send(AVFrame* frame, std::string& error) { return drain(codec_, stream_, frame, error); }

    bool drain(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string& error) {
        int code = avcodec_send_frame(codec, frame);
        if (code < 0) return fail(error, code, "cannot encode a frame");
        for (;;) {
            code = avcodec_receive_packet(codec, packet_);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
            if (code < 0) return fail(error, code, "cannot encode a frame");
            av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
            packet_->stream_index = stream->index;
            code = av_interleaved_write_frame(output_, packet_);
            if (code < 0) return fail(error, code, "cannot write a frame");
        }
    }

    PartialFile file_;
    RecordingFormat format_;
    double fps_;
    AVFormatContext* output_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    std::vector<uint8_t> rgb_;
    int64_t next_pts_ = 0;
    AVCodecContext* sound_codec_ = nullptr;
    AVStream* sound_stream_ = nullptr;
    AVFrame* sound_frame_ = nullptr;
    std::vector<int16_t> pending_;  // samples short of a whole frame of the encoder's
    int64_t next_sample_ = 0;
};

}  // namespace

std::unique_ptr<FrameWriter> open_video_writer(const std::string& path, RecordingFormat format, double fps, int width,
                                               int height, std::string& error, int sound_rate) {
    if (format != RecordingFormat::mp4 && format != RecordingFormat::webm) {
        error = path + ": a video is written as .mp4 or .webm";
        return nullptr;
    }
    if (!(fps > 0)) {
        error = "the frame rate must be above 0";
        return nullptr;
    }
    auto writer = std::make_unique<VideoWriter>(path, format, fps);
    if (!writer->open(width, height, sound_rate, error)) return nullptr;
    return writer;
}

}  // namespace brimshow
