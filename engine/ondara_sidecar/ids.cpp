/*
 * Draws bytes from OpenSSL's random source and spells them as lowercase hex, either raw or as an
 * undashed version 4 UUID behind a prefix.
 */
#include "ondara_sidecar/ids.hpp"

#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace ondara::sidecar::ids {
namespace {

std::vector<unsigned char> random_bytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  // Anything but 1 is a failure; throwing keeps the still zeroed buffer from becoming an id.
  if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    throw std::runtime_error("secure random source failed");
  }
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

// `count` is in bytes, so 16 gives 32 characters.
std::string random_hex(std::size_t count) { return to_hex(random_bytes(count)); }

std::string uuid4_hex() {
  auto bytes = random_bytes(16);
  // The high nibble becomes the UUID version: 0xAB turns into 0x4B.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  // The top two bits become the variant 10: 0xFF turns into 0xBF.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  return to_hex(bytes);
}

std::string new_job_id() { return "job_" + uuid4_hex(); }
std::string new_artifact_id() { return "art_" + uuid4_hex(); }
std::string new_request_id() { return "req_" + uuid4_hex(); }

}  // namespace ondara::sidecar::ids
