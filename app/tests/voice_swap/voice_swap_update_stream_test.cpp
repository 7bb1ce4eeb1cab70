// The voice conversion workspace in the application's window through a stream of view-model
// changes (a model download and a speech generation running): with the engine menu open over it
// (the screen has no menu of its own), the menu stays open and the screen's controls stay the
// same objects.
#include <gtest/gtest.h>

#include "app/voice_swap/voice_swap_workspace_view.hpp"
#include "support/update_window.hpp"

namespace ondara::app {
namespace {

TEST(VoiceSwapUpdateStream, KeepsTheMenuOverItOpenAndItsControls) {
  test::UpdateWindow window;
  auto* page = window.open<VoiceSwapWorkspaceView>(ProductShellModule::voiceSwap);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(window.fixture().settle([&] { return page->control(QStringLiteral("convert")); }));
  window.fixture().spin();
  window.expectEngineMenuKept({page});
}

}  // namespace
}  // namespace ondara::app
