#pragma once
// Language and name rules shared by voice design and voice cloning: which language a new-voice
// workspace takes, which languages voice design serves and with which origin model, the fallback
// voice names, and the languages a new voice is tagged with. Stateless.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace ondara::core {

// The origin models of voice design.
inline const QString kQwen3VoiceDesignModelID = QStringLiteral("qwen3-tts-voice-design");
inline const QString kVoxCPMModelID = QStringLiteral("voxcpm");
inline const QString kOmniVoiceModelID = QStringLiteral("omnivoice");

// The 37 further language names voice design serves, in the order they are tried.
const QList<QString>& voiceDesignExtraLanguageNames();

// Whether some origin model can design a voice in `language`.
bool isVoiceDesignLanguage(const QString& language);
// "omnivoice" accepts every language; "voxcpm" its catalogue list; any other origin the
// "qwen3-tts-voice-design" list.
bool voiceDesignOriginSupportsLanguage(const QString& modelID, const QString& language);
// "qwen3-tts-voice-design" when its list holds the language, else "voxcpm" when its list does,
// else "omnivoice".
QString voiceDesignOrigin(const QString& language);

// The language a workspace takes: a usable target as it stands, else the current language when
// the predicate accepts it, else `defaultLanguageName` (the interface language's English name)
// when usable, else the design model's first explicit language, else "English".
QString resolvedVoiceLanguage(const std::optional<QString>& target, const QString& current,
                              const std::function<bool(const QString&)>& supportsLanguage,
                              const QString& defaultLanguageName);

// A name from the language's fixed pools (female pool only for exactly "Female"), picked by the
// sum of the seed's scalar values.
QString fallbackVoiceName(const QString& language, const QString& gender, const QString& seedText);

// The trimmed language unless it is empty or "Automatic"; then ["Chinese"] when the text holds an
// ideograph, else ["English"].
QList<QString> voiceLanguages(const QString& language, const QString& text);

}  // namespace ondara::core
