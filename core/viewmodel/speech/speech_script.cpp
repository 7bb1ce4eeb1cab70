// The multi-speaker script: its mode, speakers and blocks, splitting and merging, the speakers'
// voices and the analysis through the text AI.
#include <QPointer>
#include <QUuid>
#include <algorithm>

#include "core/support/cancel.hpp"
#include "core/support/uuid_text.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/speech/speech_script_text.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_asset_lists.hpp"

namespace ondara::core {
namespace {

// Keeps a multi-speaker script as lists of speakers and blocks in the display state, where each
// block names its speaker by ID. Most edits look up an index or a speaker first, return quietly
// when it is missing, and then write through changeState. Methods that need a script call
// enableSpeechScriptMultiBlockMode first, which makes sure there is at least one speaker and one
// block. Voices are resolved against the voice library and the assets offered for the selected
// model. The text AI analysis renders the blocks as text, sends it to the engine and replaces the
// whole script with the answer; a task ID keeps a cancelled run from disturbing a newer one.
const QString kDefaultVoice = QStringLiteral("default");

QString newBlockID() { return QStringLiteral("block_") + newUpperCaseUuid(); }

// IDs and texts are compared by canonical equivalence, so an "é" stored as one code point equals
// "e" followed by a combining accent. A plain == would treat them as different.
bool same(const QString& left, const QString& right) {
  return text::canonicallyEquivalent(left, right);
}

// Canonically equivalent ids share one key.
QString canonicalKey(const QString& id) { return id.normalized(QString::NormalizationForm_D); }

// Returns the first match or -1. The index is only good until the block list changes.
qsizetype blockIndex(const SidecarDisplayState& state, const QString& blockID) {
  const auto& blocks = state.speechScriptBlocks;
  for (qsizetype i = 0; i < blocks.size(); ++i) {
    if (same(blocks[i].id, blockID)) return i;
  }
  return -1;
}

// The pointer refers into state.voiceAssets, so callers copy what they need before they change the
// state.
const VoiceAsset* libraryAsset(const SidecarDisplayState& state, const QString& assetID) {
  for (const VoiceAsset& asset : state.voiceAssets) {
    if (same(asset.id(), assetID)) return &asset;
  }
  return nullptr;
}

// The voice a speaker takes from an asset: the engine renders managed voices from the asset.
QString voiceIDForAsset(const VoiceAsset& asset, const QString& selectedVoiceID) {
  if (asset.sourceType() != VoiceSourceType::preset) return kDefaultVoice;
  return asset.runtimeVoiceID().value_or(selectedVoiceID);
}

// Inserts a new empty block of `speakerID` after the block `afterBlockID`, else at the end.
void insertEmptyBlock(SidecarDisplayState& state, const std::optional<QString>& afterBlockID,
                      const QString& speakerID) {
  // A missing ID and an unknown ID both give -1, and both lead to appending at the end.
  const qsizetype index = afterBlockID ? blockIndex(state, *afterBlockID) : -1;
  const SpeechScriptBlock block{newBlockID(), speakerID, QString(), 1};
  if (index >= 0) {
    state.speechScriptBlocks.insert(index + 1, block);
  } else {
    state.speechScriptBlocks.append(block);
  }
}

// The block keeps the head; a new block of the same speaker after it takes the tail.
void splitBlockInto(SidecarDisplayState& state, const QString& blockID,
                    const SpeechScriptSplit& parts) {
  const qsizetype index = blockIndex(state, blockID);
  if (index < 0) return;
  auto& target = state.speechScriptBlocks[index];
  target.text = parts.first;
  // A higher revision marks the text as changed. The new block starts at revision 1.
  ++target.contentRevision;
  // The new block's values are copied from target before the insert runs. The insert may move the
  // list's storage, so target must not be used after it.
  state.speechScriptBlocks.insert(index + 1, {newBlockID(), target.speakerID, parts.second, 1});
}

// The blocks' texts, stripped, each under its speaker's name; empty blocks are left out.
QString renderedScript(const SpeechWorkspaceModel& model, const QString& separator) {
  QStringList entries;
  for (const auto& block : model.state().speechScriptBlocks) {
    const QString text = text::trimmedWhitespaceAndNewlines(block.text);
    if (text.isEmpty()) continue;
    const auto speaker = model.speechScriptSpeaker(block.speakerID);
    // A block whose speaker is not in the list still appears, under the name "Speaker".
    entries.append((speaker ? speaker->displayName : QStringLiteral("Speaker")) + separator + text);
  }
  return entries.join(QStringLiteral("\n\n"));
}

}  // namespace

// -- Editing --

SpeechScriptSpeaker SpeechWorkspaceModel::makeSpeechScriptSpeaker(const QString& id,
                                                                  const QString& displayName,
                                                                  const QString& roleKind) {
  // Starts with the workspace's selected voice and no asset. That is also the final answer when
  // the selected model offers no voice assets.
  SpeechScriptSpeaker speaker{id, displayName, roleKind, state().selectedVoiceID, std::nullopt};
  const QList<VoiceAsset> candidates = speechScriptVoiceAssetOptions();
  const auto selected = selectedVoiceAsset();
  const VoiceAsset* chosen = nullptr;
  // The first choice is the asset selected in the workspace, but only if it is among those
  // offered. The second is an offered preset that speaks with the selected voice ID, and the last
  // is simply the first one offered.
  if (selected) {
    for (const VoiceAsset& candidate : candidates) {
      if (same(candidate.id(), selected->id())) {
        chosen = &candidate;
        break;
      }
    }
  }
  if (!chosen) {
    for (const VoiceAsset& candidate : candidates) {
      if (candidate.sourceType() == VoiceSourceType::preset && candidate.runtimeVoiceID() &&
          same(*candidate.runtimeVoiceID(), state().selectedVoiceID)) {
        chosen = &candidate;
        break;
      }
    }
  }
  // The pointer refers into candidates, which therefore has to live until the speaker is filled
  // in.
  if (!chosen && !candidates.isEmpty()) chosen = &candidates.first();
  if (chosen) {
    // Both fields are set together: the asset identifies the voice in the library, and voiceID is
    // "default" for assets that are not presets.
    speaker.voiceAssetID = chosen->id();
    speaker.voiceID = voiceIDForAsset(*chosen, state().selectedVoiceID);
  }
  return speaker;
}

// Turns the script mode on and fills only what is missing, so calling it again keeps existing
// speakers, blocks and language. Other methods rely on it for a non-empty speaker list.
void SpeechWorkspaceModel::enableSpeechScriptMultiBlockMode(
    const std::optional<QString>& seedText) {
  std::optional<SpeechScriptSpeaker> narrator;
  // The narrator is built before changeState, since choosing its voice reads the current state and
  // the offered assets.
  if (state().speechScriptSpeakers.isEmpty()) {
    narrator = makeSpeechScriptSpeaker(kSpeechScriptNarratorID, QStringLiteral("Narrator"),
                                       QStringLiteral("narrator"));
  }
  changeState([&seedText, &narrator](SidecarDisplayState& state) {
    if (!state.speechScriptLanguage) state.speechScriptLanguage = state.speechLanguage;
    if (narrator) state.speechScriptSpeakers = {*narrator};
    if (state.speechScriptBlocks.isEmpty()) {
      // The first block takes the seed text if one was passed, otherwise the workspace's input
      // text. The call to first() is valid because an empty speaker list has just received the
      // narrator.
      state.speechScriptBlocks = {
          {newBlockID(), state.speechScriptSpeakers.first().id,
           text::trimmedWhitespaceAndNewlines(seedText.value_or(state.inputText)), 1}};
    }
    state.speechScriptIsMultiBlockMode = true;
  });
}

void SpeechWorkspaceModel::setSpeechScriptMultiBlockMode(bool enabled) {
  if (enabled) {
    // Passes a seed that is present but empty, so a first block created here starts blank. Passing
    // std::nullopt would copy the input text into it.
    enableSpeechScriptMultiBlockMode(QString());
    return;
  }
  // Turning the mode off keeps speakers and blocks, so the script is still there when it is turned
  // on again.
  changeState([](SidecarDisplayState& state) { state.speechScriptIsMultiBlockMode = false; });
}

// Resets the script to one narrator and one empty block, still in multi-block mode. Draft
// artifacts and the last generate signature belong to the old script, so they go first.
void SpeechWorkspaceModel::clearSpeechScriptBlocks() {
  discardSpeechScriptDraftArtifacts(speechScriptDraftArtifacts_);
  speechScriptDraftArtifacts_.clear();
  speechScriptLastGenerateSignature_.reset();
  const SpeechScriptSpeaker narrator = makeSpeechScriptSpeaker(
      kSpeechScriptNarratorID, QStringLiteral("Narrator"), QStringLiteral("narrator"));
  changeState([&narrator](SidecarDisplayState& state) {
    state.speechScriptSpeakers = {narrator};
    state.speechScriptBlocks = {{newBlockID(), narrator.id, QString(), 1}};
    state.speechScriptIsMultiBlockMode = true;
  });
}

// Enabling the mode first means a narrator exists before the new speaker is counted. From an empty
// script, the first added speaker is therefore called "Speaker 2". The ID comes from a UUID, so it
// does not depend on that count.
SpeechScriptSpeaker SpeechWorkspaceModel::appendNewSpeechScriptSpeaker() {
  enableSpeechScriptMultiBlockMode(std::nullopt);
  const SpeechScriptSpeaker speaker = makeSpeechScriptSpeaker(
      QStringLiteral("speaker_") + newUpperCaseUuid(),
      QStringLiteral("Speaker ") + QString::number(state().speechScriptSpeakers.size() + 1),
      QStringLiteral("character"));
  changeState(
      [&speaker](SidecarDisplayState& state) { state.speechScriptSpeakers.append(speaker); });
  return speaker;
}

void SpeechWorkspaceModel::addSpeechScriptSpeaker() { appendNewSpeechScriptSpeaker(); }

void SpeechWorkspaceModel::addSpeechScriptSpeakerBlock(const std::optional<QString>& afterBlockID) {
  // Speaker and block are added in two separate state changes, speaker first, so the block never
  // refers to a speaker that is not yet listed.
  const SpeechScriptSpeaker speaker = appendNewSpeechScriptSpeaker();
  changeState(
      [&](SidecarDisplayState& state) { insertEmptyBlock(state, afterBlockID, speaker.id); });
}

void SpeechWorkspaceModel::addSpeechScriptBlock(const std::optional<QString>& afterBlockID) {
  enableSpeechScriptMultiBlockMode(std::nullopt);
  changeState([&](SidecarDisplayState& state) {
    const qsizetype index = afterBlockID ? blockIndex(state, *afterBlockID) : -1;
    // The new block continues with the speaker of the block it follows. Without such a block it
    // goes to the first speaker, who exists because the mode was enabled above.
    const QString speakerID = index >= 0 ? state.speechScriptBlocks[index].speakerID
                                         : state.speechScriptSpeakers.first().id;
    insertEmptyBlock(state, afterBlockID, speakerID);
  });
}

void SpeechWorkspaceModel::setSpeechScriptBlockText(const QString& blockID, const QString& text) {
  const qsizetype index = blockIndex(state(), blockID);
  // An equivalent text is not written, so the revision rises only when the content really differs.
  if (index < 0 || same(state().speechScriptBlocks[index].text, text)) return;
  changeState([index, &text](SidecarDisplayState& state) {
    auto& target = state.speechScriptBlocks[index];
    target.text = text;
    ++target.contentRevision;
  });
}

void SpeechWorkspaceModel::setSpeechScriptBlockSpeaker(const QString& blockID,
                                                       const QString& speakerID) {
  // Both the block and the speaker must exist. The speaker's stored ID is written rather than the
  // caller's spelling of it, and contentRevision stays as it is because the text is unchanged.
  const qsizetype index = blockIndex(state(), blockID);
  const auto speaker = speechScriptSpeaker(speakerID);
  if (index < 0 || !speaker) return;
  changeState([index, &speaker](SidecarDisplayState& state) {
    state.speechScriptBlocks[index].speakerID = speaker->id;
  });
}

// The offset counts UTF-16 units, as QString does. When no split is possible there, the answer
// still depends on whether the text can be split automatically.
bool SpeechWorkspaceModel::canSplitSpeechScriptBlock(const QString& blockID,
                                                     std::optional<qsizetype> utf16Offset) const {
  const qsizetype index = blockIndex(state(), blockID);
  if (index < 0) return false;
  const QString& text = state().speechScriptBlocks[index].text;
  if (utf16Offset && speechScriptSplitAtOffset(text, *utf16Offset)) return true;
  return speechScriptAutomaticSplit(text).has_value();
}

// Lets speechScriptAutomaticSplit choose the place. Without a result, the block and its revision
// stay untouched.
void SpeechWorkspaceModel::splitSpeechScriptBlock(const QString& blockID) {
  const qsizetype index = blockIndex(state(), blockID);
  if (index < 0) return;
  const auto parts = speechScriptAutomaticSplit(state().speechScriptBlocks[index].text);
  if (!parts) return;
  changeState([&](SidecarDisplayState& state) { splitBlockInto(state, blockID, *parts); });
}

// Splits at the caller's offset through speechScriptSplit, then stores the parts the same way as
// the automatic version.
void SpeechWorkspaceModel::splitSpeechScriptBlock(const QString& blockID, qsizetype utf16Offset) {
  const qsizetype index = blockIndex(state(), blockID);
  if (index < 0) return;
  const auto parts = speechScriptSplit(state().speechScriptBlocks[index].text, utf16Offset);
  if (!parts) return;
  changeState([&](SidecarDisplayState& state) { splitBlockInto(state, blockID, *parts); });
}

bool SpeechWorkspaceModel::canMergeSpeechScriptBlockWithPrevious(const QString& blockID) const {
  // Index 0 has no previous block and -1 means not found, so both give false.
  return blockIndex(state(), blockID) > 0;
}

void SpeechWorkspaceModel::mergeSpeechScriptBlockWithPrevious(const QString& blockID) {
  const qsizetype index = blockIndex(state(), blockID);
  if (index <= 0) return;
  changeState([index](SidecarDisplayState& state) {
    auto& blocks = state.speechScriptBlocks;
    // The earlier block keeps its ID and speaker, and the later block's speaker assignment is
    // lost. The join must come before removeAt, which discards the later text.
    blocks[index - 1].text = speechScriptJoinedText(blocks[index - 1].text, blocks[index].text);
    ++blocks[index - 1].contentRevision;
    blocks.removeAt(index);
  });
}

void SpeechWorkspaceModel::deleteSpeechScriptBlock(const QString& blockID) {
  // A script with a single block is left as it is.
  if (state().speechScriptBlocks.size() < 2) return;
  changeState([&](SidecarDisplayState& state) {
    state.speechScriptBlocks.removeIf(
        [&blockID](const SpeechScriptBlock& block) { return same(block.id, blockID); });
  });
}

bool SpeechWorkspaceModel::speechScriptSpeakerIsInUse(const QString& speakerID) const {
  const auto& blocks = state().speechScriptBlocks;
  return std::any_of(blocks.begin(), blocks.end(), [&speakerID](const SpeechScriptBlock& block) {
    return same(block.speakerID, speakerID);
  });
}

bool SpeechWorkspaceModel::deleteSpeechScriptSpeaker(const QString& speakerID) {
  // Deletion is refused while a block still uses the speaker, and also for the last remaining
  // speaker, because other methods call first() on the list. The return value tells the caller
  // whether a speaker was removed.
  if (speechScriptSpeakerIsInUse(speakerID) || state().speechScriptSpeakers.size() <= 1) {
    return false;
  }
  changeState([&speakerID](SidecarDisplayState& state) {
    state.speechScriptSpeakers.removeIf(
        [&speakerID](const SpeechScriptSpeaker& speaker) { return same(speaker.id, speakerID); });
  });
  return true;
}

void SpeechWorkspaceModel::setSpeechScriptSpeakerDisplayName(const QString& speakerID,
                                                             const QString& displayName) {
  const auto& speakers = state().speechScriptSpeakers;
  const auto found = std::find_if(speakers.begin(), speakers.end(),
                                  [&](const auto& speaker) { return same(speaker.id, speakerID); });
  if (found == speakers.end()) return;
  // The position is kept instead of the iterator, because writing to a shared QList can detach it
  // and leave an iterator on the old storage.
  const qsizetype index = found - speakers.begin();
  changeState([index, &displayName](SidecarDisplayState& state) {
    state.speechScriptSpeakers[index].displayName = displayName;
  });
}

std::optional<SpeechScriptSpeaker> SpeechWorkspaceModel::speechScriptSpeaker(
    const QString& speakerID) const {
  for (const auto& speaker : state().speechScriptSpeakers) {
    if (same(speaker.id, speakerID)) return speaker;
  }
  return std::nullopt;
}

QString SpeechWorkspaceModel::speechScriptFullText() const {
  // The name stands on its own line, so a block reads "Narrator", then "Hello" on the next line,
  // with a blank line before the next block.
  return renderedScript(*this, QStringLiteral("\n"));
}

QString SpeechWorkspaceModel::speechScriptAnalysisText() const {
  // Puts the name and text on one line, as in "Narrator: Hello". When no block has text, the
  // workspace's input text is analysed instead.
  const QString text = renderedScript(*this, QStringLiteral(": "));
  return text.isEmpty() ? text::trimmedWhitespaceAndNewlines(state().inputText) : text;
}

// -- Speaker voices --

QList<VoiceAsset> SpeechWorkspaceModel::speechScriptVoiceAssetOptions(
    const std::optional<QString>& debugSource) {
  // The offered assets depend on the selected model, so without one the list is empty.
  const std::optional<TTSModelOption> model = selectedModel();
  if (!model) return {};
  return speechSelectableVoiceAssets(speechVoiceContext(), *model, debugSource);
}

void SpeechWorkspaceModel::setSpeechScriptSpeakerVoiceAsset(const QString& speakerID,
                                                            const QString& voiceAssetID) {
  const auto speaker = speechScriptSpeaker(speakerID);
  // The asset only has to be in the library. Whether the current model can use it is answered
  // separately by speechScriptSpeakerVoiceUnavailableReason.
  const VoiceAsset* asset = libraryAsset(state(), voiceAssetID);
  if (!speaker || !asset) return;
  // Copied before the change, since asset points into the state that is about to be modified.
  const QString assetID = asset->id();
  const QString voiceID = voiceIDForAsset(*asset, state().selectedVoiceID);
  changeState([&](SidecarDisplayState& state) {
    for (auto& target : state.speechScriptSpeakers) {
      if (!same(target.id, speakerID)) continue;
      target.voiceAssetID = assetID;
      target.voiceID = voiceID;
      return;
    }
  });
}

void SpeechWorkspaceModel::setSpeechScriptSpeakerRuntimeVoice(const QString& speakerID,
                                                              const QString& voiceID) {
  if (!speechScriptSpeaker(speakerID)) return;
  changeState([&](SidecarDisplayState& state) {
    for (auto& target : state.speechScriptSpeakers) {
      if (!same(target.id, speakerID)) continue;
      // The asset must be cleared, because lookups prefer it to voiceID and would otherwise keep
      // returning the old voice.
      target.voiceAssetID.reset();
      target.voiceID = voiceID;
      return;
    }
  });
}

std::optional<VoiceAsset> SpeechWorkspaceModel::speechScriptVoiceAsset(
    const SpeechScriptSpeaker& speaker, const QList<VoiceAsset>& options) {
  // The default voice is not tied to a preset, so it never resolves to an asset here. This
  // overload does not look at the speaker's voiceAssetID.
  if (speaker.voiceID == kDefaultVoice) return std::nullopt;
  for (const VoiceAsset& option : options) {
    if (option.sourceType() == VoiceSourceType::preset && option.runtimeVoiceID() &&
        same(*option.runtimeVoiceID(), speaker.voiceID)) {
      return option;
    }
  }
  return std::nullopt;
}

std::optional<VoiceAsset> SpeechWorkspaceModel::speechScriptVoiceAsset(
    const SpeechScriptSpeaker& speaker) {
  // An assigned asset is looked up in the whole library, so it is found even when the selected
  // model does not offer it. If it is no longer there, the preset for the voice ID is tried next.
  if (speaker.voiceAssetID) {
    if (const VoiceAsset* asset = libraryAsset(state(), *speaker.voiceAssetID)) return *asset;
  }
  if (speaker.voiceID == kDefaultVoice) return std::nullopt;
  return speechScriptVoiceAsset(speaker, speechScriptVoiceAssetOptions());
}

std::optional<QString> SpeechWorkspaceModel::selectedSpeechScriptSpeakerVoiceAssetID(
    const SpeechScriptSpeaker& speaker, const QList<VoiceAsset>& options) {
  if (const auto asset = speechScriptVoiceAsset(speaker, options)) return asset->id();
  return std::nullopt;
}

std::optional<QString> SpeechWorkspaceModel::selectedSpeechScriptSpeakerVoiceAssetID(
    const SpeechScriptSpeaker& speaker) {
  if (const auto asset = speechScriptVoiceAsset(speaker)) return asset->id();
  return std::nullopt;
}

std::optional<SpeechWorkspaceModel::SpeechScriptSpeakerVoiceUnavailableReason>
SpeechWorkspaceModel::speechScriptSpeakerVoiceUnavailableReason(const SpeechScriptSpeaker& speaker,
                                                                const QList<VoiceAsset>& options) {
  using Reason = SpeechScriptSpeakerVoiceUnavailableReason;
  const std::optional<TTSModelOption> model = selectedModel();
  if (speaker.voiceAssetID) {
    const QString& id = *speaker.voiceAssetID;
    // Being offered for the current model is enough to make the voice available, so no further
    // checks are needed.
    if (std::any_of(options.begin(), options.end(),
                    [&id](const VoiceAsset& asset) { return same(asset.id(), id); })) {
      return std::nullopt;
    }
    const VoiceAsset* asset = libraryAsset(state(), id);
    // Without the asset or a selected model nothing can be compared, so the speech engine is given
    // as the reason.
    if (!asset || !model) return Reason::speechEngine;
    const bool fitsModel = asset->sourceType() == VoiceSourceType::preset
                               ? asset->compatibleModelIDs().contains(model->id)
                               : modelSupportsVoiceAssetLanguage(*asset, *model);
    // The language comes from the current mode, not from a fixed script scope.
    const std::optional<QString> language =
        resolvedSpeechLanguageSelection(model, SpeechLanguageScope::currentMode);
    // Sorts out why an asset is not offered. A preset that lists this model but does not match the
    // language gives Reason::language; if it does not list the model either, it gives
    // speechEngineAndLanguage. When the language matches, the cause is put down to the engine.
    if (!voiceAssetMatchesSpeechLanguage(*asset, &*model, language)) {
      return fitsModel ? Reason::language : Reason::speechEngineAndLanguage;
    }
    return Reason::speechEngine;
  }
  // From here on the speaker has no asset. A matching offered preset is enough; otherwise the
  // model itself must list the voice name.
  if (speechScriptVoiceAsset(speaker, options)) return std::nullopt;
  const QString voice = text::trimmedWhitespaceAndNewlines(speaker.voiceID);
  if (model && !voice.isEmpty()) {
    // A built-in model that lists no voices (the engine lists none for the Qwen3-TTS base model
    // and VoxCPM) speaks with its voice "default": the workspace selects it for such a model, and
    // a new speaker takes it, so it counts as listed. Otherwise every speaker of such a model is
    // refused and its script can never be generated.
    const QList<QString> voices =
        model->voices.isEmpty() && defaultVoiceModelIDs().contains(model->id)
            ? QList<QString>{kDefaultVoice}
            : model->voices;
    const bool listed = std::any_of(voices.begin(), voices.end(),
                                    [&voice](const QString& name) { return same(name, voice); });
    if (listed) return std::nullopt;
  }
  return Reason::speechEngine;
}

std::optional<SpeechWorkspaceModel::SpeechScriptSpeakerVoiceUnavailableReason>
SpeechWorkspaceModel::speechScriptSpeakerVoiceUnavailableReason(
    const SpeechScriptSpeaker& speaker) {
  return speechScriptSpeakerVoiceUnavailableReason(speaker, speechScriptVoiceAssetOptions());
}

bool SpeechWorkspaceModel::speechScriptSpeakerVoiceIsAvailableForCurrentModel(
    const SpeechScriptSpeaker& speaker) const {
  // The offered list comes from a cache the query fills; the script itself is not changed.
  auto* self = const_cast<SpeechWorkspaceModel*>(this);
  return !self->speechScriptSpeakerVoiceUnavailableReason(speaker).has_value();
}

QList<SpeechScriptSpeaker> SpeechWorkspaceModel::unavailableSpeechScriptSpeakersUsedByBlocks()
    const {
  auto* self = const_cast<SpeechWorkspaceModel*>(this);
  // The offered list is fetched once and reused for each speaker.
  const QList<VoiceAsset> options = self->speechScriptVoiceAssetOptions();
  QList<SpeechScriptSpeaker> unavailable;
  for (const auto& speaker : state().speechScriptSpeakers) {
    // A speaker without blocks does not count, since none of its voice is needed for generation.
    if (speechScriptSpeakerIsInUse(speaker.id) &&
        self->speechScriptSpeakerVoiceUnavailableReason(speaker, options)) {
      unavailable.append(speaker);
    }
  }
  return unavailable;
}

// Tries the assigned asset's name first, then the name of the preset that matches the voice ID.
// Without either, it shows the raw voice ID, or "Voice" when that is empty or the default.
QString SpeechWorkspaceModel::speechScriptVoiceDisplayName(const SpeechScriptSpeaker& speaker) {
  if (speaker.voiceAssetID) {
    if (const VoiceAsset* asset = libraryAsset(state(), *speaker.voiceAssetID)) {
      return asset->displayName();
    }
  }
  if (const auto assetID = selectedSpeechScriptSpeakerVoiceAssetID(speaker)) {
    if (const VoiceAsset* asset = libraryAsset(state(), *assetID)) return asset->displayName();
  }
  if (speaker.voiceID.isEmpty() || speaker.voiceID == kDefaultVoice) {
    return QStringLiteral("Voice");
  }
  return speaker.voiceID;
}

QList<QString> SpeechWorkspaceModel::voiceDisplayLanguages(const VoiceAsset& asset) {
  return voiceAssetLanguageCandidates(asset);
}

// -- Analysis with the text AI --

void SpeechWorkspaceModel::startSpeechScriptAnalysisWithTextAI() {
  // A cancel forgets the task's id at once, so a new analysis starts while the cancelled one
  // unwinds.
  if (speechScriptAnalysisTaskID_ || state().isAnalyzingSpeechScript) return;
  // Each run gets its own ID, which lets its late steps tell whether it is still the current run.
  const QUuid taskID = QUuid::createUuid();
  speechScriptAnalysisTaskID_ = taskID;
  ViewModelPointer<SpeechWorkspaceModel> self(this);
  speechScriptAnalysisTask_.start([self, taskID](CancelToken token) -> QCoro::Task<void> {
    // The model may be destroyed before the task starts or while it waits, so self is checked at
    // both points.
    if (!self) co_return;
    co_await self->analyzeSpeechScriptWithTextAI(taskID, token);
    // Only the current run clears the ID. After a cancel and a restart, the member already holds
    // the newer run's ID and must stay.
    if (self && self->speechScriptAnalysisTaskID_ == taskID) {
      self->speechScriptAnalysisTaskID_.reset();
    }
  });
}

QCoro::Task<void> SpeechWorkspaceModel::analyzeSpeechScriptWithTextAI(std::optional<QUuid> taskID,
                                                                      CancelToken token) {
  // Happens before the checks below, so the script mode is on even if the analysis then stops.
  enableSpeechScriptMultiBlockMode(std::nullopt);
  if (state().isAnalyzingSpeechScript || state().isGenerating ||
      state().isGeneratingSpeechSegments) {
    co_return;
  }
  const QString text = speechScriptAnalysisText();
  // Covers the case where the blocks and the input text are both blank. The phase is passed back
  // unchanged, so the error leaves it as it was.
  if (text::trimmedWhitespaceAndNewlines(text).isEmpty()) {
    applyError(
        SidecarUserError(QStringLiteral("invalid_input"),
                         QStringLiteral("Script text must not be blank."),
                         QStringLiteral("Type text in at least one script block, then try again."),
                         std::nullopt),
        state().phase);
    co_return;
  }
  // Set before the first await, so a second call made while the engine works is turned away by the
  // check above.
  changeState([](SidecarDisplayState& state) {
    state.isAnalyzingSpeechScript = true;
    state.errorMessage.reset();
  });
  const std::optional<QString> language =
      resolvedSpeechLanguageSelection(selectedModel(), SpeechLanguageScope::script);
  ViewModelPointer<SpeechWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  std::optional<SpeechScriptAnalysisResponse> answer;
  std::exception_ptr failure;
  try {
    QCoro::Task<SpeechScriptAnalysisResponse> analysis =
        sidecar->analyzeSpeechScript(text, language, token);
    answer = co_await std::move(analysis);
  } catch (...) {
    // The exception is kept and handled after the try block, so the check of self comes before any
    // handler that uses members.
    failure = std::current_exception();
  }
  if (!self) co_return;
  // An answer that arrives after a cancellation is dropped and the existing script stays. There is
  // no failure either in that case, so only the finishing step runs.
  if (answer && !token.isCancelled()) {
    applySpeechScriptAnalysis(answer->speakers, answer->blocks);
  } else if (failure) {
    try {
      // Rethrowing sorts the failure by type. Handlers are tried from top to bottom, so the
      // general ones have to stay last.
      std::rethrow_exception(failure);
    } catch (const TaskCancelled&) {
      changeState([](SidecarDisplayState& state) {
        state.errorMessage.reset();
        state.suggestion.reset();
      });
    } catch (const SidecarUserError& error) {
      // The engine's own "job_canceled" too: only a cancellation of this task is silent.
      applyError(error, state().phase);
    } catch (const std::exception& error) {
      // Once the task is cancelled, other errors are likely only a consequence of that, so their
      // message is not shown.
      if (!token.isCancelled()) {
        const QString message = QString::fromUtf8(error.what());
        changeState([&message](SidecarDisplayState& state) { state.errorMessage = message; });
      }
    } catch (...) {
    }
  }
  finishSpeechScriptAnalysis(taskID);
}

void SpeechWorkspaceModel::finishSpeechScriptAnalysis(const std::optional<QUuid>& taskID) {
  // A run that is no longer current must leave the flag alone. If A is cancelled and B starts, A
  // finishes later with its own ID, sees B's in the member and returns, so B stays marked as
  // running. A call without an ID skips this check.
  if (taskID && taskID != speechScriptAnalysisTaskID_) return;
  if (state().isAnalyzingSpeechScript) {
    changeState([](SidecarDisplayState& state) { state.isAnalyzingSpeechScript = false; });
  }
}

void SpeechWorkspaceModel::applySpeechScriptAnalysis(
    const QList<SpeechScriptAnalysisSpeaker>& speakers,
    const QList<SpeechScriptAnalysisBlock>& blocks) {
  // An answer without blocks would wipe the script, so it is ignored before anything is discarded.
  if (blocks.isEmpty()) return;
  discardSpeechScriptDraftArtifacts(speechScriptDraftArtifacts_);
  speechScriptDraftArtifacts_.clear();
  speechScriptLastGenerateSignature_.reset();
  QList<SpeechScriptSpeaker> newSpeakers;
  // Later speakers of one id take the lookup; both stay listed.
  QHash<QString, QString> speakerByID;
  for (const auto& analysed : speakers) {
    // The analysis supplies ID, name and role, but no voice. Speakers get theirs by the usual
    // rule, so they start with the same one until the user changes it.
    newSpeakers.append(
        makeSpeechScriptSpeaker(analysed.id, analysed.displayName, analysed.roleKind));
    speakerByID.insert(canonicalKey(analysed.id), analysed.id);
  }
  // The lookup below falls back on newSpeakers.first(), so the list must not be empty.
  if (newSpeakers.isEmpty()) {
    newSpeakers.append(makeSpeechScriptSpeaker(kSpeechScriptNarratorID, QStringLiteral("Narrator"),
                                               QStringLiteral("narrator")));
    speakerByID.insert(canonicalKey(kSpeechScriptNarratorID), kSpeechScriptNarratorID);
  }
  QList<SpeechScriptBlock> newBlocks;
  for (qsizetype i = 0; i < blocks.size(); ++i) {
    const auto& analysed = blocks[i];
    // Blocks without an ID are numbered from one: the first becomes "block_1", the third
    // "block_3".
    const QString id =
        analysed.id.isEmpty() ? QStringLiteral("block_") + QString::number(i + 1) : analysed.id;
    // A block naming an unknown speaker goes to the first one, so each block ends up with a listed
    // speaker. The value found is the ID as the speaker list spells it, not as the block does.
    const QString speakerID =
        speakerByID.value(canonicalKey(analysed.speakerID), newSpeakers.first().id);
    newBlocks.append({id, speakerID, analysed.text, 1});
  }
  // Speakers and blocks are replaced in one change, so observers do not see new blocks with old
  // speakers. The last generation results describe the old script and are cleared with it.
  changeState([&](SidecarDisplayState& state) {
    state.speechScriptSpeakers = newSpeakers;
    state.speechScriptBlocks = newBlocks;
    state.speechScriptIsMultiBlockMode = true;
    state.lastSpeechSegments.reset();
    state.lastSpeechGeneration.reset();
    state.lastSpeechGenerationContext.reset();
  });
}

// Clears the ID and the flag without waiting for the task to unwind, so a new analysis can start
// at once. The cancelled run later finds that its ID no longer matches and leaves the flag alone.
void SpeechWorkspaceModel::cancelSpeechScriptAnalysis() {
  speechScriptAnalysisTask_.cancel();
  speechScriptAnalysisTaskID_.reset();
  if (state().isAnalyzingSpeechScript) {
    changeState([](SidecarDisplayState& state) { state.isAnalyzingSpeechScript = false; });
  }
}

}  // namespace ondara::core
