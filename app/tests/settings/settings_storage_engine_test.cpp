// The storage actions over the real engine after a speech job: the refresh takes the engine's
// summary (one request for two quick refreshes) and measures the decoded-media cache itself, the
// purges and the temporary clean-up show the engine's counts, the clean-up also empties that
// cache but for a file in use, the engine-less clean-up empties the caches folders only while
// no engine may be writing them (a start gets a notice instead), and a history toggle made during
// an update reaches the engine afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/settings/settings_workspace_model.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/playback/decoded_media_cache.hpp"
#include "support/engine_view_model_test.hpp"
#include "support/settings_fakes.hpp"

namespace ondara::app {
namespace {

using core::test::runTask;
using namespace std::chrono_literals;

constexpr const char* kQwenRepo = "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit";

// Copies of a request's parts, since the observer is handed only a reference.
struct Sent {
  QByteArray method;
  QString path;
  QByteArray body;
};

// Runs the settings model over a real engine. The two engine adapters are built on the view model,
// and the settings model is built on them, so the set-up goes in that order and the destructor
// takes the settings model down first.
class SettingsStorageEngineTest : public test::EngineViewModelTest {
 protected:
  SettingsStorageEngineTest() {
    home_.setEnv("ONDARA_MODEL_CACHE_ROOT", home_.file("model-cache"));
    settingsEngine_ = makeViewModelSettingsEngineService(*vm_);
    storage_ = makeViewModelStorageEngine(*vm_);
    auto services =
        testServices_.services(defaults_, clock_, *settingsEngine_, home_.file("config/autostart"));
    // A plain pointer: storage_ keeps the ownership and has to outlive the settings model.
    services.storage = storage_.get();
    model_ = std::make_unique<SettingsWorkspaceModel>(services);
    model_->storage().setShellNotice([this](const QString& text) { shellNotices_.append(text); });
  }
  ~SettingsStorageEngineTest() override {
    model_.reset();
    if (vm_) {
      // A speech job may still be running when a test ends early. It is cancelled and events are
      // run until the generation has ended, before the base class takes the rest down.
      vm_->cancelSpeechGenerationQueueWorker();
      core::test::spinUntil([&] { return !vm_->state().isGenerating; });
    }
    // The engine stops after `sent_` is gone.
    client_->session()->setRequestObserver(nullptr);
  }

  StorageActions& actions() { return model_->storage(); }

  // Starts the engine, records every request, and generates one speech result.
  void startWithSpeech() {
    // The snapshot is in place before the engine starts, so the model can be found there and pass
    // the availability check below.
    core::test::writeModelSnapshot(home_.file("model-cache"), kQwenRepo,
                                   R"({"family": "qwen3_tts", "sample_rate": 24000})");
    // A fatal failure leaves only this helper, not the test that called it, which is why the
    // callers look at HasFatalFailure() before they go on.
    ASSERT_TRUE(start());
    // Installed after the start, so the requests of the start-up are not recorded. Tests also
    // clear the list before the step whose requests they count.
    client_->session()->setRequestObserver([this](const core::HTTPRequest& request) {
      sent_.append({request.method, request.url.path(), request.body});
    });
    vm_->selectModel(QStringLiteral("qwen3-tts"));
    ASSERT_TRUE(vm_->selectedModelVariantIsAvailable());
    vm_->setInputText(QStringLiteral("The harbour lights glow."));
    vm_->submitCurrentSpeechGenerationToQueue();
    // Both conditions are needed: the queue worker has to be finished and the view model must no
    // longer be generating.
    ASSERT_TRUE(core::test::spinUntil(
        [&] { return !vm_->isSpeechGenerationQueueWorkerRunning() && !vm_->state().isGenerating; },
        60s));
  }

  QList<Sent> sentTo(const QString& path, const QByteArray& method) const {
    QList<Sent> found;
    for (const auto& request : sent_)
      if (request.path == path && request.method == method) found.append(request);
    return found;
  }

  // The counted notice of `key` for some count, or none.
  static std::optional<qint64> countIn(const QString& notice, const char* key) {
    // Formats the text for each count from 0 to 9'999 and compares it whole, so no number has to
    // be parsed out of a translated sentence. A count of 0 is still a match, as the optional then
    // holds a value; 10'000 or more is reported as none.
    for (qint64 n = 0; n < 10'000; ++n) {
      if (notice == localizedCountFormat(QString::fromLatin1(key), n)) return n;
    }
    return std::nullopt;
  }

  test::SettingsTestServices testServices_;
  std::unique_ptr<SettingsEngineService> settingsEngine_;
  std::unique_ptr<StorageEngine> storage_;
  std::unique_ptr<SettingsWorkspaceModel> model_;
  QList<Sent> sent_;
  QStringList shellNotices_;
};

TEST_F(SettingsStorageEngineTest, ARefreshShowsTheEnginesSummaryOnce) {
  startWithSpeech();
  if (HasFatalFailure()) return;
  // The periods are set at the engine, not in the settings model, so the 7 and 180 expected
  // further down can only arrive there with the refresh.
  const auto policy = runTask(vm_->updateDiskKeepRules(7, 180));
  ASSERT_TRUE(policy);
  sent_.clear();
  actions().start(actions().refreshStorageData(true));
  // Started while the first refresh is still under way. It must add neither a second summary
  // request nor a second notice.
  actions().start(actions().refreshStorageData(true));
  until([&] { return !actions().isRefreshingDiskCensus(); });
  EXPECT_EQ(sentTo("/v1/storage/summary", "GET").size(), 1);

  const SettingsDiskCensus& census = actions().diskCensus();
  EXPECT_GT(census.artifactBytes.value_or(0), 0) << "the speech result";
  EXPECT_TRUE(census.stateBytes);
  // The local scan leaves this figure unset, so a value shows that the engine's summary was taken.
  EXPECT_TRUE(census.unreferencedArtifactFileCount) << "an engine figure";
  const QString artifacts = census.categoryPaths.value("artifacts");
  EXPECT_TRUE(artifacts.startsWith(home_.path())) << artifacts.toStdString();
  EXPECT_TRUE(census.categoryPaths.value("models").startsWith(home_.path()));
  EXPECT_EQ(model_->auditRetentionDays(), 7);
  EXPECT_EQ(model_->historyRetentionDays(), 180);
  EXPECT_EQ(shellNotices_,
            QStringList{localizedString("settings.storage.overview.storage_refreshed")});
  const auto page = StoragePageModel(actions().pageInputs());
  EXPECT_NE(page.storageTotalLabel(), localizedString("settings.storage.overview.calculating"));
}

TEST_F(SettingsStorageEngineTest, PurgesShowTheEnginesCounts) {
  startWithSpeech();
  if (HasFatalFailure()) return;
  runTask(actions().refreshStorageData(false));
  // The model and the engine get the same periods. An audit period of 0 keeps entries forever, so
  // the audit purge has to stop before it sends anything or shows a notice.
  model_->hydrateRetention({0, 90});
  ASSERT_TRUE(runTask(vm_->updateDiskKeepRules(0, 90)));
  sent_.clear();
  runTask(actions().performPurgeAuditLogs());
  EXPECT_TRUE(sentTo("/v1/audit/purge", "POST").isEmpty()) << "entries are kept forever";
  EXPECT_FALSE(actions().diskJanitorNotice());

  runTask(actions().performPurgeStaleJobs());
  ASSERT_EQ(sentTo("/v1/storage/stale-jobs/purge", "POST").size(), 1);
  ASSERT_TRUE(actions().diskJanitorNotice());
  const QString stale = *actions().diskJanitorNotice();
  // Whether the engine finds stale jobs is not fixed by this test, so either text is accepted;
  // what matters is that one request was sent and a matching notice appeared.
  EXPECT_TRUE(stale == localizedString("settings.storage.overview.no_stale_jobs") ||
              countIn(stale, "settings.storage.overview.removed_stale_jobs"))
      << stale.toStdString();

  runTask(actions().performPurgeHistory());
  ASSERT_EQ(sentTo("/v1/history/purge", "POST").size(), 1);
  EXPECT_EQ(actions().diskJanitorNotice(),
            localizedString("settings.storage.overview.no_expired_history"))
      << "a fresh job is not expired";
  EXPECT_FALSE(actions().isPurgingHistory());
}

TEST_F(SettingsStorageEngineTest, ClearingTemporaryFilesShowsTheEnginesCountAndStampsTheTime) {
  startWithSpeech();
  if (HasFatalFailure()) return;
  runTask(actions().performClearTemporaryFiles());
  ASSERT_EQ(sentTo("/v1/storage/temporary/clear", "POST").size(), 1);
  ASSERT_TRUE(actions().diskJanitorNotice());
  EXPECT_TRUE(
      countIn(*actions().diskJanitorNotice(), "settings.storage.overview.cleared_temporary"))
      << actions().diskJanitorNotice()->toStdString();
  // The stamp is in seconds with a fraction: 1'500 milliseconds would be 1.5. Exact equality works
  // because both sides come from the same manual clock.
  EXPECT_EQ(model_->lastTemporaryCleanupAt(), clock_.wallNow().toMSecsSinceEpoch() / 1000.0);
}

TEST_F(SettingsStorageEngineTest, TheTemporaryCleanUpEmptiesTheDecodedMediaCacheButAFileInUse) {
  ASSERT_TRUE(start());
  const QString folder = core::decodedMediaFolder();
  const auto seed = [&](const QString& name) {
    // write() takes a path relative to the home folder, while the cache folder is given as an
    // absolute one.
    home_.write(QDir(home_.path()).relativeFilePath(folder + "/" + name),
                QByteArray(64 * 1024, 'w'));
  };
  for (const char* name : {"a.wav", "b.wav", "running-decode.wav"}) seed(QString::fromLatin1(name));
  runTask(actions().refreshStorageData(false));
  // Taken as a copy, because the clean-up further down refreshes the census and the old figure is
  // compared with the new one.
  const std::optional<qint64> before = actions().diskCensus().decodedMediaBytes;
  ASSERT_TRUE(before);
  EXPECT_EQ(*before, allocatedDirectorySize(folder));
  // The cache counts as temporary files: in that category and in the clean-up row's size.
  const std::optional<qint64> engineTemporary = actions().diskCensus().temporaryBytes;
  ASSERT_TRUE(engineTemporary);
  // The engine's temporary figure does not include the decoded media, so the page has to add the
  // two. Both the breakdown row and the clean-up row must show this sum.
  const QString temporary = byteText(*engineTemporary + *before);
  const auto page = StoragePageModel(actions().pageInputs());
  const auto rows = page.breakdownRows();
  EXPECT_EQ(rows.size(), 9);
  const auto row = std::find_if(rows.begin(), rows.end(), [](const auto& r) {
    return r.id == QLatin1String("temporary");
  });
  ASSERT_NE(row, rows.end());
  EXPECT_EQ(row->value, temporary);
  const auto cleanUp = page.maintenanceRows().front();
  ASSERT_EQ(cleanUp.action, StorageMaintenanceAction::clearTemporary);
  EXPECT_EQ(cleanUp.size, temporary);

  {
    // Marks the file as in use for as long as the object lives. The block around it ends that
    // right after the clean-up, and the object needs its name, since a temporary would be gone
    // before the clean-up ran.
    const core::DecodedMediaUse writing(folder + "/running-decode.wav");
    runTask(actions().performClearTemporaryFiles());
  }
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"running-decode.wav"});
  const std::optional<qint64> after = actions().diskCensus().decodedMediaBytes;
  ASSERT_TRUE(after) << "the clean-up refreshed the figures";
  // The kept file still counts, so the figure is compared with a fresh measurement and not with
  // zero.
  EXPECT_EQ(*after, allocatedDirectorySize(folder));
  EXPECT_LT(*after, *before);
}

TEST_F(SettingsStorageEngineTest, TheLocalCleanUpRunsOnlyOnceTheEngineIsDown) {
  startWithSpeech();
  if (HasFatalFailure()) return;
  const QString caches = home_.file(".cache/Ondara");
  home_.write("precious/keep.txt", "mine");
  const auto seed = [&] {
    for (const QString& name : localTemporaryFolderNames()) {
      home_.write(".cache/Ondara/" + name + "/item.bin", "x");
      home_.write(".cache/Ondara/" + name + "/.hidden", "x");
    }
    const QString link = caches + "/media-edits/to-precious";
    // symlink() fails on an existing path, so a link left by an earlier call is removed first.
    QFile::remove(link);
    ASSERT_EQ(::symlink(QFile::encodeName(home_.file("precious")).constData(),
                        QFile::encodeName(link).constData()),
              0);
  };
  runTask(vm_->stopSidecar(false));
  ASSERT_EQ(vm_->state().phase, core::SidecarPhase::stopped);

  auto state = vm_->state();
  state.phase = core::SidecarPhase::starting;
  // Only the view model's state is changed; no engine is being started. The clean-up decides by
  // this phase, so that is enough to reach the refusal.
  vm_->setState(state);
  seed();
  runTask(actions().performClearTemporaryFiles());
  EXPECT_TRUE(QFile::exists(caches + "/temp/item.bin")) << "a starting engine may be busy";
  EXPECT_EQ(actions().diskJanitorNotice(),
            localizedString("settings.storage.overview.temporary_in_use"));
  EXPECT_FALSE(actions().isClearingTemporaryFiles());
  // A refused clean-up must not be recorded as done, so the time stays at its initial 0.
  EXPECT_EQ(model_->lastTemporaryCleanupAt(), 0.0);

  // A failed start leaves no engine of ours: cleared here.
  state.phase = core::SidecarPhase::unavailable;
  vm_->setState(state);
  // The decoded media are not among the six folder names, so this file checks that the local
  // clean-up empties that cache as well.
  home_.write(".cache/Ondara/decoded-media/clip.wav", "x");
  runTask(actions().performClearTemporaryFiles());
  EXPECT_EQ(QDir(caches + "/decoded-media").entryList(QDir::Files), QStringList{});
  for (const QString& name : localTemporaryFolderNames()) {
    // The speech-script draft workspace ("temp") goes whole afterwards, as the view model's own
    // draft clean-up does.
    if (name == QLatin1String("temp")) {
      EXPECT_FALSE(QFileInfo::exists(caches + "/temp"));
      continue;
    }
    // With QDir::System, broken links are listed too, so a link left behind would show up even if
    // its target were gone.
    EXPECT_EQ(QDir(caches + "/" + name)
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
              QStringList{".hidden"})
        << name.toStdString();
  }
  EXPECT_TRUE(QFile::exists(home_.file("precious/keep.txt"))) << "the link went, its target stays";
  EXPECT_EQ(actions().diskJanitorNotice(),
            localizedString("settings.storage.overview.cleared_local_cache"));
  EXPECT_GT(model_->lastTemporaryCleanupAt(), 0);
}

TEST_F(SettingsStorageEngineTest, AHistoryToggleDuringAnUpdateIsNotSentAndTakesTheAnswer) {
  startWithSpeech();
  if (HasFatalFailure()) return;
  runTask(actions().refreshStorageData(false));
  const bool initial = model_->includeExternalAgentRequestsInHistory();
  sent_.clear();
  // Both calls are made without an event loop turn between them, so the second finds the first
  // update still running. It asks for the initial value again; had it been sent, there would be
  // two requests and the switch would be back where it started.
  actions().setIncludeExternalHistoryRequests(!initial);
  actions().setIncludeExternalHistoryRequests(initial);
  until([&] { return !actions().isUpdatingHistoryRules(); });
  // Only the first change reaches the engine; the switch then shows the engine's answer to it.
  const auto posts = sentTo("/v1/storage/history-policy", "POST");
  ASSERT_EQ(posts.size(), 1);
  const auto first = nlohmann::json::parse(posts.first().body.toStdString());
  // The one request carries the flipped value, which shows that the first change was sent and not
  // the second.
  EXPECT_EQ(first.at("include_external_requests").get<bool>(), !initial);
  EXPECT_EQ(model_->includeExternalAgentRequestsInHistory(), !initial);
  ASSERT_TRUE(vm_->storageHistoryRules());
  // The view model's copy of the rules has to agree with the switch, as both take the engine's
  // answer.
  EXPECT_EQ(vm_->storageHistoryRules()->includeExternalRequests, !initial);
}

}  // namespace
}  // namespace ondara::app
