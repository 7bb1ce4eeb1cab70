/*
 * Holds the rules behind Voice Clone that need no view model: naming and recognising recorded
 * takes, wording notes and errors, checking the reference length, and choosing a transcription
 * model. Takes are recognised by file name prefix and real folder, so newVoiceCloneRecordingURL
 * and the isManaged checks must agree on both. The source note depends on those checks, and the
 * summary can be built from such a note. The functions keep no state; they work from their
 * arguments, the file system and fresh UUIDs.
 */
#include "core/viewmodel/voice_clone/voice_clone_rules.hpp"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <cmath>

#include "core/platform/app_folders.hpp"
#include "core/text/long_text_split.hpp"
#include "core/text/optional_text.hpp"
#include "core/text/unicode.hpp"

namespace ondara::core {
namespace {

// Must itself begin with "voice-clone-", since a system audio take also has to pass the general
// check in isManagedVoiceCloneRecording.
const QString kSystemAudioPrefix = QStringLiteral("voice-clone-system-audio-");

// Every word's first letter upper case, the rest lower case.
QString capitalizedWords(const QString& text) {
  QString result;
  bool wordStart = true;
  // Goes by grapheme cluster, so a letter and its combining marks change case together: "hELLO
  // wORLD" becomes "Hello World". Whitespace is kept as it is and starts a new word.
  for (const QString& character : text::graphemeClusters(text)) {
    const bool space = character.trimmed().isEmpty();
    result += space ? character : wordStart ? character.toUpper() : character.toLower();
    wordStart = space;
  }
  return result;
}

}  // namespace

QString voiceCloneRecordingsFolder() {
  // Only builds the path; the folder is not created here.
  return QDir(userCachesFolder()).filePath(QStringLiteral("Ondara/voice-clone-recordings"));
}

// Returns a fresh name such as voice-clone-, an upper-case UUID and .wav, without creating the
// file. The prefix is what later marks the file as a take, so it must not change on one side
// alone.
QUrl newVoiceCloneRecordingURL(const QString& folder, bool systemAudio) {
  const QString prefix = systemAudio ? kSystemAudioPrefix : QStringLiteral("voice-clone-");
  return QUrl::fromLocalFile(
      QDir(folder).filePath(prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                            QStringLiteral(".wav")));
}

bool isManagedVoiceCloneRecording(const QUrl& file, const QString& folder) {
  if (!file.isLocalFile() || folder.isEmpty()) return false;
  const QFileInfo info(file.toLocalFile());
  if (!info.fileName().startsWith(QStringLiteral("voice-clone-"))) return false;
  // Never a link, and when the file is there, a regular file.
  if (info.isSymLink() || (info.exists() && !info.isFile())) return false;
  // The real folder must be ours, not only share its name: a user's own voice-clone-*.wav in
  // some other "voice-clone-recordings" folder, chosen as an upload, would otherwise be deleted
  // after a save as if it were a take.
  const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
  // canonicalFilePath resolves links and gives an empty string for a path that does not exist. The
  // test for an empty parent keeps two missing folders from comparing as equal.
  const QString own = QFileInfo(folder).canonicalFilePath();
  return !parent.isEmpty() && parent == own;
}

bool isManagedSystemAudioRecording(const QUrl& file, const QString& folder) {
  return isManagedVoiceCloneRecording(file, folder) &&
         QFileInfo(file.toLocalFile()).fileName().startsWith(kSystemAudioPrefix);
}

QString voiceCloneSourceNote(const QUrl& file, const QString& recordingsFolder) {
  // Asked first, because a system audio take also passes the general check below and would
  // otherwise be described as an ordinary recording.
  if (isManagedSystemAudioRecording(file, recordingsFolder)) {
    return QStringLiteral("Captured from system audio in Ondara Voice Clone.");
  }
  if (isManagedVoiceCloneRecording(file, recordingsFolder)) {
    return QStringLiteral("Recorded in Ondara Voice Clone.");
  }
  return QStringLiteral("Imported from ") + QFileInfo(file.toLocalFile()).fileName() +
         QStringLiteral(".");
}

QString voiceCloneSummary(const QString& sourceNote) {
  const QString note = text::trimmedWhitespaceAndNewlines(sourceNote);
  // Counted in grapheme clusters, without the leading "Cloned from ". A note of 120 stays whole;
  // one of 121 is cut to 117 plus three dots, which makes 120 again.
  if (text::graphemeClusters(note).size() > 120) {
    return QStringLiteral("Cloned from ") + text::prefixCharacters(note, 117) +
           QStringLiteral("...");
  }
  return QStringLiteral("Cloned from ") + note + QStringLiteral(".");
}

std::optional<SidecarUserError> referenceVoiceDurationIssue(std::optional<double> duration,
                                                            bool isVoiceClone) {
  // Has to come before the range checks: NaN is neither below 5 nor above 20, so it would pass
  // both and be accepted.
  if (!duration || !std::isfinite(*duration) || *duration <= 0) {
    return SidecarUserError(QStringLiteral("reference_voice_duration_unavailable"),
                            QStringLiteral("Ondara could not read the reference audio duration."),
                            QStringLiteral("Use a valid audio sample, then try again."),
                            std::nullopt);
  }
  const QString message = QStringLiteral("Reference audio must be between 5 and 20 seconds.");
  // Both limits are inclusive: 5.0 and 20.0 pass, while 4.9 is too short and 20.1 too long.
  // isVoiceClone changes only the advice, not the limits or the error code.
  if (*duration < 5) {
    return SidecarUserError(
        QStringLiteral("reference_voice_duration_too_short"), message,
        isVoiceClone ? QStringLiteral("Record a slightly longer Voice Clone reference audio, then "
                                      "keep the approved sample within 5 to 20 seconds.")
                     : QStringLiteral("Lengthen the Voice Design sample text, regenerate the "
                                      "preview, and keep the approved sample within 5 to 20 "
                                      "seconds."),
        std::nullopt);
  }
  if (*duration > 20) {
    return SidecarUserError(
        QStringLiteral("reference_voice_duration_too_long"), message,
        isVoiceClone ? QStringLiteral("Trim or re-record the Voice Clone reference audio, then "
                                      "keep the approved sample within 5 to 20 seconds.")
                     : QStringLiteral("Shorten the Voice Design sample text, regenerate the "
                                      "preview, and keep the approved sample within 5 to 20 "
                                      "seconds."),
        std::nullopt);
  }
  return std::nullopt;
}

QString defaultImportedVoiceName(const QUrl& referenceAudioURL, const QString& referenceText) {
  // completeBaseName drops only the last suffix, so "my_voice.v2.wav" becomes "my voice.v2". The
  // case of a file name is left alone.
  const QString base = QFileInfo(referenceAudioURL.path()).completeBaseName();
  if (!base.isEmpty()) return QString(base).replace(QLatin1Char('_'), QLatin1Char(' '));
  // Without a usable file name, the first two words of the transcript serve: "hello there friend"
  // gives "Hello There". Runs of whitespace make no empty words.
  QStringList words;
  QString word;
  for (const QString& character : text::graphemeClusters(referenceText)) {
    if (text::trimmedWhitespaceAndNewlines(character).isEmpty()) {
      if (!word.isEmpty()) words.append(word);
      word.clear();
    } else {
      word += character;
    }
  }
  // The last word has no whitespace after it to close it, so it is added here.
  if (!word.isEmpty()) words.append(word);
  const QString joined = capitalizedWords(words.mid(0, 2).join(QLatin1Char(' ')));
  return joined.isEmpty() ? QStringLiteral("Imported Voice") : joined;
}

std::optional<std::pair<TranscriptionModelOption, std::optional<QString>>> transcriptionModelChoice(
    const QList<TranscriptionModelOption>& models, const QString& selectedModelID,
    const std::optional<QString>& selectedVariantRef) {
  // Two passes put the selected model first and leave the other available ones in their given
  // order. Unavailable models are dropped, even the selected one.
  QList<TranscriptionModelOption> ordered;
  for (const TranscriptionModelOption& model : models) {
    if (model.status == ModelStatus::available && model.id == selectedModelID) {
      ordered.append(model);
    }
  }
  for (const TranscriptionModelOption& model : models) {
    if (model.status == ModelStatus::available && model.id != selectedModelID) {
      ordered.append(model);
    }
  }
  for (const TranscriptionModelOption& model : ordered) {
    // Without variants there is nothing to check against, so the active variant is used as it
    // stands, or else the model's own ref.
    if (model.variants.isEmpty()) {
      return std::make_pair(model, model.activeVariant ? model.activeVariant : model.modelRef);
    }
    QList<QString> available;
    for (const ModelVariant& variant : model.variants) {
      if (variant.status == ModelStatus::available) available.append(variant.modelRef);
    }
    // A model marked available can still have no available variant; it is passed over and the next
    // model is tried.
    if (available.isEmpty()) continue;
    QList<std::optional<QString>> candidates;
    // The user's variant choice belongs to the selected model, so it is not tried on any other.
    if (model.id == selectedModelID) candidates.append(selectedVariantRef);
    candidates.append(model.activeVariant);
    candidates.append(model.modelRef);
    for (const std::optional<QString>& candidate : candidates) {
      // Blank candidates are skipped and the rest compared after trimming. The first one that is
      // an available variant wins: chosen, then active, then the model's own ref.
      const std::optional<QString> trimmed = text::trimmedPresent(candidate);
      if (trimmed && available.contains(*trimmed)) return std::make_pair(model, trimmed);
    }
    // No preference is available, so the first available variant is taken: with "b" active but
    // only "a" and "c" available, the result is "a".
    return std::make_pair(model, std::optional<QString>(available.front()));
  }
  // No model can be used; autofillVoiceCloneReferenceTextFromAudio turns this into the
  // transcriptionModelUnavailable error.
  return std::nullopt;
}

SidecarUserError voiceCloneError(VoiceCloneIssue issue) {
  // Every case returns by itself, with a stable code, the message and a hint on what to do next.
  // The switch has no default.
  switch (issue) {
    case VoiceCloneIssue::recordingPermissionDenied:
      // The desktop's own settings are named: no vendor's settings screen grants the microphone.
      return {QStringLiteral("voice_clone_recording_permission_denied"),
              QStringLiteral("Ondara does not have microphone access for Voice Clone recording."),
              QStringLiteral("Enable microphone permission for Ondara in the system settings, or "
                             "upload an existing audio sample."),
              std::nullopt};
    case VoiceCloneIssue::recordingStopFailed:
      return {
          QStringLiteral("voice_clone_recording_stop_failed"),
          QStringLiteral("Ondara stopped recording, but the captured file could not be resolved."),
          QStringLiteral("Record again, or upload an existing sample."), std::nullopt};
    case VoiceCloneIssue::recordingActive:
      return {QStringLiteral("voice_clone_recording_active"),
              QStringLiteral("Stop recording before saving this voice."),
              QStringLiteral("Finish the capture, review the transcript, then save."),
              std::nullopt};
    case VoiceCloneIssue::referenceTextRequired:
      return {QStringLiteral("voice_clone_reference_text_required"),
              QStringLiteral("Voice Clone needs the reference transcript for the source voice."),
              QStringLiteral("Paste the transcript that matches the approved reference audio."),
              std::nullopt};
    case VoiceCloneIssue::nameRequired:
      return {QStringLiteral("voice_clone_name_required"),
              QStringLiteral("Voice Clone needs a name before saving."),
              QStringLiteral("Enter a voice name, or use the shuffle button to generate one."),
              std::nullopt};
    case VoiceCloneIssue::transcriptionModelUnavailable:
      return {
          QStringLiteral("voice_clone_transcription_model_unavailable"),
          QStringLiteral("No transcription model is available for automatic transcript filling."),
          QStringLiteral("Install an STT model in Model Library first."), std::nullopt};
    case VoiceCloneIssue::sampleMissing:
      return {
          QStringLiteral("voice_sample_missing"),
          QStringLiteral("Generate or preview a voice sample before saving it into Voice Library."),
          QStringLiteral("Create speech from the Speech page, then save the approved sample."),
          std::nullopt};
    case VoiceCloneIssue::sampleTextRequired:
      return {QStringLiteral("voice_sample_text_required"),
              QStringLiteral("Saved voices need the exact text spoken by the sample."),
              QStringLiteral("Keep the source text in the Speech editor before saving this voice."),
              std::nullopt};
    case VoiceCloneIssue::sampleAudioMissing:
      return {QStringLiteral("voice_sample_audio_missing"),
              QStringLiteral("Ondara could not find the generated audio file to save as a voice."),
              QStringLiteral("Regenerate once, then save the result again."), std::nullopt};
    case VoiceCloneIssue::importReferenceTextRequired:
      return {QStringLiteral("voice_import_reference_text_required"),
              QStringLiteral(
                  "Imported voices need the exact transcript that matches the sample audio."),
              QStringLiteral("Paste the spoken text before saving this voice."), std::nullopt};
  }
  // Reached only by a value that no case above names; it carries no hint.
  return {QStringLiteral("voice_clone_failed"), QStringLiteral("Voice Clone failed."), std::nullopt,
          std::nullopt};
}

}  // namespace ondara::core
