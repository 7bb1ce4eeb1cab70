// The voices page in the application's window through a stream of view-model changes (a model
// download and a speech generation running): its sort menu stays open and its controls, the
// cards' among them, stay the same objects.
#include <gtest/gtest.h>

#include <QToolButton>

#include "app/voice_library/voices_workspace_view.hpp"
#include "support/update_window.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::app {
namespace {

using core::VoiceSourceType;

QList<core::VoiceAsset> libraryVoices() {
  core::VoiceAsset designed = core::test::managedVoice(
      QStringLiteral("designed-1"), VoiceSourceType::designed, QStringLiteral("English"));
  designed = core::test::edited(designed, [&](core::test::VoiceFields& f) {
    f.displayName = QStringLiteral("Aurora");
    f.styleTags = {QStringLiteral("Warm")};
  });
  core::VoiceAsset cloned = core::test::managedVoice(
      QStringLiteral("clone-1"), VoiceSourceType::cloned, QStringLiteral("English"));
  cloned = core::test::edited(
      cloned, [&](core::test::VoiceFields& f) { f.displayName = QStringLiteral("Ben"); });
  return {designed, cloned};
}

TEST(VoiceLibraryUpdateStream, KeepsItsMenuOpenAndItsControls) {
  test::UpdateWindow window;
  window.fixture().fake().voicesScript.always(libraryVoices());
  QToolButton* sort = nullptr;
  auto* page =
      window.open<VoicesWorkspaceView>(ProductShellModule::voices, [&](VoicesWorkspaceView& shown) {
        if (shown.inputs().embeddedInOverlay || shown.card(QStringLiteral("clone-1")) == nullptr)
          return false;
        sort = test::UpdateWindow::shownChild<QToolButton>(shown, QStringLiteral("sortMenu"));
        return sort != nullptr;
      });
  ASSERT_NE(page, nullptr);
  QPointer<QMenu> menu = sort->menu();
  ASSERT_FALSE(menu.isNull());
  ASSERT_TRUE(window.popUp(*menu, *sort));
  test::expectMenuKeptThroughAStream(window.viewModel(), *menu, {page});
  EXPECT_NE(page->card(QStringLiteral("clone-1")), nullptr);
  if (menu) menu->hide();
}

}  // namespace
}  // namespace ondara::app
