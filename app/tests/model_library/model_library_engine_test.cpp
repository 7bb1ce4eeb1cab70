// The model library in the application's window over the real engine with stand-in model
// snapshots: the models workspace, reached through the sidebar, lists the engine's catalogue in
// its sections; the speech model's card opens its detail card with its variants; Use on an
// available variant of another model makes it the speech model; the sheet opens from the speech
// workspace's model-library control (in both appearances) and on an entry through the modal
// state. Pictures go to ONDARA_SNAPSHOT_DIR when it is set.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include "app/content_view/modal_presenter.hpp"
#include "app/model_library/model_detail_overlay.hpp"
#include "app/model_library/model_library_content.hpp"
#include "app/model_library/model_library_overlay.hpp"
#include "app/model_library/model_library_rules.hpp"
#include "app/model_library/model_variant_row.hpp"
#include "app/model_library/models_workspace_view.hpp"
#include "app/shell/product_shell_module.hpp"
#include "app/shell/shell_state.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/settings/settings.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/process_control_support.hpp"
#include "support/speech_engine_window.hpp"
#include "support/stored_setting.hpp"

namespace ondara::app {
namespace {

using core::test::spinUntil;
using namespace std::chrono_literals;

class ModelLibraryEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.addSnapshot(test::kQwenRepo, R"({"family": "qwen3_tts", "sample_rate": 24000})");
    // Stand-in snapshots of the other catalogue models.
    const QString standIns =
        QFileInfo(QString::fromUtf8(ONDARA_SIDECAR_BIN)).dir().filePath("ondara-stand-ins");
    ASSERT_EQ(QProcess::execute(standIns, {}), 0);
    ASSERT_TRUE(window_.start());
  }

  static void press(QAbstractButton& button) {
    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
  }

  ModelsWorkspaceView* openModels() {
    auto* entry = window_.root().findChild<QAbstractButton*>(QStringLiteral("sidebar.module.") +
                                                             rawValue(ProductShellModule::models));
    if (!entry) return nullptr;
    press(*entry);
    ModelsWorkspaceView* view = nullptr;
    spinUntil(
        [&] {
          view = window_.root().findChild<ModelsWorkspaceView*>();
          return view && view->isVisible() &&
                 !view->findChildren<QWidget*>(QStringLiteral("ModelLibraryCard")).isEmpty();
        },
        30s);
    return view;
  }

  static QWidget* card(QWidget& within, const QString& entryID) {
    for (auto* widget : within.findChildren<QWidget*>(QStringLiteral("ModelLibraryCard"))) {
      if (widget->property("entryID") == entryID && widget->isVisible()) return widget;
    }
    return nullptr;
  }

  // The window's detail card while it shows.
  ModelLibraryDetailOverlay* shownDetail() {
    for (auto* detail : window_.root().findChildren<ModelLibraryDetailOverlay*>()) {
      if (detail->isVisible()) return detail;
    }
    return nullptr;
  }

  // The model library sheet while it shows.
  ModelLibraryOverlay* sheet() {
    ModelLibraryOverlay* found = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      for (auto* overlay : top->findChildren<ModelLibraryOverlay*>()) {
        if (overlay->isVisible()) found = overlay;
      }
    }
    return found;
  }

  // The id of the view model's speech model entry.
  QString speechEntryID() {
    for (const core::ModelLibraryEntry& entry : window_.viewModel().speechModelLibraryEntries()) {
      if (entry.modelID == window_.viewModel().state().selectedModelID) return entry.id();
    }
    return {};
  }

  test::SpeechEngineWindow window_;
};

TEST_F(ModelLibraryEngineTest, TheModelsWorkspaceListsTheCatalogueAndUsesAVariant) {
  auto& vm = window_.viewModel();
  ModelsWorkspaceView* view = openModels();
  ASSERT_NE(view, nullptr);

  // Every listed entry of the engine's catalogue has its card, in the section of its task.
  const QList<core::ModelLibraryEntry> listed = libraryContentEntries(vm.modelLibraryEntries());
  ASSERT_FALSE(listed.isEmpty());
  for (const core::ModelLibraryEntry& entry : listed) {
    SCOPED_TRACE(entry.id().toStdString());
    auto* section = view->findChild<QWidget*>(QStringLiteral("ModelLibrarySection:") +
                                              core::enumText(entry.task));
    ASSERT_NE(section, nullptr);
    QWidget* shown = card(*section, entry.id());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("cardName"))->text(), entry.displayName);
  }
  QApplication::processEvents();
  window_.keep(window_.root(), QStringLiteral("models.png"));

  // The speech model's card opens its detail card with one row per variant.
  const QString speechID = speechEntryID();
  ASSERT_FALSE(speechID.isEmpty());
  QWidget* speechCard = card(*view, speechID);
  ASSERT_NE(speechCard, nullptr);
  speechCard->findChild<QAbstractButton*>(QStringLiteral("cardChevron"))->click();
  ModelLibraryDetailOverlay* detail = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (detail = shownDetail()) != nullptr; }));
  EXPECT_EQ(window_.root().modelLibraryDetailEntryID(), speechID);
  EXPECT_EQ(detail->entry().id(), speechID);
  const QList<ModelVariantRow*> rows = detail->findChildren<ModelVariantRow*>();
  ASSERT_EQ(rows.size(), detail->entry().variants.size());
  ASSERT_FALSE(rows.isEmpty());
  for (const core::ModelVariant& variant : detail->entry().variants) {
    EXPECT_NE(detail->findChild<ModelVariantRow*>(QStringLiteral("VariantRow:") + variant.modelRef),
              nullptr)
        << variant.modelRef.toStdString();
  }
  // The picture once the card's fade-in is over.
  ASSERT_TRUE(spinUntil([&] { return detail->graphicsEffect() == nullptr; }));
  QApplication::processEvents();
  window_.keep(window_.root(), QStringLiteral("model_detail.png"));
  detail->findChild<QAbstractButton*>(QStringLiteral("detailDismiss"))->click();
  ASSERT_TRUE(spinUntil([&] { return shownDetail() == nullptr; }));
  EXPECT_FALSE(window_.root().modelLibraryDetailEntryID());

  // Use on an available variant of another speech model makes it the speech model.
  const QString before = vm.state().selectedModelID;
  std::optional<core::ModelLibraryEntry> other;
  std::optional<core::ModelVariant> ready;
  for (const core::ModelLibraryEntry& entry : listed) {
    if (entry.task != core::ModelLibraryTask::speech || entry.modelID == before) continue;
    for (const core::ModelVariant& variant : entry.variants) {
      if (variant.status == core::ModelStatus::available && !other) {
        other = entry;
        ready = variant;
      }
    }
  }
  ASSERT_TRUE(other) << "the stand-ins make another speech model available";
  card(*view, other->id())->findChild<QAbstractButton*>(QStringLiteral("cardChevron"))->click();
  ASSERT_TRUE(spinUntil([&] { return (detail = shownDetail()) != nullptr; }));
  auto* row = detail->findChild<ModelVariantRow*>(QStringLiteral("VariantRow:") + ready->modelRef);
  ASSERT_NE(row, nullptr);
  auto* use = row->findChild<QAbstractButton*>(QStringLiteral("variantAction:use"));
  ASSERT_NE(use, nullptr);
  press(*use);
  ASSERT_TRUE(spinUntil([&] {
    return vm.state().selectedModelID == other->modelID &&
           vm.state().selectedModelVariantRef == ready->modelRef;
  })) << vm.state().selectedModelID.toStdString();
  EXPECT_TRUE(shownDetail()) << "the detail card stays open after Use";
}

TEST_F(ModelLibraryEngineTest, TheSheetOpensFromTheSpeechWorkspaceAndOnAnEntry) {
  // The speech workspace's model-library control opens the sheet on the list.
  auto* control = window_.root().findChild<QAbstractButton*>(QStringLiteral("topBar.modelLibrary"));
  ASSERT_NE(control, nullptr);
  ASSERT_TRUE(spinUntil([&] { return control->isVisible(); }));
  press(*control);
  ModelLibraryOverlay* shown = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    shown = sheet();
    return shown && !shown->findChildren<QWidget*>(QStringLiteral("ModelLibraryCard")).isEmpty();
  }));
  EXPECT_FALSE(shown->selectedEntryID());
  EXPECT_FALSE(shown->detail());
  QApplication::processEvents();
  window_.keep(*shown->window(), QStringLiteral("model_library_overlay.png"));
  shown->closeOverlay();
  ASSERT_TRUE(spinUntil([&] { return sheet() == nullptr; }));

  // The same sheet in the light appearance, opened after the change as a user would.
  {
    const test::StoredAppearance light(AppAppearanceMode::light);
    press(*control);
    ASSERT_TRUE(spinUntil([&] {
      shown = sheet();
      return shown && !shown->findChildren<QWidget*>(QStringLiteral("ModelLibraryCard")).isEmpty();
    }));
    QApplication::processEvents();
    // Checked once the picture is taken: a switched picture stores the light look just before.
    window_.keep(*shown->window(), QStringLiteral("model_library_overlay_light.png"));
    EXPECT_TRUE(currentSchemeIsLight());
    shown->closeOverlay();
    ASSERT_TRUE(spinUntil([&] { return sheet() == nullptr; }));
  }

  // On the modal state with an entry and the speech task it opens on that entry's detail card.
  const QString speechID = speechEntryID();
  ASSERT_FALSE(speechID.isEmpty());
  window_.controller().shellState().modal().presentModelLibrary(speechID,
                                                                core::ModelLibraryTask::speech);
  ASSERT_TRUE(spinUntil([&] {
    shown = sheet();
    return shown && shown->detail() && shown->detail()->isVisible();
  }));
  EXPECT_EQ(shown->selectedEntryID(), speechID);
  EXPECT_EQ(shown->detail()->entry().id(), speechID);
  for (const core::ModelLibraryEntry& entry : shown->visibleEntries()) {
    EXPECT_EQ(entry.task, core::ModelLibraryTask::speech) << entry.id().toStdString();
  }
  // Closing the detail of a sheet opened on an entry closes the sheet.
  shown->closeDetail();
  ASSERT_TRUE(spinUntil([&] { return sheet() == nullptr; }));
  EXPECT_FALSE(window_.controller().shellState().modal().showingModelLibrary());
}

}  // namespace
}  // namespace ondara::app
