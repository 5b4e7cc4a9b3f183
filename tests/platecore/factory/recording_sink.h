#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "api/logging_object.h"
#include "support/log_recorder.h"

// A log sink that keeps every line it is given.
using RecordingSink = support::RecordingSink;
