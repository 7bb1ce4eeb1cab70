// Guarded deletion of files named in the database, designed and cloned voices, the two lists of
// protected folders and the references that keep an artifact, in process on temporary trees.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ondara_sidecar/routes/storage.hpp"
#include "ondara_sidecar/storage/disk_census.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "support/managed_store.hpp"
#include "support/planted_files.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

using test::artifact_id;
using test::kDay;
using test::plant;

// The census returns paths in its own normalised form, so expected paths go through the same
// function before they are compared with its results.
std::string key(const fs::path& path) {
  return disk_census::detail::_normalize_path_key(path.string());
}

// The managed folders and the store are shared by the tests in this process, so SetUp resets them
// and builds the outside folder anew. That folder lies beside the managed ones under the same
// root, within reach of a ".." or a link.
class StorageDeletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_managed_state();
    outside_ = test::managed_home().root() / "outside";
    fs::remove_all(outside_);
    plant(outside_ / "keep.txt", "outside bytes");
    plant(outside_ / "dir" / "inner.txt", "inner bytes");
  }
  void TearDown() override { fs::remove_all(outside_); }

  fs::path artifacts() const { return test::managed_home().artifact_dir(); }
  fs::path home() const { return test::managed_home().home(); }
  // Compares contents, not mere existence, so a file that was emptied or replaced is noticed as
  // well as one that was deleted.
  void expect_outside_intact() const {
    EXPECT_EQ(test::read_text(outside_ / "keep.txt"), "outside bytes");
    EXPECT_EQ(test::read_text(outside_ / "dir" / "inner.txt"), "inner bytes");
  }

  fs::path outside_;
};

TEST_F(StorageDeletionTest, ReferencedFilesStayInsideTheArtifactAndVoiceFolders) {
  const fs::path root = artifacts();
  plant(root / "a.wav");
  plant(root / "target.wav");
  plant(test::voice_library_dir() / "cloned" / "c.wav");
  plant(home() / "mine.txt", "home bytes");
  fs::create_symlink(root / "target.wav", root / "in-link.wav");
  fs::create_symlink(outside_ / "keep.txt", root / "out-link.wav");
  fs::create_symlink(outside_ / "dir", root / "dir-link");
  fs::create_directories(root / "folder");
  // Besides plain files the list holds the ways out of the managed folders: a ".." step, a link to
  // an outside file, a file reached through a linked folder, a linked folder itself and paths in
  // the home folder. A real folder and a missing file stand for entries inside that are still not
  // deletable files.
  const std::vector<std::string> paths{
      (root / "a.wav").string(),
      (root / "a.wav").string(),  // tried once
      (root / ".." / "outside" / "keep.txt").string(),
      (root / "out-link.wav").string(),
      (root / "dir-link" / "inner.txt").string(),
      (root / "dir-link").string(),
      (root / "folder").string(),
      (root / "missing.wav").string(),
      "~/mine.txt",
      "..",
      "~",
      (root / "in-link.wav").string(),
      (test::voice_library_dir() / "cloned" / "c.wav").string(),
  };
  // The three are a.wav, counted once although it is listed twice, target.wav reached through
  // in-link.wav, and c.wav in the voice library.
  EXPECT_EQ(routes::_delete_referenced_files(paths), 3);
  EXPECT_FALSE(fs::exists(root / "a.wav"));
  // A link to a file inside removes that file and stays itself.
  EXPECT_FALSE(fs::exists(root / "target.wav"));
  // in-link.wav now points at nothing, so fs::exists would report it as gone; is_symlink looks at
  // the link itself.
  EXPECT_TRUE(fs::is_symlink(root / "in-link.wav"));
  EXPECT_TRUE(fs::is_symlink(root / "out-link.wav"));
  EXPECT_TRUE(fs::is_directory(root / "folder"));
  EXPECT_FALSE(fs::exists(test::voice_library_dir() / "cloned" / "c.wav"));
  EXPECT_EQ(test::read_text(home() / "mine.txt"), "home bytes");
  expect_outside_intact();
}

TEST_F(StorageDeletionTest, ABatchRemoverFailsClosedOnAFolderSwappedAfterItWasResolved) {
  const fs::path root = artifacts();
  plant(root / "sub" / "a.wav");
  plant(root / "sub" / "b.wav");
  // The outside folder gets a file of the same name as one in sub, so following the swapped folder
  // would find something real to delete.
  plant(outside_ / "b.wav", "outside b");
  files::ConfinedRemover remover({root});
  // This first removal makes the remover deal with sub while it is still a real folder. The calls
  // after the swap use the same remover, which must not rely on what it learned here.
  EXPECT_EQ(remover.remove(root / "sub" / "a.wav"), files::Removed::file);
  fs::rename(root / "sub", root / "sub-moved");
  fs::create_symlink(outside_, root / "sub");
  // b.wav and keep.txt both exist behind the link, so the answer "nothing" means a refusal and not
  // a missing file.
  EXPECT_EQ(remover.remove(root / "sub" / "b.wav"), files::Removed::nothing);
  EXPECT_EQ(remover.remove(root / "sub" / "keep.txt"), files::Removed::nothing);
  EXPECT_EQ(test::read_text(outside_ / "b.wav"), "outside b");
  // The b.wav of the moved folder survives too: the old path reaches neither the new target nor
  // the folder that used to be there.
  EXPECT_TRUE(fs::exists(root / "sub-moved" / "b.wav"));
  // A last component that became a link is resolved afresh.
  fs::create_symlink(outside_ / "keep.txt", root / "sub-moved" / "a.wav");
  EXPECT_EQ(remover.remove(root / "sub-moved" / "a.wav"), files::Removed::nothing);
  // A refusal does not spoil the remover for later calls: the same folder works under its new
  // name.
  EXPECT_EQ(remover.remove(root / "sub-moved" / "b.wav"), files::Removed::file);
  expect_outside_intact();
}

TEST_F(StorageDeletionTest, TildePathsAreExpandedBeforeTheCheck) {
  // The artifact folder is moved below the home folder, so that a tilde path can lead into a
  // managed folder. Left unexpanded, "~/own-artifacts/t.wav" would match no managed folder and the
  // count would be 0 instead of 1.
  const fs::path own = home() / "own-artifacts";
  plant(own / "t.wav");
  test::ScopedEnvironment moved({{"ONDARA_ARTIFACT_DIR", own.string()}});
  EXPECT_EQ(routes::_delete_referenced_files({"~/own-artifacts/t.wav", "~/own-artifacts"}), 1);
  EXPECT_FALSE(fs::exists(own / "t.wav"));
  EXPECT_TRUE(fs::is_directory(own));
  // The path lies inside the allowed root once the tilde and the ".." are resolved, but there is
  // no such file, and a missing file is reported as false.
  EXPECT_FALSE(routes::_safe_unlink("~/own-artifacts/../own-artifacts/none.wav", {own}));
}

TEST_F(StorageDeletionTest, OnlyDesignedAndClonedVoicesWithAnIdAreDeleted) {
  auto& store = test::managed_store();
  const auto add = [&](const std::string& id, const std::string& type) {
    const ordered_json payload{{"id", id}, {"source_type", type}, {"display_name", id}};
    store.upsert_voice_asset(id, type, payload, timefmt::iso_utc_now(), timefmt::iso_utc_now());
  };
  add("voice_designed", "designed");
  add("voice_cloned", "cloned");
  add("voice_factory", "factory");
  // Only the first two records qualify. The factory voice is named three times, with its true
  // type, with a number as type and with no type, and stays in the store each time. An empty, null
  // or absent id is passed over without an exception and without being counted.
  const std::vector<ordered_json> records{
      {{"id", "voice_designed"}, {"source_type", "designed"}},
      {{"id", "voice_cloned"}, {"source_type", "cloned"}},
      {{"id", "voice_factory"}, {"source_type", "factory"}},
      {{"id", ""}, {"source_type", "designed"}},
      {{"id", "voice_factory"}, {"source_type", 3}},
      {{"id", nullptr}, {"source_type", "cloned"}},
      {{"source_type", "cloned"}},
      {{"id", "voice_factory"}},
  };
  EXPECT_EQ(routes::_delete_voice_assets(records), 2);
  EXPECT_FALSE(store.get_voice_asset("voice_designed"));
  EXPECT_FALSE(store.get_voice_asset("voice_cloned"));
  EXPECT_TRUE(store.get_voice_asset("voice_factory"));
}

// Three roots are there in any case; a model cache setting that still holds text after trimming
// adds a fourth, at index 3. Each setting sits in a block of its own, so it ends before the next
// one begins.
TEST_F(StorageDeletionTest, ProtectedRootsTakeTheModelCacheOnlyWhenNotBlank) {
  {
    test::ScopedEnvironment blank(test::Environment{{"ONDARA_MODEL_CACHE_ROOT", "  \t"}});
    EXPECT_EQ(disk_census::_protected_roots().size(), 3u);
  }
  {
    // White space is the engine's Unicode white space.
    test::ScopedEnvironment blank(
        test::Environment{{"ONDARA_MODEL_CACHE_ROOT", "\u00a0\u3000\x1f"}});
    EXPECT_EQ(disk_census::_protected_roots().size(), 3u);
  }
  {
    // The no-break space in front has to be trimmed before the tilde is expanded, since the tilde
    // counts only as the first character. The result is the models folder below home.
    test::ScopedEnvironment padded(
        test::Environment{{"ONDARA_MODEL_CACHE_ROOT", "\u00a0~/models\u2003"}});
    const auto padded_roots = disk_census::_protected_roots();
    // ASSERT rather than EXPECT, because the next line reads index 3 and must not run on a shorter
    // list.
    ASSERT_EQ(padded_roots.size(), 4u);
    EXPECT_EQ(padded_roots[3], home() / "models");
  }
  {
    test::ScopedEnvironment unset(test::Environment{}, {"ONDARA_MODEL_CACHE_ROOT"});
    EXPECT_EQ(disk_census::_protected_roots().size(), 3u);
  }
  test::ScopedEnvironment tilde(test::Environment{{"ONDARA_MODEL_CACHE_ROOT", " ~/models "}});
  const auto roots = disk_census::_protected_roots();
  ASSERT_EQ(roots.size(), 4u);
  EXPECT_EQ(roots[3], home() / "models");
  // Every sweep passes both lists: the model cache and the factory staging folder alike.
  const auto swept = disk_census::sweep_protected_roots();
  for (const fs::path& root : roots) {
    EXPECT_NE(std::find(swept.begin(), swept.end(), root), swept.end()) << root;
  }
  // The staging folder is looked up in its normalised form, while the roots above are compared
  // just as _protected_roots returned them.
  EXPECT_NE(std::find(swept.begin(), swept.end(), fs::path(key(test::factory_staging_dir()))),
            swept.end());
}

TEST_F(StorageDeletionTest, AModelCacheInsideTheArtifactFolderSurvivesTheSweep) {
  const fs::path models = artifacts() / "models";
  plant(models / "weights.bin", "weights");
  plant(artifacts() / "loose.wav");
  test::ScopedEnvironment cache({{"ONDARA_MODEL_CACHE_ROOT", models.string()}});
  // No database row names weights.bin either, yet it is not listed, because it lies below a
  // protected root.
  EXPECT_EQ(disk_census::list_unreferenced_artifact_paths(),
            std::vector<std::string>{key(artifacts() / "loose.wav")});
  // The count of 1 is loose.wav alone; the models folder and its file are neither removed nor
  // counted.
  EXPECT_EQ(disk_census::delete_directory_contents(artifacts(), artifacts(),
                                                   disk_census::sweep_protected_roots()),
            1);
  EXPECT_EQ(test::read_text(models / "weights.bin"), "weights");
  EXPECT_FALSE(fs::exists(artifacts() / "loose.wav"));
  // The unreferenced clearing takes such a layout without refusal and keeps the models too.
  plant(artifacts() / "loose.wav");
  // The replanted file is brand new and still goes: this clearing has no minimum age, unlike the
  // maintenance run at start.
  EXPECT_EQ(disk_census::clear_unreferenced_artifacts().at("deleted_files"), 1);
  EXPECT_EQ(test::read_text(models / "weights.bin"), "weights");
  EXPECT_FALSE(fs::exists(artifacts() / "loose.wav"));
}

TEST_F(StorageDeletionTest, ReferencesFollowTheLiveJobRuleInOnePass) {
  const double now = timefmt::unix_now();
  const fs::path root = artifacts();
  const auto file = [&](int n) { return root / (artifact_id(n) + ".wav"); };
  // Queued and paused jobs keep their artifacts at any age, here 400 days. Finished ones, whether
  // completed, failed or canceled, keep them for 604800 seconds, which is seven days: job_six is
  // within that time and job_eight is past it.
  test::add_job("job_queued", "queued", now - 400 * kDay);
  test::add_job("job_paused", "paused", now - 400 * kDay);
  test::add_job("job_six", "completed", now - 6 * kDay);
  // Sixty seconds inside the limit, so the time the test itself takes does not push the job over
  // it.
  test::add_job("job_edge", "failed", now - 604800 + 60);
  test::add_job("job_eight", "canceled", now - 8 * kDay);
  // Far too old to keep anything by its age, but what its result names still counts: artifact 7 by
  // id and named.wav by path.
  test::add_job("job_named", "failed", now - 900 * kDay,
                ordered_json{{"artifact", {{"id", artifact_id(7)}}},
                             {"named_artifact", {{"path", "~/named.wav"}}}});
  test::add_artifact(artifact_id(1), file(1), "a", "job_queued");
  test::add_artifact(artifact_id(2), file(2), "a", "job_paused");
  test::add_artifact(artifact_id(3), file(3), "a", "job_six");
  test::add_artifact(artifact_id(4), file(4), "a", "job_edge");
  test::add_artifact(artifact_id(5), file(5), "a", "job_eight");
  test::add_artifact(artifact_id(6), file(6), "a");  // no job, named by nothing
  test::add_artifact(artifact_id(7), file(7), "a");  // named by a long-failed job's result
  // Two rows of one file: the first referenced, so the second follows through its path.
  test::add_artifact(artifact_id(8), root / "shared.wav", "a", "job_six");
  // Rows are taken in order, once. Row 8 has already put shared.wav among the paths, so row 9,
  // which has no job, is recognised by its path. With late.wav below it is the other way round:
  // row 10 is judged before row 11 adds the path, so its id is missing while the file itself is
  // still kept.
  test::add_artifact(artifact_id(9), root / "shared.wav", "a");
  // Two rows of another file: only the second referenced; the first's id stays out.
  test::add_artifact(artifact_id(10), root / "late.wav", "a");
  test::add_artifact(artifact_id(11), root / "late.wav", "a", "job_queued");
  plant(home() / "named.wav");
  plant(root / "voice.wav");
  // The voice names the link, but a scan of the folder finds the real file, so the expected path
  // is voice.wav and not voice-link.wav.
  fs::create_symlink(root / "voice.wav", root / "voice-link.wav");
  test::add_voice("voice_a", R"({"id":"voice_a","reference_audio_path":")" +
                                 (root / "voice-link.wav").string() + R"("})");
  test::add_voice("voice_b", R"({"id":"voice_b","reference_audio_path":""})");
  test::add_voice("voice_c", R"({"id":"voice_c","reference_audio_path":7})");
  test::add_voice("voice_d", R"({"id":"voice_d","reference_audio_path":null})");
  test::add_voice("voice_e", R"({"id":"voice_e"})");

  // The results are copied into sets before the comparison, so neither their order nor a repeated
  // entry matters.
  const auto [paths, ids] = disk_census::_referenced_artifact_paths(test::managed_store());
  // Missing from the expected ids are 5, whose job is too old, 6, which nothing refers to, and 10,
  // which came before its path was known.
  EXPECT_EQ(
      std::set<std::string>(ids.begin(), ids.end()),
      (std::set<std::string>{artifact_id(1), artifact_id(2), artifact_id(3), artifact_id(4),
                             artifact_id(7), artifact_id(8), artifact_id(9), artifact_id(11)}));
  // A tilde path in a result and a voice file behind a link match the files a scan finds; the
  // voices without a usable text add nothing.
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
            (std::set<std::string>{key(file(1)), key(file(2)), key(file(3)), key(file(4)),
                                   key(root / "shared.wav"), key(root / "late.wav"),
                                   (home() / "named.wav").string(), key(root / "voice.wav")}));
}

}  // namespace
}  // namespace ondara::sidecar
