#pragma once
// Frames of a video file with their host times: the start time plus the frame's time in the video. Decodes
// with libavformat and libavcodec straight into the host's planar YUV 4:2:0 frame.

#include <cstdint>
#include <string>

#include "frame_clock.h"
#include "planar_converter.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;

namespace ZorvanHost {

class PlanarFrame;

class VideoSource {
 public:
  // Opens a local file (no other protocol). Throws HostError when it cannot be opened, has no video stream or
  // its video cannot be decoded.
  VideoSource(const std::string& path, uint64_t startTime);
  ~VideoSource();
  VideoSource(const VideoSource&) = delete;
  VideoSource& operator=(const VideoSource&) = delete;

  // Decodes the next frame into `frame` (in its memory while the size stays; see PlanarFrame::Prepare) with
  // its time in milliseconds since 1970; false at the end of the video. A frame's time is the video's
  // presentation time of the frame; where the file gives none, or gives one that does not advance, the time is
  // the frame index over the frame rate. Times always increase. Damaged packets are skipped and a file that
  // ends early ends the video; throws HostError when the file ends before any frame could be decoded from it
  // (an empty file too).
  bool Next(PlanarFrame& frame);

  double FramesPerSecond() const { return fps_; }
  int64_t FramesRead() const { return clock_.Frames(); }
  // The frames the container says the video has, or -1 where it does not say.
  int64_t FramesListed() const { return listed_; }
  // Whether Next reached the end of the video.
  bool Ended() const { return ended_; }
  // Frames that could not be decoded: the damaged packets and pictures skipped so far; once the video ended
  // and where the container lists its frames, at least those listed beyond the frames decoded.
  int64_t Undecodable() const;

 private:
  // Reads the next packet of the video stream into packet_; false at the end of the file.
  bool ReadPacket();
  // The end of the video: false, or HostError when packets came but no frame decoded from them.
  bool End();
  // Frees whatever of the demuxer and decoder is open.
  void Close();

  std::string path_;
  AVIOContext* io_ = nullptr;  // the file, opened by the host
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* decoded_ = nullptr;
  int stream_ = -1;
  int64_t streamStart_ = 0;  // the stream's first presentation time, in its time base
  double timeBase_ = 0.0;    // seconds per time-base unit
  double fps_ = 0.0;
  bool pending_ = false;   // packet_ holds a packet the decoder has not taken yet
  bool draining_ = false;  // the file ended; the decoder gives its last frames
  int64_t packets_ = 0;    // packets the decoder took
  int64_t damaged_ = 0;    // packets or frames the decoder refused
  int64_t listed_ = -1;    // frames the container lists
  bool ended_ = false;
  FrameClock clock_;
  PlanarConverter converter_;
};

}  // namespace ZorvanHost
