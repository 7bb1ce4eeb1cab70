/*
 * Runs a single speech request inside a worker process: it decodes the JSON payload, builds a
 * configuration and a request from it, has the in-process adapter generate the audio, and writes
 * one result. Both converters fill gaps with defaults, except for the request's text, which must
 * be present. Exceptions from decoding, conversion or generation are caught in main and become a
 * failure result, so the parent process reads the same kind of output either way.
 */
#include "ondara_sidecar/adapters/voxcpm_child.hpp"

#include <exception>

#include "ondara_sidecar/adapters/_worker_exchange.hpp"
#include "ondara_sidecar/runtimes/child_parcels.hpp"
#include "ondara_sidecar/support/log.hpp"

namespace ondara::sidecar::voxcpm_child {
namespace {

using adapters::TTSRequest;
using nlohmann::ordered_json;
namespace wx = adapters::worker_exchange;
using wx::find;
using wx::number;
using wx::whole;

// An absent value and an empty string both give the fallback, which callers take from a
// default-constructed config.
std::string text_setting(const ordered_json& config, const char* name, std::string fallback) {
  const auto value = wx::optional_str(find(config, name));
  return value && !value->empty() ? *value : std::move(fallback);
}

}  // namespace

TTSRequest request_from_payload(const ordered_json& payload) {
  const ordered_json* text = find(payload, "text");
  // The text has to be there, but an empty one is not refused here.
  if (text == nullptr) throw std::invalid_argument("'text'");
  std::string text_value = wx::text_form(*text);
  std::string model = wx::text_or(payload, "model", adapters::VOXCPM_MODEL_ID);
  std::string voice = wx::text_or(payload, "voice", "default");
  std::string response_format = wx::text_or(payload, "response_format", "wav");
  const std::optional<double> speed = number(payload, "speed");
  adapters::TTSRequestOptions options = wx::request_options(payload);
  // A speed of zero counts as unset, just like a missing one, and becomes 1.0.
  return TTSRequest(std::move(text_value), std::move(model), std::move(voice),
                    std::move(response_format), speed && *speed != 0.0 ? *speed : 1.0,
                    std::move(options));
}

adapters::VoxCPMConfig config_from_payload(const ordered_json& config_payload) {
  adapters::VoxCPMConfig config;
  config.model = text_setting(config_payload, "model", config.model);
  config.default_voice = text_setting(config_payload, "default_voice", config.default_voice);
  config.device = text_setting(config_payload, "device", config.device);
  const std::optional<double> cfg_value = number(config_payload, "cfg_value");
  // Zero means unset here and for inference_timesteps below, so the config's own default stays in
  // place.
  if (cfg_value && *cfg_value != 0.0) config.cfg_value = *cfg_value;
  const std::optional<std::int64_t> steps = whole(config_payload, "inference_timesteps");
  if (steps && *steps != 0) config.inference_timesteps = *steps;
  // Unlike the other fields this one has no fallback: the default is overwritten whatever the
  // payload holds.
  config.optimize = !wx::is_empty(find(config_payload, "optimize"));
  return config;
}

int main(const std::vector<std::string>& argv) {
  const auto parsed = wx::parse_worker_options(argv, {"payload"}, {});
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const wx::WorkerOptions& options = std::get<wx::WorkerOptions>(parsed);
  log::install_stderr_sink();
  ordered_json output;
  try {
    const ordered_json payload = child_parcels::object_payload(wx::decode_payload(options.payload));
    // Lives until the end of the try block, so output printed while the model loads or generates
    // cannot mix with the result line. It is already destroyed when a handler or the final
    // write_success runs, and these reach the real standard output.
    const wx::StdoutToStderr redirect;
    const ordered_json* config = find(payload, "config");
    adapters::VoxCPMLocalTTSAdapter adapter(config_from_payload(
        config != nullptr && config->is_object() ? *config : ordered_json::object()));
    const ordered_json* request = find(payload, "request");
    // A missing or non-object request becomes an empty object, which then fails on the absent text
    // and is reported as voxcpm_child_failed.
    const TTSRequest converted = request_from_payload(
        request != nullptr && request->is_object() ? *request : ordered_json::object());
    const adapters::TTSResult result = adapter.generate(converted);
    log::flush();
    // Raw audio bytes are not valid JSON text, so they travel as hex at two characters per byte;
    // the parent decodes them with from_hex.
    output = ordered_json{{"audio_bytes", wx::to_hex(result.audio)},
                          {"media_type", result.media_type},
                          {"extension", result.extension}};
  } catch (const OndaraError& error) {
    log::flush();
    return wx::write_failure(error);
  } catch (const std::exception& error) {
    log::flush();
    return wx::write_failure("voxcpm_child_failed", error);
  }
  return wx::write_success(std::move(output));
}

}  // namespace ondara::sidecar::voxcpm_child
