/*
 * Exposes the text-AI settings, a connection test and three text tasks over HTTP, all working
 * through one shared set of injected functions. The real set puts a single settings object behind
 * both the chat client and the settings calls. A task handler parses its body, records an audit
 * context with shortened text, hands the dependencies to the facade and then calls it. That order
 * matters, because the facade's task functions do not take the dependencies as arguments. Showing
 * keys in clear and saving settings both need the local token.
 */
#include "ondara_sidecar/routes/llm.hpp"

#include <utility>

#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/http/local_key.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/optional_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/text_ai/textai_client.hpp"
#include "ondara_sidecar/text_ai/textai_facade.hpp"
#include "ondara_sidecar/text_ai/textai_forms.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;

constexpr std::size_t kPreviewChars = 120;

// Returns only when the header matches and throws a 403 otherwise, so whatever follows the call
// runs for a token holder alone. The warning does not include the header that was sent.
void require_local_key(const http::Request& request) {
  if (local_key::local_key_matches(request.header(local_key::LOCAL_KEY_HEADER))) return;
  log::get()->warn("llm.config.local_key_rejected");
  throw OndaraError({.code = "local_key_required",
                     .message = "This endpoint requires the local loopback token.",
                     .status_code = 403,
                     .retryable = false,
                     .suggestion = std::string("Read the token from the state directory's "
                                               ".api-token file (0600, same user only) and send "
                                               "it as the ") +
                                   local_key::LOCAL_KEY_HEADER + " header."});
}

// An absent parameter means false. The value is stripped and lowercased first, so " Yes " counts
// as true; a word outside the two lists is a validation error, not a silent false.
bool reveal_secrets_query(const http::Request& request) {
  const auto value = request.query_param("reveal_secrets");
  if (!value) return false;
  const std::string lowered = unicode_text::lower(unicode_text::strip(*value));
  if (lowered == "true" || lowered == "1" || lowered == "yes" || lowered == "on") return true;
  if (lowered == "false" || lowered == "0" || lowered == "no" || lowered == "off") return false;
  field_reader::raise_invalid(ordered_json::array({field_reader::problem(
      ordered_json::array({"query", "reveal_secrets"}),
      "Input should be a valid boolean, unable to interpret input", "bool_parsing")}));
}

// The limit counts code points, not bytes, so a preview in a multi-byte script gets the same
// length as one in plain ASCII.
ordered_json preview(const std::string& text) {
  return unicode_text::truncate_code_points(text, kPreviewChars);
}

using support::optional_text;

void sync_text_ai_dependencies(const LlmDependencies& dependencies) {
  textai_facade::configure_dependencies(dependencies.chat, dependencies.is_configured);
}

}  // namespace

LlmDependencies real_llm_dependencies() {
  auto prefs =
      std::make_shared<textai_prefs::TextaiPrefs>(credential_store::make_secret_service_store());
  // The client gets the same settings object that the view and save closures below capture. With
  // separate objects, the settings routes and the chat calls would no longer share one state. Each
  // closure holds a shared pointer, which keeps both objects alive after this function returns.
  auto client = std::make_shared<const textai_client::TextaiClient>(
      textai_client::ClientParts{.prefs = prefs});
  LlmDependencies dependencies;
  dependencies.chat = std::make_shared<const textai_shared::ChatFunction>(
      [client](const ordered_json& messages, const ordered_json& options) {
        return client->chat(messages, options);
      });
  dependencies.is_configured = std::make_shared<const textai_shared::IsConfiguredFunction>(
      [prefs] { return prefs->is_textai_prefsured(); });
  dependencies.test_connection = [client](const std::optional<std::string>& language) {
    return client->test_connection(language);
  };
  dependencies.masked_view = [prefs] { return prefs->masked(); };
  dependencies.revealed_view = [prefs] { return prefs->revealed(); };
  dependencies.save = [prefs](const textai_prefs::SaveRequest& request) {
    return prefs->save_textai_prefs(request);
  };
  return dependencies;
}

void register_llm_routes(http::Application& app, LlmDependencies dependencies) {
  // Moved once into a const object that every handler shares, so the handlers can outlive this
  // call and none of them can swap a function for the others.
  auto deps = std::make_shared<const LlmDependencies>(std::move(dependencies));

  app.get("/dev/llm/config", [deps](http::Request& request) {
    // The flag is read before the token is checked: the masked view needs no token, and an
    // unreadable flag is a validation error whoever asks.
    if (!reveal_secrets_query(request)) return http::Response::json(deps->masked_view());
    // Keys in clear go only to a caller holding this user's local token (the settings' eye
    // button); the warning names the event alone, and every other answer and log stays masked.
    require_local_key(request);
    log::get()->warn("llm.config.secrets_revealed");
    return http::Response::json(deps->revealed_view());
  });

  app.put("/dev/llm/config", [deps](http::Request& request) {
    // Checked before the body is parsed, so a caller without the token gets the 403 even when the
    // body is malformed, and nothing is saved.
    require_local_key(request);
    const auto body = textai_forms::TextaiPrefsRequest::from_json(request.json_body());
    return http::Response::json(deps->save(body.save_request()));
  });

  app.post("/dev/llm/test", [deps](http::Request& request) {
    std::optional<std::string> language = "en";
    // No body, or a JSON null, keeps "en". Other bodies must parse as the form, whose language
    // then replaces the default.
    if (!request.body().empty()) {
      const ordered_json body = request.json_body();
      if (!body.is_null()) language = textai_forms::LLMTestRequest::from_json(body).language;
    }
    return http::Response::json(deps->test_connection(language));
  });

  app.post("/v1/text/analyze/speech-script", [deps](http::Request& request) {
    const auto body = textai_forms::SpeechScriptAnalysisRequest::from_json(request.json_body());
    // Set after parsing, so a refused body leaves no audit context, and only a preview of the text
    // goes into it.
    audit::set_audit_context(request, "text.analyze.speech_script",
                             ordered_json{{"input_preview", preview(body.text)},
                                          {"language", support::optional_text(body.language)}});
    sync_text_ai_dependencies(*deps);
    return http::Response::json(textai_facade::analyze_speech_script(body));
  });

  app.post("/v1/text/analyze/transcript-edits", [deps](http::Request& request) {
    const auto body = textai_forms::TranscriptEditAnalysisRequest::from_json(request.json_body());
    // Segments and timing units are recorded as counts, not contents; absent timing units count as
    // 0.
    audit::set_audit_context(
        request, "text.analyze.transcript_edits",
        ordered_json{{"transcript_preview", preview(body.text)},
                     {"language", support::optional_text(body.language)},
                     {"segment_count", body.segments.size()},
                     {"timing_unit_count", body.timing_units ? body.timing_units->size() : 0}});
    sync_text_ai_dependencies(*deps);
    return http::Response::json(
        textai_facade::analyze_transcript_edits(body, request.state.request_id));
  });

  app.post("/v1/text/suggest/voice-name", [deps](http::Request& request) {
    const auto body = textai_forms::VoiceNameSuggestionRequest::from_json(request.json_body());
    audit::set_audit_context(request, "text.suggest.voice_name",
                             ordered_json{{"sample_text_preview", preview(body.sample_text)},
                                          {"language", support::optional_text(body.language)}});
    sync_text_ai_dependencies(*deps);
    return http::Response::json(textai_facade::suggest_voice_name(body));
  });
}

}  // namespace ondara::sidecar::routes
