// Takes a finished script generation back into the editor: speakers and blocks rebuilt from the
// result's segments, and the model, language and parameters they were made with.
#include <QHash>
#include <QUuid>
#include <algorithm>

#include "core/text/unicode.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {
namespace {

// The prefix stays readable in front of an uppercase UUID, and the rebuild below relies on it: a
// segment id that starts with "block_" is kept as a block id.
QString newID(const QString& prefix) {
  return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// History entries and queue snapshots record the settings under the same names.
template <typename Source>
SpeechWorkspaceModel::SpeechScriptRestoreSettings restoreSettings(const Source& source) {
  // Values are matched to the settings fields by position, so this order must follow the struct;
  // swapping neighbours of the same type could still compile.
  return {source.modelID, source.modelRef,    source.language, source.instructions,
          source.speed,   source.temperature, source.topP,     source.repetitionPenalty,
          source.steps,   source.cfgScale,    source.pace,     source.exaggeration};
}

}  // namespace

// False means nothing was changed. True means the rebuild ran, even if every segment was blank and
// the script ended up cleared.
bool SpeechWorkspaceModel::restoreSpeechScriptBlocks(const SpeechHistoryEntry& entry) {
  if (!entry.speechSegments || !speechSegmentsAreScriptBlocks(entry.speechSegments)) return false;
  rebuildSpeechScriptBlocks(*entry.speechSegments, restoreSettings(entry));
  return true;
}

// Here the settings come from the queued request, not from the item itself.
bool SpeechWorkspaceModel::restoreSpeechScriptBlocks(const SpeechGenerationQueueItem& item) {
  if (!item.speechSegments || !speechSegmentsAreScriptBlocks(item.speechSegments)) return false;
  rebuildSpeechScriptBlocks(*item.speechSegments, restoreSettings(item.request));
  return true;
}

void SpeechWorkspaceModel::rebuildSpeechScriptBlocks(const SpeechSegmentResult& segments,
                                                     const SpeechScriptRestoreSettings& settings) {
  // Without a model id the current selection stays. Selecting first matters because new speakers
  // below start from the selected voice.
  if (!settings.modelID.isEmpty()) selectModel(settings.modelID, settings.modelRef);
  setSpeechLanguage(settings.language, SpeechLanguageScope::script);
  changeState([&settings](SidecarDisplayState& state) {
    // Missing instructions clear the field, while an unset optional further down leaves the
    // current value alone.
    state.speechInstructions = settings.instructions.value_or(QString());
    state.speed = settings.speed;
    if (settings.temperature) state.speechTemperature = *settings.temperature;
    if (settings.topP) state.speechTopP = *settings.topP;
    if (settings.repetitionPenalty) state.speechRepetitionPenalty = *settings.repetitionPenalty;
    if (settings.steps) state.speechSteps = *settings.steps;
    if (settings.cfgScale) state.speechCFGScale = *settings.cfgScale;
    if (settings.pace) state.speechPace = *settings.pace;
    if (settings.exaggeration) state.speechExaggeration = *settings.exaggeration;
  });

  QList<SpeechScriptSpeaker> speakers;
  QList<SpeechScriptBlock> blocks;
  // Maps a grouping key to the id the speaker finally received, which can differ from the one in
  // the metadata.
  QHash<QString, QString> speakerByKey;
  for (const SpeechSegmentResultItem& item : segments.items) {
    const auto& request = item.request;
    QString text;
    if (request) {
      // The first field that is present wins, even if it holds an empty string.
      text = request->input.value_or(
          request->originalInput.value_or(request->processedInput.value_or(QString())));
    }
    text = text::trimmedWhitespaceAndNewlines(text);
    // Skipping happens before the speaker lookup, so a speaker with only blank segments is not
    // created.
    if (text.isEmpty()) continue;
    const QString speakerID =
        text::trimmedWhitespaceAndNewlines(item.metadata.value(QStringLiteral("speaker_id")));
    // Canonically equivalent speaker ids and voices share one key.
    const QString key =
        (!speakerID.isEmpty()
            ? QStringLiteral("speaker:") + speakerID
            : QStringLiteral("voice:") +
                  QStringList{request ? request->voiceAssetID.value_or(QString()) : QString(),
                              request ? request->voice.value_or(QString()) : QString(),
                              request ? request->voiceDisplayName.value_or(QString()) : QString()}
                      .join(QLatin1Char('|')))
            .normalized(QString::NormalizationForm_D);
    // The first segment with a key fixes the speaker's name and voice; later ones only reuse its
    // id. Two segments with speaker id "a" but different voices give one speaker with the first
    // voice.
    if (!speakerByKey.contains(key)) {
      QString id = !speakerID.isEmpty()  ? speakerID
                   : !speakers.isEmpty() ? newID(QStringLiteral("speaker_"))
                                         : QStringLiteral("speaker_narrator");
      // A clash arises when the first segment has no id and becomes "speaker_narrator", and a
      // later one names that id itself: their keys differ, so the second speaker needs a fresh id.
      if (std::any_of(speakers.begin(), speakers.end(),
                      [&id](const SpeechScriptSpeaker& earlier) {
                        return text::canonicallyEquivalent(earlier.id, id);
                      })) {
        id = newID(QStringLiteral("speaker_"));
      }
      QString name;
      // A "speaker" entry takes precedence even when blank; "speaker_name" is then not consulted.
      if (item.metadata.contains(QStringLiteral("speaker"))) {
        name = text::trimmedWhitespaceAndNewlines(item.metadata.value(QStringLiteral("speaker")));
      } else {
        name =
            text::trimmedWhitespaceAndNewlines(item.metadata.value(QStringLiteral("speaker_name")));
      }
      if (name.isEmpty()) {
        // The number counts all speakers so far, named or not: with two present, the next unnamed
        // one is "Speaker 3".
        name = speakers.isEmpty()
                   ? QStringLiteral("Narrator")
                   : QStringLiteral("Speaker ") + QString::number(speakers.size() + 1);
      }
      SpeechScriptSpeaker speaker{
          id, name, speakers.isEmpty() ? QStringLiteral("narrator") : QStringLiteral("speaker"),
          state().selectedVoiceID, std::nullopt};
      if (request) {
        if (request->voice) speaker.voiceID = *request->voice;
        speaker.voiceAssetID = request->voiceAssetID;
      }
      speakers.append(speaker);
      speakerByKey.insert(key, id);
    }
    blocks.append(
        {item.id.startsWith(QLatin1String("block_")) ? item.id : newID(QStringLiteral("block_")),
         speakerByKey.value(key), text, 1});
  }
  if (blocks.isEmpty()) {
    clearSpeechScriptBlocks();
  } else {
    // Speakers and blocks are replaced in one change, since blocks refer to speakers by id.
    changeState([&](SidecarDisplayState& state) {
      state.speechScriptSpeakers = speakers;
      state.speechScriptBlocks = blocks;
      state.speechScriptIsMultiBlockMode = true;
    });
  }
  changeState([&segments](SidecarDisplayState& state) {
    state.inputText.clear();
    state.lastSpeechSegments = segments;
  });
  // Taken last, once the restored script and settings are in place.
  speechScriptLastGenerateSignature_ = speechScriptGenerateSignature();
}

}  // namespace ondara::core
