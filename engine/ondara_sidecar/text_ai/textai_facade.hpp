#pragma once
// The one door from the text-AI routes to the text tasks: the task entries, the readers of
// model output, the records, the chat and configured-check shapes, and the one way to replace
// the chat function and configured check that the task modules use.

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ondara_sidecar/text_ai/textai_client.hpp"
#include "ondara_sidecar/text_ai/textai_forms.hpp"
#include "ondara_sidecar/text_ai/textai_json_repair.hpp"
#include "ondara_sidecar/text_ai/textai_prefs.hpp"
#include "ondara_sidecar/text_ai/textai_script_split.hpp"
#include "ondara_sidecar/text_ai/textai_shared.hpp"
#include "ondara_sidecar/text_ai/textai_trim_plans.hpp"
#include "ondara_sidecar/text_ai/textai_voice_titles.hpp"

namespace ondara::sidecar::textai_facade {

// Task entries.
using textai_script_split::analyze_speech_script;
using textai_trim_plans::analyze_transcript_edits;
using textai_voice_titles::suggest_voice_name;

// Readers of model output.
using textai_json_repair::parse_json_object;
using textai_json_repair::parse_jsonish_payload;

// The Text AI client (its `chat`), the settings (their `is_textai_prefsured`) and the shapes of the
// chat function and configured check that the tasks take.
using textai_client::TextaiClient;
using textai_prefs::TextaiPrefs;
using textai_shared::ChatFunction;
using textai_shared::IsConfiguredFunction;

// Records.
using textai_forms::LLMTestRequest;
using textai_forms::SpeechScriptAnalysisBlock;
using textai_forms::SpeechScriptAnalysisRequest;
using textai_forms::SpeechScriptAnalysisResponse;
using textai_forms::SpeechScriptAnalysisSpeaker;
using textai_forms::TextaiPrefsRequest;
using textai_forms::TranscriptEditAnalysisRequest;
using textai_forms::TranscriptEditAnalysisResponse;
using textai_forms::TranscriptEditAnalysisSegmentRequest;
using textai_forms::TranscriptEditCandidateSpan;
using textai_forms::TranscriptEditSuggestion;
using textai_forms::VoiceNameSuggestionRequest;
using textai_forms::VoiceNameSuggestionResponse;

// A given chat becomes the chat of the voice-name, speech-script and transcript-edit tasks, in
// that order; a given predicate that of the voice-name task. Absent arguments change nothing.
void configure_dependencies(
    std::shared_ptr<const ChatFunction> chat_func = nullptr,
    std::shared_ptr<const IsConfiguredFunction> is_configured_func = nullptr);

}  // namespace ondara::sidecar::textai_facade
