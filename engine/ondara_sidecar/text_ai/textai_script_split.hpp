#pragma once
// Speech-script analysis: a pasted script becomes speakers and blocks (each block read by one
// speaker) through the text AI, and the model's loosely shaped answer is normalised to unique
// ids and known roles.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ondara_sidecar/text_ai/textai_forms.hpp"
#include "ondara_sidecar/text_ai/textai_shared.hpp"

namespace ondara::sidecar::textai_script_split {

using Json = nlohmann::ordered_json;

extern const char* const kSystemMessage;

// The result map {schema_version, source, speakers, blocks}; OndaraError "empty_script",
// "speech_script_llm_failed" (a chat failure), or the answer's reading failures.
Json analyze_speech_script(const textai_forms::SpeechScriptAnalysisRequest& request,
                           const textai_shared::ChatFunction& chat);
// The same with the chat function installed for this task (textai_shared::task_slots).
Json analyze_speech_script(const textai_forms::SpeechScriptAnalysisRequest& request);

std::string speech_script_analysis_prompt(std::string_view text,
                                          const std::optional<std::string>& language);
// "Chinese", "English" or "the source script language".
std::string speech_script_display_language(std::string_view language_hint);

Json normalize_speech_script_analysis(const Json& payload);
// Trimmed, case-folded, white-space runs joined by one space.
std::string normalize_speech_script_speaker_name(std::string_view value);

}  // namespace ondara::sidecar::textai_script_split
