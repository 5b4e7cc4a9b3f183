#include "video_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "host_error.h"
#include "planar_frame.h"
#include "planar_reference.h"
#include "test_clip.h"

namespace ZorvanHost {
namespace {

class VideoSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/video_source_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    for (const std::string& file : files_) std::remove(file.c_str());
    rmdir(directory_.c_str());
  }
  std::string File(const std::string& name) {
    files_.push_back(directory_ + "/" + name);
    return files_.back();
  }

  std::string directory_;
  std::vector<std::string> files_;
};

std::vector<char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// How far the host's planes are from the reference: mean and largest absolute difference.
struct Distance {
  double mean;
  double max;
};

Distance Between(const cv::Mat& plane, const cv::Mat& reference) {
  cv::Mat difference;
  cv::absdiff(plane, reference, difference);
  double max = 0.0;
  cv::minMaxLoc(difference, nullptr, &max);
  return {cv::mean(difference)[0], max};
}

struct DecodeCase {
  const char* file;
  ClipFormat format;
  int width;
  int height;
};

// Each pixel-format road of the decoder (copied, chroma averaged, limited range stretched, grey, swscale)
// against OpenCV's own decoding to BGR made planar the plain way.
TEST_F(VideoSourceTest, DecodesEachPixelFormatToTheSamePlanesAsTheBgrRoad) {
  const DecodeCase cases[] = {
      {"mjpeg420.avi", {"mjpeg", "yuvj420p"}, 161, 121}, {"mjpeg422.avi", {"mjpeg", "yuvj422p"}, 160, 120},
      {"mjpeg444.avi", {"mjpeg", "yuvj444p"}, 160, 120}, {"limited420.avi", {"rawvideo", "yuv420p"}, 162, 120},
      {"limited422.avi", {"ffv1", "yuv422p"}, 160, 120}, {"limited440.avi", {"ffv1", "yuv440p"}, 160, 120},
      {"grey.avi", {"ffv1", "gray"}, 161, 121},          {"bgr.mkv", {"ffv1", "bgr0"}, 161, 121},
      {"nv12.avi", {"rawvideo", "nv12"}, 160, 120},
  };
  for (const DecodeCase& test : cases) {
    SCOPED_TRACE(test.file);
    const std::string path = File(test.file);
    WriteClip(path, TestFrames(4, test.width, test.height), test.format);
    cv::VideoCapture reference(path, cv::CAP_FFMPEG);
    ASSERT_TRUE(reference.isOpened());

    VideoSource video(path, 1000);
    PlanarFrame frame;
    const uint8_t* memory = nullptr;
    int frames = 0;
    while (video.Next(frame)) {
      cv::Mat bgr;
      ASSERT_TRUE(reference.read(bgr));
      ASSERT_EQ(frame.GetWidth(), static_cast<uint32_t>(test.width));
      ASSERT_EQ(frame.GetHeight(), static_cast<uint32_t>(test.height));
      const std::vector<cv::Mat> expected = ReferencePlanes(bgr);
      const std::vector<cv::Mat> planes = FramePlanes(frame);
      for (size_t plane = 0; plane < 3; ++plane) {
        // OpenCV's road loses a little: its fast converters to BGR are off by up to 2 levels, and chroma
        // interpolated up and averaged down again moves at sharp colour edges.
        const Distance distance = Between(planes[plane], expected[plane]);
        EXPECT_LT(distance.mean, 1.6) << "plane " << plane << ", frame " << frames;
        EXPECT_LE(distance.max, plane == 0 ? 4.0 : 32.0) << "plane " << plane << ", frame " << frames;
      }
      EXPECT_TRUE(PaddingIsZero(frame));
      if (memory == nullptr) memory = frame.GetPlane0();
      EXPECT_EQ(frame.GetPlane0(), memory) << "a frame of the same size reuses the memory";
      ++frames;
    }
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(video.FramesRead(), 4);
    EXPECT_FALSE(video.Next(frame)) << "stays at the end";
  }
}

struct TimesCase {
  const char* file;
  ClipFormat format;
  double fps;
  std::vector<int64_t> pts;
  int timeBaseDen;
  std::vector<uint64_t> offsets;  // expected frame times from the start time
};

TEST_F(VideoSourceTest, FrameTimesAreThePresentationTimesFromTheStartTime) {
  const TimesCase cases[] = {
      {"ten.avi", {"mjpeg", "yuvj420p"}, 10.0, {}, 0, {0, 100, 200, 300}},
      {"ntsc.avi", {"mjpeg", "yuvj420p"}, 30000.0 / 1001.0, {}, 0, {0, 33, 67, 100}},
      // Frames at their own pace, in milliseconds.
      {"variable.mkv", {"ffv1", "yuv420p"}, 25.0, {0, 40, 200, 1000}, 1000, {0, 40, 200, 1000}},
      // A stream that starts late counts from its first frame.
      {"late.mkv", {"ffv1", "yuv420p"}, 25.0, {500, 540, 580, 620}, 1000, {0, 40, 80, 120}},
  };
  for (const TimesCase& test : cases) {
    SCOPED_TRACE(test.file);
    const std::string path = File(test.file);
    WriteClip(path, TestFrames(static_cast<int>(test.offsets.size()), 64, 48), test.format, test.fps, test.pts,
              test.timeBaseDen);
    VideoSource video(path, 1664884800000);
    if (test.pts.empty()) {
      EXPECT_NEAR(video.FramesPerSecond(), test.fps, 1e-3);
    }
    PlanarFrame frame;
    std::vector<uint64_t> offsets;
    while (video.Next(frame)) offsets.push_back(frame.GetTimestamp() - 1664884800000);
    EXPECT_EQ(offsets, test.offsets);
  }
}

TEST_F(VideoSourceTest, FilesThatAreNoVideoAreClearErrors) {
  const std::string text = File("notes.avi");
  WriteBytes(text, std::vector<char>(4000, 'x'));
  const std::string clip = File("clip.avi");
  WriteClip(clip, TestFrames(3, 64, 48), {"mjpeg", "yuvj420p"});
  std::vector<char> bytes = ReadBytes(clip);
  bytes.resize(100);
  const std::string header = File("header.avi");
  WriteBytes(header, bytes);
  // Names are files: no protocol or URL is opened.
  for (const std::string& path : {File("absent.avi"), text, header, std::string(), std::string("concat:") + clip,
                                  std::string("subfile,,start,0,end,0,,:") + clip}) {
    SCOPED_TRACE(path);
    try {
      VideoSource video(path, 0);
      ADD_FAILURE() << "opened";
    } catch (const HostError& error) {
      EXPECT_EQ(std::string(error.what()).rfind("cannot open the video '" + path + "'", 0), 0u) << error.what();
    }
  }
}

// A file cut short or with damaged bytes gives the frames that decode and then ends; one with no frame that
// decodes is an error.
TEST_F(VideoSourceTest, DamagedFilesEndOrFailWithoutACrash) {
  const std::string clip = File("clip.avi");
  WriteClip(clip, TestFrames(12, 96, 64), {"mjpeg", "yuvj422p"});
  const std::vector<char> bytes = ReadBytes(clip);
  const auto framesOf = [](const std::string& path) {
    VideoSource video(path, 0);
    PlanarFrame frame;
    int frames = 0;
    while (video.Next(frame)) {
      EXPECT_EQ(frame.GetWidth(), 96u);
      ++frames;
    }
    return frames;
  };

  std::vector<char> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 6 / 10));
  const std::string truncated = File("truncated.avi");
  WriteBytes(truncated, cut);
  const int truncatedFrames = framesOf(truncated);
  EXPECT_GT(truncatedFrames, 3);
  EXPECT_LT(truncatedFrames, 12);

  cv::RNG rng(11);
  for (int round = 0; round < 8; ++round) {
    std::vector<char> damaged = bytes;
    for (size_t i = damaged.size() / 3; i < damaged.size() * 2 / 3; i += 97) {
      damaged[i + static_cast<size_t>(rng.uniform(0, 97)) % 97] = static_cast<char>(rng.uniform(0, 256));
    }
    const std::string path = File("damaged" + std::to_string(round) + ".avi");
    WriteBytes(path, damaged);
    try {
      EXPECT_LE(framesOf(path), 12);
    } catch (const HostError& error) {
      ADD_FAILURE() << "the undamaged frames are there: " << error.what();
    }
  }

  // Every picture's JPEG data wiped: the container opens, nothing decodes.
  std::vector<char> wiped = bytes;
  const std::string chunk = "00dc";
  for (auto at = std::search(wiped.begin(), wiped.end(), chunk.begin(), chunk.end()); wiped.end() - at > 8;
       at = std::search(at + 1, wiped.end(), chunk.begin(), chunk.end())) {
    uint32_t size = 0;
    std::memcpy(&size, &*(at + 4), sizeof size);  // little-endian, as the machine
    std::fill(at + 8, at + 8 + std::min<std::ptrdiff_t>(size, wiped.end() - at - 8), '\0');
  }
  const std::string unreadable = File("unreadable.avi");
  WriteBytes(unreadable, wiped);
  EXPECT_THROW(framesOf(unreadable), HostError);
}

// What could not be decoded is counted: against the frames the container lists once the video ended.
TEST_F(VideoSourceTest, FramesThatCannotBeDecodedAreCounted) {
  const std::string clip = File("counted.avi");
  WriteClip(clip, TestFrames(12, 96, 64), {"mjpeg", "yuvj422p"});
  const std::vector<char> bytes = ReadBytes(clip);
  struct Read {
    int64_t frames, listed, undecodable;
    bool ended;
  };
  const auto read = [](const std::string& path, int most) {
    VideoSource video(path, 0);
    PlanarFrame frame;
    int frames = 0;
    while (frames < most && video.Next(frame)) {
      ++frames;
    }
    return Read{video.FramesRead(), video.FramesListed(), video.Undecodable(), video.Ended()};
  };

  const Read whole = read(clip, 100);
  EXPECT_EQ(whole.frames, 12);
  EXPECT_EQ(whole.listed, 12);
  EXPECT_EQ(whole.undecodable, 0);
  EXPECT_TRUE(whole.ended);
  const Read stopped = read(clip, 5);
  EXPECT_FALSE(stopped.ended);
  EXPECT_EQ(stopped.undecodable, 0) << "frames not read yet are not missing";

  const std::string half = File("half.avi");
  WriteBytes(half, std::vector<char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)));
  const Read cut = read(half, 100);
  EXPECT_EQ(cut.listed, 12) << "the header still lists them";
  EXPECT_LT(cut.frames, 12);
  EXPECT_EQ(cut.undecodable, 12 - cut.frames);

  // One picture's data wiped in the middle: the frames around it decode, it does not.
  std::vector<char> wiped = bytes;
  const std::string chunk = "00dc";
  auto at = std::search(wiped.begin(), wiped.end(), chunk.begin(), chunk.end());
  for (int picture = 0; picture < 6 && at != wiped.end(); ++picture) {
    at = std::search(at + 1, wiped.end(), chunk.begin(), chunk.end());
  }
  ASSERT_NE(at, wiped.end());
  uint32_t size = 0;
  std::memcpy(&size, &*(at + 4), sizeof size);
  std::fill(at + 8, at + 8 + size, '\0');
  const std::string damaged = File("wiped_one.avi");
  WriteBytes(damaged, wiped);
  const Read one = read(damaged, 100);
  EXPECT_EQ(one.frames, 11);
  EXPECT_EQ(one.undecodable, 1);

  // The same with a header that lists fewer frames than the file holds: the wiped one is still counted.
  for (const std::string tag : {"avih", "strh"}) {
    // The frame count: avih's fifth field, strh's ninth (after its two codes and a field of two halves).
    const auto found = std::search(wiped.begin(), wiped.end(), tag.begin(), tag.end());
    ASSERT_NE(found, wiped.end()) << tag;
    const uint32_t listed = 6;
    std::memcpy(&*(found + 8 + (tag == "avih" ? 16 : 32)), &listed, sizeof listed);
  }
  const std::string listedShort = File("short_list.avi");
  WriteBytes(listedShort, wiped);
  const Read shortList = read(listedShort, 100);
  EXPECT_EQ(shortList.listed, 6);
  EXPECT_EQ(shortList.frames, 11);
  EXPECT_EQ(shortList.undecodable, 1);
}

// An empty file holds no frame, whatever its name says it is.
TEST_F(VideoSourceTest, EmptyFilesFail) {
  for (const std::string name : {"empty.avi", "empty.mjpeg", "empty.h264", "empty.mkv"}) {
    SCOPED_TRACE(name);
    const std::string path = File(name);
    WriteBytes(path, {});
    EXPECT_THROW(
        {
          VideoSource video(path, 0);
          PlanarFrame frame;
          video.Next(frame);
        },
        HostError);
  }
}

// A file that names other files (a concat script, a playlist) opens none of them, even files beside it.
TEST_F(VideoSourceTest, FilesThatNameOtherFilesOpenNothingElse) {
  const std::string clip = File("clip.avi");
  WriteClip(clip, TestFrames(3, 64, 48), {"mjpeg", "yuvj420p"});
  const std::string concat = File("concat.avi");
  std::ofstream(concat) << "ffconcat version 1.0\nfile clip.avi\n";
  const std::string playlist = File("playlist.m3u8");
  std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nclip.avi\n#EXT-X-ENDLIST\n";
  for (const std::string& path : {concat, playlist}) {
    SCOPED_TRACE(path);
    int frames = 0;
    try {
      VideoSource video(path, 0);
      PlanarFrame frame;
      while (video.Next(frame)) ++frames;
    } catch (const HostError& error) {
      EXPECT_EQ(std::string(error.what()).rfind("cannot open the video '" + path + "'", 0), 0u) << error.what();
    }
    EXPECT_EQ(frames, 0);
  }
}

}  // namespace
}  // namespace ZorvanHost
