// The view model's exports: audio through the format save panel and the export service,
// transcripts and cut media through plain save panels, and showing the playing file.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <cstdio>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/support/atomic_file.hpp"
#include "core/support/concurrent_task.hpp"
#include "core/transcription/local_export.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/playback/playback_speech_workspace.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

// The texts are read as Latin-1, one character per byte, so literals passed here should stay plain
// ASCII; a UTF-8 dash would turn into several characters.
SidecarUserError userError(const char* code, const char* message, const char* suggestion) {
  return SidecarUserError(QString::fromLatin1(code), QString::fromLatin1(message),
                          QString::fromLatin1(suggestion), std::nullopt);
}

const char* const kGenerateAgain = "Generate speech again, then export the new result.";
const char* const kAudioGone = "The generated audio file no longer exists.";

SidecarUserError exportFailed() { return appError(AppErrorEntry::exportFailed); }

// Adds the start of the encoder's output to the general advice, but only for formats other than
// WAV and only when there is output to show.
QString audioExportFailedSuggestion(AudioExportFormat format,
                                    const std::optional<QString>& details) {
  QString suggestion = QStringLiteral("Try a different destination, or switch to WAV export.");
  if (format == AudioExportFormat::wav || !details || details->isEmpty()) return suggestion;
  // The first 160 user-perceived characters.
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, *details);
  // Starts at the full length and is then moved boundary by boundary. With 200 plain letters it
  // ends at 160; with 20 it ends at 20, as the next step finds no boundary and leaves the loop.
  // Counting graphemes keeps the cut from splitting an emoji or a combined letter.
  qsizetype cut = details->size();
  for (int characters = 0; characters < 160; ++characters) {
    if (graphemes.toNextBoundary() < 0) break;
    cut = graphemes.position();
  }
  QString output = details->left(cut);
  // Encoder output may span several lines; the suggestion is kept on one.
  output.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return suggestion + QStringLiteral(" Encoder output: ") + output;
}

// The chosen path with its last extension replaced by the format's.
QString destinationWithExtension(const QString& path, AudioExportFormat format) {
  const QFileInfo info(path);
  const QString name = info.fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // Testing for dot > 0 leaves a name that begins with its only dot whole. With the extension wav,
  // "take.final.mp3" becomes "take.final.wav", "take" becomes "take.wav" and ".take" becomes
  // ".take.wav".
  const QString base = dot > 0 ? name.left(dot) : name;
  return info.absolutePath() + QLatin1Char('/') + base + QLatin1Char('.') + rawValue(format);
}

// Only "text" differs from its extension. An unknown format falls through to json, as "json"
// itself does.
QString transcriptExtension(const QString& format) {
  if (format == QStringLiteral("text")) return QStringLiteral("txt");
  if (format == QStringLiteral("srt")) return QStringLiteral("srt");
  if (format == QStringLiteral("vtt")) return QStringLiteral("vtt");
  return QStringLiteral("json");
}

void writeAtomically(const QString& path, const QByteArray& data) { writeAtomicFile(path, data); }

}  // namespace

// For refusals found before an export task starts. Failures inside a running task go through
// withErrorHandling instead.
void AppViewModelBase::publishExportError(const SidecarUserError& error) {
  applyError(error, state_.phase);
}

// The file's own suffix wins over the media type, so "cut.mov" gives mov whatever type is
// recorded. Without a suffix the two known types are matched exactly, and anything else, including
// no type, gives "media".
QString PlaybackWorkspaceModel::exportFileExtension(const QUrl& url,
                                                    const std::optional<QString>& mediaType) {
  const QString suffix = QFileInfo(url.toLocalFile()).suffix();
  if (!suffix.isEmpty()) return suffix;
  if (mediaType == QStringLiteral("video/mp4")) return QStringLiteral("mp4");
  if (mediaType == QStringLiteral("audio/wav")) return QStringLiteral("wav");
  return QStringLiteral("media");
}

// -- Audio --

void PlaybackWorkspaceModel::runAudioExport(const QString& rawSource,
                                            const QString& defaultBaseName,
                                            std::function<QString()> prepareSource) {
  // Asks for the destination first and does the work in a task afterwards. rawSource serves only
  // the same-file test; the file exported is the one prepareSource returns. Without a presenter
  // nothing happens.
  SavePanelPresenter* presenter = environment_.savePanelPresenter;
  if (!presenter) return;
  SavePanelRequest request;
  request.formats = allAudioExportFormats();
  // Must match the format whose extension was put into the proposed file name, which is the first
  // one.
  request.selectedFormatIndex = 0;
  request.fileName = defaultBaseName + QLatin1Char('.') + rawValue(request.formats.front());
  request.defaultBaseName = defaultBaseName;
  const std::optional<SavePanelChoice> choice = presenter->runSavePanel(request);
  // Cancelling the panel is not an error, so the export ends without a message.
  if (!choice || choice->path.isEmpty()) return;
  const qsizetype index = choice->selectedFormatIndex;
  // The index comes from the panel and is checked before use; -1 or one past the end selects WAV.
  const AudioExportFormat format = index >= 0 && index < request.formats.size()
                                       ? request.formats[index]
                                       : AudioExportFormat::wav;
  // The chosen format decides the extension, not what was typed, so the file name and the encoding
  // agree.
  const QString destination = destinationWithExtension(choice->path, format);
  // Writing onto the source would destroy it.
  if (AudioExportService::isSameFile(rawSource, destination))
    return publishExportError(exportFailed());

  ViewModelPointer<PlaybackWorkspaceModel> self(this);
  // The task keeps its own shared pointer, so the service stays alive during an export even if the
  // model is destroyed.
  std::shared_ptr<AudioExportService> service = audioExportService_;
  // The same holder also runs the transcript and copy exports started by runTextExport and
  // runCopyExport.
  exportTask.start([self, service, destination, format,
                    prepareSource = std::move(prepareSource)](CancelToken) -> QCoro::Task<void> {
    if (!self) co_return;
    // Captures values only and not the model, because its steps continue on worker threads.
    auto operation = [service, destination, format, prepareSource]() -> QCoro::Task<void> {
      QString source;
      try {
        // Preparing may render a whole file at another tempo, so it runs away from the calling
        // thread. prepareSource must therefore not touch the model.
        QCoro::Task<QString> prepare = runConcurrently(prepareSource);
        source = co_await prepare;
      } catch (const AudioPostProcessingError& error) {
        // A missing source needs different advice from a failed render: resetting the speed would
        // not bring the file back.
        if (error.kind() == AudioPostProcessingError::Kind::sourceMissing) {
          throw userError("cached_audio_not_found", kAudioGone, kGenerateAgain);
        }
        throw userError("post_processing_failed",
                        "Ondara could not prepare the speed-adjusted export file.",
                        "Reset speed to 1.0x or generate again.");
      } catch (const SidecarUserError&) {
        // Has to stand before the catch-all, which would otherwise replace a finished user error
        // with the general preparation message.
        throw;
      } catch (...) {
        throw userError("post_processing_failed",
                        "Ondara could not prepare the speed-adjusted export file.",
                        "Reset speed to 1.0x or generate again.");
      }
      try {
        // Built only after preparation has ended, since source is filled in by then; the copies
        // let the worker run without the coroutine's locals.
        auto write = [service, source, destination, format] {
          service->exportAudio(source, destination, format);
        };
        QCoro::Task<void> task = runConcurrently(std::move(write));
        co_await task;
      } catch (const AudioExportError& error) {
        // Turns the service's failure kinds into messages with their own advice. Exceptions of
        // other types pass through to withErrorHandling, which has exportFailed as its fallback.
        switch (error.kind()) {
          case AudioExportError::Kind::ffmpegUnavailable:
            throw userError("audio_export_encoder_unavailable",
                            "Ondara could not find the local encoder needed for MP3 or M4A "
                            "export.",
                            "Rebuild or reinstall Ondara so the bundled encoder is present, or "
                            "export the audio as WAV.");
          case AudioExportError::Kind::sourceMissing:
            throw userError("cached_audio_not_found", kAudioGone,
                            "Generate or convert audio again, then export the new result.");
          case AudioExportError::Kind::exportFailed:
            throw SidecarUserError(
                QStringLiteral("audio_export_failed"),
                QStringLiteral("Ondara could not transcode the selected audio for export."),
                audioExportFailedSuggestion(format, error.details()), std::nullopt);
          case AudioExportError::Kind::sameFile:
            // Passed on unchanged, so it meets the exportFailed fallback, the same entry that the
            // test before the task publishes. That test compared rawSource, while the file
            // exported here may be a tempo render.
            throw;
        }
      }
    };
    auto handled = self->withErrorHandling<void>(operation, AppErrorEntry::exportFailed);
    co_await handled;
  });
}

// Exports the file as it is: the preparation step simply returns the path.
void PlaybackWorkspaceModel::exportAudioFile(const QUrl& source, const QString& defaultBaseName) {
  const QString path = source.toLocalFile();
  runAudioExport(path, defaultBaseName, [path] { return path; });
}

// The file to export for a speech result: its tempo render when its model leaves the tempo to
// the application, the raw file when the render fails for another reason than a missing source.
static std::function<QString()> speechSourcePreparation(const SpeechResult& result,
                                                        bool postProcessed) {
  // The needed values are copied out because the returned function runs later, on a worker thread,
  // when the result passed in may be gone.
  const QString raw = result.audioURL.toLocalFile();
  const std::optional<double> speed = result.generationSpeed;
  const QString modelID = result.modelID;
  return [raw, speed, modelID, postProcessed] {
    // The callers test this before the save panel opens; it is tested again here because the file
    // can disappear while the panel is open.
    if (!QFileInfo(raw).isFile()) {
      throw AudioPostProcessingError(AudioPostProcessingError::Kind::sourceMissing);
    }
    if (!postProcessed) return raw;
    // A result without a recorded speed is treated as normal tempo.
    const double tempo = speed.value_or(1.0);
    try {
      return AudioPostProcessingService().postProcessedAudioURL(raw, tempo);
    } catch (const std::exception& error) {
      // The handler catches std::exception, so the cast is needed to find the one kind that must
      // go on: with the source missing, the raw file is no fallback either.
      const auto* failure = dynamic_cast<const AudioPostProcessingError*>(&error);
      if (failure && failure->kind() == AudioPostProcessingError::Kind::sourceMissing) throw;
      // The fallback is not shown to the user, so the log is where it can be noticed. A tempo of
      // 1.25 is written as "1.250".
      RuntimeDiagnosticsLogger::logAppEvent(
          QStringLiteral("audio.export.postprocess_fallback_to_raw"),
          {{QStringLiteral("source"), raw},
           {QStringLiteral("model"), modelID},
           {QStringLiteral("tempo"), QString::number(tempo, 'f', 3)},
           {QStringLiteral("error"), QString::fromUtf8(error.what())}});
    }
    return raw;
  };
}

// Checks that a result and its file exist before opening the panel, so the user does not pick a
// destination for an export that cannot start.
void PlaybackWorkspaceModel::exportCurrentAudio() {
  if (!state_.lastSpeech) {
    return publishExportError(userError("audio_missing",
                                        "No generated audio is available to export.",
                                        "Generate speech before exporting."));
  }
  if (!QFileInfo(state_.lastSpeech->audioURL.toLocalFile()).isFile()) {
    return publishExportError(userError("cached_audio_not_found", kAudioGone, kGenerateAgain));
  }
  const SpeechResult result = PlaybackSpeechWorkspace::normalizedSpeechResult(*state_.lastSpeech);
  // The artifact ID becomes the proposed file name, with a fixed name when there is none.
  const QString base = state_.lastSpeech->artifact.id.value_or(QStringLiteral("ondara-speech"));
  // Whether the tempo is rendered here is asked now and handed over as a plain bool, so the worker
  // does not need the speech workspace.
  runAudioExport(
      result.audioURL.toLocalFile(), base,
      speechSourcePreparation(result, viewModelPart<PlaybackSpeechWorkspace>(viewModel())
                                          .shouldUseAppPostProcessedTempo(result.modelID)));
}

void PlaybackWorkspaceModel::exportSpeechHistoryEntry(const SpeechHistoryEntry& entry) {
  if (!entry.artifact.path) {
    return publishExportError(userError("audio_missing",
                                        "No generated audio is available to export.",
                                        "Generate speech again before exporting."));
  }
  // A history entry is not a SpeechResult, so one is built from its fields. entry.speed becomes
  // generationSpeed, which speechSourcePreparation later reads as the tempo; the empty values are
  // the speech job ID and the segments.
  const SpeechResult result = PlaybackSpeechWorkspace::normalizedSpeechResult(
      SpeechResult(QUrl::fromLocalFile(*entry.artifact.path), entry.requestID, entry.modelID,
                   entry.voiceID, entry.speed, std::nullopt, entry.artifact, std::nullopt));
  if (!QFileInfo(result.audioURL.toLocalFile()).isFile()) {
    return publishExportError(userError("cached_audio_not_found", kAudioGone, kGenerateAgain));
  }
  // Unlike the current audio, an entry has an ID of its own to fall back on for the file name.
  runAudioExport(
      result.audioURL.toLocalFile(), entry.artifact.id.value_or(entry.id),
      speechSourcePreparation(result, viewModelPart<PlaybackSpeechWorkspace>(viewModel())
                                          .shouldUseAppPostProcessedTempo(result.modelID)));
}

// Converted audio has no tempo step, so the stored file itself is the export source.
void PlaybackWorkspaceModel::exportVoiceSwapHistoryEntry(const VoiceSwapHistoryEntry& entry) {
  if (!QFileInfo(entry.result.audioURL.toLocalFile()).isFile()) {
    return publishExportError(userError("cached_audio_not_found", kAudioGone,
                                        "Run Voice Conversion again, then export the new result."));
  }
  exportAudioFile(entry.result.audioURL, entry.result.artifact.id.value_or(entry.id));
}

// -- Transcripts and cut media --

std::optional<QString> AppViewModelBase::plainSaveDestination(const QString& fileName) {
  // No presenter, a cancelled panel and an empty path all give nullopt, and callers then stop
  // silently. The path is returned as chosen; unlike in audio exports, its extension is not
  // adjusted.
  SavePanelPresenter* presenter = environment_.savePanelPresenter;
  if (!presenter) return std::nullopt;
  SavePanelRequest request;
  request.fileName = fileName;
  const std::optional<SavePanelChoice> choice = presenter->runSavePanel(request);
  if (!choice || choice->path.isEmpty()) return std::nullopt;
  return choice->path;
}

// Asks for a destination, then renders and writes inside the task. The render function is called
// only once a path has been chosen, so cancelling costs no rendering.
void AppViewModelBase::runTextExport(const QString& fileName, AppErrorEntry fallbackError,
                                     std::function<TranscriptExport()> render,
                                     bool publishesRequestID) {
  const std::optional<QString> chosen = plainSaveDestination(fileName);
  if (!chosen) return;
  const QString destination = *chosen;
  ViewModelPointer<AppViewModelBase> self(this);
  // The holder belongs to the playback model, so exports started from other parts of the view
  // model use the same one as audio exports.
  TaskHolder& exportTask = viewModelPart<PlaybackWorkspaceModel>(viewModel()).exportTask;
  exportTask.start([self, destination, fallbackError, publishesRequestID,
                    render = std::move(render)](CancelToken) -> QCoro::Task<void> {
    if (!self) co_return;
    auto operation = [self, destination, render, publishesRequestID]() -> QCoro::Task<void> {
      // Rendering comes before writing, so a render that throws leaves an existing file at the
      // destination untouched.
      const TranscriptExport rendered = render();
      writeAtomically(destination, rendered.data);
      // Reached only when the write did not throw, so the request ID in the state belongs to a
      // transcript that was written.
      if (self && publishesRequestID) {
        self->changeState(
            [&rendered](SidecarDisplayState& state) { state.requestID = rendered.requestID; });
      }
      co_return;
    };
    auto handled = self->withErrorHandling<void>(operation, fallbackError);
    co_await handled;
  });
}

// Copies the file unchanged, for media that is not offered in other formats.
void AppViewModelBase::runCopyExport(const QString& fileName, const QString& source,
                                     AppErrorEntry fallbackError) {
  const std::optional<QString> chosen = plainSaveDestination(fileName);
  if (!chosen) return;
  const QString destination = *chosen;
  // copyReplacingItem replaces what is at the destination, so source and destination must be
  // different files.
  if (AudioExportService::isSameFile(source, destination)) {
    return publishExportError(appError(fallbackError));
  }
  ViewModelPointer<AppViewModelBase> self(this);
  TaskHolder& exportTask = viewModelPart<PlaybackWorkspaceModel>(viewModel()).exportTask;
  exportTask.start([self, source, destination, fallbackError](CancelToken) -> QCoro::Task<void> {
    if (!self) co_return;
    // Holds the two paths only, so the copy does not depend on the model staying alive.
    auto operation = [source, destination]() -> QCoro::Task<void> {
      // On a worker thread: copying a large media file on the main thread would stall the
      // window. Awaited by name: GCC 12 destroys an awaiting expression's temporaries twice.
      QCoro::Task<void> copy = runConcurrently([source, destination] {
        TranscriptExportService::copyReplacingItem(source, destination);
      });
      co_await copy;
    };
    auto handled = self->withErrorHandling<void>(operation, fallbackError);
    co_await handled;
  });
}

// Exports the last transcript, or the caller's edited form of it, under the artifact's ID or a
// fixed name.
void PlaybackWorkspaceModel::exportCurrentTranscript(
    const QString& format, const std::optional<QList<TranscriptSegment>>& editedSegments,
    const std::optional<TranscriptResult>& editedTranscript) {
  if (!state_.lastTranscript) {
    return publishExportError(userError("transcript_missing",
                                        "No transcript is available to export.",
                                        "Transcribe an audio or video file before exporting."));
  }
  // A copy, so a transcript that arrives before the task renders does not change what is exported.
  const TranscriptResult last = *state_.lastTranscript;
  const QString name = last.artifact.id.value_or(QStringLiteral("ondara-transcript")) +
                       QLatin1Char('.') + transcriptExtension(format);
  runTextExport(name, AppErrorEntry::transcriptExportFailed,
                [last, format, editedSegments, editedTranscript] {
                  const QString source = QStringLiteral("current_draft");
                  // JSON can carry a whole transcript, so the edited one is used in full with its
                  // own segments. Other formats ignore editedTranscript: an srt export takes
                  // editedSegments, or the stored segments without them.
                  if (format == QStringLiteral("json") && editedTranscript) {
                    return TranscriptLocalExportFormatter::exportTranscript(
                        *editedTranscript, editedTranscript->segments, format, source, true);
                  }
                  // The last argument is true as soon as edited segments were passed, even an
                  // empty list, because has_value tests presence and not content.
                  return TranscriptLocalExportFormatter::exportTranscript(
                      last, editedSegments.value_or(last.segments), format, source,
                      editedSegments.has_value());
                });
}

void PlaybackWorkspaceModel::exportLastTranscriptCutTranscript(const QString& format) {
  if (!state_.lastTranscriptCutTranscript) {
    return publishExportError(
        userError("cut_transcript_missing", "No cut transcript is available to export.",
                  "Run Cut Media first, then export subtitles from the edited media group."));
  }
  // Copied for the same reason as the current transcript: the state may hold another cut by the
  // time the task renders.
  const TranscriptResult cut = *state_.lastTranscriptCutTranscript;
  // The name is fixed apart from the extension: "text" proposes cut-transcript.txt and "srt"
  // proposes cut-transcript.srt.
  runTextExport(QStringLiteral("cut-transcript.") + transcriptExtension(format),
                AppErrorEntry::cutTranscriptExportFailed, [cut, format] {
                  return TranscriptLocalExportFormatter::exportTranscript(
                      cut, cut.segments, format, QStringLiteral("cut_media_remapped"), true);
                });
}

// Takes one of two routes by media type: audio goes through the format panel and can be
// transcoded, anything else is copied as it is.
void PlaybackWorkspaceModel::exportLastTranscriptCutMedia() {
  if (!state_.lastTranscriptCutMedia) {
    return publishExportError(userError("cut_media_missing", "No cut media is available to export.",
                                        "Run Cut Media first, then export the edited media."));
  }
  const SpeechResult media = *state_.lastTranscriptCutMedia;
  const QString source = media.audioURL.toLocalFile();
  if (!QFileInfo(source).isFile()) {
    return publishExportError(userError("cut_media_not_found",
                                        "The cut media file no longer exists.",
                                        "Run Cut Media again, then export the new result."));
  }
  // Lowering the case lets "Audio/WAV" match as well. A missing type becomes an empty string,
  // which does not match, so such a file is copied.
  if (media.artifact.mediaType.value_or(QString()).toLower().startsWith(QStringLiteral("audio/"))) {
    return exportAudioFile(media.audioURL, media.artifact.id.value_or(QStringLiteral("cut-media")));
  }
  // The proposed extension follows the source because a copy keeps its encoding: a source ending
  // in .mp4 is offered as cut-media.mp4.
  runCopyExport(
      QStringLiteral("cut-media.") + exportFileExtension(media.audioURL, media.artifact.mediaType),
      source, AppErrorEntry::cutMediaExportFailed);
}

// -- Reveal --

void PlaybackWorkspaceModel::revealCurrentArtifact() {
  // Takes the path from the playback session and not from the last speech result, so it reveals
  // what is playing, whichever kind of audio that is.
  const std::optional<QString>& path = playbackSession_.currentPlaybackPath();
  if (!path || path->isEmpty()) {
    return publishExportError(userError(
        "artifact_path_missing", "No audio file path is available for the current playback item.",
        "Play or generate audio again, then try revealing the file."));
  }
  // The path is tested at the moment of the request, since a file can be removed while the session
  // still remembers it.
  if (!QFileInfo::exists(*path)) {
    return publishExportError(userError("artifact_not_found",
                                        "The artifact file no longer exists at the recorded path.",
                                        "Generate speech again to create a fresh artifact."));
  }
  // Without a desktop shell the request ends quietly, as exports do without a save panel.
  if (environment_.desktopShell) environment_.desktopShell->revealFile(*path);
}

}  // namespace ondara::core
