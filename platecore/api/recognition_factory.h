#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/detector.h"
#include "api/enums.h"
#include "api/export.h"
#include "api/geometry.h"
#include "api/inference_engine.h"
#include "api/logging_object.h"
#include "api/plate_country.h"
#include "api/vehicle_recognizer.h"

namespace ZorvanNumbers {

class IVehicleDetector;

// The entry point of the library: static builders that load networks into inference engines and wrap
// engines into recognisers, plus the log sink, the version and text encipherment. Holds no data.
//
// Arguments shared by the engine builders:
//   countries            plate countries to read; only their character networks are loaded
//   threads              OpenCV's worker-thread count, set when the engine is created
//   networksDir          holds the model files, one folder per back end ("tensorrt", "onnx", "synet")
//   engineCacheDir       enciphered TensorRT engine files; may be empty
//   backend              back end asked for every network; one that cannot run a network falls back
//   device               CUDA device of the TensorRT networks and of the GPU batch pipeline
//   keepEnginesInMemory  also keep each TensorRT engine built in the process-wide memory cache
//
// Engines come back not started: a client that runs recognition calls IInferenceEngine::start.
// A loading error (missing or damaged model file, unreadable network) is logged and thrown as
// std::runtime_error (or passes out as the cipher library's error); the partly built engine is
// released first. Engine builds touch process-wide state, so clients run them one at a time.
class PLATECORE_API ZorvanRecognitionFactory {
 public:
  // ---- Engine builders ----

  // The plate networks: the corner network, then the plate detector, the character networks of the
  // countries' plate types and the plate-type classifier.
  static std::shared_ptr<IInferenceEngine> buildInferenceEngine(const std::vector<PlateCountry>& countries,
                                                                std::int32_t threads, const std::string& networksDir,
                                                                const std::string& engineCacheDir,
                                                                NNPreferredBackend backend, std::int32_t device,
                                                                bool keepEnginesInMemory);

  // The car detector network; the engine has no countries.
  static std::shared_ptr<IInferenceEngine> buildVehicleInferenceEngine(std::int32_t threads,
                                                                       const std::string& networksDir,
                                                                       const std::string& engineCacheDir,
                                                                       NNPreferredBackend backend, std::int32_t device,
                                                                       bool keepEnginesInMemory);

  // The corner network and the vehicle attribute networks (make and model, colour, headlights);
  // the engine has no countries.
  static std::shared_ptr<IInferenceEngine> buildVehicleRecognizerInferenceEngine(
      std::int32_t threads, const std::string& networksDir, const std::string& engineCacheDir,
      NNPreferredBackend backend, std::int32_t device, bool keepEnginesInMemory);

  // ---- Recogniser builders ----
  // Each wraps an engine from the builders above into a plate recogniser, a vehicle tracker or a vehicle
  // attribute recogniser and keeps the engine for its lifetime.

  // The vehicle attribute recogniser (make and model, colour, headlights); loads the engine's vehicle
  // attribute networks when it does not hold them yet. What that loading throws reaches the caller.
  static std::shared_ptr<IVehicleRecognizer> buildVehicleRecognizer(std::shared_ptr<IInferenceEngine> engine);

  // The vehicle detector and tracker over an engine from buildVehicleInferenceEngine: runs the car
  // detector on every fifth frame, only inside `zones` (polygons in frame pixels; none means the whole
  // frame), and ties the plate tracks handed in with each frame to the vehicles.
  static std::shared_ptr<IVehicleDetector> buildVehicleDetector(std::shared_ptr<IInferenceEngine> engine,
                                                                const std::vector<std::vector<ZNPoint>>& zones);

  // A plate recogniser of the given type, not started: SINGLE and SINGLE_FAST read still images and
  // ignore `maxCandidates` and `regions`; TRACKING_CPU follows plates in video, only inside `regions`
  // (polygons in frame pixels; none means the whole frame), closing a track that holds more than
  // `maxCandidates` observations (0 or less: no limit). TRACKING_GPU does the same on the engine's GPU
  // processor (an engine built for NVIDIA with its plate networks on TensorRT), running at once.
  // TRACKING_HUAWEI throws std::runtime_error; any other value gives an empty pointer.
  static std::shared_ptr<IDetector> buildLicensePlateDetector(std::shared_ptr<IInferenceEngine> engine,
                                                              std::int32_t maxCandidates, const RecognizerType& type,
                                                              const std::vector<std::vector<ZNPoint>>& regions);

  // ---- Services ----

  // Installs the client's log sink (null switches logging off); the library never deletes it.
  static void setLogger(ILoggingObject* logger);

  // Empties the process-wide engine cache. Leaves the TensorRT engine memory cache and every engine alone.
  static void ClearInferenceEngineCache();

  // "v1.2.11".
  static std::string getBuildVersion();

  // Enciphers `text` with the caller's key in the model-file format (AES-256-CBC, PKCS#7, a random
  // 16-byte vector appended). The key must be exactly 32 bytes; any other length is logged and thrown
  // as std::runtime_error.
  static std::string encodeText(const std::string& key, const std::string& text);

  // Deciphers the output of encodeText with the same key. Besides the key check: data shorter than
  // the vector throws std::out_of_range, a damaged ciphertext the cipher library's error.
  static std::string decodeText(const std::string& key, const std::string& encodedText);
};

}  // namespace ZorvanNumbers
