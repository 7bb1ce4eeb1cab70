#pragma once
// SHA-256 and SHA-1 digests (OpenSSL).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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

// A digest fed piece by piece, read once as lower-case hexadecimal.
class RunningDigest {
 public:
  enum class Kind { sha256, sha1 };
  explicit RunningDigest(Kind kind = Kind::sha256);
  ~RunningDigest();
  RunningDigest(RunningDigest&&) noexcept;
  RunningDigest& operator=(RunningDigest&&) noexcept;
  void update(std::string_view bytes);
  std::string final_hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Git's blob id: the SHA-1 of "blob <size>", a NUL byte and the bytes.
std::string git_blob_sha1_hex(std::string_view bytes);
// The prefix git hashes before a blob of `size` bytes.
std::string git_blob_prefix(std::uint64_t size);

}  // namespace ondara::sidecar::digest
