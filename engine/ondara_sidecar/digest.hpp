#pragma once
// SHA-256 digests (OpenSSL).

#include <filesystem>
#include <string>
#include <string_view>

namespace ondara::sidecar::digest {

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);
// Lower-case hexadecimal SHA-256 of a file's content, read in pieces.
std::string sha256_file_hex(const std::filesystem::path& path);

}  // namespace ondara::sidecar::digest
