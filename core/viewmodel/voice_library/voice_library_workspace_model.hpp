#pragma once
// The voice library's actions and the factory voice studio; one part of the
// application view model (app_view_model.hpp).

#include "core/api/voice_records.hpp"
#include "core/support/cancel.hpp"
#include "core/viewmodel/app_view_model_base.hpp"

namespace ondara::core {

class VoiceLibraryWorkspaceModel : public virtual AppViewModelBase {
 public:
  // -- Factory voice studio (core/viewmodel/voice_library/factory_voices.cpp) --
  // Thin forwards to the engine's developer routes: every failure is thrown to the caller and
  // nothing is published. Approve, reject, delete and publish then reload the voice list (a
  // failed reload is the action's failure). Cancelling `cancel` aborts the engine request.
  QCoro::Task<QList<FactoryVoiceStagingRecord>> fetchFactoryVoiceStaging(
      CancelToken cancel = CancelToken::none());
  QCoro::Task<std::pair<QList<FactoryVoiceStagingRecord>, std::optional<QString>>>
  createFactoryVoicePlan(QList<QString> languages, qint64 countPerLanguage,
                         std::optional<QString> engineModelID,
                         CancelToken cancel = CancelToken::none());
  QCoro::Task<FactoryVoiceStagingRecord> createFactoryVoiceStagingRecord(
      FactoryVoiceCreateRequest request, CancelToken cancel = CancelToken::none());
  QCoro::Task<FactoryVoiceStagingRecord> updateFactoryVoiceStagingRecord(
      QString voiceID, FactoryVoiceUpdateRequest request, CancelToken cancel = CancelToken::none());
  QCoro::Task<FactoryVoiceStagingRecord> generateStockVoiceEncoding(
      QString voiceID, CancelToken cancel = CancelToken::none());
  QCoro::Task<FactoryVoiceStagingRecord> approveFactoryVoice(
      QString voiceID, CancelToken cancel = CancelToken::none());
  QCoro::Task<FactoryVoiceStagingRecord> rejectFactoryVoice(
      QString voiceID, CancelToken cancel = CancelToken::none());
  QCoro::Task<FactoryVoiceStagingRecord> deleteFactoryVoiceStagingRecord(
      QString voiceID, CancelToken cancel = CancelToken::none());
  QCoro::Task<QList<PresetVoiceInfo>> fetchPresetVoices(CancelToken cancel = CancelToken::none());
  QCoro::Task<PresetSampleGenerationResult> generatePresetVoiceSamples(
      CancelToken cancel = CancelToken::none());
  QCoro::Task<PresetSampleTextResult> generatePresetSampleText(
      QString voiceID, QString displayName, QString language, QString gender, QString modelID,
      QString description, CancelToken cancel = CancelToken::none());
  QCoro::Task<PresetTextBatchResult> generatePresetSampleTextsBatch(
      CancelToken cancel = CancelToken::none());
  QCoro::Task<PresetSampleEntry> generatePresetVoiceAudioSingle(
      QString voiceID, CancelToken cancel = CancelToken::none());
  QCoro::Task<StockVoiceReleaseResult> publishStockVoicePlanner(
      CancelToken cancel = CancelToken::none());
  // Play/pause of the record's reference audio; nothing without one.
  void playFactoryVoiceStagingSample(const FactoryVoiceStagingRecord& record);
  bool isPlayingFactoryVoiceSample(const FactoryVoiceStagingRecord& record) const;
  // Makes the player let go of `path` when it is the loaded audio file.
  void invalidateAudioArtifact(const QString& path);

  // -- Voice library actions (core/viewmodel/voice_library/voice_library_workspace.cpp) --
  // Trimmed edits (blank style tags dropped), then the list fetched again.
  QCoro::Task<void> updateVoiceAsset(QString voiceID, std::optional<QString> displayName,
                                     std::optional<QString> gender,
                                     std::optional<QList<QString>> styleTags,
                                     std::optional<QString> language);
  // Deletes, fetches the list again and repairs the speech selection that named the voice.
  QCoro::Task<void> deleteVoiceAsset(QString voiceID);
  // Plays the voice's stored reference file, else the engine's designed-voice preview, else a
  // short speech sample; an unknown id does nothing.
  QCoro::Task<void> previewVoiceAsset(QString voiceID);
  // Only while the current playback source is that voice's preview and it plays.
  bool isPlayingVoiceAssetPreview(const QString& voiceAssetID) const;
  // Pauses the voice's playing preview, resumes its loaded one, else previews it.
  QCoro::Task<void> toggleVoiceAssetPreview(QString voiceAssetID);
};

}  // namespace ondara::core
