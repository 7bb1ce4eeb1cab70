// The equal-width digits label offscreen: a count keeps its width as its digits change, and a
// style sheet's colour and padding reach what it paints.
#include "app/ui_kit/tabular_digits_label.hpp"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "app/ui_kit/surfaces.hpp"

namespace ondara::app {
namespace {

// The columns of `image` that hold a pixel near `colour`.
std::pair<int, int> inkedColumns(const QImage& image, const QColor& colour) {
  // The starting values lie outside the image on opposite sides, so an image without a match
  // returns {width, -1}, and the caller can test the second for a negative.
  int first = image.width();
  int last = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // Green and blue have fixed limits, so this finds reds: for (255, 0, 0) a pixel needs a red
      // above 195. Faint edge pixels are dropped by their alpha.
      if (pixel.alpha() > 128 && std::abs(pixel.red() - colour.red()) < 60 &&
          pixel.green() < 90 && pixel.blue() < 90) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
  }
  return {first, last};
}

TEST(TabularDigitsLabel, ACountKeepsItsWidthAsItsDigitsChange) {
  QFont font;
  font.setPixelSize(13);
  for (const auto& [narrow, wide] : {std::pair{"11:11", "88:88"}, {"1/11", "0/00"}, {"1%", "8%"}}) {
    EXPECT_DOUBLE_EQ(tabularDigitsWidth(QString::fromLatin1(narrow), font),
                     tabularDigitsWidth(QString::fromLatin1(wide), font))
        << narrow;
  }
  // Letters keep their own advance.
  const QFontMetricsF metrics(font);
  // The expected width is the sum of single advances, each letter measured alone.
  EXPECT_DOUBLE_EQ(tabularDigitsWidth(QStringLiteral("ab"), font),
                   metrics.horizontalAdvance(QLatin1Char('a')) +
                       metrics.horizontalAdvance(QLatin1Char('b')));

  TabularDigitsLabel label(QStringLiteral("11%"), nullptr);
  label.setFont(kitFont(label.font(), 11, QFont::Bold));
  const int width = label.sizeHint().width();
  label.setText(QStringLiteral("88%"));
  EXPECT_EQ(label.sizeHint().width(), width);
}

TEST(TabularDigitsLabel, AStyleSheetsColourAndPaddingReachThePaint) {
  QWidget host;
  auto* label = new TabularDigitsLabel(QStringLiteral("12.00"), &host);
  label->setStyleSheet(QStringLiteral("QLabel { color: rgb(255, 0, 0); padding: 2px 6px; }"));
  // The style sheet must be applied before the size is asked for, as its padding is part of the
  // hint.
  label->ensurePolished();
  // The 12 is the 6 pixels of padding on the left and on the right.
  EXPECT_EQ(label->sizeHint().width(), label->tabularWidth(label->text()) + 12);
  // The 40 spare pixels make the alignment visible: right-aligned ink starts at column 40 or
  // later, where left-aligned ink would start near the padding.
  label->resize(label->sizeHint().width() + 40, label->sizeHint().height());
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  host.resize(label->size());
  host.show();
  QImage image(label->size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  label->render(&image);
  const auto [first, last] = inkedColumns(image, QColor(255, 0, 0));
  ASSERT_GE(last, 0) << "nothing drawn in the style sheet's colour";
  // Trailing-aligned inside the padding.
  EXPECT_LE(last, label->width() - 6);
  // With the bound above, the last inked column must lie within three pixels of the padding: 91 to
  // 94 for a label 100 wide.
  EXPECT_GE(last, label->width() - 6 - 3);
  EXPECT_GE(first, 40);
}

}  // namespace
}  // namespace ondara::app
