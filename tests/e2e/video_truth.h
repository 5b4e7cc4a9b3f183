#pragma once

// A rendered clip's ground truth: each vehicle's plate text, country, layout, direction and plate
// quadrangle (and in some clips its box) per frame, and the vehicle a finished track belongs to.

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <opencv2/imgproc.hpp>

#include "api/track_result.h"

namespace e2e {

using namespace ZorvanNumbers;

struct Vehicle {
  std::string text;
  int country = 0;
  bool twoLine = false;
  int firstFrame = 0;
  VehicleDirection direction = VehicleDirection::DOWNWARD;
  std::vector<std::vector<cv::Point2f>> quads;  // by frame, from firstFrame on
  std::vector<cv::Rect2f> boxes;                // the vehicle's, likewise, in clips that give them
};

inline std::vector<Vehicle> loadTruth(const std::string& clip = "sample_720p") {
  std::ifstream in(std::string(ZORVAN_E2E_VIDEO_DIR) + "/" + clip + ".json");
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  if (!Json::parseFromStream(builder, in, &root, &errors)) return {};
  std::vector<Vehicle> vehicles;
  for (const Json::Value& v : root["vehicles"]) {
    Vehicle vehicle;
    vehicle.text = v["text"].asString();
    vehicle.country = v["country"].asInt();
    vehicle.twoLine = v["two_line"].asBool();
    vehicle.firstFrame = v["first_frame"].asInt();
    if (v["direction"].asString() == "upward") vehicle.direction = VehicleDirection::UPWARD;
    for (const Json::Value& seen : v["plate"]) {
      std::vector<cv::Point2f> quad;
      for (const Json::Value& p : seen["quad"]) quad.emplace_back(p[0].asFloat(), p[1].asFloat());
      vehicle.quads.push_back(quad);
      const Json::Value& b = seen["box"];
      if (b.size() == 4) {
        vehicle.boxes.emplace_back(cv::Point2f(b[0].asFloat(), b[1].asFloat()),
                                   cv::Point2f(b[2].asFloat(), b[3].asFloat()));
      }
    }
    vehicles.push_back(vehicle);
  }
  return vehicles;
}

// The vehicle whose plate lies at the track's best reading in that frame; -1 when none does.
inline int vehicleOf(const TrackResult& track, const std::vector<Vehicle>& vehicles) {
  const PlateResult best = track.bestPlate();
  if (best.points().size() != 4) return -1;
  cv::Point2f centre(0, 0);
  for (const ZNPoint& p : best.points()) {
    centre += cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y)) * 0.25f;
  }
  const int frame = static_cast<int>(best.frameLabel()) - 1;
  for (std::size_t i = 0; i < vehicles.size(); ++i) {
    const int k = frame - vehicles[i].firstFrame;
    if (k < 0 || k >= static_cast<int>(vehicles[i].quads.size())) continue;
    if (cv::pointPolygonTest(vehicles[i].quads[k], centre, false) >= 0) return static_cast<int>(i);
  }
  return -1;
}

// Every vehicle's plate came out as exactly one track with the exact text, country, layout and
// direction, and no other track was reported; the tracks are listed on the standard output and the
// counts recorded as test properties named after `property`.
inline void expectEveryPlateOnce(const std::string& name, const std::vector<TrackResult>& tracks,
                                 const std::vector<Vehicle>& vehicles, const std::string& property = "") {
  std::vector<std::vector<const TrackResult*>> byVehicle(vehicles.size());
  int falseTracks = 0;
  for (const TrackResult& t : tracks) {
    const int v = vehicleOf(t, vehicles);
    const bool exact = v >= 0 && t.fullText() == vehicles[v].text;
    if (v >= 0) byVehicle[v].push_back(&t);
    if (!exact) ++falseTracks;
    std::cout << "[e2e " << name << "] track " << t.trackId() << " \"" << t.fullText() << "\" country "
              << static_cast<int>(t.plateCountry()) << " direction " << static_cast<int>(t.vehicleDirection())
              << " readings " << t.plates().size() << " frames "
              << (t.plates().empty() ? 0 : t.plates().front().frameLabel()) << "-"
              << (t.plates().empty() ? 0 : t.plates().back().frameLabel()) << " -> "
              << (v >= 0 ? vehicles[v].text : "no plate") << (exact ? "" : "  (false)") << "\n";
  }

  int read = 0;
  for (std::size_t i = 0; i < vehicles.size(); ++i) {
    const Vehicle& vehicle = vehicles[i];
    const bool once = byVehicle[i].size() == 1;
    const TrackResult* t = once ? byVehicle[i].front() : nullptr;
    const bool ok = t && t->fullText() == vehicle.text && static_cast<int>(t->plateCountry()) == vehicle.country &&
                    t->doubleLine() == vehicle.twoLine && t->vehicleDirection() == vehicle.direction;
    read += ok ? 1 : 0;
    std::cout << "[e2e " << name << "] " << vehicle.text << ": " << byVehicle[i].size() << " track(s), "
              << (ok ? "read" : "not read") << "\n";
    EXPECT_TRUE(ok) << vehicle.text << ": " << byVehicle[i].size() << " track(s)";
  }
  std::cout << "[e2e " << name << "] plates read " << read << "/" << vehicles.size() << ", false tracks " << falseTracks
            << " of " << tracks.size() << "\n";
  const std::string key = property.empty() ? name : property;
  ::testing::Test::RecordProperty(key + "_plates_read", read);
  ::testing::Test::RecordProperty(key + "_false_tracks", falseTracks);
  EXPECT_EQ(falseTracks, 0);
}

}  // namespace e2e
