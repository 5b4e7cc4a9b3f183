// cacheforge_worker: builds the GPU engine caches of the chosen kinds on a chosen device, ahead of
// the plug-in's first use, and stamps each with its verification file.

#include <csignal>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <fmt/format.h>

#include "cache_root.h"
#include "console_input.h"
#include "cuda_device.h"
#include "engine_cache/gpu_engine_cache.h"
#include "engine_cache_builds.h"
#include "engine_files.h"
#include "nvml_session.h"
#include "questions.h"
#include "run_leftovers.h"

namespace fs = boost::filesystem;

namespace {

using namespace cacheforge;

// One run of the dialogue and the builds; the exit code of an orderly end.
int runWorker(RunLeftovers& leftovers) {
  NvmlLibrary nvml;
  NvmlSession session(nvml);
  nvml.PrintVersions();
  const std::vector<GpuDeviceInfo> devices = nvml.EnumerateDevices();
  if (devices.empty()) {
    fmt::print(stdout, "No Nvidia devices has been detected!!!\n");
    session.Close();
    return 0;
  }
  nvml.PrintDevices(devices);

  const fs::path versionDirectory(LprZorvan::GpuCacheDirectory(""));
  if (versionDirectory.empty()) {
    fmt::print(stdout, "{}", UnusableCacheRootMessage());
    session.Close();
    return 0;
  }
  leftovers.SetVersionDirectory(versionDirectory);

  bool lpr = false;
  bool vehicle = false;
  while (!lpr && !vehicle) {
    lpr = AskYesNo("lpr");
    vehicle = AskYesNo("vehicle");
  }
  std::vector<ZorvanNumbers::PlateCountry> countries;
  if (lpr) {
    countries = ChooseCountries();
    LprZorvan::VerifyGpuCache("lpr");
  }
  if (vehicle) LprZorvan::VerifyGpuCache("vehicle");

  const std::int32_t choice = nvml.ChooseDevice(devices);
  const std::int32_t device = CudaOrdinalOfUuid(devices[static_cast<std::size_t>(choice)].uuid);
  const std::pair<const char*, bool> kinds[] = {{"lpr", lpr}, {"vehicle", vehicle}};
  for (const auto& [kind, chosen] : kinds)
    if (chosen) leftovers.RememberVerifiedFiles(kind);

  const bool built = BuildEngineCaches(lpr, vehicle, countries, device,
                                       [&leftovers](const std::string& kind) { leftovers.BuildStarted(kind); });
  if (built) {
    // A kind is stamped only once every engine it asked for is on disk; one that cannot be saved
    // fails the run, and kinds that are complete keep their stamp.
    const std::string gpuName = CudaDeviceName(device);
    std::string missing;
    for (const auto& [kind, chosen] : kinds) {
      if (!chosen) continue;
      const std::string problem =
          StampCacheKind(versionDirectory / kind, EngineNetworks(kind, countries, NetworksDirectory()), gpuName);
      if (problem.empty())
        leftovers.Stamped(kind);
      else
        missing += (missing.empty() ? "" : "; ") + problem;
    }
    if (!missing.empty()) throw std::runtime_error(missing);
  }
  session.Close();
  if (built) return 0;
  leftovers.Remove();
  return 1;
}

}  // namespace

int main() {
  // A write past the file size limit then fails like one on a full disk, and is reported as such,
  // instead of ending the run without a word and with its temporary files left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  RunLeftovers leftovers;
  try {
    return runWorker(leftovers);
  } catch (const InputEnded&) {
    // The operator gave no further answer: nothing is built and nothing removed.
    return 0;
  } catch (const std::exception& error) {
    fmt::print(stdout, "runtime_error: {}\n", error.what());
    leftovers.Remove();
    return 1;
  }
}
