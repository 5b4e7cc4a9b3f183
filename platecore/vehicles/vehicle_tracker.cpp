/*
 * Box geometry lives in frame pixels, while templates are cut from a frame resized to workSize,
 * and workScale converts between the two. The first update with a non-empty frame fixes that
 * scale, and makeWorkImage and step do nothing until then. Each track carries a template and a
 * templateOffset, the template's centre minus the state box's centre, which lets reidentify turn a
 * template match back into a state box. Work inside a pass addresses tracks by index, so the
 * passes end with removeEndedTracks, which shifts those indices.
 */
#include "vehicles/vehicle_tracker.h"

#include "api/rect_utils.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ZorvanNumbers {
namespace {

// The far edges are taken from the unclipped rectangle and the size from the clipped corner, so x
// = -10 with width 30 becomes x = 0 with width 20. A rectangle with less than one pixel inside
// becomes an empty one at the origin.
cv::Rect clipToFrame(const cv::Rect& r, int W, int H) {
  const int x = std::max(r.x, 0);
  const int y = std::max(r.y, 0);
  const int w = std::min(W, r.x + r.width) - x;
  const int h = std::min(H, r.y + r.height) - y;
  return w < 1 || h < 1 ? cv::Rect(0, 0, 0, 0) : cv::Rect(x, y, w, h);
}

// Both conversions truncate towards zero, so a round trip can lose pixels: at scale 0.5, 101
// becomes 50 and comes back as 100.
int toWork(int v, float scale) { return static_cast<int>(static_cast<float>(v) * scale); }
int toFrame(int v, float scale) { return static_cast<int>(static_cast<float>(v) / scale); }

}  // namespace

VehicleTracker::VehicleTracker(std::shared_ptr<BoxHistory> boxHistory_, cv::Size workSizeLimit_, float minOverlap_)
    : minOverlap(minOverlap_), workSizeLimit(workSizeLimit_), boxHistory(std::move(boxHistory_)) {}

// Before the scale is set, out is left untouched, which applyPlateMotion detects as an empty
// image. Callers pass a fresh Mat, so templates cut as views of an earlier work image keep their
// own pixels.
void VehicleTracker::makeWorkImage(const cv::Mat& frame, cv::Mat& out) const {
  if (workScale < 0) return;
  cv::resize(frame, out, workSize, 0, 0, cv::INTER_LINEAR);
}

// emplace keeps an entry that is already there, so the first box published for a track in a frame
// stands.
void VehicleTracker::publish(const VehicleTrackState& track, std::size_t fromIndex) {
  for (std::size_t i = fromIndex; i < track.outputHistory.size(); ++i) {
    (*boxHistory)[track.outputHistory[i].frameLabel].emplace(track.id, track.outputHistory[i].box);
  }
}

AssociationResult VehicleTracker::associate(const std::vector<CarDetection>& detections, float maxCost,
                                            cv::Size frameSize) const {
  return associateDetections(tracks, detections, maxCost, frameSize);
}

void VehicleTracker::update(const cv::Mat& frame, std::vector<CarDetection>& detections, std::uint64_t frameLabel) {
  const int W = frame.cols;
  const int H = frame.rows;
  if (W <= 0 || H <= 0) return;
  // Capping at 1 means a small frame is never enlarged. With a limit of 960x540, a 1920x1080 frame
  // gives scale 0.5, while a 640x360 frame keeps scale 1.
  if (workScale < 0) {
    const float rw = static_cast<float>(workSizeLimit.width) / static_cast<float>(W);
    const float rh = static_cast<float>(workSizeLimit.height) / static_cast<float>(H);
    workScale = std::min(std::min(rw, rh), 1.0f);
    workSize = cv::Size(static_cast<int>(static_cast<float>(W) * workScale),
                        static_cast<int>(static_cast<float>(H) * workScale));
  }
  // Detections that fall outside the frame stay in the vector as empty rectangles, so the indices
  // in the association result still fit it.
  for (CarDetection& detection : detections) detection.rect = clipToFrame(detection.rect, W, H);
  const AssociationResult result = associate(detections, 1.0f - minOverlap, cv::Size(W, H));
  cv::Mat work;
  makeWorkImage(frame, work);
  const cv::Rect workRect(0, 0, work.cols, work.rows);

  for (const auto& match : result.matches) {
    VehicleTrackState& track = tracks[static_cast<std::size_t>(match.first)];
    const cv::Rect d = detections[static_cast<std::size_t>(match.second)].rect;
    track.markHit();
    track.setMeasuredBox(cv::Rect2f(d));
    // The box goes to work pixels and back so that b describes the area the truncated template
    // covers, not the raw detection. Taking the offset from d instead would shift later matches by
    // the pixels lost in truncation.
    const cv::Rect s(toWork(d.x, workScale), toWork(d.y, workScale), toWork(d.width, workScale),
                     toWork(d.height, workScale));
    const cv::Rect b(toFrame(s.x, workScale), toFrame(s.y, workScale), toFrame(s.width, workScale),
                     toFrame(s.height, workScale));
    const cv::Rect g(track.stateBox());
    track.templateOffset = cv::Point2f(static_cast<float>(b.x) + static_cast<float>(b.width) * 0.5f -
                                           (static_cast<float>(g.x) + static_cast<float>(g.width) * 0.5f),
                                       static_cast<float>(b.y) + static_cast<float>(b.height) * 0.5f -
                                           (static_cast<float>(g.y) + static_cast<float>(g.height) * 0.5f));
    // The intersection keeps the region inside the image, as OpenCV rejects one that reaches
    // outside. The template is a view that shares the pixels of work.
    track.templateImage = work(s & workRect);
    // The length is read before consolidate so that publish handles just the entries added by that
    // call.
    const std::size_t n = track.outputHistory.size();
    track.consolidate(d, cv::Size(W, H));
    publish(track, n);
  }
  // Unmatched detections become tracks in ascending detection order, so ids follow the detector's order.
  std::vector<int> unmatched(result.unmatchedDetections.begin(), result.unmatchedDetections.end());
  std::sort(unmatched.begin(), unmatched.end());
  for (int d : unmatched) {
    const cv::Rect r = detections[static_cast<std::size_t>(d)].rect;
    // New tracks start from the same truncated round trip as matched ones. At scale 0.5 a side of
    // 1 pixel shrinks to 0, and createTrack then ignores the detection.
    auto shrink = [this](int v) {
      return static_cast<int>(static_cast<float>(static_cast<int>(static_cast<float>(v) * workScale)) / workScale);
    };
    createTrack(frame, cv::Rect(shrink(r.x), shrink(r.y), shrink(r.width), shrink(r.height)), frameLabel,
                detections[static_cast<std::size_t>(d)].label);
  }
  // These indices date from the association. They still hold here because createTrack only
  // appends, so removal has to come last.
  for (int t : result.unmatchedTracks) tracks[static_cast<std::size_t>(t)].markMissed();
  removeEndedTracks();
}

void VehicleTracker::createTrack(const cv::Mat& frame, const cv::Rect& box, std::uint64_t frameLabel,
                                 std::string label) {
  if (box.width <= 0 || box.height <= 0) return;  // an empty box has no aspect
  const int W = frame.cols;
  const int H = frame.rows;
  // The measurement is centre x, centre y, width and width over height; a 100x50 box has aspect 2.
  const BoxMeasurement z(static_cast<float>(box.x) + static_cast<float>(box.width) * 0.5f,
                         static_cast<float>(box.y) + static_cast<float>(box.height) * 0.5f,
                         static_cast<float>(box.width), static_cast<float>(box.width) / static_cast<float>(box.height));
  VehicleTrackState track(nextTrackId, motionModel.initiate(z), frameLabel, cv::Size(W, H), std::move(label));
  // Publishes just the newest entry. With an empty history the subtraction would wrap to the
  // largest value and publish would write nothing.
  publish(track, track.outputHistory.size() - 1);
  // The template leaves out a 15-pixel band along each frame edge, although the motion state uses
  // the whole box. A box lying entirely in that band gets an empty template, which reidentify
  // skips.
  const cv::Rect v = box & cv::Rect(15, 15, W - 30, H - 30);
  cv::Mat work;
  makeWorkImage(frame, work);
  const cv::Rect region(toWork(v.x, workScale), toWork(v.y, workScale), toWork(v.width, workScale),
                        toWork(v.height, workScale));
  track.templateImage = work(region & cv::Rect(0, 0, work.cols, work.rows));
  // Appending may reallocate, so references into tracks do not survive this call. The id advances
  // after the append, so rejected boxes use none up.
  tracks.push_back(std::move(track));
  ++nextTrackId;
}

void VehicleTracker::step(const cv::Mat& frame, std::uint64_t frameLabel, std::vector<int> indices) {
  if (workScale < 0) return;
  // A lone -1 stands for all tracks; the list is taken by value so it can be expanded here.
  if (indices.size() == 1 && indices[0] == -1) {
    indices.clear();
    for (std::size_t i = 0; i < tracks.size(); ++i) indices.push_back(static_cast<int>(i));
  }
  predictTracks(frame, frameLabel, 1, indices);
  reidentify(frame, frameLabel, indices);
  removeEndedTracks();
}

// Advances the listed tracks, then trims from each template the part whose predicted box has
// crossed the inner border. It finishes tracks whose template would get too small, but leaves them
// in place so that the remaining indices stay valid.
void VehicleTracker::predictTracks(const cv::Mat& frame, std::uint64_t frameLabel, int steps,
                                   const std::vector<int>& indices) {
  const int W = frame.cols;
  const int H = frame.rows;
  const cv::Rect inner = inflateRect(cv::Rect(0, 0, W, H), borderInset);
  // Integer division: a 1920x1080 frame gives 20 template pixels, and a frame under 100000 pixels
  // gives 0.
  const int minArea = (W * H) / 100000;
  for (int index : indices) {
    VehicleTrackState& track = tracks[static_cast<std::size_t>(index)];
    track.predict(motionModel, frameLabel, steps);
    const cv::Rect b(track.templateBox(workScale));
    const cv::Rect v = b & inner;
    // v lies within b, so equal areas mean that nothing was cut off.
    if (b.width * b.height == v.width * v.height) continue;
    // The four cuts are in work pixels because they apply to the template. If b.x is 5, v.x is 15
    // and the scale is 0.5, five columns go from the left.
    const float left = std::max(static_cast<float>(v.x - b.x) * workScale, 0.0f);
    const float right = std::max(static_cast<float>(b.x + b.width - v.width - v.x) * workScale, 0.0f);
    const float top = std::max(static_cast<float>(v.y - b.y) * workScale, 0.0f);
    const float bottom = std::max(static_cast<float>(b.y + b.height - v.height - v.y) * workScale, 0.0f);
    if (left < 0.5f && right < 0.5f && top < 0.5f && bottom < 0.5f) continue;
    const cv::Rect r(static_cast<int>(std::round(left)), static_cast<int>(std::round(top)),
                     track.templateImage.cols - static_cast<int>(std::round(left + right)),
                     track.templateImage.rows - static_cast<int>(std::round(top + bottom)));
    // The signs are tested before the area because two negative sides would give a positive
    // product.
    if (r.width < 0 || r.height < 0 || r.width * r.height < minArea ||
        (r & cv::Rect(0, 0, track.templateImage.cols, track.templateImage.rows)) != r) {
      track.finish();
      continue;
    }
    track.templateImage = track.templateImage(r);
    // Trimming moves the template's centre, so the offset moves with it. If b spans 5 to 105 and v
    // spans 15 to 105, the centre goes from 55 to 60 and the offset grows by 5.
    track.templateOffset += cv::Point2f(static_cast<float>(v.x) + static_cast<float>(v.width) * 0.5f -
                                            (static_cast<float>(b.x) + static_cast<float>(b.width) * 0.5f),
                                        static_cast<float>(v.y) + static_cast<float>(v.height) * 0.5f -
                                            (static_cast<float>(b.y) + static_cast<float>(b.height) * 0.5f));
  }
}

// Searches for each template around its predicted position and corrects the track with the best
// match. Tracks skipped for lack of a usable window or template keep their prediction.
void VehicleTracker::reidentify(const cv::Mat& frame, std::uint64_t frameLabel, const std::vector<int>& indices) {
  const int W = frame.cols;
  const int H = frame.rows;
  cv::Mat work;
  for (int index : indices) {
    VehicleTrackState& track = tracks[static_cast<std::size_t>(index)];
    const cv::Rect b(track.templateBox(workScale));
    // The search margin grows with the uncertainty of the position, up to 0.7 of the box, plus a
    // fixed 30 pixels. A variance of 9000 gives 0.3, so a box 200 wide passes 90 as its horizontal
    // growth.
    const float f = std::min(track.positionVariance() / 30000.0f, 0.7f);
    const cv::Rect grown = inflateRect(b, cv::Size(static_cast<int>(static_cast<float>(b.width) * f + 30.0f),
                                                   static_cast<int>(static_cast<float>(b.height) * f + 30.0f)));
    const int wx = std::max(grown.x, 0);
    const int wy = std::max(grown.y, 0);
    const int ww = std::min(W, grown.x + grown.width) - wx;
    const int wh = std::min(H, grown.y + grown.height) - wy;
    if (ww <= 0 || wh <= 0) continue;
    const int x = toWork(wx, workScale);
    const int y = toWork(wy, workScale);
    const int right = x + toWork(ww, workScale);
    const int bottom = y + toWork(wh, workScale);
    const int x2 = std::max(x, 0);
    const int y2 = std::max(y, 0);
    const int w2 = std::min(workSize.width, right) - x2;
    const int h2 = std::min(workSize.height, bottom) - y2;
    const cv::Rect window = w2 <= 0 || h2 <= 0 ? cv::Rect(0, 0, 0, 0) : cv::Rect(x2, y2, w2, h2);
    const cv::Mat& templ = track.templateImage;
    // matchTemplate needs a template that fits in the window; requiring it to be strictly smaller
    // leaves at least two positions in each direction. An empty window fails this test too.
    if (templ.cols < 10 || templ.rows < 10 || templ.cols >= window.width || templ.rows >= window.height) continue;
    // The resize waits until a track needs it and then serves the rest of the loop.
    if (work.empty()) makeWorkImage(frame, work);
    cv::Mat result;
    cv::matchTemplate(work(window), templ, result, cv::TM_SQDIFF);
    double minVal = 0;
    cv::Point minLoc;
    cv::minMaxLoc(result, &minVal, nullptr, &minLoc, nullptr);
    // With squared differences the lowest score is the best. Dividing by the template area gives a
    // mean per pixel, and 3025 is 55 squared, so on a single-channel image the limit is a root
    // mean square difference of 55 levels.
    if (minVal / static_cast<double>(static_cast<float>(templ.rows * templ.cols)) > 3025.0) {
      if (track.measuredHistory.back().frameLabel != track.stateHistory.back().frameLabel) track.close();
      continue;
    }
    const cv::Rect m(window.x + minLoc.x, window.y + minLoc.y, templ.cols, templ.rows);
    // The template is renewed from the current frame, so it follows gradual changes in appearance
    // while keeping its size.
    track.templateImage = work(m);
    const cv::Rect state(track.stateBox());
    const float sw = static_cast<float>(state.width);
    const float sh = static_cast<float>(state.height);
    // Undoes templateOffset: the match centre in frame pixels minus the offset is the state
    // centre, and half the state width less is the left edge. With m.x 100, m.width 50, scale 0.5,
    // offset 4.6 and state width 100, this is 250 - 4 - 50 = 196. The state's own size is kept, so
    // a match changes the position alone.
    const float mx = static_cast<float>(
                         static_cast<int>((static_cast<float>(m.x) + static_cast<float>(m.width) * 0.5f) / workScale) -
                         static_cast<int>(track.templateOffset.x)) -
                     sw * 0.5f;
    const float my = static_cast<float>(
                         static_cast<int>((static_cast<float>(m.y) + static_cast<float>(m.height) * 0.5f) / workScale) -
                         static_cast<int>(track.templateOffset.y)) -
                     sh * 0.5f;
    track.correct(motionModel, cv::Rect2f(mx, my, sw, sh), frameLabel);
    track.movedByPlate = false;
  }
}

void VehicleTracker::applyPlateMotion(const cv::Mat& frame, VehicleTrackState& track, const cv::Point2f& plateShift,
                                      const cv::Rect2f& expectedBox, std::uint64_t frameLabel) {
  // predictTracks takes indices, so the track is looked up by id. It removes nothing from tracks,
  // so the reference stays valid, but it may finish the track, hence the test that follows.
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].id == track.id) {
      predictTracks(frame, frameLabel, 1, {static_cast<int>(i)});
      break;
    }
  }
  if (track.isFinished()) return;
  // The plate's shift is added to the last measured box, not to the predicted state, and the size
  // is carried over.
  cv::Rect2f m = track.measuredHistory.back().box;
  m.x += plateShift.x;
  m.y += plateShift.y;
  track.correct(motionModel, m, frameLabel);
  track.plateFrameLabels.insert(frameLabel);
  cv::Mat work;
  makeWorkImage(frame, work);
  if (!work.empty()) {
    const cv::Rect2f g = track.stateBox();
    const float ex0 = std::round(expectedBox.x * workScale);
    const float ey0 = std::round(expectedBox.y * workScale);
    const float ew0 = std::round(expectedBox.width * workScale);
    const float eh0 = std::round(expectedBox.height * workScale);
    float ex = std::max(ex0, 0.0f);
    float ew = std::min(static_cast<float>(workSize.width), ex0 + ew0) - ex;
    float ey = std::max(ey0, 0.0f);
    float eh = std::min(static_cast<float>(workSize.height), ey0 + eh0) - ey;
    // An expected box outside the work image yields an empty template, which reidentify passes
    // over.
    if (ew <= 0 || eh <= 0) ex = ey = ew = eh = 0;
    // The offset is taken against the state read after correct, so it matches the position the
    // track now holds.
    track.templateOffset = cv::Point2f(ex / workScale + (ew / workScale) * 0.5f - (g.x + g.width * 0.5f),
                                       (eh / workScale) * 0.5f + ey / workScale - (g.y + g.height * 0.5f));
    track.templateImage = work(cv::Rect(cv::Rect2f(ex, ey, ew, eh)) & cv::Rect(0, 0, work.cols, work.rows));
  }
  track.movedByPlate = true;
  track.lastPlateFrameLabel = frameLabel;
}

// The reference is to the tracker's own vector: the next call, or the next removeEndedTracks,
// empties it, so the caller must use or copy the batch before then. Batches not yet taken keep
// accumulating.
std::vector<VehicleTrackState>& VehicleTracker::takeFinishedTracks() {
  if (finishedTaken) finishedTracks.clear();
  finishedTaken = true;
  return finishedTracks;
}

void VehicleTracker::removeEndedTracks() {
  if (finishedTaken) {
    finishedTracks.clear();
    finishedTaken = false;
  }
  std::size_t i = 0;
  while (i < tracks.size()) {
    VehicleTrackState& track = tracks[i];
    if (!track.isFinished()) {
      ++i;
      continue;
    }
    if (track.status == Finished) {
      // The track is copied before it is erased, and releasing the copy's template lets go of the
      // work image behind it.
      finishedTracks.push_back(track);
      finishedTracks.back().templateImage.release();
    } else {
      // Tracks that ended with another status take back their published boxes. Using find avoids
      // creating entries for frames no longer in the history.
      for (const TimedBox& entry : track.outputHistory) {
        const auto boxes = boxHistory->find(entry.frameLabel);
        if (boxes != boxHistory->end()) boxes->second.erase(track.id);
      }
    }
    // The next track moves into slot i, so i is not advanced. Indices and references to later
    // tracks are invalid from here on.
    tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

cv::Mat VehicleTracker::drawDebug(const cv::Mat& image, const std::unordered_map<int, cv::Point>& platePoints) const {
  cv::Mat out;
  // Drawing goes to a copy, so the input stays unchanged. An image without three channels is
  // converted as greyscale, which requires a single channel.
  if (image.channels() == 3) {
    out = image.clone();
  } else {
    cv::cvtColor(image, out, cv::COLOR_GRAY2BGR);
  }
  auto centre = [](const cv::Rect2f& box) {
    const cv::Rect r(box);
    return cv::Point(static_cast<int>(r.x + r.width * 0.5), static_cast<int>(r.y + r.height * 0.5));
  };
  for (const VehicleTrackState& track : tracks) {
    // Colours are in BGR order: green for a track whose last update was a hit, red otherwise.
    const cv::Scalar colour = track.lastHit() ? cv::Scalar(0, 255, 0) : cv::Scalar(0, 0, 255);
    const cv::Rect c(track.measuredBox());
    cv::rectangle(out, c, colour, 3, cv::LINE_8, 0);
    const cv::Rect2f s = track.stateBox();
    const cv::Point p(cv::Point2f(s.x + s.width * 0.5f, s.y + s.height * 0.5f));
    cv::line(out, p, c.tl(), colour, 2, cv::LINE_8, 0);
    cv::line(out, p, c.br(), colour, 2, cv::LINE_8, 0);
    for (std::size_t k = 1; k < track.stateHistory.size(); ++k) {
      cv::line(out, centre(track.stateHistory[k - 1].box), centre(track.stateHistory[k].box), cv::Scalar(200, 100, 0),
               3, cv::LINE_8, 0);
    }
    // Only the most recently added plate is linked, and only if the caller supplied a point for
    // it.
    if (!track.plateTrackIds.empty()) {
      const auto it = platePoints.find(track.plateTrackIds.back());
      if (it != platePoints.end()) {
        cv::line(out, centre(track.stateHistory.back().box), it->second, cv::Scalar(100, 200, 0), 3, cv::LINE_8, 0);
      }
    }
  }
  return out;
}

}  // namespace ZorvanNumbers
