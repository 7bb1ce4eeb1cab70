// The draft autosave against the real engine (free port, temporary folders): a burst of edits
// is saved after the quiet period, a fresh model restores it, a stale model recovers from the
// revision conflict, and clearing every edit deletes the engine's draft.

#include <gtest/gtest.h>

#include <QTest>

#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "app/transcribe/logic/transcript_draft_persistence_model.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "support/core_home.hpp"
#include "support/engine_runner.hpp"
#include "support/run_task.hpp"

namespace ondara::app {
namespace {

using namespace std::chrono_literals;

const QString kJob = QStringLiteral("job_00112233445566778899aabbccddeeff");

class DraftEngineTest : public ::testing::Test {
 protected:
  DraftEngineTest() : engine_(home_) { clock_.setAutoAdvance(false); }

  TranscriptDraftPersistenceModel::Dependencies dependencies() {
    const QUrl url = engine_.baseURL();
    auto* client = &client_;
    return {[client, url](QString job) {
              return client->fetchTranscriptionEditDraft(url, {std::move(job)});
            },
            [client, url](QString job, qint64 revision, core::TranscriptEditDraftPayload payload) {
              return client->saveTranscriptionEditDraft(
                  url, {std::move(job), revision, std::move(payload)});
            },
            [client, url](QString job) {
              return client->deleteTranscriptionEditDraft(url, {std::move(job)});
            }};
  }
  std::unique_ptr<TranscriptDraftPersistenceModel> model(TranscribeWorkspaceDraftStore& store) {
    return std::make_unique<TranscriptDraftPersistenceModel>(
        store, dependencies(), 1'500'000'000, 15'000'000'000,
        TranscriptDraftPersistenceModel::Options{&clock_, home_.file(QStringLiteral("pending"))});
  }
  std::optional<core::TranscriptionDraftResponse> stored() {
    return core::test::runTask(client_.fetchTranscriptionEditDraft(engine_.baseURL(), {kJob}));
  }

  core::test::CoreHome home_;
  core::test::EngineRunner engine_;
  core::URLSessionSidecarHTTPClient client_;
  core::ManualClock clock_;
};

TEST_F(DraftEngineTest, SavedRestoredRecoveredAndDeleted) {
  TranscribeWorkspaceDraftStore store;
  auto first = model(store);
  first->syncActiveTranscript(kJob, QStringLiteral("key"), true);
  store.setMediaRemovalUnitIDs({1});
  store.setTextRemovalTokenIDs({QStringLiteral("text:0:0")});
  clock_.advance(1500ms);
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->revisionsByJobID().count(kJob) == 1; }, 5000))
      << engine_.output().toStdString();
  const auto saved = stored();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->payload, store.persistedPayload());
  EXPECT_EQ(saved->schemaVersion, 1);

  // A fresh model over an empty store restores it.
  TranscribeWorkspaceDraftStore fresh;
  auto second = model(fresh);
  second->syncActiveTranscript(kJob, QStringLiteral("key"), true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return second->restoredDraftTranscriptKey().has_value(); }));
  EXPECT_EQ(fresh.mediaRemovalUnitIDs(), (std::set<qint64>{1}));
  EXPECT_EQ(fresh.textRemovalTokenIDs(), (std::set<QString>{QStringLiteral("text:0:0")}));

  // The second model saves; the first, holding an older revision, recovers from the conflict.
  fresh.setMediaRemovalUnitIDs({1, 2});
  core::test::runTask(second->flushNow());
  store.setMediaRemovalUnitIDs({3});
  core::test::runTask(first->flushNow());
  EXPECT_TRUE(first->pendingFailedSaves().empty());
  EXPECT_EQ(stored()->payload.mediaRemovalUnitIDs, (std::set<qint64>{3}));
  EXPECT_EQ(stored()->revision, first->revisionsByJobID().at(kJob));

  // Clearing every edit deletes the draft.
  store.reset();
  first->syncActiveTranscript(kJob, QStringLiteral("key"), false);
  store.setMediaRemovalUnitIDs({});
  core::test::runTask(first->flushNow());
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_TRUE(core::test::runTask(TranscriptDraftPersistenceModel::flushAllRegisteredModels()));
}

}  // namespace
}  // namespace ondara::app
