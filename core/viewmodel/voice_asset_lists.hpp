#pragma once
// Which voice assets the speech side offers for a speech model: visibility, runtime readiness,
// language fit, order, the cached selectable list, the browse-all list and the voice to select.

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

#include "core/api/model_catalog.hpp"
#include "core/api/voice_records.hpp"
#include "core/viewmodel/speech_language.hpp"
#include "core/viewmodel/voice_model_support.hpp"

namespace ondara::core {

struct SidecarDisplayState;

struct SpeechSelectableVoiceAssetsCacheKey {
  QString modelID;
  // Trimmed and lower-cased, underscores kept; empty without a language.
  QString selectedLanguage;
  qint64 voiceAssetsRevision = 0;

  bool operator==(const SpeechSelectableVoiceAssetsCacheKey&) const = default;
};
size_t qHash(const SpeechSelectableVoiceAssetsCacheKey& key, size_t seed = 0);

// The selectable voice lists per model, language and voice-list revision. The view model holds
// one for its life; only the list applications empty it.
class SpeechVoiceAssetCache {
 public:
  qint64 revision() const { return revision_; }
  SpeechSelectableVoiceAssetsCacheKey key(const QString& modelID,
                                          const std::optional<QString>& language) const;
  const QList<VoiceAsset>* find(const SpeechSelectableVoiceAssetsCacheKey& key) const;
  void store(const SpeechSelectableVoiceAssetsCacheKey& key, QList<VoiceAsset> assets);
  // A new model list: every entry goes, the revision stays.
  void clear();
  // A new voice list: every entry goes and the revision moves on.
  void clearAndAdvanceRevision();

 private:
  QHash<SpeechSelectableVoiceAssetsCacheKey, QList<VoiceAsset>> entries_;
  qint64 revision_ = 0;
};

// What the state-reading rules use of the view model. `resolveLanguage` may change the state
// (it clears a stored "600+" of "omnivoice"); the rules call it before they read lists.
struct SpeechVoiceContext {
  const SidecarDisplayState& state;
  SpeechVoiceAssetCache& cache;
  SpeechLanguageResolver resolveLanguage;
};

// The user's own voices among `assets` (the managed ones): what "your voices" counts everywhere.
qsizetype managedVoiceAssetCount(const QList<VoiceAsset>& assets);
bool voiceAssetIsVisibleForSpeech(const VoiceAsset& asset, const TTSModelOption& model);
bool isVoiceAssetRuntimeReadyForSpeech(const VoiceAsset& asset, const TTSModelOption* model);
bool voiceAssetMatchesSpeechLanguage(const VoiceAsset& asset, const TTSModelOption* model,
                                     const std::optional<QString>& selectedLanguage);
// With `model` null, the selected speech model.
bool voiceAssetMatchesCurrentSpeechLanguage(const SpeechVoiceContext& context,
                                            const VoiceAsset& asset, const TTSModelOption* model);
// With no language given, the current language of the selected speech model.
bool voiceAssetNativeLanguageMatchesSelectedSpeechLanguage(
    const SpeechVoiceContext& context, const VoiceAsset& asset,
    const std::optional<QString>& selectedLanguage);
// Managed before preset; while "qwen3-tts-custom-voice" is selected, native speakers of its
// current language first; then by display name.
bool speechVoiceAssetSort(const SpeechVoiceContext& context, const VoiceAsset& a,
                          const VoiceAsset& b);

// `debugSource` names the asking screen; it never changes a result.
QList<VoiceAsset> speechSelectableVoiceAssets(const SpeechVoiceContext& context,
                                              const TTSModelOption& model,
                                              const std::optional<QString>& selectedLanguage,
                                              const QList<VoiceAsset>& voiceAssets,
                                              const std::optional<QString>& debugSource = {});
// For the model's current language and the state's voice list.
QList<VoiceAsset> speechSelectableVoiceAssets(const SpeechVoiceContext& context,
                                              const TTSModelOption& model,
                                              const std::optional<QString>& debugSource = {});
// Every visible and ready voice of the state for the model, sorted; not cached.
QList<VoiceAsset> speechBrowseAllVoiceAssets(const SpeechVoiceContext& context,
                                             const TTSModelOption& model,
                                             const std::optional<QString>& debugSource = {});
// With `model` null, the selected speech model.
std::optional<QString> speechBrowseAllDefaultLanguageFilterDisplayName(
    const SpeechVoiceContext& context, const TTSModelOption* model);
std::optional<VoiceAsset> resolvePreferredSpeechVoiceAsset(
    const SpeechVoiceContext& context, const TTSModelOption* model,
    const std::optional<QString>& selectedLanguage,
    const std::optional<QString>& currentVoiceAssetID, const std::optional<QString>& currentVoiceID,
    const QList<VoiceAsset>& voiceAssets, const std::optional<QString>& debugSource = {});

}  // namespace ondara::core
