// The operation history and storage maintenance of the view model against the real engine: a
// generated speech entry listed by the full refresh in place of the local one, deleted through
// the view model, and every storage member's answer decoded. The facade's artifact delete: an
// artifact a saved audiobook still names is refused, and once nothing names it, it goes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/core_home.hpp"
#include "support/engine_view_model.hpp"
#include "support/process_control_support.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

// Each test gets its own home folder, settings file and view model. The view model is used through
// vm(), while controller_ gives direct access to engine calls for checks that bypass it. The
// engine is not started by the fixture; each test calls startEngine after it has put its files in
// place.
class HistoryViewModelEngineTest : public ::testing::Test {
 protected:
  HistoryViewModelEngineTest() : checkout_(ONDARA_SIDECAR_BIN) {
    // Points the model cache into the test's home before the view model is built. The tests write
    // their model snapshots to this same folder, so the two paths have to stay in step.
    home_.setEnv("ONDARA_MODEL_CACHE_ROOT", home_.file("model-cache"));
    AppViewModelEnvironment environment;
    environment.clock = &clock_;
    test::EngineViewModel engine =
        test::makeEngineViewModel(home_, checkout_, defaults_, environment);
    // A plain pointer that the fixture does not delete; the view model is the part it owns.
    controller_ = engine.controller;
    model_ = std::move(engine.model);
  }
  // Also runs after a failed ASSERT, when a generation may still be going. The order matters: the
  // queue worker is cancelled, the current generation is waited for, and only then is the engine
  // stopped, so that it is not taken away from under running work.
  ~HistoryViewModelEngineTest() override {
    if (model_) {
      model_->cancelSpeechGenerationQueueWorker();
      EXPECT_TRUE(test::spinUntil([&] { return !model_->state().isGenerating; }));
      test::runTask(model_->stopSidecar(false));
    }
  }

  AppViewModel& vm() { return *model_; }

  // Declaration order matters in these members. defaults_ takes its path from home_, so home_ must
  // come first, and destruction runs in reverse, so model_ goes before the clock, the settings and
  // the home folder it was built with.
  test::CoreHome home_;
  UserDefaults defaults_{home_.file("config/settings.json")};
  test::TempCheckout checkout_;
  ManualClock clock_;
  SidecarProcessController* controller_ = nullptr;
  std::unique_ptr<AppViewModel> model_;
  std::vector<std::unique_ptr<test::KillAtScopeEnd>> guards_;
};

TEST_F(HistoryViewModelEngineTest, RefreshListsTheEnginesEntriesAndDeletionsReachTheEngine) {
  // The snapshot is in the cache before the engine starts and the model is selected; the check for
  // an available variant further down depends on it.
  test::writeModelSnapshot(home_.file("model-cache"), test::kQwen3BaseRepo,
                           R"({"family": "qwen3_tts", "sample_rate": 24000})");
  ASSERT_TRUE(test::startEngine(vm(), *controller_, guards_));
  vm().selectModel(QStringLiteral("qwen3-tts"));
  ASSERT_TRUE(vm().selectedModelVariantIsAvailable());
  // Two generations: the second runs as a job of the warm model.
  for (const char* text : {"The harbour lights glow.", "The boats rest at anchor."}) {
    vm().setInputText(QString::fromLatin1(text));
    vm().submitCurrentSpeechGenerationToQueue();
    // Submitting returns before the speech is finished. Waiting for both the worker to stop and
    // isGenerating to clear keeps the next text from being queued while the first is still in
    // work; 60 seconds is the limit for each.
    ASSERT_TRUE(test::spinUntil(
        [&] { return !vm().isSpeechGenerationQueueWorkerRunning() && !vm().state().isGenerating; },
        std::chrono::seconds(60)));
  }
  const SpeechGenerationQueueItem& item = vm().state().speechGenerationQueue.front();
  // The result and its job id are both optional and are dereferenced on the next line.
  ASSERT_TRUE(item.speechResult && item.speechResult->speechJobID);
  // Copied out, because item only refers into the live state, which the following refreshes and
  // deletions work on.
  const QString jobID = *item.speechResult->speechJobID;

  // A locally recorded entry of no engine request is gone after the refresh.
  SpeechResult local({}, {}, {}, {}, {}, {}, ArtifactSnapshot{}, {});
  // The check after the refresh looks for this path among the entry ids, so it identifies the
  // local entry. The test itself writes no such file.
  local.audioURL = QUrl::fromLocalFile(home_.file("local.wav"));
  local.requestID = QStringLiteral("req_local_only");
  vm().makeSpeechHistoryEntry(local, SpeechGenerationContext({}, {}, {}, {}, {}, {}, {}),
                              std::nullopt);

  // The refresh replaces the list instead of adding to it: the generated entry must remain, and
  // the one only the view model knew must go.
  test::runTask(vm().refreshOperationHistory(false));
  EXPECT_FALSE(vm().state().errorCode) << vm().state().errorMessage.value_or("").toStdString();
  QStringList ids;
  for (const SpeechHistoryEntry& entry : vm().state().recentSpeechHistory) ids.append(entry.id);
  EXPECT_TRUE(ids.contains(jobID)) << ids.join(",").toStdString();
  // Exactly one: a refresh that put the engine's entry beside one already listed for the same job
  // would give 2.
  EXPECT_EQ(ids.count(jobID), 1);
  EXPECT_FALSE(ids.contains(local.audioURL.toLocalFile()));
  EXPECT_FALSE(vm().state().recentRequestAudits.isEmpty());

  test::runTask(vm().refreshRecentRequestAudits(50, false, false));
  EXPECT_FALSE(vm().state().recentRequestAudits.isEmpty());

  EXPECT_TRUE(test::runTask(vm().deleteSpeechHistoryEntries({jobID})));
  // The list is fetched again because its absence from local state proves little: an entry the
  // engine still held would come back here.
  test::runTask(vm().refreshOperationHistory(false));
  for (const SpeechHistoryEntry& entry : vm().state().recentSpeechHistory) {
    EXPECT_NE(entry.id, jobID);
  }
  test::runTask(vm().clearSpeechHistory());
  // The same proof for clearing everything: the list must still be empty after the engine has been
  // asked again.
  test::runTask(vm().refreshOperationHistory(false));
  EXPECT_TRUE(vm().state().recentSpeechHistory.isEmpty());
}

TEST_F(HistoryViewModelEngineTest, TheFacadeDeletesAnArtifactOnceNothingUsesIt) {
  test::writeModelSnapshot(home_.file("model-cache"), test::kQwen3BaseRepo,
                           R"({"family": "qwen3_tts", "sample_rate": 24000})");
  ASSERT_TRUE(test::startEngine(vm(), *controller_, guards_));
  vm().selectModel(QStringLiteral("qwen3-tts"));
  vm().setInputText(QStringLiteral("The harbour lights glow."));
  vm().submitCurrentSpeechGenerationToQueue();
  ASSERT_TRUE(test::spinUntil(
      [&] { return !vm().isSpeechGenerationQueueWorkerRunning() && !vm().state().isGenerating; },
      std::chrono::seconds(60)));
  // The entry is expected without a refresh, straight from the finished generation. The check also
  // protects front(), which must not be called on an empty list.
  ASSERT_FALSE(vm().state().recentSpeechHistory.isEmpty())
      << vm().state().errorMessage.value_or("").toStdString();
  const ArtifactSnapshot artifact = vm().state().recentSpeechHistory.front().artifact;
  // Both fields are optional; the id is needed for the engine calls and the path for looking at
  // the file on disk.
  ASSERT_TRUE(artifact.id && artifact.path);
  const QString id = *artifact.id;
  const QString path = *artifact.path;
  // Establishes that the engine knows the artifact, so that the later artifact_not_found can only
  // come from the delete.
  EXPECT_TRUE(test::runTask(controller_->fetchArtifact(id)).exists);

  // A chapter of an audiobook saved by the desktop names the artifact: the engine's refusal
  // reaches the caller as it stands, and file and record stay.
  const QString projects = home_.file(".local/share/Ondara/audiobooks/projects.json");
  // Opening a QFile for writing does not create missing folders, so the parent path is made first.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(projects).absolutePath()));
  QFile book(projects);
  ASSERT_TRUE(book.open(QIODevice::WriteOnly));
  // The book holds little more than the reference: %1 becomes the artifact's id, and book_keep is
  // the name that must reappear in the refusal.
  book.write(QStringLiteral(R"([{"id": "book_keep", "chapters": [{"artifact": {"id": "%1"}}]}])")
                 .arg(id)
                 .toUtf8());
  // Closing flushes the buffered text, so the engine finds the complete file when it looks for
  // uses of the artifact.
  book.close();
  // userErrorOf hands the failure back as a value, so the refusal can be examined and the test can
  // go on.
  const std::optional<SidecarUserError> refused =
      test::userErrorOf(controller_->deleteArtifact(id));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, QStringLiteral("artifact_in_use"));
  EXPECT_EQ(refused->message,
            QStringLiteral("Artifact '%1' is still used by audiobook 'book_keep'.").arg(id));
  // A refusal must leave both halves alone: the file on disk and the engine's record. A delete
  // that removed one before checking for uses would fail here.
  EXPECT_TRUE(QFileInfo::exists(path));
  EXPECT_TRUE(test::runTask(controller_->fetchArtifact(id)).exists);

  // With the book gone the delete succeeds: the file is removed and the record is not found.
  ASSERT_TRUE(QFile::remove(projects));
  // Run without userErrorOf, so an error from the engine is not absorbed but fails the test.
  test::runTask(controller_->deleteArtifact(id));
  EXPECT_FALSE(QFileInfo::exists(path));
  const std::optional<SidecarUserError> gone = test::userErrorOf(controller_->fetchArtifact(id));
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->code, QStringLiteral("artifact_not_found"));
}

TEST_F(HistoryViewModelEngineTest, EveryStorageMemberDecodesItsAnswer) {
  ASSERT_TRUE(test::provisionStandIns());
  ASSERT_TRUE(test::startEngine(vm(), *controller_, guards_));
  // The checks in this run ask only whether a decoded answer came back, not what it contains,
  // because the amounts depend on the engine's data.
  EXPECT_TRUE(test::runTask(vm().fetchStorageSummary()));
  EXPECT_TRUE(test::runTask(vm().fetchDiskKeepRules()));
  EXPECT_TRUE(test::runTask(vm().updateStorageHistoryRules(true)));
  // Reads the rules held by the view model after the update; the flag must be the true that was
  // just sent.
  ASSERT_TRUE(vm().storageHistoryRules());
  EXPECT_TRUE(vm().storageHistoryRules()->includeExternalRequests);
  EXPECT_TRUE(test::runTask(vm().clearTemporaryStorage()));
  EXPECT_TRUE(test::runTask(vm().clearUnreferencedArtifacts()));
  EXPECT_TRUE(test::runTask(vm().purgeAuditLogs(std::nullopt, false)));
  EXPECT_TRUE(test::runTask(vm().purgeHistory(std::nullopt, false)));
  EXPECT_TRUE(test::runTask(vm().purgeStaleJobRecords(false)));
  EXPECT_TRUE(test::runTask(vm().clearLocalGeneratedData()));
  // Looks at the view model's error state after the whole run of calls; the message is printed to
  // show what went wrong.
  EXPECT_FALSE(vm().state().errorCode) << vm().state().errorMessage.value_or("").toStdString();

  // 0 and 0 turn both retention purges off.
  const auto rules = test::runTask(vm().updateDiskKeepRules(0, 0));
  ASSERT_TRUE(rules);
  EXPECT_EQ(*rules, (DiskKeepRulesResponse{0, 0}));
  // These two depend on the rules set just above: with a retention of 0 there is nothing to purge
  // by, and the calls return no answer. Earlier in the test the direct purges did return one.
  EXPECT_FALSE(test::runTask(vm().purgeExpiredAuditLogsUsingCurrentPolicy(false, true)));
  EXPECT_FALSE(test::runTask(vm().purgeExpiredHistoryUsingCurrentPolicy(false, true)));
  // Asks for the summary anew, so the pair 0 and 0 is seen in the engine's answer and not just in
  // the reply to the update.
  const auto summary = test::runTask(vm().fetchStorageSummary());
  ASSERT_TRUE(summary && summary->retentionPolicy);
  EXPECT_EQ(*summary->retentionPolicy, (DiskKeepRulesResponse{0, 0}));
}

}  // namespace
}  // namespace ondara::core
