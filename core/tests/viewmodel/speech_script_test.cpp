// The script's editing operations and the script-result test over a view model on a fake engine.
#include <gtest/gtest.h>

#include "support/view_model_fixture.hpp"

namespace ondara::core {
namespace {

// Tests read through model_->state() after each operation, so an expectation sees the blocks and
// speakers as they are then. Where a test needs a state that no operation gives it directly, it
// copies the state, edits the copy and hands it to setState.
class SpeechScript : public test::FakeSidecarViewModelTest {
 protected:
  const SidecarDisplayState& state() const { return model_->state(); }
  // Returns the id by value, so an id kept in a local still names its block after splits and
  // deletions have moved the positions.
  QString blockID(int index) const { return state().speechScriptBlocks.at(index).id; }
  QStringList texts() const {
    QStringList result;
    for (const auto& block : state().speechScriptBlocks) result.append(block.text);
    return result;
  }
};

// Seeding gives one speaker and one block at revision 1. Going off and on again must add no second
// block.
TEST_F(SpeechScript, ModeSwitchSeedsTheNarratorOnce) {
  model_->setSpeechScriptMultiBlockMode(true);
  ASSERT_EQ(state().speechScriptSpeakers.size(), 1);
  EXPECT_EQ(state().speechScriptSpeakers[0].id, "speaker_narrator");
  ASSERT_EQ(state().speechScriptBlocks.size(), 1);
  EXPECT_TRUE(blockID(0).startsWith("block_"));
  EXPECT_EQ(state().speechScriptBlocks[0].contentRevision, 1);
  model_->setSpeechScriptMultiBlockMode(false);
  EXPECT_FALSE(state().speechScriptIsMultiBlockMode);
  model_->setSpeechScriptMultiBlockMode(true);
  EXPECT_EQ(state().speechScriptBlocks.size(), 1);
  EXPECT_TRUE(state().speechScriptIsMultiBlockMode);
}

TEST_F(SpeechScript, EditSplitMergeAddDelete) {
  model_->setSpeechScriptMultiBlockMode(true);
  const QString first = blockID(0);
  // The seeded block starts at revision 1. New text raises it to 2, and writing the same text
  // again leaves it there, so the revision counts changes, not calls.
  model_->setSpeechScriptBlockText(first, "One two. Three four.");
  EXPECT_EQ(state().speechScriptBlocks[0].contentRevision, 2);
  model_->setSpeechScriptBlockText(first, "One two. Three four.");
  EXPECT_EQ(state().speechScriptBlocks[0].contentRevision, 2);

  EXPECT_TRUE(model_->canSplitSpeechScriptBlock(first, std::nullopt));
  EXPECT_FALSE(model_->canSplitSpeechScriptBlock("missing", 3));
  const QString speaker = state().speechScriptBlocks[0].speakerID;
  // Without an offset the split point is chosen automatically, here after "One two."; the space
  // between the sentences ends up in neither block.
  model_->splitSpeechScriptBlock(first);
  EXPECT_EQ(texts(), (QStringList{"One two.", "Three four."}));
  // The head keeps the block's id and speaker, its revision one up; the tail is a new block.
  EXPECT_EQ(blockID(0), first);
  EXPECT_EQ(state().speechScriptBlocks[0].contentRevision, 3);
  EXPECT_EQ(state().speechScriptBlocks[0].speakerID, speaker);
  EXPECT_NE(blockID(1), first);
  EXPECT_TRUE(blockID(1).startsWith("block_"));
  EXPECT_EQ(state().speechScriptBlocks[1].speakerID, speaker);
  EXPECT_EQ(state().speechScriptBlocks[1].contentRevision, 1);

  // Offset 5 in "Three four." is the space after "Three". The tail would be " four.", and the
  // leading space is trimmed.
  model_->splitSpeechScriptBlock(blockID(1), 5);
  EXPECT_EQ(texts(), (QStringList{"One two.", "Three", "four."}));

  // The first block has nothing before it to merge into.
  EXPECT_FALSE(model_->canMergeSpeechScriptBlockWithPrevious(first));
  model_->mergeSpeechScriptBlockWithPrevious(blockID(2));
  EXPECT_EQ(texts(), (QStringList{"One two.", "Three\n\nfour."}));

  model_->addSpeechScriptSpeaker();
  const QString added = state().speechScriptSpeakers.last().id;
  EXPECT_EQ(state().speechScriptSpeakers.last().displayName, "Speaker 2");
  model_->setSpeechScriptBlockSpeaker(first, added);
  // An unknown speaker id is ignored, so the speaker set one line above stays.
  model_->setSpeechScriptBlockSpeaker(first, "nobody");
  EXPECT_EQ(state().speechScriptBlocks[0].speakerID, added);
  // The new block goes directly after the given one and takes over its speaker, but starts with
  // empty text.
  model_->addSpeechScriptBlock(first);
  EXPECT_EQ(state().speechScriptBlocks[1].speakerID, added);
  EXPECT_EQ(state().speechScriptBlocks[1].text, "");
  // There are three blocks now, but the empty one gives no heading and no text. The others appear
  // as the speaker's name, a line end and the text, with a blank line between blocks.
  EXPECT_EQ(model_->speechScriptFullText(), "Speaker 2\nOne two.\n\nNarrator\nThree\n\nfour.");

  // Three blocks shrink to two and then one. The script keeps at least one block, so deleting the
  // last has no effect on the count.
  model_->deleteSpeechScriptBlock(first);
  model_->deleteSpeechScriptBlock(blockID(0));
  ASSERT_EQ(state().speechScriptBlocks.size(), 1);
  model_->deleteSpeechScriptBlock(blockID(0));
  EXPECT_EQ(state().speechScriptBlocks.size(), 1);
}

TEST_F(SpeechScript, BusyErrorOnlyWhileGenerating) {
  EXPECT_FALSE(model_->applySpeechGenerationBusyErrorIfNeeded());
  EXPECT_FALSE(state().errorCode);
  // auto makes a copy here, although state() returns a const reference, so the flag can be changed
  // before setState. No generation has to run for this test.
  auto busy = state();
  busy.isGeneratingSpeechSegments = true;
  model_->setState(busy);
  EXPECT_TRUE(model_->applySpeechGenerationBusyErrorIfNeeded());
  EXPECT_EQ(state().errorCode, QString("speech_generation_in_progress"));
}

// Any one of three signs is enough: a speaker id in an item's metadata, the execution reason, or
// an item id like "block_1". Each sign is removed before the next is set, so every check rests on
// one alone.
TEST_F(SpeechScript, ScriptBlocksResultsAreRecognised) {
  EXPECT_FALSE(AppViewModel::speechSegmentsAreScriptBlocks(std::nullopt));
  SpeechSegmentResult result({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
  SpeechSegmentResultItem item("seg_1", {}, {}, {}, {}, {}, {}, {});
  result.items = {item};
  EXPECT_FALSE(AppViewModel::speechSegmentsAreScriptBlocks(result));
  result.items[0].metadata.insert("speaker_id", " s ");
  EXPECT_TRUE(AppViewModel::speechSegmentsAreScriptBlocks(result));
  result.items[0].metadata.clear();
  result.executionReason = "auto:script_blocks";
  EXPECT_TRUE(AppViewModel::speechSegmentsAreScriptBlocks(result));
  result.executionReason.reset();
  result.items[0].id = "block_1";
  EXPECT_TRUE(AppViewModel::speechSegmentsAreScriptBlocks(result));
}

TEST_F(SpeechScript, BlankScriptsAreRefused) {
  model_->setSpeechScriptMultiBlockMode(true);
  // The seeded block has no text yet, so there is nothing to generate, and analysis stops with an
  // error before its busy flag is raised.
  EXPECT_FALSE(model_->speechScriptNeedsFullGenerate());
  model_->startSpeechScriptAnalysisWithTextAI();
  EXPECT_EQ(state().errorCode, QString("invalid_input"));
  EXPECT_FALSE(state().isAnalyzingSpeechScript);
}

}  // namespace
}  // namespace ondara::core
