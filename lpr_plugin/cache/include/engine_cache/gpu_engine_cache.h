#pragma once

#include <map>
#include <string>

#include <boost/filesystem/path.hpp>

namespace LprZorvan {

// Name of the file that lists a cache directory's files with their SHA-1 digests.
extern const char* const kVerificationFileName;  // "verificationFile.kqvf"

// File name -> 40 lowercase hexadecimal digits of its SHA-1.
using VerificationTable = std::map<std::string, std::string>;

// Version word of the cache layout: "2022.10.04".
std::string SdkVersion();

// The cache directory of one kind of engine ("lpr", "vehicle") under the host's GPU cache root:
// root/zorvan/2022.10.04/kind, created with its parents when missing (also when another process
// creates it at the same time). Empty when no cache root is configured or the root is not an existing
// directory. Filesystem errors propagate.
std::string GpuCacheDirectory(const std::string& kind);

// Whether `name` is an engine file still being written: platecore writes an engine to
// "<name>.engine.<host>.<process id>.tmp" (earlier "<name>.engine.<process id>.tmp") and renames it
// into place, so a build that dies on the way leaves one behind. Such files are neither listed in nor
// checked against the verification file.
bool IsTemporaryEngineFile(const std::string& name);

// Removes the temporary engine files of `directory` whose writer is gone (what crashed builds left).
// A writer locks its file (flock) until it is in place, so the builds of other processes that share the
// directory keep theirs. Filesystem errors propagate.
void RemoveTemporaryEngineFiles(const boost::filesystem::path& directory);

// Lowercase hexadecimal SHA-1 of a file's contents. Throws Crypto++'s read error when the file
// cannot be read.
std::string FileSha1Hex(const boost::filesystem::path& file);

// Writes the verification file of `directory`: one line "name<TAB>sha1<CR><LF>" per regular file
// (links followed), in listing order, the verification file itself and temporary engine files left out. A file that
// cannot be read throws Crypto++'s read error before its line is begun. Throws std::runtime_error "Failed to create
// verification file.\n" when the file cannot be created or written whole.
void WriteVerificationFile(const boost::filesystem::path& directory);

// The table of a verification file; empty when the file cannot be opened. Lines without a match
// are skipped; the first line of a name wins.
VerificationTable ReadVerificationFile(const boost::filesystem::path& file);

// Whether `directory` agrees with its verification file: the entries of the listing (temporary
// engine files passed over) are compared in order until one is not a regular file, is not in the
// table or has another digest; the directory agrees when as many entries matched as the table has
// names.
bool CacheDirectoryMatches(const boost::filesystem::path& directory);

// Checks the cache directory of "lpr" or "vehicle" once per process and removes it, with all it
// holds, when it disagrees with its verification file; temporary engine files whose writer is gone are
// removed first.
// Other kinds are ignored.
void VerifyGpuCache(const std::string& kind);

}  // namespace LprZorvan
