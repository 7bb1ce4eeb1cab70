// The jobs overlay and the player bar in both appearances: what follows a change of appearance
// while they are shown, and (with ONDARA_SNAPSHOT_DIR) a picture of each in light and dark.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/jobs_overlay.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/jobs_table.hpp"
#include "app/ui_kit/player_bar.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "support/event_wait.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

// Gives the word used in the trace message and in the picture's file name. A mode other than light
// reads as "dark", so a further mode would share the dark picture's name.
QString schemeName(AppAppearanceMode mode) {
  return mode == AppAppearanceMode::light ? QStringLiteral("light") : QStringLiteral("dark");
}

// Builds a row that is 42% through its work. The label, the fraction and the byte text are
// separate fields and have to be kept in step by hand: 140 MB of 330 MB is about 0.42.
ProgressTaskItem item(const QString& id, ProgressTaskStatus status, const QString& title) {
  ProgressTaskItem row;
  row.id = id;
  row.title = title;
  row.subtitle = QStringLiteral("Text to Speech • org/model");
  row.status = status;
  row.progressLabel = QStringLiteral("42%");
  row.progress = 0.42;
  row.progressSubtext = QStringLiteral("140 MB of 330 MB");
  row.timeText = QStringLiteral("jobs.time.now");
  row.leadingIcon = QStringLiteral("arrow.down");
  row.leadingTint = jobsTaskTint(core::ModelLibraryTask::speech);
  // The third value of an action is its disabled flag: false leaves both buttons enabled, while
  // the table test below passes true to get one that takes no press.
  row.actions = {{QStringLiteral("jobs.action.pause"), ModalActionRole::secondary, false, [] {}},
                 {QStringLiteral("jobs.action.cancel"), ModalActionRole::danger, false, [] {}}};
  return row;
}

// The column header is built once; its titles and rule take the tones of an appearance chosen
// while the table is shown.
TEST(JobsTaskTableLook, TheColumnHeaderFollowsTheAppearance) {
  // Stored before the table is built, so the table starts out light and the later change meets a
  // header that already exists.
  test::StoredSetting light(core::OndaraSettingKeys::appAppearanceMode,
                            rawValue(AppAppearanceMode::light));
  JobsTaskTable table;
  table.setSections({{ProgressTaskStatus::downloading,
                      {item("j1", ProgressTaskStatus::downloading, "Kokoro")}}});
  // Looks the label up anew on each call, so the check holds whether the header is recoloured or
  // replaced. The label that findChild returns stands for all the titles.
  const auto headerTitle = [&table] {
    const auto* header = table.findChild<QWidget*>(QStringLiteral("jobs.header"));
    return header->findChild<QLabel*>()->palette().color(QPalette::WindowText);
  };
  EXPECT_EQ(headerTitle(), tones::secondaryText(ColorScheme::light));
  // The test runs no events of its own between this change and the next check, so the new tone
  // must be there without waiting for a later turn of the event loop.
  test::StoredSetting dark(core::OndaraSettingKeys::appAppearanceMode,
                           rawValue(AppAppearanceMode::dark));
  EXPECT_EQ(headerTitle(), tones::secondaryText(ColorScheme::dark));
}

// The table's cases: a row without a bar shows only its texts, the last row of a section has no
// rule under it, a disabled danger button keeps its red and takes no press, a long subtext
// first shrinks and then is cut on one line, and with no row the empty state shows under the
// column header.
TEST(JobsTaskTableLook, RowsBarsRulesButtonsAndTheEmptyState) {
  int presses = 0;
  ProgressTaskItem plain = item("plain", ProgressTaskStatus::processing, "Plain");
  // No fraction, and the indeterminate flag is left at its default, so this row has nothing to
  // draw a bar from.
  plain.progress.reset();
  // 120 letters without a space offer no place to wrap, so the text can only get smaller and then
  // be cut.
  plain.progressSubtext = QString(120, u'x');
  plain.actions = {{QStringLiteral("jobs.action.cancel"), ModalActionRole::danger, true,
                    [&presses] { ++presses; }}};
  ProgressTaskItem second = item("second", ProgressTaskStatus::processing, "Second");
  ProgressTaskItem alone = item("alone", ProgressTaskStatus::failed, "Alone");
  JobsTaskTable table;
  table.resize(1200, 500);
  table.setSections(
      {{ProgressTaskStatus::processing, {plain, second}}, {ProgressTaskStatus::failed, {alone}}});
  table.show();
  // Layout work is posted when the table is shown. It has to run before the checks below, because
  // the subtext's font and cut depend on its final width.
  core::test::drainEvents();

  const auto rows = table.findChildren<QWidget*>(QStringLiteral("jobs.row"));
  ASSERT_EQ(rows.size(), 3);
  // Finds a row by its id and not by its position. The cast gives both returns the same type,
  // which the deduced return type of the lambda requires.
  const auto rowNamed = [&rows](const QString& id) {
    for (QWidget* row : rows) {
      if (row->property("rowID").toString() == id) return row;
    }
    return static_cast<QWidget*>(nullptr);
  };
  QWidget* first = rowNamed(QStringLiteral("plain"));
  ASSERT_NE(first, nullptr);
  // findChild also finds hidden widgets, so a null result means that no bar was created at all.
  EXPECT_EQ(first->findChild<QWidget*>(QStringLiteral("jobs.row.bar")), nullptr);
  EXPECT_EQ(first->findChild<QWidget*>(QStringLiteral("jobs.row.indeterminate")), nullptr);
  // "plain" is followed by "second" in its section and has a rule. "second" ends that section and
  // "alone" is the whole of the next, so the rule depends on the place in the section, not in the
  // table.
  EXPECT_NE(first->findChild<QWidget*>(QStringLiteral("jobs.row.divider")), nullptr);
  EXPECT_EQ(rowNamed(QStringLiteral("second"))->findChild<QWidget*>(QStringLiteral("jobs.row.divider")),
            nullptr);
  EXPECT_EQ(rowNamed(QStringLiteral("alone"))->findChild<QWidget*>(QStringLiteral("jobs.row.divider")),
            nullptr);

  auto* danger = first->findChild<QPushButton*>(QStringLiteral("jobs.action"));
  ASSERT_NE(danger, nullptr);
  EXPECT_FALSE(danger->isEnabled());
  // The colour is compared as text with its alpha part first, so the style sheet must write it in
  // that same form.
  EXPECT_TRUE(danger->styleSheet().contains(system_colors::red().name(QColor::HexArgb)));
  danger->click();
  EXPECT_EQ(presses, 0);

  auto* subtext = first->findChild<ElidingLabel*>(QStringLiteral("jobs.row.subtext"));
  ASSERT_NE(subtext, nullptr);
  // A point is 1/72 inch, so points times dots per inch over 72 gives pixels: 9 points at 96 dpi
  // are 12 pixels. The ratio then shows that shrinking stopped at 0.82 of the design size and the
  // rest was cut.
  const double shownPixels = subtext->shownFont().pointSizeF() * subtext->logicalDpiY() / 72.0;
  EXPECT_NEAR(shownPixels / designSize(subtext->font()), 0.82, 0.01);
  EXPECT_TRUE(subtext->isElided());
  EXPECT_EQ(subtext->maximumLineCount(), 1);

  table.setSections({});
  EXPECT_TRUE(table.showsEmptyState());
  // isVisible is true only if the parents are shown as well, so this relies on the table having
  // been shown above.
  EXPECT_TRUE(table.findChild<QWidget*>(QStringLiteral("jobs.header"))->isVisible());
}

TEST(JobsPlayerSnapshot, TheJobsOverlayAndThePlayerBarInBothAppearances) {
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    SCOPED_TRACE(schemeName(mode).toStdString());
    test::StoredSetting appearance(core::OndaraSettingKeys::appAppearanceMode, rawValue(mode));
    test::UiFixture fixture;
    // This is a copy: changes to it reach the view model when setState puts it back.
    auto state = fixture.viewModel().state();
    core::SpeechHistoryEntry speech;
    speech.id = QStringLiteral("speech-1");
    speech.inputText = QStringLiteral("Welcome to Ondara, a local speech studio.");
    speech.voiceDisplayName = QStringLiteral("Ava");
    speech.artifact.sizeBytes = 482'000;
    // Taken from the real clock, so the row is about two minutes old on whatever day the picture
    // is made.
    speech.createdAt = QDateTime::currentDateTimeUtc().addSecs(-120).toString(Qt::ISODate);
    state.recentSpeechHistory = {speech};
    core::ModelDownloadHistoryEntry failed;
    failed.id = QStringLiteral("history-1");
    failed.modelRef = QStringLiteral("openai/whisper-small");
    failed.displayName = QStringLiteral("Whisper Small");
    failed.task = core::ModelLibraryTask::transcription;
    failed.status = core::JobStatus::failed;
    // Counted in percent from 0 to 100, unlike the 0 to 1 fraction of a table row.
    failed.progress = 18;
    failed.errorMessage = QStringLiteral("The download was interrupted.");
    failed.completedAt = QDateTime::currentDateTimeUtc().addSecs(-300);
    state.recentModelDownloads = {failed};
    state.isTranscribing = true;
    state.transcriptionJobProgress = 37;
    fixture.viewModel().setState(state);

    // Declared after the fixture and so destroyed before it. The overlay and the bar are its
    // children and go with it, while the view model given to the overlay still exists.
    AppShellBackdrop backdrop;
    // The backdrop takes the look as the window's content does, again at each change.
    followLook(backdrop, [&backdrop] {
      applyLook(backdrop, AppearanceContext::shared().theme(),
                AppearanceContext::shared().appearanceMode());
    });
    auto* column = new QVBoxLayout(&backdrop);
    auto* overlay = new JobsAndProgressOverlay(fixture.viewModel(), [] {}, &backdrop);
    // The stretch of 1 gives the spare height to the overlay; the bar is added without one.
    column->addWidget(overlay, 1);
    auto* bar = new PlayerBarView(PlayerBarActions{}, &backdrop);
    column->addWidget(bar);
    PlayerBarSession session;
    session.playerTitle = QStringLiteral("Harbour at dawn, chapter three");
    session.source = PlayerBarSession::Source::other;
    session.playbackState = PlayerBarSession::State::playing;
    // Seconds, a little over one hour, with a fraction left in.
    session.currentPlaybackDuration = 3725.9;
    for (int i = 0; i < 56; ++i) {
      // The product of sine and cosine stays within -1 and 1, so swell stays within 0 and 1 and
      // the root is defined. At i = 0 it is 0.5, giving a sample of about 0.71; the floor of 0.08
      // keeps quiet samples from vanishing.
      const double swell = 0.5 + 0.5 * std::sin(i * 0.45) * std::cos(i * 0.13);
      session.playbackWaveformSamples.push_back(std::max(0.08, std::sqrt(swell)));
    }
    bar->setSession(session);
    // The same moment twice, as a fraction of the duration (about 0.164) and in seconds; the two
    // must agree.
    bar->setPosition({611.2 / 3725.9, 611.2});
    // The position 611.2 lies inside the first range, 600 to 900. The third list is the overlap of
    // the first two: 2400 to 2700 and 2550 to 2900 share 2550 to 2700.
    bar->setHighlightRanges({{{600, 900}, {2400, 2700}}, {{2550, 2900}}, {{2550, 2700}}});
    backdrop.resize(1280, 760);
    backdrop.show();
    fixture.spin();
    // One row each for the finished speech, the failed download and the running transcription.
    // Jobs added to the state above change this count.
    EXPECT_EQ(overlay->allRows().size(), 3);
    test::keepPicture(backdrop, QStringLiteral("jobs_player_%1.png").arg(schemeName(mode)));
  }
}

}  // namespace
}  // namespace ondara::app
