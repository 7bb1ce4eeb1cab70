// The jobs overlay's labels sit where their padding puts them inside their outlines: the kind
// menu's symbol 11 in and its text 6 beyond the symbol, 9 above and below; an action button's
// title 9 and 6 in. Nothing adds room of its own inside the drawn outline.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QToolButton>

#include "app/ui_kit/jobs_overlay.hpp"
#include "app/ui_kit/jobs_table.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "support/event_wait.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

// The widget's own painting, surface included, on a clear ground.
QImage widgetPicture(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  widget.render(&image, {}, {}, QWidget::RenderFlags());
  return image;
}

// Which columns of `image` hold ink (far above the faint fill and outline).
std::vector<bool> inkedColumns(const QImage& image) {
  std::vector<bool> inked(static_cast<std::size_t>(image.width()), false);
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      if (image.pixelColor(x, y).alpha() > 96) inked[static_cast<std::size_t>(x)] = true;
    }
  }
  return inked;
}

int firstInked(const std::vector<bool>& inked, int from = 0) {
  for (int x = from; x < static_cast<int>(inked.size()); ++x) {
    if (inked[static_cast<std::size_t>(x)]) return x;
  }
  return -1;
}

TEST(JobsLabelPadding, TheKindMenusSymbolAndTextSitOnTheirPadding) {
  test::UiFixture fixture;
  JobsAndProgressOverlay overlay(fixture.viewModel(), {});
  overlay.resize(1240, 700);
  overlay.show();
  core::test::drainEvents();
  auto* menu = overlay.findChild<QToolButton*>(QStringLiteral("jobs.kindMenu"));
  ASSERT_NE(menu, nullptr);
  ASSERT_FALSE(menu->text().isEmpty());
  const QFontMetrics metrics(menu->font());
  // 11 and 9 inside the outline, no more.
  EXPECT_EQ(menu->height(), std::max(metrics.height(), 12) + 2 * 9);
  EXPECT_EQ(menu->width(), 11 + 12 + 6 + metrics.horizontalAdvance(menu->text()) + 11);

  // Where the symbol's drawing has ink in its own 12 points.
  const QImage symbol = symbolPixmap(QStringLiteral("line.3.horizontal.decrease.circle"), 12,
                                     currentStrongText(), QFont::DemiBold)
                            .toImage();
  const std::vector<bool> symbolInk = inkedColumns(symbol);
  const int symbolLeft = firstInked(symbolInk);
  int symbolRight = -1;
  for (int x = 0; x < static_cast<int>(symbolInk.size()); ++x) {
    if (symbolInk[static_cast<std::size_t>(x)]) symbolRight = x;
  }
  ASSERT_GE(symbolLeft, 0);

  const std::vector<bool> ink = inkedColumns(widgetPicture(*menu));
  EXPECT_EQ(firstInked(ink), 11 + symbolLeft) << "the symbol starts on the 11-point padding";
  // The first ink past the symbol's box is the text's, 6 beyond the 12-point symbol.
  const int text = firstInked(ink, 11 + symbolRight + 1);
  const int bearing = std::max(0, metrics.leftBearing(menu->text().front()));
  EXPECT_NEAR(text, 11 + 12 + 6 + bearing, 1);
}

TEST(JobsLabelPadding, AnActionButtonsTitleSitsNineAndSixInsideItsOutline) {
  ProgressTaskItem item;
  item.id = QStringLiteral("download-1");
  item.title = QStringLiteral("Kokoro");
  item.status = ProgressTaskStatus::processing;
  item.actions = {{QStringLiteral("jobs.action.cancel"), ModalActionRole::danger, false, [] {}}};
  JobsTaskTable table;
  table.resize(1200, 400);
  table.setSections({{ProgressTaskStatus::processing, {item}}});
  table.show();
  core::test::drainEvents();
  auto* button = table.findChild<QPushButton*>(QStringLiteral("jobs.action"));
  ASSERT_NE(button, nullptr);
  const QFontMetrics metrics(button->font());
  EXPECT_EQ(button->height(), metrics.height() + 2 * 6);
  EXPECT_EQ(button->width(), metrics.horizontalAdvance(button->text()) + 2 * 9);
}

}  // namespace
}  // namespace ondara::app
