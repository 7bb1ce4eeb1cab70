// The kit's eliding label offscreen: the cut follows width, font and text; the whole text is the
// tooltip only while the label cuts it; a layout may narrow the label down to the ellipsis; a
// label with a line limit wraps and cuts its last line.
#include "app/ui_kit/eliding_label.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include "support/event_wait.hpp"
#include "support/text_fit.hpp"

namespace ondara::app {
namespace {

const QString kText = QStringLiteral("Agent Connections and their requests");

using test::hoverToolTip;

// Measures in the label's own font as it is at the call, so a width taken before setFont() no
// longer holds after it.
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
  // The widths come from the measured text, so the cases hold for whatever font the platform
  // gives. The second row is the boundary: a text exactly as wide as its label is not cut.
  const Case cases[] = {
      {"room to spare", whole + 40, false},
      {"exactly its width", whole, false},
      {"half its width", whole / 2, true},
      {"only the ellipsis", textWidth(label, QStringLiteral("…")), true},
  };
  // One label goes through all widths in turn, so each resize has to replace the cut of the case
  // before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    label.resize(c.width, label.sizeHint().height());
    EXPECT_EQ(label.text(), kText);
    EXPECT_EQ(label.isElided(), c.elided);
    // In the last case the width equals the advance of the ellipsis, which leaves no room for a
    // letter beside it.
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

// The size a font is drawn at on `widget`, in pixels.
double drawnPixels(const QFont& font, const QWidget& widget) {
  // QFont reports a pixel size of -1 when the font was set in points. Points are then converted at
  // 72 to the inch: 9 points at 96 dpi are 12 pixels.
  if (font.pixelSize() > 0) return font.pixelSize();
  return font.pointSizeF() * widget.logicalDpiY() / 72.0;
}

TEST(ElidingLabel, AMinimumScaleShrinksTheTextBeforeItIsCut) {
  struct Case {
    const char* name;
    int pixels;
    double minimumScale;
    double widthShare;
    bool shrunk;
    bool elided;
  };
  // A small font shrinks in fractions of a pixel: 11 × 0.92 is no whole pixel below 11.
  const Case cases[] = {
      {"room to spare", 20, 0.8, 1.05, false, false},
      {"nine tenths of its width", 20, 0.8, 0.9, true, false},
      {"half its width", 20, 0.8, 0.5, true, true},
      {"a small font at 0.95 of its width", 11, 0.92, 0.95, true, false},
      {"a small font at 0.8 of its width", 11, 0.92, 0.8, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElidingLabel label(kText);
    QFont font = label.font();
    font.setPixelSize(c.pixels);
    label.setFont(font);
    label.setMinimumScale(c.minimumScale);
    label.show();
    // The share is taken of the width in the full-size font, so the font must be set before this
    // line.
    const int width = static_cast<int>(textWidth(label, kText) * c.widthShare);
    label.resize(width, label.sizeHint().height());
    const QFont shown = label.shownFont();
    const double pixels = drawnPixels(shown, label);
    // The hundredth of a pixel absorbs rounding when a size in points is converted; a smaller
    // difference does not count as shrinking.
    EXPECT_EQ(pixels < c.pixels - 0.01, c.shrunk) << pixels;
    EXPECT_GE(pixels, c.pixels * c.minimumScale - 0.01);
    EXPECT_EQ(label.isElided(), c.elided);
    // Measured in the shown font, because label.font() keeps the size that was asked for.
    EXPECT_LE(QFontMetrics(shown).horizontalAdvance(label.shownText()), width);
  }
}

TEST(ElidingLabel, FollowsANewTextAndANewFont) {
  ElidingLabel label(QStringLiteral("Speech"));
  label.show();
  // Four spare pixels fit the short text but not the same text in a font twice as large. The width
  // stays as it is from here on, so each later change of isElided() comes from the text or the
  // font alone.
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
  // The tooltip checks below only tell the two tooltips apart while the text is cut.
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
  // With a fixed policy the neighbour takes the width of its size hint, so the whole shortage
  // falls on the label with the stretch.
  neighbour->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  layout->addWidget(label, 1);
  layout->addWidget(neighbour);
  const int whole = textWidth(*label, kText);
  // The two hints work together: the label asks for its whole text, but its small minimum lets the
  // layout go below that.
  EXPECT_GE(label->sizeHint().width(), whole);
  EXPECT_LT(label->minimumSizeHint().width(), whole / 4);

  row.resize(whole / 2, 30);
  row.show();
  // The layout's geometry is read only after the pending show and layout events have run.
  core::test::drainEvents();
  EXPECT_FALSE(neighbour->isElided());
  EXPECT_TRUE(label->isElided());
  EXPECT_LE(label->geometry().right(), neighbour->geometry().left());
}

TEST(ElidingLabel, ALineLimitWrapsTheTextAndCutsTheLastLine) {
  const QString text = QStringLiteral(
      "Upload, record or capture 5 to 20 seconds of clear speech with its transcript, and keep "
      "that voice for speech.");
  ElidingLabel label(text);
  label.setMaximumLineCount(3);
  label.show();
  const int lineHeight = label.fontMetrics().lineSpacing();
  const int whole = textWidth(label, text);
  struct Case {
    const char* name;
    int width;
    bool elided;
  };
  // Half the width needs 40 pixels more, because lines break between words and leave gaps at their
  // ends. At a sixth the text needs at least six lines, so the limit of three cuts it.
  const Case cases[] = {
      {"one line", whole + 20, false},
      {"two lines", whole / 2 + 40, false},
      {"more than three lines", whole / 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The height is asked for before the resize, as a layout does with a widget whose height
    // depends on its width.
    const int height = label.heightForWidth(c.width);
    label.resize(c.width, height);
    EXPECT_EQ(label.text(), text);
    EXPECT_EQ(label.isElided(), c.elided);
    // The label asks for the lines it draws, never more than three.
    const QRect drawn = label.fontMetrics().boundingRect(QRect(0, 0, c.width, 10000),
                                                         Qt::TextWordWrap, label.shownText());
    EXPECT_EQ(height, drawn.height());
    EXPECT_LE(height, 3 * lineHeight + 1);
    if (c.elided) {
      EXPECT_TRUE(label.shownText().endsWith(QStringLiteral("…")));
      EXPECT_EQ(hoverToolTip(label), text);
    } else {
      EXPECT_EQ(label.shownText(), text);
      EXPECT_TRUE(hoverToolTip(label).isEmpty());
    }
  }
}

}  // namespace
}  // namespace ondara::app
