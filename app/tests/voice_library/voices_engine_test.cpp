// The voice library over the real engine, in the application's own window with stand-in model
// snapshots: a clone saved in the engine shows on the voices page, its favourite outlives the
// page, its edit reaches the engine and its deletion removes it there; in the conversion screen's
// voice library overlay the clone is a usable target, and choosing it sets the target.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTest>

#include "app/factory_voice_studio/factory_voice_studio_view.hpp"
#include "app/shell/product_shell_module.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_library/voice_library_cards.hpp"
#include "app/voice_library/voice_library_overlay.hpp"
#include "app/voice_library/voices_workspace_view.hpp"
#include "app/voice_swap/voice_swap_workspace_view.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/engine_view_model.hpp"
#include "support/event_wait.hpp"
#include "support/factory_studio_engine.hpp"
#include "support/run_task.hpp"
#include "support/speech_engine_window.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::app {
namespace {

// The page writes favourites here through the view model's defaults. With a single favourite the
// stored value reads back as that voice's bare ID, which is what the first test compares.
const QString kFavoritesKey = QStringLiteral("voiceLibrary.favoriteVoiceIDs");

// Gives each test a started window and one clone already saved in the engine, so a test only has
// to open a screen and look for the card of voice_.
class VoicesEngineTest : public ::testing::Test {
 protected:
  // The snapshots and the clock are set before start(), and the clone is saved after it because
  // saving goes through the running window's view model. A fatal assertion here makes gtest skip
  // the test body, so tests may rely on voice_ being a stored clone.
  void SetUp() override {
    window_.addSnapshot(test::kQwenRepo, R"({"family": "qwen3_tts", "sample_rate": 24000})");
    // Job waits poll on real time: the engine's job times are compared with the model's clock.
    window_.setModelClock(&core::systemClock());
    // Stand-in snapshots of the other catalogue models, the conversion model among them.
    const QString standIns =
        QFileInfo(QString::fromUtf8(ONDARA_SIDECAR_BIN)).dir().filePath("ondara-stand-ins");
    // execute() blocks until the program ends, so the snapshots are in place before the window
    // starts. It returns a negative value when the program cannot start or crashes, so comparing
    // with 0 covers those cases as well as a failing exit code.
    ASSERT_EQ(QProcess::execute(standIns, {}), 0);
    ASSERT_TRUE(window_.start());
    voice_ = core::test::saveSpokenVoiceClone(window_.viewModel(),
                                              window_.runtime().home().file("media"));
    ASSERT_TRUE(voice_.id().startsWith("cloned:")) << voice_.id().toStdString();
  }

  // Finds the sidebar entry by object name, the fixed prefix plus the module's raw value. The
  // assertion ends only this helper, so a caller must still check that the screen it wants has
  // appeared.
  void openModule(ProductShellModule module) {
    auto* entry = window_.root().findChild<QAbstractButton*>(QStringLiteral("sidebar.module.") +
                                                             rawValue(module));
    ASSERT_NE(entry, nullptr);
    // The sidebar acts on the press.
    QTest::mousePress(entry, Qt::LeftButton, {}, entry->rect().center());
    QTest::mouseRelease(entry, Qt::LeftButton, {}, entry->rect().center());
  }

  // The voices page of the window, once it shows.
  VoicesWorkspaceView* page() {
    // The overlay embeds the same view class, so the search skips embedded views and hidden ones.
    // The result stays null if no match shows before the wait gives up; callers assert on it.
    VoicesWorkspaceView* found = nullptr;
    core::test::spinUntil([&] {
      for (auto* view : window_.root().findChildren<VoicesWorkspaceView*>()) {
        if (!view->inputs().embeddedInOverlay && view->isVisible()) found = view;
      }
      return found != nullptr;
    });
    return found;
  }

  // The card of `id` with its hover cluster shown.
  static VoiceLibraryCard* hovered(VoicesWorkspaceView& view, const QString& id) {
    // The card is looked up again on every turn, because the view may replace its cards while the
    // wait runs, and hover is applied to whichever card is current. A null result means the last
    // lookup found no card.
    VoiceLibraryCard* card = nullptr;
    core::test::spinUntil([&] {
      card = view.card(id);
      if (card && !card->isClusterVisible()) card->hoverState().updateHover(true, 0);
      return card && card->isClusterVisible();
    });
    return card;
  }

  // The cast yields null for a sheet of another type, so the wait goes on until the view's open
  // sheet is of the requested type and visible.
  template <typename Sheet>
  Sheet* openSheet(VoicesWorkspaceView& view) {
    Sheet* sheet = nullptr;
    core::test::spinUntil([&] {
      sheet = qobject_cast<Sheet*>(view.openSheet());
      return sheet && sheet->isVisible();
    });
    return sheet;
  }

  // Asks the engine through the sidecar instead of reading the page's cards, so a change that
  // reached only the interface would not pass for a stored one.
  QList<core::VoiceAsset> storedVoices() {
    return core::test::runTask(window_.viewModel().sidecar()->fetchVoices());
  }

  // Fetches the list afresh on each call and returns a copy, since the list is gone once the loop
  // ends. An unknown ID gives nullopt, which the deletion check relies on.
  std::optional<core::VoiceAsset> stored(const QString& id) {
    for (const core::VoiceAsset& voice : storedVoices()) {
      if (voice.id() == id) return voice;
    }
    return std::nullopt;
  }

  // The voice library overlay while it shows (null when closed).
  VoiceLibraryOverlay* overlay() {
    // Visibility decides, not existence: an overlay object that is hidden but still in the widget
    // tree counts as closed.
    for (auto* found : window_.root().findChildren<VoiceLibraryOverlay*>()) {
      if (found->isVisible()) return found;
    }
    return nullptr;
  }

  test::SpeechEngineWindow window_;
  // Holds a placeholder until SetUp replaces it with the saved clone.
  core::VoiceAsset voice_ = core::test::voiceAsset(QString());
};

// The steps run on one clone and build on each other: favourite, rename, then delete. Deletion has
// to stay last, as everything before it needs the card.
TEST_F(VoicesEngineTest, ThePageListsFavoursEditsAndDeletesTheClone) {
  auto& vm = window_.viewModel();
  openModule(ProductShellModule::voices);
  VoicesWorkspaceView* view = page();
  ASSERT_NE(view, nullptr);
  // The page can be visible before its voices have loaded, so the card gets a wait of its own.
  ASSERT_TRUE(core::test::spinUntil([&] { return view->card(voice_.id()) != nullptr; }))
      << view->cards().size() << " cards";

  // The favourite is stored in the application's defaults and a new page reads it.
  VoiceLibraryCard* card = hovered(*view, voice_.id());
  ASSERT_NE(card, nullptr);
  card->clusterButton(QStringLiteral("favorite"))->click();
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return view->card(voice_.id()) && view->card(voice_.id())->facts().isFavorite; }));
  EXPECT_EQ(vm.defaults().value(kFavoritesKey).toString(), voice_.id());
  {
    // This second view shares the view model and defaults with the window's page. Its card is
    // looked up straight after setActive() with no wait, so activation must build the cards from
    // voices the view model already holds. The block destroys the view before the test goes on.
    VoicesWorkspaceView fresh(vm, {}, VoiceScreenEnvironment{&core::systemClock(), &vm.defaults()});
    fresh.setActive(true);
    ASSERT_NE(fresh.card(voice_.id()), nullptr);
    EXPECT_TRUE(fresh.card(voice_.id())->facts().isFavorite);
  }
  card->hoverState().updateHover(false, 0);
  window_.keep(window_.root(), QStringLiteral("voices.png"));

  // The edit sheet's name goes to the engine.
  card = hovered(*view, voice_.id());
  card->clusterButton(QStringLiteral("edit"))->click();
  auto* edit = openSheet<VoicesWorkspaceEditVoiceSheet>(*view);
  ASSERT_NE(edit, nullptr);
  auto* name = edit->findChild<QLineEdit*>(QStringLiteral("nameField"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), voice_.displayName());
  // Selecting everything makes the typed text replace the old name; otherwise the keys would be
  // inserted into it and the exact comparison below would fail.
  name->selectAll();
  QTest::keyClicks(name, QStringLiteral("Pier Keeper"));
  edit->findChild<SymbolButton*>(QStringLiteral("save"))->click();
  // Waits for the sheet to close and the card to carry the new name together. If that never
  // happens, the view model's error message is printed with the failure.
  ASSERT_TRUE(core::test::spinUntil([&] {
    return view->openSheet() == nullptr && view->card(voice_.id()) &&
           view->card(voice_.id())->facts().voice.displayName() == QLatin1String("Pier Keeper");
  })) << vm.state().errorMessage.value_or("").toStdString();
  const std::optional<core::VoiceAsset> renamed = stored(voice_.id());
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->displayName(), "Pier Keeper");

  // Deleting asks first, then removes the voice in the engine and from the page.
  card = hovered(*view, voice_.id());
  card->clusterButton(QStringLiteral("delete"))->click();
  auto* remove = openSheet<VoicesWorkspaceDeleteVoiceSheet>(*view);
  ASSERT_NE(remove, nullptr);
  // With the sheet merely open the voice must still be stored; only the confirm button may remove
  // it.
  EXPECT_TRUE(stored(voice_.id()));
  remove->findChild<QAbstractButton*>(QStringLiteral("confirm"))->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return view->card(voice_.id()) == nullptr; }))
      << vm.state().errorMessage.value_or("").toStdString();
  // Read without a further wait, so the engine must have dropped the voice by the time its card
  // disappears.
  EXPECT_FALSE(stored(voice_.id()));
  EXPECT_FALSE(vm.state().errorMessage);
}

TEST_F(VoicesEngineTest, TheConversionOverlayOffersTheCloneAndChoosingItSetsTheTarget) {
  auto& vm = window_.viewModel();
  openModule(ProductShellModule::voiceSwap);
  VoiceSwapWorkspaceView* screen = nullptr;
  // The control named empty:target is the entry point while no target is chosen; once one is set
  // the test uses change:target instead.
  ASSERT_TRUE(core::test::spinUntil([&] {
    screen = window_.root().findChild<VoiceSwapWorkspaceView*>();
    return screen != nullptr && screen->isVisible() && screen->control("empty:target");
  }));
  vm.selectVoiceSwapModel(QStringLiteral("chatterbox-vc"));
  screen->control(QStringLiteral("empty:target"))->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return overlay() != nullptr; }));
  VoiceLibraryOverlay* shown = overlay();
  EXPECT_EQ(shown->entryContext(), VoiceLibraryEntryContext::voiceSwap);
  VoicesWorkspaceView& library = shown->page();
  ASSERT_TRUE(core::test::spinUntil([&] { return library.card(voice_.id()) != nullptr; }));
  // Only voices with a reference recording are conversion targets: the clone is the one card.
  EXPECT_EQ(library.cards().size(), 1);
  VoiceLibraryCard* card = library.card(voice_.id());
  EXPECT_EQ(card->kind(), VoiceLibraryCard::Kind::compact);
  // Nothing is chosen yet, which makes the checkmark seen on reopening a result of the choice made
  // below.
  EXPECT_FALSE(card->isCheckmarkVisible());

  // Choosing the clone asks first (cloned voices are confirmed), then sets the target.
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() - 6));
  auto* confirm = openSheet<VoicesWorkspaceUseClonedVoiceSheet>(library);
  ASSERT_NE(confirm, nullptr);
  confirm->findChild<QAbstractButton*>(QStringLiteral("confirm"))->click();
  // Confirming must both set the target and close the overlay. After this wait the pointers into
  // the first overlay are no longer used; later steps call overlay() again.
  ASSERT_TRUE(core::test::spinUntil([&] {
    return vm.state().selectedVoiceSwapVoiceAssetID == voice_.id() && overlay() == nullptr;
  }));
  ASSERT_TRUE(core::test::spinUntil([&] { return screen->control("change:target") != nullptr; }));

  // Opened again, the overlay shows the chosen clone checked.
  screen->control(QStringLiteral("change:target"))->click();
  ASSERT_TRUE(core::test::spinUntil([&] {
    VoiceLibraryOverlay* again = overlay();
    return again && again->page().card(voice_.id()) &&
           again->page().card(voice_.id())->isCheckmarkVisible();
  }));
  QWidget* sheet = overlay()->window();
  window_.keep(*sheet, QStringLiteral("voice_library_overlay.png"));
  overlay()->closeOverlay();
  ASSERT_TRUE(core::test::spinUntil([&] { return overlay() == nullptr; }));
}

// The voices page with developer tools on: its studio button opens the factory voice studio.
class VoicesStudioEngineTest : public ::testing::Test {
 protected:
  // The window has to be prepared for the studio before it starts.
  void SetUp() override {
    ASSERT_TRUE(test::prepareStudioWindow(window_));
    ASSERT_TRUE(window_.start());
  }

  // Creates a staged record through the view model and waits for the result. Records differ only
  // in name and design prompt.
  core::FactoryVoiceStagingRecord stage(const QString& name, const QString& prompt) {
    core::FactoryVoiceCreateRequest request;
    request.displayName = name;
    request.language = QStringLiteral("English");
    request.referenceText = QStringLiteral("Good morning and welcome to the harbour tour.");
    request.designPrompt = prompt;
    request.summary = QStringLiteral("A clear, friendly guide.");
    request.gender = QStringLiteral("Female");
    request.styleTags = {QStringLiteral("Warm"), QStringLiteral("Guide")};
    return core::test::runTask(window_.viewModel().createFactoryVoiceStagingRecord(request));
  }

  test::SpeechEngineWindow window_;
};

TEST_F(VoicesStudioEngineTest, TheStudioButtonOpensTheStudioWithAPublishedVoiceAndThePresets) {
  stage(QStringLiteral("Harbour Draft"), QStringLiteral("A calm low voice."));
  stage(QStringLiteral("Aurora Guide"), QStringLiteral("A bright voice with an easy pace."));

  auto* entry = window_.root().findChild<QAbstractButton*>(QStringLiteral("sidebar.module.") +
                                                           rawValue(ProductShellModule::voices));
  ASSERT_NE(entry, nullptr);
  QTest::mousePress(entry, Qt::LeftButton, {}, entry->rect().center());
  QTest::mouseRelease(entry, Qt::LeftButton, {}, entry->rect().center());
  SymbolButton* studioButton = nullptr;
  ASSERT_TRUE(core::test::spinUntil([&] {
    for (auto* button :
         window_.root().findChildren<SymbolButton*>(QStringLiteral("factoryStudio"))) {
      if (button->isVisible()) studioButton = button;
    }
    return studioButton != nullptr;
  }));
  studioButton->click();
  FactoryVoiceStudioView* studio = nullptr;
  // Both records were staged before the studio opened, so it is ready once it is idle and lists
  // two.
  ASSERT_TRUE(core::test::spinUntil([&] {
    studio = window_.root().findChild<FactoryVoiceStudioView*>();
    return studio && studio->isVisible() && !studio->state().isBatchBusy &&
           studio->state().records.size() == 2;
  }));
  // The first record is the one shown; the other stays a draft below it.
  const QString chosen = studio->state().records.front().id;
  ASSERT_EQ(studio->selectedRecord()->id, chosen);

  ASSERT_TRUE(test::pressShown(*studio, QStringLiteral("generateAudioButton")));
  // The selected record is fetched anew each turn and may be null. Ready status alone is not
  // enough: the list of running generations must be empty too, so that approval starts from an
  // idle studio.
  ASSERT_TRUE(core::test::spinUntil(
      [&] {
        const auto* record = studio->selectedRecord();
        return record && record->status == QLatin1String("ready") &&
               studio->state().generatingIDs.isEmpty();
      },
      std::chrono::seconds(120)));
  ASSERT_TRUE(test::pressShown(*studio, QStringLiteral("approveButton")));
  ASSERT_TRUE(core::test::spinUntil(
      [&] {
        const auto* record = studio->selectedRecord();
        return record && record->status == QLatin1String("published") &&
               studio->state().generatingIDs.isEmpty() &&
               test::shownButton(*studio, QStringLiteral("rejectButton"));
      },
      std::chrono::seconds(120)));
  EXPECT_EQ(studio->selectedRecord()->id, chosen);
  // Generating and approving acted on the selected record alone, so the other keeps its draft
  // status.
  EXPECT_EQ(studio->state().records.back().status, "draft");
  // Each staged row's status is whole and ends inside the list, short of its right margin.
  core::test::drainEvents();
  QListWidget* list = nullptr;
  for (auto* candidate : studio->findChildren<QListWidget*>(QStringLiteral("stagedVoiceList")))
    if (candidate->isVisible()) list = candidate;
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 2);
  for (int i = 0; i < list->count(); ++i) {
    auto* status = list->itemWidget(list->item(i))->findChild<QLabel*>(QStringLiteral("rowStatus"));
    ASSERT_NE(status, nullptr);
    SCOPED_TRACE(status->text().toStdString());
    // A label narrower than its size hint would cut its text off.
    EXPECT_GE(status->width(), status->sizeHint().width());
    // The label's right edge in viewport coordinates. In a viewport 240 wide the limit is 236: a
    // label 60 wide starting at 170 ends at 230 and passes, while one starting at 180 ends at 240
    // and fails.
    const int right = status->mapTo(list->viewport(), QPoint(status->width(), 0)).x();
    EXPECT_LE(right, list->viewport()->width() - 4);
  }
  window_.keep(*studio->window(), QStringLiteral("factory_voice_studio.png"));

  studio->setSidebarTab(StudioSidebarTab::presetVoices);
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return !studio->state().isBatchBusy && studio->selectedPreset().has_value(); }));
  ASSERT_TRUE(test::pressShown(*studio, QStringLiteral("generateTextButton")));
  // The generated text is read from the selected preset itself, so the wait ends only when
  // generation has finished and its sample text is filled in.
  ASSERT_TRUE(core::test::spinUntil([&] {
    return studio->state().generatingIDs.isEmpty() && studio->selectedPreset() &&
           !studio->selectedPreset()->sampleText.isEmpty();
  }));
  window_.keep(*studio->window(), QStringLiteral("factory_voice_presets.png"));
}

}  // namespace
}  // namespace ondara::app
