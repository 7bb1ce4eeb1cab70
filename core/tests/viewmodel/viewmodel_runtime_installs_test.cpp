// Runtime installs in the view model over a scripted engine: the job index, the guards of an
// install, one install per capability at a time, and the overlay's snapshots.
#include <gtest/gtest.h>

#include <memory>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/view_model_fixture.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Runs the view model's runtime installs against a fake engine and a test clock. Each test queues
// the engine's answers on scripts, runs the view model's task to its end, then reads back the
// published state, the in-flight answer, the stored jobs and the progress snapshots. The two
// helpers build the job records the engine returns and the descriptors an install is asked for
// with, and a job and a descriptor meet through their capability ID. Where a test turns off the
// clock's automatic advance, the task stops at its next wait and the test can look at the state in
// between.
JobResponse installJob(QString id, std::optional<QString> capability, JobStatus status,
                       std::optional<double> updatedAt = std::nullopt) {
  JobResponse job;
  job.id = std::move(id);
  job.task = QStringLiteral("runtime.install");
  job.status = status;
  job.updatedAt = updatedAt;
  // Without a capability the whole result stays unset, not just the ID inside it, so the index has
  // to cope with a job that has no result at all.
  if (capability) {
    job.result = JobResultResponse{};
    job.result->capabilityID = capability;
  }
  return job;
}

// The defaults describe a runtime that passes every install guard, so a test names a scope or
// policy only when it wants a refusal.
RuntimeManagementDescriptor descriptor(
    QString capability,
    RuntimeCapabilityInstallScope scope = RuntimeCapabilityInstallScope::managedData,
    RuntimeCapabilityDownloadPolicy policy = RuntimeCapabilityDownloadPolicy::bundledOnly) {
  RuntimeManagementDescriptor runtime;
  runtime.capabilityID = std::move(capability);
  // Read back from the member because the parameter has been moved from by now. Title and
  // capability being equal is what lets a test expect the snapshot title "cap".
  runtime.title = runtime.capabilityID;
  runtime.installScope = scope;
  runtime.downloadPolicy = policy;
  return runtime;
}

// Both accessors return references into the model. A test that wants another state copies this
// one, edits the copy and hands it to setState.
class RuntimeInstallsTest : public test::FakeSidecarViewModelTest {
 protected:
  AppViewModel& vm() { return *model_; }
  const SidecarDisplayState& state() { return model_->state(); }
};

// Keys are trimmed, so " mlx ", "mlx" and "mlx\n" compete for one entry. Time 20 beats 10 although
// the newer job failed, and an equal time does not replace the job already held, so "later" wins
// over "tie". The blank and the missing capability get no entry, even with the newest time, 30.
TEST(RuntimeInstallIndex, LatestJobPerTrimmedCapability) {
  const QList<JobResponse> jobs = {
      installJob("first", QString(" mlx "), JobStatus::completed, 10),
      installJob("later", QString("mlx"), JobStatus::failed, 20),
      installJob("tie", QString("mlx\n"), JobStatus::failed, 20),
      installJob("blank", QString("  "), JobStatus::completed, 30),
      installJob("none", std::nullopt, JobStatus::completed, 30),
  };
  const QHash<QString, JobResponse> index = latestRuntimeInstallJobsByCapability(jobs);
  ASSERT_EQ(index.size(), 1);
  EXPECT_EQ(index.value("mlx").id, "later");
}

// A paused job still counts as in flight. The install therefore returns before it submits
// anything, and does so quietly, without an error code. Asking without a descriptor or a
// capability gives false and no job.
TEST_F(RuntimeInstallsTest, RefreshIndexesAndPausedJobsBlockANewInstall) {
  sidecar_->runtimeInstallJobsScript.pushValue(
      {installJob("job_paused", QString("cap.paused"), JobStatus::paused, 5)});
  test::runTask(vm().refreshRuntimeInstallJobs(true));
  EXPECT_TRUE(vm().isRuntimeInstallInFlight(descriptor("cap.paused")));
  EXPECT_FALSE(vm().isRuntimeInstallInFlight(std::nullopt));
  EXPECT_FALSE(vm().runtimeInstallJob(std::nullopt));
  EXPECT_EQ(vm().runtimeInstallJob(QString("cap.paused"))->id, "job_paused");

  test::runTask(vm().installRuntimeCapability("cap.paused", descriptor("cap.paused")));
  EXPECT_EQ(sidecar_->callCount("submitRuntimeInstallJob"), 0);
  EXPECT_FALSE(state().errorCode);

  // A failed silenced refresh keeps the code only.
  sidecar_->runtimeInstallJobsScript.pushFailure(std::runtime_error("broken"));
  test::runTask(vm().refreshRuntimeInstallJobs(true));
  // A plain std::runtime_error carries no code of its own, so the refresh supplies one, and the
  // text "broken" is not shown.
  EXPECT_EQ(state().errorCode, QStringLiteral("runtime_install_jobs_failed"));
  EXPECT_FALSE(state().errorMessage);
}

// The guards have an order: a missing descriptor first, then the bundled scope, then the
// manual-only policy. The second case breaks both of the last two rules, and its code and message
// show that the scope is tested first.
TEST_F(RuntimeInstallsTest, GuardsRefuseWhatTheDescriptorDoesNotAllow) {
  struct Case {
    const char* name;
    std::optional<RuntimeManagementDescriptor> runtime;
    QString code;
    QString message;
  };
  const QList<Case> cases = {
      {"undescribed", std::nullopt, "runtime_install_unavailable",
       "Ondara could not resolve this managed runtime install target."},
      {"bundled before manual-only",
       descriptor("cap", RuntimeCapabilityInstallScope::bundled,
                  RuntimeCapabilityDownloadPolicy::manualOnly),
       "runtime_install_unavailable", "This runtime must be provided by the app bundle."},
      {"manual-only",
       descriptor("cap", RuntimeCapabilityInstallScope::managedData,
                  RuntimeCapabilityDownloadPolicy::manualOnly),
       "runtime_install_manual_only", "This runtime is not configured for in-app installation."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's error, so that a guard that published nothing could not pass on a
    // leftover code.
    vm().clearTransientError();
    test::runTask(vm().installRuntimeCapability("cap", c.runtime));
    EXPECT_EQ(state().errorCode, c.code);
    EXPECT_EQ(state().errorMessage, c.message);
    // A refusal must not leave the capability marked as in flight, or every later install of it
    // would be turned away.
    EXPECT_FALSE(vm().isRuntimeInstallInFlight(descriptor("cap")));
  }
  EXPECT_EQ(sidecar_->callCount("submitRuntimeInstallJob"), 0);
}

TEST_F(RuntimeInstallsTest, AnInstallIsFollowedToItsEndAndASecondOneWaits) {
  // With the clock standing still, the submission's 100 ms delay holds the first install in the
  // submitting stage while the second one is tried.
  clock_.setAutoAdvance(false);
  sidecar_->runtimeInstallScript.pushValue(installJob("job_1", QString("cap"), JobStatus::queued),
                                           100ms);
  JobResponse done = installJob("job_1", QString("cap"), JobStatus::completed, 50);
  done.progress = 100;
  sidecar_->jobStatusScript.always(done);
  // The job list returns the same finished record as the status call, so a refresh of the index
  // cannot put an older status back.
  sidecar_->runtimeInstallJobsScript.always({done});

  // The task runs up to its first wait as soon as it is called, which is why the install is
  // already in flight on the next line, before runTask has seen it.
  auto first = vm().installRuntimeCapability("cap", descriptor("cap"));
  EXPECT_TRUE(vm().isRuntimeInstallInFlight(descriptor("cap")));
  // Started while the first is still submitting: it does nothing.
  test::runTask(vm().installRuntimeCapability("cap", descriptor("cap")));
  // Switched on before the step that releases the submission, so the waits that follow it pass
  // without being stepped by hand.
  clock_.setAutoAdvance(true);
  clock_.advance(100ms);
  test::runTask(std::move(first));

  EXPECT_EQ(sidecar_->callCount("submitRuntimeInstallJob"), 1);
  EXPECT_FALSE(vm().isRuntimeInstallInFlight(descriptor("cap")));
  const QList<RuntimeInstallProgressSnapshot> snapshots = vm().runtimeInstallProgressSnapshots();
  ASSERT_EQ(snapshots.size(), 1);
  EXPECT_EQ(snapshots[0].status, JobStatus::completed);
  EXPECT_EQ(snapshots[0].title, "cap");
  // A finished install reloads the models. The test asks for at least one fetch and leaves the
  // exact number open.
  EXPECT_GE(sidecar_->callCount("fetchAllModels"), 1);
}

// While the engine reports progress 0, the stored job shows the wait's estimate: each fresh
// record is stored before the estimate is written over its progress. Each submission is logged
// with its capability and the library model and task it is for ("-" without one).
TEST_F(RuntimeInstallsTest, AnInstallWithoutReportedProgressShowsTheEstimate) {
  QList<RuntimeDiagnosticsLogger::Metadata> submissions;
  // The observer is shared by the whole process and holds a reference to a local list, so it has
  // to be removed before the test returns. That happens ahead of the ASSERT_EQ, which would leave
  // the test early on a failure.
  RuntimeDiagnosticsLogger::setObserver(
      [&submissions](const QString& name, const RuntimeDiagnosticsLogger::Metadata& metadata) {
        if (name == QLatin1String("runtime_install.submit")) submissions.append(metadata);
      });
  clock_.setAutoAdvance(false);
  sidecar_->runtimeInstallScript.always(installJob("job_1", QString("cap"), JobStatus::queued));
  // Queued answers are used up before the one set with always, so two polls report processing
  // without progress and the next one reports completion.
  for (int poll = 0; poll < 2; ++poll) {
    sidecar_->jobStatusScript.pushValue(installJob("job_1", QString("cap"), JobStatus::processing));
  }
  JobResponse done = installJob("job_1", QString("cap"), JobStatus::completed, 50);
  done.progress = 100;
  sidecar_->jobStatusScript.always(done);
  sidecar_->runtimeInstallJobsScript.always({done});
  ModelLibraryEntry entry;
  entry.modelID = QStringLiteral("whisper");
  entry.task = ModelLibraryTask::transcription;
  entry.runtimeManagement = descriptor("cap");
  // Gives -1 unless there is exactly one snapshot, so a missing or an extra row fails the
  // comparison instead of being indexed blindly.
  const auto storedProgress = [&] {
    const auto snapshots = vm().runtimeInstallProgressSnapshots();
    return snapshots.size() == 1 ? snapshots[0].progress : -1.0;
  };

  auto install = vm().installLibraryModelRuntime(entry);
  EXPECT_DOUBLE_EQ(storedProgress(), 0);
  clock_.advance(500ms);
  // The expected values close a tenth of the gap to 95 with each 500 ms step: 0 + 95 / 10 = 9.5,
  // then 9.5 + 85.5 / 10 = 18.05.
  EXPECT_NEAR(storedProgress(), 9.5, 1e-9);
  clock_.advance(500ms);
  EXPECT_NEAR(storedProgress(), 18.05, 1e-9);
  clock_.setAutoAdvance(true);
  clock_.advance(500ms);
  test::runTask(std::move(install));
  // The finished record reports 100 itself, and that replaces the estimate.
  EXPECT_DOUBLE_EQ(storedProgress(), 100);

  // Installs by capability alone, without a library entry, so the log has no model or task to
  // name. The script still answers with the job for "cap", which does not matter here because only
  // the logged submission is compared.
  test::runTask(vm().installRuntimeCapability("cap.bare", descriptor("cap.bare")));
  RuntimeDiagnosticsLogger::setObserver({});
  ASSERT_EQ(submissions.size(), 2);
  EXPECT_EQ(submissions[0].value("capability_id"), "cap");
  EXPECT_EQ(submissions[0].value("model"), "whisper");
  EXPECT_EQ(submissions[0].value("task"), "stt.transcribe");
  EXPECT_EQ(submissions[1].value("capability_id"), "cap.bare");
  EXPECT_EQ(submissions[1].value("model"), "-");
  EXPECT_EQ(submissions[1].value("task"), "-");
}

// The job ends as failed but brings no error of its own, so the view model publishes a general
// code and message. The failed record stays in the index, where its status can still be read.
TEST_F(RuntimeInstallsTest, AJobThatFailsWithoutAnErrorIsPublishedAsJobFailed) {
  sidecar_->runtimeInstallScript.pushValue(installJob("job_f", QString("cap"), JobStatus::queued));
  const JobResponse failed = installJob("job_f", QString("cap"), JobStatus::failed, 9);
  sidecar_->jobStatusScript.always(failed);
  sidecar_->runtimeInstallJobsScript.always({failed});
  test::runTask(vm().installRuntimeCapability("cap", descriptor("cap")));
  EXPECT_EQ(state().errorCode, QStringLiteral("job_failed"));
  EXPECT_EQ(state().errorMessage,
            QStringLiteral("Ondara could not finish installing the required runtime."));
  EXPECT_EQ(vm().runtimeInstallJob(QString("cap"))->status, JobStatus::failed);
}

// Time 20 comes first and the job without a time comes last. The two jobs at 10 are ordered by
// title: a case-sensitive comparison would put "Beta" before "alpha", and so would keeping the
// order in which the engine listed them.
TEST_F(RuntimeInstallsTest, SnapshotsSortNewestFirstThenByTitleIgnoringCase) {
  sidecar_->runtimeInstallJobsScript.pushValue({
      installJob("j_none", QString("zz"), JobStatus::failed),
      installJob("j_B", QString("Beta"), JobStatus::completed, 10),
      installJob("j_a", QString("alpha"), JobStatus::completed, 10),
      installJob("j_new", QString("new"), JobStatus::processing, 20),
  });
  test::runTask(vm().refreshRuntimeInstallJobs(false));
  QStringList order;
  for (const auto& snapshot : vm().runtimeInstallProgressSnapshots()) order.append(snapshot.id);
  EXPECT_EQ(order, (QStringList{"j_new", "j_a", "j_B", "j_none"}));
}

TEST(JobsProgressTaskIDs, FinishedResultsAreNamedByRequestElseByFile) {
  SpeechResult speech(QUrl::fromLocalFile(QStringLiteral("/tmp/a b.wav")), {}, {}, {}, {}, {},
                      ArtifactSnapshot{}, {});
  // The file is named by its decoded local path, with a plain space rather than the %20 of a URL.
  EXPECT_EQ(AppViewModel::completedSpeechProgressTaskID(speech),
            QStringLiteral("completed-speech-/tmp/a b.wav"));
  // Once there is a request ID it takes precedence, although the file is still set.
  speech.requestID = QStringLiteral("req_1");
  EXPECT_EQ(AppViewModel::completedSpeechProgressTaskID(speech),
            QStringLiteral("completed-speech-req_1"));
  TranscriptResult transcript;
  transcript.sourceMediaURL = QUrl::fromLocalFile(QStringLiteral("/media/talk.wav"));
  EXPECT_EQ(AppViewModel::completedTranscriptProgressTaskID(transcript),
            QStringLiteral("completed-transcript-/media/talk.wav"));
}

TEST_F(RuntimeInstallsTest, ClearingCompletedTasksDismissesFinishedRowsEvenWhenTheEngineFails) {
  sidecar_->runtimeInstallJobsScript.pushValue({
      installJob("job_done", QString("done"), JobStatus::completed, 2),
      installJob("job_failed", QString("failed"), JobStatus::failed, 1),
  });
  test::runTask(vm().refreshRuntimeInstallJobs(false));
  SidecarDisplayState start = state();
  SpeechGenerationQueueItem plain;
  plain.id = QStringLiteral("plain");
  plain.status = SpeechGenerationQueueStatus::completed;
  // Copied from the plain item, so that only the ID and the display mode differ and the mode alone
  // decides which of the two is listed.
  SpeechGenerationQueueItem script = plain;
  script.id = QStringLiteral("script");
  script.displayMode = SpeechGenerationQueueDisplayMode::scriptBlocks;
  start.speechGenerationQueue = {plain, script};
  start.lastSpeech = SpeechResult({}, {}, {}, {}, {}, {}, ArtifactSnapshot{}, {});
  start.lastSpeech->requestID = QStringLiteral("req_s");
  vm().setState(start);

  // The plain queue item is left out, the last speech appears under its request ID, and the failed
  // install does not count as completed.
  EXPECT_EQ(vm().completedJobsProgressTaskIDs(),
            (QSet<QString>{"script", "completed-speech-req_s", "job_done"}));
  test::runTask(vm().clearCompletedProgressTasks());
  // The engine's download clear failed (the scripted facade has no engine): published, and
  // the rows are dismissed all the same.
  EXPECT_EQ(state().errorCode, QStringLiteral("model_download_completed_clear_failed"));
  EXPECT_TRUE(vm().isJobsProgressTaskDismissed("script"));
  EXPECT_TRUE(vm().isJobsProgressTaskDismissed("job_done"));
  EXPECT_FALSE(vm().isJobsProgressTaskDismissed("plain"));
  // Clearing also takes the finished install out of the job index, while the failed one stays
  // visible.
  EXPECT_FALSE(vm().runtimeInstallJob(QString("done")));
  EXPECT_TRUE(vm().runtimeInstallJob(QString("failed")));
}

}  // namespace
}  // namespace ondara::core
