// The ONNX path of the network list: the input is the plain model, enciphered
// into a networks directory of its own and loaded by a network container that
// asks for OpenCV DNN.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "inference/enciphered_file.h"
#include "inference/net_container.h"

namespace {

// One folder per process (fork mode runs many), removed when the process exits normally.
const std::filesystem::path& NetworksDir() {
  struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("zorvan_onnx_fuzz_" + std::to_string(getpid()));
    Folder() { std::filesystem::create_directories(path / "onnx"); }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string plain(reinterpret_cast<const char*>(data), size);
  {
    const std::string stored = ZorvanNumbers::encryptWithModelKey(plain);
    std::ofstream out(NetworksDir() / "onnx" / "fuzz.onnx", std::ios::binary | std::ios::trunc);
    out.write(stored.data(), static_cast<std::streamsize>(stored.size()));
  }
  ZorvanNumbers::NetParams params;
  params.networksDir = NetworksDir().string();
  params.name = "fuzz";
  params.backend = ZorvanNumbers::NNPreferredBackend::OPENCV;
  ZorvanNumbers::NetContainer<std::string> net;
  try {
    net.load(std::move(params), {});
  } catch (const std::exception&) {}
  return 0;
}
