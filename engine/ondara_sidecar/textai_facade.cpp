/*
 * Puts a caller's chat function and configuration predicate into the shared task slots, and
 * answers a transcript-edit analysis with an error.
 */
#include "ondara_sidecar/textai_facade.hpp"

#include <utility>

#include "ondara_sidecar/errors.hpp"

namespace ondara::sidecar::textai_facade {

void configure_dependencies(std::shared_ptr<const ChatFunction> chat_func,
                            std::shared_ptr<const IsConfiguredFunction> is_configured_func) {
  textai_shared::TaskSlots& slots = textai_shared::task_slots();
  // A null pointer leaves the slots as they are, so either argument can be replaced without the
  // other.
  if (chat_func) {
    slots.voice_titles_chat.store(chat_func);
    slots.script_split_chat.store(chat_func);
    // Moving is right only on this last use: an earlier move would leave null for the stores after
    // it.
    slots.trim_plans_chat.store(std::move(chat_func));
  }
  if (is_configured_func) slots.voice_titles_is_configured.store(std::move(is_configured_func));
}

nlohmann::ordered_json analyze_transcript_edits(const textai_forms::TranscriptEditAnalysisRequest&,
                                                const std::optional<std::string>&) {
  throw OndaraError({.code = "not_implemented",
                     .message = "Transcript edit suggestions is not available in this build yet.",
                     .status_code = 501,
                     .retryable = false,
                     .suggestion = "Update Ondara to a build that offers this text AI task."});
}

}  // namespace ondara::sidecar::textai_facade
