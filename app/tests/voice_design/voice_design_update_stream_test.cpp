// The voice design screen in the application's window through a stream of view-model changes
// (a model download and a speech generation running): its language menu stays open with the
// same rows and its controls stay the same objects.
#include <gtest/gtest.h>

#include "app/voice_design/voice_design_workspace_view.hpp"
#include "support/update_window.hpp"

namespace ondara::app {
namespace {

TEST(VoiceDesignUpdateStream, KeepsItsMenuOpenAndItsControls) {
  test::UpdateWindow().expectPageMenuKept<VoiceDesignWorkspaceView>(
      ProductShellModule::voiceDesign, QStringLiteral("designLanguageMenu"));
}

}  // namespace
}  // namespace ondara::app
