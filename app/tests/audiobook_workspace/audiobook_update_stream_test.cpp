// The audiobook page of the speech workspace in the application's window through a stream of
// view-model changes (a model download and a speech generation running, and a run's status poll):
// a chapter's actions menu stays open, both lists keep their place and the page keeps every
// control; an autosave keeps the book rows and a book's open menu.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <nlohmann/json.hpp>

#include "app/audiobook_workspace/durable_audiobook_view.hpp"
#include "app/speech_workspace/speech_workspace_screen.hpp"
#include "core/viewmodel/audiobook/audiobook_workspace_model.hpp"
#include "support/fake_engine.hpp"
#include "support/update_window.hpp"

namespace ondara::app {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The scroll area that holds the first widget named `name` under `root`.
QScrollArea* scrollHolding(const QWidget& root, const QString& name) {
  // The walk starts at the found widget itself and climbs through its parents, so the innermost
  // scroll area around it is returned. When nothing has the name, findChild gives null and the
  // loop body does not run; when no ancestor is a scroll area, the loop runs out. Both cases
  // return null, which the callers assert against before they touch the scroll bar.
  for (QWidget* up = root.findChild<QWidget*>(name); up; up = up->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(up)) return scroll;
  }
  return nullptr;
}

TEST(AudiobookUpdateStreamTest, TheChapterMenuStaysOpenAndTheControlsStayThroughTheStream) {
  // The engine is declared before the window, so it is destroyed after it: a request still under
  // way while the window closes finds an engine that lives.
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
  // The answers are set before the page opens, because opening it starts the load that asks for
  // them. The list, the book, its chapters, the single chapters, the runs and the exports each
  // have a path of their own; runs and exports are empty lists here, so no run is polled in this
  // test.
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
  // Both halves are needed: the chapter shows that the load came as far as a selection, and busy
  // being false shows that the load has ended, so that no late part of it mixes with the stream
  // that follows.
  ASSERT_TRUE(
      window.fixture().settle([&] { return chapters.chapter().has_value() && !chapters.busy(); }));
  DurableAudiobookView* page = nullptr;
  // A QPointer turns null when its widget is destroyed. Should the page replace the button while
  // events run, the checks below see null instead of a dangling address.
  QPointer<QToolButton> more;
  ASSERT_TRUE(window.fixture().settle([&] {
    // The page is looked up again on each turn, since it may not exist on the first ones. The
    // button is searched once the page is visible; until one is shown, more stays null and the
    // wait goes on.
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
    // The menu is found among the button's children and not through a global popup lookup, so
    // another open popup cannot be taken for it. The QPointer then tells later whether this very
    // menu was destroyed.
    for (auto* shown : more->findChildren<QMenu*>())
      if (shown->isVisible()) menu = shown;
    return !menu.isNull();
  }));
  test::expectKeptThroughAStream(window.viewModel(), menu, {page});
  if (menu) menu->hide();
}

// While a run is active the model fetches its page every second and publishes the run: a book of
// 60 chapters scrolled past its first 40 rows, with the menu of a row below them open and the run
// items scrolled down, keeps the menu, both scroll positions and every control through the polls.
TEST(AudiobookUpdateStreamTest, ARunsPollKeepsTheRowMenuOpenAndBothListsWhereTheyWere) {
  core::test::FakeEngine engine;
  const json book = {{"id", "b1"},
                     {"title", "Harbour Book"},
                     {"revision", 1},
                     {"structure_revision", 1},
                     {"default_settings_json", R"({"model":"kokoro","voice":"af"})"}};
  json chapters = json::array();
  for (int k = 1; k <= 60; ++k) {
    // The ids run from c1 to c60 while the array counts from 0, so chapters[0] is c1, the chapter
    // whose own path is answered below.
    chapters.push_back({{"id", "c" + std::to_string(k)},
                        {"title", "Chapter " + std::to_string(k)},
                        {"revision", 1},
                        {"text_revision", 1},
                        {"text", "The harbour."},
                        {"scalar_count", 12}});
  }
  engine.answer("GET", "/v1/audiobooks", {200, json{{"data", {book}}}.dump()});
  engine.answer("GET", "/v1/audiobooks/b1", {200, book.dump()});
  engine.answer("GET", "/v1/audiobooks/b1/chapters", {200, json{{"data", chapters}}.dump()});
  engine.answer("GET", "/v1/audiobooks/b1/chapters/c1", {200, chapters[0].dump()});
  // The list names the run as processing, which makes it active. The braces inside "data" build an
  // array with one object: the inner pair makes the object of id and status, the outer one the
  // array around it.
  engine.answer("GET", "/v1/audiobooks/b1/runs",
                {200, json{{"data", {{{"id", "r1"}, {"status", "processing"}}}}}.dump()});
  engine.answer("GET", "/v1/audiobooks/b1/exports/latest", {200, R"({"data":[]})"});
  // Each fetch of the run's page finds one more item done.
  std::atomic<int> fetches = 0;
  engine.respond("GET", "/v1/audiobooks/b1/runs/r1", [&fetches](const core::test::RecordedRequest&) {
    // The count is raised before the items are built, so the first fetch already reports one item
    // done. On the third fetch done is 3: items 0, 1 and 2 are completed and carry an audio path,
    // items 3 to 49 are queued. The counter is atomic because the test reads it while the engine
    // may be answering.
    const int done = ++fetches;
    json items = json::array();
    for (int k = 0; k < 50; ++k) {
      json item = {{"ordinal", k}, {"chapter_id", "c1"}, {"state", k < done ? "completed" : "queued"}};
      if (k < done) item["audio_path"] = "/tmp/none.wav";
      items.push_back(item);
    }
    return core::test::CannedAnswer{
        200, json{{"id", "r1"},           {"job_id", "j"},  {"status", "processing"},
                  {"progress", done},     {"control", "run"}, {"total", 50},
                  {"counts", {{"completed", done}}}, {"outdated", false}, {"items", items}}
                 .dump()};
  });
  test::UpdateWindow window;
  window.fixture().fake().currentURL = engine.baseURL();
  auto* screen = window.open<SpeechWorkspaceScreen>(ProductShellModule::speech);
  ASSERT_NE(screen, nullptr);
  screen->selectSpeechMode(SpeechMode::audiobook);
  const core::AudiobookWorkspaceModel& model = window.viewModel().audiobookWorkspaceModel();
  // The run is waited for as well as the chapter, since the polls this test steps through depend
  // on a loaded run.
  ASSERT_TRUE(window.fixture().settle(
      [&] { return model.chapter().has_value() && model.run().has_value() && !model.busy(); }));
  DurableAudiobookView* page = nullptr;
  ASSERT_TRUE(window.fixture().settle([&] {
    page = window.view().findChild<DurableAudiobookView*>();
    return page && page->isVisible() && page->findChild<QWidget*>(QStringLiteral("audiobookRunItem"));
  }));
  const auto count = [&](const char* name) {
    return page->findChildren<QWidget*>(QString::fromLatin1(name)).size();
  };
  // Both lists scrolled to their end: past the first 40 chapter rows, down the run's items.
  QScrollArea* chapterList = scrollHolding(*page, QStringLiteral("audiobookChapterRow"));
  QScrollArea* runItems = scrollHolding(*page, QStringLiteral("audiobookRunItem"));
  ASSERT_TRUE(chapterList && runItems);
  for (QScrollArea* scroll : {chapterList, runItems}) {
    const char* rows = scroll == chapterList ? "audiobookChapterRow" : "audiobookRunItem";
    const qsizetype total = scroll == chapterList ? 60 : 50;
    // Reaching the end makes a list build more rows, which moves its maximum further down. So each
    // turn sets the bar to the current maximum again, and the wait ends when the full number of
    // rows (60 or 50) exists and the bar still stands at the maximum.
    ASSERT_TRUE(window.fixture().settle([&] {
      scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
      return count(rows) >= total &&
             scroll->verticalScrollBar()->value() == scroll->verticalScrollBar()->maximum();
    })) << rows;
  }
  const int chapterScroll = chapterList->verticalScrollBar()->value();
  const int itemScroll = runItems->verticalScrollBar()->value();
  // A list that fits without scrolling would stand at 0, and staying at 0 would say nothing about
  // a kept position. The two positions are taken after both lists are complete, so later growth
  // cannot move them.
  ASSERT_GT(chapterScroll, 0);
  ASSERT_GT(itemScroll, 0);
  // The menu of the last chapter's row.
  auto* more =
      test::UpdateWindow::shownChild<QToolButton>(*page, QStringLiteral("audiobookChapterMenu"));
  ASSERT_NE(more, nullptr);
  const QPointer<QMenu> menu = window.clickOpen(*more);
  ASSERT_FALSE(menu.isNull());
  // Three polls, each shown in the run's counts, then the stream with one more poll in it.
  auto* counts = page->findChild<QLabel*>(QStringLiteral("audiobookRunCounts"));
  ASSERT_NE(counts, nullptr);
  // Had a poll replaced the counts label, this pointer would turn null and the wait below would
  // fail. The test therefore asks for the same label with a new text, not for a new label with the
  // right text.
  const QPointer<QLabel> kept(counts);
  for (int poll = 0; poll < 3; ++poll) {
    // The count is read before the clock moves. One second brings one poll: with before at 1, the
    // fetch raises it to 2 and the label must read "2 / 50". The stream waits for the label and
    // not just for the fetch, as the answer reaches the page later than the request reaches the
    // engine.
    const int before = fetches;
    window.fixture().advance(1s);
    ASSERT_TRUE(window.fixture().settle([&] {
      return fetches > before && kept &&
             kept->text() == QStringLiteral("%1 / 50").arg(before + 1);
    })) << poll;
  }
  EXPECT_TRUE(menu && menu->isVisible()) << "the row menu closed";
  EXPECT_EQ(chapterList->verticalScrollBar()->value(), chapterScroll);
  EXPECT_EQ(runItems->verticalScrollBar()->value(), itemScroll);
  // The exact numbers catch rows added a second time by a poll as well as rows that were dropped.
  EXPECT_EQ(count("audiobookChapterRow"), 60);
  EXPECT_EQ(count("audiobookRunItem"), 50);
  test::expectKeptThroughAStream(window.viewModel(), menu, {page},
                                 [&] { window.fixture().advance(1s); });
  EXPECT_EQ(chapterList->verticalScrollBar()->value(), chapterScroll);
  EXPECT_EQ(runItems->verticalScrollBar()->value(), itemScroll);
  if (menu) menu->hide();
}

// Each save publishes the book again. Typing in the chapter and then opening the menu of the last
// row of 60 books, scrolled to the end of the list: the autosave two seconds later leaves the
// menu open and every book row in place as the same widget, the list where it was.
TEST(AudiobookUpdateStreamTest, AnAutosaveKeepsTheBookRowsAndABooksOpenMenu) {
  core::test::FakeEngine engine;
  // The revision is a parameter because the same book is served twice: with revision 1 for the
  // load and with revision 2 after the save, which lets the test tell the second fetch from the
  // first.
  const auto bookJSON = [](int k, int revision) {
    return json{{"id", "b" + std::to_string(k)},
                {"title", "Book " + std::to_string(k)},
                {"revision", revision},
                {"structure_revision", 1},
                {"default_settings_json", R"({"model":"kokoro","voice":"af"})"}};
  };
  json books = json::array();
  for (int k = 1; k <= 60; ++k) books.push_back(bookJSON(k, 1));
  const auto chapter = [](int revision, const char* text) {
    return json{{"id", "c1"},
                {"title", "The Quay"},
                {"revision", revision},
                {"text_revision", revision},
                {"text", text},
                {"scalar_count", std::string(text).size()}};
  };
  engine.answer("GET", "/v1/audiobooks", {200, json{{"data", books}}.dump()});
  engine.answer("GET", "/v1/audiobooks/b1", {200, bookJSON(1, 1).dump()});
  engine.answer("GET", "/v1/audiobooks/b1/chapters",
                {200, json{{"data", {chapter(1, "The harbour.")}}}.dump()});
  engine.answer("GET", "/v1/audiobooks/b1/chapters/c1", {200, chapter(1, "The harbour.").dump()});
  // The saved record repeats what the editor will hold: the cursor goes to the end of "The
  // harbour." and "!" is typed there, giving "The harbour.!". Its revision goes from 1 to 2.
  engine.answer("PATCH", "/v1/audiobooks/b1/chapters/c1",
                {200, chapter(2, "The harbour.!").dump()});
  engine.answer("GET", "/v1/audiobooks/b1/runs", {200, R"({"data":[]})"});
  engine.answer("GET", "/v1/audiobooks/b1/exports/latest", {200, R"({"data":[]})"});
  test::UpdateWindow window;
  window.fixture().fake().currentURL = engine.baseURL();
  auto* screen = window.open<SpeechWorkspaceScreen>(ProductShellModule::speech);
  ASSERT_NE(screen, nullptr);
  screen->selectSpeechMode(SpeechMode::audiobook);
  const core::AudiobookWorkspaceModel& model = window.viewModel().audiobookWorkspaceModel();
  ASSERT_TRUE(window.fixture().settle([&] { return model.chapter().has_value() && !model.busy(); }));
  DurableAudiobookView* page = nullptr;
  ASSERT_TRUE(window.fixture().settle([&] {
    page = window.view().findChild<DurableAudiobookView*>();
    return page && page->isVisible() &&
           page->findChild<QWidget*>(QStringLiteral("audiobookBookRow"));
  }));
  const auto shownRows = [&] {
    QList<QWidget*> rows;
    // findChildren also returns hidden widgets, which are left out. isHidden is true for a widget
    // that was itself hidden and not for one that is merely scrolled out of sight, so all 60 rows
    // count although few are in view.
    for (QWidget* row : page->findChildren<QWidget*>(QStringLiteral("audiobookBookRow")))
      if (!row->isHidden()) rows << row;
    return rows;
  };
  QScrollArea* list = scrollHolding(*page, QStringLiteral("audiobookBookRow"));
  ASSERT_NE(list, nullptr);
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_TRUE(window.fixture().settle([&] {
    bar->setValue(bar->maximum());
    return shownRows().size() == 60 && bar->value() == bar->maximum();
  }));
  const int scrolled = bar->value();
  ASSERT_GT(scrolled, 0);
  // One guarded pointer per row records the identity of the widgets. A row that is destroyed and
  // built anew with the same text leaves a null here, which a comparison of titles or of the row
  // count would miss.
  QList<QPointer<QWidget>> rows;
  for (QWidget* row : shownRows()) rows << row;

  auto* editor = page->findChild<QPlainTextEdit*>(QStringLiteral("audiobookChapterText"));
  ASSERT_NE(editor, nullptr);
  editor->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor, QStringLiteral("!"));
  // The edit must have reached the model before the clock moves; without it there would be nothing
  // to save and the rest of the test would wait in vain.
  ASSERT_TRUE(model.dirty());
  auto* more = rows.back()->findChild<QToolButton*>(QStringLiteral("audiobookBookMenu"));
  ASSERT_NE(more, nullptr);
  const QPointer<QMenu> menu = window.clickOpen(*more);
  ASSERT_FALSE(menu.isNull());
  // The save's fetch of the book finds a new revision.
  engine.answer("GET", "/v1/audiobooks/b1", {200, bookJSON(1, 2).dump()});
  const auto patches = [&] {
    int count = 0;
    // The chapter's path is also fetched with GET, so the requests are filtered by method. The
    // comparison adds 1 for each PATCH and 0 for the others.
    for (const auto& request : engine.requestsTo("/v1/audiobooks/b1/chapters/c1"))
      count += request.method == "PATCH";
    return count;
  };
  window.fixture().advance(2s);
  // The wait covers the whole chain: one PATCH, the save ended, and the book published with
  // revision 2, which can come only from the answer set after the first load. A second PATCH would
  // make the count 2 and the wait would fail.
  ASSERT_TRUE(window.fixture().settle([&] {
    return patches() == 1 && !model.saving() && model.book() && model.book()->revision == 2;
  }));
  // The model has its new book by now; these further turns let the page handle the change,
  // including rows it might delete, before the widgets are checked.
  window.fixture().spin();
  EXPECT_TRUE(menu && menu->isVisible()) << "the book menu closed";
  // The rows were collected in the order of the list, so k + 1 is the number in the book's title:
  // index 0 is "Book 1".
  for (qsizetype k = 0; k < rows.size(); ++k) {
    EXPECT_TRUE(rows[k] && !rows[k]->isHidden()) << "book row " << k + 1 << " was built again";
  }
  EXPECT_EQ(shownRows().size(), 60);
  EXPECT_EQ(bar->value(), scrolled);
  if (menu) menu->hide();
}

}  // namespace
}  // namespace ondara::app
