#pragma once
// Where the engine process begins.

#include <filesystem>
#include <string>
#include <string_view>

namespace ondara::sidecar::engine_entry {

// Prepares the process (dictionary environment, engine log, network time-out), reads the
// listening address and serves the engine's HTTP application until SIGINT or SIGTERM. Returns the
// process exit status; the caller ends the process with it at once (_exit), because service
// threads may still exist.
int main();

// The steps of main, exposed for tests.
namespace detail {

// Sets MECABRC to `mecabrc` and MECAB_DICDIR to `dicdir`, each only when absent from the
// environment, when `dicdir` holds a regular file sys.dic. Only while no other thread exists.
void configure_japanese_tts_dependencies(const std::filesystem::path& dicdir,
                                         const std::filesystem::path& mecabrc);

// Moves the entries of the legacy log folder into `log_dir` (never over an existing entry) and
// removes the legacy folder when it is left empty. File-system errors end it silently.
void migrate_legacy_runtime_logs(const std::filesystem::path& log_dir);

// Seconds from ONDARA_DOWNLOAD_SOCKET_TIMEOUT text (white space around allowed). Throws
// std::invalid_argument for text that is not a number, or is negative or not finite.
double parse_socket_timeout(std::string_view text);

// The port from ONDARA_SIDECAR_PORT text (white space around allowed); 19280 when the text is not
// an integer. No range check: an integer beyond 64 bits is clamped.
long long parse_port(std::string_view text);

}  // namespace detail
}  // namespace ondara::sidecar::engine_entry
