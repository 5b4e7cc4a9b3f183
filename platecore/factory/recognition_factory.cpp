/*
 * Implements the small services of the recognition factory, each a single forwarding step to the
 * global logger, the engine cache or the text encryption helpers.
 */
#include "api/recognition_factory.h"

#include <map>

#include "api/global_logger.h"
#include "inference/enciphered_file.h"

namespace ZorvanNumbers {

namespace {

// Process-wide cache of engines by key. Nothing adds to it; ClearInferenceEngineCache empties it.
std::map<std::string, std::string> InferenceEngineCache;

}  // namespace

void ZorvanRecognitionFactory::setLogger(ILoggingObject* logger) { GlobalLogger::setLogSink(logger); }

void ZorvanRecognitionFactory::ClearInferenceEngineCache() { InferenceEngineCache.clear(); }

std::string ZorvanRecognitionFactory::getBuildVersion() { return "v1.2.11"; }

// The key comes first here but second in encryptText, and decodeText swaps in the same way; both
// are strings, so a mix-up would still compile.
std::string ZorvanRecognitionFactory::encodeText(const std::string& key, const std::string& text) {
  return encryptText(text, key);
}

std::string ZorvanRecognitionFactory::decodeText(const std::string& key, const std::string& encodedText) {
  return decryptText(encodedText, key);
}

}  // namespace ZorvanNumbers
