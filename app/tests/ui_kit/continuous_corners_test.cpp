// Rounded controls take clicks exactly inside their continuous corners, surfaces drawn for
// style-sheet widgets match the kit's rounded surface and follow the appearance, and fades run
// along the curve they are given.
#include "app/ui_kit/continuous_surface.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/sidebar.hpp"
#include "app/ui_kit/startup_welcome_view.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/top_bar.hpp"
#include "support/stored_setting.hpp"

namespace ondara::app {
namespace {

// One control whose rounded rectangle is its click area.
struct HitCase {
  const char* name;
  std::function<std::unique_ptr<QWidget>(std::function<void()>)> make;
  QSize size;
  // The rounded rectangle inside the control.
  QRectF shape;
  double radius;
};

// Clicks every pixel of the top-left and bottom-right corner squares of each control and
// compares the clicks that landed with the pixels whose centres lie inside the continuous shape.
TEST(ContinuousCorners, ControlsTakeClicksExactlyInsideTheirContinuousCorners) {
  const HitCase cases[] = {
      {"modal close",
       [](std::function<void()> run) { return std::make_unique<AppModalDismissControl>(run); },
       {36, 36}, {0, 0, 36, 36}, 10},
      {"modal panel control",
       [](std::function<void()> run) {
         return std::make_unique<AppModalPanelControl>(QStringLiteral("common.ok"), run);
       },
       {120, 36}, {0, 0, 120, 36}, 10},
      {"welcome secondary",
       [](std::function<void()> run) {
         return std::make_unique<StartupWelcomeSecondaryButton>(QStringLiteral("common.ok"),
                                                                QStringLiteral("gearshape"), run);
       },
       {150, 40}, {0, 0, 150, 40}, 10},
      {"sidebar module",
       [](std::function<void()> run) {
         return std::make_unique<SidebarModuleButton>(ProductShellModule::speech, run);
       },
       {170, 40}, {0, 0, 170, 40}, 10},
      {"header icon",
       [](std::function<void()> run) {
         return std::make_unique<HeaderIconButton>(QStringLiteral("bell"), QStringLiteral("Bell"),
                                                   std::nullopt, run);
       },
       {34, 34}, {0, 0, 34, 34}, 12},
  };
  for (const HitCase& c : cases) {
    SCOPED_TRACE(c.name);
    int clicks = 0;
    std::unique_ptr<QWidget> control = c.make([&clicks] { ++clicks; });
    control->setFixedSize(c.size);
    control->show();
    const QPainterPath continuous = continuousRoundedRect(c.shape, c.radius);
    int wrong = 0;
    const int side = static_cast<int>(2 * c.radius);
    const QPoint corners[] = {c.shape.topLeft().toPoint(),
                              c.shape.bottomRight().toPoint() - QPoint(side, side)};
    for (const QPoint corner : corners) {
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
          const QPoint pixel = corner + QPoint(x, y);
          // A null point is QTest's word for the middle.
          if (pixel.isNull()) continue;
          const QPointF centre = QPointF(pixel) + QPointF(0.5, 0.5);
          const int before = clicks;
          QTest::mouseClick(control.get(), Qt::LeftButton, {}, pixel);
          if ((clicks > before) != continuous.contains(centre)) ++wrong;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

QImage transparentImage(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// A style-sheet widget with a surface draws the kit's rounded surface under its text, not a
// circular one, in the colours of the appearance shown.
TEST(ContinuousCorners, SurfacesDrawTheKitsRoundedSurfaceInTheAppearanceShown) {
  QLabel label;
  label.setStyleSheet(QStringLiteral("background: transparent;"));
  label.resize(120, 32);
  setContinuousSurface(label, 10, [](const QWidget&) {
    return SurfaceColors{currentInk(0.4), currentInk(0.6)};
  });
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    SCOPED_TRACE(rawValue(mode).toStdString());
    const test::StoredAppearance appearance(mode);
    QImage drawn = transparentImage(label.size());
    label.render(&drawn, QPoint(), QRegion(), QWidget::RenderFlags());
    QImage expected = transparentImage(label.size());
    {
      QPainter painter(&expected);
      paintRoundedSurface(painter, QRectF(label.rect()), 10, currentInk(0.4), currentInk(0.6));
    }
    QImage circular = transparentImage(label.size());
    {
      QPainter painter(&circular);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(QPen(currentInk(0.6), 1));
      painter.setBrush(currentInk(0.4));
      painter.drawRoundedRect(QRectF(label.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    EXPECT_EQ(drawn, expected);
    EXPECT_NE(drawn, circular);
  }
}

// A kit field shows the hover fill under the pointer and the accent outline while it has the
// focus; a kit button shows its checked and disabled fills.
TEST(ContinuousCorners, KitFieldsAndButtonsColourTheirSurfaceByState) {
  const test::StoredAppearance appearance(AppAppearanceMode::light);
  const ColorScheme scheme = currentColorScheme();
  QWidget window;
  window.resize(300, 120);
  auto* field = new QLineEdit(&window);
  field->setGeometry(10, 10, 200, 30);
  useKitFieldLook(*field);
  auto* other = new QLineEdit(&window);
  other->setGeometry(10, 50, 200, 30);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  other->setFocus();
  EXPECT_EQ(continuousSurfaceColors(*field)->stroke, tones::ink(scheme, 0.14, 0.12));
  field->setFocus();
  ASSERT_TRUE(field->hasFocus());
  EXPECT_EQ(continuousSurfaceColors(*field)->stroke, currentAccentColor());
  field->setAttribute(Qt::WA_UnderMouse, true);
  EXPECT_EQ(continuousSurfaceColors(*field)->fill.color(), tones::hoverFill(scheme));

  QPushButton button(QStringLiteral("Harbour"));
  button.setCheckable(true);
  useKitButtonLook(button, PillStyle::secondary);
  const PillColors rest = pillColors(PillStyle::secondary, false, scheme, currentAccentColor());
  const PillColors selected = pillColors(PillStyle::secondary, true, scheme, currentAccentColor());
  const auto firstStop = [&button] {
    const std::optional<SurfaceColors> colors = continuousSurfaceColors(button);
    const QGradient* gradient = colors ? colors->fill.gradient() : nullptr;
    return gradient ? gradient->stops().front().second : QColor();
  };
  EXPECT_EQ(firstStop(), rest.fill);
  button.setChecked(true);
  EXPECT_EQ(firstStop(), selected.fill);
  button.setChecked(false);
  button.setEnabled(false);
  EXPECT_EQ(continuousSurfaceColors(button)->fill.color(), tones::restFill(scheme));
  EXPECT_EQ(continuousSurfaceColors(button)->stroke, tones::hairline(scheme));
}

// The overlay frames and buttons draw continuous surfaces in the appearance shown, not a
// circular style-sheet background.
TEST(ContinuousCorners, OverlayFramesAndButtonsCarryContinuousSurfaces) {
  QWidget host;
  QFrame* frame = overlay::panel(&host, 14, 0.03, 0.06);
  QPushButton* button = overlay::flatButton(QString(), QStringLiteral("Copy"), {}, &host);
  QLabel* chip = overlay::auditChip(QStringLiteral("Ready"), false, &host);
  for (QWidget* widget : {static_cast<QWidget*>(frame), static_cast<QWidget*>(button),
                          static_cast<QWidget*>(chip)}) {
    EXPECT_FALSE(widget->styleSheet().contains(QLatin1String("border-radius")))
        << widget->styleSheet().toStdString();
  }
  EXPECT_EQ(continuousSurfaceRadius(*frame), 14);
  EXPECT_EQ(continuousSurfaceRadius(*button), 8);
  EXPECT_GE(continuousSurfaceRadius(*chip).value_or(0), chip->sizeHint().height() / 2.0);
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    const test::StoredAppearance appearance(mode);
    EXPECT_EQ(continuousSurfaceColors(*button)->fill.color(), currentInk(0.05));
    EXPECT_EQ(continuousSurfaceColors(*chip)->fill.color(), currentInk(0.04));
  }
  // An owner that recolours the frame with a style sheet, before it is shown or after, moves
  // the new colours onto the surface.
  const auto recolour = [frame](const QColor& fill, const QColor& stroke, int radius) {
    frame->setStyleSheet(QStringLiteral("QFrame[ondaraRoundedFrame=\"%4\"] { background: %1; "
                                        "border: 1px solid %2; border-radius: %3px; }")
                             .arg(styleSheetColor(fill), styleSheetColor(stroke))
                             .arg(radius)
                             .arg(frame->property("ondaraRoundedFrame").toString()));
  };
  const auto expectSurface = [frame](const QColor& fill, const QColor& stroke, int radius) {
    EXPECT_FALSE(frame->styleSheet().contains(QLatin1String("border-radius")))
        << frame->styleSheet().toStdString();
    EXPECT_EQ(continuousSurfaceRadius(*frame), radius);
    const auto shown = continuousSurfaceColors(*frame);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->fill.color().rgb(), fill.rgb());
    EXPECT_NEAR(shown->fill.color().alphaF(), fill.alphaF(), 0.002);
    EXPECT_EQ(shown->stroke.rgb(), stroke.rgb());
  };
  recolour(QColor(10, 20, 30, 128), QColor(200, 100, 50, 64), 8);
  host.show();
  expectSurface(QColor(10, 20, 30, 128), QColor(200, 100, 50, 64), 8);
  recolour(QColor(40, 50, 60, 200), QColor(1, 2, 3, 30), 12);
  expectSurface(QColor(40, 50, 60, 200), QColor(1, 2, 3, 30), 12);
}

// The progress a fade has reached halfway through its time, along the curve it was given.
double halfwayProgress(QWidget& widget) {
  const auto fades = widget.findChildren<QPropertyAnimation*>();
  return fades.isEmpty() ? -1 : fades.front()->easingCurve().valueForProgress(0.3);
}

// A fade in runs along the kit's ease in and out unless its caller names another curve.
TEST(ContinuousCorners, FadesRunAlongTheCurveTheyAreGiven) {
  const ScopedAnimations animations(true);
  struct Case {
    const char* name;
    std::optional<QEasingCurve> curve;
    QEasingCurve expected;
  };
  const Case cases[] = {
      {"default", std::nullopt, easeInOutCurve()},
      {"ease out", easeOutCurve(), easeOutCurve()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    auto* panel = new QWidget(&window);
    panel->hide();
    window.show();
    if (c.curve) {
      fadeIn(*panel, 180, *c.curve);
    } else {
      fadeIn(*panel, 180);
    }
    EXPECT_NEAR(halfwayProgress(*panel), c.expected.valueForProgress(0.3), 1e-6);
    finishAnimations(window);
  }
}

}  // namespace
}  // namespace ondara::app
