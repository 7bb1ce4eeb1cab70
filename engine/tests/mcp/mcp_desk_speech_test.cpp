// The MCP server binary over pipes: speech and a transcription job against the real engine with
// stand-in model snapshots.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/mcp_child.hpp"
#include "support/speech_fixtures.hpp"

namespace ondara::test {
namespace {

using nlohmann::ordered_json;
namespace fs = std::filesystem;

// Adds an MCP server child to the speech engine fixture, which supplies the home, the port and the
// model cache. Nothing starts by itself here: a test writes its model files, then calls
// start_engine, then start_desk.
class McpSpeech : public SpeechEngineTest {
 protected:
  // Call this after start_engine, since port_ is copied into the child's environment once and a
  // later change would not reach it.
  void start_desk() {
    Environment environment = home_.environment();
    environment["PATH"] = "/usr/bin:/bin";
    environment["ONDARA_BASE_URL"] = "http://127.0.0.1:" + std::to_string(port_);
    desk_ = std::make_unique<McpChild>(environment);
    // The request with id 0 is answered and the notification is not, so one line is read here.
    // Left unread, it would be taken as the answer to the first tool call.
    ASSERT_TRUE(desk_->send(
        R"({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "t"}}})"
        "\n"
        R"({"jsonrpc": "2.0", "method": "notifications/initialized"})"
        "\n"));
    ASSERT_TRUE(desk_->read_line());
  }
  ordered_json call(const std::string& tool, const ordered_json& arguments) {
    ordered_json message = {{"jsonrpc", "2.0"},
                            {"id", ++id_},
                            {"method", "tools/call"},
                            {"params", {{"name", tool}, {"arguments", arguments}}}};
    EXPECT_TRUE(desk_->send(message.dump() + "\n"));
    auto line = desk_->read_line();
    EXPECT_TRUE(line);
    // A missing answer becomes a null result through the empty object, so the caller's isError
    // check fails with a message.
    return ordered_json::parse(line.value_or("{}"))["result"];
  }
  // Polls get_audio_job as an agent does until the job ends; the deadline only guards a hang.
  ordered_json wait_job(const std::string& job_id) {
    ordered_json snapshot;
    // The steady clock is not moved by changes to the system time, so the 120 seconds hold.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      auto answer = call("get_audio_job", {{"job_id", job_id}});
      EXPECT_EQ(answer["isError"], false) << answer.dump();
      snapshot = answer["structuredContent"];
      const std::string status = snapshot.value("status", "");
      // An error answer ends the loop too, as further polling would only repeat it until the
      // deadline.
      if (status == "completed" || status == "failed" || status == "canceled" ||
          answer["isError"] == true)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // After a timeout this is the last snapshot seen, with a status such as processing, so callers
    // must check the status themselves.
    return snapshot;
  }
  std::unique_ptr<McpChild> desk_;
  int id_ = 0;
};

TEST_F(McpSpeech, SpeechArtifactThenItsTranscriptionJob) {
  // The model files are in the cache before the engine starts, so it can find them from its first
  // look.
  const fs::path snapshot =
      write_snapshot(model_cache(), kKokoroRepo,
                     {{"family", "kokoro"}, {"sample_rate", 24000}, {"repo_id", kKokoroRepo}});
  // The file name has to match the voice asked for in the call below; the content is only a
  // placeholder.
  write_text(snapshot / "voices" / "af_heart.safetensors", "voice");
  write_whisper_snapshot(model_cache());
  start_engine();
  start_desk();

  auto speech =
      call("text_to_speech",
           {{"input", "Hello from the desk."}, {"model", "kokoro"}, {"voice", "af_heart"}});
  ASSERT_EQ(speech["isError"], false) << speech.dump();
  // This is a reference into speech, which must stay alive and unchanged while artifact is used.
  const auto& artifact = speech["structuredContent"]["artifact"];
  EXPECT_FALSE(artifact["id"].get<std::string>().empty());
  // The tool hands back a path on the local disk, not the audio itself, so the file must already
  // exist when the answer arrives.
  EXPECT_TRUE(fs::exists(artifact["path"].get<std::string>()));
  // Searching backwards from position 0 can only match at the start, so this tests for the prefix
  // audio/ and leaves the exact format open.
  EXPECT_EQ(artifact["media_type"].get<std::string>().rfind("audio/", 0), 0u);
  EXPECT_GT(artifact["duration"].get<double>(), 0.0);

  // The generated file is the input of the transcription, which ties the two tools together: the
  // path from one must be usable by the other as it stands.
  auto job = call("transcribe_media", {{"file_path", artifact["path"]}, {"model", "whisper"}});
  ASSERT_EQ(job["isError"], false) << job.dump();
  const std::string job_id = job["structuredContent"]["job_id"];
  // The job carries its id under both names, and they must agree.
  EXPECT_EQ(job["structuredContent"]["id"], job_id);
  std::string status;
  // Poll as an agent does until the job ends; the deadline is only a guard against a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    auto snapshot_answer = call("get_audio_job", {{"job_id", job_id}});
    // ASSERT leaves the test at once on an error answer, which wait_job cannot do because it
    // returns a value.
    ASSERT_EQ(snapshot_answer["isError"], false) << snapshot_answer.dump();
    status = snapshot_answer["structuredContent"]["status"];
    if (status == "completed" || status == "failed" || status == "canceled") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The extra call after the stream operator runs only if the check fails, and then prints the
  // whole job with its error.
  EXPECT_EQ(status, "completed") << call("get_audio_job", {{"job_id", job_id}}).dump();
}

TEST_F(McpSpeech, GenerateDialogueCompletes) {
  const fs::path snapshot =
      write_snapshot(model_cache(), kKokoroRepo,
                     {{"family", "kokoro"}, {"sample_rate", 24000}, {"repo_id", kKokoroRepo}});
  write_text(snapshot / "voices" / "af_heart.safetensors", "voice");
  start_engine();
  start_desk();
  // In the nested braces, lists made up of key and value pairs become JSON objects and the layer
  // around them becomes an array, so items is an array of two objects.
  auto job =
      call("generate_dialogue",
           {{"model", "kokoro"},
            {"voice", "af_heart"},
            {"idempotency_key", "dialogue-1"},
            {"items",
             {{{"id", "a"}, {"text", "First line."}}, {{"id", "b"}, {"text", "Second line."}}}}});
  ASSERT_EQ(job["isError"], false) << job.dump();
  const std::string job_id = job["structuredContent"]["job_id"];
  // The tool returns as soon as the job is accepted, so the result has to be waited for.
  auto done = wait_job(job_id);
  EXPECT_EQ(done["status"], "completed") << done.dump();
}

// The calls depend on each other through two counters. The project revision is 1 after creation, 2
// after the cue edit and 3 after the move to trash; the selection revision is 1 after generation
// and 2 by the time of the export. A step added or moved here shifts the expected numbers of the
// later ones. Each writing call has its own idempotency key, so none is taken for a repeat of
// another.
TEST_F(McpSpeech, DialogueProjectToolsRunEndToEnd) {
  const fs::path snapshot =
      write_snapshot(model_cache(), kKokoroRepo,
                     {{"family", "kokoro"}, {"sample_rate", 24000}, {"repo_id", kKokoroRepo}});
  write_text(snapshot / "voices" / "af_heart.safetensors", "voice");
  start_engine();
  start_desk();
  auto created = call("create_dialogue_project",
                      {{"title", "Scene"},
                       {"roles", {{{"id", "ann"}, {"name", "Ann"}, {"voice", "af_heart"}}}},
                       {"cues",
                        {{{"id", "c1"}, {"role_id", "ann"}, {"text", "Hello."}},
                         {{"id", "c2"}, {"role_id", "ann"}, {"text", "Bye."}}}},
                       {"settings", {{"model", "kokoro"}}},
                       {"idempotency_key", "mcp-create"}});
  ASSERT_EQ(created["isError"], false) << created.dump();
  const std::string project_id = created["structuredContent"]["id"];
  auto listed = call("list_dialogue_projects", ordered_json::object());
  ASSERT_EQ(listed["isError"], false) << listed.dump();
  EXPECT_EQ(listed["structuredContent"]["data"].size(), 1u);
  auto generated =
      call("generate_dialogue_project",
           {{"project_id", project_id}, {"expected_revision", 1}, {"idempotency_key", "mcp-gen"}});
  ASSERT_EQ(generated["isError"], false) << generated.dump();
  // The takes listed next are made by this job, so it must have completed first.
  auto done = wait_job(generated["structuredContent"]["job_id"]);
  ASSERT_EQ(done["status"], "completed") << done.dump();
  auto takes = call("list_dialogue_takes", {{"project_id", project_id}, {"cue_id", "c1"}});
  ASSERT_EQ(takes["isError"], false) << takes.dump();
  // Generation has already selected the new take, before select_dialogue_take is called.
  EXPECT_EQ(takes["structuredContent"]["data"][0]["selected"], true);
  const std::string take_id = takes["structuredContent"]["data"][0]["id"];
  // Both revisions are still 1 here: generating takes did not move the project revision.
  auto selected = call("select_dialogue_take", {{"project_id", project_id},
                                                {"expected_revision", 1},
                                                {"expected_selection_revision", 1},
                                                {"idempotency_key", "mcp-sel"},
                                                {"cue_id", "c1"},
                                                {"take_id", take_id}});
  ASSERT_EQ(selected["isError"], false) << selected.dump();
  // An explicit null for instructions is a valid edit and must pass through as null. It also makes
  // revision 2, which the export expects.
  auto edited = call("edit_dialogue_cue", {{"project_id", project_id},
                                           {"expected_revision", 1},
                                           {"idempotency_key", "mcp-edit"},
                                           {"cue_id", "c2"},
                                           {"instructions", nullptr}});
  ASSERT_EQ(edited["isError"], false) << edited.dump();
  // Revision 1 is asked for after the edit has made revision 2, so older revisions must stay
  // readable.
  auto read = call("get_dialogue_project", {{"project_id", project_id}, {"revision", 1}});
  ASSERT_EQ(read["isError"], false) << read.dump();
  auto exported = call("export_dialogue_project", {{"project_id", project_id},
                                                   {"expected_revision", 2},
                                                   {"expected_selection_revision", 2},
                                                   {"idempotency_key", "mcp-exp"},
                                                   {"format", "wav"}});
  ASSERT_EQ(exported["isError"], false) << exported.dump();
  // The export is finished before the project is trashed, so the later steps do not compete with a
  // running job.
  auto export_done = wait_job(exported["structuredContent"]["job_id"]);
  ASSERT_EQ(export_done["status"], "completed") << export_done.dump();
  // This changes the status alone, yet it counts as a revision: it expects 2 and the delete after
  // it expects 3.
  auto trashed = call("update_dialogue_project", {{"project_id", project_id},
                                                  {"expected_revision", 2},
                                                  {"idempotency_key", "mcp-trash"},
                                                  {"status", "trashed"}});
  ASSERT_EQ(trashed["isError"], false) << trashed.dump();
  auto deleted =
      call("delete_dialogue_project",
           {{"project_id", project_id}, {"expected_revision", 3}, {"idempotency_key", "mcp-del"}});
  ASSERT_EQ(deleted["isError"], false) << deleted.dump();
  EXPECT_EQ(deleted["structuredContent"]["deleted"], true);
}

}  // namespace
}  // namespace ondara::test
