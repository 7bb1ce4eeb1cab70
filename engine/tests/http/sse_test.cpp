/*
 * Pins the exact text that sse_event and sse_heartbeat return, so a change in field order,
 * spacing, number format or escaping shows up as a string mismatch. The table tests compare whole
 * frames, while a structural test counts line breaks for payloads whose own text contains breaks.
 * Non-finite numbers are checked by the exception they raise. One JobEvent goes through its own
 * payload() into the framing, which ties the two layouts together. The tests share no state and
 * need no order.
 */
#include "ondara_sidecar/http/sse.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "ondara_sidecar/jobs/task_events.hpp"
#include "ondara_sidecar/support/json_text.hpp"

namespace ondara::sidecar::sse {
namespace {

using nlohmann::ordered_json;

// An absent id drops the id line, while 0 and an empty string still produce one, so the id has to
// be tested for presence and not for truth. A null payload and an empty object both become {}.
TEST(SseEvent, FramesIdEventAndOneDataLine) {
  const struct {
    const char* name;
    ordered_json payload;
    std::optional<EventId> id;
    std::string frame;
  } cases[] = {
      {"integer id", {{"progress", 50}}, 7, "id: 7\nevent: status\ndata: {\"progress\": 50}\n\n"},
      {"no id", {{"progress", 50}}, std::nullopt, "event: status\ndata: {\"progress\": 50}\n\n"},
      {"id 0", nullptr, 0, "id: 0\nevent: status\ndata: {}\n\n"},
      {"empty text id", nullptr, std::string(), "id: \nevent: status\ndata: {}\n\n"},
      {"text id", nullptr, std::string("job_1:9"), "id: job_1:9\nevent: status\ndata: {}\n\n"},
      {"empty mapping", ordered_json::object(), std::nullopt, "event: status\ndata: {}\n\n"},
      {"insertion order",
       {{"b", 1}, {"a", 2}},
       std::nullopt,
       "event: status\ndata: {\"b\": 1, \"a\": 2}\n\n"},
      {"float keeps its fraction",
       {{"progress", 1.0}, {"p", 1e-05}},
       std::nullopt,
       "event: status\ndata: {\"progress\": 1.0, \"p\": 1e-05}\n\n"},
      {"nested values",
       {{"items", {1, true, nullptr, "x"}}, {"o", {{"k", ordered_json::array()}}}},
       std::nullopt,
       "event: status\ndata: {\"items\": [1, true, null, \"x\"], \"o\": {\"k\": []}}\n\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sse_event("status", c.payload, c.id), c.frame) << c.name;
  }
  EXPECT_EQ(sse_event("job_started"), "event: job_started\ndata: {}\n\n");
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; an id passed through a double would
  // come out ending in 992.
  EXPECT_EQ(sse_event("status", nullptr, std::int64_t{9007199254740993}),
            "id: 9007199254740993\nevent: status\ndata: {}\n\n");
}

TEST(SseEvent, EscapesOnlyWhatJsonNeedsAndKeepsUtf8) {
  const struct {
    const char* name;
    // Texts with control bytes or a NUL may be built with an explicit length: from the bare
    // literal, "a\0b" would end after the "a".
    std::string text;
    std::string json;
  } cases[] = {
      {"line feed", "a\nb", R"("a\nb")"},
      {"carriage return", "a\rb", R"("a\rb")"},
      {"tab, backspace, form feed", "\t\b\f", R"("\t\b\f")"},
      {"other control", std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"nul", std::string("a\0b", 3), R"("a\u0000b")"},
      {"quote and backslash", "say \"hi\" \\o/", R"("say \"hi\" \\o/")"},
      {"e acute", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"emoji", "\xf0\x9f\x8e\xa4", "\"\xf0\x9f\x8e\xa4\""},
      {"line separator", "\xe2\x80\xa8", "\"\xe2\x80\xa8\""},
  };
  for (const auto& c : cases) {
    const std::string frame = sse_event("audio_chunk", {{"text", c.text}});
    EXPECT_EQ(frame, "event: audio_chunk\ndata: {\"text\": " + c.json + "}\n\n") << c.name;
  }
}

TEST(SseEvent, EveryFrameHasOneDataLineAndEndsWithTheOnlyEmptyLine) {
  const ordered_json payloads[] = {
      nullptr,
      {{"text", "one\ntwo\r\n\n"}},
      {{"lines", {"a\n", "\n\nb"}}, {"key\nwith break", 1}},
  };
  for (const auto& payload : payloads) {
    const std::string frame = sse_event("completed", payload, 3);
    EXPECT_EQ(frame.find('\r'), std::string::npos);
    ASSERT_GE(frame.size(), 2u);
    EXPECT_EQ(frame.substr(frame.size() - 2), "\n\n");
    // The first empty line must be the one at the end, since a client takes an empty line as the
    // end of an event.
    EXPECT_EQ(frame.find("\n\n"), frame.size() - 2) << frame;
    // With an id the frame has an id, an event and a data line plus the empty line, so 4 breaks. A
    // raw break leaking from a value or a key would raise the count.
    EXPECT_EQ(std::count(frame.begin(), frame.end(), '\n'), 4) << frame;
  }
}

TEST(SseEvent, RefusesNonFiniteNumbers) {
  const double values[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (const double value : values) {
    EXPECT_THROW(sse_event("status", {{"progress", value}}, 1), json_text::NonFiniteNumber);
    // The bad number sits in an array below two objects, behind a finite neighbour, so a check of
    // top-level values alone would miss it.
    EXPECT_THROW(sse_event("status", {{"nested", {{"v", {1.0, value}}}}}),
                 json_text::NonFiniteNumber);
  }
}

TEST(SseEvent, FramesAJobEventPayload) {
  const task_events::JobEvent event{.seq = 12,
                                    .job_id = "job_00000000000000000000000000000001",
                                    .task = "tts.speech_generation",
                                    .kind = "status",
                                    .status = "completed",
                                    .previous_status = "processing",
                                    .progress = 100.0,
                                    .error = nullptr,
                                    .has_result = true,
                                    .created_at = 1700000000.25,
                                    .updated_at = 1700000003.5};
  // The sequence number appears twice, as the frame's id and as event_id in the data. The
  // initializer sets no terminal value, yet the payload reports true for this completed job.
  EXPECT_EQ(sse_event(event.kind, event.payload(), event.seq),
            "id: 12\nevent: status\ndata: {\"event_id\": 12, \"kind\": \"status\", "
            "\"previous_status\": \"processing\", \"job_id\": "
            "\"job_00000000000000000000000000000001\", \"task\": \"tts.speech_generation\", "
            "\"status\": \"completed\", \"progress\": 100.0, \"terminal\": true, "
            "\"has_result\": true, \"error\": null, \"created_at\": 1700000000.25, "
            "\"updated_at\": 1700000003.5}\n\n");
}

TEST(SseHeartbeat, IsTheSameThirteenBytesEveryTime) {
  const std::string first = sse_heartbeat();
  EXPECT_EQ(first, ": heartbeat\n\n");
  // Two characters for the colon and space, nine for the word and two line breaks make 13. A line
  // that starts with a colon is a comment in the event stream format, so clients raise no event
  // for it.
  EXPECT_EQ(first.size(), 13u);
  EXPECT_EQ(sse_heartbeat(), first);
}

}  // namespace
}  // namespace ondara::sidecar::sse
