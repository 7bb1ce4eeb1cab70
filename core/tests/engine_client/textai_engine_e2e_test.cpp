// The text-AI records against the real engine and a fake provider on loopback: the settings
// views, the connection test, a speech-script analysis, transcript edit suggestions and voice
// names decode strictly.
#include <gtest/gtest.h>

#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "support/core_home.hpp"
#include "support/engine_runner.hpp"
#include "support/fake_chat_provider.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

// The settings file for the fake provider, written before the engine starts.
const test::CoreHome& withTextai(const test::CoreHome& home,
                                 const test::FakeChatProvider& provider) {
  // Returning the same home lets this write sit inside the initialiser of engine_, so the settings
  // are on disk before the EngineRunner constructor runs. The result is a reference to the
  // argument, so the home must outlive its use.
  test::writeTextaiSettings(home, provider);
  return home;
}

// The member order is a rule here. The initialiser of engine_ uses provider_ and home_, so both
// must be declared above it, and destruction in reverse order ends the engine before its home
// folder and its provider go. GoogleTest builds a new fixture for each test, so neither test sees
// settings left by the other.
class TextaiEngineRecordsTest : public testing::Test {
 protected:
  test::FakeChatProvider provider_;
  test::CoreHome home_;
  test::EngineRunner engine_{withTextai(home_, provider_)};
  URLSessionSidecarHTTPClient client_;
};

TEST_F(TextaiEngineRecordsTest, ViewsTestAndAnalysisDecodeStrictly) {
  // The same stored key is read twice: the masked form is asterisks followed by 9876, the revealed
  // form equals kFakeProviderKey. The other fields must not depend on the flag, so they are
  // checked in both rounds.
  for (const bool reveal : {false, true}) {
    SCOPED_TRACE(reveal ? "revealed" : "masked");
    const TextAIPrefsResponse prefs =
        test::runTask(client_.fetchTextaiPrefs(engine_.baseURL(), reveal));
    // The client holds the engine token, so the revealed read shows the key in clear.
    EXPECT_EQ(prefs.apiKey, reveal ? QString::fromLatin1(test::kFakeProviderKey)
                                   : QStringLiteral("***************9876"));
    EXPECT_TRUE(prefs.externalSharingConsent);
    EXPECT_TRUE(prefs.isConfigured());
    EXPECT_EQ(prefs.externalProvider, "openai_compatible");
    // Stopping here reports an absent entry as absent, rather than as a wrong modelID from the
    // lookup on the next line.
    ASSERT_TRUE(prefs.externalProviderConfigs.contains("openai_compatible"));
    EXPECT_EQ(prefs.externalProviderConfigs["openai_compatible"].modelID, "llama-3");
  }
  const LLMTestResponse result =
      test::runTask(client_.testLLMConnection(engine_.baseURL(), QStringLiteral("en")));
  // The engine's own output is attached to the failure message, since the reason for a failed
  // provider call may only appear there.
  EXPECT_TRUE(result.success) << engine_.output().toStdString();
  EXPECT_EQ(result.responsePreview, QStringLiteral("connection OK."));
  EXPECT_EQ(result.llmProvider, QStringLiteral("external"));

  const SpeechScriptAnalysisResponse analysis = test::runTask(client_.analyzeSpeechScript(
      engine_.baseURL(), QStringLiteral("Alice: Hi"), QStringLiteral("en")));
  EXPECT_EQ(analysis.schemaVersion, "ondara.speech_script_analysis.v1");
  // The size checks are fatal because the lines after them index element 0.
  ASSERT_EQ(analysis.speakers.size(), 1);
  EXPECT_EQ(analysis.speakers[0].id, "speaker_alice");
  ASSERT_EQ(analysis.blocks.size(), 1);
  // A block refers to its speaker by id, so this must be the same string as the id in the speaker
  // list above.
  EXPECT_EQ(analysis.blocks[0].speakerID, "speaker_alice");
}

TEST_F(TextaiEngineRecordsTest, TranscriptEditsAndVoiceNamesDecodeStrictly) {
  const TranscriptResult transcript = test::fillerTranscript();
  const TranscriptEditSuggestionResponse edits =
      test::runTask(client_.analyzeTranscriptEdits(engine_.baseURL(), transcript));
  EXPECT_EQ(edits.schemaVersion, "ondara.transcript_edit_suggestions.v1");
  EXPECT_EQ(edits.source, "llm_transcript_edit_analysis");
  ASSERT_EQ(edits.suggestions.size(), 1) << engine_.output().toStdString();
  const TranscriptEditSuggestion& suggestion = edits.suggestions[0];
  EXPECT_EQ(suggestion.id, "edit_1");
  EXPECT_EQ(suggestion.action, "remove");
  EXPECT_EQ(suggestion.segmentIDs, QList<qint64>{1});
  EXPECT_EQ(suggestion.text, "um");
  EXPECT_EQ(suggestion.keepText, QStringLiteral("so I think"));
  EXPECT_EQ(suggestion.reason, "filler");
  ASSERT_EQ(suggestion.deletionCandidates.size(), 1);
  EXPECT_TRUE(suggestion.deletionCandidates[0].selected);
  EXPECT_FALSE(suggestion.confidence);
  // Strictly less: the edit must cover a stretch of time, so equal start and end fail.
  EXPECT_LT(suggestion.start, suggestion.end);

  VoiceNameSuggestionRequest request;
  request.instructions = QStringLiteral("warm and low");
  // The excluded name does not occur in the three names expected below.
  request.excludedNames = {QStringLiteral("ember")};
  const VoiceNameSuggestionResponse names =
      test::runTask(client_.suggestVoiceName(engine_.baseURL(), request));
  EXPECT_EQ(names.schemaVersion, "ondara.voice_name_suggestions.v1");
  EXPECT_EQ(names.source, "llm");
  // List equality checks the order as well as the names. The extra parentheses are needed because
  // the preprocessor would otherwise split the braced list at its commas into more macro
  // arguments.
  EXPECT_EQ(names.names, (QList<QString>{QStringLiteral("Aurora"), QStringLiteral("Iris"),
                                         QStringLiteral("Lark")}));
}

// A save that stores no key needs no keyring.
TEST(TextaiEngineSaveTest, LocalSelectionSavesAndTests) {
  test::CoreHome home;
  test::EngineRunner engine(home);
  URLSessionSidecarHTTPClient client;
  const TextAIPrefsResponse saved = test::runTask(client.saveTextaiPrefs(
      engine.baseURL(), QString(), QStringLiteral("https://api.openai.com/v1"),
      QStringLiteral("gpt-5.5"), QStringLiteral("local"), QStringLiteral("openai"),
      QStringLiteral("mlx-community/Qwen3.5-2B-MLX-4bit"), false, std::nullopt));
  EXPECT_TRUE(saved.isLocal()) << engine.output().toStdString();
  // QString compares a null and an empty string as equal, so either form of "no key" passes.
  EXPECT_EQ(saved.apiKey, QString());
  const LLMTestResponse result =
      test::runTask(client.testLLMConnection(engine.baseURL(), QStringLiteral("zh")));
  // A failed connection test comes back as a decoded result with success false, not as an
  // exception from the task. The language argument picks the text: "zh" gives the Chinese message,
  // while errorCode stays a fixed identifier.
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.errorCode, QStringLiteral("request_failed"));
  EXPECT_EQ(result.error, QStringLiteral("连接测试失败。"));
}

}  // namespace
}  // namespace ondara::core
