#include <gtest/gtest.h>

#include <QAccessible>
#include <QCursor>
#include <QEnterEvent>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdlib>

#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/brand.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/scroll_chrome.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/workspace_page.hpp"
#include "support/event_wait.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"
#include "support/unknown_symbols.hpp"

namespace ondara::app {
namespace {

constexpr ColorScheme kLight = ColorScheme::light;
constexpr ColorScheme kDark = ColorScheme::dark;

TEST(Theme, PalettesKeepTheMainColourAndChangeOnlyOpacities) {
  for (const AppTheme theme : allAppThemes()) {
    const AppThemePalette p = palette(theme);
    EXPECT_EQ(p.accent, p.accentSolid);
    EXPECT_EQ(p.accentSoft.rgb(), p.accent.rgb());
    EXPECT_NEAR(p.accentSoft.alphaF(), 0.16, 0.005);
    EXPECT_EQ(p.accentGlow.rgb(), p.accent.rgb());
    EXPECT_NEAR(p.accentGlow.alphaF(), 0.9, 0.005);
    EXPECT_EQ(appThemeFromRawValue(rawValue(theme)), theme);
  }
  EXPECT_EQ(palette(AppTheme::ocean).accentDeep, QColor::fromRgbF(0.10, 0.38, 0.82));
  EXPECT_EQ(palette(AppTheme::roseGold).accentShadow, QColor::fromRgbF(0.42, 0.16, 0.22));
  EXPECT_EQ(localizedName(AppTheme::roseGold), "Rose Gold");
  EXPECT_EQ(localizedName(AppTheme::coral), "Coral");
}

TEST(Theme, UnknownStoredValuesGiveCoralAndDark) {
  EXPECT_FALSE(appThemeFromRawValue("Coral").has_value());
  EXPECT_EQ(appThemeFromRaw("klingon"), AppTheme::coral);
  EXPECT_EQ(appAppearanceModeFromRaw(""), AppAppearanceMode::dark);
  EXPECT_EQ(appAppearanceModeFromRawValue("system"), AppAppearanceMode::system);
  EXPECT_EQ(colorScheme(AppAppearanceMode::light), kLight);
  EXPECT_EQ(colorScheme(AppAppearanceMode::dark), kDark);
}

TEST(Surfaces, TonesFollowTheScheme) {
  EXPECT_EQ(tones::strongText(kLight), withOpacity(Qt::black, 0.86));
  EXPECT_EQ(tones::strongText(kDark), withOpacity(Qt::white, 0.96));
  EXPECT_EQ(tones::shadow(kLight), withOpacity(Qt::black, 0.10));
  EXPECT_EQ(tones::shadow(kDark), withOpacity(Qt::black, 0.34));
  EXPECT_EQ(backdropColor(kLight), QColor(238, 242, 247));
  EXPECT_EQ(backdropColor(kDark), QColor(15, 23, 34));
  EXPECT_EQ(panelHighlightColor(kLight), withOpacity(Qt::white, 0.46));
  EXPECT_EQ(AppModalCard::cardFill(kDark), QColor(30, 36, 46));
}

TEST(Surfaces, PanelOutlineIsTheHairlineScaledAndTheShadowDefaultsToTheTone) {
  PanelStyle style{.cornerRadius = 12,
                   .fill = std::nullopt,
                   .strokeOpacity = 0.2,
                   .shadowOpacity = std::nullopt,
                   .shadowRadius = 0,
                   .shadowYOffset = 0};
  EXPECT_EQ(panelColors(style, kDark).stroke, tones::hairline(kDark));
  style.strokeOpacity = 0.04;
  EXPECT_EQ(panelColors(style, kDark).stroke, withOpacity(tones::hairline(kDark), 0.5));
  style.strokeOpacity = 0;
  EXPECT_EQ(panelColors(style, kLight).stroke.alpha(), 0);
  EXPECT_EQ(panelColors(style, kLight).shadow, withOpacity(Qt::black, 0.10));
  EXPECT_EQ(panelColors(style, kLight).fill, withOpacity(Qt::white, 0.62));
  style.shadowOpacity = 0;
  style.fill = QColor(Qt::red);
  EXPECT_EQ(panelColors(style, kDark).shadow.alpha(), 0);
  EXPECT_EQ(panelColors(style, kDark).fill, QColor(Qt::red));
}

// Continuous corners: the rectangle's bounds, symmetric about both axes, a capsule once the
// radius reaches half the shorter side, and a corner that leaves its edges earlier than a
// circular arc of the same radius.
TEST(Surfaces, ContinuousCornersKeepTheBoundsAndTurnIntoACapsule) {
  const QRectF rect(10, 20, 100, 60);
  const QPainterPath path = continuousRoundedRect(rect, 12);
  EXPECT_NEAR(path.boundingRect().left(), rect.left(), 1e-9);
  EXPECT_NEAR(path.boundingRect().top(), rect.top(), 1e-9);
  EXPECT_NEAR(path.boundingRect().right(), rect.right(), 1e-9);
  EXPECT_NEAR(path.boundingRect().bottom(), rect.bottom(), 1e-9);
  for (double x = 10.25; x < 110; x += 1.5) {
    for (double y = 20.25; y < 80; y += 1.5) {
      const bool inside = path.contains(QPointF(x, y));
      EXPECT_EQ(inside, path.contains(QPointF(120 - x, y))) << x << "," << y;
      EXPECT_EQ(inside, path.contains(QPointF(x, 100 - y))) << x << "," << y;
    }
  }
  QPainterPath circular;
  circular.addRoundedRect(rect, 12, 12);
  // Just below the top edge 11.5 in from the corner: inside a circular corner (its arc has
  // barely begun), outside a continuous one (its curve leaves the edge 1.6 × 12 in).
  const QPointF nearEdge(10 + 11.5, 20 + 0.1);
  EXPECT_TRUE(circular.contains(nearEdge));
  EXPECT_FALSE(path.contains(nearEdge));
  // Both take the point on the diagonal where the arc of radius 12 passes.
  EXPECT_TRUE(path.contains(QPointF(10 + 12 - 12 * 0.69, 20 + 12 - 12 * 0.69)));
  EXPECT_FALSE(path.contains(QPointF(10 + 12 - 12 * 0.73, 20 + 12 - 12 * 0.73)));

  for (const double radius : {30.0, 45.0}) {
    QPainterPath capsule;
    capsule.addRoundedRect(rect, 30, 30);
    const QPainterPath shape = continuousRoundedRect(rect, radius);
    for (double x = 10.25; x < 110; x += 0.5) {
      for (const double y : {20.3, 24.0, 30.0, 50.0}) {
        EXPECT_EQ(shape.contains(QPointF(x, y)), capsule.contains(QPointF(x, y)))
            << radius << ": " << x << "," << y;
      }
    }
  }
  // Between the two, the corners stay inside the rectangle and the sides still meet.
  const QPainterPath tight = continuousRoundedRect(rect, 25);
  EXPECT_NEAR(tight.boundingRect().width(), 100, 1e-9);
  EXPECT_TRUE(tight.contains(QPointF(60, 50)));
  EXPECT_TRUE(continuousRoundedRect(QRectF(), 8).isEmpty());
}

TEST(Hover, AtRestNothingShowsAndActiveShowsTheStyle) {
  const HoverEffectStyle style = modalControlHover(10);
  const HoverAppearance rest = hoverAppearance(style, kDark, 0);
  EXPECT_EQ(rest.fill.alpha(), 0);
  EXPECT_EQ(rest.border.alpha(), 0);
  EXPECT_EQ(rest.shadowRadius, 0);
  EXPECT_EQ(rest.scale, 1.0);
  const HoverAppearance active = hoverAppearance(style, kDark, 1);
  EXPECT_EQ(active.fill, withOpacity(Qt::white, 0.035));
  EXPECT_EQ(active.border, withOpacity(tones::strongText(kDark), 0.1));
  EXPECT_EQ(active.shadowRadius, 10);
  EXPECT_EQ(active.shadowYOffset, 4);
  EXPECT_EQ(hoverAppearance(style, kLight, 1).fill, withOpacity(Qt::black, 0.035));
}

TEST(Hover, ADisabledWidgetDoesNotReact) {
  QWidget widget;
  widget.resize(80, 30);
  OndaraHoverEffect* effect = OndaraHoverEffect::apply(widget, modalControlHover(10));
  widget.setEnabled(false);
  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(&widget, &enter);
  // The highlight must not rise: an easing, had one started, would have moved by now.
  QTest::qWait(200);
  EXPECT_TRUE(effect->isHovered());
  EXPECT_EQ(effect->activeness(), 0);
}

// A picture of `window` on white.
QImage pictureOf(QWidget& window) {
  QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  window.render(&image, {}, {}, QWidget::DrawChildren);
  return image;
}

// A red 80 × 40 target at (40, 30) in a 160 × 110 window, for what the hover draws around it.
struct HoverStage {
  explicit HoverStage(const HoverEffectStyle& style) {
    window.resize(160, 110);
    target = new QWidget(&window);
    target->setGeometry(40, 30, 80, 40);
    target->setAutoFillBackground(true);
    QPalette red = target->palette();
    red.setColor(QPalette::Window, Qt::red);
    target->setPalette(red);
    effect = OndaraHoverEffect::apply(*target, style);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
  }
  void send(QEvent::Type type) {
    QEvent event(type);
    QCoreApplication::sendEvent(target, &event);
  }
  QWidget window;
  QWidget* target;
  OndaraHoverEffect* effect;
};

TEST(Hover, AnActiveTargetIsDrawnEnlargedAboutItsCentre) {
  const ScopedAnimations off(false);
  HoverStage stage({OndaraHoverShape::rounded(0), 0, 0, 1.25, 0});
  const QColor white(Qt::white);
  const QColor red(Qt::red);
  EXPECT_EQ(pictureOf(stage.window).pixelColor(36, 50), white);
  stage.send(QEvent::Enter);
  ASSERT_EQ(stage.effect->activeness(), 1.0);
  // 100 × 50 about the centre (80, 50): from x 30 to 130 and y 25 to 75.
  const QImage active = pictureOf(stage.window);
  EXPECT_EQ(active.pixelColor(32, 50), red);
  EXPECT_EQ(active.pixelColor(127, 50), red);
  EXPECT_EQ(active.pixelColor(80, 27), red);
  EXPECT_EQ(active.pixelColor(80, 72), red);
  EXPECT_EQ(active.pixelColor(27, 50), white);
  EXPECT_EQ(active.pixelColor(80, 78), white);
  stage.send(QEvent::Leave);
  EXPECT_EQ(pictureOf(stage.window).pixelColor(36, 50), white);
  EXPECT_EQ(stage.target->graphicsEffect(), nullptr) << "nothing is left on the target at rest";
}

TEST(Hover, TheShadowFallsBelowAnActiveTargetOnly) {
  const ScopedAnimations off(false);
  HoverStage stage({OndaraHoverShape::rounded(0), 0, 0, 1.0, 1.0});
  EXPECT_EQ(qRed(pictureOf(stage.window).pixel(80, 73)), 255);
  stage.send(QEvent::Enter);
  const QImage active = pictureOf(stage.window);
  // Offset 4 pt down: darker 3 pt below the target than 3 pt above it.
  EXPECT_LT(qRed(active.pixel(80, 73)), 240);
  EXPECT_LT(qRed(active.pixel(80, 73)), qRed(active.pixel(80, 26)) - 15);
  EXPECT_EQ(qRed(active.pixel(80, 5)), 255) << "nothing beyond the blur";
  EXPECT_EQ(active.pixelColor(80, 50), QColor(Qt::red)) << "the target itself is unchanged";

  // Without shadow or enlargement the hover sets no graphics effect at all.
  HoverStage flat({OndaraHoverShape::rounded(0), 0.035, 0.1, 1.0, 0});
  flat.send(QEvent::Enter);
  EXPECT_EQ(flat.effect->activeness(), 1.0);
  EXPECT_EQ(flat.target->graphicsEffect(), nullptr);
}

// A disabled button dimmed by its owner, as the Hermes install sheet does: the hover, easing out
// or starting again, never replaces the owner's effect.
TEST(Hover, TheOwnersGraphicsEffectStaysThroughTheHover) {
  const ScopedAnimations on(true);
  QWidget window;
  auto* button =
      new AppModalActionButton(QStringLiteral("a.title"), ModalActionRole::primary, {}, &window);
  button->resize(160, 40);
  QEvent enter(QEvent::Enter);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(button, &enter);
  finishAnimations(window);
  ASSERT_NE(button->graphicsEffect(), nullptr) << "the hover's shadow";

  button->setEnabled(false);
  auto* dim = new QGraphicsOpacityEffect(button);
  dim->setOpacity(0.55);
  button->setGraphicsEffect(dim);
  const QPointer<QGraphicsOpacityEffect> owned(dim);
  finishAnimations(window);
  ASSERT_TRUE(owned);
  EXPECT_EQ(button->graphicsEffect(), owned.data());
  EXPECT_DOUBLE_EQ(owned->opacity(), 0.55);

  // Enabled again under the pointer with the owner's effect still set.
  button->setEnabled(true);
  finishAnimations(window);
  QCoreApplication::sendEvent(button, &leave);
  finishAnimations(window);
  QCoreApplication::sendEvent(button, &enter);
  finishAnimations(window);
  ASSERT_TRUE(owned);
  EXPECT_EQ(button->graphicsEffect(), owned.data());
}

TEST(ModalControls, RoleColours) {
  const QColor accent = palette(AppTheme::forest).accent;
  const RoleColors primary = modalRoleColors(ModalActionRole::primary, kDark, accent);
  EXPECT_EQ(primary.text, QColor(Qt::white));
  EXPECT_EQ(primary.fill, accent);
  EXPECT_EQ(primary.outline, withOpacity(accent, 0.35));
  const RoleColors danger = modalRoleColors(ModalActionRole::danger, kDark, accent);
  EXPECT_NEAR(danger.fill.alphaF(), 0.12, 0.005);
  EXPECT_NEAR(danger.outline.alphaF(), 0.4, 0.005);
  EXPECT_NEAR(modalRoleColors(ModalActionRole::danger, kLight, accent).fill.alphaF(), 0.08, 0.005);
  const RoleColors secondary = modalRoleColors(ModalActionRole::secondary, kLight, accent);
  EXPECT_EQ(secondary.text, tones::strongText(kLight));
  EXPECT_EQ(secondary.fill, tones::hoverFill(kLight));
}

TEST(ModalControls, TitlesAreLookedUpAndClicksRunTheAction) {
  int runs = 0;
  AppModalActionButton known(QStringLiteral("app.name"), ModalActionRole::primary, [&] { ++runs; });
  AppModalPanelControl unknown(QStringLiteral("no.such.title"), [&] { ++runs; });
  EXPECT_EQ(known.text(), "Ondara");
  EXPECT_EQ(unknown.text(), "no.such.title");
  known.click();
  unknown.click();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(known.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  AppModalDismissControl dismiss([&] { ++runs; });
  EXPECT_EQ(dismiss.size(), QSize(36, 36));
  dismiss.click();
  EXPECT_EQ(runs, 3);
}

// The panel and close controls (radius 10) and the inline capsule (radius 8) take clicks inside
// their rounded rectangle only.
TEST(ModalControls, ThePanelAndCloseControlsTakeClicksInsideTheirRoundedShape) {
  int runs = 0;
  AppModalPanelControl panel(QStringLiteral("a.title"), [&] { ++runs; });
  panel.resize(panel.sizeHint());
  AppModalDismissControl dismiss([&] { ++runs; });
  InlineCapsuleActionButton::Options options;
  options.title = QStringLiteral("a.title");
  options.systemImage = QStringLiteral("waveform");
  InlineCapsuleActionButton capsule(options, [&] { ++runs; });
  capsule.resize(capsule.sizeHint());
  for (QAbstractButton* control :
       {static_cast<QAbstractButton*>(&panel), static_cast<QAbstractButton*>(&dismiss),
        static_cast<QAbstractButton*>(&capsule)}) {
    runs = 0;
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(runs, 0) << "the corner lies outside the rounded shape";
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
    EXPECT_EQ(runs, 1);
  }
}

// A disabled action button keeps its role colours; a caller that fades it sets the opacity.
TEST(ModalControls, ADisabledActionButtonKeepsItsLookUnlessTheCallerFadesIt) {
  AppModalActionButton button(QStringLiteral("a.title"), ModalActionRole::primary, {});
  button.resize(160, button.sizeHint().height());
  const auto fillAlpha = [&button] {
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    button.render(&image, {}, {}, QWidget::DrawChildren);
    return qAlpha(image.pixel(6, button.height() / 2));
  };
  EXPECT_EQ(fillAlpha(), 255);
  button.setEnabled(false);
  EXPECT_EQ(fillAlpha(), 255);
  button.setDisabledOpacity(0.55);
  EXPECT_NEAR(fillAlpha(), 0.55 * 255, 2);
  button.setEnabled(true);
  EXPECT_EQ(fillAlpha(), 255);
}

// However long its title, an action button keeps the width its row offers: narrower, the
// title is cut.
TEST(ModalControls, AnActionButtonTakesTheWidthOfferedWhateverItsTitle) {
  const QString longTitle =
      QStringLiteral("a.title.that.is.far.longer.than.the.row.that.holds.the.two.buttons");
  QWidget row;
  auto* layout = new QHBoxLayout(&row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* cancel = new AppModalActionButton(longTitle, ModalActionRole::secondary, {});
  auto* confirm = new AppModalActionButton(QStringLiteral("a.title"), ModalActionRole::primary, {});
  layout->addWidget(cancel);
  layout->addWidget(confirm);
  EXPECT_LT(row.minimumSizeHint().width(), 100);
  row.resize(212, row.sizeHint().height());
  layout->activate();
  EXPECT_EQ(cancel->width() + confirm->width(), 200);
  EXPECT_EQ(cancel->height(), cancel->sizeHint().height());
}

TEST(SmallControls, IndeterminateSegmentSweepsAcrossTheBar) {
  const auto at0 = indeterminateSegment(200, 4, 0.2, 1.0, 0.0);
  EXPECT_DOUBLE_EQ(at0.width, 40);
  EXPECT_DOUBLE_EQ(at0.leadingEdge, 40);
  EXPECT_DOUBLE_EQ(indeterminateSegment(20, 4, 0.2, 1.0, 0).width, 9.6);
  // 280 points per cycle: the leading edge passes the bar's end after 4/7 of it.
  EXPECT_NEAR(indeterminateSegment(200, 4, 0.2, 1.0, 4.0 / 7).leadingEdge, 200, 1e-9);
  EXPECT_NEAR(indeterminateSegment(200, 4, 0.2, 1.0, 10 + 4.0 / 7).leadingEdge, 200, 1e-6);
  EXPECT_NEAR(indeterminateSegment(200, 4, 0.34, 1.2, 0).leadingEdge, -0.01 * 200, 1e-9);
}

TEST(SmallControls, WaveformBarsStayBetweenTheirBoundsAndFreezeAtTimeZero) {
  EXPECT_NEAR(waveformBarHeight(0, 0, 12, 5.8), 7.8, 1e-9);
  for (int i = 0; i < 8; ++i) {
    const double h = waveformBarHeight(i, 123.4, 12, 5.8);
    EXPECT_GE(h, 0.42 * 12 - 1e-9);
    EXPECT_LE(h, 0.88 * 12 + 1e-9);
  }
  QWidget workspace;
  auto* glyph = new OndaraAnimatedWaveformGlyph({Qt::white, 14, 12, 4, 2, 2, 5.8}, &workspace);
  workspace.show();
  EXPECT_TRUE(glyph->isAnimating());
  setWorkspaceIsVisible(workspace, false);
  EXPECT_FALSE(glyph->isAnimating());
  EXPECT_FALSE(workspaceIsVisible(*glyph));
  setWorkspaceIsVisible(workspace, true);
  EXPECT_TRUE(glyph->isAnimating());
}

// The router tells a page whether its workspace is shown; the glyphs inside follow.
TEST(SmallControls, AWorkspacePageHandsItsVisibilityToItsGlyphs) {
  test::UiFixture fixture;
  WorkspacePage page(fixture.viewModel(), WorkspacePage::WithoutDraft{});
  auto* glyph = new OndaraAnimatedWaveformGlyph({Qt::white, 14, 12, 4, 2, 2, 5.8}, &page);
  page.show();
  EXPECT_TRUE(glyph->isAnimating());
  page.setWorkspaceIsVisible(false);
  EXPECT_FALSE(glyph->isAnimating());
  page.setWorkspaceIsVisible(true);
  EXPECT_TRUE(glyph->isAnimating());
}

TEST(SmallControls, CapsuleButtonOpacityAndPopover) {
  EXPECT_EQ(inlineCapsuleOpacity(false, true, false), 0.26);
  EXPECT_EQ(inlineCapsuleOpacity(true, false, false), 0.34);
  EXPECT_EQ(inlineCapsuleOpacity(true, true, false), 1.0);
  EXPECT_EQ(inlineCapsuleOpacity(false, false, true), 1.0);
  EXPECT_FALSE(inlineCapsulePopover("t", QString("title"), std::nullopt, QString("d"), false));
  const auto disabled = inlineCapsulePopover("app.name", std::nullopt, QString("tip"),
                                             QString("disabled tip"), false);
  ASSERT_TRUE(disabled);
  EXPECT_EQ(disabled->title, "Ondara");
  EXPECT_EQ(disabled->body, "disabled tip");
  EXPECT_EQ(inlineCapsulePopover("x", std::nullopt, QString("tip"), std::nullopt, false)->body,
            "tip");

  const auto options = [](bool enabled, bool loading) {
    InlineCapsuleActionButton::Options o;
    o.title = QStringLiteral("app.name");
    o.systemImage = QStringLiteral("waveform");
    o.isEnabled = enabled;
    o.isLoading = loading;
    return o;
  };
  int runs = 0;
  InlineCapsuleActionButton button(options(false, false), [&] { ++runs; });
  button.click();
  EXPECT_EQ(runs, 0);  // not enabled
  button.setOptions(options(true, true));
  button.click();
  EXPECT_EQ(runs, 0);  // loading
  button.setOptions(options(true, false));
  button.click();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(button.text(), "Ondara");
  // Disabled for readers and the keyboard while it may not run or runs already.
  EXPECT_TRUE(button.isEnabled());
  button.setOptions(options(true, true));
  EXPECT_FALSE(button.isEnabled());
  button.setOptions(options(false, false));
  EXPECT_FALSE(button.isEnabled());
}

// The information icon opens its popover on hover also while the button, or a container around
// it, is disabled; the popover follows the appearance while open.
TEST(SmallControls, CapsuleInfoIconHoversWhileDisabledAndItsPopoverFollowsTheAppearance) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  InlineCapsuleActionButton::Options options;
  options.title = QStringLiteral("app.name");
  options.systemImage = QStringLiteral("waveform");
  options.isEnabled = false;
  options.tooltipText = QStringLiteral("tip");
  options.disabledTooltipText = QStringLiteral("why not");
  QWidget window;
  window.resize(300, 80);
  auto* container = new QWidget(&window);
  container->setGeometry(0, 0, 300, 80);
  auto* button = new InlineCapsuleActionButton(
      options, [] {}, container);
  button->resize(button->sizeHint());
  button->move(10, 10);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_FALSE(button->isEnabled());
  const QPoint icon = button->mapTo(&window, button->tooltipIconHoverRect().center());
  const QPoint capsule = button->mapTo(&window, QPoint(12, button->height() / 2));
  const auto popoverShown = [&] { return button->popover() && button->popover()->isVisible(); };
  QTest::mouseMove(&window, capsule);
  QTest::mouseMove(&window, icon);
  EXPECT_TRUE(core::test::spinUntil(popoverShown));
  ASSERT_NE(button->popover(), nullptr);
  auto* title = button->popover()->findChild<QLabel*>(QStringLiteral("title"));
  auto* body = button->popover()->findChild<QLabel*>(QStringLiteral("body"));
  EXPECT_EQ(body->text(), "why not");
  // The title in the primary label colour, the body in the strong text tone.
  EXPECT_TRUE(title->styleSheet().contains(styleSheetColor(tones::ink(kLight, 0.85, 0.85))));
  EXPECT_TRUE(body->styleSheet().contains(styleSheetColor(tones::strongText(kLight))));
  {
    const test::StoredAppearance dark(AppAppearanceMode::dark);
    EXPECT_TRUE(title->styleSheet().contains(styleSheetColor(tones::ink(kDark, 0.85, 0.85))));
    EXPECT_TRUE(body->styleSheet().contains(styleSheetColor(tones::strongText(kDark))));
  }
  QTest::mouseMove(&window, capsule);
  EXPECT_TRUE(core::test::spinUntil([&] { return !popoverShown(); }));
  // Inside a disabled container.
  options.isEnabled = true;
  button->setOptions(options);
  container->setEnabled(false);
  QTest::mouseMove(&window, icon);
  EXPECT_TRUE(core::test::spinUntil(popoverShown));
  EXPECT_EQ(body->text(), "tip");
  QTest::mouseMove(&window, QPoint(290, 70));
  EXPECT_TRUE(core::test::spinUntil([&] { return !popoverShown(); }));
}

// The hover highlight eases in and out, and never shows while loading or not enabled.
TEST(SmallControls, CapsuleHighlightEasesWithTheHoverOfAnEnabledButton) {
  InlineCapsuleActionButton::Options options;
  options.title = QStringLiteral("app.name");
  options.systemImage = QStringLiteral("waveform");
  options.isLoading = true;
  InlineCapsuleActionButton button(options, [] {});
  button.show();
  QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
  QCoreApplication::sendEvent(&button, &enter);
  core::test::drainEvents();
  EXPECT_EQ(button.hoverProgress(), 0.0);  // loading
  options.isLoading = false;
  button.setOptions(options);
  EXPECT_LT(button.hoverProgress(), 1.0);  // eased, not at once
  EXPECT_TRUE(core::test::spinUntil([&] { return button.hoverProgress() == 1.0; }));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&button, &leave);
  EXPECT_TRUE(core::test::spinUntil([&] { return button.hoverProgress() == 0.0; }));
}

TEST(SmallControls, BadgeFollowsTheThemeUnlessTinted) {
  RuntimeInstallingStatusBadge themed(QStringLiteral("<b>Installing</b>"), std::nullopt, 80);
  EXPECT_EQ(themed.effectiveTint(), AppearanceContext::shared().themePalette().accent);
  RuntimeInstallingStatusBadge tinted(QStringLiteral("x"), QColor(Qt::green), 80);
  EXPECT_EQ(tinted.effectiveTint(), QColor(Qt::green));
  // Titles are shown as they are, never as markup.
  const auto labels = themed.findChildren<QLabel*>();
  const bool plain = std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
    return label->text() == "<b>Installing</b>" && label->textFormat() == Qt::PlainText;
  });
  EXPECT_TRUE(plain);
  std::unique_ptr<QLabel> tag(capsuleTagLabel("no.such.tag", Qt::red));
  EXPECT_EQ(tag->text(), "no.such.tag");
}

// The tag, the icon tile and the tip text take the inks of the appearance shown now, also
// after a change.
TEST(SmallControls, TagTileAndTipTextFollowTheAppearance) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  std::unique_ptr<QLabel> tag(capsuleTagLabel("a.tag", Qt::red));
  std::unique_ptr<QLabel> tile(iconTile(QStringLiteral("cpu")));
  QLabel tip(QStringLiteral("A tip."));
  applyTipTextStyle(tip);
  tag->adjustSize();
  // The grey a surface of the adaptive ink at `opacity` leaves on a white or black ground.
  const auto painted = [](QWidget& widget, QPoint at, QColor ground) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(ground);
    widget.render(&image, {}, {}, QWidget::RenderFlags());
    return image.pixelColor(at).red();
  };
  const auto over = [](QColor ground, ColorScheme scheme, double opacity) {
    const double ink = adaptiveForegroundColor(scheme).redF();
    return qRound(255 * (ground.redF() * (1 - opacity) + ink * opacity));
  };
  const QPoint tagFill(3, tag->height() / 2);
  const QPoint tileFill(4, 15);
  const QPoint tileOutline(0, 15);
  EXPECT_NEAR(painted(*tag, tagFill, Qt::white), over(Qt::white, kLight, 0.05), 1);
  EXPECT_NEAR(painted(*tile, tileFill, Qt::white), over(Qt::white, kLight, 0.03), 1);
  EXPECT_LT(painted(*tile, tileOutline, Qt::white), painted(*tile, tileFill, Qt::white));
  EXPECT_TRUE(tag->styleSheet().contains(styleSheetColor(QColor(Qt::red))));
  EXPECT_TRUE(tip.styleSheet().contains(styleSheetColor(tones::strongText(kLight))));
  const test::StoredAppearance dark(AppAppearanceMode::dark);
  EXPECT_NEAR(painted(*tag, tagFill, Qt::black), over(Qt::black, kDark, 0.05), 1);
  EXPECT_NEAR(painted(*tile, tileFill, Qt::black), over(Qt::black, kDark, 0.03), 1);
  EXPECT_TRUE(tip.styleSheet().contains(styleSheetColor(tones::strongText(kDark))));
  // The corners are cut: nothing is painted at the very corner.
  EXPECT_EQ(painted(*tile, QPoint(0, 0), Qt::black), 0);
}

// The badge is one element named with its title; its symbol, title and bar are skipped. A long
// title stays on one line and does not widen the badge.
TEST(SmallControls, BadgeIsOneAccessibleElementAndItsTitleStaysOnOneLine) {
  const QString title = QStringLiteral("Installing the speech runtime and its dependencies");
  RuntimeInstallingStatusBadge badge(title, std::nullopt, 80);
  const int titleWidth = QFontMetrics(kitFont(badge.font(), 11)).horizontalAdvance(title);
  EXPECT_LT(badge.minimumSizeHint().width(), titleWidth);
  badge.resize(160, badge.sizeHint().height());
  badge.show();
  core::test::drainEvents();
  QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&badge);
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->text(QAccessible::Name), title);
  for (auto* child : badge.findChildren<QWidget*>()) {
    QAccessibleInterface* part = QAccessible::queryAccessibleInterface(child);
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(part->state().invisible) << child->metaObject()->className();
    EXPECT_TRUE(part->text(QAccessible::Name).isEmpty()) << child->metaObject()->className();
    EXPECT_EQ(part->role(), QAccessible::NoRole) << child->metaObject()->className();
  }
  auto* label = badge.findChild<ElidingLabel*>();
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->isElided());
  // The bar starts at the title's leading edge, however much wider the title is.
  auto* bar = badge.findChild<IndeterminateLinearBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->width(), 80);
  EXPECT_GT(label->width(), bar->width());
  EXPECT_EQ(bar->x(), label->x());
}

TEST(Resources, BundledArtworkAndTablesAreEmbedded) {
  EXPECT_TRUE(QFile::exists(appResourceBundle() + "AgentSkills/ondara/SKILL.md"));
  EXPECT_FALSE(ondaraAppIcon().isNull());
  EXPECT_FALSE(ondaraMenuBarMark(Qt::white).pixmap(18, 18).isNull());
  EXPECT_FALSE(symbolPixmap("xmark", 14, Qt::red, QFont::Normal).isNull());
  EXPECT_FALSE(symbolIcon("exclamationmark.triangle.fill", QFont::Normal).isNull());
  {
    const test::ExpectedUnknownSymbols unknown;
    EXPECT_TRUE(symbolIcon("no.such.symbol", QFont::Normal).isNull());
  }
  EXPECT_EQ(symbolThemeName("gearshape"), "preferences-system");
  // The OmniVoice table: a header line, then the engine's rows unchanged.
  QFile table(appResourceBundle() + "OmniVoice/lang_id_name_map.tsv");
  ASSERT_TRUE(table.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = table.readAll().split('\n');
  ASSERT_GT(lines.size(), 10);
  EXPECT_TRUE(lines[0].startsWith("language_id\t"));
  QFile engine(QStringLiteral(ONDARA_SOURCE_DIR "/engine/assets/omnivoice/lang_id_name_map.tsv"));
  ASSERT_TRUE(engine.open(QIODevice::ReadOnly));
  EXPECT_EQ(engine.readLine(), lines[1] + '\n');
}

TEST(Brand, IconsFitTheirFrameKeepingTheAspectRatio) {
  EXPECT_EQ(aspectFitRect({256, 256}, {0, 0, 72, 40}), QRectF(16, 0, 40, 40));
  OndaraBrandIcon icon;
  EXPECT_EQ(icon.accessibleName(), "Ondara");
}

// Drawn far smaller than the image, the icon averages its pixels as a smooth-scaled copy does
// instead of sampling a few of them.
TEST(Brand, TheIconAveragesItsPixelsWhenDrawnSmall) {
  ASSERT_FALSE(ondaraAppIcon().isNull());
  OndaraBrandIcon icon;
  icon.resize(34, 34);
  QImage drawn(34, 34, QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::transparent);
  icon.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
  const QImage expected = ondaraAppIcon()
                              .toImage()
                              .scaled(34, 34, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  int worst = 0;
  for (int y = 0; y < 34; ++y) {
    for (int x = 0; x < 34; ++x) {
      const QRgb a = drawn.pixel(x, y);
      const QRgb b = expected.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
    }
  }
  EXPECT_LE(worst, 2);
}

TEST(ScrollChrome, EditorsLoseScrollersAndAreasKeepTheirBackgroundUnlessAsked) {
  QPlainTextEdit editor;
  configureTextEditorChrome(editor);
  EXPECT_EQ(editor.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(editor.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(editor.frameShape(), QFrame::NoFrame);
  EXPECT_EQ(editor.viewport()->palette().color(QPalette::Base).alpha(), 0);
  EXPECT_EQ(editor.document()->documentMargin(), 0) << "no inset between text and edge";

  QScrollArea kept;
  configureScrollChrome(kept, false);
  EXPECT_EQ(kept.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  EXPECT_EQ(kept.frameShape(), QFrame::NoFrame);
  // The platform's scroll view draws no background of its own.
  EXPECT_FALSE(kept.viewport()->autoFillBackground());

  // The scroll area around the configured one loses its background too, only when asked.
  QScrollArea outer;
  auto* content = new QWidget;
  outer.setWidget(content);
  auto* inner = new QScrollArea(content);
  configureScrollChrome(*inner, false);
  EXPECT_TRUE(outer.viewport()->autoFillBackground());
  configureScrollChrome(*inner, true);
  EXPECT_FALSE(outer.viewport()->autoFillBackground());
  EXPECT_FALSE(outer.autoFillBackground());
}

// A red backdrop holding a scroll area whose content has an unstyled field. The red is painted,
// not set in the palette, which the area would take over.
class RedBackdrop final : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
};

struct BackdropWithArea {
  RedBackdrop backdrop;
  QScrollArea* area = new QScrollArea(&backdrop);
  QWidget* content = new QWidget;
  QLineEdit* field = new QLineEdit(content);

  BackdropWithArea() {
    backdrop.resize(240, 200);
    area->setGeometry(backdrop.rect());
    area->setWidgetResizable(true);
    content->setMinimumSize(100, 120);
    field->setGeometry(10, 10, 120, 30);
  }
  QColor shownAt(QPoint at) { return backdrop.grab().toImage().pixelColor(at); }
};

// Only the area's own views stop filling: the backdrop shows through, whether the content came
// before or after the configuration, and a field inside keeps its base colour.
TEST(ScrollChrome, AHiddenBackgroundShowsWhatLiesBehindAndControlsKeepTheirs) {
  for (const bool contentFirst : {true, false}) {
    SCOPED_TRACE(contentFirst ? "content set first" : "content set afterwards");
    BackdropWithArea view;
    if (contentFirst) view.area->setWidget(view.content);
    configureScrollChrome(*view.area, true);
    if (!contentFirst) view.area->setWidget(view.content);
    view.backdrop.show();
    core::test::drainEvents();
    EXPECT_EQ(view.shownAt({200, 160}), QColor(Qt::red));
    EXPECT_EQ(view.field->palette().color(QPalette::Base),
              QApplication::palette().color(QPalette::Base));
    EXPECT_NE(view.shownAt({60, 25}), QColor(Qt::red)) << "the field draws its own base";
  }
  // Without hiding, the area still draws nothing of its own.
  BackdropWithArea kept;
  kept.area->setWidget(kept.content);
  configureScrollChrome(*kept.area, false);
  kept.backdrop.show();
  core::test::drainEvents();
  EXPECT_EQ(kept.shownAt({200, 160}), QColor(Qt::red));
}

// How many pixels of a scroll bar its handle covers, drawn alone.
int handlePixels(QScrollBar& bar) {
  QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  bar.render(&image, {}, {}, QWidget::RenderFlags());
  int covered = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) covered += qAlpha(image.pixel(x, y)) > 0;
  }
  return covered;
}

// The scrollers of a configured area lie over its content, show while it scrolls or the pointer
// is on them, and then fade out; an area without the chrome keeps its bar beside the content.
TEST(ScrollChrome, ScrollersFloatOverTheContentAndHideWhenIdle) {
  const auto overflowing = [](QScrollArea& area) {
    auto* content = new QWidget;
    content->setMinimumSize(100, 2000);
    area.setWidgetResizable(true);
    area.setWidget(content);
    area.resize(300, 300);
  };
  QScrollArea plain;
  overflowing(plain);
  plain.setFrameShape(QFrame::NoFrame);
  QScrollArea floating;
  overflowing(floating);
  configureScrollChrome(floating, false);
  // The pointer rests away from the area, so only scrolling shows the handle at first.
  floating.move(400, 400);
  QCursor::setPos(0, 0);
  plain.show();
  floating.show();
  core::test::drainEvents();
  QScrollBar& bar = *floating.verticalScrollBar();
  ASSERT_TRUE(bar.isVisible());
  EXPECT_EQ(floating.viewport()->width(), 300);
  EXPECT_EQ(floating.widget()->width(), 300);
  EXPECT_EQ(bar.width(), kHouseScrollBarExtent);
  EXPECT_EQ(plain.viewport()->width(), 300 - kHouseScrollBarExtent);
  EXPECT_GT(handlePixels(*plain.verticalScrollBar()), 0);

  EXPECT_EQ(handlePixels(bar), 0) << "hidden before any scrolling";
  bar.setValue(400);
  EXPECT_GT(handlePixels(bar), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return handlePixels(bar) == 0; }, 5000));

  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(&bar, &enter);
  EXPECT_GT(handlePixels(bar), 0);
  // Longer than the idle time and the fade together: the handle must stay while pointed at.
  QTest::qWait(1500);
  EXPECT_GT(handlePixels(bar), 0);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&bar, &leave);
  EXPECT_TRUE(QTest::qWaitFor([&] { return handlePixels(bar) == 0; }, 5000));
}

}  // namespace
}  // namespace ondara::app

namespace ondara::app {
namespace {

// The small controls in both appearances, for the look check: capsule buttons at rest,
// emphasized, not enabled with an information icon and loading; a badge, a tag, a tile and a
// panel, all with continuous corners.
TEST(SmallControlsSnapshot, CapsulesBadgesTagsAndTilesInBothAppearances) {
  QImage picture(460, 2 * 120, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&picture);
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    const test::StoredAppearance appearance(mode);
    const int top = mode == AppAppearanceMode::light ? 0 : 120;
    QWidget row;
    row.resize(460, 120);
    row.setAutoFillBackground(true);
    followLook(row, [&row] {
      QPalette palette = row.palette();
      palette.setColor(QPalette::Window, backdropColor(AppearanceContext::shared().scheme()));
      row.setPalette(palette);
    });
    const auto capsule = [&row](bool enabled, bool emphasized, bool loading, bool tip, int x) {
      InlineCapsuleActionButton::Options options;
      options.title = QStringLiteral("app.name");
      options.systemImage = QStringLiteral("waveform");
      options.isEnabled = enabled;
      options.isEmphasized = emphasized;
      options.isLoading = loading;
      if (tip) options.tooltipText = QStringLiteral("tip");
      auto* button = new InlineCapsuleActionButton(
          options, [] {}, &row);
      button->resize(button->sizeHint());
      button->move(x, 12);
    };
    capsule(true, false, false, false, 12);
    capsule(true, true, false, false, 112);
    capsule(false, false, false, true, 212);
    capsule(true, false, true, false, 332);
    auto* badge =
        new RuntimeInstallingStatusBadge(QStringLiteral("Installing"), std::nullopt, 80, &row);
    badge->move(12, 52);
    badge->adjustSize();
    QLabel* tag = capsuleTagLabel(QStringLiteral("app.name"), Qt::red, &row);
    tag->move(152, 62);
    tag->adjustSize();
    iconTile(QStringLiteral("cpu"), &row)->move(242, 60);
    PanelStyle style{.cornerRadius = 16,
                     .fill = std::nullopt,
                     .strokeOpacity = 0.08,
                     .shadowOpacity = std::nullopt,
                     .shadowRadius = 0,
                     .shadowYOffset = 0};
    auto* panel = new AppShellPanel(style, &row);
    panel->setGeometry(292, 52, 150, 56);
    row.render(&painter, QPoint(0, top));
    // Each appearance on its own as well, for the pictures taken after a change while shown.
    test::keepPicture(row, mode == AppAppearanceMode::light ? QStringLiteral("small_controls_light.png")
                                                            : QStringLiteral("small_controls_dark.png"));
  }
  painter.end();
  test::keepPicture(picture, QStringLiteral("small_controls.png"));
}

}  // namespace
}  // namespace ondara::app
