// The window chrome offscreen: the module sidebar (sections, selection at press, collapse) and
// the player bar (titles, clocks, transport, scrubbing, volume, and its view-model binding).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QHash>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "app/ui_kit/player_bar.hpp"
#include "app/ui_kit/sidebar.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "core/settings/settings.hpp"
#include "support/event_wait.hpp"
#include "support/stored_setting.hpp"
#include "support/text_fit.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using Source = PlayerBarSession::Source;
using State = PlayerBarSession::State;

// A left-button press, a move with the button held, and the release, at `x`, `y`.
void press(QWidget& widget, QPointF at) {
  // Of the two button arguments the first is the button that caused the event and the second the
  // buttons down once it has happened, so a left press names the left button in both.
  QMouseEvent event(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers before it returns and does not take ownership, so the event can live on the
  // stack and a test can check the result on its next line, without draining the event loop.
  QCoreApplication::sendEvent(&widget, &event);
}
void drag(QWidget& widget, QPointF to) {
  // No button causes a move, so the first button argument is NoButton and the held left button
  // appears in the second. A widget that checks buttons() during a drag depends on that.
  QMouseEvent event(QEvent::MouseMove, to, widget.mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &event);
}
void release(QWidget& widget, QPointF at) {
  // By the time of the release the left button is up, so it is named as the cause but is missing
  // from the buttons still down.
  QMouseEvent event(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton,
                    Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &event);
}

// Holds one shell state and at most one sidebar showing it. Tests drive either side, by events on
// the widgets or by setters on shell_, and check the other. The selection starts at the speech
// module, which several tests use as the neutral value to return to.
class SidebarTest : public testing::Test {
 protected:
  SidebarTest() : shell_(fixture_.defaults(), fixture_.clock()) {}

  ProductSidebarView& sidebar() {
    // The view is built on the first call and returned again by later ones. A test can therefore
    // change shell_ first to check how the view starts, or call this first to check how a live
    // view follows a change.
    if (!sidebar_) {
      sidebar_ = std::make_unique<ProductSidebarView>(shell_);
      sidebar_->resize(180, 700);
      sidebar_->show();
      fixture_.spin();
    }
    return *sidebar_;
  }

  // The order of these members matters: shell_ is built from the fixture's defaults and clock, and
  // sidebar_ refers to shell_. Members are destroyed in reverse, so the view goes before the state
  // it shows.
  test::UiFixture fixture_;
  ShellState shell_;
  std::unique_ptr<ProductSidebarView> sidebar_;
};

TEST_F(SidebarTest, ThreeSectionsListTheirModulesInOrder) {
  EXPECT_EQ(sidebar().sectionTitles(), (QStringList{localizedString("shell.sidebar.studio"),
                                                    localizedString("shell.sidebar.library"),
                                                    localizedString("shell.sidebar.system")}));
  const QList<ProductShellModule> listed{
      ProductShellModule::speech,   ProductShellModule::transcribe, ProductShellModule::voiceSwap,
      ProductShellModule::voices,   ProductShellModule::models,     ProductShellModule::history,
      ProductShellModule::agentAPI, ProductShellModule::settings};
  // Starting at -1 lets a first button at y 0 pass the strict comparison below.
  int lastY = -1;
  for (const ProductShellModule module : listed) {
    SidebarModuleButton* button = sidebar().moduleButton(module);
    ASSERT_NE(button, nullptr) << rawValue(module).toStdString();
    EXPECT_EQ(button->accessibleName(), localizedString(titleKey(module)));
    // A position is relative to the direct parent, so it is mapped to the sidebar before
    // comparing. Buttons in different sections then share one coordinate system, and strictly
    // growing y proves the order across section borders too.
    const int y = button->mapTo(&sidebar(), QPoint(0, 0)).y();
    EXPECT_GT(y, lastY);
    lastY = y;
  }
  // These modules exist in the shell but have no row in the sidebar, so the lookup gives null.
  // Code that walks the full module list has to check for that.
  for (const ProductShellModule module :
       {ProductShellModule::voiceDesign, ProductShellModule::voiceClone,
        ProductShellModule::factoryVoiceStudio}) {
    EXPECT_EQ(sidebar().moduleButton(module), nullptr);
  }
}

TEST_F(SidebarTest, APressSelectsOnceAtItsStart) {
  SidebarModuleButton& voices = *sidebar().moduleButton(ProductShellModule::voices);
  // The spy is attached before the press, so its count covers that press alone. A count of 1 shows
  // that the selection is announced once, at the press and not at the release.
  QSignalSpy selections(&shell_, &ShellState::selectedModuleChanged);
  press(voices, {10, 10});
  EXPECT_EQ(shell_.selectedModule(), ProductShellModule::voices);
  EXPECT_EQ(selections.count(), 1);
  EXPECT_TRUE(voices.isPressed());
  EXPECT_TRUE(voices.isActive());
  EXPECT_TRUE(shell_.visitedModules().contains(ProductShellModule::voices));

  // Holding and releasing select nothing more.
  shell_.setSelectedModule(ProductShellModule::speech);
  // Speech was selected from outside while the button was still held. If the move or the release
  // selected again, the selection would jump back to voices and the next check would fail.
  drag(voices, {16, 12});
  release(voices, {16, 12});
  EXPECT_EQ(shell_.selectedModule(), ProductShellModule::speech);
  EXPECT_FALSE(voices.isPressed());
  EXPECT_FALSE(voices.isActive());

  // A second press selects again.
  press(voices, {10, 10});
  EXPECT_EQ(shell_.selectedModule(), ProductShellModule::voices);
  release(voices, {10, 10});
}

TEST_F(SidebarTest, MovingFartherThanFourteenPointsEndsThePress) {
  SidebarModuleButton& models = *sidebar().moduleButton(ProductShellModule::models);
  press(models, {10, 10});
  EXPECT_EQ(shell_.selectedModule(), ProductShellModule::models);
  drag(models, {20, 18});  // 12.8 points away
  EXPECT_TRUE(models.isPressed());
  // This point lies 15 to the right of the press and level with it, so it is past the limit of 14,
  // while the point before, at the square root of 10² + 8², was still inside it.
  drag(models, {25, 10});
  EXPECT_FALSE(models.isPressed());
  shell_.setSelectedModule(ProductShellModule::speech);
  // Coming back to the starting point must not revive a press that has ended. Speech is selected
  // just before, so a late selection by this move or by the release would show as models.
  drag(models, {10, 10});
  release(models, {10, 10});
  EXPECT_EQ(shell_.selectedModule(), ProductShellModule::speech);
}

TEST_F(SidebarTest, PressingTheSelectedModuleKeepsIt) {
  SidebarModuleButton& speech = *sidebar().moduleButton(ProductShellModule::speech);
  ASSERT_TRUE(speech.isActive());
  press(speech, {10, 10});
  release(speech, {10, 10});
  EXPECT_EQ(shell_.selectedModule(), ProductShellModule::speech);
  EXPECT_TRUE(speech.isActive());
}

TEST_F(SidebarTest, ModulesWithoutAButtonLeaveEveryButtonInactive) {
  // The view is built while speech is still selected, so the change below has to reach existing
  // buttons and clear the active one. Built afterwards, the view would show only its starting
  // state.
  sidebar();
  shell_.setSelectedModule(ProductShellModule::voiceDesign);
  for (const ProductShellModule module : allProductShellModules()) {
    // The full list includes modules without a button, and the null result skips them.
    if (SidebarModuleButton* button = sidebar().moduleButton(module)) {
      EXPECT_FALSE(button->isActive()) << rawValue(module).toStdString();
      EXPECT_NE(button->state(), SidebarButtonState::active);
    }
  }
}

TEST_F(SidebarTest, TheToggleCollapsesToSeventyEightPointsAndBack) {
  ProductSidebarView& view = sidebar();
  EXPECT_EQ(view.width(), 180);
  EXPECT_EQ(view.toggleSymbolName(), "chevron.left");
  EXPECT_EQ(view.collapseToggle().pos(), QPoint(140, 10));
  EXPECT_EQ(view.collapseToggle().accessibleName(), localizedString("Collapse Sidebar"));

  // The shell's flag and the stored setting are checked straight after the click, before
  // finishTransition(), because they change at once. Width, expansion and the toggle's place are
  // read after that call, when the view has reached its final layout.
  view.collapseToggle().click();
  EXPECT_TRUE(shell_.isSidebarCollapsed());
  EXPECT_EQ(fixture_.defaults().value("settings.sidebarCollapsed").toBool(), true);
  view.finishTransition();
  EXPECT_EQ(view.width(), 78);
  EXPECT_EQ(view.expansion(), 0);
  EXPECT_EQ(view.toggleSymbolName(), "chevron.right");
  EXPECT_EQ(view.collapseToggle().pos(), QPoint(26, 78));
  EXPECT_EQ(view.collapseToggle().accessibleName(), localizedString("Expand Sidebar"));
  // The collapsed toggle sits just below the product mark.
  const QWidget* header = view.findChild<QWidget*>("sidebar.header");
  ASSERT_NE(header, nullptr);
  EXPECT_GE(view.collapseToggle().y(), header->y() + 20 + 34);

  view.collapseToggle().click();
  view.finishTransition();
  EXPECT_FALSE(shell_.isSidebarCollapsed());
  EXPECT_EQ(view.width(), 180);
  EXPECT_EQ(view.collapseToggle().pos(), QPoint(140, 10));
}

TEST_F(SidebarTest, AStoredCollapsedFlagStartsAsTheRail) {
  // The flag is set before the first sidebar() call, so the view is built collapsed. It has to be
  // 78 wide from the start, with no transition to finish.
  shell_.setSidebarCollapsed(true);
  EXPECT_EQ(sidebar().width(), 78);
  EXPECT_EQ(sidebar().toggleSymbolName(), "chevron.right");
}

// A title too wide for its room shrinks down to 0.8 of its 13 points, tightens, and only then
// ends in an ellipsis; no title brings up a tooltip.
TEST_F(SidebarTest, TitlesShrinkBeforeTheyAreCut) {
  ProductSidebarView& view = sidebar();
  ASSERT_EQ(view.width(), 180);
  SidebarModuleButton& speech = *view.moduleButton(ProductShellModule::speech);
  EXPECT_EQ(speech.titleFont().pixelSize(), 13);
  const double natural = designSize(speech.titleFont());
  // A little too wide: shrunk, whole. The title's room is the width less 41 (insets 5 and 5,
  // the icon's 22 and the gap of 9).
  speech.setText(QStringLiteral("Speech Studio Workbench"));
  const double wide = QFontMetricsF(speech.titleFont()).horizontalAdvance(speech.text());
  // The title gets about 0.9 of its natural width, which lies between the 0.8 limit and full size,
  // so shrinking alone makes it fit. With a natural width of 150 the room is 135 and the button
  // 176 wide. Rounding up keeps the room from falling below 0.9.
  speech.setFixedWidth(41 + static_cast<int>(std::ceil(wide * 0.9)));
  EXPECT_EQ(speech.shownTitle(), speech.text());
  EXPECT_LT(designSize(speech.shownTitleFont()), natural);
  EXPECT_GE(designSize(speech.shownTitleFont()), natural * 0.8 - 0.01);
  // Far too wide: at the smallest size, cut.
  speech.setText(QStringLiteral("Speech from a script of many blocks and voices"));
  // The button keeps the fixed width set for the shorter title, so this longer one does not fit
  // even at the smallest size. text() still holds the full title; shownTitle() is what remains
  // after the cut.
  EXPECT_NE(speech.shownTitle(), speech.text());
  EXPECT_TRUE(speech.shownTitle().endsWith(QStringLiteral("…")));
  // The tolerance of half a unit allows for rounding of the font size at the lower limit.
  EXPECT_NEAR(designSize(speech.shownTitleFont()), natural * 0.8, 0.5);
  EXPECT_TRUE(speech.toolTip().isEmpty());
  EXPECT_TRUE(view.collapseToggle().toolTip().isEmpty());

  // On the rail the titles hide.
  view.collapseToggle().click();
  view.finishTransition();
  for (const SidebarSection section :
       {SidebarSection::studio, SidebarSection::library, SidebarSection::system}) {
    for (const ProductShellModule module : sidebarModules(section)) {
      // The result is used without a null check, so each module that sidebarModules() lists for
      // these sections must have a button.
      EXPECT_TRUE(view.moduleButton(module)->shownTitle().isEmpty());
    }
  }
}

// Module buttons and the toggle take presses inside their rounded rectangles only.
TEST_F(SidebarTest, ButtonsTakePressesInsideTheirRoundedShape) {
  ProductSidebarView& view = sidebar();
  SidebarModuleButton& voices = *view.moduleButton(ProductShellModule::voices);
  // The point is inside the button's rectangle but in the corner that the rounding cuts off.
  // sendEvent skips Qt's own search for the widget under the mouse, so the button itself has to
  // turn the press down.
  press(voices, {0.5, 0.5});
  EXPECT_EQ(shell_.selectedModule(), ProductShellModule::speech);
  EXPECT_FALSE(voices.isPressed());
  press(voices, {10, 16});
  EXPECT_EQ(shell_.selectedModule(), ProductShellModule::voices);
  release(voices, {10, 16});
  QAbstractButton& toggle = view.collapseToggle();
  press(toggle, {0.5, 0.5});
  release(toggle, {0.5, 0.5});
  EXPECT_FALSE(shell_.isSidebarCollapsed());
  // Unlike the module buttons, which select at the press, the toggle is checked after press and
  // release together. The first pair, in the corner, must leave the sidebar expanded, so this one
  // collapses it.
  press(toggle, {13, 13});
  release(toggle, {13, 13});
  EXPECT_TRUE(shell_.isSidebarCollapsed());
}

// In English, at the sidebar's default width, every module's title shows whole.
TEST_F(SidebarTest, EnglishTitlesShowWholeAtTheDefaultWidth) {
  // The language has to be in force before sidebar() builds the view with its titles.
  const test::StoredLanguage english(AppLanguage::english);
  ASSERT_EQ(currentAppLanguage(), AppLanguage::english);
  ProductSidebarView& view = sidebar();
  ASSERT_EQ(view.width(), 180);
  for (const SidebarSection section :
       {SidebarSection::studio, SidebarSection::library, SidebarSection::system}) {
    for (const ProductShellModule module : sidebarModules(section)) {
      const SidebarModuleButton& button = *view.moduleButton(module);
      EXPECT_EQ(button.shownTitle().toStdString(), button.text().toStdString())
          << rawValue(module).toStdString() << " in a button " << button.width() << " wide";
    }
  }
  // The view is a fixture member and would outlive the local language setting, which ends with
  // this test body. Dropping it here means no sidebar is left to react when that setting goes.
  sidebar_.reset();
}

// The table fixes the order of precedence: active beats pressed and hovered, and pressed beats
// hovered. A selected button under a held mouse, for instance, is (true, true, true) and stays
// active.
TEST(SidebarLook, ButtonStatesAreTestedActivePressedHoveredIdle) {
  struct Case {
    bool active, pressed, hovered;
    SidebarButtonState expected;
  };
  const Case cases[] = {
      {true, false, false, SidebarButtonState::active},
      {true, true, true, SidebarButtonState::active},
      {true, false, true, SidebarButtonState::active},
      {false, true, true, SidebarButtonState::pressed},
      {false, false, true, SidebarButtonState::hovered},
      {false, false, false, SidebarButtonState::idle},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sidebarButtonState(c.active, c.pressed, c.hovered), c.expected);
  }
  EXPECT_EQ(sidebarButtonForeground(SidebarButtonState::active, ColorScheme::light),
            QColor(Qt::white));
  EXPECT_EQ(sidebarButtonForeground(SidebarButtonState::hovered, ColorScheme::dark),
            withOpacity(Qt::white, 0.96));
  // In the light scheme the idle tone is black at the product of two opacities, 0.86 × 0.76 =
  // 0.6536. The dark scheme uses white at a single 0.66.
  EXPECT_EQ(sidebarButtonForeground(SidebarButtonState::idle, ColorScheme::light),
            withOpacity(Qt::black, 0.86 * 0.76));
  EXPECT_EQ(sidebarButtonForeground(SidebarButtonState::idle, ColorScheme::dark),
            withOpacity(Qt::white, 0.66));
  const AppThemePalette ocean = palette(AppTheme::ocean);
  EXPECT_EQ(sidebarButtonGradient(ocean), std::make_pair(ocean.accentDeep, ocean.accentSolid));
}

// Records what the bar asks of the view model.
struct Recorder {
  int plays = 0;
  int pauses = 0;
  QList<double> seeks;
  QList<double> volumes;

  // The callbacks capture this recorder's address, so it must stay where it is and outlive any bar
  // or panel that holds them. They only record: no playback starts, and the session changes only
  // when a test sets a new one.
  PlayerBarActions actions() {
    return {[this] { ++plays; }, [this] { ++pauses; }, [this](double f) { seeks.push_back(f); },
            [this](double v) { volumes.push_back(v); }};
  }
};

// A ready file with no title of its own and no waveform samples. Tests thus get the fallbacks, the
// title "take 7" from the path and the placeholder levels, unless they fill those fields in.
PlayerBarSession loadedFile(double duration) {
  PlayerBarSession session;
  session.source = Source::other;
  session.playbackState = State::ready;
  session.currentPlaybackPath = QStringLiteral("/tmp/take 7.wav");
  session.currentPlaybackDuration = duration;
  return session;
}

TEST(PlayerBarText, TitlesFallBackInOrder) {
  const QString fifty = QStringLiteral("A").repeated(20) + QStringLiteral("B").repeated(30);
  // Every e with its combining accent is one character.
  const QString accented = QStringLiteral("e\u0301").repeated(40);
  struct Case {
    const char* name;
    PlayerBarSession session;
    QString expected;
  };
  PlayerBarSession nothing;
  PlayerBarSession titled = loadedFile(3);
  titled.playerTitle = fifty;
  // Forty of these clusters are 80 UTF-16 units. Cutting at 36 units would leave 18 characters, so
  // the expected 36 whole clusters, 72 units, show that the limit counts characters as a reader
  // sees them.
  PlayerBarSession combining;
  combining.playerTitle = accented;
  // This session and the next keep the file path, so they show that a source of generated speech
  // or an audio artifact wins over the file name.
  PlayerBarSession speech = loadedFile(3);
  speech.source = Source::speechGeneration;
  PlayerBarSession artifact = loadedFile(3);
  artifact.source = Source::audioArtifact;
  PlayerBarSession take = loadedFile(3);
  // The last extension alone is removed, so archive.tar.gz becomes archive.tar.
  PlayerBarSession archive = loadedFile(3);
  archive.currentPlaybackPath = QStringLiteral("/tmp/archive.tar.gz");
  PlayerBarSession lastSpeech;
  lastSpeech.lastSpeechArtifactID = QStringLiteral("art_1234");
  lastSpeech.currentPlaybackPath = QString();
  // An artifact id that is set but empty counts as no id, and the title falls through to the text
  // for nothing loaded.
  PlayerBarSession emptyArtifact;
  emptyArtifact.lastSpeechArtifactID = QString();
  const Case cases[] = {
      {"nothing", nothing, localizedString("player.status.no_audio_loaded")},
      {"title cut at 36", titled, fifty.left(36)},
      {"36 clusters", combining, QStringLiteral("e\u0301").repeated(36)},
      {"speech", speech, localizedString("speech.generation.generated_speech")},
      {"artifact", artifact, localizedString("speech.generation.generated_speech")},
      {"file name", take, QStringLiteral("take 7")},
      {"last extension", archive, QStringLiteral("archive.tar")},
      {"last speech", lastSpeech, QStringLiteral("art_1234")},
      {"empty artifact id", emptyArtifact, localizedString("player.status.no_audio_loaded")},
  };
  for (const Case& c : cases) EXPECT_EQ(playerBarTitle(c.session), c.expected) << c.name;
  // If the lookup gave back the key itself for a missing text, the comparisons above would match
  // on the bare key. This check rules that out for the idle title.
  EXPECT_NE(localizedString("player.status.no_audio_loaded"), "player.status.no_audio_loaded");
}

TEST(PlayerBarText, ClocksHaveNoHourField) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds;
    const char* expected;
  };
  // Seconds are cut, not rounded: 59.999 stays 00:59, and 3725.9 is 62 whole minutes and 5
  // seconds. Minutes run past 59 and may take three digits, as 6000 shows. Negative, NaN and
  // infinite times fall back to 00:00.
  const Case cases[] = {{0, "00:00"},  {61.2, "01:01"}, {59.999, "00:59"}, {3725.9, "62:05"},
                        {-3, "00:00"}, {kNaN, "00:00"}, {kInf, "00:00"},   {6000, "100:00"}};
  for (const Case& c : cases) EXPECT_EQ(playerClockText(c.seconds), c.expected) << c.seconds;

  PlayerBarSession streaming;
  streaming.isStreamingPlaybackActive = true;
  EXPECT_EQ(playerTimeText(streaming, {0.3, 12.7}), "Live 00:12");
  EXPECT_EQ(playerTimeText(loadedFile(3725.9), {61.2 / 3725.9, 61.2}), "01:01 / 62:05");
  // With a duration of zero the elapsed half reads 00:00 as well, although the position says 61.2
  // seconds.
  EXPECT_EQ(playerTimeText(loadedFile(0), {0.5, 61.2}), "00:00 / 00:00");
  // The live clock's word is not translated.
  for (const AppLanguage language : {AppLanguage::french, AppLanguage::japanese}) {
    test::StoredLanguage stored(language);
    EXPECT_EQ(playerTimeText(streaming, {0.3, 12.7}), "Live 00:12") << rawValue(language).toStdString();
  }
}

TEST(PlayerBarText, TheStripGetsPatternPlaceholderOrLevels) {
  PlayerBarSession session = loadedFile(10);
  // The three lists hold different values, so a range handed to the wrong field of the strip input
  // fails one of the comparisons.
  const PlayerBarHighlightRanges ranges{{{1, 2}}, {{3, 4}}, {{1.5, 2}}};
  WaveformStripInput input = playerWaveformInput(session, {0.4, 4}, std::nullopt, ranges);
  EXPECT_EQ(input.samples, waveformPlaceholderLevels());
  EXPECT_EQ(input.progress, 0.4);
  EXPECT_EQ(input.appliedHighlightRanges, ranges.applied);
  EXPECT_EQ(input.selectedHighlightRanges, ranges.selected);
  EXPECT_EQ(input.selectedAppliedHighlightRanges, ranges.selectedApplied);
  EXPECT_EQ(input.duration, 10);
  EXPECT_EQ(input.barWidth, 3);
  EXPECT_EQ(input.spacing, 2);

  session.playbackWaveformSamples = {0.2, 0.9};
  // With both a playback position of 0.4 and a scrub at 0.75, the scrub wins, so the strip follows
  // the pointer during a drag. Real samples now replace the placeholder.
  input = playerWaveformInput(session, {0.4, 4}, 0.75, ranges);
  EXPECT_EQ(input.samples, session.playbackWaveformSamples);
  EXPECT_EQ(input.progress, 0.75);

  session.isStreamingPlaybackActive = true;
  // Streaming takes precedence over both: the session still has samples and a scrub is still
  // passed, yet the strip gets the streaming levels and a progress of 0.
  input = playerWaveformInput(session, {0.4, 4}, 0.75, ranges);
  EXPECT_EQ(input.samples, playerStreamingLevels());
  EXPECT_EQ(playerStreamingLevels().size(), 16);
  EXPECT_EQ(input.progress, 0);
  EXPECT_TRUE(input.isStreaming);
}

class PlayerBarTest : public testing::Test {
 protected:
  // The bar keeps callbacks into recorder_, so recorder_ must be declared before bar_: it is built
  // first and destroyed last.
  PlayerBarTest() : bar_(recorder_.actions()) {
    bar_.resize(1100, 64);
    bar_.show();
    core::test::drainEvents();
  }

  // A progress panel of its own showing `session`, its waveform panel exactly `width` wide.
  WaveformPanel& panelOfWidth(int width) {
    // The panel is a separate widget that copies the bar's session and the stored position at this
    // moment. Set both before calling; later changes to bar_ do not reach it. A second call
    // destroys the earlier panel, so references to it end there. Its seeks go to the same recorder
    // as the bar's.
    panel_ = std::make_unique<PlayerBarProgressPanel>(recorder_.actions());
    panel_->setSession(bar_.session());
    panel_->setPosition(position_);
    const QWidget* time = panel_->findChild<QWidget*>(QStringLiteral("player.time"));
    EXPECT_GE(time->width(), 88);
    // The total width is the waveform's, a gap of 14 and the time label's. With a label 88 wide, a
    // waveform of 200 needs a panel of 302. Exact widths let tests turn x into a fraction, such as
    // 100 of 200 into 0.5.
    panel_->resize(width + 14 + time->width(), 42);
    panel_->show();
    core::test::drainEvents();
    EXPECT_EQ(panel_->waveformPanel().width(), width);
    return panel_->waveformPanel();
  }

  void setPosition(PlayerBarPosition position) {
    // The value is kept because panelOfWidth() passes it on. A test that calls bar_.setPosition()
    // directly leaves the separate panel at the default position.
    position_ = position;
    bar_.setPosition(position);
  }

  Recorder recorder_;
  PlayerBarView bar_;
  PlayerBarPosition position_;
  std::unique_ptr<PlayerBarProgressPanel> panel_;
};

TEST_F(PlayerBarTest, NothingLoadedShowsTheIdlePlayer) {
  EXPECT_EQ(bar_.titleText(), localizedString("player.status.no_audio_loaded"));
  EXPECT_FALSE(bar_.transport().isEnabled());
  EXPECT_EQ(bar_.transport().symbolName(), "play.fill");
  EXPECT_EQ(bar_.transport().accessibleName(), localizedString("speech.action.play"));
  EXPECT_EQ(bar_.transport().objectName(), "player.playPause");
  EXPECT_EQ(bar_.progressPanel().timeText(), "00:00 / 00:00");
  const WaveformDrawing drawing = bar_.progressPanel().waveformPanel().strip().drawing();
  ASSERT_FALSE(drawing.bars.isEmpty());
  // Equal heights across the strip show the idle pattern, which must not look like the waveform of
  // a recording.
  for (const WaveformBar& bar : drawing.bars) {
    EXPECT_DOUBLE_EQ(bar.rect.height(), drawing.bars.front().rect.height());
  }
  WaveformPanel& panel = panelOfWidth(200);
  // The press lands in the middle of the panel, where a loaded file would seek to 0.5. With
  // nothing loaded it must send nothing.
  press(panel, {100, 21});
  release(panel, {100, 21});
  EXPECT_TRUE(recorder_.seeks.isEmpty());
}

// The title stays on its one line: cut or not, hovering it shows no tooltip.
TEST_F(PlayerBarTest, ALongTitleElidesInItsFixedColumnAndOffersNoTooltip) {
  auto* title = bar_.findChild<ElidingLabel*>(QStringLiteral("player.title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->width(), 142);
  EXPECT_EQ(title->font().pixelSize(), 14);
  PlayerBarSession session = bar_.session();
  session.playerTitle = QStringLiteral("take 7");
  bar_.setSession(session);
  EXPECT_FALSE(title->isElided());
  EXPECT_TRUE(test::hoverToolTip(*title).isEmpty());

  session.playerTitle = QStringLiteral("Harbour at dawn, chapter three of five");
  bar_.setSession(session);
  EXPECT_EQ(title->width(), 142);
  // Two cuts follow one another. The title has 38 characters and is first limited to 36, which is
  // what text() returns; the label then elides that to its 142 points, which is what shownText()
  // returns.
  EXPECT_EQ(title->text(), session.playerTitle.left(36));
  EXPECT_TRUE(title->isElided());
  EXPECT_TRUE(title->shownText().endsWith(QStringLiteral("…")));
  EXPECT_TRUE(test::hoverToolTip(*title).isEmpty());
}

TEST_F(PlayerBarTest, APlayingFileShowsItsTitleClockAndPause) {
  PlayerBarSession session = loadedFile(3725.9);
  session.playbackState = State::playing;
  session.playbackWaveformSamples = {0.3, 0.8, 0.5};
  bar_.setSession(session);
  bar_.setPosition({61.2 / 3725.9, 61.2});
  EXPECT_EQ(bar_.titleText(), "take 7");
  EXPECT_EQ(bar_.progressPanel().timeText(), "01:01 / 62:05");
  EXPECT_TRUE(bar_.transport().isEnabled());
  EXPECT_EQ(bar_.transport().symbolName(), "pause.fill");
  EXPECT_EQ(bar_.transport().accessibleName(), localizedString("speech.action.pause"));
  // The recorder does not change the session, so the bar still shows pause after this click. The
  // loop below has to set each new state itself.
  bar_.transport().click();
  EXPECT_EQ(recorder_.pauses, 1);
  EXPECT_EQ(recorder_.plays, 0);

  // Ready and failed players both offer play; a click retries.
  for (const State state : {State::ready, State::failed, State::idle}) {
    session.playbackState = state;
    bar_.setSession(session);
    EXPECT_EQ(bar_.transport().symbolName(), "play.fill");
    // A loaded file keeps the button usable even in the idle state, unlike a bar with nothing
    // loaded. Three clicks give three plays, and the single pause is the one from the click
    // before.
    bar_.transport().click();
  }
  EXPECT_EQ(recorder_.plays, 3);
  EXPECT_EQ(recorder_.pauses, 1);
}

TEST_F(PlayerBarTest, AStreamShowsALiveClockAndTakesNoScrub) {
  PlayerBarSession session;
  session.source = Source::speechGeneration;
  session.playbackState = State::playing;
  session.isStreamingPlaybackActive = true;
  bar_.setSession(session);
  setPosition({0.2, 12.7});
  EXPECT_EQ(bar_.progressPanel().timeText(), "Live 00:12");
  EXPECT_EQ(bar_.titleText(), localizedString("speech.generation.generated_speech"));
  const WaveformStrip& strip = bar_.progressPanel().waveformPanel().strip();
  EXPECT_EQ(strip.input().samples, playerStreamingLevels());
  // A stream has no known end to measure against, so the strip draws no playhead even though the
  // position carries a fraction of 0.2.
  EXPECT_FALSE(strip.drawing().playheadX.has_value());
  WaveformPanel& panel = panelOfWidth(200);
  press(panel, {100, 21});
  drag(panel, {150, 21});
  release(panel, {150, 21});
  EXPECT_TRUE(recorder_.seeks.isEmpty());
}

TEST_F(PlayerBarTest, AClickHalfwaySendsOneSeekAndForgetsTheScrubAtTheEnd) {
  bar_.setSession(loadedFile(20));
  setPosition({0.1, 2});
  WaveformPanel& panel = panelOfWidth(200);
  // The seek goes out at the press, at 100 / 200 = 0.5. Releasing at the same place must not send
  // it again.
  press(panel, {100, 21});
  EXPECT_EQ(recorder_.seeks, (QList<double>{0.5}));
  EXPECT_EQ(panel_->scrubbingProgress(), 0.5);
  EXPECT_EQ(panel.strip().input().progress, 0.5);
  release(panel, {100, 21});
  EXPECT_EQ(recorder_.seeks, (QList<double>{0.5}));
  EXPECT_FALSE(panel_->scrubbingProgress().has_value());
  // Once the scrub is gone the strip shows the playback position again. That is still 0.1, because
  // the recorder took the seek without moving playback.
  EXPECT_EQ(panel.strip().input().progress, 0.1);
}

TEST_F(PlayerBarTest, AScrubCutShortByAStreamIsForgotten) {
  bar_.setSession(loadedFile(20));
  setPosition({0.1, 2});
  WaveformPanel& panel = panelOfWidth(200);
  press(panel, {150, 21});
  EXPECT_EQ(panel_->scrubbingProgress(), 0.75);
  PlayerBarSession streaming = loadedFile(20);
  streaming.isStreamingPlaybackActive = true;
  // The stream starts while the button is still down. The scrub must be dropped here or at the
  // release, or it would come back at 0.75 when a file is loaded again and hide the true position
  // of 0.1.
  panel_->setSession(streaming);
  release(panel, {150, 21});
  panel_->setSession(loadedFile(20));
  EXPECT_FALSE(panel_->scrubbingProgress().has_value());
  EXPECT_EQ(panel.strip().input().progress, 0.1);
  EXPECT_EQ(recorder_.seeks, (QList<double>{0.75}));
}

TEST_F(PlayerBarTest, ADragSeeksOnEveryChangeAndClampsAtTheEnds) {
  bar_.setSession(loadedFile(20));
  WaveformPanel& panel = panelOfWidth(200);
  // Dividing x by the width of 200 gives 0, 0.25, 1.3 and -0.15, and the last two clamp to 1 and
  // 0. The release repeats the final value and adds no fifth seek.
  press(panel, {0, 21});
  drag(panel, {50, 21});
  drag(panel, {260, 21});
  drag(panel, {-30, 21});
  release(panel, {-30, 21});
  EXPECT_EQ(recorder_.seeks, (QList<double>{0, 0.25, 1, 0}));
  // Moves without a press report nothing.
  drag(panel, {80, 21});
  EXPECT_EQ(recorder_.seeks.size(), 4);
  // The rounded panel is the hit shape: a press in a cut corner starts no scrub.
  for (const QPoint corner : {QPoint(1, 1), QPoint(199, 41)}) {
    press(panel, corner);
    release(panel, corner);
  }
  EXPECT_EQ(recorder_.seeks.size(), 4);
}

TEST_F(PlayerBarTest, TheVolumeSliderWritesThroughTheViewModel) {
  PlayerBarSession session = loadedFile(20);
  session.playbackVolume = 0.6;
  bar_.setSession(session);
  EXPECT_EQ(bar_.volumeSlider().value(), 600);
  // Showing the session's volume must not report it back as a change made by the user; otherwise
  // each session update would write to the view model. The slider counts in thousandths, so 0.6 is
  // 600 and 250 is 0.25.
  EXPECT_TRUE(recorder_.volumes.isEmpty());
  bar_.volumeSlider().setValue(250);
  EXPECT_EQ(recorder_.volumes, (QList<double>{0.25}));
  EXPECT_EQ(bar_.volumeSlider().width(), 52);
}

TEST_F(PlayerBarTest, HighlightRangesReachTheStrip) {
  bar_.setSession(loadedFile(10));
  // The range runs from 8 to 12 seconds in a file of 10, so its band has to stop at the strip's
  // right edge and not run beyond it.
  bar_.setHighlightRanges({{{8, 12}}, {}, {}});
  const WaveformStrip& strip = bar_.progressPanel().waveformPanel().strip();
  const WaveformDrawing drawing = strip.drawing();
  ASSERT_EQ(drawing.bands.size(), 1);
  EXPECT_EQ(drawing.bands[0].kind, WaveformBandKind::applied);
  EXPECT_DOUBLE_EQ(drawing.bands[0].rect.right(), strip.width());
}

// Counts the paint events of the widgets it watches.
class PaintCounter final : public QObject {
 public:
  void watch(QWidget& widget) {
    widget.installEventFilter(this);
    counts_[&widget] = 0;
  }
  // A widget that was not watched reads as 0, the same as one that did not paint. Call watch()
  // first, or a check for zero proves nothing.
  int count(const QWidget& widget) const { return counts_.value(&widget); }
  void reset() {
    for (auto it = counts_.begin(); it != counts_.end(); ++it) it.value() = 0;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The cast holds because watch() is the one place that installs this filter, and it accepts
    // widgets only.
    if (event->type() == QEvent::Paint) ++counts_[static_cast<QWidget*>(watched)];
    // Returning false passes the event on, so the watched widget still paints as usual and is
    // merely counted.
    return false;
  }

 private:
  QHash<const QWidget*, int> counts_;
};

// The bar in a window as the workbench holds it, with room below for the shadow.
class PlayerBarShadowTest : public testing::Test {
 protected:
  PlayerBarShadowTest() {
    auto* column = new QVBoxLayout(&backdrop_);
    // The margins leave the bar 1120 - 32 = 1088 by 100 - 36 = 64 in the window set up below. The
    // larger bottom margin gives the shadow space to fall into.
    column->setContentsMargins(16, 12, 16, 24);
    // The backdrop is the parent and deletes the bar, so bar_ is a plain pointer that must not be
    // deleted here.
    bar_ = new PlayerBarView(PlayerBarActions{}, &backdrop_);
    column->addWidget(bar_);
    bar_->setSession(loadedFile(600));
    bar_->setPosition({0.1, 60});
    backdrop_.resize(1120, 100);
    backdrop_.show();
    core::test::drainEvents();
  }

  AppShellBackdrop backdrop_;
  PlayerBarView* bar_;
};

TEST_F(PlayerBarShadowTest, OnlyThePanelBehindTheContentCastsTheShadow) {
  // A graphics effect renders its widget together with the children, so an effect on the bar or on
  // anything in it would bring extra painting with each position tick. The effect therefore
  // belongs on a sibling that has no children.
  EXPECT_EQ(bar_->graphicsEffect(), nullptr);
  for (const QWidget* child : bar_->findChildren<QWidget*>()) {
    EXPECT_EQ(child->graphicsEffect(), nullptr) << child->metaObject()->className() << " "
                                                << child->objectName().toStdString();
  }
  const PanelSurfaceBacking& surface = bar_->surface();
  EXPECT_EQ(surface.parentWidget(), &backdrop_);
  EXPECT_TRUE(surface.findChildren<QWidget*>().isEmpty());
  EXPECT_TRUE(surface.isVisible());
  EXPECT_EQ(surface.geometry(), bar_->geometry());
  // Qt stacks sibling widgets in the order of the parent's child list, so the lower index is the
  // one underneath.
  const QList<QObject*>& siblings = backdrop_.children();
  EXPECT_LT(siblings.indexOf(&surface), siblings.indexOf(bar_));  // painted first, under the bar
  const auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(surface.graphicsEffect());
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->color(), tones::shadow(AppearanceContext::shared().scheme()));
  EXPECT_EQ(shadow->blurRadius(), 20);
  EXPECT_EQ(shadow->offset(), QPointF(0, 12));

  // The backing keeps to the bar.
  backdrop_.resize(900, 120);
  core::test::drainEvents();
  EXPECT_EQ(surface.geometry(), bar_->geometry());
  bar_->hide();
  EXPECT_FALSE(surface.isVisible());
  bar_->show();
  EXPECT_TRUE(surface.isVisible());
}

// A backing drawn from a panel style reaches over the room of its shadow around the panel, draws
// the shadow there itself (no live effect), and keeps to the panel's place and visibility.
TEST(PanelSurfaceBackingTest, AStylesBackingDrawsItsShadowAroundThePanelItFollows) {
  QWidget host;
  host.resize(400, 300);
  auto* panel = new AppShellPanel(PanelStyle{20, std::nullopt, 0.08, 0, 0, 0}, &host);
  panel->setGeometry(60, 50, 240, 140);
  // The backing receives the panel alone and a function that returns the style. It places itself
  // in the panel's parent and, though created later, below the panel, as the checks on parent and
  // child order show.
  auto* backing = new PanelSurfaceBacking(*panel, [] {
    return PanelStyle{20, std::nullopt, 0.08, 0.3, 16, 8};
  });
  host.show();
  core::test::drainEvents();
  const QMargins room = backing->shadowMargins();
  EXPECT_GT(room.bottom(), room.top());
  EXPECT_GT(room.left(), 16);
  EXPECT_EQ(backing->parentWidget(), &host);
  // The backing is larger than the panel by the shadow's room on each side, so the panel's top
  // left corner lies at (room.left(), room.top()) in the backing's own coordinates.
  EXPECT_EQ(backing->geometry(), panel->geometry().marginsAdded(room));
  EXPECT_EQ(backing->graphicsEffect(), nullptr);
  const QList<QObject*>& siblings = host.children();
  EXPECT_LT(siblings.indexOf(backing), siblings.indexOf(panel));
  QImage picture(backing->size(), QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  // Leaving out the window background flag keeps untouched pixels transparent, so any alpha found
  // comes from the backing's own drawing. The sample below is taken 6 points under the panel's
  // edge, at y = room.top() + 140 + 6.
  backing->render(&picture, {}, {}, QWidget::DrawChildren);
  // Under the panel's bottom edge, in the middle: the shadow.
  EXPECT_GT(picture.pixelColor(backing->width() / 2, room.top() + panel->height() + 6).alpha(), 0);
  // Moving, hiding and showing are checked without draining events, so the backing has to follow
  // within the same call.
  panel->move(20, 30);
  EXPECT_EQ(backing->geometry(), panel->geometry().marginsAdded(room));
  panel->hide();
  EXPECT_FALSE(backing->isVisible());
  panel->show();
  EXPECT_TRUE(backing->isVisible());
}

TEST_F(PlayerBarShadowTest, APositionTickRepaintsTheProgressPanelAlone) {
  PaintCounter counter;
  QWidget* progress = &bar_->progressPanel();
  QWidget* strip = &bar_->progressPanel().waveformPanel().strip();
  QList<QWidget*> others;
  for (QWidget* child : bar_->findChildren<QWidget*>()) {
    // The progress panel and what it contains are expected to repaint and are left out; the rest
    // of the bar must stay still.
    if (child != progress && !progress->isAncestorOf(child)) others.push_back(child);
  }
  // Without this minimum the zero counts at the end could pass on an empty or shortened list.
  ASSERT_GE(others.size(), 6);  // artwork, title, transport, two speakers, slider
  for (QWidget* widget : others) counter.watch(*widget);
  counter.watch(*strip);
  // Paints still pending from showing the window are delivered first and then cleared by reset(),
  // so they are not blamed on a tick.
  core::test::drainEvents();
  counter.reset();
  for (int tick = 1; tick <= 5; ++tick) {
    // Both values move together: 30 seconds of 600 is a step of 0.05, so the fifth tick stands at
    // 0.35 and 210 seconds.
    bar_->setPosition({0.1 + tick * 0.05, 60 + tick * 30.0});
    // Waiting for the strip after each tick keeps Qt from merging several updates into one paint.
    // It also shows that a paint pass really ran, so the zero counts for the other widgets mean
    // something.
    ASSERT_TRUE(core::test::spinUntil([&] { return counter.count(*strip) >= tick; }));
  }
  for (const QWidget* widget : others) {
    EXPECT_EQ(counter.count(*widget), 0) << widget->metaObject()->className() << " "
                                         << widget->objectName().toStdString();
  }
}

TEST(PlayerBarBinding, TheBarFollowsTheViewModelsPlaybackModels) {
  test::UiFixture fixture;
  core::AppViewModel& viewModel = fixture.viewModel();
  PlayerBarView bar(viewModel);
  EXPECT_EQ(bar.progressPanel().timeText(), "00:00 / 00:00");
  // The bar is not told about these changes directly. It listens to the session and display
  // models, and the text is checked without draining events, so the updates must arrive within the
  // setter calls.
  viewModel.playbackSession().setCurrentPlaybackDuration(3725.9);
  viewModel.playbackDisplay().setCurrentTime(61.2);
  viewModel.playbackDisplay().setProgress(61.2 / 3725.9);
  EXPECT_EQ(bar.progressPanel().timeText(), "01:01 / 62:05");
  viewModel.playbackSession().setStreamingPlaybackActive(true);
  viewModel.playbackDisplay().setCurrentTime(12.7);
  EXPECT_EQ(bar.progressPanel().timeText(), "Live 00:12");

  auto state = viewModel.state();
  core::SpeechResult speech(
      {}, {}, {}, {}, {}, {},
      core::ArtifactSnapshot{QStringLiteral("art_abc"), {}, {}, {}, {}, {}, {}}, {});
  // state() is taken into a local copy, changed there and handed back with setState(), which is
  // what makes the bar refresh. With no title, source or path set, the title falls through to the
  // last speech's artifact id.
  state.lastSpeech = speech;
  viewModel.setState(state);
  EXPECT_EQ(bar.titleText(), "art_abc");
}

}  // namespace
}  // namespace ondara::app
