// The models workspace in the application's window through a stream of view-model changes (a
// download of the listed model and a speech generation running): the engine menu opened from the
// page's top bar stays open and the page keeps its controls and the card of the downloading model.
#include <gtest/gtest.h>

#include "app/model_library/models_workspace_view.hpp"
#include "support/update_window.hpp"

namespace ondara::app {
namespace {

QWidget* shownCard(QWidget& within, const QString& entryID) {
  for (auto* card : within.findChildren<QWidget*>(QStringLiteral("ModelLibraryCard"))) {
    if (card->property("entryID") == entryID && card->isVisible()) return card;
  }
  return nullptr;
}

TEST(ModelsUpdateStreamTest, TheEngineMenuAndTheControlsLiveThroughAStreamOfUpdates) {
  test::UpdateWindow window;
  // The model the stream downloads, in the engine's catalogue.
  core::TTSModelOption model;
  model.id = QStringLiteral("kokoro");
  model.displayName = QStringLiteral("Kokoro 82M");
  core::ModelCatalog catalog;
  catalog.speechModels = {model};
  window.fixture().fake().catalogScript.always(catalog);
  QString entryID;
  auto* models =
      window.open<ModelsWorkspaceView>(ProductShellModule::models, [&](ModelsWorkspaceView& shown) {
        for (const core::ModelLibraryEntry& entry : window.viewModel().modelLibraryEntries()) {
          if (entry.modelID == QLatin1String("kokoro")) entryID = entry.id();
        }
        return !entryID.isEmpty() && shownCard(shown, entryID);
      });
  ASSERT_NE(models, nullptr);
  QWidget* card = shownCard(*models, entryID);
  window.expectEngineMenuKept({models});
  // The page shows the running download on the same card.
  bool downloading = false;
  for (const core::ModelLibraryEntry& entry : window.viewModel().modelLibraryEntries()) {
    if (entry.id() == entryID)
      downloading = entry.download && core::isActive(entry.download->status);
  }
  EXPECT_TRUE(downloading);
  EXPECT_EQ(shownCard(*models, entryID), card);
}

}  // namespace
}  // namespace ondara::app
