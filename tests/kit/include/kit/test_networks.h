#pragma once

#include <string>

namespace kit {
// Directory with the test networks in the folders "onnx" and "synet", as the library reads them.
inline std::string networksDir() { return ZORVAN_TEST_NETWORKS_DIR; }

// The same networks unenciphered, for tests that read them without the library.
inline std::string plainNetworksDir() { return ZORVAN_TEST_PLAIN_NETWORKS_DIR; }
}  // namespace kit
