// The storage actions against scripted engine answers on manual clocks: the notice of each
// outcome and its 3 s life, failures that change nothing, the local clean-up only while no
// engine can be using the files, the history rule's last toggle reaching the engine, and
// reveals that act only on plain paths and create folders only inside the product's folders.
#include "app/settings/storage_actions.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <nlohmann/json.hpp>

#include "app/settings/settings_workspace_model.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/platform/app_folders.hpp"
#include "support/core_home.hpp"
#include "support/event_wait.hpp"
#include "support/fake_engine.hpp"
#include "support/run_task.hpp"
#include "support/settings_fakes.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using core::test::runTask;
using Phase = core::SidecarPhase;

// Answers from fields; an update of the history rule waits for a tick of `gate`.
class ScriptedStorage final : public StorageEngine {
 public:
  // Holds the clock by reference, so the fixture has to declare its gate before this object.
  explicit ScriptedStorage(core::ManualClock& gate) : gate_(gate) {}

  QCoro::Task<std::optional<core::StorageSummaryResponse>> fetchStorageSummary() override {
    // Counted before the answer is read, so a fetch that yields nothing still shows up as a
    // request.
    ++summaryFetches;
    std::optional<core::StorageSummaryResponse> answer = summary;
    co_return answer;
  }
  QCoro::Task<std::optional<core::AuditPurgeResponse>> purgeExpiredAuditLogs() override {
    // The count lets a test tell a purge that was never asked for from one that was asked for and
    // failed, since both can end without a notice.
    ++auditPurges;
    std::optional<core::AuditPurgeResponse> answer = audit;
    co_return answer;
  }
  QCoro::Task<std::optional<core::HistoryPurgeResponse>> purgeExpiredHistory() override {
    std::optional<core::HistoryPurgeResponse> answer = history;
    co_return answer;
  }
  QCoro::Task<std::optional<core::StaleJobsPurgeResponse>> purgeStaleJobRecords() override {
    std::optional<core::StaleJobsPurgeResponse> answer = stale;
    co_return answer;
  }
  QCoro::Task<std::optional<core::StorageTemporaryClearResponse>> clearTemporaryStorage() override {
    std::optional<core::StorageTemporaryClearResponse> answer = temporary;
    co_return answer;
  }
  QCoro::Task<std::optional<core::StorageUnreferencedArtifactsClearResponse>>
  clearUnreferencedArtifacts() override {
    // This clear and the next cannot be scripted: they reply with an empty optional, which stands
    // for a failed call throughout this engine.
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<core::LocalDataClearResponse>> clearLocalGeneratedData() override {
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<bool>> updateStorageHistoryRules(bool include) override {
    // Recorded before the coroutine suspends, so a test sees the request while its answer is still
    // pending. acceptRules is read only after the sleep, so the value at that moment decides
    // between echoing the requested rule and the empty answer of a refusal.
    sentRules.push_back(include);
    co_await gate_.sleep(std::chrono::milliseconds(1));
    std::optional<bool> answer;
    if (acceptRules) answer = include;
    co_return answer;
  }
  void clearTransientError() override {}
  void clearSpeechScriptDraftWorkspaceFiles() override {}
  void openDiagnosticsLogs() override { ++logsOpened; }
  Phase phase() const override { return currentPhase; }
  bool ownsRunningEngine() const override { return ownsEngine; }

  std::optional<core::StorageSummaryResponse> summary;
  std::optional<core::AuditPurgeResponse> audit;
  std::optional<core::HistoryPurgeResponse> history;
  std::optional<core::StaleJobsPurgeResponse> stale;
  std::optional<core::StorageTemporaryClearResponse> temporary;
  bool acceptRules = true;
  // With a running engine as the default, a failed clear does not fall back to the local clean-up
  // unless a test picks another phase.
  Phase currentPhase = Phase::running;
  bool ownsEngine = false;
  int summaryFetches = 0;
  int auditPurges = 0;
  int logsOpened = 0;
  std::vector<bool> sentRules;

 private:
  core::ManualClock& gate_;
};

class RecordingShell final : public core::DesktopShell {
 public:
  // Reports success without opening anything. The prefix written to the list tells an opened
  // folder from a revealed file, so one comparison checks the kind of call, the path and the
  // order.
  bool openFolder(const QString& path) override {
    calls.push_back("open " + path);
    return true;
  }
  void revealFile(const QString& path) override { calls.push_back("reveal " + path); }
  QStringList calls;
};

class StorageActionsTest : public ::testing::Test {
 protected:
  // Both clocks stand still until a test moves them, so notices, the page's loop and rule updates
  // cannot finish on their own. The defaults are registered and the fakes put into the services
  // before the model is built from them.
  StorageActionsTest() {
    defaults_.registerDefaults(core::OndaraSettings::defaults());
    clock_.setAutoAdvance(false);
    gate_.setAutoAdvance(false);
    auto services =
        testServices_.services(defaults_, clock_, settingsEngine_, home_.file("config/autostart"));
    services.storage = &storage_;
    services.desktopShell = &shell_;
    model_ = std::make_unique<SettingsWorkspaceModel>(services);
  }

  StorageActions& actions() { return model_->storage(); }
  // Advancing the clock makes waiting sleeps due; handling the posted events afterwards lets work
  // queued by them run before the test looks at the result.
  void elapse(int ms) {
    clock_.advance(std::chrono::milliseconds(ms));
    QCoreApplication::processEvents();
  }
  // For work that ends outside the manual clocks. The minute is only an upper limit, and a timeout
  // is a fatal failure that returns from this helper, not from the calling test.
  static void until(const std::function<bool()>& done) {
    ASSERT_TRUE(core::test::spinUntil(done, std::chrono::minutes(1)));
  }
  core::StorageSummaryResponse summaryWithPaths(const QMap<QString, QString>& paths) {
    core::StorageSummaryResponse summary;
    for (auto it = paths.begin(); it != paths.end(); ++it) {
      core::StorageSummaryCategory category;
      category.id = it.key();
      category.path = it.value();
      summary.categories.append(category);
    }
    return summary;
  }

  // Order matters here: the home comes before the settings file placed in it, the gate before the
  // engine that refers to it, and the model last, so that it is destroyed while the objects it was
  // given still exist.
  core::test::CoreHome home_;
  core::UserDefaults defaults_{home_.file("config/settings.json")};
  core::ManualClock clock_;
  core::ManualClock gate_;
  test::SettingsTestServices testServices_;
  test::NoSettingsEngine settingsEngine_;
  ScriptedStorage storage_{gate_};
  RecordingShell shell_;
  std::unique_ptr<SettingsWorkspaceModel> model_;
};

TEST_F(StorageActionsTest, EachOutcomeShowsItsNotice) {
  storage_.summary = core::StorageSummaryResponse{};
  struct Case {
    std::function<void()> script;
    std::function<QCoro::Task<void>()> run;
    QString notice;
  };
  // Builds the expected text through the same lookup as the application, so these cases check the
  // key and the count but not the wording. The single stale job is compared with literal text
  // instead, which pins the singular form.
  const auto counted = [](const char* key, qint64 count) {
    return localizedCountFormat(QString::fromLatin1(key), count);
  };
  // The second audit field is the number removed: {30, 0} gives the text for nothing expired, {30,
  // 12} the counted text with 12. Audit, history and stale jobs have such a text for zero;
  // clearing temporary files uses its counted text even for 0.
  const Case cases[] = {
      {[&] {
         storage_.audit = core::AuditPurgeResponse{30, 0};
       },
       [&] { return actions().performPurgeAuditLogs(); },
       localizedString("settings.storage.overview.no_expired_audit")},
      {[&] {
         storage_.audit = core::AuditPurgeResponse{30, 12};
       },
       [&] { return actions().performPurgeAuditLogs(); },
       counted("settings.storage.overview.purged_audit", 12)},
      {[&] { storage_.history = core::HistoryPurgeResponse{}; },
       [&] { return actions().performPurgeHistory(); },
       localizedString("settings.storage.overview.no_expired_history")},
      {[&] {
         storage_.history = core::HistoryPurgeResponse{90, 4};
       },
       [&] { return actions().performPurgeHistory(); },
       counted("settings.storage.overview.purged_history", 4)},
      {[&] { storage_.stale = core::StaleJobsPurgeResponse{0}; },
       [&] { return actions().performPurgeStaleJobs(); },
       localizedString("settings.storage.overview.no_stale_jobs")},
      {[&] { storage_.stale = core::StaleJobsPurgeResponse{2}; },
       [&] { return actions().performPurgeStaleJobs(); },
       counted("settings.storage.overview.removed_stale_jobs", 2)},
      {[&] { storage_.stale = core::StaleJobsPurgeResponse{1}; },
       [&] { return actions().performPurgeStaleJobs(); }, "Removed 1 stale job record"},
      {[&] { storage_.temporary = core::StorageTemporaryClearResponse{0}; },
       [&] { return actions().performClearTemporaryFiles(); },
       counted("settings.storage.overview.cleared_temporary", 0)},
  };
  // All cases share one model and the clock does not move, so no notice expires between them: each
  // expected text can appear only by replacing the one before it.
  for (const Case& c : cases) {
    c.script();
    runTask(c.run());
    EXPECT_EQ(actions().diskJanitorNotice(), c.notice);
  }
  EXPECT_FALSE(actions().isPurgingAuditLogs());
  EXPECT_FALSE(actions().isClearingTemporaryFiles());
}

TEST_F(StorageActionsTest, AFailedActionChangesNothing) {
  // Taken as a baseline, so the later comparison covers only fetches caused by the two actions.
  // Neither answer is scripted, so both calls fail.
  const int fetches = storage_.summaryFetches;
  runTask(actions().performPurgeStaleJobs());
  runTask(actions().performClearTemporaryFiles());
  EXPECT_FALSE(actions().diskJanitorNotice());
  EXPECT_EQ(storage_.summaryFetches, fetches) << "no refresh";
  EXPECT_EQ(model_->lastTemporaryCleanupAt(), 0.0);
  EXPECT_FALSE(actions().isPurgingStaleJobs());
  EXPECT_FALSE(actions().isClearingTemporaryFiles());
}

TEST_F(StorageActionsTest, KeepingAuditEntriesForeverSendsNoPurge) {
  // The first number is the audit retention in days, and 0 means keep forever; the 90 belongs to
  // history and plays no part here.
  model_->hydrateRetention({0, 90});
  // An answer that removed 5 entries is ready, so a purge sent by mistake would also give itself
  // away by a notice.
  storage_.audit = core::AuditPurgeResponse{0, 5};
  runTask(actions().performPurgeAuditLogs());
  EXPECT_EQ(storage_.auditPurges, 0);
  EXPECT_FALSE(actions().diskJanitorNotice());
}

TEST_F(StorageActionsTest, TheNewestNoticeLivesThreeSecondsFromItsOwnStart) {
  // The first notice starts at 0 ms and the second at 1000 ms. At 3000 ms the first timer runs out
  // but must not remove its successor, which is still there at 3999 ms and goes at 4000 ms
  // together with its token.
  actions().showDiskJanitorNotice(QStringLiteral("first"));
  elapse(1000);
  actions().showDiskJanitorNotice(QStringLiteral("second"));
  elapse(2000);
  EXPECT_EQ(actions().diskJanitorNotice(), QStringLiteral("second")) << "the first timer ended";
  elapse(999);
  EXPECT_EQ(actions().diskJanitorNotice(), QStringLiteral("second"));
  elapse(1);
  EXPECT_FALSE(actions().diskJanitorNotice());
  EXPECT_FALSE(actions().diskJanitorNoticeToken());
}

TEST_F(StorageActionsTest, CleansLocallyOnlyWhileNoEngineCanUseTheFiles) {
  const QString file = home_.file(".cache/Ondara/temp/draft.wav");
  const QString cleared = localizedString("settings.storage.overview.cleared_local_cache");
  const QString inUse = localizedString("settings.storage.overview.temporary_in_use");
  struct Case {
    Phase phase;
    bool ownsEngine;
    bool cleans;
    std::optional<QString> notice;
  };
  // The clear call fails in every case, as no answer is scripted, so phase and ownership alone
  // decide. Neither is enough by itself: a stopped phase keeps the files while the engine is owned
  // and clears them when it is not, whereas a starting engine keeps them either way.
  const Case cases[] = {
      // An engine that is up failed the call and reported it: nothing more.
      {Phase::running, false, false, std::nullopt},
      {Phase::connectedExternal, false, false, std::nullopt},
      // An engine may be writing the files: kept, and the user is told.
      {Phase::starting, false, false, inUse},
      {Phase::starting, true, false, inUse},
      {Phase::stopped, true, false, inUse},
      {Phase::unavailable, true, false, inUse},
      // None is left: cleared here.
      {Phase::unavailable, false, true, cleared},
      {Phase::exited, false, true, cleared},
      {Phase::stopped, false, true, cleared},
  };
  for (const Case& c : cases) {
    const std::string name =
        std::to_string(static_cast<int>(c.phase)) + (c.ownsEngine ? " owned" : "");
    // Written anew on each pass, because a cleaning case removes it. The time of the last clean-up
    // is also set back to 0, so a value above 0 can only come from this pass.
    home_.write(".cache/Ondara/temp/draft.wav", "x");
    defaults_.setValue(QStringLiteral("storage.lastTemporaryCleanupAt"), 0.0);
    storage_.currentPhase = c.phase;
    storage_.ownsEngine = c.ownsEngine;
    runTask(actions().performClearTemporaryFiles());
    EXPECT_EQ(!QFile::exists(file), c.cleans) << name;
    EXPECT_EQ(actions().diskJanitorNotice(), c.notice) << name;
    EXPECT_EQ(model_->lastTemporaryCleanupAt() > 0, c.cleans) << name;
    EXPECT_FALSE(actions().isClearingTemporaryFiles()) << name;
    // Lets the notice run out, so the next case cannot pass on a text left by this one; several
    // neighbours expect the same text.
    elapse(3000);
  }
}

TEST_F(StorageActionsTest, AHistoryToggleDuringAnUpdateIsNotSentAndTakesTheAnswer) {
  // The first toggle is sent at once and then waits on the gate, so the toggles that follow fall
  // inside the running update.
  actions().setIncludeExternalHistoryRequests(true);
  actions().setIncludeExternalHistoryRequests(false);
  EXPECT_FALSE(model_->includeExternalAgentRequestsInHistory()) << "the switch shows the toggle";
  actions().setIncludeExternalHistoryRequests(true);
  EXPECT_EQ(storage_.sentRules, std::vector<bool>{true});
  // Leaves the switch off while the pending request asked for on. Only then does the final value
  // of true prove that the answer replaced what the switch showed.
  actions().setIncludeExternalHistoryRequests(false);
  gate_.advance(std::chrono::milliseconds(1));
  until([&] { return !actions().isUpdatingHistoryRules(); });
  EXPECT_EQ(storage_.sentRules, std::vector<bool>{true}) << "only the first change is sent";
  EXPECT_TRUE(model_->includeExternalAgentRequestsInHistory()) << "the engine's answer";

  // Now the update of false comes back empty, and the switch returns to true, the value last
  // confirmed by the engine.
  storage_.acceptRules = false;
  actions().setIncludeExternalHistoryRequests(false);
  gate_.advance(std::chrono::milliseconds(1));
  until([&] { return !actions().isUpdatingHistoryRules(); });
  EXPECT_TRUE(model_->includeExternalAgentRequestsInHistory()) << "a refused change is undone";
}

TEST_F(StorageActionsTest, TheDiagnosticsRowOpensTheLogsFolderThroughTheViewModel) {
  actions().reveal(StorageLocation::diagnostics);
  EXPECT_EQ(storage_.logsOpened, 1);
  // The engine interface opens the logs itself, so the desktop shell must not be called as well.
  EXPECT_TRUE(shell_.calls.isEmpty());
}

TEST_F(StorageActionsTest, ARefreshWithoutASummaryScansAndKeepsTheRules) {
  // Values set beforehand show that a refresh without an answer leaves the retention rules alone
  // instead of resetting them.
  model_->hydrateRetention({7, 30});
  home_.write(".local/share/Ondara/voices/v.bin", QByteArray(5000, 'v'));
  runTask(actions().refreshStorageData(true));
  EXPECT_TRUE(actions().diskCensus().voiceBytes.value_or(0) > 0);
  // The local scan leaves this count empty, not zero: an unknown number must stay distinct from
  // none found.
  EXPECT_FALSE(actions().diskCensus().unreferencedArtifactFileCount);
  EXPECT_EQ(model_->auditRetentionDays(), 7);
  // The paths are filled in even though no engine reported one, so the rows still have locations.
  EXPECT_EQ(actions().diskCensus().categoryPaths.size(), 10);
}

TEST_F(StorageActionsTest, TheVisibleLoopRefreshesAfter150msThenEveryMinute) {
  storage_.summary = core::StorageSummaryResponse{};
  core::CancelToken token;
  // Started without waiting, since the loop runs until its token is cancelled.
  actions().start(actions().refreshWhileVisible(token));
  elapse(149);
  EXPECT_EQ(storage_.summaryFetches, 0);
  elapse(1);
  // The refresh ends once the decoded-media folder is measured off the main thread.
  until([&] { return storage_.summaryFetches == 1 && !actions().isRefreshingDiskCensus(); });
  // The wait above must come first: time advanced before the loop sleeps again would not count
  // towards its minute. From there 59,999 ms is one short, and the next millisecond brings the
  // second fetch.
  elapse(59'999);
  EXPECT_EQ(storage_.summaryFetches, 1);
  elapse(1);
  until([&] { return storage_.summaryFetches == 2; });
  token.cancel();
  // Two separate minutes, each followed by event handling, give a loop that survived the cancel
  // two chances to fetch again.
  elapse(60'000);
  elapse(60'000);
  EXPECT_EQ(storage_.summaryFetches, 2);
}

TEST_F(StorageActionsTest, TheAuditCentreOpensWithTheFilterSettings) {
  model_->setHideSystemNoise(false);
  actions().openAuditCenter();
  // Fatal on purpose, because the lines below dereference the optional.
  ASSERT_TRUE(actions().auditCenterQuery());
  EXPECT_FALSE(actions().auditCenterQuery()->hideSystemNoise);
  EXPECT_TRUE(actions().auditCenterQuery()->meaningfulOnly);
  EXPECT_EQ(actions().auditCenterQuery()->title,
            localizedString("settings.storage.related.open_audit_center"));
  EXPECT_FALSE(actions().auditCenterQuery()->requestID);
}

// Reveals of the paths whatever engine answers on the port reports, through the real client and
// view model against a stand-in engine.
class StorageRevealTest : public ::testing::Test {
 protected:
  StorageRevealTest() {
    fixture_.fake().currentURL = engine_.baseURL();
    fixture_.fake().forwardsToEngine = true;
    auto services = testServices_.services(fixture_.defaults(), fixture_.clock(), settingsEngine_,
                                           core::homeFolder() + "/config/autostart");
    services.storage = storage_.get();
    services.desktopShell = &shell_;
    model_ = std::make_unique<SettingsWorkspaceModel>(services);
  }

  // The engine reports `path` for `category`; the page refreshes.
  void reportPath(const QString& category, const QString& path) {
    // The extra pair of braces around the category makes a JSON array with one object in it.
    const nlohmann::json summary = {
        {"total_bytes", 0},
        {"categories",
         {{{"id", category.toStdString()}, {"path", path.toStdString()}, {"bytes", 0}}}},
        {"unreferenced_artifacts", {{"bytes", 0}, {"file_count", 0}}}};
    // The reply has to be in place before the refresh, which is run to its end so that the census
    // already holds the path when a test reveals it.
    engine_.answer("GET", "/v1/storage/summary", {200, summary.dump()});
    runTask(model_->storage().refreshStorageData(false));
  }

  // The view model must exist before the storage engine made from it, so the fixture is declared
  // above that member; the model, which uses both, comes last.
  core::test::FakeEngine engine_;
  test::UiFixture fixture_;
  test::SettingsTestServices testServices_;
  test::NoSettingsEngine settingsEngine_;
  std::unique_ptr<StorageEngine> storage_ = makeViewModelStorageEngine(fixture_.viewModel());
  RecordingShell shell_;
  std::unique_ptr<SettingsWorkspaceModel> model_;
};

TEST_F(StorageRevealTest, ActsOnlyOnPlainPathsAndCreatesOnlyInsideOurFolders) {
  const QString data = core::appSupportFolder();
  const QString outside = core::homeFolder() + "/elsewhere/voices";
  struct Case {
    StorageLocation location;
    QString category;
    QString path;
    QStringList calls;
    bool created;
  };
  // The path with /../../ begins with the data folder's text yet leads out of it, so comparing the
  // start would not be enough; the one with /./ stays inside and is still refused. The refused
  // /./voices case must come before the one that creates voices, as both name the same folder and
  // its check expects none.
  const Case cases[] = {
      {StorageLocation::voices, "voices", "relative/voices", {}, false},
      {StorageLocation::voices, "voices", data + "/../../voices", {}, false},
      {StorageLocation::voices, "voices", data + "/./voices", {}, false},
      // Opened all the same, but not made outside the application's folders.
      {StorageLocation::voices, "voices", outside, {"open " + outside}, false},
      {StorageLocation::voices, "voices", data + "/voices", {"open " + data + "/voices"}, true},
      // Shown selected in its folder, and never made.
      {StorageLocation::runtimeCache,
       "runtime_cache",
       data + "/caches/runtime",
       {"reveal " + data + "/caches/runtime"},
       false},
      {StorageLocation::voiceCandidates,
       "voice_candidates",
       data + "/factory-staging",
       {"reveal " + data + "/factory-staging"},
       false},
      {StorageLocation::state,
       "state",
       data + "/state/ondara.sqlite3",
       {"reveal " + data + "/state/ondara.sqlite3"},
       false},
  };
  for (const Case& c : cases) {
    reportPath(c.category, c.path);
    // Even a path that will be refused is stored as reported, so an empty call list below comes
    // from the reveal and not from a path lost on the way.
    ASSERT_EQ(model_->storage().diskCensus().categoryPaths.value(c.category), c.path);
    shell_.calls.clear();
    model_->storage().reveal(c.location);
    EXPECT_EQ(shell_.calls, c.calls) << c.path.toStdString();
    EXPECT_EQ(QFileInfo(c.path).isDir(), c.created) << c.path.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(outside));
  // Checks for anything at that path, since the folder check in the loop would miss an empty file
  // made there.
  EXPECT_FALSE(QFileInfo::exists(data + "/state/ondara.sqlite3")) << "nothing made in its place";
  // One request for each case: revealing a location uses the stored census and does not fetch a
  // new summary.
  EXPECT_EQ(engine_.requestsTo("/v1/storage/summary").size(), std::size(cases));
}

}  // namespace
}  // namespace ondara::app
