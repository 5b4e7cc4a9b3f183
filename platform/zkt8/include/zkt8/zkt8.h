#pragma once
// The whole ZKT8 host SDK.

#include "zkt8/contract.h"
#include "zkt8/detector.h"
#include "zkt8/events.h"
#include "zkt8/geometry.h"
#include "zkt8/logger.h"
#include "zkt8/media_frame.h"
#include "zkt8/plugin_entry.h"
#include "zkt8/sdk_conventions.h"
#include "zkt8/sync_adjuster.h"
#include "zkt8/targets.h"
