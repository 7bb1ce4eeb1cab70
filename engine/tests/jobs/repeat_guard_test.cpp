/*
 * Checks the fingerprint of a request payload, the SHA-256 of its canonical JSON text in hex. Some
 * tests compare it with digests made by another tool, which pins the exact bytes hashed; the
 * others check which differences between payloads must or must not change it. The rest cover
 * payloads that have to be refused because they have no valid JSON text.
 */
#include "ondara_sidecar/jobs/repeat_guard.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>

#include "ondara_sidecar/support/json_text.hpp"

namespace ondara::sidecar::repeat_guard {
namespace {

using nlohmann::ordered_json;

// Digests computed outside the engine: printf '%s' '<text>' | sha256sum
constexpr const char* kSortedPairDigest =
    "21501dbaf73f5223934d22283f01caff4132bc1de4a9550c1ed0dffeb397a323";  // {"a": 2, "b": 1}
constexpr const char* kEmptyDigest =
    "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a";  // {}
constexpr const char* kJapaneseDigest =
    "7fbbe5dcd4410a48b2df152a37d698b0c538732a598d23004b2bbd5a248f71e9";  // {"text": "こんにちは"}
constexpr const char* kIntegerDigest =
    "f9d86028c6e0d64e225186f96acb69338b2c59764df79162107f5c4bb34d1310";  // {"a": 1}
// 1 and 1.0 are equal as numbers but differ as text, so they have separate digests.
constexpr const char* kFloatDigest =
    "742609b207f0900a8e2dff3ae83ac47941af5c29bb6ebfb297f4ca7dd63d8354";  // {"a": 1.0}

TEST(RequestFingerprint, MatchesDigestsComputedOutsideTheEngine) {
  ordered_json b_first = ordered_json::object();
  // ordered_json keeps the order of insertion, so "b" really comes first here and the sorting has
  // to happen in the canonical dump.
  b_first["b"] = 1;
  b_first["a"] = 2;
  EXPECT_EQ(json_text::dumps(b_first, json_text::canonical()), R"({"a": 2, "b": 1})");
  // Sixteen bytes are the text alone; a trailing newline would make it 17 and change the digest.
  EXPECT_EQ(json_text::dumps(b_first, json_text::canonical()).size(), 16u);

  const struct {
    ordered_json payload;
    const char* digest;
  } cases[] = {
      {b_first, kSortedPairDigest},
      {ordered_json::parse(R"({"a": 2, "b": 1})"), kSortedPairDigest},
      {ordered_json::object(), kEmptyDigest},
      {ordered_json::parse(R"({"text": "こんにちは"})"), kJapaneseDigest},
      {ordered_json::parse(R"({"a": 1})"), kIntegerDigest},
      {ordered_json::parse(R"({"a": 1.0})"), kFloatDigest},
  };
  for (const auto& c : cases) EXPECT_EQ(request_fingerprint(c.payload), c.digest) << c.payload;
}

TEST(RequestFingerprint, SortedAndUnsortedJsonKindsAgree) {
  const auto text = R"({"z": [3, {"y": 1, "x": null}], "a": {"d": true, "c": "é"}})";
  // nlohmann::json sorts its keys when parsing and ordered_json does not. The object inside the
  // list shows that sorting reaches below arrays as well.
  EXPECT_EQ(request_fingerprint(ordered_json::parse(text)),
            request_fingerprint(nlohmann::json::parse(text)));
}

TEST(RequestFingerprint, SortsNestedMappingsButKeepsListOrder) {
  const auto nested_a = ordered_json::parse(R"({"outer": {"b": {"y": 1, "x": 2}, "a": [1, 2]}})");
  const auto nested_b = ordered_json::parse(R"({"outer": {"a": [1, 2], "b": {"x": 2, "y": 1}}})");
  const auto reordered = ordered_json::parse(R"({"outer": {"a": [2, 1], "b": {"x": 2, "y": 1}}})");
  EXPECT_EQ(request_fingerprint(nested_a), request_fingerprint(nested_b));
  // The order of a list is part of its content: [1, 2] and [2, 1] are different requests.
  EXPECT_NE(request_fingerprint(nested_a), request_fingerprint(reordered));
}

TEST(RequestFingerprint, EveryValueDifferenceCounts) {
  const char* distinct[] = {
      R"({"a": 1})",   R"({"a": 1.0})", R"({"a": true})", R"({"a": null})", R"({})",
      R"({"a": "1"})", R"({"A": 1})",   R"({"a": [1]})",  R"({"a": 1e16})", R"({"a": 1e-05})",
  };
  std::set<std::string> digests;
  for (const char* text : distinct) digests.insert(request_fingerprint(ordered_json::parse(text)));
  // A set drops duplicates, so its size equals the number of texts only if no two share a digest.
  EXPECT_EQ(digests.size(), std::size(distinct));
}

TEST(RequestFingerprint, RefusesNonFiniteNumbersAtAnyDepth) {
  const double values[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (double value : values) {
    // The payload is built in code because JSON text cannot express these numbers. The value sits
    // in a list within two objects, so a check of the top level alone would miss it.
    ordered_json payload = {{"outer", {{"list", {1, value}}}}};
    EXPECT_THROW(request_fingerprint(payload), json_text::NonFiniteNumber) << value;
  }
}

TEST(RequestFingerprint, RefusesTextThatIsNotUtf8) {
  const std::string bad_texts[] = {
      "\xED\xA0\x80",      // an encoded surrogate
      "\xC3",              // a cut sequence
      "\xC0\xAF",          // an overlong form
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
  };
  for (const std::string& bad : bad_texts) {
    EXPECT_THROW(request_fingerprint(ordered_json{{"text", bad}}), std::invalid_argument);
    // Keys are hashed like values, so they must be valid UTF-8 too.
    EXPECT_THROW(request_fingerprint(ordered_json{{bad, 1}}), std::invalid_argument);
  }
  // Valid sequences of four and three bytes pass, which shows that the refusals above are not for
  // non-ASCII text as such.
  EXPECT_NO_THROW(request_fingerprint(ordered_json{{"text", "\xF0\x9F\x8E\xB5 \xE2\x82\xAC"}}));
}

TEST(RequestFingerprint, IsAlwaysSixtyFourLowerCaseHexDigits) {
  const std::regex hex("^[0-9a-f]{64}$");
  // The payloads include an empty object and text with control characters and a quote, which need
  // escaping before they are hashed.
  const char* payloads[] = {R"({})", R"({"a": [1, 2.5, "x", null, false]})",
                            R"({"k": "\u0001\n\t\""})"};
  for (const char* text : payloads) {
    EXPECT_TRUE(std::regex_match(request_fingerprint(ordered_json::parse(text)), hex)) << text;
  }
}

}  // namespace
}  // namespace ondara::sidecar::repeat_guard
