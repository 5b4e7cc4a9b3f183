#pragma once

#include <stdexcept>

namespace ZorvanNumbers {

// Text of the exception thrown when a key is missing from one of the library's fixed tables.
inline constexpr const char* kInvalidMapKey = "invalid map<K, T> key";

// Looks `key` up in a fixed table (any associative container); a missing key throws std::out_of_range
// with kInvalidMapKey and logs nothing.
template <typename Map, typename Key>
const typename Map::mapped_type& tableAt(const Map& table, const Key& key) {
  const auto it = table.find(key);
  if (it == table.end()) {
    throw std::out_of_range(kInvalidMapKey);
  }
  return it->second;
}

}  // namespace ZorvanNumbers
