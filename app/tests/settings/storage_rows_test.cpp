// The storage page's location row: a path too long for the row keeps its start and its end and
// loses its middle, and hovering it shows the whole path.
#include "app/settings/storage/storage_rows.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/ui_kit/eliding_label.hpp"

namespace ondara::app {
namespace {

TEST(StorageLocationRow, ALongPathLosesItsMiddleAndShowsWholeOnHover) {
  const QString tail = QStringLiteral("/voice-clone-recordings");
  QString path = QStringLiteral("/home/someone/.cache/Ondara");
  for (int i = 0; i < 12; ++i) path += QStringLiteral("/nested-folder-%1").arg(i);
  path += tail;
  StorageLocationRowValues values;
  values.icon = QStringLiteral("folder");
  values.title = QStringLiteral("Recordings");
  values.subtitle = QStringLiteral("Voice clone takes");
  values.path = path;
  values.displayPath = QStringLiteral("~") + path.mid(QStringLiteral("/home/someone").size());
  values.size = QStringLiteral("12 MB");
  values.modifiedLabel = QStringLiteral("Today");
  StorageLocationRow row(
      values, [] { return QColor(Qt::red); }, [] {}, [] {});
  row.resize(640, row.sizeHint().height());
  row.show();
  QCoreApplication::processEvents();

  auto* shown = row.findChild<ElidingLabel*>(QStringLiteral("StorageLocationPath"));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text(), values.displayPath);
  ASSERT_TRUE(shown->isElided());
  const QString drawn = shown->shownText();
  const qsizetype ellipsis = drawn.indexOf(QChar(0x2026));
  ASSERT_GT(ellipsis, 0) << drawn.toStdString();
  EXPECT_LT(ellipsis, drawn.size() - 1) << drawn.toStdString();
  EXPECT_TRUE(drawn.startsWith(QStringLiteral("~/.cache"))) << drawn.toStdString();
  EXPECT_TRUE(drawn.endsWith(tail.right(8))) << drawn.toStdString();
  EXPECT_EQ(shown->toolTip(), path);

  // A short path shows whole.
  values.displayPath = QStringLiteral("~/.cache/Ondara");
  StorageLocationRow shortRow(
      values, [] { return QColor(Qt::red); }, [] {}, [] {});
  shortRow.resize(640, shortRow.sizeHint().height());
  shortRow.show();
  QCoreApplication::processEvents();
  auto* whole = shortRow.findChild<ElidingLabel*>(QStringLiteral("StorageLocationPath"));
  ASSERT_NE(whole, nullptr);
  EXPECT_FALSE(whole->isElided());
  EXPECT_EQ(whole->shownText(), values.displayPath);
}

}  // namespace
}  // namespace ondara::app
