// The export routes over HTTP on the engine binary: one export per idempotency key through
// either queueing route, the latest export and exports scoped to their book.

#include "support/audiobook_http.hpp"

namespace ondara::sidecar {
namespace {

using nlohmann::ordered_json;
using test::Answer;
using test::AudiobookRoutesE2E;
using test::dump;

TEST_F(AudiobookRoutesE2E, ExportsAreQueuedOncePerKeyThroughEitherRoute) {
  const ordered_json record = book({"A book to deliver.", "Its second chapter."});
  const std::string id = record["id"];
  const ordered_json run = completed_run(record, "run-key");
  const std::string run_id = run["id"];
  const Answer ready =
      call("GET", "/v1/audiobooks/" + id + "/runs/" + run_id + "/delivery-preflight");
  EXPECT_EQ(ready.body["ready"], true) << dump(ready);

  const std::string exports = "/v1/audiobooks/" + id + "/runs/" + run_id + "/exports";
  // The answer is 202 because the export is queued, not finished; the body already carries the ids
  // of the export and its job.
  const Answer queued = call("POST", exports, {{"format", "wav"}}, {{"Idempotency-Key", "e1"}});
  ASSERT_EQ(queued.status, 202) << dump(queued);
  EXPECT_TRUE(queued.body["id"].get<std::string>().starts_with("aexp_"));
  EXPECT_EQ(queued.body["project_id"], id);
  EXPECT_EQ(queued.body["run_id"], run_id);
  EXPECT_EQ(queued.body["format"], "wav");
  // The audit row is found through the request id of this very answer, so rows of other calls
  // cannot match.
  const ordered_json row = audit_row(queued.request_id);
  EXPECT_EQ(row["capability_id"], "audiobook.export.start");
  // Compared as dumped text, which pins the order of the keys as well as their values.
  EXPECT_EQ(row["input_summary"].dump(),
            ordered_json({{"project_id", id}, {"run_id", run_id}, {"format", "wav"}}).dump());

  const Answer again = call("POST", exports, {{"format", "wav"}}, {{"Idempotency-Key", "e1"}});
  EXPECT_EQ(again.status, 202) << dump(again);
  EXPECT_EQ(again.body["id"], queued.body["id"]);
  EXPECT_EQ(again.body["job_id"], queued.body["job_id"]);
  // This route takes the book and the run from the body and not from the path. The same key gives
  // the same export, so both routes share one set of keys.
  const Answer by_job = call("POST", "/v1/jobs/audio/audiobook/export",
                             {{"format", "wav"}, {"project_id", id}, {"run_id", run_id}},
                             {{"Idempotency-Key", "e1"}});
  EXPECT_EQ(by_job.status, 202) << dump(by_job);
  EXPECT_EQ(by_job.body["id"], queued.body["id"]);
  // The key is reused with another format. Giving back the WAV export would be wrong and a second
  // export would break the key's promise, so the request is refused with 409.
  const Answer conflict = call("POST", exports, {{"format", "mp3"}}, {{"Idempotency-Key", "e1"}});
  EXPECT_EQ(conflict.status, 409) << dump(conflict);
  EXPECT_EQ(conflict.code(), "idempotency_conflict");
  // A refused request is audited as well, under the same capability as a successful one.
  EXPECT_EQ(audit_row(conflict.request_id)["capability_id"], "audiobook.export.start");

  const Answer latest = call("GET", "/v1/audiobooks/" + id + "/exports/latest");
  // Four requests were sent with one key, and a single export exists.
  ASSERT_EQ(latest.body["data"].size(), 1U) << dump(latest);
  EXPECT_EQ(latest.body["data"][0]["id"], queued.body["id"]);
  const std::string export_id = queued.body["id"];
  const Answer one = call("GET", "/v1/audiobooks/" + id + "/exports/" + export_id);
  EXPECT_EQ(one.status, 200) << dump(one);
  EXPECT_EQ(one.body["job_id"], queued.body["job_id"]);
  // The export id is real but belongs to the first book. Asked for through another book it gives
  // 404, the same status as an id that does not exist.
  const std::string other = book()["id"];
  const Answer foreign = call("GET", "/v1/audiobooks/" + other + "/exports/" + export_id);
  EXPECT_EQ(foreign.status, 404) << dump(foreign);
  EXPECT_EQ(foreign.message(), "Export not found in this book.");
  // A book without exports answers with an empty list, not with an error.
  EXPECT_EQ(call("GET", "/v1/audiobooks/" + other + "/exports/latest").body,
            ordered_json::parse(R"({"data":[]})"));
  EXPECT_EQ(call("GET", "/v1/audiobooks/" + id + "/exports/aexp_none").status, 404);
}

// The road through the API: a Markdown file previewed, made a book, given settings, planned,
// generated and delivered as WAV; both delivered files are served.
TEST_F(AudiobookRoutesE2E, AnImportedBookIsGeneratedAndDeliveredThroughTheRoutes) {
  // The title comes from the file name: "Road%20Book.md" is percent-decoded and loses its
  // extension, which gives "Road Book". Each heading starts a chapter, so the text yields two.
  const Answer preview =
      call("POST", "/v1/audiobooks/imports/preview", "# First\n\nOne line.\n\n# Second\n\nTwo.\n",
           {{"X-Ondara-Filename", "Road%20Book.md"}}, "text/markdown");
  ASSERT_EQ(preview.status, 200) << dump(preview);
  ASSERT_EQ(preview.body["chapters"].size(), 2U) << dump(preview);
  EXPECT_EQ(preview.body["chapters"][0]["title"], "First");
  // The preview's title and chapters are passed on unchanged, so this also checks that the import
  // accepts what the preview returns.
  const Answer made =
      call("POST", "/v1/audiobooks/imports",
           {{"title", preview.body["title"]}, {"chapters", preview.body["chapters"]}});
  ASSERT_EQ(made.status, 201) << dump(made);
  EXPECT_EQ(made.body["title"], "Road Book");
  const std::string id = made.body["id"];
  // Sends the revision that the import returned, so the change is tied to the state of the book
  // the caller has seen.
  const Answer settings =
      call("PATCH", "/v1/audiobooks/" + id + "/settings",
           {{"expected_revision", made.body["revision"]}, {"settings", {{"voice", "default"}}}});
  ASSERT_EQ(settings.status, 200) << dump(settings);
  // Read again after the settings change, because the record returned by the import does not have
  // the voice yet.
  const ordered_json book = call("GET", "/v1/audiobooks/" + id).body;
  const ordered_json run = completed_run(book, "road-run");
  const std::string run_id = run["id"];
  EXPECT_EQ(run["total"], 2) << run.dump();
  const Answer ready =
      call("GET", "/v1/audiobooks/" + id + "/runs/" + run_id + "/delivery-preflight");
  EXPECT_EQ(ready.body["ready"], true) << dump(ready);

  const Answer queued = call("POST", "/v1/jobs/audio/audiobook/export",
                             {{"format", "wav"}, {"project_id", id}, {"run_id", run_id}},
                             {{"Idempotency-Key", "road-export"}});
  ASSERT_EQ(queued.status, 202) << dump(queued);
  const std::string path =
      "/v1/audiobooks/" + id + "/exports/" + queued.body["id"].get<std::string>();
  // Ends the wait on "failed" too, so a broken export shows its details at once and does not use
  // up the whole waiting time.
  ASSERT_TRUE(test::eventually(
      [&] {
        const std::string status = call("GET", path).body.value("status", "");
        return status == "completed" || status == "failed";
      },
      120));
  const ordered_json done = call("GET", path).body;
  // Stops the test here on a failure, as the artifact ids below are read from the result of a
  // completed export.
  ASSERT_EQ(done["status"], "completed") << done.dump();
  for (const char* key : {"audio_artifact_id", "manifest_artifact_id"}) {
    const std::string artifact = done["result"].value(key, "");
    auto served = client().get("/v1/artifacts/" + artifact + "/content");
    EXPECT_EQ(test::status_of(served), 200) << key << " " << done.dump();
  }
  // The key was first used through the job route. Sent again through the run's own route after the
  // work is done, it gives back the finished export, still with 202, and queues nothing new.
  const Answer replay = call("POST", "/v1/audiobooks/" + id + "/runs/" + run_id + "/exports",
                             {{"format", "wav"}}, {{"Idempotency-Key", "road-export"}});
  EXPECT_EQ(replay.status, 202) << dump(replay);
  EXPECT_EQ(replay.body["status"], "completed");
}

}  // namespace
}  // namespace ondara::sidecar
