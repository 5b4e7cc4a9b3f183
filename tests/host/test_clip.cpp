/*
 * Writes BGR images to a video file with FFmpeg and draws images to fill one. The encoder, the
 * container and the colour converter are set up once, then each image is converted, stamped with
 * its time and encoded in order. A last call without a frame empties the encoder before the
 * trailer is written. Status codes given to Check turn into exceptions when negative.
 */
#include "test_clip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace ZorvanHost {

namespace {

void Check(int status, const char* what) {
  if (status < 0) {
    throw std::runtime_error(std::string("test clip: ") + what + " failed");
  }
}

// A frame can yield no packet, one or several, so packets are fetched until the encoder returns
// none. A null frame tells it that no more will come and releases those it held back.
void Encode(AVCodecContext* codec, AVFrame* frame, AVFormatContext* format, AVStream* stream) {
  Check(avcodec_send_frame(codec, frame), "avcodec_send_frame");
  AVPacket* packet = av_packet_alloc();
  while (avcodec_receive_packet(codec, packet) == 0) {
    // The container may choose its own time base when the header is written. With 1/25 in the
    // codec and milliseconds in the stream, time 3 becomes 120.
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    // The call takes over the packet's data and leaves it blank, ready for the next round.
    Check(av_interleaved_write_frame(format, packet), "av_interleaved_write_frame");
  }
  av_packet_free(&packet);
}

}  // namespace

void WriteClip(const std::string& path, const std::vector<cv::Mat>& frames, const ClipFormat& clip, double fps,
               const std::vector<int64_t>& pts, int timeBaseDen) {
  // An empty list throws here. The first image sets the size for the whole clip, so the others
  // must match it.
  const int width = frames.at(0).cols;
  const int height = frames.at(0).rows;
  const AVPixelFormat pixelFormat = av_get_pix_fmt(clip.pixelFormat.c_str());
  const AVCodec* encoder = avcodec_find_encoder_by_name(clip.encoder.c_str());
  if (pixelFormat == AV_PIX_FMT_NONE || encoder == nullptr) {
    throw std::runtime_error("test clip: no encoder " + clip.encoder + " for " + clip.pixelFormat);
  }
  AVFormatContext* format = nullptr;
  Check(avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str()), "avformat_alloc_output_context2");
  AVStream* stream = avformat_new_stream(format, nullptr);
  AVCodecContext* codec = avcodec_alloc_context3(encoder);
  codec->width = width;
  codec->height = height;
  codec->pix_fmt = pixelFormat;
  // With a denominator of 1000, pts counts milliseconds. With 0, one unit is one frame, 1/25 s at
  // 25 fps, so the frame index serves as the time.
  codec->time_base = timeBaseDen > 0 ? AVRational{1, timeBaseDen} : av_d2q(1.0 / fps, 100000);
  codec->framerate = av_d2q(fps, 100000);
  codec->qmin = codec->qmax = 2;  // near-lossless JPEG
  // Lets an encoder open with pixel formats that FFmpeg accepts only as unofficial extensions.
  codec->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  // Some containers keep the codec's headers in the file header, and the encoder has to know this
  // before it is opened.
  if (format->oformat->flags & AVFMT_GLOBALHEADER) {
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  Check(avcodec_open2(codec, encoder, nullptr), "avcodec_open2");
  Check(avcodec_parameters_from_context(stream->codecpar, codec), "avcodec_parameters_from_context");
  stream->time_base = codec->time_base;
  stream->avg_frame_rate = codec->framerate;
  Check(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), "avio_open");
  Check(avformat_write_header(format, nullptr), "avformat_write_header");

  SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, pixelFormat, SWS_BILINEAR,
                                      nullptr, nullptr, nullptr);
  AVFrame* frame = av_frame_alloc();
  frame->format = pixelFormat;
  frame->width = width;
  frame->height = height;
  const bool jpegRange = clip.pixelFormat.rfind("yuvj", 0) == 0;
  frame->color_range = jpegRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_UNSPECIFIED;
  Check(av_frame_get_buffer(frame, 0), "av_frame_get_buffer");
  for (size_t i = 0; i < frames.size(); ++i) {
    // The encoder may still hold the previous picture's buffer; converting straight into it would
    // alter that picture.
    Check(av_frame_make_writable(frame), "av_frame_make_writable");
    const uint8_t* in[] = {frames[i].data};
    const int inStride[] = {static_cast<int>(frames[i].step)};
    sws_scale(scaler, in, inStride, 0, height, frame->data, frame->linesize);
    // When pts is not empty it needs an entry for each frame, as the index is not checked.
    frame->pts = pts.empty() ? static_cast<int64_t>(i) : pts[i];
    Encode(codec, frame, format, stream);
  }
  Encode(codec, nullptr, format, stream);
  Check(av_write_trailer(format), "av_write_trailer");
  sws_freeContext(scaler);
  av_frame_free(&frame);
  avcodec_free_context(&codec);
  // Freeing the format context does not close the file, so it is closed first.
  avio_closep(&format->pb);
  avformat_free_context(format);
}

std::vector<cv::Mat> TestFrames(int count, int width, int height) {
  std::vector<cv::Mat> frames;
  for (int i = 0; i < count; ++i) {
    // A new image in each round: push_back shares the pixels rather than copying them, so a single
    // reused image would make all frames alike.
    cv::Mat frame(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Blue rises from 40 to the right and green falls from 200 downwards. Red grows by 3 a
        // frame and fits a byte up to frame 32, where it reaches at most 60 + 96 + 99 = 255.
        frame.at<cv::Vec3b>(y, x) =
            cv::Vec3b(static_cast<uint8_t>(40 + 160 * x / width), static_cast<uint8_t>(200 - 150 * y / height),
                      static_cast<uint8_t>(60 + 3 * i + 100 * (x + y) / (width + height)));
      }
    }
    // Moves 3 pixels to the right per frame. The rectangle is drawn later and covers the circle
    // where they meet.
    cv::circle(frame, cv::Point(width / 4 + 3 * i, height / 2), height / 5, cv::Scalar(20, 60, 230), cv::FILLED,
               cv::LINE_AA);
    cv::rectangle(frame, cv::Rect(width / 2, height / 4, width / 4, height / 3), cv::Scalar(240, 240, 240), cv::FILLED);
    frames.push_back(frame);
  }
  return frames;
}

}  // namespace ZorvanHost
