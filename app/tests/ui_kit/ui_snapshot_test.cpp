// Pictures of the interface for the screenshot script, and the check that they show something.
// The tray menu is popped directly (a plain X server has no tray host) over a runtime controller
// whose scripted engine runs with known activity. With ONDARA_SNAPSHOT_DIR set the pictures are
// written there; with ONDARA_SNAPSHOT_SCREEN set (under a real X server) the whole screen, or the
// window ONDARA_SNAPSHOT_WINDOW names, is grabbed to that file.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

#include "app/content_view/content_view.hpp"
#include "app/lifecycle/resident_menu.hpp"
#include "app/settings/about_sheet.hpp"
#include "app/ui_kit/chrome.hpp"
#include "app/ui_kit/engine_status_menu.hpp"
#include "app/ui_kit/jobs_overlay.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/player_bar.hpp"
#include "app/ui_kit/save_panel.hpp"
#include "app/ui_kit/sidebar.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/voice_avatar_view.hpp"
#include "support/event_wait.hpp"
#include "support/picture_switch.hpp"
#include "support/ui_fixture.hpp"
#include "support/voice_selection_fixtures.hpp"
#include "support/workbench_parts.hpp"

namespace ondara::app {
namespace {

using core::test::FakeSidecar;

// True when the picture holds more than one colour.
bool showsSomething(const QImage& image) {
  // A null image has no pixel (0, 0) to compare with, so a failed grab counts as showing nothing.
  if (image.isNull()) return false;
  const QRgb first = image.pixel(0, 0);
  // Steps of two look at one pixel in four. That is enough to tell a drawn window from a flat
  // fill, but a one-pixel line lying on an odd row would go unnoticed.
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      if (image.pixel(x, y) != first) return true;
    }
  }
  return false;
}

TEST(UiSnapshot, TheTrayMenuRendersItsRowsAndCommands) {
  test::UiFixture fixture;
  ResidentAppController controller(fixture.residentParts());
  AboutOndaraController about;
  ResidentMenuView view(controller, {}, fixture.defaults(), &about);
  // The scripted answer has to be in place before startSidecar asks for it on the next line.
  fixture.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
  QCoro::waitFor(controller.viewModel().startSidecar());
  // Set after the start has finished, so that the menu is popped over an engine which is already
  // running and has activity to report.
  controller.setActivity(ServiceActivity{2, 1, 0, 1});

  view.menu().popup(QPoint(40, 40));
  fixture.spin();
  const QImage picture = view.menu().grab().toImage();
  view.menu().hide();
  EXPECT_GT(picture.height(), 150);
  EXPECT_TRUE(showsSomething(picture));
  // The menu was hidden after the first grab, so it is popped again: keepPicture is handed the
  // widget itself and needs it shown.
  view.menu().popup(QPoint(40, 40));
  test::keepPicture(view.menu(), QStringLiteral("tray_menu.png"));
  view.menu().hide();
}

TEST(UiSnapshot, TheWorkbenchRendersOverARunningEngine) {
  test::UiFixture fixture;
  ShellState shell(fixture.defaults(), fixture.clock());
  AboutOndaraController about;
  AppUpdateController updates;
  fixture.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
  ContentView view(test::scriptedWorkbenchParts(fixture, shell, about, updates));
  view.resize(1280, 840);
  view.show();
  // Stops the test if the welcome does not go away, since the pictures below are meant to show the
  // workbench and not the start-up screen.
  ASSERT_TRUE(fixture.settle([&] { return view.startupWelcomeDismissed(); }));
  // The error is applied together with the running phase: the workbench shows the message while
  // the engine still counts as running, instead of as a failed start.
  fixture.viewModel().applyError(
      core::SidecarUserError(QStringLiteral("engine_busy"),
                             QStringLiteral("The vezuv evezir is busy with another job."),
                             QStringLiteral("Wait for it to finish, then try again."),
                             QStringLiteral("req-1")),
      core::SidecarPhase::running);
  fixture.spin();
  const QImage picture = view.grab().toImage();
  EXPECT_TRUE(showsSomething(picture));
  test::keepPicture(view, QStringLiteral("workbench.png"));
}

// The workbench over a running scripted engine, for the pictures opened through its controls.
class KitSnapshot : public testing::Test {
 protected:
  // The start script is set before the view is built and shown, so a start requested by the view
  // finds its answer. The wait for the welcome is left to the tests, because a fatal ASSERT cannot
  // be used in a constructor.
  KitSnapshot() : shell_(fixture_.defaults(), fixture_.clock()) {
    fixture_.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
    view_ = std::make_unique<ContentView>(
        test::scriptedWorkbenchParts(fixture_, shell_, about_, updates_));
    view_->resize(1280, 840);
    view_->show();
  }

  // The order of these members matters. fixture_ comes first because shell_ is built from its
  // defaults and clock, and view_ comes last so that it is destroyed first, while the objects its
  // parts were made from still exist.
  test::UiFixture fixture_;
  ShellState shell_;
  AboutOndaraController about_;
  AppUpdateController updates_;
  std::unique_ptr<ContentView> view_;
};

TEST_F(KitSnapshot, TheJobsOverlayOpensFromTheTopBarWithItsRows) {
  ASSERT_TRUE(fixture_.settle([&] { return view_->startupWelcomeDismissed(); }));
  // A copy of the current state, so what the engine start has put there is kept. The edits below
  // reach the interface only through setState.
  auto state = fixture_.viewModel().state();
  core::TTSModelOption model;
  model.id = QStringLiteral("kokoro");
  model.displayName = QStringLiteral("Kokoro 82M");
  core::ModelDownloadState download;
  download.jobID = QStringLiteral("job-download-1");
  download.modelRef = QStringLiteral("hexgrad/Kokoro-82M");
  download.status = core::JobStatus::processing;
  // The figures agree with each other: 140 of 330 million bytes is 42 %, and the 190 million left
  // at 4.2 million a second take about 45 seconds.
  download.progress = 42;
  download.downloadedBytes = 140'000'000;
  download.totalBytes = 330'000'000;
  download.speedBytesPerSecond = 4'200'000;
  download.etaSeconds = 45;
  model.download = download;
  state.models.push_back(model);
  core::ModelDownloadHistoryEntry failed;
  failed.id = QStringLiteral("history-1");
  failed.modelRef = QStringLiteral("openai/whisper-small");
  failed.displayName = QStringLiteral("Whisper Small");
  failed.task = core::ModelLibraryTask::transcription;
  failed.status = core::JobStatus::failed;
  failed.progress = 18;
  failed.errorMessage = QStringLiteral("The download was interrupted.");
  // Counted back from now, five minutes here and two for the speech below, so neither entry lies
  // in the future on whatever day the test runs.
  failed.completedAt = QDateTime::currentDateTimeUtc().addSecs(-300);
  state.recentModelDownloads = {failed};
  core::SpeechHistoryEntry speech;
  speech.id = QStringLiteral("speech-1");
  speech.inputText = QStringLiteral("Welcome to Ondara, a local speech studio.");
  speech.voiceDisplayName = QStringLiteral("Ava");
  speech.artifact.sizeBytes = 482'000;
  // This field is text, unlike the download's completedAt, so the UTC time is written out in ISO
  // form.
  speech.createdAt = QDateTime::currentDateTimeUtc().addSecs(-120).toString(Qt::ISODate);
  state.recentSpeechHistory = {speech};
  fixture_.viewModel().setState(state);
  fixture_.spin();

  auto* jobs = view_->findChild<QAbstractButton*>(QStringLiteral("topBar.jobs"));
  ASSERT_NE(jobs, nullptr);
  jobs->click();
  // The shown sheet; a new language builds the content again, and the sheet with it.
  const auto shownSheet = [this]() -> QDialog* {
    // findChildren also returns dialogs that exist but are hidden, or that hold something else. A
    // sheet counts only when it is visible and has the overlay inside it.
    for (auto* dialog : view_->findChildren<QDialog*>()) {
      if (dialog->isVisible() && dialog->findChild<JobsAndProgressOverlay*>()) return dialog;
    }
    return nullptr;
  };
  QDialog* sheet = nullptr;
  // The single equals sign is meant: the condition stores the sheet it finds, so the pointer is
  // ready for use once settle succeeds.
  ASSERT_TRUE(fixture_.settle([&] { return (sheet = shownSheet()) != nullptr; }));
  auto* overlay = sheet->findChild<JobsAndProgressOverlay*>();
  // One row each for the running download, the failed download and the generated speech set up
  // above.
  EXPECT_EQ(overlay->allRows().size(), 3);
  // A fixed size keeps the picture independent of the size the dialog would choose for itself.
  sheet->resize(1240, 620);
  fixture_.spin();
  const QImage picture = sheet->grab().toImage();
  EXPECT_TRUE(showsSomething(picture));
  test::keepPicture(
      [&] {
        // Looked up anew at each call, because the pointer found earlier may belong to a sheet
        // that a language change has replaced. The size is set again for the same reason.
        QDialog* shown = shownSheet();
        if (!shown) return QImage();
        shown->resize(1240, 620);
        fixture_.spin();
        return shown->grab().toImage();
      },
      QStringLiteral("jobs_overlay.png"));
}

TEST_F(KitSnapshot, TheEngineMenuOpensFromItsPillOverARunningEngine) {
  ASSERT_TRUE(fixture_.settle([&] { return view_->startupWelcomeDismissed(); }));
  auto* menu = view_->findChild<LocalEngineStatusMenu*>();
  ASSERT_NE(menu, nullptr);
  // Compared with the looked-up string and not with English words, so the check holds in whichever
  // language the test runs.
  EXPECT_EQ(menu->statusText(), localizedString(QStringLiteral("startup.status.pill.running")));
  EXPECT_EQ(menu->portText(), QStringLiteral(":19280"));
  menu->click();
  // The popover is grabbed just below, so the test stops here if the click did not open it.
  ASSERT_TRUE(menu->isPresented());
  fixture_.spin();
  const QImage picture = menu->popover()->grab().toImage();
  EXPECT_TRUE(showsSomething(picture));
  // A new language builds the top bar again: the picture is of the menu shown then.
  test::keepPicture(
      [this] {
        auto* shown = view_->findChild<LocalEngineStatusMenu*>();
        if (!shown) return QImage();
        // The menu opened above may still be showing, and then it is left as it is. Only a rebuilt
        // menu, which starts closed, gets the click.
        if (!shown->isPresented()) shown->click();
        fixture_.spin();
        return shown->popover()->grab().toImage();
      },
      QStringLiteral("engine_menu.png"));
  // Searched for once more instead of using the pointer from the start of the test, which may be
  // stale after a language change. The popover is closed before the fixture takes the view down.
  if (auto* shown = view_->findChild<LocalEngineStatusMenu*>()) shown->setPresented(false);
}

TEST(UiSnapshot, TheWorkedVoiceAvatarsRenderAtTwoSizes) {
  struct Seed {
    const char* name;
    std::optional<QString> language;
    std::optional<QString> gender;
    QList<QString> tags;
  };
  // One row of the picture for each seed and one column for each source type below. The loops use
  // the literal counts 5 and 4, so a new seed or type needs both the loop bound and the picture
  // size changed. The empty name covers a voice without initials.
  const Seed seeds[] = {{"Ava", std::nullopt, std::nullopt, {}},
                        {"Ava", "en", "female", {"warm", "calm"}},
                        {"Studio Narrator", "en", "male", {"calm", "deep"}},
                        {"", std::nullopt, std::nullopt, {}},
                        {"Zo\u00EB", "de", std::nullopt, {}}};
  const core::VoiceSourceType types[] = {
      core::VoiceSourceType::preset, core::VoiceSourceType::factory,
      core::VoiceSourceType::designed, core::VoiceSourceType::cloned};
  const int large = 96;
  const int small = 24;
  // With a large avatar of 96, cell is 120 and a row takes 120 + 24 + 24 = 168, so the picture
  // measures 496 by 856. The last row starts at y = 696 and its small avatar ends at 832, inside
  // the lower edge.
  const int cell = large + 24;
  // A function and not a finished image, so that keepPicture can have the avatars drawn again. It
  // depends on nothing but the constants above.
  const auto paint = [&] {
    QImage picture(cell * 4 + 16, (cell + small + 24) * 5 + 16,
                   QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(24, 28, 36));
    QPainter painter(&picture);
    for (int row = 0; row < 5; ++row) {
      for (int column = 0; column < 4; ++column) {
        core::VoiceAsset voice = core::test::edited(
            core::test::voiceAsset(QString(), types[column]), [&](core::test::VoiceFields& f) {
              f.displayName = QString::fromUtf8(seeds[row].name);
              f.primaryLanguage = seeds[row].language;
              // Stored canonical: the seed reads "Female" where the worked text has "female".
              f.gender = seeds[row].gender;
              f.styleTags = seeds[row].tags;
            });
        const double x = 16 + column * cell;
        const double y = 24 + row * (cell + small + 24);
        // The fourth argument is a quarter of the side at both sizes, 24 and 6, so the small face
        // keeps the proportions of the large one. The last argument turns the badge on.
        paintVoiceAvatar(painter, QRectF(x, y, large, large), voice, large * 0.25, true);
        paintVoiceAvatar(painter, QRectF(x, y + large + 16, small, small), voice, small * 0.25,
                         true);
      }
    }
    // Painting is ended explicitly, so the image is complete and has no active painter when it is
    // returned.
    painter.end();
    return picture;
  };
  EXPECT_TRUE(showsSomething(paint()));
  test::keepPicture(paint, QStringLiteral("avatars.png"));
}

TEST(UiSnapshot, TheAlertSheetShowsATextAIFailure) {
  test::UiFixture fixture;
  ShellState shell(fixture.defaults(), fixture.clock());
  shell.setLastErrorPresentationID(QStringLiteral("req-text-ai"));
  shell.presentTextAIErrorAlertIfNeeded(
      QStringLiteral("llm_provider_timeout"),
      QStringLiteral("The Text AI provider did not answer within 60 seconds."),
      QStringLiteral("Check the provider in Settings > Text AI, then try again."));
  // Fatal, because the next line dereferences the optional alert.
  ASSERT_TRUE(shell.activeAlert().has_value());
  OndaraAppAlertSheet sheet(*shell.activeAlert(), {}, {});
  // The failure leads to the place where it can be mended: the main button opens the Text AI
  // settings.
  EXPECT_EQ(sheet.primaryActionText(), localizedString("alert.action.open_text_ai_settings"));
  sheet.show();
  fixture.spin();
  const QImage picture = sheet.grab().toImage();
  EXPECT_TRUE(showsSomething(picture));
  test::keepPicture(sheet, QStringLiteral("alert_sheet.png"));
}

TEST_F(KitSnapshot, TheSidebarCollapsesToItsRail) {
  ASSERT_TRUE(fixture_.settle([&] { return view_->startupWelcomeDismissed(); }));
  auto* sidebar = view_->findChild<ProductSidebarView*>();
  ASSERT_NE(sidebar, nullptr);
  EXPECT_EQ(sidebar->sectionTitles().size(), 3);
  EXPECT_EQ(sidebar->width(), 180);
  sidebar->collapseToggle().click();
  // Takes the collapse to its end at once. Without it the width read below could be one from the
  // middle of the animation, anywhere between 180 and 78.
  sidebar->finishTransition();
  fixture_.spin();
  EXPECT_EQ(sidebar->width(), 78);
  const QImage picture = view_->grab().toImage();
  EXPECT_TRUE(showsSomething(picture));
  test::keepPicture(*view_, QStringLiteral("sidebar_collapsed.png"));
}

TEST(UiSnapshot, ThePlayerBarShowsAFileWithLevelsAndBands) {
  AppShellBackdrop backdrop;
  // The backdrop takes the look as the window's content does, again at each change.
    followLook(backdrop, [&backdrop] {
      applyLook(backdrop, AppearanceContext::shared().theme(),
                AppearanceContext::shared().appearanceMode());
    });
  // The layout and the bar are given the backdrop as parent, which deletes them. The backdrop
  // lives on the stack, so neither pointer is deleted by hand.
  auto* column = new QVBoxLayout(&backdrop);
  column->setContentsMargins(16, 12, 16, 24);
  auto* bar = new PlayerBarView(PlayerBarActions{}, &backdrop);
  column->addWidget(bar);
  PlayerBarSession session;
  session.playerTitle = QStringLiteral("Harbour at dawn, chapter three");
  session.source = PlayerBarSession::Source::other;
  session.playbackState = PlayerBarSession::State::playing;
  session.currentPlaybackPath = QStringLiteral("/tmp/harbour.wav");
  session.currentPlaybackDuration = 3725.9;
  session.playbackVolume = 0.7;
  for (int i = 0; i < 56; ++i) {
    // The product of sine and cosine stays between -1 and 1, so swell stays between 0 and 1 and
    // the square root never gets a negative number. At i = 0 swell is 0.5 and the level about
    // 0.71. Levels under 0.08 are raised to it, and being computed, they are the same in every
    // run.
    const double swell = 0.5 + 0.5 * std::sin(i * 0.45) * std::cos(i * 0.13);
    session.playbackWaveformSamples.push_back(std::max(0.08, std::sqrt(swell)));
  }
  bar->setSession(session);
  // The position is given twice, as a share of the duration (about 0.016) and in seconds, and the
  // two must agree.
  bar->setPosition({61.2 / 3725.9, 61.2});
  // Three groups with two, one and one ranges. The last group's 2550 to 2700 is exactly where 2400
  // to 2700 and 2550 to 2900 overlap.
  bar->setHighlightRanges({{{600, 900}, {2400, 2700}}, {{2550, 2900}}, {{2550, 2700}}});
  backdrop.resize(1120, 100);
  backdrop.show();
  core::test::drainEvents();
  // Seconds are cut off, not rounded, and minutes run on past the hour: 61.2 gives 01:01, and
  // 3725.9 is 62 minutes and 5.9 seconds, shown as 62:05.
  EXPECT_EQ(bar->progressPanel().timeText(), QStringLiteral("01:01 / 62:05"));
  // Four ranges went in and four bands come out, so overlapping ranges of different groups are not
  // merged.
  EXPECT_EQ(bar->progressPanel().waveformPanel().strip().drawing().bands.size(), 4);
  const QImage picture = backdrop.grab().toImage();
  EXPECT_TRUE(showsSomething(picture));
  test::keepPicture(backdrop, QStringLiteral("player_bar.png"));
}

TEST(UiSnapshot, TheScreenShowsSomething) {
  const QString path = qEnvironmentVariable("ONDARA_SNAPSHOT_SCREEN");
  if (path.isEmpty()) GTEST_SKIP() << "no screen to grab";
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // With ONDARA_SNAPSHOT_WINDOW (an X window id, "0x..." or decimal) only that window's area.
  WId window = 0;
  if (const QString id = qEnvironmentVariable("ONDARA_SNAPSHOT_WINDOW"); !id.isEmpty()) {
    bool ok = false;
    // Base 0 lets the prefix decide: "0x1f" is read as hexadecimal 31, "31" as decimal. A leading
    // zero alone would mean octal.
    window = WId(id.toULongLong(&ok, 0));
    // Zero is refused as well as text that is no number, because grabWindow takes 0 to mean the
    // whole screen and the requested window would be ignored without a word.
    ASSERT_TRUE(ok && window != 0) << id.toStdString();
  }
  const QImage picture = screen->grabWindow(window).toImage();
  EXPECT_TRUE(showsSomething(picture));
  // Asked only of a single window; a whole screen may well end in black, for instance under an
  // empty desktop.
  if (window != 0) {
    EXPECT_FALSE(test::endsInBlackBand(picture));
  }
  // The checks above do not end the test when they fail, so the picture is still written and can
  // be looked at. The file suffix decides its format.
  ASSERT_TRUE(picture.save(path));
}

// With ONDARA_SNAPSHOT_COMPARE_DIR and ONDARA_SNAPSHOT_COMPARE_NAMES (picture names without
// extension, separated by blanks): every <name>_switched.png there differs from <name>.png in at
// most 0.5 % of its pixels. Names each picture that differs more, or has no switched version.
TEST(UiSnapshot, TheSwitchedPicturesMatchThoseDrawnFromTheStart) {
  const QString folder = qEnvironmentVariable("ONDARA_SNAPSHOT_COMPARE_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "no pictures to compare";
  // Empty parts are dropped, so doubled or trailing blanks do not produce a nameless picture.
  const QStringList names = qEnvironmentVariable("ONDARA_SNAPSHOT_COMPARE_NAMES")
                                .split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (const QString& name : names) {
    const QImage first(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    const QImage switched(folder + QLatin1Char('/') + name + QStringLiteral("_switched.png"));
    // QImage is null both for a file that is absent and for one it cannot decode. The failure is
    // recorded and the loop goes on, so one run reports all the names with trouble.
    if (first.isNull() || switched.isNull()) {
      ADD_FAILURE() << name.toStdString() << ": "
                    << (first.isNull() ? "no picture" : "no switched picture");
      continue;
    }
    const double difference = test::pictureDifference(first, switched);
    // For a picture of 1280 by 840, or 1,075,200 pixels, the limit allows 5376 to differ.
    EXPECT_LE(difference, 0.005) << name.toStdString() << ": " << difference * 100
                                 << " % of the pixels differ after the switch";
  }
}

// Pictures differ by the share of pixels whose colour moved more than a rounding step.
TEST(UiSnapshot, PicturesDifferByTheShareOfChangedPixels) {
  QImage base(100, 50, QImage::Format_ARGB32);
  base.fill(QColor(30, 32, 40));
  // The base has 100 × 50 = 5000 pixels. One full row is 100 of them, or 0.02, and the 10 by 5
  // button is 50, or 0.01. In the rounding case each channel moves by 4 over the whole picture,
  // which must count as no change.
  struct Case {
    const char* name;
    QRect changed;
    QColor colour;
    QSize size;
    double difference;
  } cases[] = {
      {"same", {}, {}, {100, 50}, 0.0},
      {"a rounding step", {0, 0, 100, 50}, QColor(34, 36, 44), {100, 50}, 0.0},
      {"one row in fifty", {0, 10, 100, 1}, QColor(240, 240, 240), {100, 50}, 0.02},
      {"an accent kept on a button", {10, 10, 10, 5}, QColor(255, 90, 80), {100, 50}, 0.01},
      {"another size", {}, {}, {100, 51}, 1.0},
  };
  for (const Case& c : cases) {
    QImage other = base.copy(QRect(QPoint(0, 0), c.size));
    // The new image is left unfilled: its pixels are not meant to matter, since a different size
    // alone has to give the full difference of 1.
    if (c.size != base.size()) other = QImage(c.size, QImage::Format_ARGB32);
    // An empty {} gives a QRect that is not valid, so the cases without a change paint nothing.
    if (c.changed.isValid()) {
      QPainter painter(&other);
      painter.fillRect(c.changed, c.colour);
    }
    EXPECT_DOUBLE_EQ(test::pictureDifference(base, other), c.difference) << c.name;
  }
}

// A grab that reached past its window ends in opaque black; a dark window or a transparent
// corner does not count.
TEST(UiSnapshot, ABlackBandIsToldFromADarkWindow) {
  // The picture is 80 by 60, so a band must cover the last rows or columns completely: rows 50 to
  // 59, or columns 70 to 79. The short row fills columns 0 to 78 and leaves column 79 in the fill
  // colour, which is enough to rule it out. Qt::transparent is black with alpha 0, so that case
  // fails if only red, green and blue are looked at.
  struct Case {
    const char* name;
    QColor fill;
    QRect black;
    bool band;
  } cases[] = {
      {"dark window", QColor(0x16, 0x19, 0x20), {}, false},
      {"band below", QColor(0x16, 0x19, 0x20), {0, 50, 80, 10}, true},
      {"band at the right", QColor(0x16, 0x19, 0x20), {70, 0, 10, 60}, true},
      {"black patch inside", QColor(0x16, 0x19, 0x20), {10, 10, 30, 30}, false},
      {"black row short of the edge", QColor(0x16, 0x19, 0x20), {0, 58, 79, 2}, false},
      {"transparent", QColor(Qt::transparent), {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage picture(80, 60, QImage::Format_ARGB32);
    picture.fill(c.fill);
    if (!c.black.isNull()) {
      QPainter painter(&picture);
      painter.fillRect(c.black, Qt::black);
    }
    EXPECT_EQ(test::endsInBlackBand(picture), c.band);
  }
}

// The audio export's save panel with its format menu switched to MP3.
TEST(UiSnapshot, TheExportPanelOffersTheFormats) {
  core::SavePanelRequest request;
  request.fileName = QStringLiteral("art_5f1c2a.wav");
  request.formats = core::allAudioExportFormats();
  request.defaultBaseName = QStringLiteral("art_5f1c2a");
  // Filled in by makeDialog and owned by the test. Declared before the panel, so the panel is
  // destroyed first.
  std::unique_ptr<AudioExportSaveAccessoryController> accessory;
  std::unique_ptr<QFileDialog> panel = FileDialogSavePanelPresenter::makeDialog(request, accessory);
  // A folder of known files with fixed times, so that every picture shows the same listing.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QDateTime stamp(QDate(2026, 11, 3), QTime(9, 41), Qt::UTC);
  // Two of the three names end in .mp3. Once the filter has been applied, the count of 2 awaited
  // below cannot be reached by the unfiltered folder.
  for (const char* name : {"Chapter 01.wav", "Interview.mp3", "Reading.mp3"}) {
    QFile file(folder.filePath(QString::fromUtf8(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, '\0'));
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
  }
  panel->setDirectory(folder.path());
  // Index 1 is the MP3 entry in the order allAudioExportFormats gives; the check of currentText
  // below fails if that order changes.
  accessory->popupButton()->setCurrentIndex(1);
  panel->resize(760, 480);
  panel->show();
  // The name Qt gives the detailed list inside its own file dialog. A native dialog has no such
  // child, and the test would stop at the next line.
  auto* listing = panel->findChild<QAbstractItemView*>(QStringLiteral("treeView"));
  ASSERT_NE(listing, nullptr);
  // The panel lists the folder on a thread of its own: the picture waits for the two entries an
  // MP3 filter shows.
  ASSERT_TRUE(
      core::test::spinUntil([&] { return listing->model()->rowCount(listing->rootIndex()) == 2; }));
  core::test::drainEvents();
  EXPECT_EQ(accessory->popupButton()->currentText(), QStringLiteral("MP3"));
  test::keepPicture(*panel, QStringLiteral("export_panel.png"));
}

}  // namespace
}  // namespace ondara::app
