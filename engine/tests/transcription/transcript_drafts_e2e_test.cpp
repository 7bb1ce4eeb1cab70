// The transcript edit-draft routes over HTTP on the real engine binary: drafts of a job that a
// real recognition completed (stand-in Whisper snapshot, speech made by libespeak-ng).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "support/response_json.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"

namespace ondara::sidecar {
namespace {

using nlohmann::ordered_json;

// Ids are appended to this path as they are, without encoding, so a test can put its own percent
// escapes in the URL.
constexpr char kDrafts[] = "/v1/transcription-drafts/";
// 4 MiB, 4 * 1024 * 1024. The limit is inclusive: a payload measuring exactly this much is
// accepted.
constexpr std::size_t kDraftLimit = 4194304;

using test::body_object;

// A body without an error yields an empty object, so error_of(r)["code"] compares as null and
// shows up as a failed expectation.
ordered_json error_of(const httplib::Result& result) {
  return body_object(result).value("error", ordered_json::object());
}

// `expected` is the revision the client believes is current, with 0 meaning that no draft exists
// yet. dump() writes non-ASCII text as raw UTF-8, so the bytes sent can be fewer than the escaped
// form that the size limit measures.
std::string draft_body(std::int64_t expected, const ordered_json& payload,
                       std::int64_t schema_version = 1) {
  return ordered_json{
      {"expected_revision", expected}, {"schema_version", schema_version}, {"payload", payload}}
      .dump();
}

// Each test runs against a started engine and usually goes through completed_transcription(),
// since drafts attach to finished transcription jobs only. The helpers record failures with
// non-fatal macros because they return values, and gtest's ASSERT macros need a void function.
class TranscriptDraftsE2E : public test::SpeechEngineTest {
 protected:
  void SetUp() override {
    // The delay of 700 ms keeps a recognition running long enough to be observed as processing,
    // which the test of unfinished jobs depends on. Without it the job could complete between two
    // polls.
    test::write_whisper_snapshot(model_cache(), test::kWhisperRepo, {{"generate_delay_ms", 700}});
    // Serves the speech job that one test submits to get a job of the wrong task.
    test::write_snapshot(model_cache(), test::kQwen3BaseRepo,
                         {{"family", "qwen3_tts"}, {"sample_rate", 24000}});
    start_engine();
  }

  // Returns as soon as the job is accepted, normally before recognition is done. A reply without
  // an id gives an empty string.
  std::string submit_transcription() {
    const auto response = client().post("/v1/jobs/audio/transcriptions?model=whisper",
                                        test::spoken_wav("Open the door."), "audio/wav");
    EXPECT_EQ(test::status_of(response), 202) << (response ? response->body : "no response");
    return body_object(response).value("id", "");
  }

  // Polls the job until it has one of `statuses` (at most 60 s).
  ordered_json wait_for(const std::string& id, const std::vector<std::string>& statuses) {
    ordered_json job;
    // Sampling every 50 ms can miss a status that lasts less than that. Waiting for a passing one
    // such as processing therefore relies on the snapshot's delay, while completed and failed are
    // final and cannot slip by.
    const bool reached = test::eventually(
        [&] {
          job = body_object(client().get("/v1/jobs/" + id));
          return std::find(statuses.begin(), statuses.end(), job.value("status", "")) !=
                 statuses.end();
        },
        60, std::chrono::milliseconds(50));
    if (reached) return job;
    // A timeout is recorded here and null is returned, not the last job seen.
    ADD_FAILURE() << "job " << id << " never reached the status";
    return {};
  }

  // Also waits for failed, so a broken recognition is reported at once with the job's JSON instead
  // of after the 60 s timeout.
  std::string completed_transcription() {
    const std::string id = submit_transcription();
    const ordered_json job = wait_for(id, {"completed", "failed"});
    EXPECT_EQ(job.value("status", ""), "completed") << job.dump();
    return id;
  }

  httplib::Result put(const std::string& id, const std::string& body) {
    return client().put(kDrafts + id, body);
  }
};

// Follows one draft through its life: absent, revision 1, revision 2, a refused stale save,
// deletion, and a new start at 1. Each step depends on the revision left by the one before, so the
// order of the blocks matters.
TEST_F(TranscriptDraftsE2E, RevisionsAdvanceConflictAndDeletionResets) {
  const std::string job = completed_transcription();

  // The job exists and is completed, so this 404 is about the draft alone. Saving to an unknown
  // job is also a 404 but has the code draft_job_not_found.
  EXPECT_EQ(test::status_of(client().get(kDrafts + job)), 404);
  const ordered_json no_draft = error_of(client().get(kDrafts + job));
  EXPECT_EQ(no_draft["code"], "draft_not_found");
  EXPECT_EQ(no_draft["message"], "No edit draft exists for transcription job '" + job + "'.");
  EXPECT_EQ(no_draft["suggestion"], "The transcript has no saved edits yet.");
  EXPECT_EQ(no_draft["type"], "invalid_request_error");

  const auto first = put(job, draft_body(0, {{"segments", {1, 2}}, {"note", "première"}}));
  ASSERT_EQ(test::status_of(first), 200) << first->body;
  const ordered_json ack = body_object(first);
  // Four fields only: the acknowledgement does not echo the payload, which has to be read back
  // with a GET.
  EXPECT_EQ(ack.size(), 4u) << ack.dump();
  EXPECT_EQ(ack["object"], "transcription.edit_draft");
  EXPECT_EQ(ack["transcription_job_id"], job);
  EXPECT_EQ(ack["revision"], 1);
  // Kept for the check after the second save, where created_at must still be this time.
  const std::string first_time = ack["updated_at"];
  EXPECT_NE(first_time.find("+00:00"), std::string::npos) << first_time;

  const ordered_json read_one = body_object(client().get(kDrafts + job));
  EXPECT_EQ(read_one["revision"], 1);
  EXPECT_EQ(read_one["schema_version"], 1);
  EXPECT_EQ(read_one["payload"]["note"], "première");
  EXPECT_EQ(read_one["created_at"], read_one["updated_at"]);
  std::vector<std::string> keys;
  for (const auto& item : read_one.items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"object", "transcription_job_id", "revision",
                                      "schema_version", "payload", "created_at", "updated_at"}));

  // The schema version is the client's own number and is stored as sent: it jumps from 1 to 7
  // while the revision goes from 1 to 2. The payload is replaced, not merged, so "note" from the
  // first save is gone.
  const auto second = put(job, draft_body(1, {{"segments", ordered_json::array()}}, 7));
  ASSERT_EQ(test::status_of(second), 200) << second->body;
  EXPECT_EQ(body_object(second)["revision"], 2);
  const ordered_json read_two = body_object(client().get(kDrafts + job));
  EXPECT_EQ(read_two["revision"], 2);
  EXPECT_EQ(read_two["schema_version"], 7);
  EXPECT_EQ(read_two["created_at"], first_time);
  EXPECT_EQ(read_two["payload"], (ordered_json{{"segments", ordered_json::array()}}));

  // Expected revision 0 means "create", not "overwrite": with the draft at revision 2 it is
  // refused like any other stale number.
  const auto stale = put(job, draft_body(0, ordered_json::object()));
  EXPECT_EQ(test::status_of(stale), 409);
  const ordered_json conflict = error_of(stale);
  EXPECT_EQ(conflict["code"], "revision_conflict");
  EXPECT_EQ(conflict["retryable"], true);
  EXPECT_EQ(conflict["message"], "Draft for transcription job '" + job +
                                     "' changed on disk (expected revision 0, found 2).");
  EXPECT_EQ(conflict["suggestion"], "Reload the draft, then save again with the current revision.");
  EXPECT_EQ(body_object(client().get(kDrafts + job))["revision"], 2) << "a conflict writes nothing";

  const ordered_json gone = body_object(client().del(kDrafts + job));
  EXPECT_EQ(gone, (ordered_json{{"object", "transcription.edit_draft.deleted"},
                                {"transcription_job_id", job},
                                {"deleted", true}}));
  // Deleting an absent draft is no error; the reply just says that nothing was deleted.
  EXPECT_EQ(body_object(client().del(kDrafts + job))["deleted"], false);

  // With no draft left, any expected revision but 0 conflicts, and the message says "missing" in
  // place of a number. The client thus learns that its draft was deleted rather than silently
  // creating a new one.
  const auto missing = put(job, draft_body(3, ordered_json::object()));
  EXPECT_EQ(test::status_of(missing), 409);
  EXPECT_EQ(error_of(missing)["message"], "Draft for transcription job '" + job +
                                              "' changed on disk (expected revision 3, found "
                                              "missing).");
  const auto again = put(job, draft_body(0, ordered_json::object()));
  EXPECT_EQ(body_object(again)["revision"], 1) << "after a deletion the draft starts again";
}

// Both savers claim that no draft exists. If checking the revision and writing were not one atomic
// step, both could get 200 and one edit would be lost.
TEST_F(TranscriptDraftsE2E, TwoConcurrentFirstSavesMakeOneDraft) {
  const std::string job = completed_transcription();
  // Sized up front so that each thread writes its own element and the vector never reallocates
  // under them.
  std::vector<int> statuses(2);
  std::vector<std::thread> savers;
  for (int i = 0; i < 2; ++i) {
    // `i` is captured by value because the loop changes it while the threads run. The references
    // stay valid since both threads are joined before the locals go away.
    savers.emplace_back([&, i] {
      statuses[i] = test::status_of(put(job, draft_body(0, {{"saver", i}})));
    });
  }
  for (auto& saver : savers) saver.join();
  // Either saver may win, so the statuses are sorted before they are compared.
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<int>{200, 409}));
  EXPECT_EQ(body_object(client().get(kDrafts + job))["revision"], 1);
}

// The limit applies to a normalized form with sorted keys, a space after each colon and comma, and
// ASCII escapes, not to the bytes received. "b" is put before "a" and the text holds non-ASCII
// characters so that the two forms differ.
TEST_F(TranscriptDraftsE2E, PayloadIsMeasuredAsEscapedSortedJson) {
  const std::string job = completed_transcription();
  // {"b": "<text>", "a": 1} measures as {"a": 1, "b": "<text>"}: 17 bytes around the text;
  // "é" counts as its six-byte escape and the emoji as two escapes (12 bytes).
  const std::string around = "\xc3\xa9\xf0\x9f\x8e\xa4";
  // The filler is 4194304 - 17 - 6 - 12 = 4194269 characters, which brings the measured form to
  // exactly the limit. As raw UTF-8 the two characters take only 2 and 4 bytes.
  const std::size_t filler = kDraftLimit - 17 - 6 - 12;
  const ordered_json exact = {{"b", std::string(filler, 'x') + around}, {"a", 1}};
  const auto accepted = put(job, draft_body(0, exact));
  EXPECT_EQ(test::status_of(accepted), 200) << (accepted ? accepted->body.substr(0, 300) : "");

  // One more character measures 4194305, a single byte over. The sent payload is still below 4 MiB
  // in its compact UTF-8 form, so measuring the raw bytes would let it through. Revision 1 is the
  // current one, which leaves size as the only ground for refusal.
  const ordered_json over = {{"b", std::string(filler + 1, 'x') + around}, {"a", 1}};
  const auto refused = put(job, draft_body(1, over));
  EXPECT_EQ(test::status_of(refused), 413);
  EXPECT_EQ(error_of(refused)["code"], "draft_payload_too_large");
  EXPECT_EQ(error_of(refused)["message"], "Draft payload exceeds the 4 MiB limit.");
  EXPECT_EQ(error_of(refused)["suggestion"],
            "Reduce the number of pending timeline edits before saving.");
  EXPECT_EQ(body_object(client().get(kDrafts + job))["revision"], 1);

  // The size check comes before the job lookup.
  EXPECT_EQ(test::status_of(put("job_unknown", draft_body(0, over))), 413);
  const auto unknown = put("job_unknown", draft_body(0, ordered_json::object()));
  EXPECT_EQ(test::status_of(unknown), 404);
  EXPECT_EQ(error_of(unknown)["code"], "draft_job_not_found");
  EXPECT_EQ(error_of(unknown)["message"], "Transcription job 'job_unknown' not found.");
  EXPECT_EQ(error_of(unknown)["suggestion"], "Save edits for an existing transcription job.");
}

// Covers the two refusals that concern the job itself. An unfinished transcription is retryable
// because waiting helps; a job of another task is not, because it never becomes a transcription.
TEST_F(TranscriptDraftsE2E, OnlyCompletedTranscriptionJobsTakeDrafts) {
  const std::string running = submit_transcription();
  // The save must arrive while the job is still processing, since the expected message quotes that
  // status. Keep slow steps out of the space between this wait and the put.
  wait_for(running, {"processing"});
  const auto early = put(running, draft_body(0, ordered_json::object()));
  EXPECT_EQ(test::status_of(early), 409);
  EXPECT_EQ(error_of(early)["code"], "draft_job_not_completed");
  EXPECT_EQ(error_of(early)["retryable"], true);
  EXPECT_EQ(error_of(early)["message"],
            "Transcription job '" + running +
                "' is still 'processing'; edits can only be saved for finished transcriptions.");
  EXPECT_EQ(error_of(early)["suggestion"],
            "Wait for the transcription to finish, then save edits again.");

  const auto speech = client().post("/v1/jobs/audio/speech", R"({"input": "Hello there."})");
  ASSERT_EQ(test::status_of(speech), 202) << (speech ? speech->body : "");
  const std::string speech_id = body_object(speech)["id"];
  // There is no wait for the speech job, so the mismatch must be reported whatever state it has
  // reached: the task is judged before completion.
  const auto mismatch = put(speech_id, draft_body(0, ordered_json::object()));
  EXPECT_EQ(test::status_of(mismatch), 409);
  EXPECT_EQ(error_of(mismatch)["code"], "draft_job_task_mismatch");
  EXPECT_EQ(error_of(mismatch)["retryable"], false);
  EXPECT_EQ(error_of(mismatch)["message"], "Job '" + speech_id +
                                               "' is a 'tts.speech_generation' job, not a "
                                               "transcription job.");
  // Not the invalid-id suggestion: "the transcription job id from the history entry".
  EXPECT_EQ(error_of(mismatch)["suggestion"],
            "Use the transcription job id from the history entry.");
  // Lets both jobs come to an end before the test does. Failed is accepted as well, as their
  // outcome is not under test.
  wait_for(running, {"completed", "failed"});
  wait_for(speech_id, {"completed", "failed"});
}

TEST_F(TranscriptDraftsE2E, IdRuleAndBodyModel) {
  // These decode to ".", "..", a leading dot, three blanks, and 201 characters. The dots are
  // escaped because a literal "." or ".." in a URL path is a relative segment that may be resolved
  // before it reaches the route.
  const std::vector<std::string> bad_ids = {"%2E", "%2E%2E", ".draft", "%20%20%20",
                                            std::string(201, 'j')};
  for (const auto& id : bad_ids) {
    // GET, PUT and DELETE share the id rule and must give the same error. The PUT carries a valid
    // body, because a bad one would be answered with 422 first.
    for (const auto& response :
         {client().get(kDrafts + id), put(id, draft_body(0, ordered_json::object())),
          client().del(kDrafts + id)}) {
      EXPECT_EQ(test::status_of(response), 400) << id;
      const ordered_json error = error_of(response);
      EXPECT_EQ(error["code"], "draft_invalid_job_id") << id;
      EXPECT_EQ(error["message"],
                "Transcription job id must be a plain identifier without separators.")
          << id;
      EXPECT_EQ(error["suggestion"], "Use the job id from the transcription history entry.") << id;
      EXPECT_EQ(error["retryable"], false) << id;
    }
  }
  // 200 characters is the longest accepted id. Getting draft_not_found instead of
  // draft_invalid_job_id shows that the id passed the rule and the lookup took place.
  EXPECT_EQ(error_of(client().get(kDrafts + std::string(200, 'j')))["code"], "draft_not_found");
  // Decodes to a backslash and an inner space, both of which pass; blanks are refused only when
  // the id has nothing else.
  EXPECT_EQ(error_of(client().get(kDrafts + std::string("a%5Cb%20c")))["code"], "draft_not_found");

  const std::string job = completed_transcription();
  // In order: schema versions just outside 1 to 999, a negative revision, a payload that is not an
  // object, a missing payload, an unknown extra field, and a fractional revision. An extra field
  // is refused rather than ignored.
  const std::vector<std::string> refused = {
      draft_body(0, ordered_json::object(), 0),
      draft_body(0, ordered_json::object(), 1000),
      draft_body(-1, ordered_json::object()),
      draft_body(0, ordered_json::array()),
      R"({"expected_revision": 0, "schema_version": 1})",
      R"({"expected_revision": 0, "schema_version": 1, "payload": {}, "revision": 4})",
      R"({"expected_revision": 0.5, "schema_version": 1, "payload": {}})",
  };
  for (const auto& body : refused) {
    const auto response = put(job, body);
    EXPECT_EQ(test::status_of(response), 422) << body;
    EXPECT_EQ(error_of(response)["code"], "invalid_request") << body;
  }
  // The body model is checked before the id rule.
  EXPECT_EQ(test::status_of(put(".draft", draft_body(0, ordered_json::object(), 0))), 422);

  // The accepted ends of the schema range, 999 and then 1. Saving with expected revision 0 and
  // getting 1 also proves that none of the refused bodies created a draft, and the second save
  // shows that the schema version may go down while the revision goes up.
  EXPECT_EQ(body_object(put(job, draft_body(0, ordered_json::object(), 999)))["revision"], 1);
  EXPECT_EQ(body_object(put(job, draft_body(1, ordered_json::object(), 1)))["revision"], 2);
}

}  // namespace
}  // namespace ondara::sidecar
