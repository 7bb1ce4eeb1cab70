// The synchronous voice-design operations in process, on the real state store and job manager
// of a temporary home, with the Qwen3-TTS voice-design adapter on a stand-in snapshot.

#include "ondara_sidecar/voice_design/voice_sculpt_runs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/voice_library/voice_vault.hpp"
#include "support/design_runs.hpp"
#include "support/eventually.hpp"
#include "support/managed_store.hpp"
#include "support/publication_state.hpp"

namespace ondara::sidecar::voice_sculpt_runs {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Runs a preview, a save of given audio and a one-step generate-and-save by direct calls, and
// compares what the caller gets with what the stored job, the folders and the voice_assets rows
// show. The two request builders supply valid input, so a test states just what it varies. The
// fixture's adapter counts model runs and calls the before_call hook, where tests inject a cancel
// or an exception. Tests about waiting hold the runtime lock on their own thread while the
// operation runs on a second one. They have to release it before any assertion that can leave the
// test.
adapters::TTSRequest design_request(const std::string& text = "Hello from a new voice.") {
  return adapters::TTSRequest(text, "qwen3-tts-voice-design", "default", "wav", 1.0,
                              {.instructions = "A calm, low voice."});
}

// Pads the texts and repeats a tag, so that a test comparing the stored voice sees trimming and
// deduplication. The name goes in as given, which lets callers add their own spaces or change its
// case.
schemas::VoiceDesignSaveRequest save_request(const std::string& name) {
  return schemas::VoiceDesignSaveRequest::from_json({{"display_name", name},
                                                     {"sample_text", "  Hello from a new voice. "},
                                                     {"design_text", " A calm, low voice. "},
                                                     {"summary", " Calm and low. "},
                                                     {"languages", {"English"}},
                                                     {"style_tags", {" warm ", "warm", "calm"}}});
}

// Reads the job back from the job manager, since the operations return no job. The size check is
// an EXPECT because an ASSERT returns without a value and does not compile in a function that
// returns a Job.
jobs::Job only_design_job() {
  const auto ids = test::design_job_ids();
  EXPECT_EQ(ids.size(), 1u);
  return *jobs::default_job_manager().get_job(ids.empty() ? "" : ids.front());
}

class VoiceSculptRuns : public ::testing::Test {
 protected:
  // The checks for exactly one design job, for empty folders and for a single voice row rely on
  // this reset before each test.
  void SetUp() override {
    adapter_ = test::managed_design_adapter();
    test::reset_design_state();
  }

  // Its calls count includes a run whose hook throws, while finished counts the runs that reached
  // their end. The difference tells a discarded result from a generation that failed.
  std::shared_ptr<test::HookedDesignAdapter> adapter_;
};

TEST_F(VoiceSculptRuns, BlankSampleTextFailsItsJobWithoutAskingForTheLock) {
  // Taken before the operation starts, so a preview that asked for the lock would block here.
  // Ending while it is held proves that the text is checked first.
  runtime_latch::MLX_RUNTIME_LOCK.acquire();
  auto call = std::async(std::launch::async, [&] {
    return test::raised_error(
        [&] { generate_design_preview(*adapter_, design_request(" \n\t ")); });
  });
  // The bounded wait turns a blocked preview into a failed assertion rather than a hanging test.
  const bool ended = call.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Must come before the ASSERT. A failed ASSERT leaves the test, and the destructor of a
  // std::async future waits for its thread, which would hang forever on a lock still held.
  runtime_latch::MLX_RUNTIME_LOCK.release();
  ASSERT_TRUE(ended) << "the blank text waited for the runtime lock";
  const OndaraError error = call.get();
  EXPECT_EQ(error.code(), "invalid_input");
  EXPECT_EQ(error.message(), "Sample text must not be blank.");
  // The blank text still leaves a job behind: the job is created before the text is refused, and
  // it ends with the same code that the caller receives.
  const jobs::Job job = only_design_job();
  EXPECT_EQ(job.status, "failed");
  EXPECT_EQ(job.error.at("code"), "invalid_input");
  EXPECT_EQ(adapter_->calls, 0);
}

TEST_F(VoiceSculptRuns, PreviewKeepsTheAudioAsATemporaryFileAndCompletesItsJob) {
  const auto [result, artifact] = generate_design_preview(*adapter_, design_request());
  EXPECT_EQ(result.media_type, "audio/wav");
  // The name is the default prefix, 32 lowercase hex digits and the extension of the requested
  // format.
  EXPECT_TRUE(std::regex_match(artifact.path.filename().string(),
                               std::regex("voice-design-preview-[0-9a-f]{32}\\.wav")));
  EXPECT_EQ(artifact.path.parent_path(), artifacts::temporary_artifact_root());
  EXPECT_EQ(test::read_text(artifact.path), result.audio);
  const jobs::Job job = only_design_job();
  EXPECT_EQ(job.status, "completed");
  EXPECT_EQ(job.progress, 100.0);
  // Comparing the dumps makes the order of the members part of the check, because ordered_json
  // keeps insertion order and dump writes it out.
  EXPECT_EQ(
      job.result.dump(),
      ordered_json(
          {{"kind", "voice_design_preview"},
           {"_skip_history", true},
           {"artifact",
            {{"id", artifact.id}, {"path", artifact.path.string()}, {"media_type", "audio/wav"}}}})
          .dump());
  // A preview is a plain temporary file, so its id must not turn up among the registered
  // artifacts.
  EXPECT_FALSE(test::has_artifact_row(artifact.id));

  // The third argument replaces the file name prefix and nothing else is varied.
  const auto replay =
      generate_design_preview(*adapter_, design_request(), "voice-design-replay").second;
  EXPECT_TRUE(replay.path.filename().string().starts_with("voice-design-replay-"));
}

TEST_F(VoiceSculptRuns, AJobCancelledDuringTheModelRunPublishesNothing) {
  // By the time the hook runs the job is listed, so it can be cancelled from inside the model
  // call. The last id is taken because the second case adds its job after the first one's.
  adapter_->before_call = [](int) { test::cancel_job(test::design_job_ids().back()); };
  // Both operations run against the same hook and differ in the message, which names the operation
  // that was stopped.
  const struct {
    std::string message;
    std::function<void()> run;
  } cases[] = {
      {"Design preview was stopped.",
       [&] { generate_design_preview(*adapter_, design_request()); }},
      {"Design save was stopped.",
       [&] { generate_and_save_design(*adapter_, design_request(), save_request("Quiet")); }},
  };
  for (const auto& c : cases) {
    const OndaraError error = test::raised_error(c.run);
    EXPECT_EQ(error.code(), "job_canceled");
    EXPECT_EQ(error.status_code(), 409);
    EXPECT_EQ(error.message(), c.message);
    const auto job = jobs::default_job_manager().get_job(test::design_job_ids().back());
    EXPECT_EQ(job->status, "canceled");
    // The caller gets an error, yet the job records none: a cancel is an outcome of its own and
    // not a failure.
    EXPECT_TRUE(job->error.is_null()) << job->error;
  }
  // Audio was generated in both cases, so empty folders and an empty voice list show that it was
  // dropped before anything was published.
  EXPECT_TRUE(test::files_below(artifacts::temporary_artifact_root()).empty());
  EXPECT_TRUE(test::files_below(test::designed_reference_folder()).empty());
  EXPECT_TRUE(persistence::get_default_state_store().load_voice_assets().assets.empty());
  // Each generation ran to its end; the publication found the cancel.
  EXPECT_EQ(adapter_->finished, 2);
}

TEST_F(VoiceSculptRuns, AJobCancelledWhileWaitingForTheLockEndsWithoutAnError) {
  runtime_latch::MLX_RUNTIME_LOCK.acquire();
  auto call = std::async(std::launch::async, [&] {
    return test::raised_error([&] { generate_design_preview(*adapter_, design_request()); });
  });
  // The job appears while the lock is still held, which shows that it is created before the wait.
  // Cancelling earlier would find no id to cancel.
  const bool listed = test::eventually([] { return !test::design_job_ids().empty(); });
  if (listed) test::cancel_job(test::design_job_ids().front());
  // Released whether or not the job was seen, and before the ASSERT, since the pending future
  // would otherwise wait for a thread that cannot go on.
  runtime_latch::MLX_RUNTIME_LOCK.release();
  ASSERT_TRUE(listed);
  const OndaraError error = call.get();
  EXPECT_EQ(error.code(), "job_canceled");
  const jobs::Job job = only_design_job();
  EXPECT_EQ(job.status, "canceled");
  EXPECT_TRUE(job.error.is_null());
  // The cancel is noticed before the model is asked, even though the lock became free.
  EXPECT_EQ(adapter_->calls, 0);
}

TEST_F(VoiceSculptRuns, AModelFailureFailsTheJobAndReachesTheCaller) {
  adapter_->before_call = [](int) { throw std::runtime_error("device lost"); };
  // Caught by hand because the exception must arrive with its own type and text, not wrapped in an
  // OndaraError. The job stores a general code for the same failure.
  try {
    generate_design_preview(*adapter_, design_request());
    FAIL() << "no failure";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "device lost");
  }
  const jobs::Job job = only_design_job();
  EXPECT_EQ(job.status, "failed");
  EXPECT_EQ(job.error.at("code"), "voice_design_failed");
}

TEST_F(VoiceSculptRuns, SavedAudioBecomesADesignedVoiceWithItsRecipe) {
  const ordered_json voice = save_design_audio(save_request(" Quiet "), "RIFFaudio", ".wav");
  std::vector<std::string> keys;
  for (const auto& [key, value] : voice.items()) keys.push_back(key);
  // Iterating an ordered_json yields insertion order, so this pins the order of the members as
  // well as their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "object", "display_name", "source_type", "kind", "status", "languages",
                      "primary_language", "origin_model_id", "origin_kind", "preview_text",
                      "design_text", "sample_text", "reference_text", "reference_audio_path",
                      "style_tags", "summary", "created_at"}));
  EXPECT_TRUE(
      std::regex_match(voice.at("id").get<std::string>(), std::regex("designed:[0-9a-f]{32}")));
  EXPECT_EQ(voice.at("display_name"), "Quiet");
  EXPECT_EQ(voice.at("kind"), "designed_voice_recipe");
  EXPECT_EQ(voice.at("origin_kind"), "voice_design");
  EXPECT_EQ(voice.at("status"), "ready");
  for (const char* text : {"preview_text", "sample_text", "reference_text"}) {
    EXPECT_EQ(voice.at(text), "Hello from a new voice.") << text;
  }
  EXPECT_EQ(voice.at("design_text"), "A calm, low voice.");
  EXPECT_EQ(voice.at("summary"), "Calm and low.");
  // Tags are trimmed before they are compared: \" warm \" and \"warm\" become one entry, and the
  // first occurrence keeps its place ahead of \"calm\".
  EXPECT_EQ(voice.at("style_tags"), ordered_json({"warm", "calm"}));
  const fs::path file = voice.at("reference_audio_path").get<std::string>();
  EXPECT_EQ(file.parent_path(), test::designed_reference_folder());
  // The first nine characters are the prefix \"designed:\", which leaves the 32 digits as the
  // file's base name.
  EXPECT_EQ(file.filename().string(), voice.at("id").get<std::string>().substr(9) + ".wav");
  EXPECT_EQ(test::read_text(file), "RIFFaudio");

  // A connection of its own sees committed data, so the row is checked as another reader would
  // find it.
  auto connection = sqlite::Connection::open(test::managed_home().database_file());
  const auto row = connection
                       .execute(
                           "SELECT source_type, created_at, updated_at, payload_json FROM "
                           "voice_assets WHERE id = ?",
                           {voice.at("id").get<std::string>()})
                       .fetchone();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text(0), "designed");
  EXPECT_EQ(row->text(1), voice.at("created_at"));
  EXPECT_EQ(row->text(2), voice.at("created_at"));
  // The payload column holds the whole returned voice, so a later read gives back what the save
  // answered.
  EXPECT_EQ(ordered_json::parse(row->text(3)), voice);

  // Without languages: an empty list and no primary language, stored so too.
  schemas::VoiceDesignSaveRequest languageless = save_request("Other");
  languageless.languages.clear();
  const ordered_json plain = save_design_audio(languageless, "RIFF", "wav");
  std::vector<std::string> plain_keys;
  for (const auto& [key, value] : plain.items()) plain_keys.push_back(key);
  // The same list as above without primary_language: with no language the member is left out, not
  // stored as null.
  EXPECT_EQ(plain_keys,
            (std::vector<std::string>{
                "id", "object", "display_name", "source_type", "kind", "status", "languages",
                "origin_model_id", "origin_kind", "preview_text", "design_text", "sample_text",
                "reference_text", "reference_audio_path", "style_tags", "summary", "created_at"}));
  EXPECT_EQ(plain.at("languages"), ordered_json::array());
  EXPECT_EQ(ordered_json::parse(connection
                                    .execute("SELECT payload_json FROM voice_assets WHERE id = ?",
                                             {plain.at("id").get<std::string>()})
                                    .fetchone()
                                    ->text(0)),
            plain);
  EXPECT_EQ(fs::path(plain.at("reference_audio_path").get<std::string>()).extension(), ".wav");
}

TEST_F(VoiceSculptRuns, TheFileIsNamedByTheIdDigitsAndTheExtensionWithoutLeadingDots) {
  // Leading dots are stripped and one dot is put back, so \"..flac\" becomes \"flac\" and then
  // \".flac\". Inner dots stay, as in \"tar.gz\". An extension that is empty or made of dots alone
  // leaves just the dot.
  const struct {
    const char* extension;
    const char* suffix;
  } cases[] = {{"wav", ".wav"}, {".wav", ".wav"}, {"..flac", ".flac"},
               {"tar.gz", ".tar.gz"}, {"", "."}, {"...", "."}};
  int index = 0;
  for (const auto& c : cases) {
    // Each case needs a fresh name, or the second save would be refused as a duplicate.
    const std::string name = "Voice " + std::to_string(index++);
    const ordered_json voice = save_design_audio(save_request(name), "RIFF", c.extension);
    const fs::path file(voice.at("reference_audio_path").get<std::string>());
    EXPECT_EQ(file.filename().string(), voice.at("id").get<std::string>().substr(9) + c.suffix)
        << '"' << c.extension << '"';
    EXPECT_EQ(file.parent_path(), test::designed_reference_folder()) << c.extension;
    EXPECT_EQ(files::read_file(file), "RIFF") << c.extension;
  }
}

TEST_F(VoiceSculptRuns, ANameTakenUnderCaseFoldingIsRefusedWithoutAFile) {
  // Full case folding turns \"ß\" into \"ss\", so \"straße\" and \"STRASSE\" both become
  // \"strasse\". Plain lowercasing would let the second name through.
  save_design_audio(save_request("straße"), "RIFF", "wav");
  // A cloned voice holds the other name, so the check has to span the source types and not just
  // designed voices.
  test::add_voice("cloned:" + std::string(32, 'c'),
                  R"({"id": "cloned:cccccccccccccccccccccccccccccccc", "display_name": "Ann"})");
  for (const char* name : {"STRASSE", " ann "}) {
    const OndaraError error =
        test::raised_error([&] { save_design_audio(save_request(name), "RIFF", "wav"); });
    EXPECT_EQ(error.code(), "voice_duplicate_name") << name;
    EXPECT_EQ(error.status_code(), 409);
    EXPECT_EQ(error.message(), "Voice name already exists.");
  }
  // The one file belongs to the first save; neither refused save left any.
  EXPECT_EQ(test::files_below(test::designed_reference_folder()).size(), 1u);
}

TEST_F(VoiceSculptRuns, AnUndecodableStoredVoiceDoesNotBlockSaves) {
  // The name check reads the stored voices, and one whose payload is not JSON must be passed over
  // rather than end the save.
  test::add_voice("cloned:" + std::string(32, 'd'), "{not json");
  EXPECT_EQ(save_design_audio(save_request("Quiet"), "RIFF", "wav").at("display_name"), "Quiet");
}

TEST_F(VoiceSculptRuns, AFailureBeforeTheCommitLeavesNeitherFileNorRow) {
  // Makes the insert itself fail, which is later than any check of the request or of the name.
  test::execute_sql(
      "CREATE TRIGGER refuse_voice BEFORE INSERT ON voice_assets BEGIN SELECT RAISE(ABORT, "
      "'refused'); END");
  EXPECT_ANY_THROW(save_design_audio(save_request("Quiet"), "RIFF", "wav"));
  EXPECT_ANY_THROW(generate_and_save_design(*adapter_, design_request(), save_request("Quiet")));
  // While the trigger stands, no voice can be inserted into this database, so it goes before the
  // state is examined.
  test::execute_sql("DROP TRIGGER refuse_voice");
  EXPECT_TRUE(test::files_below(test::designed_reference_folder()).empty());
  EXPECT_TRUE(persistence::get_default_state_store().load_voice_assets().assets.empty());
  // The one-step save ran last, so the newest design job is its own.
  EXPECT_EQ(jobs::default_job_manager().get_job(test::design_job_ids().back())->status, "failed");
}

TEST_F(VoiceSculptRuns, OneStepSaveStoresTheGeneratedAudioWithItsJob) {
  const ordered_json voice =
      generate_and_save_design(*adapter_, design_request(), save_request("Quiet"));
  const jobs::Job job = only_design_job();
  EXPECT_EQ(job.status, "completed");
  // The job result carries the complete voice, so a client that reads the job needs no second
  // lookup.
  EXPECT_EQ(job.result.dump(),
            ordered_json({{"kind", "voice_design_save"}, {"_skip_history", true}, {"voice", voice}})
                .dump());
  const std::string audio = test::read_text(voice.at("reference_audio_path").get<std::string>());
  EXPECT_TRUE(audio.starts_with("RIFF"));

  // The padded upper-case name equals \"Quiet\" once trimmed and folded.
  const OndaraError error = test::raised_error(
      [&] { generate_and_save_design(*adapter_, design_request(), save_request(" QUIET ")); });
  EXPECT_EQ(error.code(), "voice_duplicate_name");
  const auto second = jobs::default_job_manager().get_job(test::design_job_ids().back());
  EXPECT_EQ(second->status, "failed");
  EXPECT_EQ(second->error.at("code"), "voice_duplicate_name");
  EXPECT_EQ(test::files_below(test::designed_reference_folder()).size(), 1u);
  EXPECT_EQ(persistence::get_default_state_store().load_voice_assets().assets.size(), 1u);
  // The second count comes from the refused save: the clash did not keep the model from running,
  // it kept the result from being stored.
  EXPECT_EQ(adapter_->calls, 2);
}

}  // namespace
}  // namespace ondara::sidecar::voice_sculpt_runs
