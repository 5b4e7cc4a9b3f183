#pragma once

// Network files of a networks directory ("onnx/NAME.onnx", "synet/NAME.xml", ...), read with an
// optional check against the directory's digest list.
//
// The digest list "digests.sha256" lies beside the back-end folders and is written by
// models/package.sh in sha256sum's form: per file, 64 lowercase hexadecimal digits, two blanks and the
// file's path relative to the directory. Without a list, or for a file the list does not name, files
// load unchecked, with a warning (level 1) at every load that names the file. Every error names the file.

#include <memory>
#include <string>

namespace ZorvanNumbers {

// File name of the digest list inside a networks directory.
inline constexpr const char* kNetworkDigestList = "digests.sha256";

// The plain bytes of the network file `relativePath` of `networksDir`, shared with every other holder of
// the same file's bytes while the file, the digest list's line for it and the model key are unchanged
// (deciphered_file_cache.h); the file is read and checked again once they change. Logs and throws
// std::runtime_error when the file is missing or unreadable, when the list names it with another
// digest ("Network file PATH is damaged: its digest differs from LIST"), when the list is malformed,
// and when the file does not decipher.
std::shared_ptr<const std::string> readNetworkFile(const std::string& networksDir, const std::string& relativePath);

// The SHA-256 digest of the bytes as 64 lowercase hexadecimal digits.
std::string sha256Hex(const std::string& bytes);

}  // namespace ZorvanNumbers
