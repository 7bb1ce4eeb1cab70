/*
 * Carries out one OmniVoice job for a worker process and reports it as JSON. The command line
 * gives a mode and an encoded payload, from which the adapter's configuration and one or more
 * speech requests are rebuilt. The adapter then runs with standard output redirected, and its
 * audio is packed into the answer. Exceptions derived from std::exception become a written
 * failure, so the caller gets an answer in either case.
 */
#include "ondara_sidecar/adapters/omnivoice_child.hpp"

#include <cstdio>
#include <exception>
#include <memory>

#include "ondara_sidecar/adapters/_worker_exchange.hpp"
#include "ondara_sidecar/runtimes/child_parcels.hpp"

namespace ondara::sidecar::omnivoice_child {
namespace {

using adapters::TTSRequest;
using nlohmann::ordered_json;
namespace wx = adapters::worker_exchange;
using wx::find;
using wx::number;
using wx::whole;

// The payload's output path is only echoed back, or null when absent; no file is written here. The
// audio itself travels as text because a JSON string cannot hold arbitrary bytes.
ordered_json generate_output(const adapters::TTSResult& result, const ordered_json& payload) {
  const ordered_json* path = find(payload, "output_path");
  return ordered_json{{"audio_path", path == nullptr ? ordered_json(nullptr) : *path},
                      {"audio_bytes", wx::to_hex(result.audio)},
                      {"media_type", result.media_type},
                      {"extension", result.extension}};
}

ordered_json segments_output(const adapters::TTSSegmentResult& result) {
  ordered_json items = ordered_json::array();
  for (const auto& item : result.results) {
    items.push_back({{"audio_bytes", wx::to_hex(item.audio)},
                     {"media_type", item.media_type},
                     {"extension", item.extension}});
  }
  return ordered_json{{"execution", result.execution}, {"results", std::move(items)}};
}

}  // namespace

TTSRequest request_from_payload(const ordered_json& payload) {
  const ordered_json* text = find(payload, "text");
  // Text is the only required member. The exception's message is just the quoted key, and main()
  // reports it as a child failure.
  if (text == nullptr) throw std::invalid_argument("'text'");
  std::string text_value = wx::text_form(*text);
  std::string model = wx::text_or(payload, "model", adapters::OMNIVOICE_MODEL_ID);
  std::string voice = wx::text_or(payload, "voice", "default");
  const std::optional<double> speed = number(payload, "speed");
  adapters::TTSRequestOptions options = wx::request_options(payload);
  // A missing speed and a speed of 0 both become 1.0, while 0.5 stays 0.5. The format is fixed to
  // "wav" whatever the payload says.
  return TTSRequest(std::move(text_value), std::move(model), std::move(voice), "wav",
                    speed && *speed != 0.0 ? *speed : 1.0, std::move(options));
}

// A missing or empty value leaves the default of the configuration record in place.
adapters::OmniVoiceConfig config_from_payload(const ordered_json& config_payload) {
  adapters::OmniVoiceConfig config;
  const auto model = wx::optional_str(find(config_payload, "model"));
  const auto language = wx::optional_str(find(config_payload, "language"));
  if (model && !model->empty()) config.model = *model;
  if (language && !language->empty()) config.language = *language;
  return config;
}

int main(const std::vector<std::string>& argv) {
  const auto parsed = wx::parse_worker_options(argv, {"mode", "payload"}, {"generate", "segments"});
  // An int here is an exit status, returned before any payload is decoded.
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const wx::WorkerOptions& options = std::get<wx::WorkerOptions>(parsed);
  ordered_json output;
  try {
    const ordered_json decoded = wx::decode_payload(options.payload);
    const ordered_json payload = child_parcels::object_payload(decoded);
    // Declared before the adapter, so it covers the adapter's construction, work and destruction.
    // It ends with the try block, also when an exception unwinds, so the answer or failure is
    // written after the redirect is gone.
    const wx::StdoutToStderr redirect;
    const ordered_json* config_member = find(payload, "config");
    // A configuration that is missing or not an object is treated as empty, which yields the
    // defaults.
    const ordered_json config = config_member != nullptr && config_member->is_object()
                                    ? child_parcels::object_payload(*config_member)
                                    : ordered_json::object();
    adapters::OmniVoiceSpeechAdapter adapter(config_from_payload(config));
    // The option parser was given just two modes, so the else branch stands for "segments".
    if (*options.mode == "generate") {
      const ordered_json* request = find(payload, "request");
      if (request == nullptr) throw std::invalid_argument("'request'");
      const TTSRequest converted = request_from_payload(child_parcels::object_payload(*request));
      output = generate_output(adapter.generate(converted), payload);
    } else {
      const ordered_json* requests = find(payload, "requests");
      if (requests == nullptr || !requests->is_array()) {
        throw std::invalid_argument("Worker requests must be a JSON array.");
      }
      // All items are converted before the adapter starts, so one malformed request fails the
      // batch before any speech is made.
      std::vector<TTSRequest> converted;
      for (const ordered_json& item : *requests) {
        converted.push_back(request_from_payload(child_parcels::object_payload(item)));
      }
      output = segments_output(adapter.generate_segments(converted));
    }
  } catch (const OndaraError& error) {
    // Tried first so that an engine error keeps its own details instead of the general child
    // failure code.
    return wx::write_failure(error);
  } catch (const std::exception& error) {
    return wx::write_failure("omnivoice_child_failed", error);
  }
  return wx::write_success(std::move(output));
}

}  // namespace ondara::sidecar::omnivoice_child
