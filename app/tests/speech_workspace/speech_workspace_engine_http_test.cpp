// Segment regeneration through the real HTTP client, against a stand-in engine: the body of the
// direct generation and the history write of Confirm, and the sheet rebuilt from its answer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "app/shell/modal_state.hpp"
#include "app/speech_workspace/segment_regeneration.hpp"
#include "app/speech_workspace/speech_workspace_screen.hpp"
#include "core/engine_client/media_upload.hpp"
#include "support/fake_engine.hpp"
#include "support/ui_fixture.hpp"
#include "support/voice_selection_fixtures.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::app {
namespace {

using core::test::CannedAnswer;
using nlohmann::json;

// The model's ID has to be the same in the segments' requests, the model list and the preset
// voice, so that the draft finds a voice its model can speak.
constexpr char kCustomVoice[] = "qwen3-tts-custom-voice";
const char kSpeechPath[] = "/v1/audio/speech";
const char kHistoryPath[] = "/v1/history/speech_generations";

// A file that cannot be opened gives empty bytes, which would show up as an empty audio answer.
QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts a screen with two finished segments in front of a local engine that records its requests.
// Members are destroyed in reverse order, so the screen goes before the modal state, the folder,
// the view model and the engine it was built on. Keep screen_ last.
class SegmentRegenerationHTTPTest : public ::testing::Test {
 protected:
  SegmentRegenerationHTTPTest() {
    // Both settings are made before build() creates the screen, so that its requests reach
    // engine_, where the test reads them back.
    fixture_.fake().currentURL = engine_.baseURL();
    fixture_.fake().forwardsToEngine = true;
  }

  // Writes a real tone file and describes it with the same duration, so the file and its metadata
  // agree. The file lives as long as folder_.
  core::ArtifactSnapshot wavArtifact(const QString& name, double seconds) {
    core::ArtifactSnapshot artifact;
    artifact.id = QStringLiteral("art_") + name;
    artifact.path = folder_.filePath(name + QStringLiteral(".wav"));
    core::test::writeToneWav(*artifact.path, seconds);
    artifact.mediaType = QStringLiteral("audio/wav");
    artifact.durationSeconds = seconds;
    return artifact;
  }

  // Two segments spoken by the custom-voice model's preset, as a segments job left them.
  core::SpeechSegmentResult twoSegments() {
    core::SpeechSegmentResult segments(QStringLiteral("job-1"), {}, 2, 2, 0, {}, {}, {}, {}, {});
    double start = 0;
    for (const char* id : {"seg_0001", "seg_0002"}) {
      core::SpeechSegmentResultItem item(QString::fromLatin1(id), QStringLiteral("completed"), {},
                                         {}, {}, {}, {}, {});
      item.artifact = wavArtifact(item.id, 0.5);
      // The ranges lie end to end: 0 to 0.5 for the first segment and 0.5 to 1.0 for the second,
      // which adds up to the 1.0 of the merged file.
      item.playbackRange = core::SpeechSegmentPlaybackRange{start, start + 0.5, 0.5};
      start += 0.5;
      core::SpeechSegmentItemRequestSnapshot request(
          QString::fromLatin1(kCustomVoice), {}, QStringLiteral("ryan"),
          QStringLiteral("preset-ryan"), {}, {}, QStringLiteral("Text of ") + item.id, {}, {}, {},
          {}, {}, {}, {}, {}, {}, {}, {}, {});
      item.request = request;
      segments.items.append(item);
    }
    segments.mergedArtifact = wavArtifact(QStringLiteral("merged"), 1.0);
    return segments;
  }

  // The state is complete before the screen is created from the view model. The sheet is opened
  // after that, and spin() lets the pending events run before the test asks for the sheet's
  // result.
  void build() {
    auto state = fixture_.viewModel().state();
    state.phase = core::SidecarPhase::running;
    state.models = {core::test::speechModel(QString::fromLatin1(kCustomVoice))};
    state.selectedModelID = QString::fromLatin1(kCustomVoice);
    state.voiceAssets = {core::test::presetVoice(QStringLiteral("preset-ryan"),
                                                 {QString::fromLatin1(kCustomVoice)},
                                                 QStringLiteral("ryan"))};
    state.lastSpeechSegments = twoSegments();
    fixture_.viewModel().setState(state);
    screen_ =
        std::make_unique<SpeechWorkspaceScreen>(fixture_.viewModel(), modal_, WorkspaceActions{},
                                                SpeechWorkspaceServices::of(fixture_.viewModel()));
    screen_->resize(1000, 900);
    screen_->show();
    modal_.setShowingSpeechSegments(true);
    fixture_.spin();
  }

  core::test::FakeEngine engine_;
  test::UiFixture fixture_;
  QTemporaryDir folder_;
  ModalPresentationState modal_;
  std::unique_ptr<SpeechWorkspaceScreen> screen_;
};

// Runs one regeneration from draft to stored entry. An answer has to be registered before the step
// that requests it: the speech answer before build(), the history answer before Confirm.
TEST_F(SegmentRegenerationHTTPTest, ThePresetsVoiceGoesDirectAndConfirmStoresTheReplacement) {
  ASSERT_TRUE(folder_.isValid());
  // The engine answers the generation with audio it did not keep.
  const QString spoken = folder_.filePath(QStringLiteral("answer.wav"));
  core::test::writeToneWav(spoken, 0.5);
  engine_.answer("POST", kSpeechPath,
                 CannedAnswer(200, fileBytes(spoken).toStdString(), "audio/wav",
                              {{"X-Request-ID", "req-regen"},
                               {"X-Ondara-Artifact-Duration", "0.5"},
                               {"X-Ondara-Artifact-Media-Type", "audio/wav"}}));
  build();

  const auto segments = *screen_->segmentRegeneration().segmentsSheetResult();
  // The item is the second in the list, index 1, and is passed with its number counted from one,
  // 2.
  screen_->segmentRegeneration().prepareSegmentRegeneration(segments.items[1], 2);
  ASSERT_TRUE(screen_->segmentRegeneration().segmentRegenerationDraft());
  auto draft = *screen_->segmentRegeneration().segmentRegenerationDraft();
  EXPECT_EQ(draft.voiceAssetID, QStringLiteral("preset-ryan"));
  // The stored request names no language, so the draft has none and the body further down must
  // leave the field out.
  EXPECT_EQ(draft.language, QString());
  draft.text = QStringLiteral("A fresh second segment.");
  screen_->segmentRegeneration().regenerateSegment(draft);
  // The wait ends on failure as well as success, so the result is checked separately and the error
  // is printed if there is none.
  ASSERT_TRUE(
      fixture_.settle([&] { return !screen_->segmentRegeneration().isRegeneratingSegment(); }));
  ASSERT_TRUE(screen_->segmentRegeneration().regeneratedSegmentResult())
      << screen_->segmentRegeneration().segmentRegenerationError().value_or("").toStdString();

  const auto sent = engine_.requestsTo(kSpeechPath);
  ASSERT_EQ(sent.size(), 1u);
  const json body = json::parse(sent[0].body);
  EXPECT_EQ(body.value("model", ""), kCustomVoice);
  EXPECT_EQ(body.value("voice", ""), "ryan");
  EXPECT_EQ(body.value("input", ""), "A fresh second segment.");
  // The preset is sent by its speaker name, "ryan", so its asset ID must not go along.
  EXPECT_FALSE(body.contains("voice_asset_id")) << body.dump();
  EXPECT_FALSE(body.contains("language")) << body.dump();
  // The fallback is the opposite of what is expected, here and for persist_artifact, so a field
  // missing from the body fails the test.
  EXPECT_EQ(body.value("skip_history", false), true) << body.dump();
  EXPECT_EQ(body.value("persist_artifact", true), false) << body.dump();
  // The generation must not also have gone out as a queued job.
  EXPECT_TRUE(engine_.requestsTo("/v1/jobs/audio/speech").empty());

  // The stored entry the engine answers with: its second item names the stored file.
  const QString stored = folder_.filePath(QStringLiteral("stored-merged.wav"));
  core::test::writeToneWav(stored, 1.0);
  const json answer = {
      {"id", "job-1"},
      {"artifact", {{"path", stored.toStdString()}}},
      {"items_total", 2},
      {"items_completed", 2},
      {"items",
       json::array({{{"id", "seg_0001"}, {"status", "completed"}},
                    {{"id", "seg_0002"},
                     {"status", "completed"},
                     {"artifact", {{"id", "art_stored_2"}, {"path", stored.toStdString()}}},
                     {"request", {{"input", "A fresh second segment."}}}}})}};
  engine_.answer("POST", kHistoryPath, CannedAnswer(200, answer.dump()));
  // Read before Confirm, because the last check needs the path of a file that is gone by then.
  const QString regeneratedFile =
      screen_->segmentRegeneration().regeneratedSegmentResult()->audioURL.toLocalFile();
  screen_->segmentRegeneration().confirmSegmentRegeneration();
  // This artifact ID occurs nowhere but in the engine's answer, so reaching it shows that the
  // sheet was rebuilt from that answer and not from the local replacement.
  ASSERT_TRUE(fixture_.settle([&] {
    const auto shown = modal_.speechSegmentsPresentation();
    return shown && shown->items.size() == 2 && shown->items[1].artifact &&
           shown->items[1].artifact->id == QStringLiteral("art_stored_2");
  })) << screen_->segmentRegeneration().segmentRegenerationError().value_or("").toStdString();

  // Confirm sent the replaced result: the second item with its new text, in the same job.
  const auto writes = engine_.requestsTo(kHistoryPath);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].method, "POST");
  const json written = json::parse(writes[0].body);
  EXPECT_EQ(written.value("job_id", ""), "job-1");
  ASSERT_EQ(written["items"].size(), 2u);
  EXPECT_EQ(written["items"][1]["id"], "seg_0002");
  EXPECT_EQ(written["items"][1]["request"].value("input", ""), "A fresh second segment.");
  // The replacement changes the text and keeps the voice of the original request.
  EXPECT_EQ(written["items"][1]["request"].value("voice", ""), "ryan");
  // A successful Confirm also ends the draft.
  EXPECT_FALSE(screen_->segmentRegeneration().segmentRegenerationDraft());
  // The unkept answer lay in the temporary folder and went once it was in place.
  EXPECT_TRUE(regeneratedFile.startsWith(*core::client::temporaryAudioFolder()))
      << regeneratedFile.toStdString();
  EXPECT_FALSE(QFileInfo::exists(regeneratedFile));
}

}  // namespace
}  // namespace ondara::app
