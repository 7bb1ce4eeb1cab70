#pragma once
// The application's window over a UI fixture whose scripted engine starts, for the tests that
// show a workspace in it with a menu open and run a stream of updates over it.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/content_view/content_view.hpp"
#include "app/settings/about_sheet.hpp"
#include "app/settings/app_update_controller.hpp"
#include "app/shell/product_shell_module.hpp"
#include "app/shell/shell_state.hpp"
#include "app/ui_kit/engine_status_menu.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app::test {

class UpdateWindow {
 public:
  // The engine answers its start as running; script the fixture further before show().
  UpdateWindow();
  ~UpdateWindow();
  Q_DISABLE_COPY_MOVE(UpdateWindow)

  UiFixture& fixture() { return fixture_; }
  core::AppViewModel& viewModel() { return fixture_.viewModel(); }
  ShellState& shell() { return shell_; }
  // The window's content, built as the application builds it at the first call.
  ContentView& view();

  // Shows the window (1280 x 840) and waits past the startup welcome.
  [[nodiscard]] bool show();
  // Shows the window, selects `module` and waits for a shown page of type Page that `ready`
  // accepts (any shown one without it); null when none came.
  template <typename Page>
  Page* open(ProductShellModule module, const std::function<bool(Page&)>& ready = {}) {
    if (!show()) return nullptr;
    shell_.setSelectedModule(module);
    shell_.commitModuleSelection();
    Page* found = nullptr;
    fixture_.settle([&] {
      for (Page* page : view().template findChildren<Page*>()) {
        if (page->isVisible() && (!ready || ready(*page))) found = page;
      }
      return found != nullptr;
    });
    fixture_.spin();
    return found;
  }

  // The same once the page holds a widget named `part`.
  template <typename Page>
  Page* open(ProductShellModule module, const QString& part) {
    return open<Page>(
        module, [&part](Page& page) { return page.template findChild<QWidget*>(part) != nullptr; });
  }

  // The last shown widget of type W named `name` under `root`.
  template <typename W>
  static W* shownChild(const QWidget& root, const QString& name) {
    W* shown = nullptr;
    for (W* widget : root.findChildren<W*>(name)) {
      if (widget->isVisible()) shown = widget;
    }
    return shown;
  }

  // Opens `menu` below `opener` as the opener's press does, without the press's own event loop,
  // and waits for it to show.
  [[nodiscard]] bool popUp(QMenu& menu, const QWidget& opener);
  // Opens the chooser's list and waits for it to show.
  [[nodiscard]] bool popUp(QComboBox& chooser);
  // Clicks `opener` and waits for the menu it opens as the application's popup; null when none.
  QMenu* clickOpen(QAbstractButton& opener);
  // The same with the button named `opener` under `root`, once it is shown.
  QMenu* clickOpen(const QWidget& root, const QString& opener);
  // Opens the engine menu from the window's pill and waits for its popover; null when it did not.
  LocalEngineStatusMenu* openEngineMenu();

  // Opens the engine menu over the shown screen, checks the stream keeps it presented and the
  // roots their controls (expectKeptThroughAStream below), and closes it.
  void expectEngineMenuKept(const std::vector<QWidget*>& roots);
  // Opens `module`'s page, clicks its button named `opener` open and checks the stream keeps the
  // menu with its rows and the page its controls (expectMenuKeptThroughAStream below).
  template <typename Page>
  void expectPageMenuKept(ProductShellModule module, const QString& opener) {
    Page* page = open<Page>(module);
    ASSERT_NE(page, nullptr);
    expectClickedMenuKept(*page, opener);
  }

 private:
  void expectClickedMenuKept(QWidget& page, const QString& opener);

  UiFixture fixture_;
  ShellState shell_;
  AboutOndaraController about_;
  AppUpdateController updates_;
  std::unique_ptr<ContentView> view_;
};

// Takes the controls of every root, runs `start` (a load the screen begins while shown), then a
// stream of updates; expects both kinds of change to have come, `open` to be shown still and
// every root to hold the same controls, naming those it lost.
void expectKeptThroughAStream(core::AppViewModel& viewModel, QWidget* open,
                              const std::vector<QWidget*>& roots,
                              const std::function<void()>& start = {});

// The same with `menu` open, which keeps its rows as the same objects too: a row rebuilt under
// the pointer loses the click that chooses it.
void expectMenuKeptThroughAStream(core::AppViewModel& viewModel, QMenu& menu,
                                  const std::vector<QWidget*>& roots);

}  // namespace ondara::app::test
