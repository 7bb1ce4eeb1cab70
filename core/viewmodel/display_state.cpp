/*
 * Turns the display state's three cleanup switches into an engine request body and into locally
 * preprocessed text, and clears the shown error's text. Both conversions read the same switches,
 * so a switch added to one belongs in the other too, or the two results would follow different
 * settings.
 */
#include "core/viewmodel/display_state.hpp"

#include "core/text/preprocess.hpp"

namespace ondara::core {

SpeechTextCleanupBody SidecarDisplayState::speechTextCleanupConfiguration() const {
  return SpeechTextCleanupBody{.normalizeSpacing = preprocessNormalizeSpacing,
                               .fixAbbreviations = preprocessFixAbbreviations,
                               .stripReferenceNumbers = preprocessStripReferenceNumbers};
}

QString SidecarDisplayState::preprocessed(const QString& text) const {
  return text::preprocessSpeechInput(text,
                                     {.normalizeSpacing = preprocessNormalizeSpacing,
                                      .fixAbbreviations = preprocessFixAbbreviations,
                                      .stripReferenceNumbers = preprocessStripReferenceNumbers});
}

void clearErrorText(SidecarDisplayState& state) {
  state.errorMessage.reset();
  state.suggestion.reset();
}

}  // namespace ondara::core
