// POST /voices/clones, PATCH and DELETE /voices/{voice_id} on the engine binary over stored
// cloned voices (recordings made by ffmpeg).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <stdexcept>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/models/config.hpp"
#include "ondara_sidecar/routes/voices.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/publication_state.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Checks the voice routes from two sides. The fixture starts one engine process for its whole
// suite and sends it HTTP requests, while its own StateStore on the same database file seeds
// voices and reads back what was stored. SetUp empties the voices and dialogue revisions but
// neither the audit log nor the library folder, so tests that count those use ids or names of
// their own or compare with an earlier count. The last tests need no process: they hand requests
// to an in-process application whose providers record when they are consulted, or call the name
// check directly.
class VoiceEditRoutes : public ::testing::Test {
 protected:
  // The home comes first because the environment, the library folder and the database path derive
  // from it. If the engine does not become healthy, the ASSERT leaves before the port and the
  // store are set.
  static void SetUpTestSuite() {
    home_ = std::make_unique<test::TempEngineHome>();
    test::Environment environment = home_->engine_environment();
    // Puts the voice library inside the temporary home, at the same path where add_cloned writes
    // its files.
    environment["ONDARA_VOICE_LIBRARY_DIR"] = library().string();
    // The refusal and deletion tests count on this preset: its name must clash and its id must be
    // known as one that is not stored.
    environment["ONDARA_KOKORO_VOICE"] = "am_adam";
    engine_ = std::make_unique<test::EngineProcess>(environment, home_->output_file("engine"));
    ASSERT_TRUE(engine_->wait_healthy());
    port_ = engine_->port();
    store_ = std::make_unique<persistence::StateStore>(home_->database_file());
  }
  // The store is closed first, then the engine is stopped, and the home goes last because the
  // process works in it. An exit code other than 0 fails the suite and prints the engine's output.
  static void TearDownTestSuite() {
    store_.reset();
    if (engine_) {
      EXPECT_EQ(engine_->stop(), 0) << engine_->output();
    }
    engine_.reset();
    home_.reset();
  }
  void SetUp() override {
    // The revisions must go as well, since one left by an earlier test could keep a voice in use
    // and block its deletion.
    for (const char* table : {"voice_assets", "dialogue_revisions"}) {
      auto scope = store_->_connect();
      scope.connection().execute(std::string("DELETE FROM ") + table);
      scope.close();
    }
  }

  static fs::path library() { return home_->root() / "voices"; }

  // A stored cloned voice with a reference file in the library.
  static fs::path add_cloned(const std::string& id, const std::string& name) {
    // The first seven characters are the prefix \"cloned:\", so the file is named by the digits of
    // the id.
    const fs::path file = library() / "cloned" / "reference-audio" / (id.substr(7) + ".wav");
    fs::create_directories(file.parent_path());
    // Four bytes are enough, as the tests that use this file ask whether it exists and do not play
    // it. The temporary stream closes at the end of the statement, so the bytes are written before
    // the row is.
    std::ofstream(file, std::ios::binary) << "RIFF";
    // Has no origin_model_id, gender or style_tags, so a test that later sees one of them knows it
    // came from the engine.
    const ordered_json payload = {{"id", id},
                                  {"object", "voice"},
                                  {"display_name", name},
                                  {"source_type", "cloned"},
                                  {"kind", "cloned_voice_recipe"},
                                  {"status", "ready"},
                                  {"languages", {"English"}},
                                  {"reference_text", "Hello."},
                                  {"reference_audio_path", file.string()},
                                  {"created_at", "2026-01-01T00:00:00+00:00"}};
    // Writes straight to the database, past the engine, which has to pick the row up by itself.
    store_->upsert_voice_asset(id, "cloned", payload, "2026-01-01T00:00:00+00:00",
                               "2026-01-01T00:00:00+00:00");
    return file;
  }

  // Without a response the body is a null JSON value, so a failed connection shows up in the
  // status check and not as a parse error.
  static std::pair<int, ordered_json> patch(const std::string& id, const ordered_json& body) {
    auto response = test::EngineClient(port_, home_->token_file())
                        .patch("/voices/" + id, body.dump(), "application/json");
    return {test::status_of(response),
            response ? ordered_json::parse(response->body) : ordered_json()};
  }
  static std::pair<int, ordered_json> remove(const std::string& id) {
    auto response = test::EngineClient(port_, home_->token_file()).del("/voices/" + id);
    return {test::status_of(response),
            response ? ordered_json::parse(response->body) : ordered_json()};
  }
  // Throws when the body has no error object, so a success answered by mistake fails the test as
  // well.
  static std::string code_of(const ordered_json& body) {
    return body.at("error").at("code").get<std::string>();
  }
  // Sends the body as given and returns status and body like patch, for the audit test, which
  // builds its own requests.
  static std::pair<int, ordered_json> clone(const ordered_json& body) {
    auto response =
        test::EngineClient(port_, home_->token_file()).post("/voices/clones", body.dump());
    return {test::status_of(response),
            response ? ordered_json::parse(response->body) : ordered_json()};
  }

  // (capability, input summary) of the audit records of `method` `path`, oldest first, once at
  // least `expected` of them are written.
  using Audited = std::vector<std::pair<std::string, ordered_json>>;
  static Audited audited(const std::string& method, const std::string& path,
                         std::size_t expected) {
    Audited rows;
    // Polls, because a record may reach the table after the response has reached the client.
    EXPECT_TRUE(test::eventually([&] {
      // Each attempt reads the whole set again, so the rows of the previous attempt must go or
      // they would be counted twice.
      rows.clear();
      auto scope = store_->_connect();
      for (const auto& row : scope.connection()
                                 .execute(
                                     "SELECT capability_id, input_summary_json FROM "
                                     "request_audit_logs WHERE method = ? AND path = ? ORDER BY id",
                                     {method, path})
                                 .fetchall()) {
        // Either column may be NULL: a missing capability becomes an empty string and a missing
        // summary a null JSON value.
        const auto summary = row.optional_text(1);
        rows.emplace_back(row.optional_text(0).value_or(""),
                          summary ? ordered_json::parse(*summary) : ordered_json());
      }
      scope.close();
      // At least, not exactly: callers compare the size themselves, so a surplus record is found
      // too. With an expected count of 0 the first read ends the wait.
      return rows.size() >= expected;
    })) << method << " " << path;
    return rows;
  }

  static inline std::unique_ptr<test::TempEngineHome> home_;
  static inline int port_ = 0;
  static inline std::unique_ptr<test::EngineProcess> engine_;
  static inline std::unique_ptr<persistence::StateStore> store_;
};

// The prefix is followed by 32 hex digits; \"a\" and \"b\" are valid ones.
const std::string kAnn = "cloned:" + std::string(32, 'a');
const std::string kBea = "cloned:" + std::string(32, 'b');

TEST_F(VoiceEditRoutes, ListsStoredVoicesAfterThePresets) {
  add_cloned(kAnn, "Ann");
  auto response = test::EngineClient(port_, home_->token_file()).get("/voices?view=slim");
  ASSERT_EQ(test::status_of(response), 200);
  const ordered_json list = ordered_json::parse(response->body);
  // Presets come first, so the one stored voice has to be the last entry.
  const ordered_json& last = list.at("data").back();
  EXPECT_EQ(last.at("id"), kAnn);
  // The stored payload has no such member, so the value is filled in when the list is built.
  EXPECT_EQ(last.at("origin_model_id"), "qwen3-tts");
  // The stored payload does have the path, and the slim view must drop it.
  EXPECT_FALSE(last.contains("reference_audio_path"));
}

// The stored voices of the slim list: id -> display name.
std::map<std::string, std::string> listed_stored_voices(int port, const fs::path& token) {
  auto response = test::EngineClient(port, token).get("/voices?view=slim");
  EXPECT_EQ(test::status_of(response), 200);
  std::map<std::string, std::string> names;
  // The failed status check above has already been recorded; returning here avoids reading a body
  // that does not exist.
  if (!response) return names;
  const ordered_json list = ordered_json::parse(response->body);
  for (const auto& voice : list.at("data")) {
    // Keeps the presets out, so that the expected maps name just the voices the test itself
    // stored.
    if (voice.at("source_type") == "cloned") names[voice.at("id")] = voice.at("display_name");
  }
  return names;
}

TEST_F(VoiceEditRoutes, TheListFollowsEveryChangeOfTheStoredVoices) {
  using Names = std::map<std::string, std::string>;
  // Asks the engine anew at each use, so consecutive calls show whether an answer goes stale.
  const auto listed = [] { return listed_stored_voices(port_, home_->token_file()); };
  EXPECT_EQ(listed(), Names{});
  add_cloned(kAnn, "Ann");  // written by another process
  EXPECT_EQ(listed(), (Names{{kAnn, "Ann"}}));
  // The same question with nothing changed in between must give the same answer, whether or not it
  // is built again.
  EXPECT_EQ(listed(), (Names{{kAnn, "Ann"}}));
  // This change goes through the engine, while the additions and the final clearing are made
  // behind its back; the list must follow both kinds.
  ASSERT_EQ(patch(kAnn, {{"display_name", "Anna"}}).first, 200);
  EXPECT_EQ(listed(), (Names{{kAnn, "Anna"}}));
  add_cloned(kBea, "Bea");
  EXPECT_EQ(listed(), (Names{{kAnn, "Anna"}, {kBea, "Bea"}}));
  ASSERT_EQ(remove(kAnn).first, 200);
  EXPECT_EQ(listed(), (Names{{kBea, "Bea"}}));
  {
    auto scope = store_->_connect();
    // Empties the table directly, so the engine gets no request that could tell it about the
    // change.
    scope.connection().execute("DELETE FROM voice_assets");
    scope.close();
  }
  EXPECT_EQ(listed(), Names{});
}

// One voice edited step by step; each step's stored name, gender and tags.
TEST_F(VoiceEditRoutes, RenamesRecasesAndTidiesTags) {
  add_cloned(kAnn, "Ann");
  // The steps build on each other, and each row states the full result. Recasing \"Anna\" to
  // \"ANNA\" must not count as a clash with the voice's own name, and a step that leaves out the
  // gender or the tags keeps them.
  const struct {
    ordered_json body;
    std::string name;
    std::string gender;
    ordered_json tags;
  } steps[] = {
      {{{"display_name", " Anna "},
        {"style_tags", {" warm ", "warm", "", "calm"}},
        {"gender", " Female "}},
       "Anna",
       "Female",
       {"warm", "calm"}},
      {{{"display_name", "ANNA"}}, "ANNA", "Female", {"warm", "calm"}},
      // An empty list clears the tags; an empty gender leaves the gender as it was.
      {{{"style_tags", ordered_json::array()}}, "ANNA", "Female", ordered_json::array()},
      {{{"gender", ""}}, "ANNA", "Female", ordered_json::array()},
  };
  for (const auto& step : steps) {
    const auto [status, body] = patch(kAnn, step.body);
    // An ASSERT, because the steps after a failed one would compare against a state that was not
    // reached.
    ASSERT_EQ(status, 200) << step.body << body;
    EXPECT_EQ(body.at("display_name"), step.name) << step.body;
    // Reads the row itself, so a response that is right over a wrong stored value is noticed.
    const auto stored = store_->get_voice_asset(kAnn);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->at("display_name"), step.name) << step.body;
    EXPECT_EQ(stored->at("gender"), step.gender) << step.body;
    EXPECT_EQ(stored->at("style_tags"), step.tags) << step.body;
  }
}

TEST_F(VoiceEditRoutes, RefusalsComeInTheirOrder) {
  add_cloned(kAnn, "Straße");
  add_cloned(kBea, "Bea");
  // The first two rows send an empty object too, yet are answered about the voice, which shows
  // that the voice is judged before the body. After that come the empty body, the blank name and
  // the taken name. The last row clashes with a preset, not with a stored voice.
  const struct {
    std::string id;
    ordered_json body;
    int status;
    std::string code;
  } cases[] = {
      {"cloned:" + std::string(32, 'c'), {}, 404, "voice_not_found"},
      {"kokoro:am_adam", {}, 400, "voice_update_not_supported"},
      {kBea, ordered_json::object(), 400, "voice_update_empty"},
      {kBea, {{"display_name", "   "}}, 400, "voice_update_invalid_name"},
      {kBea, {{"display_name", " STRASSE "}}, 409, "voice_duplicate_name"},
      {kBea, {{"display_name", "am_adam"}}, 409, "voice_duplicate_name"},
  };
  for (const auto& c : cases) {
    // An entry written as {} is a null JSON value, and the request has to carry an object, so null
    // is sent as an empty one.
    const auto [status, body] = patch(c.id, c.body.is_null() ? ordered_json::object() : c.body);
    EXPECT_EQ(status, c.status) << c.code << body;
    EXPECT_EQ(code_of(body), c.code) << body;
  }
  // A member the model does not declare is dropped; the declared ones still apply.
  const auto [undeclared_status, undeclared] =
      patch(kBea, {{"displayName", "Ann"}, {"gender", "f"}});
  EXPECT_EQ(undeclared_status, 200) << undeclared;
  EXPECT_EQ(store_->get_voice_asset(kBea)->at("gender"), "f");
  // The misspelled member did not become a rename, and the declared gender was applied all the
  // same.
  EXPECT_EQ(store_->get_voice_asset(kBea)->at("display_name"), "Bea");
  EXPECT_FALSE(store_->get_voice_asset(kBea)->contains("displayName"));
  // The message quotes the name as it was asked for, not the stored spelling \"Straße\" that it
  // collides with.
  const auto [status, body] = patch(kBea, {{"display_name", "STRASSE"}});
  EXPECT_EQ(body.at("error").at("message"),
            "Voice name 'STRASSE' already exists in Voice Library.");
  // Read again after the refusals: the name is still the first one.
  EXPECT_EQ(store_->get_voice_asset(kBea)->at("display_name"), "Bea");
}

// Renames arriving together never give two voices one name: each pair ends in one 200, one 409.
TEST_F(VoiceEditRoutes, ConcurrentRenamesToOneNameLeaveOneWinner) {
  add_cloned(kAnn, "Ann");
  add_cloned(kBea, "Bea");
  // Each round uses a new name, because the winner of the round before still holds the old one.
  // Many rounds give the two requests more chances to overlap.
  for (int round = 0; round < 20; ++round) {
    const std::string name = "Shared " + std::to_string(round);
    auto first = std::async(std::launch::async, [&] {
      return patch(kAnn, {{"display_name", name}});
    });
    auto second = std::async(std::launch::async, [&] {
      // The padding makes the two names equal only once they are trimmed, so comparing them as
      // sent would miss the clash.
      return patch(kBea, {{"display_name", " " + name + " "}});
    });
    const int a = first.get().first;
    const int b = second.get().first;
    // Either request may win. The smaller status being 200 and the larger 409 says that exactly
    // one did.
    EXPECT_EQ(std::min(a, b), 200) << round;
    EXPECT_EQ(std::max(a, b), 409) << round;
  }
}

TEST_F(VoiceEditRoutes, UpdatesAndDeletionsAreAuditedRefusedOnesToo) {
  // Audit records outlive a test and are found by path, so this id must not be edited or deleted
  // by another test of the suite.
  const std::string id = "cloned:" + std::string(32, 'd');
  add_cloned(id, "Dee");
  ASSERT_EQ(patch(id, {{"display_name", " Deb "}, {"style_tags", {" warm ", "warm"}}}).first, 200);
  ASSERT_EQ(patch(id, {{"gender", "f"}, {"language", "German"}}).first, 200);
  EXPECT_EQ(patch(id, ordered_json::object()).first, 400);
  ASSERT_EQ(remove(id).first, 200);
  EXPECT_EQ(remove(id).first, 404);

  // A default-constructed value is null, which is how the summary shows a member that was not
  // sent.
  const ordered_json none;
  // Summaries hold the request as sent: \" Deb \" keeps its spaces and the repeated tag stays,
  // although the stored voice has them tidied. The third entry belongs to the refused empty
  // update, where just the id is known.
  const ordered_json updates[] = {
      {{"voice_id", id},
       {"display_name", " Deb "},
       {"gender", none},
       {"language", none},
       {"style_tags", {" warm ", "warm"}}},
      {{"voice_id", id},
       {"display_name", none},
       {"gender", "f"},
       {"language", "German"},
       {"style_tags", none}},
      {{"voice_id", id}, {"display_name", none}, {"gender", none}, {"language", none},
       {"style_tags", none}},
  };
  const Audited patched = audited("PATCH", "/voices/" + id, std::size(updates));
  // Guards the loop below, which uses the same index for both lists.
  ASSERT_EQ(patched.size(), std::size(updates));
  for (std::size_t i = 0; i < patched.size(); ++i) {
    EXPECT_EQ(patched[i].first, "voice.update") << i;
    EXPECT_EQ(patched[i].second.dump(), updates[i].dump()) << i;
  }
  // One record for the deletion that succeeded and one for the repeat that found no voice.
  const Audited deleted = audited("DELETE", "/voices/" + id, 2);
  ASSERT_EQ(deleted.size(), 2u);
  for (const auto& [capability, summary] : deleted) {
    EXPECT_EQ(capability, "voice.delete");
    EXPECT_EQ(summary, (ordered_json{{"voice_id", id}}));
  }
}

TEST_F(VoiceEditRoutes, DeleteAnswersItsReceiptUnlessAVoiceIsInUse) {
  const fs::path file = add_cloned(kAnn, "Ann");
  {
    auto scope = store_->_connect();
    // The engine finds the use through the voice_asset_id of a role in the payload of a stored
    // revision.
    scope.connection().execute(
        "INSERT INTO dialogue_revisions (project_id, revision, payload_json) VALUES "
        "('dlg_r1', 1, ?)",
        {ordered_json{{"roles", {{{"voice_asset_id", kAnn}}}}}.dump()});
    scope.close();
  }
  auto [status, body] = remove(kAnn);
  EXPECT_EQ(status, 409);
  EXPECT_EQ(code_of(body), "voice_in_use");
  EXPECT_EQ(body["error"]["suggestion"],
            "Keep the voice while the project and its history use it.");
  // A refused deletion must leave the audio, or the dialogue would refer to a voice without its
  // recording.
  EXPECT_TRUE(fs::exists(file));
  {
    auto scope = store_->_connect();
    scope.connection().execute("DELETE FROM dialogue_revisions");
    scope.close();
  }
  // Nothing but the revision has changed since the refusal, so its removal alone frees the voice.
  std::tie(status, body) = remove(kAnn);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, (ordered_json{{"object", "voice.deleted"}, {"id", kAnn}, {"deleted", true}}));
  // The deletion takes the reference file along with the row.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(store_->get_voice_asset(kAnn));
  EXPECT_EQ(code_of(remove(kAnn).second), "voice_not_found");
  // For a deletion a preset counts as not found, with 404, whereas an update of the same id
  // answers 400 and voice_update_not_supported.
  std::tie(status, body) = remove("kokoro:am_adam");
  EXPECT_EQ(status, 404);
  EXPECT_EQ(code_of(body), "voice_not_found");
}

TEST_F(VoiceEditRoutes, CloneSaveConvertsTheRecordingAndRefusesBadSources) {
  const fs::path mp3 = home_->root() / "take.mp3";
  // Makes a one-second tone. The -nostdin option keeps ffmpeg from reading the test's input, and
  // -y overwrites an existing file without asking. The quotes protect a path that contains spaces.
  const std::string make_mp3 =
      "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=220:duration=1 "
      "-ar 44100 '" +
      mp3.string() + "'";
  // The test needs ffmpeg on the path; without it the run ends here and not in a misleading
  // failure of the route.
  ASSERT_EQ(std::system(make_mp3.c_str()), 0);
  // Not a ".wav" name, so it must convert (a ".wav" one is copied unread).
  const fs::path text = home_->root() / "notes.txt";
  std::ofstream(text) << "not audio";
  // Varies the name and the source path and keeps the rest valid, so a refusal can be traced to
  // one of these two.
  const auto save = [&](const std::string& name, const fs::path& path) {
    const ordered_json body = {{"display_name", name},
                               {"reference_text", "Hello there."},
                               {"reference_audio_path", path.string()},
                               {"summary", "calm"},
                               {"languages", {"English"}}};
    auto response =
        test::EngineClient(port_, home_->token_file()).post("/voices/clones", body.dump());
    return std::pair{test::status_of(response),
                     response ? ordered_json::parse(response->body) : ordered_json()};
  };
  auto [status, body] = save("Cleo", mp3);
  ASSERT_EQ(status, 200) << body;
  const fs::path stored = body.at("reference_audio_path").get<std::string>();
  EXPECT_EQ(stored.parent_path(), library() / "cloned" / "reference-audio");
  std::ifstream in(stored, std::ios::binary);
  // A WAV file starts with \"RIFF\", four bytes of size and then \"WAVE\". Twelve bytes therefore
  // show that the MP3 was converted and not copied under a new name.
  std::string head(12, '\0');
  in.read(head.data(), 12);
  EXPECT_EQ(head.substr(0, 4), "RIFF");
  EXPECT_EQ(head.substr(8, 4), "WAVE");
  // The request gave a list of languages and no primary one; it is taken from that list.
  EXPECT_EQ(body.at("primary_language"), "English");

  // SetUp has emptied the table, so the voices of this test are the ones counted.
  const auto count = [] { return store_->load_voice_assets("cloned").assets.size(); };
  const auto files = [&] {
    std::size_t regular = 0;
    for (const auto& entry : fs::directory_iterator(stored.parent_path())) {
      regular += entry.is_regular_file() ? 1 : 0;
    }
    return regular;
  };
  // The folder keeps files of earlier tests, so the later count is compared with this one and not
  // with 1.
  const std::size_t files_before = files();
  std::tie(status, body) = save("Text", text);
  EXPECT_EQ(status, 400) << body;
  EXPECT_EQ(code_of(body), "invalid_media");
  // A recording that is gone is the store's plain file failure, passed on untranslated.
  std::tie(status, body) = save("Gone", home_->root() / "gone.mp3");
  EXPECT_EQ(status, 500) << body;
  EXPECT_EQ(code_of(body), "internal_error");
  EXPECT_EQ(body.at("error").at("message"), "Unexpected Ondara service error.");
  // The clash is found after trimming and folding, while the message shows the trimmed name in the
  // case it was sent.
  std::tie(status, body) = save(" CLEO ", mp3);
  EXPECT_EQ(status, 409) << body;
  EXPECT_EQ(body.at("error").at("message"), "Voice name 'CLEO' already exists in Voice Library.");
  // None of the three refused saves added a voice or left a file, not even the one whose
  // conversion failed.
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(files(), files_before);

  // A complete and otherwise valid body, so the missing token is what the refusal turns on.
  const ordered_json body_without_token = {{"display_name", "Nope"},
                                           {"reference_text", "Hi."},
                                           {"reference_audio_path", mp3.string()},
                                           {"summary", "s"}};
  auto refused =
      test::EngineClient(port_, std::nullopt).post("/voices/clones", body_without_token.dump());
  EXPECT_NE(test::status_of(refused), 200);
}

TEST_F(VoiceEditRoutes, CloneSavesAreAuditedWithTheirSummary) {
  const fs::path wav = home_->root() / "audited.wav";
  test::write_text(wav, test::pcm_wav(24000 * 6));
  // Longer than a preview may be, so the second record shows the cut.
  const std::string long_text(200, 'a');
  const ordered_json first = {{"display_name", "Audited One"},
                              {"reference_text", "  Hello\n\n there.  "},
                              {"reference_audio_path", wav.string()},
                              {"summary", "s"}};
  // Starts as a copy and then adds the two optional members that the first request leaves out.
  ordered_json second = first;
  second["display_name"] = "Audited Two";
  second["reference_text"] = long_text;
  second["origin_kind"] = "upload";
  second["languages"] = {"German", "English"};
  const auto [status, voice] = clone(first);
  ASSERT_EQ(status, 200) << voice;
  // With no languages the list is stored empty and primary_language is left out.
  EXPECT_EQ(voice.at("languages"), ordered_json::array());
  EXPECT_FALSE(voice.contains("primary_language"));
  ASSERT_EQ(clone(second).first, 200);
  // A clash is audited too.
  EXPECT_EQ(clone(first).first, 409);

  // A request without origin_kind is recorded as \"voice_clone\". The path is the one the client
  // sent, not that of the stored copy.
  const auto summary = [&](const ordered_json& body, const ordered_json& preview,
                           std::size_t chars, const ordered_json& language) {
    return ordered_json{{"display_name", body["display_name"]},
                        {"reference_chars", chars},
                        {"reference_preview", preview},
                        {"reference_audio_path", wav.string()},
                        {"origin_kind", body.value("origin_kind", "voice_clone")},
                        {"language", language}};
  };
  // The character count is of the raw text: two spaces, \"Hello\", two line breaks, a space,
  // \"there.\" and two spaces make 18. The preview trims it and joins runs of whitespace into one
  // space. The 200 letters are cut to 179 plus three dots. The language is the first of the list,
  // or null. The third entry is the clash, recorded like the first.
  const ordered_json expected[] = {
      summary(first, "Hello there.", 18, nullptr),
      summary(second, long_text.substr(0, 179) + "...", 200, "German"),
      summary(first, "Hello there.", 18, nullptr),
  };
  Audited rows;
  ASSERT_TRUE(test::eventually([&] {
    rows.clear();
    // Asks for 0 records, so the inner call returns at once and the outer loop does the waiting.
    // Other tests post to the same path, so the name prefix picks out the records of this one.
    for (const auto& row : audited("POST", "/voices/clones", 0)) {
      if (row.second.value("display_name", "").starts_with("Audited")) rows.push_back(row);
    }
    return rows.size() >= std::size(expected);
  }));
  // Also fails on a surplus record, which the wait above would let through.
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].first, "voice.clone") << i;
    EXPECT_EQ(rows[i].second.dump(), expected[i].dump()) << i;
  }
}

// Requests handed straight to the voice routes, past the application's token guard: a raw path
// without the token is refused by the route's own guard, naming its capability, before anything
// is audited or any provider consulted. Without a path the design save goes on and is audited.
TEST(VoiceRoutePathGuard, ARawPathWithoutTheTokenIsRefusedBeforeItsAudit) {
  // The guard looks artifacts up in the default store: bind it to a temp home.
  test::process_home();
  // Handles requests in this process, so the test can look at the request's state afterwards,
  // which a client of the engine cannot do.
  http::Application app{{"test", "0", "test"}};
  // Filled by the error handler, because the JSON it answers with carries the code alone.
  std::optional<std::string> capability;
  app.set_ondara_error_handler([&](http::Request&, const OndaraError& error) {
    capability = error.fallback_capability();
    return http::Response::json({{"error", {{"code", error.code()}}}}, error.status_code());
  });
  // Each provider adds its name before it does anything else, so the list shows which were asked
  // and in what order.
  std::vector<std::string> consulted;
  routes::register_voice_routes(
      app,
      [&]() -> config::SidecarConfig {
        consulted.push_back("config");
        // A route that did read the configuration would fail here, so the design save below must
        // reach its answer without it.
        throw std::runtime_error("no configuration here");
      },
      [&](const app_providers::OptionalConfig&) {
        consulted.push_back("adapters");
        return std::make_shared<const adapters::TTSAdapters>();
      },
      [&](const app_providers::OptionalConfig&) {
        consulted.push_back("voices");
        // Holds the name that the requests use, so that a design save which passes the guard ends
        // at the name clash and needs no model.
        return ordered_json::array({{{"id", "designed:x"}, {"display_name", "Taken"}}});
      },
      {});
  const auto post = [&](const std::string& path, const ordered_json& body) {
    http::Request request;
    request.method = "POST";
    request.path = path;
    request.preread_body = body.dump();
    request.headers.emplace("Content-Type", "application/json");
    request.app = &app;
    // Both are cleared for each request, or a later one could pass on what an earlier one left.
    capability.reset();
    consulted.clear();
    const http::Response response = app.handle(request);
    // The audit context lives in the request's state and stays null until a route sets it.
    return std::pair{response, request.state.audit_context};
  };
  const ordered_json design = {{"display_name", "Taken"},
                               {"sample_text", "Hello."},
                               {"design_text", "Calm."},
                               {"summary", "s"},
                               {"languages", ordered_json::array()}};
  ordered_json design_with_path = design;
  // The test creates no file at this path; the request has to be refused for naming a path at all.
  design_with_path["preview_audio_path"] = "/tmp/preview.wav";
  const ordered_json clone_body = {{"display_name", "Taken"},
                                   {"reference_text", "Hello."},
                                   {"reference_audio_path", "/tmp/take.wav"},
                                   {"summary", "s"}};
  // The name in both bodies is taken, so a 403 in place of a 409 shows that the path is judged
  // before the name.
  const struct {
    std::string path;
    ordered_json body;
    std::string capability;
  } refused[] = {{"/voices/designs", design_with_path, "tts.voice_design"},
                 {"/voices/clones", clone_body, "voice.clone"}};
  for (const auto& c : refused) {
    const auto [response, audit] = post(c.path, c.body);
    EXPECT_EQ(response.status, 403) << c.path << response.body;
    EXPECT_EQ(ordered_json::parse(response.body)["error"]["code"], "media_source_path_forbidden");
    EXPECT_EQ(capability, c.capability) << c.path;
    // A null context means that the refusal came before the route prepared its audit record.
    EXPECT_TRUE(audit.is_null()) << c.path << audit;
    EXPECT_TRUE(consulted.empty()) << c.path;
  }

  // The same design without the path gets past the guard and stops at the name clash, having asked
  // for the voices and for nothing else.
  const auto [response, audit] = post("/voices/designs", design);
  EXPECT_EQ(response.status, 409) << response.body;
  EXPECT_EQ(consulted, std::vector<std::string>{"voices"});
  EXPECT_EQ(audit.value("capability_id", ""), "tts.voice_design") << audit;
  // \"Hello.\" has 6 characters and \"Calm.\" has 5. An empty list of languages gives a null
  // language, and the absent path is listed as null rather than left out.
  EXPECT_EQ(audit.value("input_summary", ordered_json()).dump(),
            (ordered_json{{"mode", "save"},
                          {"display_name", "Taken"},
                          {"sample_chars", 6},
                          {"sample_preview", "Hello."},
                          {"design_chars", 5},
                          {"design_preview", "Calm."},
                          {"language", nullptr},
                          {"preview_audio_path", nullptr}})
                .dump());
}

// The preview reads the configuration and its adapter map before its start line: a failing
// configuration writes no start line, a missing model writes it before the error line.
TEST(VoiceRoutePreviewOrder, TheStartLineFollowsTheConfigurationAndAdapters) {
  http::Application app{{"test", "0", "test"}};
  app.set_ondara_error_handler([](http::Request&, const OndaraError& error) {
    return http::Response::json({{"error", {{"code", error.code()}}}}, error.status_code());
  });
  // Captured by reference, so one registration of the routes serves both cases and the loop
  // switches the behaviour.
  bool config_fails = false;
  std::vector<std::string> consulted;
  routes::register_voice_routes(
      app,
      [&]() -> config::SidecarConfig {
        consulted.push_back("config");
        // The name is recorded before the throw, so a failing configuration still counts as
        // consulted.
        if (config_fails) throw std::runtime_error("no configuration here");
        return config::SidecarConfig{};
      },
      [&](const app_providers::OptionalConfig&) {
        consulted.push_back("adapters");
        // An empty map stands for a model that is not available, which the route answers with 503.
        return std::make_shared<const adapters::TTSAdapters>();
      },
      [](const app_providers::OptionalConfig&) { return ordered_json::array(); }, {});
  // The prefixes stop at \"model=\", so the test does not depend on which model name follows.
  const std::string started = "voice_design.preview.started model=";
  const std::string unavailable = "voice_design.preview.model_unavailable model=";
  const struct {
    bool config_fails;
    int status;
    std::vector<std::string> consulted;
    std::vector<std::string> lines;
  } cases[] = {
      {true, 500, {"config"}, {}},
      {false, 503, {"config", "adapters"}, {started, unavailable}},
  };
  for (const auto& c : cases) {
    config_fails = c.config_fails;
    consulted.clear();
    // A new capture for each case, so lines of the previous one are not counted.
    const test::LogCapture log;
    http::Request request;
    request.method = "POST";
    request.path = "/voices/designs/preview";
    request.preread_body =
        ordered_json({{"sample_text", "Hello."}, {"design_text", "Calm."}}).dump();
    request.headers.emplace("Content-Type", "application/json");
    request.app = &app;
    const http::Response response = app.handle(request);
    EXPECT_EQ(response.status, c.status) << c.config_fails << response.body;
    EXPECT_EQ(consulted, c.consulted) << c.config_fails;
    std::vector<std::string> lines;
    for (const std::string& message : log.messages()) {
      for (const std::string& prefix : {started, unavailable}) {
        // Searching backwards from position 0 can match only at the start of the message. The
        // prefix is stored instead of the message, so the comparison covers which lines appear and
        // their order, not the rest of their text.
        if (message.rfind(prefix, 0) == 0) lines.push_back(prefix);
      }
    }
    EXPECT_EQ(lines, c.lines) << c.config_fails;
  }
}

TEST(VoiceRouteHelpers, UniqueNamesFoldCaseFullyAndSkipTheEditedVoice) {
  using routes::detail::_ensure_unique_voice_display_name;
  // The second voice has no display_name, and the check must pass over it without failing.
  const ordered_json voices = {{{"id", "a"}, {"display_name", " Straße "}}, {{"id", "b"}}};
  EXPECT_THROW(_ensure_unique_voice_display_name(voices, "STRASSE"), OndaraError);
  // The third argument names the voice being edited, so its own name does not count as taken.
  EXPECT_NO_THROW(_ensure_unique_voice_display_name(voices, "STRASSE", "a"));
  // A blank name clashes with nothing here; refusing it is left to the caller.
  EXPECT_NO_THROW(_ensure_unique_voice_display_name(voices, "   "));
  EXPECT_NO_THROW(_ensure_unique_voice_display_name(voices, "Other"));

  // Only the exact id is skipped: an id with spaces around it is another voice's.
  const ordered_json spaced = {{{"id", " a "}, {"display_name", "Straße"}}};
  // The id matches with its spaces, so the voice is taken as the edited one and its folded name is
  // free.
  EXPECT_NO_THROW(_ensure_unique_voice_display_name(spaced, "strasse", " a "));
  try {
    // The id \"a\" differs from \" a \", so the voice counts as another one and its name is taken.
    // The message shows the requested name trimmed but in its own case.
    _ensure_unique_voice_display_name(spaced, "  STRASSE ", "a");
    ADD_FAILURE() << "an untrimmed id was taken for the edited voice";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "voice_duplicate_name");
    EXPECT_EQ(error.status_code(), 409);
    EXPECT_EQ(error.message(), "Voice name 'STRASSE' already exists in Voice Library.");
  }
}

}  // namespace
}  // namespace ondara::sidecar
