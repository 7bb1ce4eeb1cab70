/*
 * Checks how running and finished work reaches the screen, from the smoothing of a transcription's
 * percentage through the table of rows to the overlay's filters and the top bar's badge. The table
 * tests hand sections straight to the table, while the overlay tests change the view model's state
 * and read back rows, chip texts and widgets found by object name. Layout is read after the widget
 * is shown and pending events are drained, since sizes are not settled before that. Several tests
 * compare widget pointers before and after an update, because a rebuilt row would lose its scroll
 * position, hover or press.
 */
#include "app/ui_kit/jobs_overlay.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <cstdlib>

#include "app/ui_kit/engine_status_menu.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/jobs_table.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/top_bar.hpp"
#include "core/settings/settings.hpp"
#include "speech_inspector/kept_controls.hpp"
#include "support/event_wait.hpp"
#include "support/fixed_values.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::app {
namespace {

// The model reference follows from the id, so finishedDownload("busy", ...) refers to org/busy.
// The reads test relies on this to match a past download with one that is running.
core::ModelDownloadHistoryEntry finishedDownload(const QString& id, core::JobStatus status) {
  core::ModelDownloadHistoryEntry entry;
  entry.id = id;
  entry.modelRef = QStringLiteral("org/") + id;
  entry.displayName = id;
  entry.status = status;
  entry.completedAt = QDateTime::currentDateTimeUtc();
  return entry;
}

// The id returns in the row's own id: s1 becomes completed-speech-history-s1, the form in which a
// dismissal is looked up.
core::SpeechHistoryEntry speech(const QString& id) {
  core::SpeechHistoryEntry entry;
  entry.id = id;
  entry.inputText = QStringLiteral("Hello there");
  entry.voiceDisplayName = QStringLiteral("Ava");
  return entry;
}

// Walks one state through a run with fixed times, so each expected value can be worked out by hand
// and no clock is read.
TEST(TranscriptionSmoothing, StepsOfAtMostHalfAPointAreIgnored) {
  auto state = resetTranscriptionSmoothing(0, test::kStart);
  observeTranscriptionProgress(state, 0, test::kStart);
  EXPECT_EQ(state.targetValue, 89.3);
  // A step of 0.3 is too small to count, so the last accepted progress stays 0.
  observeTranscriptionProgress(state, 0.3, test::kStart.addSecs(1));
  EXPECT_EQ(state.lastObservedRealProgress, 0);
  // Steps are measured from the last accepted value, not the last one seen: 0.6 is compared with 0
  // rather than with the ignored 0.3. Slow progress in small steps therefore still gets through,
  // and the anchor moves to the new value and time.
  observeTranscriptionProgress(state, 0.6, test::kStart.addSecs(2));
  EXPECT_EQ(state.anchorValue, 0.6);
  EXPECT_EQ(state.anchorDate, test::kStart.addSecs(2));
  // The target runs 89.3 ahead of the real value, so 5 gives 94.3, as 0 gave 89.3. At 100 there is
  // no room left and the target is 100 itself. The start time does not move with these
  // observations.
  observeTranscriptionProgress(state, 5, test::kStart.addSecs(3));
  EXPECT_NEAR(state.targetValue, 94.3, 1e-9);
  EXPECT_EQ(state.startedAt, test::kStart);
  observeTranscriptionProgress(state, 100, test::kStart.addSecs(4));
  EXPECT_EQ(state.anchorValue, 100);
  EXPECT_EQ(state.targetValue, 100);
  EXPECT_EQ(transcriptionDisplayedProgress(state, true, 100, test::kStart.addSecs(4)), 100);
  // Nothing is shown when the transcription is not active, even with 100 observed, nor when it is
  // active but has no real progress yet.
  EXPECT_EQ(transcriptionDisplayedProgress(state, false, 100, test::kStart.addSecs(4)), 0);
  EXPECT_EQ(transcriptionDisplayedProgress(state, true, std::nullopt, test::kStart.addSecs(4)), 0);
  // A value that is not a number counts as none.
  observeTranscriptionProgress(state, std::numeric_limits<double>::quiet_NaN(),
                               test::kStart.addSecs(5));
  // Comparisons with NaN are false, so such a value needs a rule of its own; here it leaves the
  // anchor at 100.
  EXPECT_EQ(state.anchorValue, 100);
  // A reset puts the target on the given value with no lead, 42 and 42, and also moves the start
  // time. The lead comes with the first observation.
  const auto restarted = resetTranscriptionSmoothing(42, test::kStart.addSecs(9));
  EXPECT_EQ(restarted.anchorValue, 42);
  EXPECT_EQ(restarted.targetValue, 42);
  EXPECT_EQ(restarted.startedAt, test::kStart.addSecs(9));
}

// A job older than two days shows its month and day, whole in the started column, in every
// interface language.
TEST(JobsTaskTable, AnOlderJobShowsItsMonthAndDayWholeInTheStartedColumn) {
  // The language is a setting shared by the whole process, so the value found here is kept and put
  // back after the loop for the tests that follow.
  auto& defaults = core::UserDefaults::standard();
  const QVariant before = defaults.value(core::OndaraSettingKeys::appLanguage);
  const QDateTime started(QDate(2026, 12, 29), QTime(15, 4), QTimeZone::utc());
  for (const AppLanguage language : allAppLanguages()) {
    if (language == AppLanguage::system) continue;
    SCOPED_TRACE(rawValue(language).toStdString());
    defaults.setValue(core::OndaraSettingKeys::appLanguage, rawValue(language));
    ProgressTaskItem item;
    item.id = QStringLiteral("download-history-1");
    item.title = QStringLiteral("Kokoro");
    item.status = ProgressTaskStatus::completed;
    // The current time is passed in as three days after the start, past the two-day limit, so the
    // result does not depend on the day the test runs.
    item.timeText = jobsRelativeTimeText(started, started.addDays(3));
    EXPECT_EQ(item.timeText, formattedMonthDay(started));
    // The comparison above shows only that the table's text and the formatter agree. The English
    // literal pins the wording itself.
    if (language == AppLanguage::english) {
      EXPECT_EQ(item.timeText, QStringLiteral("Dec 29"));
    }
    JobsTaskTable table;
    table.resize(1200, 400);
    table.setSections({{ProgressTaskStatus::completed, {item}}});
    table.show();
    core::test::drainEvents();
    const auto* cell = table.findChild<QLabel*>(QStringLiteral("jobs.row.started"));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(), item.timeText);
    // A label's text() returns the full string even when the column cuts it on screen, so the
    // drawn width has to be measured against the room inside the cell.
    EXPECT_LE(cell->fontMetrics().horizontalAdvance(cell->text()), cell->contentsRect().width())
        << cell->text().toStdString();
  }
  // If nothing was stored before, an empty string is written back instead of an invalid value.
  defaults.setValue(core::OndaraSettingKeys::appLanguage,
                    before.isValid() ? before : QVariant(QString()));
}

// A full bar, a partial one and a running one each fill the progress column, from the column's
// leading edge to where the started column begins.
TEST(JobsTaskTable, TheProgressBarsFillTheProgressColumn) {
  // A known fraction and a running job without one use different widgets, hence the object name in
  // each case. Both must take up the same place in the row.
  const struct {
    std::optional<double> progress;
    bool indeterminate;
    const char* bar;
  } cases[] = {
      {1.0, false, "jobs.row.bar"},
      {0.4, false, "jobs.row.bar"},
      {std::nullopt, true, "jobs.row.indeterminate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bar);
    ProgressTaskItem item;
    item.id = QStringLiteral("download-1");
    item.title = QStringLiteral("Kokoro");
    item.status = ProgressTaskStatus::downloading;
    item.progress = c.progress;
    item.showsIndeterminateProgress = c.indeterminate;
    item.progressLabel = QStringLiteral("40%");
    item.timeText = QStringLiteral("2 min ago");
    JobsTaskTable table;
    table.resize(1200, 400);
    table.setSections({{ProgressTaskStatus::downloading, {item}}});
    table.show();
    core::test::drainEvents();
    const auto* bar = table.findChild<QWidget*>(QString::fromLatin1(c.bar));
    const auto* label = table.findChild<QLabel*>(QStringLiteral("jobs.row.progressLabel"));
    const auto* started = table.findChild<QLabel*>(QStringLiteral("jobs.row.started"));
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(bar->width(), 290);
    EXPECT_EQ(bar->mapTo(&table, QPoint(0, 0)).x(), label->mapTo(&table, QPoint(0, 0)).x());
    // The point at x = width lies one past the bar's last pixel, so equality means the started
    // column begins right there, with neither gap nor overlap.
    EXPECT_EQ(bar->mapTo(&table, QPoint(bar->width(), 0)).x(),
              started->mapTo(&table, QPoint(0, 0)).x());
  }
}

// With no row left, the empty block (at least 260 high) holds its circle, title and hint as one
// stack padded 36 at the top and centred: as much room above the padded stack as below it.
TEST(JobsTaskTable, TheEmptyStateIsCentredInItsBlock) {
  JobsTaskTable table;
  table.resize(1200, 600);
  table.setSections({});
  table.show();
  core::test::drainEvents();
  ASSERT_TRUE(table.showsEmptyState());
  const auto* block = table.findChild<QWidget*>(QStringLiteral("jobs.empty"));
  const auto* title = table.findChild<QLabel*>(QStringLiteral("jobs.empty.title"));
  const auto* hint = table.findChild<QLabel*>(QStringLiteral("jobs.empty.hint"));
  ASSERT_NE(block, nullptr);
  ASSERT_NE(title, nullptr);
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(block->height(), 260);
  // Uniting with a null rectangle gives the other one, so the stack starts as the first child's
  // area and grows. Only direct children count, because the geometry of deeper ones is relative to
  // their own parents.
  QRect stack;
  for (const QWidget* child : block->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    stack |= child->geometry();
  }
  // The 66 above the title are the room that the circle and the gap below it take. A stack
  // starting anywhere else would mean that another child had widened it.
  EXPECT_EQ(stack.top(), title->geometry().top() - 12 - 54);
  EXPECT_EQ(hint->geometry().bottom(), stack.bottom());
  // The top padding of 36 belongs to the stack, so it is taken off the room above. QRect::bottom()
  // is the last row inside, hence the 1 below: in a block 260 high the last row is 259. One point
  // of difference is allowed for a remainder that does not halve evenly.
  const int above = stack.top() - 36;
  const int below = block->height() - 1 - stack.bottom();
  EXPECT_GT(above, 20) << "the stack does not sit at the top";
  EXPECT_LE(std::abs(above - below), 1) << above << " " << below;
  EXPECT_LE(std::abs(title->geometry().center().x() - block->width() / 2), 1);
}

// The overlay hands in its rows at every tick (every 0.25 s while a transcription runs): the
// table keeps its widgets while the rows keep their shape and shows the new values in them,
// keeps its scroll position when rows come or go, runs the newest handlers, and a press held
// across a tick still ends in a click.
TEST(JobsTaskTable, ATickKeepsTheScrollPositionAndAHeldButtonsClick) {
  // One counter for each generation of handlers, so a click shows which set of rows its handler
  // came from.
  int clicks[2] = {0, 0};
  // The ids depend on the index alone, so two calls with the same count describe the same rows.
  // The generation changes just the handlers, the progress a value, and the count the shape of the
  // table.
  const auto sections = [&clicks](int generation, double progress, int count = 20) {
    QList<ProgressTaskItem> rows;
    for (int i = 0; i < count; ++i) {
      ProgressTaskItem item;
      item.id = QStringLiteral("job-%1").arg(i);
      item.title = QStringLiteral("Job");
      item.status = ProgressTaskStatus::processing;
      item.progress = progress;
      item.progressLabel = QStringLiteral("%");
      item.timeText = QStringLiteral("now");
      item.actions = {{QStringLiteral("jobs.action.cancel"), ModalActionRole::danger, false,
                       [&clicks, generation] { ++clicks[generation]; }}};
      rows.append(item);
    }
    return QList<TaskSection>{{ProgressTaskStatus::processing, rows}};
  };
  JobsTaskTable table;
  table.resize(1200, 300);
  table.setSections(sections(0, 0.1));
  table.show();
  core::test::drainEvents();
  auto* scroll = table.findChild<QScrollArea*>();
  QScrollBar* bar = scroll->verticalScrollBar();
  // The range must reach beyond 200, or the scroll bar would clamp the value set next and the
  // later checks would compare the wrong position.
  ASSERT_GT(bar->maximum(), 200);
  bar->setValue(200);
  QWidget* content = scroll->widget();

  // Nothing visible differs from the first call, only the handlers. Keeping the widgets must not
  // keep the old handlers with them, so the click has to land in the second counter.
  table.setSections(sections(1, 0.1));
  EXPECT_EQ(scroll->widget(), content) << "rows that look alike keep their widgets";
  table.findChild<QPushButton*>(QStringLiteral("jobs.action"))->click();
  EXPECT_EQ(clicks[1], 1) << "the newest handler runs";

  QPushButton* button = table.findChild<QPushButton*>(QStringLiteral("jobs.action"));
  table.setSections(sections(1, 0.2));
  EXPECT_EQ(scroll->widget(), content) << "a new value is shown in the same widgets";
  EXPECT_EQ(table.findChild<QPushButton*>(QStringLiteral("jobs.action")), button);
  // The bar counts in thousandths, so 0.2 reads 200 here and 0.3 reads 300 at the end.
  EXPECT_EQ(table.findChild<QProgressBar*>(QStringLiteral("jobs.row.bar"))->value(), 200);
  EXPECT_EQ(bar->value(), 200);

  // One row more changes the shape and the content widget is replaced. From here on the old
  // content pointer is good for comparing only, and the button has to be looked up again.
  table.setSections(sections(1, 0.2, 21));
  EXPECT_NE(scroll->widget(), content) << "a new row builds the rows anew";
  EXPECT_EQ(bar->value(), 200);

  QPushButton* held = table.findChild<QPushButton*>(QStringLiteral("jobs.action"));
  // Both ticks bring 22 rows while 21 are on screen, which would normally rebuild them and destroy
  // the pressed button. The table holds the new rows back until the release. The button was built
  // with generation 1, yet the click lands in generation 0, whose handlers are the newest.
  QTest::mousePress(held, Qt::LeftButton);
  table.setSections(sections(0, 0.3, 22));
  table.setSections(sections(0, 0.3, 22));
  QTest::mouseRelease(held, Qt::LeftButton);
  EXPECT_EQ(clicks[0], 1);
  // The rows held back are put in after the release through the event loop, so they can be counted
  // only once events have run.
  core::test::drainEvents();
  EXPECT_EQ(table.findChildren<QWidget*>(QStringLiteral("jobs.row")).size(), 22)
      << "the rows held back come after the release";
  auto* progress = table.findChild<QProgressBar*>(QStringLiteral("jobs.row.bar"));
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->value(), 300);
  EXPECT_EQ(bar->value(), 200);
}

// A change of look restyles the rows in place: the buttons stay the same objects, the table
// keeps its scroll position, and the rows show the tones of the new look.
TEST(JobsTaskTable, AChangeOfLookKeepsTheRowsAndTheScrollPosition) {
  test::StoredAppearance light(AppAppearanceMode::light);
  core::test::drainEvents();
  QList<ProgressTaskItem> rows;
  for (int i = 0; i < 20; ++i) {
    ProgressTaskItem item;
    item.id = QStringLiteral("job-%1").arg(i);
    item.title = QStringLiteral("Job");
    // One failed row is enough to bring in a status colour that differs between the two schemes.
    // It goes first, so a search by object name meets its status label before the others.
    item.status = i == 0 ? ProgressTaskStatus::failed : ProgressTaskStatus::processing;
    item.progress = 0.4;
    item.progressLabel = QStringLiteral("%");
    item.timeText = QStringLiteral("now");
    item.actions = {{QStringLiteral("jobs.action.cancel"), ModalActionRole::danger, false, [] {}}};
    rows.append(item);
  }
  JobsTaskTable table;
  table.resize(1200, 300);
  table.setSections({{ProgressTaskStatus::failed, rows.mid(0, 1)},
                     {ProgressTaskStatus::processing, rows.mid(1)}});
  table.show();
  core::test::drainEvents();
  // Records the controls and the scroll position before the look changes, for the comparison that
  // follows it.
  const test::KeptControls kept(table, *table.findChild<QScrollArea*>()->verticalScrollBar());

  test::StoredAppearance dark(AppAppearanceMode::dark);
  kept.expectKept();
  // A label that is not found gives an invalid colour, which equals none of the expected tones, so
  // the check fails instead of reading through a null pointer.
  const auto textColor = [&table](const QString& name) {
    auto* label = table.findChild<QLabel*>(name);
    return label ? label->palette().color(QPalette::WindowText) : QColor();
  };
  EXPECT_EQ(textColor(QStringLiteral("jobs.row.title")), currentStrongText());
  EXPECT_EQ(textColor(QStringLiteral("jobs.row.started")), tones::secondaryText(ColorScheme::dark));
  EXPECT_EQ(textColor(QStringLiteral("jobs.row.status")), QColor(255, 69, 58))
      << "the failed row's status in the dark scheme's red";
  auto* button = table.findChild<QPushButton*>(QStringLiteral("jobs.action"));
  ASSERT_NE(button, nullptr);
  // The colour is looked up in the form the style sheet uses, alpha first: (255, 69, 58) becomes
  // #ffff453a.
  EXPECT_TRUE(button->styleSheet().contains(QColor(255, 69, 58).name(QColor::HexArgb)))
      << button->styleSheet().toStdString();
}

// Each test gets a new instance and with it a new view model, so state set in one test does not
// reach the next.
class JobsOverlayTest : public testing::Test {
 protected:
  // Changes a copy of the current state and hands the whole of it back, so fields set by earlier
  // calls keep their values. A test can therefore switch on a job first and move its progress
  // later.
  void setState(const std::function<void(core::SidecarDisplayState&)>& change) {
    auto state = fixture_.viewModel().state();
    change(state);
    fixture_.viewModel().setState(state);
  }

  // Outlives the overlays and bars that the tests create as locals, which hold on to its view
  // model.
  test::UiFixture fixture_;
};

TEST_F(JobsOverlayTest, ChipsCountTheUnfilteredRowsAndTheEmptyStateShowsForNone) {
  // Three sources give one row each: a failed download, a finished speech and the running
  // transcription. That makes the expected numbers 3 for all, 1 for failed and 0 for canceled.
  setState([](core::SidecarDisplayState& state) {
    state.recentModelDownloads = {finishedDownload("failed-model", core::JobStatus::failed)};
    state.recentSpeechHistory = {speech("s1")};
    state.isTranscribing = true;
  });
  bool closed = false;
  JobsAndProgressOverlay overlay(fixture_.viewModel(), [&] { closed = true; });
  // In milliseconds: four refreshes a second while a transcription runs. With only a speech being
  // generated, a later test expects 30000.
  EXPECT_EQ(overlay.refreshInterval(), 250);
  EXPECT_EQ(overlay.allRows().size(), 3);
  EXPECT_EQ(overlay.chipText(JobVisibilityFilter::all), localizedString("jobs.state.all") + "  3");
  EXPECT_EQ(overlay.chipText(JobVisibilityFilter::failed),
            localizedString("jobs.state.failed") + "  1");
  EXPECT_EQ(overlay.chipText(JobVisibilityFilter::canceled),
            localizedString("jobs.state.canceled") + "  0");
  EXPECT_FALSE(overlay.table().showsEmptyState());
  EXPECT_EQ(overlay.footerText(), "3 jobs in total");

  // The click goes through the real chip, so its connection to the filter is tested too. The empty
  // state now shows although three rows exist, and the chip for all still says 3.
  overlay.findChild<QPushButton*>("jobs.chip.canceled")->click();
  EXPECT_EQ(overlay.selectedFilter(), JobVisibilityFilter::canceled);
  EXPECT_TRUE(overlay.table().showsEmptyState());
  EXPECT_NE(overlay.table().findChild<QLabel*>("jobs.empty.title"), nullptr);
  EXPECT_EQ(overlay.chipText(JobVisibilityFilter::all), localizedString("jobs.state.all") + "  3");

  // The kind menu leaves the chips' numbers alone; running only with completed shows nothing.
  overlay.setSelectedFilter(JobVisibilityFilter::completed);
  // The one completed row is a speech, so asking for transcriptions hides it while the completed
  // chip keeps its 1.
  overlay.setSelectedKind(JobKindFilter::transcription);
  EXPECT_TRUE(overlay.visibleRows().isEmpty());
  EXPECT_EQ(overlay.chipText(JobVisibilityFilter::completed),
            localizedString("jobs.state.completed") + "  1");
  overlay.setSelectedKind(JobKindFilter::all);
  EXPECT_EQ(overlay.visibleRows().size(), 1);
  // The filter is the kit's switch.
  auto* runningOnly = overlay.findChild<QCheckBox*>("jobs.runningOnly");
  ASSERT_NE(runningOnly, nullptr);
  // The completed filter is still set, and a finished row is not running, so the two conditions
  // together leave nothing.
  runningOnly->click();
  EXPECT_TRUE(overlay.showRunningOnly());
  EXPECT_TRUE(overlay.table().showsEmptyState());
  EXPECT_EQ(overlay.chipText(JobVisibilityFilter::completed),
            localizedString("jobs.state.completed") + "  1");

  overlay.closeOverlay();
  EXPECT_TRUE(closed);
}

// While a transcription runs the overlay draws four times a second; its row keeps its cancel
// button (and with it a hover or a press) while the percent moves on.
TEST_F(JobsOverlayTest, ATickOfARunningTranscriptionKeepsItsRowsButtons) {
  // The overlay exists before the transcription starts, so the changes below reach it as updates
  // and not as its first content.
  JobsAndProgressOverlay overlay(fixture_.viewModel(), [] {});
  setState([](core::SidecarDisplayState& state) {
    state.isTranscribing = true;
    state.transcriptionJobProgress = 0;
  });
  setState([](core::SidecarDisplayState& state) { state.transcriptionJobProgress = 10; });
  // A QPointer becomes null when its widget is destroyed. The test can thus notice a rebuilt row
  // without touching a deleted button.
  const QPointer<QPushButton> cancel =
      overlay.table().findChild<QPushButton*>(QStringLiteral("jobs.action"));
  ASSERT_FALSE(cancel.isNull());
  const QPointer<QLabel> label =
      overlay.table().findChild<QLabel*>(QStringLiteral("jobs.row.progressLabel"));
  ASSERT_FALSE(label.isNull());
  const QString before = label->text();
  // The time is passed in, so five seconds go by without waiting. The real progress stays at 10,
  // so the new text can come only from the smoothing moving on with time.
  overlay.refresh(QDateTime::currentDateTimeUtc().addSecs(5));
  ASSERT_FALSE(label.isNull());
  EXPECT_NE(label->text(), before);
  EXPECT_FALSE(cancel.isNull());
}

TEST_F(JobsOverlayTest, SectionsListRowsByStatusAndClearCompletedDismissesFinishedRows) {
  setState([](core::SidecarDisplayState& state) {
    state.recentModelDownloads = {finishedDownload("canceled-model", core::JobStatus::canceled)};
    state.recentSpeechHistory = {speech("s1")};
    state.isGenerating = true;
    // A label's default format would take this text for markup and show a bold word, so the titles
    // must be set to plain text to show what the user typed.
    state.inputText = QStringLiteral("Say <b>this</b>");
  });
  JobsAndProgressOverlay overlay(fixture_.viewModel(), {});
  EXPECT_EQ(overlay.refreshInterval(), 30000);
  // The sections follow the order of the statuses, running work first, and not the order in which
  // the state lists its jobs.
  const auto& sections = overlay.table().sections();
  ASSERT_EQ(sections.size(), 3);
  EXPECT_EQ(sections[0].first, ProgressTaskStatus::processing);
  EXPECT_EQ(sections[1].first, ProgressTaskStatus::completed);
  EXPECT_EQ(sections[2].first, ProgressTaskStatus::canceled);
  // A section of one row has no divider; texts are plain.
  EXPECT_EQ(overlay.table().findChildren<QWidget*>("jobs.row.divider").size(), 0);
  const auto titles = overlay.table().findChildren<QLabel*>("jobs.row.title");
  ASSERT_FALSE(titles.isEmpty());
  for (const auto* title : titles) EXPECT_EQ(title->textFormat(), Qt::PlainText);

  // Of the three rows the finished speech goes, which leaves the speech being generated and the
  // canceled download. The test waits for the row count, as the change need not be visible when
  // the call returns.
  overlay.clearCompleted();
  // Finished work is hidden; a canceled download is not finished work and stays listed.
  EXPECT_TRUE(fixture_.settle([&] { return overlay.allRows().size() == 2; }));
  EXPECT_EQ(overlay.allRows().first().id, QStringLiteral("speech-current"));
  EXPECT_TRUE(fixture_.viewModel().isJobsProgressTaskDismissed("completed-speech-history-s1"));
  EXPECT_FALSE(fixture_.viewModel().isJobsProgressTaskDismissed("download-history-canceled-model"));
}

TEST_F(JobsOverlayTest, TheTopBarBadgeCountsWorkThatNeedsAttention) {
  WorkspaceAccessoryBar bar(fixture_.viewModel(), fixture_.defaults(), {});
  EXPECT_EQ(bar.jobsButton().systemName(), QStringLiteral("clock"));
  EXPECT_FALSE(bar.jobsButton().badgeText().has_value());
  EXPECT_TRUE(bar.showsResourceChips());  // the setting was never written

  // The bar was built with no work, so both the symbol and the number must follow the state of a
  // bar that already exists.
  setState([](core::SidecarDisplayState& state) {
    state.isGenerating = true;
    state.isTranscribing = true;
  });
  EXPECT_EQ(bar.jobsButton().systemName(), QStringLiteral("clock.badge.exclamationmark"));
  EXPECT_EQ(bar.jobsButton().badgeText(), QStringLiteral("2"));

  // The reads are filled by hand from here on, which lets each source of the count be tested
  // without a view model.
  JobsViewModelReads reads;
  reads.state.isGeneratingVoiceDesignDraft = true;
  reads.state.isSavingVoiceDesign = true;
  // Generating a voice design draft and saving it count as one job, even with both flags set.
  EXPECT_EQ(jobsProgressCount(reads), 1);
  core::ModelLibraryEntry entry;
  entry.download = core::ModelDownloadState{};
  entry.download->jobID = QStringLiteral("j1");
  entry.download->status = core::JobStatus::processing;
  core::ModelVariant variant;
  // The entry and its variant carry the same download, j1. It must count once, which takes the
  // total from 1 to 2 and not to 3.
  variant.download = entry.download;
  entry.variants = {variant};
  reads.modelLibraryEntries = {entry};
  EXPECT_EQ(jobsProgressCount(reads), 2);
  core::RuntimeInstallProgressSnapshot failed;
  failed.id = QStringLiteral("i1");
  failed.status = core::JobStatus::failed;
  core::RuntimeInstallProgressSnapshot done = failed;
  done.id = QStringLiteral("i2");
  done.status = core::JobStatus::completed;
  reads.runtimeInstallProgressSnapshots = {failed, done};
  reads.visibleRecentModelDownloads = {finishedDownload("m", core::JobStatus::canceled),
                                       finishedDownload("n", core::JobStatus::completed)};
  // Two of the four ended records add to the count, so 2 becomes 4. Having ended is not enough to
  // be counted.
  EXPECT_EQ(jobsProgressCount(reads), 4);

  EXPECT_EQ(headerBadgeText(9), QStringLiteral("9"));
  // Numbers too long for the badge are cut to 99+, and zero gives no text at all, so no badge is
  // drawn. A second digit widens the minimum from 14 to 18.
  EXPECT_EQ(headerBadgeText(120), QStringLiteral("99+"));
  EXPECT_FALSE(headerBadgeText(0).has_value());
  EXPECT_EQ(headerBadgeMinimumWidth(9), 14);
  EXPECT_EQ(headerBadgeMinimumWidth(10), 18);

  // The setting is changed under a living bar, which has to follow it in both directions without
  // being built again.
  fixture_.defaults().setValue(QString::fromLatin1(core::OndaraSettingKeys::showResourceMonitor),
                               false);
  EXPECT_FALSE(bar.showsResourceChips());
  fixture_.defaults().setValue(QString::fromLatin1(core::OndaraSettingKeys::showResourceMonitor),
                               true);
  EXPECT_TRUE(bar.showsResourceChips());
}

// The two 34-point squares lie 8 apart on the bar's centre line.
TEST_F(JobsOverlayTest, TheTopBarSquaresLieEightApartOnTheCentreLine) {
  WorkspaceAccessoryBar bar(fixture_.viewModel(), fixture_.defaults(), {});
  bar.resize(bar.sizeHint());
  bar.show();
  core::test::drainEvents();
  const auto square = [](const HeaderIconButton& button) {
    const QRect area = button.geometry();
    return QRect(area.left(), area.top(), 34, 34);
  };
  const QRect models = square(bar.modelLibraryButton());
  const QRect jobs = square(bar.jobsButton());
  // QRect::right() is the last column inside, so the gap needs one taken off: a square from 0 to
  // 33 and the next starting at 42 lie 42 - 33 - 1 = 8 apart.
  EXPECT_EQ(jobs.left() - models.right() - 1, 8);
  EXPECT_EQ(models.center().y(), bar.rect().center().y());
  EXPECT_EQ(bar.statusMenu().geometry().center().y(), models.center().y());
}

// The badge sits inside the square, over the symbol's top-trailing corner, and shows whole there.
TEST(HeaderIconButtonBadge, LiesInsideTheSquareOverTheSymbolsCorner) {
  // Ten needs two digits and so the wider badge, whose minimum is 18. That makes it the harder
  // case for fitting inside the square.
  HeaderIconButton button(QStringLiteral("clock.badge.exclamationmark"),
                          QStringLiteral("Jobs & Progress"), 10, {});
  button.resize(button.sizeHint());
  const QImage picture = button.grab().toImage();
  // The picture is in device pixels, so every measure is divided by the ratio to get back to the
  // button's own points.
  const double scale = picture.devicePixelRatio();
  const QColor accent = AppearanceContext::shared().themePalette().accent;
  QRect badge;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor pixel = picture.pixelColor(x, y);
      // The three channel differences are added up, and a sum below 40 counts as the accent
      // colour. A pixel off by 10 in each channel (30) still belongs to the badge, one off by 15
      // (45) does not, so softened edges may drop out of the measured area.
      if (std::abs(pixel.red() - accent.red()) + std::abs(pixel.green() - accent.green()) +
              std::abs(pixel.blue() - accent.blue()) <
          40) {
        badge |= QRect(x, y, 1, 1);
      }
    }
  }
  ASSERT_FALSE(badge.isEmpty()) << "no badge drawn";
  EXPECT_GE(badge.width() / scale, 16) << "the badge is cut";
  // Right of and above the centre, clear of the square's edges.
  EXPECT_GT(badge.left() / scale, 8);
  // The last pixel's right edge lies one further on, hence the 1. Below, 17 is half of the
  // 34-point square, so the badge has to end in its upper half.
  EXPECT_LT((badge.right() + 1) / scale, 34);
  EXPECT_GT(badge.top() / scale, 0);
  EXPECT_LT(badge.bottom() / scale, 17);
}

TEST_F(JobsOverlayTest, TheViewModelsReadsForTheOverlay) {
  auto& model = fixture_.viewModel();
  // The waveform path needs the target's reference file on disk.
  QTemporaryDir folder;
  // An empty file will do, since it is closed again with nothing written to it.
  const QString reference = folder.filePath(QStringLiteral("ref.wav"));
  QFile file(reference);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // The failed download of org/busy is hidden because a model is downloading that same reference
  // again. The copy named done-older shares org/done with the entry before it and differs by id
  // alone, so only the first of the two stays and one row is left.
  setState([&reference](core::SidecarDisplayState& state) {
    core::TTSModelOption downloading;
    downloading.id = QStringLiteral("kokoro");
    downloading.download = core::ModelDownloadState{};
    downloading.download->jobID = QStringLiteral("j1");
    downloading.download->modelRef = QStringLiteral("org/busy");
    downloading.download->status = core::JobStatus::processing;
    state.models = {downloading};
    auto busy = finishedDownload("busy", core::JobStatus::failed);
    auto first = finishedDownload("done", core::JobStatus::completed);
    auto again = first;
    again.id = QStringLiteral("done-older");
    state.recentModelDownloads = {busy, first, again};

    core::VoiceAsset target =
        core::test::edited(core::test::voiceAsset(QStringLiteral("v1")),
                           [&](core::test::VoiceFields& f) { f.referenceAudioPath = reference; });
    state.voiceAssets = {target};
    // The selection is held by id, so it must equal the id of the asset above for the target and
    // its reference file to be found.
    state.selectedVoiceSwapVoiceAssetID = QStringLiteral("v1");
  });
  const auto visible = model.visibleRecentModelDownloads();
  ASSERT_EQ(visible.size(), 1);
  EXPECT_EQ(visible[0].id, QStringLiteral("done"));
  EXPECT_TRUE(model.selectedVoiceSwapTargetSupportsWaveformPath());
  EXPECT_TRUE(model.runtimeInstallProgressSnapshots().isEmpty());
  const auto reads = JobsViewModelReads::of(fixture_.viewModel());
  // Whether a model is selected does not matter here, just that the collected reads and the view
  // model agree on it.
  EXPECT_EQ(reads.selectedTranscriptionLibraryModel.has_value(),
            model.selectedTranscriptionLibraryModel().has_value());

  // An engine operation that fails publishes its failure and changes nothing else.
  core::ModelDownloadState download;
  download.jobID = QStringLiteral("j1");
  // Runs the event loop until the coroutine ends, so the state can be read on the next line. The
  // failure arrives as an error message in the state, and the list of models keeps its one entry.
  QCoro::waitFor(model.pauseLibraryModelDownload(download));
  EXPECT_TRUE(model.state().errorMessage.has_value());
  EXPECT_EQ(model.state().models.size(), 1);
}

}  // namespace
}  // namespace ondara::app
