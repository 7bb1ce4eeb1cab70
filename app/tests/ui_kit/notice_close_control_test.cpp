// The notice banner's close control is a plain button: its "xmark" alone, never a bezel, in a
// 20 × 20 frame that takes clicks as a whole.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QTest>
#include <QUuid>

#include "app/ui_kit/chrome.hpp"
#include "app/ui_kit/theme.hpp"
#include "support/stored_setting.hpp"

namespace ondara::app {
namespace {

// The control drawn alone on a clear ground.
QImage closeControlPicture(QAbstractButton& button) {
  QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  button.render(&image, {}, {}, QWidget::RenderFlags());
  return image;
}

TEST(NoticeCloseControl, DrawsOnlyItsSymbolAtRestHoveredAndPressed) {
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    const test::StoredAppearance appearance(mode);
    SCOPED_TRACE(rawValue(mode).toStdString());
    int dismissed = 0;
    OndaraAppNoticeBanner banner(
        {QUuid::createUuid(), QStringLiteral("Saved."), OndaraAppNotice::Style::success},
        [&] { ++dismissed; });
    banner.show();
    QAbstractButton& close = *banner.closeButton();
    EXPECT_EQ(close.size(), QSize(20, 20));
    EXPECT_EQ(close.cursor().shape(), Qt::PointingHandCursor);
    const QImage atRest = closeControlPicture(close);
    bool inked = false;
    for (int y = 0; y < atRest.height(); ++y) {
      for (int x = 0; x < atRest.width(); ++x) inked = inked || atRest.pixelColor(x, y).alpha() > 0;
    }
    EXPECT_TRUE(inked) << "the symbol is drawn";
    close.setDown(true);
    EXPECT_EQ(closeControlPicture(close), atRest) << "no bezel while pressed";
    close.setDown(false);
    QTest::mouseMove(&close, close.rect().center());
    EXPECT_EQ(closeControlPicture(close), atRest) << "no bezel while hovered";
    // The whole frame takes clicks, its corners too.
    QTest::mouseClick(&close, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(&close, Qt::LeftButton, {}, QPoint(19, 19));
    EXPECT_EQ(dismissed, 2);
  }
}

}  // namespace
}  // namespace ondara::app
