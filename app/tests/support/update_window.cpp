/*
 * Drives one window through a test: the view is built from the fixture, shell and controllers at
 * first use, shown, given an open menu or list, then run through a stream of changes. Opening goes
 * through the fixture's settle with a condition that is looked at again, so a result may arrive
 * late. The checks take weak pointers and control lists before the stream and compare them after
 * it, so anything rebuilt meanwhile shows up as lost.
 */
#include "support/update_window.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <algorithm>

#include "support/fake_sidecar.hpp"
#include "support/update_stream.hpp"
#include "support/workbench_parts.hpp"

namespace ondara::app::test {

UpdateWindow::UpdateWindow() : shell_(fixture_.defaults(), fixture_.clock()) {
  fixture_.fake().startScript.always(
      core::SidecarStartResult::started(core::test::FakeSidecar::health()));
}

UpdateWindow::~UpdateWindow() {
  // Menus left open hold the application's popup; the next test opens its own.
  while (QWidget* popup = QApplication::activePopupWidget()) {
    popup->close();
    // A popup that refuses to close stays the active one; without this check the loop would never
    // end.
    if (QApplication::activePopupWidget() == popup) break;
  }
  view_.reset();
}

ContentView& UpdateWindow::view() {
  if (!view_) {
    // Built late so that a test can still script the fixture after constructing the window.
    view_ =
        std::make_unique<ContentView>(scriptedWorkbenchParts(fixture_, shell_, about_, updates_));
    view_->resize(1280, 840);
  }
  return *view_;
}

bool UpdateWindow::show() {
  view().show();
  return fixture_.settle([&] { return view_->startupWelcomeDismissed(); });
}

bool UpdateWindow::popUp(QMenu& menu, const QWidget& opener) {
  const QPointer<QMenu> shown(&menu);
  shown->popup(opener.mapToGlobal(QPoint(0, opener.height())));
  return fixture_.settle([&] { return shown && shown->isVisible(); });
}

bool UpdateWindow::popUp(QComboBox& chooser) {
  chooser.showPopup();
  const QPointer<QAbstractItemView> list(chooser.view());
  return fixture_.settle([&] { return list && list->isVisible(); });
}

QMenu* UpdateWindow::clickOpen(QAbstractButton& opener) {
  opener.click();
  QPointer<QMenu> menu;
  // The outcome of the wait is not read: the pointer holds what the last look found, and is null
  // when the active popup is not a QMenu.
  fixture_.settle([&] {
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu && menu->isVisible();
  });
  return menu;
}

QMenu* UpdateWindow::clickOpen(const QWidget& root, const QString& opener) {
  QAbstractButton* button = nullptr;
  fixture_.settle([&] { return (button = shownChild<QAbstractButton>(root, opener)) != nullptr; });
  if (button == nullptr) return nullptr;
  fixture_.spin();
  return clickOpen(*button);
}

LocalEngineStatusMenu* UpdateWindow::openEngineMenu() {
  auto* engine = view().findChild<LocalEngineStatusMenu*>();
  if (engine == nullptr) return nullptr;
  engine->click();
  const bool shown = fixture_.settle(
      [&] { return engine->isPresented() && engine->popover() && engine->popover()->isVisible(); });
  return shown ? engine : nullptr;
}

void UpdateWindow::expectEngineMenuKept(const std::vector<QWidget*>& roots) {
  LocalEngineStatusMenu* engine = openEngineMenu();
  ASSERT_NE(engine, nullptr);
  // A fatal assertion in the callee returns only from the callee, so the menu is still closed
  // below.
  expectKeptThroughAStream(viewModel(), engine->popover(), roots);
  EXPECT_TRUE(engine->isPresented());
  engine->setPresented(false);
}

void UpdateWindow::expectClickedMenuKept(QWidget& page, const QString& opener) {
  const QPointer<QMenu> menu = clickOpen(page, opener);
  ASSERT_FALSE(menu.isNull());
  expectMenuKeptThroughAStream(viewModel(), *menu, {&page});
  // The stream may have deleted the menu, hence the test of the weak pointer.
  if (menu) menu->hide();
}

void expectKeptThroughAStream(core::AppViewModel& viewModel, QWidget* open,
                              const std::vector<QWidget*>& roots,
                              const std::function<void()>& start) {
  const QPointer<QWidget> opened(open);
  ASSERT_FALSE(opened.isNull());
  ASSERT_FALSE(roots.empty());
  std::vector<QPointer<QWidget>> kept;
  std::vector<std::vector<Control>> before;
  for (QWidget* root : roots) {
    ASSERT_NE(root, nullptr);
    kept.emplace_back(root);
    before.push_back(controlsOf(*root));
    // A root without controls could lose none, and the comparison would pass without checking
    // anything.
    ASSERT_FALSE(before.back().empty()) << root->metaObject()->className();
  }
  // Runs after the controls are taken, so those that the load replaces count as lost too.
  if (start) start();
  UpdateStream stream(viewModel);
  stream.run();
  EXPECT_GT(stream.downloadChanges(), 0);
  EXPECT_GT(stream.generationChanges(), 0);
  EXPECT_FALSE(opened.isNull());
  EXPECT_TRUE(opened && opened->isVisible());
  for (std::size_t index = 0; index < kept.size(); ++index) {
    // Must be fatal, since the next line dereferences the root; both vectors got one entry per
    // root, so an index names the same root in each.
    ASSERT_FALSE(kept[index].isNull()) << "a screen was deleted";
    const QStringList lost = lostControls(before[index], *kept[index]);
    EXPECT_TRUE(lost.isEmpty()) << kept[index]->metaObject()->className() << " lost "
                                << lost.join(QStringLiteral(", ")).toStdString();
  }
}

void expectMenuKeptThroughAStream(core::AppViewModel& viewModel, QMenu& menu,
                                  const std::vector<QWidget*>& roots) {
  const QPointer<QMenu> opened(&menu);
  const QList<QAction*> actions = menu.actions();
  // Weak pointers, so a deleted row reads as null even if a new action reuses its address.
  const std::vector<QPointer<QAction>> rows(actions.begin(), actions.end());
  ASSERT_FALSE(rows.empty());
  expectKeptThroughAStream(viewModel, opened, roots);
  ASSERT_FALSE(opened.isNull());
  for (const QPointer<QAction>& row : rows) {
    // Only the rows from before are looked up: with three at first and a fourth added during the
    // stream the check passes, while one of the three recreated with the same text fails.
    EXPECT_TRUE(row && opened->actions().contains(row.data())) << "a row of the menu was replaced";
  }
}

}  // namespace ondara::app::test
