// The history policy for external callers: the stored switch and the per-request decision.

#include "ondara_sidecar/history/history_rules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ondara_sidecar/store/store_metadata.hpp"
#include "support/managed_store.hpp"

namespace ondara::sidecar::history_rules {
namespace {

// Checks when a request is kept out of history, using a real metadata store underneath. The tests
// share one stored switch, and the setup removes its row so that each starts with the switch
// unset, which reads as off. The first test covers how the switch is written and parsed, the
// second how request headers mark a caller as external, and the third how the switch and an
// explicit skip argument combine.
class HistoryRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::managed_store();
    test::execute_sql("DELETE FROM metadata WHERE key = 'history.include_external_requests'");
  }
  // Writes the raw text past the setter, which stores "true" or "false", so that the reader can be
  // tried on other spellings.
  static void store_switch(const std::string& value) {
    store_metadata::default_metadata_store().set_metadata(HISTORY_INCLUDE_EXTERNAL_REQUESTS_KEY,
                                                          value);
  }
};

// A nullopt leaves the header out altogether, so a missing header and a blank one can be tested as
// separate cases.
http::Request request_with(const std::optional<std::string>& caller,
                           const std::optional<std::string>& user_agent) {
  http::Request request;
  if (caller) request.headers.emplace("x-ondara-caller", *caller);
  if (user_agent) request.headers.emplace("User-Agent", *user_agent);
  return request;
}

TEST_F(HistoryRulesTest, SwitchIsWrittenAsTextAndReadLeniently) {
  // The row is absent at this point, so this pins the default of false as well as the key order of
  // the JSON.
  EXPECT_EQ(history_rules_payload().dump(),
            R"({"object":"storage.history_rules","include_external_requests":false})");

  EXPECT_EQ(set_include_external_requests_in_history(true).dump(),
            R"({"object":"storage.history_rules","include_external_requests":true})");
  EXPECT_EQ(
      store_metadata::default_metadata_store().get_metadata(HISTORY_INCLUDE_EXTERNAL_REQUESTS_KEY),
      "true");
  EXPECT_FALSE(set_include_external_requests_in_history(false)["include_external_requests"]);
  EXPECT_EQ(
      store_metadata::default_metadata_store().get_metadata(HISTORY_INCLUDE_EXTERNAL_REQUESTS_KEY),
      "false");

  // Matching ignores case and surrounding white space but accepts only a few words: "  YES " is
  // on, while "2" and "y" are off.
  const struct {
    const char* stored;
    bool on;
  } cases[] = {{"  YES ", true},
               {"On", true},
               {"1", true},
               {"true", true},
               {"2", false},
               {"enabled", false},
               {"y", false},
               {"", false},
               {"off", false},
               // Unicode white space around the text.
               {"\u00a0true", true},
               {"TRUE\u2003\x1f", true},
               {"\u3000", false}};
  for (const auto& c : cases) {
    store_switch(c.stored);
    EXPECT_EQ(include_external_requests_in_history(), c.on) << "'" << c.stored << "'";
  }
}

TEST_F(HistoryRulesTest, ExternalCallersAreRecognisedByPrefixWithCaseKept) {
  // The two headers have opposite defaults. A non-blank caller is external unless it has the
  // expected prefix, so "Ondara/2.1" outweighs a curl agent; a missing or blank caller falls back
  // to the user agent, which is external only on a known prefix, so Mozilla is not.
  const struct {
    std::optional<std::string> caller;
    std::optional<std::string> user_agent;
    bool external;
  } cases[] = {
      {"Ondara App", std::nullopt, false},
      {"Ondara/2.1", "curl/8.5.0", false},
      {"claude-agent", std::nullopt, true},
      {"ondara app", "ondara app", true},
      {std::nullopt, "python-requests/2.31", true},
      {std::nullopt, "Python-requests/2.31", false},
      {std::nullopt, "Curl/8.5.0", false},
      {std::nullopt, "curl/8.5.0", true},
      {std::nullopt, "OpenAIClient", true},
      {std::nullopt, "Mozilla/5.0 (X11; Linux x86_64)", false},
      {std::nullopt, std::nullopt, false},
      {"   ", std::nullopt, false},
      {std::nullopt, "   ", false},
      // Header values are Latin-1 text: NBSP, NEL and 0x1c-0x1f bytes are white space, while the
      // UTF-8 bytes of U+00A0 are two other characters.
      {"\xa0Ondara App\x85", std::nullopt, false},
      {"\x1f\xa0\x85", "curl/8.5.0", true},
      {"\x1f\xa0", "Ondara App", false},
      {"\u00a0Ondara App", std::nullopt, true},
      {"\u3000claude-agent", std::nullopt, true},
  };
  for (const auto& c : cases) {
    const auto request = request_with(c.caller, c.user_agent);
    EXPECT_EQ(is_external_history_request(request), c.external)
        << c.caller.value_or("(none)") << " / " << c.user_agent.value_or("(none)");
    // With the switch unset and no explicit skip, the decision equals the external check.
    EXPECT_EQ(should_skip_history_for_request(request), c.external);
  }
}

TEST_F(HistoryRulesTest, ExplicitSkipWinsAndTheSwitchAdmitsEveryCaller) {
  const auto app = request_with("Ondara App", std::nullopt);
  const auto script = request_with(std::nullopt, "curl/8.5.0");
  // The app is not external, so only the second argument can cause this skip.
  EXPECT_TRUE(should_skip_history_for_request(app, true));
  EXPECT_TRUE(should_skip_history_for_request(script));

  set_include_external_requests_in_history(true);
  EXPECT_FALSE(should_skip_history_for_request(script));
  EXPECT_TRUE(should_skip_history_for_request(app, true));
}

}  // namespace
}  // namespace ondara::sidecar::history_rules
