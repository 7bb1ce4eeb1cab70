/*
 * Drives the engine's status pill and its popover from a view model and checks their words,
 * colours, clicks and appearance. A test puts a state into the fixture's view model, and the menu
 * passes it on to the pill and, once presented, to the popover, whose widgets are then read back.
 * Most checks follow a state change directly; those that restart the engine wait for the fixture
 * to settle on a fake sidecar. The appearance is read from a store the tests share, so a test that
 * changes it must put it back.
 */
#include "app/ui_kit/engine_status_menu.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/settings/settings.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using core::SidecarPhase;
using namespace std::chrono_literals;

// The order of the members matters: the menu is built on the fixture's view model, so the fixture
// has to come first and, being destroyed last, outlives the menu.
class EngineStatusMenuTest : public testing::Test {
 protected:
  // The callback counts a call only while the popover is closed. A count of 1 therefore proves
  // both that the settings were opened and that the popover had gone before.
  EngineStatusMenuTest()
      : menu_(fixture_.viewModel(), [this] { settingsOpened_ += menu_.isPresented() ? 0 : 1; }) {}

  // Changes a copy of the current state and sets it as a whole, so fields not named here keep
  // their values. Leaving out the error clears one set by an earlier call.
  void show(SidecarPhase phase, QUrl url = QUrl(QStringLiteral("http://127.0.0.1:19555/")),
            std::optional<QString> error = std::nullopt) {
    auto state = fixture_.viewModel().state();
    state.phase = phase;
    state.baseURL = std::move(url);
    state.errorMessage = std::move(error);
    state.version = QStringLiteral("1.2.3");
    fixture_.viewModel().setState(state);
  }

  // Reads the WindowText role, in which a QLabel draws its text. A label of that object name must
  // exist in the menu, since the result of the lookup is used directly.
  QColor labelColor(const char* name) const {
    return menu_.findChild<QLabel*>(QString::fromLatin1(name))
        ->palette()
        .color(QPalette::WindowText);
  }

  test::UiFixture fixture_;
  int settingsOpened_ = 0;
  LocalEngineStatusMenu menu_;
};

TEST_F(EngineStatusMenuTest, EachPhaseHasItsWordsColoursAndControl) {
  struct Case {
    SidecarPhase phase;
    QString statusKey;
    QString controlKey;
    bool controlEnabled;
    bool warning;
  };
  // Stopped is the one phase with the warning, and starting the one whose control is disabled. An
  // external engine has a status and a control text of its own.
  const Case cases[] = {
      {SidecarPhase::stopped, "startup.status.pill.stopped", "status.service.start", true, true},
      {SidecarPhase::starting, "startup.status.pill.starting", "status.service.start", false,
       false},
      {SidecarPhase::running, "startup.status.pill.running", "local_engine.action.restart", true,
       false},
      {SidecarPhase::connectedExternal, "local_engine.status.external",
       "settings.local_engine.defaults.apply_takeover_restart", true, false},
      {SidecarPhase::unavailable, "startup.status.pill.unavailable", "status.service.start", true,
       false},
      {SidecarPhase::exited, "startup.status.pill.exited", "status.service.start", true, false},
  };
  // Presented once before the loop, so each phase has to reach a popover that is already open.
  menu_.setPresented(true);
  ASSERT_NE(menu_.popover(), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.phase));
    show(c.phase);
    EXPECT_EQ(menu_.statusText(), localizedString(c.statusKey));
    EXPECT_EQ(menu_.portText(), QStringLiteral(":19555"));
    auto* popover = menu_.popover();
    EXPECT_EQ(popover->controlButton().text(), localizedString(c.controlKey));
    EXPECT_EQ(popover->controlButton().isEnabled(), c.controlEnabled);
    EXPECT_EQ(popover->showsStoppedWarning(), c.warning);
    // The URL was set with a slash at its end, and the endpoint is shown without it.
    EXPECT_EQ(popover->endpointText(), QStringLiteral("http://127.0.0.1:19555"));
    EXPECT_EQ(popover->versionText(), QStringLiteral("1.2.3"));
  }
  // Stopped: the texts take the amber phase colour; running: neutral text.
  show(SidecarPhase::stopped);
  // rgb() leaves the alpha out, so these two comparisons look at the colour alone.
  EXPECT_EQ(labelColor("engineStatusMenu.status").rgb(), phaseColor(SidecarPhase::stopped).rgb());
  show(SidecarPhase::running);
  EXPECT_NE(labelColor("engineStatusMenu.status").rgb(), phaseColor(SidecarPhase::running).rgb());
  EXPECT_EQ(localEngineControlAction(SidecarPhase::connectedExternal).symbol,
            QStringLiteral("arrow.clockwise"));
}

TEST_F(EngineStatusMenuTest, PortDetailAndEndpointFallbacks) {
  // This URL names no port, so the pill has to show the default one. The error text holds tags to
  // show that they are not interpreted.
  show(SidecarPhase::unavailable, QUrl(QStringLiteral("http://localhost/")),
       QStringLiteral("<b>refused</b>"));
  EXPECT_EQ(menu_.portText(), QStringLiteral(":19280"));
  // Here the state comes before the first opening, so the popover has to take it over when it is
  // presented.
  menu_.setPresented(true);
  EXPECT_EQ(menu_.popover()->detailText(), QStringLiteral("<b>refused</b>"));
  EXPECT_EQ(menu_.popover()
                ->findChild<QLabel*>(QStringLiteral("engineStatusPopover.detail"))
                ->textFormat(),
            Qt::PlainText);
  // With no error message in the state, the detail falls back to the text of the phase.
  show(SidecarPhase::unavailable);
  EXPECT_EQ(menu_.popover()->detailText(), localizedString("local_engine.detail.unavailable"));
  auto state = fixture_.viewModel().state();
  state.version.reset();
  fixture_.viewModel().setState(state);
  EXPECT_EQ(menu_.popover()->versionText(), localizedString("local_engine.value.unknown"));
}

TEST_F(EngineStatusMenuTest, TheSettingsLinkClosesThePopoverFirst) {
  show(SidecarPhase::running);
  menu_.click();
  ASSERT_TRUE(menu_.isPresented());
  // If the link opened the settings before closing the popover, the count below would stay 0.
  menu_.popover()->settingsLink().click();
  EXPECT_FALSE(menu_.isPresented());
  EXPECT_EQ(settingsOpened_, 1);
  // Closing through the link must leave the pill's own toggle in step: the next click opens and
  // the one after it closes.
  menu_.click();
  EXPECT_TRUE(menu_.isPresented());
  menu_.click();
  EXPECT_FALSE(menu_.isPresented());
}

// Every press of the control starts its own task and leaves the control as its phase says.
TEST_F(EngineStatusMenuTest, EveryPressOfTheControlStartsItsOwnTask) {
  // The answer has to be in place before the start below, which asks the fake for it.
  fixture_.fake().startScript.always(
      core::SidecarStartResult::started(core::test::FakeSidecar::health()));
  QCoro::waitFor(fixture_.viewModel().startSidecar());
  ASSERT_EQ(fixture_.viewModel().state().phase, SidecarPhase::running);
  // Counted after the start, so stops made before this point do not enter the sum below.
  const int stopsBefore = fixture_.fake().callCount(QStringLiteral("stop"));
  menu_.setPresented(true);
  auto& control = menu_.popover()->controlButton();
  EXPECT_EQ(control.text(), localizedString(QStringLiteral("local_engine.action.restart")));
  // Both presses come before the event loop runs again, so the second falls while the first task
  // is unfinished. Neither may be dropped or merged with the other: two presses make two stops.
  control.click();
  control.click();
  // Waits for at least two stops, and the next line then asks for exactly two, so a surplus stop
  // shows as a wrong count and not as a wait that never ends well.
  EXPECT_TRUE(fixture_.settle(
      [&] { return fixture_.fake().callCount(QStringLiteral("stop")) >= stopsBefore + 2; }));
  EXPECT_EQ(fixture_.fake().callCount(QStringLiteral("stop")), stopsBefore + 2);
  EXPECT_TRUE(menu_.isPresented());
  // Each poll moves the fixture on by a second, so delays in the restart that follow its time run
  // out without real waiting.
  EXPECT_TRUE(fixture_.settle([&] {
    fixture_.advance(1s);
    return fixture_.viewModel().state().phase == SidecarPhase::running;
  }));
  EXPECT_TRUE(control.isEnabled());
}

// The control keeps its height whatever its label, and draws an enabled label in the general
// accent colour, not the theme's.
TEST_F(EngineStatusMenuTest, TheControlHasAFixedHeightAndTheGeneralAccent) {
  show(SidecarPhase::running);
  menu_.setPresented(true);
  auto& control = menu_.popover()->controlButton();
  ASSERT_TRUE(control.isEnabled());
  // Equal minimum and maximum heights leave a layout no room to stretch or squeeze the control.
  EXPECT_EQ(control.minimumHeight(), 38);
  EXPECT_EQ(control.maximumHeight(), 38);
  const QString sheet = control.styleSheet();
  // The name is compared with its alpha, as #AARRGGBB: opaque red would be #ffff0000. The style
  // sheet has to write the colour in this form.
  EXPECT_TRUE(sheet.contains(platformAccentColor().name(QColor::HexArgb))) << sheet.toStdString();
  const QColor themeAccent = AppearanceContext::shared().themePalette().accent;
  // When both accents are the same colour, the check for absence would contradict the check above.
  if (themeAccent != platformAccentColor()) {
    EXPECT_FALSE(sheet.contains(themeAccent.name(QColor::HexArgb))) << sheet.toStdString();
  }
  menu_.setPresented(false);
}

// Pill and control take clicks inside their rounded rectangles only; a press on the pill while
// the popover is open closes it.
TEST_F(EngineStatusMenuTest, PillAndControlTakeClicksInsideTheirRoundedShape) {
  show(SidecarPhase::running);
  // No layout sizes the pill here, so it gets its size hint; the corner and the centre used below
  // depend on it.
  menu_.resize(menu_.sizeHint());
  menu_.show();
  int presses = 0;
  QObject::connect(&menu_, &QAbstractButton::pressed, [&] { ++presses; });
  // The point (1, 1) lies in the widget's rectangle but outside the rounded corner, so not even
  // pressed may be emitted.
  QTest::mouseClick(&menu_, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(presses, 0);
  EXPECT_FALSE(menu_.isPresented());
  QTest::mouseClick(&menu_, Qt::LeftButton, {}, menu_.rect().center());
  EXPECT_TRUE(menu_.isPresented());
  auto& control = menu_.popover()->controlButton();
  int controlPresses = 0;
  QObject::connect(&control, &QAbstractButton::pressed, [&] { ++controlPresses; });
  QTest::mousePress(&control, Qt::LeftButton, {}, QPoint(1, 1));
  QTest::mouseRelease(&control, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(controlPresses, 0);
  // Through the window system, as a real press: the popover closes and the pill stays closed.
  QWindow* popoverWindow = menu_.popover()->windowHandle();
  ASSERT_NE(popoverWindow, nullptr);
  // The centre of the pill in the popover's coordinates, by way of the screen, because the press
  // below is delivered to the popover's window.
  const QPoint onPill =
      menu_.popover()->mapFromGlobal(menu_.mapToGlobal(menu_.rect().center()));
  QTest::mousePress(popoverWindow, Qt::LeftButton, {}, onPill);
  // The popover has to deal with the press before the release reaches the pill. If the pill took
  // the pair as a click of its own, it would open the popover again.
  fixture_.spin();
  QTest::mouseRelease(menu_.windowHandle(), Qt::LeftButton, {}, menu_.rect().center());
  fixture_.spin();
  EXPECT_FALSE(menu_.isPresented());
}

// The kept popover, a window of its own, takes the appearance that is shown now, also while it
// is open; its secondary texts are in the secondary tone of that appearance.
TEST_F(EngineStatusMenuTest, ThePopoverFollowsTheAppearanceWhileShown) {
  auto& defaults = core::UserDefaults::standard();
  const QString key = QString::fromLatin1(core::OndaraSettingKeys::appAppearanceMode);
  // An invalid QVariant here means that nothing was stored. The end of the test then removes the
  // key, so that no value is left behind.
  const QVariant before = defaults.value(key);
  defaults.setValue(key, rawValue(AppAppearanceMode::light));
  show(SidecarPhase::running);
  menu_.setPresented(true);
  auto* popover = menu_.popover();
  ASSERT_NE(popover, nullptr);
  // Lightness runs from 0 to 255, so 128 splits it in the middle.
  const auto windowIsDark = [popover] {
    return popover->palette().color(QPalette::Window).lightness() < 128;
  };
  const auto detailColor = [popover] {
    return popover->findChild<QLabel*>(QStringLiteral("engineStatusPopover.detail"))
        ->palette()
        .color(QPalette::WindowText);
  };
  EXPECT_FALSE(windowIsDark());
  EXPECT_EQ(detailColor(), tones::secondaryText(ColorScheme::light));
  // The running pill's port is in the same secondary tone.
  EXPECT_EQ(menu_.findChild<QLabel*>(QStringLiteral("engineStatusMenu.port"))
                ->palette()
                .color(QPalette::WindowText),
            tones::secondaryText(ColorScheme::light));
  // No events are processed between this line and the checks, so the change has to reach the open
  // popover within the call.
  defaults.setValue(key, rawValue(AppAppearanceMode::dark));
  EXPECT_TRUE(windowIsDark());
  EXPECT_EQ(detailColor(), tones::secondaryText(ColorScheme::dark));
  for (auto* label :
       popover->findChildren<QLabel*>(QStringLiteral("engineStatusPopover.factLabel"))) {
    EXPECT_EQ(label->palette().color(QPalette::WindowText),
              tones::secondaryText(ColorScheme::dark));
  }
  menu_.setPresented(false);
  if (before.isValid()) {
    defaults.setValue(key, before);
  } else {
    defaults.remove(key);
  }
}

// Pictures of the stopped engine's pill and popover (warning box) in both appearances.
TEST_F(EngineStatusMenuTest, PicturesOfTheStoppedEngineInBothAppearances) {
  show(SidecarPhase::stopped);
  menu_.resize(menu_.sizeHint());
  menu_.show();
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    // Lives for one pass of the loop, so the popover is opened under the mode of that pass and
    // closed before the object goes.
    const test::StoredAppearance appearance(mode);
    menu_.setPresented(true);
    // Lets pending events run first, so the pictures show the widgets laid out and painted.
    fixture_.spin();
    const QString scheme = mode == AppAppearanceMode::light ? "light" : "dark";
    EXPECT_TRUE(menu_.popover()->showsStoppedWarning());
    test::keepPicture(menu_, QStringLiteral("engine_pill_stopped_%1.png").arg(scheme));
    test::keepPicture(*menu_.popover(), QStringLiteral("engine_menu_stopped_%1.png").arg(scheme));
    menu_.setPresented(false);
  }
}

}  // namespace
}  // namespace ondara::app
