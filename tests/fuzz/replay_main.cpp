// Runs a fuzz target over files and directories of inputs: the seeds and the
// inputs of past findings. Exit 0 when every input ran through.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Weak, so a target that does not define it still links; its address is then null, which main
// checks before the call.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

void RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // std::endl flushes before the target runs, so after a crash the last line printed names the
  // input that caused it.
  std::cout << "replay " << path.string() << " (" << bytes.size() << " bytes)" << std::endl;
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Gets the addresses of argc and argv because it may change them, so it must run before the loop
  // reads them.
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  std::size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      std::vector<std::filesystem::path> files;
      // Takes only the files directly in the directory; subdirectories are not entered.
      for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file()) files.push_back(entry.path());
      // Directory order is unspecified, so sorting keeps the replay order the same between runs.
      std::sort(files.begin(), files.end());
      for (const auto& file : files) RunFile(file), ++count;
    } else if (std::filesystem::exists(path)) {
      RunFile(path), ++count;
    }
  }
  std::cout << count << " inputs replayed" << std::endl;
  return 0;
}
