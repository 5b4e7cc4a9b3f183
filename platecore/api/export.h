#pragma once

// Marks the exported interface of libplatecore; everything else is built hidden.
#define PLATECORE_API __attribute__((visibility("default")))
