// The audiobook page of the speech workspace in the application's window through a stream of
// view-model changes (a model download and a speech generation running): a chapter's actions
// menu stays open and the page keeps every control.
#include <gtest/gtest.h>

#include <QMenu>
#include <QToolButton>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/audiobook_workspace/durable_audiobook_view.hpp"
#include "app/content_view/content_view.hpp"
#include "app/settings/about_sheet.hpp"
#include "app/shell/shell_state.hpp"
#include "app/speech_workspace/speech_workspace_screen.hpp"
#include "core/viewmodel/audiobook/audiobook_workspace_model.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/fake_engine.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_stream.hpp"
#include "support/workbench_parts.hpp"

namespace ondara::app {
namespace {

using nlohmann::json;

class AudiobookUpdateStreamTest : public ::testing::Test {
 protected:
  AudiobookUpdateStreamTest() : shell_(fixture_.defaults(), fixture_.clock()) {
    const json book = {{"id", "b1"},
                       {"title", "Harbour Book"},
                       {"revision", 1},
                       {"structure_revision", 1},
                       {"default_settings_json", R"({"model":"kokoro","voice":"af"})"}};
    const auto chapter = [](const char* id, const char* title) {
      return json{{"id", id},           {"title", title},         {"revision", 1},
                  {"text_revision", 1}, {"text", "The harbour."}, {"scalar_count", 12}};
    };
    engine_.answer("GET", "/v1/audiobooks", {200, json{{"data", {book}}}.dump()});
    engine_.answer("GET", "/v1/audiobooks/b1", {200, book.dump()});
    engine_.answer(
        "GET", "/v1/audiobooks/b1/chapters",
        {200, json{{"data", {chapter("c1", "The Quay"), chapter("c2", "The Boats")}}}.dump()});
    engine_.answer("GET", "/v1/audiobooks/b1/chapters/c1", {200, chapter("c1", "The Quay").dump()});
    engine_.answer("GET", "/v1/audiobooks/b1/chapters/c2",
                   {200, chapter("c2", "The Boats").dump()});
    engine_.answer("GET", "/v1/audiobooks/b1/runs", {200, R"({"data":[]})"});
    engine_.answer("GET", "/v1/audiobooks/b1/exports/latest", {200, R"({"data":[]})"});
    fixture_.fake().currentURL = engine_.baseURL();
    fixture_.fake().startScript.always(
        core::SidecarStartResult::started(core::test::FakeSidecar::health()));
    view_ = std::make_unique<ContentView>(
        test::scriptedWorkbenchParts(fixture_, shell_, about_, updates_));
    view_->resize(1280, 840);
    view_->show();
  }

  core::test::FakeEngine engine_;
  test::UiFixture fixture_;
  ShellState shell_;
  AboutOndaraController about_;
  AppUpdateController updates_;
  std::unique_ptr<ContentView> view_;
};

TEST_F(AudiobookUpdateStreamTest, TheChapterMenuStaysOpenAndTheControlsStayThroughTheStream) {
  ASSERT_TRUE(fixture_.settle([&] { return view_->startupWelcomeDismissed(); }));
  shell_.setSelectedModule(ProductShellModule::speech);
  shell_.commitModuleSelection();
  SpeechWorkspaceScreen* screen = nullptr;
  ASSERT_TRUE(fixture_.settle([&] {
    screen = view_->findChild<SpeechWorkspaceScreen*>();
    return screen && screen->isVisible();
  }));
  screen->selectSpeechMode(SpeechMode::audiobook);
  const core::AudiobookWorkspaceModel& book = fixture_.viewModel().audiobookWorkspaceModel();
  ASSERT_TRUE(fixture_.settle([&] { return book.chapter().has_value() && !book.busy(); }));
  DurableAudiobookView* page = nullptr;
  QPointer<QToolButton> more;
  ASSERT_TRUE(fixture_.settle([&] {
    page = view_->findChild<DurableAudiobookView*>();
    if (!page || !page->isVisible()) return false;
    for (auto* button : page->findChildren<QToolButton*>(QStringLiteral("audiobookChapterMenu")))
      if (button->isVisible()) more = button;
    return !more.isNull();
  }));
  more->click();
  ASSERT_FALSE(more.isNull());
  QPointer<QMenu> menu;
  ASSERT_TRUE(fixture_.settle([&] {
    for (auto* shown : more->findChildren<QMenu*>())
      if (shown->isVisible()) menu = shown;
    return !menu.isNull();
  }));
  const std::vector<test::Control> controls = test::controlsOf(*page);

  test::UpdateStream stream(fixture_.viewModel());
  stream.run();
  EXPECT_GT(stream.downloadChanges(), 0);
  EXPECT_GT(stream.generationChanges(), 0);
  EXPECT_TRUE(menu && menu->isVisible());
  EXPECT_EQ(test::lostControls(controls, *page).join(", ").toStdString(), "");
  if (menu) menu->hide();
}

}  // namespace
}  // namespace ondara::app
