/*
 * Computes SHA-256 and SHA-1 digests through OpenSSL's EVP interface. The one-shot functions feed
 * a RunningDigest and read it with final_hex, so strings, pieces and files share one path to
 * hexadecimal text. A failed initialisation, update or finalisation throws std::runtime_error.
 */
#include "ondara_sidecar/support/digest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <stdexcept>

#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::digest {
namespace {

struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

std::string hex(const unsigned char* data, unsigned len) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) {
    // High four bits first: the byte 0x3a gives "3a".
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0x0F];
  }
  return out;
}

}  // namespace

struct RunningDigest::Context {
  MdCtx ctx;
};

RunningDigest::RunningDigest(Kind kind) : context_(std::make_unique<Context>()) {
  context_->ctx.reset(EVP_MD_CTX_new());
  const EVP_MD* md = kind == Kind::sha256 ? EVP_sha256() : EVP_sha1();
  // context_ is already built when this throws, so its deleter still frees the OpenSSL context.
  if (!context_->ctx || EVP_DigestInit_ex(context_->ctx.get(), md, nullptr) != 1)
    throw std::runtime_error("digest initialisation failed");
}

// Defaulted here because unique_ptr needs the complete Context to destroy it. A moved-from digest
// holds no context and must not be updated or read.
RunningDigest::~RunningDigest() = default;
RunningDigest::RunningDigest(RunningDigest&&) noexcept = default;
RunningDigest& RunningDigest::operator=(RunningDigest&&) noexcept = default;

void RunningDigest::update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_->ctx.get(), bytes.data(), bytes.size()) != 1)
    throw std::runtime_error("digest failed");
}

// Finalising ends the OpenSSL context's run: without a new initialisation it takes no more bytes
// and gives no second result.
std::string RunningDigest::final_hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned len = 0;
  if (EVP_DigestFinal_ex(context_->ctx.get(), out.data(), &len) != 1)
    throw std::runtime_error("digest failed");
  return hex(out.data(), len);
}

std::string git_blob_prefix(std::uint64_t size) {
  // The NUL is built by count, since appending the literal "\0" would add nothing. A size of 5
  // gives "blob 5" and the NUL, 7 bytes.
  return "blob " + std::to_string(size) + std::string(1, '\0');
}

std::string git_blob_sha1_hex(std::string_view bytes) {
  RunningDigest sha(RunningDigest::Kind::sha1);
  sha.update(git_blob_prefix(bytes.size()));
  sha.update(bytes);
  return sha.final_hex();
}

// Only an absent piece ends the loop; an empty one adds nothing and the reading goes on.
std::string sha256_pieces_hex(const std::function<std::optional<std::string>()>& next_piece) {
  RunningDigest sha;
  while (std::optional<std::string> piece = next_piece()) sha.update(*piece);
  return sha.final_hex();
}

std::string sha256_hex(std::string_view bytes) {
  RunningDigest sha;
  sha.update(bytes);
  return sha.final_hex();
}

std::string sha256_file_hex(const std::filesystem::path& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) throw std::runtime_error("cannot open file for hashing");
  RunningDigest sha;
  std::array<char, 1 << 16> buf{};
  for (;;) {
    const ssize_t got = ::read(file.get(), buf.data(), buf.size());
    // A signal arriving before any data was read is no failure, so the read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error("cannot read file for hashing");
    if (got == 0) break;
    sha.update(std::string_view(buf.data(), static_cast<size_t>(got)));
  }
  return sha.final_hex();
}

}  // namespace ondara::sidecar::digest
