#pragma once

// Test doubles for the plate recognisers: an engine without networks, and a CPU tracking recogniser
// whose network stages are replaced by exact ones. A "plate" is a filled rectangle of value 200 or more
// with a code pixel at its top-left inner corner; the code picks the plate's text from `texts`. Plates
// flicker between 255 and 220 from frame to frame, so motion detection always sees them and the regions
// do not depend on how far the tracker has come (which differs between the two roads).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "api/frame.h"
#include "api/global_logger.h"
#include "inference/nn_list.h"
#include "plates/recognizer_tracking_cpu.h"

namespace recognizer_test {

using namespace ZorvanNumbers;

inline std::shared_ptr<IInferenceEngine> emptyEngine(std::vector<PlateCountry> countries = {}) {
  return std::make_shared<NNList>(1, std::move(countries), "", "", false, 0, NNPreferredBackend::OPENCV);
}

class RecordingSink : public ILoggingObject {
 public:
  void log(std::int32_t level, const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex);
    lines.emplace_back(level, message);
  }
  std::vector<std::pair<std::int32_t, std::string>> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }
  std::mutex mutex;
  std::vector<std::pair<std::int32_t, std::string>> lines;
};

// Installs a recording sink for the scope.
class ScopedSink {
 public:
  ScopedSink() { GlobalLogger::setLogSink(&sink); }
  ~ScopedSink() { GlobalLogger::setLogSink(nullptr); }
  RecordingSink sink;
};

// A gate the detection stage waits at while it is closed.
class Gate {
 public:
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
  }
  void open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    condition_.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    condition_.notify_all();
    condition_.wait(lock, [this] { return open_; });
    --waiting_;
  }
  // Waits (bounded) until someone waits at the gate.
  bool waitForVisitor() {
    std::unique_lock<std::mutex> lock(mutex_);
    return condition_.wait_for(lock, std::chrono::seconds(10), [this] { return waiting_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool open_ = true;
  int waiting_ = 0;
};

// Plate codes: pixel value 10 * (i + 1) at the plate's inner top-left names texts[i].
const std::vector<std::string> texts{"AB1234", "XY9876", "KM5551", "AB12"};
constexpr int kPlateType = 1;  // a plate of another country: no layout check

inline void drawPlate(cv::Mat& frame, const cv::Rect& rect, int code, int value = 255) {
  frame(rect).setTo(value);
  frame.at<uchar>(rect.y + 1, rect.x + 1) = static_cast<uchar>(10 * (code + 1));
}

inline Frame wrap(cv::Mat& image, std::uint64_t label) {
  return Frame(image.data, image.cols, image.rows, image.step[0], FrameDevice::CPU,
               image.channels() == 3 ? FrameColor::BGR : FrameColor::GRAY, label);
}

class ScriptedRecognizer : public RecognizerTrackingCPU {
 public:
  ScriptedRecognizer(int maxCandidates = 0, const std::vector<std::vector<cv::Point>>& zones = {},
                     std::vector<PlateCountry> countries = {})
      : RecognizerTrackingCPU(maxCandidates, zones, emptyEngine(std::move(countries))) {}
  ~ScriptedRecognizer() override { stop(); }

  Gate detectionGate;
  std::atomic<int> detectCalls{0};
  std::atomic<int> throwOnLabel{-1};
  int characters = -1;  // character boxes per plate; -1: one per text character
  int plateType = kPlateType;

  // What the stages saw last.
  cv::Mat lastDetectionImage() {
    std::lock_guard<std::mutex> lock(seen_);
    return lastDetectionImage_;
  }
  cv::Mat lastReadImage() {
    std::lock_guard<std::mutex> lock(seen_);
    return lastReadImage_;
  }
  using RecognizerTrackingCPU::roiMask;

 protected:
  std::vector<cv::Rect> detectPlates(const cv::Mat& detectionImage, const std::vector<cv::Rect>& regions) override {
    detectionGate.pass();
    ++detectCalls;
    {
      std::lock_guard<std::mutex> lock(seen_);
      lastDetectionImage_ = detectionImage;
    }
    cv::Mat bright = detectionImage >= 200;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(bright, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    std::vector<cv::Rect> found;
    for (const auto& contour : contours) {
      const cv::Rect rect = cv::boundingRect(contour);
      for (const cv::Rect& region : regions) {
        if ((rect & region).area() > 0) {
          found.push_back(rect);
          break;
        }
      }
    }
    std::sort(found.begin(), found.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; });
    return found;
  }

  std::vector<RecognizedPlate> recognizePlates(const cv::Mat& grey, const std::vector<cv::Rect>& detections) override {
    {
      std::lock_guard<std::mutex> lock(seen_);
      lastReadImage_ = grey;
    }
    std::vector<RecognizedPlate> plates;
    for (const cv::Rect& rect : detections) {
      RecognizedPlate plate;
      plate.frameWidth = grey.cols;
      plate.frameHeight = grey.rows;
      plate.plateRect = rect;
      plate.contextRect = rect;
      plate.corners = {cv::Point2f(rect.x, rect.y), cv::Point2f(rect.br().x, rect.y),
                       cv::Point2f(rect.br().x, rect.br().y), cv::Point2f(rect.x, rect.br().y)};
      const int code = grey.at<uchar>(rect.y + 1, rect.x + 1) / 10 - 1;
      plate.equalizedPlate = cv::Mat(1, 1, CV_8UC1, cv::Scalar(code));
      plate.thumbnail = cv::Mat(15, 80, CV_8UC1, cv::Scalar(128));
      plates.push_back(plate);
    }
    return plates;
  }

  void readPlates(std::vector<RecognizedPlate>& plates) override {
    for (RecognizedPlate& plate : plates) {
      const int code = plate.equalizedPlate.at<uchar>(0, 0);
      if (code == throwOnLabel.load()) throw std::runtime_error("reading failed");
      const std::string text = code >= 0 && code < static_cast<int>(texts.size()) ? texts[code] : "";
      plate.setText(text);
      const int count = characters < 0 ? static_cast<int>(text.size()) : characters;
      plate.charBoxes.assign(count, cv::Rect(0, 0, 10, 20));
      plate.charScores.clear();
      for (int i = 0; i < count; ++i) {
        plate.charScores.push_back({{0.95f, std::string(1, text[static_cast<std::size_t>(i) % text.size()])}});
      }
      plate.typeScores = {{0.9f, plateType}, {0.1f, 0}};
    }
  }

 private:
  std::mutex seen_;
  cv::Mat lastDetectionImage_;
  cv::Mat lastReadImage_;
};

inline int flicker(int frameNumber) { return frameNumber % 2 == 0 ? 255 : 220; }

// Frame `i` of a plate moving right by 8 pixels a frame; frame 0 has no plate.
inline cv::Mat plateFrame(int i, int code = 0) {
  cv::Mat frame(120, 200, CV_8UC1, cv::Scalar(60));
  frame.at<uchar>(0, 0) = static_cast<uchar>(i);
  if (i > 0) drawPlate(frame, cv::Rect(20 + 8 * i, 50, 60, 16), code, flicker(i));
  return frame;
}

// A scene of 47 frames: plate 0 crosses from left to right in frames [1, 9), plate 1 comes down in
// frames [20, 30), plate 2 stands in frames [42, 47). Frame 4 repeats frame 3 exactly; every other frame
// differs from the previous one at least in a pixel that the duplicate test samples and motion
// detection does not.
inline std::vector<cv::Mat> scene() {
  std::vector<cv::Mat> frames;
  for (int i = 0; i < 47; ++i) {
    if (i == 4) {
      frames.push_back(frames.back().clone());
      continue;
    }
    cv::Mat frame(240, 320, CV_8UC1, cv::Scalar(60));
    frame.at<uchar>(0, 0) = static_cast<uchar>(i);
    if (i >= 1 && i < 9) drawPlate(frame, cv::Rect(20 + 15 * i, 100, 60, 16), 0, flicker(i));
    if (i >= 20 && i < 30) drawPlate(frame, cv::Rect(150, 40 + 5 * (i - 20), 70, 18), 1, flicker(i));
    if (i >= 42) drawPlate(frame, cv::Rect(200, 170, 66, 16), 2, flicker(i));
    frames.push_back(frame);
  }
  return frames;
}

// The parts of a result that do not depend on the process-wide track numbering.
inline std::string describe(const TrackResult& r) {
  std::string out = r.fullText() + " dir " + std::to_string(static_cast<int>(r.vehicleDirection())) + " rel " +
                    std::to_string(r.reliability()) + " type " + std::to_string(static_cast<int>(r.plateType())) +
                    " best " + std::to_string(r.bestPlate().frameLabel()) + " labels";
  for (const PlateResult& p : r.plates()) {
    const ZNRect rect = p.rect();
    out += " " + std::to_string(p.frameLabel()) + "@" + std::to_string(rect.x) + "," + std::to_string(rect.y);
  }
  return out;
}

}  // namespace recognizer_test
