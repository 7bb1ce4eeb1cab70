// The audiobook workspace model against the real engine binary (a stand-in model snapshot, the
// real clock): a book made, edited, saved against a second model, given settings, planned,
// generated, checked, played and exported; a Markdown file imported as a new book; and the
// engine's audit naming the model's requests.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <optional>

#include "core/engine_client/audiobook_client.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/viewmodel/audiobook/audiobook_workspace_model.hpp"
#include "core/viewmodel/display_records.hpp"
#include "support/core_home.hpp"
#include "support/engine_runner.hpp"
#include "support/event_wait.hpp"
#include "support/process_control_support.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

using test::runTask;
using namespace std::chrono_literals;

class AudiobookEngineE2ETest : public ::testing::Test {
 protected:
  // The model snapshot and the variable naming its folder are prepared first, because EngineRunner
  // receives the environment when it is constructed.
  AudiobookEngineE2ETest() {
    test::writeModelSnapshot(home_.file("model-cache"), test::kQwen3BaseRepo,
                             R"({"family": "qwen3_tts", "sample_rate": 24000})");
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("ONDARA_MODEL_CACHE_ROOT"), home_.file("model-cache"));
    engine_ = std::make_unique<test::EngineRunner>(home_, extra);
  }
  ~AudiobookEngineE2ETest() override {
    // Suspending stops the models' background work while the session, the draft folder and the
    // engine still exist; the members are destroyed only after this body. A test that made one
    // model or none leaves null pointers, hence the check.
    for (auto* model : {first_.get(), second_.get()}) {
      if (model) model->suspend();
    }
  }

  // Each model gets a draft folder of its own, so that two models on the same chapter meet only
  // through the engine and not through each other's drafts.
  std::unique_ptr<AudiobookWorkspaceModel> makeModel(const QString& drafts) {
    return std::make_unique<AudiobookWorkspaceModel>(session_, drafts, systemClock());
  }
  static std::string errorOf(const AudiobookWorkspaceModel& model) {
    return model.error().value_or(QString()).toStdString();
  }

  test::CoreHome home_;
  std::unique_ptr<test::EngineRunner> engine_;
  QTemporaryDir drafts_;
  // The application's own session for the audiobook workspace.
  std::shared_ptr<Session> session_ = sharedSession();
  std::unique_ptr<AudiobookWorkspaceModel> first_;
  std::unique_ptr<AudiobookWorkspaceModel> second_;
};

TEST_F(AudiobookEngineE2ETest, ABookIsWrittenSavedGeneratedPlayedAndExported) {
  first_ = makeModel(drafts_.filePath("first"));
  AudiobookWorkspaceModel& model = *first_;
  runTask(model.connect(engine_->baseURL()));
  ASSERT_FALSE(model.error()) << errorOf(model);
  EXPECT_TRUE(model.books().isEmpty());

  runTask(model.createBook(QStringLiteral("Harbour Book")));
  ASSERT_FALSE(model.error()) << errorOf(model);
  ASSERT_TRUE(model.book());
  EXPECT_EQ(model.books().size(), 1);
  runTask(model.addChapter(QStringLiteral("The Quay")));
  ASSERT_FALSE(model.error()) << errorOf(model);
  ASSERT_TRUE(model.chapter());
  EXPECT_EQ(model.title(), QStringLiteral("The Quay"));

  model.setText(QStringLiteral("The harbour lights glow over the water."));
  // The editor's sequence is a changed text followed by edited(). The save below is explicit, so
  // nothing depends on the autosave delay of the real clock.
  model.edited();
  ASSERT_TRUE(runTask(model.save())) << errorOf(model);
  EXPECT_EQ(model.chapter()->text, QStringLiteral("The harbour lights glow over the water."));
  EXPECT_FALSE(model.dirty());

  // A second model saves the same chapter first: the first one's save is refused.
  second_ = makeModel(drafts_.filePath("second"));
  // Connecting opens the first book and its first chapter, so the second model holds the same
  // chapter at the same revision. Its save moves the engine on and leaves the first model's
  // revision out of date.
  runTask(second_->connect(engine_->baseURL()));
  ASSERT_TRUE(second_->chapter()) << errorOf(*second_);
  second_->setText(QStringLiteral("The boats rest at anchor."));
  ASSERT_TRUE(runTask(second_->save())) << errorOf(*second_);
  model.setText(QStringLiteral("My own words for the quay."));
  model.edited();
  EXPECT_FALSE(runTask(model.save()));
  EXPECT_TRUE(model.conflict());
  EXPECT_TRUE(model.error());
  // Reloading settles the conflict in the engine's favour: the first model's own words are given
  // up and the text saved by the second model appears.
  runTask(model.reloadChapter());
  EXPECT_FALSE(model.conflict());
  EXPECT_FALSE(model.error()) << errorOf(model);
  EXPECT_EQ(model.text(), QStringLiteral("The boats rest at anchor."));

  SpeechGenerationRequestSnapshot snapshot;
  snapshot.modelID = QStringLiteral("qwen3-tts");
  snapshot.voiceID = QStringLiteral("default");
  snapshot.speed = 1.0;
  // The settings go into the book before the plan is asked for, since copying settings later would
  // drop a plan already made.
  runTask(model.copySettings(snapshot));
  ASSERT_FALSE(model.error()) << errorOf(model);
  EXPECT_TRUE(model.settingsSummary().startsWith(QStringLiteral("qwen3-tts")))
      << model.settingsSummary().toStdString();

  // The first argument asks for the whole book and not just the open chapter.
  runTask(model.prepare(true, false));
  ASSERT_FALSE(model.error()) << errorOf(model);
  ASSERT_TRUE(model.plan());
  EXPECT_GT(model.plan()->segments, 0);
  runTask(model.start());
  ASSERT_FALSE(model.error()) << errorOf(model);
  ASSERT_TRUE(model.run());
  // The progress poll follows the run to its end.
  ASSERT_TRUE(test::spinUntil([&] { return model.run() && model.run()->terminal(); }, 180s))
      << errorOf(model);
  // A failed or canceled run is terminal as well, so the end of the wait does not yet mean
  // success.
  ASSERT_EQ(model.run()->status, QStringLiteral("completed")) << errorOf(model);

  const QList<BookPlaybackItem> items = runTask(model.playbackItems());
  ASSERT_FALSE(items.isEmpty()) << errorOf(model);
  for (const BookPlaybackItem& item : items) {
    EXPECT_TRUE(QFileInfo::exists(item.path)) << item.path.toStdString();
    EXPECT_EQ(item.chapterTitle, QStringLiteral("The Quay"));
  }

  // An export is sent only when a ready delivery check is held, so the check is fetched first.
  runTask(model.refreshDeliveryPreflight());
  ASSERT_TRUE(model.deliveryPreflight()) << errorOf(model);
  EXPECT_TRUE(model.deliveryPreflight()->ready);
  runTask(model.startExport(QStringLiteral("wav")));
  ASSERT_FALSE(model.error()) << errorOf(model);
  ASSERT_TRUE(model.exportRecord());
  // The record is read afresh on each try, because the poll replaces it as the export advances.
  ASSERT_TRUE(test::spinUntil(
      [&] { return model.exportRecord() && model.exportRecord()->terminal(); }, 180s))
      << errorOf(model);
  ASSERT_EQ(model.exportRecord()->status, QStringLiteral("completed")) << errorOf(model);
  ASSERT_TRUE(model.exportRecord()->result);
  EXPECT_TRUE(QFileInfo::exists(model.exportRecord()->result->audioPath));
}

// With no caller header of their own, the engine's request audit names the audiobook requests by
// their User-Agent.
TEST_F(AudiobookEngineE2ETest, TheAuditNamesBookRequestsByTheirUserAgent) {
  first_ = makeModel(drafts_.filePath("first"));
  AudiobookWorkspaceModel& model = *first_;
  runTask(model.connect(engine_->baseURL()));
  runTask(model.createBook(QStringLiteral("Audited Book")));
  ASSERT_FALSE(model.error()) << errorOf(model);
  // A separate client reads the audit, so the requests under test are the workspace model's own.
  URLSessionSidecarHTTPClient engineClient;
  std::optional<RequestAuditEntry> created;
  // The page is fetched again until the entry turns up, which keeps the test independent of when
  // the engine records a request.
  ASSERT_TRUE(test::spinUntil([&] {
    const RequestAuditPage page = runTask(engineClient.fetchRequestAudits(
        engine_->baseURL(), 100, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
        std::nullopt, false));
    for (const RequestAuditEntry& entry : page.entries) {
      if (entry.method == QStringLiteral("POST") && entry.path == QStringLiteral("/v1/audiobooks"))
        created = entry;
    }
    return created.has_value();
  }));
  EXPECT_EQ(created->caller, QStringLiteral("Ondara-macOS"));
  EXPECT_EQ(created->userAgent, QStringLiteral("Ondara-macOS"));
}

TEST_F(AudiobookEngineE2ETest, AMarkdownFileBecomesANewBook) {
  first_ = makeModel(drafts_.filePath("first"));
  AudiobookWorkspaceModel& model = *first_;
  runTask(model.connect(engine_->baseURL()));
  // Each top-level heading starts a chapter, so this text gives two.
  runTask(model.previewImport("# First\n\nOne line.\n\n# Second\n\nTwo lines.\n",
                              QStringLiteral("Road Book (1).md")));
  ASSERT_FALSE(model.error()) << errorOf(model);
  ASSERT_TRUE(model.importPreview());
  ASSERT_EQ(model.importPreview()->chapters.size(), 2);
  EXPECT_EQ(model.importPreview()->chapters[0].title, QStringLiteral("First"));
  // With true the import makes a new book, which is then opened at its first chapter.
  runTask(model.applyImport(true));
  ASSERT_FALSE(model.error()) << errorOf(model);
  EXPECT_FALSE(model.importPreview());
  ASSERT_TRUE(model.book());
  EXPECT_EQ(model.books().size(), 1);
  ASSERT_EQ(model.chapters().size(), 2);
  EXPECT_EQ(model.chapters()[1].title, QStringLiteral("Second"));
  // The engine assigns the ids, so the open chapter is compared with the first entry of the list
  // and not with a fixed value.
  EXPECT_EQ(model.chapter()->id, model.chapters()[0].id);
  EXPECT_EQ(model.text(), QStringLiteral("One line."));
}

}  // namespace
}  // namespace ondara::core
