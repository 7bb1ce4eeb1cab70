/*
 * Checks the staging store, which keeps draft voice records in one JSON file and their reference
 * audio in a folder next to it. The store functions take no path and find both through an
 * environment variable, so the fixture points that at a fresh temporary home for each test.
 * Records are created, updated, given a status and deleted through the public functions, and the
 * file is then read back to compare its content. Where a state has to be odd or damaged, a test
 * writes the file by hand first. The later tests turn to deletion, which must remove only what
 * belongs to the record, and to the lock around the store.
 */
#include "ondara_sidecar/factory_voices/stock_voice_shelf.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "support/engine_home.hpp"

namespace shelf = ondara::sidecar::stock_voice_shelf;
namespace fs = std::filesystem;
using ondara::sidecar::OndaraError;
using Json = nlohmann::ordered_json;

namespace {

// Only paths are set up here; the staging folder itself is not created. Tests that write the store
// by hand must therefore make the folder first, while the others also show that the store creates
// it when needed.
class StagingStore : public ::testing::Test {
 protected:
  // env_ is built from home_'s paths, which works only because home_ is declared before it.
  StagingStore()
      : env_({{"ONDARA_FACTORY_VOICE_STAGING_DIR", (home_.root() / "staging").string()},
              {"HOME", home_.home().string()}}) {}

  fs::path root() const { return home_.root() / "staging"; }
  fs::path store() const { return root() / "factory-voice-staging.json"; }

  // Valid input that normalisation visibly changes: a locale code as the language, blanks around
  // the reference text, and tags that differ only in case or are known under another name.
  static shelf::CreateFields fields(const std::string& name = "Warm Narrator") {
    shelf::CreateFields f;
    f.display_name = name;
    f.language = "zh_CN";
    f.reference_text = " Hello there. ";
    f.design_prompt = "A warm voice.";
    f.summary = "Warm.";
    f.style_tags = Json::array({"warm", "Warm", "narrator"});
    return f;
  }

  // Returns an empty string when the action succeeds. Exceptions of other types pass through and
  // fail the test, so a wrong type cannot look like a code.
  static std::string error_code(const std::function<void()>& action) {
    try {
      action();
    } catch (const OndaraError& error) {
      return error.code();
    }
    return "";
  }

  ondara::test::TempEngineHome home_;
  ondara::test::ScopedEnvironment env_;
};

TEST_F(StagingStore, StoreBytesMatchTheFixture) {
  const shelf::Records records{Json{{"id", "draft-1"},
                                    {"reference_text_zh", "\u4e2d"},
                                    {"style_tags", Json::array()},
                                    {"gender", nullptr},
                                    {"extra", Json::object()}}};
  EXPECT_EQ(shelf::detail::store_text(records, "2026-01-01T00:00:00+00:00"),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"records\": [\n"
            "    {\n"
            "      \"id\": \"draft-1\",\n"
            "      \"reference_text_zh\": \"\\u4e2d\",\n"
            "      \"style_tags\": [],\n"
            "      \"gender\": null,\n"
            "      \"extra\": {}\n"
            "    }\n"
            "  ],\n"
            "  \"updated_at\": \"2026-01-01T00:00:00+00:00\"\n"
            "}");
}

TEST_F(StagingStore, ReadsBareArraysAndDropsNonObjects) {
  fs::create_directories(root());
  // An older or hand-made file may be a bare array without the surrounding object. The number and
  // the string in it are dropped, which leaves one record.
  ondara::test::write_text(store(), R"([{"id": "a", "published_voice_id": "factory:x"}, 3, "s"])");
  const auto records = shelf::detail::_read_records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["published_voice_id"], "factory:x");
  // These texts parse but hold no list of records, so they read as an empty store, not as an
  // error.
  for (const std::string text : {R"({"records": 5})", R"("x")", R"({"schema_version": 1})"}) {
    ondara::test::write_text(store(), text);
    EXPECT_TRUE(shelf::detail::_read_records().empty()) << text;
  }
  // Bytes that are not UTF-8 raise an error, in contrast to the texts above, which read as empty.
  ondara::test::write_text(store(), "{\"records\": [{\"id\": \"\xff\"}]}");
  EXPECT_THROW(shelf::detail::_read_records(), std::runtime_error);
}

// The API form lists style tags as a list whatever the file holds, and leaves the file as it is;
// of two records with one id, the first is found.
TEST_F(StagingStore, ApiFormAndDuplicateIds) {
  fs::create_directories(root());
  ondara::test::write_text(store(), R"({"records": [
      {"id": "draft-a", "display_name": "First", "style_tags": null},
      {"id": "draft-b", "display_name": "Tagless"},
      {"id": "draft-c", "display_name": "Text", "style_tags": "Warm"},
      {"id": "draft-a", "display_name": "Second", "style_tags": ["Warm"]}]})");
  const std::string before = ondara::test::read_text(store());
  const auto listed = shelf::list_factory_voice_staging();
  ASSERT_EQ(listed.size(), 4u);
  // Null, absent and plain text all become an empty list. The text "Warm" is not turned into a
  // one-element list.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(listed[i]["style_tags"], Json::array()) << listed[i].dump();
  }
  EXPECT_EQ(listed[3]["style_tags"], Json::array({"Warm"}));
  EXPECT_EQ(shelf::get_factory_voice_staging_record("draft-a")["display_name"], "First");
  // The tidied tags exist only in the returned records; reading must not write them back.
  EXPECT_EQ(ondara::test::read_text(store()), before);
}

TEST_F(StagingStore, CreateStoresTheNormalisedDraft) {
  // With no file and no folder, the store lists as empty.
  EXPECT_TRUE(shelf::list_factory_voice_staging().empty());
  const Json record = shelf::create_factory_voice_staging_record(fields());
  EXPECT_TRUE(
      std::regex_match(record["id"].get<std::string>(), std::regex("^draft-[0-9a-f]{32}$")));
  EXPECT_EQ(record["status"], "draft");
  EXPECT_EQ(record["language"], "Chinese");
  EXPECT_EQ(record["reference_text"], "Hello there.");
  // "warm" and "Warm" merge into one tag and "narrator" is mapped to "Narration", so three tags
  // become two.
  EXPECT_EQ(record["style_tags"], Json::array({"Warm", "Narration"}));
  // No model was given, so the default fills both model fields.
  EXPECT_EQ(record["engine_model_id"], "qwen3-tts-voice-design");
  EXPECT_EQ(record["source_model_id"], "qwen3-tts-voice-design");
  // Both stamps must be equal on a new record, so a later difference means that it was changed.
  EXPECT_EQ(record["created_at"], record["updated_at"]);
  const Json file = Json::parse(ondara::test::read_text(store()));
  EXPECT_EQ(file["schema_version"], 1);
  // The returned record is the stored one, member for member and in the same order.
  EXPECT_EQ(file["records"], Json::array({record}));
  // A finished write leaves no temporary file behind under either name.
  EXPECT_FALSE(fs::exists(root() / "factory-voice-staging.tmp"));
  EXPECT_FALSE(fs::exists(root() / "factory-voice-staging.json.tmp"));

  // Two required fields are blank, but the message names only display_name. A name made of blanks
  // counts as missing.
  auto blank = fields();
  blank.display_name = "  ";
  blank.summary = "";
  try {
    shelf::create_factory_voice_staging_record(blank);
    ADD_FAILURE();
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.message(), "Factory voice field is required: display_name.");
  }
  auto spaced_audio = fields();
  spaced_audio.reference_audio_path = "   ";
  const Json ready = shelf::create_factory_voice_staging_record(spaced_audio);
  EXPECT_EQ(ready["status"], "ready");
  EXPECT_TRUE(ready["reference_audio_path"].is_null());
  // Only the two successful creations are counted, so the rejected draft never reached the file.
  EXPECT_EQ(shelf::list_factory_voice_staging().size(), 2u);
}

// The builder the planner uses: texts kept exactly, optional texts normalised, one model id in
// both model fields, and nothing read or written.
TEST_F(StagingStore, PayloadBuilderShapesADraft) {
  // given is the engine model id as a JSON value, so that null and a number can be passed as well
  // as text; model is the id expected in both model fields.
  struct Case {
    Json given;
    std::string model;
  };
  // Null, an empty string and a number fall back to the default model. A text with content is
  // taken as it is, including the blanks around " omnivoice ".
  const std::vector<Case> cases{{Json(), "qwen3-tts-voice-design"},
                                {"", "qwen3-tts-voice-design"},
                                {5, "qwen3-tts-voice-design"},
                                {" omnivoice ", " omnivoice "},
                                {"voxcpm", "voxcpm"}};
  for (const Case& c : cases) {
    shelf::detail::PayloadFields f;
    f.display_name = "  Warm Narrator  ";
    f.language = "zh";
    f.reference_text = " Hello there. ";
    f.design_prompt = " A warm voice. ";
    f.summary = "";
    f.gender = " Female ";
    f.style_tags = Json::array({"warm", "Warm", "narrator"});
    f.reference_text_zh = "  ";
    f.engine_model_id = c.given;
    f.omnivoice_age_tag = " young adult ";
    f.omnivoice_pitch_tag = "";
    const Json record = shelf::detail::create_factory_voice_staging_record_payload(f);
    const std::string label = c.given.dump();

    // Joining the keys checks their presence and order at once. Optional fields without a value
    // still appear, holding null.
    std::string keys;
    for (const auto& item : record.items()) keys += item.key() + " ";
    EXPECT_EQ(keys,
              "id object status display_name factory_voice_id language reference_text "
              "reference_text_zh design_prompt summary gender style_tags reference_audio_path "
              "engine_model_id source_model_id omnivoice_age_tag omnivoice_pitch_tag "
              "omnivoice_accent_tag omnivoice_special_tag created_at updated_at ");
    EXPECT_EQ(record["engine_model_id"], c.model) << label;
    EXPECT_EQ(record["source_model_id"], c.model) << label;
    EXPECT_TRUE(
        std::regex_match(record["id"].get<std::string>(), std::regex("^draft-[0-9a-f]{32}$")));
    EXPECT_EQ(record["object"], "factory_voice_staging_record");
    EXPECT_EQ(record["status"], "draft");
    EXPECT_EQ(record["display_name"], "  Warm Narrator  ");
    // The voice id is made from the name in lower case with a hyphen between the words, followed
    // by six hex digits: "  Warm Narrator  " gives "warm-narrator-" and the digits.
    EXPECT_TRUE(std::regex_match(record["factory_voice_id"].get<std::string>(),
                                 std::regex("^warm-narrator-[0-9a-f]{6}$")))
        << record["factory_voice_id"];
    // The builder keeps "zh" as given, whereas creating a record through the store turned "zh_CN"
    // into "Chinese".
    EXPECT_EQ(record["language"], "zh");
    EXPECT_EQ(record["reference_text"], " Hello there. ");
    EXPECT_EQ(record["design_prompt"], " A warm voice. ");
    EXPECT_EQ(record["summary"], "");
    EXPECT_EQ(record["gender"], " Female ");
    // A blank optional text becomes null, and one with content is trimmed, as the age tag shows.
    // Gender and summary are exempt and stay exactly as given.
    EXPECT_TRUE(record["reference_text_zh"].is_null());
    EXPECT_EQ(record["style_tags"], Json::array({"Warm", "Narration"}));
    EXPECT_TRUE(record["reference_audio_path"].is_null());
    EXPECT_EQ(record["omnivoice_age_tag"], "young adult");
    EXPECT_TRUE(record["omnivoice_pitch_tag"].is_null());
    EXPECT_TRUE(record["omnivoice_accent_tag"].is_null());
    EXPECT_EQ(record["created_at"], record["updated_at"]);
  }
  // Building five drafts did not even create the staging folder, so the builder is independent of
  // the store.
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(StagingStore, UpdateStatusAndNotFound) {
  const Json record = shelf::create_factory_voice_staging_record(fields());
  const std::string id = record["id"];
  shelf::UpdateFields update;
  // One good field and one bad one in the same update: the whole update is refused, and the name
  // read back afterwards is still the old one.
  update.display_name = "Other";
  update.reference_text = " ";
  EXPECT_EQ(error_code([&] { shelf::update_factory_voice_staging_record(id, update); }),
            "invalid_factory_voice_record");
  EXPECT_EQ(shelf::get_factory_voice_staging_record(id)["display_name"], "Warm Narrator");

  // Resets the struct so that the blank reference text from the refused update does not carry
  // over.
  update = {};
  update.display_name = "Other";
  // An empty model id that is given counts as a value and is stored in both model fields, whereas
  // the builder would have put in the default.
  update.engine_model_id = "";
  update.reference_audio_path = "/somewhere/reference.mp3";
  const Json changed = shelf::update_factory_voice_staging_record(id, update);
  EXPECT_EQ(changed["display_name"], "Other");
  // Renaming leaves the voice id alone, although it was first made from the name.
  EXPECT_EQ(changed["factory_voice_id"], record["factory_voice_id"]);
  // Giving a draft its audio path moves it to ready without a separate status call.
  EXPECT_EQ(changed["status"], "ready");
  EXPECT_EQ(changed["engine_model_id"], "");
  EXPECT_EQ(changed["source_model_id"], "");

  // Status names are matched exactly, so a capital letter makes the value invalid.
  EXPECT_EQ(error_code([&] { shelf::set_factory_voice_staging_status(id, "Ready"); }),
            "invalid_factory_voice_status");
  EXPECT_EQ(shelf::set_factory_voice_staging_status(id, "failed", "boom")["error"], "boom");
  update = {};
  update.reference_audio_path = "/elsewhere.mp3";
  // Only a draft is moved on by an audio path; a failed record stays failed until its status is
  // set explicitly.
  EXPECT_EQ(shelf::update_factory_voice_staging_record(id, update)["status"], "failed");
  // An empty error text removes the member instead of storing an empty string.
  EXPECT_FALSE(shelf::set_factory_voice_staging_status(id, "published", "").contains("error"));
  EXPECT_EQ(shelf::set_factory_voice_staging_status(id, "draft")["status"], "draft");

  const std::string before = ondara::test::read_text(store());
  for (const auto& action : std::vector<std::function<void()>>{
           [] { shelf::get_factory_voice_staging_record("draft-none"); },
           [] { shelf::update_factory_voice_staging_record("draft-none", {}); },
           [] { shelf::set_factory_voice_staging_status("draft-none", "ready"); },
           [] { shelf::delete_factory_voice_staging_record("draft-none"); }}) {
    EXPECT_EQ(error_code(action), "factory_voice_not_found");
  }
  // Comparing raw text also catches a rewrite that changes nothing but the file's time stamp.
  EXPECT_EQ(ondara::test::read_text(store()), before);
}

// An update changes only what it is given, and updated_at; a key the store does not know stays,
// and so does the record after it.
TEST_F(StagingStore, UpdateRewritesOnlyWhatItIsGiven) {
  // Builds a record as it might lie in the file, with a nested member that the store does not know
  // and stamps that a new write will differ from.
  const auto stored = [](const std::string& status, const Json& audio_path) {
    return Json{{"id", "draft-0123456789abcdef0123456789abcdef"},
                {"object", "factory_voice_staging_record"},
                {"status", status},
                {"display_name", "Warm Narrator"},
                {"reference_audio_path", audio_path},
                {"studio_note", Json{{"take", 2}}},
                {"created_at", "2026-01-01T00:00:00+00:00"},
                {"updated_at", "2026-01-01T00:00:00+00:00"}};
  };
  const Json other{{"id", "draft-fedcba9876543210fedcba9876543210"}, {"display_name", "Other"}};
  // given_path tells "not given" (no value) from "given but empty" (an empty JSON string). The
  // first must leave the stored path alone, and the second clears it.
  struct Case {
    const char* name;
    std::string status;
    Json audio_path;
    std::optional<Json> given_path;
    Json stored_path;
    std::string stored_status;
  };
  // An empty or blank path is stored as null and leaves the draft a draft. A real path on a
  // generating record is stored, but the status does not jump to ready.
  for (const Case& c : std::vector<Case>{
           {"no argument", "draft", nullptr, std::nullopt, nullptr, "draft"},
           {"empty path on a draft", "draft", nullptr, Json(""), nullptr, "draft"},
           {"empty path clears a draft's path", "draft", "/old/reference.wav", Json(""), nullptr,
            "draft"},
           {"blank path on a draft", "draft", nullptr, Json("  "), nullptr, "draft"},
           {"path on a generating record", "generating", nullptr, Json("/new/reference.wav"),
            "/new/reference.wav", "generating"},
       }) {
    SCOPED_TRACE(c.name);
    const Json record = stored(c.status, c.audio_path);
    fs::create_directories(root());
    // The file is written afresh for each case, so an earlier case cannot influence a later one.
    ondara::test::write_text(store(), Json{{"schema_version", 1},
                                           {"records", Json::array({record, other})},
                                           {"updated_at", "2026-01-01T00:00:00+00:00"}}
                                          .dump(2));
    shelf::UpdateFields update;
    update.reference_audio_path = c.given_path;
    const Json changed = shelf::update_factory_voice_staging_record(record["id"], update);

    // The expectation starts from the original record and changes only what may change. Comparing
    // whole records then exposes a lost or altered member, studio_note included.
    Json expected = record;
    expected["status"] = c.stored_status;
    expected["reference_audio_path"] = c.stored_path;
    ASSERT_TRUE(changed.contains("updated_at"));
    EXPECT_NE(changed["updated_at"], record["updated_at"]);
    // The new stamp cannot be predicted, so it is first checked to differ and then copied into the
    // expectation.
    expected["updated_at"] = changed["updated_at"];
    EXPECT_EQ(changed, expected);
    const Json file = Json::parse(ondara::test::read_text(store()));
    // The second record must come through the rewrite unchanged and in its place.
    EXPECT_EQ(file["records"], Json::array({expected, other}));
    EXPECT_NE(file["updated_at"], "2026-01-01T00:00:00+00:00");
  }
}

TEST_F(StagingStore, DeleteRemovesAudioInsideOnly) {
  const Json record = shelf::create_factory_voice_staging_record(fields());
  const std::string id = record["id"];
  // The path consists of the audio folder, the record id and a fixed file name with the given
  // extension.
  const fs::path audio = shelf::detail::_audio_path_for_record(record, "mp3");
  EXPECT_EQ(audio, root() / "audio" / id / "reference.mp3");
  fs::create_directories(audio.parent_path());
  ondara::test::write_text(audio, "mp3");
  // This file alone must not keep the folder alive: deletion clears it away and then removes the
  // folder.
  ondara::test::write_text(audio.parent_path() / ".DS_Store", "x");
  shelf::UpdateFields update;
  update.reference_audio_path = audio.string();
  shelf::update_factory_voice_staging_record(id, update);
  EXPECT_EQ(shelf::delete_factory_voice_staging_record(id)["id"], id);
  EXPECT_FALSE(fs::exists(audio.parent_path()));
  EXPECT_TRUE(shelf::list_factory_voice_staging().empty());

  // A hand-edited record pointing outside, with an id that is no record id.
  const fs::path outside = home_.root() / "outside.mp3";
  ondara::test::write_text(outside, "keep");
  // Creates root()/kept, a neighbour of the audio folder. Used as a folder name, the id ".." would
  // lead from the audio folder to the staging root, so this folder would be in reach of a careless
  // cleanup.
  fs::create_directories(root() / "audio" / ".." / "kept");
  ondara::test::write_text(
      store(), Json{{"records",
                     Json::array({Json{{"id", ".."}, {"reference_audio_path", outside.string()}}})}}
                   .dump());
  shelf::delete_factory_voice_staging_record("..");
  EXPECT_EQ(ondara::test::read_text(outside), "keep");
  EXPECT_TRUE(fs::exists(root() / "kept"));
  // An id containing a separator is refused outright when a path is to be built from it.
  EXPECT_THROW(shelf::detail::_audio_path_for_record(Json{{"id", "../x"}}, "mp3"),
               std::invalid_argument);
}

// Inside the audio folder the entry goes as a file: a link itself, never its target; a folder
// fails the deletion and the record stays.
TEST_F(StagingStore, DeleteTakesTheEntryAndKeepsTheRecordWhenItCannot) {
  const Json linked = shelf::create_factory_voice_staging_record(fields());
  const fs::path link = root() / "audio" / linked["id"].get<std::string>() / "reference.mp3";
  const fs::path target = home_.root() / "target.mp3";
  ondara::test::write_text(target, "kept");
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
  // Replaces the file with a minimal record holding just the id and the path, which is enough for
  // a deletion.
  ondara::test::write_text(
      store(),
      Json{{"records",
            Json::array({Json{{"id", linked["id"]}, {"reference_audio_path", link.string()}}})}}
          .dump());
  shelf::delete_factory_voice_staging_record(linked["id"]);
  // symlink_status looks at the link itself; a plain exists would follow it and find the target.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(ondara::test::read_text(target), "kept");

  // A directory bearing the audio file's name: its path lies inside the audio folder, but it
  // cannot be removed as a file.
  const fs::path folder = root() / "audio" / "voice-folder" / "reference.mp3";
  fs::create_directories(folder);
  ondara::test::write_text(
      store(),
      Json{{"records",
            Json::array({Json{{"id", "voice-folder"}, {"reference_audio_path", folder.string()}}})}}
          .dump());
  EXPECT_THROW(shelf::delete_factory_voice_staging_record("voice-folder"), fs::filesystem_error);
  // The record stays listed after the failure, so what is on disk is still known to the store and
  // the deletion can be tried again.
  EXPECT_EQ(shelf::list_factory_voice_staging().size(), 1u);
  EXPECT_TRUE(fs::is_directory(folder));
}

// A folder goes only when nothing but ".DS_Store" is in it; a ".DS_Store" listed before the
// first other entry is deleted on the way.
TEST_F(StagingStore, CleanupKeepsAFolderHoldingAnotherFile) {
  const fs::path folder = root() / "audio" / "draft-0123456789abcdef0123456789abcdef";
  fs::create_directories(folder);
  ondara::test::write_text(folder / ".DS_Store", "x");
  ondara::test::write_text(folder / "notes.txt", "keep");
  // Directory iteration has no defined order, so the test first looks at which entry comes first
  // and bases its expectation on that.
  bool store_first = false;
  for (const auto& entry : fs::directory_iterator(folder)) {
    store_first = entry.path().filename() == ".DS_Store";
    break;
  }
  shelf::detail::_cleanup_empty_staging_directory(folder);
  EXPECT_EQ(ondara::test::read_text(folder / "notes.txt"), "keep");
  // If ".DS_Store" was listed first, it is already gone by the time notes.txt stops the cleanup;
  // otherwise it is still there.
  EXPECT_EQ(fs::exists(folder / ".DS_Store"), !store_first);

  // A record without an audio path still takes its empty id folder with it.
  const Json record = shelf::create_factory_voice_staging_record(fields());
  const fs::path own = root() / "audio" / record["id"].get<std::string>();
  // The record has no audio path, so only its id leads the deletion to this folder.
  fs::create_directories(own);
  ASSERT_TRUE(record["reference_audio_path"].is_null());
  shelf::delete_factory_voice_staging_record(record["id"]);
  EXPECT_FALSE(fs::exists(own));
  // The other folder shares the same parent and must not be touched by this deletion.
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
}

// Between the check and the removal: an entry that vanished is no error; one that cannot go
// fails with the system's own error and the record stays.
TEST_F(StagingStore, DeleteRaceAfterTheCheck) {
  // meanwhile runs between the check and the removal and alters the entry; failure is the error
  // expected afterwards, or no value when the deletion should succeed.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> meanwhile;
    std::optional<std::errc> failure;
  };
  for (const Case& c : std::vector<Case>{
           {"vanished", [](const fs::path& entry) { fs::remove(entry); }, std::nullopt},
           {"a full folder now",
            [](const fs::path& entry) {
              // Swaps the checked file for a directory of the same name that is not empty, so the
              // removal itself has to fail.
              fs::remove(entry);
              fs::create_directories(entry / "inner");
            },
            std::errc::directory_not_empty},
       }) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty store, which keeps the record counts below at zero or one.
    fs::remove_all(root());
    const Json record = shelf::create_factory_voice_staging_record(fields());
    const std::string id = record["id"];
    const fs::path audio = shelf::detail::_audio_path_for_record(record, "mp3");
    fs::create_directories(audio.parent_path());
    ondara::test::write_text(audio, "mp3");
    shelf::UpdateFields update;
    update.reference_audio_path = audio.string();
    shelf::update_factory_voice_staging_record(id, update);
    // The hook is set through a free function, not on an object of this test, so it stays active
    // until it is replaced.
    ondara::sidecar::files::detail::set_removal_checked_hook(c.meanwhile);
    std::optional<std::error_code> raised;
    try {
      shelf::delete_factory_voice_staging_record(id);
    } catch (const fs::filesystem_error& error) {
      raised = error.code();
    }
    // Cleared before the assertions, because a failing ASSERT returns at once and would leave the
    // hook active for later tests.
    ondara::sidecar::files::detail::set_removal_checked_hook({});
    if (c.failure) {
      ASSERT_TRUE(raised.has_value());
      // Two error codes are equal only if category and value both match, so this also fixes the
      // category of the reported error.
      EXPECT_EQ(*raised, std::make_error_code(*c.failure)) << raised->message();
      EXPECT_EQ(shelf::list_factory_voice_staging().size(), 1u);
    } else {
      EXPECT_FALSE(raised.has_value()) << raised->message();
      EXPECT_TRUE(shelf::list_factory_voice_staging().empty());
    }
  }
}

TEST_F(StagingStore, ReferenceAudioMustLieInTheAudioFolder) {
  fs::create_directories(root() / "audio");
  // A link inside the audio folder that leads out of it, needed for the last path in the list
  // below.
  fs::create_symlink(home_.root(), root() / "audio" / "link");
  // Four ways to miss the folder: a path elsewhere, one that climbs out with "..", the folder
  // itself, and one that looks inside but passes through the link. The last shows that links are
  // resolved before comparing.
  for (const std::string& path :
       {(home_.root() / "x.mp3").string(), (root() / "audio" / ".." / "x.mp3").string(),
        (root() / "audio").string(), (root() / "audio" / "link" / "x.mp3").string()}) {
    EXPECT_EQ(error_code([&] { shelf::detail::require_staged_audio_path(Json(path)); }),
              "invalid_factory_voice_record")
        << path;
  }
  // Null and a blank text mean "no audio" and pass. The accepted path below does not exist on
  // disk, so only its location is judged.
  EXPECT_NO_THROW(shelf::detail::require_staged_audio_path(Json(nullptr)));
  EXPECT_NO_THROW(shelf::detail::require_staged_audio_path(Json(" ")));
  EXPECT_NO_THROW(shelf::detail::require_staged_audio_path(
      Json((root() / "audio" / "draft-x" / "reference.mp3").string())));
}

TEST_F(StagingStore, UnreadableStoreIsKeptAside) {
  fs::create_directories(root());
  ondara::test::write_text(store(), "{not json");
  // A stale temporary file, as an interrupted write could leave; it must not hinder the next
  // write.
  ondara::test::write_text(root() / "factory-voice-staging.tmp", "left over");
  // A file that does not parse lists as empty instead of raising an error.
  EXPECT_TRUE(shelf::list_factory_voice_staging().empty());
  const Json record = shelf::create_factory_voice_staging_record(fields());
  const Json file = Json::parse(ondara::test::read_text(store()));
  EXPECT_EQ(file["records"], Json::array({record}));
  // The name of the kept copy has a part that cannot be predicted, so the folder is searched by
  // prefix and ending.
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(root())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("factory-voice-staging.unreadable-") && name.ends_with(".json")) {
      ++kept;
      // The damaged text is preserved byte for byte, so nothing is lost when the new store takes
      // its place.
      EXPECT_EQ(ondara::test::read_text(entry.path()), "{not json");
    }
  }
  // Exactly one copy, although the store was both listed and written after the damage.
  EXPECT_EQ(kept, 1);
  EXPECT_FALSE(fs::exists(root() / "factory-voice-staging.tmp"));
}

TEST_F(StagingStore, ReenteringTheLockFails) {
  // Holds the store's lock until the end of the scope. Listing takes the same lock on the same
  // thread and must raise a logic error at once rather than wait for itself forever.
  shelf::detail::StoreGuard guard;
  EXPECT_THROW(shelf::list_factory_voice_staging(), std::logic_error);
}

}  // namespace
