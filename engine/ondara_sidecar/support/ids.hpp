#pragma once
// Random identifiers from the operating system's secure random source (OpenSSL).

#include <cstddef>
#include <string>
#include <string_view>

namespace ondara::sidecar::ids {

// `count` random bytes as 2 * count lower-case hexadecimal digits.
std::string random_hex(std::size_t count);
// The 32 lower-case hexadecimal digits of a fresh random (version 4) UUID.
std::string uuid4_hex();
// The 32 lower-case hexadecimal digits of the name-based (version 5, SHA-1) UUID of `name` in
// the URL namespace: equal names give equal ids.
std::string uuid5_url_hex(std::string_view name);

std::string new_job_id();       // "job_" + uuid4_hex()
std::string new_artifact_id();  // "art_" + uuid4_hex()
std::string new_request_id();   // "req_" + uuid4_hex()

}  // namespace ondara::sidecar::ids
