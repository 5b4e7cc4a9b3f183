#pragma once

// The TensorRT engine cache: engine names, the process-wide memory cache of serialised engines and
// the enciphered engine files ("<engineCacheDir>/<engine name>.engine").
//
// Engine name: modelName + "_" + GPU name (spaces replaced by "_") + "_" + model hash + "_" + precision,
// where the model hash is the 64-bit FNV-1a of the plain ONNX bytes modulo 1000000.

#include <cstdint>
#include <map>
#include <string>

namespace ZorvanNumbers {

std::uint64_t fnv1a64(const std::string& bytes);

std::string engineName(const std::string& modelName, const std::string& gpuName, const std::string& onnxModel,
                       std::int32_t precision);

std::string engineFilePath(const std::string& engineCacheDir, const std::string& engineName);

// Engine name -> serialised engine bytes, for the life of the process. No lock: builds are serialised.
std::map<std::string, std::string>& EngineMemoryCache();

// Where an engine file is written before it is renamed into place: path + "." + host name + "." +
// process id + ".tmp", the host name with every character but letters, digits, "-" and "_" made "_".
// Processes of several hosts or containers may share a cache directory. A build that dies on the way
// leaves the file behind; the clients that look after a cache directory know the form and remove such
// files once their writer is gone.
std::string temporaryEngineFilePath(const std::string& path);

// Enciphers a serialised engine and writes it to `path` through its temporary file, which is removed
// again when anything fails. The temporary file is locked (flock) while it is written, so that a
// cleaner can tell it from one whose writer has died. Returns the cause of a failure (naming the file and the system's
// reason), empty on success.
std::string writeEngineFile(const std::string& path, const std::string& serializedEngine);

// writeEngineFile; a failure is logged at level 0 ("Engine file PATH could not be saved: CAUSE") and
// counted in engineFilesNotSaved (api/engine_cache_report.h). Returns whether the file was saved.
bool saveEngineFile(const std::string& path, const std::string& serializedEngine);

}  // namespace ZorvanNumbers
