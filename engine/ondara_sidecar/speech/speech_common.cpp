/*
 * Builds the JSON and short texts that describe a speech request, its artifact, its playback range
 * and its errors, and finds the adapter for a model. The functions keep no state between calls and
 * work from their arguments, apart from the voice library look-up for a display name. Previews
 * pass through a small UTF-8 reader that splits text into code points, collapses white space and
 * joins the pieces again; its pieces are views, so the source text must outlive them.
 */
#include "ondara_sidecar/speech/speech_common.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ondara_sidecar/history/history_rules.hpp"
#include "ondara_sidecar/speech/sampling_parameters.hpp"
#include "ondara_sidecar/speech/speech_common_detail.hpp"
#include "ondara_sidecar/speech/text_cleanup.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/voice_library/voices.hpp"

namespace ondara::sidecar::speech_common {
namespace {

using detail::member_or_null;
using detail::optional_value;
using nlohmann::ordered_json;

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  // Continuation bytes (0x80 to 0xbf) and leads from 0xf8 up fall through to 1, so the reader
  // always moves forward.
  if (lead >= 0xf0 && lead < 0xf8) return 4;
  if (lead >= 0xe0) return lead < 0xf0 ? 3 : 1;
  if (lead >= 0xc0) return 2;
  return 1;
}

// The code points of `text` as (code point, its bytes); a malformed byte stands for itself.
std::vector<std::pair<char32_t, std::string_view>> code_points(std::string_view text) {
  std::vector<std::pair<char32_t, std::string_view>> points;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const auto lead = static_cast<unsigned char>(text[offset]);
    // The minimum keeps the loop and substr inside the text when a sequence is cut off at its end.
    std::size_t length = std::min(sequence_length(lead), text.size() - offset);
    // The shift leaves the payload bits of the lead: 0x1f, 0x0f and 0x07 for lengths 2, 3 and 4.
    // For the bytes E2 82 AC, E2 gives 2, then 82 makes 0x82 and AC makes 0x20AC, the euro sign.
    char32_t point = length == 1 ? lead : lead & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[offset + i]);
      if ((next & 0xc0) != 0x80) {
        // Only the lead is consumed, and the byte that broke the sequence is read afresh as a
        // start of its own: C3 41 gives 0xC3 and then "A".
        length = 1;
        point = lead;
        break;
      }
      point = (point << 6) | (next & 0x3f);
    }
    points.emplace_back(point, text.substr(offset, length));
    offset += length;
  }
  return points;
}

// The code points of the words of `text` with one " " between words.
std::vector<std::string_view> normalized_points(std::string_view text) {
  std::vector<std::string_view> out;
  bool in_word = false;
  for (const auto& [point, bytes] : code_points(text)) {
    if (unicode_text::is_space(point)) {
      in_word = false;
      continue;
    }
    // A space is added only when a further word begins, so white space at either end leaves
    // nothing: "  a   b " becomes "a", " ", "b". The view of the literal stays valid because
    // string literals live for the whole program.
    if (!in_word && !out.empty()) out.push_back(" ");
    in_word = true;
    out.push_back(bytes);
  }
  return out;
}

std::string joined_points(std::vector<std::string_view>::const_iterator begin,
                          std::vector<std::string_view>::const_iterator end) {
  std::string text;
  for (auto it = begin; it != end; ++it) text.append(*it);
  return text;
}

// Rounded to six decimals: glibc prints the correctly rounded decimal, ties to even.
double round6(double value) {
  // The longest finite double needs 309 digits, a sign, a point and six decimals, which fits in
  // this buffer with its terminator.
  char text[512];
  std::snprintf(text, sizeof text, "%.6f", value);
  return std::strtod(text, nullptr);
}

// The map's `key` when present (whatever its value), else its `fallback`, else null.
ordered_json member_or_fallback(const ordered_json& map, const char* key, const char* fallback) {
  const auto found = map.find(key);
  return found != map.end() ? *found : member_or_null(map, fallback);
}

// A null or text path passes unchanged; another JSON value becomes its compact JSON text, so a
// path of 5 gives "5".
ordered_json path_text(const ordered_json& map) {
  const ordered_json path = member_or_null(map, "path");
  if (path.is_null() || path.is_string()) return path;
  return json_text::dumps(path, json_text::compact());
}

OndaraError runtime_unavailable(const std::string& model_id) {
  return detail::engine_error({
      .code = "speech_model_runtime_unavailable",
      .message = "Speech model '" + model_id + "' is not active in the vezuv evezir runtime.",
      .type = "dependency_error",
      .status_code = 503,
      .retryable = true,
      .suggestion = "Refresh the vezuv evezir state and retry. Confirm the bundled MLX runtime is "
                    "available, or restart the app.",
      .fallback_capability = "tts.speech",
  });
}

}  // namespace

// The limit counts code points after white space is collapsed, including the single spaces between
// words. No value gives no preview, while blank text gives an empty one. With a limit of 0 or
// less, any text that has a word becomes just "...".
std::optional<std::string> text_preview(const std::optional<std::string>& value, int limit) {
  if (!value) return std::nullopt;
  const auto points = normalized_points(*value);
  if (points.size() <= static_cast<std::size_t>(std::max(limit, 0))) {
    return joined_points(points.begin(), points.end());
  }
  // Cuts to limit - 1 points, then drops a space left at the cut so that the dots follow a word.
  // With limit 7, "hello world" is first cut to "hello " and ends as "hello...".
  auto end = points.begin() + std::max(limit - 1, 0);
  while (end != points.begin() && *(end - 1) == " ") --end;
  return joined_points(points.begin(), end) + "...";
}

std::string processed_input(const schemas::SpeechRequest& payload) {
  return text_cleanup::apply_speech_text_cleanup(payload.input, payload.text_cleanup);
}

// A request whose audio is not persisted stays out of the history, whatever the history rules
// answer.
bool effective_skip_history(const http::Request& request, bool skip_history,
                            bool persist_artifact) {
  return history_rules::should_skip_history_for_request(request, skip_history) || !persist_artifact;
}

// A missing reference and an empty one both give "-".
std::string model_ref_text(const std::optional<std::string>& model_ref) {
  return model_ref && !model_ref->empty() ? *model_ref : "-";
}

ordered_json cleanup_summary(const std::optional<schemas::SpeechTextCleanupRequest>& cleanup) {
  const auto dict = text_cleanup::speech_text_cleanup_dict(cleanup);
  return dict ? *dict : ordered_json(nullptr);
}

// Takes the cleaned text from the caller instead of running the cleanup again. Both texts appear
// only as a preview and a length in code points, not bytes, so the summary does not carry the full
// input.
ordered_json speech_input_summary(std::string_view mode, const schemas::SpeechRequest& payload,
                                  const std::string& processed) {
  ordered_json summary;
  summary["mode"] = mode;
  summary["model"] = payload.model;
  summary["model_ref"] = optional_text(payload.model_ref);
  summary["voice"] = payload.voice;
  summary["voice_asset_id"] = optional_text(payload.voice_asset_id);
  summary["input_chars"] = field_reader::code_point_count(payload.input);
  summary["input_preview"] = optional_text(text_preview(payload.input));
  summary["processed_input_chars"] = field_reader::code_point_count(processed);
  summary["processed_input_preview"] = optional_text(text_preview(processed));
  summary["language"] = optional_text(payload.language);
  return summary;
}

std::shared_ptr<adapters::TTSAdapter> tts_adapter_for_model(const adapters::TTSAdapters& adapters,
                                                            const std::string& model_id) {
  const auto found = adapters.find(model_id);
  // A model without an adapter is reported as a retryable 503, not as an unknown model.
  if (found == adapters.end()) throw runtime_unavailable(model_id);
  return found->second;
}

// Falls back to the request's voice when the asset id is missing or empty, and also when the
// library finds no asset for it.
std::string voice_display_name(const schemas::SpeechRequest& payload) {
  if (payload.voice_asset_id && !payload.voice_asset_id->empty()) {
    if (const auto asset = voices::get_voice_asset_by_id(*payload.voice_asset_id)) {
      return asset->display_name;
    }
  }
  return payload.voice;
}

// The caller resolves the display name and the cleaned text beforehand. Key order follows
// insertion: the fixed fields, then the sampling settings, then text_cleanup, which is left out
// when there is none. In this body the parameter voice_display_name hides the function of the same
// name.
ordered_json speech_request_result_payload(const schemas::SpeechRequest& payload,
                                           const std::string& voice_display_name,
                                           const std::string& processed) {
  ordered_json echo{{"model", payload.model},
                    {"model_ref", optional_value(payload.model_ref)},
                    {"voice", payload.voice},
                    {"voice_asset_id", optional_value(payload.voice_asset_id)},
                    {"voice_display_name", voice_display_name},
                    {"input", payload.input},
                    {"processed_input", processed},
                    {"instructions", optional_value(payload.instructions)},
                    {"speed", payload.speed},
                    {"language", optional_value(payload.language)}};
  sampling_parameters::write_from(echo, payload, sampling_parameters::kSpeechSettings);
  if (const auto cleanup = text_cleanup::speech_text_cleanup_dict(payload.text_cleanup)) {
    echo["text_cleanup"] = *cleanup;
  }
  return echo;
}

// Gives the same seven keys as the JSON overload below, so a change to one set of keys belongs in
// both.
ordered_json artifact_result_payload(const artifacts::Artifact& artifact) {
  return {{"id", artifact.id},
          {"path", artifact.path.string()},
          {"media_type", artifact.media_type},
          {"size", artifact.size_bytes},
          {"duration", optional_value(artifact.duration_seconds)},
          {"sample_rate", optional_value(artifact.sample_rate)},
          {"created_at", artifact.created_at}};
}

ordered_json artifact_result_payload(const ordered_json& artifact) {
  // A value that is not an object is read as an empty one, so the look-ups below simply find no
  // keys. The conditional yields a temporary, a copy even for an object, and binding it to the
  // reference keeps it alive to the end of the function.
  const ordered_json& map = artifact.is_object() ? artifact : ordered_json::object();
  return {{"id", member_or_null(map, "id")},
          {"path", path_text(map)},
          {"media_type", member_or_null(map, "media_type")},
          {"size", member_or_fallback(map, "size", "size_bytes")},
          {"duration", member_or_fallback(map, "duration", "duration_seconds")},
          {"sample_rate", member_or_null(map, "sample_rate")},
          {"created_at", member_or_null(map, "created_at")}};
}

ordered_json speech_segment_playback_range_payload(double start_seconds, double end_seconds) {
  // An end before the start gives a duration of 0, not a negative one. The order of the arguments
  // to std::max matters: with 0.0 first, a NaN also becomes 0. Rounding turns 1.23456789 into
  // 1.234568.
  return {{"start_seconds", round6(std::max(0.0, start_seconds))},
          {"end_seconds", round6(std::max(0.0, end_seconds))},
          {"duration_seconds", round6(std::max(0.0, end_seconds - start_seconds))}};
}

ordered_json speech_error_payload(const std::exception_ptr& error,
                                  const std::string& fallback_code) {
  // std::rethrow_exception must not be given a null pointer; here no error simply becomes JSON
  // null.
  if (!error) return nullptr;
  try {
    // Rethrowing is how the type behind the pointer is recovered, so that an OndaraError keeps its
    // own code and message.
    std::rethrow_exception(error);
  } catch (const OndaraError& engine_error) {
    ordered_json payload{{"code", engine_error.code()},
                         {"message", engine_error.message()},
                         {"type", engine_error.type()},
                         {"retryable", engine_error.retryable()}};
    // An empty suggestion or capability is left out of the payload instead of being sent blank.
    if (!engine_error.suggestion().empty()) payload["suggestion"] = engine_error.suggestion();
    const auto& capability = engine_error.fallback_capability();
    if (capability && !capability->empty()) payload["fallback_capability"] = *capability;
    return payload;
  } catch (...) {
    // The text of an unexpected exception is not passed on; the caller's fallback code is the only
    // part that varies.
    return {{"code", fallback_code},
            {"message", "The sidecar hit an unexpected error while streaming."},
            {"type", "api_error"},
            {"retryable", true},
            {"suggestion", "Check sidecar logs and retry."}};
  }
}

}  // namespace ondara::sidecar::speech_common
