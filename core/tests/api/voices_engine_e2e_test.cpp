// The application's voice list against the real engine: the engine's built-in voices decode
// strictly into the application's voice records.
#include <gtest/gtest.h>

#include <QList>
#include <QSet>

#include "core/api/voice_records.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "support/core_home.hpp"
#include "support/engine_runner.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

// Starts a real engine on a test home, fetches its voice list over HTTP and checks each voice that
// comes back. The home is declared before the engine, so it is destroyed after it.
TEST(RealEngineVoicesTest, FetchVoicesDecodesTheBuiltInCatalogue) {
  test::CoreHome home;
  test::EngineRunner engine(home);
  URLSessionSidecarHTTPClient client;

  const QList<VoiceAsset> voices = test::runTask(client.fetchVoices(engine.baseURL()));
  ASSERT_FALSE(voices.isEmpty()) << engine.output().toStdString();

  QSet<QString> ids;
  for (const VoiceAsset& voice : voices) {
    SCOPED_TRACE(voice.id().toStdString());
    ids.insert(voice.id());
    EXPECT_EQ(voice.sourceType(), VoiceSourceType::preset);
    EXPECT_FALSE(voice.displayName().isEmpty());
    EXPECT_FALSE(voice.kind().isEmpty());
    EXPECT_EQ(voice.status(), QStringLiteral("ready"));
    ASSERT_TRUE(voice.runtimeVoiceID());
    // An id is the model id, a colon and the runtime voice id. The assertion above has to come
    // first, since the runtime id is dereferenced here.
    EXPECT_EQ(voice.id(), voice.compatibleModelIDs().value(0) + ':' + *voice.runtimeVoiceID());
    EXPECT_EQ(voice.compatibleModelIDs().size(), 1);
    EXPECT_FALSE(voice.referenceAudioPath());
  }
  // The set drops duplicates, so equal sizes mean that no id occurs twice.
  EXPECT_EQ(ids.size(), voices.size());
  EXPECT_TRUE(ids.contains(QStringLiteral("qwen3-tts-custom-voice:Vivian")));
}

}  // namespace
}  // namespace ondara::core
