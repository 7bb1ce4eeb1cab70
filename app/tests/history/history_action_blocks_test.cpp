// The standard action blocks of history entries built from handler sets as the speech and
// voice-swap rows build them: the order in a row and in a card's two lines, a lone button taking
// its whole line, one run of a closure per click, and a long date wrapping at the trailing edge.
#include "app/history/history_action_blocks.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>

namespace ondara::app {
namespace {

// The shown action buttons of `holder` by their names' last part, in reading order, grouped
// into lines.
QList<QStringList> actionLines(QWidget& holder, QList<QPushButton*>* buttons = nullptr) {
  QList<QPushButton*> shown;
  for (auto* button : holder.findChildren<QPushButton*>())
    if (button->isVisible()) shown.append(button);
  const auto place = [&holder](const QWidget* widget) {
    return QRect(widget->mapTo(&holder, QPoint()), widget->size());
  };
  std::sort(shown.begin(), shown.end(), [&](QPushButton* a, QPushButton* b) {
    const QRect pa = place(a), pb = place(b);
    return pa.top() != pb.top() ? pa.top() < pb.top() : pa.left() < pb.left();
  });
  QList<QStringList> lines;
  int lineBottom = -1;
  for (QPushButton* button : shown) {
    if (lines.isEmpty() || place(button).top() > lineBottom) lines.append(QStringList());
    lineBottom = std::max(lineBottom, place(button).bottom());
    lines.last().append(button->objectName().section(QLatin1Char('.'), -1));
  }
  if (buttons) *buttons = shown;
  return lines;
}

TEST(HistoryActionBlocksTest, HandlerSetsGiveTheirButtonsInOrderAndEachClickRunsOnce) {
  const struct Case {
    const char* what;
    bool showReuse;
    bool audit;
    bool artifact;
    QStringList row;
    QList<QStringList> card;
  } cases[] = {
      {"every action",
       true,
       true,
       true,
       {"reuse", "audit", "artifact", "export"},
       {{"reuse", "audit"}, {"artifact", "export"}}},
      {"export alone", false, false, false, {"export"}, {{"export"}}},
      {"audit without reuse", false, true, false, {"audit", "export"}, {{"audit"}, {"export"}}},
      {"artifact without reuse",
       false,
       false,
       true,
       {"artifact", "export"},
       {{"artifact", "export"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QMap<QString, int> runs;
    HistoryActionHandlers handlers;
    handlers.showReuse = c.showReuse;
    handlers.reuse = [&] { ++runs[QStringLiteral("reuse")]; };
    if (c.audit) handlers.audit = [&] { ++runs[QStringLiteral("audit")]; };
    if (c.artifact) handlers.artifact = [&] { ++runs[QStringLiteral("artifact")]; };
    handlers.exportAction = [&] { ++runs[QStringLiteral("export")]; };

    QWidget host;
    host.setFixedWidth(420);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row =
        new HistoryTimestampAndActions(QStringLiteral("2026-05-28T20:26:00Z"), handlers, &host);
    auto* card = new HistoryCardActions(handlers, &host);
    layout->addWidget(row, 0, Qt::AlignRight);
    layout->addWidget(card);
    host.show();
    layout->activate();
    QApplication::processEvents();

    QList<QPushButton*> rowButtons;
    EXPECT_EQ(actionLines(*row, &rowButtons), QList<QStringList>{c.row});
    QList<QPushButton*> cardButtons;
    EXPECT_EQ(actionLines(*card, &cardButtons), c.card);
    // Alone on its line, a card button takes the card's whole width.
    for (QPushButton* button : cardButtons) {
      const bool alone = std::any_of(c.card.cbegin(), c.card.cend(), [&](const QStringList& line) {
        return line.size() == 1 &&
               line.first() == button->objectName().section(QLatin1Char('.'), -1);
      });
      if (alone) {
        EXPECT_EQ(button->width(), card->width()) << button->objectName().toStdString();
      }
    }
    // Each button of the row, then of the card, clicked once: its closure ran once per click.
    for (QPushButton* button : rowButtons + cardButtons)
      QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QMap<QString, int> expected;
    for (const QString& name : c.row) expected[name] = 2;
    EXPECT_EQ(runs, expected);
  }
}

// With buttons narrower than 180, the trailing column is 180 wide for a short date and a long
// one alike, the date at its trailing edge.
TEST(HistoryActionBlocksTest, TheTrailingColumnIsAsWideForEveryDate) {
  HistoryActionHandlers handlers;
  handlers.showReuse = false;
  handlers.exportAction = [] {};
  for (const char* date : {"2026-03-04T05:06:07Z", "2026-11-28T23:59:00Z", ""}) {
    SCOPED_TRACE(date);
    QWidget host;
    host.setFixedWidth(600);
    auto* row = new QHBoxLayout(&host);
    auto* title = new QLabel(QStringLiteral("A title"), &host);
    row->addWidget(title, 1);
    auto* column = new HistoryTimestampAndActions(QString::fromLatin1(date), handlers, &host);
    row->addWidget(column);
    host.show();
    row->activate();
    QApplication::processEvents();
    auto* shown = column->findChild<QLabel*>(QStringLiteral("history.row.date"));
    ASSERT_TRUE(shown);
    ASSERT_LT(shown->fontMetrics().horizontalAdvance(shown->text()), 170);
    EXPECT_EQ(column->width(), 180);
    EXPECT_EQ(shown->width(), 180);
    EXPECT_EQ(shown->mapTo(column, QPoint(shown->width(), 0)).x(), column->width());
  }
}

// A date longer than the 180 of the trailing column wraps, each of its lines at the trailing
// edge.
TEST(HistoryActionBlocksTest, ALongDateWrapsWithEveryLineTrailing) {
  HistoryActionHandlers handlers;
  handlers.showReuse = false;
  handlers.exportAction = [] {};
  QWidget host;
  host.setFixedWidth(400);
  auto* layout = new QVBoxLayout(&host);
  auto* column = new HistoryTimestampAndActions(
      QStringLiteral("sometime late in the evening of a long day, not a date at all"), handlers,
      &host);
  layout->addWidget(column, 0, Qt::AlignRight);
  host.show();
  layout->activate();
  QApplication::processEvents();
  auto* date = column->findChild<QLabel*>(QStringLiteral("history.row.date"));
  ASSERT_TRUE(date);
  EXPECT_EQ(date->text(),
            QStringLiteral("sometime late in the evening of a long day, not a date at all"))
      << "a text that is no date is shown unchanged";
  EXPECT_LE(date->width(), 180);
  EXPECT_EQ(date->mapTo(column, QPoint(date->width(), 0)).x(), column->width());

  QImage drawn(date->size(), QImage::Format_ARGB32);
  drawn.fill(Qt::transparent);
  date->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
  // The lines as the label lays them out, centred on its height: the rightmost ink about the
  // middle of each lies at the trailing edge.
  const int spacing = date->fontMetrics().lineSpacing();
  const int lines =
      date->fontMetrics()
          .boundingRect(QRect(0, 0, date->width(), 10000), Qt::TextWordWrap, date->text())
          .height() /
      spacing;
  ASSERT_GE(lines, 2) << "the date wraps";
  ASSERT_GE(date->height(), lines * spacing);
  const int top = (date->height() - lines * spacing) / 2;
  QList<int> lineEnds;
  for (int line = 0; line < lines; ++line) {
    const int middle = top + line * spacing + spacing / 2;
    int right = -1;
    for (int y = middle - spacing / 4; y <= middle + spacing / 4; ++y)
      for (int x = 0; x < drawn.width(); ++x)
        if (qAlpha(drawn.pixel(x, y)) > 60) right = std::max(right, x);
    lineEnds.append(right);
  }
  for (int end : lineEnds) EXPECT_GE(end, drawn.width() - 6);
}

}  // namespace
}  // namespace ondara::app
