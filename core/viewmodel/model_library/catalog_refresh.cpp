// The model catalogue refresh of the view model and the end of the start-up warm-up.
#include <QPointer>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/model_library/model_library_workspaces.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

using Metadata = RuntimeDiagnosticsLogger::Metadata;

// Loads the model lists and the voices from the engine and writes them into the shared display
// state. A refresh takes a number when it starts, and its lists are applied only if no
// later-started refresh has applied its own. Recent downloads are reconciled after the lists are
// in place, because they are read from them. A counter keeps the refreshing flag set across
// overlapping refreshes, so a refresh has to end through finishRefresh while the view model lives.
// Failures are sorted and logged in one handler, which also decides whether the user sees them.
QString flagText(bool flag) { return flag ? QStringLiteral("true") : QStringLiteral("false"); }

SidecarUserError modelListFailed() {
  return SidecarUserError(QStringLiteral("model_list_failed"),
                          QStringLiteral("Could not load Ondara models."),
                          QStringLiteral("Check that the vezuv evezir is running, then refresh "
                                         "models."),
                          std::nullopt);
}

// Counts variants, not entries: a model with two ended variants and one still processing adds 2.
int terminalDownloadCount(const QList<ModelLibraryEntry>& entries) {
  int count = 0;
  for (const ModelLibraryEntry& entry : entries) {
    for (const ModelVariant& variant : entry.variants) {
      if (isTerminalDownload(variant.download)) ++count;
    }
  }
  return count;
}

}  // namespace

// Looks at an entry's own download as well as its variants', since either can carry the active
// state. A paused or queued download is enough to make the next refresh quiet.
bool ModelLibraryWorkspaceModel::hasActiveModelDownloads() const {
  for (const ModelLibraryEntry& entry : modelLibraryEntries()) {
    if (isActiveDownload(entry.download)) return true;
    for (const ModelVariant& variant : entry.variants) {
      if (isActiveDownload(variant.download)) return true;
    }
  }
  return false;
}

void AppViewModelBase::clearErrorMessage() {
  changeState([](SidecarDisplayState& state) {
    state.errorMessage.reset();
    state.suggestion.reset();
  });
}

void ModelLibraryWorkspaceModel::handleRefreshFailure(std::exception_ptr failure, bool quiet) {
  std::optional<SidecarUserError> published;
  try {
    std::rethrow_exception(failure);
  } catch (const SidecarUserError& error) {
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("sidecar.models.refresh_failed"),
        {{QStringLiteral("code"), error.code},
         {QStringLiteral("message"), error.message},
         {QStringLiteral("request_id"), error.requestID.value_or(QStringLiteral("-"))}});
    published = error;
  } catch (const TaskCancelled&) {
    // A cancelled refresh logs and publishes nothing.
  } catch (const std::exception& error) {
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("sidecar.models.refresh_failed"),
        {{QStringLiteral("code"), QStringLiteral("unexpected_error")},
         {QStringLiteral("message"), QString::fromUtf8(error.what())}});
    published = modelListFailed();
  } catch (...) {
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("sidecar.models.refresh_failed"),
        {{QStringLiteral("code"), QStringLiteral("unexpected_error")},
         {QStringLiteral("message"), QStringLiteral("Unknown error")}});
    published = modelListFailed();
  }
  // A quiet failure also removes a message left from before, and the log is then the only trace of
  // it. Otherwise the error is applied with the phase as it stands.
  if (quiet) {
    clearErrorMessage();
  } else if (published) {
    applyError(*published, state_.phase);
  }
}

QCoro::Task<bool> ModelLibraryWorkspaceModel::refreshModels(bool silenceErrors,
                                                            bool includeSupplementalData) {
  // `self` becomes empty when the view model is destroyed during a wait. A check follows each
  // co_await below before members are touched again.
  ViewModelPointer<ModelLibraryWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  // Read once, before the first wait: a download active now keeps the whole refresh quiet, even if
  // it ends while the lists load.
  const bool quiet = silenceErrors || hasActiveModelDownloads();
  // The number follows the order of starting, not of finishing. If refresh 2 ends before refresh
  // 1, it sets the applied number to 2; refresh 1 then finds 1 > 2 false and leaves the newer
  // lists alone.
  const quint64 generation = ++refreshGeneration_;
  ++refreshesRunning_;
  changeState([](SidecarDisplayState& state) { state.isRefreshingModelCatalog = true; });

  ModelCatalog catalog;
  QList<VoiceAsset> voices;
  std::exception_ptr failure;
  try {
    // Awaited by name: GCC 12 destroys an awaiting expression's temporaries twice on a throw.
    auto models = sidecar->fetchAllModels();
    catalog = co_await models;
    if (self) {
      auto voiceList = sidecar->fetchVoices();
      voices = co_await voiceList;
    }
  } catch (...) {
    // Only stored here: the view model may be gone by now, and handling the failure touches its
    // state, so that waits for the check below.
    failure = std::current_exception();
  }
  if (!self) co_return false;
  if (failure) {
    // finishRefresh has to run on this path too, or the counter would stay above zero and the
    // refreshing flag would remain set.
    handleRefreshFailure(failure, quiet);
    finishRefresh();
    co_return false;
  }

  // Lists older than the ones a later-started refresh already applied stay unapplied; the
  // refresh still succeeds, as the catalogue shown is loaded, and its log counts what is shown.
  const bool applies = generation > appliedRefreshGeneration_;
  if (applies) {
    appliedRefreshGeneration_ = generation;
    viewModelPart<SpeechWorkspaceModel>(viewModel()).applyModels(catalog.speechModels);
    viewModelPart<SpeechWorkspaceModel>(viewModel()).applyVoiceAssets(voices);
    viewModelPart<ModelLibraryTranscriptionWorkspace>(viewModel())
        .applyTranscriptionModels(catalog.transcriptionModels);
    changeState([&](SidecarDisplayState& state) {
      state.alignerModels = catalog.alignerModels;
      state.hasLoadedModelCatalog = true;
    });
  }
  if (includeSupplementalData) {
    auto installs = refreshRuntimeInstallJobs(true);
    co_await installs;
    if (!self) co_return false;
    auto history = viewModelPart<HistoryWorkspaceModel>(viewModel()).refreshOperationHistory(true);
    co_await history;
    if (!self) co_return false;
  }
  // Comes after the new lists are in the state, because ended downloads are collected from them,
  // and before the log, which counts the result.
  reconcileRecentModelDownloadsFromModelState();
  RuntimeDiagnosticsLogger::logAppEvent(
      QStringLiteral("sidecar.models.refresh_completed"),
      {{QStringLiteral("silence_errors"), flagText(quiet)},
       {QStringLiteral("include_supplemental_data"), flagText(includeSupplementalData)},
       {QStringLiteral("tts_count"),
        QString::number(applies ? catalog.speechModels.size() : state_.models.size())},
       {QStringLiteral("stt_count"), QString::number(applies ? catalog.transcriptionModels.size()
                                                             : state_.transcriptionModels.size())},
       {QStringLiteral("aligner_count"),
        QString::number(applies ? catalog.alignerModels.size() : state_.alignerModels.size())},
       {QStringLiteral("voice_count"),
        QString::number(applies ? voices.size() : state_.voiceAssets.size())},
       {QStringLiteral("recent_download_count"),
        QString::number(state_.recentModelDownloads.size())},
       {QStringLiteral("terminal_download_count"),
        QString::number(terminalDownloadCount(modelLibraryEntries()))}});
  viewModelPart<ModelLibraryTranscriptionWorkspace>(viewModel()).normalizeLibrarySelection();
  clearErrorMessage();
  finishRefresh();
  co_return true;
}

// The flag stays set until the last of overlapping refreshes ends, not the first: the catalogue is
// still being loaded while one runs.
void ModelLibraryWorkspaceModel::finishRefresh() {
  // Takes back the one this refresh added at its start. With two running, the first to end brings
  // the count from 2 to 1 and leaves the flag; the second reaches 0 and clears it.
  --refreshesRunning_;
  if (refreshesRunning_ > 0) return;
  changeState([](SidecarDisplayState& state) { state.isRefreshingModelCatalog = false; });
}

// The counts come from the state at this moment, so they can still be zero if no refresh has
// applied its lists yet.
void ModelLibraryWorkspaceModel::setStartupWarmupCompleted(bool ready) {
  publishStartupWarmupCompleted(ready);
  RuntimeDiagnosticsLogger::logAppEvent(
      QStringLiteral("sidecar.startup_warmup.completed"),
      {{QStringLiteral("ready_for_workspace"), flagText(ready)},
       {QStringLiteral("has_loaded_model_catalog"), flagText(state_.hasLoadedModelCatalog)},
       {QStringLiteral("tts_count"), QString::number(state_.models.size())},
       {QStringLiteral("stt_count"), QString::number(state_.transcriptionModels.size())},
       {QStringLiteral("aligner_count"), QString::number(state_.alignerModels.size())}});
}

}  // namespace ondara::core
