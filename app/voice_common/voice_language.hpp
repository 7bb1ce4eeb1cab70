#pragma once
// Voice languages as the voice screens show them: free text, mostly English language names,
// sometimes codes, and "auto" for the automatic choice. Whether a voice-capable model knows the
// language, the text key of its label and its flag.

#include <QString>
#include <optional>

namespace ondara::app {

// True for no value, a blank value, "auto" (any case, blanks around), and any language that the
// Qwen3, VoxCPM or OmniVoice lists name.
bool isKnownVoiceLanguage(const std::optional<QString>& language);
// "voices.language.automatic" for "auto"; otherwise "voices.language." and the lower-cased
// English display name ("zh" and "Chinese" both give "voices.language.chinese"). Not looked up.
QString voiceLanguageLocalizationKey(const QString& language);
// The globe for "auto"; otherwise the OmniVoice flag of the display name, else its metadata flag;
// as shownLanguageFlag gives it (the language's code where no emoji font draws flags).
QString voiceLanguageFlag(const QString& language);
// The label: the text of voiceLanguageLocalizationKey of the display name when one exists, else
// the display name.
QString voiceLanguageDisplayLabel(const QString& language);

}  // namespace ondara::app
