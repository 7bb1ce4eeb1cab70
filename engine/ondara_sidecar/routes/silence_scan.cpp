#include "ondara_sidecar/routes/silence_scan.hpp"

#include <semaphore>

#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/http/local_key.hpp"
#include "ondara_sidecar/media_edits/silence_scan.hpp"
#include "ondara_sidecar/media_edits/vad_library.hpp"
#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/support/optional_text.hpp"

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

using support::optional_text;

// What the audit record keeps of a request: never the raw path itself.
ordered_json source_summary(const schemas::MediaEditSourceRequest& source, bool has_transcript) {
  return ordered_json{{"artifact_id", support::optional_text(source.artifact_id)},
                      {"raw_path", source.path.has_value()},
                      {"media_type", support::optional_text(source.media_type)},
                      {"has_transcript", has_transcript}};
}

bool raw_path_permitted(const http::Request& request) {
  return local_key::local_key_matches(request.header(local_key::LOCAL_KEY_HEADER));
}

// Audit context first (refused requests are recorded too), then the body, then the analysis in
// one of the slots. The summary keeps the parameters and whether a raw path was named.
template <class Payload, class Analysis>
http::Response analyze(http::Request& request, const char* capability, Analysis analysis) {
  audit::set_audit_context(request, capability);
  const auto payload = Payload::from_json(request.json_body());
  ordered_json summary = source_summary(payload.source_media, payload.transcript.has_value());
  const ordered_json parameters = payload.to_json({"source_media", "transcript"});
  for (const auto& item : parameters.items()) summary[item.key()] = item.value();
  audit::set_audit_context(request, capability, std::move(summary));
  const bool permitted = raw_path_permitted(request);
  AnalysisSlot slot;
  return http::Response::json(analysis(payload, permitted));
}

}  // namespace

void register_silence_scan_routes(http::Application& app) {
  // The detector is looked for once, while the engine starts.
  vad_library::available();
  app.post("/v1/audio/analyze/silence", [](http::Request& request) {
    return analyze<schemas::AudioSilenceAnalysisRequest>(
        request, kSilenceCapability, [](const auto& payload, bool permitted) {
          return silence_scan::analyze_silence_candidates(payload, permitted);
        });
  });
  app.post("/v1/audio/analyze/speech-activity", [](http::Request& request) {
    return analyze<schemas::AudioSpeechActivityAnalysisRequest>(
        request, kSpeechActivityCapability, [](const auto& payload, bool permitted) {
          return silence_scan::analyze_speech_activity(payload, permitted);
        });
  });
}

}  // namespace ondara::sidecar::routes
