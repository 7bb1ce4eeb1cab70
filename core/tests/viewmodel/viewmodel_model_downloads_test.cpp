// Model downloads in the view model over a scripted engine: publishing states into the catalogue,
// the projection between reports, the poll of a download job, the recent downloads and the
// library's download actions.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/event_log.hpp"
#include "support/event_wait.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/view_model_fixture.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Figures not passed here keep their defaults, so such a state gives the projection no transfer
// rate to work with.
ModelDownloadState download(QString job, QString ref, JobStatus status, double progress = 0) {
  ModelDownloadState state;
  state.jobID = std::move(job);
  state.modelRef = std::move(ref);
  state.status = status;
  state.progress = progress;
  return state;
}

// Carries the three figures a projection needs: bytes so far, total and speed. Job and reference
// are fixed, so a test that needs another job overwrites them afterwards.
ModelDownloadState transfer(qint64 downloaded, qint64 total, double speed, double progress = 0) {
  ModelDownloadState state = download("job_1", "ref-a", JobStatus::processing, progress);
  state.downloadedBytes = downloaded;
  state.totalBytes = total;
  state.speedBytesPerSecond = speed;
  return state;
}

// The reference is moved into the variant first and read from there afterwards, since the
// parameter is spent by then. The local path is set on purpose: it disappears when the variant
// receives a download state, which shows which variants were rebuilt.
ModelVariant downloadVariant(QString ref, std::optional<ModelDownloadState> state = std::nullopt) {
  ModelVariant v;
  v.modelRef = std::move(ref);
  v.displayName = QStringLiteral("Variant ") + v.modelRef;
  v.status = ModelStatus::notDownloaded;
  v.download = std::move(state);
  v.localPath = QStringLiteral("/cache/") + v.modelRef;
  return v;
}

// The first variant becomes the active one, and a model without variants gets no active variant at
// all. Family and runtime are filled in so that a rebuild which loses them is noticed.
TTSModelOption speechModel(QString id, QList<ModelVariant> variants) {
  TTSModelOption m;
  m.id = std::move(id);
  m.displayName = QStringLiteral("Model ") + m.id;
  m.variants = std::move(variants);
  if (!m.variants.isEmpty()) m.activeVariant = m.variants.first().modelRef;
  m.sharedModelFamily = QStringLiteral("family");
  RuntimeManagementDescriptor runtime;
  runtime.capabilityID = QStringLiteral("cap");
  m.runtimeManagement = runtime;
  return m;
}

// Leaving the state out gives a job without a download record, for which the poll has to build a
// state from the job's status and progress.
JobResponse downloadJob(QString id, JobStatus status, double progress = 0,
                        std::optional<ModelDownloadState> state = std::nullopt) {
  JobResponse job;
  job.id = std::move(id);
  job.task = QStringLiteral("models.download");
  job.status = status;
  job.progress = progress;
  job.download = std::move(state);
  return job;
}

class ModelDownloadsTest : public test::FakeSidecarViewModelTest {
 protected:
  AppViewModel& vm() { return *model_; }
  const SidecarDisplayState& state() { return model_->state(); }

  // Goes through the engine's catalogue and a real refresh, so downloads in the catalogue are
  // reconciled as well. The scripted catalogue stays in force for later refreshes, including those
  // a download action triggers, until a test scripts another. A failed assertion here leaves only
  // this helper, not the calling test.
  void seed(QList<TTSModelOption> models) {
    ModelCatalog catalog;
    catalog.speechModels = std::move(models);
    sidecar_->catalogScript.always(catalog);
    ASSERT_TRUE(test::runTask(vm().refreshModels(true, false)));
  }
  // Reads the state as the library presents it, so it returns projected figures once a projection
  // pass has run, and nothing when the reference has no download.
  std::optional<ModelDownloadState> shown(const QString& ref) {
    return vm().libraryDownloadState(ref);
  }

  // Tests read events back by name. Their values are text, so a progress of 40 is compared as
  // "40.0".
  test::EventLog events_;
};

TEST_F(ModelDownloadsTest, ReplacingAStateRebuildsOnlyOptionsThatNameTheReference) {
  TTSModelOption named = speechModel("a", {downloadVariant("ref-a"), downloadVariant("ref-b")});
  TTSModelOption activeOnly = speechModel("c", {downloadVariant("ref-c")});
  // The active variant names ref-a although the only listed variant is ref-c. Such an option must
  // stay exactly as it was.
  activeOnly.activeVariant = QStringLiteral("ref-a");
  seed({named, activeOnly});

  // Connected after seeding, so the publications of the refresh are not counted.
  int published = 0;
  QObject::connect(&vm(), &AppViewModel::stateChanged, [&published] { ++published; });
  const ModelDownloadState running = download("job_1", "ref-a", JobStatus::queued);
  vm().replaceDownloadState("ref-a", running);
  ASSERT_EQ(published, 1);
  // A reference into the current state, so it must be used before the next replacement publishes a
  // new one.
  const TTSModelOption& rebuilt = state().models.at(0);
  EXPECT_EQ(rebuilt.download, running) << "its active variant is the reference";
  EXPECT_EQ(rebuilt.variants.at(0).download, running);
  // Only the variant that took the state loses its local path; its neighbour in the same option
  // keeps its own.
  EXPECT_FALSE(rebuilt.variants.at(0).localPath);
  EXPECT_EQ(rebuilt.variants.at(1).localPath, QStringLiteral("/cache/ref-b"));
  EXPECT_EQ(rebuilt.runtimeManagement, named.runtimeManagement) << "the runtime stays";
  EXPECT_EQ(rebuilt.sharedModelFamily, QStringLiteral("family"));
  EXPECT_EQ(state().models.at(1), activeOnly) << "an active variant alone is not a mention";

  // An equal state is recognised and dropped, which spares the listeners of stateChanged needless
  // work.
  vm().replaceDownloadState("ref-a", running);
  EXPECT_EQ(published, 1) << "the same state twice publishes nothing";
}

TEST_F(ModelDownloadsTest, AStateReachesTheOptionsThatNameTheReferenceAfterTheCatalogueMoves) {
  seed({speechModel("a", {downloadVariant("ref-a")}),
        speechModel("b", {downloadVariant("ref-b"), downloadVariant("ref-c")})});
  const ModelDownloadState first = download("job_1", "ref-b", JobStatus::queued);
  vm().replaceDownloadState("ref-b", first);
  // ref-b sits at option 1, variant 0 here. After the next refresh that position belongs to ref-c,
  // and ref-b is at option 2, variant 1.
  ASSERT_EQ(state().models.at(1).variants.at(0).download, first);

  // The options move, one reference changes owner and another is new.
  seed({speechModel("d", {downloadVariant("ref-d")}), speechModel("b", {downloadVariant("ref-c")}),
        speechModel("a", {downloadVariant("ref-a"), downloadVariant("ref-b")})});
  const ModelDownloadState second = download("job_2", "ref-b", JobStatus::queued);
  vm().replaceDownloadState("ref-b", second);
  EXPECT_EQ(state().models.at(2).variants.at(1).download, second);
  // A position remembered from the earlier catalogue would have put the state on this variant, so
  // where a reference lives has to be worked out anew after a refresh.
  EXPECT_FALSE(state().models.at(1).variants.at(0).download) << "no longer names the reference";
  const ModelDownloadState added = download("job_3", "ref-d", JobStatus::queued);
  vm().replaceDownloadState("ref-d", added);
  EXPECT_EQ(state().models.at(0).variants.at(0).download, added);
  EXPECT_EQ(state().models.at(0).download, added) << "its active variant is the reference";
  EXPECT_EQ(state().models.at(2).variants.at(1).download, second) << "other states stay";
}

TEST_F(ModelDownloadsTest, ProjectionAdvancesFromTheReportAndSaturates) {
  seed({speechModel("a", {downloadVariant("ref-a")})});
  // With automatic advance off, time moves only through advance(), so the projected figures are
  // exact.
  clock_.setAutoAdvance(false);
  struct Case {
    const char* name;
    ModelDownloadState report;
    std::chrono::milliseconds after;
    std::optional<qint64> bytes;  // none: nothing projected
    double progress;
    double eta;
  };
  const double huge = std::numeric_limits<double>::max();
  // The bytes grow by speed times elapsed time: 100'000 a second for 0.5 s gives 50'000, which is
  // 5 % of the total and leaves 950'000 bytes or 9.5 s. The shown progress is the larger of this
  // and the reported one, held at 99.4 so that a projection never looks finished. In the third
  // case 900'000 plus 500'000 would pass the total and is cut to it.
  const QList<Case> cases = {
      {"half a second", transfer(0, 1'000'000, 100'000), 500ms, 50'000, 5.0, 9.5},
      {"own progress larger", transfer(0, 1'000'000, 100'000, 30), 500ms, 50'000, 30, 9.5},
      {"capped at the total", transfer(900'000, 1'000'000, 100'000), 5000ms, 1'000'000, 99.4, 0},
      {"reported 99.9", transfer(10, 1'000'000, 100'000, 99.9), 500ms, 50'010, 99.4, 9.4999},
      {"speed beyond any range", transfer(1, std::numeric_limits<qint64>::max(), huge), 1000ms,
       std::numeric_limits<qint64>::max(), 99.4, 0},
      {"less than a byte", transfer(0, 1'000'000, 1), 500ms, std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The report is published first and sampled second, because a pass projects onto the download
    // the library already shows.
    vm().replaceDownloadState("ref-a", c.report);
    vm().updateModelDownloadDisplaySample(c.report);
    EXPECT_TRUE(vm().isModelDownloadDisplayTickerRunning());
    clock_.advance(c.after);
    // The pass is called directly, so the result depends on the elapsed time and not on when a
    // timer event is delivered.
    vm().applyInterpolatedModelDownloadDisplayStates();
    const std::optional<ModelDownloadState> projected = shown("ref-a");
    ASSERT_TRUE(projected);
    // At one byte a second, half a second yields half a byte. No whole byte was gained, so the
    // report must stand unchanged in every field.
    if (!c.bytes) {
      EXPECT_EQ(*projected, c.report);
      continue;
    }
    EXPECT_EQ(projected->downloadedBytes, c.bytes);
    EXPECT_DOUBLE_EQ(projected->progress, c.progress);
    // An absent remaining time turns into -1 and fails, instead of passing for the expected 0 of a
    // capped transfer.
    EXPECT_NEAR(projected->etaSeconds.value_or(-1), c.eta, 1e-3);
    EXPECT_EQ(projected->status, JobStatus::processing);
  }
  // A paused report removes the last sample and stops the ticker at once.
  vm().updateModelDownloadDisplaySample(download("job_1", "ref-a", JobStatus::paused));
  EXPECT_FALSE(vm().isModelDownloadDisplayTickerRunning());
}

// A running report without a speed, a total or a byte count removes the sample: the ticker stops
// and the report stays as published. A count of zero bytes is still a transfer.
TEST_F(ModelDownloadsTest, ARunningReportWithoutATransferRateStopsTheProjection) {
  seed({speechModel("a", {downloadVariant("ref-a")})});
  clock_.setAutoAdvance(false);
  // Each case changes one aspect of the same good report, 200'000 of 1'000'000 bytes at 100'000 a
  // second, so a failing case points to the figure responsible.
  const auto with = [](const std::function<void(ModelDownloadState&)>& change) {
    ModelDownloadState report = transfer(200'000, 1'000'000, 100'000, 20);
    change(report);
    return report;
  };
  const struct {
    const char* name;
    ModelDownloadState report;
    bool projected;
  } cases[] = {
      {"speed 0", with([](ModelDownloadState& r) { r.speedBytesPerSecond = 0; }), false},
      {"speed absent", with([](ModelDownloadState& r) { r.speedBytesPerSecond.reset(); }), false},
      {"speed below 0", with([](ModelDownloadState& r) { r.speedBytesPerSecond = -5; }), false},
      {"total 0", with([](ModelDownloadState& r) { r.totalBytes = 0; }), false},
      {"total absent", with([](ModelDownloadState& r) { r.totalBytes.reset(); }), false},
      {"downloaded absent", with([](ModelDownloadState& r) { r.downloadedBytes.reset(); }), false},
      {"nothing downloaded yet", with([](ModelDownloadState& r) { r.downloadedBytes = 0; }), true},
      {"all three absent", with([](ModelDownloadState& r) {
         r.speedBytesPerSecond.reset();
         r.totalBytes.reset();
         r.downloadedBytes.reset();
       }),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A usable report comes first in each case. The ticker is then known to run, and a case that
    // expects it stopped proves that the second report removed the sample.
    vm().applyModelDownloadResponse(transfer(100'000, 1'000'000, 100'000, 10));
    ASSERT_TRUE(vm().isModelDownloadDisplayTickerRunning());
    vm().applyModelDownloadResponse(c.report);
    EXPECT_EQ(shown("ref-a"), c.report) << "published as reported";
    EXPECT_EQ(vm().isModelDownloadDisplayTickerRunning(), c.projected);
    clock_.advance(500ms);
    vm().applyInterpolatedModelDownloadDisplayStates();
    if (c.projected) {
      // The sample starts at the second report's zero bytes: 0 plus 100'000 a second for 0.5 s is
      // 50'000. Going on from the first report would give 150'000.
      EXPECT_EQ(shown("ref-a").value_or(ModelDownloadState{}).downloadedBytes, 50'000);
    } else {
      EXPECT_EQ(shown("ref-a"), c.report) << "nothing projected from the earlier report";
    }
  }
}

// The library entries are rebuilt from the whole catalogue, the interface language included: a
// pass reads them only for a sample that moved by a whole byte.
TEST_F(ModelDownloadsTest, APassOverSamplesThatHaveNotAdvancedLeavesTheLibraryUnread) {
  // The counter is shared because the provider that holds it lives in the fixture's view model,
  // which is destroyed after this test's local variables.
  const auto languageReads = std::make_shared<int>(0);
  AppViewModelEnvironment environment;
  environment.clock = &clock_;
  environment.defaults = &defaults_;
  // Replaces the fixture's view model with one whose language provider counts its calls.
  // Rebuilding the library entries asks for the languages, so the count reveals whether a pass
  // read the library. Clock and defaults remain the fixture's.
  model_ = std::make_unique<AppViewModel>(
      sidecar_,
      AppSelectionPreferences(defaults_,
                              [languageReads] {
                                ++*languageReads;
                                return QStringList{QStringLiteral("en")};
                              }),
      environment);
  seed({speechModel("a", {downloadVariant("ref-a")})});
  clock_.setAutoAdvance(false);
  const struct {
    const char* name;
    ModelDownloadState report;
    std::chrono::milliseconds after;
    std::optional<qint64> bytes;  // none: not advanced
  } cases[] = {
      {"less than a byte", transfer(0, 1'000'000, 1), 500ms, std::nullopt},
      {"no time has passed", transfer(0, 1'000'000, 100'000), 0ms, std::nullopt},
      {"nothing left to fetch", transfer(1'000'000, 1'000'000, 100'000), 500ms, std::nullopt},
      {"a whole byte", transfer(0, 1'000'000, 2), 500ms, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vm().replaceDownloadState("ref-a", c.report);
    // Publishing and sampling may read the library themselves, so the counter is set back to zero
    // after them and before the pass.
    vm().updateModelDownloadDisplaySample(c.report);
    *languageReads = 0;
    clock_.advance(c.after);
    vm().applyInterpolatedModelDownloadDisplayStates();
    if (!c.bytes) {
      EXPECT_EQ(*languageReads, 0);
      EXPECT_EQ(shown("ref-a"), c.report);
      continue;
    }
    EXPECT_GT(*languageReads, 0) << "an advanced sample is checked against the library";
    EXPECT_EQ(shown("ref-a").value_or(ModelDownloadState{}).downloadedBytes, c.bytes);
  }
}

// One ticker projects every running download, 120 ms after it starts and every 120 ms on; it
// stops with the last running download and starts again with the next.
TEST_F(ModelDownloadsTest, TheTickerProjectsEveryRunningDownloadEvery120Milliseconds) {
  seed(
      {speechModel("a", {downloadVariant("ref-a")}), speechModel("b", {downloadVariant("ref-b")})});
  // The clock stands still while both reports are applied, so the two samples start at the same
  // moment and one tick moves both.
  clock_.setAutoAdvance(false);
  const ModelDownloadState a = transfer(0, 1'000'000, 100'000);
  ModelDownloadState b = transfer(1000, 1'000'000, 50'000);
  b.jobID = QStringLiteral("job_2");
  b.modelRef = QStringLiteral("ref-b");
  vm().applyModelDownloadResponse(a);
  vm().applyModelDownloadResponse(b);
  // An absent count becomes -1, which cannot be mistaken for the zero bytes one download starts
  // with.
  const auto bytes = [this](const char* ref) {
    return shown(ref).value_or(ModelDownloadState{}).downloadedBytes.value_or(-1);
  };
  const struct {
    std::chrono::milliseconds advance;
    qint64 a, b;
  } steps[] = {
      {119ms, 0, 1000},
      {1ms, 12'000, 7000},
      {120ms, 24'000, 13'000},
      {120ms, 36'000, 19'000},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.a);
    const qint64 before = bytes("ref-a");
    clock_.advance(step.advance);
    // Waiting makes sense only where a change is expected. In the first step the values match from
    // the start, so a wait would end at once and prove nothing.
    if (step.a != before) {
      test::spinUntil([&] { return bytes("ref-a") == step.a && bytes("ref-b") == step.b; });
    }
    // Delivers whatever is still pending, so a tick that came too early or once too often shows up
    // in the checks that follow.
    test::drainEvents();
    EXPECT_EQ(bytes("ref-a"), step.a);
    EXPECT_EQ(bytes("ref-b"), step.b);
  }

  // A paused download is no longer projected; the other one goes on.
  ModelDownloadState paused = a;
  paused.status = JobStatus::paused;
  vm().applyModelDownloadResponse(paused);
  EXPECT_TRUE(vm().isModelDownloadDisplayTickerRunning());
  clock_.advance(120ms);
  // ref-b has now run for 480 ms in all: 1000 plus 24'000 bytes.
  EXPECT_TRUE(test::spinUntil([&] { return bytes("ref-b") == 25'000; }));
  EXPECT_EQ(shown("ref-a"), paused);

  ModelDownloadState failed = b;
  failed.status = JobStatus::failed;
  vm().applyModelDownloadResponse(failed);
  EXPECT_FALSE(vm().isModelDownloadDisplayTickerRunning());
  // Another full interval passes after the stop, so a tick left over would overwrite the failed
  // state.
  clock_.advance(120ms);
  test::drainEvents();
  EXPECT_EQ(shown("ref-b"), failed);

  // The resumed report starts a new sample from its own count and time, so one interval gives
  // 50'000 plus 12'000 bytes. The time spent paused adds nothing.
  ModelDownloadState resumed = a;
  resumed.downloadedBytes = 50'000;
  vm().applyModelDownloadResponse(resumed);
  EXPECT_TRUE(vm().isModelDownloadDisplayTickerRunning());
  clock_.advance(120ms);
  EXPECT_TRUE(test::spinUntil([&] { return bytes("ref-a") == 62'000; }));
}

TEST_F(ModelDownloadsTest, APollWithoutDownloadRecordsSynthesizesStates) {
  seed({speechModel("a", {downloadVariant("ref-a")})});
  // None of the four jobs carries a download record. The third falls back from 40 to 20, which a
  // poll must survive, and the completed job ends it after exactly four requests.
  sidecar_->jobStatusScript.pushValue(downloadJob("job_1", JobStatus::queued, 0));
  sidecar_->jobStatusScript.pushValue(downloadJob("job_1", JobStatus::processing, 40));
  sidecar_->jobStatusScript.pushValue(downloadJob("job_1", JobStatus::processing, 20));
  sidecar_->jobStatusScript.pushValue(downloadJob("job_1", JobStatus::completed, 100));
  test::runTask(vm().pollModelDownload("job_1", "ref-a"));

  EXPECT_EQ(sidecar_->jobStatusRequests.size(), 4);
  EXPECT_FALSE(shown("ref-a")) << "a completed download clears the download fields";
  // The library no longer shows the download, so the history is where its end can still be seen.
  // The record's name joins the model's and the variant's display names.
  ASSERT_EQ(state().recentModelDownloads.size(), 1);
  const ModelDownloadHistoryEntry& recent = state().recentModelDownloads.first();
  EXPECT_EQ(recent.status, JobStatus::completed);
  EXPECT_EQ(recent.progress, 100);
  EXPECT_EQ(recent.displayName, QStringLiteral("Model a Variant ref-a"));
  EXPECT_EQ(recent.completedAt, clock_.wallNow());
  const auto synthesized = events_.named("model_download.poll_synthesized");
  // The entry at index 1 is read below, so at least two must exist. It belongs to the second poll,
  // the first one with a progress above zero.
  ASSERT_GE(synthesized.size(), 2u);
  EXPECT_EQ(synthesized.at(1).value("current_file"), QStringLiteral("Shared runtime"));
  EXPECT_EQ(synthesized.at(1).value("progress"), QStringLiteral("40.0"));
  EXPECT_EQ(events_.named("model_download.completed").size(), 1u);
}

// A synthesized state keeps the larger of the job's progress and the last state's, whether that
// came from the library or from the poll before.
TEST_F(ModelDownloadsTest, ASynthesizedStateNeverFallsBelowTheLastState) {
  const std::runtime_error broken("broken");
  const struct {
    const char* name;
    std::optional<double> library;
    QList<double> polls;
    double shown;
  } cases[] = {
      {"below the library's state", 40, {20}, 40},
      {"below the poll before", std::nullopt, {40, 20}, 40},
      {"above the library's state", 40, {60}, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ModelDownloadState> library;
    // The state belongs to the job that is polled. Where a case has none, the refresh below clears
    // what the previous case left, so its 40 cannot be taken for this case's own result.
    if (c.library) library = download("job_1", "ref-a", JobStatus::processing, *c.library);
    seed({speechModel("a", {downloadVariant("ref-a", library)})});
    for (double progress : c.polls) {
      sidecar_->jobStatusScript.pushValue(downloadJob("job_1", JobStatus::processing, progress));
    }
    // Five failed requests in a row are tolerated and the sixth ends the poll. Ending it this way
    // leaves the last synthesized state in the library; a completed job would have cleared it.
    for (int i = 0; i < 6; ++i) sidecar_->jobStatusScript.pushFailure(broken);
    EXPECT_THROW(test::runTask(vm().pollModelDownload("job_1", "ref-a")), std::runtime_error);
    ASSERT_TRUE(shown("ref-a"));
    EXPECT_EQ(shown("ref-a")->progress, c.shown);
  }
}

// A job that ends without a download record publishes a state of its own: a cancelled one keeps
// the last state's progress, byte counts and files, a failed one none of them.
TEST_F(ModelDownloadsTest, AnEndedJobWithoutADownloadKeepsTheLastFiguresOnlyWhenCancelled) {
  const struct {
    const char* name;
    JobStatus status;
    double progress;
    std::optional<qint64> downloaded, total;
    std::optional<QString> localPath;
    QString code;
  } cases[] = {
      {"cancelled", JobStatus::canceled, 30, 300, 1000, "/partial", "model_download_canceled"},
      {"failed", JobStatus::failed, 0, std::nullopt, std::nullopt, std::nullopt,
       "model_download_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every figure is set, so it is visible which ones the ended state takes over and which it
    // drops.
    ModelDownloadState running = download("job_1", "ref-a", JobStatus::paused, 30);
    running.downloadedBytes = 300;
    running.totalBytes = 1000;
    running.speedBytesPerSecond = 100;
    running.etaSeconds = 7;
    running.currentFile = QStringLiteral("weights.bin");
    running.localPath = QStringLiteral("/partial");
    seed({speechModel("a", {downloadVariant("ref-a", running)})});
    sidecar_->jobStatusScript.pushValue(downloadJob("job_1", c.status));
    // The error reaches the caller, yet the final state has been published by then, so both have
    // to be checked.
    EXPECT_THROW(test::runTask(vm().pollModelDownload("job_1", "ref-a")), SidecarUserError);
    // The expectation is built afresh, with speed, remaining time and current file at their
    // defaults. As whole states are compared, the old speed of 100 and "weights.bin" must be gone
    // even after a cancellation.
    ModelDownloadState expected = download("job_1", "ref-a", c.status, c.progress);
    expected.downloadedBytes = c.downloaded;
    expected.totalBytes = c.total;
    expected.localPath = c.localPath;
    expected.errorCode = c.code;
    EXPECT_EQ(shown("ref-a"), expected);
    ASSERT_FALSE(state().recentModelDownloads.isEmpty());
    // The history record has to carry the same figures as the published state: 30 % and 300 bytes
    // when cancelled, none when failed.
    const ModelDownloadHistoryEntry& recent = state().recentModelDownloads.first();
    EXPECT_EQ(recent.progress, c.progress);
    EXPECT_EQ(recent.downloadedBytes, c.downloaded);
    EXPECT_EQ(recent.localPath, c.localPath);
  }
}

// Polls come 200 ms apart, 400 ms after a paused state.
TEST_F(ModelDownloadsTest, APausedStateWaitsTwiceAsLongForTheNextPoll) {
  seed({speechModel("a", {downloadVariant("ref-a")})});
  const struct {
    const char* name;
    QList<JobStatus> statuses;
    std::chrono::milliseconds slept;
  } cases[] = {
      {"running throughout", {JobStatus::processing, JobStatus::processing}, 600ms},
      {"one paused state", {JobStatus::processing, JobStatus::paused}, 800ms},
      {"two paused states", {JobStatus::paused, JobStatus::paused}, 1000ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (JobStatus status : c.statuses) {
      sidecar_->jobStatusScript.pushValue(downloadJob("job_1", status, 10));
    }
    sidecar_->jobStatusScript.pushValue(downloadJob("job_1", JobStatus::completed, 100));
    // The clock adds up its sleeps over all cases, so only the difference belongs to this one.
    const auto before = clock_.totalSlept();
    test::runTask(vm().pollModelDownload("job_1", "ref-a"));
    EXPECT_EQ(clock_.totalSlept() - before, c.slept);
  }
}

// A poll is logged at a new status or file, else only when its whole percentage moved by one
// or more into another band of ten.
TEST_F(ModelDownloadsTest, PollsAreLoggedWhenTheProgressEntersAnotherBand) {
  seed({speechModel("a", {downloadVariant("ref-a")})});
  // 12.3 is logged as the first report of its status. 12.4 is still 12 as a whole number, and 19.6
  // counts as 19, in the same band; rounding it to 20 would have logged it. 20.4 enters the
  // twenties. No report changes the current file, so the progress alone decides.
  for (double progress : {12.3, 12.4, 19.6, 20.4}) {
    sidecar_->jobStatusScript.pushValue(
        downloadJob("job_1", JobStatus::processing, progress, transfer(10, 1000, 100, progress)));
  }
  sidecar_->jobStatusScript.pushValue(downloadJob("job_1", JobStatus::completed, 100));
  test::runTask(vm().pollModelDownload("job_1", "ref-a"));
  QStringList logged;
  for (const auto& metadata : events_.named("model_download.poll")) {
    // The closing poll is logged because its status is new, so it is left out of the comparison.
    if (metadata.value("status") == QStringLiteral("processing")) {
      logged.append(metadata.value("progress"));
    }
  }
  EXPECT_EQ(logged, (QStringList{"12.3", "20.4"}));
}

TEST_F(ModelDownloadsTest, TerminalJobsEndThePollWithTheirErrors) {
  struct Case {
    const char* name;
    JobStatus status;
    std::optional<JobErrorResponse> error;
    // The thrown code and the published one are kept apart because they can differ: a cancelled
    // job throws the cancel code even when it carries an error of its own, while the history
    // records that error's code.
    QString code, message, suggestion, publishedCode;
  };
  JobErrorResponse noSuggestion;
  noSuggestion.code = QStringLiteral("disk_full");
  noSuggestion.message = QStringLiteral("The disk is full.");
  const QList<Case> cases = {
      {"failed without error", JobStatus::failed, std::nullopt, "model_download_failed",
       "Ondara could not finish downloading the selected model.",
       "Retry the download, then inspect vezuv evezir logs if it still fails.",
       "model_download_failed"},
      {"failed without suggestion", JobStatus::failed, noSuggestion, "disk_full",
       "The disk is full.", "Retry the download, then inspect vezuv evezir logs if it still fails.",
       "disk_full"},
      {"canceled with an error", JobStatus::canceled, noSuggestion, "model_download_canceled",
       "The disk is full.", "Start the download again when you are ready.", "disk_full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobResponse job = downloadJob("job_1", c.status);
    job.error = c.error;
    sidecar_->jobStatusScript.pushValue(job);
    try {
      // The catalogue holds nothing under this reference, so the record falls back to the
      // reference as its name and to speech as its task.
      test::runTask(vm().pollModelDownload("job_1", "ref-x"));
      // A poll that returned normally would skip the catch block and its checks unnoticed, so that
      // path has to fail explicitly.
      ADD_FAILURE() << "the poll returned";
    } catch (const SidecarUserError& error) {
      EXPECT_EQ(error.code, c.code);
      EXPECT_EQ(error.message, c.message);
      EXPECT_EQ(error.suggestion, c.suggestion);
    }
    ASSERT_FALSE(state().recentModelDownloads.isEmpty());
    const ModelDownloadHistoryEntry& recent = state().recentModelDownloads.first();
    EXPECT_EQ(recent.errorCode, c.publishedCode);
    EXPECT_EQ(recent.displayName, QStringLiteral("ref-x")) << "no library entry knows it";
    EXPECT_EQ(recent.task, ModelLibraryTask::speech);
  }
}

// A cancel while the poll waits for its next request, or while that request is out, ends the
// poll at once: nothing more is requested, applied or published.
TEST_F(ModelDownloadsTest, ACancelDuringTheWaitOrTheRequestEndsThePollAtOnce) {
  seed({speechModel("a", {downloadVariant("ref-a")})});
  clock_.setAutoAdvance(false);
  for (const bool duringRequest : {false, true}) {
    SCOPED_TRACE(duringRequest ? "during the request" : "during the wait");
    // The case cancelled during the wait never takes its scripted answer, which would otherwise
    // still be queued for the next case.
    sidecar_->jobStatusScript.queued.clear();
    // The answer takes an hour of clock time, so the request is certain to be out still when the
    // token is cancelled. The completed job scripted after it would leave visible traces if the
    // poll went on.
    sidecar_->jobStatusScript.pushValue(
        downloadJob("job_1", JobStatus::processing, 10, transfer(100, 1000, 50, 10)), 1h);
    sidecar_->jobStatusScript.always(downloadJob("job_1", JobStatus::completed, 100));
    const qsizetype before = sidecar_->jobStatusRequests.size();
    const CancelToken token;
    bool done = false;
    std::exception_ptr error;
    // The wrapper keeps the outcome for later, since the test has to act while the poll is
    // suspended. Everything is passed as a parameter because the lambda is a temporary: captures
    // would be gone once the coroutine resumes. The two references stay valid as long as the test
    // waits for done before leaving the loop body.
    QCoro::Task<void> running = [](QCoro::Task<void> poll, bool& done,
                                   std::exception_ptr& error) -> QCoro::Task<void> {
      try {
        co_await std::move(poll);
      } catch (...) {
        error = std::current_exception();
      }
      done = true;
    }(vm().pollModelDownload("job_1", "ref-a", token), done, error);
    // The first request goes out after the 200 ms wait. Without this step the poll is still
    // waiting and no request has been made.
    if (duringRequest) clock_.advance(200ms);
    ASSERT_EQ(sidecar_->jobStatusRequests.size() - before, duringRequest ? 1 : 0);
    token.cancel();
    ASSERT_TRUE(test::spinUntil([&] { return done; })) << "the poll waits on";
    EXPECT_THROW(std::rethrow_exception(error), TaskCancelled);
    EXPECT_EQ(sidecar_->jobStatusRequests.size() - before, duringRequest ? 1 : 0);
    EXPECT_EQ(shown("ref-a"), std::nullopt);
    EXPECT_TRUE(events_.named("model_download.poll").empty());
    // Cancelling must reach the engine call itself, not just stop the poll from using its answer.
    // In the first case there is no call to abort.
    EXPECT_EQ(sidecar_->cancelledCalls.count("getJobStatus"), duringRequest ? 1 : 0)
        << "the request is aborted";
  }
}

// A poll ended by failing requests or by its cancellation leaves its last report published and
// projected on, up to the total and 99.4 %.
TEST_F(ModelDownloadsTest, APollEndedByAnErrorLeavesItsProjectionRunning) {
  const std::runtime_error broken("broken");
  const struct {
    const char* name;
    QString job;
    int failuresBefore;  // failed requests before the report
    bool cancelled;      // else six failures after the report end the poll
    int requests;
  } cases[] = {
      {"five failures tolerated, then six", "job_1", 5, false, 12},
      {"cancelled after the report", "job_2", 0, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seed({speechModel("a", {downloadVariant("ref-a")})});
    for (int i = 0; i < c.failuresBefore; ++i) sidecar_->jobStatusScript.pushFailure(broken);
    // 990 bytes remain at 400 a second, so the projection needs about 2.5 s of clock time after
    // the report to reach the total.
    ModelDownloadState report = transfer(10, 1000, 400, 1);
    report.jobID = c.job;
    sidecar_->jobStatusScript.pushValue(downloadJob(c.job, JobStatus::processing, 1, report));
    if (!c.cancelled) {
      for (int i = 0; i < 6; ++i) sidecar_->jobStatusScript.pushFailure(broken);
    }
    const CancelToken token;
    // Cancels as soon as the report is seen in the library, which is the earliest moment after
    // publication. The check of the job ID keeps publications made for another job from triggering
    // it.
    const QMetaObject::Connection cancelling =
        QObject::connect(&vm(), &AppViewModel::stateChanged, [&] {
          const auto published = shown("ref-a");
          if (c.cancelled && published && published->jobID == c.job) token.cancel();
        });
    const qsizetype before = sidecar_->jobStatusRequests.size();
    // The one check covers both endings, as EXPECT_THROW also accepts types derived from the named
    // one.
    EXPECT_THROW(test::runTask(vm().pollModelDownload(c.job, "ref-a", token)), std::runtime_error);
    // The handler refers to this case's token, so it must be disconnected before the loop body
    // ends.
    QObject::disconnect(cancelling);
    EXPECT_EQ(sidecar_->jobStatusRequests.size() - before, c.requests);
    ASSERT_TRUE(vm().isModelDownloadDisplayTickerRunning());
    // The job ID is part of the condition because the previous case ended at 1000 bytes too, and
    // its state must not satisfy the wait.
    ASSERT_TRUE(test::spinUntil([&] {
      const auto projected = shown("ref-a");
      return projected && projected->jobID == c.job && projected->downloadedBytes == 1000;
    })) << "the projection reaches the total";
    const ModelDownloadState projected = *shown("ref-a");
    EXPECT_EQ(projected.status, JobStatus::processing);
    EXPECT_DOUBLE_EQ(projected.progress, 99.4);
    EXPECT_EQ(projected.etaSeconds, 0.0);
  }
}

// A refresh that shows the reference finished, failed or under another job ends the projection
// a stopped poll left running, instead of being overwritten by it.
TEST_F(ModelDownloadsTest, ARefreshNewerThanAStoppedPollEndsItsProjection) {
  const struct {
    const char* name;
    std::optional<ModelDownloadState> refreshed;
  } cases[] = {
      {"no download any more", std::nullopt},
      {"failed", download("job_1", "ref-a", JobStatus::failed)},
      {"another job", download("job_9", "ref-a", JobStatus::processing)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seed({speechModel("a", {downloadVariant("ref-a")})});
    // At one byte a second the remaining 990 bytes take over 16 minutes of clock time, so the
    // projection is far from its total when the refresh arrives.
    ModelDownloadState report = transfer(10, 1000, 1, 1);
    report.jobID = QStringLiteral("job_1");
    sidecar_->jobStatusScript.pushValue(downloadJob("job_1", JobStatus::processing, 1, report));
    const CancelToken token;
    const QMetaObject::Connection cancelling =
        QObject::connect(&vm(), &AppViewModel::stateChanged, [&] {
          const auto published = shown("ref-a");
          if (published && published->jobID == "job_1") token.cancel();
        });
    EXPECT_THROW(test::runTask(vm().pollModelDownload("job_1", "ref-a", token)),
                 std::runtime_error);
    QObject::disconnect(cancelling);
    ASSERT_TRUE(vm().isModelDownloadDisplayTickerRunning());
    // The refresh only replaces the catalogue. The old sample is still held, and a later pass has
    // to notice that the library shows something else.
    seed({speechModel("a", {downloadVariant("ref-a", c.refreshed)})});
    ASSERT_TRUE(test::spinUntil([&] { return !vm().isModelDownloadDisplayTickerRunning(); }))
        << "the projection ends";
    const auto after = shown("ref-a");
    ASSERT_EQ(after.has_value(), c.refreshed.has_value());
    if (after) {
      EXPECT_EQ(after->jobID, c.refreshed->jobID);
      EXPECT_EQ(after->status, c.refreshed->status);
      // The refreshed states report no byte count, so a count found here would have been written
      // by the old projection.
      EXPECT_EQ(after->downloadedBytes, c.refreshed->downloadedBytes);
    }
  }
}

TEST_F(ModelDownloadsTest, RecentDownloadsKeepTwelveOnePerReference) {
  // Thirteen records are one too many. The newest comes first, so the record of ref-0 falls off
  // the end and ref-1 becomes the last.
  for (int i = 0; i < 13; ++i) {
    vm().applyModelDownloadResponse(
        download(QString("job_%1").arg(i), QString("ref-%1").arg(i), JobStatus::failed));
  }
  ASSERT_EQ(state().recentModelDownloads.size(), 12);
  EXPECT_EQ(state().recentModelDownloads.first().modelRef, QStringLiteral("ref-12"));
  EXPECT_EQ(state().recentModelDownloads.last().modelRef, QStringLiteral("ref-1"));
  // ref-5 is already in the list, so its old record is replaced rather than joined by a second.
  // The new one moves to the front, and the list stays at twelve without losing another reference.
  vm().applyModelDownloadResponse(download("job_again", "ref-5", JobStatus::canceled));
  ASSERT_EQ(state().recentModelDownloads.size(), 12);
  EXPECT_EQ(state().recentModelDownloads.first().id, QStringLiteral("job_again"));
  EXPECT_EQ(
      std::count_if(state().recentModelDownloads.cbegin(), state().recentModelDownloads.cend(),
                    [](const auto& e) { return e.modelRef == "ref-5"; }),
      1);
}

// Reconciliation reads the variants' downloads only, the first entry of a shared reference winning.
TEST_F(ModelDownloadsTest, ReconciliationKeepsTheFirstEntryOfASharedReference) {
  TTSModelOption ownDownload = speechModel("c", {downloadVariant("own")});
  ownDownload.modelRef = QStringLiteral("own");
  // The failure is set on the option itself and not on its variant, so no record may come from it.
  // With the shared reference recorded once, a single record remains.
  ownDownload.download = download("job_c", "own", JobStatus::failed);
  seed({speechModel("a",
                    {downloadVariant("shared", download("job_a", "shared", JobStatus::failed))}),
        speechModel("b",
                    {downloadVariant("shared", download("job_b", "shared", JobStatus::failed))}),
        ownDownload});
  ASSERT_EQ(state().recentModelDownloads.size(), 1);
  EXPECT_EQ(state().recentModelDownloads.first().id, QStringLiteral("job_a"));
}

TEST_F(ModelDownloadsTest, DownloadChoosesAReferenceOrRefuses) {
  // Without variants there is neither an active variant nor any reference to choose, so the
  // download is refused before a job is submitted.
  TTSModelOption bare = speechModel("bare", {});
  seed({bare});
  test::runTask(vm().downloadLibraryModel(vm().modelLibraryEntries().first(), std::nullopt));
  EXPECT_EQ(state().errorCode, QStringLiteral("model_variant_unavailable"));
  EXPECT_EQ(state().suggestion,
            QStringLiteral("Choose a listed variant in Model Library and try again."));
  EXPECT_EQ(sidecar_->callCount("submitModelDownloadJob"), 0);

  seed({speechModel("a", {downloadVariant("ref-a")})});
  // The submitted job is cancelled at its first poll, which ends the action quickly and also shows
  // that the poll's error reaches the state.
  sidecar_->submitModelDownloadScript.pushValue(downloadJob("job_1", JobStatus::queued));
  sidecar_->jobStatusScript.pushValue(downloadJob("job_1", JobStatus::canceled));
  // Read after seeding, since that refreshes too. The action must then refresh exactly once, even
  // though the download did not succeed.
  const int refreshes = sidecar_->callCount("fetchAllModels");
  test::runTask(vm().downloadLibraryModel(vm().modelLibraryEntries().first(), std::nullopt));
  EXPECT_EQ(sidecar_->callCount("submitModelDownloadJob"), 1);
  EXPECT_EQ(state().errorCode, QStringLiteral("model_download_canceled"));
  EXPECT_EQ(sidecar_->callCount("fetchAllModels"), refreshes + 1);
  ASSERT_FALSE(events_.named("model_download.submit").empty());
  EXPECT_EQ(events_.named("model_download.submit").front().value("model_ref"), "ref-a");
}

TEST_F(ModelDownloadsTest, AStaleJobIsRetriedOnceWithTheRefreshedState) {
  const SidecarUserError stale(QStringLiteral("job_not_found"), QStringLiteral("Gone."),
                               std::nullopt, std::nullopt);
  struct Case {
    const char* name;
    std::optional<ModelDownloadState> refreshed;
    QStringList jobIDs;
    std::optional<QString> code;
  };
  const QList<Case> cases = {
      {"processing after refresh",
       download("job_new", "ref-a", JobStatus::processing),
       {"job_old", "job_new"},
       std::nullopt},
      {"paused after refresh",
       download("job_new", "ref-a", JobStatus::paused),
       {"job_old"},
       std::nullopt},
      {"gone after refresh", std::nullopt, {"job_old"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sidecar_->downloadActionJobIDs.clear();
    seed({speechModel(
        "a", {downloadVariant("ref-a", download("job_old", "ref-a", JobStatus::processing))})});
    // Replaces the seeded catalogue without refreshing, so the view model still believes in
    // job_old. It learns of the newer state only through the refresh that the stale answer causes.
    sidecar_->catalogScript.always(
        ModelCatalog{{speechModel("a", {downloadVariant("ref-a", c.refreshed)})}, {}, {}});
    // Only the first pause fails; a second one would succeed. The list of job IDs therefore shows
    // whether a retry took place.
    sidecar_->pauseModelDownloadScript.pushFailure(stale);
    sidecar_->pauseModelDownloadScript.always(download("job_new", "ref-a", JobStatus::paused));
    // The caller passes job_screen, but the first request goes to job_old: the state the library
    // holds takes precedence over the one handed in.
    test::runTask(
        vm().pauseLibraryModelDownload(download("job_screen", "ref-a", JobStatus::processing)));
    // A retry is made only while the refreshed download is processing. If it is paused already,
    // the goal is reached, and if it is gone, there is nothing left to pause. In none of these
    // cases does the stale answer show up as an error.
    EXPECT_EQ(sidecar_->downloadActionJobIDs, c.jobIDs);
    EXPECT_EQ(state().errorCode, c.code);
  }
  // Cancel does not take "download_not_pausable" for a stale job.
  sidecar_->downloadActionJobIDs.clear();
  sidecar_->cancelModelDownloadScript.pushFailure(SidecarUserError(
      QStringLiteral("download_not_pausable"), QStringLiteral("No."), std::nullopt, std::nullopt));
  // The catalogue does not know ref-z, so the job ID handed in is used. It appears once in the
  // list, which shows that the cancel was not retried.
  test::runTask(vm().cancelLibraryModelDownload(download("job_x", "ref-z", JobStatus::queued)));
  EXPECT_EQ(state().errorCode, QStringLiteral("download_not_pausable"));
  EXPECT_EQ(sidecar_->downloadActionJobIDs, QStringList{"job_x"});
}

TEST_F(ModelDownloadsTest, AResumeEndsWithTheDownloadAndLeavesItsEndPublished) {
  seed({speechModel("a",
                    {downloadVariant("ref-a", download("job_1", "ref-a", JobStatus::paused))})});
  // The answer describes a running transfer. Applied after the poll had ended, it would show the
  // download again and restart the ticker, which the checks below rule out.
  ModelDownloadState resumed = transfer(10, 1000, 100);
  sidecar_->resumeModelDownloadScript.pushValue(resumed);
  sidecar_->jobStatusScript.pushValue(downloadJob(
      "job_1", JobStatus::completed, 100, download("job_1", "ref-a", JobStatus::completed, 100)));
  // Has to follow seeding, which scripted the paused download for every refresh. The refresh after
  // the resume would otherwise bring that state back.
  sidecar_->catalogScript.always(
      ModelCatalog{{speechModel("a", {downloadVariant("ref-a")})}, {}, {}});
  test::runTask(vm().resumeLibraryModelDownload(download("job_1", "ref-a", JobStatus::paused)));
  EXPECT_EQ(sidecar_->callCount("getJobStatus"), 1);
  EXPECT_FALSE(shown("ref-a")) << "the resume answer is not applied over the download's end";
  EXPECT_FALSE(vm().isModelDownloadDisplayTickerRunning());
  ASSERT_FALSE(state().recentModelDownloads.isEmpty());
  EXPECT_EQ(state().recentModelDownloads.first().status, JobStatus::completed);
}

TEST_F(ModelDownloadsTest, CacheClearsUseTheReferencesTheEngineReports) {
  vm().applyModelDownloadResponse(download("job_1", "echoed", JobStatus::failed));
  ModelDownloadCacheClearResponse cleared;
  cleared.modelRef = QStringLiteral("echoed");
  sidecar_->modelCacheClearScript.pushValue(cleared);
  // The request names "sent" while the engine answers with "echoed", the reference of the only
  // record. The record disappears only if the answer's reference is used.
  test::runTask(vm().clearLibraryModelCache("sent"));
  EXPECT_TRUE(state().recentModelDownloads.isEmpty());

  const int refreshes = sidecar_->callCount("fetchAllModels");
  // An answer left at its defaults clears nothing, yet the catalogue must still be fetched once
  // more.
  sidecar_->completedDownloadsClearScript.pushValue({});
  test::runTask(vm().clearCompletedModelDownloads());
  EXPECT_EQ(sidecar_->callCount("fetchAllModels"), refreshes + 1);
}

}  // namespace
}  // namespace ondara::core
