// How the history ties media edits to transcriptions and which artifacts a removal takes, on the
// process's default state store in a temporary home.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "ondara_sidecar/history/history_work.hpp"
#include "support/managed_store.hpp"

namespace ondara::sidecar::history {
namespace {

namespace fs = std::filesystem;

// Checks the helpers that decide which media edits belong to a transcription, which artifacts go
// with removed jobs, and which jobs count as history entries. The cases save hand-made job records
// and artifact rows in the managed store, call a helper directly and compare ids, paths or counts,
// with no HTTP in between. SetUp resets that store first, because the cases of one process share
// it. Job times are small numbers such as 1 or 9 that serve just to order the jobs.
class HistoryLinksTest : public ::testing::Test {
 protected:
  // Files a case writes outside the managed folders go to a folder of its own, removed with it.
  void SetUp() override {
    test::reset_managed_state();
    case_folder_.emplace();
  }

  static StateStore& store() { return test::managed_store(); }
  // Resolved to the canonical path, so a temporary folder that itself lies behind a symlink adds
  // no second spelling to the comparisons. The folder must exist by then, or canonical throws.
  fs::path root() const { return fs::canonical(case_folder_->root()); }

  // One number serves as both creation and update time, which is enough for cases that need
  // nothing but an order between jobs.
  static PersistedJobRecord record(const std::string& id, const std::string& task,
                                   const std::string& status, double updated_at, Json result) {
    PersistedJobRecord job;
    job.id = id;
    job.task = task;
    job.status = status;
    job.result = std::move(result);
    job.created_at = updated_at;
    job.updated_at = updated_at;
    return job;
  }
  static void save(const PersistedJobRecord& job) { store().upsert_job(job); }

  std::optional<test::TempEngineHome> case_folder_;
};

TEST_F(HistoryLinksTest, MediaJobsLinkByTheirNamedTranscriptionOrElseByASharedSource) {
  const fs::path recording = root() / "media" / "talk.wav";
  test::write_text(recording, "audio");
  fs::create_directory_symlink(root() / "media", root() / "alias");
  // The transcription's result names this recording as art_src. Registering the same file as
  // art_row gives it a second id, which can match just by going from the row to its path.
  test::add_artifact("art_row", recording, std::nullopt);
  // In the manifest cases the media result holds no source of its own, so the recording has to be
  // read from the file the manifest path points to. A broken or missing manifest must count as no
  // link and not as an error.
  const fs::path manifest = root() / "manifest.json";
  test::write_text(manifest, Json({{"source_media", {{"path", recording.string()}}}}).dump());
  const fs::path broken = root() / "broken.json";
  test::write_text(broken, "{not json");

  const auto transcription =
      record("job_t", "stt.transcribe", "completed", 1,
             {{"source_artifact", {{"id", "art_src"}, {"path", recording.string()}}}});
  // A matching transcription_job_id links at once, but a different one does not rule the link out,
  // because the sources are still compared. So job_other with art_src is linked, while job_other
  // with art_other is not.
  const struct {
    const char* what;
    Json media;
    bool linked;
  } cases[] = {
      {"named", {{"transcription_job_id", "job_t"}}, true},
      {"named another, same source",
       {{"transcription_job_id", "job_other"}, {"source_media", {{"artifact_id", "art_src"}}}},
       true},
      {"named another, other source",
       {{"transcription_job_id", "job_other"}, {"source_media", {{"artifact_id", "art_other"}}}},
       false},
      {"same artifact id", {{"source_media", {{"artifact_id", "art_src"}}}}, true},
      {"same file through a link",
       {{"source_media", {{"path", (root() / "alias" / "talk.wav").string()}}}},
       true},
      {"artifact row of that file", {{"source_media", {{"artifact_id", "art_row"}}}}, true},
      {"edit manifest", {{"manifest_artifact", {{"path", manifest.string()}}}}, true},
      {"broken manifest", {{"manifest_artifact", {{"path", broken.string()}}}}, false},
      {"missing manifest",
       {{"manifest_artifact", {{"path", (root() / "gone.json").string()}}}},
       false},
      {"other source", {{"source_media", {{"artifact_id", "art_other"}}}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_media_jobs_share_transcription_source(transcription, c.media, store()), c.linked)
        << c.what;
  }
  // Without a source_artifact there is nothing to compare a recording with, so this transcription
  // can be linked by its job id alone.
  const auto bare = record("job_bare", "stt.transcribe", "completed", 1, {{"text", "x"}});
  EXPECT_FALSE(_media_jobs_share_transcription_source(
      bare, {{"source_media", {{"path", recording.string()}}}}, store()));
  EXPECT_TRUE(_media_jobs_share_transcription_source(bare, {{"transcription_job_id", "job_bare"}},
                                                     store()));
}

TEST_F(HistoryLinksTest, RelatedRecordsAndTheLatestEdit) {
  const Json source = {{"source_media", {{"artifact_id", "art_src"}}}};
  const auto transcription =
      record("job_t", "stt.transcribe", "completed", 1, {{"source_artifact", {{"id", "art_src"}}}});
  save(transcription);
  Json skipped = source;
  skipped["_skip_history"] = true;
  Json shown = source;
  shown["artifact"] = {{"id", "art_out"}, {"path", "/nowhere/out.wav"}};
  // Both edits have update time 5, so the time alone cannot choose between them. The expected
  // latest is job_edit_b, the greater id.
  save(record("job_edit_a", "media.apply_edits", "completed", 5, shown));
  save(record("job_edit_b", "media.apply_edits", "completed", 5, shown));
  save(record("job_edit_late_skip", "media.apply_edits", "completed", 9, skipped));
  save(record("job_repair", "media.repair_synthesis", "failed", 9, source));
  save(record("job_running", "media.apply_edits", "processing", 9, source));
  save(record("job_other_task", "audio.voice_swap", "completed", 9, source));

  std::set<std::string> related;
  for (const auto& job : _related_media_records_for_transcription(store(), transcription)) {
    related.insert(job.id);
  }
  // Related records are the finished media jobs, whether completed, failed or marked
  // _skip_history. The processing edit and the voice swap stay out although they name the same
  // source.
  EXPECT_EQ(related, (std::set<std::string>{"job_edit_a", "job_edit_b", "job_edit_late_skip",
                                            "job_repair"}));

  // Candidates are narrower than related records: the failed repair and the skipped edit drop out,
  // which leaves job_edit_a and job_edit_b. Were the skipped edit let in, its time of 9 would make
  // it the latest.
  const auto candidates = _completed_media_edit_candidates(store());
  EXPECT_EQ(candidates.size(), 2u);
  const auto latest = _latest_media_edit_for_transcription(transcription, candidates);
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->id, "job_edit_b");
  EXPECT_FALSE(_latest_media_edit_for_transcription(transcription, {}));
}

TEST_F(HistoryLinksTest, ReferencesComeFromTheArtifactMembersItemsAndOwnedRows) {
  const fs::path owned = test::managed_home().artifact_dir() / "art_owned.wav";
  test::add_artifact("art_owned", owned, "audio", "job_a");
  // Each result tries a different place for a reference. The repeated art_1 is taken once, an
  // empty id still yields its path, and the artifact under "nested" is not followed. Items are
  // searched when they are an array, so art_in_object, which sits in an object, is left out.
  const std::vector<Json> results = {
      {{"artifact", {{"id", "art_1"}, {"path", "/a/1.wav"}}},
       {"merged_artifact", {{"id", "art_1"}, {"path", "/a/1.wav"}}},
       {"output_artifact", {{"id", ""}, {"path", "/a/only-path.wav"}}},
       {"nested", {{"artifact", {{"id", "art_deep"}}}}},
       {"items", {{{"artifact", {{"id", "art_item"}}}}, "text"}}},
      {{"items", {{"artifact", {{"id", "art_in_object"}}}}}},
      Json::object(),
  };
  const auto refs = _collect_history_payload_artifact_references(store(), results, {"job_a"});
  EXPECT_EQ(refs.ids, (std::vector<std::string>{"art_1", "art_item", "art_owned"}));
  EXPECT_EQ(refs.paths, (std::vector<std::string>{"/a/1.wav", "/a/only-path.wav", owned.string()}));

  // Another job's result keeps the file; the count takes what remains by id and by path.
  test::add_artifact("art_shared", test::managed_home().artifact_dir() / "art_shared.wav");
  save(record("job_keeper", "tts.speech_generation", "completed", 1,
              {{"artifact", {{"id", "art_shared"}}}}));
  const std::vector<Json> deleting = {{{"artifact", {{"id", "art_shared"}}}}};
  EXPECT_EQ(_count_history_payload_artifacts(store(), deleting, {"job_gone"}), 0);
  // The single row owned by job_a counts as 2, once for its id and once for its path, although no
  // result was passed in.
  EXPECT_EQ(_count_history_payload_artifacts(store(), {}, {"job_a"}), 2);
  _delete_history_payload_artifacts(store(), {}, {"job_a"});
  EXPECT_FALSE(fs::exists(owned));
  EXPECT_FALSE(store().get_artifact("art_owned"));
  EXPECT_TRUE(store().get_artifact("art_shared"));
}

TEST_F(HistoryLinksTest, UnpagedRecordsAreTheListedJobsOfTheTasks) {
  const Json artifact = {{"id", "art_1"}};
  save(record("speech", "tts.speech_generation", "completed", 1, {{"merged_artifact", artifact}}));
  save(record("speech_empty", "tts.speech_generation", "completed", 2,
              {{"primary_artifact", Json::object()}}));
  save(record("speech_none", "tts.speech_generation", "completed", 3, {{"artifact", nullptr}}));
  save(record("skipped", "tts.speech_generation", "completed", 4,
              {{"artifact", artifact}, {"_skip_history", 1}}));
  // The flag is judged by whether its value is empty or zero and not by its presence: 1 hides the
  // job above, while an empty array keeps this one listed.
  save(record("kept_flag", "tts.speech_generation", "completed", 5,
              {{"artifact", artifact}, {"_skip_history", Json::array()}}));
  save(record("failed", "tts.speech_generation", "failed", 6, {{"artifact", artifact}}));
  save(record("listed_text", "stt.transcribe", "completed", 7, {{"artifact", artifact}}));
  save(record("no_artifact", "stt.transcribe", "completed", 8, {{"text", "x"}}));
  save(record("edit", "media.apply_edits", "completed", 9, {{"artifact", artifact}}));
  save(record("speech_plain", "tts.speech", "completed", 10, {{"artifact", artifact}}));
  // A result that is an array has no members to look up, so the job must be passed over even
  // though an artifact lies inside it.
  PersistedJobRecord bare = record("array", "tts.speech_generation", "completed", 11, nullptr);
  bare.result = Json::array({artifact});
  save(bare);

  std::set<std::pair<std::string, std::string>> found;
  for (const auto& [name, job] : _history_records({"speech_generation", "transcription"})) {
    found.emplace(name, job.id);
  }
  EXPECT_EQ(found,
            (std::set<std::pair<std::string, std::string>>{{"speech_generation", "speech"},
                                                           {"speech_generation", "kept_flag"},
                                                           {"transcription", "listed_text"}}));
  // The same jobs as the store's history projection lists.
  EXPECT_EQ(history_page({"speech_generation"}, 100, std::nullopt, 0).at("total"), 2);
  EXPECT_EQ(history_page({"transcription"}, 100, std::nullopt, 0).at("total"), 1);
  EXPECT_EQ(_history_records({"media_edit"}).size(), 1u);
  // The plural is the name in the HTTP list path, not a task name known here, so it matches no
  // jobs.
  EXPECT_TRUE(_history_records({"speech_generations"}).empty());
}

}  // namespace
}  // namespace ondara::sidecar::history
