// The enciphered-file reader: any stored bytes decipher or fail with an
// exception; what is enciphered deciphers to itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "inference/enciphered_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    ZorvanNumbers::decryptWithModelKey(bytes);
  } catch (const std::exception&) {}
  const std::string key = bytes.size() >= 32 ? bytes.substr(0, 32) : std::string(32, 'k');
  try {
    ZorvanNumbers::decryptText(bytes, key);
  } catch (const std::exception&) {}
  if (ZorvanNumbers::decryptText(ZorvanNumbers::encryptText(bytes, key), key) != bytes) std::abort();
  return 0;
}
