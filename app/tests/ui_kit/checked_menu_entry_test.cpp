// A checked menu entry draws its title, then the check mark at the weight it is given: right after
// the title, or in one column at the row's trailing end; the mark moves on the same rows.
#include "app/ui_kit/checked_menu_entry.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>
#include <memory>

namespace ondara::app {
namespace {

using Placement = CheckedMenuEntry::MarkPlacement;

struct Menu {
  std::unique_ptr<QMenu> menu = std::make_unique<QMenu>();
  QList<CheckedMenuEntry*> entries;
};

Menu menuOf(const QStringList& titles, qsizetype checked, QFont::Weight weight,
            Placement placement) {
  Menu result;
  for (qsizetype i = 0; i < titles.size(); ++i) {
    auto* action = new QWidgetAction(result.menu.get());
    auto* entry =
        new CheckedMenuEntry(*action, titles[i], i == checked, weight, *result.menu, placement);
    action->setDefaultWidget(entry);
    result.menu->addAction(action);
    result.entries.append(entry);
  }
  return result;
}

const QStringList kTitles = {QStringLiteral("A"), QStringLiteral("A much longer title"),
                             QStringLiteral("Middle")};

TEST(CheckedMenuEntry, TheMarkSitsAfterTheTitleOrInATrailingColumn) {
  for (const Placement placement : {Placement::afterTitle, Placement::trailingEnd}) {
    SCOPED_TRACE(placement == Placement::afterTitle ? "after the title" : "trailing end");
    Menu menu = menuOf(kTitles, 0, QFont::Normal, placement);
    menu.menu->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.menu->isVisible(); }, 5000));
    QList<QRect> marks;
    // The mark moves row to row on the same entries of the open menu.
    for (qsizetype checked = 0; checked < kTitles.size(); ++checked) {
      for (qsizetype i = 0; i < kTitles.size(); ++i) menu.entries[i]->setChecked(i == checked);
      for (qsizetype i = 0; i < kTitles.size(); ++i) {
        EXPECT_EQ(menu.entries[i]->isChecked(), i == checked);
        EXPECT_EQ(menu.entries[i]->property("checked").toBool(), i == checked);
        EXPECT_EQ(menu.entries[i]->markRect().isEmpty(), i != checked);
      }
      const CheckedMenuEntry& entry = *menu.entries[checked];
      const QRect mark = entry.markRect();
      EXPECT_GT(mark.left(), entry.titleRect().right());
      EXPECT_LE(mark.right(), entry.width() - 1);
      marks.append(mark);
    }
    if (placement == Placement::afterTitle) {
      for (qsizetype i = 0; i < kTitles.size(); ++i) {
        EXPECT_EQ(marks[i].left(), menu.entries[i]->titleRect().right() + 1 + 6);
      }
      EXPECT_LT(marks[0].left(), marks[1].left());
    } else {
      // One column at the end of the row, however long the title.
      EXPECT_EQ(marks[0], marks[1]);
      EXPECT_EQ(marks[0], marks[2]);
      EXPECT_EQ(marks[0].right(), menu.entries[0]->width() - 1 - 12);
    }
    menu.menu->hide();
  }
}

TEST(CheckedMenuEntry, TheMarkIsDrawnAtTheWeightGiven) {
  const auto markPicture = [](QFont::Weight weight) {
    Menu menu = menuOf({QStringLiteral("Title")}, 0, weight, Placement::afterTitle);
    CheckedMenuEntry& entry = *menu.entries[0];
    entry.resize(entry.sizeHint());
    return entry.grab().toImage().copy(entry.markRect());
  };
  const QImage regular = markPicture(QFont::Normal);
  const QImage bold = markPicture(QFont::Bold);
  ASSERT_FALSE(regular.isNull());
  EXPECT_NE(regular, bold);
  EXPECT_EQ(regular, markPicture(QFont::Normal));
}

}  // namespace
}  // namespace ondara::app
