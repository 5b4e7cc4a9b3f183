#pragma once
// Reads a fuzzer's input piece by piece; past its end every read gives zeros or empty text.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace Fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return pos_ >= size_; }

  template <class T>
  T Take() {
    T value{};
    const std::size_t n = size_ - pos_ < sizeof(T) ? size_ - pos_ : sizeof(T);
    if (n > 0) std::memcpy(&value, data_ + pos_, n);
    pos_ += n;
    return value;
  }

  // At most `limit` bytes, as text.
  std::string Text(std::size_t limit) {
    const std::size_t length = Take<std::uint8_t>() % (limit + 1);
    const std::size_t n = size_ - pos_ < length ? size_ - pos_ : length;
    std::string text(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return text;
  }

  // Everything not read yet.
  std::string Rest() {
    std::string text(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
    pos_ = size_;
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace Fuzz
