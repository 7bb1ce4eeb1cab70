/*
 * Builds the table of callbacks that carries speech generation, playback and segment regeneration
 * calls to two parts of the view model, the speech part and the playback part. Each callback holds
 * its own copy of a guarded handle and tests it on entry, so the table can be kept and called by
 * panels without their knowing either part. When the handle is null, commands do nothing,
 * questions answer false, and the asynchronous entries finish empty or throw a cancellation. The
 * regeneration entries are separate steps: generate one result, replace the segment with it,
 * persist the replaced set.
 */
#include "app/speech_workspace/speech_workspace_services.hpp"

#include <QPointer>

#include "app/speech_workspace/speech_screen_rules.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/view_model_pointer.hpp"

namespace ondara::app {

SpeechWorkspaceServices SpeechWorkspaceServices::of(core::AppViewModel& viewModel) {
  // The lambdas below capture these handles by value, so none of them refers to a local of this
  // function after it returns.
  core::ViewModelPointer<core::SpeechWorkspaceModel> vm(
      &core::viewModelPart<core::SpeechWorkspaceModel>(viewModel));
  core::ViewModelPointer<core::PlaybackWorkspaceModel> playback(
      &core::viewModelPart<core::PlaybackWorkspaceModel>(viewModel));
  SpeechWorkspaceServices s;
  s.setInputText = [vm](const QString& text) {
    if (vm) vm->setInputText(text);
  };
  s.setSpeechInstructions = [vm](const QString& text) {
    if (vm) vm->setSpeechInstructions(text);
  };
  s.submitCurrentSpeechGenerationToQueue = [vm] {
    if (vm) vm->submitCurrentSpeechGenerationToQueue();
  };
  s.selectedModelIsAvailable = [vm] {
    // The null test comes first and short-circuits, so a missing view model reads as a model that
    // cannot generate.
    return vm && vm->selectedSpeechModelEffectiveStatus() == core::ModelStatus::available;
  };
  s.selectedModelSupportsInstructions = [vm] {
    return vm && vm->selectedModelSupportsInstructions();
  };
  s.playSpeechGeneration = [vm](const core::SpeechResult& result) {
    if (vm) vm->playSpeechGeneration(result);
  };
  s.pausePlayback = [playback] {
    if (playback) playback->pausePlayback();
  };
  // Three facts must hold together: something is playing, its source is a speech generation, and
  // the last speech is the one asked about. Without the source test, an artifact or segment
  // playing while lastSpeech still matches would count as this generation.
  s.isPlayingSpeechGeneration = [playback](const core::SpeechResult& speech) {
    if (!playback) return false;
    const auto& session = playback->playbackSession();
    return session.playbackState().isPlaying() &&
           session.currentPlaybackSource() == core::PlaybackSource::speechGeneration &&
           isSameSpeechGeneration(playback->state().lastSpeech, speech);
  };
  s.isPlayingSpeechSegment = [playback](const core::SpeechSegmentResultItem& item,
                                        const core::SpeechSegmentResult& result) {
    return playback && playback->isPlayingSpeechSegment(item, result);
  };
  s.playSpeechSegment = [playback](const core::SpeechSegmentResultItem& item,
                                   const core::SpeechSegmentResult& result, const QString& title) {
    if (playback) playback->playSpeechSegment(item, result, title);
  };
  s.toggleAudioArtifact = [playback](const QString& path, const QString& title,
                                     bool loadsWaveform) {
    if (playback) playback->toggleAudioArtifact(path, title, loadsWaveform);
  };
  s.isPlayingAudioArtifact = [playback](const QString& path) {
    return playback && playback->isPlayingAudioArtifact(path);
  };
  s.exportCurrentAudio = [playback] {
    if (playback) playback->exportCurrentAudio();
  };
  s.clearCurrentSpeech = [playback] {
    if (playback) playback->clearCurrentSpeech();
  };
  // A QCoro task starts running when it is called, so the captured handle is read during the call
  // itself. Nothing in this or the other asynchronous entries touches a capture after the first
  // suspension.
  s.cancelSpeechGeneration = [vm]() -> QCoro::Task<void> {
    if (vm) co_await vm->cancelSpeechGeneration();
  };
  s.cancelSpeechSegmentsGeneration = [vm]() -> QCoro::Task<void> {
    if (vm) co_await vm->cancelSpeechSegmentsGeneration();
  };
  s.shouldUseDirectSpeechGeneration = [vm](const QString& modelID,
                                           const std::optional<QString>& modelRef) {
    return vm && vm->shouldUseDirectSpeechGeneration(modelID, modelRef);
  };
  s.generateSegmentRegeneration = [vm](core::SpeechGenerationRequestSnapshot request,
                                       core::SpeechTextCleanupBody textCleanup, bool preferDirect,
                                       core::CancelToken token) -> QCoro::Task<core::SpeechResult> {
    // There is no empty SpeechResult to hand back, so a null handle ends the task as a
    // cancellation, which the awaiting caller has to catch.
    if (!vm) throw core::TaskCancelled();
    // These copies live in the coroutine frame until the generation ends, and are passed beside
    // the request they came from.
    const QString input = request.input;
    const auto instructions = request.instructions;
    // Once, without history and without keeping the artifact; no streamed preview.
    // Awaited by name: GCC 12 destroys an awaited temporary twice when it throws.
    QCoro::Task<core::SpeechResult> generation = vm->generateSpeechResult(
        request, input, textCleanup, instructions, preferDirect, false, true, false, token);
    co_return co_await generation;
  };
  s.replaceSpeechSegment = [vm](std::optional<core::SpeechSegmentResult> segments,
                                QString segmentID, core::SpeechResult result,
                                core::SpeechSegmentItemRequestSnapshot request)
      -> QCoro::Task<std::optional<core::SpeechSegmentResult>> {
    // An empty optional is the only sign the caller gets that no replacement took place.
    if (!vm) co_return std::nullopt;
    // The parameters belong to this coroutine, so they can be moved on. The task is named before
    // it is awaited for the same reason as the generation above.
    auto replacement = vm->replaceSpeechSegment(std::move(segments), std::move(segmentID),
                                                std::move(result), std::move(request));
    co_return co_await replacement;
  };
  s.persistSpeechSegmentReplacement = [vm](core::SpeechSegmentResult segments)
      -> QCoro::Task<std::optional<core::SpeechSegmentResult>> {
    if (!vm) co_return std::nullopt;
    auto persisted = vm->persistSpeechSegmentReplacement(std::move(segments));
    co_return co_await persisted;
  };
  return s;
}

}  // namespace ondara::app
