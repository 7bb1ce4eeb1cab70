// Voice design on the engine binary over HTTP: the design preview and save routes of the voice
// library, the replay preview of a designed voice, the voice-design job routes and the design
// capability of the model list, over a stand-in snapshot of the Qwen3-TTS voice-design model.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/store/sqlite.hpp"
#include "support/eventually.hpp"
#include "support/json_keys.hpp"
#include "support/publication_state.hpp"
#include "support/response_json.hpp"
#include "support/speech_fixtures.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

using test::body_object;

// An answer without an "error" member gives an empty code, so a comparison with an expected code
// fails with a readable message.
std::string code_of(const httplib::Result& result) {
  return body_object(result).value("error", ordered_json::object()).value("code", "");
}

// A request that got no response gives an empty string here, so callers can compare headers
// without checking the result first.
std::string header_of(const httplib::Result& result, const std::string& name) {
  return result ? result->get_header_value(name) : "";
}

using test::keys_of;

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t found = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++found;
  }
  return found;
}

bool eventually(const std::function<bool()>& done) { return test::eventually(done); }

// The lengths of these texts matter: the audit and log test expects 28 characters for the sample
// and 18 for the design. Change them there as well.
ordered_json preview_body() {
  return {{"sample_text", "Hello from a designed voice."},
          {"design_text", "A calm, low voice."},
          {"language", "English"}};
}

// The blanks around both texts are deliberate input: the saved voice must come back without them.
ordered_json save_body(const std::string& name, const std::optional<std::string>& path) {
  ordered_json body = {{"display_name", name},
                       {"sample_text", "  Hello from a designed voice. "},
                       {"design_text", " A calm, low voice. "},
                       {"summary", "Calm."},
                       {"languages", {"English"}}};
  // No value leaves the key out of the body, while an empty string sends it with an empty text.
  // The engine designs a new sample for both but audits them differently.
  if (path) body["preview_audio_path"] = *path;
  return body;
}

// The tests drive the engine over HTTP and then check what it left behind by opening its database
// and folders directly. start comes first in each test; restart keeps the home folder, so voices,
// jobs and the model snapshot carry over to the next engine process.
class VoiceDesignE2E : public test::SpeechEngineTest {
 protected:
  void start(const ordered_json& knobs = {}, test::Environment extra = {}) {
    // The snapshot has to be in the model cache before the engine starts. The knobs go into it,
    // for example generate_delay_ms, which makes each generation slow enough to observe or
    // interrupt.
    test::write_voice_design_snapshot(model_cache(), knobs);
    extra["ONDARA_VOICE_LIBRARY_DIR"] = library().string();
    start_engine(extra);
  }
  void restart(test::Environment extra) {
    // The engine must end with exit code 0 before a new one starts on the same files. A failed
    // assertion leaves only this helper, not the test that called it.
    ASSERT_EQ(engine_->stop(), 0) << engine_->output();
    // The library folder has to be given again, because the environment is built afresh for each
    // start; without it the new engine would not be told where the saved voices are.
    extra["ONDARA_VOICE_LIBRARY_DIR"] = library().string();
    start_engine(extra);
  }

  fs::path library() const { return home_.root() / "voices"; }
  fs::path designed_folder() const { return library() / "designed" / "reference-audio"; }
  fs::path temp_folder() const { return home_.cache_dir() / "temp"; }

  httplib::Result post(const std::string& path, const ordered_json& body) {
    return client().post(path, body.dump());
  }
  std::int64_t count(const std::string& sql) {
    // Opens a new connection for each query and reads the first column of the first row. The row
    // is not checked, so the SQL must return one, as SELECT COUNT(*) does.
    return sqlite::Connection::open(home_.database_file()).execute(sql).fetchone()->integer(0);
  }
  ordered_json job(const std::string& id) { return body_object(client().get("/v1/jobs/" + id)); }
  ordered_json wait_terminal(const std::string& id) {
    ordered_json last;
    EXPECT_TRUE(eventually([&] {
      const std::string status = (last = job(id)).value("status", "");
      return status == "completed" || status == "failed" || status == "canceled";
    })) << last;
    return last;
  }
  // The id of the design job that is processing now (waits for one).
  std::string processing_design_job() {
    std::string id;
    EXPECT_TRUE(eventually([&] {
      // The request that made the job is still waiting for its answer, so the id is read from the
      // database. The query takes any processing design job; a test must therefore have only one
      // running.
      auto row = sqlite::Connection::open(home_.database_file())
                     .execute(
                         "SELECT id FROM jobs WHERE task = 'tts.voice_design' AND status = "
                         "'processing'")
                     .fetchone();
      if (row) id = row->text(0);
      return row.has_value();
    }));
    return id;
  }
  // A preview; returns its temporary file's path.
  std::string preview_path() {
    // Each call runs a design and leaves one more file in the temporary folder. The status is
    // checked here because an empty path would pass for "no path" in a later save and hide the
    // real failure.
    auto preview = post("/voices/designs/preview", preview_body());
    EXPECT_EQ(test::status_of(preview), 200) << (preview ? preview->body : "");
    return header_of(preview, "X-Ondara-Artifact-Path");
  }
};

TEST_F(VoiceDesignE2E, APreviewAnswersTheAudioAndKeepsItAsATemporaryFile) {
  start();
  auto preview = post("/voices/designs/preview", preview_body());
  ASSERT_EQ(test::status_of(preview), 200) << preview->body;
  EXPECT_EQ(header_of(preview, "Content-Type"), "audio/wav");
  EXPECT_EQ(header_of(preview, "X-Ondara-Model"), "qwen3-tts-voice-design");
  const fs::path file = header_of(preview, "X-Ondara-Artifact-Path");
  EXPECT_EQ(file.parent_path(), temp_folder());
  // The name must end in exactly 32 lowercase hex digits, and regex_match has to cover the whole
  // file name.
  EXPECT_TRUE(std::regex_match(file.filename().string(),
                               std::regex("voice-design-preview-[0-9a-f]{32}\\.wav")));
  // The file must hold the very bytes that were sent as the answer, since a later save takes them
  // from there.
  EXPECT_EQ(test::read_text(file), preview->body);
  const std::string artifact_id = header_of(preview, "X-Ondara-Artifact-ID");
  EXPECT_EQ(header_of(preview, "X-Ondara-Artifact-Size"), std::to_string(preview->body.size()));
  EXPECT_FALSE(header_of(preview, "X-Ondara-Artifact-Sample-Rate").empty());
  // A preview is only a job and a temporary file; no voice is stored until it is saved.
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_assets"), 0);

  // This is the only design job so far, so the query needs no id. Its result must name the same
  // artifact as the response headers.
  auto row = sqlite::Connection::open(home_.database_file())
                 .execute("SELECT status, result_json FROM jobs WHERE task = 'tts.voice_design'")
                 .fetchone();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text(0), "completed");
  EXPECT_EQ(ordered_json::parse(row->text(1)),
            ordered_json(
                {{"kind", "voice_design_preview"},
                 {"_skip_history", true},
                 {"artifact",
                  {{"id", artifact_id}, {"path", file.string()}, {"media_type", "audio/wav"}}}}));
}

// The preview's audit summary and start line, with the language given, empty or left out.
TEST_F(VoiceDesignE2E, APreviewRecordsItsLanguageOrNoneInAuditAndLog) {
  start();
  // A default-constructed value is JSON null, which is what the audit must hold when the language
  // was left out.
  const ordered_json none;
  const struct {
    std::optional<std::string> language;
    ordered_json audited;
    std::string logged;
  } cases[] = {
      {"English", "English", "English"},
      {"", "", "-"},
      {std::nullopt, none, "-"},
  };
  for (const auto& c : cases) {
    ordered_json body = preview_body();
    if (c.language) {
      body["language"] = *c.language;
    } else {
      body.erase("language");
    }
    const std::string needle =
        "voice_design.preview.started model=qwen3-tts-voice-design language=" + c.logged +
        " sample_chars=28";
    // The last two cases log the same line, so it is not enough to find it. Counting before and
    // after shows that this request added exactly one.
    const std::size_t logged_before = occurrences(engine_log(), needle);
    auto preview = post("/voices/designs/preview", body);
    ASSERT_EQ(test::status_of(preview), 200) << body << (preview ? preview->body : "");
    const std::string artifact_id = header_of(preview, "X-Ondara-Artifact-ID");
    std::optional<std::string> summary;
    // The audit row may appear only after the answer has arrived, so it is waited for. The
    // artifact id picks out the row of this one request.
    EXPECT_TRUE(eventually([&] {
      auto row = sqlite::Connection::open(home_.database_file())
                     .execute(
                         "SELECT input_summary_json FROM request_audit_logs WHERE capability_id = "
                         "'tts.voice_design' AND output_artifact_ids_json LIKE ?",
                         {"%" + artifact_id + "%"})
                     .fetchone();
      if (row) summary = row->text(0);
      return row.has_value();
    })) << body;
    const ordered_json expected = {{"mode", "preview"},
                                   {"sample_chars", 28},
                                   {"sample_preview", "Hello from a designed voice."},
                                   {"design_chars", 18},
                                   {"design_preview", "A calm, low voice."},
                                   {"language", c.audited}};
    // Comparing the dumps also fixes the order of the keys. If no row was found, the text "null"
    // still parses, and the mismatch is reported instead of an exception.
    EXPECT_EQ(ordered_json::parse(summary.value_or("null")).dump(), expected.dump()) << body;
    EXPECT_EQ(occurrences(engine_log(), needle), logged_before + 1) << needle;
  }
}

TEST_F(VoiceDesignE2E, AModelWithoutAdapterIsUnavailableAndLogged) {
  start();
  ordered_json body = preview_body();
  body["origin_model_id"] = "nobody-design";
  auto preview = post("/voices/designs/preview", body);
  EXPECT_EQ(test::status_of(preview), 503);
  EXPECT_EQ(code_of(preview), "voice_design_model_unavailable");
  EXPECT_EQ(body_object(preview)["error"]["message"],
            "Voice design model 'nobody-design' is not available.");
  // The dots and brackets are escaped to match literally. The design model may stand anywhere in
  // the list of available models.
  const std::regex line(
      "voice_design\\.preview\\.model_unavailable model=nobody-design "
      "available=\\[.*'qwen3-tts-voice-design'.*\\]");
  EXPECT_TRUE(std::regex_search(engine_log(), line)) << engine_log();

  // The save checks the model even when an approved preview makes generation needless.
  ordered_json save = save_body("Quiet", preview_path());
  save["origin_model_id"] = "nobody-design";
  EXPECT_EQ(test::status_of(post("/voices/designs", save)), 503);
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_assets"), 0);
}

TEST_F(VoiceDesignE2E, ASaveWithThePreviewPathStoresThoseBytes) {
  start();
  const std::string path = preview_path();
  auto saved = post("/voices/designs", save_body(" Quiet ", path));
  ASSERT_EQ(test::status_of(saved), 200) << saved->body;
  const ordered_json voice = body_object(saved);
  // The full list of keys is compared, so a field added to or dropped from the voice breaks this
  // test.
  EXPECT_EQ(keys_of(voice),
            (std::vector<std::string>{
                "id", "object", "display_name", "source_type", "kind", "status", "languages",
                "primary_language", "origin_model_id", "origin_kind", "preview_text", "design_text",
                "sample_text", "reference_text", "reference_audio_path", "summary", "created_at"}));
  // The name was sent as " Quiet " and is stored trimmed.
  EXPECT_EQ(voice["display_name"], "Quiet");
  // One text serves under three names, again without the blanks that save_body puts around it.
  for (const char* text : {"preview_text", "sample_text", "reference_text"}) {
    EXPECT_EQ(voice[text], "Hello from a designed voice.") << text;
  }
  const fs::path file = voice["reference_audio_path"].get<std::string>();
  EXPECT_EQ(file.parent_path(), designed_folder());
  // Reading the preview after the save also shows that saving copies the file and leaves the
  // original in place; the copies below rely on that.
  EXPECT_EQ(test::read_text(file), test::read_text(path));
  auto row = sqlite::Connection::open(home_.database_file())
                 .execute("SELECT created_at, updated_at FROM voice_assets")
                 .fetchone();
  // A new voice has one time for creation and update, and it is the one given in the answer.
  EXPECT_EQ(row->text(0), voice["created_at"]);
  EXPECT_EQ(row->text(1), voice["created_at"]);

  // Copies of the preview: the stored file keeps the copy's last suffix, case and all, and is a
  // WAV without one.
  const struct {
    std::string name;
    std::string extension;
  } copies[] = {{"approved-copy", ".wav"},
                {".approved", ".wav"},
                {"approved.MP3", ".MP3"},
                {"approved.take.Flac", ".Flac"}};
  for (const auto& c : copies) {
    const fs::path copy = temp_folder() / c.name;
    fs::copy_file(path, copy);
    // Each copy is saved under a name of its own, because a repeated name would be refused.
    auto stored = post("/voices/designs", save_body("Copy " + c.name, copy.string()));
    ASSERT_EQ(test::status_of(stored), 200) << c.name << (stored ? stored->body : "");
    const fs::path kept = body_object(stored)["reference_audio_path"].get<std::string>();
    EXPECT_EQ(kept.extension(), c.extension) << c.name;
    EXPECT_EQ(test::read_text(kept), test::read_text(path)) << c.name;
  }
}

TEST_F(VoiceDesignE2E, APreviewPathOutsideTheTemporaryFolderIsRefused) {
  start();
  // Called for its side effect: the temporary folder has to exist before links and a pipe can be
  // put into it.
  preview_path();
  fs::create_directory_symlink(home_.state_dir(), temp_folder() / "state-link");
  fs::create_symlink(home_.token_file(), temp_folder() / "token-link.wav");
  // Opening a pipe for reading normally blocks until something writes to it, and nothing does
  // here. The save must refuse it instead of waiting.
  ASSERT_EQ(::mkfifo((temp_folder() / "pipe.wav").c_str(), 0600), 0);
  const std::string refused =
      "Only a preview file in the engine's temporary folder can be saved as a designed voice.";
  const std::string missing = "The approved preview audio is no longer available for saving.";
  const struct {
    fs::path path;
    std::string message;
  } cases[] = {
      {home_.token_file(), refused},
      {temp_folder() / "token-link.wav", refused},
      {temp_folder() / "state-link" / ".api-token", refused},
      {temp_folder(), refused},
      {temp_folder() / "pipe.wav", refused},
      {temp_folder() / "gone.wav", missing},
  };
  for (const auto& c : cases) {
    auto saved = post("/voices/designs", save_body("Quiet", c.path.string()));
    EXPECT_EQ(test::status_of(saved), 400) << c.path;
    EXPECT_EQ(code_of(saved), "voice_design_preview_missing") << c.path;
    const ordered_json error = body_object(saved).value("error", ordered_json::object());
    EXPECT_EQ(error.value("message", ""), c.message) << c.path;
    EXPECT_EQ(error.value("suggestion", ""), "Preview the voice again, then save it.") << c.path;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_assets"), 0);
  // The refusals must leave no file in the library either, not even a partial one.
  EXPECT_TRUE(test::files_below(library()).empty());
}

// Inside the temporary folder only a file that is not there is a missing preview: one that
// cannot be read is the engine's own failure.
TEST_F(VoiceDesignE2E, APreviewThatCannotBeReadIsNoMissingPreview) {
  start();
  preview_path();
  const fs::path folder = temp_folder() / "folder.wav";
  fs::create_directory(folder);
  // The link's target would lie inside the temporary folder but does not exist, so this counts as
  // a missing preview and not as a path outside.
  fs::create_symlink(temp_folder() / "gone.wav", temp_folder() / "dangling.wav");
  const struct {
    fs::path path;
    int status;
  } cases[] = {{folder, 500}, {temp_folder() / "dangling.wav", 400}};
  for (const auto& c : cases) {
    auto saved = post("/voices/designs", save_body("Quiet", c.path.string()));
    EXPECT_EQ(test::status_of(saved), c.status) << c.path << saved->body;
    // The two sides must agree: the code for a missing preview comes with the 400 and must not
    // come with the 500.
    EXPECT_EQ(code_of(saved) == "voice_design_preview_missing", c.status == 400) << c.path;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_assets"), 0);
  EXPECT_TRUE(test::files_below(library()).empty());
}

TEST_F(VoiceDesignE2E, NamesEqualUnderCaseFoldingAreRefusedBeforeAnyFile) {
  start();
  // Case folding turns "ß" into "ss", so "straße" and " STRASSE " both become "strasse" once
  // trimmed. Plain lowercasing would keep the "ß" and miss the clash.
  ASSERT_EQ(test::status_of(post("/voices/designs", save_body("straße", preview_path()))), 200);
  auto clash = post("/voices/designs", save_body(" STRASSE ", preview_path()));
  EXPECT_EQ(test::status_of(clash), 409);
  EXPECT_EQ(code_of(clash), "voice_duplicate_name");
  // The one file belongs to the first voice; the refused save has not copied its preview.
  EXPECT_EQ(test::files_below(designed_folder()).size(), 1u);
}

TEST_F(VoiceDesignE2E, ASaveWithoutAPathDesignsTheVoiceInItsJob) {
  // The delay stretches each generation so that the two saves further down overlap.
  start({{"generate_delay_ms", 300}});
  auto saved = post("/voices/designs", save_body("Quiet", std::nullopt));
  ASSERT_EQ(test::status_of(saved), 200) << saved->body;
  auto row = sqlite::Connection::open(home_.database_file())
                 .execute("SELECT status, result_json FROM jobs WHERE task = 'tts.voice_design'")
                 .fetchone();
  EXPECT_EQ(row->text(0), "completed");
  // The job's result holds the same voice as the answer, which shows that the voice was stored
  // within the job.
  EXPECT_EQ(ordered_json::parse(row->text(1))["voice"], body_object(saved));

  // Two saves of one new name pass the route's check together; the store refuses the second
  // inside its job.
  auto first = std::async(std::launch::async,
                          [&] { return post("/voices/designs", save_body("Twin", std::nullopt)); });
  auto second = std::async(
      std::launch::async, [&] { return post("/voices/designs", save_body("Twin", std::nullopt)); });
  // Either save may win, so the statuses are compared without regard to order.
  std::multiset<int> statuses = {test::status_of(first.get()), test::status_of(second.get())};
  EXPECT_EQ(statuses, (std::multiset<int>{200, 409}));
  // Two voices are "Quiet" and one "Twin". The file count after it shows that the losing save left
  // no audio behind, although its sample had been generated.
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_assets"), 2);
  EXPECT_EQ(test::files_below(designed_folder()).size(), 2u);
  // The name clash must be recorded on a failed job. A refusal by the route, before any job, would
  // leave this count at 0.
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE status = 'failed' AND error_json LIKE "
                  "'%voice_duplicate_name%'"),
            1);
}

// An empty preview path is no path: the save designs a new sample in its job, and its audit
// summary keeps the empty text as sent.
TEST_F(VoiceDesignE2E, ASaveWithAnEmptyPreviewPathDesignsANewSample) {
  start();
  const struct {
    std::string name;
    std::optional<std::string> path;
    ordered_json audited;
  } cases[] = {{"Empty Path", "", ""}, {"No Path", std::nullopt, nullptr}};
  for (const auto& c : cases) {
    auto saved = post("/voices/designs", save_body(c.name, c.path));
    ASSERT_EQ(test::status_of(saved), 200) << c.name << (saved ? saved->body : "");
    const ordered_json voice = body_object(saved);
    // Finds the completed job whose result contains the new voice's id. Such a row exists only if
    // this save designed its sample in a job.
    auto row = sqlite::Connection::open(home_.database_file())
                   .execute(
                       "SELECT result_json FROM jobs WHERE task = 'tts.voice_design' AND "
                       "status = 'completed' AND result_json LIKE ?",
                       {"%" + voice.value("id", std::string("?")) + "%"})
                   .fetchone();
    ASSERT_TRUE(row) << c.name;
    EXPECT_EQ(ordered_json::parse(row->text(0))["voice"], voice) << c.name;
    const fs::path file = voice["reference_audio_path"].get<std::string>();
    EXPECT_EQ(file.parent_path(), designed_folder()) << c.name;

    std::optional<std::string> summary;
    EXPECT_TRUE(eventually([&] {
      auto audit = sqlite::Connection::open(home_.database_file())
                       .execute(
                           "SELECT input_summary_json FROM request_audit_logs WHERE path = "
                           "'/voices/designs' AND input_summary_json LIKE ?",
                           {"%\"" + c.name + "\"%"})
                       .fetchone();
      if (audit) summary = audit->text(0);
      return audit.has_value();
    })) << c.name;
    // Without a row the empty object stands in, so the checks below fail normally instead of
    // throwing on a null.
    const ordered_json audited = ordered_json::parse(summary.value_or("{}"));
    EXPECT_EQ(audited.value("mode", ""), "save") << c.name;
    // The key has to be present even when no path was sent; its value is then null.
    ASSERT_TRUE(audited.contains("preview_audio_path")) << c.name << audited;
    EXPECT_EQ(audited["preview_audio_path"], c.audited) << c.name << audited;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_assets"), 2);
}

TEST_F(VoiceDesignE2E, ACancelledPreviewOrSaveStopsWithNothingStored) {
  // Each generation takes at least 800 ms, which leaves time to find the running job and cancel
  // it.
  start({{"generate_delay_ms", 800}});
  const struct {
    std::string route;
    ordered_json body;
    std::string message;
  } cases[] = {
      {"/voices/designs/preview", preview_body(), "Design preview was stopped."},
      {"/voices/designs", save_body("Quiet", std::nullopt), "Design save was stopped."},
  };
  for (const auto& c : cases) {
    // The route answers only when its job has ended, so the call runs on another thread while this
    // one cancels the job.
    auto call = std::async(std::launch::async, [&] { return post(c.route, c.body); });
    // Waiting for "processing" makes sure that a running job is canceled and not one still in the
    // queue. The cases run one after the other, so there is just one such job.
    const std::string id = processing_design_job();
    EXPECT_EQ(test::status_of(client().post("/v1/jobs/" + id + "/cancel", "")), 200);
    auto answer = call.get();
    EXPECT_EQ(test::status_of(answer), 409) << c.route;
    EXPECT_EQ(code_of(answer), "job_canceled");
    EXPECT_EQ(body_object(answer)["error"]["message"], c.message);
    const ordered_json stored = job(id);
    EXPECT_EQ(stored["status"], "canceled");
    // The caller gets an error with a code, but the stored job has none: a cancellation is not
    // recorded as a failure.
    EXPECT_TRUE(stored["error"].is_null()) << stored;
  }
  // Neither the preview's temporary file nor a library file may remain from either case.
  EXPECT_TRUE(test::files_below(temp_folder()).empty());
  EXPECT_TRUE(test::files_below(library()).empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_assets"), 0);
}

TEST_F(VoiceDesignE2E, AHeldRenameAndADesignSaveNeverShareAName) {
  const fs::path holds = home_.root() / "holds";
  fs::create_directories(holds);
  // With this folder set, the engine stops a rename just after its name check and goes on when a
  // release file appears there. That opens the gap in which a save could take the same name.
  start({}, {{"ONDARA_VOICE_EDIT_TEST_HOLD_DIR", holds.string()}});
  auto first = post("/voices/designs", save_body("Ann", preview_path()));
  ASSERT_EQ(test::status_of(first), 200);
  const std::string id = body_object(first)["id"];
  // The preview is made before the rename starts, so the save below needs no generation and can go
  // straight to storing the voice.
  const std::string path = preview_path();
  auto rename = std::async(std::launch::async, [&] {
    return client().patch("/voices/" + id, R"({"display_name": "Bea"})", "application/json");
  });
  // The marker file shows that the rename has passed its name check, with "Bea" still free at that
  // moment.
  ASSERT_TRUE(eventually([&] { return fs::exists(holds / "patch-after-name-check.held"); }));
  auto save = std::async(std::launch::async,
                         [&] { return post("/voices/designs", save_body("Bea", path)); });
  // Give the save time to reach the library's edit lock before the rename goes on.
  save.wait_for(std::chrono::milliseconds(200));
  // Creating this file lets the rename continue. It must come before the calls to get, since the
  // rename cannot finish without it.
  test::write_text(holds / "patch-after-name-check.release", "");
  std::multiset<int> statuses = {test::status_of(rename.get()), test::status_of(save.get())};
  // The test leaves open which of the two wins; exactly one may get the name and the other must
  // see a conflict.
  EXPECT_EQ(statuses, (std::multiset<int>{200, 409}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_assets WHERE payload_json LIKE '%\"Bea\"%'"), 1);
}

TEST_F(VoiceDesignE2E, ADesignedVoiceReplaysItsPreviewUnderItsName) {
  start();
  auto saved = post("/voices/designs", save_body("静かな声", preview_path()));
  ASSERT_EQ(test::status_of(saved), 200);
  const std::string id = body_object(saved)["id"];
  auto replay = client().post("/voices/" + id + "/preview", "");
  ASSERT_EQ(test::status_of(replay), 200) << replay->body;
  // A name outside ASCII has to survive the trip through a response header unchanged.
  EXPECT_EQ(header_of(replay, "X-Ondara-Voice"), "静かな声");
  EXPECT_EQ(header_of(replay, "X-Ondara-Model"), "qwen3-tts-voice-design");
  const fs::path file = header_of(replay, "X-Ondara-Artifact-Path");
  EXPECT_TRUE(file.filename().string().starts_with("voice-design-replay-"));
  EXPECT_EQ(test::read_text(file), replay->body);
  // Exactly one audit row may name this artifact, under the capability for voice previews and not
  // the one for voice design.
  EXPECT_TRUE(eventually([&] {
    return count(
               "SELECT COUNT(*) FROM request_audit_logs WHERE capability_id = 'voice.preview' "
               "AND output_artifact_ids_json LIKE '%" +
               header_of(replay, "X-Ondara-Artifact-ID") + "%'") == 1;
  }));

  test::write_text(home_.root() / "clone.wav", test::pcm_wav(24000 * 6));
  auto cloned =
      post("/voices/clones", {{"display_name", "Cloned"},
                              {"reference_text", "Hello."},
                              {"reference_audio_path", (home_.root() / "clone.wav").string()},
                              {"summary", "A clone."}});
  ASSERT_EQ(test::status_of(cloned), 200) << cloned->body;
  const struct {
    std::string id;
    int status;
    std::string code;
  } refusals[] = {
      {body_object(cloned)["id"], 400, "voice_preview_not_supported"},
      {"qwen3-tts-custom-voice:Vivian", 400, "voice_preview_not_supported"},
      {"designed:" + std::string(32, '0'), 404, "voice_not_found"},
  };
  for (const auto& r : refusals) {
    auto answer = client().post("/voices/" + r.id + "/preview", "");
    EXPECT_EQ(test::status_of(answer), r.status) << r.id;
    EXPECT_EQ(code_of(answer), r.code) << r.id;
  }
  // Writes a voice straight into the database, past the save route, so that its payload can lack
  // fields which a normal save fills in.
  const auto plant = [&](const ordered_json& payload) {
    sqlite::Connection::open(home_.database_file())
        .execute(
            "INSERT INTO voice_assets (id, source_type, created_at, updated_at, payload_json) "
            "VALUES (?, 'designed', '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00', ?)",
            {payload.at("id").get<std::string>(), payload.dump()});
  };
  const std::string bare = "designed:" + std::string(32, 'b');
  // This voice has a sample text but no design text, so there is no complete recipe to generate
  // from.
  plant({{"id", bare}, {"display_name", "Bare"}, {"sample_text", "Hi."}});
  EXPECT_EQ(code_of(client().post("/voices/" + bare + "/preview", "")),
            "voice_preview_inputs_missing");
  // A recipe without an origin model, or with an empty one, replays on the design model.
  const ordered_json recipe = {{"sample_text", "Hi."}, {"design_text", "A calm voice."}};
  const ordered_json originless[] = {
      {{"id", "designed:" + std::string(32, 'c')}, {"display_name", "No origin"}},
      {{"id", "designed:" + std::string(32, 'e')},
       {"display_name", "Empty origin"},
       {"origin_model_id", ""}},
  };
  // The payload is a copy, so merging the recipe's texts into it leaves the array as it is.
  for (ordered_json payload : originless) {
    payload.update(recipe);
    plant(payload);
    auto answer = client().post("/voices/" + payload["id"].get<std::string>() + "/preview", "");
    EXPECT_EQ(test::status_of(answer), 200) << payload << (answer ? answer->body : "");
    EXPECT_EQ(header_of(answer, "X-Ondara-Model"), "qwen3-tts-voice-design") << payload;
    EXPECT_EQ(header_of(answer, "X-Ondara-Voice"), payload["display_name"]) << payload;
  }

  // The voice is still in the library after the restart, so the answer is a 503 for the model and
  // not a 404 for the voice.
  restart({{"ONDARA_QWEN3_TTS_VOICE_DESIGN_ENABLED", "0"}});
  auto unavailable = client().post("/voices/" + id + "/preview", "");
  EXPECT_EQ(test::status_of(unavailable), 503);
  EXPECT_EQ(code_of(unavailable), "voice_preview_model_unavailable");
  const std::string log = engine_log();
  EXPECT_NE(
      log.find("voice_design.replay.started voice_id=" + id + " model=qwen3-tts-voice-design"),
      std::string::npos);
  EXPECT_NE(log.find("voice_design.replay.model_unavailable model=qwen3-tts-voice-design "
                     "available=["),
            std::string::npos);
}

TEST_F(VoiceDesignE2E, DesignJobsPublishCandidatesThatSaveOnce) {
  // Each candidate takes long enough that a poll on a loaded machine still sees a partial result.
  start({{"generate_delay_ms", 600}});
  // Accented: 23 code points, 25 bytes.
  const ordered_json request = {{"sample_text", "Héllo from a candidaté."},
                                {"design_text", "A bright voice."},
                                {"candidate_count", 3},
                                {"idempotency_key", "design-1"}};
  auto accepted = post("/v1/jobs/voices/design", request);
  ASSERT_EQ(test::status_of(accepted), 202) << accepted->body;
  const ordered_json created = body_object(accepted);
  EXPECT_EQ(keys_of(created),
            (std::vector<std::string>{"id", "task", "status", "progress", "result", "error",
                                      "created_at", "updated_at"}));
  const std::string id = created["id"];
  // Collects each number of candidates that a poll has seen. A 1 or a 2 among them proves that
  // candidates are published one by one, before the job completes with 3.
  std::set<std::size_t> seen;
  ASSERT_TRUE(eventually([&] {
    const ordered_json current = job(id);
    // The result may not be an object before the first candidate is there, so its type is checked
    // before counting.
    if (current["result"].is_object()) seen.insert(current["result"]["candidates"].size());
    return current["status"] == "completed";
  }));
  EXPECT_TRUE(seen.contains(1) || seen.contains(2)) << "candidates came all at once";
  EXPECT_EQ(job(id)["result"]["candidates"].size(), 3u);

  // The same key with the same body gives back the finished job instead of starting another.
  EXPECT_EQ(body_object(post("/v1/jobs/voices/design", request))["id"], id);
  ordered_json other = request;
  // Only the number of candidates changes, which is enough to make the reuse of the key a
  // conflict.
  other["candidate_count"] = 2;
  EXPECT_EQ(code_of(post("/v1/jobs/voices/design", other)), "idempotency_conflict");

  // A candidate is addressed by the job's id, a colon and its number.
  const std::string save_route = "/voices/designs/candidates/" + id + ":2/save";
  auto saved = post(save_route, {{"display_name", "Bright"}});
  ASSERT_EQ(test::status_of(saved), 200) << saved->body;
  const ordered_json voice = body_object(saved);
  // Unlike a save through /voices/designs, this answer leaves out the audio path and the design
  // text.
  EXPECT_FALSE(voice.contains("reference_audio_path"));
  EXPECT_FALSE(voice.contains("design_text"));
  // Saving the candidate again returns the voice it already became; its own name does not count as
  // a clash.
  EXPECT_EQ(body_object(post(save_route, {{"display_name", "Bright"}}))["id"], voice["id"]);
  // Trimmed and compared without case, this is the name of the built-in voice Vivian, so preset
  // names are taken as well.
  auto preset =
      post("/voices/designs/candidates/" + id + ":1/save", {{"display_name", " VIVIAN "}});
  EXPECT_EQ(test::status_of(preset), 409);
  EXPECT_EQ(body_object(preset)["error"]["message"], "Voice name already exists.");
  EXPECT_EQ(code_of(post("/voices/designs/candidates/" + id + ":1/save", {{"display_name", " "}})),
            "invalid_voice_name");
  // The audit summaries of the submission (replay included) and of each save, names as sent.
  const auto design_summary = [](int candidates) {
    return ordered_json{{"candidate_count", candidates},
                        {"sample_chars", 23},
                        {"model", "qwen3-tts-voice-design"},
                        {"language", nullptr}}
        .dump();
  };
  const auto save_summary = [&id](const std::string& candidate, const std::string& name) {
    return ordered_json{
        {"mode", "save_candidate"}, {"candidate_id", id + ":" + candidate}, {"display_name", name}}
        .dump();
  };
  // Three submissions and four saves have been sent: the first request and its replay with 3
  // candidates, the conflict with 2, "Bright" twice, and the two refused names. Refused requests
  // are audited too, so a new request above this point needs an entry here.
  const std::multiset<std::string> summaries_wanted = {
      design_summary(3),           design_summary(3),           design_summary(2),
      save_summary("2", "Bright"), save_summary("2", "Bright"), save_summary("1", " VIVIAN "),
      save_summary("1", " "),
  };
  std::multiset<std::string> summaries;
  EXPECT_TRUE(eventually([&] {
    // Every poll starts from an empty set; otherwise rows read earlier would be counted again and
    // the sets could never match.
    summaries.clear();
    for (const auto& row : sqlite::Connection::open(home_.database_file())
                               .execute("SELECT input_summary_json FROM request_audit_logs "
                                        "WHERE capability_id = 'tts.voice_design'")
                               .fetchall()) {
      summaries.insert(ordered_json::parse(row.text(0)).dump());
    }
    return summaries == summaries_wanted;
  })) << ordered_json(summaries).dump();

  // A designed voice and a built-in one are read through the same route, and neither shows where
  // its audio is stored.
  for (const std::string& voice_id :
       {voice["id"].get<std::string>(), std::string("qwen3-tts-custom-voice:Vivian")}) {
    auto read = client().get("/voices/" + voice_id);
    ASSERT_EQ(test::status_of(read), 200) << voice_id;
    EXPECT_EQ(body_object(read)["id"], voice_id);
    EXPECT_FALSE(body_object(read).contains("reference_audio_path"));
  }
  auto unknown = client().get("/voices/designed:" + std::string(32, '1'));
  EXPECT_EQ(test::status_of(unknown), 404);
  EXPECT_EQ(body_object(unknown)["error"]["message"], "Voice not found.");

  // The replay comes before any model check; a new submission finds the model gone.
  restart({{"ONDARA_QWEN3_TTS_VOICE_DESIGN_ENABLED", "0"}});
  // The key still leads to the first job after a restart, so the record of submissions is kept on
  // disk.
  EXPECT_EQ(body_object(post("/v1/jobs/voices/design", request))["id"], id);
  ordered_json fresh = request;
  // With an unused key this is a new submission, and only now does the missing model matter.
  fresh["idempotency_key"] = "design-2";
  auto unavailable = post("/v1/jobs/voices/design", fresh);
  EXPECT_EQ(test::status_of(unavailable), 503);
  EXPECT_EQ(code_of(unavailable), "model_unavailable");
}

TEST_F(VoiceDesignE2E, DesignJobRefusalsCreateNoJob) {
  // Switching one design model off gives the last case a model that can design voices but is not
  // available, which is a 503 and not a 400.
  start({}, {{"ONDARA_OMNIVOICE_ENABLED", "0"}});
  const ordered_json base = {
      {"sample_text", "Hello."}, {"design_text", "A bright voice."}, {"idempotency_key", "k"}};
  const struct {
    ordered_json change;
    int status;
    std::string code;
  } cases[] = {
      {{{"candidate_count", 0}}, 422, "invalid_request"},
      {{{"candidate_count", 4}}, 422, "invalid_request"},
      {{{"idempotency_key", " "}}, 422, "invalid_request"},
      {{{"design_text", "  "}}, 422, "invalid_request"},
      {{{"origin_model_id", "qwen3-tts"}}, 400, "voice_design_unsupported"},
      {{{"origin_model_id", "nobody"}}, 400, "voice_design_unsupported"},
      {{{"origin_model_id", "omnivoice"}}, 503, "model_unavailable"},
  };
  for (const auto& c : cases) {
    ordered_json body = base;
    // Each case changes one field of a valid request, so the refusal can only come from that
    // field.
    body.update(c.change);
    auto answer = post("/v1/jobs/voices/design", body);
    EXPECT_EQ(test::status_of(answer), c.status) << body;
    EXPECT_EQ(code_of(answer), c.code) << body;
  }
  ordered_json keyless = base;
  // A key that is missing altogether is refused like a blank one: design jobs cannot be submitted
  // without it.
  keyless.erase("idempotency_key");
  EXPECT_EQ(test::status_of(post("/v1/jobs/voices/design", keyless)), 422);
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 0);
  // No receipt may remain either, or the key "k" would be used up by a request that never became a
  // job.
  EXPECT_EQ(count("SELECT COUNT(*) FROM job_submission_receipts"), 0);
}

TEST_F(VoiceDesignE2E, TheModelListTagsTheThreeDesignModels) {
  start();
  auto models = client().get("/v1/models");
  ASSERT_EQ(test::status_of(models), 200);
  std::set<std::string> tagged;
  // The body is kept in a variable because looping over a member of a temporary would leave the
  // loop with a dangling reference.
  const ordered_json list = body_object(models);
  for (const ordered_json& model : list["data"]) {
    // A model without tags gets an empty array and is passed over.
    const ordered_json tags = model.value("capability_tags", ordered_json::array());
    for (const auto& tag : tags) {
      if (tag == "voice_design") tagged.insert(model["id"].get<std::string>());
    }
  }
  // The sets must be equal, so a further model with the tag fails the test just as a missing one
  // does.
  EXPECT_EQ(tagged, (std::set<std::string>{"qwen3-tts-voice-design", "voxcpm", "omnivoice"}));
}

}  // namespace
}  // namespace ondara::sidecar
