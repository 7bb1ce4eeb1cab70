/*
 * Checks the free functions that size, edit and gate the speech composer, and those that pick the
 * generation and result the screen shows. There is no fixture: inputs are built inside the test
 * and return values compared. Some results feed others, as the panel height goes into the editor
 * height and the card facts go into the choice of the progress face. Where a test changes one
 * state step by step, later expectations depend on the earlier assignments.
 */
#include "app/speech_workspace/speech_screen_rules.hpp"

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

using core::SpeechGenerationQueueItem;
using core::SpeechGenerationQueueStatus;

// The panel takes the larger of the screen's share and the text's height, held under a cap and the
// space left, with a floor of 180. On a 1000 screen a text of 60 yields to 55 %, so 550, while a
// text of 600 sets the height itself. On a 900 screen the 680 cap is out of reach, as 598 is all
// the screen leaves.
TEST(SpeechScreenRules, ComposerPanelHeightTable) {
  struct Case {
    const char* name;
    double screen;
    double text;
    // Unset means no instructions area, which also selects the lower share and cap.
    std::optional<double> instructions;
    double expected;
  } cases[] = {
      {"small screen: the floor of the space left", 400, 900, std::nullopt, 180},
      {"small screen with instructions", 400, 900, 96, 180},
      {"short text: 55 % of the screen", 1000, 60, std::nullopt, 550},
      {"long text: capped at 680", 1400, 2000, std::nullopt, 680},
      {"long text with instructions: capped at 740", 1400, 2000, 96, 740},
      {"with instructions: 61 % of the screen", 1000, 60, 96, 610},
      {"text grows the panel", 1000, 600, std::nullopt, 600},
      {"never beyond the space left", 900, 2000, std::nullopt, 598},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(composerPanelHeight(c.screen, c.text, c.instructions), c.expected);
  }
  // The editor gets the panel less the instructions and 12 more: 610 - 96 - 12 = 502. The same sum
  // for 180 gives 72, so 112 is the floor.
  EXPECT_EQ(composerEditorHeight(180, 96), 112);
  EXPECT_EQ(composerEditorHeight(610, 96), 502);
  EXPECT_EQ(composerEditorHeight(550, std::nullopt), 550);
}

// Time is cut to whole seconds, so 75,999 ms still reads 01:15, and an end before the start counts
// as zero. Hours appear from 3,600 s on without a leading zero: 3,725 s is 1 h, 2 min and 5 s.
TEST(SpeechScreenRules, ElapsedTextTable) {
  const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
  EXPECT_EQ(generationElapsedText(std::nullopt, start), QStringLiteral("00:00"));
  const struct {
    qint64 msecs;
    const char* expected;
  } cases[] = {{0, "00:00"},           {75'000, "01:15"},        {75'999, "01:15"},
               {-5'000, "00:00"},      {3'599'000, "59:59"},     {3'600'000, "1:00:00"},
               {3'725'000, "1:02:05"}, {36'125'000, "10:02:05"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msecs);
    EXPECT_EQ(generationElapsedText(start, start.addMSecs(c.msecs)),
              QString::fromLatin1(c.expected));
  }
}

// The width passed in is 62 more than the text's own: 1000 leaves 938 and 382 leaves 320. A width
// of 100 is therefore measured as if it were 382.
TEST(SpeechScreenRules, ComposerTextHeightMeasuresAtLeastOneLine) {
  const double empty = composerTextHeight(QString(), 1000, false);
  EXPECT_GT(empty, 40);
  EXPECT_EQ(composerTextHeight(QString(), 1000, true), empty + 90);
  // Narrow widths measure at 320.
  EXPECT_EQ(composerTextHeight(QString(200, 'a'), 100, false),
            composerTextHeight(QString(200, 'a'), 382, false));
  EXPECT_GT(composerTextHeight(QString(20, '\n'), 1000, false), empty);
}

// A run too long for a line (a pasted link or hash) wraps inside itself, as the editor shows it,
// alone or after other words.
TEST(SpeechScreenRules, ComposerTextHeightWrapsALongRunAnywhere) {
  const QFontMetricsF metrics(systemFont(15));
  const double empty = composerTextHeight(QString(), 1000, false);
  const QString link = QStringLiteral("see https://") + QString(600, 'x');
  for (const QString& text : {QString(600, 'a'), link}) {
    // At width 938 the run's 600 letters take several lines.
    const int lines = static_cast<int>(metrics.horizontalAdvance(text) / 938);
    // The cast drops the fraction, so this counts completely filled lines. With none, the bound
    // below would hold without any wrapping.
    ASSERT_GE(lines, 2) << text.left(12).toStdString();
    // The empty height already holds one line, so a run that fills n lines and spills over adds at
    // least n line spacings. The 1 taken off leaves room for rounding.
    EXPECT_GE(composerTextHeight(text, 1000, false), empty + lines * metrics.lineSpacing() - 1)
        << text.left(12).toStdString();
  }
}

// The selection is a start and a length. A space is added on a side that touches a word, and the
// caret lands after the tag and any space added behind it. In "hello" at 5 that is 5 + 1 + 6 = 12.
// In "a b" at 1 the following space already exists, so the caret stops before it, at 8. The stale
// start 40 is pulled back to the end, 3, and 3 + 1 + 6 = 10.
TEST(SpeechScreenRules, InsertInlineTagTable) {
  struct Case {
    const char* name;
    QString text;
    TextRange selection;
    QString tag;
    QString expected;
    qsizetype caret;
  } cases[] = {
      {"word end", "hello", {5, 0}, "[sigh]", "hello [sigh]", 12},
      {"word start", "hello", {0, 0}, "[sigh]", "[sigh] hello", 7},
      {"empty text", "", {0, 0}, "[sigh]", "[sigh]", 6},
      {"before a space: leading only", "a b", {1, 0}, "[sigh]", "a [sigh] b", 8},
      {"selection replaced", "first second", {6, 6}, "[laughter]", "first [laughter]", 16},
      {"after a line feed", "one\ntwo", {4, 0}, "[sigh]", "one\n[sigh] two", 11},
      {"stale selection clamped", "abc", {40, 9}, "[sigh]", "abc [sigh]", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = insertInlineTag(c.text, c.selection, c.tag);
    EXPECT_EQ(result.text, c.expected);
    EXPECT_EQ(result.selection, (TextRange{c.caret, 0}));
  }
}

// An empty optional means there is nothing to change: the preset is already a line of the text, or
// the support flag is off. Otherwise the text is trimmed before the preset goes on its own line.
TEST(SpeechScreenRules, PresetsAreAddedOnceAndOnlyWithSupport) {
  EXPECT_EQ(instructionsWithPreset("", "Slow", true), QString("Slow"));
  EXPECT_EQ(instructionsWithPreset("  calm  ", "Slow", true), QString("calm\nSlow"));
  EXPECT_EQ(instructionsWithPreset("calm\nSlow", "Slow", true), std::nullopt);
  EXPECT_EQ(instructionsWithPreset("calm", "Slow", false), std::nullopt);
}

TEST(SpeechScreenRules, InstructionsKind) {
  using K = SpeechInstructionsComposerKind;
  EXPECT_EQ(speechInstructionsComposerKind("omnivoice", false, "x"), K::omnivoiceTags);
  EXPECT_EQ(speechInstructionsComposerKind("voxcpm", false, ""), K::voxcpmInstructionsAndTags);
  // The name is compared with case, so this spelling does not select the tag composer.
  EXPECT_EQ(speechInstructionsComposerKind("OmniVoice", false, ""), K::none);
  EXPECT_EQ(speechInstructionsComposerKind("OmniVoice", true, ""), K::instructions);
  // Leftover text keeps the instructions composer even without support, but white space alone does
  // not count as text.
  EXPECT_EQ(speechInstructionsComposerKind("", false, " left over "), K::instructions);
  EXPECT_EQ(speechInstructionsComposerKind("", false, " \n"), K::none);
}

TEST(SpeechScreenRules, TagPaletteHeight) {
  const double one = inlineTagsFlowHeight({"[sigh]"}, 1000);
  EXPECT_GT(one, 14);
  EXPECT_EQ(inlineTagsFlowHeight({}, 1000), 28);
  // 200 measures at 220; a long palette wraps onto more lines.
  EXPECT_EQ(inlineTagsFlowHeight(omnivoiceInlineTags(), 200),
            inlineTagsFlowHeight(omnivoiceInlineTags(), 280));
  EXPECT_GT(inlineTagsFlowHeight(omnivoiceInlineTags(), 200), 2 * one);
  EXPECT_EQ(speechInstructionsPanelHeight("qwen3-tts", 800), 96);
}

// The arguments are the incoming text, the composer's text and whether it is being edited. An
// empty incoming text does not clear a composer in use, while a non-empty one replaces its text
// unless segments are being generated or a queue item is active.
TEST(SpeechScreenRules, ComposerSyncKeepsTextBeingEdited) {
  core::SidecarDisplayState state;
  EXPECT_FALSE(composerAdoptsInputText("same", "same", false, state));
  EXPECT_TRUE(composerAdoptsInputText("", "mine", false, state));
  EXPECT_FALSE(composerAdoptsInputText("", "mine", true, state));
  EXPECT_TRUE(composerAdoptsInputText("theirs", "mine", true, state));
  EXPECT_TRUE(composerAdoptsInputText("theirs", "", true, state));
  state.isGeneratingSpeechSegments = true;
  EXPECT_FALSE(composerAdoptsInputText("theirs", "mine", true, state));
  state.isGeneratingSpeechSegments = false;
  SpeechGenerationQueueItem item;
  // Finalizing still counts as active work; canceled, further down, does not.
  item.status = SpeechGenerationQueueStatus::finalizing;
  state.speechGenerationQueue = {item};
  EXPECT_FALSE(composerAdoptsInputText("theirs", "mine", true, state));
  state.speechGenerationQueue[0].status = SpeechGenerationQueueStatus::canceled;
  EXPECT_TRUE(composerAdoptsInputText("theirs", "mine", true, state));
}

TEST(SpeechScreenRules, GenerateEnablingAcrossPhasesAndBusyFlags) {
  using core::SidecarPhase;
  for (auto phase :
       {SidecarPhase::stopped, SidecarPhase::starting, SidecarPhase::running,
        SidecarPhase::connectedExternal, SidecarPhase::unavailable, SidecarPhase::exited}) {
    core::SidecarDisplayState state;
    state.phase = phase;
    const bool usable = phase == SidecarPhase::running || phase == SidecarPhase::connectedExternal;
    EXPECT_EQ(canGenerateComposerText("text", state, true), usable);
    EXPECT_FALSE(canGenerateComposerText(" \n ", state, true));
    EXPECT_FALSE(canGenerateComposerText("text", state, false));
    state.isGenerating = true;
    EXPECT_FALSE(canGenerateComposerText("text", state, true));
    // Cleared first, so that the next expectation rests on the segments flag alone.
    state.isGenerating = false;
    state.isGeneratingSpeechSegments = true;
    EXPECT_FALSE(canGenerateComposerText("text", state, true));
  }
}

TEST(SpeechScreenRules, PerceivedCharacters) {
  // Counts what a reader sees as one character. The family emoji below is five code points and
  // eight UTF-16 units, so QString::size() would give 8.
  EXPECT_EQ(perceivedCharacterCount(QString::fromUtf8("e\u0301")), 1);
  EXPECT_EQ(
      perceivedCharacterCount(QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467")), 1);
  EXPECT_EQ(perceivedCharacterCount(QString(12000, 'a')), 12000);
}

// Among active standard items the newest wins, and a full tie goes to the earlier one in the
// queue. Here a, b and c share the update time 10, a was created a second before the others, and b
// and c tie on both times, which leaves b. The later times of done and preview do not help them:
// one is completed, the other has a block ID.
TEST(SpeechScreenRules, ActiveStandardItemPrefersNewestThenQueueOrder) {
  const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
  auto item = [&](const char* id, SpeechGenerationQueueStatus status, int updated, int created) {
    SpeechGenerationQueueItem i;
    i.id = id;
    i.status = status;
    i.updatedAt = t0.addSecs(updated);
    i.createdAt = t0.addSecs(created);
    return i;
  };
  auto preview = item("preview", SpeechGenerationQueueStatus::generating, 50, 50);
  preview.request.blockID = QStringLiteral("block_1");
  QList<SpeechGenerationQueueItem> queue = {
      item("a", SpeechGenerationQueueStatus::queued, 10, 1),
      item("b", SpeechGenerationQueueStatus::generating, 10, 2),
      item("c", SpeechGenerationQueueStatus::generating, 10, 2),
      item("done", SpeechGenerationQueueStatus::completed, 90, 90), preview};
  EXPECT_EQ(activeStandardQueueItem(queue)->id, "b");
  EXPECT_FALSE(activeStandardQueueItem({queue[3], preview}));
}

TEST(SpeechScreenRules, LiveFaceSelection) {
  const auto noScript = [](const std::optional<core::SpeechSegmentResult>&) { return false; };
  const auto allScript = [](const std::optional<core::SpeechSegmentResult>&) { return true; };
  core::SidecarDisplayState state;
  EXPECT_FALSE(isShowingGenerationProgress(state, generationCardFacts(state, {}), {}, noScript));
  state.isGenerating = true;
  // The facts are a copy taken from the state, so they must be computed again after it changes.
  auto facts = generationCardFacts(state, {});
  EXPECT_TRUE(isShowingGenerationProgress(state, facts, {}, noScript));
  EXPECT_FALSE(isShowingGenerationProgress(state, facts, QString("block_1"), noScript));
  EXPECT_FALSE(isShowingGenerationProgress(state, facts, {}, allScript));
  SpeechGenerationQueueItem item;
  item.id = "x";
  item.status = SpeechGenerationQueueStatus::generating;
  item.displayMode = core::SpeechGenerationQueueDisplayMode::scriptBlocks;
  item.progress = 40;
  state.speechGenerationQueue = {item};
  // The item's own 40 wins over the 10 passed in. Its scriptBlocks mode hides the progress face
  // although isGenerating is still set.
  facts = generationCardFacts(state, 10);
  EXPECT_FALSE(isShowingGenerationProgress(state, facts, {}, noScript));
  EXPECT_EQ(facts.currentJobProgress, 40);
  EXPECT_EQ(facts.singleGenerationProgress, 40);
}

TEST(SpeechScreenRules, ResultTitleAndSignature) {
  core::SpeechSegmentResult segments("job", {}, 0, 0, 2, {}, {}, {}, {}, {});
  const core::SpeechSegmentResultItem a("s_1", {}, {}, {}, {}, {}, {}, {});
  const core::SpeechSegmentResultItem b("s_2", {}, {}, {}, {}, {}, {}, {});
  segments.items = {a, b};
  const auto warning = resultCardTitle(segments);
  EXPECT_TRUE(warning.warns);
  EXPECT_EQ(warning.title, localizedString("speech.generation.completed") +
                               QStringLiteral(" \u00b7 2 ") +
                               localizedString("speech.generation.failed"));
  EXPECT_FALSE(resultCardTitle(std::nullopt).warns);
  // The empty slot between the bars is the missing request ID, so one that arrives later changes
  // the signature even with the same job and items.
  EXPECT_EQ(segmentsSheetSignature(segments), "job||s_1,s_2");
  segments.requestID = "r";
  EXPECT_EQ(segmentsSheetSignature(segments), "job|r|s_1,s_2");
  EXPECT_EQ(segmentsSheetSignature(std::nullopt), "");
}

TEST(SpeechScreenRules, DisplayedSegmentsFallBackToHistory) {
  core::SidecarDisplayState state;
  core::SpeechResult speech({}, "req", {}, {}, {}, {},
                            core::ArtifactSnapshot{"art", {}, {}, {}, {}, {}, {}}, {});
  core::SpeechSegmentResult fromHistory("history-job", {}, 0, 0, 0, {}, {}, {}, {}, {});
  // This entry matches by request ID but holds no segments, so the search has to go on to the next
  // one, which matches by artifact ID.
  core::SpeechHistoryEntry withoutSegments;
  withoutSegments.requestID = "req";
  core::SpeechHistoryEntry byArtifact;
  byArtifact.artifact.id = "art";
  byArtifact.speechSegments = fromHistory;
  state.recentSpeechHistory = {withoutSegments, byArtifact};
  EXPECT_EQ(displayedSpeechSegments(state, speech)->jobID, "history-job");
  EXPECT_FALSE(displayedSpeechSegments(state, std::nullopt));
  state.lastSpeechSegments = core::SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
  state.lastSpeechSegments->jobID = "last";
  EXPECT_EQ(displayedSpeechSegments(state, std::nullopt)->jobID, "last");
}

// One match of the three is enough. The steps break them in turn, first the ID and then the path,
// and the results differ once the URL does too.
TEST(SpeechScreenRules, SameGenerationByIdThenPathThenURL) {
  core::SpeechResult playing(QUrl::fromLocalFile("/tmp/x.wav"), {}, {}, {}, {}, {},
                             core::ArtifactSnapshot{"a", "/tmp/x.wav", {}, {}, {}, {}, {}}, {});
  core::SpeechResult other = playing;
  other.artifact.id = "b";
  EXPECT_TRUE(isSameSpeechGeneration(playing, other));
  other.artifact.path = "/tmp/y.wav";
  EXPECT_TRUE(isSameSpeechGeneration(playing, other));
  other.audioURL = QUrl::fromLocalFile("/tmp/y.wav");
  EXPECT_FALSE(isSameSpeechGeneration(playing, other));
  core::SpeechResult bare(playing.audioURL, {}, {}, {}, {}, {}, core::ArtifactSnapshot{}, {});
  core::SpeechResult current = bare;
  EXPECT_TRUE(isSameSpeechGeneration(current, bare));
  EXPECT_FALSE(isSameSpeechGeneration(std::nullopt, bare));
}

TEST(SpeechScreenRules, EffectiveModeFollowsTheOverride) {
  EXPECT_EQ(effectiveSpeechMode(std::nullopt, true), SpeechMode::script);
  EXPECT_EQ(effectiveSpeechMode(std::nullopt, false), SpeechMode::single);
  EXPECT_EQ(effectiveSpeechMode(SpeechMode::single, true), SpeechMode::single);
}

}  // namespace
}  // namespace ondara::app
