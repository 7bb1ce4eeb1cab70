/*
 * Runs publication and removal of staged voices against real files in a temporary home, and checks
 * that the manifest, the MP3s beside it and the stored records agree afterwards. A fixture test
 * seeds records with store(), calls publish_stock_voice_planner or
 * remove_factory_voice_from_manifest, then rereads everything from disk. Those calls take no
 * paths, so the environment set by the fixture has to be in place first. Failure cases mostly
 * check what was left untouched, which pins the order of steps: audio first, then the manifest,
 * then the record status. Parsing of manifest bytes is tested without the fixture.
 */
#include "ondara_sidecar/factory_voices/stock_voice_release.hpp"

#include <gtest/gtest.h>

#include "ondara_sidecar/factory_voices/stock_voice_shelf.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/engine_home.hpp"
#include "support/log_capture.hpp"

namespace release = ondara::sidecar::stock_voice_release;
namespace shelf = ondara::sidecar::stock_voice_shelf;
namespace fs = std::filesystem;
using ondara::sidecar::OndaraError;
using Json = nlohmann::ordered_json;

namespace {

// Each test gets its own home, with staging and assets side by side under its root. Neither the
// manifest nor its folder exists until a test writes or publishes one.
class ManifestPublishing : public ::testing::Test {
 protected:
  // staging() and manifest() are called while env_ is being built; that works only because home_
  // is declared earlier and so is already constructed.
  ManifestPublishing()
      : env_({{"ONDARA_FACTORY_VOICE_STAGING_DIR", staging().string()},
              {"ONDARA_FACTORY_VOICE_MANIFEST", manifest().string()},
              {"HOME", home_.home().string()}}) {}

  fs::path staging() const { return home_.root() / "staging"; }
  fs::path manifest() const { return home_.root() / "assets" / "manifest.json"; }
  // The reference_audio_path values in the manifest are relative to this folder.
  fs::path folder() const { return manifest().parent_path(); }

  // A staged record with MP3 bytes in its audio folder (stored as they are).
  Json record(const std::string& id, const std::string& status = "approved",
              const std::string& factory_id = "") {
    // Building a record also writes its MP3, so a test about missing audio has to delete the file
    // after this call.
    const fs::path audio = staging() / "audio" / id / "reference.mp3";
    ondara::test::write_text(audio, "mp3 of " + id);
    // Several values need tidying on publication: the name has a leading space, the language is a
    // code, one style tag is in lower case and the summary is empty.
    return Json{{"id", id},
                {"status", status},
                {"factory_voice_id", factory_id.empty() ? "voice-" + id : factory_id},
                {"display_name", " 李 " + id},
                {"language", "zh"},
                {"reference_text", "你好。"},
                {"reference_audio_path", audio.string()},
                {"gender", "Female"},
                {"style_tags", Json::array({"warm", "Calm"})},
                {"summary", ""},
                {"created_at", "2026-01-01T00:00:00+00:00"}};
  }

  // Replaces the whole stored list, so indexes into stored() follow the order given here. The
  // guard ends with the helper and is not held while the code under test runs.
  void store(const shelf::Records& records) {
    shelf::detail::StoreGuard guard;
    shelf::detail::_write_records(records);
  }
  shelf::Records stored() {
    shelf::detail::StoreGuard guard;
    return shelf::detail::_read_records();
  }
  Json manifest_json() { return Json::parse(ondara::test::read_text(manifest())); }

  // Gives "code: message" for an OndaraError and an empty string when nothing was thrown. Other
  // exceptions pass through and fail the test.
  static std::string error_code(const std::function<void()>& action) {
    try {
      action();
    } catch (const OndaraError& error) {
      return error.code() + ": " + error.message();
    }
    return "";
  }

  // Keep this order: env_ reads paths from home_ when built, and is destroyed before the folder it
  // points to.
  ondara::test::TempEngineHome home_;
  ondara::test::ScopedEnvironment env_;
};

}  // namespace

TEST_F(ManifestPublishing, PublishesApprovedRecordsIntoANewManifest) {
  // Only the approved record may be published; the second one shows that "ready" is not enough.
  store({record("draft-a"), record("draft-b", "ready")});
  const Json result = release::publish_stock_voice_planner();
  ASSERT_EQ(result["object"], "stock_voice_release_result");
  ASSERT_EQ(result["published"].size(), 1u);
  EXPECT_EQ(result["published"][0]["status"], "published");
  // The published id is "factory:" plus the factory_voice_id, here voice-draft-a, not the staging
  // id draft-a.
  EXPECT_EQ(result["published"][0]["published_voice_id"], "factory:voice-draft-a");

  const std::string text = ondara::test::read_text(manifest());
  EXPECT_NE(text.find("\"display_name\": \"李 draft-a\""), std::string::npos) << text;
  EXPECT_NE(text.back(), '\n');
  const Json document = Json::parse(text);
  std::vector<std::string> top;
  for (const auto& [key, value] : document.items()) top.push_back(key);
  // ordered_json keeps the order in the file, so this comparison fixes the order of the keys as
  // well as their names.
  EXPECT_EQ(top, (std::vector<std::string>{"schema_version", "voices", "updated_at"}));
  EXPECT_EQ(document["schema_version"], 1);
  const Json& entry = document["voices"].at(0);
  std::vector<std::string> keys;
  for (const auto& [key, value] : entry.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "display_name", "kind", "primary_language",
                                            "languages", "reference_audio_path", "reference_text",
                                            "preview_text", "sample_text", "gender", "style_tags",
                                            "summary", "origin_model_id", "created_at", "status"}));
  // The record says "zh"; the full language name goes into this field and also names the audio
  // subfolder.
  EXPECT_EQ(entry["primary_language"], "Chinese");
  EXPECT_EQ(entry["reference_audio_path"], "audio/Chinese/voice-draft-a.mp3");
  EXPECT_EQ(entry["style_tags"], Json::array({"Warm", "Calm"}));
  // An empty summary is written as null, not as an empty string.
  EXPECT_TRUE(entry["summary"].is_null());
  EXPECT_EQ(ondara::test::read_text(folder() / "audio" / "Chinese" / "voice-draft-a.mp3"),
            "mp3 of draft-a");
  // The temporary file next to the manifest may not remain after a successful write.
  EXPECT_FALSE(fs::exists(folder() / "manifest.tmp"));
  const auto records = stored();
  EXPECT_EQ(records[0]["status"], "published");
  EXPECT_EQ(records[1]["status"], "ready");
}

TEST_F(ManifestPublishing, RepublishingReplacesTheEntryInPlace) {
  // An untidy manifest: the version is a string, one voice is a bare number and the id "other"
  // occurs twice. Only the third item matches the record, so the others keep their places and the
  // count stays 4.
  ondara::test::write_text(manifest(), R"({"name": "kept", "schema_version": "3", "voices": [
      {"id": "other"}, 7, {"id": "voice-draft-a", "extra": true}, {"id": "other"}]})");
  store({record("draft-a")});
  release::publish_stock_voice_planner();
  Json document = manifest_json();
  EXPECT_EQ(document["name"], "kept");
  EXPECT_EQ(document["schema_version"], 3);
  ASSERT_EQ(document["voices"].size(), 4u);
  EXPECT_EQ(document["voices"][1], 7);
  EXPECT_EQ(document["voices"][2]["display_name"], "李 draft-a");
  // The matching entry is replaced as a whole, not merged, so its old extra key disappears.
  EXPECT_FALSE(document["voices"][2].contains("extra"));
  // Approved again: still one entry, in the same place.
  auto records = stored();
  // The first publication set the status to "published", and such a record would be passed over
  // the second time.
  records[0]["status"] = "approved";
  store(records);
  release::publish_stock_voice_planner();
  document = manifest_json();
  ASSERT_EQ(document["voices"].size(), 4u);
  EXPECT_EQ(document["voices"][2]["id"], "voice-draft-a");
}

TEST_F(ManifestPublishing, SchemaVersionRule) {
  // Null, zero, false and an empty string fall back to 1, but the string "0" is a real number and
  // stays 0. Fractions are cut toward zero, so 2.7 gives 2 and -1.5 gives -1. Strings may have
  // outer spaces and a sign.
  const std::vector<std::pair<Json, std::int64_t>> accepted = {
      {nullptr, 1}, {"3", 3},   {0, 1},  {"0", 0},   {2.7, 2},   {-1.5, -1},
      {true, 1},    {false, 1}, {"", 1}, {" 3 ", 3}, {"-2", -2}, {"+4", 4}};
  for (const auto& [value, expected] : accepted) {
    EXPECT_EQ(release::detail::_manifest_schema_version(value), expected) << value.dump();
  }
  // A fraction is accepted as a number but not as a string. Also refused are containers, even an
  // empty object, digits outside ASCII, underscores, and values too large for 64 bits, whether
  // written as a string or as a number.
  for (const Json& value : {Json("2.5"), Json("two"), Json::array({1}), Json::object(), Json("٣"),
                            Json("1_0"), Json("99999999999999999999"), Json(1e300)}) {
    EXPECT_NE(
        error_code([&] {
          release::detail::_manifest_schema_version(value);
        }).find("factory_voice_manifest_invalid: Factory voice manifest schema_version must be"),
        std::string::npos)
        << value.dump();
  }
  // A bad version ends a publication before any audio is stored.
  ondara::test::write_text(manifest(), R"({"schema_version": "2.5", "voices": []})");
  store({record("draft-a")});
  EXPECT_NE(error_code(release::publish_stock_voice_planner), "");
  EXPECT_FALSE(fs::exists(folder() / "audio"));
  EXPECT_EQ(stored()[0]["status"], "approved");
}

TEST_F(ManifestPublishing, UnreadableManifestIsRefusedAndKept) {
  store({record("draft-a")});
  // Three kinds of damage give the same error: JSON cut short, voices that is not a list, and a
  // byte that is not valid UTF-8. Publishing over such a file would lose whatever it still holds,
  // so its bytes must stay identical.
  for (const std::string& bytes : {std::string("{\"voices\": ["),
                                   std::string("{\"voices\": \"x\"}"), std::string("[\"\xff\"]")}) {
    ondara::test::write_text(manifest(), bytes);
    EXPECT_EQ(error_code(release::publish_stock_voice_planner),
              "factory_voice_manifest_invalid: Factory voice manifest could not be read.");
    EXPECT_EQ(ondara::test::read_text(manifest()), bytes);
  }
  EXPECT_FALSE(fs::exists(folder() / "audio"));
  EXPECT_EQ(stored()[0]["status"], "approved");
}

TEST_F(ManifestPublishing, StagedAudioIsTakenFromWhereTheRecordPoints) {
  // A record edited by hand to point outside the staging audio folder, directly or by a link.
  const fs::path outside = home_.root() / "elsewhere.mp3";
  ondara::test::write_text(outside, "outside");
  Json planted = record("draft-a");
  planted["reference_audio_path"] = outside.string();
  Json linked = record("draft-b");
  const fs::path link = staging() / "audio" / "draft-b" / "link.mp3";
  // The folder for the link exists because record("draft-b") has just written its MP3 there.
  fs::create_symlink(outside, link);
  linked["reference_audio_path"] = link.string();
  store({planted, linked});
  ASSERT_EQ(release::publish_stock_voice_planner()["published"].size(), 2u);
  for (const std::string id : {"voice-draft-a", "voice-draft-b"}) {
    EXPECT_EQ(ondara::test::read_text(folder() / "audio" / "Chinese" / (id + ".mp3")), "outside");
  }

  // A missing file is missing audio wherever it was meant to be.
  Json missing = record("draft-c");
  // With a null name the error message says "None", as expected below.
  missing["display_name"] = nullptr;
  const fs::path staged = missing["reference_audio_path"].get<std::string>();
  fs::remove(staged);
  for (const fs::path& gone : {staged, home_.root() / "gone.mp3"}) {
    missing["reference_audio_path"] = gone.string();
    store({missing});
    EXPECT_EQ(error_code(release::publish_stock_voice_planner),
              "stock_voice_encoding_missing: Reference audio is missing for None.")
        << gone;
  }
}

TEST_F(ManifestPublishing, AudioPathMayNotLeaveTheManifestFolder) {
  Json by_language = record("draft-a");
  // The language becomes a folder name: assets/audio/../../x resolves to x in the home root, one
  // level above the manifest folder.
  by_language["language"] = "../../x";
  // The factory id becomes the file name, so it can climb out of the folder as well.
  Json by_id = record("draft-b", "approved", "../../../y");
  for (const Json& bad : {by_language, by_id}) {
    // The bad record comes second, behind one that is not approved, so its status is read at index
    // 1 below.
    store({record("draft-c", "ready"), bad});
    EXPECT_EQ(error_code(release::publish_stock_voice_planner),
              "factory_voice_manifest_path_invalid: Factory voice audio path leaves the manifest "
              "folder.");
    EXPECT_FALSE(fs::exists(manifest()));
    EXPECT_FALSE(fs::exists(home_.root() / "x"));
    EXPECT_FALSE(fs::exists(home_.root().parent_path() / "y.mp3"));
    EXPECT_EQ(stored()[1]["status"], "approved");
  }
}

TEST_F(ManifestPublishing, NoApprovedRecordTouchesNothing) {
  store({record("draft-a", "ready")});
  EXPECT_EQ(release::publish_stock_voice_planner().dump(),
            R"({"object":"stock_voice_release_result","published":[]})");
  // Not even the manifest folder is created when there is nothing to publish.
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(ManifestPublishing, RemovalTakesEntriesAndAudioOut) {
  store({record("draft-a"), record("draft-b")});
  release::publish_stock_voice_planner();
  const fs::path outside = home_.root() / "keep.mp3";
  ondara::test::write_text(outside, "keep");
  Json document = manifest_json();
  // Two more entries with the same id, one climbing out by a relative path and one using an
  // absolute path; both name keep.mp3 in the home root. Removal must drop all three entries but
  // delete only the MP3 inside the manifest folder.
  document["voices"].push_back(
      Json{{"id", "voice-draft-a"}, {"reference_audio_path", "../keep.mp3"}});
  document["voices"].push_back(
      Json{{"id", "voice-draft-a"}, {"reference_audio_path", outside.string()}});
  ondara::test::write_text(manifest(), document.dump(2));

  // The staging id is turned into the factory id voice-draft-a through the stored record, which is
  // then marked rejected.
  release::remove_factory_voice_from_manifest("draft-a");
  document = manifest_json();
  ASSERT_EQ(document["voices"].size(), 1u);
  EXPECT_EQ(document["voices"][0]["id"], "voice-draft-b");
  EXPECT_FALSE(fs::exists(folder() / "audio" / "Chinese" / "voice-draft-a.mp3"));
  EXPECT_TRUE(fs::exists(folder() / "audio" / "Chinese" / "voice-draft-b.mp3"));
  EXPECT_TRUE(fs::exists(outside));
  const auto records = stored();
  EXPECT_EQ(records[0]["status"], "rejected");
  EXPECT_EQ(records[1]["status"], "published");

  // A factory id works directly and changes no record.
  release::remove_factory_voice_from_manifest("voice-draft-b");
  EXPECT_TRUE(manifest_json()["voices"].empty());
  EXPECT_EQ(stored()[1]["status"], "published");
  // Without a manifest nothing changes.
  fs::remove(manifest());
  // The staging id is known here, yet without a manifest the record is not rejected and no
  // manifest is created.
  release::remove_factory_voice_from_manifest("draft-b");
  EXPECT_EQ(stored()[1]["status"], "published");
  EXPECT_FALSE(fs::exists(manifest()));
}

// Audio already gone is no error; audio that cannot be deleted keeps the entry and the record.
TEST_F(ManifestPublishing, RemovalStopsWhenEntryAudioCannotBeDeleted) {
  // The manifest is written by hand here, so these ids must match the factory ids that record()
  // derives. a.mp3 is never created and plays the audio that is already gone.
  store({record("draft-a", "published"), record("draft-b", "published")});
  Json document{{"schema_version", 1},
                {"voices", Json::array({Json{{"id", "voice-draft-a"},
                                             {"reference_audio_path", "audio/Chinese/a.mp3"}},
                                        Json{{"id", "voice-draft-b"},
                                             {"reference_audio_path", "audio/Chinese/b.mp3"}}})}};
  // A folder with the audio's name plays the file that cannot be deleted. It is empty, and a plain
  // fs::remove would delete an empty folder, so the removal has to treat folders differently for
  // this test to pass.
  fs::create_directories(folder() / "audio" / "Chinese" / "b.mp3");
  ondara::test::write_text(manifest(), document.dump(2));

  release::remove_factory_voice_from_manifest("draft-a");
  ASSERT_EQ(manifest_json()["voices"].size(), 1u);
  EXPECT_EQ(stored()[0]["status"], "rejected");

  const std::string before = ondara::test::read_text(manifest());
  // The file system error reaches the caller as it is. Manifest and record are unchanged
  // afterwards because the audio is deleted before either of them is written.
  EXPECT_THROW(release::remove_factory_voice_from_manifest("draft-b"), fs::filesystem_error);
  EXPECT_EQ(ondara::test::read_text(manifest()), before);
  EXPECT_TRUE(fs::is_directory(folder() / "audio" / "Chinese" / "b.mp3"));
  EXPECT_EQ(stored()[1]["status"], "published");
}

// Where order or state matters: a blank name fails after its MP3 went in, one factory id gives
// one entry, a record without one adds an entry each time, and a removal that takes no entry
// still rejects the record.
TEST_F(ManifestPublishing, PublishingAndRemovalEdgeCases) {
  Json blank = record("draft-a");
  // A name of spaces only counts as missing, since it is trimmed before the check.
  blank["display_name"] = "  ";
  store({blank});
  EXPECT_EQ(error_code(release::publish_stock_voice_planner),
            "invalid_factory_voice_record: Factory voice field is required: display_name.");
  EXPECT_TRUE(fs::exists(folder() / "audio" / "Chinese" / "voice-draft-a.mp3"));
  EXPECT_FALSE(fs::exists(manifest()));
  EXPECT_EQ(stored()[0]["status"], "approved");

  // Both records lead to the same id and audio file name. They are handled in stored order, so the
  // entry of draft-b replaces that of draft-a, while both records end as published.
  store({record("draft-a", "approved", "shared"), record("draft-b", "approved", "shared")});
  Json result = release::publish_stock_voice_planner();
  ASSERT_EQ(result["published"].size(), 2u);
  Json voices = manifest_json()["voices"];
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_EQ(voices[0]["id"], "shared");
  EXPECT_EQ(voices[0]["display_name"], "李 draft-b");
  for (const Json& stored_record : stored()) {
    EXPECT_EQ(stored_record["status"], "published");
    EXPECT_EQ(stored_record["published_voice_id"], "factory:shared");
  }

  Json unnamed = record("draft-c");
  unnamed.erase("factory_voice_id");
  for (int round = 0; round < 2; ++round) {
    // Storing the record again drops any id given in the first round, so each round makes a new
    // one starting with "draft-c-". With the shared entry that makes 3 voices.
    store({unnamed});
    release::publish_stock_voice_planner();
  }
  voices = manifest_json()["voices"];
  ASSERT_EQ(voices.size(), 3u);
  EXPECT_NE(voices[1]["id"], voices[2]["id"]);
  EXPECT_TRUE(voices[1]["id"].get<std::string>().starts_with("draft-c-"));

  Json gone = record("draft-d", "published", "voice-gone");
  store({gone});
  // Equal text alone would not reveal a rewrite with the same content, so the write time is
  // compared too.
  const auto written = fs::last_write_time(manifest());
  const std::string before = ondara::test::read_text(manifest());
  release::remove_factory_voice_from_manifest("draft-d");
  EXPECT_EQ(ondara::test::read_text(manifest()), before);
  EXPECT_EQ(fs::last_write_time(manifest()), written);
  EXPECT_EQ(stored()[0]["status"], "rejected");
}

// A manifest folder holding the home folder is no place to delete in: the entry goes, the
// audio stays, and the refusal is logged.
TEST_F(ManifestPublishing, RemovalUnderAFolderHoldingHomeKeepsTheAudioAndLogsIt) {
  store({record("draft-a")});
  release::publish_stock_voice_planner();
  const fs::path audio = folder() / "audio" / "Chinese" / "voice-draft-a.mp3";
  ASSERT_TRUE(fs::exists(audio));
  fs::create_directories(folder() / "home");
  // HOME moves only after publishing, so the publication ran under the normal home and just the
  // removal sees the manifest folder as a parent of HOME.
  ondara::test::ScopedEnvironment home({{"HOME", (folder() / "home").string()}});
  ondara::test::LogCapture log;
  release::remove_factory_voice_from_manifest("draft-a");
  EXPECT_TRUE(manifest_json()["voices"].empty());
  EXPECT_TRUE(fs::exists(audio));
  // The logged path is the resolved one, which can differ from folder() when the temporary
  // directory is reached through a link.
  EXPECT_TRUE(
      log.contains("storage.unsafe_root_refused path=" + fs::weakly_canonical(folder()).string()))
      << ::testing::PrintToString(log.messages());
  EXPECT_EQ(stored()[0]["status"], "rejected");
}

TEST(ManifestReading, DocumentsFromBytes) {
  // A top-level list is taken as the voices, and a bare value counts as an empty manifest; both
  // get version 1. An object only gains a missing voices list, not a version, and a voices value
  // of null stays null.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[1]", R"({"schema_version":1,"voices":[1]})"},
      {R"({"a": 1})", R"({"a":1,"voices":[]})"},
      {"3", R"({"schema_version":1,"voices":[]})"},
      {R"({"voices": null})", R"({"voices":null})"},
  };
  for (const auto& [bytes, expected] : cases) {
    const auto read = release::detail::manifest_from_bytes(bytes);
    EXPECT_EQ(read.document.dump(), expected) << bytes;
    EXPECT_FALSE(read.unreadable) << bytes;
  }
  EXPECT_TRUE(release::detail::manifest_from_bytes("{").unreadable);
  // Null is tolerated for voices, but a number marks the whole document as unreadable.
  EXPECT_TRUE(release::detail::manifest_from_bytes(R"({"voices": 4})").unreadable);
  // Fixes the exact layout: two spaces of indent, an empty list on one line, characters unescaped
  // and no newline at the end.
  EXPECT_EQ(release::detail::manifest_text(Json{{"a", Json::array()}, {"b", "中"}}),
            "{\n  \"a\": [],\n  \"b\": \"中\"\n}");
}
