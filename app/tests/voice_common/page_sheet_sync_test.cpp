/*
 * Drives a PageSheetSync through a small page that counts how often its factory runs. Each call
 * names the wanted kind, and the tests then compare the returned dialog, the recorded kind and the
 * build count. QPointers watch the dialogs that should disappear, and deferred deletions are
 * flushed by hand, as no event loop is running.
 */
#include "app/voice_common/page_sheet_sync.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <memory>

namespace ondara::app {
namespace {

struct Page {
  QWidget owner;
  // Declared after owner, which it is handed at construction, so owner is built first and
  // destroyed last.
  PageSheetSync sheets{owner, QStringLiteral("pageSheet:")};
  int built = 0;

  QDialog* sync(const QString& wanted) {
    sheets.sync(wanted, [this](const QString&) {
      ++built;
      return new QDialog(&owner);
    });
    return sheets.sheet();
  }
};

TEST(PageSheetSync, KeepsTheOpenSheetOfTheWantedKindAndReplacesAnyOther) {
  Page page;
  QDialog* first = page.sync(QStringLiteral("delete"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->objectName(), QStringLiteral("pageSheet:delete"));
  EXPECT_EQ(page.sheets.kind(), QStringLiteral("delete"));
  EXPECT_TRUE(first->isVisible());

  EXPECT_EQ(page.sync(QStringLiteral("delete")), first);
  EXPECT_EQ(page.built, 1);

  int ownerHeard = 0;
  QObject::connect(first, &QDialog::rejected, &page.owner, [&] { ++ownerHeard; });
  const QPointer<QDialog> closing(first);
  QDialog* second = page.sync(QStringLiteral("languages"));
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(page.built, 2);
  EXPECT_EQ(second->objectName(), QStringLiteral("pageSheet:languages"));
  // The closed sheet is hidden, no longer talks to the page, and goes on a later loop turn.
  ASSERT_TRUE(closing);
  EXPECT_FALSE(closing->isVisible());
  // The dialog still exists here, so a surviving connection would raise ownerHeard to 1.
  Q_EMIT closing->rejected();
  EXPECT_EQ(ownerHeard, 0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(closing);

  const QPointer<QDialog> last(second);
  EXPECT_EQ(page.sync(QString()), nullptr);
  EXPECT_TRUE(page.sheets.kind().isEmpty());
  EXPECT_EQ(page.built, 2);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(last);
}

TEST(PageSheetSync, BuildsTheWantedKindAgainWhenItsSheetWentAway) {
  Page page;
  // Deletes the sheet behind the back of sync(): sheet() must then give null, and the same kind is
  // built a second time.
  delete page.sync(QStringLiteral("save"));
  EXPECT_EQ(page.sheets.sheet(), nullptr);
  QDialog* again = page.sync(QStringLiteral("save"));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(page.built, 2);

  const QPointer<QDialog> open(again);
  page.sheets.discard();
  // No deferred deletions are flushed first: discard() destroys the sheet at once.
  EXPECT_FALSE(open);
}

}  // namespace
}  // namespace ondara::app
