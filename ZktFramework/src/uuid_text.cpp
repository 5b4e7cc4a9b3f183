/*
 * Returns a new random UUID as 36 characters of text, from a generator built for each call.
 */
#include "ZktFramework/uuid_text.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace ZKT8 {
namespace Framework {

std::string UuidGenerator::NewUuidText() const {
  boost::uuids::random_generator generator;
  return boost::uuids::to_string(generator());
}

}  // namespace Framework
}  // namespace ZKT8
