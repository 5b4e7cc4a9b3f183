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

}  // namespace ZorvanNumbers
