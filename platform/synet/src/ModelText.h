#pragma once

#include "Synet/Params.h"

namespace Synet {
// Reads the XML model text into the network's parameters; throws std::runtime_error when the text
// is not a model this library knows.
NetworkParam ParseModelText(const String& text);
}  // namespace Synet
