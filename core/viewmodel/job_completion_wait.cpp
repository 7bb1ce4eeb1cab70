// The one wait of every job caller: polls the job record every half second of the view model's
// clock, reports progress (the engine's or a slowly rising estimate), forwards fresh records and
// ends with the completed record or the error that says why the job did not complete.
#include <QPointer>
#include <algorithm>
#include <chrono>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/viewmodel/app_view_model_base.hpp"

namespace ondara::core {
namespace {

// Applies before the first read as well: the wait sleeps once before it asks the engine for
// anything.
constexpr std::chrono::milliseconds kJobPollInterval{500};
// Read failures in a row that the wait puts up with: three are absorbed, the fourth ends it. One
// successful read starts the count again.
constexpr int kTolerableReadFailures = 3;

const QString kTryAgain = QStringLiteral("Start the task again when you are ready.");
const QString kCheckOriginal =
    QStringLiteral("Check the original job status before starting another generation.");

// Both ways of giving up on a job that has not ended use this error. When the caller set an
// observation failure code, it is only logged as the reason, and another error takes its place.
SidecarUserError jobTimeoutError(const QString& message) {
  return SidecarUserError(QStringLiteral("job_timeout"), message, kCheckOriginal, std::nullopt);
}

// The error of a job that ended failed, canceled or paused.
SidecarUserError terminalError(const JobResponse& job, const QString& fallbackFailureMessage) {
  switch (job.status) {
    case JobStatus::failed:
      if (job.error)
        return SidecarUserError(job.error->code, job.error->message, job.error->suggestion,
                                std::nullopt);
      return SidecarUserError(QStringLiteral("job_failed"), fallbackFailureMessage,
                              QStringLiteral("Check vezuv evezir logs."), std::nullopt);
    case JobStatus::canceled:
      if (job.error) {
        // A canceled job's own error may lack a suggestion, and then the general retry advice
        // fills in. For a failed job the suggestion is passed on as it is, present or not.
        return SidecarUserError(job.error->code, job.error->message,
                                job.error->suggestion.value_or(kTryAgain), std::nullopt);
      }
      return SidecarUserError(QStringLiteral("job_canceled"),
                              QStringLiteral("The Ondara job was canceled."), kTryAgain,
                              std::nullopt);
    // Paused lands here, and the job's own error, if it has one, is not used.
    default:
      return SidecarUserError(QStringLiteral("job_incomplete"),
                              QStringLiteral("The Ondara job did not reach a completed state."),
                              QStringLiteral("Refresh the vezuv evezir status, then try again."),
                              std::nullopt);
  }
}

bool endsTheWait(JobStatus status) {
  return status == JobStatus::completed || status == JobStatus::failed ||
         status == JobStatus::canceled || status == JobStatus::paused;
}

}  // namespace

// Decides what the caller sees when the job's outcome could not be learned. Without an observation
// failure code the given error comes back unchanged. With one, the error is logged and replaced by
// one that names the original job, since that job may still be running.
std::exception_ptr AppViewModelBase::reportSpeechJobObservationFailure(
    std::exception_ptr error, const std::optional<QString>& observationFailureCode,
    const JobResponse& job, const std::optional<QString>& fallbackRequestID) const {
  if (!observationFailureCode) return error;
  const std::optional<QString> requestID = job.requestID ? job.requestID : fallbackRequestID;
  RuntimeDiagnosticsLogger::logAppEvent(
      QStringLiteral("speech.job_observation_failed"),
      {{QStringLiteral("job_id"), job.id},
       {QStringLiteral("reason"), failureDescription(error)},
       {QStringLiteral("request_id"), requestID.value_or(QStringLiteral("-"))}});
  return std::make_exception_ptr(SidecarUserError(
      *observationFailureCode,
      QStringLiteral(
          "Ondara could not confirm the speech job status. The original job may still be "
          "running."),
      QStringLiteral("Check the original job (") + job.id +
          QStringLiteral(") before starting another generation."),
      requestID));
}

QCoro::Task<JobResponse> AppViewModelBase::awaitJobCompletion(JobResponse startingWith,
                                                              JobCompletionWaitOptions options,
                                                              CancelToken token) {
  const auto progress = [&options](double value) {
    if (options.onProgress) options.onProgress(value);
  };
  // A record that has already ended is answered without a sleep or a read, and onJobUpdate is not
  // called for it.
  if (endsTheWait(startingWith.status)) {
    if (startingWith.status != JobStatus::completed) {
      throw terminalError(startingWith, options.fallbackFailureMessage);
    }
    progress(100);
    co_return startingWith;
  }

  // A cancellation ends a sleep or a read at once; the view model may go while either runs.
  QPointer<AppViewModelBase> self(this);
  const auto pause = [this, &token] {
    return sleepUnlessCancelled(*environment_.clock, kJobPollInterval, token);
  };
  // Has to follow each co_await before a member is used again: the view model may be gone by then,
  // which is reported as a cancellation.
  const auto checkAfterResume = [&self, &token] {
    if (!self) throw TaskCancelled();
    token.check();
  };
  const QString jobID = startingWith.id;
  const std::optional<QString> fallbackRequestID = startingWith.requestID;
  JobResponse current = startingWith;
  qint64 pollCount = 0;
  // A starting record without progress is already counted. With a limit of 3, the second read
  // without progress then ends the wait (1, 2, 3).
  qint64 noProgressCount = startingWith.progress > 0 ? 0 : 1;
  int consecutiveReadFailures = 0;
  double estimate = 0;
  // Captures by reference, so the failure is reported with the latest record read and not with the
  // starting one.
  const auto observationFailure = [&](std::exception_ptr error) {
    return reportSpeechJobObservationFailure(std::move(error), options.observationFailureCode,
                                             current, fallbackRequestID);
  };

  co_await pause();
  checkAfterResume();
  while (true) {
    if (token.isCancelled()) {
      throw SidecarUserError(QStringLiteral("job_canceled"),
                             QStringLiteral("The Ondara job was canceled before it finished."),
                             kTryAgain, std::nullopt);
    }
    // co_await is not allowed inside a catch handler, so the error is kept here and handled after
    // the block, where the next pause can be awaited.
    std::exception_ptr readError;
    std::optional<JobResponse> fresh;
    try {
      // Awaited by name: GCC 12 destroys the temporaries of an awaiting expression twice when
      // the awaited task throws.
      QCoro::Task<JobResponse> read = sidecar_->getJobStatus(jobID, token);
      fresh = co_await read;
    } catch (...) {
      readError = std::current_exception();
    }
    checkAfterResume();
    if (readError) {
      if (isCancellation(readError)) std::rethrow_exception(readError);
      // Failed reads move the estimate too, towards 90 (0, 7.2, 13.824). They skip the rest of the
      // round and so do not count towards maxPollCount.
      estimate += (90 - estimate) * 0.08;
      progress(estimate);
      if (consecutiveReadFailures >= kTolerableReadFailures) {
        std::rethrow_exception(observationFailure(readError));
      }
      ++consecutiveReadFailures;
      co_await pause();
      checkAfterResume();
      continue;
    }

    consecutiveReadFailures = 0;
    // A fresh record without a request ID takes over the starting record's, so that updates,
    // errors and the result can still be matched to the request.
    current = fresh->requestID ? *fresh : fresh->withRequestID(fallbackRequestID);
    if (options.onJobUpdate) options.onJobUpdate(current);
    if (current.status == JobStatus::completed) {
      progress(100);
      co_return current;
    }
    // The outcome is known here, so the error goes out directly and not through
    // observationFailure.
    if (endsTheWait(current.status)) throw terminalError(current, options.fallbackFailureMessage);

    // The stall test needs both limits and a record with an update time, all in seconds. With a
    // maximum age of 120, an update at 1000.0 and a clock at 1120.5, the age is 120.5 and the wait
    // ends, provided that progress has reached the threshold.
    if (options.stalledJobProgressThreshold && options.maxStalledUpdatedAtAge &&
        current.updatedAt) {
      const double now =
          static_cast<double>(environment_.clock->wallNow().toMSecsSinceEpoch()) / 1000.0;
      const double age = now - *current.updatedAt;
      if (current.progress >= *options.stalledJobProgressThreshold &&
          age >= *options.maxStalledUpdatedAtAge) {
        RuntimeDiagnosticsLogger::logAppEvent(
            QStringLiteral("job.polling.stalled"),
            {{QStringLiteral("job_id"), current.id},
             {QStringLiteral("progress"), QString::asprintf("%.1f", current.progress)},
             {QStringLiteral("stale_age_seconds"), QString::asprintf("%.1f", age)},
             {QStringLiteral("status"), current.status == JobStatus::processing
                                            ? QStringLiteral("processing")
                                            : QStringLiteral("queued")}});
        std::rethrow_exception(observationFailure(std::make_exception_ptr(jobTimeoutError(
            QStringLiteral("Ondara stopped receiving progress updates from the job.")))));
      }
    }

    if (current.progress > 0) {
      progress(current.progress);
      noProgressCount = 0;
    } else {
      // Closes a tenth of the gap to 95 with each read (0, 9.5, 18.05), so an estimate cannot pass
      // for a finished job.
      estimate += (95 - estimate) * 0.1;
      progress(estimate);
      ++noProgressCount;
    }

    // pollCount is raised only after this test, hence the + 1: with maxPollCount 1, the first read
    // that finds the job unfinished is also the last.
    const bool overPollLimit = pollCount + 1 >= options.maxPollCount;
    const bool overNoProgressLimit = options.maxNoReportedProgressPollCount &&
                                     noProgressCount >= *options.maxNoReportedProgressPollCount;
    if (overPollLimit || overNoProgressLimit) {
      std::rethrow_exception(observationFailure(std::make_exception_ptr(jobTimeoutError(
          QStringLiteral("Ondara did not receive a final response from the job.")))));
    }
    ++pollCount;
    co_await pause();
    checkAfterResume();
  }
}

}  // namespace ondara::core
