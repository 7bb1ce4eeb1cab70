#include "ondara_sidecar/textai_facade.hpp"

#include "ondara_sidecar/errors.hpp"
#include "ondara_sidecar/textai_script_split.hpp"

namespace ondara::sidecar::textai_facade {
namespace {

[[noreturn]] void raise_not_implemented(const char* task) {
  throw OndaraError({.code = "not_implemented",
                     .message = std::string(task) + " is not available in this build yet.",
                     .status_code = 501,
                     .retryable = false,
                     .suggestion = "Update Ondara to a build that offers this text AI task."});
}

}  // namespace

void configure_dependencies(std::shared_ptr<const ChatFunction> chat_func,
                            std::shared_ptr<const IsConfiguredFunction> is_configured_func) {
  TaskSlots& slots = task_slots();
  if (chat_func) {
    slots.voice_titles_chat.store(chat_func);
    slots.script_split_chat.store(chat_func);
    slots.trim_plans_chat.store(chat_func);
  }
  if (is_configured_func) slots.voice_titles_is_configured.store(std::move(is_configured_func));
}

nlohmann::ordered_json analyze_speech_script(
    const textai_forms::SpeechScriptAnalysisRequest& request) {
  const std::shared_ptr<const ChatFunction> chat = task_slots().script_split_chat.load();
  return textai_script_split::analyze_speech_script(request, chat ? *chat : ChatFunction{});
}

nlohmann::ordered_json analyze_transcript_edits(const textai_forms::TranscriptEditAnalysisRequest&,
                                                const std::optional<std::string>&) {
  raise_not_implemented("Transcript edit suggestions");
}

nlohmann::ordered_json suggest_voice_name(const textai_forms::VoiceNameSuggestionRequest&) {
  raise_not_implemented("Voice name suggestions");
}

}  // namespace ondara::sidecar::textai_facade
