#include "inference/engine_cache.h"

#include "api/engine_cache_report.h"
#include "api/file_utils.h"
#include "api/global_logger.h"
#include "api/text_utils.h"
#include "inference/enciphered_file.h"
#include "inference/trt_inference_engine.h"
#include "inference/trt_logger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ZorvanNumbers {
namespace {

std::atomic<std::uint64_t>& engineFilesNotSavedCount() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

// What failed, with the system's reason.
std::string systemError(const std::string& what) {
  const int code = errno;
  return what + " (" + (code != 0 ? std::strerror(code) : "unknown error") + ")";
}

}  // namespace

std::uint64_t fnv1a64(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string engineName(const std::string& modelName, const std::string& gpuName, const std::string& onnxModel,
                       std::int32_t precision) {
  std::string gpu = gpuName;
  replaceAll(gpu, " ", "_");
  return modelName + "_" + gpu + "_" + std::to_string(fnv1a64(onnxModel) % 1000000) + "_" + std::to_string(precision);
}

std::string engineFilePath(const std::string& engineCacheDir, const std::string& engineName) {
  return engineCacheDir + "/" + engineName + ".engine";
}

std::map<std::string, std::string>& EngineMemoryCache() {
  static std::map<std::string, std::string> cache;
  return cache;
}

std::string temporaryEngineFilePath(const std::string& path) {
  char name[256] = {};
  std::string host = ::gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
  for (char& c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
  if (host.empty()) host = "host";
  return path + "." + host + "." + std::to_string(::getpid()) + ".tmp";
}

namespace {

// The most times a temporary file is made again after a cleaner removed it before it was locked.
constexpr int kCreateAttempts = 8;

// Creates the temporary file and locks it (an advisory lock, held until the file is closed): a process
// that clears temporary engine files left by dead writers leaves a locked one alone. A file that such a
// process removed between its creation and the lock is made again. Where the file system takes no
// locks the file is written unlocked.
std::FILE* createLocked(const std::string& temporary) {
  for (int attempt = 1;; ++attempt) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    if (attempt < kCreateAttempts && ::flock(fd, LOCK_EX) == 0) {
      struct stat opened {};
      struct stat named {};
      const bool stillNamed = ::fstat(fd, &opened) == 0 && ::stat(temporary.c_str(), &named) == 0 &&
                              opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
      if (!stillNamed) {
        ::close(fd);
        continue;
      }
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) ::close(fd);
    return file;
  }
}

}  // namespace

std::string writeEngineFile(const std::string& path, const std::string& serializedEngine) {
  if (serializedEngine.empty()) return "TensorRT did not serialise the engine";
  const std::string stored = encryptWithModelKey(serializedEngine);
  const std::string temporary = temporaryEngineFilePath(path);
  errno = 0;
  std::FILE* file = createLocked(temporary);
  if (file == nullptr) return systemError("cannot create " + temporary);
  errno = 0;
  const bool written = std::fwrite(stored.data(), 1, stored.size(), file) == stored.size();
  std::string cause = written ? std::string() : systemError("cannot write " + temporary);
  errno = 0;
  // Closing flushes what is still buffered: a full disk may show only here.
  if (std::fclose(file) != 0 && cause.empty()) cause = systemError("cannot write " + temporary);
  if (cause.empty()) {
    errno = 0;
    if (std::rename(temporary.c_str(), path.c_str()) == 0) return {};
    cause = systemError("cannot rename " + temporary + " to " + path);
  }
  std::remove(temporary.c_str());
  return cause;
}

bool saveEngineFile(const std::string& path, const std::string& serializedEngine) {
  const std::string cause = writeEngineFile(path, serializedEngine);
  if (cause.empty()) return true;
  engineFilesNotSavedCount().fetch_add(1);
  GlobalLogger::logMessage(LogLevel::Error, "Engine file " + path + " could not be saved: " + cause);
  return false;
}

std::uint64_t engineFilesNotSaved() { return engineFilesNotSavedCount().load(); }

}  // namespace ZorvanNumbers

namespace samplesCommon {

namespace {

using HostMemory = std::unique_ptr<nvinfer1::IHostMemory, InferDeleter>;

std::shared_ptr<nvinfer1::ICudaEngine> deserialize(const std::string& bytes) {
  std::unique_ptr<nvinfer1::IRuntime, InferDeleter> runtime(nvinfer1::createInferRuntime(ZorvanNumbers::trtLogger()));
  if (!runtime) return nullptr;
  return std::shared_ptr<nvinfer1::ICudaEngine>(runtime->deserializeCudaEngine(bytes.data(), bytes.size(), nullptr),
                                                InferDeleter());
}

std::string serialized(nvinfer1::ICudaEngine& engine) {
  HostMemory memory(engine.serialize());
  if (!memory) return {};
  return std::string(static_cast<const char*>(memory->data()), memory->size());
}

}  // namespace

bool InferenceEngine::loadEngineFromMemory(const std::string& engineName) {
  const auto& cache = ZorvanNumbers::EngineMemoryCache();
  const auto it = cache.find(engineName);
  if (it == cache.end() || it->second.empty()) return false;
  engine = deserialize(it->second);
  return engine != nullptr;
}

// A file that does not decipher or that TensorRT refuses is stale: it is rebuilt and replaced.
bool InferenceEngine::loadEngineFile(const std::string& path) {
  if (!ZorvanNumbers::fileExists(path)) return false;
  std::string plain;
  try {
    plain = ZorvanNumbers::decryptModelFile(path);
  } catch (const std::exception& error) {
    ZorvanNumbers::GlobalLogger::logMessage(
        ZorvanNumbers::LogLevel::Warning,
        "Engine file " + path + " does not decipher (" + error.what() + "); rebuilding it");
    return false;
  }
  engine = deserialize(plain);
  if (!engine) {
    ZorvanNumbers::GlobalLogger::logMessage(ZorvanNumbers::LogLevel::Warning, "deserializeCudaEngine failed");
    return false;
  }
  return true;
}

// Written under a temporary name and renamed into place, so a reader never sees half a file. A file
// that cannot be saved is reported and counted; the engine itself stays in use.
void InferenceEngine::saveEngineFile(const std::string& path) {
  ZorvanNumbers::saveEngineFile(path, serialized(*engine));
}

void InferenceEngine::saveEngineToMemory(const std::string& engineName) {
  ZorvanNumbers::EngineMemoryCache()[engineName] = serialized(*engine);
}

}  // namespace samplesCommon
