#pragma once

// The library's inference engine: one container per network the recognisers use, the settings with
// which they are loaded and the countries whose plates are read. Recognisers and vehicle components
// receive it as IInferenceEngine, treat it as the NNList it is and use its containers directly.
//
// Nothing is loaded on construction: the factory's network loaders fill the containers and set the
// loaded flags. After loading, many threads read the list without a lock of its own: the containers'
// locks serialise their use.

#include "api/enums.h"
#include "api/inference_engine.h"
#include "api/plate_country.h"
#include "api/vehicle_info.h"
#include "inference/gpu_batch_pipeline.h"
#include "inference/net_container.h"
#include "inference/network_table.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZorvanNumbers {

class NNList : public IInferenceEngine {
 public:
  // Sets OpenCV's worker-thread count for the whole process to `threads`, and OpenBLAS's to match when
  // it is loaded (the last engine made wins). An NVIDIA engine gets its GPU batch pipeline from its builder.
  NNList(std::int32_t threads, std::vector<PlateCountry> countries, std::string networksDir, std::string engineCacheDir,
         bool keepEnginesInMemory, std::int32_t device, NNPreferredBackend backend);
  NNList(const NNList&) = delete;
  NNList& operator=(const NNList&) = delete;
  // Stops the GPU batch pipeline before the containers it refers to go.
  ~NNList() override;

  // Start or stop (and join) the GPU batch pipeline when there is one and the plate networks and
  // the corner network are loaded; otherwise nothing.
  void start() override;
  void stop() override;

  // True when the plate detector, the corner and type networks and every loaded character network
  // run on `kind`. A container that is not loaded runs on nothing, so the answer is then false.
  bool usesBackendEverywhere(NNPreferredBackend kind) const;

  // A second list with the plate networks of this one (detector, corners, types, characters), loaded
  // anew from the same files with the same parameters, so that passes can run beside this list's. Null
  // unless every plate network is loaded and runs on OpenCV DNN. OpenCV's thread count is left alone.
  std::shared_ptr<NNList> plateNetworksReplica() const;
  // A copy of the plate detector alone, loaded the same way; null when plateNetworksReplica would be.
  std::unique_ptr<NetContainer<std::string>> plateDetectorReplica() const;
  // plateNetworksReplica would give a list.
  bool canReplicatePlateNetworks() const;

  // Parameters of the network `name` under this list's settings, with `synetBatchSizes`.
  NetParams params(const std::string& name, const std::vector<std::int32_t>& synetBatchSizes) const;
  NetworkListSettings settings() const;

  NetContainer<std::string> plateDetectorNet;
  NetContainer<std::string> fourPointsNet;
  NetContainer<std::string> plateTypeNet;
  // Index = plate type id; empty where no character network is loaded for that type.
  std::vector<std::shared_ptr<NetContainer<std::string>>> ocrNets;
  NetContainer<std::string> carDetectorNet;
  NetContainer<VehicleInfo> brandModelPointsNet;
  NetContainer<VehicleInfo> brandModelCropNet;
  NetContainer<std::string> colorPointsNet;
  NetContainer<std::string> colorCropNet;
  NetContainer<std::string> headlightsNet;
  std::vector<PlateCountry> countries;             // empty for the vehicle engines
  std::unique_ptr<GpuBatchPipeline> gpuProcessor;  // NVIDIA only
  bool plateNetsLoaded = false;
  bool vehicleNetsLoaded = false;
  bool carDetectorLoaded = false;
  bool fourPointsLoaded = false;
  std::string engineCacheDir;
  bool keepEnginesInMemory = false;
  NNPreferredBackend backend;
  std::vector<std::int32_t> singleBatchSizes{1};
  std::vector<std::int32_t> multiBatchSizes{1, 2, 3, 4, 6};
  std::string networksDir;
  std::int32_t device = 0;

 private:
  // Everything but OpenCV's thread count.
  NNList(std::vector<PlateCountry> countries, std::string networksDir, std::string engineCacheDir,
         bool keepEnginesInMemory, std::int32_t device, NNPreferredBackend backend);
};

// The network list behind `engine`, for a component that works on its containers; `user` names that
// component in the error. Throws std::runtime_error (logged) for an empty handle or an engine of another kind.
NNList& networkListOf(IInferenceEngine* engine, const std::string& user);

}  // namespace ZorvanNumbers
