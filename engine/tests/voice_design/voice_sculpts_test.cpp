// The voice-design candidate job and the candidate save in process: the real job manager,
// state store and inference dispatcher of a temporary home, with the Qwen3-TTS voice-design
// adapter on a stand-in snapshot.

#include "ondara_sidecar/voice_design/voice_sculpts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ondara_sidecar/inference/model_dispatch.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "support/design_runs.hpp"
#include "support/managed_store.hpp"
#include "support/publication_state.hpp"

namespace ondara::sidecar::voice_sculpts {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Follows a candidate from its generation to a saved voice. run_voice_design_job publishes
// candidates into the job's result one at a time, and save_design_candidate later finds one by its
// id, the job id plus a number. The voice id is derived from that candidate id, and a row in
// voice_design_selections remembers the save, so that repeating it gives the same voice. The
// fixture logs each change of the stored result through a database trigger, because the finished
// job no longer shows the steps in between. Cancels and failures enter through the adapter's
// before_call hook.
schemas::VoiceDesignJobRequest job_request(int count, const ordered_json& extra = {}) {
  // The design text has 300 characters so that tests can tell the full text sent to the model from
  // the shorter summary of a saved voice.
  ordered_json body = {{"sample_text", "Hello from a new voice."},
                       {"design_text", std::string(300, 'd')},
                       {"candidate_count", count},
                       {"idempotency_key", "k"}};
  // The default extra is a null JSON value, and update accepts an object only. Members in extra
  // replace those of the body.
  if (extra.is_object()) body.update(extra);
  return schemas::VoiceDesignJobRequest::from_json(body);
}

schemas::VoiceDesignCandidateSaveRequest candidate_save_request(const std::string& name,
                                                                const ordered_json& extra = {}) {
  ordered_json body = {{"display_name", name}};
  if (extra.is_object()) body.update(extra);
  return schemas::VoiceDesignCandidateSaveRequest::from_json(body);
}

// Opens a new connection on each call, so a count reads what is committed at that moment.
sqlite::Connection database() {
  return sqlite::Connection::open(test::managed_home().database_file());
}

// Meant for a COUNT query, which yields one row with one integer even when nothing matches.
std::int64_t count(const std::string& sql) {
  return database().execute(sql).fetchone()->integer(0);
}

class VoiceSculpts : public ::testing::Test {
 protected:
  void SetUp() override {
    adapter_ = test::managed_design_adapter();
    test::reset_design_state();
    auto connection = database();
    // Keeps the progress, status and number of candidates at each change of a job's result.
    connection.execute(
        "CREATE TABLE IF NOT EXISTS result_log (job_id TEXT, progress REAL, status TEXT, "
        "candidates INTEGER)");
    // The table outlives a test, so the rows of an earlier one are removed here.
    connection.execute("DELETE FROM result_log");
    // IS NOT treats NULL as a value, so the first result, which replaces NULL, is logged too. With
    // a plain inequality the comparison would yield NULL and the trigger would skip it.
    connection.execute(
        "CREATE TRIGGER IF NOT EXISTS log_result AFTER UPDATE OF result_json ON jobs WHEN "
        "NEW.result_json IS NOT OLD.result_json BEGIN "
        "INSERT INTO result_log VALUES (NEW.id, NEW.progress, NEW.status, "
        "json_array_length(NEW.result_json, '$.candidates')); END");
  }
  // Drops the trigger so that job updates outside this fixture are not logged. The table may stay,
  // as SetUp empties it.
  void TearDown() override { database().execute("DROP TRIGGER IF EXISTS log_result"); }

  // Runs the job body on a dispatcher's inference thread and waits for it.
  void run_job(const std::string& job_id, const schemas::VoiceDesignJobRequest& payload) {
    // The dispatcher and its admission are locals and live until the run has ended. The job body
    // captures by reference, which holds because wait returns only after the body is done.
    model_dispatch::ModelDispatcher dispatcher;
    const auto admission = dispatcher.admission();
    dispatcher.submit(job_id, [&] { run_voice_design_job(job_id, *adapter_, payload); })->wait();
  }

  // A completed design job with `count` candidates.
  jobs::Job designed_job(int count, const ordered_json& extra = {}) {
    // The job type matters beyond the run: the candidate save is also tried on a job of another
    // type and refused.
    const jobs::Job job = jobs::default_job_manager().create_job("tts.voice_design");
    run_job(job.id, job_request(count, extra));
    // Read again, because the copy made at creation predates the run and has no result.
    return *jobs::default_job_manager().get_job(job.id);
  }

  std::shared_ptr<test::HookedDesignAdapter> adapter_;
};

TEST(CandidateVoiceIds, AreTheUuid5OfTheCandidateIdInTheUrlNamespace) {
  // Pins the derivation to a known value. Voice ids and file names of saved candidates are built
  // from it, so a change would make a repeated save look for a different voice.
  EXPECT_EQ(ids::uuid5_url_hex("job_0123456789abcdef0123456789abcdef:2"),
            "2fe56fbe6b5a54c797adb1abd252a8e6");
  EXPECT_EQ(ids::uuid5_url_hex("x"), ids::uuid5_url_hex("x"));
}

TEST_F(VoiceSculpts, ThreeCandidatesArePublishedOneByOne) {
  const jobs::Job job = designed_job(3, {{"language", "English"}});
  EXPECT_EQ(job.status, "completed");
  auto connection = database();
  // Ordering by rowid returns the entries as they were written, and the job id keeps other jobs
  // out.
  auto rows = connection.execute(
      "SELECT progress, status, candidates FROM result_log WHERE job_id = ? ORDER BY rowid",
      {job.id});
  std::vector<std::tuple<double, std::string, std::int64_t>> log;
  while (auto row = rows.fetchone()) log.emplace_back(row->real(0), row->text(1), row->integer(2));
  // Three changes for three candidates: the last candidate, the full progress and the completed
  // status arrive in one update, so no reader sees a full list on a job still processing.
  ASSERT_EQ(log.size(), 3u);
  // The doubles are compared exactly, so the expected value repeats the division before the
  // multiplication. Another order of the same arithmetic could differ in the last bit.
  EXPECT_EQ(log[0], std::tuple(1.0 / 3.0 * 100.0, std::string("processing"), 1));
  EXPECT_EQ(log[1], std::tuple(2.0 / 3.0 * 100.0, std::string("processing"), 2));
  EXPECT_EQ(log[2], std::tuple(100.0, std::string("completed"), 3));

  const ordered_json& candidates = job.result.at("candidates");
  EXPECT_EQ(job.result.at("kind"), "voice_design");
  for (int k = 1; k <= 3; ++k) {
    const ordered_json& candidate = candidates.at(k - 1);
    std::vector<std::string> keys;
    for (const auto& [key, value] : candidate.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "artifact", "design_text", "sample_text",
                                              "language", "origin_model_id", "audio_sha256"}));
    // Candidate numbers start at 1 while the array starts at 0: the first entry has the id ending
    // in \":1\".
    EXPECT_EQ(candidate.at("id"), job.id + ":" + std::to_string(k));
    EXPECT_EQ(candidate.at("language"), "English");
    const std::string audio =
        test::read_text(candidate.at("artifact").at("path").get<std::string>());
    // The digest covers the bytes of the artifact file, which is what lets the save notice a file
    // changed afterwards.
    EXPECT_EQ(candidate.at("audio_sha256"), digest::sha256_hex(audio));
  }
  EXPECT_EQ(adapter_->calls, 3);
  // The three requests are one.
  const std::vector<adapters::TTSRequest>& asked = adapter_->requests;
  EXPECT_EQ(asked[0], asked[2]);
  // The model receives all 300 characters; the text is shortened just for the summary of a saved
  // voice.
  EXPECT_EQ(adapter_->requests[0].instructions, std::string(300, 'd'));
  // The request sets no temperature, so this is the value the job fills in.
  EXPECT_EQ(adapter_->requests[0].temperature, 0.9);
}

TEST_F(VoiceSculpts, ACandidateWithoutLanguageCarriesANullLanguage) {
  const jobs::Job job = designed_job(1);
  EXPECT_EQ(job.progress, 100.0);
  // The member is present and null here, unlike primary_language, which a saved voice leaves out.
  EXPECT_TRUE(job.result.at("candidates").at(0).at("language").is_null());
}

TEST_F(VoiceSculpts, AStoppedOrFailingRunKeepsTheCandidatesPublishedBefore) {
  const struct {
    // Runs within the second model call, when the first candidate is already published.
    std::function<void(const std::string& job_id)> on_second;
    std::string status;
    std::optional<std::string> code;
    int finished;  // a cancel lets the second generation run to its end
  } cases[] = {
      {[](const std::string& job_id) { test::cancel_job(job_id); }, "canceled", std::nullopt, 2},
      {[](const std::string&) { throw std::runtime_error("device lost"); }, "failed",
       "voice_design_failed", 1},
  };
  for (const auto& c : cases) {
    test::reset_design_state();
    const jobs::Job job = jobs::default_job_manager().create_job("tts.voice_design");
    // Both cases use the same adapter, so its counters start again from zero.
    adapter_->calls = 0;
    adapter_->finished = 0;
    // Calls are numbered from 1, so the hook lets the first candidate through and acts on the
    // second of three. The third is not asked for in either case.
    adapter_->before_call = [&](int call) {
      if (call == 2) c.on_second(job.id);
    };
    run_job(job.id, job_request(3));
    const auto stored = jobs::default_job_manager().get_job(job.id);
    EXPECT_EQ(stored->status, c.status);
    EXPECT_EQ(stored->result.at("candidates").size(), 1u);
    // Turns a null error into an empty optional, so one comparison covers the cancel, which stores
    // no error, and the failure, which stores a code.
    EXPECT_EQ(stored->error.is_null() ? std::optional<std::string>()
                                      : stored->error.at("code").get<std::string>(),
              c.code);
    // One artifact row in both cases, although the cancelled run did finish generating its second
    // audio.
    EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts"), 1);
    EXPECT_EQ(adapter_->calls, 2);
    EXPECT_EQ(adapter_->finished, c.finished);
  }
}

TEST_F(VoiceSculpts, AJobCancelledBeforeItsRunGeneratesNothing) {
  const jobs::Job job = jobs::default_job_manager().create_job("tts.voice_design");
  // Cancelled while no run exists yet; the job body has to notice this when it starts, and must
  // not move the job out of the canceled state.
  test::cancel_job(job.id);
  run_job(job.id, job_request(2));
  EXPECT_EQ(adapter_->calls, 0);
  EXPECT_EQ(jobs::default_job_manager().get_job(job.id)->status, "canceled");
}

TEST_F(VoiceSculpts, ASavedCandidateBecomesOneDesignedVoice) {
  const jobs::Job job = designed_job(2);
  const std::string candidate_id = job.id + ":2";
  const ordered_json voice = save_design_candidate(candidate_id, candidate_save_request(" Quiet "));
  // The id follows from the candidate alone, not from the name or a random number, so a repeated
  // save arrives at the same voice.
  EXPECT_EQ(voice.at("id"), "designed:" + ids::uuid5_url_hex(candidate_id));
  EXPECT_EQ(voice.at("display_name"), "Quiet");
  EXPECT_EQ(voice.at("source_type"), "designed");
  EXPECT_EQ(voice.at("kind"), "designed_voice_recipe");
  EXPECT_EQ(voice.at("languages"), ordered_json::array());
  EXPECT_FALSE(voice.contains("primary_language"));
  // With no summary in the request, the design text serves as one, cut to 280 of its 300
  // characters.
  EXPECT_EQ(voice.at("summary"), std::string(280, 'd'));
  const fs::path file = voice.at("reference_audio_path").get<std::string>();
  EXPECT_EQ(file, test::designed_reference_folder() / (ids::uuid5_url_hex(candidate_id) + ".wav"));
  const ordered_json& candidate = job.result.at("candidates").at(1);
  // The voice's reference file carries the same bytes as the candidate's artifact.
  EXPECT_EQ(test::read_text(file),
            test::read_text(candidate.at("artifact").at("path").get<std::string>()));

  // The identical request again returns the stored voice and adds no row, no selection and no
  // file.
  EXPECT_EQ(save_design_candidate(candidate_id, candidate_save_request(" Quiet ")), voice);
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_assets"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_design_selections"), 1);
  EXPECT_EQ(test::files_below(test::designed_reference_folder()).size(), 1u);

  // The candidate is already saved, and this request differs from the recorded one, so it is
  // refused rather than applied as an edit.
  const OndaraError conflict = test::raised_error([&] {
    save_design_candidate(candidate_id, candidate_save_request("Quiet", {{"summary", "x"}}));
  });
  EXPECT_EQ(conflict.code(), "candidate_save_conflict");
  EXPECT_EQ(conflict.status_code(), 409);

  // The other candidate of the same job has its own voice id and no selection yet, so here the
  // name decides.
  const OndaraError clash = test::raised_error(
      [&] { save_design_candidate(job.id + ":1", candidate_save_request("QUIET")); });
  EXPECT_EQ(clash.code(), "voice_duplicate_name");
  EXPECT_EQ(clash.message(), "Voice name already exists in Voice Library.");

  // Removes the voice but leaves its selection. The repeat then finds a record of a voice that is
  // gone and reports that instead of creating it anew; the status is 409, not 404.
  test::execute_sql("DELETE FROM voice_assets");
  const OndaraError deleted = test::raised_error(
      [&] { save_design_candidate(candidate_id, candidate_save_request(" Quiet ")); });
  EXPECT_EQ(deleted.code(), "voice_not_found");
  EXPECT_EQ(deleted.status_code(), 409);
}

TEST_F(VoiceSculpts, RefusedSavesWriteNothing) {
  const jobs::Job job = designed_job(2);
  // The stored name has spaces around it, so the clash with \"aNN\" needs both sides trimmed and
  // folded.
  test::add_voice("cloned:" + std::string(32, 'c'), R"({"display_name": " Ann "})");
  const ordered_json first = job.result.at("candidates").at(0);
  const std::string first_path = first.at("artifact").at("path").get<std::string>();
  std::string changed = test::read_text(first_path);
  // Flipping the lowest bit of the last byte keeps the length and the header as they were, so the
  // stored digest is what reveals the change.
  changed.back() = static_cast<char>(changed.back() ^ 1);  // one byte of the samples
  test::write_text(first_path, changed);
  const std::string second_path =
      job.result.at("candidates").at(1).at("artifact").at("path").get<std::string>();
  // After the changed audio and the taken name come ids that match no candidate: one without a
  // number, \":02\" which is not the written form of 2, a number beyond the two candidates, and a
  // job that does not exist. These must all answer alike.
  const struct {
    std::string candidate_id;
    std::string name;
    std::string code;
    int status;
  } cases[] = {
      {job.id + ":1", "Quiet", "candidate_audio_changed", 409},
      {job.id + ":2", "aNN", "voice_duplicate_name", 409},
      {job.id, "Quiet", "candidate_not_found", 404},
      {job.id + ":02", "Quiet", "candidate_not_found", 404},
      {job.id + ":3", "Quiet", "candidate_not_found", 404},
      {"job_" + std::string(32, '0') + ":1", "Quiet", "candidate_not_found", 404},
  };
  for (const auto& c : cases) {
    const OndaraError error = test::raised_error(
        [&] { save_design_candidate(c.candidate_id, candidate_save_request(c.name)); });
    EXPECT_EQ(error.code(), c.code) << c.candidate_id;
    EXPECT_EQ(error.status_code(), c.status) << c.candidate_id;
  }
  // Done after the table, whose name clash uses this same candidate with its audio still in place.
  fs::remove(second_path);
  EXPECT_EQ(test::raised_error([&] {
              save_design_candidate(job.id + ":2", candidate_save_request("Quiet"));
            }).code(),
            "artifact_not_found");
  // A completed job of another type with a copy of the design job's result: the presence of a
  // candidates list does not make its entries savable.
  const jobs::Job other = *jobs::default_job_manager().get_job(
      test::seed_job("completed", "tts.speech_generation", job.result));
  EXPECT_EQ(test::raised_error([&] {
              save_design_candidate(other.id + ":1", candidate_save_request("Quiet"));
            }).code(),
            "candidate_not_found");
  EXPECT_TRUE(test::files_below(test::designed_reference_folder()).empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_design_selections"), 0);
  // The one remaining voice is the cloned one added above.
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_assets"), 1);
}

TEST_F(VoiceSculpts, AFailingInsertLeavesNoFile) {
  const jobs::Job job = designed_job(1);
  // Lets the save pass its checks and fail at the voice insert, where the file and the selection
  // must not be left behind.
  test::execute_sql(
      "CREATE TRIGGER refuse_voice BEFORE INSERT ON voice_assets BEGIN SELECT RAISE(ABORT, "
      "'refused'); END");
  EXPECT_ANY_THROW(save_design_candidate(job.id + ":1", candidate_save_request("Quiet")));
  test::execute_sql("DROP TRIGGER refuse_voice");
  EXPECT_TRUE(test::files_below(test::designed_reference_folder()).empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_design_selections"), 0);
  // The same save now succeeds, which shows that the failed attempt left nothing that would clash
  // with it.
  EXPECT_EQ(
      save_design_candidate(job.id + ":1", candidate_save_request("Quiet")).at("display_name"),
      "Quiet");
}

}  // namespace
}  // namespace ondara::sidecar::voice_sculpts
