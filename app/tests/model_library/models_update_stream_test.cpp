// The models workspace in the application's window through a stream of view-model changes (a
// download of the listed model and a speech generation running): the engine menu opened from the
// page's top bar stays open and the page keeps its controls and the card of the downloading model.
#include <gtest/gtest.h>

#include "app/content_view/content_view.hpp"
#include "app/model_library/models_workspace_view.hpp"
#include "app/settings/about_sheet.hpp"
#include "app/shell/product_shell_module.hpp"
#include "app/shell/shell_state.hpp"
#include "app/ui_kit/engine_status_menu.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_stream.hpp"
#include "support/workbench_parts.hpp"

namespace ondara::app {
namespace {

using core::test::FakeSidecar;

QWidget* shownCard(QWidget& within, const QString& entryID) {
  for (auto* card : within.findChildren<QWidget*>(QStringLiteral("ModelLibraryCard"))) {
    if (card->property("entryID") == entryID && card->isVisible()) return card;
  }
  return nullptr;
}

TEST(ModelsUpdateStreamTest, TheEngineMenuAndTheControlsLiveThroughAStreamOfUpdates) {
  test::UiFixture fixture;
  ShellState shell(fixture.defaults(), fixture.clock());
  AboutOndaraController about;
  AppUpdateController updates;
  fixture.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
  // The model the stream downloads, in the engine's catalogue.
  core::TTSModelOption model;
  model.id = QStringLiteral("kokoro");
  model.displayName = QStringLiteral("Kokoro 82M");
  core::ModelCatalog catalog;
  catalog.speechModels = {model};
  fixture.fake().catalogScript.always(catalog);
  ContentView view(test::scriptedWorkbenchParts(fixture, shell, about, updates));
  view.resize(1280, 840);
  view.show();
  ASSERT_TRUE(fixture.settle([&] { return view.startupWelcomeDismissed(); }));

  shell.setSelectedModule(ProductShellModule::models);
  shell.commitModuleSelection();
  ModelsWorkspaceView* models = nullptr;
  QString entryID;
  ASSERT_TRUE(fixture.settle([&] {
    models = view.findChild<ModelsWorkspaceView*>();
    for (const core::ModelLibraryEntry& entry : fixture.viewModel().modelLibraryEntries()) {
      if (entry.modelID == QLatin1String("kokoro")) entryID = entry.id();
    }
    return models && models->isVisible() && !entryID.isEmpty() && shownCard(*models, entryID);
  }));
  auto* menu = view.findChild<LocalEngineStatusMenu*>();
  ASSERT_TRUE(menu);
  menu->click();
  ASSERT_TRUE(fixture.settle([&] { return menu->isPresented() && menu->popover()->isVisible(); }));

  const std::vector<test::Control> before = test::controlsOf(*models);
  ASSERT_FALSE(before.empty());
  QWidget* card = shownCard(*models, entryID);
  test::UpdateStream stream(fixture.viewModel());
  stream.run();
  EXPECT_GT(stream.downloadChanges(), 0);
  EXPECT_GT(stream.generationChanges(), 0);
  EXPECT_TRUE(menu->isPresented());
  EXPECT_TRUE(menu->popover()->isVisible());
  const QStringList lost = test::lostControls(before, *models);
  EXPECT_TRUE(lost.isEmpty()) << lost.join(QStringLiteral(", ")).toStdString();
  // The page shows the running download on the same card.
  bool downloading = false;
  for (const core::ModelLibraryEntry& entry : fixture.viewModel().modelLibraryEntries()) {
    if (entry.id() == entryID)
      downloading = entry.download && core::isActive(entry.download->status);
  }
  EXPECT_TRUE(downloading);
  EXPECT_EQ(shownCard(*models, entryID), card);
  menu->setPresented(false);
}

}  // namespace
}  // namespace ondara::app
