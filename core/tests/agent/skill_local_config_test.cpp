// The skill's local configuration file: its speech integers as the app's decoders read integers.
#include <gtest/gtest.h>

#include "core/agent/agent_skill_installer.hpp"

namespace ondara::core {
namespace {

// A value is accepted when it is a whole number in range, however it is spelled: 40.0 gives 40 and
// -0.0 gives 0. 1e300 is whole but exceeds 64 bits, so it fails the entire file.
TEST(SkillLocalConfig, SpeechIntegersAcceptIntegralFloatsOnly) {
  const struct {
    const char* value;
    // Kept apart from crossfade because null decodes and yet leaves no value.
    bool decodes;
    std::optional<qint64> crossfade;
  } cases[] = {
      {"40", true, 40},
      {"40.0", true, 40},
      {"-0.0", true, 0},
      {"null", true, std::nullopt},
      {"40.5", false, std::nullopt},
      {"\"40\"", false, std::nullopt},
      {"1e300", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The value is pasted in as raw JSON text, so 40.0 keeps its fraction and the quoted 40
    // arrives as a string.
    const QByteArray bytes = QByteArray(R"({"base_url":"http://127.0.0.1:8765","installed_at":"t",)"
                                        R"("skill_version":"1.2.0",)"
                                        R"("speech_long_text_crossfade_milliseconds":)") +
                             c.value + R"(,"speech_long_text_max_chunk_characters":900.0})";
    const std::optional<OndaraAgentSkillLocalConfig> config =
        OndaraAgentSkillLocalConfig::decode(bytes);
    ASSERT_EQ(config.has_value(), c.decodes);
    if (!config) continue;
    EXPECT_EQ(config->skillVersion, "1.2.0");
    EXPECT_EQ(config->speechLongTextCrossfadeMilliseconds, c.crossfade);
    EXPECT_EQ(config->speechLongTextMaxChunkCharacters, 900);
  }
}

}  // namespace
}  // namespace ondara::core
