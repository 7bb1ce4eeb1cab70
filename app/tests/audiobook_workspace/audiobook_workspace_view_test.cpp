// The audiobook screen offscreen over its model and a scripted engine: the empty state and the
// banner, the conflict actions, the sheets and forms, the import review, Ctrl+S, the compact
// arrangement and leaving the screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <thread>
#include <nlohmann/json.hpp>

#include "app/audiobook_workspace/audiobook_controls.hpp"
#include "app/audiobook_workspace/durable_audiobook_view.hpp"
#include "app/ui_kit/capsule_progress_bar.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "speech_inspector/kept_controls.hpp"
#include "support/stored_setting.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "core/viewmodel/audiobook/audiobook_workspace_model.hpp"
#include "core/viewmodel/engine_session/engine_session_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "support/core_home.hpp"
#include "support/event_wait.hpp"
#include "support/fake_engine.hpp"
#include "support/fake_sidecar.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {

// The fill of `widget`'s rounded surface; none when it has no surface.
static QColor surfaceFill(const QWidget& widget) {
  // A widget without a surface gives an invalid colour, which is not equal to Qt::transparent. A
  // test that expects a clear row therefore fails when the row has no surface at all, instead of
  // passing by accident.
  const auto colors = continuousSurfaceColors(widget);
  return colors ? colors->fill.color() : QColor();
}

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Returns the dumped text, ready to be the answer of the book's own path. Where the book goes into
// a list it has to be parsed again, or it would be embedded as one JSON string.
std::string book(const std::string& id, const std::string& title) {
  return json{{"id", id},
              {"title", title},
              {"revision", 1},
              {"structure_revision", 1},
              {"default_settings_json", R"({"model":"kokoro","voice":"af"})"}}
      .dump();
}

// One number serves as both revisions. scalar_count is the length in bytes, which equals the
// number of characters because the tests use plain ASCII texts. The "included" key is left out;
// tests that need it add it to the result.
json chapter(const std::string& id, const std::string& title, int revision,
             const std::string& text) {
  return {{"id", id},
          {"title", title},
          {"revision", revision},
          {"text_revision", revision},
          {"text", text},
          {"scalar_count", text.size()}};
}

// A run of the book at 40 %, one item done, with `items`.
json runRecord(const std::string& status, int total, bool outdated, json items) {
  // counts.completed is 1 whatever the items say, so the panel's counts depend on total alone: a
  // total of 3 is shown as "1 / 3".
  return {{"id", "r1"},
          {"job_id", "j"},
          {"status", status},
          {"progress", 40},
          {"control", "run"},
          {"total", total},
          {"counts", {{"completed", 1}}},
          {"outdated", outdated},
          {"items", std::move(items)}};
}

// The view stands on two objects: app_, through which a change of the engine's address arrives,
// and model_, which holds the books. Both end at the same scripted engine_. A test sets the
// answers first and then calls show(), or builds the view itself when it must act before the load
// has ended; later answers for the same method and path replace earlier ones.
class AudiobookViewTest : public ::testing::Test {
 protected:
  AudiobookViewTest() : defaults_(home_.file("config/settings.json")) {
    // Neither manual clock runs by itself, so a delay ends when a test advances the clock. They
    // are separate so that polling and saving can be stepped with modelClock_ without moving the
    // application's time.
    clock_.setAutoAdvance(false);
    fake_ = std::make_shared<core::test::FakeSidecar>(clock_);
    // The address is in place before the application model is made, so the first engine it learns
    // of is the scripted one.
    fake_->currentURL = engine_.baseURL();
    core::AppViewModelEnvironment environment;
    environment.clock = &clock_;
    environment.defaults = &defaults_;
    environment.bundle = {home_.file("bundle"), home_.file("bundle/Sidecar/payload"),
                          core::AppDistributionChannel::website};
    app_ = std::make_unique<core::AppViewModel>(fake_, core::AppSelectionPreferences(defaults_),
                                                environment);
    model_ = std::make_unique<core::AudiobookWorkspaceModel>(session_, drafts_.path(), modelClock_);
    modelClock_.setAutoAdvance(false);
  }
  ~AudiobookViewTest() override {
    // The view goes first because it was given references to the model and to the application.
    // This also takes it out of host_ in the tests that use one; otherwise host_, which is
    // destroyed before view_ by the order of the members, would delete its child and view_ would
    // delete it again.
    view_.reset();
    model_.reset();
    app_.reset();
  }

  // One book with two chapters whose revisions and texts differ (3 and "first", 5 and "second"),
  // so a mix-up between them shows. There are no runs and no exports; a test that wants them
  // replaces those answers afterwards.
  void withBooks() {
    engine_.answer("GET", "/v1/audiobooks",
                   {200, json{{"data", {json::parse(book("b1", "Book"))}}}.dump()});
    engine_.answer("GET", "/v1/audiobooks/b1", {200, book("b1", "Book")});
    engine_.answer(
        "GET", "/v1/audiobooks/b1/chapters",
        {200, json{{"data", {chapter("c1", "One", 3, "first"), chapter("c2", "Two", 5, "second")}}}
                  .dump()});
    engine_.answer("GET", "/v1/audiobooks/b1/chapters/c1",
                   {200, chapter("c1", "One", 3, "first").dump()});
    engine_.answer("GET", "/v1/audiobooks/b1/chapters/c2",
                   {200, chapter("c2", "Two", 5, "second").dump()});
    engine_.answer("GET", "/v1/audiobooks/b1/runs", {200, R"({"data":[]})"});
    engine_.answer("GET", "/v1/audiobooks/b1/exports/latest", {200, R"({"data":[]})"});
  }
  // The book's one run, `run`, processing.
  void withRun(const json& run) {
    // To be called after withBooks(), whose empty run list it replaces. The list says processing
    // whatever the run holds; the status that the tests see comes from the run's own record, so a
    // run given as completed is shown as completed.
    engine_.answer("GET", "/v1/audiobooks/b1/runs",
                   {200, json{{"data", {{{"id", "r1"}, {"status", "processing"}}}}}.dump()});
    engine_.answer("GET", "/v1/audiobooks/b1/runs/r1", {200, run.dump()});
  }
  // The scroll area of the chapter list.
  QScrollArea* chapterScroll() const {
    // Gives null while no row has been built. The search begins at the row's parent and stops at
    // the nearest scroll area.
    auto* row = find<QWidget>("audiobookChapterRow");
    QScrollArea* scroll = nullptr;
    for (QWidget* up = row ? row->parentWidget() : nullptr; up && !scroll; up = up->parentWidget()) {
      scroll = qobject_cast<QScrollArea*>(up);
    }
    return scroll;
  }
  void withoutBooks() { engine_.answer("GET", "/v1/audiobooks", {200, R"({"data":[]})"}); }

  // Shows the screen and waits for its connect to finish.
  DurableAudiobookView& show(int width = 1100) {
    view_ = std::make_unique<DurableAudiobookView>(*model_, *app_);
    view_->resize(width, 700);
    view_->show();
    // busy being false also holds before the load starts, so the request for the book list must
    // have arrived too. EXPECT is used because an ASSERT would return without a value, which a
    // function with a result cannot do.
    EXPECT_TRUE(core::test::spinUntil(
        [&] { return !engine_.requestsTo("/v1/audiobooks").empty() && !model_->busy(); }));
    QTest::qWait(0);
    return *view_;
  }
  template <class T = QWidget>
  T* find(const char* name) const {
    // Returns the first match under the view, or null. Names are shared by all rows of a kind, so
    // for a row's part this is the part in the first row found.
    return view_->findChild<T*>(QString::fromLatin1(name));
  }
  QDialog* waitForSheet(const char* name) {
    QDialog* sheet = nullptr;
    // The search is repeated on each turn, as a sheet is created after the change that calls for
    // it. Visibility is required too, so a dialog that is closed but not yet deleted does not
    // count.
    EXPECT_TRUE(core::test::spinUntil([&] {
      sheet = view_->findChild<QDialog*>(QString::fromLatin1(name));
      return sheet && sheet->isVisible();
    }));
    return sheet;
  }
  bool settle(const std::function<bool()>& done) { return core::test::spinUntil(done); }

  core::test::CoreHome home_;
  core::ManualClock clock_;
  core::ManualClock modelClock_;
  core::UserDefaults defaults_;
  core::test::FakeEngine engine_;
  QTemporaryDir drafts_;
  std::shared_ptr<core::test::FakeSidecar> fake_;
  std::unique_ptr<core::AppViewModel> app_;
  std::shared_ptr<core::Session> session_ = std::make_shared<core::Session>(
      core::URLSessionSidecarHTTPClient::makeSessionConfiguration());
  std::unique_ptr<core::AudiobookWorkspaceModel> model_;
  std::unique_ptr<DurableAudiobookView> view_;
  // A window the view is placed in beside other widgets; the view goes first.
  std::unique_ptr<QWidget> host_;
};

TEST_F(AudiobookViewTest, EmptyStateStaysWithAnErrorAndTheBannerShowsBelowIt) {
  withoutBooks();
  auto& view = show();
  // The error is put into the model directly, without a failing request, so the banner is the one
  // thing that changes. The empty state must stay although an error is set, as there is still no
  // book.
  model_->setError(QStringLiteral("Engine said no"));
  QTest::qWait(0);
  auto* empty = find("audiobookEmptyState");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->isVisible());
  EXPECT_FALSE(find("audiobookColumns")->isVisible());
  auto* banner = find("audiobookBanner");
  EXPECT_TRUE(banner->isVisible());
  // Both positions are taken in the view's coordinates, since each widget's own y is relative to
  // its parent.
  EXPECT_GT(banner->mapTo(&view, QPoint()).y(), empty->mapTo(&view, QPoint()).y());
  EXPECT_EQ(find<QLabel>("audiobookBannerText")->text(), QStringLiteral("Engine said no"));
  // Copying the draft and reloading belong to a revision conflict, and a plain error is none.
  EXPECT_FALSE(find("audiobookCopyDraft")->isVisible());
  EXPECT_FALSE(find("audiobookReload")->isVisible());
}

// The empty state is built once with the screen: an appearance chosen while it shows recolours it.
TEST_F(AudiobookViewTest, TheEmptyStateTakesTheAppearanceChosenWhileItShows) {
  withoutBooks();
  // Light is stored before the screen is built, so the loop's first step to dark is a real change.
  // The setting lasts as long as the object: each pass holds its own and puts the earlier one back
  // at its end.
  const test::StoredAppearance first(AppAppearanceMode::light);
  QApplication::processEvents();
  show();
  for (const AppAppearanceMode mode : {AppAppearanceMode::dark, AppAppearanceMode::light}) {
    const test::StoredAppearance appearance(mode);
    QApplication::processEvents();
    SCOPED_TRACE(rawValue(mode).toStdString());
    auto* empty = find("audiobookEmptyState");
    ASSERT_TRUE(empty);
    const auto labels = empty->findChildren<QLabel*>();
    // Labels are found by their text. When none matches, the result is an invalid colour, which
    // equals none of the expected ones, so a missing label fails as well.
    const auto textColor = [&](const QString& key) {
      for (QLabel* label : labels)
        if (label->text() == localizedString(key))
          return label->palette().color(QPalette::WindowText);
      return QColor();
    };
    EXPECT_EQ(textColor(QStringLiteral("speech.audiobook.v2.empty_title")), currentStrongText());
    EXPECT_EQ(textColor(QStringLiteral("speech.audiobook.v2.empty_body")), audiobookSecondaryText());
    EXPECT_EQ(find<QLabel>("audiobookEmptyHint")->palette().color(QPalette::WindowText),
              tones::ink(AppearanceContext::shared().scheme(), 0.26, 0.25));
    // The symbol is a picture and not text, so its colour is read from the tint property instead
    // of the palette.
    EXPECT_EQ(find<QLabel>("audiobookEmptySymbol")->property("tint").value<QColor>(),
              currentAccentColor());
  }
}

// A save answered with 409 puts the model in conflict. From there the banner's two ways out are
// followed: the local text is copied to the clipboard, then given up for the engine's text once
// the dialog is confirmed.
TEST_F(AudiobookViewTest, ConflictBannerCopiesTheDraftAndReloadsAfterConfirmation) {
  withBooks();
  engine_.answer("PATCH", "/v1/audiobooks/b1/chapters/c1",
                 {409, R"({"error":{"code":"revision_conflict","message":"changed"}})"});
  show();
  ASSERT_TRUE(settle([&] { return model_->chapter().has_value(); }));
  // setText changes the text and edited reports the change, which gives the save below something
  // to send.
  model_->setText(QStringLiteral("my local words"));
  model_->edited();
  core::test::runTask(model_->save());
  ASSERT_TRUE(model_->conflict());
  // The error is cleared so that the text in the banner can come only from the conflict.
  model_->setError(std::nullopt);
  QTest::qWait(0);
  EXPECT_EQ(find<QLabel>("audiobookBannerText")->text(),
            localizedString(QStringLiteral("speech.audiobook.v2.conflict")));
  EXPECT_FALSE(find<QAbstractButton>("audiobookSave")->isEnabled());
  find<QAbstractButton>("audiobookCopyDraft")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("my local words"));

  // The number of requests is taken before Reload is pressed. It must be the same while the dialog
  // is open and larger after the confirmation, which shows that nothing is fetched before the
  // answer.
  const auto before = engine_.requestsTo("/v1/audiobooks/b1/chapters/c1").size();
  find<QAbstractButton>("audiobookReload")->click();
  auto* box = qobject_cast<QMessageBox*>(waitForSheet("audiobookConfirmation"));
  ASSERT_TRUE(box);
  EXPECT_EQ(box->buttonRole(box->findChild<QAbstractButton*>(QStringLiteral("confirm"))),
            QMessageBox::DestructiveRole);
  EXPECT_EQ(engine_.requestsTo("/v1/audiobooks/b1/chapters/c1").size(), before);  // asks first
  box->findChild<QAbstractButton*>(QStringLiteral("confirm"))->click();
  ASSERT_TRUE(settle([&] { return !model_->conflict() && !model_->busy(); }));
  // "first" is the engine's text. The local words are gone from the model, which is why the dialog
  // gives its confirming button the destructive role.
  EXPECT_EQ(model_->text(), QStringLiteral("first"));
  EXPECT_GT(engine_.requestsTo("/v1/audiobooks/b1/chapters/c1").size(), before);
}

TEST_F(AudiobookViewTest, TakesSheetNumbersDownAndMarksTheSelectedTake) {
  withBooks();
  show();
  // The takes come as g3, g2, g1 with the middle one selected, so a mark placed by position, on
  // the first or the last row, would be noticed.
  json takes = {{"ordinal", 0}, {"data", json::array()}};
  for (const auto& [id, selected] :
       std::vector<std::pair<std::string, bool>>{{"g3", false}, {"g2", true}, {"g1", false}})
    takes["data"].push_back({{"id", id},
                             {"run_id", "r1"},
                             {"artifact_id", "a"},
                             {"created_at", 1.0},
                             {"audio_path", "/tmp/none.wav"},
                             {"selected", selected}});
  json run = {{"id", "r1"},
              {"job_id", "j"},
              {"status", "completed"},
              {"progress", 100},
              {"control", "run"},
              {"total", 1},
              {"counts", {{"completed", 1}}},
              {"outdated", false},
              {"items", json::array()}};
  // These answers are set after the first load, which found no runs, so the book is selected once
  // more to bring the run in. The takes belong to item 0 of that run.
  engine_.answer("GET", "/v1/audiobooks/b1/runs",
                 {200, json{{"data", {{{"id", "r1"}, {"status", "completed"}}}}}.dump()});
  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1", {200, run.dump()});
  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1/items/0/takes", {200, takes.dump()});
  core::test::runTask(model_->selectBook(QStringLiteral("b1")));
  ASSERT_TRUE(model_->run().has_value());
  ASSERT_TRUE(core::test::runTask(model_->loadTakes(0)));
  QDialog* sheet = waitForSheet("audiobookTakesSheet");
  ASSERT_TRUE(sheet);
  const auto rows = sheet->findChildren<QWidget*>(QStringLiteral("audiobookTakeRow"));
  ASSERT_EQ(rows.size(), 3);
  const QString format = localizedString(QStringLiteral("speech.audiobook.v2.take_number"));
  for (int i = 0; i < 3; ++i) {
    // The number counts down from the number of takes: with three, row 0 shows 3, row 1 shows 2
    // and row 2 shows 1. The button to use a take is absent from the selected row, not just
    // disabled.
    EXPECT_EQ(rows[i]->findChild<QLabel*>(QStringLiteral("number"))->text(),
              formatText(format, {FormatArgument(3 - i)}));
    const bool selected = i == 1;
    EXPECT_EQ(rows[i]->findChild<QLabel*>(QStringLiteral("mark"))->property("symbol").toString(),
              selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"));
    EXPECT_EQ(rows[i]->findChild<QAbstractButton*>(QStringLiteral("useTake")) != nullptr,
              !selected);
  }
  // An appearance chosen while the sheet is open recolours the marks: green or secondary of it.
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    const test::StoredAppearance appearance(mode);
    QApplication::processEvents();
    // Rows handed to deleteLater are removed here. Otherwise rows on their way out could still be
    // found among the children and spoil the count of three.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SCOPED_TRACE(rawValue(mode).toStdString());
    const auto shown = sheet->findChildren<QWidget*>(QStringLiteral("audiobookTakeRow"));
    ASSERT_EQ(shown.size(), 3);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(shown[i]->findChild<QLabel*>(QStringLiteral("mark"))->property("tint").value<QColor>(),
                i == 1 ? system_colors::green() : audiobookSecondaryText());
  }
  // "Use take" selects that take of the item by its id.
  engine_.answer("POST", "/v1/audiobooks/b1/runs/r1/items/0/selection", {200, takes.dump()});
  // The rows are looked up again because the changes of appearance may have replaced them. The
  // first one is g3, hence the id expected in the request.
  auto* use = sheet->findChildren<QWidget*>(QStringLiteral("audiobookTakeRow"))
                  .first()
                  ->findChild<QAbstractButton*>(QStringLiteral("useTake"));
  ASSERT_NE(use, nullptr);
  use->click();
  ASSERT_TRUE(settle([&] {
    return !engine_.requestsTo("/v1/audiobooks/b1/runs/r1/items/0/selection").empty() &&
           !model_->busy();
  }));
  EXPECT_EQ(json::parse(engine_.requestsTo("/v1/audiobooks/b1/runs/r1/items/0/selection")
                            .front()
                            .body)
                .value("generation_id", std::string()),
            "g3");
  // The selection loads the takes anew, so the sheet is looked up again instead of trusting the
  // earlier pointer. Closing it clears the model's takes at once, while the dialog itself goes on
  // a later turn.
  ASSERT_TRUE(settle([&] { return model_->takes().has_value(); }));
  sheet = waitForSheet("audiobookTakesSheet");
  ASSERT_TRUE(sheet);
  sheet->findChild<QAbstractButton*>(QStringLiteral("close"))->click();
  EXPECT_FALSE(model_->takes().has_value());
  EXPECT_TRUE(
      settle([&] { return !view_->findChild<QDialog*>(QStringLiteral("audiobookTakesSheet")); }));
}

// Follows the two forms from opening to request. A title of blanks keeps the button disabled, and
// surrounding blanks are cut before sending. After the button is pressed the view's state is
// cleared at once, without waiting for the engine.
TEST_F(AudiobookViewTest, CreationAndRenameFormsKeepBlankTitlesOutAndSendThemTrimmed) {
  withBooks();
  engine_.answer("POST", "/v1/audiobooks", {200, book("b2", "Fresh")});
  engine_.answer("PATCH", "/v1/audiobooks/b1", {200, book("b1", "Renamed")});
  auto& view = show();
  view.setCreatingBook(true);
  QDialog* sheet = waitForSheet("audiobookCreationSheet");
  ASSERT_TRUE(sheet);
  auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("title"));
  auto* create = sheet->findChild<QAbstractButton*>(QStringLiteral("create"));
  EXPECT_FALSE(create->isEnabled());
  QTest::keyClicks(field, QStringLiteral("   "));
  EXPECT_FALSE(create->isEnabled());
  field->setText(QStringLiteral("  Fresh \n"));
  EXPECT_TRUE(create->isEnabled());
  QTest::keyClick(field, Qt::Key_Return);  // Return does nothing
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_TRUE(engine_.requestsTo("/v1/audiobooks").size() >= 1);
  create->click();
  // The same path also receives the GET for the list, so the creation is found by its method.
  ASSERT_TRUE(settle([&] {
    for (const auto& request : engine_.requestsTo("/v1/audiobooks"))
      if (request.method == "POST") return true;
    return false;
  }));
  for (const auto& request : engine_.requestsTo("/v1/audiobooks")) {
    if (request.method == "POST") {
      EXPECT_EQ(json::parse(request.body).at("title"), "Fresh");
    }
  }
  EXPECT_FALSE(view.creatingBook());
  EXPECT_TRUE(view.newTitle.isEmpty());
  // The creation has to end first, so that the rename starts on an idle model and its requests are
  // not mixed with the earlier ones.
  ASSERT_TRUE(settle([&] { return !model_->busy(); }));

  // The second argument is the title the form starts from, so the field is filled before anything
  // is typed.
  view.setRenamingBook(QStringLiteral("b1"), QStringLiteral("Book"));
  sheet = waitForSheet("audiobookRenameSheet");
  ASSERT_TRUE(sheet);
  field = sheet->findChild<QLineEdit*>(QStringLiteral("title"));
  auto* save = sheet->findChild<QAbstractButton*>(QStringLiteral("save"));
  EXPECT_EQ(field->text(), QStringLiteral("Book"));
  field->setText(QStringLiteral(" \t"));
  EXPECT_FALSE(save->isEnabled());
  field->setText(QStringLiteral(" Renamed  "));
  save->click();
  EXPECT_FALSE(view.renamingBookID().has_value());
  EXPECT_TRUE(view.renameBookTitle.isEmpty());
  ASSERT_TRUE(settle([&] {
    for (const auto& request : engine_.requestsTo("/v1/audiobooks/b1"))
      if (request.method == "PATCH") return true;
    return false;
  }));
  for (const auto& request : engine_.requestsTo("/v1/audiobooks/b1")) {
    if (request.method == "PATCH") {
      EXPECT_EQ(json::parse(request.body).at("title"), "Renamed");
    }
  }
}

// The engine's answer is fixed, so the text passed to startImportPreview does not shape the
// chapters. What is tested is the sheet over the preview: which chapter is open, which are
// included, and the totals that follow from both.
TEST_F(AudiobookViewTest, ImportReviewFollowsTheSelectionAndItsEdits) {
  withoutBooks();
  // Two chapters of different length, 4 and 5 characters, so each total names its chapters: 9 for
  // both, 4 for A alone and 5 for B alone.
  const json preview = {{"title", "Imported"},
                        {"source_format", "markdown"},
                        {"scalar_count", 9},
                        {"warnings", {"no_chapter_boundaries"}},
                        {"chapters",
                         {{{"title", "A"}, {"text", "abcd"}, {"included", true}},
                          {{"title", "B"}, {"text", "efghi"}, {"included", true}}}}};
  engine_.answer("POST", "/v1/audiobooks/imports/preview", {200, preview.dump()});
  auto& view = show();
  ASSERT_FALSE(model_->book().has_value());
  core::test::runTask(view.startImportPreview("# A\nabcd\n# B\nefghi", QStringLiteral("book.md")));
  ASSERT_TRUE(model_->importPreview().has_value())
      << model_->error().value_or(QString()).toStdString();
  QDialog* sheet = waitForSheet("audiobookImportSheet");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(view.selectedImportChapterID, model_->importPreview()->chapters.first().id);
  auto* totals = sheet->findChild<QLabel*>(QStringLiteral("totals"));
  auto* current = sheet->findChild<QAbstractButton*>(QStringLiteral("importCurrent"));
  auto* fresh = sheet->findChild<QAbstractButton*>(QStringLiteral("importNew"));
  EXPECT_EQ(totals->text(), QStringLiteral("2 chapters \u00B7 9 characters"));
  EXPECT_FALSE(current->isVisible());  // no book selected: only "new book"
  EXPECT_TRUE(fresh->isVisible());
  EXPECT_EQ(sheet->findChildren<QLabel*>(QStringLiteral("warning")).size(), 1);
  // The chosen chapter's editor keeps 12 from the divider and is at least 420 wide.
  auto* chapterTitle = sheet->findChild<QLineEdit*>(QStringLiteral("chapterTitle"));
  ASSERT_TRUE(chapterTitle);
  EXPECT_TRUE(settle([&] { return chapterTitle->x() == 12; })) << chapterTitle->x();
  EXPECT_GE(chapterTitle->parentWidget()->width(), 420);

  // With nothing included there is nothing to import, so both import buttons must be disabled
  // while the totals fall to zero; selecting all brings them back to 2 and 9.
  sheet->findChild<QAbstractButton*>(QStringLiteral("deselectAll"))->click();
  EXPECT_EQ(totals->text(), QStringLiteral("0 chapters \u00B7 0 characters"));
  EXPECT_FALSE(fresh->isEnabled());
  EXPECT_FALSE(current->isEnabled());
  sheet->findChild<QAbstractButton*>(QStringLiteral("selectAll"))->click();
  EXPECT_TRUE(fresh->isEnabled());
  EXPECT_EQ(totals->text(), QStringLiteral("2 chapters \u00B7 9 characters"));

  // Excluding one chapter and editing the other's text change the totals at once.
  const auto rows = sheet->findChildren<QWidget*>(QStringLiteral("importChapterRow"));
  ASSERT_EQ(rows.size(), 2);
  // Only the selected chapter's row sits on a wash; a click on a title moves it there.
  const auto wash = [&](int row) {
    // Takes one pixel of the row's background, 4 from the left edge at half height. Row 1 is not
    // selected at first, so its colour serves as the plain one for the comparisons below.
    const QImage picture = rows[row]->grab().toImage();
    return picture.pixelColor(4, picture.height() / 2);
  };
  const QColor plain = wash(1);
  EXPECT_NE(wash(0), plain);
  // The wash is the platform's accent at 0.14, whatever the theme.
  EXPECT_EQ(surfaceFill(*rows[0]), withOpacity(platformAccentColor(), 0.14));
  // The space after a title is no part of its button: a click there selects nothing.
  const auto clickRow = [&](int row, QPoint at) {
    // The click goes to the window at the mapped point, so Qt decides which widget is under it. A
    // click sent to the title button directly would hit it whatever its size, and the space beside
    // it could not be tested.
    QTest::mouseClick(sheet->windowHandle(), Qt::LeftButton, {}, rows[row]->mapTo(sheet, at));
    QApplication::processEvents();
  };
  // 12 from the right edge lies in the row but after the title's button, so the first chapter
  // stays selected.
  clickRow(1, QPoint(rows[1]->width() - 12, rows[1]->height() / 2));
  EXPECT_EQ(view.selectedImportChapterID, model_->importPreview()->chapters[0].id);
  auto* secondTitle = rows[1]->findChild<QAbstractButton*>(QStringLiteral("select"));
  clickRow(1, secondTitle->mapTo(rows[1], secondTitle->rect().center()));
  EXPECT_EQ(view.selectedImportChapterID, model_->importPreview()->chapters[1].id);
  rows[0]->findChild<QAbstractButton*>(QStringLiteral("select"))->click();
  EXPECT_EQ(view.selectedImportChapterID, model_->importPreview()->chapters[0].id);
  // The editors of the earlier selections go.
  core::test::drainEvents();
  rows[1]->findChild<QAbstractButton*>(QStringLiteral("select"))->click();
  EXPECT_EQ(view.selectedImportChapterID, model_->importPreview()->chapters[1].id);
  EXPECT_NE(wash(1), plain);
  EXPECT_EQ(wash(0), plain);
  // The first chapter is opened again, so the editor used below belongs to A while B is the one
  // that gets excluded.
  rows[0]->findChild<QAbstractButton*>(QStringLiteral("select"))->click();
  auto* included = rows[1]->findChild<QCheckBox*>(QStringLiteral("included"));
  ASSERT_NE(included, nullptr);
  // B had 5 of the 9 characters; without it 4 are left.
  included->click();
  // Each word is its key's one text, whatever the count.
  EXPECT_EQ(totals->text(), QStringLiteral("1 chapters \u00B7 4 characters"));
  auto* text = sheet->findChild<QPlainTextEdit*>(QStringLiteral("chapterText"));
  ASSERT_TRUE(text);
  // Shortening "abcd" to "ab" brings the total from 4 to 2 and must reach the model's preview in
  // the same call, since nothing is waited for here.
  text->setPlainText(QStringLiteral("ab"));
  EXPECT_EQ(totals->text(), QStringLiteral("1 chapters \u00B7 2 characters"));
  EXPECT_EQ(model_->importPreview()->chapters[0].text, QStringLiteral("ab"));

  sheet->findChild<QAbstractButton*>(QStringLiteral("cancel"))->click();
  EXPECT_FALSE(model_->importPreview().has_value());
  EXPECT_TRUE(
      settle([&] { return !view_->findChild<QDialog*>(QStringLiteral("audiobookImportSheet")); }));
}

TEST_F(AudiobookViewTest, ImportIntoTheCurrentBookIsOfferedWithABook) {
  withBooks();
  // A preview without chapters has no first one to open, so the selection stays empty, the
  // placeholder is shown and both import buttons are disabled. The one for the current book is
  // nevertheless visible, because a book is selected.
  const json preview = {{"title", "Imported"},
                        {"source_format", "text"},
                        {"scalar_count", 1},
                        {"warnings", json::array()},
                        {"chapters", json::array()}};
  engine_.answer("POST", "/v1/audiobooks/imports/preview", {200, preview.dump()});
  auto& view = show();
  ASSERT_TRUE(model_->book().has_value());
  core::test::runTask(view.startImportPreview("x", QStringLiteral("a.txt")));
  QDialog* sheet = waitForSheet("audiobookImportSheet");
  ASSERT_TRUE(sheet);
  EXPECT_FALSE(view.selectedImportChapterID.has_value());
  auto* current = sheet->findChild<QAbstractButton*>(QStringLiteral("importCurrent"));
  EXPECT_TRUE(current->isVisible());
  EXPECT_FALSE(current->isEnabled());  // no chapters
  EXPECT_FALSE(sheet->findChild<QAbstractButton*>(QStringLiteral("importNew"))->isEnabled());
  // The choose-chapter placeholder fills the whole editor pane with its own 18 on every side:
  // the editor's leading 12 and its 420 minimum are not the placeholder's.
  auto* split = sheet->findChild<QSplitter*>();
  ASSERT_TRUE(split);
  // The splitter's second widget is the editor side. Its layout holds a single item, so a leftover
  // chapter editor beside the placeholder would be noticed.
  QWidget* pane = split->widget(1);
  ASSERT_TRUE(pane && pane->layout());
  ASSERT_EQ(pane->layout()->count(), 1);
  QWidget* placeholder = pane->layout()->itemAt(0)->widget();
  ASSERT_TRUE(placeholder && placeholder->layout());
  EXPECT_TRUE(settle([&] { return placeholder->geometry() == pane->rect(); }))
      << placeholder->x() << " in " << pane->width();
  EXPECT_EQ(placeholder->layout()->contentsMargins(), QMargins(18, 18, 18, 18));
  EXPECT_EQ(pane->minimumWidth(), 0);
}

// Presses the shortcut twice: once with nothing changed, where no request may come, and once after
// an edit, where one PATCH must come. The state label and the button are read before and after the
// save.
TEST_F(AudiobookViewTest, ControlSSavesOnlyWhileSaveIsEnabled) {
  withBooks();
  engine_.answer("PATCH", "/v1/audiobooks/b1/chapters/c1",
                 {200, chapter("c1", "One", 4, "first!").dump()});
  show();
  ASSERT_TRUE(settle([&] { return model_->chapter().has_value(); }));
  const auto patches = [&] {
    int count = 0;
    for (const auto& request : engine_.requestsTo("/v1/audiobooks/b1/chapters/c1"))
      count += request.method == "PATCH";
    return count;
  };
  auto* editor = find<QPlainTextEdit>("audiobookChapterText");
  // The shortcut needs an active window (no window manager activates one under X).
  QApplication::setActiveWindow(editor->window());
  editor->setFocus();
  QTest::keySequence(editor, QKeySequence::Save);
  QTest::qWait(0);
  EXPECT_EQ(patches(), 0);  // nothing changed: Save disabled
  // The cursor is moved to the end, so the typed character gives "first!". At the start of the
  // text it would give "!first" and the comparison below would fail.
  editor->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor, QStringLiteral("!"));
  EXPECT_EQ(model_->text(), QStringLiteral("first!"));
  EXPECT_TRUE(find<QAbstractButton>("audiobookSave")->isEnabled());
  EXPECT_EQ(find<QLabel>("audiobookSaveState")->text(),
            localizedString(QStringLiteral("speech.audiobook.v2.unsaved")));
  QTest::keySequence(editor, QKeySequence::Save);
  // The request's arrival is not enough, since the answer is still to come; the label shows the
  // saved state once saving has ended.
  ASSERT_TRUE(settle([&] { return patches() == 1 && !model_->saving(); }));
  EXPECT_EQ(find<QLabel>("audiobookSaveState")->text(),
            localizedString(QStringLiteral("speech.audiobook.v2.saved")));
  EXPECT_FALSE(find<QAbstractButton>("audiobookSave")->isEnabled());
}

// In the shell the screen shares its window with the sidebar and the toolbar: Ctrl+S saves while
// the keyboard focus is on either of them too.
TEST_F(AudiobookViewTest, ControlSSavesFromAnywhereInTheWindow) {
  withBooks();
  host_ = std::make_unique<QWidget>();
  auto* layout = new QHBoxLayout(host_.get());
  auto* sidebar = new QLineEdit(host_.get());
  sidebar->setObjectName(QStringLiteral("sidebarSearch"));
  auto* toolbar = new QToolButton(host_.get());
  toolbar->setFocusPolicy(Qt::StrongFocus);
  layout->addWidget(sidebar);
  layout->addWidget(toolbar);
  view_ = std::make_unique<DurableAudiobookView>(*model_, *app_, host_.get());
  layout->addWidget(view_.get(), 1);
  host_->resize(1300, 700);
  host_->show();
  ASSERT_TRUE(settle([&] { return model_->chapter().has_value() && !model_->busy(); }));
  const auto patches = [&] {
    int count = 0;
    for (const auto& request : engine_.requestsTo("/v1/audiobooks/b1/chapters/c1"))
      count += request.method == "PATCH";
    return count;
  };
  QApplication::setActiveWindow(host_.get());
  auto* editor = find<QPlainTextEdit>("audiobookChapterText");
  // Counts the saves so far, which is also the number of PATCH requests expected before the next
  // edit: 0 in the first pass and 1 in the second.
  int saved = 0;
  for (QWidget* elsewhere : {static_cast<QWidget*>(sidebar), static_cast<QWidget*>(toolbar)}) {
    SCOPED_TRACE(elsewhere->metaObject()->className());
    elsewhere->setFocus();
    ASSERT_TRUE(settle([&] { return elsewhere->hasFocus(); }));
    QTest::keySequence(elsewhere, QKeySequence::Save);
    QTest::qWait(0);
    EXPECT_EQ(patches(), saved);  // nothing changed: Save disabled
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral("!"));
    ASSERT_TRUE(find<QAbstractButton>("audiobookSave")->isEnabled());
    // The answer is made from the model's present text, "first!" in the first pass and "first!!"
    // in the second, with revisions 4 and 5. The record that comes back thus agrees with the
    // editor and the Save button becomes disabled again.
    engine_.answer("PATCH", "/v1/audiobooks/b1/chapters/c1",
                   {200, chapter("c1", "One", 4 + saved, model_->text().toStdString()).dump()});
    // The focus goes back to the outer widget, so that this press of the shortcut too comes from
    // outside the editor.
    elsewhere->setFocus();
    ASSERT_TRUE(settle([&] { return elsewhere->hasFocus(); }));
    QTest::keySequence(elsewhere, QKeySequence::Save);
    ++saved;
    ASSERT_TRUE(settle([&] { return patches() == saved && !model_->saving(); }));
    EXPECT_FALSE(find<QAbstractButton>("audiobookSave")->isEnabled());
  }
}

// Whether a chapter takes part in generation is a drawn 7-point dot with its name, beside the
// title.
TEST_F(AudiobookViewTest, ChapterRowsMarkInclusionWithANamedDot) {
  withBooks();
  // The second chapter carries included = 0. The first one has no such key at all and must count
  // as included.
  json excluded = chapter("c2", "Two", 5, "second");
  excluded["included"] = 0;
  engine_.answer("GET", "/v1/audiobooks/b1/chapters",
                 {200, json{{"data", {chapter("c1", "One", 3, "first"), excluded}}}.dump()});
  show();
  // In each appearance, also one chosen while the rows are shown: the system green of it.
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    const test::StoredAppearance appearance(mode);
    QApplication::processEvents();
    SCOPED_TRACE(rawValue(mode).toStdString());
    QList<QWidget*> rows;
    ASSERT_TRUE(settle([&] {
      rows = view_->findChildren<QWidget*>(QStringLiteral("audiobookChapterRow"));
      return rows.size() == 2;
    }));
    // The editor's placeholder in the platform's secondary label colour at 0.7. That colour is
    // itself translucent: 0.7 of its own opacity, not of its square.
    const QColor secondary = tones::secondaryText(currentColorScheme());
    const QColor placeholder =
        find<QLabel>("audiobookChapterPlaceholder")->palette().color(QPalette::WindowText);
    EXPECT_EQ(placeholder.rgb(), secondary.rgb());
    EXPECT_NEAR(placeholder.alphaF(), secondary.alphaF() * 0.7, 0.01);
    // Row 0 is the included chapter and row 1 the excluded one, in the order of the answer.
    for (const auto& [index, included] : std::vector<std::pair<int, bool>>{{0, true}, {1, false}}) {
      auto* mark = rows[index]->findChild<QWidget*>(QStringLiteral("audiobookChapterInclusion"));
      ASSERT_TRUE(mark) << index;
      const QColor tint = mark->property("tint").value<QColor>();
      const QColor green =
          mode == AppAppearanceMode::light ? QColor(52, 199, 89) : QColor(48, 209, 88);
      EXPECT_EQ(tint, included ? green : withOpacity(secondary, 0.35));
      // A whole 7 × 7 circle: inked from edge to edge through its middle, bare in its corners.
      ASSERT_EQ(mark->size(), QSize(7, 7));
      // The dot is drawn on a transparent picture without the window's background, so the alpha
      // values below come from the dot alone.
      QImage dot(mark->size(), QImage::Format_ARGB32);
      dot.fill(Qt::transparent);
      mark->render(&dot, QPoint(), QRegion(), QWidget::DrawChildren);
      // In a 7-pixel square the indices run from 0 to 6 and row 3 is the middle one, so these two
      // pixels are the circle's left and right ends. Each must have more than half of the tint's
      // own alpha, which for the opaque green means above 127.5; the faded tint has a lower bound
      // to match.
      EXPECT_GT(qAlpha(dot.pixel(0, 3)), 0.5 * 255 * tint.alphaF());
      EXPECT_GT(qAlpha(dot.pixel(6, 3)), 0.5 * 255 * tint.alphaF());
      EXPECT_EQ(qAlpha(dot.pixel(0, 0)), 0);
      EXPECT_TRUE(mark->toolTip().isEmpty()) << "the dot shows no text";
      // As the dot shows no text, its accessible name is what tells a screen reader whether the
      // chapter is included.
      EXPECT_EQ(mark->accessibleName(),
                localizedString(included ? QStringLiteral("speech.audiobook.v2.included")
                                         : QStringLiteral("speech.audiobook.v2.excluded")));
      const QString text =
          rows[index]
              ->findChild<QAbstractButton*>(QStringLiteral("audiobookChapterSelect"))
              ->text();
      // The two code points are the filled and the hollow circle. The state must be in the drawn
      // dot and not in the title's text.
      EXPECT_FALSE(text.contains(QChar(0x25CF)) || text.contains(QChar(0x25CB)))
          << text.toStdString();
    }
  }
}

// A row menu's first entry reads the chapter's inclusion from its record: absent and any value
// but 0 count as included and offer to exclude, 0 offers to include; choosing it sends the
// opposite.
TEST_F(AudiobookViewTest, TheRowMenuIncludesOrExcludesByTheChaptersFlag) {
  withBooks();
  // Three records for the three cases: no key, 0, and a number that is neither 0 nor 1. The last
  // one tells a test for "not zero" from a test for "equal to one".
  json absent = chapter("c1", "One", 3, "first");
  json zero = chapter("c2", "Two", 5, "second");
  zero["included"] = 0;
  json two = chapter("c3", "Three", 2, "third");
  two["included"] = 2;
  engine_.answer("GET", "/v1/audiobooks/b1/chapters",
                 {200, json{{"data", {absent, zero, two}}}.dump()});
  engine_.answer("GET", "/v1/audiobooks/b1/chapters/c3", {200, two.dump()});
  for (const json& record : {absent, zero, two}) {
    // Each path answers with the chapter as it was, so a request does not change what the
    // remaining rows offer, and the cases can run in one view.
    engine_.answer("PATCH",
                   "/v1/audiobooks/b1/chapters/" + record.at("id").get<std::string>() + "/included",
                   {200, record.dump()});
  }
  show();
  ASSERT_TRUE(settle([&] { return model_->chapter().has_value() && !model_->busy(); }));
  const struct {
    const char* id;
    const char* entry;
    bool sent;
  } cases[] = {{"c1", "speech.audiobook.v2.exclude", false},
               {"c2", "speech.audiobook.v2.include", true},
               {"c3", "speech.audiobook.v2.exclude", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    QWidget* row = nullptr;
    // Rows are told apart by their chapterID property and not by position, and hidden ones are
    // skipped.
    for (auto* shown : view_->findChildren<QWidget*>(QStringLiteral("audiobookChapterRow")))
      if (!shown->isHidden() && shown->property("chapterID").toString() == QLatin1String(c.id))
        row = shown;
    ASSERT_NE(row, nullptr);
    auto* entry = row->findChild<QAction*>(QStringLiteral("include"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), localizedString(QString::fromLatin1(c.entry)));
    EXPECT_TRUE(entry->isEnabled());
    const std::string path = std::string("/v1/audiobooks/b1/chapters/") + c.id + "/included";
    // Triggering the action does what choosing it in the menu would do, with no popup to open. The
    // wait asks for exactly one request on this chapter's path, which also catches one that is
    // sent twice.
    entry->trigger();
    ASSERT_TRUE(settle([&] { return engine_.requestsTo(path).size() == 1 && !model_->busy(); }));
    EXPECT_EQ(json::parse(engine_.requestsTo(path).front().body).at("included"), c.sent);
  }
}

// Generate chapter with unsaved edits saves them before it asks for the plan; when that save
// meets a revision conflict no plan is asked for.
TEST_F(AudiobookViewTest, GenerateChapterSavesTheEditsFirstAndAsksNoPlanAfterAConflict) {
  withBooks();
  engine_.answer("POST", "/v1/audiobooks/b1/plans",
                 {200, json{{"id", "p1"},
                            {"segments", 1},
                            {"reusable_segments", 0},
                            {"generate_segments", 1}}
                           .dump()});
  show();
  ASSERT_TRUE(settle([&] { return model_->chapter().has_value() && !model_->busy(); }));
  auto* editor = find<QPlainTextEdit>("audiobookChapterText");
  auto* generate = find<QAbstractButton>("audiobookGenerateChapter");
  ASSERT_TRUE(editor && generate);
  // The conflict comes second because nothing in this test resolves it, and a model left in
  // conflict could not run the successful case afterwards.
  for (const bool conflict : {false, true}) {
    SCOPED_TRACE(conflict ? "conflict" : "saved");
    engine_.answer("PATCH", "/v1/audiobooks/b1/chapters/c1",
                   conflict ? core::test::CannedAnswer{409,
                                                       R"({"error":{"code":"revision_conflict",)"
                                                       R"("message":"changed"}})"}
                            : core::test::CannedAnswer{200,
                                                       chapter("c1", "One", 4, "first!").dump()});
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral("!"));
    ASSERT_TRUE(model_->dirty());
    ASSERT_TRUE(generate->isEnabled());
    // Requests before this index belong to the load or to the earlier pass. The scan starts here,
    // so an older PATCH cannot be taken for the one this click causes.
    const size_t before = engine_.requests().size();
    generate->click();
    ASSERT_TRUE(settle([&] {
      return !model_->busy() && !model_->saving() &&
             (conflict ? model_->conflict() : model_->plan().has_value());
    }));
    // -1 stands for not seen. The first match of each kind is kept, so the comparison is between
    // the first save and the first plan: with the save at index 9 and the plan at 10, 10 > 9
    // holds.
    int patch = -1;
    int plan = -1;
    const auto requests = engine_.requests();
    for (size_t k = before; k < requests.size(); ++k) {
      if (requests[k].method == "PATCH" && requests[k].path == "/v1/audiobooks/b1/chapters/c1")
        patch = patch < 0 ? static_cast<int>(k) : patch;
      if (requests[k].method == "POST" && requests[k].path == "/v1/audiobooks/b1/plans")
        plan = plan < 0 ? static_cast<int>(k) : plan;
    }
    ASSERT_GE(patch, 0) << "the edits were not saved";
    if (conflict) {
      EXPECT_EQ(plan, -1) << "a plan was asked for after the conflict";
      EXPECT_FALSE(model_->plan().has_value());
    } else {
      EXPECT_GT(plan, patch) << "the plan was asked for before the save";
      // Without this the plan would still be there in the second pass, and the check that a
      // conflict leaves no plan would fail.
      model_->dismissPlan();
    }
  }
}

// Titles are plain text wherever they show: an "&" is a character, never an accelerator.
TEST_F(AudiobookViewTest, TitlesWithAnAmpersandShowWhole) {
  const std::string bookTitle = "Tom & Jerry";
  const std::string chapterTitle = "Q&A";
  engine_.answer("GET", "/v1/audiobooks",
                 {200, json{{"data", {json::parse(book("b1", bookTitle))}}}.dump()});
  engine_.answer("GET", "/v1/audiobooks/b1", {200, book("b1", bookTitle)});
  engine_.answer("GET", "/v1/audiobooks/b1/chapters",
                 {200, json{{"data", {chapter("c1", chapterTitle, 3, "first")}}}.dump()});
  engine_.answer("GET", "/v1/audiobooks/b1/chapters/c1",
                 {200, chapter("c1", chapterTitle, 3, "first").dump()});
  engine_.answer("GET", "/v1/audiobooks/b1/runs", {200, R"({"data":[]})"});
  engine_.answer("GET", "/v1/audiobooks/b1/exports/latest", {200, R"({"data":[]})"});
  show();
  ASSERT_TRUE(settle([&] {
    return !view_->findChildren<QWidget*>(QStringLiteral("audiobookChapterRow")).isEmpty();
  }));
  const auto shownTitle = [&](const char* rowName) {
    QStringList titles;
    for (auto* row : view_->findChildren<QWidget*>(QString::fromLatin1(rowName))) {
      if (row->isHidden()) continue;
      // A row without the label gives a marker text in place of titles, so the comparison fails
      // with a readable reason instead of a null access.
      auto* title = row->findChild<ElidingLabel*>(QStringLiteral("title"));
      if (!title) return QStringList{QStringLiteral("<no title label>")};
      EXPECT_EQ(title->textFormat(), Qt::PlainText);
      titles.append(title->shownText());
      // No button of the row takes the title as a text with accelerators.
      for (auto* button : row->findChildren<QAbstractButton*>()) {
        // In a button's text Qt takes "&" as the mark of a shortcut letter and does not draw it,
        // so the title has to be drawn by a label instead.
        EXPECT_FALSE(button->text().contains(QLatin1Char('&'))) << button->text().toStdString();
      }
    }
    return titles;
  };
  EXPECT_EQ(shownTitle("audiobookBookRow"), QStringList{QString::fromStdString(bookTitle)});
  EXPECT_EQ(shownTitle("audiobookChapterRow"), QStringList{QString::fromStdString(chapterTitle)});
}

// Book and chapter rows: the selected one on the accent at 0.14, the others clear with a dimmed
// book symbol; chapters carry their number in a circle.
TEST_F(AudiobookViewTest, RowsMarkTheSelectionOnTheAccentAndNumberTheChapters) {
  // A second book is needed to see an unselected row beside the selected one. The load selects b1,
  // whose paths are the ones answered here.
  engine_.answer(
      "GET", "/v1/audiobooks",
      {200,
       json{{"data", {json::parse(book("b1", "Book")), json::parse(book("b2", "Other"))}}}.dump()});
  engine_.answer("GET", "/v1/audiobooks/b1", {200, book("b1", "Book")});
  engine_.answer(
      "GET", "/v1/audiobooks/b1/chapters",
      {200, json{{"data", {chapter("c1", "One", 3, "first"), chapter("c2", "Two", 5, "second")}}}
                .dump()});
  engine_.answer("GET", "/v1/audiobooks/b1/chapters/c1",
                 {200, chapter("c1", "One", 3, "first").dump()});
  engine_.answer("GET", "/v1/audiobooks/b1/runs", {200, R"({"data":[]})"});
  engine_.answer("GET", "/v1/audiobooks/b1/exports/latest", {200, R"({"data":[]})"});
  show();
  ASSERT_TRUE(settle([&] { return model_->chapter().has_value(); }));
  QTest::qWait(0);
  const QColor wash = withOpacity(currentAccentColor(), 0.14);
  // Whether a button draws a hover of its own (one on it, not on its row).
  const auto ownHover = [](const QWidget* button) {
    EXPECT_NE(button, nullptr);
    // Only direct children count, so a hover belonging to something nested deeper is not taken for
    // the button's own. A missing button is reported by the line above and then treated as having
    // none.
    return button &&
           button->findChild<OndaraHoverEffect*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
  };
  // The row's own drawing, without the window's backdrop a grab would put under it.
  const auto fill = [](QWidget* row) {
    QImage picture(row->size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    row->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    // One pixel close to the lower right corner, away from the text and the symbol. On an
    // unselected row nothing may be painted there, so its alpha must be 0.
    return picture.pixelColor(picture.width() - 6, picture.height() - 4);
  };
  for (auto* row : view_->findChildren<QWidget*>(QStringLiteral("audiobookBookRow"))) {
    if (row->isHidden()) continue;
    const bool selected = row->property("bookID").toString() == QStringLiteral("b1");
    EXPECT_EQ(row->property("selected").toBool(), selected);
    auto* icon = row->findChild<QLabel*>(QStringLiteral("audiobookBookIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->property("symbol").toString(), QStringLiteral("book.closed.fill"));
    EXPECT_DOUBLE_EQ(icon->property("opacity").toDouble(), selected ? 1.0 : 0.75);
    EXPECT_EQ(surfaceFill(*row), selected ? wash : QColor(Qt::transparent));
    if (!selected) {
      EXPECT_EQ(fill(row).alpha(), 0);
    }
    EXPECT_FALSE(ownHover(row->findChild<QToolButton*>(QStringLiteral("audiobookBookMenu"))));
  }
  // The row menus show no hover of their own, unlike the screen's icon buttons.
  EXPECT_TRUE(ownHover(find<QToolButton>("audiobookImportButton")));
  // The numbers are collected over all rows and compared as one list, which checks the order too.
  // They count positions, 1 and 2, and do not come from the ids or the revisions.
  QStringList numbers;
  for (auto* row : view_->findChildren<QWidget*>(QStringLiteral("audiobookChapterRow"))) {
    if (row->isHidden()) continue;
    const bool selected = row->property("chapterID").toString() == QStringLiteral("c1");
    EXPECT_EQ(surfaceFill(*row), selected ? wash : QColor(Qt::transparent));
    EXPECT_FALSE(ownHover(row->findChild<QToolButton*>(QStringLiteral("audiobookChapterMenu"))));
    auto* number = row->findChild<QLabel*>(QStringLiteral("audiobookChapterNumber"));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->size(), QSize(21, 21));
    numbers.append(number->text());
    auto* title = row->findChild<ElidingLabel*>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->maximumLineCount(), 2);
  }
  EXPECT_EQ(numbers, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}

// The book rows follow the model in place: choosing another book moves the wash and the
// full-strength symbol to its row, every row staying the same widget; a renamed book's row shows
// the new title and its rename entry starts from it, the other row untouched.
TEST_F(AudiobookViewTest, BookRowsFollowTheSelectionAndARenameInPlace) {
  withBooks();
  // The list is served with either title of the first book, while the second book stays the same,
  // so whatever changes in its row does not come from its data.
  const auto both = [](const char* firstTitle) {
    return json{{"data", {json::parse(book("b1", firstTitle)), json::parse(book("b2", "Other"))}}}
        .dump();
  };
  engine_.answer("GET", "/v1/audiobooks", {200, both("Book")});
  engine_.answer("GET", "/v1/audiobooks/b2", {200, book("b2", "Other")});
  engine_.answer("GET", "/v1/audiobooks/b2/chapters", {200, R"({"data":[]})"});
  engine_.answer("GET", "/v1/audiobooks/b2/runs", {200, R"({"data":[]})"});
  engine_.answer("GET", "/v1/audiobooks/b2/exports/latest", {200, R"({"data":[]})"});
  show();
  ASSERT_TRUE(settle([&] { return model_->chapter().has_value() && !model_->busy(); }));
  const auto shownRow = [&](const char* id) -> QWidget* {
    for (auto* row : view_->findChildren<QWidget*>(QStringLiteral("audiobookBookRow")))
      if (!row->isHidden() && row->property("bookID").toString() == QLatin1String(id)) return row;
    return nullptr;
  };
  // The widgets are remembered here to be compared by address later. The pointers are guarded, so
  // a row that was destroyed gives null and fails the comparison instead of dangling.
  const QPointer<QWidget> first = shownRow("b1");
  const QPointer<QWidget> second = shownRow("b2");
  ASSERT_TRUE(first && second);
  // Checks the three signs of a selection together: the property, the wash and the strength of the
  // symbol. An ASSERT in a lambda leaves only the lambda, so the test itself goes on after such a
  // failure.
  const auto expectSelected = [&](QWidget* row, bool selected) {
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->property("selected").toBool(), selected);
    EXPECT_EQ(surfaceFill(*row), selected ? withOpacity(currentAccentColor(), 0.14)
                                          : QColor(Qt::transparent));
    auto* icon = row->findChild<QLabel*>(QStringLiteral("audiobookBookIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_DOUBLE_EQ(icon->property("opacity").toDouble(), selected ? 1.0 : 0.75);
  };
  second->findChild<QAbstractButton*>(QStringLiteral("audiobookBookSelect"))->click();
  ASSERT_TRUE(settle([&] { return model_->book() && model_->book()->id == "b2" && !model_->busy(); }));
  QTest::qWait(0);
  // The same two widgets must still be shown after the selection moved; only their look may have
  // changed.
  EXPECT_EQ(shownRow("b1"), first.data());
  EXPECT_EQ(shownRow("b2"), second.data());
  expectSelected(first, false);
  expectSelected(second, true);

  // The rename opens the renamed book again.
  engine_.answer("PATCH", "/v1/audiobooks/b1", {200, book("b1", "Renamed")});
  // The book and the list are fetched again after the rename, so all three answers have to carry
  // the new title. With an old one left, the row would go back to "Book".
  engine_.answer("GET", "/v1/audiobooks/b1", {200, book("b1", "Renamed")});
  engine_.answer("GET", "/v1/audiobooks", {200, both("Renamed")});
  startDetached(model_->renameBook(QStringLiteral("b1"), QStringLiteral("Renamed")));
  // Waits for the title in the row as well as for the model: b1 must be the open book again and
  // idle, since the selection is checked next.
  ASSERT_TRUE(settle([&] {
    QWidget* row = shownRow("b1");
    auto* title = row ? row->findChild<ElidingLabel*>(QStringLiteral("title")) : nullptr;
    return title && title->text() == QStringLiteral("Renamed") && model_->book() &&
           model_->book()->id == "b1" && !model_->busy();
  }));
  QTest::qWait(0);
  // The row of the other book must be the same widget as before. The renamed book's row is looked
  // up by its id each time and not held to its earlier address.
  EXPECT_EQ(shownRow("b2"), second.data());
  expectSelected(shownRow("b1"), true);
  expectSelected(second, false);
  auto* rename = shownRow("b1")->findChild<QAction*>(QStringLiteral("rename"));
  ASSERT_NE(rename, nullptr);
  // The entry must start from the present title. An action that had kept the title it was built
  // with would fill in "Book".
  rename->trigger();
  EXPECT_EQ(view_->renamingBookID(), std::optional<QString>(QStringLiteral("b1")));
  EXPECT_EQ(view_->renameBookTitle, QStringLiteral("Renamed"));
  // Takes the waiting rename away again, so the test does not end with the form still called for.
  view_->setRenamingBook(std::nullopt, QString());
}

// A book or chapter row takes a press inside its rounded shape and none in the row's corner
// outside it, where the rounding cuts its select button.
TEST_F(AudiobookViewTest, RowsTakePressesInsideTheirRoundedShapeOnly) {
  engine_.answer("GET", "/v1/audiobooks",
                 {200, json{{"data", {json::parse(book("b1", "Book"))}}}.dump()});
  engine_.answer("GET", "/v1/audiobooks/b1", {200, book("b1", "Book")});
  engine_.answer("GET", "/v1/audiobooks/b1/chapters",
                 {200, json{{"data", {chapter("c1", "One", 3, "first")}}}.dump()});
  engine_.answer("GET", "/v1/audiobooks/b1/chapters/c1",
                 {200, chapter("c1", "One", 3, "first").dump()});
  engine_.answer("GET", "/v1/audiobooks/b1/runs", {200, R"({"data":[]})"});
  engine_.answer("GET", "/v1/audiobooks/b1/exports/latest", {200, R"({"data":[]})"});
  show();
  ASSERT_TRUE(settle([&] { return model_->chapter().has_value() && !model_->busy(); }));
  const struct {
    const char* what;
    const char* row;
    const char* select;
  } cases[] = {
      {"book row", "audiobookBookRow", "audiobookBookSelect"},
      {"chapter row", "audiobookChapterRow", "audiobookChapterSelect"},
  };
  for (const auto& c : cases) {
    QWidget* row = nullptr;
    ASSERT_TRUE(settle([&] {
      for (auto* shown : view_->findChildren<QWidget*>(QString::fromLatin1(c.row)))
        if (shown->isVisible()) row = shown;
      return row != nullptr;
    })) << c.what;
    QPointer<QAbstractButton> button =
        row->findChild<QAbstractButton*>(QString::fromLatin1(c.select));
    ASSERT_TRUE(button) << c.what;
    // The point (1, 1) of the row is translated into the button's coordinates. The assertion after
    // it makes sure that the point lies in the button's rectangle, so a press that does nothing is
    // due to the rounded shape and not to a point outside the button.
    const QPoint corner = button->mapFrom(row, QPoint(1, 1));
    ASSERT_TRUE(button->rect().contains(corner)) << c.what;
    QSignalSpy clicks(button.data(), &QAbstractButton::clicked);
    QTest::mouseClick(button.data(), Qt::LeftButton, {}, corner);
    EXPECT_EQ(clicks.size(), 0) << c.what;
    // The same height, 1 below the top edge, but at the middle of the width, where the rounding
    // does not reach. This press must count, which shows that the button takes presses right up to
    // its edge.
    QTest::mouseClick(button.data(), Qt::LeftButton, {},
                      button->mapFrom(row, QPoint(row->width() / 2, 1)));
    EXPECT_EQ(clicks.size(), 1) << c.what;
    // The press selects the row and may start a load; the next case begins after it has ended.
    ASSERT_TRUE(settle([&] { return !model_->busy(); })) << c.what;
  }
}

// The window is 760 wide, which leaves the controls less room than one line of four buttons needs.
// The test works out the expected grid from the measured width and compares each button with it.
TEST_F(AudiobookViewTest, TheRunControlsWrapInsideANarrowWorkspace) {
  withBooks();
  auto& view = show(760);
  // A finished run of three pages: play, check delivery and both page buttons.
  json run = {{"id", "r1"},
              {"job_id", "j"},
              {"status", "completed"},
              {"progress", 40},
              {"control", "run"},
              {"total", 120},
              {"counts", {{"completed", 20}}},
              {"outdated", false},
              {"items", json::array()}};
  engine_.answer("GET", "/v1/audiobooks/b1/runs",
                 {200, json{{"data", {{{"id", "r1"}, {"status", "completed"}}}}}.dump()});
  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1", {200, run.dump()});
  core::test::runTask(model_->selectBook(QStringLiteral("b1")));
  ASSERT_TRUE(model_->run().has_value());
  // The panel is rebuilt as the run loads: wait for it, then measure the one on show.
  ASSERT_TRUE(settle([&] {
    auto* grid = find("audiobookRunControls");
    return grid && grid->isVisible() && grid->width() > 0;
  }));
  QCoreApplication::processEvents();
  auto* grid = find("audiobookRunControls");
  auto* workspace = find("audiobookChapterWorkspace");
  ASSERT_NE(grid, nullptr);
  ASSERT_NE(workspace, nullptr);
  // The exact number guards the loop below: with no buttons found it would check nothing.
  const auto buttons = grid->findChildren<QAbstractButton*>();
  ASSERT_EQ(buttons.size(), 4);
  for (QAbstractButton* button : buttons) {
    SCOPED_TRACE(button->objectName().toStdString());
    // Every control lies inside the workspace column, on as many lines as it takes.
    const QRect shown(button->mapTo(workspace, QPoint()), button->size());
    EXPECT_LE(shown.right(), workspace->width()) << workspace->width();
    // At its own width, not stretched to its cell (and never wider than it).
    const int columns = std::max(1, (grid->width() + 8) / (110 + 8));
    const int cell = (grid->width() - 8 * (columns - 1)) / columns;
    EXPECT_EQ(button->width(), std::min(button->sizeHint().width(), cell)) << cell;
  }
  // Columns of equal width: the leading edges of the first line's cells are evenly spaced.
  QList<int> edges;
  for (QAbstractButton* button : buttons) {
    // Buttons with the same y as the first one stand on its line. Their left edges are sorted and
    // each step compared with the first step; with two buttons or fewer on the line there is
    // nothing to compare.
    if (button->y() == buttons.front()->y()) edges << button->x();
  }
  std::sort(edges.begin(), edges.end());
  for (qsizetype k = 2; k < edges.size(); ++k) {
    EXPECT_EQ(edges[k] - edges[k - 1], edges[1] - edges[0]);
  }
  (void)view;
}

// The run has one item in each of three states, one of them with an error. The book is selected
// again after the answers are set, because the first load saw no run.
TEST_F(AudiobookViewTest, TheRunPanelNamesEveryStateTheEngineReports) {
  withBooks();
  show();
  withRun(runRecord("processing", 3, false,
                    {{{"ordinal", 0}, {"chapter_id", "c1"}, {"state", "reused"}},
                     {{"ordinal", 1},
                      {"chapter_id", "c1"},
                      {"state", "skipped"},
                      {"error_json", R"({"code":"voice_missing"})"}},
                     {{"ordinal", 2}, {"chapter_id", "c2"}, {"state", "processing"}}}));
  core::test::runTask(model_->selectBook(QStringLiteral("b1")));
  ASSERT_TRUE(model_->run().has_value());
  ASSERT_TRUE(settle([&] { return find<QLabel>("audiobookRunState") != nullptr; }));
  EXPECT_EQ(find<QLabel>("audiobookRunState")->text(), "Processing");
  // The counts are one text of the tables, so a language may reorder them.
  EXPECT_TRUE(appTextTables().holds(QStringLiteral("%lld / %lld"), QStringLiteral("en")));
  EXPECT_EQ(find<QLabel>("audiobookRunCounts")->text(), "1 / 3");
  QStringList states;
  for (auto* row : view_->findChildren<QWidget*>(QStringLiteral("audiobookRunItem"))) {
    for (auto* label : row->findChildren<QLabel*>()) {
      // Text keys start with "speech.", so a label that begins like that shows a key for which no
      // text was found, such as a state the tables do not know.
      EXPECT_FALSE(label->text().startsWith(QStringLiteral("speech."))) << label->text().toStdString();
      states << label->text();
    }
  }
  // The engine's error text unchanged, on at most two lines.
  auto* error = find<ElidingLabel>("audiobookRunItemError");
  ASSERT_NE(error, nullptr);
  // The text is compared as the engine sent it, braces and quotes included: the panel does not
  // interpret it.
  EXPECT_EQ(error->text(), QStringLiteral(R"({"code":"voice_missing"})"));
  EXPECT_EQ(error->maximumLineCount(), 2);
  EXPECT_TRUE(states.contains("Reused")) << states.join(", ").toStdString();
  EXPECT_TRUE(states.contains("Skipped")) << states.join(", ").toStdString();
  EXPECT_TRUE(states.contains("Processing")) << states.join(", ").toStdString();
}

// Uses progress values with a fraction, 99.6 and 42.5, and reads back how far each bar is filled.
// A bar that counts whole percents could show 0.99 or 1.00 but not 0.996.
TEST_F(AudiobookViewTest, TheProgressBarsKeepTheFractionOfAPercent) {
  withBooks();
  show();
  json run = runRecord("processing", 3, false, json::array());
  run["progress"] = 99.6;
  withRun(run);
  engine_.answer("GET", "/v1/audiobooks/b1/exports/latest",
                 {200, json{{"data",
                             {{{"id", "e1"},
                               {"job_id", "j2"},
                               {"project_id", "b1"},
                               {"run_id", "r1"},
                               {"status", "processing"},
                               {"progress", 42.5},
                               {"format", "m4b"}}}}}
                           .dump()});
  core::test::runTask(model_->selectBook(QStringLiteral("b1")));
  ASSERT_TRUE(model_->run().has_value());
  ASSERT_TRUE(model_->exportRecord().has_value());
  ASSERT_TRUE(settle([&] {
    return find<QProgressBar>("audiobookRunProgress") &&
           find<QProgressBar>("audiobookExportProgressBar");
  }));
  const auto shown = [](const QProgressBar* bar) {
    // The filled share is worked out from the bar's own range, so the test does not depend on how
    // finely the bar divides it.
    return double(bar->value() - bar->minimum()) / double(bar->maximum() - bar->minimum());
  };
  // 99.6 % is not 99 %, nor 42.5 % 42 %.
  EXPECT_NEAR(shown(find<QProgressBar>("audiobookRunProgress")), 0.996, 1e-6);
  EXPECT_NEAR(shown(find<QProgressBar>("audiobookExportProgressBar")), 0.425, 1e-6);

  // The export bar and the space after its text share the row's free width, the bar up to 150.
  for (const int width : {1400, 620}) {
    SCOPED_TRACE(width);
    view_->resize(width, 700);
    core::test::drainEvents();
    auto* row = find("audiobookExportRow");
    auto* bar = find("audiobookExportProgressBar");
    // The row holds four parts: the text, the bar, the free space and the cancel button, with
    // three gaps of 8 between them. What the text, the button and the gaps leave is shared equally
    // by the bar and the space, the bar stopping at 150: 400 free gives min(150, 200) = 150, and
    // 200 free gives 100.
    const int free = row->width() - find("audiobookExportProgress")->width() -
                     find("audiobookCancelExport")->width() - 3 * 8;
    // Makes sure that each width tests its own branch: the limit of 150 at the large one, the
    // equal share at the small one.
    if (width == 1400) {
      EXPECT_GT(free, 2 * 150) << "room for the whole bar";
    } else {
      EXPECT_LT(free, 2 * 150) << "less room than the whole bar needs";
    }
    EXPECT_NEAR(bar->width(), std::min(150, free / 2), 1);
  }
}

// After Check delivery the panel says whether the finished run can be delivered, with the number
// of issues when it cannot, lists every issue under either label, and names a failed export.
TEST_F(AudiobookViewTest, TheDeliveryCheckListsItsIssuesAndAFailedExportSaysSo) {
  withBooks();
  show();
  withRun(runRecord("completed", 3, false, json::array()));
  // Builds the export list with one failed export and the given error, so the case without a
  // message and the one with it differ in that object alone.
  const auto exportFailed = [](const json& error) {
    return json{{"data",
                 {{{"id", "e1"},
                   {"job_id", "j2"},
                   {"project_id", "b1"},
                   {"run_id", "r1"},
                   {"status", "failed"},
                   {"progress", 30},
                   {"format", "m4b"},
                   {"error", error}}}}}
        .dump();
  };
  engine_.answer("GET", "/v1/audiobooks/b1/exports/latest",
                 {200, exportFailed({{"code", "encoder_failed"}})});
  core::test::runTask(model_->selectBook(QStringLiteral("b1")));
  ASSERT_TRUE(model_->run().has_value());
  // The texts of the shown labels called `name`, top to bottom.
  const auto shown = [&](const char* name) {
    QList<QLabel*> labels;
    for (auto* label : view_->findChildren<QLabel*>(QString::fromLatin1(name))) {
      if (label->isVisible()) labels << label;
    }
    // findChildren follows the order of the objects and not their place on the screen, so the
    // visible labels are sorted by their height in the view before their texts are compared.
    std::sort(labels.begin(), labels.end(), [&](QLabel* a, QLabel* b) {
      return a->mapTo(view_.get(), QPoint()).y() < b->mapTo(view_.get(), QPoint()).y();
    });
    QStringList texts;
    for (auto* label : labels) texts << label->text();
    return texts;
  };
  // A failed export without a message: the failed state, in orange.
  ASSERT_TRUE(settle([&] { return shown("audiobookExportFailed") == QStringList{"Failed"}; }))
      << shown("audiobookExportFailed").join(" | ").toStdString();
  EXPECT_EQ(find<QLabel>("audiobookExportFailed")->palette().color(QPalette::WindowText),
            system_colors::orange());

  struct Case {
    const char* name;
    bool ready;
    json issues;
    QString status;
    // The colour is kept as a function and called at the moment of the comparison, so it is the
    // one of the appearance shown then and not of the time the table was built.
    QColor (*color)();
    QStringList lines;
  };
  // The first case tells two numbers apart: there are 2 issues although their counts add up to 3 +
  // 1 = 4, and the heading must say 2. A code without a text of its own is listed as "Other issue"
  // with its count. The second case shows that a run can be ready and still have an issue to list.
  const std::vector<Case> cases{
      {"blocked: the number of issues, not their counts",
       false,
       {{{"code", "segments_incomplete"}, {"count", 3}}, {{"code", "chapters_missing"}, {"count", 1}}},
       "Not ready for delivery: 2 issues",
       &system_colors::orange,
       {"3 segments are not finished", "Other issue (1)"}},
      {"ready, and its issue still listed",
       true,
       {{{"code", "chapters_missing"}, {"count", 4}}},
       "Ready for delivery",
       &system_colors::green,
       {"Other issue (4)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.answer("GET", "/v1/audiobooks/b1/runs/r1/delivery-preflight",
                   {200, json{{"project_id", "b1"},
                              {"run_id", "r1"},
                              {"ready", c.ready},
                              {"playable_segments", 2},
                              {"total_segments", 3},
                              {"chapter_count", 2},
                              {"issues", c.issues}}
                             .dump()});
    auto* check = find<QAbstractButton>("audiobookCheckDelivery");
    ASSERT_NE(check, nullptr);
    // A disabled button would ignore the click, for instance while the check of the pass before is
    // still running.
    ASSERT_TRUE(settle([&] { return check->isEnabled(); }));
    check->click();
    // The whole list is compared, so the status must be shown exactly once, and a label left over
    // from the pass before would make the wait fail.
    ASSERT_TRUE(settle([&] { return shown("audiobookDeliveryStatus") == QStringList{c.status}; }))
        << shown("audiobookDeliveryStatus").join(" | ").toStdString();
    EXPECT_EQ(shown("audiobookDeliveryIssue"), c.lines);
    for (auto* label : view_->findChildren<QLabel*>(QStringLiteral("audiobookDeliveryStatus"))) {
      if (label->isVisible()) {
        EXPECT_EQ(label->palette().color(QPalette::WindowText), c.color());
      }
    }
    for (auto* label : view_->findChildren<QLabel*>(QStringLiteral("audiobookDeliveryIssue"))) {
      if (label->isVisible()) {
        EXPECT_EQ(label->palette().color(QPalette::WindowText), audiobookSecondaryText());
        EXPECT_TRUE(label->wordWrap()) << "never cut";
      }
    }
    // The failed export stays beside the check.
    EXPECT_EQ(shown("audiobookExportFailed"), QStringList{"Failed"});
    if (!c.ready) test::keepPicture(*view_, QStringLiteral("audiobook_delivery_blocked.png"));
  }

  // The engine's message, when it sent one, in place of the failed state.
  engine_.answer("GET", "/v1/audiobooks/b1/exports/latest",
                 {200, exportFailed({{"code", "encoder_failed"}, {"message", "Disk full"}})});
  // Selecting the book again fetches the latest export, whose error now has a message.
  core::test::runTask(model_->selectBook(QStringLiteral("b1")));
  EXPECT_TRUE(settle([&] { return shown("audiobookExportFailed") == QStringList{"Disk full"}; }))
      << shown("audiobookExportFailed").join(" | ").toStdString();
}

TEST_F(AudiobookViewTest, ALongBookBuildsItsChapterRowsAsTheListIsScrolled) {
  withBooks();
  json chapters = json::array();
  // Ids and titles count from 1 while k counts from 0, so the last chapter is c120. The short text
  // is the same in all of them, as only the number of rows matters.
  for (int k = 0; k < 120; ++k) {
    const std::string id = "c" + std::to_string(k + 1);
    chapters.push_back(chapter(id, "Chapter " + std::to_string(k + 1), 3, "abc"));
  }
  engine_.answer("GET", "/v1/audiobooks/b1/chapters", {200, json{{"data", chapters}}.dump()});
  show();
  ASSERT_TRUE(settle([&] { return model_->chapters().size() == 120 && !model_->busy(); }));
  // Counts the rows that exist as widgets, in view or not, which is what building them on demand
  // keeps small.
  const auto rows = [&] {
    return view_->findChildren<QWidget*>(QStringLiteral("audiobookChapterRow")).size();
  };
  QTest::qWait(0);
  ASSERT_GT(rows(), 0);
  EXPECT_LT(rows(), 120) << "only the rows near the visible part";
  // Scrolled to the end again and again, the list builds the rest, each row once.
  QScrollArea* scroll = chapterScroll();
  ASSERT_NE(scroll, nullptr);
  // Each jump to the end makes the list build more rows and so moves the end; the jump is repeated
  // until 120 exist. The wait accepts more than 120, and the exact comparison after it catches
  // rows built twice.
  EXPECT_TRUE(settle([&] {
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    return rows() >= 120;
  }));
  EXPECT_EQ(rows(), 120);
  QStringList ids;
  for (auto* row : view_->findChildren<QWidget*>(QStringLiteral("audiobookChapterRow"))) {
    ids << row->property("chapterID").toString();
  }
  // A total of 120 could hide one chapter built twice and another left out. Without duplicates
  // there must still be 120 different ids.
  ids.removeDuplicates();
  EXPECT_EQ(ids.size(), 120);
}

TEST_F(AudiobookViewTest, NarrowWidthsTakeTheCompactArrangement) {
  withBooks();
  // Starts wide, where the buttons have texts, so the empty texts further down are known to be an
  // effect of the narrow width.
  auto& view = show(1200);
  EXPECT_FALSE(view.compact());
  EXPECT_FALSE(find<QAbstractButton>("audiobookSave")->text().isEmpty());
  // Copy settings, chapter actions and save are plain buttons, 12 bold, padded 7 or 9 above and
  // below; the menu has no hover of its own.
  for (const auto& [name, padding, hover] :
       std::vector<std::tuple<const char*, int, double>>{{"audiobookCopySettings", 7, 0.025},
                                                         {"audiobookChapterActions", 9, 0},
                                                         {"audiobookSave", 9, 0.025}}) {
    SCOPED_TRACE(name);
    auto* button = find<PillButton>(name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->style(), PillStyle::plain);
    EXPECT_EQ(button->look().textPoints, 12);
    EXPECT_EQ(button->look().weight, QFont::Bold);
    EXPECT_EQ(button->look().horizontalPadding, 10);
    EXPECT_EQ(button->look().verticalPadding, padding);
    EXPECT_DOUBLE_EQ(button->look().hover.overlayOpacity, hover);
  }
  test::keepPicture(view, QStringLiteral("audiobook_editor_wide.png"));
  view.resize(620, 700);
  // The header and the action bar change their arrangement separately, so both are waited for.
  ASSERT_TRUE(settle([&] { return view.compact() && view.actionBarCompact(); }));
  EXPECT_TRUE(find<QAbstractButton>("audiobookSave")->text().isEmpty());
  EXPECT_TRUE(find<QAbstractButton>("audiobookCopySettings")->text().isEmpty());
  auto* save = find("audiobookSave");
  auto* generate = find("audiobookGenerateChapter");
  // The generate button moves to a row of its own below Save.
  EXPECT_TRUE(settle([&] {
    // The upper edge of the generate button is compared with the lower edge of Save, both in the
    // view's coordinates, since the two may have different parents.
    return save->isVisible() &&
           generate->mapTo(&view, QPoint()).y() >= save->mapTo(&view, QPoint(0, save->height())).y();
  }));
  // ... and takes that row's whole width, from the bar's leading edge.
  auto* actions = find("audiobookChapterActions");
  ASSERT_NE(actions, nullptr);
  // The buttons shown compact are laid out on a later turn.
  settle([&] {
    return generate->mapTo(&view, QPoint()).x() == actions->mapTo(&view, QPoint()).x();
  });
  EXPECT_EQ(generate->mapTo(&view, QPoint()).x(), actions->mapTo(&view, QPoint()).x());
  // Being wider than its ideal width by more than 40 shows that the button is stretched over the
  // row and not merely placed at its start.
  EXPECT_GT(generate->width(), generate->sizeHint().width() + 40);
  test::keepPicture(view, QStringLiteral("audiobook_editor_compact.png"));
}

// Each of the header and the action bar is wide exactly while its wide arrangement fits: then its
// last button ends inside the margin, and a narrower workspace than 560 can still be wide.
TEST_F(AudiobookViewTest, TheHeaderAndTheActionBarAreWideWhileTheirWideFormFits) {
  withBooks();
  auto& view = show(1200);
  QWidget* workspace = find("audiobookChapterWorkspace");
  ASSERT_NE(workspace, nullptr);
  // These flags record which situations the loop has met. Without them a view that stayed compact
  // at all widths would skip the checks inside and the test would pass.
  bool wideBelow560 = false;
  bool compactSeen = false;
  bool widerThanIdeal = false;
  // Goes through 21 widths from 1100 down to 600. Each step drains the events first, so the
  // arrangement is measured after the layout has settled at that width.
  for (int width = 1100; width >= 600; width -= 25) {
    view.resize(width, 700);
    core::test::drainEvents();
    SCOPED_TRACE(workspace->width());
    if (!view.compact()) {
      auto* reconnect = find("audiobookReconnect");
      // The point is the right edge of the header's last button, in the workspace's coordinates;
      // 14 is the margin it must leave free.
      EXPECT_LE(reconnect->mapTo(workspace, QPoint(reconnect->width(), 0)).x(),
                workspace->width() - 14);
      if (workspace->width() < 560) wideBelow560 = true;
    } else {
      compactSeen = true;
    }
    if (!view.actionBarCompact()) {
      auto* generate = find("audiobookGenerateChapter");
      auto* save = find("audiobookSave");
      EXPECT_LE(generate->mapTo(workspace, QPoint(generate->width(), 0)).x(),
                workspace->width() - 14);
      // One row: both centred on the same line.
      EXPECT_NEAR(generate->mapTo(workspace, generate->rect().center()).y(),
                  save->mapTo(workspace, save->rect().center()).y(), 1);
      // The space after save (at least 4) and the button share the free width, the button never
      // below its ideal width.
      const int space = generate->mapTo(workspace, QPoint()).x() -
                        save->mapTo(workspace, QPoint(save->width(), 0)).x() - 2 * 8;
      EXPECT_GE(space, 4);
      EXPECT_NEAR(generate->width(),
                  std::max(generate->sizeHint().width(), (space + generate->width()) / 2), 1);
      if (space > generate->sizeHint().width()) widerThanIdeal = true;
    }
  }
  EXPECT_TRUE(wideBelow560);
  EXPECT_TRUE(compactSeen);
  EXPECT_TRUE(widerThanIdeal) << "a wide bar with room to spare";
}

// The wide header holds the title block at its ideal width, the whole settings summary included:
// a summary too long for it takes the compact arrangement at a width where a short one is wide.
TEST_F(AudiobookViewTest, ALongSettingsSummaryTakesTheCompactHeader) {
  withBooks();
  auto long_book = json::parse(book("b1", "Book"));
  // A model name of 160 letters makes the summary long while the titles stay short, so the summary
  // alone decides the arrangement. Both the list and the book's own answer carry it.
  long_book["default_settings_json"] =
      json{{"model", std::string(160, 'm')}, {"voice", "af"}}.dump();
  engine_.answer("GET", "/v1/audiobooks", {200, json{{"data", {long_book}}}.dump()});
  engine_.answer("GET", "/v1/audiobooks/b1", {200, long_book.dump()});
  auto& view = show(1100);
  auto* summary = find<QLabel>("audiobookSettingsSummary");
  ASSERT_NE(summary, nullptr);
  // The first letters are enough to know that the long summary has arrived; the arrangement is
  // read after the remaining events have run.
  ASSERT_TRUE(settle([&] { return summary->text().startsWith(QStringLiteral("mmmm")); }));
  core::test::drainEvents();
  EXPECT_TRUE(view.compact()) << "the wide header would cut the summary";
}

// The model's clock is not advanced in this test, so the save cannot come from time passing: it
// has to come from hiding the view. One PATCH is expected, which also shows that leaving does not
// save twice.
TEST_F(AudiobookViewTest, HidingTheScreenSavesBeforePollingStops) {
  withBooks();
  std::vector<std::string> order;
  engine_.respond("PATCH", "/v1/audiobooks/b1/chapters/c1", [](const core::test::RecordedRequest&) {
    return core::test::CannedAnswer{200, chapter("c1", "One", 4, "first edited").dump()};
  });
  auto& view = show();
  ASSERT_TRUE(settle([&] { return model_->chapter().has_value(); }));
  // Two calls as the editor would make them: the new text, then the report that it was edited. The
  // engine's answer holds the same text, so the model is no longer dirty after the save.
  model_->setText(QStringLiteral("first edited"));
  model_->edited();
  view.hide();
  ASSERT_TRUE(settle([&] { return !model_->dirty() && !model_->saving(); }));
  int patches = 0;
  for (const auto& request : engine_.requestsTo("/v1/audiobooks/b1/chapters/c1"))
    patches += request.method == "PATCH";
  EXPECT_EQ(patches, 1);
}

// The connect of a screen left before it has loaded ends by starting the model's polling; the
// screen has gone, so that polling stops again: no run page is fetched after it.
TEST_F(AudiobookViewTest, LeavingBeforeTheScreenHasLoadedLeavesNoPollingBehind) {
  withBooks();
  withRun(runRecord("processing", 1, false, json::array()));
  // The book list answers once the screen has gone. The engine answers under its own lock, so
  // nothing here asks it for its requests while the answer waits.
  std::atomic<bool> arrived = false;
  std::atomic<bool> released = false;
  engine_.respond("GET", "/v1/audiobooks", [&](const core::test::RecordedRequest&) {
    arrived = true;
    // The wait has a limit, so a test that fails before it sets released does not leave the engine
    // waiting for ever.
    const auto limit = std::chrono::steady_clock::now() + core::test::kWaitLimit;
    while (!released && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(5ms);
    return core::test::CannedAnswer{200, json{{"data", {json::parse(book("b1", "Book"))}}}.dump()};
  });
  // The view is built here and not with show(), which waits for the load to end and would not
  // return while the answer is held back.
  view_ = std::make_unique<DurableAudiobookView>(*model_, *app_);
  view_->resize(1100, 700);
  view_->show();
  ASSERT_TRUE(settle([&] { return arrived.load(); }));
  view_->hide();
  released = true;
  // The load goes on after the view is hidden and still brings the run. This is the moment at
  // which polling would begin, so the fetches are counted from here.
  ASSERT_TRUE(settle([&] { return model_->run().has_value() && !model_->busy(); }));
  QTest::qWait(0);
  const auto fetches = [&] { return engine_.requestsTo("/v1/audiobooks/b1/runs/r1").size(); };
  const std::size_t loaded = fetches();
  for (int second = 0; second < 3; ++second) {
    // Three single seconds, each a moment at which a poll would be due; with polling left on, the
    // count would have grown.
    modelClock_.advance(1s);
    // A poll that must not come: time for its request and answer to arrive if it did.
    QTest::qWait(150);
  }
  EXPECT_EQ(fetches(), loaded);
}

// Minimising the window and restoring it leave the screen in place: the run's polling goes on
// while the window is minimised, and restoring it loads nothing again.
TEST_F(AudiobookViewTest, MinimisingTheWindowKeepsPollingAndRestoringReloadsNothing) {
  withBooks();
  withRun(runRecord("processing", 1, false, json::array()));
  auto& view = show();
  ASSERT_TRUE(settle([&] { return model_->run().has_value() && !model_->busy(); }));
  const auto fetches = [&] { return engine_.requestsTo("/v1/audiobooks/b1/runs/r1").size(); };
  const auto bookLists = [&] { return engine_.requestsTo("/v1/audiobooks").size(); };
  // The number of book list requests so far. It must be the same after restoring, because a fresh
  // load begins with that list.
  const std::size_t listed = bookLists();

  view.showMinimized();
  ASSERT_TRUE(view.isMinimized());
  const std::size_t before = fetches();
  // The clock is moved inside the condition, so each turn adds a second until a poll has reached
  // the engine. The number of seconds does not matter here, only that polling goes on.
  ASSERT_TRUE(settle([&] {
    modelClock_.advance(1s);
    return fetches() > before;
  })) << "the run is still polled while minimised";

  view.showNormal();
  ASSERT_FALSE(view.isMinimized());
  // A reload that must not come: time for its request to reach the engine if it did.
  QTest::qWait(150);
  EXPECT_EQ(bookLists(), listed);
  const std::size_t restored = fetches();
  ASSERT_TRUE(settle([&] {
    modelClock_.advance(1s);
    return fetches() > restored;
  })) << "the run is still polled after restoring";
}

// The delete-book dialog reads the book when its button is pressed: a book no longer waiting for
// the confirmation is left alone, and the waiting one is deleted by the id it was opened for.
TEST_F(AudiobookViewTest, TheDeleteBookDialogDeletesOnlyTheBookStillWaitingForIt) {
  withBooks();
  engine_.answer("DELETE", "/v1/audiobooks/b1", {200, "{}"});
  auto& view = show();
  const auto deletes = [&] {
    int count = 0;
    for (const auto& request : engine_.requestsTo("/v1/audiobooks/b1"))
      count += request.method == "DELETE";
    return count;
  };
  // The cleared case comes first, while no DELETE has been sent, so its expected number is plainly
  // 0. The second pass then expects exactly 1.
  for (const bool clearedFirst : {true, false}) {
    SCOPED_TRACE(clearedFirst ? "cleared before the press" : "still waiting");
    view.setDeletingBookID(QStringLiteral("b1"));
    // The dialog is taken before the book is cleared and its button is pressed directly
    // afterwards, before the event loop runs again. That is the press which arrives too late.
    auto* dialog = qobject_cast<QMessageBox*>(view.activeSheet());
    ASSERT_NE(dialog, nullptr);
    if (clearedFirst) view.setDeletingBookID(std::nullopt);
    auto* confirm = dialog->findChild<QAbstractButton*>(QStringLiteral("confirm"));
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    EXPECT_FALSE(view.deletingBookID().has_value());
    if (clearedFirst) {
      // A deletion that must not come: time for its request to reach the engine if it did.
      QTest::qWait(150);
      EXPECT_EQ(deletes(), 0);
    } else {
      EXPECT_TRUE(settle([&] { return deletes() == 1; }));
    }
    // Waits until the closed dialog is no longer the active sheet, so that the next pass gets a
    // new one.
    ASSERT_TRUE(settle([&] { return view.activeSheet() == nullptr && !model_->busy(); }));
  }
}

// A change of the engine's address while the screen is shown connects the model to the new one.
TEST_F(AudiobookViewTest, AnotherEngineAddressWhileShownReconnectsTheModel) {
  withBooks();
  show();
  core::test::FakeEngine other;
  other.answer("GET", "/v1/audiobooks", {200, R"({"data":[]})"});
  // Setting the address alone tells the application nothing; the restart that follows makes it
  // read the new one.
  fake_->currentURL = other.baseURL();
  startDetached(core::viewModelPart<core::EngineSessionModel>(*app_)
                    .restartSidecarWithCurrentSettings());
  EXPECT_TRUE(settle([&] { return !other.requestsTo("/v1/audiobooks").empty(); }));
  // The new engine has no books while the old one had one, so an empty list shows that the content
  // was replaced and not just that a request was sent.
  EXPECT_TRUE(settle([&] { return model_->books().isEmpty() && !model_->busy(); }));
}

// The address changes while the first load still waits for the old engine's book list: that load
// is given up and the screen loads from the new address, whose books stay after the old engine
// answers at last.
TEST_F(AudiobookViewTest, AnotherEngineAddressDuringTheFirstLoadLoadsFromTheNewAddress) {
  withBooks();
  // The engine answers under its own lock, so nothing here asks it for its requests while the
  // answer waits.
  std::atomic<bool> arrived = false;
  std::atomic<bool> released = false;
  engine_.respond("GET", "/v1/audiobooks", [&](const core::test::RecordedRequest&) {
    arrived = true;
    const auto limit = std::chrono::steady_clock::now() + core::test::kWaitLimit;
    while (!released && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(5ms);
    return core::test::CannedAnswer{200, json{{"data", {json::parse(book("b1", "Old"))}}}.dump()};
  });
  // Lets the held answer go when the test ends, including when an ASSERT leaves it early. It is
  // declared after the flag it refers to, so it is destroyed before it.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = true; }
  } release{released};
  core::test::FakeEngine other;
  other.answer("GET", "/v1/audiobooks",
               {200, json{{"data", {json::parse(book("b9", "New"))}}}.dump()});
  // The new engine has other ids, b9 and c9, and another text, so each value read later tells
  // which engine it came from.
  other.answer("GET", "/v1/audiobooks/b9", {200, book("b9", "New")});
  other.answer("GET", "/v1/audiobooks/b9/chapters",
               {200, json{{"data", {chapter("c9", "Nine", 1, "new text")}}}.dump()});
  other.answer("GET", "/v1/audiobooks/b9/chapters/c9",
               {200, chapter("c9", "Nine", 1, "new text").dump()});
  other.answer("GET", "/v1/audiobooks/b9/runs", {200, R"({"data":[]})"});
  other.answer("GET", "/v1/audiobooks/b9/exports/latest", {200, R"({"data":[]})"});

  view_ = std::make_unique<DurableAudiobookView>(*model_, *app_);
  view_->resize(1100, 700);
  view_->show();
  ASSERT_TRUE(settle([&] { return arrived.load(); }));
  fake_->currentURL = other.baseURL();
  startDetached(core::viewModelPart<core::EngineSessionModel>(*app_)
                    .restartSidecarWithCurrentSettings());
  // Used three times: after the change of address, after the old engine's late answer, and after a
  // further selection. It asks for the list, the open book and the text together, as a mixture of
  // both engines could satisfy one of them.
  const auto showsTheNewBook = [&] {
    return !model_->busy() && model_->books().size() == 1 &&
           model_->books().first().id == QStringLiteral("b9") && model_->book() &&
           model_->book()->id == QStringLiteral("b9") && model_->text() == QStringLiteral("new text");
  };
  // This must come true while the old answer is still held back, so the new load does not wait for
  // the one that was given up.
  EXPECT_TRUE(settle(showsTheNewBook));
  EXPECT_FALSE(model_->error().has_value()) << model_->error().value_or(QString()).toStdString();
  released = true;
  // The old engine's late answer must not come back into the screen: time for it to arrive.
  QTest::qWait(150);
  EXPECT_TRUE(showsTheNewBook());
  // The model goes on asking the new engine.
  const std::size_t fetches = other.requestsTo("/v1/audiobooks/b9").size();
  startDetached(model_->selectBook(QStringLiteral("b9")));
  EXPECT_TRUE(settle([&] {
    return other.requestsTo("/v1/audiobooks/b9").size() > fetches && !model_->busy();
  }));
  EXPECT_TRUE(showsTheNewBook());
}

TEST_F(AudiobookViewTest, SplitSheetKeepsBlankTitlesOutAndSendsTheCursorOffset) {
  withBooks();
  engine_.answer("POST", "/v1/audiobooks/b1/chapters/c1/split",
                 {200, chapter("c1", "One", 4, "fi").dump()});
  auto& view = show();
  ASSERT_TRUE(settle([&] { return model_->chapter().has_value(); }));
  // A position of 2 and a length of 0: a cursor without a selection. The split request must carry
  // that 2 as its offset.
  view.editorSelection = {2, 0};  // "fi|rst"
  // A title left from earlier is put in first, so the check of the field shows that opening the
  // sheet replaces it with the default one.
  view.splitTitle = QStringLiteral("typed before");
  view.openSplitSheet();
  QDialog* sheet = waitForSheet("audiobookSplitSheet");
  ASSERT_TRUE(sheet);
  auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("title"));
  auto* split = sheet->findChild<QAbstractButton*>(QStringLiteral("split"));
  EXPECT_EQ(field->text(),
            localizedString(QStringLiteral("speech.audiobook.v2.split_default_title")));
  field->setText(QStringLiteral("  \n "));
  EXPECT_FALSE(split->isEnabled());
  field->setText(QStringLiteral("  Second  "));
  // Return in the title field must not send the form; the sheet stays open until the button is
  // pressed.
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(sheet->isVisible());
  split->click();
  ASSERT_TRUE(
      settle([&] { return !engine_.requestsTo("/v1/audiobooks/b1/chapters/c1/split").empty(); }));
  const json body =
      json::parse(engine_.requestsTo("/v1/audiobooks/b1/chapters/c1/split").front().body);
  EXPECT_EQ(body.at("second_title"), "Second");
  EXPECT_EQ(body.at("offset"), 2);
}

TEST_F(AudiobookViewTest, PlanSheetShowsTheForceNoteOnlyWhenForcedAndClosesWithThePlan) {
  withBooks();
  for (const auto& [force, shown] :
       std::vector<std::pair<json, bool>>{{true, true}, {false, false}, {nullptr, false}}) {
    json plan = {{"id", "p1"}, {"segments", 1}, {"reusable_segments", 0}, {"generate_segments", 1}};
    // The null case leaves the key out of the answer, so an absent value is tested beside true and
    // false and must count as not forced.
    if (!force.is_null()) plan["force_regenerate"] = force;
    engine_.answer("POST", "/v1/audiobooks/b1/plans", {200, plan.dump()});
    // The view is made in the first pass, after the plan's answer is set, and kept for the others.
    // The plan sheet therefore opens three times in the same view.
    if (!view_) show();
    ASSERT_TRUE(settle([&] { return model_->chapter().has_value() && !model_->busy(); }));
    core::test::runTask(model_->prepare(false, true));
    ASSERT_TRUE(model_->plan().has_value()) << model_->error().value_or(QString()).toStdString();
    QDialog* sheet = waitForSheet("audiobookPlanSheet");
    ASSERT_TRUE(sheet);
    // The note must not exist at all when the plan is not forced; a hidden label would still be
    // found and fail the check.
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("forceNote")) != nullptr, shown)
        << force.dump();
    // The three totals stand on their own cards.
    EXPECT_EQ(sheet->findChildren<QWidget*>(QStringLiteral("audiobookPlanTotal")).size(), 3);
    // Each caption is its key's text, whatever the number above it.
    {
      const auto captions =
          sheet->findChildren<QLabel*>(QStringLiteral("audiobookPlanTotalCaption"));
      ASSERT_EQ(captions.size(), 3);
      EXPECT_EQ(captions[0]->text(), localizedString("speech.audiobook.v2.plan_total"));
      EXPECT_EQ(captions[1]->text(), localizedString("speech.audiobook.v2.plan_reusable"));
      EXPECT_EQ(captions[2]->text(), localizedString("speech.audiobook.v2.plan_generate"));
    }
    // An appearance chosen while the sheet is open recolours the totals' captions.
    for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
      const test::StoredAppearance appearance(mode);
      QApplication::processEvents();
      const auto captions =
          sheet->findChildren<QLabel*>(QStringLiteral("audiobookPlanTotalCaption"));
      EXPECT_EQ(captions.size(), 3);
      for (QLabel* caption : captions)
        EXPECT_EQ(caption->palette().color(QPalette::WindowText), audiobookSecondaryText())
            << rawValue(mode).toStdString();
    }
    if (shown) test::keepPicture(*sheet, "audiobook_plan_sheet.png");
    sheet->findChild<QAbstractButton*>(QStringLiteral("cancel"))->click();
    EXPECT_FALSE(model_->plan().has_value());
    // The model's plan is gone at once but the dialog goes later. Waiting for that keeps the next
    // pass from finding the old sheet instead of its own.
    ASSERT_TRUE(
        settle([&] { return !view_->findChild<QDialog*>(QStringLiteral("audiobookPlanSheet")); }));
  }
}

}  // namespace
}  // namespace ondara::app

namespace ondara::app {
namespace {

// The rows of the run's item list (`items` item rows of a page) and of the takes sheet are
// built as their lists are scrolled to them, each once.
TEST_F(AudiobookViewTest, TheRunItemsAndTheTakesAreBuiltAsTheirListsAreScrolled) {
  withBooks();
  show();
  json items = json::array();
  json takes = {{"ordinal", 0}, {"data", json::array()}};
  // The same loop fills both lists with 50 entries. Take g0 comes first and is the selected one;
  // all ids differ, so rows built twice can be told from different rows.
  for (int k = 0; k < 50; ++k) {
    items.push_back({{"ordinal", k},
                     {"chapter_id", "c1"},
                     {"state", "completed"},
                     {"audio_path", "/tmp/none.wav"}});
    takes["data"].push_back({{"id", "g" + std::to_string(k)},
                             {"run_id", "r1"},
                             {"artifact_id", "a"},
                             {"created_at", 1.0},
                             {"audio_path", "/tmp/none.wav"},
                             {"selected", k == 0}});
  }
  const json run = {{"id", "r1"},          {"job_id", "j"},  {"status", "completed"},
                    {"progress", 100},     {"control", "run"}, {"total", 50},
                    {"counts", {{"completed", 50}}}, {"outdated", false}, {"items", items}};
  engine_.answer("GET", "/v1/audiobooks/b1/runs",
                 {200, json{{"data", {{{"id", "r1"}, {"status", "completed"}}}}}.dump()});
  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1", {200, run.dump()});
  engine_.answer("GET", "/v1/audiobooks/b1/runs/r1/items/0/takes", {200, takes.dump()});
  core::test::runTask(model_->selectBook(QStringLiteral("b1")));
  ASSERT_TRUE(model_->run().has_value());
  // Used for both lists. It waits for the first rows, checks that not all 50 exist yet, then
  // scrolls to the end until they do. The number returned may exceed 50 when rows are built twice,
  // which the callers' exact comparison catches.
  const auto scrolledToTheEnd = [&](QWidget* scope, const char* name) {
    const auto count = [&] {
      return scope->findChildren<QWidget*>(QString::fromLatin1(name)).size();
    };
    EXPECT_TRUE(settle([&] { return count() > 0; })) << name;
    QTest::qWait(0);
    EXPECT_LT(count(), 50) << name << ": only the rows near the visible part";
    QScrollArea* scroll = nullptr;
    for (QWidget* up = scope->findChild<QWidget*>(QString::fromLatin1(name)); up && !scroll;
         up = up->parentWidget())
      scroll = qobject_cast<QScrollArea*>(up);
    // Without a scroll area the result is 0, written as qsizetype because the lambda's return
    // statements must agree in type.
    if (!scroll) return qsizetype(0);
    EXPECT_TRUE(settle([&] {
      scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
      return count() >= 50;
    })) << name;
    return count();
  };
  EXPECT_EQ(scrolledToTheEnd(view_.get(), "audiobookRunItem"), 50);
  ASSERT_TRUE(core::test::runTask(model_->loadTakes(0)));
  QDialog* sheet = waitForSheet("audiobookTakesSheet");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(scrolledToTheEnd(sheet, "audiobookTakeRow"), 50);
  QStringList ids;
  for (auto* row : sheet->findChildren<QWidget*>(QStringLiteral("audiobookTakeRow")))
    ids << row->property("takeID").toString();
  ids.removeDuplicates();
  EXPECT_EQ(ids.size(), 50);
  // Numbered down from the top, whenever a row is built.
  const auto rows = sheet->findChildren<QWidget*>(QStringLiteral("audiobookTakeRow"));
  // With 50 takes the first row has number 50 and the last one 50 - 49 = 1, although it was built
  // much later than the first.
  EXPECT_EQ(rows.last()->findChild<QLabel*>(QStringLiteral("number"))->text(),
            formatText(localizedString(QStringLiteral("speech.audiobook.v2.take_number")),
                       {FormatArgument(1)}));
  // Dropped while rows are still to be built: the closing sheet builds none.
  ASSERT_TRUE(core::test::runTask(model_->loadTakes(0)));
  // Two moments are tried: here the takes are dropped before the event loop has run at all, and
  // below after one turn of it, when the sheet may have begun to build its rows.
  model_->dismissTakes();
  ASSERT_TRUE(core::test::runTask(model_->loadTakes(0)));
  QTest::qWait(0);
  model_->dismissTakes();
  EXPECT_TRUE(
      settle([&] { return !view_->findChild<QDialog*>(QStringLiteral("audiobookTakesSheet")); }));
}

// The sheets take the widths of their containers, and their texts the appearance chosen while
// they are open.
TEST_F(AudiobookViewTest, SheetsHaveTheirWidthsAndFollowTheAppearanceWhileOpen) {
  withBooks();
  auto& view = show();
  const test::StoredAppearance first(AppAppearanceMode::light);
  QApplication::processEvents();
  view.setCreatingBook(true);
  QDialog* creation = waitForSheet("audiobookCreationSheet");
  ASSERT_TRUE(creation);
  // Equal minimum and maximum make the width fixed: the sheet is 360 wide whatever its content
  // asks for.
  EXPECT_EQ(creation->minimumWidth(), 360);
  EXPECT_EQ(creation->maximumWidth(), 360);
  // Finds a label by the text of its key and gives null when there is none. The first use is
  // asserted, so the later ones can read the palette directly.
  const auto heading = [&](QDialog* sheet, const char* key) -> QLabel* {
    for (QLabel* label : sheet->findChildren<QLabel*>())
      if (label->text() == localizedString(QString::fromLatin1(key))) return label;
    return nullptr;
  };
  ASSERT_TRUE(heading(creation, "speech.audiobook.new_book"));
  for (const AppAppearanceMode mode : {AppAppearanceMode::dark, AppAppearanceMode::light}) {
    const test::StoredAppearance appearance(mode);
    QApplication::processEvents();
    SCOPED_TRACE(rawValue(mode).toStdString());
    EXPECT_EQ(heading(creation, "speech.audiobook.new_book")->palette().color(QPalette::WindowText),
              currentStrongText());
  }
  creation->close();
  // The first sheet must be gone before the import sheet is opened, so that two sheets are not
  // mixed up.
  ASSERT_TRUE(settle([&] { return !view_->findChild<QDialog*>(QStringLiteral("audiobookCreationSheet")); }));

  const json preview = {{"title", "Imported"},
                        {"source_format", "epub"},
                        {"scalar_count", 4},
                        {"warnings", {"epub_spine_files_missing"}},
                        {"chapters", {{{"title", "A"}, {"text", "abcd"}, {"included", true}}}}};
  engine_.answer("POST", "/v1/audiobooks/imports/preview", {200, preview.dump()});
  core::test::runTask(view.startImportPreview("x", QStringLiteral("book.epub")));
  QDialog* sheet = waitForSheet("audiobookImportSheet");
  ASSERT_TRUE(sheet);
  // Unlike the creation sheet this one has only lower bounds here, as it may grow with its
  // content.
  EXPECT_GE(sheet->minimumWidth(), 760);
  EXPECT_GE(sheet->minimumHeight(), 520);
  // The totals are one text of the tables, with the two words as its arguments.
  EXPECT_TRUE(appTextTables().holds(QStringLiteral("%lld %@ \u00B7 %lld %@"), QStringLiteral("en")));
  auto* totals = sheet->findChild<QLabel*>(QStringLiteral("totals"));
  EXPECT_EQ(totals->text(), QStringLiteral("1 chapters \u00B7 4 characters"));
  auto* warning = sheet->findChild<QLabel*>(QStringLiteral("warning"));
  ASSERT_TRUE(warning);
  for (const AppAppearanceMode mode : {AppAppearanceMode::dark, AppAppearanceMode::light}) {
    const test::StoredAppearance appearance(mode);
    QApplication::processEvents();
    SCOPED_TRACE(rawValue(mode).toStdString());
    EXPECT_EQ(totals->palette().color(QPalette::WindowText), audiobookSecondaryText());
    EXPECT_EQ(warning->palette().color(QPalette::WindowText), system_colors::orange());
    EXPECT_EQ(heading(sheet, "speech.audiobook.v2.import_review")->palette().color(QPalette::WindowText),
              currentStrongText());
  }
  model_->dismissImport();
}

// A change of look, to dark and back, restyles the book rows, the chapter rows and the run panel in
// place: their controls stay the same objects, the chapter list keeps its scroll position, and the
// rows and the run panel show the new tones and accent.
TEST_F(AudiobookViewTest, TheRowsAndTheRunPanelLiveThroughAChangeOfLook) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  // Appearance and theme are both fixed before the view is built. The change below goes to dark
  // and to ocean, so the neutral tones and the accent both have to follow.
  const test::StoredSetting coral(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::coral));
  QCoreApplication::processEvents();
  withBooks();
  json chapters = json::array();
  for (int k = 0; k < 24; ++k) {
    chapters.push_back(chapter("c" + std::to_string(k + 1), "Chapter " + std::to_string(k + 1), 3,
                               "abc"));
  }
  // The second chapter is left out of generation: its mark takes the faded secondary tone.
  chapters[1]["included"] = 0;
  engine_.answer("GET", "/v1/audiobooks/b1/chapters", {200, json{{"data", chapters}}.dump()});
  engine_.answer("GET", "/v1/audiobooks/b1/chapters/c1", {200, chapters[0].dump()});
  withRun(runRecord("processing", 2, true,
                    {{{"ordinal", 0}, {"chapter_id", "c1"}, {"state", "reused"}},
                     {{"ordinal", 1},
                      {"chapter_id", "c2"},
                      {"state", "skipped"},
                      {"error_json", R"({"code":"voice_missing"})"}}}));
  auto& view = show(1100);
  ASSERT_TRUE(settle([&] {
    return model_->chapters().size() == 24 && model_->chapter().has_value() &&
           model_->run().has_value() && !model_->busy();
  }));
  // The error label belongs to the second run item, so its presence shows that the run panel is
  // built down to its rows before the controls are recorded.
  ASSERT_TRUE(settle([&] { return find<QLabel>("audiobookRunItemError") != nullptr; }));
  QTest::qWait(0);
  QScrollArea* scroll = chapterScroll();
  ASSERT_NE(scroll, nullptr);
  // The platform's secondary label colour of the look shown.
  const auto secondary = [] { return tones::secondaryText(currentColorScheme()); };
  const QColor lightSecondary = secondary();
  // Records the view's controls and the position of the chapter list as they are now. expectKept
  // compares with this record after each change of look, so it has to be made after the loading
  // has settled.
  const test::KeptControls kept(view, *scroll->verticalScrollBar());

  // The rows and the run panel show the tones and accent of the look shown.
  const auto expectShownLook = [&] {
    const QColor wash = withOpacity(currentAccentColor(), 0.14);
    for (const char* name : {"audiobookBookRow", "audiobookChapterRow"}) {
      SCOPED_TRACE(name);
      bool selectedSeen = false;
      for (auto* row : view.findChildren<QWidget*>(QString::fromLatin1(name))) {
        const bool selected = row->property("selected").toBool();
        selectedSeen = selectedSeen || selected;
        EXPECT_EQ(surfaceFill(*row), selected ? wash : QColor(Qt::transparent));
      }
      // With no selected row the loop above would have compared clear rows only, and the wash in
      // the new accent would go untested.
      EXPECT_TRUE(selectedSeen);
    }
    const auto text = [&](const char* name) {
      auto* label = find<QLabel>(name);
      // A missing label gives an invalid colour, which differs from each expected one, so the
      // comparison fails instead of reading null.
      return label ? label->palette().color(QPalette::WindowText) : QColor();
    };
    EXPECT_EQ(text("audiobookChapterSize"), secondary());
    EXPECT_EQ(text("audiobookChapterSummary"), secondary());
    EXPECT_EQ(text("audiobookCharacterCount"), secondary());
    EXPECT_EQ(text("audiobookSettingsSummary"), secondary());
    EXPECT_EQ(text("audiobookRunItemError"), system_colors::red());
    EXPECT_EQ(text("audiobookOutdatedNote"), system_colors::orange());
    auto* number = find<QLabel>("audiobookChapterNumber");
    ASSERT_NE(number, nullptr);
    // The number's colour is set by its style sheet and not by its palette, so it is looked for in
    // the sheet's text.
    EXPECT_TRUE(number->styleSheet().contains(styleSheetColor(secondary())))
        << number->styleSheet().toStdString();
    // Each chapter's mark: green while it is included, the secondary tone at 0.35 while not.
    bool excludedSeen = false;
    for (auto* row : view.findChildren<QWidget*>(QStringLiteral("audiobookChapterRow"))) {
      const bool excluded = row->property("chapterID").toString() == QStringLiteral("c2");
      excludedSeen = excludedSeen || excluded;
      auto* inclusion = row->findChild<QWidget*>(QStringLiteral("audiobookChapterInclusion"));
      ASSERT_NE(inclusion, nullptr);
      const QColor wanted =
          excluded ? withOpacity(secondary(), 0.35) : system_colors::green();
      EXPECT_EQ(inclusion->property("tint").value<QColor>(), wanted);
      QImage dot(inclusion->size(), QImage::Format_ARGB32);
      dot.fill(Qt::transparent);
      inclusion->render(&dot, QPoint(), QRegion(), QWidget::DrawChildren);
      const QColor centre = dot.pixelColor(dot.width() / 2, dot.height() / 2);
      // The channels may differ by 3, since a translucent colour drawn into a picture and read
      // back is rounded. The faded tone at 0.35 has little alpha, so one step of rounding weighs
      // more there.
      EXPECT_NEAR(centre.red(), wanted.red(), 3) << centre.name().toStdString();
      EXPECT_NEAR(centre.green(), wanted.green(), 3) << centre.name().toStdString();
      EXPECT_NEAR(centre.blue(), wanted.blue(), 3) << centre.name().toStdString();
    }
    EXPECT_TRUE(excludedSeen);
    // The selected book's symbol is drawn in the new accent, and the run's bar fills in it.
    const QColor accent = currentAccentColor();
    for (auto* icon : view.findChildren<QLabel*>(QStringLiteral("audiobookBookIcon"))) {
      const QImage symbol = icon->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
      QColor inked(Qt::transparent);
      for (int y = 0; y < symbol.height(); ++y) {
        for (int x = 0; x < symbol.width(); ++x) {
          // Keeps the most opaque pixel of the symbol. Pixels at the smoothed edges are partly
          // transparent and give the colour less exactly, so they are passed over.
          if (symbol.pixelColor(x, y).alpha() > inked.alpha()) inked = symbol.pixelColor(x, y);
        }
      }
      EXPECT_GT(inked.alpha(), 0);
      for (const auto& [shown, wanted] :
           {std::pair{inked.red(), accent.red()}, std::pair{inked.green(), accent.green()},
            std::pair{inked.blue(), accent.blue()}}) {
        EXPECT_NEAR(shown, wanted, 3) << inked.name().toStdString() << " "
                                      << accent.name().toStdString();
      }
    }
    bool barSeen = false;
    for (auto* bar : view.findChildren<QProgressBar*>()) {
      // Hidden bars are left out, and so is the one for the completed part, which is not expected
      // to have the accent as its fill.
      if (bar->isHidden() || bar->objectName() == QStringLiteral("audiobookRunProgressCompleted"))
        continue;
      barSeen = true;
      auto* capsule = qobject_cast<CapsuleProgressBar*>(bar);
      ASSERT_NE(capsule, nullptr);
      EXPECT_EQ(capsule->colors().fill, accent);
    }
    EXPECT_TRUE(barSeen);
  };
  {
    // The two settings last until the end of this block. Leaving it puts light and coral back,
    // which is the second change of look the test checks.
    const test::StoredAppearance dark(AppAppearanceMode::dark);
    const test::StoredSetting ocean(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::ocean));
    QCoreApplication::processEvents();
    QTest::qWait(0);
    kept.expectKept();
    // If both looks had the same secondary tone, labels that kept their old colour would pass, so
    // the difference is asserted before the tones are compared.
    ASSERT_NE(secondary(), lightSecondary);
    expectShownLook();
    test::keepPicture(view, QStringLiteral("audiobook_rows_dark.png"));
  }
  // ... and back to light and coral as the dark look and ocean are put away.
  QCoreApplication::processEvents();
  QTest::qWait(0);
  kept.expectKept();
  // Shows that the first look is really back. The same controls are then checked again against its
  // tones and accent.
  ASSERT_EQ(secondary(), lightSecondary);
  expectShownLook();
  test::keepPicture(view, QStringLiteral("audiobook_rows_light.png"));
}

}  // namespace
}  // namespace ondara::app
