#pragma once
// The speech workspace's two output languages (single text and script), read and written per
// scope, and the small language rules of the speech models and voices.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/api/model_catalog.hpp"
#include "core/api/voice_records.hpp"

namespace ondara::core {

struct SidecarDisplayState;

// Which speech language a rule is about: the one the workspace shows now, the single-text one or
// the script one.
enum class SpeechLanguageScope { currentMode, single, script };

// The view model's resolution of the effective speech language of a model for a scope, without a
// preferred voice.
using SpeechLanguageResolver =
    std::function<std::optional<QString>(const TTSModelOption& model, SpeechLanguageScope scope)>;

// The stored language of the scope; with "omnivoice" selected a stored "600+" reads as none.
std::optional<QString> rawSpeechLanguageSelection(const SidecarDisplayState& state,
                                                  SpeechLanguageScope scope);
// Stores `language` as given into the scope's field.
void setRawSpeechLanguageSelection(SidecarDisplayState& state,
                                   const std::optional<QString>& language,
                                   SpeechLanguageScope scope);
// The resolved language of `model`, or of the selected speech model when null; none without
// either.
std::optional<QString> normalizedSpeechLanguage(const SidecarDisplayState& state,
                                                const TTSModelOption* model,
                                                SpeechLanguageScope scope,
                                                const SpeechLanguageResolver& resolve);
// True exactly for "omnivoice".
bool modelAllowsAutomaticSpeechLanguage(const std::optional<QString>& modelID);
bool modelSupportsLanguage(const QString& language, const TTSModelOption& model);
// The asset's primary language when not empty (untrimmed), else its first language; none
// without an asset.
std::optional<QString> voiceAssetPrimaryLanguage(const VoiceAsset* asset);
// "Chinese" for Kokoro voices "zf_"/"zm_", "English" for "af_", "am_", "bf_", "bm_".
std::optional<QString> kokoroVoiceLanguage(const std::optional<QString>& voiceID);

// The view model's forms of the language-table rules; same results.
std::optional<QString> canonicalLanguageSelection(const std::optional<QString>& selection,
                                                  const QList<QString>& supportedLanguages);
QString normalizedLanguageKey(const QString& language);
QString languageDisplayName(const QString& language);
QString languageFlag(const QString& language);
bool languageMatches(const QString& a, const QString& b);

}  // namespace ondara::core
