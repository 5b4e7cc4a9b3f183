#include "video_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cmath>

#include "host_error.h"
#include "planar_frame.h"

namespace ZorvanHost {

namespace {

// Frame period when the file gives no frame rate.
constexpr double kDefaultFps = 25.0;
// Decoder answers in a row that neither give a frame nor take a packet before the video counts as ended.
constexpr int kStallLimit = 64;

std::string ErrorText(int status) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(status, text, sizeof text);
  return text;
}

double FrameRate(const AVStream& stream) {
  for (const AVRational rate : {stream.avg_frame_rate, stream.r_frame_rate}) {
    if (rate.num > 0 && rate.den > 0) {
      const double fps = av_q2d(rate);
      if (std::isfinite(fps) && fps > 0.0 && fps < 1.0e6) {
        return fps;
      }
    }
  }
  return kDefaultFps;
}

}  // namespace

VideoSource::VideoSource(const std::string& path, uint64_t startTime) : path_(path), clock_(startTime, kDefaultFps) {
  // Only the local file: a name that reads as a URL or a protocol stays a file name. The host opens it itself
  // and the demuxer may open no protocol at all, so nothing the file says (a playlist, a concat script) opens
  // anything else.
  const std::string url = "file:" + path;
  try {
    AVDictionary* fileOptions = nullptr;
    av_dict_set(&fileOptions, "protocol_whitelist", "file", 0);
    const int fileOpened = avio_open2(&io_, url.c_str(), AVIO_FLAG_READ, nullptr, &fileOptions);
    av_dict_free(&fileOptions);
    if (fileOpened < 0) {
      throw HostError("cannot open the video '" + path + "': " + ErrorText(fileOpened));
    }
    format_ = avformat_alloc_context();
    if (format_ == nullptr) {
      throw HostError("cannot open the video '" + path + "': out of memory");
    }
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "", 0);
    const int opened = avformat_open_input(&format_, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
      throw HostError("cannot open the video '" + path + "': " + ErrorText(opened));
    }
    const int found = avformat_find_stream_info(format_, nullptr);
    if (found < 0) {
      throw HostError("cannot open the video '" + path + "': " + ErrorText(found));
    }
    const AVCodec* decoder = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream_ < 0 || decoder == nullptr) {
      throw HostError("cannot open the video '" + path +
                      "': " + (stream_ == AVERROR_DECODER_NOT_FOUND ? "no decoder for its video" : "no video stream"));
    }
    const AVStream& stream = *format_->streams[stream_];
    codec_ = avcodec_alloc_context3(decoder);
    if (codec_ == nullptr || avcodec_parameters_to_context(codec_, stream.codecpar) < 0) {
      throw HostError("cannot open the video '" + path + "': no decoder for its video");
    }
    // One decoding thread: the host runs one stream per detector, many in one process.
    codec_->thread_count = 1;
    const int decoderOpened = avcodec_open2(codec_, decoder, nullptr);
    if (decoderOpened < 0) {
      throw HostError("cannot open the video '" + path + "': " + ErrorText(decoderOpened));
    }
    packet_ = av_packet_alloc();
    decoded_ = av_frame_alloc();
    if (packet_ == nullptr || decoded_ == nullptr) {
      throw HostError("cannot open the video '" + path + "': out of memory");
    }
    streamStart_ = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
    timeBase_ = av_q2d(stream.time_base);
    fps_ = FrameRate(stream);
    listed_ = stream.nb_frames > 0 ? stream.nb_frames : -1;
    clock_ = FrameClock(startTime, fps_);
  } catch (...) {
    Close();
    throw;
  }
}

VideoSource::~VideoSource() { Close(); }

void VideoSource::Close() {
  av_frame_free(&decoded_);
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
  avformat_close_input(&format_);
  // A context the host opened itself: the demuxer does not close it.
  avio_closep(&io_);
}

bool VideoSource::ReadPacket() {
  for (;;) {
    av_packet_unref(packet_);
    // A read error past the frames read so far ends the video as the end of the file does.
    if (av_read_frame(format_, packet_) < 0) {
      return false;
    }
    if (packet_->stream_index == stream_) {
      return true;
    }
  }
}

bool VideoSource::Next(PlanarFrame& frame) {
  for (int stalls = 0; stalls < kStallLimit;) {
    const int received = avcodec_receive_frame(codec_, decoded_);
    if (received == 0) {
      if (decoded_->width <= 0 || decoded_->height <= 0) {
        av_frame_unref(decoded_);
        ++damaged_;
        continue;
      }
      const int64_t pts = decoded_->best_effort_timestamp;
      const double presentation = pts == AV_NOPTS_VALUE || timeBase_ <= 0.0
                                      ? -1.0
                                      : static_cast<double>(pts - streamStart_) * timeBase_ * 1000.0;
      try {
        converter_.Convert(*decoded_, clock_.Next(presentation), frame);
      } catch (...) {
        av_frame_unref(decoded_);
        throw;
      }
      av_frame_unref(decoded_);
      return true;
    }
    if (received == AVERROR_EOF) {
      return End();
    }
    if (received != AVERROR(EAGAIN)) {
      // A damaged picture: the decoder dropped it.
      ++damaged_;
      ++stalls;
    }
    if (draining_) {
      if (received == AVERROR(EAGAIN)) {
        return End();
      }
      continue;
    }
    if (!pending_ && !ReadPacket()) {
      draining_ = true;
      avcodec_send_packet(codec_, nullptr);
      continue;
    }
    const int sent = avcodec_send_packet(codec_, packet_);
    pending_ = sent == AVERROR(EAGAIN);
    if (pending_) {
      ++stalls;
      continue;
    }
    stalls = 0;
    if (sent < 0) {
      ++damaged_;  // a damaged packet: skipped
    } else {
      ++packets_;
    }
    av_packet_unref(packet_);
  }
  return End();
}

int64_t VideoSource::Undecodable() const {
  // The packets and pictures the decoder refused; once the video ended, at least the frames its file lists
  // beyond those decoded (a file cut short). A list shorter than the video hides no refusal.
  return ended_ && listed_ >= 0 ? std::max<int64_t>(listed_ - clock_.Frames(), damaged_) : damaged_;
}

bool VideoSource::End() {
  ended_ = true;
  if (clock_.Frames() == 0) {
    throw HostError("cannot decode the video '" + path_ +
                    "': " + (damaged_ > 0 || packets_ > 0 ? "no frame of it could be decoded" : "it holds no frame"));
  }
  return false;
}

}  // namespace ZorvanHost
