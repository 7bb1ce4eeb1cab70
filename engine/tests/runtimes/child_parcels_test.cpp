// Worker payload values: objects only, strict numbers, no silent change of an integer.

#include "ondara_sidecar/runtimes/child_parcels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ondara::sidecar::child_parcels {
namespace {

using nlohmann::ordered_json;

// The message of the WorkerValueError `call` raises; "" when it raises none.
template <class Call>
std::string failure_of(Call&& call) {
  // Other exception types pass through and fail the test, so a returned message proves that the
  // error had the expected type.
  try {
    call();
  } catch (const WorkerValueError& error) {
    return error.what();
  }
  return "";
}

TEST(ChildParcelsTest, ObjectPayload) {
  // "b" stands before "a" so that a copy sorted by key would give a different dump.
  const ordered_json input = {{"b", 1}, {"a", {{"x", 2}}}};
  ordered_json copy = object_payload(input);
  EXPECT_EQ(copy.dump(), input.dump());  // member order kept
  // Changing the copy must leave the input at 1: the payload shares no data with its source.
  copy["b"] = 5;
  EXPECT_EQ(input["b"], 1);
  EXPECT_TRUE(object_payload(ordered_json::object()).empty());
  for (const ordered_json& value : {ordered_json::array(), ordered_json(nullptr), ordered_json("x"),
                                    ordered_json(3), ordered_json(true)}) {
    EXPECT_EQ(failure_of([&] { object_payload(value); }), "Worker payload must be a JSON object.")
        << value.dump();
  }
}

TEST(ChildParcelsTest, OptionalFloat) {
  // Strings may have outer spaces, a sign, and single underscores between digits. "1E-999"
  // underflows to 0 and is accepted, while 1e-310 must survive as a subnormal instead of being
  // flushed to 0. The largest unsigned value is compared after rounding to the nearest double.
  const std::vector<std::pair<ordered_json, double>> accepted = {
      {3, 3.0},
      {" 2.5 ", 2.5},
      {"1_000.5", 1000.5},
      {"-.5", -0.5},
      {"5.", 5.0},
      {"+1e3", 1000.0},
      {"1E-999", 0.0},
      {2.25, 2.25},
      {18446744073709551615u, 18446744073709551615.0},
      // Out of range is decided by the value, not by the exponent's sign.
      {"0." + std::string(400, '0') + "1", 0.0},
      {"1" + std::string(20, '0') + "e-99999999999999999999999", 0.0},
      {"1e-310", 1e-310},
  };
  for (const auto& [value, expected] : accepted) {
    EXPECT_EQ(optional_float(value), expected) << value.dump();
  }
  EXPECT_EQ(optional_float(nullptr), std::nullopt);

  const std::string kind = "Worker numeric values must be numbers or numeric strings.";
  const std::string finite = "Worker numeric values must be finite.";
  // The last two overflow only once digits and exponent are combined: 1 with 600 zeros times
  // 1e-100 is 1e500, and -1e-401 times 1e800 is -1e399, both beyond the double range. Booleans are
  // refused instead of counting as 1 and 0.
  const std::vector<std::pair<ordered_json, std::string>> refused = {
      {true, kind},
      {false, kind},
      {ordered_json::array(), kind},
      {ordered_json::object(), kind},
      {"nan", finite},
      {"-Infinity", finite},
      {"INF", finite},
      {"1e999", finite},
      {"1" + std::string(600, '0') + "e-100", finite},
      {"-0." + std::string(400, '0') + "1e800", finite},
  };
  for (const auto& [input, message] : refused) {
    // A plain reference for the lambda to capture, as some compilers reject capturing a structured
    // binding.
    const ordered_json& value = input;
    EXPECT_EQ(failure_of([&] { optional_float(value); }), message) << value.dump();
  }
  // Malformed text must fail with a message of its own, different from both the wrong-type and the
  // not-finite one.
  for (const char* text : {"abc", "", "1__0", "_1", "1_", "1._5", "1e", ".", "0x10", "1 2"}) {
    const std::string message = failure_of([&] { optional_float(text); });
    EXPECT_FALSE(message.empty()) << text;
    EXPECT_NE(message, kind);
    EXPECT_NE(message, finite);
  }
}

TEST(ChildParcelsTest, OptionalInt) {
  // A double is taken when it is whole, and leading zeros stay decimal. The minimum is written as
  // a subtraction because 9223372036854775808 does not fit a signed 64-bit literal.
  const std::vector<std::pair<ordered_json, std::int64_t>> accepted = {
      {3.0, 3},
      {" -7 ", -7},
      {"007", 7},
      {"1_000", 1000},
      {-0.0, 0},
      {42, 42},
      {"+9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {-9223372036854775807LL - 1, std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& [value, expected] : accepted) {
    EXPECT_EQ(optional_int(value), expected) << value.dump();
  }
  EXPECT_EQ(optional_int(nullptr), std::nullopt);

  const std::string kind = "Worker integer values must be integers or integer strings.";
  const std::string whole = "Worker integer values must be finite whole numbers.";
  // A fraction is refused, never rounded, and infinity shares its message.
  const std::vector<std::pair<ordered_json, std::string>> refused = {
      {false, kind},
      {ordered_json::object(), kind},
      {3.5, whole},
      {std::numeric_limits<double>::infinity(), whole},
  };
  for (const auto& [input, message] : refused) {
    const ordered_json& value = input;
    EXPECT_EQ(failure_of([&] { optional_int(value); }), message) << value.dump();
  }
  // Whole values beyond int64_t fail rather than becoming another number.
  for (const ordered_json& value :
       {ordered_json(1e20), ordered_json(18446744073709551615u),
        ordered_json::parse("100000000000000000000"), ordered_json("9223372036854775808"),
        ordered_json("3.0"), ordered_json("1e3"), ordered_json("nan"), ordered_json("")}) {
    // "9223372036854775808" is one past the maximum. The strings "3.0" and "1e3" fail too,
    // although the number 3.0 is accepted: a string has to be spelled as an integer.
    const std::string message = failure_of([&] { optional_int(value); });
    EXPECT_FALSE(message.empty()) << value.dump();
    EXPECT_NE(message, kind);
    EXPECT_NE(message, whole);
  }
}

}  // namespace
}  // namespace ondara::sidecar::child_parcels
