/*
 * Covers the factory's static services: the version string, the engine cache, text encoding under
 * a 32-byte key, and the logger. Encoded text is padded to 16-byte blocks and carries its own
 * vector, so decodeText needs only the key and the encoded string. Key errors are both thrown and
 * sent to the installed logger, which is state shared by the whole process and is therefore
 * removed after each test.
 */
#include "api/recognition_factory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "inference/nn_list.h"
#include "kit/test_networks.h"
#include "recording_sink.h"

using namespace ZorvanNumbers;
using ::testing::Pair;

namespace {

// Exactly 32 characters, the only length the two text functions accept.
const std::string kKey = "0123456789abcdef0123456789ABCDEF";

class RecognitionFactoryTest : public ::testing::Test {
 protected:
  void TearDown() override { ZorvanRecognitionFactory::setLogger(nullptr); }
};

}  // namespace

TEST_F(RecognitionFactoryTest, BuildVersion) { EXPECT_EQ(ZorvanRecognitionFactory::getBuildVersion(), "v1.2.11"); }

TEST_F(RecognitionFactoryTest, ClearingTheEngineCacheLeavesBuiltEnginesAlone) {
  const auto engine = ZorvanRecognitionFactory::buildInferenceEngine({PlateCountry::RU}, 0, kit::networksDir(), "",
                                                                     NNPreferredBackend::OPENCV, 0, false);
  // The second call finds the cache already cleared and must still succeed. The engine stays
  // usable because the local pointer owns it too.
  ZorvanRecognitionFactory::ClearInferenceEngineCache();
  ZorvanRecognitionFactory::ClearInferenceEngineCache();
  const auto list = std::dynamic_pointer_cast<NNList>(engine);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->plateNetsLoaded && list->fourPointsLoaded);
  EXPECT_TRUE(ZorvanRecognitionFactory::buildLicensePlateDetector(engine, 0, RecognizerType::SINGLE, {}));
}

TEST_F(RecognitionFactoryTest, TextRoundTripWithTheSameKey) {
  // The cases cover an empty text, a partial block, exactly one block and an embedded zero. The
  // last needs its length of 9, or the string would end after "with".
  for (const std::string& text :
       {std::string(), std::string("A123BC77"), std::string(16, 'x'), std::string("with\0zero", 9)}) {
    const std::string encoded = ZorvanRecognitionFactory::encodeText(kKey, text);
    EXPECT_EQ(encoded.size() % 16, 0u);
    // Padding is added even to a full block: 16 characters need at least 33 bytes, which the
    // multiple of 16 raises to 48.
    EXPECT_GE(encoded.size(), text.size() + 16 + 1);  // padded text, then the vector
    EXPECT_EQ(ZorvanRecognitionFactory::decodeText(kKey, encoded), text);
  }
}

TEST_F(RecognitionFactoryTest, EncodingUsesAFreshVectorEachTime) {
  // Equal texts encode differently, so encoded strings cannot be compared to find equal texts.
  EXPECT_NE(ZorvanRecognitionFactory::encodeText(kKey, "A123BC77"),
            ZorvanRecognitionFactory::encodeText(kKey, "A123BC77"));
}

TEST_F(RecognitionFactoryTest, AnotherKeyDoesNotGiveTheText) {
  const std::string encoded = ZorvanRecognitionFactory::encodeText(kKey, "A123BC77");
  std::string other = kKey;
  other[0] = 'X';
  std::string decoded;
  // A wrong key is not certain to throw: the padding may look valid by chance and yield other
  // text. Both outcomes pass, and a caller cannot take a missing exception as proof of the right
  // key.
  try {
    decoded = ZorvanRecognitionFactory::decodeText(other, encoded);
  } catch (const std::exception&) {
    return;  // bad padding is the usual outcome
  }
  EXPECT_NE(decoded, "A123BC77");
}

TEST_F(RecognitionFactoryTest, KeysThatAreNot32BytesAreRefusedAndLogged) {
  RecordingSink sink;
  ZorvanRecognitionFactory::setLogger(&sink);
  const std::string encoded = ZorvanRecognitionFactory::encodeText(kKey, "A123BC77");
  // Lengths 0, 31, 33 and 16: a shorter key is refused, not padded or used as a weaker one.
  for (const std::string& key : {std::string(), kKey.substr(0, 31), kKey + "!", kKey.substr(0, 16)}) {
    EXPECT_THROW(ZorvanRecognitionFactory::encodeText(key, "A123BC77"), std::runtime_error) << key.size();
    EXPECT_THROW(ZorvanRecognitionFactory::decodeText(key, encoded), std::runtime_error) << key.size();
  }
  // Four keys times two calls give eight lines. The first belongs to the empty key, hence "got 0".
  ASSERT_EQ(sink.lines.size(), 8u);
  EXPECT_THAT(sink.lines[0], Pair(0, "Key must be exactly 32 bytes long, got 0"));
}

TEST_F(RecognitionFactoryTest, DecodingTruncatedTextFails) {
  EXPECT_THROW(ZorvanRecognitionFactory::decodeText(kKey, "short"), std::exception);
  const std::string encoded = ZorvanRecognitionFactory::encodeText(kKey, "A123BC77");
  // Dropping one byte leaves a length that is no multiple of 16, and the vector and text no longer
  // line up.
  EXPECT_THROW(ZorvanRecognitionFactory::decodeText(kKey, encoded.substr(1)), std::exception);
}

TEST_F(RecognitionFactoryTest, SetLoggerInstallsAndRemovesTheSink) {
  RecordingSink sink;
  ZorvanRecognitionFactory::setLogger(&sink);
  // A one-byte key is a cheap way to cause one log line. The second call fails the same way, but
  // the removed sink must not receive it, so the count stays at 1.
  EXPECT_THROW(ZorvanRecognitionFactory::encodeText("k", "t"), std::runtime_error);
  ZorvanRecognitionFactory::setLogger(nullptr);
  EXPECT_THROW(ZorvanRecognitionFactory::encodeText("k", "t"), std::runtime_error);
  EXPECT_EQ(sink.lines.size(), 1u);
}
