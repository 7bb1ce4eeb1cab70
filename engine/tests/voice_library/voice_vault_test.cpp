// The managed voice store over the process's default state store: folders and reference audio,
// stored records and their loaders, and the cloned and designed voice lifecycle.

#include "ondara_sidecar/voice_library/voice_vault.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/voice_library/voices.hpp"
#include "support/managed_store.hpp"
#include "support/pcm_wav.hpp"

namespace ondara::sidecar::voice_vault {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// A file that cannot be opened also reads as an empty string, so comparing with "" alone does not
// prove that the file exists. Binary mode keeps the bytes unchanged.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary that closes at the end of its statement, so the data can be read back
// as soon as this returns.
void write_file(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

std::size_t files_in(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// The suffix is part of a regular expression, so callers escape its dot. The whole name must
// match: 32 lower-case hex digits, the suffix and nothing else.
bool uuid_named(const fs::path& path, const std::string& suffix) {
  return std::regex_match(path.filename().string(), std::regex("[0-9a-f]{32}" + suffix));
}

class VoiceVault : public ::testing::Test {
 protected:
  void SetUp() override {
    test::managed_store();
    test::reset_managed_state();
    // A revision left by another test could still name a voice and make its deletion fail as in
    // use.
    test::execute_sql("DELETE FROM dialogue_revisions");
    std::error_code ignored;
    fs::remove_all(test::voice_library_dir(), ignored);
  }
  // Lies outside the voice library and the artifact folder. The deletion tests depend on this,
  // since files here must survive.
  static fs::path scratch(const std::string& name) {
    return test::managed_home().root() / "scratch" / name;
  }
  // 2400 samples at 24000 Hz last a tenth of a second. The vault sets no minimum length, unlike
  // the reference-sample import. Each call writes the same bytes again, so two calls can be
  // compared.
  static fs::path sample_wav() {
    const fs::path path = scratch("sample.wav");
    test::write_pcm16_wav(path, std::vector<float>(2400, 0.25f), 24000);
    return path;
  }
  // Untidy on purpose: padded texts, a blank gender and a repeated tag. The lifecycle test below
  // checks what each of them becomes.
  static DesignedVoiceInput design() {
    return {.display_name = "  Warm  ",
            .design_text = " a warm voice ",
            .sample_text = " Hello there. ",
            .summary = " calm ",
            .gender = "  ",
            .style_tags = {"warm", "warm", " calm "},
            .languages = {"English", "French"}};
  }
};

// The roots are resolved before the record is looked at: a root in a link loop fails the
// clean-up even for a record without a reference clip.
TEST_F(VoiceVault, ARootThatCannotBeResolvedFailsTheCleanUpOfEveryRecord) {
  const fs::path loop = test::managed_home().root() / "looped-voices";
  std::error_code ignored;
  // Creating a link throws when the name is taken, so one left by a broken run is removed first.
  fs::remove(loop, ignored);
  // The link points at itself, so resolving any path below it fails with a file system error and
  // not with a plain "not found".
  fs::create_symlink(loop, loop);
  test::ScopedEnvironment looped(
      test::Environment{{"ONDARA_VOICE_LIBRARY_DIR", (loop / "voices").string()}});
  for (const ordered_json& record :
       {ordered_json{{"id", "cloned:a"}},
        ordered_json{{"id", "cloned:b"}, {"reference_audio_path", "/x/a.wav"}}}) {
    EXPECT_THROW(_cleanup_voice_record_files(record), fs::filesystem_error) << record.dump();
  }
  // Removing a link acts on the link itself and does not follow it, so this works although the
  // loop cannot be resolved.
  fs::remove(loop, ignored);
}

// Each block changes the variable for its own scope and asks again, so an answer remembered from
// the first call would fail.
TEST_F(VoiceVault, LibraryRootFollowsTheVariableOnEveryCall) {
  EXPECT_EQ(voice_library_root(), test::voice_library_dir());
  {
    test::ScopedEnvironment relative(test::Environment{{"ONDARA_VOICE_LIBRARY_DIR", "rel/voices"}});
    // A relative value is returned as given; it is not joined to the working folder.
    EXPECT_EQ(voice_library_root(), fs::path("rel/voices"));
  }
  {
    test::ScopedEnvironment tilde(test::Environment{{"ONDARA_VOICE_LIBRARY_DIR", "~/lib"}});
    EXPECT_EQ(voice_library_root(), test::managed_home().home() / "lib");
  }
  {
    // An empty variable counts as unset. The root falls back to the default, which ends in
    // Ondara/voices.
    test::ScopedEnvironment empty(test::Environment{{"ONDARA_VOICE_LIBRARY_DIR", ""}});
    EXPECT_EQ(voice_library_root().filename(), "voices");
    EXPECT_EQ(voice_library_root().parent_path().filename(), "Ondara");
  }
}

TEST_F(VoiceVault, TypeFoldersAreValidatedAndCreatedOnlyForReferenceAudio) {
  EXPECT_EQ(voice_type_dir(" CLONED "), test::voice_library_dir() / "cloned");
  // Asking for the type's folder only builds a path. Creating it here would leave empty folders
  // behind after mere lookups.
  EXPECT_FALSE(fs::exists(test::voice_library_dir()));
  for (const std::string bad : {"factory", " preset "}) {
    try {
      voice_type_dir(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& error) {
      // The type is trimmed and lower-cased for the check, yet the message quotes it as given,
      // blanks included. A preset is refused because its files are not managed here.
      EXPECT_EQ(std::string(error.what()), "Unsupported managed voice source type: " + bad);
    }
  }
  EXPECT_EQ(voice_reference_audio_dir("designed"),
            test::voice_library_dir() / "designed" / "reference-audio");
  EXPECT_TRUE(fs::is_directory(test::voice_library_dir() / "designed" / "reference-audio"));
  // A second call finds the folder already there and must not treat that as an error.
  EXPECT_NO_THROW(voice_reference_audio_dir("designed"));
}

TEST_F(VoiceVault, ByteWritesNameFilesBySuffixRules) {
  const struct {
    std::optional<std::string> extension;
    // A missing or empty extension falls back to ".wav". Leading dots shrink to one and the case
    // is kept, so "..MP3" ends as ".MP3".
    std::string suffix;
  } cases[] = {
      {std::nullopt, ".wav"}, {"", ".wav"}, {"mp3", ".mp3"}, {".mp3", ".mp3"}, {"..MP3", ".MP3"}};
  for (const auto& c : cases) {
    const fs::path path = _materialize_reference_audio_bytes("", "designed", c.extension);
    // The backslash goes in front of the suffix's own dot, which would otherwise match any
    // character.
    EXPECT_TRUE(uuid_named(path, "\\" + c.suffix)) << path;
    EXPECT_EQ(path.parent_path(), test::voice_library_dir() / "designed" / "reference-audio");
    EXPECT_EQ(read_file(path), "");
  }
  // Equal bytes still get separate files, so deleting one voice's clip cannot take away another's.
  EXPECT_NE(_materialize_reference_audio_bytes("x", "cloned"),
            _materialize_reference_audio_bytes("x", "cloned"));
}

TEST_F(VoiceVault, CopiesAnyWavUnchangedAndRefusesMissingOrUnconvertibleSources) {
  // Refusals come first, on an empty library: they must create no folder.
  fs::create_directories(scratch(""));
  // The last of the three is a folder that does exist, so the check must ask for a file and not
  // just for something at that path.
  for (const std::string& missing :
       {scratch("missing.wav").string(), std::string("~/gone.wav"), scratch("").string()}) {
    try {
      _materialize_reference_audio_copy(missing);
      ADD_FAILURE() << missing;
    } catch (const media_intake::ReferenceFileNotFound& error) {
      // The path is quoted as the caller wrote it, with the tilde still unexpanded.
      EXPECT_EQ(std::string(error.what()), "Reference audio file not found: " + missing);
    }
    EXPECT_FALSE(fs::exists(test::voice_library_dir())) << missing;
  }

  const fs::path wav = sample_wav();
  // Without a type the copy goes to the cloned voices. It gets a new name, so the name of the
  // source file is not kept.
  const fs::path copy = _materialize_reference_audio_copy(wav.string());
  EXPECT_TRUE(uuid_named(copy, "\\.wav"));
  EXPECT_EQ(copy.parent_path(), test::voice_library_dir() / "cloned" / "reference-audio");
  EXPECT_EQ(read_file(copy), read_file(wav));
  const fs::path in_home = test::managed_home().home() / "home-sample.wav";
  fs::copy_file(wav, in_home, fs::copy_options::overwrite_existing);
  const fs::path home_copy = _materialize_reference_audio_copy("~/home-sample.wav");
  EXPECT_TRUE(uuid_named(home_copy, "\\.wav"));
  EXPECT_EQ(home_copy.parent_path(), copy.parent_path());
  EXPECT_EQ(read_file(home_copy), read_file(wav));
  fs::remove(in_home);

  // A ".wav" name is copied as it is, unread; any other name must convert.
  const fs::path named_wav = scratch("notes.WAV");
  // The upper-case ending shows that the ".wav" test ignores case; otherwise this text would go to
  // the converter and be refused.
  write_file(named_wav, "not audio at all");
  EXPECT_EQ(read_file(_materialize_reference_audio_copy(named_wav.string())), "not audio at all");
  const fs::path text = scratch("notes.txt");
  write_file(text, "not audio at all");
  const std::size_t before = files_in(copy.parent_path());
  try {
    _materialize_reference_audio_copy(text.string());
    ADD_FAILURE() << "a text file was accepted";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "invalid_media");
  }
  // A failed conversion must not leave a partial file in the library.
  EXPECT_EQ(files_in(copy.parent_path()), before);
}

TEST_F(VoiceVault, LoadersApplyTypeDefaultsAndStoreOrder) {
  // Each odd member sets up one rule for the checks below: an empty status, languages that are not
  // all text, a blank primary language and a model list that a designed voice does not carry.
  test::add_voice("designed:b", R"({"id": "designed:b", "display_name": "B", "source_type":
      "designed", "created_at": "2026-01-01T00:00:00+00:00", "status": "",
      "languages": ["English", 3, null, "French"], "primary_language": " ",
      "compatible_model_ids": ["x"], "design_text": " d "})");
  test::add_voice("designed:a", R"({"id": "designed:a", "display_name": "A", "source_type":
      "designed", "created_at": "2026-01-01T00:00:00+00:00", "kind": "", "status": " busy "})");
  test::add_voice("cloned:c", R"({"id": "cloned:c", "display_name": "C", "source_type":
      "cloned", "design_text": "gone", "languages": "English"})");
  // The loaders choose and order rows by the table's own columns, so these are filled from the
  // payloads before anything is loaded.
  test::execute_sql(
      "UPDATE voice_assets SET source_type = json_extract(payload_json, '$.source_type'), "
      "created_at = json_extract(payload_json, '$.created_at')");

  const auto designed = load_designed_voice_assets();
  ASSERT_EQ(designed.size(), 2u);
  EXPECT_EQ(designed[0].id, "designed:a");  // same created_at: by id
  // An empty kind is kept, while the empty status of the other record becomes "ready". The kind's
  // default applies only when the member is missing.
  EXPECT_EQ(designed[0].kind, "");
  EXPECT_EQ(designed[0].status, " busy ");
  const VoiceAsset& b = designed[1];
  EXPECT_EQ(b.kind, "designed_voice_recipe");
  EXPECT_EQ(b.status, "ready");
  EXPECT_EQ(b.origin_model_id, "qwen3-tts-voice-design");
  EXPECT_EQ(b.origin_kind, "voice_design");
  // The number and the null are dropped, not turned into text as normalize_string_list does with a
  // number.
  EXPECT_EQ(b.languages, (std::vector<std::string>{"English", "French"}));
  // The stored primary language is blank, so the first usable entry of the list takes its place.
  EXPECT_EQ(b.primary_language, "English");
  EXPECT_TRUE(b.compatible_model_ids.empty());
  EXPECT_EQ(b.design_text, "d");

  const auto cloned = load_cloned_voice_assets();
  ASSERT_EQ(cloned.size(), 1u);
  EXPECT_EQ(cloned[0].kind, "cloned_voice_recipe");
  EXPECT_EQ(cloned[0].origin_model_id, "qwen3-tts");
  EXPECT_EQ(cloned[0].origin_kind, "voice_clone");
  // The payload does hold a design text, but a cloned voice does not take it over. Its languages,
  // given as a bare string, likewise read as none.
  EXPECT_EQ(cloned[0].design_text, std::nullopt);
  EXPECT_TRUE(cloned[0].languages.empty());

  // Members that are not text read as the record's other members do.
  test::add_voice("cloned:d", R"({"id": 7, "display_name": true, "source_type": "cloned",
      "kind": false, "status": true, "gender": true})");
  const auto with_odd = load_cloned_voice_assets();
  ASSERT_EQ(with_odd.size(), 2u);
  // Looks the record up by id because the order of these two is not what is being tested.
  const VoiceAsset& odd = with_odd[0].id == "7" ? with_odd[0] : with_odd[1];
  EXPECT_EQ(odd.id, "7");
  EXPECT_EQ(odd.display_name, "True");
  // False is a value like any other here, so it reads as "False" and the default kind is not used.
  EXPECT_EQ(odd.kind, "False");
  EXPECT_EQ(odd.status, "True");
  EXPECT_EQ(odd.gender, "True");

  // A record without its id or name ends the whole load of its type.
  const struct {
    const char* id;
    const char* payload;
  } broken[] = {{"designed:n", R"({"id": "designed:n", "source_type": "designed"})"},
                {"designed:i", R"({"display_name": "I", "source_type": "designed"})"}};
  for (const auto& row : broken) {
    test::add_voice(row.id, row.payload);
    // The loader finds rows by this column, so without the update the broken row would be passed
    // over and nothing would throw.
    test::execute_sql(std::string("UPDATE voice_assets SET source_type = 'designed' WHERE id = '") +
                      row.id + "'");
    EXPECT_THROW(load_designed_voice_assets(), std::exception) << row.payload;
    // Each broken row is taken out again, so the next case fails on its own account and the final
    // load finds just the two good voices.
    test::execute_sql(std::string("DELETE FROM voice_assets WHERE id = '") + row.id + "'");
  }
  EXPECT_EQ(load_designed_voice_assets().size(), 2u);
}

TEST_F(VoiceVault, SavingCompletesTheRecordAndKeepsTheFirstCreationTime) {
  // The first record has a blank id and the second has no source type. The second also carries a
  // model list, which a save would strip from a cloned voice.
  for (ordered_json blank : {ordered_json{{"id", " "}, {"source_type", "cloned"}},
                             ordered_json{{"id", "cloned:y"}, {"compatible_model_ids", {"m"}}}}) {
    const ordered_json before = blank;
    try {
      _save_voice_asset_record(blank);
      ADD_FAILURE() << blank.dump();
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Voice asset record must include id and source_type.");
    }
    // The save edits the record it is given, so it must check before it changes anything; a
    // refused caller gets its record back as it was.
    EXPECT_EQ(blank, before);
  }
  EXPECT_TRUE(test::managed_store().load_voice_assets("cloned").assets.empty());

  ordered_json record = {{"id", "cloned:x"},
                         {"display_name", "X"},
                         {"source_type", "cloned"},
                         {"compatible_model_ids", {"m"}}};
  _save_voice_asset_record(record);
  // Saving works on the caller's object: the model list is removed, the creation time filled in,
  // and the update time kept to the table's column.
  EXPECT_FALSE(record.contains("compatible_model_ids"));
  ASSERT_TRUE(record.contains("created_at"));
  EXPECT_FALSE(record.contains("updated_at"));
  const std::string first = record.at("created_at");
  record["created_at"] = "2030-01-01T00:00:00+00:00";
  // An old time is planted so that the second save is seen to move it, without waiting for the
  // clock to advance.
  test::execute_sql("UPDATE voice_assets SET updated_at = '2000-01-01T00:00:00+00:00'");
  _save_voice_asset_record(record);
  EXPECT_FALSE(record.contains("updated_at"));
  const auto stored = test::managed_store().get_voice_asset("cloned:x");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->at("created_at"), "2030-01-01T00:00:00+00:00");
  EXPECT_EQ(test::managed_store().load_voice_assets("cloned").assets.size(), 1u);

  ordered_json preset = {{"id", "p"}, {"source_type", "preset"}, {"compatible_model_ids", {"m"}}};
  _save_voice_asset_record(preset);
  // Presets keep the list that cloned voices lose.
  EXPECT_TRUE(preset.contains("compatible_model_ids"));

  // The row keeps the time of the first save; the record carries the one sent.
  auto scope = test::managed_store()._connect();
  // Reads the columns directly, because the record and the row now disagree on the creation time:
  // the record says 2030.
  const auto row =
      scope.connection()
          .execute("SELECT created_at, updated_at FROM voice_assets WHERE id = 'cloned:x'")
          .fetchone();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text(0), first);
  EXPECT_GE(row->text(1), first);  // the second save moved it off the planted time
  scope.close();
}

TEST_F(VoiceVault, ContainmentIsByWholeComponents) {
  // A folder counts as inside itself, so the root passes this check and deletion needs another
  // reason to leave it alone.
  EXPECT_TRUE(_is_relative_to("/a/b", "/a/b"));
  EXPECT_TRUE(_is_relative_to("/a/b/c.wav", "/a/b/"));
  // "/a/b" is a prefix of this text but not a parent folder. Comparing strings would let a delete
  // reach into a neighbouring folder.
  EXPECT_FALSE(_is_relative_to("/a/bc/c.wav", "/a/b"));
  EXPECT_FALSE(_is_relative_to("/a", "/a/b"));
  EXPECT_FALSE(_is_relative_to("/A/b", "/a/b"));
}

TEST_F(VoiceVault, DeletionRemovesOnlyFilesInsideTheManagedFolders) {
  const fs::path inside = _materialize_reference_audio_bytes("in", "cloned");
  const fs::path outside = scratch("outside.wav");
  write_file(outside, "out");
  const fs::path link = voice_reference_audio_dir("cloned") / "link.wav";
  // The link sits in a managed folder but leads out of it. The path is judged by where it resolves
  // to, so both the link and its target stay.
  fs::create_symlink(outside, link);
  // Artifacts are the second place where files may be removed; a record that points there loses
  // its file as well.
  const fs::path artifact = paths::artifact_root() / "take.wav";
  write_file(artifact, "artifact");
  const struct {
    std::string id;
    fs::path path;
    bool removed;
  } cases[] = {{"cloned:in", inside, true},
               {"cloned:artifact", artifact, true},
               {"cloned:out", outside, false},
               {"cloned:link", link, false},
               {"cloned:dir", voice_library_root(), false}};
  // The row goes in every case, and only the file's fate differs. The library root is inside the
  // managed area but is a folder, so it stays.
  for (const auto& c : cases) {
    ordered_json record = {{"id", c.id},
                           {"display_name", c.id},
                           {"source_type", "cloned"},
                           {"reference_audio_path", c.path.string()}};
    _save_voice_asset_record(record);
    EXPECT_TRUE(_delete_voice_asset_record(record)) << c.id;
    EXPECT_FALSE(test::managed_store().get_voice_asset(c.id)) << c.id;
    EXPECT_EQ(fs::exists(c.path), !c.removed) << c.id;
    // The result tells whether a row was deleted, not whether a file was, so the second call
    // answers false.
    EXPECT_FALSE(_delete_voice_asset_record(record)) << c.id;
  }
  EXPECT_EQ(read_file(outside), "out");
}

TEST_F(VoiceVault, DeletionPassesOnARootThatCannotBeResolved) {
  const fs::path loop = scratch("loop");
  fs::create_directories(loop.parent_path());
  // The target is the link's bare name, which is read relative to its own folder and so leads back
  // to the link.
  fs::create_symlink(loop.filename(), loop);
  const fs::path outside = scratch("kept.wav");
  write_file(outside, "kept");
  ordered_json record = {{"id", "cloned:loop"},
                         {"display_name", "loop"},
                         {"source_type", "cloned"},
                         {"reference_audio_path", outside.string()}};
  // Saved while the root can still be resolved; only the deletion runs under the looping one.
  _save_voice_asset_record(record);
  {
    test::ScopedEnvironment looping(
        test::Environment{{"ONDARA_VOICE_LIBRARY_DIR", (loop / "voices").string()}});
    EXPECT_THROW(_delete_voice_asset_record(record), fs::filesystem_error);
  }
  // The row is deleted before the files are looked at, so the call throws and yet the voice is
  // gone. A caller must not take the exception to mean that nothing happened.
  EXPECT_FALSE(test::managed_store().get_voice_asset("cloned:loop"));
  EXPECT_EQ(read_file(outside), "kept");
  fs::remove(loop);
}

TEST_F(VoiceVault, DesignedVoiceIsCreatedThenMaterialised) {
  const ordered_json created = create_designed_voice_asset(design());
  const std::string id = created.at("id");
  EXPECT_TRUE(std::regex_match(id, std::regex("designed:[0-9a-f]{32}")));
  EXPECT_EQ(created.at("display_name"), "Warm");
  EXPECT_EQ(created.at("design_text"), "a warm voice");
  EXPECT_EQ(created.at("summary"), "calm");
  EXPECT_EQ(created.at("primary_language"), "English");
  // The tags come out trimmed and without the repeat, in their first order.
  EXPECT_EQ(created.at("style_tags"), ordered_json({"warm", "calm"}));
  EXPECT_EQ(created.at("origin_model_id"), "qwen3-tts-voice-design");
  // The blank gender is left out altogether and not stored as an empty string.
  EXPECT_FALSE(created.contains("gender"));
  EXPECT_FALSE(created.contains("reference_audio_path"));
  // Read back through the general lookup, which shows that a designed voice is listed before it
  // has any audio.
  auto asset = voices::get_voice_asset_by_id(id);
  ASSERT_TRUE(asset);
  try {
    // Resolving needs both a clip and a script. This voice has only the script so far, so it
    // cannot be used yet.
    resolve_voice_asset_inputs(*asset);
    ADD_FAILURE() << "a voice without audio resolved";
  } catch (const std::invalid_argument& error) {
    EXPECT_EQ(std::string(error.what()),
              "Voice asset inputs are incomplete for voice asset " + id + ".");
  }

  // The bytes are stored as they come and are not checked to be audio; "RIFF1" would not pass as a
  // WAV.
  const ordered_json first = materialize_designed_voice_asset(id, "RIFF1", "WAV");
  const fs::path first_path = first.at("reference_audio_path").get<std::string>();
  EXPECT_EQ(first_path.extension(), ".WAV");
  const ordered_json second = materialize_designed_voice_asset(id, "RIFF2");
  const fs::path second_path = second.at("reference_audio_path").get<std::string>();
  EXPECT_FALSE(fs::exists(first_path));  // the replaced file goes
  EXPECT_EQ(read_file(second_path), "RIFF2");
  asset = voices::get_voice_asset_by_id(id);
  ASSERT_TRUE(asset);
  // The pair is the newest clip and the trimmed sample text, which is what a synthesis call needs
  // from a voice.
  EXPECT_EQ(resolve_voice_asset_inputs(*asset),
            std::make_pair(second_path.string(), std::string("Hello there.")));

  EXPECT_THROW(materialize_designed_voice_asset("designed:none", "x"), VoiceNotFound);
  // A blank sample text is allowed at creation and only matters once audio is to be attached.
  ordered_json blank = create_designed_voice_asset(
      {.display_name = "B", .design_text = "d", .sample_text = "  ", .summary = ""});
  // This call creates the folder when it is missing, so the count has a fixed starting point
  // before the refused attempt.
  const std::size_t before = files_in(voice_reference_audio_dir("designed"));
  try {
    materialize_designed_voice_asset(blank.at("id"), "x");
    ADD_FAILURE() << "a voice without a sample script was materialised";
  } catch (const std::invalid_argument& error) {
    EXPECT_EQ(std::string(error.what()),
              "Sample text missing for voice asset " + blank.at("id").get<std::string>() + ".");
  }
  // The missing script is found without leaving a clip behind, which no record would point to.
  EXPECT_EQ(files_in(voice_reference_audio_dir("designed")), before);
}

TEST_F(VoiceVault, ClonedVoiceStoresItsCopyAndLeavesNothingOnFailure) {
  const ordered_json voice = create_cloned_voice_asset(
      {.display_name = " Ann ", .reference_text = " Hi. ", .reference_audio_path = sample_wav()});
  EXPECT_EQ(voice.at("display_name"), "Ann");
  EXPECT_EQ(voice.at("summary"), "");
  EXPECT_EQ(voice.at("origin_model_id"), "qwen3-tts");
  EXPECT_EQ(voice.at("origin_kind"), "voice_clone");
  // One input fills three members, and all of them hold the trimmed text.
  for (const char* name : {"reference_text", "sample_text", "preview_text"}) {
    EXPECT_EQ(voice.at(name), "Hi.") << name;
  }
  EXPECT_EQ(read_file(voice.at("reference_audio_path").get<std::string>()),
            read_file(sample_wav()));
  const ordered_json catalogue = voices::build_voice_assets(config::load_config());
  EXPECT_EQ(catalogue.back().at("id"), voice.at("id"));  // presets, designed, then cloned

  const fs::path folder = voice_reference_audio_dir("cloned");
  const std::size_t before = files_in(folder);
  // The source is missing, so the failure comes before any copy and neither a file nor a record is
  // added.
  EXPECT_THROW(create_cloned_voice_asset({.display_name = "X",
                                          .reference_text = "t",
                                          .reference_audio_path = scratch("none.mp3")}),
               media_intake::ReferenceFileNotFound);
  EXPECT_EQ(files_in(folder), before);
  EXPECT_EQ(load_cloned_voice_assets().size(), 1u);
  // A save that fails after the copy removes the copy and passes the failure on.
  test::execute_sql(
      "CREATE TRIGGER refuse_voices BEFORE INSERT ON voice_assets BEGIN SELECT "
      "RAISE(ABORT, 'refused voice'); END");
  try {
    create_cloned_voice_asset(
        {.display_name = "Y", .reference_text = "t", .reference_audio_path = sample_wav()});
    ADD_FAILURE() << "the save did not fail";
  } catch (const std::exception& error) {
    // The database's own message must reach the caller; an error raised during the clean-up must
    // not take its place.
    EXPECT_NE(std::string(error.what()).find("refused voice"), std::string::npos) << error.what();
  }
  test::execute_sql("DROP TRIGGER refuse_voices");
  EXPECT_EQ(files_in(folder), before);
  EXPECT_EQ(load_cloned_voice_assets().size(), 1u);

}

TEST_F(VoiceVault, MetadataUpdatesApplyOnlyGivenMembers) {
  const ordered_json voice = create_designed_voice_asset(design());
  const std::string id = voice.at("id");
  // Empty changes leave the voice as it was and still return the whole record.
  const ordered_json unchanged = update_voice_asset_metadata(id, {});
  EXPECT_EQ(unchanged.at("display_name"), "Warm");
  // The language replaces the list of two and becomes the primary one as well. An empty tag list
  // is a given value that clears the tags, while leaving the member out would have kept them.
  const ordered_json changed = update_voice_asset_metadata(
      id,
      {.display_name = " Cool ", .language = "German", .style_tags = std::vector<std::string>{}});
  EXPECT_EQ(changed.at("display_name"), "Cool");
  EXPECT_EQ(changed.at("languages"), ordered_json({"German"}));
  EXPECT_EQ(changed.at("primary_language"), "German");
  EXPECT_FALSE(changed.contains("style_tags"));
  EXPECT_THROW(update_voice_asset_metadata("designed:none", {}), VoiceNotFound);
}

TEST_F(VoiceVault, DeleteRefusesAVoiceInUseAndAnswersItsReceipt) {
  const ordered_json voice = create_cloned_voice_asset(
      {.display_name = "Ann", .reference_text = "Hi.", .reference_audio_path = sample_wav()});
  const std::string id = voice.at("id");
  const fs::path file = voice.at("reference_audio_path").get<std::string>();
  // This revision's payload cannot be parsed. It stays through the whole test, so the search for
  // users of the voice has to step over it both when it refuses and when it allows the delete.
  test::execute_sql(
      "INSERT INTO dialogue_revisions (project_id, revision, payload_json) VALUES ('dlg_bad', 1, "
      "'{')");
  test::execute_sql(
      "INSERT INTO dialogue_revisions (project_id, revision, payload_json) VALUES ('dlg_r1', 1, "
      "'{\"roles\": "
      "[{\"voice_asset_id\": \"" +
      id + "\"}]}')");
  try {
    delete_voice_asset(id);
    ADD_FAILURE() << "deleted a voice in use";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "voice_in_use");
    EXPECT_EQ(error.status_code(), 409);
    EXPECT_EQ(error.message(), "A retained dialogue revision uses this voice.");
    EXPECT_EQ(error.suggestion(), "Keep the voice while the project and its history use it.");
  }
  // The refusal comes before anything is removed, so the clip is still there for the project.
  EXPECT_TRUE(fs::exists(file));
  test::execute_sql("DELETE FROM dialogue_revisions WHERE project_id = 'dlg_r1'");
  // With the using revision gone the delete goes through, although the unreadable one remains. The
  // receipt names the id and says that it was deleted.
  EXPECT_EQ(delete_voice_asset(id),
            (ordered_json{{"object", "voice.deleted"}, {"id", id}, {"deleted", true}}));
  EXPECT_FALSE(fs::exists(file));
  // Deleting is not repeatable: a second call for the same id reports that the voice is not found.
  EXPECT_THROW(delete_voice_asset(id), VoiceNotFound);
  // A built-in voice is not held in the managed store, so it is answered as not found and cannot
  // be deleted.
  EXPECT_THROW(delete_voice_asset("kokoro:am_adam"), VoiceNotFound);
}

}  // namespace
}  // namespace ondara::sidecar::voice_vault
