#pragma once
// Every test double of the host's objects.

#include "zkt8_test/contract_views.h"
#include "zkt8_test/fake_detector_parts.h"
#include "zkt8_test/fake_events.h"
#include "zkt8_test/fake_geometry.h"
#include "zkt8_test/fake_host_services.h"
#include "zkt8_test/fake_logger.h"
#include "zkt8_test/fake_media_frame.h"
#include "zkt8_test/fake_targets.h"
