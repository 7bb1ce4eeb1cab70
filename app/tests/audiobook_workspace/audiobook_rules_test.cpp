/*
 * Checks the decisions behind the audiobook workspace as functions of plain values and records:
 * where to split a text, which buttons are enabled, which message is shown and how an export
 * reaches the disk. Most tests are tables, each row pairing an input with its expected answer. The
 * export tests work on real files in a temporary folder and look for stray temporary files after
 * each copy. Saving asks a scripted panel for the destination, and the request it records is then
 * passed to the application's own dialog builder to check what the user would be offered.
 */
#include "app/audiobook_workspace/audiobook_rules.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/ui_kit/save_panel.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/lang/language_metadata.hpp"
#include "support/stored_setting.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::app {
namespace {

using core::BookRunRecord;

// Names that start with a dot count as hidden on Unix, so without QDir::Hidden the list would be
// empty even with a temporary file left behind.
QStringList leftovers(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral(".ondara-*")}, QDir::Files | QDir::Hidden);
}

// A failed ASSERT returns from this helper only, not from the calling test. The QFile closes on
// return, so the bytes are on disk before the caller goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// An unreadable file gives empty bytes, so a missing file fails the content comparison in the
// caller instead of stopping the test.
QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

TEST(AudiobookRules, SuggestedSplitOffset) {
  // Ten units long, so the middle is 5. The paragraph breaks lie between the two newlines, at 3
  // and 7, both 2 away from the middle, and the earlier one wins.
  const QString twoParagraphs = QStringLiteral("ab\n\ncd\n\nef");
  // Each emoji is one scalar but two UTF-16 units: 8 units and 6 scalars in all. The middle is
  // therefore 3 and not 4.
  const QString emoji = QStringLiteral("\U0001F600\U0001F600abcd");
  struct Case {
    QString text;
    // The selection counts UTF-16 units, as Qt's text cursors do, while the expected offset counts
    // scalars. A cursor at unit 4 in the emoji text is thus offset 2.
    TextRange selection;
    std::optional<qint64> expected;
  };
  // Fewer than two scalars cannot be split and give no offset. A cursor strictly inside the text
  // is used as it stands; at either end it gives way to the blank line nearest the middle, or to
  // the middle itself. In "a\n\nbcdefghij" the only break, at 2, is taken although the middle is
  // 6.
  const std::vector<Case> cases{
      {QString(), {0, 0}, std::nullopt},
      {QStringLiteral("a"), {1, 0}, std::nullopt},
      {QStringLiteral("\U0001F600"), {1, 0}, std::nullopt},  // one scalar, two units
      {twoParagraphs, {0, 0}, 3},                            // breaks 3 and 7 tie around 5
      {twoParagraphs, {10, 0}, 3},                           // cursor at the end ignored
      {twoParagraphs, {99, 0}, 3},                           // beyond the end: clamped, ignored
      {twoParagraphs, {-4, 0}, 3},
      {twoParagraphs, {6, 0}, 6},              // cursor inside wins
      {QStringLiteral("abcdefg"), {0, 0}, 3},  // no blank line: N / 2
      {QStringLiteral("a\n\nbcdefghij"), {0, 0}, 2},
      {emoji, {4, 0}, 2},  // two emoji before the cursor
      {emoji, {1, 0}, 3},  // inside the first pair: start → 0 → middle
      {emoji, {3, 0}, 3},  // inside the second pair: also the start
  };
  for (const auto& c : cases) {
    EXPECT_EQ(suggestedSplitOffset(c.text, c.selection), c.expected)
        << c.text.toStdString() << " @" << c.selection.location;
  }
}

TEST(AudiobookRules, HasNextChapterAndMoveBounds) {
  QList<core::BookChapterRecord> chapters(3);
  chapters[0].id = QStringLiteral("a");
  chapters[1].id = QStringLiteral("b");
  chapters[2].id = QStringLiteral("c");
  EXPECT_FALSE(hasNextChapter(chapters, std::nullopt));
  EXPECT_TRUE(hasNextChapter(chapters, chapters[0]));
  EXPECT_FALSE(hasNextChapter(chapters, chapters[2]));
  // The chapter is looked up by its id. One that is not in the list has no position, so it has no
  // next chapter either.
  core::BookChapterRecord stranger;
  stranger.id = QStringLiteral("z");
  EXPECT_FALSE(hasNextChapter(chapters, stranger));

  struct Case {
    qsizetype index, count;
    bool up, down;
  };
  // Indexes start at 0. The first row cannot go up, the last (index + 1 == count) cannot go down,
  // and a single row can do neither.
  for (const auto& c : std::vector<Case>{
           {0, 1, false, false}, {0, 3, false, true}, {1, 3, true, true}, {2, 3, true, false}}) {
    EXPECT_EQ(canMoveUp(c.index), c.up) << c.index << "/" << c.count;
    EXPECT_EQ(canMoveDown(c.index, c.count), c.down) << c.index << "/" << c.count;
  }
}

TEST(AudiobookRules, GenerateButtons) {
  struct Case {
    bool busy, active;
    QString summary, text;
    bool chapter, remaining;
  };
  const QString s = QStringLiteral("Model");
  // A running job, an active run or an empty settings summary blocks both buttons. Blank text,
  // including text of whitespace alone, blocks only the chapter's own button, since the remaining
  // chapters may still have text.
  const std::vector<Case> cases{
      {false, false, s, QStringLiteral("Text"), true, true},
      {true, false, s, QStringLiteral("Text"), false, false},
      {false, true, s, QStringLiteral("Text"), false, false},
      {false, false, QString(), QStringLiteral("Text"), false, false},
      {false, false, s, QStringLiteral(" \n\t "), false, true},
      {false, false, s, QString(), false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(generateChapterEnabled(c.busy, c.active, c.summary, c.text), c.chapter);
    EXPECT_EQ(generateRemainingEnabled(c.busy, c.active, c.summary), c.remaining);
  }
}

TEST(AudiobookRules, SaveAndSplitEnabling) {
  // Only the first flag set with the other two clear enables saving; either of the others turns it
  // off.
  EXPECT_TRUE(saveEnabled(true, false, false));
  EXPECT_FALSE(saveEnabled(false, false, false));
  EXPECT_FALSE(saveEnabled(true, true, false));
  EXPECT_FALSE(saveEnabled(true, false, true));
  EXPECT_FALSE(splitEntryEnabled(QString()));
  // Two scalars, yet one grapheme: counting scalars here would let the user split a letter from
  // its accent.
  EXPECT_FALSE(splitEntryEnabled(QStringLiteral("e\u0301")));  // one perceived character
  EXPECT_TRUE(splitEntryEnabled(QStringLiteral("ab")));
  // A save in progress wins over unsaved changes when both are true.
  EXPECT_EQ(saveState(true, true), SaveState::saving);
  EXPECT_EQ(saveState(false, true), SaveState::unsaved);
  EXPECT_EQ(saveState(false, false), SaveState::saved);
  // The text is an accented e, an emoji and x. That makes 3 graphemes, but 4 scalars because the
  // accent counts by itself, and 5 UTF-16 units, which neither function may return.
  EXPECT_EQ(graphemeCount(QStringLiteral("e\u0301\U0001F600x")), 3);
  EXPECT_EQ(scalarCount(QStringLiteral("e\u0301\U0001F600x")), 4);
}

TEST(AudiobookRules, PageButtons) {
  struct Case {
    qint64 total, page;
    RunPageButtons expected;
  };
  // The flags say, in order, whether paging is needed, whether an earlier page exists and whether
  // a later one does. Pages are numbered from 0 and hold 50: a total of 50 needs no paging, 51
  // opens a second page, and 120 fills pages 0 to 2, so page 2 has nothing after it.
  const std::vector<Case> cases{
      {50, 0, {false, false, false}}, {51, 0, {true, false, true}},  {120, 0, {true, false, true}},
      {120, 1, {true, true, true}},   {120, 2, {true, true, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(runPageButtons(c.total, c.page), c.expected) << c.total << " " << c.page;
}

TEST(AudiobookRules, RunControlCellsFollowTheRunState) {
  core::BookDeliveryPreflight ready;
  ready.ready = true;
  ready.runID = QStringLiteral("r1");
  struct Case {
    QString status, control;
    bool outdated;
    std::map<QString, qint64> counts;
    std::optional<core::BookDeliveryPreflight> preflight;
    bool play, check, checkEnabled, exportMenu, pause, resumes;
  };
  // Ready like the first, but held for run r0 while every row's run is r1.
  core::BookDeliveryPreflight other = ready;
  other.runID = QStringLiteral("r0");
  core::BookDeliveryPreflight blocked = ready;
  blocked.ready = false;
  // Completed and reused segments are tried apart, since either kind alone must make a run
  // playable.
  const std::map<QString, qint64> done{{QStringLiteral("completed"), 1}};
  const std::map<QString, qint64> reused{{QStringLiteral("reused"), 2}};
  // Play needs finished segments and a run that is not outdated, even while the run is still
  // going. The delivery check is offered once the run has ended, whether completed, failed or
  // canceled, and is disabled when outdated. Pause and cancel belong to a running run; a "pause"
  // control turns the button into resume, and a "resume" control turns it back.
  const std::vector<Case> cases{
      {QStringLiteral("running"), QString(), false, done, std::nullopt, true, false, true, false,
       true, false},
      {QStringLiteral("running"),
       QStringLiteral("pause"),
       false,
       {},
       std::nullopt,
       false,
       false,
       true,
       false,
       true,
       true},
      {QStringLiteral("running"),
       QStringLiteral("resume"),
       false,
       {},
       std::nullopt,
       false,
       false,
       true,
       false,
       true,
       false},
      {QStringLiteral("completed"), QString(), false, done, ready, true, true, true, true, false,
       false},
      {QStringLiteral("completed"), QString(), false, reused, blocked, true, true, true, false,
       false, false},
      // A held check of an earlier run still offers the export; the engine checks the run asked.
      {QStringLiteral("completed"), QString(), false, done, other, true, true, true, true, false,
       false},
      {QStringLiteral("completed"), QString(), true, done, ready, false, true, false, false, false,
       false},
      {QStringLiteral("failed"),
       QString(),
       false,
       {},
       std::nullopt,
       false,
       true,
       true,
       false,
       false,
       false},
      {QStringLiteral("canceled"),
       QString(),
       false,
       {},
       std::nullopt,
       false,
       true,
       true,
       false,
       false,
       false},
  };
  for (const auto& c : cases) {
    BookRunRecord run;
    // The same id as in the ready and blocked checks, so those two rows hold a check of this very
    // run.
    run.id = QStringLiteral("r1");
    run.status = c.status;
    run.control = c.control;
    run.outdated = c.outdated;
    run.counts = c.counts;
    const auto cells = runControlCells(run, 0, c.preflight);
    // Six expectations share each row, so the trace names the status and control of the one that
    // failed.
    SCOPED_TRACE(c.status.toStdString() + " " + c.control.toStdString());
    EXPECT_EQ(cells.playContinuousEnabled, c.play);
    EXPECT_EQ(cells.checkDelivery, c.check);
    EXPECT_EQ(cells.checkDeliveryEnabled, c.checkEnabled);
    EXPECT_EQ(cells.exportMenu, c.exportMenu);
    EXPECT_EQ(cells.pauseAndCancel, c.pause);
    EXPECT_EQ(cells.resumes, c.resumes);
  }
}

TEST(AudiobookRules, ExportStates) {
  core::BookExportFailure withMessage{QStringLiteral("x"), QStringLiteral("Disk full")};
  core::BookExportFailure withoutMessage{QStringLiteral("x"), std::nullopt};
  struct Case {
    QString status;
    bool result;
    std::optional<core::BookExportFailure> error;
    ExportRowKind row;
    bool menuEnabled;
  };
  // The menu is closed only while an export is queued or running. The row is decided apart from
  // it: a completed export without a result shows no row, and neither does a canceled one, but
  // both leave the menu open for another try.
  const std::vector<Case> cases{
      {QStringLiteral("running"), false, std::nullopt, ExportRowKind::progress, false},
      {QStringLiteral("queued"), false, std::nullopt, ExportRowKind::progress, false},
      {QStringLiteral("completed"), true, std::nullopt, ExportRowKind::completed, true},
      {QStringLiteral("completed"), false, std::nullopt, ExportRowKind::none, true},
      {QStringLiteral("failed"), false, withMessage, ExportRowKind::failed, true},
      {QStringLiteral("canceled"), false, std::nullopt, ExportRowKind::none, true},
  };
  EXPECT_TRUE(exportMenuEnabled(std::nullopt));
  for (const auto& c : cases) {
    core::BookExportRecord record;
    record.status = c.status;
    // An empty result is enough, because the row depends on the result being present and not on
    // its paths.
    if (c.result) record.result = core::BookExportResult{};
    record.error = c.error;
    EXPECT_EQ(exportRowKind(record), c.row) << c.status.toStdString();
    EXPECT_EQ(exportMenuEnabled(record), c.menuEnabled) << c.status.toStdString();
  }
  core::BookExportRecord failed;
  failed.status = QStringLiteral("failed");
  failed.error = withMessage;
  EXPECT_EQ(exportFailureText(failed), QStringLiteral("Disk full"));
  // An error without a message and a failed record without any error must both fall back to the
  // general text, so the user never sees an empty line.
  failed.error = withoutMessage;
  EXPECT_EQ(exportFailureText(failed),
            localizedString(QStringLiteral("speech.audiobook.v2.state.failed")));
  failed.error.reset();
  EXPECT_EQ(exportFailureText(failed),
            localizedString(QStringLiteral("speech.audiobook.v2.state.failed")));
  // The fraction is cut, not rounded: 42.9 shows as 42.
  EXPECT_EQ(exportProgressText(42.9), QStringLiteral("Exporting 42%"));
  // The exporting text is the word alone; the tables' own format places the number.
  EXPECT_EQ(localizedString(QStringLiteral("speech.audiobook.v2.exporting")),
            QStringLiteral("Exporting"));
  // The language stays set while this object lives, which is to the end of the test, so the
  // English expectations have to come first. French places a no-break space before the percent
  // sign.
  const test::StoredLanguage french(AppLanguage::french);
  EXPECT_EQ(exportProgressText(7), QStringLiteral("Exportation 7\u00A0%"));
}

TEST(AudiobookRules, DeliveryIssueKeys) {
  // For these known codes the text key is the common prefix followed by the code itself.
  for (const char* code : {"chapters_not_planned", "segments_incomplete",
                           "audio_missing_or_changed", "run_not_completed", "outdated_run"}) {
    EXPECT_EQ(deliveryIssueKey(QString::fromLatin1(code)),
              QStringLiteral("speech.audiobook.v2.delivery_issue.") + QString::fromLatin1(code));
  }
  // An unlisted code maps to the "unknown" key instead of building a key that the text tables may
  // not have. Its text still carries the count, here 4.
  EXPECT_EQ(deliveryIssueKey(QStringLiteral("chapters_missing")),
            QStringLiteral("speech.audiobook.v2.delivery_issue.unknown"));
  EXPECT_TRUE(
      deliveryIssueText(QStringLiteral("chapters_missing"), 4).contains(QStringLiteral("4")));
}

TEST(AudiobookRules, ImportWarningsAndTotals) {
  // Both spine codes tell the user the same thing, so they merge into one warning.
  EXPECT_EQ(importWarningKeys({QStringLiteral("epub_spine_manifest_refs_missing"),
                               QStringLiteral("epub_spine_files_missing")}),
            QStringList{QStringLiteral("speech.audiobook.v2.spine_items_missing")});
  // The order of the result is fixed and not that of the input: the boundary warning comes first
  // although its code came second. A code without a text is dropped.
  EXPECT_EQ(importWarningKeys({QStringLiteral("epub_spine_files_missing"),
                               QStringLiteral("no_chapter_boundaries"), QStringLiteral("other")}),
            (QStringList{QStringLiteral("speech.audiobook.v2.no_boundaries"),
                         QStringLiteral("speech.audiobook.v2.spine_items_missing")}));
  core::BookImportPreview preview;
  // The last field says whether the chapter is selected. Only A is, so the totals are 1 chapter
  // and 3 scalars, the emoji counting once although it takes two UTF-16 units; B's three letters
  // are left out.
  preview.chapters = {
      {QUuid::createUuid(), QStringLiteral("A"), QStringLiteral("ab\U0001F600"), true},
      {QUuid::createUuid(), QStringLiteral("B"), QStringLiteral("xyz"), false}};
  const auto totals = importTotals(preview);
  EXPECT_EQ(totals.chapters, 1);
  EXPECT_EQ(totals.scalars, 3);
  EXPECT_EQ(importTotals({}).chapters, 0);
}

TEST(AudiobookRules, SettingsSummaryText) {
  core::TTSModelOption model;
  model.id = QStringLiteral("qwen3-tts");
  model.displayName = QStringLiteral("Qwen3 TTS");
  core::VoiceAsset asset = core::test::edited(
      core::test::voiceAsset(QStringLiteral("v1")),
      [&](core::test::VoiceFields& f) { f.displayName = QStringLiteral("Ava"); });
  const QString hint = localizedString(QStringLiteral("speech.audiobook.v2.choose_settings"));
  // Wraps raw JSON text in a book record without parsing it, so malformed settings can be tried as
  // well.
  const auto book = [](const char* json) {
    core::BookRecord record;
    record.defaultSettingsJSON = QString::fromUtf8(json);
    return std::optional<core::BookRecord>(record);
  };
  struct Case {
    std::optional<core::BookRecord> book;
    QString expected;
  };
  // Settings that are missing, unreadable, not an object or empty give the hint to choose some. A
  // known id is shown by its display name and an unknown one as it is. The voice asset goes before
  // the plain voice, so "x" does not appear beside Ava, and a model that is not a string is
  // skipped. An object holding only an unknown key is not empty, so it gives an empty text and not
  // the hint.
  const std::vector<Case> cases{
      {std::nullopt, hint},
      {book("not json"), hint},
      {book("[1]"), hint},
      {book("{}"), hint},
      {book(R"({"model":"qwen3-tts"})"), QStringLiteral("Qwen3 TTS")},
      {book(R"({"model":"other"})"), QStringLiteral("other")},
      {book(R"({"model":"qwen3-tts","voice_asset_id":"v1","voice":"x"})"),
       QStringLiteral("Qwen3 TTS \u00B7 Ava")},
      {book(R"({"voice_asset_id":"v9"})"), QStringLiteral("v9")},
      {book(R"({"voice":"Chelsie","model":3})"), QStringLiteral("Chelsie")},
      {book(R"({"unknown":1})"), QString()},
      {book(R"({"language":"xx-unknown"})"),
       core::LanguageMetadata::displayName(QStringLiteral("xx-unknown"))},
  };
  for (const auto& c : cases)
    EXPECT_EQ(settingsSummaryText(c.book, {model}, {asset}), c.expected)
        << (c.book ? c.book->defaultSettingsJSON.toStdString() : "none");
}

TEST(AudiobookRules, ExportNames) {
  // The slash and the colon each become a dash, which keeps the title a single file name: "1/2:"
  // turns into "1-2-".
  EXPECT_EQ(suggestedExportName(QStringLiteral("Part 1/2: Dawn"), QStringLiteral("m4b")),
            QStringLiteral("Part 1-2- Dawn.m4b"));
  // The manifest sits beside the audio. Its suffix replaces the audio's extension, or is appended
  // when there is none, so both names lead to the same manifest.
  EXPECT_EQ(manifestPath(QStringLiteral("/x/Dawn.m4b")), QStringLiteral("/x/Dawn.manifest.json"));
  EXPECT_EQ(manifestPath(QStringLiteral("/x/Dawn")), QStringLiteral("/x/Dawn.manifest.json"));
}

TEST(AudiobookRules, CopyExportFileLeavesNoTemporary) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString source = dir.filePath(QStringLiteral("source.wav"));
  writeFile(source, "AUDIO");
  const QString out = dir.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(out));

  // A new name.
  const QString fresh = out + QStringLiteral("/Dawn.wav");
  // The return value is the error, so nullopt means that the copy succeeded.
  EXPECT_EQ(copyExportFile(source, fresh), std::nullopt);
  EXPECT_EQ(readFile(fresh), "AUDIO");
  EXPECT_TRUE(leftovers(out).isEmpty());

  // Over an existing file.
  const QString existing = out + QStringLiteral("/Old.wav");
  // Longer than the new content, 11 bytes against 5, so writing over it without replacing the
  // whole file would leave a visible tail.
  writeFile(existing, "OLD CONTENT");
  EXPECT_EQ(copyExportFile(source, existing), std::nullopt);
  EXPECT_EQ(readFile(existing), "AUDIO");
  EXPECT_TRUE(leftovers(out).isEmpty());

  // A failing copy: the source is missing.
  EXPECT_NE(
      copyExportFile(dir.filePath(QStringLiteral("missing.wav")), out + QStringLiteral("/M.wav")),
      std::nullopt);
  EXPECT_FALSE(QFile::exists(out + QStringLiteral("/M.wav")));
  EXPECT_TRUE(leftovers(out).isEmpty());

  // A failing rename: the destination is a non-empty folder.
  const QString blocker = out + QStringLiteral("/Blocked.wav");
  // The folder inside keeps the destination from being replaced, so the failure comes after the
  // copy was made, when a temporary file exists that has to be removed.
  ASSERT_TRUE(QDir().mkpath(blocker + QStringLiteral("/inside")));
  EXPECT_NE(copyExportFile(source, blocker), std::nullopt);
  EXPECT_TRUE(leftovers(out).isEmpty());

  // A folder as source writes nothing.
  const QString fromFolder = out + QStringLiteral("/Folder.wav");
  // The source exists here, unlike the missing file above, so a check for existence alone would
  // not stop this copy.
  EXPECT_NE(copyExportFile(dir.filePath(QStringLiteral("out")), fromFolder), std::nullopt);
  EXPECT_FALSE(QFile::exists(fromFolder));
  EXPECT_TRUE(leftovers(out).isEmpty());
}

// Stands in for the save dialog: it keeps the request and returns the prepared path. An empty
// answer acts as a cancelled dialog, and an empty asked afterwards proves that the panel was not
// opened.
class ScriptedSavePanel final : public core::SavePanelPresenter {
 public:
  std::optional<QString> answer;
  std::optional<core::SavePanelRequest> asked;
  std::optional<core::SavePanelChoice> runSavePanel(
      const core::SavePanelRequest& request) override {
    asked = request;
    if (!answer) return std::nullopt;
    return core::SavePanelChoice{*answer, 0};
  }
};

TEST(AudiobookRules, SaveExportCopiesAudioAndManifest) {
  QTemporaryDir dir;
  const QString audio = dir.filePath(QStringLiteral("a.m4b"));
  const QString manifest = dir.filePath(QStringLiteral("a.json"));
  writeFile(audio, "AUDIO");
  writeFile(manifest, "{}");
  core::BookRecord book;
  book.title = QStringLiteral("Part 1/2: Dawn");
  core::BookExportRecord record;
  record.status = QStringLiteral("completed");
  record.format = QStringLiteral("m4b");
  record.result = core::BookExportResult{};
  record.result->audioPath = audio;
  record.result->manifestPath = manifest;
  const QString out = dir.filePath(QStringLiteral("out"));
  QDir().mkpath(out);

  ScriptedSavePanel panel;
  // Success, a cancelled panel and a missing book all return nullopt, so the test has to look at
  // panel.asked and at the files to tell them apart.
  EXPECT_EQ(saveExportFiles(record, std::nullopt, panel), std::nullopt);
  EXPECT_FALSE(panel.asked);                                      // no book: no panel
  EXPECT_EQ(saveExportFiles(record, book, panel), std::nullopt);  // cancelled
  ASSERT_TRUE(panel.asked);
  // The suggestion joins the cleaned title with the export's format.
  EXPECT_EQ(panel.asked->fileName, QStringLiteral("Part 1-2- Dawn.m4b"));
  EXPECT_TRUE(panel.asked->showsExtension);

  // The panel is asked for the audio path only; the manifest's destination is derived from it,
  // Dawn.m4b leading to Dawn.manifest.json.
  panel.answer = out + QStringLiteral("/Dawn.m4b");
  EXPECT_EQ(saveExportFiles(record, book, panel), std::nullopt);
  EXPECT_EQ(readFile(out + QStringLiteral("/Dawn.m4b")), "AUDIO");
  EXPECT_EQ(readFile(out + QStringLiteral("/Dawn.manifest.json")), "{}");

  // The manifest step fails: the audio stays, an error comes back.
  QFile::remove(manifest);
  panel.answer = out + QStringLiteral("/Second.m4b");
  // The audio is copied before the manifest and is not taken back when the second copy fails, so
  // an error from this call does not mean that nothing was written.
  EXPECT_NE(saveExportFiles(record, book, panel), std::nullopt);
  EXPECT_EQ(readFile(out + QStringLiteral("/Second.m4b")), "AUDIO");
  EXPECT_FALSE(QFile::exists(out + QStringLiteral("/Second.manifest.json")));
  EXPECT_TRUE(leftovers(out).isEmpty());
}

TEST(AudiobookRules, TheExportPanelAllowsTheExportsTypeAndAddsItsExtension) {
  QTemporaryDir dir;
  core::BookRecord book;
  book.title = QStringLiteral("Dawn");
  for (const char* format : {"m4b", "mp3"}) {
    SCOPED_TRACE(format);
    core::BookExportRecord record;
    record.status = QStringLiteral("completed");
    record.format = QString::fromLatin1(format);
    // The paths can stay empty: the panel has no answer, so the save ends as cancelled before a
    // file is read.
    record.result = core::BookExportResult{};
    ScriptedSavePanel panel;
    EXPECT_EQ(saveExportFiles(record, book, panel), std::nullopt);
    ASSERT_TRUE(panel.asked);
    EXPECT_EQ(panel.asked->allowedExtension, record.format);
    // With no formats to choose from, the dialog needs no accessory, which is checked below.
    EXPECT_TRUE(panel.asked->formats.isEmpty());

    // The application's panel for that request: the one type, and a name typed without an
    // extension is given the export's.
    std::unique_ptr<AudioExportSaveAccessoryController> accessory;
    // Built from the recorded request and not from one written by hand, so a mismatch between what
    // the export asks and what the dialog understands would show here.
    const auto dialog = FileDialogSavePanelPresenter::makeDialog(*panel.asked, accessory);
    EXPECT_FALSE(accessory);
    EXPECT_EQ(dialog->defaultSuffix(), record.format);
    // An ASSERT, because the next line reads the first filter and must not run on an empty list.
    ASSERT_EQ(dialog->nameFilters().size(), 1);
    EXPECT_TRUE(dialog->nameFilters().front().endsWith(QStringLiteral("(*.") + record.format +
                                                       QLatin1Char(')')));
    dialog->setDirectory(dir.path());
    // QFileDialog adds its default suffix to a name that has none, so "Dawn" comes back as
    // "Dawn.m4b" or "Dawn.mp3".
    dialog->selectFile(QStringLiteral("Dawn"));
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().front()).fileName(),
              QStringLiteral("Dawn.") + record.format);
  }
}

// An export in a format whose extension the desktop knows no type for: the panel allows the
// audio files instead of filtering on that extension alone, and suggests the name as reported.
TEST(AudiobookRules, TheExportPanelFallsBackToAudioFilesForAnUnknownExtension) {
  core::BookRecord book;
  book.title = QStringLiteral("Dawn");
  core::BookExportRecord record;
  record.status = QStringLiteral("completed");
  record.format = QStringLiteral("xq7");
  record.result = core::BookExportResult{};
  ScriptedSavePanel panel;
  EXPECT_EQ(saveExportFiles(record, book, panel), std::nullopt);
  ASSERT_TRUE(panel.asked);
  // The name keeps the reported extension even though the filter below does not offer it.
  EXPECT_EQ(panel.asked->fileName, QStringLiteral("Dawn.xq7"));
  std::unique_ptr<AudioExportSaveAccessoryController> accessory;
  const auto dialog = FileDialogSavePanelPresenter::makeDialog(*panel.asked, accessory);
  ASSERT_EQ(dialog->nameFilters().size(), 1);
  const QString filter = dialog->nameFilters().front();
  EXPECT_FALSE(filter.contains(QStringLiteral("*.xq7"))) << filter.toStdString();
  // A sample of common audio patterns is enough; the filter may hold more.
  for (const char* pattern : {"*.mp3", "*.wav", "*.m4a"}) {
    EXPECT_TRUE(filter.contains(QLatin1String(pattern))) << pattern << " " << filter.toStdString();
  }
  // Without a default suffix the dialog appends nothing to a name typed without an extension.
  EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
}

}  // namespace
}  // namespace ondara::app
