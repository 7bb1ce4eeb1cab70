// The transcription workspace in the application's window through a stream of view-model changes
// (a model download and a speech generation running): its language menu stays open and its
// controls stay the same objects.
#include <gtest/gtest.h>

#include "app/transcribe/model_card.hpp"
#include "app/transcribe/transcribe_workspace_view.hpp"
#include "support/update_window.hpp"

namespace ondara::app {
namespace {

TEST(TranscribeUpdateStream, KeepsItsLanguageMenuOpenAndItsControls) {
  test::UpdateWindow window;
  auto* page = window.open<TranscribeWorkspaceView>(
      ProductShellModule::transcribe, [](TranscribeWorkspaceView& shown) {
        return shown.languageChooser()->isVisible() &&
               !shown.languageChooser()->languageMenu()->isEmpty();
      });
  ASSERT_NE(page, nullptr);
  TranscriptionLanguageChooser& chooser = *page->languageChooser();
  // The button's own press runs the menu modally; the same menu is opened where it drops down.
  QPointer<QMenu> menu = chooser.languageMenu();
  ASSERT_TRUE(window.popUp(*menu, chooser));
  const QList<QAction*> entries = menu->actions();
  test::expectKeptThroughAStream(window.viewModel(), menu, {page});
  ASSERT_FALSE(menu.isNull());
  EXPECT_EQ(menu->actions(), entries);
  if (menu) menu->hide();
}

}  // namespace
}  // namespace ondara::app
