#pragma once
// The text-AI task facade: the chat function and configuration predicate each task calls (one
// slot per task, replaced atomically), and the task entries the routes call.

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ondara_sidecar/textai_forms.hpp"
#include "ondara_sidecar/textai_shared.hpp"

namespace ondara::sidecar::textai_facade {

using textai_shared::ChatFunction;
using textai_shared::IsConfiguredFunction;

using textai_shared::TaskSlots;
using textai_shared::task_slots;

// A given chat becomes the chat of the voice-name, speech-script and transcript-edit tasks; a
// given predicate that of the voice-name task.
void configure_dependencies(
    std::shared_ptr<const ChatFunction> chat_func = nullptr,
    std::shared_ptr<const IsConfiguredFunction> is_configured_func = nullptr);

nlohmann::ordered_json analyze_speech_script(
    const textai_forms::SpeechScriptAnalysisRequest& request);
// Not built yet: OndaraError 501 "not_implemented".
nlohmann::ordered_json analyze_transcript_edits(
    const textai_forms::TranscriptEditAnalysisRequest& request,
    const std::optional<std::string>& request_id);
nlohmann::ordered_json suggest_voice_name(const textai_forms::VoiceNameSuggestionRequest& request);

}  // namespace ondara::sidecar::textai_facade
