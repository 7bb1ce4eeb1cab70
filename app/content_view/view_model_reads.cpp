/*
 * Binds the actions that the window's parts call to one view model. ViewModelActions::of puts a
 * copy of a ViewModelPointer in every closure, and each closure tests it before use: with the
 * pointer empty, commands do nothing, queries answer false or none, and asynchronous actions
 * return a task without work. Callers therefore need no check of their own for a view model that
 * is gone.
 */
#include "app/content_view/view_model_reads.hpp"

#include <QDir>
#include <QPointer>

#include "app/ui_kit/omnivoice_languages.hpp"
#include "core/diagnostics/diagnostics_log.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "core/viewmodel/view_model_pointer.hpp"

namespace ondara::app {
namespace {

// Gives the conditional expressions below a task of the same type, so a caller can await or detach
// the result even with no view model.
QCoro::Task<void> nothingToDo() { co_return; }

}  // namespace

ViewModelActions ViewModelActions::of(core::AppViewModel& viewModel) {
  ViewModelActions actions;
  // Captured by value below; a captured reference to viewModel would dangle once the view model is
  // destroyed.
  core::ViewModelPointer<core::AppViewModel> model(&viewModel);
  actions.openDiagnosticsLogs = [model] {
    if (!model) return;
    // The file browser cannot open a folder that no log line has made yet.
    QDir().mkpath(core::RuntimeDiagnosticsLogger::logsDirectoryPath());
    model->openDiagnosticsLogs();
  };
  actions.useVoiceAssetInSpeechAutomatically = [model](QString voiceAssetID) {
    return model ? model->useVoiceAssetInSpeechAutomatically(std::move(voiceAssetID))
                 : nothingToDo();
  };
  actions.hasVoiceDesignDraftContent = [model] {
    return model && model->hasVoiceDesignDraftContent();
  };
  actions.resetVoiceDesignDraftState = [model] {
    if (model) model->resetVoiceDesignDraftState();
  };
  actions.prepareVoiceDesignForTargetLanguage = [model](std::optional<QString> language) {
    if (model) model->prepareVoiceDesignForTargetLanguage(language);
  };
  actions.prepareVoiceCloneForTargetLanguage = [model](std::optional<QString> language) {
    if (model) model->prepareVoiceCloneForTargetLanguage(language, isOmniVoiceCatalogLanguage);
  };
  actions.resolvedCurrentModeSpeechLanguage = [model]() -> std::optional<QString> {
    if (!model) return std::nullopt;
    return model->resolvedSpeechLanguageSelection(model->selectedModel(),
                                                  core::SpeechLanguageScope::currentMode);
  };
  actions.installRuntimeCapability = [model](QString capabilityID) {
    return model ? model->installRuntimeCapability(std::move(capabilityID), std::nullopt)
                 : nothingToDo();
  };
  actions.stopVoiceCloneRecording = [model] {
    return model ? model->stopVoiceCloneRecording() : nothingToDo();
  };
  actions.selectVoiceSwapVoiceAsset = [model](QString voiceAssetID) {
    if (model) model->selectVoiceSwapVoiceAsset(voiceAssetID);
  };
  actions.setSpeechScriptSpeakerVoiceAsset = [model](QString speakerID, QString voiceAssetID) {
    if (model) model->setSpeechScriptSpeakerVoiceAsset(speakerID, voiceAssetID);
  };
  actions.runScheduledAuditRetentionIfDue = [model] {
    return model ? model->runScheduledAuditRetentionIfDue(true) : nothingToDo();
  };
  // Matches what MissingModelFacts means by a running install: a paused job still counts, as do
  // queued and processing ones. Another status, or no job at all, gives false, so an install that
  // ended no longer holds the alert back.
  actions.isRuntimeInstallRunning = [model](const QString& capabilityID) {
    if (!model) return false;
    const auto job = model->runtimeInstallJob(capabilityID);
    return job && (job->status == core::JobStatus::queued ||
                   job->status == core::JobStatus::processing ||
                   job->status == core::JobStatus::paused);
  };
  return actions;
}

}  // namespace ondara::app
