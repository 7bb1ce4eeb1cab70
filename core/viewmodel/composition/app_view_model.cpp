/*
 * Assembles the application's view model from its workspace parts, publishes the shared members
 * and connects the services they run on. The base constructor builds the services from the
 * environment; the AppViewModel constructor then fills the display state and hooks up application
 * quit, playback and the engine's exit. State edits go through changeState(), which announces the
 * change, applies it, drops derived data and then signals the new value; the other setters keep
 * the same before-and-after order. Playback values flow from the service into the display and
 * session objects, and viewModelPart() lets code that holds an AppViewModel reach one part of it.
 */
#include "core/viewmodel/composition/app_view_model.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <utility>

#include "core/platform/app_folders.hpp"
#include "core/playback/decoded_media_cache.hpp"
#include "core/viewmodel/audiobook/audiobook_workspace_model.hpp"
#include "core/viewmodel/initial_state.hpp"
#include "core/viewmodel/published.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {

// Gives each request a fresh random id, so two requests for the same item and times can still be
// told apart.
TranscribeMediaPreviewPlaybackRequest::TranscribeMediaPreviewPlaybackRequest(
    QString itemID, double startTime, std::optional<double> endTime,
    QList<TranscribeMediaPreviewPlaybackSegment> segments, std::optional<QString> expectedURLPath)
    : id(QUuid::createUuid()),
      itemID(std::move(itemID)),
      startTime(startTime),
      endTime(endTime),
      segments(std::move(segments)),
      expectedURLPath(std::move(expectedURLPath)) {}

// The parameters are moved into members first, so later initializers must read `environment_` and
// not the emptied `environment`. Members are initialized in the order the class declares them, not
// the order written here, so `environment_` has to be declared before the services that use it.
// The clock is dereferenced unconditionally and must not be null; the waveform cache, export
// locations and clip recorder factory are optional and have fallbacks here.
AppViewModelBase::AppViewModelBase(std::shared_ptr<SidecarManaging> sidecar,
                                   AppSelectionPreferences selectionPreferences,
                                   AppViewModelEnvironment environment, QObject* parent)
    : QObject(parent),
      sidecar_(std::move(sidecar)),
      selectionPreferences_(std::move(selectionPreferences)),
      environment_(std::move(environment)),
      playbackService_(
          audioOutputFromEnvironment(), *environment_.clock,
          environment_.waveformCache ? *environment_.waveformCache : WaveformSampleCache::shared()),
      audioExportService_(
          environment_.audioExportLocations
              ? std::make_shared<AudioExportService>(*environment_.audioExportLocations)
              : std::make_shared<AudioExportService>()),
      audiobookWorkspaceModel_(std::make_unique<AudiobookWorkspaceModel>(
          sharedSession(), std::nullopt, *environment_.clock)),
      voiceCloneRecordingService_(environment_.audioCapture),
      transcriptClipRecordingService_(
          environment_.makeTranscriptClipRecorder
              ? environment_.makeTranscriptClipRecorder()
              : std::make_unique<VoiceCloneRecordingService>(environment_.audioCapture)),
      localEngineBootstrapInstaller_(1.0, 0.003, std::chrono::milliseconds(200),
                                     environment_.bundle) {}

// Defined here, where AudiobookWorkspaceModel is a complete type, because the unique_ptr that owns
// one needs that to delete it.
AppViewModelBase::~AppViewModelBase() = default;

// AppViewModelBase is a virtual base, so this most derived constructor is the one that passes it
// its arguments; any the workspace parts name for it are ignored. All parts therefore share one
// `state_`, one `sidecar_` and one set of services.
AppViewModel::AppViewModel(std::shared_ptr<SidecarManaging> sidecar,
                           AppSelectionPreferences selectionPreferences,
                           AppViewModelEnvironment environment, QObject* parent)
    : AppViewModelBase(std::move(sidecar), std::move(selectionPreferences), std::move(environment),
                       parent) {
  // Runs before `changed` is connected below, so nothing registered here can raise the library
  // revision.
  OndaraSettings::registerDefaults(*environment_.defaults);
  // Assigned directly, without signals: the object is still being built and has no outside
  // subscriber. `sidecar_` is dereferenced here, so a null one is not accepted. The saved
  // selections are laid over this initial state next, so the two lines cannot be swapped.
  state_ = initialDisplayState(sidecar_->baseURL());
  changeState([this](SidecarDisplayState& state) { selectionPreferences_.restore(state); });
  // A setting (the interface language among them) changes what the library shows.
  for (UserDefaults* defaults : {environment_.defaults, &selectionPreferences_.userDefaults()}) {
    // When both pointers name the same defaults object it is connected twice and one change adds
    // two. Treat the revision as a sign that something changed, not as a count of changes.
    connect(defaults, &UserDefaults::changed, this, [this] { ++libraryRevision_; });
  }
  installTerminationObserver();
  subscribeToPlayback();
  installOwnedExitAction();
}

// Releasing the view model cancels the tasks its parts' holders keep: a task's body runs on the
// view model's members and nothing keeps the object alive for it, so a task that went on past the
// release would resume on freed memory. Cancelled, each ends at its next token check.
AppViewModel::~AppViewModel() = default;

// Does nothing when no application object exists yet, so the application must be created before
// the view model for the engine to be stopped on quit.
void AppViewModel::installTerminationObserver() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  ViewModelPointer<AppViewModel> self(&viewModel());
  // The setting is read when the application quits, not when the observer is installed, so a
  // choice changed during the run counts. The stop is a direct call because the event loop is
  // ending at this point and work posted to it might not run.
  terminationObserver_ = connect(app, &QCoreApplication::aboutToQuit, this, [self] {
    if (!self || !OndaraSettings::shouldStopSidecarOnQuit(*self->environment_.defaults)) return;
    self->terminateSidecarSync();
  });
}

// The connections live as long as the view model, their context object, so no handles are kept.
void AppViewModel::subscribeToPlayback() {
  // subscribe() delivers the current value at once, so these handlers already run during
  // construction and may only touch members that exist by then.
  PlaybackService* service = &playbackService_;
  subscribe(service, &PlaybackService::playbackProgress, &PlaybackService::playbackProgressChanged,
            this, [this](double progress) { playbackDisplay_.setProgress(progress); });
  subscribe(service, &PlaybackService::currentPlaybackTime,
            &PlaybackService::currentPlaybackTimeChanged, this, [this](double seconds) {
              // The display keeps the raw player time while the segment lookup gets source time:
              // at a tempo of 1.25, 8 s of playback shows as 8 s but marks the segment at 10 s.
              playbackDisplay_.setCurrentTime(seconds);
              // A tempo render plays faster than its source, and the segment ranges are in the
              // source's time: the raw time would mark the wrong segment.
              updatePlayingSpeechSegment(seconds * loadedPlaybackTempo);
            });
  subscribe(service, &PlaybackService::playbackDuration, &PlaybackService::playbackDurationChanged,
            this, [this](double seconds) {
              // Sets the session's duration only when it differs, so a repeated value, such as the
              // first one handed over on subscribing, causes no needless update.
              if (playbackSession_.currentPlaybackDuration() != seconds) {
                playbackSession_.setCurrentPlaybackDuration(seconds);
              }
            });
  subscribe(service, &PlaybackService::isStreamingPlayback,
            &PlaybackService::isStreamingPlaybackChanged, this, [this](bool streaming) {
              // The same guard as for the duration: the session is touched only when streaming
              // really starts or stops.
              if (playbackSession_.isStreamingPlaybackActive() != streaming) {
                playbackSession_.setStreamingPlaybackActive(streaming);
              }
            });
  ViewModelPointer<AppViewModel> self(&viewModel());
  // A plain callback, not a signal connection, so no context object disconnects it; the guarded
  // pointer takes that role. Assigning replaces a callback set earlier.
  playbackService_.onPlaybackFinished = [self] {
    if (self) self->applyPendingSpeechSegmentsResultAfterPlayback();
  };
}

// Takes effect only when the engine manager is a SidecarProcessController; with another
// implementation of SidecarManaging no exit is reported through here.
void AppViewModel::installOwnedExitAction() {
  SidecarProcessController* controller = processController();
  if (!controller) return;
  ViewModelPointer<AppViewModel> self(&viewModel());
  // Only hands the exit over: it copies the three values and posts them, so it touches no view
  // model state on whichever thread it is called.
  controller->onOwnedSidecarExit = [self](qint32 pid, SidecarTerminationReason reason,
                                          qint32 status) {
    QObject* app = QCoreApplication::instance();
    if (!app) return;
    // The call is queued on the application object, so it runs on that object's thread and needs
    // no live view model to be posted. `self` is tested only inside the queued call, because the
    // view model may be released between posting and running. Without an application object the
    // exit is dropped.
    QMetaObject::invokeMethod(
        app,
        [self, pid, reason, status] {
          if (self) self->handleOwnedSidecarExit(pid, reason, status);
        },
        Qt::QueuedConnection);
  };
}

// -- Published members ---------------------------------------------------------------------------

void AppViewModelBase::changeState(const std::function<void(SidecarDisplayState&)>& change,
                                   bool keepsModelRefs) {
  // The order matters. Listeners hear objectWillChange() while the old state still stands, and by
  // the time stateChanged() is sent the model reference index is reset and the revision raised, so
  // a handler that reads either gets nothing stale. Pass `keepsModelRefs` as true only when the
  // change leaves the model references alone, or the old index will go on answering for the new
  // state. Both signals are sent even when `change` alters nothing.
  Q_EMIT objectWillChange();
  change(state_);
  if (!keepsModelRefs) modelRefIndex_.reset();
  ++libraryRevision_;
  Q_EMIT stateChanged(state_);
}

// Replaces the whole state in one change. The lambda moves from a captured reference, which works
// because changeState() calls it exactly once and before returning.
void AppViewModelBase::setState(SidecarDisplayState state) {
  changeState([&state](SidecarDisplayState& current) { current = std::move(state); });
}

// The signal carries the member, since the parameter has been moved from by then.
void AppViewModelBase::publishLocalEngineBootstrapStatus(LocalEngineBootstrapStatus status) {
  Q_EMIT objectWillChange();
  localEngineBootstrapStatus_ = std::move(status);
  Q_EMIT localEngineBootstrapStatusChanged(localEngineBootstrapStatus_);
}

void AppViewModelBase::publishStartupWarmupCompleted(bool completed) {
  Q_EMIT objectWillChange();
  startupWarmupCompleted_ = completed;
  Q_EMIT startupWarmupCompletedChanged(completed);
}

void AppViewModelBase::setSpeechDefaults(SpeechDefaultsResponse defaults) {
  Q_EMIT objectWillChange();
  speechDefaults_ = defaults;
  Q_EMIT speechDefaultsChanged(speechDefaults_);
}

void AppViewModelBase::setDiskKeepRules(DiskKeepRulesResponse rules) {
  Q_EMIT objectWillChange();
  diskKeepRules_ = rules;
  Q_EMIT diskKeepRulesChanged(rules);
}

// An empty request clears the current one and is announced like any other value.
void AppViewModelBase::setTranscribeMediaPreviewPlaybackRequest(
    std::optional<TranscribeMediaPreviewPlaybackRequest> request) {
  Q_EMIT objectWillChange();
  transcribeMediaPreviewPlaybackRequest_ = std::move(request);
  Q_EMIT transcribeMediaPreviewPlaybackRequestChanged(transcribeMediaPreviewPlaybackRequest_);
}

// Null when the manager is another implementation. The pointer is borrowed from `sidecar_`, so
// callers must not delete it or keep it past the view model.
SidecarProcessController* AppViewModelBase::processController() const {
  return dynamic_cast<SidecarProcessController*>(sidecar_.get());
}

// The returned context holds a callback bound to this object, so it must be used while the view
// model lives and not stored beyond it.
SpeechVoiceContext SpeechWorkspaceModel::speechVoiceContext() {
  return {state_, speechSelectableVoiceAssetsCache,
          [this](const TTSModelOption& model, SpeechLanguageScope scope) {
            return resolvedSpeechLanguageSelection(model, scope);
          }};
}

// -- Playback
// --------------------------------------------------------------------------------------

QString AppViewModelBase::localizedPlayerTitle(const QString& key, const QString& fallback) const {
  // Without an installed localizer the key is ignored and the fallback is shown as it is.
  return localizePlayerTitle ? localizePlayerTitle(key, fallback) : fallback;
}

// Stops what is playing before the request is published, so a listener that starts the preview on
// the signal does not have its own playback stopped right after. Asking twice for the same range
// publishes two requests with different ids.
void TranscriptionWorkspaceModel::requestTranscribeMediaPreviewPlayback(
    const QString& itemID, double startTime, std::optional<double> endTime,
    const QList<TranscribeMediaPreviewPlaybackSegment>& segments,
    const std::optional<QString>& expectedURLPath) {
  viewModel().stopPlayback();
  setTranscribeMediaPreviewPlaybackRequest(
      TranscribeMediaPreviewPlaybackRequest(itemID, startTime, endTime, segments, expectedURLPath));
}

// -- Start-up
// --------------------------------------------------------------------------------------

QCoro::Task<void> EngineSessionModel::performInitialStartupPreparation() {
  // The clean-up steps run one after another before the first suspension, so they are done before
  // the check for a leftover engine begins.
  viewModel().removeStaleTemporaryRecordings();
  // Media is decoded through ffmpeg into a cache of WAV files (no system decoder on this
  // platform); a run that ended mid-decode leaves partial files, and the cache is kept in bounds.
  removeUnfinishedDecodedMedia();
  // Comes after the removal, so partial files are already gone when the cache is cut to size.
  trimDecodedMediaCache();
  auto check = checkResidualSidecarOnStartup();
  co_await check;
}

// -- Parts --

template <typename Part>
Part& viewModelPart(AppViewModel& viewModel) {
  return viewModel;
}

// The conversion to a base is implicit and checked by the compiler: a type that is not an
// accessible, unambiguous base of AppViewModel does not build.
template <typename Part>
const Part& viewModelPart(const AppViewModel& viewModel) {
  return viewModel;
}

// The templates are defined only in this file, so other files link against the instantiations
// listed here. A new part needs two lines, one for the mutable and one for the const view model;
// without them its users fail at link time.
template AppViewModelBase& viewModelPart<AppViewModelBase>(AppViewModel&);
template EngineSessionModel& viewModelPart<EngineSessionModel>(AppViewModel&);
template SpeechWorkspaceModel& viewModelPart<SpeechWorkspaceModel>(AppViewModel&);
template PlaybackWorkspaceModel& viewModelPart<PlaybackWorkspaceModel>(AppViewModel&);
template VoiceLibraryWorkspaceModel& viewModelPart<VoiceLibraryWorkspaceModel>(AppViewModel&);
template VoiceCloneWorkspaceModel& viewModelPart<VoiceCloneWorkspaceModel>(AppViewModel&);
template VoiceDesignWorkspaceModel& viewModelPart<VoiceDesignWorkspaceModel>(AppViewModel&);
template VoiceSwapWorkspaceModel& viewModelPart<VoiceSwapWorkspaceModel>(AppViewModel&);
template TranscriptionWorkspaceModel& viewModelPart<TranscriptionWorkspaceModel>(AppViewModel&);
template ModelLibraryWorkspaceModel& viewModelPart<ModelLibraryWorkspaceModel>(AppViewModel&);
template HistoryWorkspaceModel& viewModelPart<HistoryWorkspaceModel>(AppViewModel&);
template StorageSettingsWorkspaceModel& viewModelPart<StorageSettingsWorkspaceModel>(AppViewModel&);
template AgentsWorkspaceModel& viewModelPart<AgentsWorkspaceModel>(AppViewModel&);
template const AppViewModelBase& viewModelPart<AppViewModelBase>(const AppViewModel&);
template const EngineSessionModel& viewModelPart<EngineSessionModel>(const AppViewModel&);
template const SpeechWorkspaceModel& viewModelPart<SpeechWorkspaceModel>(const AppViewModel&);
template const PlaybackWorkspaceModel& viewModelPart<PlaybackWorkspaceModel>(const AppViewModel&);
template const VoiceLibraryWorkspaceModel& viewModelPart<VoiceLibraryWorkspaceModel>(
    const AppViewModel&);
template const VoiceCloneWorkspaceModel& viewModelPart<VoiceCloneWorkspaceModel>(
    const AppViewModel&);
template const VoiceDesignWorkspaceModel& viewModelPart<VoiceDesignWorkspaceModel>(
    const AppViewModel&);
template const VoiceSwapWorkspaceModel& viewModelPart<VoiceSwapWorkspaceModel>(const AppViewModel&);
template const TranscriptionWorkspaceModel& viewModelPart<TranscriptionWorkspaceModel>(
    const AppViewModel&);
template const ModelLibraryWorkspaceModel& viewModelPart<ModelLibraryWorkspaceModel>(
    const AppViewModel&);
template const HistoryWorkspaceModel& viewModelPart<HistoryWorkspaceModel>(const AppViewModel&);
template const StorageSettingsWorkspaceModel& viewModelPart<StorageSettingsWorkspaceModel>(
    const AppViewModel&);
template const AgentsWorkspaceModel& viewModelPart<AgentsWorkspaceModel>(const AppViewModel&);

// What one part needs of another, as the part below names it; the other part implements it.
template HistorySpeechWorkspace& viewModelPart<HistorySpeechWorkspace>(AppViewModel&);
// These interfaces let a part call another without including its header. Each must be reachable
// from AppViewModel as one single base, or the conversion above becomes ambiguous.
template PlaybackSpeechWorkspace& viewModelPart<PlaybackSpeechWorkspace>(AppViewModel&);
template ModelLibraryTranscriptionWorkspace& viewModelPart<ModelLibraryTranscriptionWorkspace>(
    AppViewModel&);
template ModelLibraryVoiceSwapWorkspace& viewModelPart<ModelLibraryVoiceSwapWorkspace>(
    AppViewModel&);
template SpeechVoiceSwapWorkspace& viewModelPart<SpeechVoiceSwapWorkspace>(AppViewModel&);
template const HistorySpeechWorkspace& viewModelPart<HistorySpeechWorkspace>(const AppViewModel&);
template const PlaybackSpeechWorkspace& viewModelPart<PlaybackSpeechWorkspace>(const AppViewModel&);
template const ModelLibraryTranscriptionWorkspace&
viewModelPart<ModelLibraryTranscriptionWorkspace>(const AppViewModel&);
template const ModelLibraryVoiceSwapWorkspace& viewModelPart<ModelLibraryVoiceSwapWorkspace>(
    const AppViewModel&);
template const SpeechVoiceSwapWorkspace& viewModelPart<SpeechVoiceSwapWorkspace>(
    const AppViewModel&);

}  // namespace ondara::core
