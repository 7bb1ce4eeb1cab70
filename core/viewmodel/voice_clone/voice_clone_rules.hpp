#pragma once
// The rules of voice cloning and of saving reference samples: the application's recordings
// folder and which files in it are its own, the texts derived from a source file, the
// reference-duration rule, the default name of an imported sample, the transcription model the
// transcript autofill uses, and the errors these operations publish. Stateless.

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

#include "core/api/errors.hpp"
#include "core/api/model_catalog.hpp"

namespace ondara::core {

// <caches>/Ondara/voice-clone-recordings (nothing created).
QString voiceCloneRecordingsFolder();
// A new recording's location in `folder`: "voice-clone-<UUID>.wav", or
// "voice-clone-system-audio-<UUID>.wav" for a system-audio capture.
QUrl newVoiceCloneRecordingURL(const QString& folder, bool systemAudio);
// A file named "voice-clone-..." whose real folder is `folder`, whether or not it still exists;
// never a link, and a regular file when it exists.
bool isManagedVoiceCloneRecording(const QUrl& file, const QString& folder);
// A managed recording named "voice-clone-system-audio-...".
bool isManagedSystemAudioRecording(const QUrl& file, const QString& folder);

// "Captured from system audio in Ondara Voice Clone." for a managed system-audio capture,
// "Recorded in Ondara Voice Clone." for another managed recording, else "Imported from <name>.".
QString voiceCloneSourceNote(const QUrl& file, const QString& recordingsFolder);
// "Cloned from " + the trimmed note + "." ; a note beyond 120 characters is cut to 117 and "...".
QString voiceCloneSummary(const QString& sourceNote);

// The reference-duration rule: a readable duration of 5 to 20 seconds passes. The suggestion
// speaks of Voice Clone or, for voice design, of the design sample text.
std::optional<SidecarUserError> referenceVoiceDurationIssue(std::optional<double> duration,
                                                            bool isVoiceClone);

// The file's base name with spaces for underscores; else the first two words of the transcript,
// capitalised; else "Imported Voice".
QString defaultImportedVoiceName(const QUrl& referenceAudioURL, const QString& referenceText);

// The transcription model the transcript autofill uses and its variant reference: the selected
// model first, then the catalogue order; only available models and variants count.
std::optional<std::pair<TranscriptionModelOption, std::optional<QString>>> transcriptionModelChoice(
    const QList<TranscriptionModelOption>& models, const QString& selectedModelID,
    const std::optional<QString>& selectedVariantRef);

enum class VoiceCloneIssue {
  recordingPermissionDenied,
  recordingStopFailed,
  recordingActive,
  referenceTextRequired,
  nameRequired,
  transcriptionModelUnavailable,
  sampleMissing,
  sampleTextRequired,
  sampleAudioMissing,
  importReferenceTextRequired,
};
SidecarUserError voiceCloneError(VoiceCloneIssue issue);

}  // namespace ondara::core
