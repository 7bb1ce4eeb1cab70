#pragma once
// The languages each model family declares, as the speech and transcription choosers offer them.
// Families without a fixed list here use the languages the engine reports for the model.

#include <QList>
#include <QString>
#include <optional>

namespace ondara::core::ModelLanguageCatalog {

// The fixed lists of the model families, as each family names its languages (English names or
// codes).
const QList<QString>& qwen3Languages();
const QList<QString>& chatterboxTurboLanguages();
const QList<QString>& chatterboxMultilingualLanguages();
const QList<QString>& kokoroLanguages();
const QList<QString>& voxcpmLanguages();
const QList<QString>& qwen3ASRLanguages();
const QList<QString>& whisperLanguages();

// The family's fixed list by exact model ID (the three Qwen3-TTS models, the two Chatterbox
// models, Kokoro, VoxCPM, OmniVoice ("auto", "600+"), Qwen3-ASR and Whisper), else `fallback`
// unchanged.
QList<QString> declaredLanguages(const QString& modelID, const QList<QString>& fallback);

// The display name of the declared language, without "auto" and "600+", that is English, else of
// the first; none when no explicit language is left.
std::optional<QString> firstExplicitLanguage(const QString& modelID,
                                             const QList<QString>& declaredLanguages);

// True for an empty language, a model without declared languages or with "600+", or a declared
// language that matches.
bool supportsLanguage(const QString& language, const QString& modelID,
                      const QList<QString>& declaredLanguages);

}  // namespace ondara::core::ModelLanguageCatalog
