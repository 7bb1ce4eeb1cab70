// The transcription job runner over the process's job manager and state store, with adapters
// that report progress, fail or find the job cancelled.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/routes/transcription.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/publication_state.hpp"

namespace {

namespace adapters = ondara::sidecar::adapters;
namespace jobs = ondara::sidecar::jobs;
namespace tr = ondara::sidecar::routes::transcription;
namespace test = ondara::test;

// Reads the job's progress at the runtime start and after each report it makes.
class ScriptedAdapter final : public adapters::STTAdapter {
 public:
  ScriptedAdapter() : STTAdapter("scripted") {}
  adapters::TranscriptResult transcribe(const adapters::STTRequest& request) override {
    // This first reading comes before any report, so `seen_progress` ends with one entry more than
    // `reports`.
    seen_progress.push_back(current());
    for (double report : reports) {
      // The hook runs between two readings and can change the stored job just before the runner
      // handles the next report.
      if (before_report) before_report();
      request.progress_callback(report);
      seen_progress.push_back(current());
    }
    // The failure is raised after all reports, so a job can have made progress and still fail.
    if (failure) std::rethrow_exception(failure);
    return adapters::TranscriptResult("hello there", "en", 0.5, request.model,
                                      {adapters::TranscriptSegment(0, 0.0, 0.5, "hello there")});
  }
  double current() const { return jobs::default_job_manager().get_job(job_id)->progress; }
  std::string job_id;
  std::vector<double> reports;
  std::vector<double> seen_progress;
  std::function<void()> before_report;
  std::exception_ptr failure;
};

class TranscriptionRunnerTest : public ::testing::Test {
 protected:
  // State is cleared before the job is seeded, else the new job would go with it. The adapter
  // needs the id because `current()` dereferences the job it looks up.
  void SetUp() override {
    test::publication_home();
    test::clear_publication_state();
    job_id_ = test::seed_job("queued", "stt.transcribe");
    adapter_->job_id = job_id_;
  }

  // `source_audio` is a view into `audio_`, filled inside the initializer, so the bytes live as
  // long as the fixture. A second call overwrites them, so run one job before building the next.
  tr::TranscriptionJob job(const std::string& audio) {
    return {.job_id = job_id_,
            .adapter = adapter_,
            .stt_request = adapters::STTRequest(audio, "scripted"),
            .response_format = "json",
            .source_audio = std::string_view(audio_ = audio),
            .source_media_type = "audio/wav",
            .source_extension = "wav"};
  }

  jobs::Job stored() { return *jobs::default_job_manager().get_job(job_id_); }

  std::string job_id_;
  std::string audio_;
  std::shared_ptr<ScriptedAdapter> adapter_ = std::make_shared<ScriptedAdapter>();
};

TEST_F(TranscriptionRunnerTest, ProgressIsFiveAtTheRuntimeThenHeldBelowOneHundred) {
  // The start gives 5. Then 50 is stored, 30 is lower and leaves 50 in place, and 120 is held at
  // 99.
  adapter_->reports = {50, 30, 120};
  tr::_run_transcription_job(job(test::pcm_wav(8000, 16000, 3)));
  EXPECT_EQ(adapter_->seen_progress, (std::vector<double>{5, 50, 50, 99}));
  const jobs::Job done = stored();
  EXPECT_EQ(done.status, "completed");
  EXPECT_TRUE(done.result.contains("artifact"));
}

TEST_F(TranscriptionRunnerTest, ReportsAfterCancellationChangeNothing) {
  adapter_->reports = {40, 60};
  adapter_->before_report = [this] {
    // Two readings exist when the second report is due: the start and the one after 40. The job is
    // canceled there, so 60 is not stored and the last reading stays 40.
    if (adapter_->seen_progress.size() == 2) {
      jobs::default_job_manager().update_job(job_id_, {.status = jobs::JobStatus::CANCELED});
    }
  };
  tr::_run_transcription_job(job(test::pcm_wav(8000, 16000, 3)));
  EXPECT_EQ(adapter_->seen_progress, (std::vector<double>{5, 40, 40}));
  const jobs::Job done = stored();
  EXPECT_EQ(done.status, "canceled");
  EXPECT_TRUE(done.result.is_null());
  EXPECT_EQ(test::artifact_row_count(), 0);
}

TEST_F(TranscriptionRunnerTest, FailuresAreRecordedOnTheJob) {
  tr::_run_transcription_job(job("not audio"));
  EXPECT_EQ(stored().status, "failed");
  EXPECT_EQ(stored().error["code"], "invalid_audio");

  // The first job has already failed, so the second run gets a new one. Both copies of the id must
  // move: `job()` uses the fixture's and `current()` the adapter's.
  job_id_ = test::seed_job("queued", "stt.transcribe");
  adapter_->job_id = job_id_;
  adapter_->failure = std::make_exception_ptr(std::runtime_error("adapter broke"));
  tr::_run_transcription_job(job(test::pcm_wav(8000, 16000, 3)));
  EXPECT_EQ(stored().status, "failed");
  EXPECT_EQ(stored().error["code"], "transcription_failed");
  EXPECT_EQ(test::artifact_row_count(), 0);
}

}  // namespace
