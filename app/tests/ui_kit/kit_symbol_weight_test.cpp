// The kit's symbol widgets draw each symbol at an explicit weight: the one their caller gives, or,
// as a system symbol does, the weight of the font of the label or button that holds it. Its
// rounded buttons take presses on their shape only, not on the corners outside it.
#include <gtest/gtest.h>

#include <QAction>
#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"

namespace ondara::app {
namespace {

QImage symbolImage(const QPixmap& pixmap) {
  return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage symbolImage(const QIcon& icon, int size) { return symbolImage(icon.pixmap(size, size)); }

// A stroked drawing: a heavier weight draws it visibly thicker.
const QString kStrokedSymbol = QStringLiteral("xmark");

TEST(KitSymbolWeight, AFlatButtonsSymbolTakesTheWeightOfItsFont) {
  const auto tint = [] { return QColor(Qt::black); };
  const std::unique_ptr<QPushButton> button(
      overlay::flatButton(kStrokedSymbol, QStringLiteral("Close"), {}, nullptr, tint));
  const QImage regular = symbolImage(symbolPixmap(kStrokedSymbol, 14, Qt::black, QFont::Normal));
  const QImage bold = symbolImage(symbolPixmap(kStrokedSymbol, 14, Qt::black, QFont::Bold));
  ASSERT_NE(regular, bold);
  EXPECT_EQ(symbolImage(button->icon(), 14),
            symbolImage(symbolPixmap(kStrokedSymbol, 14, Qt::black, button->font().weight())));
  button->setFont(kitFont(button->font(), 13, QFont::Bold));
  EXPECT_EQ(symbolImage(button->icon(), 14), bold);
  button->setFont(kitFont(button->font(), 13, QFont::Normal));
  EXPECT_EQ(symbolImage(button->icon(), 14), regular);
}

// A pill without a symbol weight of its own draws its symbol at its title's weight.
TEST(KitSymbolWeight, APillsSymbolTakesTheWeightOfItsTitleUnlessGivenOne) {
  const auto picture = [](std::optional<QFont::Weight> symbolWeight) {
    PillLook look = pillLook(PillStyle::plain);
    look.symbolWeight = symbolWeight;
    PillButton pill(PillStyle::plain, look, QStringLiteral("speech.action.dismiss"),
                    kStrokedSymbol);
    pill.resize(pill.sizeHint());
    return pill.grab().toImage();
  };
  ASSERT_EQ(pillLook(PillStyle::plain).weight, QFont::Bold);
  EXPECT_EQ(picture(std::nullopt), picture(QFont::Bold));
  EXPECT_NE(picture(std::nullopt), picture(QFont::Normal));
}

TEST(KitSymbolWeight, ASearchFieldsMagnifierTakesTheWeightOfItsText) {
  KitSearchFieldLook look;
  look.fontPoints = 13;
  look.fontWeight = QFont::DemiBold;
  const std::unique_ptr<QLineEdit> field(
      makeKitSearchField(QStringLiteral("common.search"), nullptr, look));
  const QColor muted = tones::mutedText(currentColorScheme());
  const auto magnifier = [&field] { return symbolImage(field->actions().front()->icon(), 14); };
  const auto drawn = [&muted](QFont::Weight weight) {
    return symbolImage(symbolPixmap(QStringLiteral("magnifyingglass"), 14, muted, weight));
  };
  ASSERT_NE(drawn(QFont::DemiBold), drawn(QFont::Normal));
  EXPECT_EQ(magnifier(), drawn(QFont::DemiBold));
  field->setFont(kitFont(field->font(), 13, QFont::Normal));
  EXPECT_EQ(magnifier(), drawn(QFont::Normal));
}

// A press on a rounded button's corner, outside its shape, neither clicks it nor stops there: the
// parent gets it, as it gets a press beside the button.
TEST(KitPressArea, RoundedButtonsTakePressesOnTheirShapeOnly) {
  struct Case {
    const char* name;
    std::function<QAbstractButton*(QWidget*, int&)> make;
  };
  const Case cases[] = {
      {"pill",
       [](QWidget* parent, int& clicks) {
         auto* pill = new PillButton(PillStyle::secondary, QStringLiteral("speech.action.dismiss"),
                                     kStrokedSymbol, parent);
         QObject::connect(pill, &QAbstractButton::clicked, [&clicks] { ++clicks; });
         return pill;
       }},
      {"flat button",
       [](QWidget* parent, int& clicks) {
         return overlay::flatButton(
             kStrokedSymbol, QStringLiteral("Close"), [&clicks] { ++clicks; }, parent);
       }},
      {"button on a continuous surface",
       [](QWidget* parent, int& clicks) {
         auto* button = new QPushButton(QStringLiteral("Open"), parent);
         setContinuousSurface(*button, 12, Qt::gray, Qt::black);
         QObject::connect(button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
         return button;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget parent;
    int parentPresses = 0;
    struct PressCounter : QObject {
      int& count;
      explicit PressCounter(int& counted) : count(counted) {}
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) ++count;
        return false;
      }
    } counter(parentPresses);
    parent.installEventFilter(&counter);
    int clicks = 0;
    QAbstractButton* button = c.make(&parent, clicks);
    button->resize(std::max(80, button->sizeHint().width()), 40);
    parent.resize(200, 100);
    parent.show();
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks, 0) << "the corner";
    EXPECT_EQ(parentPresses, 1) << "the press goes on to the parent";
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(parentPresses, 1);
  }
}

}  // namespace
}  // namespace ondara::app
