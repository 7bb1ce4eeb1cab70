/*
 * Computes SHA-256 over a string, a run of pieces or a file and returns it as lowercase hex. Every
 * entry point feeds its own local Sha256 and finishes it once, so calls share no state. OpenSSL
 * and file errors surface as std::runtime_error, not as a partial digest.
 */
#include "ondara_sidecar/digest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <stdexcept>

#include "ondara_sidecar/unique_fd.hpp"

namespace ondara::sidecar::digest {
namespace {

struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

// High nibble first with zeros kept, so byte 0x0A gives "0a" and the length is exactly 2 * len.
std::string hex(const unsigned char* data, unsigned len) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0x0F];
  }
  return out;
}

// Good for one digest: after final_hex() the context takes no more updates.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1)
      throw std::runtime_error("SHA-256 initialisation failed");
  }
  void update(const void* data, size_t len) {
    if (EVP_DigestUpdate(ctx_.get(), data, len) != 1) throw std::runtime_error("SHA-256 failed");
  }
  std::string final_hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned len = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), out.data(), &len) != 1)
      throw std::runtime_error("SHA-256 failed");
    // The buffer fits the largest digest; len is 32 here, giving 64 characters.
    return hex(out.data(), len);
  }

 private:
  MdCtx ctx_;
};

}  // namespace

// Only nullopt ends the input; an empty piece does not. Boundaries leave no trace: "ab", "c"
// hashes like "abc".
std::string sha256_pieces_hex(const std::function<std::optional<std::string>()>& next_piece) {
  Sha256 sha;
  while (std::optional<std::string> piece = next_piece()) sha.update(piece->data(), piece->size());
  return sha.final_hex();
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes.data(), bytes.size());
  return sha.final_hex();
}

std::string sha256_file_hex(const std::filesystem::path& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) throw std::runtime_error("cannot open file for hashing");
  Sha256 sha;
  std::array<char, 1 << 16> buf{};
  for (;;) {
    const ssize_t got = ::read(file.get(), buf.data(), buf.size());
    // A signal interrupted the read before any data arrived, so retry.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error("cannot read file for hashing");
    if (got == 0) break;
    // Reads may be short; bytes past got are stale.
    sha.update(buf.data(), static_cast<size_t>(got));
  }
  return sha.final_hex();
}

}  // namespace ondara::sidecar::digest
