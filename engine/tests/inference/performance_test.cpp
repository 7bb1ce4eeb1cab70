/*
 * Runs spans, annotations, function wrappers and stream wrappers against a real trace file and
 * compares the JSON lines they leave behind. The fixture replaces the environment read so that the
 * switch points at a file in a temporary folder, and the tests read that file back as raw text or
 * as parsed records. A span writes its line when it ends, which is why spans sit in inner blocks
 * that close before the file is read, and why nested spans appear innermost first. The current job
 * and the attributes being collected travel in the execution context, so tests that cross threads
 * copy a snapshot and install it in the worker.
 */
#include "ondara_sidecar/inference/performance.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "model_runtime/model_runtime.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/exec_context.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "support/engine_home.hpp"
#include "support/json_keys.hpp"
#include "support/log_capture.hpp"

namespace ondara::sidecar::performance {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Compared with whole captured messages, so a warning with extra text around it would not be
// counted.
constexpr const char* kWarning = "performance.trace_write_failed";

// Tracing switched through a replaced environment read, with the trace file in a temporary
// folder. Each test gets its own file name, so the once-per-path warning never leaks between
// tests.
class Tracing : public testing::Test {
 protected:
  void SetUp() override {
    trace_ = home_.root() / (testing::UnitTest::GetInstance()->current_test_info()->name() +
                             std::string(".jsonl"));
    trace_to(trace_.string());
  }
  void TearDown() override { detail::set_environment_lookup({}); }

  // `nullopt` stands for an unset variable and an empty string for one that is set but empty.
  // Names other than `TRACE_ENV` read as unset. The value is captured by copy, so the lookup does
  // not depend on the argument's lifetime, and a test may call this again midway to flip the
  // switch.
  void trace_to(std::optional<std::string> value) {
    detail::set_environment_lookup([value](std::string_view name) -> std::optional<std::string> {
      if (name != TRACE_ENV) return std::nullopt;
      return value;
    });
  }

  // A missing file gives an empty string, so `records()` then returns an empty list instead of
  // failing. Binary mode keeps the bytes as written for the exact text checks.
  std::string raw() const {
    std::ifstream in(trace_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // A torn or interleaved line makes `Json::parse` throw, which fails the test that reads it. The
  // ordered JSON type keeps members in file order, which the key order checks rely on.
  std::vector<Json> records() const {
    std::vector<Json> out;
    std::istringstream lines(raw());
    for (std::string line; std::getline(lines, line);) out.push_back(Json::parse(line));
    return out;
  }

  static int warnings(const test::LogCapture& log) {
    int count = 0;
    for (const auto& message : log.messages()) count += message == kWarning;
    return count;
  }

  test::TempEngineHome home_;
  fs::path trace_;
};

// The code is the part callers vary and read back; the message is fixed filler.
OndaraError error_with_code(const std::string& code) {
  OndaraErrorArgs args;
  args.code = code;
  args.message = "Failed.";
  return OndaraError(std::move(args));
}

using test::keys_of;

TEST_F(Tracing, RecordHasItsMembersInOrderOnOneAsciiLine) {
  {
    const auto span = performance_span("voix-\u00e7a-\U0001F600", "job_\u00e9");
    annotate_performance(
        {{"label", "na\u00efve"}, {"cache_hit", true}, {"count", 3}, {"missing", nullptr}});
  }
  const std::string text = raw();
  // The byte is taken as unsigned because plain `char` may be signed; bytes above 0x7F would then
  // be negative and pass the comparison.
  for (unsigned char byte : text) ASSERT_LT(byte, 0x80) << text;
  // Matched as raw text because parsing would hide the escapes and the spaces after colons and
  // commas. Position 0 pins these members to the start of the line.
  EXPECT_EQ(text.find("{\"schema_version\": 1, \"name\": \"voix-\\u00e7a-\\ud83d\\ude00\", "
                      "\"job_id\": \"job_\\u00e9\", \"start_ns\": "),
            0u)
      << text;
  EXPECT_NE(text.find("\"attributes\": {\"label\": \"na\\u00efve\", \"cache_hit\": true, "
                      "\"count\": 3, \"missing\": null}, \"rss_peak_bytes\": "),
            std::string::npos)
      << text;
  ASSERT_EQ(text.back(), '\n');
  // The first newline is also the last byte, so the record takes exactly one line.
  ASSERT_EQ(text.find('\n'), text.size() - 1);

  const Json record = records().at(0);
  EXPECT_EQ(keys_of(record),
            (std::vector<std::string>{"schema_version", "name", "job_id", "start_ns", "end_ns",
                                      "duration_ms", "status", "error_type", "pid", "attributes",
                                      "rss_peak_bytes", "mlx_active_bytes", "mlx_cache_bytes",
                                      "mlx_peak_bytes", "memory_before"}));
  EXPECT_EQ(record["status"], "ok");
  EXPECT_TRUE(record["error_type"].is_null());
  EXPECT_EQ(record["pid"], ::getpid());
  EXPECT_LE(record["start_ns"].get<std::int64_t>(), record["end_ns"].get<std::int64_t>());
  // Exact equality is intended: the same division is repeated here, and the written text must
  // parse back to the identical double. For example, 41500 ns gives 0.0415 ms.
  EXPECT_EQ(record["duration_ms"].get<double>(),
            static_cast<double>(record["end_ns"].get<std::int64_t>() -
                                record["start_ns"].get<std::int64_t>()) /
                1e6);
  EXPECT_EQ(keys_of(record["memory_before"]),
            (std::vector<std::string>{"rss_peak_bytes", "mlx_active_bytes", "mlx_cache_bytes",
                                      "mlx_peak_bytes"}));
  // Linux reports kibibytes; the record holds bytes. The runtime's figures are there once a
  // model was loaded in this process (an earlier test may have loaded one), null before.
  EXPECT_GT(record["rss_peak_bytes"].get<std::int64_t>(), 0);
  EXPECT_EQ(record["rss_peak_bytes"].get<std::int64_t>() % 1024, 0);
  const bool loaded = model_runtime::is_loaded();
  // The closing figures sit at the top level of the record and the opening ones under
  // `memory_before`; both must follow the same integer-or-null rule.
  for (const Json* snapshot : {&record, &record["memory_before"]}) {
    for (const char* key : {"mlx_active_bytes", "mlx_cache_bytes", "mlx_peak_bytes"}) {
      EXPECT_EQ((*snapshot)[key].is_number_integer(), loaded) << key;
      EXPECT_EQ((*snapshot)[key].is_null(), !loaded) << key;
    }
  }
}

TEST_F(Tracing, OffCostsNothingAndChangesNothing) {
  // Unset and empty both mean off.
  for (const auto& off : {std::optional<std::string>(), std::optional<std::string>("")}) {
    trace_to(off);
    {
      const auto span = performance_span("quiet", "job_1");
      EXPECT_FALSE(span.recording());
      annotate_performance({{"ignored", true}});
      // A job was passed to the span, yet with tracing off nothing is installed in the context.
      EXPECT_FALSE(exec_context::current().perf_job);
      EXPECT_FALSE(exec_context::current().perf_attributes);
    }
    EXPECT_FALSE(fs::exists(trace_));
  }
}

TEST_F(Tracing, NestedSpansInheritTheJobAndWriteInnerRecordsFirst) {
  {
    // The four inner spans close before this one, so their lines come first. An empty job id
    // counts as given and is kept, whereas an omitted one falls back to the enclosing span's job.
    // The span named `after` shows that `job_inner` and the empty id were undone when their spans
    // ended.
    const auto outer = performance_span("outer", "job_outer");
    { const auto inner = performance_span("inherits"); }
    { const auto inner = performance_span("own", "job_inner"); }
    { const auto inner = performance_span("empty", ""); }
    { const auto inner = performance_span("after"); }
    EXPECT_EQ(exec_context::current().perf_job, "job_outer");
  }
  EXPECT_FALSE(exec_context::current().perf_job);
  EXPECT_FALSE(exec_context::current().perf_attributes);
  { const auto alone = performance_span("alone"); }

  std::vector<std::pair<std::string, Json>> seen;
  for (const Json& record : records()) seen.emplace_back(record["name"], record["job_id"]);
  const std::vector<std::pair<std::string, Json>> expected = {
      {"inherits", "job_outer"}, {"own", "job_inner"},   {"empty", ""},
      {"after", "job_outer"},    {"outer", "job_outer"}, {"alone", nullptr}};
  EXPECT_EQ(seen, expected);
}

TEST_F(Tracing, WorkRunInACopiedContextSeesTheJobAndAnnotatesTheSameSpan) {
  {
    const auto span = performance_span("submitter", "job_a");
    annotate_performance({{"first", 1}});
    // Taken while the span is open. The copy refers to the same attribute collection, so what the
    // worker adds through it shows up in the submitter's record.
    const exec_context::Context copied = exec_context::snapshot();
    std::thread worker([copied] {
      const exec_context::Install install(copied);
      // Must come before the inner span opens; afterwards the annotation would land on `worker`
      // instead.
      annotate_performance({{"from_worker", true}});
      const auto inner = performance_span("worker");
    });
    // Joining inside the block ensures that the worker's annotation is in place before the
    // submitting span ends and writes its record.
    worker.join();
  }
  const auto all = records();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["name"], "worker");
  EXPECT_EQ(all[0]["job_id"], "job_a");
  EXPECT_EQ(all[1]["attributes"], Json::parse(R"({"first": 1, "from_worker": true})"));
}

TEST_F(Tracing, SpanThatInheritsNoContextKeepsItsAttributesEmpty) {
  {
    const auto outer = performance_span("outer", "job_outer");
    {
      // With `false`, the span still records its own job but does not become the current one. The
      // annotation below therefore goes to `outer`, and `inner` inherits `job_outer`.
      const auto detached = performance_span("detached", "job_own", false);
      annotate_performance({{"lands_in", "outer"}});
      const auto inner = performance_span("inner");
    }
  }
  {
    // Here no span encloses the detached one, so the annotation has no target and is dropped
    // without an error.
    const auto top = performance_span("top", std::nullopt, false);
    annotate_performance({{"lands_in", "nowhere"}});
  }
  const auto all = records();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0]["name"], "inner");
  EXPECT_EQ(all[0]["job_id"], "job_outer");  // the detached span installed nothing
  EXPECT_EQ(all[1]["name"], "detached");
  EXPECT_EQ(all[1]["job_id"], "job_own");
  EXPECT_EQ(all[1]["attributes"], Json::object());
  EXPECT_EQ(all[2]["attributes"], Json::parse(R"({"lands_in": "outer"})"));
  EXPECT_EQ(all[3]["attributes"], Json::object());
}

TEST_F(Tracing, SecondAnnotationOfANameKeepsItsPosition) {
  {
    const auto span = performance_span("annotated");
    // Traced through the three calls: `a` is 1 and `b` true, the empty list changes nothing, then
    // `a` is overwritten in its first place while `c` and `d` are appended. An empty optional
    // becomes null and a filled one its value, here 5.
    annotate_performance({{"a", 1}, {"b", true}});
    annotate_performance({});
    annotate_performance({{"c", attribute_or_null(std::optional<std::int64_t>())},
                          {"a", "second"},
                          {"d", attribute_or_null(std::optional<std::int64_t>(5))}});
  }
  const std::string text = raw();
  EXPECT_NE(text.find("\"attributes\": {\"a\": \"second\", \"b\": true, \"c\": null, \"d\": 5}"),
            std::string::npos)
      << text;
}

TEST_F(Tracing, FailureIsRecordedWithItsShortTypeNameAndPassesOnUnchanged) {
  try {
    // `traced` runs the callable inside a span, records the type of whatever escapes and lets the
    // same exception continue. The cases cover a project error, a standard exception and a plain
    // `int`.
    traced("ondara", "job_1", [] { throw error_with_code("job_canceled"); });
    FAIL() << "no exception";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "job_canceled");
  }
  EXPECT_THROW(traced("runtime", std::nullopt, [] { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_THROW(traced("integer", std::nullopt, [] { throw 7; }), int);
  try {
    // A bare span is destroyed by stack unwinding, before the handler below is entered. It can
    // tell that the scope failed but records `kUnknownErrorType` in place of the type's name.
    const auto guard = performance_span("guard_only");
    throw std::logic_error("y");
  } catch (const std::logic_error&) {
  }
  EXPECT_EQ(traced("value", std::nullopt, [] { return 42; }), 42);

  std::vector<std::pair<Json, Json>> seen;
  for (const Json& record : records()) seen.emplace_back(record["status"], record["error_type"]);
  const std::vector<std::pair<Json, Json>> expected = {{"error", "OndaraError"},
                                                       {"error", "runtime_error"},
                                                       {"error", "int"},
                                                       {"error", kUnknownErrorType},
                                                       {"ok", nullptr}};
  EXPECT_EQ(seen, expected);
}

TEST(ShortTypeName, DropsNamespacesAndTemplateArguments) {
  // In the last case the template arguments have to go before the namespace is cut: taking the
  // text after the last `::` first would leave `Inner>` instead of `Box`.
  const std::pair<const char*, const char*> cases[] = {
      {"ondara::sidecar::OndaraError", "OndaraError"},
      {"std::runtime_error", "runtime_error"},
      {"int", "int"},
      {"ns::Box<ns::Inner>", "Box"},
  };
  for (const auto& [demangled, name] : cases) {
    EXPECT_EQ(detail::short_type_name(demangled), name) << demangled;
  }
}

TEST_F(Tracing, NonFiniteAttributeDropsOnlyThatRecordAndWarnsOnce) {
  const test::LogCapture log;
  // JSON has no literal for NaN or infinity, so neither record can be encoded. Two records are
  // lost on the same path, yet one warning is expected.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    const auto span = performance_span("bad");
    annotate_performance({{"value", bad}});
  }
  // The file is opened before the record is encoded: it exists, with nothing written to it.
  EXPECT_TRUE(fs::exists(trace_));
  EXPECT_EQ(raw(), "");
  { const auto span = performance_span("good"); }
  const auto all = records();
  ASSERT_EQ(all.size(), 1u) << raw();
  EXPECT_EQ(all[0]["name"], "good");
  EXPECT_EQ(warnings(log), 1);
}

TEST_F(Tracing, MissingFolderWarnsOnceAndCreatesNothing) {
  const test::LogCapture log;
  // Never created by the test, so its absence at the end shows that the writer does not make
  // parent folders.
  const fs::path folder = home_.root() / "no-such-folder";
  trace_to((folder / "trace.jsonl").string());
  int ran = 0;
  for (int i = 0; i < 3; ++i) {
    const auto span = performance_span("lost");
    // Counts the passes to show that a failing trace write does not disturb the code being
    // measured.
    ++ran;
  }
  EXPECT_EQ(ran, 3);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(warnings(log), 1);

  trace_to(home_.root().string());  // a folder: another path, one more warning
  { const auto span = performance_span("lost"); }
  EXPECT_EQ(warnings(log), 2);
}

TEST_F(Tracing, TraceFileRemovedBetweenRecordsIsCreatedAgain) {
  { const auto span = performance_span("first"); }
  // A handle kept open across records would go on writing to the unlinked file. Finding `second`
  // under the path shows that the file is opened by name again.
  fs::remove(trace_);
  { const auto span = performance_span("second"); }
  const auto all = records();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["name"], "second");
}

TEST_F(Tracing, ConcurrentSpansAppendWholeRecords) {
  constexpr int kThreads = 4;
  constexpr int kSpans = 50;
  {
    const auto shared = performance_span("shared");
    const exec_context::Context copied = exec_context::snapshot();
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
      // Each thread captures its own copy of the context, but the copies still lead to the one
      // attribute collection of `shared`, which the threads then update concurrently.
      workers.emplace_back([copied, t] {
        const exec_context::Install install(copied);
        for (int i = 0; i < kSpans; ++i) {
          // Runs while `shared` is current, so it writes there, under a key per thread. Later
          // passes overwrite the value, leaving 4 keys that each hold 49.
          annotate_performance({{"thread_" + std::to_string(t), i}});
          const auto span = performance_span("worker", "job_" + std::to_string(t));
          // Now the thread's own span is current, so its record carries just this one attribute.
          annotate_performance({{"i", i}});
        }
      });
    }
    // The threads must finish before `shared` closes; that makes its record the last line and its
    // attributes complete.
    for (auto& worker : workers) worker.join();
  }
  const auto all = records();
  // 4 threads times 50 spans plus the shared one gives 201 lines.
  ASSERT_EQ(all.size(), kThreads * kSpans + 1u);
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    EXPECT_EQ(all[i]["attributes"].size(), 1u);
  }
  EXPECT_EQ(all.back()["attributes"].size(), static_cast<std::size_t>(kThreads));
  EXPECT_EQ(all.back()["attributes"]["thread_0"], kSpans - 1);
}

TEST(DurationText, ShortestRoundTripWithFractionAndExponentAtTheEdges) {
  // The pairs sit on both sides of the switch to exponent form: 0.0001 stays plain while 0.000041
  // becomes `4.1e-05`, and 9999999999999998 stays plain while 1e16 becomes `1e+16`. Whole numbers
  // in plain form keep a `.0`, so they still read as floating point.
  const std::pair<double, const char*> cases[] = {
      {41500.0 / 1e6, "0.0415"},
      {41.0 / 1e6, "4.1e-05"},
      {0.0001, "0.0001"},
      {12000000.0 / 1e6, "12.0"},
      {0.0, "0.0"},
      {1e16, "1e+16"},
      {9999999999999998.0, "9999999999999998.0"},
      {1.0 / 3.0, "0.3333333333333333"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(json_text::format_double(value), text);
}

// A function wrapped by `profiled` and its accessor-found job ids.
std::string work(const std::string& job_id, int count) {
  // Lands on whichever span is current, which is the wrapper's own span when the function is
  // called through `profiled` with tracing on.
  annotate_performance({{"count", count}});
  return job_id + "/" + std::to_string(count);
}

TEST_F(Tracing, ProfiledTakesTheJobFromItsAccessorOrTheCurrentSpan) {
  // `job_arg<0>` picks the string parameter. `job_arg<1>` meets the `int` and `job_arg<5>` lies
  // beyond the two parameters; neither yields a job, so the current span's job is used.
  const auto by_position = profiled("by_position", job_arg<0>, work);
  const auto by_number = profiled("by_number", job_arg<1>, work);
  const auto past_the_end = profiled("past_the_end", job_arg<5>, work);
  // A custom accessor may return an empty optional, which also falls back to the current job, as
  // the second `by_options` call shows.
  const auto by_options = profiled(
      "by_options", [](const std::optional<std::string>& job) { return job; },
      [](const std::optional<std::string>&) { return 0; });
  const auto no_accessor = profiled("no_accessor", work);
  {
    const auto outer = performance_span("outer", "job_current");
    EXPECT_EQ(by_position("job_x", 2), "job_x/2");
    by_number("job_x", 2);
    past_the_end("job_x", 2);
    by_options(std::optional<std::string>("job_o"));
    by_options(std::nullopt);
    no_accessor("job_x", 2);
  }
  std::vector<std::pair<std::string, Json>> seen;
  for (const Json& record : records()) seen.emplace_back(record["name"], record["job_id"]);
  const std::vector<std::pair<std::string, Json>> expected = {
      {"by_position", "job_x"}, {"by_number", "job_current"},  {"past_the_end", "job_current"},
      {"by_options", "job_o"},  {"by_options", "job_current"}, {"no_accessor", "job_current"},
      {"outer", "job_current"}};
  EXPECT_EQ(seen, expected);
  // The annotation made inside `work` belongs to the wrapper's span, here the first one written.
  EXPECT_EQ(records()[0]["attributes"], Json::parse(R"({"count": 2})"));
}

TEST_F(Tracing, ProfiledOffCallsStraightThroughAndFailuresPassOn) {
  // Wrapped while tracing is on, then called with it off and on again, so the switch has to be
  // read at the call and not at wrapping. The job id doubles as the error code.
  const auto failing = profiled("failing", job_arg<0>,
                                [](const std::string& job) -> int { throw error_with_code(job); });
  trace_to(std::nullopt);
  EXPECT_EQ(profiled("off", job_arg<0>, work)("job_1", 1), "job_1/1");
  EXPECT_THROW(failing("job_1"), OndaraError);
  EXPECT_FALSE(fs::exists(trace_));

  trace_to(trace_.string());
  EXPECT_THROW(failing("job_2"), OndaraError);
  const auto all = records();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["job_id"], "job_2");
  EXPECT_EQ(all[0]["error_type"], "OndaraError");
}

// A stream of `count` numbers that may fail at `fail_at` and notes its close.
struct Numbers {
  int count = 3;
  // The counter starts at 0 and only grows, so -1 means that the stream never fails.
  int fail_at = -1;
  // Shared between copies: the wrapper and the stream work on copies of this object, and a test
  // can still see the close through its own instance.
  std::shared_ptr<bool> closed = std::make_shared<bool>(false);

  support::Stream<int> operator()() const {
    // Created afresh per call, so each stream starts at 0. It is held by pointer because the
    // pulling lambda is not mutable.
    auto next = std::make_shared<int>(0);
    // The lambda copies the whole object, so the stream stays valid after the temporary
    // `Numbers{}` it came from is gone.
    return support::make_stream<int>(
        [*this, next]() -> std::optional<int> {
          // Annotates before the checks below, so the pull that finds the end counts too: with
          // `count` 3 the items are 0, 1 and 2, but the last `produced` is 3.
          annotate_performance({{"produced", *next}});
          if (*next == fail_at) throw std::out_of_range("numbers");
          if (*next == count) return std::nullopt;
          return (*next)++;
        },
        [closed = closed] { *closed = true; });
  }
};

// The loop ends on an empty optional, not on a zero value, so the leading 0 is collected like any
// other item.
std::vector<int> drain(support::Stream<int>& stream) {
  std::vector<int> items;
  while (auto item = stream.next()) items.push_back(*item);
  return items;
}

TEST_F(Tracing, MeasuredStreamRecordsOneSpanOverItsConsumption) {
  const auto numbers = profiled_iterator("numbers", Numbers{});
  {
    const auto outer = performance_span("consumer", "job_consumer");
    // The span opens at the first pull, and a stream that is never pulled leaves no record. It is
    // not made current while the source runs, so the source's annotations go to the consumer's
    // span.
    auto stream = numbers();
    EXPECT_EQ(drain(stream), (std::vector<int>{0, 1, 2}));
  }
  { auto never_pulled = numbers(); }
  const auto all = records();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["name"], "numbers");
  EXPECT_EQ(all[0]["status"], "ok");
  EXPECT_EQ(all[0]["job_id"], "job_consumer");
  EXPECT_EQ(all[0]["attributes"], Json::object());
  EXPECT_EQ(all[1]["attributes"], Json::parse(R"({"produced": 3})"));  // the consumer's span
}

TEST_F(Tracing, MeasuredStreamKeepsTheCallersJobWhereverItIsPulled) {
  const auto numbers = profiled_iterator("numbers", Numbers{});
  // The optional lets the stream outlive the block in which the caller's span is open.
  std::optional<support::Stream<int>> stream;
  {
    const auto caller = performance_span("caller", "job_caller");
    stream.emplace(numbers());
  }
  // No context is installed in this thread, so the job id can come only from what the stream kept
  // when it was created. The caller's record is written first because its span ended before the
  // first pull.
  std::thread consumer([&stream] { drain(*stream); });
  consumer.join();
  const auto all = records();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1]["name"], "numbers");
  EXPECT_EQ(all[1]["job_id"], "job_caller");
}

TEST_F(Tracing, MeasuredStreamEndingInFailureOrAbandonedRecordsAnError) {
  // The first pull returns 0 and the second throws, so the record carries the exception's short
  // type name.
  Numbers failing{.fail_at = 1};
  auto broken = profiled_iterator("broken", failing)();
  EXPECT_EQ(broken.next(), 0);
  EXPECT_THROW(broken.next(), std::out_of_range);

  // Closing by hand and merely dropping the stream must give the same result. The closed stream is
  // destroyed as well, yet the three records expected below leave room for just one per stream.
  for (bool explicit_close : {true, false}) {
    // Declared outside the inner block so that the close flag can be read after the stream is
    // gone.
    Numbers numbers;
    {
      auto abandoned = profiled_iterator("abandoned", numbers)();
      EXPECT_EQ(abandoned.next(), 0);
      if (explicit_close) abandoned.close();
    }
    EXPECT_TRUE(*numbers.closed);
  }
  std::vector<std::pair<Json, Json>> seen;
  for (const Json& record : records()) seen.emplace_back(record["name"], record["error_type"]);
  const std::vector<std::pair<Json, Json>> expected = {{"broken", "out_of_range"},
                                                       {"abandoned", kStreamClosedErrorType},
                                                       {"abandoned", kStreamClosedErrorType}};
  EXPECT_EQ(seen, expected);
}

TEST_F(Tracing, MeasuredStreamFollowsTheSwitchAtTheCallAndAtTheFirstPull) {
  const auto numbers = profiled_iterator("numbers", Numbers{});
  trace_to(std::nullopt);
  // Created with tracing off, this stream stays unmeasured even though it is pulled with tracing
  // on.
  auto bare = numbers();
  trace_to(trace_.string());
  EXPECT_EQ(drain(bare), (std::vector<int>{0, 1, 2}));

  // The reverse case: created with tracing on but first pulled with it off, so again nothing is
  // written. The items are unchanged in both cases.
  auto measured = numbers();
  trace_to(std::nullopt);
  EXPECT_EQ(drain(measured), (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(fs::exists(trace_));
}

// Last in this file: once a model is loaded the process keeps the runtime loaded.
TEST_F(Tracing, LoadedModelRuntimeFillsItsThreeFigures) {
  const fs::path folder = home_.root() / "model";
  fs::create_directories(folder);
  // These temporary streams close at the end of their statements, so both files are complete
  // before the load.
  std::ofstream(folder / "config.json") << "{}";
  std::ofstream(folder / "weights.safetensors") << std::string(4096, 'w');
  // Held until the end of the test so that the model's memory is still in use when the figures are
  // compared.
  const auto model = model_runtime::load_model(folder);
  { const auto span = performance_span("loaded"); }
  const Json record = records().at(0);
  // Nothing is loaded or released between the span and these reads, so both snapshots must equal
  // the live figures exactly.
  for (const Json* snapshot : {&record, &record["memory_before"]}) {
    EXPECT_EQ((*snapshot)["mlx_active_bytes"], model_runtime::get_active_memory());
    EXPECT_EQ((*snapshot)["mlx_cache_bytes"], model_runtime::get_cache_memory());
    EXPECT_EQ((*snapshot)["mlx_peak_bytes"], model_runtime::get_peak_memory());
  }
  // The weights file holds 4096 bytes, which sets the lower bound for active memory.
  EXPECT_GE(record["mlx_active_bytes"].get<std::int64_t>(), 4096);
}

}  // namespace
}  // namespace ondara::sidecar::performance
