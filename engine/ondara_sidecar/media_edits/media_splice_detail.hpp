#pragma once
// Small pieces shared by the media_splice source files: media errors, number texts, the ffmpeg
// command and its run, and saved JSON documents; not for other callers.

#include <charconv>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::media_splice::detail {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

inline constexpr double kTolerance = 0.001;

OndaraError media_error(const std::string& code, std::string message, int status,
                        std::string suggestion, const std::string& capability,
                        std::optional<std::string> type = std::nullopt, bool retryable = false,
                        std::exception_ptr cause = nullptr);

// Fixed-point text with exactly `decimals` (at most 9) digits after a point, correctly rounded,
// whatever the process's locale.
inline std::string fixed(double value, int decimals) {
  char text[400];  // the largest double has 309 integral digits
  const auto written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return std::string(text, written.ptr);
}

inline bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

inline ordered_json optional_json(const std::optional<std::string>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

// The ffmpeg program; 503 "media_encoder_unavailable" without it.
fs::path require_ffmpeg(const std::string& capability);

// "ffmpeg -nostdin -y -v error" and the guarded inputs, in order.
std::vector<std::string> ffmpeg_with_inputs(const fs::path& ffmpeg,
                                            const std::vector<fs::path>& inputs);

inline void append(std::vector<std::string>& command,
                   std::initializer_list<std::string> arguments) {
  command.insert(command.end(), arguments.begin(), arguments.end());
}

// Whether the command ended with 0 and left `output`; a failure is logged with its diagnostics.
bool run_to_output(const std::vector<std::string>& command, const fs::path& output,
                   const char* what);

// The document saved as a JSON artifact of `job_id`.
artifacts::Artifact save_json_artifact(const ordered_json& document, const std::string& media_type,
                                       std::optional<double> duration, const std::string& job_id);

}  // namespace ondara::sidecar::media_splice::detail
