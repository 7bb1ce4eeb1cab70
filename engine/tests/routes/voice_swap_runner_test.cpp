// The voice-conversion runner and target resolution in process: the real job manager, state
// store and managed folders, a fake conversion engine.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ondara_sidecar/adapters/_encoding.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/routes/speech_voice_swap.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/voice_library/voice_vault.hpp"
#include "support/log_capture.hpp"
#include "support/managed_store.hpp"
#include "support/pcm_wav.hpp"

namespace ondara::sidecar::routes::voice_swap {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Reports the given values, noting the job's progress after each; answers a short WAV.
class FakeSwap final : public adapters::VoiceSwapAdapter {
 public:
  // The name handed to the base is the same string that job_for uses as the table key and the
  // conversion model, so the runner's lookup finds this adapter.
  explicit FakeSwap(std::vector<double> reports)
      : VoiceSwapAdapter("chatterbox-vc"), reports_(std::move(reports)) {}

  // Each report goes through the runner's own callback and the job is read back at once, so
  // job_progress holds what the store kept, not what was sent. With a non-empty report list,
  // job_id must name an existing job first, because the looked-up job is dereferenced unchecked.
  adapters::VoiceSwapResult convert(const adapters::VoiceSwapRequest& request) override {
    seen.emplace(request);
    for (const double value : reports_) {
      request.progress_callback(value);
      job_progress.push_back(jobs::default_job_manager().get_job(job_id)->progress);
    }
    // The status changes after the last report and before the result is handed back, so the runner
    // receives a finished conversion for a job that is already canceled.
    if (cancel_before_returning) {
      jobs::default_job_manager().update_job(job_id, {.status = "canceled"});
    }
    // 2400 samples at 24000 Hz make 0.1 s of audio.
    return {adapters::encode_wav({{.audio = std::vector<float>(2400, 0.1f)}}, 24000), "audio/wav",
            "wav", 24000};
  }

  // Filled in by the test after job_for, since the adapter has to exist before the job whose id it
  // needs.
  std::string job_id;
  bool cancel_before_returning = false;
  std::vector<double> job_progress;
  // Stays empty until convert is entered, which is how the tests tell whether a job got as far as
  // the engine.
  std::optional<adapters::VoiceSwapRequest> seen;

 private:
  std::vector<double> reports_;
};

class VoiceSwapRunner : public ::testing::Test {
 protected:
  // The reset comes first, so the reference file and the voice record are written into the fresh
  // state that the test then uses.
  void SetUp() override {
    test::reset_managed_state();
    const fs::path folder = test::voice_library_dir() / "cloned" / "reference-audio";
    fs::create_directories(folder);
    reference_ = folder / "ann.wav";
    test::write_pcm16_wav(reference_, std::vector<float>(24000, 0.2f), 24000);
    save("cloned:ann", reference_.string(), "Hello there.");
  }

  // An empty text leaves the reference_text key out altogether, while an empty path is still
  // stored; the resolution test relies on both forms.
  static void save(const std::string& id, const std::string& path, const std::string& text) {
    ordered_json record = {{"id", id},
                           {"display_name", "Ann"},
                           {"source_type", "cloned"},
                           {"reference_audio_path", path}};
    if (!text.empty()) record["reference_text"] = text;
    voice_vault::_save_voice_asset_record(record);
  }

  // The job is registered with the shared default manager, so its status can be changed by id
  // before or during the run. Callers keep their own shared_ptr to the adapter and inspect it
  // afterwards.
  VoiceSwapJob job_for(std::shared_ptr<adapters::VoiceSwapAdapter> adapter,
                       const std::string& voice = "cloned:ann") {
    VoiceSwapJob job;
    job.job_id = jobs::default_job_manager().create_job(kVoiceSwapTask).id;
    job.voice_swap_adapters["chatterbox-vc"] = std::move(adapter);
    job.speech_payload.input = "voice conversion placeholder";
    job.speech_payload.voice_asset_id = voice;
    job.speech_payload.speed = 1.5;
    job.source_audio = SourceAudio::from_bytes(
        adapters::encode_wav({{.audio = std::vector<float>(4800, 0.3f)}}, 24000));
    job.source_media_type = "audio/wav";
    job.source_extension = "wav";
    job.conversion_model = "chatterbox-vc";
    job.request_id = "req_1";
    return job;
  }

  fs::path reference_;
};

TEST_F(VoiceSwapRunner, ProgressNeverFallsAndTheResultEchoesTheRequest) {
  const auto adapter = std::make_shared<FakeSwap>(std::vector<double>{1, 2, 3, 150, 50});
  VoiceSwapJob job = job_for(adapter);
  job.skip_history = true;
  // Must precede the run: the first report already looks the job up by this id.
  adapter->job_id = job.job_id;
  run_voice_swap_job(job);

  // Reports 1, 2 and 3 all read back as 9, the floor while converting. 150 is held at 99, leaving
  // 100 for the completed job, and the later 50 cannot pull it down from 99.
  EXPECT_EQ(adapter->job_progress, (std::vector<double>{9, 9, 9, 99, 99}));
  const jobs::Job done = *jobs::default_job_manager().get_job(job.job_id);
  // Fatal on purpose: the checks below index into the result, which is null for a job that failed.
  ASSERT_EQ(done.status, "completed") << done.error;
  EXPECT_EQ(done.progress, 100);
  ASSERT_TRUE(adapter->seen);
  EXPECT_EQ(adapter->seen->source_audio_media_type, "audio/wav");
  EXPECT_EQ(adapter->seen->target_voice_path, reference_.string());
  const ordered_json& result = done.result;
  EXPECT_EQ(result["routing_reason"], kRoutingReason);
  EXPECT_EQ(result["request_id"], "req_1");
  // The job did carry an input text, but the result must not present it as spoken text.
  EXPECT_TRUE(result["text"].is_null());
  EXPECT_EQ(result["request"]["speed"], 1.5);
  EXPECT_EQ(result["request"]["target_voice_display_name"], "Ann");
  EXPECT_EQ(result["_skip_history"], true);
  // Reads the stored source back in binary mode, so the comparison covers the exact bytes the job
  // was given.
  std::ifstream in(result["source_artifact"]["path"].get<std::string>(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), job.source_audio.bytes());
  EXPECT_TRUE(result["artifact"]["path"].is_string());
}

TEST_F(VoiceSwapRunner, ACancelledQueuedJobStopsBeforeItsStart) {
  const auto adapter = std::make_shared<FakeSwap>(std::vector<double>{});
  const VoiceSwapJob job = job_for(adapter);
  jobs::default_job_manager().update_job(job.job_id, {.status = "canceled"});
  test::LogCapture log;
  run_voice_swap_job(job);
  EXPECT_TRUE(log.contains("voice_swap.job.canceled_before_start job_id=" + job.job_id));
  // With no request seen and progress still 0, the cancellation was noticed before the runner
  // touched the job.
  EXPECT_FALSE(adapter->seen);
  EXPECT_EQ(jobs::default_job_manager().get_job(job.job_id)->progress, 0);
}

// An undecodable source fails before any model work; a job cancelled as its conversion returns
// publishes nothing. Either way the saved source artifact goes.
TEST_F(VoiceSwapRunner, UnpublishedJobsLeaveNoArtifacts) {
  struct Case {
    const char* name;
    // The two switches act at different points: garbage_source replaces the audio before the run,
    // cancel_in_convert fires inside the adapter.
    bool garbage_source, cancel_in_convert;
    // An empty error_code means the job's error must be null, not an object with an empty code.
    std::string status, error_code, log_line;
    bool converted;
  };
  const std::vector<Case> cases = {
      {"undecodable source", true, false, "failed", "invalid_media", "voice_swap.job.failed", false},
      {"cancelled in conversion", false, true, "canceled", "",
       "voice_swap.job.canceled_after_convert", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto adapter = std::make_shared<FakeSwap>(std::vector<double>{50});
    adapter->cancel_before_returning = c.cancel_in_convert;
    VoiceSwapJob job = job_for(adapter);
    // Needed for the second case, where the single report of 50 makes the adapter look up its job.
    adapter->job_id = job.job_id;
    if (c.garbage_source) job.source_audio = SourceAudio::from_bytes("not audio at all");
    test::LogCapture log;
    run_voice_swap_job(job);
    const jobs::Job done = *jobs::default_job_manager().get_job(job.job_id);
    EXPECT_EQ(done.status, c.status) << done.error;
    if (c.error_code.empty()) {
      EXPECT_TRUE(done.error.is_null()) << done.error;
    } else {
      EXPECT_EQ(done.error["code"], c.error_code) << done.error;
    }
    EXPECT_TRUE(done.result.is_null()) << done.result;
    EXPECT_EQ(adapter->seen.has_value(), c.converted);
    EXPECT_TRUE(log.contains(c.log_line + " job_id=" + job.job_id));
    // Checked against the whole store, which works because SetUp empties it and a case that left
    // something behind would also show up in the next one.
    EXPECT_TRUE(test::managed_store().load_artifacts().empty());
  }
}

TEST_F(VoiceSwapRunner, TargetsResolveWithTheirReferenceAudio) {
  EXPECT_EQ(_resolve_waveform_target_voice("cloned:ann"),
            std::make_pair(reference_.string(), std::string("Ann")));
  // A voice without a reference text still serves; "~" is expanded in the returned path.
  const fs::path home_file = test::managed_home().home() / "take.wav";
  test::write_pcm16_wav(home_file, std::vector<float>(10, 0.1f), 24000);
  save("cloned:home", "~/take.wav", "");
  EXPECT_EQ(_resolve_waveform_target_voice("cloned:home").first, home_file.string());

  // Folds an outcome into one string, such as "voice_not_found 404", so code and HTTP status are
  // compared together. An exception of another type is not caught and fails the test.
  const auto code_of = [](const std::optional<std::string>& id, const std::string& model) {
    try {
      // The table holds a single model, which is what makes "other" unavailable below.
      adapters::VoiceSwapAdapters table;
      table["chatterbox-vc"] = std::make_shared<FakeSwap>(std::vector<double>{});
      resolve_waveform_voice_swap_request(id, model, std::nullopt, "RIFF", table);
    } catch (const OndaraError& error) {
      return error.code() + " " + std::to_string(error.status_code());
    }
    return std::string("resolved");
  };
  // Two distinct failures: a record with no path gives "required", a path to a file that does not
  // exist gives "missing".
  save("cloned:empty", "", "Hello.");
  save("cloned:gone", (reference_.parent_path() / "gone.wav").string(), "Hello.");
  EXPECT_EQ(code_of(std::nullopt, "chatterbox-vc"), "voice_swap_target_required 400");
  EXPECT_EQ(code_of("", "chatterbox-vc"), "voice_swap_target_required 400");
  EXPECT_EQ(code_of("cloned:none", "chatterbox-vc"), "voice_not_found 404");
  EXPECT_EQ(code_of("cloned:empty", "chatterbox-vc"), "voice_swap_reference_audio_required 422");
  EXPECT_EQ(code_of("cloned:gone", "chatterbox-vc"), "voice_swap_reference_audio_missing 422");
  EXPECT_EQ(code_of("cloned:ann", "other"), "voice_swap_model_unavailable 404");
  // Both the voice and the model are unknown here, and the voice error wins, so the target is
  // looked up before the model.
  EXPECT_EQ(code_of("cloned:none", "other"), "voice_not_found 404");
  EXPECT_EQ(code_of("cloned:ann", "chatterbox-vc"), "resolved");
}

}  // namespace
}  // namespace ondara::sidecar::routes::voice_swap
