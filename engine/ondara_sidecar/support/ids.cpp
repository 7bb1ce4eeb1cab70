/*
 * Makes job, artifact and request ids from random bytes, and name-based ids from a SHA-1 digest.
 * Random bytes come from a block kept per thread, refilled from OpenSSL when it runs short or the
 * process has changed; the version bits are then set and the bytes written as hex. A failing
 * OpenSSL call throws std::runtime_error, so no id comes back.
 */
#include "ondara_sidecar/support/ids.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace ondara::sidecar::ids {
namespace {

// Bytes drawn from RAND_bytes in blocks and handed out once each: one call per block instead of
// one per id. A forked child drops what its parent drew.
class RandomBlock {
 public:
  void fill(unsigned char* out, std::size_t count) {
    // A request larger than the block goes straight into the caller's buffer and leaves the block
    // as it was.
    if (count > kBlock) {
      draw(out, count);
      return;
    }
    const pid_t pid = ::getpid();
    // A request that does not fit drops the rest of the block. Ids of 16 bytes use it up evenly,
    // 64 to a block.
    if (pid_ != pid || used_ + count > kBlock) {
      draw(bytes_.data(), kBlock);
      pid_ = pid;
      used_ = 0;
    }
    std::memcpy(out, bytes_.data() + used_, count);
    // Handed out bytes are not kept.
    std::memset(bytes_.data() + used_, 0, count);
    used_ += count;
  }

 private:
  static constexpr std::size_t kBlock = 1024;

  static void draw(unsigned char* out, std::size_t count) {
    if (count > 0 && RAND_bytes(out, static_cast<int>(count)) != 1) {
      throw std::runtime_error("secure random source failed");
    }
  }

  std::array<unsigned char, kBlock> bytes_{};
  // Starts as used up, so the first request draws.
  std::size_t used_ = kBlock;
  pid_t pid_ = 0;
};

std::vector<unsigned char> random_bytes(std::size_t count) {
  // One block per thread, so no lock is needed.
  thread_local RandomBlock block;
  std::vector<unsigned char> bytes(count);
  block.fill(bytes.data(), count);
  return bytes;
}

std::string to_hex(const std::vector<unsigned char>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

}  // namespace

std::string random_hex(std::size_t count) { return to_hex(random_bytes(count)); }

std::string uuid4_hex() {
  auto bytes = random_bytes(16);
  // The high half of byte 6 becomes the version (0xAB turns into 0x4B) and the top two bits of
  // byte 8 become 10, the variant; 122 bits stay random.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  return to_hex(bytes);
}

std::string uuid5_url_hex(std::string_view name) {
  // The URL namespace of RFC 4122, 6ba7b811-9dad-11d1-80b4-00c04fd430c8.
  static constexpr unsigned char kUrlNamespace[16] = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad,
                                                      0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0,
                                                      0x4f, 0xd4, 0x30, 0xc8};
  std::string input(reinterpret_cast<const char*>(kUrlNamespace), sizeof kUrlNamespace);
  input.append(name);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr) != 1) {
    throw std::runtime_error("SHA-1 digest failed");
  }
  // SHA-1 gives 20 bytes, of which a UUID keeps the first 16.
  std::vector<unsigned char> bytes(digest, digest + 16);
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x50);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  return to_hex(bytes);
}

std::string new_job_id() { return "job_" + uuid4_hex(); }
std::string new_artifact_id() { return "art_" + uuid4_hex(); }
std::string new_request_id() { return "req_" + uuid4_hex(); }

}  // namespace ondara::sidecar::ids
