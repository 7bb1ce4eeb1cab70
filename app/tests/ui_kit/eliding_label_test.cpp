// The kit's eliding label offscreen: the cut follows width, font and text; the whole text is the
// tooltip only while the label cuts it; a layout may narrow the label down to the ellipsis.
#include "app/ui_kit/eliding_label.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

namespace ondara::app {
namespace {

const QString kText = QStringLiteral("Agent Connections and their requests");

// The tooltip a pointer resting on `label` brings up (empty: none).
QString hoverToolTip(ElidingLabel& label) {
  QToolTip::hideText();
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
  const QPoint at(2, label.height() / 2);
  QHelpEvent help(QEvent::ToolTip, at, label.mapToGlobal(at));
  QCoreApplication::sendEvent(&label, &help);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

int textWidth(const ElidingLabel& label, const QString& text) {
  return label.fontMetrics().horizontalAdvance(text);
}

TEST(ElidingLabel, CutsTheTextAtItsWidthAndOffersItWholeOnHover) {
  ElidingLabel label(kText);
  label.show();
  const int whole = textWidth(label, kText);
  struct Case {
    const char* name;
    int width;
    bool elided;
  };
  const Case cases[] = {
      {"room to spare", whole + 40, false},
      {"exactly its width", whole, false},
      {"half its width", whole / 2, true},
      {"only the ellipsis", textWidth(label, QStringLiteral("…")), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    label.resize(c.width, label.sizeHint().height());
    EXPECT_EQ(label.text(), kText);
    EXPECT_EQ(label.isElided(), c.elided);
    EXPECT_LE(textWidth(label, label.shownText()), c.width);
    if (c.elided) {
      EXPECT_TRUE(label.shownText().endsWith(QStringLiteral("…")));
      EXPECT_EQ(label.effectiveToolTip(), kText);
      EXPECT_EQ(hoverToolTip(label), kText);
    } else {
      EXPECT_EQ(label.shownText(), kText);
      EXPECT_TRUE(label.effectiveToolTip().isEmpty());
      EXPECT_TRUE(hoverToolTip(label).isEmpty());
    }
  }
}

TEST(ElidingLabel, FollowsANewTextAndANewFont) {
  ElidingLabel label(QStringLiteral("Speech"));
  label.show();
  label.resize(textWidth(label, QStringLiteral("Speech")) + 4, label.sizeHint().height());
  EXPECT_FALSE(label.isElided());

  label.setText(kText);
  EXPECT_TRUE(label.isElided());
  EXPECT_EQ(label.effectiveToolTip(), kText);

  label.setText(QStringLiteral("Speech"));
  EXPECT_FALSE(label.isElided());
  QFont larger = label.font();
  larger.setPixelSize(larger.pixelSize() * 2);
  label.setFont(larger);
  EXPECT_TRUE(label.isElided());
  EXPECT_EQ(hoverToolTip(label), QStringLiteral("Speech"));
}

TEST(ElidingLabel, ItsOwnTooltipWinsOverTheWholeText) {
  ElidingLabel label(kText);
  label.setToolTip(QStringLiteral("Requests of the last hour"));
  label.show();
  label.resize(40, label.sizeHint().height());
  ASSERT_TRUE(label.isElided());
  EXPECT_EQ(label.effectiveToolTip(), QStringLiteral("Requests of the last hour"));
  EXPECT_EQ(hoverToolTip(label), QStringLiteral("Requests of the last hour"));
}

TEST(ElidingLabel, ALayoutNarrowsItSoItsNeighbourKeepsItsWidth) {
  QWidget row;
  auto* layout = new QHBoxLayout(&row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new ElidingLabel(kText, &row);
  auto* neighbour = new ElidingLabel(QStringLiteral("12:40"), &row);
  neighbour->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  layout->addWidget(label, 1);
  layout->addWidget(neighbour);
  const int whole = textWidth(*label, kText);
  EXPECT_GE(label->sizeHint().width(), whole);
  EXPECT_LT(label->minimumSizeHint().width(), whole / 4);

  row.resize(whole / 2, 30);
  row.show();
  QCoreApplication::processEvents();
  EXPECT_FALSE(neighbour->isElided());
  EXPECT_TRUE(label->isElided());
  EXPECT_LE(label->geometry().right(), neighbour->geometry().left());
}

}  // namespace
}  // namespace ondara::app
