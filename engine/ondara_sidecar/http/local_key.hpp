#pragma once
// The per-user loopback token: 64 lower-case hexadecimal characters in `.api-token` in the state
// folder (mode 0600), created once, cached in memory and compared in constant time.

#include <filesystem>
#include <optional>
#include <string>

namespace ondara::sidecar::local_key {

// The request header that carries the token.
inline constexpr const char* LOCAL_KEY_HEADER = "X-Ondara-Token";

// The state folder joined with ".api-token" (not resolved).
std::filesystem::path token_file_path();

// The token, read from the file or written anew when the file holds no valid token; cached per
// resolved path. Throws std::filesystem::filesystem_error when the folder, the lock file or the
// token file cannot be handled.
std::string ensure_local_key();

// True when `presented`, stripped of surrounding white space, equals the token. Absent or empty
// gives false without touching any file.
bool local_key_matches(const std::optional<std::string>& presented);

// Forgets the cached token; the next ensure_local_key reads the file again.
void reset_local_key_cache();

}  // namespace ondara::sidecar::local_key
