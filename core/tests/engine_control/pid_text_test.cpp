// The pid file's text: UTF-8, trimmed of Unicode white space and line ends, then a positive id.
#include <gtest/gtest.h>

#include "core/engine_control/process_tools.hpp"

namespace ondara::core {
namespace {

TEST(PIDText, TrimsUnicodeWhiteSpaceAndRefusesWhatIsNoID) {
  // Literals such as "\xC2\xA0" are kept apart from the digits after them, because a hex escape
  // takes in every hex digit that follows. An expected value of nullopt means refusal. 4294967296
  // is 2 to the power of 32 and would become 0 if cut to 32 bits.
  const struct {
    const char* name;
    QByteArray text;
    std::optional<pid_t> expected;
  } cases[] = {
      {"plain", "4242", 4242},
      {"ASCII white space", " \t4242\r\n", 4242},
      {"with a sign", "+17", 17},
      {"no-break space",
       "\xC2\xA0"
       "4242\xC2\xA0",
       4242},
      {"line separator", "4242\xE2\x80\xA8", 4242},
      {"ideographic space",
       "\xE3\x80\x80"
       "4242",
       4242},
      {"next line", "4242\xC2\x85", 4242},
      {"invalid UTF-8", "4242\xFF", std::nullopt},
      {"zero", "0", std::nullopt},
      {"negative", "-5", std::nullopt},
      {"inner space", "42 42", std::nullopt},
      {"empty", "", std::nullopt},
      {"beyond 32 bits", "4294967296", std::nullopt},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure message.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(process_tools::parsePIDText(c.text), c.expected);
  }
}

}  // namespace
}  // namespace ondara::core
