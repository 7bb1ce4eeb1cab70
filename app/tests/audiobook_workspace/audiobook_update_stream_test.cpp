// The audiobook page of the speech workspace in the application's window through a stream of
// view-model changes (a model download and a speech generation running): a chapter's actions
// menu stays open and the page keeps every control.
#include <gtest/gtest.h>

#include <QToolButton>
#include <nlohmann/json.hpp>

#include "app/audiobook_workspace/durable_audiobook_view.hpp"
#include "app/speech_workspace/speech_workspace_screen.hpp"
#include "core/viewmodel/audiobook/audiobook_workspace_model.hpp"
#include "support/fake_engine.hpp"
#include "support/update_window.hpp"

namespace ondara::app {
namespace {

using nlohmann::json;

TEST(AudiobookUpdateStreamTest, TheChapterMenuStaysOpenAndTheControlsStayThroughTheStream) {
  core::test::FakeEngine engine;
  const json book = {{"id", "b1"},
                     {"title", "Harbour Book"},
                     {"revision", 1},
                     {"structure_revision", 1},
                     {"default_settings_json", R"({"model":"kokoro","voice":"af"})"}};
  const auto chapter = [](const char* id, const char* title) {
    return json{{"id", id},           {"title", title},         {"revision", 1},
                {"text_revision", 1}, {"text", "The harbour."}, {"scalar_count", 12}};
  };
  engine.answer("GET", "/v1/audiobooks", {200, json{{"data", {book}}}.dump()});
  engine.answer("GET", "/v1/audiobooks/b1", {200, book.dump()});
  engine.answer(
      "GET", "/v1/audiobooks/b1/chapters",
      {200, json{{"data", {chapter("c1", "The Quay"), chapter("c2", "The Boats")}}}.dump()});
  engine.answer("GET", "/v1/audiobooks/b1/chapters/c1", {200, chapter("c1", "The Quay").dump()});
  engine.answer("GET", "/v1/audiobooks/b1/chapters/c2", {200, chapter("c2", "The Boats").dump()});
  engine.answer("GET", "/v1/audiobooks/b1/runs", {200, R"({"data":[]})"});
  engine.answer("GET", "/v1/audiobooks/b1/exports/latest", {200, R"({"data":[]})"});
  test::UpdateWindow window;
  window.fixture().fake().currentURL = engine.baseURL();

  auto* screen = window.open<SpeechWorkspaceScreen>(ProductShellModule::speech);
  ASSERT_NE(screen, nullptr);
  screen->selectSpeechMode(SpeechMode::audiobook);
  const core::AudiobookWorkspaceModel& chapters = window.viewModel().audiobookWorkspaceModel();
  ASSERT_TRUE(
      window.fixture().settle([&] { return chapters.chapter().has_value() && !chapters.busy(); }));
  DurableAudiobookView* page = nullptr;
  QPointer<QToolButton> more;
  ASSERT_TRUE(window.fixture().settle([&] {
    page = window.view().findChild<DurableAudiobookView*>();
    if (!page || !page->isVisible()) return false;
    more =
        test::UpdateWindow::shownChild<QToolButton>(*page, QStringLiteral("audiobookChapterMenu"));
    return !more.isNull();
  }));
  more->click();
  ASSERT_FALSE(more.isNull());
  QPointer<QMenu> menu;
  ASSERT_TRUE(window.fixture().settle([&] {
    for (auto* shown : more->findChildren<QMenu*>())
      if (shown->isVisible()) menu = shown;
    return !menu.isNull();
  }));
  test::expectKeptThroughAStream(window.viewModel(), menu, {page});
  if (menu) menu->hide();
}

}  // namespace
}  // namespace ondara::app
