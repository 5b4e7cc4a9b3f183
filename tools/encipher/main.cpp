// zorvan_encipher <plain input> <enciphered output>
// Enciphers a model file with the library's model key (ZORVAN_MODEL_KEY when set).

#include "inference/enciphered_file.h"

#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: zorvan_encipher <input> <output>\n";
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::cerr << "zorvan_encipher: cannot read " << argv[1] << "\n";
      return 1;
    }
    const std::string plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
      std::cerr << "zorvan_encipher: read error on " << argv[1] << "\n";
      return 1;
    }
    const std::string stored = ZorvanNumbers::encryptWithModelKey(plain);

    // Write beside the target and rename, so a failed run never leaves a truncated model.
    const std::string partial = std::string(argv[2]) + ".partial";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out.write(stored.data(), static_cast<std::streamsize>(stored.size()));
      out.close();
      if (!out) {
        std::cerr << "zorvan_encipher: cannot write " << partial << "\n";
        std::remove(partial.c_str());
        return 1;
      }
    }
    if (std::rename(partial.c_str(), argv[2]) != 0) {
      std::cerr << "zorvan_encipher: cannot rename " << partial << " to " << argv[2] << "\n";
      std::remove(partial.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "zorvan_encipher: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
