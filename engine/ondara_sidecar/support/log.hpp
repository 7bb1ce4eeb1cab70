#pragma once
// The engine logger "ondara.sidecar" and the loggers below it ("ondara.sidecar.x"). All of them
// write to the one engine log sink once the entry has installed the log file; a logger outside
// that hierarchy never reaches it. A module whose logger is named after its module path
// ("ondara_sidecar.dialogues.deletion") takes that path with "ondara_sidecar" written as
// "ondara.sidecar" ("ondara.sidecar.dialogues.deletion"), so that its records reach the log.

#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <string_view>

namespace ondara::sidecar::log {

inline constexpr std::string_view kEngineLogger = "ondara.sidecar";

// The logger of that name (created on first use, level INFO).
std::shared_ptr<spdlog::logger> get(std::string_view name = kEngineLogger);

// Installs the rotating engine log file (5 MiB x 3, UTC record stamps). A second call in the
// same process adds no second file sink. Throws when the file cannot be opened.
void install_engine_log_file(const std::filesystem::path& file);

// Also writes every record to standard error ("<level> <logger> <message>"), once per process:
// the workers' log, which their parent forwards to its own log.
void install_stderr_sink();

// Flushes every engine logger.
void flush();

}  // namespace ondara::sidecar::log
