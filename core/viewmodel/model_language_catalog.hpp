#pragma once
// The languages each model family declares, as the speech and transcription choosers offer them.
// Families without a fixed list here use the languages the engine reports for the model.

#include <QList>
#include <QString>
#include <optional>

namespace ondara::core::ModelLanguageCatalog {

// The English names of the languages the Qwen3 speech models and VoxCPM speak.
const QList<QString>& qwen3Languages();
const QList<QString>& voxcpmLanguages();
// The languages the "qwen3-asr" recognition model declares in the engine's catalogue (codes).
const QList<QString>& qwen3ASRLanguages();

// The family's fixed list ("omnivoice": "auto", "600+"; "chatterbox-turbo": "en"), else
// `fallback` unchanged.
QList<QString> declaredLanguages(const QString& modelID, const QList<QString>& fallback);

// Of the declared languages without "auto" and "600+": the one that is English, else the first,
// else none.
std::optional<QString> firstExplicitLanguage(const QString& modelID,
                                             const QList<QString>& declaredLanguages);

// True for an empty language, a model without declared languages or with "600+", or a declared
// language that matches.
bool supportsLanguage(const QString& language, const QString& modelID,
                      const QList<QString>& declaredLanguages);

}  // namespace ondara::core::ModelLanguageCatalog
