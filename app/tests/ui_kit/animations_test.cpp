// The kit's fades and moves, with animations on and run to their end, and the pill buttons.
#include "app/ui_kit/animations.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "support/stored_setting.hpp"
#include "support/text_fit.hpp"

namespace ondara::app {
namespace {

// `deleteLater` posts an event that `processEvents` alone does not deliver. Sending it by hand
// makes the deletion happen at a known point; the null receiver means the events of every object.
void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A shown window with one child panel in a layout.
struct FadeWindow {
  // The window is shown because a child counts as visible only while its ancestors are. `root`
  // owns the label as its parent, so `panel` is a plain pointer that must not be deleted
  // separately.
  FadeWindow() {
    auto* layout = new QVBoxLayout(&root);
    panel = new QLabel(QStringLiteral("panel"), &root);
    layout->addWidget(panel);
    root.resize(200, 120);
    root.show();
  }
  QWidget root;
  QLabel* panel;
};

TEST(Animations, FadesRunToTheirEndStates) {
  const ScopedAnimations on(true);
  FadeWindow window;
  window.panel->hide();

  fadeIn(*window.panel, motion::entrance);
  EXPECT_TRUE(window.panel->isVisible());
  // Read right after the start, before the fade has had time to run.
  EXPECT_LT(fadeOpacity(*window.panel), 1.0) << "starts transparent";
  finishAnimations(window.root);
  EXPECT_EQ(fadeOpacity(*window.panel), 1.0);
  // The effect is needed only during the fade; one left behind would keep the widget painting
  // through it.
  EXPECT_EQ(window.panel->graphicsEffect(), nullptr) << "no effect left behind";

  fadeOut(*window.panel, motion::toast);
  EXPECT_TRUE(window.panel->isVisible()) << "shown while it fades";
  finishAnimations(window.root);
  // `isHidden` looks at the widget's own state, where `!isVisible` would also hold if just the
  // window were hidden.
  EXPECT_TRUE(window.panel->isHidden());

  // A fade-in during a fade-out takes the widget back instead of hiding it.
  fadeIn(*window.panel, motion::entrance);
  // Finished first, so that the fade-out below starts from a fully shown panel.
  finishAnimations(window.root);
  fadeOut(*window.panel, motion::toast);
  fadeIn(*window.panel, motion::entrance);
  finishAnimations(window.root);
  EXPECT_TRUE(window.panel->isVisible());
  EXPECT_EQ(fadeOpacity(*window.panel), 1.0);

  // The guarded pointer turns null when the label is deleted. `window.panel` does not, so it must
  // not be used after the last step.
  QPointer<QLabel> gone = window.panel;
  fadeOut(*window.panel, motion::toast, FadeEnd::deleteLater);
  // Delivers pending deletions in the middle of the fade: the label survives, so its deletion has
  // not been requested yet.
  runDeferredDeletes();
  EXPECT_FALSE(gone.isNull()) << "deleted only once faded";
  finishAnimations(window.root);
  runDeferredDeletes();
  EXPECT_TRUE(gone.isNull());
}

TEST(Animations, VisibilityChangesAtOnceAndThePictureOfTheOldPlaceGoes) {
  const ScopedAnimations on(true);
  FadeWindow window;
  setVisibleFading(*window.panel, false, motion::stateChange);
  EXPECT_TRUE(window.panel->isHidden()) << "readers see the new state at once";
  // The panel is already hidden, so what fades is a picture of it, a child of the window found by
  // its object name.
  QPointer<QWidget> picture = window.root.findChild<QWidget*>("ondaraFadingPicture");
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture->geometry(), window.panel->geometry());
  finishAnimations(window.root);
  // The picture goes through a deferred deletion too, so finishing the animation alone would not
  // remove it.
  runDeferredDeletes();
  EXPECT_TRUE(picture.isNull());

  setVisibleFading(*window.panel, true, motion::stateChange);
  EXPECT_TRUE(window.panel->isVisible());
  finishAnimations(window.root);
  EXPECT_EQ(fadeOpacity(*window.panel), 1.0);
}

TEST(Animations, OffEverythingEndsAtOnce) {
  const ScopedAnimations off(false);
  // With animations off the duration becomes 0, and the helpers called below with that duration
  // must jump straight to their end state. That is why this test never calls `finishAnimations`.
  EXPECT_EQ(animationDuration(motion::stateChange), 0);
  FadeWindow window;
  setVisibleFading(*window.panel, false, animationDuration(motion::stateChange));
  EXPECT_EQ(window.root.findChild<QWidget*>("ondaraFadingPicture"), nullptr);
  fadeIn(*window.panel, animationDuration(motion::entrance));
  EXPECT_EQ(window.panel->graphicsEffect(), nullptr);
  const QRect target(10, 10, 100, 40);
  // The start rectangle must not stay behind: with no duration the widget goes directly to the
  // target.
  animateGeometry(*window.panel, scaledAboutCentre(target, 0.98), target,
                  animationDuration(motion::entrance));
  EXPECT_EQ(window.panel->geometry(), target);
}

TEST(Animations, MovesEndAtTheirTargetAndScalingKeepsTheCentre) {
  const ScopedAnimations on(true);
  const QRect target(20, 20, 400, 200);
  // 98 percent of 400 by 200 is 392 by 196. Keeping the centre moves the corner by half of the
  // difference, from (20, 20) to (24, 22).
  const QRect smaller = scaledAboutCentre(target, 0.98);
  EXPECT_EQ(smaller.size(), QSize(392, 196));
  EXPECT_EQ(smaller.center(), target.center());
  FadeWindow window;
  // Placed outside the layout, which would otherwise set the geometry itself. A child added to a
  // window already on screen stays hidden until it is shown.
  auto* free = new QWidget(&window.root);
  free->show();
  animateGeometry(*free, smaller, target, motion::entrance);
  // The widget takes the start rectangle at once, so it is never seen at its old place first.
  EXPECT_EQ(free->geometry(), smaller);
  finishAnimations(window.root);
  EXPECT_EQ(free->geometry(), target);
}

TEST(Animations, HoverFadesInAndOut) {
  const ScopedAnimations on(true);
  QWidget widget;
  widget.resize(80, 30);
  OndaraHoverEffect* effect = OndaraHoverEffect::apply(widget, modalControlHover(10));
  // The events are sent by hand, so the test does not depend on where the real pointer is, and the
  // widget need not be shown.
  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(&widget, &enter);
  EXPECT_LT(effect->activeness(), 1.0) << "fades in";
  finishAnimations(widget);
  EXPECT_EQ(effect->activeness(), 1.0);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&widget, &leave);
  finishAnimations(widget);
  // Leaving must bring the effect fully back to 0, or a trace of the hover would remain.
  EXPECT_EQ(effect->activeness(), 0.0);
}

TEST(PillButtons, ColoursComeFromTheSchemeAndTheAccent) {
  const QColor accent = palette(AppTheme::ocean).accent;
  for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    SCOPED_TRACE(scheme == ColorScheme::light ? "light" : "dark");
    // The second argument is the selected state. A selected segment is white on the plain accent
    // in both schemes.
    const PillColors selected = pillColors(PillStyle::segment, true, scheme, accent);
    EXPECT_EQ(selected.text, QColor(Qt::white));
    EXPECT_EQ(selected.fill, accent);
    const PillColors rest = pillColors(PillStyle::segment, false, scheme, accent);
    // The two numbers are the ink's opacities, one for each appearance.
    EXPECT_EQ(rest.text, tones::ink(scheme, 0.7, 0.66));
    EXPECT_EQ(rest.fill, tones::ink(scheme, 0.045, 0.04));
    const PillColors primary = pillColors(PillStyle::primary, false, scheme, accent);
    EXPECT_EQ(primary.text, QColor(Qt::white));
    EXPECT_EQ(primary.fill, accent);
    // The primary fill has a second colour, the accent at 84 percent opacity.
    EXPECT_EQ(primary.fillEnd, withOpacity(accent, 0.84));
    // A selected secondary pill takes the accent for its text and, at 34 percent, for its outline;
    // an unselected one keeps the neutral hairline.
    const PillColors toggled = pillColors(PillStyle::secondary, true, scheme, accent);
    EXPECT_EQ(toggled.text, accent);
    EXPECT_EQ(toggled.outline, withOpacity(accent, 0.34));
    EXPECT_EQ(pillColors(PillStyle::secondary, false, scheme, accent).outline,
              tones::hairline(scheme));
  }
}

TEST(PillButtons, TheLoadingGlyphShowsAndMovesOnlyWhileLoading) {
  QWidget window;
  // A key without a translation is shown as it is, so the expected text does not depend on the
  // language.
  auto* pill = new PillButton(PillStyle::primary, QStringLiteral("no.such.title"),
                              QStringLiteral("waveform"), &window);
  window.show();
  EXPECT_EQ(pill->text(), "no.such.title");
  // The glyph exists before any loading starts; loading shows and animates it, and the end of
  // loading must stop it as well as hide it.
  ASSERT_NE(pill->loadingGlyph(), nullptr);
  EXPECT_FALSE(pill->loadingGlyph()->isVisible());
  EXPECT_FALSE(pill->loadingGlyph()->isAnimating());
  // Measured before loading, so that the wider glyph can be compared with the symbol it replaces.
  const int restWidth = pill->sizeHint().width();
  pill->setLoading(true);
  EXPECT_TRUE(pill->loadingGlyph()->isVisible());
  EXPECT_TRUE(pill->loadingGlyph()->isAnimating());
  EXPECT_GT(pill->sizeHint().width(), restWidth) << "the glyph is wider than the symbol";
  pill->setLoading(false);
  EXPECT_FALSE(pill->loadingGlyph()->isVisible());
  EXPECT_FALSE(pill->loadingGlyph()->isAnimating());
  pill->setMinimumPillWidth(300);
  // The minimum replaces the narrower natural width in the size hint.
  EXPECT_EQ(pill->sizeHint().width(), 300);
}

TEST(PillButtons, SegmentsReportEveryClickAndShowOneSelection) {
  SegmentedModeControl control;
  auto* first = control.addSegment(QStringLiteral("a"), QString(), QStringLiteral("first"));
  auto* second = control.addSegment(QStringLiteral("b"), QString(), QStringLiteral("second"));
  QSignalSpy clicks(&control, &SegmentedModeControl::segmentClicked);
  // Selects the second segment before any click, so that the first click below lands on a segment
  // that is already selected.
  control.setSelectedIndex(1);
  EXPECT_FALSE(first->isSelected());
  EXPECT_TRUE(second->isSelected());
  second->click();
  first->click();
  ASSERT_EQ(clicks.size(), 2);
  EXPECT_EQ(clicks.at(0).at(0).toInt(), 1) << "the selected segment reports its click too";
  EXPECT_EQ(clicks.at(1).at(0).toInt(), 0);
  // The last click was on segment 0, yet index 1 stays selected: a click is reported but does not
  // move the selection.
  EXPECT_EQ(control.selectedIndex(), 1) << "the owner decides the selection";
  EXPECT_EQ(control.findChild<PillButton*>("second"), second);
}

using test::hoverToolTip;

TEST(PillButtons, ACutTitleIsOfferedWholeAsTooltipUnlessThePillHasItsOwn) {
  const QString title = QStringLiteral("a.title.much.longer.than.the.pill.is.wide");
  QWidget window;
  auto* pill = new PillButton(PillStyle::secondary, title, QStringLiteral("waveform"), &window);
  window.show();
  struct Case {
    const char* name;
    int width;
    QString ownToolTip;
    bool elided;
    QString expected;
  };
  // The natural width is the boundary: at exactly this width the title must still be whole, and at
  // half of it the title is cut.
  const int whole = pill->sizeHint().width();
  const Case cases[] = {
      {"room to spare", whole + 20, {}, false, {}},
      {"its own width", whole, {}, false, {}},
      {"half its width", whole / 2, {}, true, title},
      {"half its width with a tooltip of its own", whole / 2, QStringLiteral("Own"), true,
       QStringLiteral("Own")},
      {"a tooltip of its own while whole", whole, QStringLiteral("Own"), false,
       QStringLiteral("Own")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set in every case, which also clears the tooltip left by the case before.
    pill->setToolTip(c.ownToolTip);
    pill->resize(c.width, pill->sizeHint().height());
    // `text()` keeps the whole title whatever the width; the cut version is in `shownTitle()`.
    EXPECT_EQ(pill->text(), title);
    EXPECT_EQ(pill->isTitleElided(), c.elided);
    EXPECT_EQ(pill->shownTitle().endsWith(QStringLiteral("…")), c.elided);
    // A tooltip of the pill's own wins over the title, and a whole title offers none. The next
    // line checks that hovering really shows the same text.
    EXPECT_EQ(pill->effectiveToolTip(), c.expected);
    EXPECT_EQ(hoverToolTip(*pill), c.expected);
  }
}

// A host's own look: its sizes, and colours per appearance read again after a change.
TEST(PillButtons, AGivenLookSetsTheSizesAndColoursThatFollowTheAppearance) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  PillLook look = pillLook(PillStyle::secondary);
  look.horizontalPadding = 20;
  look.verticalPadding = 4;
  // Text, fill and outline in this order. The accent fill has an opacity of 0.12 in light and 0.2
  // in dark.
  look.tones = PillTones{PillTone::ink(0.7, 0.66), PillTone::ofAccent(0.12, 0.2), PillTone::none()};
  look.selectedTones = PillTones{PillTone::of(Qt::white), PillTone::ofAccent(), PillTone::none()};
  PillButton pill(PillStyle::secondary, look, QString(), QStringLiteral("waveform"));
  // The symbol is 12 points square. Padding of 20 left and right and 4 above and below makes 52 by
  // 20.
  EXPECT_EQ(pill.sizeHint(), QSize(12 + 40, 12 + 8));
  const QColor accent = currentAccentColor();
  EXPECT_EQ(pill.colors().text, tones::ink(ColorScheme::light, 0.7, 0.66));
  EXPECT_EQ(pill.colors().fill, withOpacity(accent, 0.12));
  EXPECT_EQ(pill.colors().outline.alpha(), 0);
  // The appearance changes while the same pill lives on. No setter is called on it, so its colours
  // must be worked out again when they are read.
  const test::StoredAppearance dark(AppAppearanceMode::dark);
  EXPECT_EQ(pill.colors().text, tones::ink(ColorScheme::dark, 0.7, 0.66));
  // The accent is read again too, as it may differ between the two appearances.
  EXPECT_EQ(pill.colors().fill, withOpacity(currentAccentColor(), 0.2));
  // Selecting switches to the second set of tones, where the accent is used at full strength.
  pill.setSelected(true);
  EXPECT_EQ(pill.colors().text, QColor(Qt::white));
  EXPECT_EQ(pill.colors().fill, currentAccentColor());
}

// Without a title the symbol alone sizes the pill: the icon style is a 30-point square.
TEST(PillButtons, ASymbolOnlyPillIsSizedFromItsSymbol) {
  const PillButton icon(PillStyle::icon, QString(), QStringLiteral("trash"));
  EXPECT_EQ(icon.sizeHint(), QSize(30, 30));
  // The same style with a title grows beyond the square.
  const PillButton titled(PillStyle::icon, QStringLiteral("a.title"), QStringLiteral("trash"));
  EXPECT_GT(titled.sizeHint().width(), 30);
}

// The plain button: no fill or outline, 12 bold, padded 10 (7 around an 18-point square when
// compact) by the host's vertical padding, the faint hover without outline.
TEST(PillButtons, APlainButtonHasNoSurfaceAndTheHostsPadding) {
  const PillButton save(PillStyle::plain, plainPillLook(9), QStringLiteral("a.title"),
                        QStringLiteral("square.and.arrow.down"));
  EXPECT_EQ(save.colors().fill.alpha(), 0);
  EXPECT_EQ(save.colors().outline.alpha(), 0);
  EXPECT_EQ(save.colors().text, tones::strongText(currentColorScheme()));
  EXPECT_EQ(designSize(save.font()), 12);
  EXPECT_EQ(save.font().weight(), QFont::Bold);
  const QFontMetrics metrics(save.font());
  // The width is symbol 12, gap 6, the title and 10 of padding on both sides. The height is the
  // taller of symbol and text plus 9 above and below.
  EXPECT_EQ(save.sizeHint(), QSize(12 + 6 + metrics.horizontalAdvance(save.text()) + 20,
                                   std::max(12, metrics.height()) + 18));
  const PillButton compact(PillStyle::plain, plainPillLook(9, true), QString(),
                           QStringLiteral("square.and.arrow.down"));
  // Compact: 18 + 2 * 7 = 32 wide and 18 + 2 * 9 = 36 high.
  EXPECT_EQ(compact.sizeHint(), QSize(18 + 14, 18 + 18));
  const HoverEffectStyle hover = compact.look().hover;
  EXPECT_EQ(hover.shape.cornerRadius, 12);
  EXPECT_EQ(hover.overlayOpacity, 0.025);
  EXPECT_EQ(hover.borderOpacity, 0);
  EXPECT_EQ(hover.shadowOpacity, 0);
}

// A heavier weight thickens the drawing's strokes; the regular weight is the drawing as it is.
TEST(PillButtons, ASymbolWeightThickensTheDrawing) {
  // Adds up the alpha of all pixels as a measure of ink: thicker strokes cover more pixels, so the
  // sum grows with the weight.
  const auto inked = [](const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    long sum = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) sum += qAlpha(image.pixel(x, y));
    return sum;
  };
  const QString name = QStringLiteral("waveform");
  // Name, size and colour are the same in all three drawings, so the weight is the only thing that
  // can change the sum.
  const long regular = inked(symbolPixmap(name, 24, Qt::black, QFont::Normal));
  EXPECT_GT(inked(symbolPixmap(name, 24, Qt::black, QFont::Bold)), regular);
  EXPECT_LT(inked(symbolPixmap(name, 24, Qt::black, QFont::Light)), regular);
}

}  // namespace
}  // namespace ondara::app
