#pragma once
// OmniVoice voice descriptions: the fixed attribute vocabulary and the normaliser that checks a
// description against it and writes the one form the model receives.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ondara::sidecar::adapters::omnivoice_cues {

// (English label, Chinese label) entries of one category, in order.
using AttributeEntries = std::vector<std::pair<std::string, std::string>>;
// Categories in order: gender, age, pitch, style, accent, dialect.
using AttributeGroups = std::vector<std::pair<std::string, AttributeEntries>>;

// The vocabulary, built once.
const AttributeGroups& attribute_groups();

// The description `value` with known attributes only, one per category, in the order given,
// written in Chinese or English (see the cpp) and joined by that language's separator; the text
// "None" for an absent or blank description. Throws OndaraError "omnivoice_cues_unsupported".
std::string normalize_instructions(const std::optional<std::string>& value, std::string_view text);

}  // namespace ondara::sidecar::adapters::omnivoice_cues
