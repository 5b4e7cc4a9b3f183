#pragma once
// New UUIDs as text: 36 characters, lower-case hexadecimal digits in groups of 8, 4, 4, 4 and 12.

#include <string>

namespace ZKT8 {
namespace Framework {

// Stateless: every call draws a new random (version 4) UUID.
class UuidGenerator {
 public:
  std::string NewUuidText() const;
};

}  // namespace Framework
}  // namespace ZKT8
