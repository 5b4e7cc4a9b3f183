#pragma once

#include <string>

#include "api/export.h"

namespace ZorvanNumbers {

// True when the path opens as an input file.
PLATECORE_API bool fileExists(const std::string& path);

// The whole file as bytes. A missing file fails with "File not found: <path>", a read error after the open
// with "Failed to read file: <path>"; both are logged at level 0 and thrown as std::runtime_error.
PLATECORE_API std::string readFile(const std::string& path);

// directory + "/" + name; the separator is always inserted and nothing is normalised.
PLATECORE_API std::string joinPath(std::string directory, std::string name);

// The last "/"-separated piece of the path.
PLATECORE_API std::string fileName(const std::string& path);

// The last "."-separated piece of fileName(path); the whole name when it holds no ".".
PLATECORE_API std::string fileExtension(const std::string& path);

// fileName(path) without its last "."-separated piece; empty for a name without ".".
PLATECORE_API std::string fileStem(const std::string& path);

// The path without its last "/"-separated piece; an absolute path stays absolute, "" for a bare name.
PLATECORE_API std::string parentDirectory(const std::string& path);

}  // namespace ZorvanNumbers
