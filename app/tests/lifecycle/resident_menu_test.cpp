// The tray menu over a runtime controller with a scripted engine: its information rows follow
// the phase and the polled activity while the menu stays open, the start/stop item follows the
// phase and the controller's service change, and the quit item's label follows the setting.
#include "app/lifecycle/resident_menu.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include "app/settings/about_sheet.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using core::test::FakeSidecar;

class ResidentMenuTest : public ::testing::Test {
 protected:
  ResidentMenuTest() {
    controller_ = std::make_unique<ResidentAppController>(fixture_.residentParts());
    view_ = std::make_unique<ResidentMenuView>(
        *controller_,
        ResidentMenuView::Actions{[this] { ++windowOpened_; }, [this] { ++quitRequests_; }},
        fixture_.defaults(), &about_);
  }

  void startEngine() {
    fixture_.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
    QCoro::waitFor(controller_->viewModel().startSidecar());
    fixture_.spin();
  }

  // With the menu open, the one service row shows `colour` of each appearance.
  void expectOpenServiceRowIn(QColor (*colour)()) {
    view_->menu().popup(QPoint(0, 0));
    for (const AppAppearanceMode mode : {AppAppearanceMode::dark, AppAppearanceMode::light}) {
      const test::StoredAppearance stored(mode);
      EXPECT_EQ(view_->informationRowColors(), QList<QColor>{colour()})
          << rawValue(mode).toStdString();
    }
    view_->menu().hide();
  }

  test::UiFixture fixture_;
  AboutOndaraController about_;
  std::unique_ptr<ResidentAppController> controller_;
  std::unique_ptr<ResidentMenuView> view_;
  int windowOpened_ = 0;
  int quitRequests_ = 0;
};

// The tray mark is drawn for the desktop's panel, again at every change of its scheme.
TEST_F(ResidentMenuTest, TheTrayMarkFollowsTheDesktopScheme) {
  auto& desktop = DesktopColorScheme::shared();
  const std::optional<ColorScheme> before = desktop.preferred();
  const auto prefer = [&desktop](uint value) {
    desktop.portalSettingChanged(QStringLiteral("org.freedesktop.appearance"),
                                 QStringLiteral("color-scheme"), QVariant(value));
  };
  // The colour of the mark's most opaque pixel.
  const auto ink = [](const QSystemTrayIcon& tray) {
    const QImage image = tray.icon().pixmap(18, 18).toImage();
    QColor strongest(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (pixel.alpha() > strongest.alpha()) strongest = pixel;
      }
    }
    return strongest.rgb();
  };
  prefer(2);
  ResidentMenuInformation information(*controller_, {});
  EXPECT_EQ(ink(information.trayIcon()), QColor(Qt::black).rgb());
  prefer(1);
  EXPECT_EQ(ink(information.trayIcon()), QColor(Qt::white).rgb());
  prefer(!before ? 0u : *before == ColorScheme::dark ? 1u : 2u);
}

// A plain click on the mark opens the menu; a click while it is open, or a context or middle
// click (the context menu is the tray's own), opens no second one.
TEST_F(ResidentMenuTest, APlainClickOnTheMarkOpensTheMenu) {
  ResidentMenuInformation information(*controller_, {});
  QMenu& menu = information.menuView().menu();
  int shown = 0;
  QObject::connect(&menu, &QMenu::aboutToShow, [&shown] { ++shown; });
  for (const auto reason :
       {QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::DoubleClick}) {
    Q_EMIT information.trayIcon().activated(reason);
    EXPECT_FALSE(menu.isVisible()) << reason;
  }
  Q_EMIT information.trayIcon().activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(menu.isVisible());
  Q_EMIT information.trayIcon().activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(shown, 1);
  menu.hide();
}

TEST_F(ResidentMenuTest, AStoppedEngineHasOneInformationRow) {
  EXPECT_EQ(view_->informationRows(), QStringList{QStringLiteral("Service: Stopped")});
  EXPECT_EQ(view_->startStopAction().text(), QStringLiteral("Start Service"));
  EXPECT_TRUE(view_->startStopAction().isEnabled());
}

TEST_F(ResidentMenuTest, OpenMenuRowsFollowTheActivityOfARunningEngine) {
  startEngine();
  view_->menu().popup(QPoint(0, 0));
  const QStringList running{QStringLiteral("Service: Running"), QStringLiteral("Port: 19280"),
                            QStringLiteral("Jobs: activity unavailable")};
  EXPECT_EQ(view_->informationRows(), running);
  EXPECT_EQ(view_->serviceRowColor(), system_colors::green());

  controller_->setActivity(ServiceActivity{2, 1, 0, 1});
  EXPECT_TRUE(view_->menu().isVisible());
  EXPECT_EQ(view_->informationRows().value(2),
            QStringLiteral("Jobs: 1 running, 2 queued, 0 paused"));
  EXPECT_EQ(view_->startStopAction().text(), QStringLiteral("Stop"));
  view_->menu().hide();
}

// An engine on its way up shows its service row in the system orange of each appearance.
TEST_F(ResidentMenuTest, AStartingEngineShowsTheServiceRowInOrange) {
  using namespace std::chrono_literals;
  fixture_.fake().startScript.pushValue(
      core::SidecarStartResult::started(FakeSidecar::health()), 5s);
  auto start = controller_->viewModel().startSidecar();
  fixture_.spin();
  ASSERT_EQ(controller_->viewModel().state().phase, core::SidecarPhase::starting);
  expectOpenServiceRowIn(system_colors::orange);
  // No second start (or a stop) while it comes up.
  EXPECT_FALSE(view_->startStopAction().isEnabled());
  fixture_.advance(5s);
  QCoro::waitFor(std::move(start));
  fixture_.spin();
  EXPECT_TRUE(view_->startStopAction().isEnabled());
}

// The port and activity rows need a running engine whose address names a port.
TEST(ResidentMenuRows, ThePortRowNeedsARunningEngineWithAPort) {
  struct Case {
    core::SidecarPhase phase;
    const char* url;
    std::optional<QString> port;
  };
  const Case cases[] = {
      {core::SidecarPhase::running, "http://127.0.0.1:19280", QStringLiteral("Port: 19280")},
      {core::SidecarPhase::connectedExternal, "http://127.0.0.1:8123",
       QStringLiteral("Port: 8123")},
      {core::SidecarPhase::running, "http://127.0.0.1", std::nullopt},
      {core::SidecarPhase::running, "http://localhost/", std::nullopt},
      {core::SidecarPhase::starting, "http://127.0.0.1:19280", std::nullopt},
      {core::SidecarPhase::stopped, "http://127.0.0.1:19280", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    core::SidecarDisplayState state;
    state.phase = c.phase;
    state.baseURL = QUrl(QLatin1String(c.url));
    EXPECT_EQ(residentPortText(state), c.port);
  }
}

// An engine that failed to start shows its service row in the system red of each appearance.
TEST_F(ResidentMenuTest, AFailedStartShowsTheServiceRowInRed) {
  fixture_.fake().startScript.always(core::SidecarStartResult::failed(core::SidecarUserError(
      QStringLiteral("sidecar_start_timeout"), QStringLiteral("The engine did not start."),
      std::nullopt, std::nullopt)));
  QCoro::waitFor(controller_->viewModel().startSidecar());
  fixture_.spin();
  ASSERT_EQ(controller_->viewModel().state().phase, core::SidecarPhase::unavailable);
  expectOpenServiceRowIn(system_colors::red);
}

// While the menu stays open, its rows take the colours of a new appearance and the texts of a
// new interface language.
TEST_F(ResidentMenuTest, AnOpenMenuFollowsTheAppearanceAndTheLanguage) {
  // The application palette follows the look after the menu does here: the rows still take the
  // new look's colour.
  installApplicationLook();
  view_->menu().popup(QPoint(0, 0));
  for (const AppAppearanceMode mode : {AppAppearanceMode::dark, AppAppearanceMode::light}) {
    const test::StoredAppearance stored(mode);
    const auto& look = AppearanceContext::shared();
    EXPECT_EQ(view_->serviceRowColor(),
              lookPalette(look.theme(), look.appearanceMode()).color(QPalette::WindowText))
        << rawValue(mode).toStdString();
    EXPECT_EQ(view_->serviceRowColor(), QApplication::palette().color(QPalette::WindowText))
        << rawValue(mode).toStdString();
  }
  startEngine();
  for (const AppAppearanceMode mode : {AppAppearanceMode::dark, AppAppearanceMode::light}) {
    const test::StoredAppearance stored(mode);
    EXPECT_EQ(view_->serviceRowColor(), system_colors::green()) << rawValue(mode).toStdString();
    // The port and activity rows take the new look's primary text colour.
    const auto& look = AppearanceContext::shared();
    const QColor primary =
        lookPalette(look.theme(), look.appearanceMode()).color(QPalette::WindowText);
    EXPECT_EQ(view_->informationRowColors(),
              (QList<QColor>{system_colors::green(), primary, primary}))
        << rawValue(mode).toStdString();
  }
  const QStringList english = view_->informationRows();
  {
    const test::StoredLanguage french(AppLanguage::french);
    fixture_.spin();
    EXPECT_TRUE(view_->menu().isVisible());
    const QStringList rows = view_->informationRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.value(0), residentServiceText(controller_->viewModel()));
    EXPECT_EQ(rows.value(2), residentActivityText(controller_->activity()));
    EXPECT_NE(rows.value(0), english.value(0));
    const struct {
      QAction& action;
      const char* key;
    } items[] = {{view_->openAction(), "resident.open"},
                 {view_->startStopAction(), "resident.stop"},
                 {view_->settingsAction(), "resident.settings"},
                 {view_->aboutAction(), "app.action.about_ondara"},
                 {view_->quitAction(), "resident.quit_and_stop"}};
    for (const auto& item : items) {
      EXPECT_EQ(item.action.text(), localizedString(QLatin1String(item.key))) << item.key;
    }
  }
  fixture_.spin();
  EXPECT_EQ(view_->informationRows(), english);
  view_->menu().hide();
}

TEST_F(ResidentMenuTest, StartStopIsDisabledWhileTheServiceChanges) {
  startEngine();
  controller_->setIsChangingService(true);
  EXPECT_FALSE(view_->startStopAction().isEnabled());
  controller_->setIsChangingService(false);
  EXPECT_TRUE(view_->startStopAction().isEnabled());
}

TEST_F(ResidentMenuTest, TheQuitLabelFollowsTheStopOnQuitSettingAndCtrlQTriggersIt) {
  struct Case {
    std::optional<bool> stored;
    const char* label;
  };
  for (const auto& c : {Case{std::nullopt, "Quit and Stop"}, Case{true, "Quit and Stop"},
                        Case{false, "Quit (Keep Service Running)"}}) {
    if (c.stored) {
      fixture_.defaults().setValue(QStringLiteral("settings.stopSidecarOnQuit"), *c.stored);
    } else {
      fixture_.defaults().remove(QStringLiteral("settings.stopSidecarOnQuit"));
    }
    view_->refresh();
    EXPECT_EQ(view_->quitAction().text(), QLatin1String(c.label));
    EXPECT_EQ(view_->quitAction().shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  }
  view_->quitAction().trigger();
  EXPECT_EQ(quitRequests_, 1);
}

// Ctrl+Q in the open menu quits once, also while the main window (which holds the quit item as
// the application's window does) is hidden and the application lives in the tray alone.
TEST_F(ResidentMenuTest, CtrlQInTheOpenMenuQuitsWhetherOrNotTheWindowIsShown) {
  QWidget window;
  window.addAction(&view_->quitAction());
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "window shown" : "window hidden");
    window.setVisible(shown);
    quitRequests_ = 0;
    view_->menu().popup(QPoint(0, 0));
    ASSERT_TRUE(view_->menu().isVisible());
    QTest::keyClick(&view_->menu(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quitRequests_, 1);
    EXPECT_FALSE(view_->menu().isVisible());
    view_->menu().hide();
  }
}

// Written while the menu is open, the setting changes the quit label at once.
TEST_F(ResidentMenuTest, TheQuitLabelOfAnOpenMenuFollowsTheSettingAsItIsWritten) {
  view_->menu().popup(QPoint(0, 0));
  const auto key = QString::fromLatin1(core::OndaraSettingKeys::stopSidecarOnQuit);
  const auto before = fixture_.defaults().value(key);
  struct Case {
    std::optional<bool> stored;
    const char* label;
  };
  for (const auto& c : {Case{false, "resident.quit_keep_service"}, Case{true, "resident.quit_and_stop"},
                        Case{false, "resident.quit_keep_service"},
                        Case{std::nullopt, "resident.quit_and_stop"}}) {
    if (c.stored) {
      fixture_.defaults().setValue(key, *c.stored);
    } else {
      fixture_.defaults().remove(key);
    }
    EXPECT_TRUE(view_->menu().isVisible());
    EXPECT_EQ(view_->quitAction().text(), localizedString(QLatin1String(c.label))) << c.label;
  }
  view_->menu().hide();
  if (before.isValid()) fixture_.defaults().setValue(key, before);
}

TEST_F(ResidentMenuTest, CommandsOpenTheWindowTheSettingsAndAbout) {
  view_->openAction().trigger();
  EXPECT_EQ(windowOpened_, 1);
  view_->settingsAction().trigger();
  EXPECT_EQ(windowOpened_, 2);
  EXPECT_EQ(controller_->shellState().selectedModule(), ProductShellModule::settings);
  view_->aboutAction().trigger();
  EXPECT_TRUE(about_.isPresented());
  EXPECT_EQ(windowOpened_, 2);
}

TEST_F(ResidentMenuTest, StartingFromTheMenuStartsTheEngine) {
  fixture_.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
  view_->startStopAction().trigger();
  EXPECT_TRUE(fixture_.settle(
      [&] { return controller_->viewModel().state().phase == core::SidecarPhase::running; }));
  EXPECT_EQ(fixture_.fake().callCount(QStringLiteral("start")), 1);
}

}  // namespace
}  // namespace ondara::app
