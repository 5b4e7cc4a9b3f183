/*
 * Checks how texts and model files are enciphered: round trips, the size and layout of the stored
 * bytes, and the way bad data and bad keys are refused. Stored data is the padded ciphertext
 * followed by a 16-byte vector, so the tests find their bytes by counting back from the end. The
 * text functions take a key from the caller, while the model functions use modelFileKey, which
 * follows the environment variable and otherwise gives a default.
 */
#include "inference/enciphered_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace ZorvanNumbers {
namespace {

// Exactly 32 characters, the one accepted length. It must differ from the default model key,
// because some tests expect data under one key not to open under the other.
const std::string kKey = "0123456789abcdef0123456789ABCDEF";

// The length 16 is spelled out because the text would otherwise end at its first zero byte, after
// "plate".
std::string withZeros() { return std::string("plate\0with\0zeros", 16) + std::string(100, 'x'); }

// Sets ZORVAN_MODEL_KEY for one test and restores the previous state afterwards.
class ModelKeyOverride {
 public:
  explicit ModelKeyOverride(const char* value) {
    // The old value is copied before setenv runs, since the pointer from getenv may no longer be
    // valid after it.
    if (const char* old = std::getenv(kModelKeyVariable)) saved_ = old, hadValue_ = true;
    setenv(kModelKeyVariable, value, 1);
  }
  // Runs on every way out of the scope, a failed assertion included, so one test's key cannot leak
  // into the next.
  ~ModelKeyOverride() {
    if (hadValue_)
      setenv(kModelKeyVariable, saved_.c_str(), 1);
    else
      unsetenv(kModelKeyVariable);
  }

 private:
  std::string saved_;
  // Tells a variable that was not set from one set to an empty text; the first must be unset
  // again, not set to "".
  bool hadValue_ = false;
};

// Deciphering under a wrong key fails or, rarely, yields garbage with valid padding.
bool givesPlain(const std::string& stored, const std::string& key, const std::string& plain) {
  try {
    return decryptText(stored, key) == plain;
  } catch (const std::exception&) {
    return false;
  }
}

std::string expectFailure(const std::string& stored) {
  try {
    decryptWithModelKey(stored);
  } catch (const std::out_of_range&) {
    return "out_of_range";
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

TEST(EncipheredFile, StoredSizeIsPaddedCiphertextPlusVector) {
  // Padding adds at least one byte, up to the next multiple of 16, and the vector adds 16 more: 15
  // bytes give 16 + 16 = 32, while 16 bytes need a whole extra block and give 32 + 16 = 48.
  for (auto [plainLength, storedLength] :
       {std::pair<size_t, size_t>{0, 32}, {1, 32}, {15, 32}, {16, 48}, {17, 48}, {32, 64}}) {
    const std::string plain(plainLength, 'p');
    const std::string stored = encryptWithModelKey(plain);
    EXPECT_EQ(stored.size(), storedLength) << plainLength;
    EXPECT_EQ(decryptWithModelKey(stored), plain) << plainLength;
  }
}

TEST(EncipheredFile, EveryEncipheringUsesAFreshVector) {
  const std::string plain(16, 'a');
  const std::string first = encryptWithModelKey(plain);
  const std::string second = encryptWithModelKey(plain);
  EXPECT_NE(first, second);
  // Sixteen plain bytes make 32 bytes of ciphertext, so what follows position 32 is the vector
  // itself.
  EXPECT_NE(first.substr(32), second.substr(32));
  EXPECT_EQ(decryptWithModelKey(first), plain);
  EXPECT_EQ(decryptWithModelKey(second), plain);
}

TEST(EncipheredFile, TextRoundTripKeepsZeroBytesAndEmptyText) {
  for (const std::string& text : {std::string(), withZeros(), std::string("A123BC77")}) {
    EXPECT_EQ(decryptText(encryptText(text, kKey), kKey), text);
  }
}

TEST(EncipheredFile, MalformedDataFailsWithTheKindOfFault) {
  // Fewer than 16 bytes cannot even hold the vector.
  for (size_t length : {0u, 1u, 15u}) {
    EXPECT_EQ(expectFailure(std::string(length, 'z')), "out_of_range") << length;
  }
  // Without the vector, 0, 1, 15 and 17 bytes of ciphertext remain. No ciphertext at all is
  // reported like a broken block, since padding requires at least one.
  for (size_t length : {16u, 17u, 31u, 33u}) {
    EXPECT_EQ(expectFailure(std::string(length, 'z')),
              "StreamTransformationFilter: ciphertext length is not a multiple of block size")
        << length;
  }
  // 16 plain bytes gain a full padding block of 0x10; flipping the byte before it in the
  // previous ciphertext block flips the last padding byte, which no valid padding allows.
  std::string stored = encryptWithModelKey(std::string(16, 'm'));
  // The stored size is 48, so this is byte 15, the last of the first ciphertext block. It turns
  // the final padding byte 0x10 into 0x11, which is 17 and more than a block holds.
  stored[stored.size() - 33] = static_cast<char>(stored[stored.size() - 33] ^ 0x01);
  EXPECT_EQ(expectFailure(stored), "StreamTransformationFilter: invalid PKCS #7 block padding found");
}

TEST(EncipheredFile, FlippedVectorBitChangesOnlyTheFirstBlock) {
  const std::string plain = std::string(16, 'a') + std::string(16, 'b');
  std::string stored = encryptWithModelKey(plain);
  // This is the first byte of the vector, which is only combined with the first block. One plain
  // byte changes, the padding in the last block stays valid, and deciphering therefore succeeds.
  stored[stored.size() - 16] = static_cast<char>(stored[stored.size() - 16] ^ 0x01);
  const std::string result = decryptWithModelKey(stored);
  ASSERT_EQ(result.size(), plain.size());
  EXPECT_NE(result.substr(0, 16), plain.substr(0, 16));
  EXPECT_EQ(result.substr(16), plain.substr(16));
}

TEST(EncipheredFile, WrongKeyNeverGivesThePlainText) {
  const std::string stored = encryptText("secret plate list", kKey);
  std::string otherKey = kKey;
  // The length stays 32, so the key is accepted and the failure has to come from its content.
  otherKey[0] = 'X';
  EXPECT_TRUE(givesPlain(stored, kKey, "secret plate list"));
  EXPECT_FALSE(givesPlain(stored, otherKey, "secret plate list"));
  EXPECT_FALSE(givesPlain(stored, modelFileKey(), "secret plate list"));
}

TEST(EncipheredFile, KeysOfAnyOtherLengthAreRefused) {
  for (const std::string& key : {std::string(), std::string(31, 'k'), std::string(33, 'k')}) {
    EXPECT_THROW(encryptText("text", key), std::runtime_error) << key.size();
    // 32 bytes are enough for a vector and one block, so the refusal comes from the key and not
    // from short data.
    EXPECT_THROW(decryptText(std::string(32, 'z'), key), std::runtime_error) << key.size();
  }
  try {
    encryptText("text", "short");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Key must be exactly 32 bytes long, got 5");
  }
}

TEST(EncipheredFile, ModelKeyComesFromTheEnvironmentWhenSet) {
  const std::string defaultKey = modelFileKey();
  ASSERT_EQ(defaultKey.size(), kCipherKeyLength);
  // Made before any override, so it can be tried under the other key and again once the default is
  // back.
  const std::string underDefault = encryptWithModelKey("weights");
  {
    ModelKeyOverride override(kKey.c_str());
    EXPECT_EQ(modelFileKey(), kKey);
    EXPECT_EQ(decryptText(encryptWithModelKey("weights"), kKey), "weights");
    EXPECT_FALSE(givesPlain(underDefault, kKey, "weights"));
  }
  {
    // A value of the wrong length is an error; the default key does not step in silently.
    ModelKeyOverride override("too short");
    EXPECT_THROW(modelFileKey(), std::runtime_error);
    EXPECT_THROW(encryptWithModelKey("weights"), std::runtime_error);
  }
  EXPECT_EQ(modelFileKey(), defaultKey);
  EXPECT_EQ(decryptWithModelKey(underDefault), "weights");
}

TEST(EncipheredFile, ModelFileRoundTripAndMissingFile) {
  // The process id keeps test processes running at the same time from sharing the file.
  const std::string path = testing::TempDir() + "enciphered_" + std::to_string(getpid()) + ".onnx";
  {
    // The inner scope closes the stream, so all bytes are written before the file is read back.
    std::ofstream out(path, std::ios::binary);
    const std::string stored = encryptWithModelKey(withZeros());
    out.write(stored.data(), static_cast<std::streamsize>(stored.size()));
  }
  EXPECT_EQ(decryptModelFile(path), withZeros());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Seven bytes are too short for a vector. The out_of_range seen earlier must reach the caller
    // as a runtime_error that names the file.
    out << "damaged";
  }
  try {
    decryptModelFile(path);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot decipher " + path + ": ", 0), 0u) << e.what();
  }
  std::remove(path.c_str());

  try {
    decryptModelFile(path);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "File not found: " + path);
  }
}

}  // namespace
}  // namespace ZorvanNumbers
