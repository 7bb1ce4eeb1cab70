// The inspector's history and download controls through the real HTTP client, against a stand-in
// engine: the requests they send and how the panel follows the answers.
#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/speech_inspector/model_chooser_sheet.hpp"
#include "app/workspaces/workspaces.hpp"
#include "support/fake_engine.hpp"
#include "support/ui_fixture.hpp"
#include "support/voice_selection_fixtures.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::app {
namespace {

using core::test::CannedAnswer;
using Tab = InspectorView::SpeechInspectorTab;

// Used both to register the canned answers and to look up the recorded requests, so the two cannot
// drift apart. The query is recorded separately and is not part of it.
const char kPath[] = "/v1/history/speech_generations";

// Builds a page with one row. With "h1", true and "c2" it ends in
// "has_more":true,"next_cursor":"c2"; an empty cursor leaves the key out altogether. The values
// are pasted in without JSON escaping, so they must hold no quotes or backslashes.
std::string historyPage(const std::string& id, bool hasMore, const std::string& cursor = {}) {
  std::string page =
      R"({"data":[{"id":")" + id +
      R"(","input_text":"Hello there","model_id":"kokoro","voice_display_name":"Heart",)"
      R"("created_at":"2026-01-02T10:00:00Z","updated_at":"2026-01-02T10:00:00Z",)"
      R"("artifact":{"id":"art_)" +
      id + R"(","path":"/tmp/)" + id + R"(.wav"}}],"has_more":)" + (hasMore ? "true" : "false");
  if (!cursor.empty()) page += R"(,"next_cursor":")" + cursor + "\"";
  return page + "}";
}

class InspectorHTTPTest : public ::testing::Test {
 protected:
  InspectorHTTPTest() {
    fixture_.fake().currentURL = engine_.baseURL();
    fixture_.fake().forwardsToEngine = true;
  }

  // Builds and shows the panel on the first call and returns the same one afterwards, so a test
  // can script the engine and the catalogue before the panel exists. The source mode "single" set
  // here is the source_mode seen in the expected queries.
  InspectorView& inspector() {
    if (!view_) {
      InspectorView::Inputs inputs;
      inputs.speechHistorySourceMode = QStringLiteral("single");
      view_ = std::make_unique<InspectorView>(fixture_.viewModel(), modal_, std::move(inputs));
      view_->resize(380, 900);
      view_->show();
      fixture_.spin();
    }
    return *view_;
  }

  std::vector<core::test::RecordedRequest> historyRequests() const {
    return engine_.requestsTo(kPath);
  }

  core::test::FakeEngine engine_;
  test::UiFixture fixture_;
  ModalPresentationState modal_;
  // Declared last and so destroyed first: the panel goes before the view model and the modal state
  // it was built with.
  std::unique_ptr<InspectorView> view_;
};

TEST_F(InspectorHTTPTest, HistoryPagesFollowTheCursorAndADeletionReloadsTheFirstPage) {
  // This one answer serves both of the first two requests. The second page therefore also says
  // that more follows, which leaves a further page to ask for when the tab is shown again.
  engine_.answer("GET", kPath, CannedAnswer(200, historyPage("h1", true, "c2")));
  InspectorView& view = inspector();
  view.setSpeechInspectorTab(Tab::generations);
  const auto& state = fixture_.viewModel().state();
  // The first page arrives; its last row is in view, so the page after its cursor is asked for.
  // Its answer is awaited too: a tab shown again while a page loads asks for nothing.
  ASSERT_TRUE(fixture_.settle(
      [&] { return historyRequests().size() >= 2 && !state.isLoadingSpeechHistoryPage; }));
  EXPECT_EQ(historyRequests()[0].query, "limit=12&source_mode=single");
  EXPECT_EQ(historyRequests()[1].query, "limit=12&cursor=c2&source_mode=single");
  // The last page, asked for when the last row appears again (here the tab shown again): no
  // more are asked for after it.
  engine_.answer("GET", kPath, CannedAnswer(200, historyPage("h1", false)));
  view.setSpeechInspectorTab(Tab::settings);
  fixture_.spin();
  view.setSpeechInspectorTab(Tab::generations);
  ASSERT_TRUE(fixture_.settle(
      [&] { return !state.isLoadingSpeechHistoryPage && !state.hasMoreSpeechHistory; }));

  engine_.answer("DELETE", "/v1/history/speech_generation/h1", CannedAnswer(200, "{}"));
  // Counted just before the deletion, so that the reload is recognised as any history request
  // beyond these.
  const size_t before = historyRequests().size();
  // Removal takes two presses and sends a single DELETE. The button is looked up again for each
  // press, since the events run in between may replace it.
  for (int press = 0; press < 2; ++press) {
    auto* remove = view.findChild<QPushButton*>(QStringLiteral("historyRemove"));
    ASSERT_TRUE(remove);
    remove->click();
    fixture_.spin();
  }
  ASSERT_TRUE(fixture_.settle([&] { return historyRequests().size() > before; }));
  EXPECT_EQ(engine_.requestsTo("/v1/history/speech_generation/h1").size(), 1u);
  EXPECT_EQ(engine_.requestsTo("/v1/history/speech_generation/h1")[0].method, "DELETE");
  // The reload carries no cursor, which shows that it starts again from the first page and does
  // not continue from c2.
  EXPECT_EQ(historyRequests().back().query, "limit=12&source_mode=single");
}

// A failed first page leaves the tab empty until the next direct refresh: reopening the tab asks
// nothing, a new source mode while it shows asks again with that mode.
TEST_F(InspectorHTTPTest, AFailedFirstPageWaitsForTheNextDirectRefresh) {
  engine_.answer("GET", kPath,
                 CannedAnswer(500, R"({"error":{"code":"internal","message":"Broken."}})"));
  InspectorView& view = inspector();
  view.setSpeechInspectorTab(Tab::generations);
  // Both conditions are needed: the request is recorded before its answer has been handled, so the
  // count alone could be reached while the page is still loading.
  ASSERT_TRUE(fixture_.settle([&] {
    return historyRequests().size() == 1 &&
           !fixture_.viewModel().state().isLoadingSpeechHistoryPage;
  }));
  // Silenced: no error is published.
  EXPECT_FALSE(fixture_.viewModel().state().errorCode);
  // The request counts as made although it failed, which fits the reopened tab below asking for
  // nothing.
  EXPECT_TRUE(view.hasRequestedSpeechHistoryForGenerationsTab());
  view.setSpeechInspectorTab(Tab::settings);
  view.setSpeechInspectorTab(Tab::generations);
  // Long enough for a request over loopback to arrive; none may.
  QTest::qWait(100);
  EXPECT_EQ(historyRequests().size(), 1);
  view.setSpeechHistorySourceMode(QStringLiteral("script"));
  ASSERT_TRUE(fixture_.settle([&] { return historyRequests().size() == 2; }));
  EXPECT_EQ(historyRequests().back().query, "limit=12&source_mode=script");
}

// Only the variant's status and download vary; the model's own status stays notDownloaded. Without
// a value, `download` describes a variant that nobody has started to fetch.
core::ModelCatalog catalogWith(std::optional<core::ModelDownloadState> download,
                               core::ModelStatus status) {
  core::TTSModelOption model;
  model.id = QStringLiteral("kokoro");
  model.displayName = QStringLiteral("Kokoro");
  model.status = core::ModelStatus::notDownloaded;
  core::ModelVariant variant;
  variant.modelRef = QStringLiteral("mlx-community/Kokoro-82M-bf16");
  variant.displayName = QStringLiteral("Kokoro 82M");
  variant.status = status;
  variant.download = std::move(download);
  model.variants = {variant};
  core::ModelCatalog catalog;
  catalog.speechModels = {model};
  return catalog;
}

// Shared by the catalogue and the job status, so both report the same job and ref. The progress of
// 10 equals the one in the canned answer to the cancel request.
core::ModelDownloadState downloadState(core::JobStatus status) {
  core::ModelDownloadState state;
  state.jobID = QStringLiteral("job_dl");
  state.modelRef = QStringLiteral("mlx-community/Kokoro-82M-bf16");
  state.status = status;
  state.progress = 10;
  return state;
}

TEST_F(InspectorHTTPTest, DownloadThenCancelStopsTheDownloadJob) {
  engine_.answer(
      "POST", "/v1/jobs/models/download",
      CannedAnswer(200,
                   R"({"id":"job_dl","task":"model.download","status":"queued","progress":0})"));
  engine_.answer(
      "POST", "/v1/jobs/models/download/job_dl/cancel",
      CannedAnswer(200, R"({"job_id":"job_dl","model_ref":"mlx-community/Kokoro-82M-bf16",)"
                        R"("status":"canceled","progress":10})"));
  // The answers follow the order of the loads: the one before the chooser opens shows no download,
  // the next a running one, and those after it a canceled one. An extra catalogue load before the
  // press on Download would shift this sequence.
  auto& catalog = fixture_.fake().catalogScript;
  catalog.pushValue(catalogWith(std::nullopt, core::ModelStatus::notDownloaded));
  catalog.pushValue(
      catalogWith(downloadState(core::JobStatus::processing), core::ModelStatus::notDownloaded));
  catalog.always(
      catalogWith(downloadState(core::JobStatus::canceled), core::ModelStatus::notDownloaded));
  // The download job runs until the cancel request has reached the engine.
  fixture_.fake().jobStatusScript.fallback = {
      [this] {
        // Worked out anew at each poll from the engine's recorded requests, so the job turns to
        // canceled only after the press on Cancel has led to a request. The nested download state
        // takes the same status.
        const bool canceled = !engine_.requestsTo("/v1/jobs/models/download/job_dl/cancel").empty();
        core::JobResponse job;
        job.id = QStringLiteral("job_dl");
        job.status = canceled ? core::JobStatus::canceled : core::JobStatus::processing;
        job.download = downloadState(job.status);
        return job;
      },
      {}};
  // The view model is a parameter and not a capture, because the temporary lambda is gone while
  // its coroutine may still be suspended.
  [](core::AppViewModel& vm) -> QCoro::Task<void> {
    co_await vm.refreshModels(true, false);
  }(fixture_.viewModel());
  ASSERT_TRUE(fixture_.settle([&] { return !fixture_.viewModel().state().models.isEmpty(); }));

  InspectorView& view = inspector();
  view.setShowingSpeechChooser(true);
  fixture_.spin();
  auto* sheet = qobject_cast<ModelChooserSheet*>(view.speechChooser());
  ASSERT_TRUE(sheet);
  sheet->setExpanded(QStringLiteral("tts.speech:kokoro"), true);
  fixture_.spin();
  // Looks a control up by name each time. The row's controls change as the download moves on, so a
  // pointer kept across a wait could refer to a deleted widget.
  const auto control = [&](const char* name) {
    return sheet->findChild<QWidget*>(QString::fromLatin1(name));
  };
  ASSERT_TRUE(control("inspector.model_chooser.action.download"));
  // The control is found as a plain QWidget, which has no click(), so a mouse event is sent to it.
  QTest::mouseClick(control("inspector.model_chooser.action.download"), Qt::LeftButton);
  // The download is followed on the fixture's clock.
  ASSERT_TRUE(fixture_.settle([&] {
    fixture_.advance(std::chrono::milliseconds(200));
    return control("inspector.model_chooser.action.cancel") != nullptr;
  }));
  EXPECT_EQ(engine_.requestsTo("/v1/jobs/models/download").size(), 1u);
  QTest::mouseClick(control("inspector.model_chooser.action.cancel"), Qt::LeftButton);
  // Retry stands for the canceled state in the row; seeing it means the cancellation has come back
  // to the open sheet.
  ASSERT_TRUE(fixture_.settle([&] {
    fixture_.advance(std::chrono::milliseconds(200));
    return control("inspector.model_chooser.action.retry") != nullptr;
  }));
  EXPECT_EQ(engine_.requestsTo("/v1/jobs/models/download/job_dl/cancel").size(), 1u);
  // The sheet stays open through both.
  EXPECT_TRUE(view.showingSpeechChooser());
}

// A designed library voice "v1" without a stored file: its preview comes from the engine.
core::VoiceAsset designedVoice() {
  core::VoiceAsset voice =
      core::test::voiceAsset(QStringLiteral("v1"), core::VoiceSourceType::designed);
  // The callback changes the fields of an asset, and the changed asset is what `edited` returns.
  voice = core::test::edited(voice, [&](core::test::VoiceFields& f) {
    f.displayName = QStringLiteral("Velvet");
    f.kind = QStringLiteral("designed");
  });
  return voice;
}

TEST_F(InspectorHTTPTest, AVoicePreviewPlaysInTheSharedPlayerAndPausesOnTheSecondPress) {
  QTemporaryDir folder;
  const QString wav = folder.filePath(QStringLiteral("sample.wav"));
  core::test::writeToneWav(wav, 0.5);
  QFile sample(wav);
  ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
  // The engine is given a good answer as well, so the final check that it was never asked shows
  // that the stored file was preferred.
  engine_.answer("POST", "/voices/v1/preview",
                 CannedAnswer(200, sample.readAll().toStdString(), "audio/wav",
                              {{"X-Ondara-Artifact-Duration", "0.5"}}));
  auto& vm = fixture_.viewModel();
  // A library voice with its reference file plays that file.
  core::VoiceAsset stored = core::test::edited(designedVoice(), [&](core::test::VoiceFields& f) {
    f.sourceType = core::VoiceSourceType::cloned;
    f.referenceAudioPath = wav;
  });
  vm.applyVoiceAssets({stored});
  // Starts the toggle and runs events until its task has finished. The result says only that it
  // finished in time, not that anything plays, so errors and playback are checked separately.
  const auto toggle = [&] {
    bool done = false;
    QCoro::connect(vm.toggleVoiceAssetPreview(QStringLiteral("v1")), static_cast<QObject*>(&vm),
                   [&] { done = true; });
    return fixture_.settle([&] { return done; });
  };
  ASSERT_TRUE(toggle());
  EXPECT_FALSE(vm.state().errorCode) << vm.state().errorCode.value_or("").toStdString() << " "
                                     << vm.state().errorMessage.value_or("").toStdString();
  EXPECT_TRUE(vm.isPlayingVoiceAssetPreview(QStringLiteral("v1")));
  // A second ID shows that the answer depends on the voice and is not just true while the player
  // runs.
  EXPECT_FALSE(vm.isPlayingVoiceAssetPreview(QStringLiteral("v2")));
  // The second press pauses the same sample without asking the engine again.
  ASSERT_TRUE(toggle());
  EXPECT_FALSE(vm.isPlayingVoiceAssetPreview(QStringLiteral("v1")));
  EXPECT_TRUE(engine_.requestsTo("/voices/v1/preview").empty());
}

TEST_F(InspectorHTTPTest, AFailedVoicePreviewIsPublishedAndPlaysNothing) {
  engine_.answer(
      "POST", "/voices/v1/preview",
      CannedAnswer(404, R"({"error":{"code":"voice_not_found","message":"No voice."}})"));
  auto& vm = fixture_.viewModel();
  // This voice has no reference file, so the preview has to be fetched and meets the 404 above.
  vm.applyVoiceAssets({designedVoice()});
  bool done = false;
  QCoro::connect(vm.toggleVoiceAssetPreview(QStringLiteral("v1")), static_cast<QObject*>(&vm),
                 [&] { done = true; });
  // The task finishes on a failed request too; the failure is read from the published state. This
  // differs from a failed history page, which publishes no error.
  ASSERT_TRUE(fixture_.settle([&] { return done; }));
  EXPECT_TRUE(vm.state().errorCode);
  EXPECT_FALSE(vm.isPlayingVoiceAssetPreview(QStringLiteral("v1")));
}

}  // namespace
}  // namespace ondara::app
