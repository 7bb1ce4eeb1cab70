/*
 * Checks which artifact rows and files may be removed and which must stay, by filling a managed
 * store with jobs, artifacts, voices and projects and then asking for exclusion or deletion. It
 * starts with the walk that collects ids and paths from job results, goes on to the exclusion that
 * drops held candidates, then to the deletion built on it, and ends with the cleanup of one ended
 * job. The store-backed tests share one process-wide store and home folder, so the fixture resets
 * both before each test. Exclusion and deletion get a fixed clock through their options, while the
 * per-job cleanup takes just a job id and so runs on real time.
 */
#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <set>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "support/log_capture.hpp"
#include "support/managed_store.hpp"

namespace ondara::sidecar::artifact_cleanup {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test::add_artifact;
using test::add_job;
using test::add_voice;
using test::execute_sql;

// Fixed present in Unix seconds, so grace results don't depend on when the tests run. It lies far
// enough above zero that a job updated at 0.0 is long past the grace period.
constexpr double kNow = 2'000'000'000.0;
constexpr double kDay = 86400.0;

// ---- artifact_references_from_results ----

struct WalkCase {
  const char* name;
  const char* results;  // a JSON array of results
  // When false, source_media, _artifact_dependencies and source_media_path give no reference of
  // their own, but artifacts nested inside them are still found.
  bool include_input_paths;
  // Expected ids in sorted order without repeats. The comparison is between vectors, so order and
  // duplicates count.
  std::vector<std::string> ids;
  std::vector<std::string> paths;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages,
// where it would otherwise dump the raw bytes of the struct.
void PrintTo(const WalkCase& walk, std::ostream* out) { *out << walk.name; }

class ReferenceWalkTest : public testing::TestWithParam<WalkCase> {};

// A reference is an object under the key artifact or under a key ending in _artifact; the plural
// artifacts is just walked through. An id of 0 or null falls back to artifact_id, which must
// itself be text, so 5 gives nothing. An id of 12 blocks the fallback: that object yields its path
// /n but no id. Paths are neither normalised nor merged, and sort by byte value, so /Z.wav comes
// before /a.wav, and /b/../a.wav stays a third entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReferenceWalkTest,
    testing::Values(
        WalkCase{"artifact_object_listed_once",
                 R"([{"artifact": {"id": "art_b", "path": "/b.wav"}},
                     {"nested": {"artifact": {"id": "art_b", "path": "/b.wav"}}},
                     {"manifest_artifact": {"id": "art_a", "path": "/a.json"}}])",
                 true,
                 {"art_a", "art_b"},
                 {"/a.json", "/b.wav"}},
        WalkCase{"artifact_as_text_gives_nothing", R"([{"artifact": "art_x"}])", true, {}, {}},
        WalkCase{"plural_member_is_not_a_reference",
                 R"([{"artifacts": [{"id": "art_x", "path": "/x"},
                                    {"id": "art_y", "audio_artifact": {"id": "art_z"}}]}])",
                 true,
                 {"art_z"},
                 {}},
        WalkCase{"empty_id_falls_back_to_artifact_id",
                 R"([{"artifact": {"id": "", "artifact_id": "art_f"}},
                     {"artifact": {"id": 0, "artifact_id": "art_g"}},
                     {"artifact": {"id": null, "artifact_id": 5}}])",
                 true,
                 {"art_f", "art_g"},
                 {}},
        WalkCase{"numeric_id_blocks_the_fallback",
                 R"([{"artifact": {"id": 12, "artifact_id": "art_n", "path": "/n"}}])",
                 true,
                 {},
                 {"/n"}},
        WalkCase{"empty_path_dropped_id_kept",
                 R"([{"artifact": {"id": "art_e", "path": ""}}])",
                 true,
                 {"art_e"},
                 {}},
        WalkCase{"input_members_taken",
                 R"([{"source_media": {"id": "art_s", "path": "/s.wav"},
                      "_artifact_dependencies": [{"id": "art_d1"}, "text", {"artifact_id": "art_d2"}],
                      "source_media_path": "/in.wav"}])",
                 true,
                 {"art_d1", "art_d2", "art_s"},
                 {"/in.wav", "/s.wav"}},
        WalkCase{"input_members_skipped_but_walked",
                 R"([{"source_media": {"id": "art_s", "artifact": {"id": "art_inner"}},
                      "_artifact_dependencies": [{"id": "art_d1"}],
                      "source_media_path": "/in.wav"}])",
                 false,
                 {"art_inner"},
                 {}},
        WalkCase{
            "dependencies_object_is_walked_only",
            R"([{"_artifact_dependencies": {"id": "art_no", "x_artifact": {"id": "art_yes"}}}])",
            true,
            {"art_yes"},
            {}},
        WalkCase{"arrays_at_any_level",
                 R"([[{"artifact": {"id": "art_1"}}, [[{"artifact": {"id": "art_2"}}]]], 3, null])",
                 true,
                 {"art_1", "art_2"},
                 {}},
        WalkCase{"paths_as_written_and_sorted",
                 R"([{"artifact": {"path": "/b/../a.wav"}}, {"artifact": {"path": "/a.wav"}},
                     {"artifact": {"path": "/Z.wav"}}])",
                 true,
                 {},
                 {"/Z.wav", "/a.wav", "/b/../a.wav"}}));

TEST_P(ReferenceWalkTest, CollectsTheReferencedArtifacts) {
  const auto& walk = GetParam();
  std::vector<ordered_json> results;
  // The parsed array is itself the range expression, so the temporary lives until the loop ends.
  for (const auto& result : ordered_json::parse(walk.results)) results.push_back(result);
  const auto references = artifact_references_from_results(results, walk.include_input_paths);
  EXPECT_EQ(references.ids, walk.ids);
  EXPECT_EQ(references.paths, walk.paths);
}

// Wraps one artifact in 300000 alternating arrays and objects. A walk that called itself once per
// level would run out of stack, so this holds the walk to a pending list or similar on the heap.
TEST(ReferenceWalk, DeeplyNestedResultsDoNotExhaustTheStack) {
  ordered_json value = {{"artifact", {{"id", "art_deep"}}}};
  for (int depth = 0; depth < 300000; ++depth) {
    // Depth 0 gives an array, depth 1 an object, and so on, so both kinds of nesting are
    // descended.
    ordered_json outer = depth % 2 ? ordered_json::object() : ordered_json::array();
    if (outer.is_array()) {
      // Moving keeps each step cheap. Copying would duplicate the whole nested value at every
      // level, and the JSON library copies recursively.
      outer.push_back(std::move(value));
    } else {
      outer["child"] = std::move(value);
    }
    value = std::move(outer);
  }
  std::vector<ordered_json> results;
  // Moved in after construction, because an initializer list would copy the value and recurse
  // through all its levels before the walk even starts.
  results.push_back(std::move(value));
  EXPECT_EQ(artifact_references_from_results(results).ids, std::vector<std::string>{"art_deep"});
}

// ---- the store-backed fixture ----

class CleanupTest : public testing::Test {
 protected:
  // The store and home outlive a single test, so leftovers must go first. The artifacts folder is
  // then made again for tests that put links or folders in it directly.
  void SetUp() override {
    test::reset_managed_state();
    fs::create_directories(artifacts());
  }

  // Only the root is canonicalised, which needs the root to exist but not the artifacts folder, so
  // SetUp can use this to create that folder. Resolving links in the root lets the paths built
  // here be compared as text with resolved ones.
  static fs::path artifacts() { return fs::canonical(test::managed_home().root()) / "artifacts"; }
  static std::string managed(const std::string& name) { return (artifacts() / name).string(); }
  static persistence::StateStore& store() { return test::managed_store(); }

  static std::set<std::string> artifact_ids() {
    std::set<std::string> ids;
    for (const auto& record : store().load_artifacts()) ids.insert(record.id);
    return ids;
  }

  // Overwrites any clock in the options it is given. A test that needs another time, such as the
  // injected clock test, has to call the exclusion directly.
  static RetentionOptions at_now(RetentionOptions options = {}) {
    options.now = [] { return kNow; };
    return options;
  }

  // Returns the candidates that nothing holds. Ids and paths are answered in separate lists, so a
  // file asked for by both must be missing from both when it is retained.
  static project_blobs::ArtifactCandidates free_of(const std::vector<std::string>& ids,
                                                   const std::vector<std::string>& paths,
                                                   RetentionOptions options = {}) {
    return exclude_retained_artifacts(store(), ids, paths, at_now(std::move(options)));
  }
};

// ---- owners and the grace period ----

struct OwnerCase {
  const char* name;
  const char* status;
  // Unix seconds, the moment from which the grace period of an ended job is counted.
  double updated_at;
  bool retained;
};

void PrintTo(const OwnerCase& owner, std::ostream* out) { *out << owner.name; }

// CleanupTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class OwnerGraceTest : public CleanupTest, public testing::WithParamInterface<OwnerCase> {};

// The grace period is 7 days, 7 * 86400 = 604800 seconds, with the boundary included. An age of 6
// days (518400) or exactly 604800 retains, while 604800.001 and 8 days (691200) do not. A double
// near 2e9 still tells apart steps far below a millisecond, so the .001 is not rounded away.
// Queued, processing and paused jobs retain at any age.
INSTANTIATE_TEST_SUITE_P(
    Cases, OwnerGraceTest,
    testing::Values(OwnerCase{"processing_however_old", "processing", 0.0, true},
                    OwnerCase{"queued_however_old", "queued", 0.0, true},
                    OwnerCase{"paused_however_old", "paused", 0.0, true},
                    OwnerCase{"finished_six_days_ago", "completed", kNow - 6 * kDay, true},
                    OwnerCase{"finished_exactly_at_the_boundary", "failed", kNow - 604800.0, true},
                    OwnerCase{"finished_just_past_the_boundary", "failed", kNow - 604800.001,
                              false},
                    OwnerCase{"finished_eight_days_ago", "canceled", kNow - 8 * kDay, false}));

TEST_P(OwnerGraceTest, OwnershipRetainsWhileActiveOrWithinGrace) {
  const auto& owner = GetParam();
  add_job("job_owner", owner.status, owner.updated_at);
  // The last argument makes job_owner the owner. Its stored result names no artifact, so ownership
  // is the one thing that can hold this row.
  add_artifact("art_owned", managed("owned.wav"), "audio", "job_owner");
  const auto free = free_of({"art_owned"}, {managed("owned.wav")});
  EXPECT_EQ(free.ids.empty(), owner.retained);
  EXPECT_EQ(free.paths.empty(), owner.retained);
}

TEST_F(CleanupTest, GraceIsMeasuredFromTheInjectedClock) {
  add_job("job_owner", "completed", 1000.0);
  add_artifact("art_owned", managed("owned.wav"), "audio", "job_owner");
  RetentionOptions options;
  // The job was updated at 1000, so this clock puts its age at exactly 604800, still inside the
  // grace period. The second clock adds half a second and frees the artifact.
  options.now = [] { return 1000.0 + 604800.0; };
  EXPECT_TRUE(exclude_retained_artifacts(store(), {"art_owned"}, {}, options).ids.empty());
  options.now = [] { return 1000.0 + 604800.5; };
  EXPECT_EQ(exclude_retained_artifacts(store(), {"art_owned"}, {}, options).ids,
            std::vector<std::string>{"art_owned"});
}

TEST_F(CleanupTest, DeletingAndIgnoredOwnersRetainOnlyWhatTheirRulesLeave) {
  // art_result is held twice, by its owner and by the owner's result, while art_temp is held by
  // ownership alone. The option sets below tell the two holds apart.
  const ordered_json result = {{"artifact", {{"id", "art_result"}}}};
  add_job("job_running", "processing", kNow, result);
  add_artifact("art_result", managed("result.wav"), "audio", "job_running");
  add_artifact("art_temp", managed("temp.wav"), "audio", "job_running");

  RetentionOptions ignore;
  // Ignoring an owner drops its ownership but not its result, so art_result stays held and just
  // art_temp comes free.
  ignore.ignore_owner_job_ids = {"job_running"};
  EXPECT_EQ(free_of({"art_result", "art_temp"}, {}, ignore).ids,
            std::vector<std::string>{"art_temp"});

  RetentionOptions deleting;
  // A job being deleted gives up both holds, its ownership and its result, so both artifacts come
  // free even though it is still processing.
  deleting.deleting_job_ids = {"job_running"};
  EXPECT_EQ(free_of({"art_result", "art_temp"}, {}, deleting).ids,
            (std::vector<std::string>{"art_result", "art_temp"}));

  // The control case: with no options the running job holds both rows.
  EXPECT_TRUE(free_of({"art_result", "art_temp"}, {}).ids.empty());
}

// ---- results, voices, shared files, projects ----

TEST_F(CleanupTest, ResultsRetainWhateverTheirJobsAge) {
  // The job is far past the grace period and owns none of the rows, so what is retained comes from
  // its result alone. The path starts with a tilde and contains a parent step, so it matches
  // by-path.txt only once it has been expanded and normalised.
  add_job("job_old", "completed", 0.0,
          ordered_json{{"transcript_artifact", {{"path", "~/../artifacts/by-path.txt"}}},
                       {"source_media_path", managed("input.wav")}});
  add_artifact("art_by_path", managed("by-path.txt"));
  add_artifact("art_input", managed("input.wav"));
  add_artifact("art_free", managed("free.wav"));
  // art_by_path is named in the result by path and not by id, so its row has to be retained
  // through its file. The same file given as a path candidate must drop out too.
  const auto free = free_of({"art_by_path", "art_input", "art_free"},
                            {managed("by-path.txt"), managed("free.wav")});
  EXPECT_EQ(free.ids, std::vector<std::string>{"art_free"});
  EXPECT_EQ(free.paths, std::vector<std::string>{managed("free.wav")});
}

TEST_F(CleanupTest, VoiceReferenceAudioRetainsTheFileAndItsRows) {
  // The link leads back to the artifacts folder, so the voice's path and the rows' path differ as
  // text but reach the same ref.wav. Comparing unresolved paths would free audio a voice still
  // uses.
  const auto link = fs::path(managed("voice-link"));
  fs::create_directory_symlink(artifacts(), link);
  add_voice("cloned:1", R"({"id": "cloned:1", "reference_audio_path": ")" +
                            (link / "ref.wav").string() + R"("})");
  add_voice("cloned:2", R"({"id": "cloned:2", "reference_audio_path": ""})");
  // A voice whose payload is not an object is left out, and holds nothing.
  add_voice("cloned:3", "[1, 2]");
  add_artifact("art_ref_a", managed("ref.wav"));
  add_artifact("art_ref_b", managed("ref.wav"));
  add_artifact("art_other", managed("other.wav"));
  // Both rows of ref.wav are held through the file, though the voice names neither id.
  EXPECT_EQ(free_of({"art_ref_a", "art_ref_b", "art_other"}, {managed("ref.wav")}).ids,
            std::vector<std::string>{"art_other"});
}

TEST_F(CleanupTest, VoiceAssetsLoadInCreationOrderWithTheirFilter) {
  // Rows go in as c, b, a, so insertion order can't give the expected result. v_b has no first
  // date and is placed by its second, 2026-02, which ties with v_a and puts it before v_c at
  // 2026-03. The three rows dated 2026-01 would sort first, but their payloads are an array, a
  // number and null, so they are left out.
  execute_sql(
      "INSERT INTO voice_assets VALUES "
      "('v_c', 'designed', '2026-03', '2026-09', '{\"n\": \"c\"}'),"
      "('v_b', 'cloned', NULL, '2026-02', '{\"n\": \"b\"}'),"
      "('v_a', 'cloned', '2026-02', '2026-01', '{\"n\": \"a\"}'),"
      "('v_bad', 'cloned', '2026-01', NULL, '[1, 2]'),"
      "('v_number', 'cloned', '2026-01', NULL, '7'),"
      "('v_null', 'cloned', '2026-01', NULL, 'null')");
  const auto all = store().load_voice_assets();
  std::vector<std::string> names;
  for (const auto& voice : all.assets) names.push_back(voice["n"]);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  const auto designed = store().load_voice_assets("designed");
  // ASSERT stops the test here when the size is wrong, because the next line indexes element 0.
  ASSERT_EQ(designed.assets.size(), 1u);
  EXPECT_EQ(designed.assets[0]["n"], "c");
}

// The job names art_second, yet art_first, which comes earlier, must be held as well. The
// exclusion therefore can't decide row by row in one pass: a hold found late has to reach back to
// rows of the same file.
TEST_F(CleanupTest, RowsSharingAFileWithALaterRetainedRowAreRetained) {
  add_artifact("art_first", managed("shared.wav"));
  add_artifact("art_second", managed("shared.wav"));
  add_job("job_done", "completed", 0.0, ordered_json{{"artifact", {{"id", "art_second"}}}});
  const auto free = free_of({"art_first", "art_second"}, {managed("shared.wav")});
  EXPECT_TRUE(free.ids.empty());
  EXPECT_TRUE(free.paths.empty());
}

TEST_F(CleanupTest, ProjectReferencesRetainAndDuplicatesSurvive) {
  add_artifact("art_take", managed("take.wav"));
  add_artifact("art_free", managed("free.wav"));
  execute_sql("INSERT INTO dialogue_takes (id, artifact_id) VALUES ('t1','art_take')");
  // Free candidates come back in the order given with repeats intact, so art_free appears twice;
  // the exclusion filters the lists without merging them.
  const auto free = free_of({"art_free", "art_take", "art_free"},
                            {managed("take.wav"), managed("free.wav"), managed("free.wav")});
  EXPECT_EQ(free.ids, (std::vector<std::string>{"art_free", "art_free"}));
  EXPECT_EQ(free.paths, (std::vector<std::string>{managed("free.wav"), managed("free.wav")}));
}

// ---- stored rows that cannot be decoded ----

TEST_F(CleanupTest, UndecodableRowsStopTheExclusion) {
  add_artifact("art_a", managed("a.wav"));
  add_job("job_bad", "completed", 0.0);
  // The JSON is cut off before its closing braces. What this job refers to can't be known, so the
  // exclusion fails with a 409 for the whole request instead of treating art_a as free.
  execute_sql(
      "UPDATE jobs SET result_json = '{\"artifact\": {\"id\": \"art_a\"' WHERE id = 'job_bad'");
  try {
    free_of({"art_a"}, {});
    FAIL() << "no error";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "artifact_references_unavailable");
    EXPECT_EQ(error.status_code(), 409);
  }
  // A job deleted together with the candidates retains nothing, readable or not.
  RetentionOptions deleting;
  deleting.deleting_job_ids = {"job_bad"};
  EXPECT_EQ(free_of({"art_a"}, {}, deleting).ids, std::vector<std::string>{"art_a"});

  // A voice whose payload cannot be read is left out of the voices and holds nothing.
  add_voice("cloned:bad", "{not json");
  EXPECT_EQ(free_of({"art_a"}, {}, deleting).ids, std::vector<std::string>{"art_a"});
}

// ---- delete_artifact_candidates ----

TEST_F(CleanupTest, DeletesByIdOrByPathWithEveryRowOfTheFile) {
  add_artifact("art_by_id", managed("by-id.wav"));
  add_artifact("art_one", managed("two-rows.wav"));
  add_artifact("art_two", managed("two-rows.wav"));
  add_artifact("art_keep", managed("keep.wav"));
  EXPECT_EQ(delete_artifact_candidates(store(), {"art_by_id"}, {}, at_now()), 1);
  EXPECT_FALSE(fs::exists(managed("by-id.wav")));
  // The count is of files removed, not rows: two rows share this file, both disappear, and the
  // answer is 1.
  EXPECT_EQ(delete_artifact_candidates(store(), {}, {managed("two-rows.wav")}, at_now()), 1);
  EXPECT_FALSE(fs::exists(managed("two-rows.wav")));
  EXPECT_EQ(artifact_ids(), std::set<std::string>{"art_keep"});
  EXPECT_TRUE(fs::exists(managed("keep.wav")));
}

TEST_F(CleanupTest, OneRequestedRowOfASharedFileBringsTheOther) {
  add_artifact("art_one", managed("shared.wav"));
  add_artifact("art_two", managed("shared.wav"));
  add_job("job_done", "completed", 0.0, ordered_json{{"artifact", {{"id", "art_two"}}}});
  // Asking for art_one brings in art_two, because deleting the file would leave that row pointing
  // at nothing. art_two is held by the job's result, so neither the file nor either row goes.
  EXPECT_EQ(delete_artifact_candidates(store(), {"art_one"}, {}, at_now()), 0);
  EXPECT_EQ(artifact_ids(), (std::set<std::string>{"art_one", "art_two"}));
  EXPECT_TRUE(fs::exists(managed("shared.wav")));

  // With the job gone nothing holds art_two, and the same request now removes one file and both
  // rows.
  execute_sql("DELETE FROM jobs");
  EXPECT_EQ(delete_artifact_candidates(store(), {"art_one"}, {}, at_now()), 1);
  EXPECT_TRUE(artifact_ids().empty());
}

// A project naming a row by id alone holds that row's file, which an earlier row shares: deleting
// the earlier row would otherwise remove the file under the project.
TEST_F(CleanupTest, AFileAProjectHoldsThroughALaterRowSurvivesDeletingAnEarlierRowOfIt) {
  add_artifact("art_a_copy", managed("take.wav"));
  add_artifact("art_b_named", managed("take.wav"));
  fs::create_directories(test::project_list_file().parent_path());
  test::write_text(test::project_list_file(),
                   R"([{"id": "book_1", "chapters": [{"artifact": {"id": "art_b_named"}}]}])");
  EXPECT_EQ(delete_artifact_candidates(store(), {"art_a_copy"}, {}, at_now()), 0);
  EXPECT_TRUE(fs::exists(managed("take.wav")));
  EXPECT_EQ(artifact_ids(), (std::set<std::string>{"art_a_copy", "art_b_named"}));
}

TEST_F(CleanupTest, MissingFilesLoseTheirRowsUnlessProtected) {
  const auto& home = test::managed_home();
  // With std::nullopt as content the row is stored but no file is written.
  add_artifact("art_missing", managed("gone.wav"), std::nullopt);
  add_artifact("art_missing_elsewhere", "/nonexistent-ondara/gone.wav", std::nullopt);
  add_artifact("art_missing_state", (home.state_dir() / "gone.wav").string(), std::nullopt);
  // The count is 0 because there was no file to remove, yet the rows of missing files are dropped,
  // even for a path outside the managed roots. The row under the state folder stays because that
  // folder is protected, and the unknown id art_none is passed over without an error.
  EXPECT_EQ(delete_artifact_candidates(
                store(), {"art_missing", "art_missing_elsewhere", "art_missing_state", "art_none"},
                {}, at_now()),
            0);
  EXPECT_EQ(artifact_ids(), std::set<std::string>{"art_missing_state"});
}

TEST_F(CleanupTest, FilesOutsideTheManagedRootsOrProtectedOrNotRegularStay) {
  const auto& home = test::managed_home();
  const auto voice_file = test::voice_library_dir() / "cloned" / "ref.wav";  // inside artifacts
  const auto outside = home.root() / "outside" / "x.wav";
  const auto state_file = home.state_dir() / "x.wav";
  const auto folder = fs::path(managed("a-folder"));
  const auto link = fs::path(managed("link-out.wav"));
  fs::create_directories(folder);
  add_artifact("art_voice", voice_file);
  add_artifact("art_outside", outside);
  add_artifact("art_state", state_file);
  add_artifact("art_folder", folder, std::nullopt);
  fs::create_symlink(outside, link);
  // The link itself lies in the artifacts folder but leads to the outside file, so the location
  // has to be judged by the link's target.
  add_artifact("art_link", link, std::nullopt);
  const std::vector<std::string> ids{"art_voice", "art_outside", "art_state", "art_folder",
                                     "art_link"};
  EXPECT_EQ(delete_artifact_candidates(store(), ids, {}, at_now()), 0);
  // For files that exist but may not be deleted, the rows stay too; removing just the row would
  // lose track of a file still on disk.
  EXPECT_EQ(artifact_ids(), (std::set<std::string>(ids.begin(), ids.end())));
  for (const auto& path : {voice_file, outside, state_file, folder}) {
    EXPECT_TRUE(fs::exists(path)) << path;
  }
}

TEST_F(CleanupTest, CacheFilesCanBeDeleted) {
  const auto cached =
      fs::canonical(test::managed_home().root()) / "engine-cache" / "temp" / "t.wav";
  add_artifact("art_cached", cached);
  // Asked for by path alone, the cached file goes and takes its row with it. The engine cache
  // counts as a managed root alongside the artifacts folder.
  EXPECT_EQ(delete_artifact_candidates(store(), {}, {cached.string()}, at_now()), 1);
  EXPECT_TRUE(artifact_ids().empty());
}

TEST_F(CleanupTest, EmptyCandidatesRemoveNothing) {
  add_artifact("art_a", managed("a.wav"));
  // Empty lists mean nothing was asked for, not that everything may go.
  EXPECT_EQ(delete_artifact_candidates(store(), {}, {}, at_now()), 0);
  EXPECT_EQ(artifact_ids(), std::set<std::string>{"art_a"});
}

TEST_F(CleanupTest, UnreadableReferencesTouchNothing) {
  add_artifact("art_a", managed("a.wav"));
  fs::create_directories(test::project_list_file().parent_path());
  // An object where a list of projects is expected can't be read as references, so deletion throws
  // before it touches a file or row.
  test::write_text(test::project_list_file(), "{}");
  EXPECT_THROW(delete_artifact_candidates(store(), {"art_a"}, {}, at_now()), OndaraError);
  // The bad project list has to go first, so that the second throw can come only from the
  // unreadable job result.
  fs::remove(test::project_list_file());

  add_job("job_bad", "failed", 0.0);
  execute_sql("UPDATE jobs SET result_json = '[1' WHERE id = 'job_bad'");
  EXPECT_THROW(delete_artifact_candidates(store(), {"art_a"}, {}, at_now()), OndaraError);

  EXPECT_TRUE(fs::exists(managed("a.wav")));
  EXPECT_EQ(artifact_ids(), std::set<std::string>{"art_a"});
  // Both throws happened during deletion, and the maintenance lock must not stay held after them.
  EXPECT_FALSE(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK.is_held());
}

TEST_F(CleanupTest, MaintenanceWrapperReentersForDeletion) {
  add_artifact("art_a", managed("a.wav"));
  std::size_t depth_inside = 0;
  // The wrapper holds the maintenance lock while the callable runs, and the deletion inside takes
  // it again on the same thread. This works only because the lock is re-entrant. The depth is read
  // before the inner call, so it shows the wrapper's single hold.
  const auto purge = artifact_maintenance([&](const std::string& id) {
    depth_inside = maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK.depth_of_current_thread();
    return delete_artifact_candidates(store(), {id}, {}, at_now());
  });
  EXPECT_EQ(purge("art_a"), 1);
  EXPECT_EQ(depth_inside, 1u);
  EXPECT_FALSE(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK.is_held());

  // The return type is written out because a lambda that only throws would be deduced as returning
  // void. The lock must be released when the exception leaves the wrapper, or later maintenance
  // would be blocked.
  const auto failing = artifact_maintenance([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(failing(), std::runtime_error);
  EXPECT_FALSE(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK.is_held());
}

// ---- cleanup_unpublished_job_artifacts ----

TEST_F(CleanupTest, ActiveOrUnknownJobsKeepEverything) {
  // These jobs were last updated at 0.0, so it is their status and not their age that protects
  // their output.
  for (const char* status : {"queued", "processing", "paused"}) {
    SCOPED_TRACE(status);
    // SetUp runs once per test, not once per loop pass, and each pass adds the same job and
    // artifact ids again.
    test::reset_managed_state();
    add_job("job_x", status, 0.0);
    add_artifact("art_x", managed("x.wav"), "audio", "job_x");
    test::LogCapture log;
    cleanup_unpublished_job_artifacts("job_x");
    cleanup_unpublished_job_artifacts("job_unknown");
    EXPECT_EQ(artifact_ids(), std::set<std::string>{"art_x"});
    // An active or unknown job is an ordinary case for this cleanup, so nothing is logged.
    EXPECT_TRUE(log.messages().empty());
  }
}

TEST_F(CleanupTest, EndedJobLosesWhatNothingRetains) {
  // Real time is used because the cleanup takes no clock. It puts the job well inside the grace
  // period, which shows that this job's own ownership doesn't protect its output here.
  add_job("job_failed", "failed", timefmt::unix_now(),
          ordered_json{{"artifact", {{"id", "art_in_result"}}}});
  add_artifact("art_in_result", managed("result.wav"), "audio", "job_failed");
  add_artifact("art_scratch_1", managed("scratch1.wav"), "audio", "job_failed");
  add_artifact("art_scratch_2", managed("scratch2.wav"), "audio", "job_failed");
  add_artifact("art_other_result", managed("other.wav"), "audio", "job_failed");
  add_artifact("art_voice", managed("voice.wav"), "audio", "job_failed");
  add_artifact("art_unrelated", managed("unrelated.wav"));
  add_job("job_other", "completed", 0.0, ordered_json{{"artifact", {{"id", "art_other_result"}}}});
  add_voice("cloned:1", R"({"reference_audio_path": ")" + managed("voice.wav") + R"("})");

  cleanup_unpublished_job_artifacts("job_failed");
  // Four rows survive for different reasons: the job's own result, another job's result, a voice's
  // reference audio, and not belonging to this job at all. The two scratch files have no such
  // hold.
  EXPECT_EQ(artifact_ids(), (std::set<std::string>{"art_in_result", "art_other_result", "art_voice",
                                                   "art_unrelated"}));
  EXPECT_FALSE(fs::exists(managed("scratch1.wav")));
  EXPECT_FALSE(fs::exists(managed("scratch2.wav")));
  EXPECT_TRUE(fs::exists(managed("result.wav")));
}

TEST_F(CleanupTest, CompletedJobWithinGraceStillLosesUnreferencedOutput) {
  add_job("job_done", "completed", timefmt::unix_now(),
          ordered_json{{"artifact", {{"id", "art_published"}}}});
  add_artifact("art_published", managed("published.wav"), "audio", "job_done");
  add_artifact("art_unpublished", managed("unpublished.wav"), "audio", "job_done");
  // Completion a moment ago doesn't help either: output the job owns but doesn't name in its
  // result goes at once, without waiting out the 7 days.
  cleanup_unpublished_job_artifacts("job_done");
  EXPECT_EQ(artifact_ids(), std::set<std::string>{"art_published"});
}

TEST_F(CleanupTest, FailuresAreLoggedAndNothingIsRemoved) {
  add_job("job_failed", "failed", 0.0);
  add_job("job_bad", "completed", 0.0);
  execute_sql("UPDATE jobs SET result_json = 'garbage' WHERE id = 'job_bad'");
  add_artifact("art_x", managed("x.wav"), "audio", "job_failed");
  {
    test::LogCapture log;
    // The unreadable result belongs to job_bad, but it could refer to anything, so it stops the
    // cleanup of job_failed as well. The error is logged instead of thrown, so the caller carries
    // on.
    cleanup_unpublished_job_artifacts("job_failed");
    EXPECT_TRUE(log.contains("artifact.cleanup_failed job_id=job_failed"));
    EXPECT_TRUE(log.contains("artifact_references_unavailable"));
  }
  // Removes the first cause of failure, so that the next messages can come only from the project
  // list.
  execute_sql("DELETE FROM jobs WHERE id = 'job_bad'");
  add_job("job_empty", "canceled", 0.0);
  fs::create_directories(test::project_list_file().parent_path());
  // This is a list, but its one entry is not a valid project, and that is enough to refuse the
  // references.
  test::write_text(test::project_list_file(), "[{}]");
  {
    test::LogCapture log;
    cleanup_unpublished_job_artifacts("job_failed");
    // job_empty owns no artifacts, yet its cleanup still reads the projects and logs the failure.
    cleanup_unpublished_job_artifacts("job_empty");
    EXPECT_TRUE(log.contains("artifact.cleanup_failed job_id=job_failed"));
    EXPECT_TRUE(log.contains("artifact.cleanup_failed job_id=job_empty"));
    EXPECT_TRUE(log.contains("Invalid audiobook project"));
  }
  // After three failed cleanups the row and its file are still there, although job_failed is long
  // past the grace period and nothing refers to art_x.
  EXPECT_EQ(artifact_ids(), std::set<std::string>{"art_x"});
  EXPECT_TRUE(fs::exists(managed("x.wav")));
}

}  // namespace
}  // namespace ondara::sidecar::artifact_cleanup
