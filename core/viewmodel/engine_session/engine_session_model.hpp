#pragma once
// The local engine's start, stop, health and start-up; one part of the
// application view model (app_view_model.hpp).

#include "core/api/engine_status.hpp"
#include "core/api/errors.hpp"
#include "core/api/storage_records.hpp"
#include "core/engine_control/sidecar_process_controller.hpp"
#include "core/viewmodel/app_view_model_base.hpp"

namespace ondara::core {

class EngineSessionModel : public virtual AppViewModelBase {
 public:
  // -- Engine lifecycle --
  QCoro::Task<void> startSidecar();
  QCoro::Task<void> stopSidecar(bool stopConnectedService);
  QCoro::Task<void> restartSidecarWithCurrentSettings();
  QCoro::Task<void> takeOverAndRestartSidecarWithCurrentSettings();
  QCoro::Task<void> refreshHealth();
  void handleOwnedSidecarExit(qint32 pid, SidecarTerminationReason reason,
                              qint32 terminationStatus);
  QCoro::Task<void> checkResidualSidecarOnStartup();
  void cleanupResidualSidecar();
  // The interface-text key of the current phase ("startup.status.pill.*").
  QString statusTitle() const;
  // Blocking: ends the tracked engine on the application's way out.
  void terminateSidecarSync();
  void cancelExport();

  // -- Start-up --
  // Removes stale recordings and records a leftover engine process, if any.
  QCoro::Task<void> performInitialStartupPreparation();

  // -- Speech-generation settings and workspace languages --
  QCoro::Task<std::optional<SpeechDefaultsResponse>> fetchSpeechDefaults();
  QCoro::Task<std::optional<SpeechDefaultsResponse>> updateSpeechDefaults(
      qint64 autoSegmentMaxChunkCharacters, qint64 autoSegmentCrossfadeMilliseconds,
      bool autoSegmentNormalizeAudio);
  void refreshWorkspaceLanguageDefaults();

 private:
  // Steps 2 to 5 of a start; startSidecar coalesces and keeps isStartingSidecar.
  QCoro::Task<void> runStart();
  QCoro::Task<bool> prepareLocalEngineIfNeeded();
  // The error an installer failure is published as.
  static SidecarUserError bootstrapFailure(std::exception_ptr failure);
  void showFreshBootstrapAttempt();
  void publishStartResult(const SidecarStartResult& result);
  // Forgets the warmed models and the engine's health after a stop or a take-over.
  void forgetEngineSession();
  void beginPostStartLoading();
  QCoro::Task<void> runPostStartLoading(quint64 generation);
  QCoro::Task<void> loadStartupCatalog(quint64 generation);
  QCoro::Task<void> recheckHealthAfterOwnedExit();
  // Counts starts; a post-start loading of an older start publishes no outcome.
  quint64 startGeneration_ = 0;
};

}  // namespace ondara::core
