#pragma once
// Checks where a rounded control takes presses.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPoint>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace ondara::app::test {

// Clicks `button` at (1, 1), a corner its rounded shape cuts off, then at its centre: a rounded
// control runs only the second; one pressed anywhere (`cornerPresses`) runs both.
inline void expectPressedOnItsShape(QAbstractButton* button, bool cornerPresses) {
  const QPointer<QAbstractButton> kept(button);
  ASSERT_TRUE(kept);
  QSignalSpy presses(button, &QAbstractButton::clicked);
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(presses.size(), cornerPresses ? 1 : 0);
  ASSERT_TRUE(kept);
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  EXPECT_EQ(presses.size(), cornerPresses ? 2 : 1);
}

}  // namespace ondara::app::test
