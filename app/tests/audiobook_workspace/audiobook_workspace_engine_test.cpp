// The audiobook screen in the application's own window over the real engine (a stand-in
// Qwen3-TTS snapshot): a book and two chapters made through the sheets, text typed and saved with
// Ctrl+S, the speech settings copied, the whole book planned and generated, the delivery checked,
// a WAV export made and saved with its manifest through a scripted save panel.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/audiobook_workspace/durable_audiobook_view.hpp"
#include "app/speech_workspace/speech_workspace_screen.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "core/viewmodel/audiobook/audiobook_workspace_model.hpp"
#include "support/event_wait.hpp"
#include "support/qt_print.hpp"
#include "support/scripted_open_panel.hpp"
#include "support/speech_engine_window.hpp"

namespace ondara::app {
namespace {

// Stands in for the platform's save dialog: it answers at once with the path set beforehand, so no
// window opens and the save goes on without a person. The view gets only a pointer to it, which is
// why the test takes the presenter away again before the panel goes out of scope.
class FixedPathSavePanel final : public core::SavePanelPresenter {
 public:
  QString path;
  std::optional<core::SavePanelChoice> runSavePanel(const core::SavePanelRequest&) override {
    return core::SavePanelChoice{path, 0};
  }
};

// Runs the event loop until the condition holds or the time is over, and reports which. The
// default of 180000 ms, three minutes, is for generating and exporting with the real engine; waits
// for the interface and for small requests pass 20000 or 30000.
bool waitFor(const std::function<bool()>& done, int ms = 180000) {
  return core::test::spinUntil(done, std::chrono::milliseconds(ms));
}

class AudiobookEngineTest : public ::testing::Test {
 protected:
  // Each test calls this first. The order matters: the snapshot is added before the window starts,
  // and the busy signal is connected before the audiobook mode is chosen, because choosing it
  // shows the screen and starts the load whose end is to be noticed.
  void start() {
    window_.addSnapshot(test::kQwenRepo, R"({"family": "qwen3_tts", "sample_rate": 24000})");
    ASSERT_TRUE(window_.start());
    model_ = &window_.viewModel().audiobookWorkspaceModel();
    // The screen connects the model when it first shows; that first load ends with busy false.
    QObject::connect(model_, &core::AudiobookWorkspaceModel::busyChanged, &context_,
                     [this](bool busy) { loaded_ = loaded_ || !busy; });
    window_.screen().selectSpeechMode(SpeechMode::audiobook);
    ASSERT_TRUE(waitFor([&] { return view() && view()->isVisible(); }, 20000));
  }
  // The screen's first load from the engine has ended.
  bool connected() const { return loaded_ && !model_->busy(); }
  DurableAudiobookView* view() { return window_.root().findChild<DurableAudiobookView*>(); }
  template <class T = QWidget>
  T* find(const char* name) {
    return view()->findChild<T*>(QString::fromLatin1(name));
  }
  std::string error() const { return model_->error().value_or(QString()).toStdString(); }
  // The sheet is looked up on each turn, as it appears some time after the click that asks for it.
  // When the time runs out the last result is returned, possibly null, so the callers assert on
  // it.
  QDialog* sheet(const char* name) {
    QDialog* found = nullptr;
    waitFor(
        [&] {
          found = view()->findChild<QDialog*>(QString::fromLatin1(name));
          return found && found->isVisible();
        },
        20000);
    return found;
  }
  void create(const char* sheetName, const QString& title) {
    QDialog* dialog = sheet(sheetName);
    ASSERT_TRUE(dialog);
    QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("title")), title);
    dialog->findChild<QAbstractButton*>(QStringLiteral("create"))->click();
  }
  // Meant for a chapter that is still empty: the keys go in at the cursor, and the saved text is
  // compared with exactly what was typed. The comparison reads the model's chapter record and not
  // the editor, after the edit is no longer dirty and neither a save nor another request is
  // running.
  void typeAndSave(const QString& text) {
    auto* editor = find<QPlainTextEdit>("audiobookChapterText");
    editor->setFocus();
    QTest::keyClicks(editor, text);
    QTest::keySequence(editor, QKeySequence::Save);
    ASSERT_TRUE(
        waitFor([&] { return !model_->dirty() && !model_->saving() && !model_->busy(); }, 30000))
        << error();
    ASSERT_TRUE(model_->chapter());
    EXPECT_EQ(model_->chapter()->text.value_or(QString()), text);
  }

  // Members are destroyed in reverse order, so context_ goes before window_. That ends the busy
  // connection, and a signal sent while the window closes does not reach the fixture any more.
  test::SpeechEngineWindow window_;
  core::AudiobookWorkspaceModel* model_ = nullptr;
  QObject context_;
  bool loaded_ = false;
};

TEST_F(AudiobookEngineTest, ABookIsMadeGeneratedCheckedExportedAndSaved) {
  start();
  ASSERT_TRUE(waitFor([&] { return connected(); }, 30000));
  ASSERT_TRUE(find("audiobookEmptyState")->isVisible()) << error();
  window_.keep(*view(), QStringLiteral("audiobook_empty.png"));

  find<QAbstractButton>("audiobookEmptyNewBook")->click();
  create("audiobookCreationSheet", QStringLiteral("Harbour Book"));
  ASSERT_TRUE(waitFor([&] { return model_->book().has_value() && !model_->busy(); }, 30000))
      << error();
  for (const auto& [title, text] :
       {std::pair{QStringLiteral("The Quay"), QStringLiteral("The harbour lights glow.")},
        std::pair{QStringLiteral("The Boats"), QStringLiteral("The boats rest at anchor.")}}) {
    // The number of chapters is taken before the click, so the wait asks for exactly one more: 0
    // becomes 1 on the first pass and 1 becomes 2 on the second. A selected chapter is also
    // required, because typeAndSave types into its editor next.
    const auto before = model_->chapters().size();
    find<QToolButton>("audiobookAddChapterButton")->click();
    create("audiobookCreationSheet", title);
    ASSERT_TRUE(waitFor(
        [&] {
          return model_->chapters().size() == before + 1 && model_->chapter() && !model_->busy();
        },
        30000))
        << error();
    typeAndSave(text);
  }

  find<QAbstractButton>("audiobookCopySettings")->click();
  ASSERT_TRUE(
      waitFor([&] { return !model_->settingsSummary().isEmpty() && !model_->busy(); }, 30000))
      << error();
  EXPECT_FALSE(find<QLabel>("audiobookSettingsSummary")->text().isEmpty());

  auto* remaining = find<QAbstractButton>("audiobookGenerateRemaining");
  // A click on a disabled button does nothing, so this is asserted first; otherwise the failure
  // would show up later as a plan sheet that does not open.
  ASSERT_TRUE(remaining->isEnabled());
  remaining->click();
  QDialog* plan = sheet("audiobookPlanSheet");
  ASSERT_TRUE(plan) << error();
  plan->findChild<QAbstractButton*>(QStringLiteral("start"))->click();
  // The wait ends on any final status, so a failed run stops it without using up the three
  // minutes. Whether the run completed is checked separately, with the model's error in the
  // message.
  ASSERT_TRUE(waitFor([&] { return model_->run() && model_->run()->terminal(); })) << error();
  ASSERT_EQ(model_->run()->status, QStringLiteral("completed")) << error();
  EXPECT_TRUE(waitFor(
      [&] { return !view()->findChild<QDialog*>(QStringLiteral("audiobookPlanSheet")); }, 20000));
  // The label is looked up again on each turn, so a panel that is rebuilt while the run finishes
  // does not leave the test reading an old one.
  ASSERT_TRUE(waitFor(
      [&] {
        auto* state = find<QLabel>("audiobookRunState");
        return state && state->text() ==
                            localizedString(QStringLiteral("speech.audiobook.v2.state.completed"));
      },
      20000));

  ASSERT_TRUE(waitFor(
      [&] { return find<QAbstractButton>("audiobookCheckDelivery") && !model_->busy(); }, 20000));
  find<QAbstractButton>("audiobookCheckDelivery")->click();
  ASSERT_TRUE(
      waitFor([&] { return model_->deliveryPreflight().has_value() && !model_->busy(); }, 30000))
      << error();
  ASSERT_TRUE(model_->deliveryPreflight()->ready);
  ASSERT_TRUE(waitFor([&] { return find<QLabel>("audiobookDeliveryStatus") != nullptr; }, 20000));
  EXPECT_EQ(find<QLabel>("audiobookDeliveryStatus")->text(),
            localizedString(QStringLiteral("speech.audiobook.v2.delivery_ready")));

  auto* exportMenu = find<QAbstractButton>("audiobookExportMenu");
  ASSERT_TRUE(exportMenu);
  ASSERT_TRUE(exportMenu->findChild<QMenu*>());
  // The action is found by name under the button's menu and triggered directly, so no popup has to
  // be opened and closed.
  QAction* wav = exportMenu->findChild<QMenu*>()->findChild<QAction*>(QStringLiteral("wav"));
  ASSERT_TRUE(wav);
  wav->trigger();
  ASSERT_TRUE(waitFor([&] { return model_->exportRecord() && model_->exportRecord()->terminal(); }))
      << error();
  ASSERT_EQ(model_->exportRecord()->status, QStringLiteral("completed")) << error();
  ASSERT_TRUE(
      waitFor([&] { return find<QAbstractButton>("audiobookSaveExport") != nullptr; }, 20000));
  window_.keep(*view(), QStringLiteral("audiobook_workspace.png"));

  QTemporaryDir out;
  FixedPathSavePanel panel;
  panel.path = out.filePath(QStringLiteral("Harbour.wav"));
  view()->setSavePanelPresenter(&panel);
  find<QAbstractButton>("audiobookSaveExport")->click();
  // The results are checked right after the click without a wait, so the save must be finished
  // when click() returns. The manifest takes the chosen name with its ending replaced: Harbour.wav
  // gives Harbour.manifest.json.
  EXPECT_FALSE(model_->error()) << error();
  EXPECT_GT(QFileInfo(out.filePath(QStringLiteral("Harbour.wav"))).size(), 44);
  EXPECT_TRUE(QFileInfo(out.filePath(QStringLiteral("Harbour.manifest.json"))).isFile());
  // No partly written file may be left beside the results. The names looked for start with a dot,
  // which Unix systems treat as hidden, so the listing needs QDir::Hidden to see them.
  EXPECT_TRUE(QDir(out.path())
                  .entryList({QStringLiteral(".ondara-*")}, QDir::Files | QDir::Hidden)
                  .isEmpty());
  view()->setSavePanelPresenter(nullptr);
}

TEST_F(AudiobookEngineTest, ATwoChapterMarkdownFileIsReviewedAndImportedAsANewBook) {
  start();
  ASSERT_TRUE(waitFor([&] { return connected(); }, 30000));
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("harbour.md"));
  {
    // The block closes the file before the view reads it. Without it the text could still sit in
    // the write buffer.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "# The Quay\n\nThe harbour lights glow.\n\n# The Boats\n\nThe boats rest at anchor.\n");
  }
  core::test::ScriptedOpenPanel panel;
  panel.answer = path;
  view()->setOpenPanelPresenter(&panel);
  find<QAbstractButton>("audiobookEmptyImport")->click();
  // The request is read straight after the click, so the view must ask the panel within the click
  // itself. The patterns are compared as a list, which fixes their order too.
  ASSERT_TRUE(panel.lastRequest);
  EXPECT_EQ(panel.lastRequest->namePatterns,
            (QStringList{QStringLiteral("*.txt"), QStringLiteral("*.md"),
                         QStringLiteral("*.markdown"), QStringLiteral("*.epub")}));
  QDialog* review = sheet("audiobookImportSheet");
  ASSERT_TRUE(review) << error();
  // The file has two top headings, hence two rows. No book exists yet, so importing into the
  // current one is not offered.
  ASSERT_EQ(review->findChildren<QWidget*>(QStringLiteral("importChapterRow")).size(), 2);
  EXPECT_FALSE(review->findChild<QAbstractButton*>(QStringLiteral("importCurrent"))->isVisible());
  window_.keep(*review, QStringLiteral("audiobook_import_review.png"));
  review->findChild<QAbstractButton*>(QStringLiteral("importNew"))->click();
  ASSERT_TRUE(
      waitFor([&] { return !model_->importPreview() && model_->book() && !model_->busy(); }, 30000))
      << error();
  EXPECT_EQ(model_->chapters().size(), 2);
  view()->setOpenPanelPresenter(nullptr);
}

// Takes the smallest size that is refused, one byte above the limit. The file is only resized and
// not filled, so the test writes no bulk data. The refusal must appear as the model's error, and
// no import preview may come of it.
TEST_F(AudiobookEngineTest, AFileAboveTheImportLimitIsNeitherReadNorSent) {
  start();
  ASSERT_TRUE(waitFor([&] { return connected(); }, 30000));
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("huge.txt"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(audiobookImportByteLimit + 1));
  }
  core::test::ScriptedOpenPanel panel;
  panel.answer = path;
  view()->setOpenPanelPresenter(&panel);
  find<QAbstractButton>("audiobookEmptyImport")->click();
  ASSERT_TRUE(waitFor([&] { return model_->error().has_value(); }, 20000));
  EXPECT_EQ(*model_->error(),
            localizedString(QStringLiteral("speech.audiobook.v2.import_too_large")));
  EXPECT_FALSE(model_->importPreview());
  view()->setOpenPanelPresenter(nullptr);
}

}  // namespace
}  // namespace ondara::app
