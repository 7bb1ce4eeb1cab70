#pragma once
// The sentence offered for reading aloud when a clone's sample is recorded: one per language,
// the same calm sentence in each. Widget-free and stateless.

#include <QString>
#include <optional>

#include "app/voice_clone/logic/voice_clone_rules.hpp"

namespace ondara::app {

// The English language name a clone language stands for: the OmniVoice catalogue's name of it,
// else the language table's, else the trimmed text.
QString readingTextLanguageName(const QString& language);
// The sentence of the language; none for a blank, automatic or unlisted language.
std::optional<QString> suggestedReadingText(const QString& language);
// The text is the sentence of one of the common languages.
bool isSuggestedReadingText(const QString& text);
// The recorded transcript after a change of the clone language: none to leave it as it is (not
// in record mode, or a text of the user's own), else the new language's sentence or "".
std::optional<QString> recordedScriptAfterLanguageChange(VoiceCloneInputMode mode,
                                                         const QString& recordedText,
                                                         const QString& newLanguage);

}  // namespace ondara::app
