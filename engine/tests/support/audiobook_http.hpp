/*
 * Starts an engine over a prepared model cache and gives audiobook tests helpers that talk to it
 * over HTTP. Every request goes through call(), which turns the reply into an Answer; the longer
 * helpers chain such calls, from import to plan to started job to finished run. Their checks are
 * EXPECTs, so a failed step is recorded with the reply's text and the helper carries on.
 */
#pragma once
// An engine binary with a Qwen3-TTS fixture model for the audiobook route suites, and the
// requests they make: answers with their request id, imported books, completed runs and the
// request audit row of one answer.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/eventually.hpp"
#include "support/repeat_text.hpp"
#include "support/speech_fixtures.hpp"

namespace ondara::test {

using nlohmann::ordered_json;

struct Answer {
  int status = -1;
  ordered_json body;
  std::string request_id;
  std::string code() const {
    // An empty string means that the reply held no error, or was not a JSON object at all. The
    // error member itself has to be an object, because value() throws on other types.
    return body.is_object() && body.contains("error") ? body["error"].value("code", "") : "";
  }
  std::string message() const {
    return body.is_object() && body.contains("error") ? body["error"].value("message", "") : "";
  }
};

// Cuts the body to 400 bytes, so that a long reply does not flood the failure message.
inline std::string dump(const Answer& answer) {
  return std::to_string(answer.status) + " " + answer.body.dump().substr(0, 400);
}

class AudiobookRoutesE2E : public SpeechEngineTest {
 protected:
  void SetUp() override {
    // The snapshot is written before the engine starts, so the model is already in the cache when
    // the engine first looks there.
    write_snapshot(model_cache(), kQwen3BaseRepo,
                   {{"family", "qwen3_tts"}, {"sample_rate", 24000}});
    start_engine();
  }

  Answer call(const std::string& method, const std::string& path, const std::string& body = "",
              const httplib::Headers& headers = {},
              const std::string& content_type = "application/json") {
    auto c = client();
    // Any method other than GET, POST, PUT and PATCH is sent as DELETE, a misspelt one included.
    httplib::Result result = method == "GET"     ? c.get(path, headers)
                             : method == "POST"  ? c.post(path, body, content_type, headers)
                             : method == "PUT"   ? c.put(path, body, content_type, headers)
                             : method == "PATCH" ? c.patch(path, body, content_type, headers)
                                                 : c.del(path, headers);
    Answer answer;
    answer.status = status_of(result);
    if (result) {
      // With exceptions turned off, a body that is not JSON parses to a discarded value instead of
      // throwing; is_object() is false for it, so code() and message() return empty strings.
      answer.body = ordered_json::parse(result->body, nullptr, false);
      answer.request_id = result->get_header_value("X-Request-ID");
    }
    return answer;
  }
  Answer call(const std::string& method, const std::string& path, const ordered_json& body,
              const httplib::Headers& headers = {}) {
    return call(method, path, body.dump(), headers);
  }

  // A new book of these chapter texts; its record.
  ordered_json book(const std::vector<std::string>& texts = {"One sentence here."}) {
    // Made as an array from the start, so that an empty list of texts is sent as [] and not as
    // null.
    ordered_json chapters = ordered_json::array();
    for (const auto& text : texts) chapters.push_back({{"title", "Chapter"}, {"text", text}});
    const Answer made =
        call("POST", "/v1/audiobooks/imports", {{"title", "Book"}, {"chapters", chapters}});
    EXPECT_EQ(made.status, 201) << dump(made);
    return made.body;
  }

  // The book's run, planned with its settings and started under `key`, once completed.
  ordered_json completed_run(const ordered_json& record, const std::string& key) {
    const std::string id = record["id"];
    // The plan names the revision in the record passed in, so the caller should hand over the
    // book's current record.
    const Answer plan = call("POST", "/v1/audiobooks/" + id + "/plans",
                             {{"expected_revision", record["revision"]}});
    EXPECT_EQ(plan.status, 201) << dump(plan);
    const Answer started = call("POST", "/v1/jobs/audio/audiobook", {{"plan_id", plan.body["id"]}},
                                {{"Idempotency-Key", key}});
    EXPECT_EQ(started.status, 202) << dump(started);
    // If the job was refused with an error object, the path ends in "none" and the wait below
    // fails with the reply's text.
    const std::string run_path =
        "/v1/audiobooks/" + id + "/runs/" + started.body.value("id", std::string("none"));
    EXPECT_TRUE(eventually(
        [&] { return call("GET", run_path).body.value("status", "") == "completed"; }, 120))
        << dump(call("GET", run_path));
    return call("GET", run_path).body;
  }

  // The audit row of one answered request (null when it left none).
  ordered_json audit_row(const std::string& request_id) {
    // Only the returned page is searched, and 200 entries are asked for; a request whose row lies
    // beyond it also yields null.
    const Answer page = call("GET", "/v1/audit/requests?limit=200");
    EXPECT_EQ(page.status, 200) << dump(page);
    for (const auto& entry : page.body["data"]) {
      if (entry["request_id"] == request_id) return entry;
    }
    return nullptr;
  }
};

}  // namespace ondara::test
