// What the history routes record for the request audit: the capability and the input summary,
// the task name as the client sent it while the answer carries the normalised one.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/routes/history.hpp"
#include "support/managed_store.hpp"

namespace ondara::sidecar {
namespace {

using nlohmann::ordered_json;

// Sends requests straight into an in-process http::Application and compares the audit context that
// the history handlers leave on each request with an expected JSON object. SetUp resets the
// managed store before it registers the routes, so the case table starts from known settings. The
// test walks that table with a fresh request per case and reads the audit context back from the
// same request once the handler has returned. Both sides are compared as dumped text, so the order
// of members counts as well as their values.
class HistoryAuditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_managed_state();
    routes::register_history_routes(app_);
  }

  http::Application app_{http::AppInfo{"test", "0", ""}};
};

TEST_F(HistoryAuditTest, EveryRouteRecordsItsCapabilityAndSummary) {
  // The last case relies on this stored period: a purge body with a null retention_days must
  // record 45, the period that was resolved and not the null that was sent. The case before it
  // sends 0 and must record 0, so zero counts as a given value and does not fall back to 45.
  test::managed_store().set_metadata("settings.storage.history_retention_days", "45");
  struct Case {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> query;
    std::string body;
    ordered_json context;
    ordered_json answer;  // null: not compared
  };
  // Query values arrive as text and are recorded as numbers, so limit "5" becomes 5. Parameters
  // left out are recorded with their defaults: limit 20, a null cursor and offset 0. A source_mode
  // is expected just for speech_generations; the other lists have no such member.
  const Case cases[] = {
      {"GET",
       "/v1/history/speech_generations",
       {{"limit", "5"}, {"cursor", "abc"}, {"offset", "2"}, {"source_mode", "script"}},
       "",
       {{"capability_id", "history.list"},
        {"input_summary",
         {{"task_name", "speech_generations"},
          {"limit", 5},
          {"cursor", "abc"},
          {"offset", 2},
          {"source_mode", "script"}}}},
       nullptr},
      {"GET",
       "/v1/history/speech_generations",
       {},
       "",
       {{"capability_id", "history.list"},
        {"input_summary",
         {{"task_name", "speech_generations"},
          {"limit", 20},
          {"cursor", nullptr},
          {"offset", 0},
          {"source_mode", "all"}}}},
       nullptr},
      {"GET",
       "/v1/history/ Transcription",
       {{"limit", "3"}},
       "",
       {{"capability_id", "history.list"},
        {"input_summary",
         {{"task_name", " Transcription"}, {"limit", 3}, {"cursor", nullptr}, {"offset", 0}}}},
       nullptr},
      {"GET",
       "/v1/history/Nothing",
       {{"cursor", "x"}},
       "",
       {{"capability_id", "history.list"},
        {"input_summary",
         {{"task_name", "Nothing"}, {"limit", 20}, {"cursor", "x"}, {"offset", 0}}}},
       {{"object", "list"}, {"data", ordered_json::array()}}},
      {"DELETE",
       "/v1/history/Voice_Swap/job_gone",
       {},
       "",
       {{"capability_id", "history.delete"},
        {"input_summary", {{"task_name", "Voice_Swap"}, {"entry_id", "job_gone"}}}},
       {{"deleted", false},
        {"deleted_count", 0},
        {"task", "voice_swap"},
        {"entry_id", "job_gone"}}},
      {"DELETE",
       "/v1/history/Nothing/job_gone",
       {},
       "",
       {{"capability_id", "history.delete"},
        {"input_summary", {{"task_name", "Nothing"}, {"entry_id", "job_gone"}}}},
       {{"deleted", false}, {"deleted_count", 0}, {"task", "nothing"}, {"entry_id", "job_gone"}}},
      {"DELETE",
       "/v1/history/Media_Edit",
       {},
       "",
       {{"capability_id", "history.clear"}, {"input_summary", {{"task_name", "Media_Edit"}}}},
       {{"deleted_count", 0}, {"task", "media_edit"}, {"deleted_ids", ordered_json::array()}}},
      {"POST",
       "/v1/history/purge",
       {},
       R"({"retention_days":0})",
       {{"capability_id", "history.purge"}, {"input_summary", {{"retention_days", 0}}}},
       nullptr},
      {"POST",
       "/v1/history/purge",
       {},
       R"({"retention_days":null})",
       {{"capability_id", "history.purge"}, {"input_summary", {{"retention_days", 45}}}},
       nullptr},
  };
  for (const Case& c : cases) {
    http::Request request;
    request.method = c.method;
    request.path = c.path;
    request.query = c.query;
    request.preread_body = c.body;
    const http::Response response = app_.handle(request);
    const std::string label = c.method + " " + c.path + " " + c.body;
    EXPECT_EQ(response.status, 200) << label << " " << response.body;
    // The handler writes to the request and not to the response, which is why the request is a
    // non-const local that outlives the call.
    EXPECT_EQ(request.state.audit_context.dump(), c.context.dump()) << label;
    if (!c.answer.is_null()) {
      EXPECT_EQ(response.body, c.answer.dump()) << label;
    }
  }
}

}  // namespace
}  // namespace ondara::sidecar
