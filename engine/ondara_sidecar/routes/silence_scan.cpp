#include "ondara_sidecar/routes/silence_scan.hpp"

#include <semaphore>

#include "ondara_sidecar/audit.hpp"
#include "ondara_sidecar/local_key.hpp"
#include "ondara_sidecar/schemas.hpp"
#include "ondara_sidecar/silence_scan.hpp"
#include "ondara_sidecar/vad_library.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;

constexpr char kSilenceCapability[] = "audio.analyze.silence";
constexpr char kSpeechActivityCapability[] = "audio.analyze.speech_activity";

// Each analysis holds a whole recording in memory: at most two run at once, the others wait.
std::counting_semaphore<2>& analysis_slots() {
  static std::counting_semaphore<2> slots(2);
  return slots;
}

class AnalysisSlot {
 public:
  AnalysisSlot() { analysis_slots().acquire(); }
  ~AnalysisSlot() { analysis_slots().release(); }
  AnalysisSlot(const AnalysisSlot&) = delete;
  AnalysisSlot& operator=(const AnalysisSlot&) = delete;
};

ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

// What the audit record keeps of a request: never the raw path itself.
ordered_json source_summary(const schemas::MediaEditSourceRequest& source, bool has_transcript) {
  return ordered_json{{"artifact_id", optional_text(source.artifact_id)},
                      {"raw_path", source.path.has_value()},
                      {"media_type", optional_text(source.media_type)},
                      {"has_transcript", has_transcript}};
}

bool raw_path_permitted(const http::Request& request) {
  return local_key::local_key_matches(request.header(local_key::LOCAL_KEY_HEADER));
}

http::Response analyze_silence(http::Request& request) {
  audit::set_audit_context(request, kSilenceCapability);
  const auto payload = schemas::AudioSilenceAnalysisRequest::from_json(request.json_body());
  ordered_json summary = source_summary(payload.source_media, payload.transcript.has_value());
  summary["threshold_db"] = payload.threshold_db;
  summary["minimum_duration_ms"] = payload.minimum_duration_ms;
  summary["padding_ms"] = payload.padding_ms;
  summary["frame_duration_ms"] = payload.frame_duration_ms;
  audit::set_audit_context(request, kSilenceCapability, std::move(summary));
  const bool permitted = raw_path_permitted(request);
  AnalysisSlot slot;
  return http::Response::json(silence_scan::analyze_silence_candidates(payload, permitted));
}

http::Response analyze_speech_activity(http::Request& request) {
  audit::set_audit_context(request, kSpeechActivityCapability);
  const auto payload = schemas::AudioSpeechActivityAnalysisRequest::from_json(request.json_body());
  ordered_json summary = source_summary(payload.source_media, payload.transcript.has_value());
  summary["threshold_db"] = payload.threshold_db;
  summary["frame_duration_ms"] = payload.frame_duration_ms;
  summary["padding_ms"] = payload.padding_ms;
  summary["minimum_speech_ms"] = payload.minimum_speech_ms;
  summary["minimum_gap_ms"] = payload.minimum_gap_ms;
  audit::set_audit_context(request, kSpeechActivityCapability, std::move(summary));
  const bool permitted = raw_path_permitted(request);
  AnalysisSlot slot;
  return http::Response::json(silence_scan::analyze_speech_activity(payload, permitted));
}

}  // namespace

void register_silence_scan_routes(http::Application& app) {
  // The detector is looked for once, while the engine starts.
  vad_library::available();
  app.post("/v1/audio/analyze/silence", analyze_silence);
  app.post("/v1/audio/analyze/speech-activity", analyze_speech_activity);
}

}  // namespace ondara::sidecar::routes
