/*
 * Drives a switch with clicks, the space key and calls from code, then reads the result from its
 * checked state, its signal, its accessibility interface and its painted pixels. Click targets and
 * expected edges come from the control's own trackRect(). The steps of a test build on each other,
 * each starting from the state the previous one left, so their order matters. The colour test
 * samples a grabbed image and measures its distance from the current accent.
 */
#include "app/ui_kit/switch_control.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

// How near `a` is to `b`, as the largest channel difference.
int colourDistance(const QColor& a, const QColor& b) {
  // Alpha is ignored: (200, 40, 30) against (190, 60, 30) gives 20, from green.
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                   std::abs(a.blue() - b.blue())});
}

// The colour of the track's middle, between the knob's two rests.
QColor trackMiddle(OndaraSwitch& control) {
  const QImage image = control.grab().toImage();
  // The track's logical coordinates index the grabbed image directly, which fits a device pixel
  // ratio of 1.
  const QPointF middle = control.trackRect().center();
  return image.pixelColor(static_cast<int>(middle.x()), static_cast<int>(middle.y()) - 7);
}

TEST(OndaraSwitch, TogglesByClickAndKeyboardLikeACheckBox) {
  OndaraSwitch control(QStringLiteral("Keep source recordings"));
  control.resize(320, control.sizeHint().height());
  control.show();
  QSignalSpy toggled(&control, &OndaraSwitch::toggled);

  QTest::mouseClick(&control, Qt::LeftButton, {}, control.trackRect().center().toPoint());
  EXPECT_TRUE(control.isChecked());
  // The label is part of the control: a click on it toggles too.
  QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(4, control.height() / 2));
  EXPECT_FALSE(control.isChecked());
  control.setFocus();
  QTest::keyClick(&control, Qt::Key_Space);
  EXPECT_TRUE(control.isChecked());
  // The spy was attached before the first click, so it holds the track click, the label click and
  // the space key. The assertion also guards the last() below.
  ASSERT_EQ(toggled.size(), 3);
  EXPECT_TRUE(toggled.last().at(0).toBool());

  // The switch is on at this point, so a click that got through would turn it off and add a fourth
  // signal.
  control.setEnabled(false);
  QTest::mouseClick(&control, Qt::LeftButton, {}, control.trackRect().center().toPoint());
  EXPECT_TRUE(control.isChecked());
  EXPECT_EQ(toggled.size(), 3);

  // Qt keeps ownership of the interface, so it is not deleted here.
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&control);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
  EXPECT_TRUE(accessible->state().checkable);
  EXPECT_TRUE(accessible->state().checked);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Keep source recordings"));
}

TEST(OndaraSwitch, TheLabelSitsLeftOfTheTrackAndACutLabelHasItsTooltip) {
  const QString label = QStringLiteral("Allow sending text to this provider");
  OndaraSwitch control(label);
  control.resize(control.sizeHint());
  control.show();
  EXPECT_DOUBLE_EQ(control.trackRect().right(), control.width() - 2);
  EXPECT_GT(control.trackRect().left(), control.width() / 2);
  EXPECT_TRUE(control.toolTip().isEmpty());
  // At its size hint the label fits and has no tooltip; at 120 pixels it is cut, and the track
  // still ends two pixels inside the edge, at 118.
  control.resize(120, control.height());
  EXPECT_EQ(control.toolTip(), label);
  EXPECT_DOUBLE_EQ(control.trackRect().right(), 118);
}

TEST(OndaraSwitch, OnIsTheAccentAndAStateSetByCodeShowsAtOnce) {
  OndaraSwitch control;
  control.resize(control.sizeHint());
  control.setChecked(true);
  // No events are processed after setChecked, so a knob that was still sliding would not read
  // exactly 1.
  EXPECT_EQ(control.knobPosition(), 1);
  const QColor accent = currentAccentColor();
  EXPECT_LT(colourDistance(trackMiddle(control), accent), 40);
  control.setChecked(false);
  EXPECT_EQ(control.knobPosition(), 0);
  // The two bounds leave a gap: a colour 50 away from the accent would pass neither as on nor as
  // off.
  EXPECT_GT(colourDistance(trackMiddle(control), accent), 60);
}

}  // namespace
}  // namespace ondara::app
