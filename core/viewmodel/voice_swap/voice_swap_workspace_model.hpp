#pragma once
// The voice conversion workspace: selections, conversions, playback and history; one part of the
// application view model (app_view_model.hpp).

#include <QUrl>

#include "core/api/history_records.hpp"
#include "core/api/model_catalog.hpp"
#include "core/api/voice_records.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/model_library/model_library_workspaces.hpp"
#include "core/viewmodel/speech/speech_voice_swap_workspace.hpp"

namespace ondara::core {

class VoiceSwapWorkspaceModel : public virtual AppViewModelBase,
                                public ModelLibraryVoiceSwapWorkspace,
                                public SpeechVoiceSwapWorkspace {
 public:
  // -- Speech-side selection rules --
  // The selected voice-conversion model among the voice-conversion entries.
  std::optional<TTSModelOption> voiceSwapConversionModel() const override;

  // -- Voice conversion (voice_swap/voice_swap_workspace.cpp, voice_swap_jobs.cpp) --
  // Selections; each but the source ones ends by remembering the selections.
  // The model, its preferred variant, a still usable target and the library entry.
  void selectVoiceSwapModel(const QString& modelID) override;
  // Stored unchecked.
  void selectVoiceSwapModelVariant(const QString& variantRef);
  // Also takes the voice's primary language while the speech language is blank.
  void selectVoiceSwapVoiceAsset(const QString& voiceAssetID);
  void clearVoiceSwapVoiceAssetSelection();
  // Stored untrimmed; never sent to the engine.
  void setVoiceSwapTranscriptionLanguage(const QString& language);
  void setVoiceSwapSpeechLanguage(const QString& language);
  std::optional<QString> normalizedVoiceSwapTranscriptionLanguage() const;
  std::optional<QString> normalizedVoiceSwapSpeechLanguage() const;
  // The shown name is the trimmed name, else the file name, else empty.
  void setSelectedVoiceSwapAudioURL(const std::optional<QUrl>& url,
                                    const std::optional<QString>& displayName);
  // The open panel (audio only); a chosen file becomes the source.
  void chooseAudioForVoiceSwap();
  // Derived values, computed on every read.
  // The conversion entry of selectedVoiceSwapModelID, else the "chatterbox-vc" one.
  std::optional<TTSModelOption> voiceSwapModel() const { return voiceSwapConversionModel(); }
  QList<TTSModelOption> voiceSwapAvailableModels() const;
  // The variant named by the stored ref (no fallback), else the model's preferred one.
  std::optional<ModelVariant> selectedVoiceSwapModelVariant() const;
  QList<ModelVariant> voiceSwapAvailableVariants() const;
  static ModelStatus voiceSwapVariantStatus(const ModelVariant& variant) { return variant.status; }
  std::optional<ModelStatus> selectedVoiceSwapModelVariantStatus() const;
  ModelStatus voiceSwapEffectiveStatus() const;
  // Looks only at the model: the variant's status, else the model's.
  bool voiceSwapIsReady() const;
  std::optional<VoiceAsset> selectedVoiceSwapAsset() const;
  // Voices with a reference file on disk and a reference text, in catalogue order.
  QList<VoiceAsset> voiceSwapAvailableVoiceAssets() const;
  // The selected voice's reference file exists (the reference text is not looked at).
  bool selectedVoiceSwapTargetSupportsWaveformPath() const;
  QString voiceSwapRoutingPreviewText() const;
  // The recent conversions, newest first.
  const QList<VoiceSwapHistoryEntry>& recentVoiceSwapHistory() const;
  // One conversion: checks, upload, wait, result, history, player. Never throws; failures are
  // published (cancellations quietly end the run). A run started while one waits goes on with
  // its own job: the job id names the later job, and the first run to end clears the busy state.
  QCoro::Task<void> convertSelectedAudioToVoice();
  // Asks the engine to cancel the job being waited for; the run ends through its own wait.
  QCoro::Task<void> cancelVoiceSwap();
  const std::optional<QString>& currentVoiceSwapJobID() const { return currentVoiceSwapJobID_; }
  // Playback of the source, the latest result and history entries.
  void previewSelectedVoiceSwapAudio();
  void toggleSelectedVoiceSwapAudioPreview();
  bool isPreviewingSelectedVoiceSwapAudio() const;
  void playLatestVoiceSwapResult();
  void toggleLatestVoiceSwapResultPlayback();
  bool isPlayingLatestVoiceSwapResult() const;
  void toggleVoiceSwapHistoryPlayback(const VoiceSwapHistoryEntry& entry);
  // History reuse and the workspace after history deletions.
  // The entry's model, target and source back into the workspace; nothing is played.
  void selectVoiceSwapHistoryEntry(const VoiceSwapHistoryEntry& entry);
  bool voiceSwapWorkspaceHasActiveSession() const;
  bool deletingVoiceSwapHistoryClearsWorkspace(const QList<QString>& jobIDs) const;
  void pruneVoiceSwapWorkspaceAfterHistoryDeletion(const QList<QString>& jobIDs);
  // Forgets the latest result (and the player's hold on it); selections stay.
  void clearVoiceSwapWorkspaceSession();
  // Start-up: removes leftover temporary recordings and previews; reports nothing.
  void removeStaleTemporaryRecordings();
  // Removes the direct, non-hidden files of `folder` whose name begins with `prefix` and whose
  // extension is exactly `pathExtension`; every failure is passed over.
  static void removeFiles(const QString& folder, const QString& prefix,
                          const QString& pathExtension);

 private:
  // Voice conversion working state: the engine job the running conversion waits for.
  std::optional<QString> currentVoiceSwapJobID_;
};

}  // namespace ondara::core
