// The job wait against scripted job records on the manual clock: the terminal rules, the
// progress estimate, read failures, the limits and the stall test.
#include <gtest/gtest.h>

#include <memory>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/event_wait.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/view_model_fixture.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// The id is the same for each record, so a start record and the scripted reads describe one job.
// updatedAt stays unset, which keeps the stall test out of play unless a test fills it in.
JobResponse job(JobStatus status, double progress = 0,
                std::optional<QString> requestID = std::nullopt) {
  JobResponse value;
  value.id = QStringLiteral("job_1");
  value.status = status;
  value.progress = progress;
  value.requestID = std::move(requestID);
  return value;
}

// A test scripts the answers of getJobStatus, starts a wait from a start record and then looks at
// the result or error, the reported progress and the records passed on. The clock is manual, so
// polling takes no real time.
class JobWaitTest : public test::FakeSidecarViewModelTest {
 protected:
  // Without a code, a wait that gives up on failing reads ends with the read's own error; with
  // one, that error is converted. The callbacks write into the fixture, and their lists keep
  // growing when a test runs several waits.
  JobCompletionWaitOptions options(std::optional<QString> code = std::nullopt) {
    JobCompletionWaitOptions value;
    // Used when a failed job brings no error of its own; the table of terminal records expects
    // this text.
    value.fallbackFailureMessage = QStringLiteral("The speech generation job failed.");
    value.observationFailureCode = std::move(code);
    value.onProgress = [this](double progress) { reports_.append(progress); };
    value.onJobUpdate = [this](const JobResponse& record) { updates_.append(record); };
    return value;
  }

  // The error the wait ends with.
  SidecarUserError failureOf(JobResponse start, JobCompletionWaitOptions waitOptions) {
    try {
      // Only a SidecarUserError is caught. A cancellation leaves this helper as an exception, so
      // it cannot be mistaken for a failure of the job.
      test::runTask(model_->awaitJobCompletion(std::move(start), std::move(waitOptions)));
    } catch (const SidecarUserError& error) {
      return error;
    }
    // ADD_FAILURE marks the test as failed and goes on, which is needed because a fatal assertion
    // cannot be used in a function that returns a value. The empty error below only satisfies the
    // return type.
    ADD_FAILURE() << "the wait did not fail";
    return SidecarUserError({}, {}, std::nullopt, std::nullopt);
  }

  // Starts a wait and records how it ends, for a test that acts while it is suspended.
  struct Following {
    bool done = false;
    // Stays null when the wait returns normally, which endedCancelled counts as not cancelled.
    std::exception_ptr error;
  };
  // The task is taken by value and lives in the coroutine's frame, but into is a reference. The
  // Following must therefore outlive the task returned here, which is why the tests declare it
  // first.
  static QCoro::Task<void> follow(QCoro::Task<JobResponse> wait, Following& into) {
    try {
      co_await std::move(wait);
    } catch (...) {
      // Keeps the exception alive beyond the handler, so its type can be examined later.
      into.error = std::current_exception();
    }
    // Set last, after the error has been stored, so whoever sees done can rely on error.
    into.done = true;
  }
  static bool endedCancelled(const Following& following) {
    // A wait that is still running or that succeeded counts as not cancelled.
    if (!following.done || !following.error) return false;
    try {
      // An exception_ptr does not reveal its type; throwing it again lets the handlers sort a
      // cancellation from other errors.
      std::rethrow_exception(following.error);
    } catch (const TaskCancelled&) {
      return true;
    } catch (...) {
      return false;
    }
  }

  QList<double> reports_;
  QList<JobResponse> updates_;
};

TEST_F(JobWaitTest, CompletedStartReturnsAtOnceWithoutARead) {
  const JobResponse done = job(JobStatus::completed, 100, QStringLiteral("req_1"));
  EXPECT_EQ(test::runTask(model_->awaitJobCompletion(done, options())), done);
  // A start record that is already complete is reported once, as 100, even though nothing was
  // polled.
  EXPECT_EQ(reports_, QList<double>{100});
  EXPECT_EQ(sidecar_->callCount("getJobStatus"), 0);
}

TEST_F(JobWaitTest, TerminalRecordsGiveTheirErrors) {
  JobResponse failedWithError = job(JobStatus::failed);
  failedWithError.error = JobErrorResponse{"boom", "It broke.", std::nullopt};
  JobResponse canceledWithError = job(JobStatus::canceled);
  canceledWithError.error = JobErrorResponse{"stopped", "Stopped.", std::nullopt};
  // The record's own error supplies code and message, such as boom and It broke.; without one the
  // fallbacks apply. A canceled job suggests starting again in both cases, while the failed job
  // with an error gives no suggestion. Paused counts as an end too, reported as job_incomplete.
  const struct {
    const char* name;
    JobResponse record;
    QString code;
    QString message;
    std::optional<QString> suggestion;
  } cases[] = {
      {"failed with error", failedWithError, "boom", "It broke.", std::nullopt},
      {"failed", job(JobStatus::failed), "job_failed", "The speech generation job failed.",
       QStringLiteral("Check vezuv evezir logs.")},
      {"canceled with error", canceledWithError, "stopped", "Stopped.",
       QStringLiteral("Start the task again when you are ready.")},
      {"canceled", job(JobStatus::canceled), "job_canceled", "The Ondara job was canceled.",
       QStringLiteral("Start the task again when you are ready.")},
      {"paused", job(JobStatus::paused), "job_incomplete",
       "The Ondara job did not reach a completed state.",
       QStringLiteral("Refresh the vezuv evezir status, then try again.")},
  };
  for (const auto& c : cases) {
    // Each record is tried as the start record and as the first one read after a processing start;
    // both ways must give the same error.
    for (const bool atStart : {true, false}) {
      sidecar_->jobStatusScript.pushValue(c.record);
      const SidecarUserError error =
          failureOf(atStart ? c.record : job(JobStatus::processing), options());
      EXPECT_EQ(error.code, c.code) << c.name << atStart;
      EXPECT_EQ(error.message, c.message) << c.name;
      EXPECT_EQ(error.suggestion, c.suggestion) << c.name;
      // The scripted record may not have been used when the start record was already terminal.
      // Clearing it keeps it from answering a read in the next pass.
      sidecar_->jobStatusScript.queued.clear();
    }
  }
}

TEST_F(JobWaitTest, EstimateRisesAndTheRequestIDCarriesOver) {
  for (int index = 0; index < 3; ++index) {
    sidecar_->jobStatusScript.pushValue(job(JobStatus::processing));
  }
  // Three records without progress come first, then one with 40, so the wait has to move from
  // estimating to the reported value.
  sidecar_->jobStatusScript.pushValue(job(JobStatus::processing, 40));
  sidecar_->jobStatusScript.pushValue(job(JobStatus::completed, 100));
  const JobResponse done = test::runTask(
      model_->awaitJobCompletion(job(JobStatus::queued, 0, QStringLiteral("req_9")), options()));
  ASSERT_EQ(reports_.size(), 5);
  // The estimate closes a tenth of the gap to 95 with each poll: 0 + 9.5 = 9.5, then 9.5 + 8.55 =
  // 18.05, then 18.05 + 7.695 = 25.745.
  EXPECT_NEAR(reports_[0], 9.5, 1e-9);
  EXPECT_NEAR(reports_[1], 18.05, 1e-9);
  EXPECT_NEAR(reports_[2], 25.745, 1e-9);
  // A reported value replaces the estimate as it stands, without blending: 25.745 is followed by
  // 40.
  EXPECT_DOUBLE_EQ(reports_[3], 40);
  EXPECT_DOUBLE_EQ(reports_[4], 100);
  // None of the scripted records has a request id; the one from the start record is filled in, for
  // the updates as well as for the result.
  EXPECT_EQ(done.requestID, "req_9");
  ASSERT_EQ(updates_.size(), 5);
  EXPECT_EQ(updates_.first().requestID, "req_9");
  // Five reads at 500 ms each: a sleep comes before every read, the first and the last included.
  EXPECT_EQ(clock_.totalSlept(), std::chrono::milliseconds(2500));
  EXPECT_EQ(sidecar_->jobStatusRequests.first(), "job_1");
}

TEST_F(JobWaitTest, ThreeFailedReadsAreToleratedFourEndTheWait) {
  const SidecarUserError readError(QStringLiteral("timeout"), QStringLiteral("Timed out."),
                                   std::nullopt, std::nullopt);
  // Three failures and then a completed record: the wait must get past the failures and return
  // normally.
  for (int index = 0; index < 3; ++index) sidecar_->jobStatusScript.pushFailure(readError);
  sidecar_->jobStatusScript.pushValue(job(JobStatus::completed, 100));
  test::runTask(model_->awaitJobCompletion(job(JobStatus::processing), options()));
  // A failed read still moves the progress, but more slowly than a successful one: 8 percent of
  // the gap to 90. From 0 that is 7.2, and the next step adds 82.8 * 0.08 = 6.624 to give 13.824.
  EXPECT_NEAR(reports_[0], 7.2, 1e-9);
  EXPECT_NEAR(reports_[1], 7.2 + (90 - 7.2) * 0.08, 1e-9);

  for (int index = 0; index < 4; ++index) sidecar_->jobStatusScript.pushFailure(readError);
  // The fourth failure is the one that ends the wait, and without a conversion code the read's own
  // timeout comes through.
  EXPECT_EQ(failureOf(job(JobStatus::processing), options()).code, "timeout");

  for (int index = 0; index < 4; ++index) sidecar_->jobStatusScript.pushFailure(readError);
  const SidecarUserError converted =
      failureOf(job(JobStatus::processing, 0, "req_2"),
                options(QStringLiteral("speech_job_observation_failed")));
  // The same four failures, now with a code: the message says that the job may still be running,
  // because failing to read a status says nothing about the job itself.
  EXPECT_EQ(converted.code, "speech_job_observation_failed");
  EXPECT_EQ(converted.message,
            "Ondara could not confirm the speech job status. The original job may still be "
            "running.");
  // The suggestion names the job by its id, so the user can look it up before paying for a second
  // generation.
  EXPECT_EQ(converted.suggestion,
            "Check the original job (job_1) before starting another generation.");
  // The read error has no request id, so this one must come from the start record.
  EXPECT_EQ(converted.requestID, "req_2");
}

// The observation failure is logged with its job, reason and request id ("-" without one); a
// wait without an observation-failure code passes the error through and logs nothing.
TEST_F(JobWaitTest, AnObservationFailureIsLoggedOnlyWithItsCode) {
  QList<std::pair<QString, RuntimeDiagnosticsLogger::Metadata>> events;
  // The observer is shared by the whole process and holds a reference to the local list. It is
  // removed before the checks below, so that it neither outlives events nor sees later tests.
  RuntimeDiagnosticsLogger::setObserver(
      [&events](const QString& name, const RuntimeDiagnosticsLogger::Metadata& metadata) {
        // Other events may pass through the same logger; only the one under test is kept.
        if (name == QLatin1String("speech.job_observation_failed")) events.append({name, metadata});
      });
  const SidecarUserError readError(QStringLiteral("timeout"), QStringLiteral("Timed out."),
                                   std::nullopt, std::nullopt);
  for (int index = 0; index < 4; ++index) sidecar_->jobStatusScript.pushFailure(readError);
  EXPECT_EQ(failureOf(job(JobStatus::processing), options()).code, "timeout");
  EXPECT_TRUE(events.isEmpty());

  // The first wait used up its four failures, so the script is filled again for the second.
  for (int index = 0; index < 4; ++index) sidecar_->jobStatusScript.pushFailure(readError);
  // The error keeps an absent request id as absent; the dash stands only in the log entry.
  EXPECT_EQ(failureOf(job(JobStatus::processing),
                      options(QStringLiteral("speech_job_observation_failed")))
                .requestID,
            std::nullopt);
  RuntimeDiagnosticsLogger::setObserver({});
  // Must hold before events[0] is read, and shows that four failed reads make a single entry.
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events[0].second.value("job_id"), "job_1");
  EXPECT_EQ(events[0].second.value("request_id"), "-");
  EXPECT_FALSE(events[0].second.value("reason").isEmpty());
}

TEST_F(JobWaitTest, PollLimitOfOneEndsAtTheFirstNonTerminalRead) {
  sidecar_->jobStatusScript.always(job(JobStatus::processing, 10));
  auto waitOptions = options();
  // The record reports 10 and stays in processing, so the limit alone can end this wait.
  waitOptions.maxPollCount = 1;
  const SidecarUserError error = failureOf(job(JobStatus::queued), waitOptions);
  EXPECT_EQ(error.code, "job_timeout");
  EXPECT_EQ(error.message, "Ondara did not receive a final response from the job.");
  EXPECT_EQ(sidecar_->callCount("getJobStatus"), 1);

  auto noProgress = options();
  // A different limit: it concerns polls whose record reports no progress, which is why the script
  // changes from 10 to 0.
  noProgress.maxNoReportedProgressPollCount = 3;
  sidecar_->jobStatusScript.always(job(JobStatus::processing, 0));
  EXPECT_EQ(failureOf(job(JobStatus::queued), noProgress).code, "job_timeout");
  EXPECT_EQ(sidecar_->callCount("getJobStatus"), 3);
}

// The stall ends the wait with an event naming the job, its progress, the record's age and its
// status.
TEST_F(JobWaitTest, AStalledJobIsLogged) {
  QList<RuntimeDiagnosticsLogger::Metadata> events;
  RuntimeDiagnosticsLogger::setObserver(
      [&events](const QString& name, const RuntimeDiagnosticsLogger::Metadata& metadata) {
        if (name == QLatin1String("job.polling.stalled")) events.append(metadata);
      });
  for (const auto& [status, word] :
       {std::pair{JobStatus::processing, "processing"}, std::pair{JobStatus::queued, "queued"}}) {
    // Emptied for each status, so that the count of one further down holds for both passes.
    events.clear();
    // 96.44 lies above the threshold of 95 and has a second decimal, which shows the rounding to
    // 96.4 in the log.
    JobResponse record = job(status, 96.44);
    // The wait reads half a second after it starts.
    record.updatedAt = static_cast<double>(clock_.wallNow().toMSecsSinceEpoch()) / 1000.0 - 30.27;
    sidecar_->jobStatusScript.always(record);
    auto stallOptions = options();
    // The job counts as stalled when progress has reached 95 and the record is older than 20
    // seconds; here it is more than 30.
    stallOptions.stalledJobProgressThreshold = 95;
    stallOptions.maxStalledUpdatedAtAge = 20;
    // A stall has the same code as a reached poll limit, so the logged event is what tells the two
    // apart here.
    EXPECT_EQ(failureOf(job(JobStatus::queued), stallOptions).code, "job_timeout") << word;
    ASSERT_EQ(events.size(), 1) << word;
    EXPECT_EQ(events[0].value("job_id"), "job_1");
    EXPECT_EQ(events[0].value("progress"), "96.4");
    // The age at the time of the read: 30.27 seconds plus the half second slept is 30.77, logged
    // as 30.8.
    EXPECT_EQ(events[0].value("stale_age_seconds"), "30.8");
    EXPECT_EQ(events[0].value("status"), word);
  }
  // Removed before the function returns, because the observer refers to the local list.
  RuntimeDiagnosticsLogger::setObserver({});
}

TEST_F(JobWaitTest, StallNeedsAllFourConditions) {
  // Read once for the whole table, while the clock moves on with each wait. By the last row the
  // age of 5 has grown to about ten seconds, still well below the 20 that would make it stale.
  const double now = static_cast<double>(clock_.wallNow().toSecsSinceEpoch());
  const auto stale = [&](double progress, std::optional<double> age) {
    JobResponse record = job(JobStatus::processing, progress);
    if (age) record.updatedAt = now - *age;
    return record;
  };
  const auto stallOptions = [&](std::optional<double> threshold, std::optional<double> age) {
    auto value = options();
    // Rows that do not stall need another way to end; two polls are enough for that.
    value.maxPollCount = 2;
    value.stalledJobProgressThreshold = threshold;
    value.maxStalledUpdatedAtAge = age;
    return value;
  };
  // Both endings share the code job_timeout, so the table compares messages to see which rule
  // ended the wait.
  const QString stalled = "Ondara stopped receiving progress updates from the job.";
  const QString limit = "Ondara did not receive a final response from the job.";
  // The first row meets all the conditions; each of the others breaks one and must run into the
  // poll limit. An absent updatedAt counts as unknown age and not as a stale record.
  const struct {
    const char* name;
    JobResponse record;
    std::optional<double> threshold;
    std::optional<double> age;
    QString message;
  } cases[] = {
      {"all four", stale(96, 30), 95, 20, stalled},
      {"no threshold", stale(96, 30), std::nullopt, 20, limit},
      {"no age", stale(96, 30), 95, std::nullopt, limit},
      {"no updatedAt", stale(96, std::nullopt), 95, 20, limit},
      {"below the threshold", stale(94, 30), 95, 20, limit},
      {"recently updated", stale(96, 5), 95, 20, limit},
  };
  for (const auto& c : cases) {
    sidecar_->jobStatusScript.always(c.record);
    EXPECT_EQ(failureOf(job(JobStatus::queued), stallOptions(c.threshold, c.age)).message,
              c.message)
        << c.name;
  }
}

TEST_F(JobWaitTest, CancellationEndsTheWaitUnconverted) {
  sidecar_->jobStatusScript.always(job(JobStatus::processing, 10));
  CancelToken token;
  // The code is given on purpose: a cancellation must still leave the wait as TaskCancelled and
  // not be turned into an observation failure.
  auto waitOptions = options(QStringLiteral("speech_job_observation_failed"));
  // Replaces the recording callback and cancels from inside it, in the middle of the first poll.
  // The wait has to notice this before it reads again, so the count stays at one.
  waitOptions.onJobUpdate = [&](const JobResponse&) { token.cancel(); };
  EXPECT_THROW(
      test::runTask(model_->awaitJobCompletion(job(JobStatus::queued), waitOptions, token)),
      TaskCancelled);
  EXPECT_EQ(sidecar_->callCount("getJobStatus"), 1);
}

// A cancellation does not wait for the sleep or the status read in flight to end.
TEST_F(JobWaitTest, CancellationEndsASleepOrAReadAtOnce) {
  // With automatic advance off, a sleep lasts until the test moves the clock, which lets the wait
  // be caught in a chosen step.
  clock_.setAutoAdvance(false);
  for (const bool duringRead : {false, true}) {
    // The first pass stops before any read and leaves its record in the script, so it is removed
    // before the next one is added.
    sidecar_->jobStatusScript.queued.clear();
    // The answer takes an hour on the manual clock, so a read that has begun stays open until the
    // clock moves that far.
    sidecar_->jobStatusScript.pushValue(job(JobStatus::processing, 10), 1h);
    const int readsBefore = sidecar_->callCount("getJobStatus");
    CancelToken token;
    // Declared before running, so it is destroyed after the coroutine that writes to it.
    Following following;
    QCoro::Task<void> running =
        follow(model_->awaitJobCompletion(job(JobStatus::queued), options(), token), following);
    // Half a second ends the first sleep and starts the read. Without this step the wait is still
    // in that sleep and no read has been made.
    if (duringRead) clock_.advance(500ms);
    EXPECT_EQ(sidecar_->callCount("getJobStatus"), readsBefore + (duringRead ? 1 : 0));
    token.cancel();
    // The clock is not moved after the cancellation, so neither the sleep nor the read can have
    // finished by itself.
    EXPECT_TRUE(test::spinUntil([&] { return following.done; })) << duringRead;
    EXPECT_TRUE(endedCancelled(following)) << duringRead;
    // The record of the open read must not be passed on once the wait has been cancelled.
    EXPECT_TRUE(updates_.isEmpty());
  }
}

// A wait whose view model is destroyed while it sleeps or reads ends at its next step without
// another read or report.
TEST_F(JobWaitTest, AWaitEndsWhenItsViewModelGoes) {
  clock_.setAutoAdvance(false);
  for (const bool duringRead : {false, true}) {
    AppViewModelEnvironment environment;
    environment.clock = &clock_;
    environment.defaults = &defaults_;
    // Built anew in each pass because the pass destroys it. It works on the fixture's sidecar,
    // clock and settings, which remain for the checks after it has gone.
    model_ =
        std::make_unique<AppViewModel>(sidecar_, AppSelectionPreferences(defaults_), environment);
    sidecar_->jobStatusScript.queued.clear();
    sidecar_->jobStatusScript.pushValue(job(JobStatus::processing, 10), 1h);
    // An answer is ready for any further read, so a wait that polled on would show up in the call
    // count, the updates and the reports.
    sidecar_->jobStatusScript.always(job(JobStatus::processing, 20));
    const int readsBefore = sidecar_->callCount("getJobStatus");
    Following following;
    QCoro::Task<void> running =
        follow(model_->awaitJobCompletion(job(JobStatus::queued), options()), following);
    if (duringRead) clock_.advance(500ms);
    // Destroys the view model while its wait is suspended; the coroutine itself is still held by
    // running.
    model_.reset();
    // No token is cancelled here, so the pending step has to finish first: an hour for the open
    // read, 500 ms for the sleep. Only then does the wait find its view model gone.
    clock_.advance(duringRead ? 1h : 500ms);
    EXPECT_TRUE(test::spinUntil([&] { return following.done; })) << duringRead;
    // The end looks like a cancellation to the caller, although the test passed no token.
    EXPECT_TRUE(endedCancelled(following)) << duringRead;
    // Ending the sleep must not lead to a read, and the finished read must not lead to a second
    // one.
    EXPECT_EQ(sidecar_->callCount("getJobStatus"), readsBefore + (duringRead ? 1 : 0));
    EXPECT_TRUE(updates_.isEmpty()) << duringRead;
    EXPECT_TRUE(reports_.isEmpty()) << duringRead;
  }
}

}  // namespace
}  // namespace ondara::core
