/*
 * Decides whether a Kokoro request with Chinese script in its text has a matching output language
 * and voice, and returns an error if not. Other models and other texts pass at once. A Japanese
 * language with a Japanese voice passes next; otherwise both language and voice must be Chinese.
 * The voice is judged by its asset's languages, or by its ID prefix when no asset is found.
 */
#include "core/viewmodel/speech/speech_compat.hpp"

#include "core/lang/language_metadata.hpp"

namespace ondara::core {
namespace {

// Exact comparison, so pass keys that went through LanguageMetadata::normalizedKey().
bool isJapaneseKey(const QString& key) {
  return key == QLatin1String("ja") || key == QLatin1String("japanese");
}

bool isChineseKey(const QString& key) {
  return key == QLatin1String("zh") || key == QLatin1String("zh-cn") ||
         key == QLatin1String("chinese");
}

bool startsWithEither(const QString& voiceID, const char* first, const char* second) {
  return voiceID.startsWith(QLatin1String(first)) || voiceID.startsWith(QLatin1String(second));
}

// The asset ID takes precedence; if it matches nothing, the search falls back to a preset with
// this runtime voice ID. The result points into state.voiceAssets and is valid only while that
// list is unchanged.
const VoiceAsset* findVoiceAsset(const SidecarDisplayState& state, const QString& voiceID,
                                 const std::optional<QString>& voiceAssetID) {
  if (voiceAssetID) {
    for (const VoiceAsset& asset : state.voiceAssets) {
      if (asset.id() == *voiceAssetID) return &asset;
    }
  }
  for (const VoiceAsset& asset : state.voiceAssets) {
    if (asset.sourceType() == VoiceSourceType::preset && asset.runtimeVoiceID() == voiceID) {
      return &asset;
    }
  }
  return nullptr;
}

bool isChineseVoice(const SidecarDisplayState& state, const QString& voiceID,
                    const std::optional<QString>& voiceAssetID) {
  const VoiceAsset* asset = findVoiceAsset(state, voiceID, voiceAssetID);
  // The prefix counts only without an asset. Once one is found, its languages decide, even for an
  // ID such as zf_xiaoyi.
  if (!asset) return startsWithEither(voiceID, "zf_", "zm_");
  if (asset->primaryLanguage() &&
      isChineseKey(LanguageMetadata::normalizedKey(*asset->primaryLanguage()))) {
    return true;
  }
  for (const QString& language : asset->languages()) {
    if (isChineseKey(LanguageMetadata::normalizedKey(language))) return true;
  }
  return false;
}

SidecarUserError mismatchError() {
  return SidecarUserError(
      QStringLiteral("kokoro_language_voice_mismatch"),
      QStringLiteral("Kokoro detected Chinese text. Chinese text requires a Chinese output "
                     "language and a Chinese Kokoro preset voice."),
      QStringLiteral("Set Output Language to Chinese and choose a Chinese Kokoro preset voice "
                     "such as zf_xiaoyi."),
      std::nullopt);
}

}  // namespace

std::optional<SidecarUserError> speechCompatibilityError(const SidecarDisplayState& state,
                                                         const QString& input,
                                                         const QString& modelID,
                                                         const QString& voiceID,
                                                         const std::optional<QString>& voiceAssetID,
                                                         const std::optional<QString>& language) {
  if (modelID != QLatin1String("kokoro") || !LanguageMetadata::containsChineseScript(input)) {
    return std::nullopt;
  }
  const QString key = LanguageMetadata::normalizedKey(language.value_or(QString()));
  // Kanji are Han characters, so Japanese text can reach this point. Both parts must hold: key
  // "ja" with voice zf_xiaoyi goes on and is refused below.
  if (isJapaneseKey(key) && startsWithEither(voiceID, "jf_", "jm_")) return std::nullopt;
  const bool chineseVoice = isChineseVoice(state, voiceID, voiceAssetID);
  // A missing language is refused even when the voice is Chinese.
  if (!language) return mismatchError();
  // Key "zh" with zf_xiaoyi and no asset passes; the same key with a jf_ voice and no asset is
  // refused.
  if (isChineseKey(key) && chineseVoice) return std::nullopt;
  return mismatchError();
}

}  // namespace ondara::core
