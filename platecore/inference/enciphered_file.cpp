/*
 * Turns plain bytes into AES-CBC ciphertext with the vector at its end, and back. The model-key
 * functions ask modelFileKey on each call, while the text functions check the caller's key first;
 * both pairs then share decipher and encipher. Nothing is kept between calls.
 */
#include "inference/enciphered_file.h"

#include "api/file_utils.h"
#include "api/global_logger.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>

#include <cstdlib>
#include <stdexcept>

namespace ZorvanNumbers {
namespace {

constexpr const char kDefaultModelKey[] = "Zorvan.LPR/model-files+2022.10.4";
static_assert(sizeof(kDefaultModelKey) - 1 == kCipherKeyLength, "the model key is 32 bytes");

constexpr std::size_t kVectorLength = CryptoPP::AES::BLOCKSIZE;

const CryptoPP::byte* bytes(const std::string& text) { return reinterpret_cast<const CryptoPP::byte*>(text.data()); }

void requireKeyLength(const std::string& key, const char* what) {
  if (key.size() != kCipherKeyLength) {
    logAndThrow(std::string(what) + " must be exactly 32 bytes long, got " + std::to_string(key.size()));
  }
}

std::string decipher(const std::string& data, const std::string& key) {
  if (data.size() < kVectorLength) {
    throw std::out_of_range("Enciphered data is shorter than its initialisation vector");
  }
  // The vector is the tail: 48 stored bytes are 32 of ciphertext and 16 of vector.
  const std::size_t cipherLength = data.size() - kVectorLength;
  const std::string vector = data.substr(cipherLength);

  CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption decryption;
  decryption.SetKeyWithIV(bytes(key), key.size(), bytes(vector), vector.size());

  // The plain bytes are never longer than the ciphertext: one buffer of that size, cut to what came out.
  std::string plain(cipherLength, '\0');
  // The filter owns this sink and `source` owns the filter, so the pointer is valid only while
  // `source` lives.
  auto* sink = new CryptoPP::ArraySink(reinterpret_cast<CryptoPP::byte*>(&plain[0]), plain.size());
  CryptoPP::StringSource source(bytes(data), cipherLength, true,
                                new CryptoPP::StreamTransformationFilter(decryption, sink));
  // Drops the room the padding took: 32 bytes of ciphertext holding 5 of padding leave 27.
  plain.resize(static_cast<std::size_t>(sink->TotalPutLength()));
  return plain;
}

std::string encipher(const std::string& plain, const std::string& key) {
  CryptoPP::AutoSeededRandomPool pool(false, 32);
  CryptoPP::byte vector[kVectorLength];
  pool.GenerateBlock(vector, sizeof(vector));

  CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption encryption;
  encryption.SetKeyWithIV(bytes(key), key.size(), vector, sizeof(vector));

  std::string stored;
  CryptoPP::StringSource source(plain, true,
                                new CryptoPP::StreamTransformationFilter(encryption, new CryptoPP::StringSink(stored)));
  // decipher looks for the vector at the end, so the order matters. 20 plain bytes pad to 32 and
  // are stored as 48.
  stored.append(reinterpret_cast<const char*>(vector), sizeof(vector));
  return stored;
}

}  // namespace

std::string modelFileKey() {
  const char* configured = std::getenv(kModelKeyVariable);
  // A variable that is set but empty does not select the default: its length of 0 is refused
  // below.
  if (configured == nullptr) return kDefaultModelKey;
  std::string key(configured);
  requireKeyLength(key, kModelKeyVariable);
  return key;
}

// readFile runs before the try block is entered, so its errors pass through without the "Cannot
// decipher" prefix.
std::string decryptModelFile(const std::string& path) { return decryptModelFileBytes(readFile(path), path); }

std::string decryptModelFileBytes(const std::string& stored, const std::string& path) {
  try {
    return decryptWithModelKey(stored);
  } catch (const std::exception& error) {
    // A model key of the wrong length also ends up here and gets the path added. No return
    // follows, so logAndThrow must throw.
    logAndThrow("Cannot decipher " + path + ": " + error.what());
  }
}

std::string decryptWithModelKey(const std::string& data) { return decipher(data, modelFileKey()); }

std::string encryptWithModelKey(const std::string& plain) { return encipher(plain, modelFileKey()); }

std::string decryptText(const std::string& data, const std::string& key) {
  requireKeyLength(key, "Key");
  return decipher(data, key);
}

std::string encryptText(const std::string& text, const std::string& key) {
  requireKeyLength(key, "Key");
  return encipher(text, key);
}

}  // namespace ZorvanNumbers
