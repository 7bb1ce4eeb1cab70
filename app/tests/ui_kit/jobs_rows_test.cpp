// The jobs overlay's rows: the entry builders, the assembly from the view model's reads, and the
// filtering, ordering and sections of the table.
#include "app/ui_kit/jobs_rows.hpp"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QTest>
#include <limits>
#include <stdexcept>

#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/jobs_assembly.hpp"
#include "app/ui_kit/jobs_entries.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "support/event_wait.hpp"

namespace ondara::app {
namespace {

using core::JobStatus;

// A fixed present, given in milliseconds, so that ages and sort times can be compared exactly.
// Sort times are in seconds, hence the divisions by 1000.0 in the tests.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'750'000'000'000, Qt::UTC);

// Sets just the fields that filtering, ordering and grouping are tested on; the rest keep their
// defaults.
ProgressTaskItem row(const QString& id, ProgressTaskStatus status, double timestamp = 0,
                     const QString& title = QStringLiteral("t"),
                     JobKindFilter kind = JobKindFilter::downloads) {
  ProgressTaskItem item;
  item.id = id;
  item.status = status;
  item.sortTimestamp = timestamp;
  item.title = title;
  item.kind = kind;
  return item;
}

// Reduces rows to their ids, so that one comparison checks which rows are present and in what
// order.
QStringList ids(const QList<ProgressTaskItem>& items) {
  QStringList result;
  for (const auto& item : items) result.push_back(item.id);
  return result;
}

// Progress is in percent here. The id "h1" comes back in the row's id as "download-history-h1",
// and the model reference is what a retry is matched by.
core::ModelDownloadHistoryEntry historyEntry(JobStatus status, double progress) {
  core::ModelDownloadHistoryEntry entry;
  entry.id = QStringLiteral("h1");
  entry.modelRef = QStringLiteral("org/model");
  entry.displayName = QStringLiteral("Model");
  entry.status = status;
  entry.progress = progress;
  entry.completedAt = kNow;
  return entry;
}

// The update time is in seconds since the epoch; nullopt stands for an install that has none.
core::RuntimeInstallProgressSnapshot install(const QString& id, JobStatus status,
                                             std::optional<double> updated) {
  core::RuntimeInstallProgressSnapshot snapshot;
  snapshot.id = id;
  snapshot.capabilityID = QStringLiteral("cap");
  snapshot.title = QStringLiteral("Runtime");
  snapshot.status = status;
  snapshot.updatedAt = updated;
  return snapshot;
}

// The model reference is built from the job id, "j1" giving "org/model-j1", so two jobs differ in
// both. No start or update time is set.
core::ModelDownloadState activeDownload(const QString& jobID, JobStatus status) {
  core::ModelDownloadState download;
  download.jobID = jobID;
  download.modelRef = QStringLiteral("org/model-") + jobID;
  download.status = status;
  return download;
}

TEST(JobsRows, RelativeTimes) {
  // Works in milliseconds so that fractions count: 59.9 seconds becomes 59,900 ms before now. A
  // negative value lies in the future.
  const auto ago = [](double seconds) {
    return jobsRelativeTimeText(kNow.addMSecs(static_cast<qint64>(-seconds * 1000)), kNow);
  };
  EXPECT_EQ(ago(59.9), localizedString("jobs.time.just_now"));
  // A time one hour ahead, as from a clock that runs fast, reads as just now and not as a negative
  // age.
  EXPECT_EQ(ago(-3600), localizedString("jobs.time.just_now"));
  EXPECT_EQ(ago(60), formatText(localizedString("jobs.time.minutes_ago"), {1}));
  // Units are rounded down: 3599 seconds are 59 minutes and 86399 seconds are 23 hours.
  // "Yesterday" starts at 86400 elapsed seconds, not at midnight.
  EXPECT_EQ(ago(3599), formatText(localizedString("jobs.time.minutes_ago"), {59}));
  EXPECT_EQ(ago(86399), formatText(localizedString("jobs.time.hours_ago"), {23}));
  EXPECT_EQ(ago(86400), localizedString("jobs.time.yesterday"));
  const QString older = ago(172800);
  // Older than yesterday: the abbreviated month and day.
  EXPECT_EQ(older, formattedMonthDay(kNow.addSecs(-172800)));

  // A date without a time of day is not accepted as a timestamp, so the text falls back to the
  // dash.
  EXPECT_EQ(jobsRelativeTimeText(std::optional<QString>(QStringLiteral("2024-05-01"))),
            QStringLiteral("—"));
  EXPECT_FALSE(jobsTimestamp(QStringLiteral("2024-05-01")).has_value());
  // Timestamps are read with or without a fraction of a second, and the fraction is kept: half a
  // second gives .5 in the result.
  EXPECT_EQ(jobsTimestamp(QStringLiteral("2024-05-01T00:00:00.500Z")), 1714521600.5);
  EXPECT_EQ(jobsTimestamp(QStringLiteral("2024-05-01T00:00:00Z")), 1714521600.0);
  // An infinite number of seconds has no date, so the result is empty.
  EXPECT_FALSE(dateFromEpochSeconds(std::numeric_limits<double>::infinity()).has_value());
}

TEST(JobsRows, DownloadHistoryRows) {
  // Canceled at 0 shows the name of the state in place of a percentage; canceled at 42.4 shows the
  // progress it had reached, rounded to 42%.
  EXPECT_EQ(downloadTaskItem(historyEntry(JobStatus::canceled, 0), {}, {}).progressLabel,
            QStringLiteral("jobs.state.canceled"));
  EXPECT_EQ(downloadTaskItem(historyEntry(JobStatus::canceled, 42.4), {}, {}).progressLabel,
            QStringLiteral("42%"));
  // The completed state outweighs the stored progress: 12 becomes 100% and a full bar.
  const auto completed = downloadTaskItem(historyEntry(JobStatus::completed, 12), {}, {});
  EXPECT_EQ(completed.progressLabel, QStringLiteral("100%"));
  EXPECT_EQ(completed.progress, 1.0);
  EXPECT_EQ(completed.status, ProgressTaskStatus::completed);
  EXPECT_EQ(completed.id, QStringLiteral("download-history-h1"));
  EXPECT_TRUE(completed.actions.isEmpty());

  auto zero = historyEntry(JobStatus::processing, 0);
  // Zero bytes is a known amount, not a missing one, so the text still reads as zero of the total.
  // Sizes are decimal: 2,000,000 bytes are 2 MB.
  zero.downloadedBytes = 0;
  zero.totalBytes = 2000000;
  EXPECT_EQ(downloadTaskItem(zero, {}, {}).progressSubtext,
            formatText(localizedString("jobs.download.bytes_of_total"),
                       {localizedString("status.info.text_0_kb"), QStringLiteral("2 MB")}));
  // The job's state is processing, but a download's row is listed as downloading.
  EXPECT_EQ(downloadTaskItem(zero, {}, {}).status, ProgressTaskStatus::downloading);

  auto failed = historyEntry(JobStatus::failed, 10);
  // The tags must come through unchanged: the builder neither strips nor escapes them.
  failed.errorMessage = QStringLiteral("<b>disk</b> full");
  // The second argument is the retry handler and the third the delete handler. An empty one leaves
  // its button out, so this row has Delete alone.
  const auto onlyDelete = downloadTaskItem(failed, {}, [] {});
  ASSERT_EQ(onlyDelete.actions.size(), 1);
  EXPECT_EQ(onlyDelete.actions[0].title, QStringLiteral("jobs.action.delete"));
  EXPECT_EQ(onlyDelete.actions[0].role, ModalActionRole::danger);
  EXPECT_EQ(onlyDelete.progressSubtext, QStringLiteral("<b>disk</b> full"));
  // The entry's own message, whatever its code names.
  failed.errorCode = QStringLiteral("voice_clone_failed");
  EXPECT_EQ(downloadTaskItem(failed, {}, {}).progressSubtext, QStringLiteral("<b>disk</b> full"));
  // A canceled download with its bytes known keeps a message of blanks.
  auto canceled = historyEntry(JobStatus::canceled, 40);
  // With both sizes known the message joins the byte text, and a single blank counts as a message
  // here. 1000 bytes read as 1 KB.
  canceled.downloadedBytes = 1000;
  canceled.totalBytes = 2000;
  canceled.errorMessage = QStringLiteral(" ");
  EXPECT_EQ(downloadTaskItem(canceled, {}, {}).progressSubtext,
            formatText(localizedString("jobs.download.bytes_with_message"),
                       {QStringLiteral("1 KB"), QStringLiteral("2 KB"), QStringLiteral(" ")}));
  // With both handlers given, Retry comes before Delete.
  const auto both = downloadTaskItem(
      failed, [] {}, [] {});
  ASSERT_EQ(both.actions.size(), 2);
  EXPECT_EQ(both.actions[0].title, QStringLiteral("jobs.action.retry"));
  // Handlers alone are not enough: an entry that is still processing gets no buttons even when
  // both are given.
  EXPECT_TRUE(downloadTaskItem(
                  historyEntry(JobStatus::processing, 10), [] {}, [] {})
                  .actions.isEmpty());
}

TEST(JobsRows, RuntimeInstallTexts) {
  auto snapshot = install(QStringLiteral("i1"), JobStatus::failed, std::nullopt);
  // With this code set the generic text is shown, although the message holds a usable reason.
  snapshot.errorCode = QStringLiteral("runtime_install_failed");
  snapshot.errorMessage = QStringLiteral("Runtime installation for 'x' failed: disk full");
  EXPECT_EQ(runtimeInstallFailureText(snapshot),
            localizedString("jobs.progress.runtime_install_failed_generic"));
  snapshot.errorCode.reset();
  // Without a code the leading "Runtime installation for '...' failed:" is cut off and the rest
  // trimmed, which leaves "disk full".
  snapshot.errorMessage = QStringLiteral("Runtime installation for 'cuda' failed:    disk full ");
  EXPECT_EQ(runtimeInstallFailureText(snapshot), QStringLiteral("disk full"));
  // Nothing is left once the prefix is cut, so the generic text takes the place of an empty one.
  snapshot.errorMessage = QStringLiteral("Runtime installation for 'cuda' failed:   ");
  EXPECT_EQ(runtimeInstallFailureText(snapshot),
            localizedString("jobs.progress.runtime_install_failed_generic"));
  // A message without the prefix is kept whole, apart from the blanks at its ends.
  snapshot.errorMessage = QStringLiteral("  no prefix here ");
  EXPECT_EQ(runtimeInstallFailureText(snapshot), QStringLiteral("no prefix here"));
  // A blank message without a code gives no text at all, unlike the prefix with nothing behind it,
  // which gives the generic one.
  snapshot.errorMessage = QStringLiteral("  ");
  EXPECT_FALSE(runtimeInstallFailureText(snapshot).has_value());

  // The update time of 42 is used for sorting, yet the time text stays a dash: the two do not
  // stand or fall together. A running install given no percentage shows the indeterminate bar.
  const auto undated =
      runtimeInstallTaskItem(install(QStringLiteral("i2"), JobStatus::processing, 42), {});
  EXPECT_EQ(undated.timeText, QStringLiteral("—"));
  EXPECT_EQ(undated.sortTimestamp, 42);
  EXPECT_TRUE(undated.showsIndeterminateProgress);
  // Without an update time the sort time is 0, which places the row behind dated ones. A download
  // without times is instead sorted as now.
  EXPECT_EQ(
      runtimeInstallTaskItem(install(QStringLiteral("i3"), JobStatus::failed, std::nullopt), {})
          .sortTimestamp,
      0);
}

TEST(JobsRows, SpeechEntries) {
  // The builder takes a finished title, so the caller replaces blank text first; spaces and a line
  // break count as blank.
  const auto blank = currentSpeechTaskItem(
      nonBlankOr(localizedString("jobs.label.generation_title"), QStringLiteral(" \n ")),
      QStringLiteral("v"), {}, kNow);
  EXPECT_EQ(blank.title, localizedString("jobs.label.generation_title"));
  // Work in progress sorts as now. Dividing by 1000.0 and not 1000 keeps the milliseconds.
  EXPECT_EQ(blank.sortTimestamp, kNow.toMSecsSinceEpoch() / 1000.0);

  core::SpeechHistoryEntry entry;
  entry.id = QStringLiteral("s1");
  // Line breaks and repeated spaces inside the text become one blank, and those at the ends go.
  entry.inputText = QStringLiteral("  two \n\n  words ");
  EXPECT_EQ(completedSpeechTaskItem(entry).title, QStringLiteral("two words"));
  // With no text and no segments yet, the title falls back to the general label.
  entry.inputText.clear();
  EXPECT_EQ(completedSpeechTaskItem(entry).title, localizedString("jobs.label.generated_speech"));
  // The input text is still empty from above, so the title must come from the segments.
  core::SpeechSegmentResult segments({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
  for (const char* input : {"Hello", "world"}) {
    core::SpeechSegmentResultItem item(
        {}, {}, {}, {}, {}, {}, {},
        core::SpeechSegmentItemRequestSnapshot({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                                               {}, {}, {}, {}, {}, {}));
    // The text belongs to the segment's request, which is why each item is built with one. The
    // inputs are joined with a blank in between: "Hello world".
    item.request->input = QString::fromLatin1(input);
    segments.items.push_back(item);
  }
  entry.speechSegments = segments;
  EXPECT_EQ(completedSpeechTaskItem(entry).title, QStringLiteral("Hello world"));

  core::VoiceSwapHistoryEntry swap;
  swap.id = QStringLiteral("c1");
  // A source name of blanks is treated as missing, so the title is the target's name alone with no
  // separator before it.
  swap.sourceDisplayName = QStringLiteral("   ");
  swap.targetVoiceDisplayName = QStringLiteral("Target");
  EXPECT_EQ(completedVoiceSwapTaskItem(swap).title, QStringLiteral("Target"));
  EXPECT_EQ(completedVoiceSwapTaskItem(swap).leadingIcon, QStringLiteral("text.bubble"));

  // A progress of 1.0 is the whole and reads as done. NaN has no percentage and cannot be
  // converted to an integer, so the label must fall back to 0%.
  EXPECT_EQ(currentTranscriptionTaskItem("f", "m", 1.0, {}, kNow).progressSubtext,
            QStringLiteral("jobs.status.done"));
  EXPECT_EQ(
      currentTranscriptionTaskItem("f", "m", std::numeric_limits<double>::quiet_NaN(), {}, kNow)
          .progressLabel,
      QStringLiteral("0%"));
}

// A job title is the text with every run of spaces and line breaks, whatever their kind, as one
// blank and none at either end.
TEST(JobsRows, SpeechTitlesCollapseEveryKindOfSpace) {
  // The spaces are written as escapes because many look alike in an editor. The strings are
  // UTF-16, which fromUtf16 reads up to the closing null. A run may mix kinds and still gives one
  // blank, and a CR LF pair gives one, not two.
  const struct {
    const char16_t* input;
    const char16_t* title;
  } cases[] = {
      {u"no\u00A0break", u"no break"},
      {u"thin\u2009space", u"thin space"},
      {u"ideographic\u3000space", u"ideographic space"},
      {u"em\u2003and\u202Fnarrow", u"em and narrow"},
      {u"tab\tand\nnew\r\nline", u"tab and new line"},
      {u"line\u2028and\u2029paragraph\u0085next", u"line and paragraph next"},
      {u"\u00A0\u3000 edges \u2009\n", u"edges"},
      {u"mixed \u00A0\t\u3000 run", u"mixed run"},
  };
  for (const auto& c : cases) {
    core::SpeechHistoryEntry entry;
    entry.id = QStringLiteral("s1");
    entry.inputText = QString::fromUtf16(c.input);
    EXPECT_EQ(completedSpeechTaskItem(entry).title, QString::fromUtf16(c.title))
        << entry.inputText.toStdString();
  }
  // Spaces alone leave no title text.
  core::SpeechHistoryEntry blank;
  blank.id = QStringLiteral("s2");
  // Nothing remains after collapsing, so the label is chosen by the collapsed text, not by whether
  // the input was empty.
  blank.inputText = QStringLiteral("\u00A0\u2009\u3000");
  EXPECT_EQ(completedSpeechTaskItem(blank).title, localizedString("jobs.label.generated_speech"));
}

TEST(JobsRows, FilteringOrderAndSections) {
  // The times are deliberately out of order, and one row differs in kind, so that each filter and
  // the sorting have something to change.
  const QList<ProgressTaskItem> rows{
      row("failed", ProgressTaskStatus::failed, 50),
      row("down", ProgressTaskStatus::downloading, 10),
      row("failed-2", ProgressTaskStatus::failed, 60),
      row("canceled", ProgressTaskStatus::canceled, 5),
      row("done", ProgressTaskStatus::completed, 1, "t", JobKindFilter::transcription),
  };
  // The last argument outweighs the filter: when it is true, the failed rows are dropped even
  // though the filter asks for them. The same holds for completed rows below.
  EXPECT_TRUE(
      filteredTaskItems(rows, JobVisibilityFilter::failed, JobKindFilter::all, true).isEmpty());
  EXPECT_TRUE(
      visibleTaskItems(rows, JobVisibilityFilter::completed, JobKindFilter::all, true).isEmpty());
  // Counts take neither a kind nor that flag, so they cover the whole list: one completed, five in
  // all.
  EXPECT_EQ(visibilityCount(JobVisibilityFilter::completed, rows), 1);
  EXPECT_EQ(visibilityCount(JobVisibilityFilter::all, rows), 5);
  // With the flag false the kind alone decides, and "done" is the one row that is not a download.
  EXPECT_EQ(
      ids(filteredTaskItems(rows, JobVisibilityFilter::all, JobKindFilter::transcription, false)),
      QStringList{"done"});

  // Sections follow a fixed order of states, not the order of arrival: the failed row comes first
  // in the input, but downloading leads. Inside a section the input order is kept, here "a" before
  // "c", and a state without rows gets no section.
  const auto sections =
      taskSections({row("a", ProgressTaskStatus::failed), row("b", ProgressTaskStatus::downloading),
                    row("c", ProgressTaskStatus::failed)});
  ASSERT_EQ(sections.size(), 2);
  EXPECT_EQ(sections[0].first, ProgressTaskStatus::downloading);
  EXPECT_EQ(ids(sections[1].second), (QStringList{"a", "c"}));

  const auto ordered = visibleTaskItems(rows, JobVisibilityFilter::all, JobKindFilter::all, false);
  // Newest first, by sort times 60, 50, 10, 5 and 1, whatever the state.
  EXPECT_EQ(ids(ordered), (QStringList{"failed-2", "failed", "down", "canceled", "done"}));
  // Grouping comes after sorting. "failed-2" is the newest row of all, yet its section is the last
  // of the four.
  const auto grouped = taskSections(ordered);
  ASSERT_EQ(grouped.size(), 4);
  EXPECT_EQ(grouped[2].first, ProgressTaskStatus::canceled);
  EXPECT_EQ(grouped[3].first, ProgressTaskStatus::failed);

  // Equal times: title without regard to case, then ids with digit runs by value.
  const auto tie = visibleTaskItems({row("x", ProgressTaskStatus::failed, 1, "banana"),
                                     row("y", ProgressTaskStatus::failed, 1, "Apple"),
                                     row("item-10", ProgressTaskStatus::failed, 1, "same"),
                                     row("item-2", ProgressTaskStatus::failed, 1, "same")},
                                    JobVisibilityFilter::all, JobKindFilter::all, false);
  // "Apple" and "banana" are settled by title. The two rows titled "same" go on to their ids,
  // where 2 comes before 10; compared as plain text, "item-10" would be first.
  EXPECT_EQ(ids(tie), (QStringList{"y", "x", "item-2", "item-10"}));

  EXPECT_EQ(progressTaskStatusFromRaw(QStringLiteral("failed")), ProgressTaskStatus::failed);
  // Raw names must match exactly, including case; otherwise the result is empty and not a default.
  EXPECT_FALSE(jobKindFilterFromRaw(QStringLiteral("Downloads")).has_value());
  EXPECT_EQ(jobVisibilityFilterFromRaw(QStringLiteral("all")), JobVisibilityFilter::all);
}

// A test fills the reads and actions, then assembles the rows from them. Each test gets a fixture
// of its own, so nothing carries over between tests.
class JobsAssembly : public testing::Test {
 protected:
  // Builds the list anew from the current reads and actions, so a test can change them and call
  // again. The fixed time makes rows that sort as now predictable.
  QList<ProgressTaskItem> assemble() { return allTaskItems(reads_, actions_, 0, kNow); }

  JobsViewModelReads reads_;
  JobsActions actions_;
  // Capabilities in the order in which the install action was started with them.
  QStringList installs_;
};

TEST_F(JobsAssembly, ListsADownloadOnceThroughItsEntryAndVariant) {
  core::ModelLibraryEntry entry;
  entry.displayName = QStringLiteral("Qwen");
  // This job hangs on the entry and, below, on its variant "Large". It gives one row, titled by
  // the entry: "Qwen", not "Qwen Large".
  entry.download = activeDownload(QStringLiteral("j1"), JobStatus::paused);
  core::ModelVariant variant;
  variant.displayName = QStringLiteral("Large");
  variant.download = entry.download;
  core::ModelVariant queued;
  queued.displayName = QStringLiteral("Small");
  queued.download = activeDownload(QStringLiteral("j2"), JobStatus::queued);
  entry.variants = {variant, queued};
  reads_.modelLibraryEntries = {entry};

  const auto rows = assemble();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].title, QStringLiteral("Qwen"));
  // A paused download stays among the downloading rows; its first button, Resume, is what tells it
  // apart. The queued one offers Pause.
  EXPECT_EQ(rows[0].status, ProgressTaskStatus::downloading);
  EXPECT_EQ(rows[0].actions[0].title, QStringLiteral("jobs.action.resume"));
  // A job found on a variant alone is titled with the entry's name followed by the variant's.
  EXPECT_EQ(rows[1].title, QStringLiteral("Qwen Small"));
  EXPECT_EQ(rows[1].actions[0].title, QStringLiteral("jobs.action.pause"));
  // Neither start nor update time: "—" and sorted as now.
  EXPECT_EQ(rows[1].timeText, QStringLiteral("—"));
  EXPECT_EQ(rows[1].sortTimestamp, kNow.toMSecsSinceEpoch() / 1000.0);
}

TEST_F(JobsAssembly, CurrentWorkAndTheFixedRows) {
  reads_.state.isGenerating = true;
  // Two blanks and forty digits. The title keeps the first 30 characters, which are the two blanks
  // and 28 digits; unlike the title of finished speech, it is not trimmed.
  reads_.state.inputText = QStringLiteral("  0123456789012345678901234567890123456789");
  reads_.state.isGeneratingVoiceDesignDraft = true;
  reads_.state.isSavingVoiceDesign = true;
  const auto rows = assemble();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0].title, QStringLiteral("  0123456789012345678901234567"));
  EXPECT_EQ(rows[1].id, QStringLiteral("voice-design-draft-generation"));
  EXPECT_EQ(rows[2].id, QStringLiteral("voice-design-saving"));
  // Equal addresses show that the row is returned by reference to one lasting object, not built
  // again for each call.
  EXPECT_EQ(&draftGenerationTaskItem(), &draftGenerationTaskItem());

  // Characters as a reader counts them: a letter with its combining mark, a flag and a CR LF
  // pair are one each and are never cut apart.
  const struct {
    // Each input has 29 letters, so the 30th character is the one made of several code units. A
    // cut after 30 units would lose the accent, split the flag inside its first half, or part CR
    // from LF.
    QString input;
    QString title;
  } cases[] = {
      {QString(29, u'a') + QStringLiteral("e\u0301xyz"), QString(29, u'a') + QStringLiteral("e\u0301")},
      {QString(29, u'b') + QStringLiteral("\U0001F1EB\U0001F1F7!"),
       QString(29, u'b') + QStringLiteral("\U0001F1EB\U0001F1F7")},
      {QString(29, u'c') + QStringLiteral("\r\nd"), QString(29, u'c') + QStringLiteral("\r\n")},
  };
  // The draft and saving flags are still set, so the list has other rows too; the generation's row
  // is the first.
  for (const auto& c : cases) {
    reads_.state.inputText = c.input;
    EXPECT_EQ(assemble().first().title, c.title);
  }
}

TEST_F(JobsAssembly, ListsRunningInstallsAndOnlyTheNewestFinishedOne) {
  // Completed and failed both count as finished. Of those two, the one updated at 30 is kept and
  // the one at 10 left out, while the running install is listed beside it.
  reads_.runtimeInstallProgressSnapshots = {install("new-done", JobStatus::completed, 30),
                                            install("running", JobStatus::processing, 20),
                                            install("old-done", JobStatus::failed, 10)};
  EXPECT_EQ(ids(assemble()), (QStringList{"new-done", "running"}));
}

TEST_F(JobsAssembly, DismissedRowsDisappearAndRetryNeedsALibraryMatch) {
  // The library is still empty, so the failed download has no model to fetch again and offers
  // Delete alone.
  reads_.visibleRecentModelDownloads = {historyEntry(JobStatus::failed, 3)};
  auto rows = assemble();
  ASSERT_EQ(rows.size(), 1);
  ASSERT_EQ(rows[0].actions.size(), 1);
  EXPECT_EQ(rows[0].actions[0].title, QStringLiteral("jobs.action.delete"));

  core::ModelLibraryEntry entry;
  core::ModelVariant variant;
  // The same reference as in the history entry. The match is found through a variant, as the entry
  // itself is given no reference, and that adds the second button.
  variant.modelRef = QStringLiteral("org/model");
  entry.variants = {variant};
  reads_.modelLibraryEntries = {entry};
  EXPECT_EQ(assemble()[0].actions.size(), 2);

  // The question is asked with the row's id, prefix included, and not with the history entry's own
  // "h1".
  reads_.isJobsProgressTaskDismissed = [](const QString& id) {
    return id == QStringLiteral("download-history-h1");
  };
  EXPECT_TRUE(assemble().isEmpty());
}

// Each press starts a task of its own, also while an earlier one runs, and an operation that
// throws leaves the button working.
TEST_F(JobsAssembly, EveryPressStartsATaskOfItsOwn) {
  // Holds every install at its wait until the test sets it, so that the presses below overlap for
  // certain; the other value counts the installs that ran to their end.
  auto release = std::make_shared<bool>(false);
  auto finished = std::make_shared<int>(0);
  actions_.installRuntimeCapability = [this, release,
                                       finished](QString capability) -> QCoro::Task<void> {
    // A QCoro task runs at once up to its first wait, so the press is already recorded when the
    // handler returns.
    installs_.push_back(capability);
    while (!*release) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    ++*finished;
  };
  int clears = 0;
  actions_.clearLibraryModelCache = [&clears](QString) -> QCoro::Task<void> {
    ++clears;
    throw std::runtime_error("refused");
    // Not reached, but it makes the lambda a coroutine: the exception is then kept in the task and
    // not thrown straight at the caller.
    co_return;
  };
  // In the assembled list the download's row comes first and this install's second, which the
  // indexes below rely on.
  reads_.runtimeInstallProgressSnapshots = {install("failed", JobStatus::failed, 1)};
  reads_.visibleRecentModelDownloads = {historyEntry(JobStatus::failed, 3)};
  const auto rows = assemble();
  ASSERT_EQ(rows.size(), 2);
  ASSERT_EQ(rows[1].actions.size(), 1);
  rows[1].actions[0].handler();
  rows[1].actions[0].handler();        // while the first task still runs
  assemble()[1].actions[0].handler();  // a later drawing's button, same action
  // All three starts are recorded while the first install is still held, so no press was swallowed
  // or queued behind another.
  EXPECT_EQ(installs_, (QStringList{"cap", "cap", "cap"}));
  *release = true;
  // The waits end through timers, so the event loop has to run before the installs can finish.
  EXPECT_TRUE(core::test::spinUntil([&] { return *finished == 3; }));

  ASSERT_EQ(rows[0].actions.size(), 1);
  EXPECT_EQ(rows[0].actions[0].title, QStringLiteral("jobs.action.delete"));
  // The first press fails inside the task; the second must still reach the operation, which makes
  // two calls.
  rows[0].actions[0].handler();
  rows[0].actions[0].handler();
  EXPECT_EQ(clears, 2);
}

TEST_F(JobsAssembly, ScriptQueueRows) {
  core::SpeechGenerationQueueItem item;
  item.id = QStringLiteral("speech_gen_1");
  item.status = core::SpeechGenerationQueueStatus::generating;
  // This display mode earns a queue item its row. The copy below differs in its id and in having
  // the standard mode, and gets none.
  item.displayMode = core::SpeechGenerationQueueDisplayMode::scriptBlocks;
  item.progress = 37.4;
  item.historyID = QStringLiteral("hist-1");
  item.request.modelID = QStringLiteral("kokoro");
  core::SpeechGenerationQueueItem plain = item;
  plain.id = QStringLiteral("plain");
  plain.displayMode = core::SpeechGenerationQueueDisplayMode::standard;
  // The queue item names this history entry by its id. With both present there is still one row,
  // so the finished entry is not listed beside its own job.
  core::SpeechHistoryEntry linked;
  linked.id = QStringLiteral("hist-1");
  reads_.state.speechGenerationQueue = {item, plain};
  reads_.state.recentSpeechHistory = {linked};
  auto rows = assemble();
  ASSERT_EQ(rows.size(), 1);
  // 37.4 is already a percentage and is rounded to 37 behind the state's text.
  EXPECT_EQ(rows[0].progressLabel,
            localizedString("speech.action.generating") + QStringLiteral(" · 37%"));
  // The request carries no text, so the title is the general one, and the model's id serves as the
  // subtext.
  EXPECT_EQ(rows[0].title, QStringLiteral("jobs.label.generation_title"));
  EXPECT_EQ(rows[0].progressSubtext, QStringLiteral("kokoro"));
  EXPECT_TRUE(rows[0].actions.isEmpty());

  // A failed item whose submission must be confirmed shows the recoverable suggestion.
  item.status = core::SpeechGenerationQueueStatus::failed;
  // Together with the pending submission below, this code decides the texts; the message "lost" is
  // not shown.
  item.errorCode = QStringLiteral("speech_job_submission_unknown");
  item.errorMessage = QStringLiteral("lost");
  // Nearly all fields are left empty: the row needs a submission to be pending, not any particular
  // content.
  item.pendingScriptSubmission =
      core::SpeechSegmentsRequest(QString(), {}, QString(), {}, {}, 0, false, {}, {}, 1.0, {}, {},
                                  {}, {}, {}, {}, {}, {}, {}, false, QStringLiteral("k"));
  // No progress on a failed item must not be taken for work of unknown length, hence the check
  // below that no indeterminate bar shows.
  item.progress.reset();
  reads_.state.speechGenerationQueue = {item};
  // The item's history id now leads to no entry, and the row must still be built from the queue
  // item alone.
  reads_.state.recentSpeechHistory.clear();
  rows = assemble();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].progressSubtext,
            QStringLiteral("errors.sidecar.speech_script_submission_recoverable.suggestion"));
  EXPECT_EQ(rows[0].progressLabel, QStringLiteral("speech.inspector.queue.submission_unknown"));
  EXPECT_FALSE(rows[0].showsIndeterminateProgress);
  // While generating, the item had no button; after this failure it has exactly one, Retry.
  ASSERT_EQ(rows[0].actions.size(), 1);
  EXPECT_EQ(rows[0].actions[0].title, QStringLiteral("jobs.action.retry"));
}

}  // namespace
}  // namespace ondara::app
