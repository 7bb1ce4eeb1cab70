#pragma once
// Voice-name suggestions: a prompt with a random creative seed, the Text AI's reply read
// leniently into cleaned, distinct, non-excluded names, and a fallback name whenever the Text
// AI is not configured, fails or offers nothing usable.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/text_ai/textai_forms.hpp"
#include "ondara_sidecar/text_ai/textai_shared.hpp"

namespace ondara::sidecar::textai_voice_titles {

using Json = nlohmann::ordered_json;

extern const std::string_view kSystemPrompt;
inline constexpr std::string_view kDefaultFallbackName = "Designed Voice";

// {schema_version, source ("llm" or "fallback"), names (one to three)}; never fails for a
// Text AI reason.
Json suggest_voice_name(const textai_forms::VoiceNameSuggestionRequest& request,
                        const textai_shared::ChatFunction& chat,
                        const textai_shared::IsConfiguredFunction& is_configured);
// The same with the dependencies installed for this task (textai_shared::task_slots).
Json suggest_voice_name(const textai_forms::VoiceNameSuggestionRequest& request);

// The user prompt; draws one creative seed.
std::string voice_name_suggestion_prompt(const textai_forms::VoiceNameSuggestionRequest& request,
                                         const std::vector<std::string>& excluded_names);
// The cleaned names of the reply, in reply order, distinct by case folding, none excluded.
std::vector<std::string> parse_voice_name_suggestions(
    std::string_view reply, const std::vector<std::string>& excluded_names = {});
// Cleaned, blanks dropped, case-folded repeats dropped (first kept).
std::vector<std::string> normalized_excluded_voice_names(const std::vector<std::string>& names);
// Quotes, list numbering and edge punctuation removed, white space collapsed, at most four
// words (unless CJK) and 48 characters; possibly empty.
std::string clean_voice_name(std::string_view name);

// The seed tables: the Chinese one for the languages that select it, else the English one.
const std::vector<std::string_view>& creative_seeds(std::string_view language);

}  // namespace ondara::sidecar::textai_voice_titles
