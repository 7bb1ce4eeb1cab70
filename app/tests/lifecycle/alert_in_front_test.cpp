// The resident controller's alerts bring the application in front of the others: the alert is
// raised and activated once it is on screen (a window not yet shown can be neither).
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>

#include "app/lifecycle/resident_controller.hpp"

namespace ondara::app {
namespace {

// Records the raises of the box it watches and whether the box was on screen for each, and ends
// the box's loop once it was raised on screen.
class RaiseWatch final : public QObject {
 public:
  explicit RaiseWatch(QMessageBox& box) : box_(box) { box.installEventFilter(this); }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ZOrderChange) {
      raises.push_back(box_.isVisible());
      if (box_.isVisible()) {
        QTimer::singleShot(0, &box_, [this] {
          wasActive = QApplication::activeWindow() == &box_;
          box_.done(0);
        });
      }
    }
    return false;
  }

  std::vector<bool> raises;
  bool wasActive = false;

 private:
  QMessageBox& box_;
};

TEST(AlertInFront, TheAlertIsRaisedAndActivatedOnceOnScreen) {
  QMessageBox box(QMessageBox::NoIcon, QString(), QStringLiteral("The update waits."));
  RaiseWatch watch(box);
  // Should nothing raise it on screen, the loop still ends.
  QTimer::singleShot(std::chrono::seconds(20), &box, [&box] { box.done(0); });
  detail::runInFront(box);
  ASSERT_FALSE(watch.raises.empty()) << "never raised";
  for (const bool onScreen : watch.raises) EXPECT_TRUE(onScreen) << "raised before it was shown";
  EXPECT_TRUE(watch.wasActive);
}

}  // namespace
}  // namespace ondara::app
