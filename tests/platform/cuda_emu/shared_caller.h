// A shared library bound to the real CUDA run time, as the project's libraries are.
#pragma once

__attribute__((visibility("default"))) int sharedCallerDeviceCount();
__attribute__((visibility("default"))) bool sharedCallerRoundTrip(int value);
