#include "inference/deciphered_file_cache.h"

#include "backend_test_support.h"
#include "inference/net_container.h"
#include "inference/network_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

using namespace ZorvanNumbers;
using support::NetworksDir;

namespace {

const std::string kFile = "onnx/plain.onnx";

// The same number of bytes, other contents.
const std::string kFirst(300, 'a');
const std::string kSecond(300, 'b');

std::string errorOf(const std::string& dir) {
  try {
    readNetworkFile(dir, kFile);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no error";
}

}  // namespace

TEST(DecipheredFileCache, ReadsOfAnUnchangedFileShareOneDecipheringWhileHeld) {
  NetworksDir dir;
  dir.writeEnciphered(kFile, kFirst);
  std::shared_ptr<const std::string> first = readNetworkFile(dir.str(), kFile);
  std::shared_ptr<const std::string> second = readNetworkFile(dir.str(), kFile);
  EXPECT_EQ(first, second);
  EXPECT_EQ(*first, kFirst);

  // Nothing is kept after the last holder.
  const std::weak_ptr<const std::string> kept = first;
  first.reset();
  EXPECT_FALSE(kept.expired());
  second.reset();
  EXPECT_TRUE(kept.expired());
  EXPECT_EQ(*readNetworkFile(dir.str(), kFile), kFirst);
}

// While the first bytes are still held, a changed file, digest list or key is read and checked again.
TEST(DecipheredFileCache, AChangeOfFileListOrKeyIsReadAgain) {
  NetworksDir dir;
  dir.writeEnciphered(kFile, kFirst);
  const std::shared_ptr<const std::string> held = readNetworkFile(dir.str(), kFile);

  // Rewritten in place with as many bytes; its time set apart from the first write's.
  const auto written = std::filesystem::last_write_time(dir.file(kFile));
  dir.writeEnciphered(kFile, kSecond);
  std::filesystem::last_write_time(dir.file(kFile), written + std::chrono::seconds(1));
  const std::shared_ptr<const std::string> changed = readNetworkFile(dir.str(), kFile);
  EXPECT_NE(changed, held);
  EXPECT_EQ(*changed, kSecond);
  EXPECT_EQ(*held, kFirst);

  // A list that now names another digest refuses the unchanged file by name.
  const std::string list = dir.file(kNetworkDigestList);
  dir.write(kNetworkDigestList, std::string(64, '0') + "  " + kFile + "\n");
  EXPECT_EQ(errorOf(dir.str()), "Network file " + dir.file(kFile) + " is damaged: its digest differs from " + list);
  dir.write(kNetworkDigestList, dir.digestLine(kFile));
  EXPECT_EQ(*readNetworkFile(dir.str(), kFile), kSecond);

  // Another key does not give the held bytes back: the file does not decipher, named in the error, or, when the
  // wrong key's last block happens to end in valid padding (about one random vector in 256), other bytes.
  if (std::getenv(kModelKeyVariable) != nullptr) GTEST_SKIP() << "the model key is set from outside";
  setenv(kModelKeyVariable, "0123456789abcdef0123456789ABCDEF", 1);
  std::shared_ptr<const std::string> otherKey;
  std::string error;
  try {
    otherKey = readNetworkFile(dir.str(), kFile);
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  unsetenv(kModelKeyVariable);
  if (otherKey) {
    EXPECT_NE(*otherKey, kSecond);
  } else {
    EXPECT_EQ(error.rfind("Cannot decipher " + dir.file(kFile) + ": ", 0), 0u) << error;
  }
}

// A loaded back end holds its file's bytes: a second engine, or a copy of the networks, takes the same
// bytes instead of deciphering the file again, and they go with the last back end.
TEST(DecipheredFileCache, LoadedBackendsShareTheirNetworkBytes) {
  NetworksDir dir;
  dir.copy("type");
  const NetParams params = support::params(dir.str(), "type", {"18"}, {}, NNPreferredBackend::OPENCV);
  auto first = std::make_unique<NetContainer<std::string>>();
  first->load(NetParams(params), {});
  std::weak_ptr<const std::string> bytes = readNetworkFile(dir.str(), "onnx/type.onnx");
  EXPECT_EQ(bytes.use_count(), 1);
  auto second = std::make_unique<NetContainer<std::string>>();
  second->load(NetParams(params), {});
  EXPECT_EQ(bytes.use_count(), 2);
  first.reset();
  second.reset();
  EXPECT_TRUE(bytes.expired());
}
