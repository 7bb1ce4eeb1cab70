// The jobs overlay and the player bar in both appearances: what follows a change of appearance
// while they are shown, and (with ONDARA_SNAPSHOT_DIR) a picture of each in light and dark.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui_kit/jobs_overlay.hpp"
#include "app/ui_kit/jobs_table.hpp"
#include "app/ui_kit/player_bar.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

QString schemeName(AppAppearanceMode mode) {
  return mode == AppAppearanceMode::light ? QStringLiteral("light") : QStringLiteral("dark");
}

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
  row.actions = {{QStringLiteral("jobs.action.pause"), ModalActionRole::secondary, false, [] {}},
                 {QStringLiteral("jobs.action.cancel"), ModalActionRole::danger, false, [] {}}};
  return row;
}

// The column header is built once; its titles and rule take the tones of an appearance chosen
// while the table is shown.
TEST(JobsTaskTableLook, TheColumnHeaderFollowsTheAppearance) {
  test::StoredSetting light(core::OndaraSettingKeys::appAppearanceMode,
                            rawValue(AppAppearanceMode::light));
  JobsTaskTable table;
  table.setSections({{ProgressTaskStatus::downloading,
                      {item("j1", ProgressTaskStatus::downloading, "Kokoro")}}});
  const auto headerTitle = [&table] {
    const auto* header = table.findChild<QWidget*>(QStringLiteral("jobs.header"));
    return header->findChild<QLabel*>()->palette().color(QPalette::WindowText);
  };
  EXPECT_EQ(headerTitle(), tones::mutedText(ColorScheme::light));
  test::StoredSetting dark(core::OndaraSettingKeys::appAppearanceMode,
                           rawValue(AppAppearanceMode::dark));
  EXPECT_EQ(headerTitle(), tones::mutedText(ColorScheme::dark));
}

TEST(JobsPlayerSnapshot, TheJobsOverlayAndThePlayerBarInBothAppearances) {
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    SCOPED_TRACE(schemeName(mode).toStdString());
    test::StoredSetting appearance(core::OndaraSettingKeys::appAppearanceMode, rawValue(mode));
    test::UiFixture fixture;
    auto state = fixture.viewModel().state();
    core::SpeechHistoryEntry speech;
    speech.id = QStringLiteral("speech-1");
    speech.inputText = QStringLiteral("Welcome to Ondara, a local speech studio.");
    speech.voiceDisplayName = QStringLiteral("Ava");
    speech.artifact.sizeBytes = 482'000;
    speech.createdAt = QDateTime::currentDateTimeUtc().addSecs(-120).toString(Qt::ISODate);
    state.recentSpeechHistory = {speech};
    core::ModelDownloadHistoryEntry failed;
    failed.id = QStringLiteral("history-1");
    failed.modelRef = QStringLiteral("openai/whisper-small");
    failed.displayName = QStringLiteral("Whisper Small");
    failed.task = core::ModelLibraryTask::transcription;
    failed.status = core::JobStatus::failed;
    failed.progress = 18;
    failed.errorMessage = QStringLiteral("The download was interrupted.");
    failed.completedAt = QDateTime::currentDateTimeUtc().addSecs(-300);
    state.recentModelDownloads = {failed};
    state.isTranscribing = true;
    state.transcriptionJobProgress = 37;
    fixture.viewModel().setState(state);

    AppShellBackdrop backdrop;
    applyLook(backdrop, AppearanceContext::shared().theme(),
              AppearanceContext::shared().appearanceMode());
    auto* column = new QVBoxLayout(&backdrop);
    auto* overlay = new JobsAndProgressOverlay(fixture.viewModel(), [] {}, &backdrop);
    column->addWidget(overlay, 1);
    auto* bar = new PlayerBarView(PlayerBarActions{}, &backdrop);
    column->addWidget(bar);
    PlayerBarSession session;
    session.playerTitle = QStringLiteral("Harbour at dawn, chapter three");
    session.source = PlayerBarSession::Source::other;
    session.playbackState = PlayerBarSession::State::playing;
    session.currentPlaybackDuration = 3725.9;
    for (int i = 0; i < 56; ++i) {
      const double swell = 0.5 + 0.5 * std::sin(i * 0.45) * std::cos(i * 0.13);
      session.playbackWaveformSamples.push_back(std::max(0.08, std::sqrt(swell)));
    }
    bar->setSession(session);
    bar->setPosition({611.2 / 3725.9, 611.2});
    bar->setHighlightRanges({{{600, 900}, {2400, 2700}}, {{2550, 2900}}, {{2550, 2700}}});
    backdrop.resize(1280, 760);
    backdrop.show();
    fixture.spin();
    EXPECT_EQ(overlay->allRows().size(), 3);
    const QImage picture = backdrop.grab().toImage();
    test::keepPicture(picture, QStringLiteral("jobs_player_%1.png").arg(schemeName(mode)));
  }
}

}  // namespace
}  // namespace ondara::app
