#pragma once
// SHA-256 digests (OpenSSL).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ondara::sidecar::digest {

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);
// Lower-case hexadecimal SHA-256 of a file's content, read in pieces.
std::string sha256_file_hex(const std::filesystem::path& path);
// Lower-case hexadecimal SHA-256 of the pieces `next_piece` hands over until it gives none.
std::string sha256_pieces_hex(const std::function<std::optional<std::string>()>& next_piece);

}  // namespace ondara::sidecar::digest
