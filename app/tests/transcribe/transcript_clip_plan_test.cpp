// The clip-media plan over scripted view-model operations, and the export bar offscreen: which
// replacement audio each modified segment gets, the reference window of a synthesis, the
// predicted transcript, and which chips the bar enables and shows.

#include "app/transcribe/logic/transcript_clip_plan.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>

#include "app/transcribe/logic/clip_modification.hpp"
#include "app/transcribe/transcribe_floating_export_bar.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "support/event_wait.hpp"
#include "support/run_task.hpp"
#include "support/transcript_fixtures.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using core::MediaEditOperationBody;
using test::clipDraft;
using test::segment;
using test::transcript;
using Mode = TranscriptClipModificationMode;

// One recorded call of the synthesis operation. The fake fills it by position from the call's
// arguments, so the fields have to stay in the same order as those arguments.
struct Synthesis {
  double start = 0;
  double end = 0;
  QString text;
  std::optional<double> referenceStart;
  std::optional<double> referenceEnd;
  std::optional<core::MediaEditSourceBody> media;
  QString key;
};

// Scripted operations: a synthesis answers with an artifact at "/made/<n>.wav" of 3 s.
struct FakeClipOperations {
  // What the plan asked for, in call order. The applied, expected and keys lists grow together, so
  // the same index in each belongs to one edit.
  QList<Synthesis> syntheses;
  QList<QUrl> measured;
  QList<QList<MediaEditOperationBody>> applied;
  QList<core::TranscriptResult> expected;
  QList<QString> keys;
  // The paths that count as present on disk. "/made/old.wav" is there from the start, so a draft
  // pointing at it can be reused, while any path not listed or made later counts as vanished.
  std::set<QString> existing{QStringLiteral("/made/old.wav")};

  // The lambdas capture this and write into the lists above, so the fake has to outlive the
  // operations it hands out and whatever holds them.
  ClipMediaOperations operations() {
    ClipMediaOperations ops;
    ops.repairBySynthesis = [this](double start, double end, QString text, std::optional<double> rs,
                                   std::optional<double> re,
                                   std::optional<core::MediaEditSourceBody> media, QString key) {
      syntheses.append({start, end, text, rs, re, media, key});
      // The call is appended before the path is built, so numbering starts at one: the first
      // synthesis gives "/made/1.wav".
      const QString path = QStringLiteral("/made/%1.wav").arg(syntheses.size());
      // The new file has to count as existing, or the next plan would take the replacement as
      // vanished and synthesise it again.
      existing.insert(path);
      // The 3 s sit in the artifact snapshot, and the plan takes the replacement's duration from
      // it.
      const core::TranscriptClipReplacementPreview preview{
          core::SpeechResult(QUrl(), {}, {}, {}, {}, {}, core::ArtifactSnapshot{}, {}),
          core::ArtifactSnapshot{QStringLiteral("art"), path, QStringLiteral("audio/wav"),
                                 std::nullopt, 3.0, std::nullopt, std::nullopt},
          std::nullopt};
      return ready(std::optional(preview));
    };
    ops.audioDuration = [this](QUrl url) {
      measured.append(url);
      // A measured file lasts 4 s against 3 s for a synthesised one, so a test can tell from the
      // duration where it came from.
      return ready(std::optional(4.0));
    };
    // The edit only records its arguments and gives no media back; a test that needs the finished
    // media puts it into the view-model state itself.
    ops.applyEdits = [this](QList<MediaEditOperationBody> list, QString key,
                            core::TranscriptResult result) -> QCoro::Task<void> {
      applied.append(list);
      keys.append(key);
      expected.append(result);
      co_return;
    };
    ops.fileExists = [this](const QString& path) { return existing.count(path) != 0; };
    ops.freshIdentifier = [] { return QStringLiteral("fresh"); };
    return ops;
  }
  // Wraps a value in a task that finishes without waiting. The value is taken by copy so that it
  // lives in the coroutine's own frame.
  template <typename T>
  static QCoro::Task<T> ready(T value) {
    co_return value;
  }
};

// Segments at 0..5, 5..8 and 8..25 s, with the total set to 25 s to match. The arithmetic of the
// tests below rests on these numbers.
core::TranscriptResult threePartTranscript() {
  auto value = transcript({segment(0, 0, 5, "first part"), segment(1, 5, 8, "second part"),
                           segment(2, 8, 25, "third part")});
  value.durationSeconds = 25;
  return value;
}

// A removal as silence detection would give it. The identifier is the same for every cut, so tests
// tell the cuts apart by their segments.
MediaEditOperationBody silenceCut(double start, double end, QList<qint64> segments) {
  MediaEditOperationBody operation;
  operation.id = QStringLiteral("cut");
  operation.kind = QStringLiteral("remove");
  operation.source = QStringLiteral("audio_silence_detection");
  operation.start = start;
  operation.end = end;
  operation.segmentIDs = std::move(segments);
  return operation;
}

class ClipPlanTest : public ::testing::Test {
 protected:
  // The store takes its drafts as a whole map, so the current map is copied, one entry replaced
  // and the result set again; the other drafts survive.
  void setDraft(qint64 id, TranscriptClipModificationDraft draft) {
    auto drafts = store_.clipModificationDrafts();
    drafts[id] = std::move(draft);
    store_.setClipModificationDrafts(std::move(drafts));
  }
  // Runs the planning task to its end and returns the result. A present but empty list means that
  // there is nothing to replace, which is not the same as an absent result. The store is passed
  // twice: as a snapshot to plan from, and as the place where made replacements are kept.
  std::optional<QList<TranscriptReplacementPlan>> plans(const core::TranscriptResult& source) {
    return core::test::runTask(
        clip_plan::replacementPlans(source, store_.draftSnapshot(), &store_, fake_.operations()));
  }

  TranscribeWorkspaceDraftStore store_;
  FakeClipOperations fake_;
};

TEST_F(ClipPlanTest, ARegenerateDraftIsSynthesisedWithTheFirstTenSecondsAsReference) {
  setDraft(1, clipDraft(Mode::regenerate));
  const auto result = plans(threePartTranscript());
  ASSERT_TRUE(result);
  ASSERT_EQ(fake_.syntheses.size(), 1);
  // The transcript is 25 s long, so the reference window is cut off at its first 10 s, 0..10.
  EXPECT_EQ(fake_.syntheses[0].referenceStart, 0.0);
  EXPECT_EQ(fake_.syntheses[0].referenceEnd, 10.0);
  EXPECT_EQ(fake_.syntheses[0].text, QStringLiteral("second part"));
  // The key is built from the segment, the mode and the text, so changing one of these means a new
  // synthesis.
  EXPECT_EQ(fake_.syntheses[0].key,
            clipPreviewCacheKey(1, Mode::regenerate, QStringLiteral("second part"), std::nullopt));
  ASSERT_EQ(result->size(), 1);
  EXPECT_EQ((*result)[0].replacementMedia.path, QStringLiteral("/made/1.wav"));
  EXPECT_DOUBLE_EQ((*result)[0].replacementDuration, 3.0);
  // The made replacement is kept in the draft: the next plan reuses it.
  EXPECT_EQ(store_.clipModificationDrafts().at(1).previewCacheKey, fake_.syntheses[0].key);
  // Nothing changed between the two plans, so the key kept in the draft still matches and the
  // count stays at one.
  plans(threePartTranscript());
  EXPECT_EQ(fake_.syntheses.size(), 1);

  // A short transcript gets no reference; a re-record draft without recording neither.
  auto tiny = transcript({segment(0, 0, 0.2, "hi")});
  setDraft(0, clipDraft(Mode::regenerate));
  plans(tiny);
  EXPECT_EQ(fake_.syntheses.last().referenceStart, std::nullopt);
  // Clearing the drafts drops the replacement kept for segment 1, so the next plan cannot reuse
  // it.
  store_.setClipModificationDrafts({});
  setDraft(1, clipDraft(Mode::rerecord));
  plans(threePartTranscript());
  EXPECT_EQ(fake_.syntheses.last().referenceStart, std::nullopt);
}

TEST_F(ClipPlanTest, ARecordingIsNeverSynthesisedAndAVanishedReplacementIsMadeAgain) {
  auto recorded = clipDraft(Mode::rerecord);
  recorded.recordedAudioURL = QUrl::fromLocalFile(QStringLiteral("/rec/take.wav"));
  setDraft(0, recorded);
  // A recording is used as it is: its path becomes the replacement media with no artifact
  // identifier, and nothing is synthesised.
  auto result = plans(threePartTranscript());
  ASSERT_TRUE(result);
  EXPECT_TRUE(fake_.syntheses.isEmpty());
  EXPECT_EQ((*result)[0].replacementMedia,
            (core::MediaEditSourceBody{std::nullopt, QStringLiteral("/rec/take.wav"),
                                       QStringLiteral("audio/wav")}));
  EXPECT_DOUBLE_EQ((*result)[0].replacementDuration, 4.0);  // measured
  // A duration stored with the recording is used in place of the measured 4 s, but raised to a
  // minimum of 0.01 s so that the replacement cannot have next to no length.
  recorded.recordedDuration = 0.001;
  setDraft(0, recorded);
  EXPECT_DOUBLE_EQ((*plans(threePartTranscript()))[0].replacementDuration, 0.01);

  // An artifact whose file clean-up removed is synthesised again, and left out of the key.
  store_.setClipModificationDrafts({});
  auto made = clipDraft(Mode::regenerate);
  // This path is not among the existing files, so the artifact is treated as absent although the
  // draft still names it.
  made.replacementArtifact = core::ArtifactSnapshot{QStringLiteral("gone"),
                                                    QStringLiteral("/made/gone.wav"),
                                                    QStringLiteral("audio/wav"),
                                                    std::nullopt,
                                                    2.0,
                                                    std::nullopt,
                                                    std::nullopt};
  setDraft(2, made);
  const auto source = threePartTranscript();
  // With its file gone the draft yields no operation, so the key equals that of an empty list.
  EXPECT_EQ(
      clip_plan::clipMediaCacheKey(source, store_.draftSnapshot(), store_.clipModificationDrafts(),
                                   {}, fake_.operations().fileExists),
      TranscriptDraftExportBuilder::operationsKey({}));
  plans(source);
  // Planning has now made a file that exists and kept it in the draft, so the same call below
  // gives a key with one replacement in it.
  EXPECT_EQ(fake_.syntheses.size(), 1);
  EXPECT_NE(
      clip_plan::clipMediaCacheKey(source, store_.draftSnapshot(), store_.clipModificationDrafts(),
                                   {}, fake_.operations().fileExists),
      TranscriptDraftExportBuilder::operationsKey({}));
}

TEST_F(ClipPlanTest, TextDraftsAddNothingAndAnEmptyRegenerateTextStopsTheAction) {
  setDraft(0, clipDraft(Mode::text));
  const auto source = threePartTranscript();
  // A text draft changes words and not audio, so the plan is present but empty.
  EXPECT_EQ(plans(source), QList<TranscriptReplacementPlan>{});
  // The silence cut goes through on its own: one edit holding one operation.
  core::test::runTask(clip_plan::runClipMedia(
      source, store_.draftSnapshot(), {silenceCut(20, 21, {2})}, &store_, fake_.operations()));
  ASSERT_EQ(fake_.applied.size(), 1);
  EXPECT_EQ(fake_.applied[0].size(), 1);

  auto rows = store_.timelineDrafts();
  // Segment 1 now has an empty edited text, which leaves the regeneration nothing to speak.
  rows[1] = {QString(), true};
  store_.setTimelineDrafts(rows);
  setDraft(1, clipDraft(Mode::regenerate));
  core::test::runTask(
      clip_plan::runClipMedia(source, store_.draftSnapshot(), {}, &store_, fake_.operations()));
  // The count is still the one from the first run: the action ended before the edit and before any
  // synthesis.
  EXPECT_EQ(fake_.applied.size(), 1);
  EXPECT_TRUE(fake_.syntheses.isEmpty());

  // For the clip key the same draft still counts, with empty text, once it has a replacement.
  auto made = clipDraft(Mode::regenerate);
  made.replacementArtifact = core::ArtifactSnapshot{QStringLiteral("old"),
                                                    QStringLiteral("/made/old.wav"),
                                                    QStringLiteral("audio/wav"),
                                                    std::nullopt,
                                                    2.0,
                                                    std::nullopt,
                                                    std::nullopt};
  // Building the key's operation makes no audio, so an empty text is no obstacle here; an existing
  // replacement file is enough.
  const auto operation = clip_plan::replaceOperation(1, made, source, store_.draftSnapshot(),
                                                     fake_.operations().fileExists);
  ASSERT_TRUE(operation);
  EXPECT_EQ(operation->text, QString());
  EXPECT_EQ(operation->replacementMedia->path, QStringLiteral("/made/old.wav"));
}

TEST(ClipPlanOrderTest, OperationsAreSortedByStartThenEnd) {
  // Given in reverse of the expected order, with segment numbers naming the final positions. 1..8
  // comes first for its start although it ends after 4..6, and the two that start at 4 are ordered
  // by their end, 6 before 9.
  QList<MediaEditOperationBody> operations = {silenceCut(4, 9, {2}), silenceCut(4, 6, {1}),
                                              silenceCut(1, 8, {0})};
  clip_plan::sortOperations(operations);
  ASSERT_EQ(operations.size(), 3);
  EXPECT_EQ(operations[0].segmentIDs, QList<qint64>{0});
  EXPECT_EQ(operations[1].segmentIDs, QList<qint64>{1});
  EXPECT_EQ(operations[2].segmentIDs, QList<qint64>{2});
}

TEST_F(ClipPlanTest, AReplacementTwoSecondsLongerMovesLaterRemovalsTwoSeconds) {
  const auto source = threePartTranscript();
  auto made = clipDraft(Mode::regenerate);
  made.replacementArtifact = core::ArtifactSnapshot{QStringLiteral("old"),
                                                    QStringLiteral("/made/old.wav"),
                                                    QStringLiteral("audio/wav"),
                                                    std::nullopt,
                                                    5.0,
                                                    std::nullopt,
                                                    std::nullopt};
  setDraft(1, made);  // 5..8 becomes 5 s long
  const QList<MediaEditOperationBody> removals = {silenceCut(1, 2, {0}), silenceCut(6, 7, {1}),
                                                  silenceCut(20, 21, {2})};
  // The replacement already exists on disk, so this run goes straight to the edit without a
  // synthesis.
  core::test::runTask(clip_plan::runClipMedia(source, store_.draftSnapshot(), removals, &store_,
                                              fake_.operations()));
  ASSERT_EQ(fake_.applied.size(), 1);
  const auto& operations = fake_.applied[0];
  // Three removals and one replacement. The cut at 6..7 lies inside the replaced 5..8 and is still
  // handed over with the rest.
  ASSERT_EQ(operations.size(), 4);
  // Sorted by start: the replacement of 5..8 comes second.
  EXPECT_EQ(operations[1].id, QStringLiteral("replace_1"));
  EXPECT_EQ(operations[1].kind, QStringLiteral("replace"));
  EXPECT_EQ(operations[1].source, QStringLiteral("transcript_clip_modification"));
  EXPECT_EQ(operations[1].segmentIDs, QList<qint64>{1});
  // The key is computed from the same sorted list that is applied, so it identifies exactly that
  // edit.
  EXPECT_EQ(fake_.keys[0], TranscriptDraftExportBuilder::operationsKey(operations));

  // The plan's text stands for the replaced segment; another segment takes its edited text (as the
  // draft builder normalises it); the old timing units and source artifact go.
  auto edited = source;
  // Timing units and a source artifact are filled in here so that the checks at the end can show
  // them being dropped.
  edited.timingUnits = edited.segments;
  edited.sourceArtifact = core::ArtifactSnapshot{QStringLiteral("src"), QStringLiteral("/in.wav"),
                                                 QStringLiteral("audio/wav"), std::nullopt,
                                                 25.0, std::nullopt, std::nullopt};
  auto rows = store_.timelineDrafts();
  // The surrounding spaces are there to be trimmed, and the false flag keeps the segment.
  rows[2] = {QStringLiteral(" third, typed again "), false};
  store_.setTimelineDrafts(rows);
  const auto predicted = clip_plan::expectedClipTranscript(
      edited, store_.draftSnapshot(),
      {{1,
        5,
        8,
        QStringLiteral("the new second"),
        {QStringLiteral("old"), QStringLiteral("/made/old.wav"), QStringLiteral("audio/wav")},
        5.0}},
      removals, [] { return QStringLiteral("fresh"); });
  // 25 s + 2 s longer replacement - 1 s before - 1 s after (moved to 22..23).
  EXPECT_DOUBLE_EQ(predicted.durationSeconds, 25);
  ASSERT_EQ(predicted.segments.size(), 3);
  // The 1 s cut before it moves the replaced segment from 5 to 4, and its new length of 5 s takes
  // it to 9. The cut at 6..7 takes nothing more off, since that stretch was replaced. The third
  // segment runs from 9 to 25 after losing its own 1 s.
  EXPECT_DOUBLE_EQ(predicted.segments[1].start, 4);
  EXPECT_DOUBLE_EQ(predicted.segments[1].end, 9);
  EXPECT_DOUBLE_EQ(predicted.segments[2].start, 9);
  EXPECT_DOUBLE_EQ(predicted.segments[2].end, 25);
  // The prediction describes a new result, so it gets a fresh request identifier and no
  // transcription job.
  EXPECT_EQ(predicted.requestID, QStringLiteral("fresh"));
  EXPECT_EQ(predicted.transcriptionJobID, std::nullopt);
  EXPECT_EQ(predicted.segments[0].text, QStringLiteral("first part"));
  EXPECT_EQ(predicted.segments[1].text, QStringLiteral("the new second"));
  EXPECT_EQ(predicted.segments[2].text, QStringLiteral("third, typed again"));
  EXPECT_EQ(predicted.timingUnits, std::nullopt);
  EXPECT_EQ(predicted.sourceArtifact, std::nullopt);
}

// The bar works on a view model and a draft store that belong to the fixture, and its operations
// write into fake_. bar_ is declared last so that it is destroyed before all three.
class ExportBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument starts the bar expanded, so its chips can be seen as soon as it is shown.
    bar_ = std::make_unique<TranscribeFloatingExportBar>(fixture_.viewModel(), store_, true);
    bar_->setClipMediaOperations(fake_.operations());
    bar_->resize(1200, 60);
  }
  // Edits a copy of the state and sets it back whole, so the bar learns of the change through the
  // view model.
  void change(const std::function<void(core::SidecarDisplayState&)>& edit) {
    auto state = fixture_.viewModel().state();
    edit(state);
    fixture_.viewModel().setState(state);
  }
  TranscriptExportChip* chip(const char* name) {
    return bar_->chip(QStringLiteral("transcribe.export.") + QString::fromLatin1(name));
  }

  test::UiFixture fixture_;
  TranscribeWorkspaceDraftStore store_;
  FakeClipOperations fake_;
  std::unique_ptr<TranscribeFloatingExportBar> bar_;
};

// A chip of a given width keeps it whatever its label: a long label shrinks, then is cut.
TEST_F(ExportBarTest, AFixedWidthChipCutsALongLabelRatherThanGrowing) {
  // Each width is tried with a label that fits and one that does not.
  struct Case {
    int width;
    const char* label;
    bool cut;
  };
  const Case cases[] = {{64, "TXT", false},
                        {120, "Clip Media", false},
                        {64, "Transcript as plain text", true},
                        {120, "Clip the edited media of this whole transcript", true}};
  for (const Case& c : cases) {
    QWidget host;
    auto* row = new QHBoxLayout(&host);
    // The chip is a child of host, which deletes it at the end of each round.
    auto* chip = new TranscriptExportChip(
        {QStringLiteral("doc.plaintext"), QString::fromLatin1(c.label), true, false, false, false,
         c.width, {}},
        {}, &host);
    row->addWidget(chip);
    // The stretch takes up the rest of the 800 wide host, so the row has room to spare and a chip
    // that could grow with its label would do so.
    row->addStretch(1);
    host.resize(800, 60);
    host.show();
    core::test::drainEvents();
    EXPECT_EQ(chip->width(), c.width) << c.label;
    EXPECT_EQ(chip->shownLabel() != QString::fromLatin1(c.label), c.cut) << c.label;
  }
}

// An action chip is tinted with the platform's accent, not the look's theme colour.
TEST_F(ExportBarTest, AnActionChipTakesThePlatformAccent) {
  // If the two accents were equal, the checks below could not tell which one the chip used.
  ASSERT_NE(currentAccentColor().rgb(), platformAccentColor().rgb());
  TranscriptExportChip chip({QStringLiteral("scissors"), QStringLiteral("Cut"), true, false, true,
                             false, 0, {}},
                            {});
  const auto colors = chip.colors();
  // rgb() leaves out the opacity, so the colour is compared here and the opacity further down.
  EXPECT_EQ(colors.background.rgb(), platformAccentColor().rgb());
  EXPECT_EQ(colors.border.rgb(), platformAccentColor().rgb());
  const bool light = currentSchemeIsLight();
  EXPECT_NEAR(colors.background.alphaF(), light ? 0.07 : 0.12, 0.005);
  EXPECT_NEAR(colors.border.alphaF(), light ? 0.18 : 0.28, 0.005);
}

TEST_F(ExportBarTest, ChipsFollowTheTranscriptTheDraftAndTheEditedMedia) {
  bar_->show();
  EXPECT_FALSE(chip("text")->options().isEnabled);
  EXPECT_FALSE(chip("clip_media")->options().isEnabled);
  EXPECT_FALSE(chip("cut_srt")->isVisible());
  EXPECT_EQ(chip("json")->width(), 76);
  EXPECT_EQ(chip("srt")->width(), 64);

  change([](auto& s) { s.lastTranscript = threePartTranscript(); });
  EXPECT_TRUE(chip("text")->options().isEnabled);
  EXPECT_FALSE(chip("clip_media")->options().isEnabled);  // nothing to clip yet
  auto rows = store_.timelineDrafts();
  // Marking segment 2 as removed gives the clip action something to cut, which enables its chip
  // without a change to the transcript.
  rows[2] = {QStringLiteral("third part"), true};
  store_.setTimelineDrafts(rows);
  EXPECT_TRUE(chip("clip_media")->options().isEnabled);
  change([](auto& s) { s.isTranscribing = true; });
  EXPECT_FALSE(chip("text")->options().isEnabled);
  EXPECT_FALSE(chip("clip_media")->options().isEnabled);
  change([](auto& s) { s.isTranscribing = false; });

  // Clip media runs the edit; once the view model holds media under that key the cut chips
  // show, until the draft changes.
  chip("clip_media")->click();
  ASSERT_EQ(fake_.applied.size(), 1);
  const QString key = fake_.keys[0];
  // The bar works out its current key from the transcript and the drafts, and it has to agree with
  // the key that went along with the edit, or finished media would never count as current.
  EXPECT_EQ(key, bar_->barState().clipKey);
  // Stands in for the view model's part after an edit: the media, its transcript and the key it
  // was made under are set together.
  change([&](auto& s) {
    s.lastTranscriptCutMedia =
        core::SpeechResult({}, {}, {}, {}, {}, {}, core::ArtifactSnapshot{}, {});
    s.lastTranscriptCutTranscript = fake_.expected[0];
    s.lastTranscriptCutMediaCacheKey = key;
  });
  EXPECT_TRUE(bar_->isCutMediaCurrent());
  EXPECT_TRUE(chip("cut_srt")->isVisible());
  EXPECT_TRUE(chip("export_media")->isVisible());
  store_.setMediaRemovalUnitIDs({99});
  EXPECT_TRUE(bar_->isCutMediaCurrent());  // no unit 99: the operations are the same
  // rows still holds the removal of segment 2, so this adds a second one. The operations change,
  // the bar's key no longer equals the stored one, and the cut chips hide.
  rows[1] = {QStringLiteral("second part"), true};
  store_.setTimelineDrafts(rows);
  EXPECT_FALSE(bar_->isCutMediaCurrent());
  EXPECT_FALSE(chip("cut_srt")->isVisible());

  // While media edits run only the busy clip chip shows.
  change([](auto& s) { s.isApplyingTranscriptMediaSplice = true; });
  EXPECT_TRUE(chip("clip_media")->options().isLoading);
  EXPECT_FALSE(chip("clip_media")->options().isEnabled);
  EXPECT_FALSE(chip("clip_media")->isHovered());
  EXPECT_EQ(chip("clip_media")->options().helpKey,
            QStringLiteral("transcribe_export.tooltip.clip_media_compact"));
  // The busy chip still takes the pointer, so its tooltip and cursor show; a press does nothing.
  EXPECT_FALSE(chip("clip_media")->testAttribute(Qt::WA_TransparentForMouseEvents));
  // Clicks are compared with the count before, since an earlier click has already applied one
  // edit.
  const auto appliedBefore = fake_.applied.size();
  chip("clip_media")->click();
  EXPECT_EQ(fake_.applied.size(), appliedBefore);
}

// The popover over the information symbol: the clip action's name, a space, then what it does.
TEST_F(ExportBarTest, TheMediaActionsTipNamesTheClipActionBeforeItsExplanation) {
  bar_->show();
  auto* tip = bar_->findChild<QLabel*>(QStringLiteral("transcribe.export.media_actions_tip"));
  ASSERT_NE(tip, nullptr);
  QEvent enter(QEvent::Enter);
  // Enter and leave are sent directly, as no real pointer moves in the test; sendEvent delivers
  // them before it returns.
  QCoreApplication::sendEvent(tip, &enter);
  auto* body = bar_->findChild<QLabel*>(QStringLiteral("transcribe.export.media_actions_text"));
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->isVisible());
  QTextDocument shown;
  // The label holds rich text, so it is turned into plain text before the wording is compared.
  shown.setHtml(body->text());
  const QString name = localizedString(QStringLiteral("transcribe_export.action.clip_media"));
  EXPECT_EQ(shown.toPlainText(),
            name + QLatin1Char(' ') +
                localizedString(QStringLiteral("transcribe_export.tooltip.media_actions")));
  // The localized text carries a placeholder for the action's name, and none may be left in what
  // the user reads.
  EXPECT_FALSE(shown.toPlainText().contains(QStringLiteral("%@")));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(tip, &leave);
  EXPECT_FALSE(body->isVisible());
}

TEST_F(ExportBarTest, TheBarCollapsesToAHandleUntilScrolledToTheEndOrPressed) {
  bar_->show();
  bar_->setExpanded(false);
  EXPECT_TRUE(bar_->handle()->isVisible());
  // Pressing the handle opens the bar although setExpanded() was last called with false.
  bar_->handle()->click();
  EXPECT_TRUE(bar_->showsExpandedBar());
  bar_->setExpanded(true);
  // Going to true and back to false ends the opening made by the press, so the bar collapses to
  // its handle again.
  bar_->setExpanded(false);
  EXPECT_FALSE(bar_->showsExpandedBar());
  EXPECT_TRUE(bar_->handle()->isVisible());
}

TEST_F(ExportBarTest, HandleAndBarSwitchWithAScaleAndAFadeAndCastTheirShadows) {
  QWidget page;
  page.setAutoFillBackground(true);
  QPalette palette = page.palette();
  // An even grey ground lets a shadow be measured as a plain loss of lightness.
  const QColor ground(200, 200, 200);
  palette.setColor(QPalette::Window, ground);
  page.setPalette(palette);
  page.resize(1300, 200);
  // This bar starts collapsed, so the first shadow measured is the handle's.
  TranscribeFloatingExportBar bar(fixture_.viewModel(), store_, false, &page);
  bar.setGeometry(20, 40, 1260, 60);
  page.show();
  core::test::drainEvents();
  ASSERT_NE(bar.surface(), nullptr);
  // Each shape casts its shadow past the bar's bottom edge, and only near it.
  const auto shadeBelow = [&](int below) {
    // The bar covers 20..1280 across and ends at 100 down, so x = 650 is its centre and below
    // counts pixels past its bottom edge.
    return ground.lightness() - page.grab().toImage().pixelColor(650, 100 + below).lightness();
  };
  EXPECT_GT(shadeBelow(6), 8);
  EXPECT_EQ(shadeBelow(60), 0);

  // Animations have to be on before the click, so that the switch can be caught while it is under
  // way.
  const ScopedAnimations animations(true);
  bar.handle()->click();
  ASSERT_LT(bar.switchProgress(), 1);
  auto layers = bar.surface()->layers();
  // During the switch both shapes are drawn, the leaving handle first and the entering bar after
  // it. Just after the click the bar is still near its starting scale of 0.96 and mostly
  // transparent.
  ASSERT_EQ(layers.size(), 2);
  EXPECT_EQ(layers[0].shape, TranscribeExportBarSurface::Shape::handle);
  EXPECT_EQ(layers[1].shape, TranscribeExportBarSurface::Shape::bar);
  EXPECT_NEAR(layers[1].scale, 0.96, 0.01);
  EXPECT_LT(layers[1].opacity, 0.5);
  // Both keep the bar's bottom centre.
  EXPECT_DOUBLE_EQ(layers[0].rect.bottom(), layers[1].rect.bottom());
  EXPECT_DOUBLE_EQ(layers[0].rect.center().x(), layers[1].rect.center().x());
  // Brings the switch to its end without waiting, after which a single layer at full size and
  // opacity remains.
  finishAnimations(bar);
  EXPECT_EQ(bar.switchProgress(), 1);
  layers = bar.surface()->layers();
  ASSERT_EQ(layers.size(), 1);
  EXPECT_EQ(layers[0].scale, 1);
  EXPECT_EQ(layers[0].opacity, 1);
  core::test::drainEvents();
  EXPECT_GT(shadeBelow(6), 8);
}

TEST(TranscriptExportInputTest, OnlyJsonGetsTheEditedTranscript) {
  const auto source = threePartTranscript();
  TranscriptDraftExportBuilder::DraftSnapshot snapshot;
  // Segment 1 is marked as removed, so two of the three segments are left for either format.
  snapshot.timelineDrafts[1] = {QStringLiteral("second part"), true};
  const auto text = transcriptExportInput(QStringLiteral("text"), source, snapshot);
  ASSERT_TRUE(text.editedSegments);
  EXPECT_EQ(text.editedSegments->size(), 2);
  EXPECT_EQ(text.editedTranscript, std::nullopt);
  const auto json = transcriptExportInput(QStringLiteral("json"), source, snapshot);
  ASSERT_TRUE(json.editedTranscript);
  // The edited transcript carries the same segments as the separate list, so the two parts of the
  // input agree.
  EXPECT_EQ(json.editedTranscript->segments, *json.editedSegments);
}

}  // namespace
}  // namespace ondara::app
