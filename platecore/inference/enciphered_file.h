#pragma once

// Enciphered model and engine files.
//
// Stored form: AES-256-CBC ciphertext of the plain bytes (PKCS#7 padded, at least one
// block), followed by the 16-byte initialisation vector. No header, no checksum.
// Every string here is a byte container; embedded zero bytes are allowed.
//
// The model key is 32 bytes used directly as the AES key. It is taken from the
// environment variable ZORVAN_MODEL_KEY when that is set, and is the library's
// default otherwise; a key of any other length is refused.
//
// Failures: data shorter than the vector throws std::out_of_range; a ciphertext that is
// not a whole number of blocks or has bad padding throws Crypto++'s InvalidCiphertext
// (a std::exception). decryptModelFile logs and throws those as std::runtime_error
// "Cannot decipher PATH: " followed by the cause. A key of the wrong length is logged and
// thrown as std::runtime_error. All operations are reentrant.

#include <string>

namespace ZorvanNumbers {

// Name of the environment variable that overrides the model key.
inline constexpr const char* kModelKeyVariable = "ZORVAN_MODEL_KEY";

// Length in bytes of every key (AES-256).
inline constexpr std::size_t kCipherKeyLength = 32;

// The key of model and engine files: ZORVAN_MODEL_KEY when set, the default otherwise.
std::string modelFileKey();

// Reads a whole file and deciphers it with the model key.
std::string decryptModelFile(const std::string& path);

// Deciphers the stored bytes of the file at `path`, already read, as decryptModelFile does.
std::string decryptModelFileBytes(const std::string& stored, const std::string& path);

// Deciphers stored data with the model key.
std::string decryptWithModelKey(const std::string& data);

// Enciphers plain bytes with the model key and a fresh random vector.
std::string encryptWithModelKey(const std::string& plain);

// Deciphers stored data with the caller's 32-byte key.
std::string decryptText(const std::string& data, const std::string& key);

// Enciphers text with the caller's 32-byte key and a fresh random vector.
std::string encryptText(const std::string& text, const std::string& key);

}  // namespace ZorvanNumbers
