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
  const Answer queued = call("POST", exports, {{"format", "wav"}}, {{"Idempotency-Key", "e1"}});
  ASSERT_EQ(queued.status, 202) << dump(queued);
  EXPECT_TRUE(queued.body["id"].get<std::string>().starts_with("aexp_"));
  EXPECT_EQ(queued.body["project_id"], id);
  EXPECT_EQ(queued.body["run_id"], run_id);
  EXPECT_EQ(queued.body["format"], "wav");
  const ordered_json row = audit_row(queued.request_id);
  EXPECT_EQ(row["capability_id"], "audiobook.export.start");
  EXPECT_EQ(row["input_summary"].dump(),
            ordered_json({{"project_id", id}, {"run_id", run_id}, {"format", "wav"}}).dump());

  const Answer again = call("POST", exports, {{"format", "wav"}}, {{"Idempotency-Key", "e1"}});
  EXPECT_EQ(again.status, 202) << dump(again);
  EXPECT_EQ(again.body["id"], queued.body["id"]);
  EXPECT_EQ(again.body["job_id"], queued.body["job_id"]);
  const Answer by_job = call("POST", "/v1/jobs/audio/audiobook/export",
                             {{"format", "wav"}, {"project_id", id}, {"run_id", run_id}},
                             {{"Idempotency-Key", "e1"}});
  EXPECT_EQ(by_job.status, 202) << dump(by_job);
  EXPECT_EQ(by_job.body["id"], queued.body["id"]);
  const Answer conflict = call("POST", exports, {{"format", "mp3"}}, {{"Idempotency-Key", "e1"}});
  EXPECT_EQ(conflict.status, 409) << dump(conflict);
  EXPECT_EQ(conflict.code(), "idempotency_conflict");
  EXPECT_EQ(audit_row(conflict.request_id)["capability_id"], "audiobook.export.start");

  const Answer latest = call("GET", "/v1/audiobooks/" + id + "/exports/latest");
  ASSERT_EQ(latest.body["data"].size(), 1U) << dump(latest);
  EXPECT_EQ(latest.body["data"][0]["id"], queued.body["id"]);
  const std::string export_id = queued.body["id"];
  const Answer one = call("GET", "/v1/audiobooks/" + id + "/exports/" + export_id);
  EXPECT_EQ(one.status, 200) << dump(one);
  EXPECT_EQ(one.body["job_id"], queued.body["job_id"]);
  const std::string other = book()["id"];
  const Answer foreign = call("GET", "/v1/audiobooks/" + other + "/exports/" + export_id);
  EXPECT_EQ(foreign.status, 404) << dump(foreign);
  EXPECT_EQ(foreign.message(), "Export not found in this book.");
  EXPECT_EQ(call("GET", "/v1/audiobooks/" + other + "/exports/latest").body,
            ordered_json::parse(R"({"data":[]})"));
  EXPECT_EQ(call("GET", "/v1/audiobooks/" + id + "/exports/aexp_none").status, 404);
}

}  // namespace
}  // namespace ondara::sidecar
