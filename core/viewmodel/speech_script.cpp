// The multi-speaker script: its mode, speakers and blocks, splitting and merging, the analysis
// through the text AI and the whole-script generation as one segments job.
#include <QCryptographicHash>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <algorithm>
#include <cmath>

#include "core/engine_client/speech_segment_result.hpp"
#include "core/support/cancel.hpp"
#include "core/viewmodel/app_view_model.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/voice_asset_lists.hpp"

namespace ondara::core {
namespace {

// Shared by `narrator()`, the cleared script and the analysis, which skips an answered speaker
// with this id so that the narrator is not listed twice.
const QString kNarratorID = QStringLiteral("speaker_narrator");

// The "block_" prefix carries meaning: `speechSegmentsAreScriptBlocks` recognises script results
// by it, and `generateSpeechScript` sends the block id as both item id and output name.
QString newBlockID() {
  return QStringLiteral("block_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The empty voice id means that the narrator has no voice of its own, so `generateSpeechScript`
// leaves the item's voice unset.
SpeechScriptSpeaker narrator() {
  return {kNarratorID, QStringLiteral("Narrator"), QStringLiteral("narrator"), QString(), {}};
}

// The pointer refers into the state's own list and holds only until blocks are added or removed.
// It is null for an unknown id.
SpeechScriptBlock* findBlock(SidecarDisplayState& state, const QString& blockID) {
  for (auto& block : state.speechScriptBlocks) {
    if (block.id == blockID) return &block;
  }
  return nullptr;
}

const SpeechScriptBlock* findBlock(const SidecarDisplayState& state, const QString& blockID) {
  for (const auto& block : state.speechScriptBlocks) {
    if (block.id == blockID) return &block;
  }
  return nullptr;
}

// The offset just after the occurrence of one of `marks` nearest to the middle of `text`.
std::optional<qsizetype> splitAfterNearest(const QString& text, const QStringList& marks) {
  // A floating-point middle keeps the true centre of odd lengths: five characters give 2.5, not 2.
  const double middle = text.size() / 2.0;
  std::optional<qsizetype> best;
  for (const QString& mark : marks) {
    for (qsizetype at = text.indexOf(mark); at >= 0; at = text.indexOf(mark, at + 1)) {
      const qsizetype after = at + mark.size();
      // A mark that ends the text cannot split it. In "Hello." the offset after the full stop is
      // 6, the whole length, and is passed over.
      if (after <= 0 || after >= text.size()) continue;
      // The strict comparison keeps the first candidate on a tie. In "ab. cd. ef" the middle is 5
      // and the offsets 3 and 7 are equally far away, so 3 stays.
      if (!best || std::abs(after - middle) < std::abs(*best - middle)) best = after;
    }
  }
  return best;
}

// The two trimmed halves of `text` split at `offset`, when both are non-empty.
std::optional<std::pair<QString, QString>> halvesAt(const QString& text, qsizetype offset) {
  if (offset <= 0 || offset >= text.size()) return std::nullopt;
  // Offsets count UTF-16 units. An offset that lands on a low surrogate would cut one character
  // into two broken halves.
  if (text.at(offset).isLowSurrogate()) return std::nullopt;
  QString first = text.left(offset).trimmed();
  QString second = text.mid(offset).trimmed();
  if (first.isEmpty() || second.isEmpty()) return std::nullopt;
  return std::make_pair(first, second);
}

// Works through the tiers from strong to weak breaks: line breaks, sentence ends, then commas,
// colons and spaces. A weaker tier is tried when the stronger ones gave no halves, even if its
// mark lies nearer to the middle: "Hi. Red, blue" splits into "Hi." and "Red, blue", not at the
// comma.
std::optional<std::pair<QString, QString>> automaticHalves(const QString& text) {
  // The offsets below count in the trimmed text. Since it neither starts nor ends with white
  // space, an offset inside it leaves something on both sides.
  const QString trimmed = text.trimmed();
  if (trimmed.size() < 2) return std::nullopt;
  const QList<QStringList> tiers = {
      {QStringLiteral("\n\n"), QStringLiteral("\n")},
      {QStringLiteral("."), QStringLiteral("!"), QStringLiteral("?"), QStringLiteral("\u3002"),
       QStringLiteral("\uff01"), QStringLiteral("\uff1f"), QStringLiteral(";"),
       QStringLiteral("\uff1b")},
      {QStringLiteral(","), QStringLiteral("\uff0c"), QStringLiteral("\u3001"), QStringLiteral(":"),
       QStringLiteral("\uff1a"), QStringLiteral(" ")}};
  for (const auto& marks : tiers) {
    if (const auto offset = splitAfterNearest(trimmed, marks)) {
      if (auto halves = halvesAt(trimmed, *offset)) return halves;
    }
  }
  // Without any mark the text is cut in the middle: "abcde" gives "ab" and "cde". The step past a
  // low surrogate keeps a pair together; for a single emoji of two units it moves the offset from
  // 1 to 2, the end, and `halvesAt` then refuses the split.
  qsizetype middle = trimmed.size() / 2;
  if (middle < trimmed.size() && trimmed.at(middle).isLowSurrogate()) ++middle;
  return halvesAt(trimmed, middle);
}

// The block keeps the first half; a new block of the same speaker after it takes the second.
void splitBlockInto(SidecarDisplayState& state, const QString& blockID,
                    const std::pair<QString, QString>& halves) {
  for (qsizetype i = 0; i < state.speechScriptBlocks.size(); ++i) {
    auto& target = state.speechScriptBlocks[i];
    if (target.id != blockID) continue;
    // The first half stays under the old id, so whatever refers to the block by id still finds it,
    // with a raised revision to show that its text changed.
    target.text = halves.first;
    ++target.contentRevision;
    // Inserting may move the list's storage, so `target` must not be used after this line. The new
    // block starts at revision 1 under a fresh id.
    state.speechScriptBlocks.insert(i + 1, {newBlockID(), target.speakerID, halves.second, 1});
    return;
  }
}

// What a whole-script generation was made from: every block's id, speaker, voice and text.
QString scriptSignature(const SidecarDisplayState& state) {
  // Blocks are hashed in script order, so reordering them changes the signature as much as editing
  // them does.
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (const auto& block : state.speechScriptBlocks) {
    // Declared inside the loop so that a block whose speaker is not in the list hashes an empty
    // voice instead of the previous block's.
    QString voice;
    for (const auto& speaker : state.speechScriptSpeakers) {
      if (speaker.id == block.speakerID) {
        voice = speaker.voiceID + QLatin1Char('|') + speaker.voiceAssetID.value_or(QString());
      }
    }
    // The control characters mark where a field and a block end; without them "ab" followed by "c"
    // would hash like "a" followed by "bc".
    hash.addData((block.id + QChar(0x1f) + block.speakerID + QChar(0x1f) + voice + QChar(0x1f) +
                  block.text + QChar(0x1e))
                     .toUtf8());
  }
  // Switching the model or its variant changes the signature too, so an untouched script then
  // counts as changed.
  hash.addData(
      (state.selectedModelID + QChar(0x1f) + state.selectedModelVariantRef.value_or(QString()))
          .toUtf8());
  return QString::fromLatin1(hash.result().toHex());
}

SidecarUserError busyError() {
  return SidecarUserError(
      QStringLiteral("speech_generation_in_progress"),
      QStringLiteral("Another speech generation is already running."),
      QStringLiteral("Wait for the current generation to finish, then try again."));
}

}  // namespace

// Can be called again at any time: it fills just those lists that are empty, and `seedText` is
// used when there is no block yet. Several methods call it with an empty text to make sure that
// the script has a speaker and a block.
void AppViewModel::enableSpeechScriptMultiBlockMode(const QString& seedText) {
  changeState([&seedText](SidecarDisplayState& state) {
    // Speakers come before blocks because the first block takes the id of the first speaker.
    if (state.speechScriptSpeakers.isEmpty()) state.speechScriptSpeakers.append(narrator());
    if (state.speechScriptBlocks.isEmpty()) {
      state.speechScriptBlocks.append(
          {newBlockID(), state.speechScriptSpeakers.first().id, seedText, 1});
    }
    state.speechScriptIsMultiBlockMode = true;
  });
}

void AppViewModel::setSpeechScriptMultiBlockMode(bool enabled) {
  if (enabled) {
    enableSpeechScriptMultiBlockMode(QString());
    return;
  }
  // Leaving the mode clears nothing but the flag, so the speakers and blocks are there again when
  // it is turned back on.
  changeState([](SidecarDisplayState& state) { state.speechScriptIsMultiBlockMode = false; });
}

void AppViewModel::clearSpeechScriptBlocks() {
  // Without a signature `speechScriptHasUnsyncedChangesSinceLastGenerate` answers false, so the
  // fresh script is not reported as edited.
  speechScriptLastGenerateSignature_.reset();
  clearSpeechScriptDraftWorkspaceFiles();
  changeState([](SidecarDisplayState& state) {
    // The narrator replaces the whole speaker list and the single empty block refers to it, so the
    // cleared script again has one valid speaker and one block.
    state.speechScriptSpeakers = {narrator()};
    state.speechScriptBlocks = {{newBlockID(), kNarratorID, QString(), 1}};
    state.speechScriptIsMultiBlockMode = true;
  });
}

void AppViewModel::addSpeechScriptSpeaker() {
  changeState([](SidecarDisplayState& state) {
    SpeechScriptSpeaker speaker;
    speaker.id =
        QStringLiteral("speaker_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The number is the list size plus one: with the narrator alone, the added speaker is "Speaker
    // 2". The name is a label that can be edited; the id identifies the speaker.
    speaker.displayName =
        QStringLiteral("Speaker ") + QString::number(state.speechScriptSpeakers.size() + 1);
    speaker.roleKind = QStringLiteral("character");
    state.speechScriptSpeakers.append(speaker);
  });
}

void AppViewModel::setSpeechScriptBlockText(const QString& blockID, const QString& text) {
  const auto* block = findBlock(state(), blockID);
  // Setting the same text again returns early, so neither the state nor the content revision
  // changes.
  if (!block || block->text == text) return;
  changeState([&](SidecarDisplayState& state) {
    // Looked up again because the first lookup gave a const pointer. The check above has already
    // found the id, so the result is used without a null test; the two belong together.
    auto* target = findBlock(state, blockID);
    target->text = text;
    ++target->contentRevision;
  });
}

void AppViewModel::setSpeechScriptBlockSpeaker(const QString& blockID, const QString& speakerID) {
  // Both ids must exist, so this method cannot make a block refer to a speaker that is not in the
  // list.
  if (!findBlock(state(), blockID) || !speechScriptSpeaker(speakerID)) return;
  changeState(
      [&](SidecarDisplayState& state) { findBlock(state, blockID)->speakerID = speakerID; });
}

// Follows the same order as the split itself: the given offset first, then the automatic split. An
// offset of 0 therefore still gives true when the text can be split automatically.
bool AppViewModel::canSplitSpeechScriptBlock(const QString& blockID,
                                             std::optional<qsizetype> utf16Offset) const {
  const auto* block = findBlock(state(), blockID);
  if (!block) return false;
  if (utf16Offset && halvesAt(block->text, *utf16Offset)) return true;
  return automaticHalves(block->text).has_value();
}

void AppViewModel::splitSpeechScriptBlock(const QString& blockID) {
  const auto* block = findBlock(state(), blockID);
  if (!block) return;
  const auto halves = automaticHalves(block->text);
  if (!halves) return;
  changeState([&](SidecarDisplayState& state) { splitBlockInto(state, blockID, *halves); });
}

void AppViewModel::splitSpeechScriptBlock(const QString& blockID, qsizetype utf16Offset) {
  const auto* block = findBlock(state(), blockID);
  if (!block) return;
  const auto halves = halvesAt(block->text, utf16Offset);
  // An offset that leaves one side empty or cuts a surrogate pair falls back to the automatic
  // split, which may still find no place and leave the block whole.
  if (!halves) {
    splitSpeechScriptBlock(blockID);
    return;
  }
  changeState([&](SidecarDisplayState& state) { splitBlockInto(state, blockID, *halves); });
}

bool AppViewModel::canMergeSpeechScriptBlockWithPrevious(const QString& blockID) const {
  const auto& blocks = state().speechScriptBlocks;
  for (qsizetype i = 0; i < blocks.size(); ++i) {
    // The first block has nothing before it, and an unknown id falls through to false.
    if (blocks[i].id == blockID) return i > 0;
  }
  return false;
}

void AppViewModel::mergeSpeechScriptBlockWithPrevious(const QString& blockID) {
  if (!canMergeSpeechScriptBlockWithPrevious(blockID)) return;
  changeState([&](SidecarDisplayState& state) {
    auto& blocks = state.speechScriptBlocks;
    for (qsizetype i = 1; i < blocks.size(); ++i) {
      if (blocks[i].id != blockID) continue;
      QStringList parts;
      // Empty texts are left out so that the separator appears just between two real parts: "" and
      // "B" merge into "B", while "A" and "B" are joined by a blank line.
      for (const QString& text : {blocks[i - 1].text.trimmed(), blocks[i].text.trimmed()}) {
        if (!text.isEmpty()) parts.append(text);
      }
      blocks[i - 1].text = parts.join(QStringLiteral("\n\n"));
      // The earlier block keeps its id and speaker and counts as edited; the speaker of the later
      // block is dropped together with that block.
      ++blocks[i - 1].contentRevision;
      blocks.removeAt(i);
      // The removal shifts the later blocks down, so the loop must not go on with its old index.
      return;
    }
  });
}

void AppViewModel::addSpeechScriptBlock(const std::optional<QString>& afterBlockID) {
  // Comes first because it guarantees a speaker, from which the new block can take its id.
  enableSpeechScriptMultiBlockMode(QString());
  changeState([&](SidecarDisplayState& state) {
    auto& blocks = state.speechScriptBlocks;
    qsizetype index = -1;
    for (qsizetype i = 0; afterBlockID && i < blocks.size(); ++i) {
      if (blocks[i].id == *afterBlockID) index = i;
    }
    // A block placed after another continues with that block's speaker. Without `afterBlockID`, or
    // when that id is unknown, the index stays -1 and the block goes to the end with the first
    // speaker.
    QString speaker = index >= 0 ? blocks[index].speakerID
                      : state.speechScriptSpeakers.isEmpty()
                          ? kNarratorID
                          : state.speechScriptSpeakers.first().id;
    SpeechScriptBlock block{newBlockID(), speaker, QString(), 1};
    if (index >= 0) {
      blocks.insert(index + 1, block);
    } else {
      blocks.append(block);
    }
  });
}

void AppViewModel::deleteSpeechScriptBlock(const QString& blockID) {
  // A lone block is not removed, so deleting cannot empty the script.
  if (state().speechScriptBlocks.size() < 2) return;
  changeState([&](SidecarDisplayState& state) {
    state.speechScriptBlocks.removeIf(
        [&blockID](const SpeechScriptBlock& block) { return block.id == blockID; });
  });
}

std::optional<SpeechScriptSpeaker> AppViewModel::speechScriptSpeaker(
    const QString& speakerID) const {
  for (const auto& speaker : state().speechScriptSpeakers) {
    if (speaker.id == speakerID) return speaker;
  }
  return std::nullopt;
}

// A true result means that the error has been shown and the caller must stop. The current phase is
// passed along unchanged, so the running generation keeps its phase.
bool AppViewModel::applySpeechGenerationBusyErrorIfNeeded() {
  if (!state().isGenerating && !state().isGeneratingSpeechSegments) return false;
  applyError(busyError(), state().phase);
  return true;
}

QString AppViewModel::speechScriptFullText() const {
  QStringList texts;
  for (const auto& block : state().speechScriptBlocks) texts.append(block.text);
  return texts.join(QLatin1Char('\n'));
}

bool AppViewModel::isScriptBlocksSegmentsResult(const SpeechSegmentResult&) const { return false; }

bool AppViewModel::speechSegmentsAreScriptBlocks(const std::optional<SpeechSegmentResult>& result) {
  // An empty result is not a script, which lets callers test the optional and its kind in one
  // call.
  if (!result) return false;
  if (result->executionMode == QLatin1String("script_blocks")) return true;
  if (result->executionReason &&
      result->executionReason->contains(QLatin1String("script_blocks"))) {
    return true;
  }
  // One matching item is enough. An item is recognised by its id, its output name or a speaker id
  // in its metadata, so a result without the execution mode can still be told apart.
  return std::any_of(result->items.begin(), result->items.end(), [](const auto& item) {
    return item.id.startsWith(QLatin1String("block_")) ||
           item.outputName.value_or(QString()).startsWith(QLatin1String("block_")) ||
           !item.metadata.value(QStringLiteral("speaker_id")).trimmed().isEmpty();
  });
}

// Compares the script as it is now with the last result. It answers true when the merged audio is
// missing, a segment is unfinished or no longer fits its block, or the blocks differ from the
// segments in number or order.
bool AppViewModel::speechScriptNeedsFullGenerate() const {
  QStringList blockIDs;
  for (const auto& block : state().speechScriptBlocks) {
    // Blank blocks are left out here just as `generateSpeechScript` leaves them out of its
    // request; otherwise a script with an empty block would never match its own result.
    if (!block.text.trimmed().isEmpty()) blockIDs.append(block.id);
  }
  if (blockIDs.isEmpty()) return false;
  const auto& segments = state().lastSpeechSegments;
  // The first test is false for an empty optional and so must come before the others, which read
  // through `segments`.
  if (!speechSegmentsAreScriptBlocks(segments) || !segments->mergedArtifact ||
      !segments->mergedArtifact->path || !QFileInfo(*segments->mergedArtifact->path).isFile()) {
    return true;
  }
  QStringList itemIDs;
  for (const auto& item : segments->items) {
    // Stricter than `playableSpeechScriptSegment`, which also accepts an item that has a playback
    // range and no artifact.
    if (item.status != QLatin1String("completed") || !item.artifact) return true;
    if (!playableSpeechScriptSegment(item.id)) return true;
    itemIDs.append(item.id);
  }
  // The lists are compared in order: blocks A, B against items B, A need a new generation although
  // the ids are the same.
  return itemIDs != blockIDs;
}

bool AppViewModel::speechScriptHasUnsyncedChangesSinceLastGenerate() const {
  // Before any generation there is nothing to compare with, so the answer is no change.
  if (!speechScriptLastGenerateSignature_) return false;
  return scriptSignature(state()) != *speechScriptLastGenerateSignature_;
}

bool AppViewModel::speechScriptSpeakerVoiceIsAvailableForCurrentModel(
    const SpeechScriptSpeaker& speaker) const {
  const auto model = selectedModel();
  if (!model) return false;
  const QString assetID = speaker.voiceAssetID.value_or(QString());
  // An asset id decides alone: when it is set, the speaker's plain voice id is not looked at, and
  // an asset that is not in the list counts as unavailable.
  if (!assetID.isEmpty()) {
    for (const auto& asset : state().voiceAssets) {
      if (asset.id == assetID) {
        return voiceAssetIsVisibleForSpeech(asset, *model) &&
               isVoiceAssetRuntimeReadyForSpeech(asset, &*model);
      }
    }
    return false;
  }
  // An empty or "default" voice asks for nothing specific, so it passes with any selected model.
  return speaker.voiceID.isEmpty() || speaker.voiceID == QLatin1String("default") ||
         model->voices.contains(speaker.voiceID);
}

QList<SpeechScriptSpeaker> AppViewModel::unavailableSpeechScriptSpeakersUsedByBlocks() const {
  QList<SpeechScriptSpeaker> unavailable;
  for (const auto& speaker : state().speechScriptSpeakers) {
    const bool used =
        std::any_of(state().speechScriptBlocks.begin(), state().speechScriptBlocks.end(),
                    [&speaker](const auto& block) { return block.speakerID == speaker.id; });
    // Speakers without a block are skipped, so an unsuitable voice that nobody uses does not stop
    // a generation.
    if (used && !speechScriptSpeakerVoiceIsAvailableForCurrentModel(speaker)) {
      unavailable.append(speaker);
    }
  }
  return unavailable;
}

std::optional<SpeechSegmentResultItem> AppViewModel::playableSpeechScriptSegment(
    const QString& blockID) const {
  const auto& segments = state().lastSpeechSegments;
  const auto* block = findBlock(state(), blockID);
  if (!segments || !block) return std::nullopt;
  const auto speaker = speechScriptSpeaker(block->speakerID);
  for (const auto& item : segments->items) {
    if (item.id != blockID) continue;
    // Audio can come as a file of its own or as a range within a larger one; either will do for a
    // completed item.
    if (item.status != QLatin1String("completed") || (!item.artifact && !item.playbackRange)) {
      return std::nullopt;
    }
    // The recorded request must still be the block's: same text and speaker voice.
    if (item.request) {
      // Texts are compared trimmed, so added spaces at the ends do not make a segment outdated,
      // while a changed word does.
      if (item.request->input && item.request->input->trimmed() != block->text.trimmed()) {
        return std::nullopt;
      }
      // The voice is compared when both sides name one. A speaker with an empty voice id therefore
      // accepts whatever voice was recorded.
      if (speaker && item.request->voice && !speaker->voiceID.isEmpty() &&
          *item.request->voice != speaker->voiceID) {
        return std::nullopt;
      }
    }
    return item;
  }
  return std::nullopt;
}

void AppViewModel::startSpeechScriptAnalysisWithTextAI() {
  // Both the task and the state flag are tested, so a second click does not start another analysis
  // while one is under way.
  if (speechScriptAnalysisTask_.isRunning() || state().isAnalyzingSpeechScript) return;
  QPointer<AppViewModel> self(this);
  speechScriptAnalysisTask_.start([self](CancelToken token) -> QCoro::Task<void> {
    if (!self) co_return;
    self->enableSpeechScriptMultiBlockMode(QString());
    const auto& current = self->state();
    if (current.isAnalyzingSpeechScript || current.isGenerating ||
        current.isGeneratingSpeechSegments) {
      co_return;
    }
    // Builds one text from the script, with the speaker's name before each part, such as
    // "Narrator: Hello", and blank lines between the parts. Blocks without text are left out.
    QStringList lines;
    for (const auto& block : current.speechScriptBlocks) {
      const QString text = block.text.trimmed();
      if (text.isEmpty()) continue;
      const auto speaker = self->speechScriptSpeaker(block.speakerID);
      lines.append((speaker ? speaker->displayName : QStringLiteral("Speaker")) +
                   QStringLiteral(": ") + text);
    }
    QString text = lines.join(QStringLiteral("\n\n"));
    // When the script has no text, the input of the single-text mode is analysed instead.
    if (text.isEmpty()) text = current.inputText.trimmed();
    if (text.isEmpty()) {
      self->applyError(
          SidecarUserError(
              QStringLiteral("invalid_input"), QStringLiteral("Script text must not be blank."),
              QStringLiteral("Type text in at least one script block, then try again.")),
          current.phase);
      co_return;
    }
    // Copied before the request is awaited, so the call does not depend on a state that may change
    // in the meantime.
    const auto language = current.speechScriptLanguage;
    self->changeState([](SidecarDisplayState& state) {
      state.isAnalyzingSpeechScript = true;
      state.errorMessage.reset();
    });
    auto sidecar = self->sidecar_;
    std::optional<SpeechScriptAnalysisResponse> answer;
    // The exception is stored and handled later, so that the checks on the view model and on
    // cancellation come before any error is shown.
    std::exception_ptr failure;
    try {
      auto analysis = sidecar->analyzeSpeechScript(text, language);
      answer = co_await analysis;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self) co_return;
    // Cancellation is tested before failure and answer, so a cancelled run shows no error and does
    // not overwrite the script, even if an answer arrived.
    if (token.isCancelled()) {
      self->changeState([](SidecarDisplayState& state) {
        state.errorMessage.reset();
        state.suggestion.reset();
      });
    } else if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const SidecarUserError& error) {
        self->applyError(error, self->state().phase);
      } catch (const std::exception& error) {
        const QString message = QString::fromUtf8(error.what());
        self->changeState([&message](SidecarDisplayState& state) { state.errorMessage = message; });
      }
    } else if (answer && !answer->blocks.isEmpty()) {
      // The blocks are about to be replaced, so the old signature and draft files no longer belong
      // to the script. The last results are reset in the state change below for the same reason.
      self->speechScriptLastGenerateSignature_.reset();
      self->clearSpeechScriptDraftWorkspaceFiles();
      self->changeState([&answer](SidecarDisplayState& state) {
        // The narrator is put first in its standard form; an answered speaker with the same id is
        // skipped so that the id stays single.
        state.speechScriptSpeakers = {narrator()};
        for (const auto& speaker : answer->speakers) {
          if (speaker.id == kNarratorID) continue;
          state.speechScriptSpeakers.append(
              {speaker.id, speaker.displayName, speaker.roleKind, QString(), {}});
        }
        state.speechScriptBlocks.clear();
        for (const auto& block : answer->blocks) {
          state.speechScriptBlocks.append({block.id, block.speakerID, block.text, 1});
        }
        state.speechScriptIsMultiBlockMode = true;
        state.lastSpeechSegments.reset();
        state.lastSpeechGeneration.reset();
        state.lastSpeechGenerationContext.reset();
      });
    }
    // A cancelled run leaves the flag to `cancelSpeechScriptAnalysis`. If it cleared the flag
    // itself when it ended late, it could switch off the flag of a newer run.
    if (!token.isCancelled()) {
      self->changeState([](SidecarDisplayState& state) { state.isAnalyzingSpeechScript = false; });
    }
  });
}

void AppViewModel::cancelSpeechScriptAnalysis() {
  speechScriptAnalysisTask_.cancel();
  // Clears the flag at once, without waiting for the pending request to return.
  if (state().isAnalyzingSpeechScript) {
    changeState([](SidecarDisplayState& state) { state.isAnalyzingSpeechScript = false; });
  }
}

void AppViewModel::generateAllSpeechScriptBlocks() {
  enableSpeechScriptMultiBlockMode(QString());
  QPointer<AppViewModel> self(this);
  speechScriptGenerationTask_.start([self](CancelToken) -> QCoro::Task<void> {
    if (!self) co_return;
    co_await self->generateSpeechScript(std::nullopt, std::nullopt, std::nullopt);
  });
}

// Runs the whole script as one job: it refuses when busy or when a used voice is unavailable,
// builds one item per block with text, submits the job, waits for it and stores the result. The
// busy flags are set before the first wait and cleared after it, whether or not the job succeeded.
QCoro::Task<void> AppViewModel::generateSpeechScript(std::optional<QString> /*reusingJobID*/,
                                                     std::optional<JobResponse> /*resumingJob*/,
                                                     std::optional<QString> /*queueItemID*/) {
  if (applySpeechGenerationBusyErrorIfNeeded()) co_return;
  // A copy, so the request, the signature and the error phase are all taken from the same state.
  const SidecarDisplayState current = state();
  const auto unavailable = unavailableSpeechScriptSpeakersUsedByBlocks();
  // The message names the first affected speaker; others show up on the next attempt once that one
  // is corrected.
  if (!unavailable.isEmpty()) {
    applyError(
        SidecarUserError(QStringLiteral("speech_script_voice_unavailable"),
                         unavailable.first().displayName +
                             QStringLiteral("'s voice is not available for the current "
                                            "Speech Engine."),
                         QStringLiteral("Choose a compatible voice in Role Voices, or switch "
                                        "back to a Speech Engine that supports this role "
                                        "voice.")),
        current.phase);
    co_return;
  }
  SpeechSegmentsRequest request;
  request.modelID = current.selectedModelID;
  request.modelRef = current.selectedModelVariantRef;
  request.voiceID = current.selectedVoiceID;
  if (!current.selectedVoiceAssetID.isEmpty()) request.voiceAssetID = current.selectedVoiceAssetID;
  request.speed = current.speed;
  request.language = current.speechScriptLanguage;
  for (const auto& block : current.speechScriptBlocks) {
    if (block.text.trimmed().isEmpty()) continue;
    SpeechSegmentDraftItem item;
    // The block id becomes the item id, by which `playableSpeechScriptSegment` later finds the
    // audio of a block.
    item.id = block.id;
    item.text = block.text;
    item.outputName = block.id;
    // This key is one of the signs by which `speechSegmentsAreScriptBlocks` recognises a script
    // result.
    item.metadata.insert(QStringLiteral("speaker_id"), block.speakerID);
    // The speaker's own voice goes on the item. Without one, the item names no voice, and the
    // request carries the workspace's voice.
    if (const auto speaker = speechScriptSpeaker(block.speakerID)) {
      if (!speaker->voiceID.isEmpty()) item.voice = speaker->voiceID;
      item.voiceAssetID = speaker->voiceAssetID;
    }
    request.items.append(item);
  }
  if (request.items.isEmpty()) {
    applyError(SidecarUserError(QStringLiteral("invalid_input"),
                                QStringLiteral("Input text must not be blank."),
                                QStringLiteral("Type text in at least one script block, then "
                                               "generate again.")),
               current.phase);
    co_return;
  }
  // Taken from the state that was sent, not from the state at the end, so edits made while the job
  // runs count as unsynced changes.
  speechScriptLastGenerateSignature_ = scriptSignature(current);
  const qint64 expected = request.items.size();
  // Must happen before the first wait: the flag makes a second call stop at the busy check.
  changeState([expected](SidecarDisplayState& state) {
    state.isGeneratingSpeechSegments = true;
    state.speechGenerationStartedAt = QDateTime::currentDateTimeUtc();
    state.speechSegmentsJobProgress = 0;
    state.speechSegmentsExpectedItemCount = expected;
  });
  QPointer<AppViewModel> self(this);
  auto sidecar = sidecar_;
  const QUrl baseURL = sidecar->baseURL();
  JobCompletionWaitOptions options;
  options.fallbackFailureMessage = QStringLiteral("Ondara could not generate the script.");
  options.onProgress = [self](double progress) {
    // Progress may still arrive after the view model is gone, so the guarded pointer is tested
    // before the state is touched.
    if (!self) return;
    self->changeState(
        [progress](SidecarDisplayState& state) { state.speechSegmentsJobProgress = progress; });
  };
  auto work = withErrorHandling<JobResponse>(
      [self, sidecar, baseURL, request, options]() -> QCoro::Task<JobResponse> {
        JobResponse started = co_await sidecar->submitSpeechSegmentJob(baseURL, request);
        // If the view model went away during the submission, the started job is returned
        // unfinished; the check after the wait then ends the method before the result is used.
        if (!self) co_return started;
        co_return co_await self->awaitJobCompletion(started, options);
      },
      appError(AppErrorEntry::speechScriptFailed));
  const auto finished = co_await work;
  if (!self) co_return;
  std::optional<SpeechSegmentResult> segments;
  // Without a finished job `segments` stays empty. The update below then clears the busy fields
  // and keeps the previous result.
  if (finished) {
    segments = makeSpeechSegmentResult(finished.value->id, finished.value->requestID,
                                       finished.value->result);
  }
  changeState([&segments, &request](SidecarDisplayState& state) {
    state.isGeneratingSpeechSegments = false;
    state.speechSegmentsJobProgress.reset();
    state.speechSegmentsExpectedItemCount.reset();
    state.speechGenerationStartedAt.reset();
    if (!segments) return;
    state.lastSpeechSegments = segments;
    // The merged audio is also stored as an ordinary speech result. The segments travel with it,
    // so the whole and its parts stay linked.
    if (segments->mergedArtifact && segments->mergedArtifact->path) {
      SpeechResult speech;
      speech.audioURL = QUrl::fromLocalFile(*segments->mergedArtifact->path);
      speech.requestID = segments->requestID;
      speech.speechJobID = segments->jobID;
      speech.modelID = request.modelID;
      speech.voiceID = request.voiceID;
      speech.artifact = *segments->mergedArtifact;
      speech.speechSegments = segments;
      state.lastSpeech = speech;
      state.lastSpeechGeneration = speech;
    }
  });
}

void AppViewModel::rebuildSpeechScriptBlocks(const SpeechSegmentResult& /*segments*/,
                                             const SpeechGenerationRequestSnapshot& /*request*/) {}

QCoro::Task<void> AppViewModel::executeSpeechScriptGeneration(
    SpeechSegmentsRequest /*request*/, SpeechGenerationRequestSnapshot /*queueRequest*/,
    std::optional<JobResponse> /*resumingJob*/, std::optional<QString> /*queueItemID*/,
    bool /*updatesScriptDraft*/) {
  co_return;
}

QCoro::Task<void> AppViewModel::generateSpeechScriptBlockPreview(QString blockID) {
  if (applySpeechGenerationBusyErrorIfNeeded()) co_return;
  const auto* block = findBlock(state(), blockID);
  if (!block) co_return;
  const auto speaker = speechScriptSpeaker(block->speakerID);
  if (speaker && !speechScriptSpeakerVoiceIsAvailableForCurrentModel(*speaker)) {
    applyError(
        SidecarUserError(
            QStringLiteral("speech_script_voice_unavailable"),
            speaker->displayName + QStringLiteral("'s voice is not available for the current "
                                                  "Speech Engine."),
            QStringLiteral("Choose a compatible voice in Role Voices, or switch "
                           "back to a Speech Engine that supports this role "
                           "voice.")),
        state().phase);
  }
  co_return;
}

QCoro::Task<void> AppViewModel::regenerateSpeechScriptBlock(QString blockID) {
  if (applySpeechGenerationBusyErrorIfNeeded()) co_return;
  if (!playableSpeechScriptSegment(blockID)) {
    applyError(SidecarUserError(QStringLiteral("script_block_missing_audio"),
                                QStringLiteral("Generate the full script before regenerating an "
                                               "individual block."),
                                QStringLiteral("Click Generate once, then use Regenerate Block to "
                                               "replace a block inside the current script audio.")),
               state().phase);
  }
  co_return;
}

bool AppViewModel::speechScriptSpeakerIsInUse(const QString& speakerID) const {
  const auto& blocks = state().speechScriptBlocks;
  return std::any_of(blocks.begin(), blocks.end(), [&speakerID](const SpeechScriptBlock& block) {
    return block.speakerID == speakerID;
  });
}

bool AppViewModel::deleteSpeechScriptSpeaker(const QString& speakerID) {
  // A speaker that a block still uses and the last remaining speaker are both kept, so no block
  // loses its speaker and the list does not become empty. The caller learns of the refusal from
  // the false result.
  if (speechScriptSpeakerIsInUse(speakerID) || state().speechScriptSpeakers.size() <= 1)
    return false;
  changeState([&speakerID](SidecarDisplayState& state) {
    state.speechScriptSpeakers.removeIf(
        [&speakerID](const SpeechScriptSpeaker& speaker) { return speaker.id == speakerID; });
  });
  return true;
}

void AppViewModel::setSpeechScriptSpeakerDisplayName(const QString& speakerID,
                                                     const QString& displayName) {
  const auto& speakers = state().speechScriptSpeakers;
  // Tested outside `changeState`, so an unknown id causes no state change at all.
  if (std::none_of(speakers.begin(), speakers.end(),
                   [&speakerID](const SpeechScriptSpeaker& s) { return s.id == speakerID; })) {
    return;
  }
  changeState([&](SidecarDisplayState& state) {
    for (SpeechScriptSpeaker& speaker : state.speechScriptSpeakers) {
      if (speaker.id == speakerID) speaker.displayName = displayName;
    }
  });
}

QList<VoiceAsset> AppViewModel::speechScriptVoiceAssetOptions(
    const std::optional<QString>& debugSource) {
  const std::optional<TTSModelOption> model = selectedModel();
  if (!model) return {};
  return speechSelectableVoiceAssets(speechVoiceContext(), *model, debugSource);
}

// Finds the preset asset behind a plain voice id by its runtime voice id. "default" names no
// particular voice and so has no asset.
std::optional<VoiceAsset> AppViewModel::speechScriptVoiceAsset(const SpeechScriptSpeaker& speaker,
                                                               const QList<VoiceAsset>& options) {
  if (speaker.voiceID == QLatin1String("default")) return std::nullopt;
  for (const VoiceAsset& option : options) {
    if (option.sourceType == VoiceSourceType::preset && option.runtimeVoiceID == speaker.voiceID) {
      return option;
    }
  }
  return std::nullopt;
}

std::optional<AppViewModel::SpeechScriptSpeakerVoiceUnavailableReason>
AppViewModel::speechScriptSpeakerVoiceUnavailableReason(const SpeechScriptSpeaker& speaker,
                                                        const QList<VoiceAsset>& options) {
  using Reason = SpeechScriptSpeakerVoiceUnavailableReason;
  const std::optional<TTSModelOption> model = selectedModel();
  // A speaker with an asset id is judged by that asset alone; the plain voice id matters just for
  // speakers without one.
  if (speaker.voiceAssetID) {
    const QString& id = *speaker.voiceAssetID;
    const auto hasID = [&id](const VoiceAsset& asset) { return asset.id == id; };
    if (std::any_of(options.begin(), options.end(), hasID)) return std::nullopt;
    const auto& assets = state().voiceAssets;
    const auto asset = std::find_if(assets.begin(), assets.end(), hasID);
    // An asset that is gone, or a missing model, leaves no language to compare, so the engine is
    // given as the reason.
    if (asset == assets.end() || !model) return Reason::speechEngine;
    const std::optional<QString> language =
        resolvedSpeechLanguageSelection(model, SpeechLanguageScope::currentMode);
    // Separates the causes: a wrong language with a visible asset is a language matter, and a
    // wrong language with a hidden asset concerns both. If the language fits and the asset is
    // still not among the options, the engine remains as the reason.
    if (!voiceAssetMatchesSpeechLanguage(*asset, &*model, language)) {
      return voiceAssetIsVisibleForSpeech(*asset, *model) ? Reason::language
                                                          : Reason::speechEngineAndLanguage;
    }
    return Reason::speechEngine;
  }
  if (speechScriptVoiceAsset(speaker, options)) return std::nullopt;
  // A voice in the model's own list is available even when no preset asset describes it.
  if (model && !speaker.voiceID.trimmed().isEmpty()) {
    return model->voices.contains(speaker.voiceID) ? std::nullopt
                                                   : std::optional(Reason::speechEngine);
  }
  return Reason::speechEngine;
}

// Looks for a name from the most specific source down: the speaker's asset, a preset for its voice
// id, the word "Voice" for an empty or default voice, and at last the raw id.
QString AppViewModel::speechScriptVoiceDisplayName(const SpeechScriptSpeaker& speaker) {
  if (speaker.voiceAssetID) {
    // Searches the full asset list, not just the current options, so an asset that does not suit
    // the model still shows its name. An id that is not found falls through to the voice id.
    for (const VoiceAsset& asset : state().voiceAssets) {
      if (asset.id == *speaker.voiceAssetID) return asset.displayName;
    }
  }
  if (auto asset = speechScriptVoiceAsset(speaker, speechScriptVoiceAssetOptions())) {
    return asset->displayName;
  }
  if (speaker.voiceID.isEmpty() || speaker.voiceID == QLatin1String("default")) {
    return QStringLiteral("Voice");
  }
  return speaker.voiceID;
}

QList<QString> AppViewModel::voiceDisplayLanguages(const VoiceAsset& asset) {
  return voiceAssetLanguageCandidates(asset);
}

}  // namespace ondara::core
