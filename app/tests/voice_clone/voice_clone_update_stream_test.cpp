// The voice clone screen in the application's window through a stream of view-model changes
// (a model download and a speech generation running): its language menu stays open with the
// same rows and its controls stay the same objects.
#include <gtest/gtest.h>

#include "app/voice_clone/voice_clone_workspace_view.hpp"
#include "support/update_window.hpp"

namespace ondara::app {
namespace {

TEST(VoiceCloneUpdateStream, KeepsItsMenuOpenAndItsControls) {
  test::UpdateWindow().expectPageMenuKept<VoiceCloneWorkspaceView>(ProductShellModule::voiceClone,
                                                                   QStringLiteral("languageMenu"));
}

}  // namespace
}  // namespace ondara::app
