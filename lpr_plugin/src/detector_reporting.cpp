/*
 * Turns the track records of one call into what the host receives: a target list, and a
 * "plateRecognized" event with a JSON payload for each report that holds a hypothesis.
 * ReportTargets drives the work and feeds rectangles to trackRegistry_, from which RaiseEvent
 * reads the direction back. The registry therefore has to be updated before an event is raised and
 * erased after it. BuildPayload reads the report and the settings, and relies on RaiseEvent to
 * turn away reports without hypotheses.
 */
#include <stdexcept>

#include "ZktFramework/json_writer.h"
#include "ZktFramework/release_handle.h"
#include "ZktFramework/time_text.h"
#include "host_log.h"
#include "lpr_detector.h"
#include "zkt8/contract.h"

namespace LprZorvan {

using namespace ZKT8;

void LprDetector::ReportTargets(const std::vector<TrackRecord>& records, std::uint64_t time) {
  if (records.empty()) return;
  // Without a factory there is no list, yet the loop still runs: events and registry upkeep do not
  // depend on it.
  Framework::TargetEnumeratorPtr list(targetListFactory_ ? targetListFactory_->CreateTargetEnumerator(time) : nullptr);
  for (const TrackRecord& record : records) {
    if (record.target) {
      if (list) AddTarget(list.get(), record.trackId, *record.target);
      if (record.target->status == Appeared) trackRegistry_.Update(record.trackId, record.target->rect);
    }
    if (record.report) {
      // The latest rectangle goes in before RaiseEvent asks for the direction, and the track is
      // erased only afterwards; erasing first would leave nothing to judge the movement by.
      if (record.target) trackRegistry_.Update(record.trackId, record.target->rect);
      RaiseEvent(*record.report, record.trackId);
      trackRegistry_.Erase(record.trackId);
    } else if (record.target && record.target->status == Disappeared) {
      trackRegistry_.Erase(record.trackId);
    }
  }
  if (list) eventFactory_.RaiseTargetList(std::move(list));
}

void LprDetector::AddTarget(Analytics::ITargetEnumerator* list, std::int32_t trackId, const TargetInfo& target) {
  Analytics::ITarget* hostTarget = list->AddTarget(static_cast<std::uint32_t>(trackId));
  if (hostTarget == nullptr) return;
  hostTarget->SetState(target.status);
  hostTarget->SetRectangle(target.rect.x, target.rect.y, target.rect.width, target.rect.height);
  if (auto* properties = QueryContractAs<ISyncAdjuster>(hostTarget)) properties->SetValue("ObjectClass", "Vehicle");
}

namespace {

// The hypothesis of highest quality; the first in text order among equals.
std::map<std::string, PlateHypothesis>::const_iterator bestHypothesis(const PlateReport& report) {
  // For a report without hypotheses this stays end(), which must not be dereferenced, so callers
  // check for an empty map first.
  auto best = report.hypotheses.begin();
  for (auto it = report.hypotheses.begin(); it != report.hypotheses.end(); ++it)
    if (it->second.quality > best->second.quality) best = it;
  return best;
}

}  // namespace

Json::Value LprDetector::BuildPayload(const PlateReport& report, std::int32_t direction) const {
  const auto best = bestHypothesis(report);
  Json::Value payload(Json::objectValue);
  payload["Direction"] = direction;
  Json::Value hypothesis(Json::objectValue);
  hypothesis["OCRQuality"] = best->second.quality;
  hypothesis["PlateCountry"] = best->second.country;
  hypothesis["PlateFull"] = best->first;
  Json::Value rect(Json::arrayValue);
  const RelativeRect& r = best->second.rect;
  // Two corners, not a corner and a size as in AddTarget: x 0.2 with width 0.1 is written as 0.2
  // and 0.3.
  rect.append(r.x);
  rect.append(r.y);
  rect.append(r.x + r.width);
  rect.append(r.y + r.height);
  hypothesis["PlateRectangle"] = rect;
  hypothesis["TimeBest"] = Framework::TimestampToIsoString(best->second.frameLabel);
  payload["Hypotheses"].append(hypothesis);
  // The factors take the speed as metres per second: 10 becomes 36 km/h or 22.37 mph. The key
  // carries the unit, and neither key appears when speed is off or was not measured.
  if (config_->SpeedEnabled() && report.speed) {
    switch (config_->GetSpeedUnit()) {
      case SpeedUnit::Kmph:
        payload["SpeedKmph"] = *report.speed * 3.6;
        break;
      case SpeedUnit::Mph:
        payload["SpeedMph"] = *report.speed * 2.237;
        break;
      default:
        throw std::logic_error("Unexpected speed unit");
    }
  }
  payload["TimeBegin"] = Framework::TimestampToIsoString(report.timeBegin);
  payload["TimeEnd"] = Framework::TimestampToIsoString(report.timeEnd);
  if (config_->VehicleRecognition() && report.vehicle) {
    payload["HeadlightsStatus"] = report.vehicle->headlights;
    payload["VehicleBrand"] = report.vehicle->brand;
    payload["VehicleClass"] = report.vehicle->vehicleClass;
    payload["VehicleColor"] = report.vehicle->color;
    payload["VehicleModel"] = report.vehicle->model;
  }
  return payload;
}

void LprDetector::RaiseEvent(const PlateReport& report, std::int32_t trackId) {
  if (report.hypotheses.empty()) return;
  // An archive report carries no target, so the registry cannot see its movement; the track's own
  // direction stands in.
  const std::int32_t direction = config_->IsArchive() ? report.direction : trackRegistry_.GetDirection(trackId);
  const std::string payload = Framework::WriteJson(jsonWriter_, BuildPayload(report, direction));
  {
    // The inner block ends the event's life before the log line is written. Its time is the best
    // hypothesis's frame label, the same value as TimeBest.
    Framework::CDetectorEvent event =
        eventFactory_.CreateEvent("plateRecognized", bestHypothesis(report)->second.frameLabel);
    event.SetValue("Json", payload.c_str());
    event.Commit();
  }
  LPR_HOST_LOG(logger_, kHostInfo, "LprZorvan::LprDetector::RaiseEvent", "plateRecognized: " + payload);
}

}  // namespace LprZorvan
