#pragma once
// The controls of a screen and its scroll position, taken before a change and checked after it.

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QScrollBar>
#include <QWidget>
#include <vector>

#include "support/event_wait.hpp"
#include "support/update_stream.hpp"

namespace ondara::app::test {

class KeptControls {
 public:
  // Scrolls `bar` half way down, then takes the controls of `root`.
  KeptControls(QWidget& root, QScrollBar& bar) : root_(root), bar_(bar) {
    EXPECT_GT(bar_.maximum(), 0) << "nothing to scroll";
    bar_.setValue(bar_.maximum() / 2);
    scrolled_ = bar_.value();
    // Rows an earlier change put aside are gone first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    before_ = controlsOf(root_);
    EXPECT_FALSE(before_.empty());
  }

  // Every control taken is still there, and the scroll position is where it was.
  void expectKept() const {
    core::test::drainEvents();
    EXPECT_EQ(lostControls(before_, root_), QStringList());
    EXPECT_EQ(bar_.value(), scrolled_);
  }

 private:
  QWidget& root_;
  QScrollBar& bar_;
  int scrolled_ = 0;
  std::vector<Control> before_;
};

}  // namespace ondara::app::test
