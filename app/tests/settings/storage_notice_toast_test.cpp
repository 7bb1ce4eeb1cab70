// The storage page's notice toast: in from the top edge fading in, and out again fading before
// it goes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QUuid>

#include "app/settings/storage/storage_panels.hpp"
#include "app/ui_kit/animations.hpp"

namespace ondara::app {
namespace {

// Delivers the deletions queued by deleteLater for objects of the whole thread. The tests run in
// no event loop that would do it for them, and processEvents leaves such deletions queued, so
// without this call a finished toast would still exist when its pointer is checked.
void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A shown storage section with no refreshes.
struct ShownSection {
  ShownSection() {
    section.resize(640, 400);
    section.show();
  }
  SettingsStorageSectionView section{{}};
};

TEST(StorageNoticeToast, EntersFromTheTopAndFadesOutBeforeItGoes) {
  const ScopedAnimations on(true);
  ShownSection shown;
  auto& section = shown.section;

  section.setNotice(QStringLiteral("Cleared 5 files"), QUuid::createUuid());
  QPointer<DiskJanitorNoticeToast> first = section.toast();
  ASSERT_FALSE(first.isNull());
  // The resting place is y = 8, so a bottom edge below 8 proves the toast begins higher than where
  // it settles.
  EXPECT_LT(first->geometry().bottom(), 8) << "starts above the top edge";
  EXPECT_EQ(first->opacity(), 0.0) << "and fades in";
  ASSERT_NE(first->graphicsEffect(), nullptr) << "keeping its shadow";
  finishAnimations(section);
  EXPECT_EQ(first->y(), 8);
  EXPECT_EQ(first->opacity(), 1.0);
  // QRect::right() is x + width - 1, hence the extra 1: in a section 640 wide, a margin of 10 puts
  // the last column at 629.
  EXPECT_EQ(first->geometry().right(), section.width() - 10 - 1);

  // A newer notice takes the place; the older one leaves fading, then is gone.
  section.setNotice(QStringLiteral("Cleared 7 files"), QUuid::createUuid());
  QPointer<DiskJanitorNoticeToast> second = section.toast();
  ASSERT_FALSE(second.isNull());
  EXPECT_NE(second, first);
  ASSERT_FALSE(first.isNull()) << "the old toast fades before it goes";
  EXPECT_TRUE(first->isVisible());
  finishAnimations(section);
  runDeferredDeletes();
  EXPECT_TRUE(first.isNull());

  section.setNotice(std::nullopt, std::nullopt);
  // The section lets go of the toast at once, while the widget lives on until its fade has ended
  // and the deferred deletion has run.
  EXPECT_EQ(section.toast(), nullptr);
  ASSERT_FALSE(second.isNull());
  finishAnimations(section);
  EXPECT_EQ(second->opacity(), 0.0);
  runDeferredDeletes();
  EXPECT_TRUE(second.isNull());
  EXPECT_TRUE(section.findChildren<DiskJanitorNoticeToast*>().isEmpty());
}

TEST(StorageNoticeToast, WithoutAnimationsTheToastGoesAtOnce) {
  const ScopedAnimations off(false);
  ShownSection shown;
  auto& section = shown.section;
  section.setNotice(QStringLiteral("Cleared"), QUuid::createUuid());
  ASSERT_NE(section.toast(), nullptr);
  EXPECT_EQ(section.toast()->y(), 8);
  section.setNotice(std::nullopt, std::nullopt);
  // No finishAnimations here: with animations off, the queued deletion alone must be enough to
  // remove the toast.
  runDeferredDeletes();
  EXPECT_TRUE(section.findChildren<DiskJanitorNoticeToast*>().isEmpty());
}

}  // namespace
}  // namespace ondara::app
