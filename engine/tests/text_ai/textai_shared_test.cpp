/*
 * Checks the helpers that the text tasks share: turning a failure into an engine error, reading
 * loosely typed JSON values as text or numbers, and forming ids and roles. Most tests run a table
 * of inputs, with a trace naming the failing row. The error test rethrows each stored failure
 * through the same helper and then reads the captured log. The last test pins the Python-style
 * text form that non-string values take when they are turned into text.
 */
#include "ondara_sidecar/text_ai/textai_shared.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/text_ai/textai_client.hpp"
#include "support/log_capture.hpp"

namespace ondara::sidecar::textai_shared {
namespace {

using Json = nlohmann::ordered_json;
using textai_client::TextaiClientError;

// Passes the same code and suggestion each time, so differences between results come from the
// failure alone. The "none" error is reached only if nothing was raised.
OndaraError raised(const std::exception_ptr& failure) {
  try {
    raise_text_ai_error(failure, "transcript_edit_llm_failed",
                        "Check Text AI settings, then retry.");
  } catch (const OndaraError& error) {
    return error;
  }
  return OndaraError({.code = "none", .message = "raised nothing"});
}

TEST(TextaiShared, TextAiFailuresBecomeEngineErrors) {
  struct Case {
    std::string label;
    std::exception_ptr failure;
    int status;
    bool retryable;
    std::string message;
  };
  const std::string not_configured = "Text AI is not configured for the selected provider.";
  // Lives across the whole table, because the log is searched only after the loop.
  const test::LogCapture log;
  // The first row carries status 500 yet ends as 400, so the message is judged before the status.
  // A status of 0 counts as absent. The 42 is not a std::exception, so it offers no message to
  // read and must get the same neutral text as the foreign failure.
  for (const Case& c : std::vector<Case>{
           {"not configured",
            std::make_exception_ptr(
                TextaiClientError("LLM is not configured. Set API key in Settings.", 500)),
            400, false, not_configured},
           {"no status", std::make_exception_ptr(TextaiClientError("down")), 502, true, "down"},
           {"status 0", std::make_exception_ptr(TextaiClientError("down", 0)), 502, true, "down"},
           {"429 kept", std::make_exception_ptr(TextaiClientError("busy", 429)), 429, true, "busy"},
           {"599 kept", std::make_exception_ptr(TextaiClientError("odd", 599)), 599, true, "odd"},
           // A success or redirect status would carry the error envelope as an answer.
           {"200 refused", std::make_exception_ptr(TextaiClientError("odd", 200)), 502, true,
            "odd"},
           {"302 refused", std::make_exception_ptr(TextaiClientError("odd", 302)), 502, true,
            "odd"},
           {"600 refused", std::make_exception_ptr(TextaiClientError("odd", 600)), 502, true,
            "odd"},
           // A foreign failure's text may hold paths or library messages: only the log has it.
           {"foreign", std::make_exception_ptr(std::runtime_error("boom in /home/u/x.json")), 502,
            false, "Text AI request failed."},
           {"unknown", std::make_exception_ptr(42), 502, false, "Text AI request failed."},
           {"other engine error",
            std::make_exception_ptr(
                OndaraError({.code = "x", .message = "inner", .status_code = 409})),
            502, false, "inner"},
       }) {
    SCOPED_TRACE(c.label);
    const OndaraError error = raised(c.failure);
    EXPECT_EQ(error.code(), "transcript_edit_llm_failed");
    EXPECT_EQ(error.status_code(), c.status);
    EXPECT_EQ(error.retryable(), c.retryable);
    EXPECT_EQ(error.message(), c.message);
    // The caller's suggestion is replaced only in the unconfigured case, where retrying cannot
    // help until a key is entered.
    EXPECT_EQ(error.suggestion(),
              c.status == 400 ? "Open Settings > Text AI, select the current provider, fill in its "
                                "API Key, then retry."
                              : "Check Text AI settings, then retry.");
  }
  // The other half of the foreign row: the detail withheld from the error's message must still
  // reach the log.
  EXPECT_TRUE(log.contains("boom in /home/u/x.json"));
  // Unlike the last row of the table, which lost its own code and its 409, this error comes
  // through with code, status and message intact.
  const OndaraError consent = raised(std::make_exception_ptr(OndaraError(
      {.code = "external_text_ai_consent_required", .message = "consent", .status_code = 403})));
  EXPECT_EQ(consent.code(), "external_text_ai_consent_required");
  EXPECT_EQ(consent.status_code(), 403);
  EXPECT_EQ(consent.message(), "consent");
}

TEST(TextaiShared, OptionalCleanString) {
  // Null and blank text both mean no value. Other types are converted, not rejected.
  EXPECT_EQ(optional_clean_string(Json(nullptr)), std::nullopt);
  EXPECT_EQ(optional_clean_string(Json("   ")), std::nullopt);
  EXPECT_EQ(optional_clean_string(Json(" a b ")), "a b");
  EXPECT_EQ(optional_clean_string(Json(12)), "12");
  EXPECT_EQ(optional_clean_string(Json(2.5)), "2.5");
  EXPECT_EQ(optional_clean_string(Json(true)), "True");
  // Null inside a list is written as None, although null alone gives no value. The apostrophe in
  // "it's" switches that one string to double quotes, as Python does.
  EXPECT_EQ(optional_clean_string(Json::parse(R"(["a", 1, null, {"k": "it's"}])")),
            R"(['a', 1, None, {'k': "it's"}])");
}

TEST(TextaiShared, OptionalFloat) {
  struct Case {
    Json value;
    std::optional<double> expected;
  };
  // Booleans are refused and not read as 1 or 0. Text may have outer spaces and one sign, but must
  // be a number to its end, so "1.5x" fails. The result must also be finite: "1e400" is well
  // formed but overflows a double, and is refused like "inf".
  for (const Case& c : std::vector<Case>{
           {nullptr, std::nullopt},
           {true, std::nullopt},
           {false, std::nullopt},
           {"abc", std::nullopt},
           {"nan", std::nullopt},
           {"inf", std::nullopt},
           {"-Infinity", std::nullopt},
           {"1e400", std::nullopt},
           {"", std::nullopt},
           {"+-1", std::nullopt},
           {"1.5x", std::nullopt},
           {Json::array({1}), std::nullopt},
           {Json::object(), std::nullopt},
           {"2.5", 2.5},
           {" 7 ", 7.0},
           {"+3", 3.0},
           {"-1e-3", -0.001},
           {3, 3.0},
           {2.25, 2.25},
       }) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(optional_float(c.value), c.expected);
  }
  // Ten to the power 400 as the lenient reader keeps it: an infinite double.
  EXPECT_EQ(optional_float(Json(std::numeric_limits<double>::infinity())), std::nullopt);
}

TEST(TextaiShared, NormalizeIdAndRoleKind) {
  struct Case {
    std::string value;
    std::string fallback;
    std::set<std::string> existing;
    std::optional<std::string> prefix;
    std::string expected;
  };
  // Without a prefix, the one in the fallback is used: "Alice" with block_3 gives block_alice. An
  // id that already begins with its prefix is not given a second one. If no usable character is
  // left, as with "!!!", the fallback itself is the id. Taken ids are numbered from 2 upwards:
  // edit_3 and edit_3_2 exist, so the result is edit_3_3.
  for (const Case& c : std::vector<Case>{
           {"Speaker 1", "speaker_2", {}, std::nullopt, "speaker_1"},
           {"Alice", "speaker_2", {}, std::nullopt, "speaker_alice"},
           {"Alice", "block_3", {}, std::nullopt, "block_alice"},
           {"!!!", "speaker_2", {}, std::nullopt, "speaker_2"},
           {"小明", "speaker_2", {}, std::nullopt, "speaker_2"},
           {"Intro", "x", {}, "edit", "edit_intro"},
           {"Intro", "speaker_2", {}, "", "speaker_intro"},  // an empty prefix is no prefix
           {"Intro", "x", {}, "", "block_intro"},
           {"edit_3", "x", {"edit_3", "edit_3_2"}, "edit", "edit_3_3"},
           {"Alice", "speaker_1", {"speaker_alice"}, std::nullopt, "speaker_alice_2"},
       }) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(normalize_id(c.value, c.fallback, c.existing, c.prefix), c.expected);
  }
  // Spaces and case are forgiven, but a role outside the known ones becomes unknown and raises
  // nothing.
  EXPECT_EQ(normalize_role_kind("  Narrator "), "narrator");
  EXPECT_EQ(normalize_role_kind("Co-Host"), "unknown");
  EXPECT_EQ(normalize_role_kind(""), "unknown");
}

TEST(TextaiShared, PythonTextForm) {
  // The parser turns \n into a real line break, and the text form escapes it again. The float 1.0
  // must keep its ".0" to stay distinct from the integer 1.
  EXPECT_EQ(json_text::py_str(Json::parse(R"({"a": [1.0, false, "x\ny"], "b": null})")),
            R"({'a': [1.0, False, 'x\ny'], 'b': None})");
  // The largest unsigned 64-bit value: read as signed it would print -1, and as a double it would
  // lose its last digits.
  EXPECT_EQ(json_text::py_str(Json(18446744073709551615ULL)), "18446744073709551615");
  // Python switches to an exponent at 1e16; one power lower it still writes all the digits.
  EXPECT_EQ(json_text::py_str(Json(1e16)), "1e+16");
  // A string on its own has no quotes, while one inside a list or object does.
  EXPECT_EQ(json_text::py_str(Json("名字")), "名字");
}

}  // namespace
}  // namespace ondara::sidecar::textai_shared
