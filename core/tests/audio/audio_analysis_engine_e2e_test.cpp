// The application's audio-analysis client against the real engine: the silence and
// speech-activity answers for a tone around 2.5 s of digital silence decode into the
// application's records.
#include <gtest/gtest.h>

#include <cmath>

#include "core/api/audio_analysis.hpp"
#include "core/api/textai_records.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "support/core_home.hpp"
#include "support/engine_runner.hpp"
#include "support/run_task.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

// Writes a WAV file with a known gap, has a real engine analyze it twice over HTTP, and checks the
// decoded records. Both requests name the same source file, so the home that holds it has to
// outlive the engine. Counts and optionals are asserted before they are used, because reading the
// front of an empty list or an empty optional would be undefined.
TEST(RealEngineAudioAnalysisTest, BothAnswersDecode) {
  test::CoreHome home;
  const QString wav = home.file(QStringLiteral("tone-gap-tone.wav"));
  const int rate = 48000;
  test::writeWav(wav, 4 * rate + rate / 2, rate, 1, [rate](qint64 frame, int) {
    // Of 216,000 frames the tone fills those below 48,000 and those from 168,000 on. The silence
    // therefore runs from 1.0 s to 3.5 s of a 4.5 s file.
    const bool tone = frame < rate || frame >= rate * 7 / 2;
    return tone ? static_cast<float>(0.4 * std::sin(frame * 2 * M_PI * 220 / rate)) : 0.0f;
  });
  test::EngineRunner engine(home);
  URLSessionSidecarHTTPClient client;
  const MediaEditSourceBody source{std::nullopt, wav, std::nullopt};

  const TranscriptEditSuggestionResponse silence = test::runTask(client.analyzeTranscriptSilence(
      engine.baseURL(), {source, std::nullopt, -42.0, 2000, 200, 20}));
  EXPECT_EQ(silence.schemaVersion, QStringLiteral("ondara.silence_candidates.v1"));
  EXPECT_EQ(silence.source, QStringLiteral("audio_silence_detection"));
  ASSERT_EQ(silence.suggestions.size(), 1) << engine.output().toStdString();
  const TranscriptEditSuggestion& candidate = silence.suggestions.front();
  EXPECT_EQ(candidate.id, QStringLiteral("silence_0001"));
  EXPECT_EQ(candidate.kind, QStringLiteral("silence"));
  EXPECT_EQ(candidate.action, QStringLiteral("remove"));
  // The candidate stays 0.2 s inside the gap at either end: 1.0 + 0.2 = 1.2 and 3.5 - 0.2 = 3.3.
  EXPECT_NEAR(candidate.start, 1.2, 0.05);
  EXPECT_NEAR(candidate.end, 3.3, 0.05);
  EXPECT_FALSE(candidate.needsReview);
  EXPECT_FALSE(candidate.reason.isEmpty());
  ASSERT_EQ(candidate.deletionCandidates.size(), 1);
  EXPECT_EQ(candidate.deletionCandidates.front().score, 1);
  EXPECT_TRUE(candidate.deletionCandidates.front().selected);
  EXPECT_EQ(candidate.deleteText, candidate.text);
  ASSERT_EQ(candidate.candidateSpans.size(), 1);
  // The span repeats the candidate's own start, so the two must match exactly, without a
  // tolerance.
  EXPECT_EQ(candidate.candidateSpans.front().start, candidate.start);

  const AudioSpeechActivityAnalysisResponse activity =
      test::runTask(client.analyzeTranscriptSpeechActivity(
          engine.baseURL(), {source, std::nullopt, -42.0, 30, 120, 150, 200}));
  EXPECT_EQ(activity.schemaVersion, QStringLiteral("ondara.speech_activity.v1"));
  ASSERT_TRUE(activity.summaryText);
  ASSERT_TRUE(activity.signals.energy);
  EXPECT_TRUE(activity.signals.energy->used);
  EXPECT_EQ(activity.signals.energy->frameDurationMilliseconds, 30);
  ASSERT_TRUE(activity.signals.vad);
  EXPECT_TRUE(activity.signals.vad->available);
  EXPECT_EQ(activity.signals.vad->backend, QStringLiteral("webrtcvad"));
  EXPECT_EQ(activity.signals.sampleRate, rate);
  ASSERT_FALSE(activity.regions.isEmpty());
  // How many regions there are, and which of them count as speech, is left open for a plain tone.
  // Only what holds for each region is checked: ordered bounds, at least one source signal and one
  // of the two kinds.
  for (const AudioSpeechActivityRegion& region : activity.regions) {
    EXPECT_LE(region.start, region.end);
    EXPECT_FALSE(region.sourceSignals.isEmpty());
    EXPECT_TRUE(region.kind == QStringLiteral("speech") ||
                region.kind == QStringLiteral("non_speech"));
  }
}

}  // namespace
}  // namespace ondara::core
