// The model chooser in each of its hosts, shown in a window over a stand-in engine: a download
// started from an open chooser shows its progress and Cancel in the row, which no longer offers
// Download, without the chooser being opened again. Also the picture of the transcription
// screen's chooser with the download running.
#include <gtest/gtest.h>

#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <functional>

#include "app/agent/hermes_provider_install_sheet.hpp"
#include "app/speech_inspector/model_chooser_sheet.hpp"
#include "app/speech_inspector/model_voice_selection_view.hpp"
#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "app/transcribe/model_card.hpp"
#include "app/transcribe/transcribe_workspace_view.hpp"
#include "app/workspaces/workspaces.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "support/fake_engine.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using core::test::CannedAnswer;

// The same ref goes into the catalogue's variant and into the running job's download state, so
// both name one model. The text after the slash also becomes the row's display name.
const QString kSpeechRef = QStringLiteral("mlx-community/Kokoro-82M-bf16");
const QString kTranscriptionRef = QStringLiteral("mlx-community/whisper-large-v3-turbo");

// The job ID matches the one in the canned answer to the download request and in the scripted job
// status, so all three describe one download. The status stays at processing with progress 40, so
// the download never finishes during a test.
core::ModelDownloadState download(const QString& ref) {
  core::ModelDownloadState state;
  state.jobID = QStringLiteral("job_dl");
  state.modelRef = ref;
  state.status = core::JobStatus::processing;
  state.progress = 40;
  return state;
}

// A section from -1 is the text after the last slash: "mlx-community/Kokoro-82M-bf16" gives
// "Kokoro-82M-bf16". The status stays notDownloaded even with `downloading`; only the optional
// download tells the two catalogues apart.
core::ModelVariant variant(const QString& ref, bool downloading) {
  core::ModelVariant made;
  made.modelRef = ref;
  made.displayName = ref.section(QLatin1Char('/'), -1);
  made.status = core::ModelStatus::notDownloaded;
  if (downloading) made.download = download(ref);
  return made;
}

// Kokoro for speech and Whisper for transcription, neither on disk; with `downloading` both
// variants' downloads run.
core::ModelCatalog catalog(bool downloading) {
  core::TTSModelOption speech;
  speech.id = QStringLiteral("kokoro");
  speech.displayName = QStringLiteral("Kokoro");
  speech.status = core::ModelStatus::notDownloaded;
  speech.variants = {variant(kSpeechRef, downloading)};
  core::TranscriptionModelOption transcription;
  transcription.id = QStringLiteral("whisper");
  transcription.displayName = QStringLiteral("Whisper");
  transcription.status = core::ModelStatus::notDownloaded;
  transcription.languages = {QStringLiteral("en")};
  transcription.variants = {variant(kTranscriptionRef, downloading)};
  core::ModelCatalog made;
  made.speechModels = {speech};
  made.transcriptionModels = {transcription};
  return made;
}

class ModelChooserHostsTest : public ::testing::Test {
 protected:
  ModelChooserHostsTest() {
    fixture_.fake().currentURL = engine_.baseURL();
    fixture_.fake().forwardsToEngine = true;
    engine_.answer(
        "POST", "/v1/jobs/models/download",
        CannedAnswer(200,
                     R"({"id":"job_dl","task":"model.download","status":"queued","progress":0})"));
    // The first load shows no download and later loads show one running. loadCatalog uses up the
    // first, so the chooser opens on a row that offers Download, and a load after the press brings
    // the running state.
    auto& catalogScript = fixture_.fake().catalogScript;
    catalogScript.pushValue(catalog(false));
    catalogScript.always(catalog(true));
  }

  // Loads the catalogue; the download job, once started, runs on for the variant `ref`.
  void loadCatalog(const QString& ref) {
    // `ref` is captured by value because the script keeps the callback after this function has
    // returned.
    fixture_.fake().jobStatusScript.fallback = {[ref] {
                                                  core::JobResponse job;
                                                  job.id = QStringLiteral("job_dl");
                                                  job.status = core::JobStatus::processing;
                                                  job.download = download(ref);
                                                  return job;
                                                },
                                                {}};
    // The lambda captures nothing and takes the view model as a parameter: the lambda object is
    // gone at the end of this statement, while the coroutine may still be suspended, and captures
    // would go with it. The outcome is awaited through the state below.
    [](core::AppViewModel& vm) -> QCoro::Task<void> {
      co_await vm.refreshModels(true, false);
    }(fixture_.viewModel());
    ASSERT_TRUE(fixture_.settle([&] {
      return !fixture_.viewModel().state().models.isEmpty() &&
             !fixture_.viewModel().state().transcriptionModels.isEmpty();
    }));
  }

  // Presses Download in the open chooser's only row, then waits until the row shows the running
  // download.
  ::testing::AssertionResult startDownload(ModelChooserSheet& sheet, const QString& entryID) {
    sheet.setExpanded(entryID, true);
    fixture_.spin();
    auto* downloadControl =
        sheet.findChild<QWidget*>(QStringLiteral("inspector.model_chooser.action.download"));
    if (!downloadControl) return ::testing::AssertionFailure() << "no Download before";
    QTest::mouseClick(downloadControl, Qt::LeftButton);
    // The guarded pointer turns null if the chooser is destroyed while events run. The checks
    // after the wait go through it and not through `sheet`, which would then refer to a dead
    // object.
    const QPointer<ModelChooserSheet> open(&sheet);
    const bool shown = fixture_.settle([&] {
      // Each poll moves the fixture's clock by 200 ms, since the download is followed on that
      // clock and not on real time.
      fixture_.advance(std::chrono::milliseconds(200));
      return open && open->findChild<QWidget*>(
                         QStringLiteral("inspector.model_chooser.action.cancel")) != nullptr;
    });
    // This check comes before the one for Cancel: a closed chooser also leaves `shown` false, and
    // would otherwise be reported as a missing Cancel.
    if (!open) return ::testing::AssertionFailure() << "the chooser closed";
    if (!shown) return ::testing::AssertionFailure() << "no Cancel while downloading";
    if (!open->findChild<QProgressBar*>(QStringLiteral("downloadProgress")))
      return ::testing::AssertionFailure() << "no progress bar";
    // Events run once more before the absence check, because findChild also returns a control that
    // is only waiting for its deferred deletion.
    fixture_.spin();
    if (open->findChild<QWidget*>(QStringLiteral("inspector.model_chooser.action.download")))
      return ::testing::AssertionFailure() << "the row still offers Download";
    if (engine_.requestsTo("/v1/jobs/models/download").size() != 1u)
      return ::testing::AssertionFailure() << "not one download request";
    return ::testing::AssertionSuccess();
  }

  // Members are destroyed in reverse order, so the engine outlives the view model that sends
  // requests to it.
  core::test::FakeEngine engine_;
  test::UiFixture fixture_;
  ModalPresentationState modal_;
};

// `name` picks the branch in openChooser and also ends the test's name, so it must be unique and
// made of letters, digits or underscores. `transcription` picks the ref that the job reports and
// must agree with the prefix of `entryID`.
struct Host {
  const char* name;
  const char* entryID;
  bool transcription;
};
const Host kHosts[] = {
    {"SpeechInspector", "tts.speech:kokoro", false},
    {"ModelAndVoiceSelection", "tts.speech:kokoro", false},
    {"TranscriptionScreen", "stt.transcribe:whisper", true},
    {"SpeechProviderInstallSheet", "stt.transcribe:whisper", true},
};

class ModelChooserHostTest : public ModelChooserHostsTest,
                             public ::testing::WithParamInterface<Host> {
 protected:
  // Builds the host in `window` and opens its chooser.
  ModelChooserSheet* openChooser(QWidget& window) {
    const QString name = QString::fromLatin1(GetParam().name);
    if (name == QLatin1String("SpeechInspector")) {
      // The window is the parent and owns the view. It is a local of the test, so the view is
      // destroyed before the fixture's view model.
      auto* view = new InspectorView(fixture_.viewModel(), modal_, {}, &window);
      window.show();
      fixture_.spin();
      view->setShowingSpeechChooser(true);
      return qobject_cast<ModelChooserSheet*>(view->speechChooser());
    }
    if (name == QLatin1String("ModelAndVoiceSelection")) {
      auto* view = new SpeechModelVoiceSelectionView(
          fixture_.viewModel(), modal_,
          {QStringLiteral("kokoro"), std::nullopt, QStringLiteral("en"), std::nullopt}, {}, false,
          false, {}, &window);
      window.show();
      fixture_.spin();
      view->openModelPicker();
      return qobject_cast<ModelChooserSheet*>(view->modelPicker());
    }
    if (name == QLatin1String("TranscriptionScreen")) {
      auto* view =
          new TranscribeWorkspaceView(fixture_.viewModel(), store_, WorkspaceActions{}, &window);
      // A plain window without a layout does not size its children, so the view is given the
      // window's size by hand before it is shown.
      window.resize(1200, 780);
      view->resize(window.size());
      window.show();
      fixture_.spin();
      view->modelColumn()->modelButton()->click();
      return view->modelChooser();
    }
    // Reached for the one remaining name, SpeechProviderInstallSheet. The draft gets its model
    // before the sheet is built from it.
    draft_.sttModelID = QStringLiteral("whisper");
    auto* sheet = new HermesProviderInstallSheet(
        fixture_.viewModel(), modal_, draft_, false, fixture_.viewModel().state().models,
        core::viewModelPart<core::ModelLibraryWorkspaceModel>(fixture_.viewModel())
            .transcriptionModelLibraryEntries(),
        {[] {}, [] {}}, &window);
    window.show();
    fixture_.spin();
    sheet->showTranscriptionModelChooser();
    return sheet->transcriptionModelChooser();
  }

  // These are members and not locals of openChooser, so they still exist while the test works with
  // the returned chooser.
  TranscribeWorkspaceDraftStore store_;
  core::HermesProviderInstallDraft draft_;
};

TEST_P(ModelChooserHostTest, ADownloadStartedInTheOpenChooserShowsItsProgressAndCancel) {
  // The catalogue is loaded before the host is built, so the chooser opens with its one row
  // already known.
  loadCatalog(GetParam().transcription ? kTranscriptionRef : kSpeechRef);
  QWidget window;
  window.resize(900, 700);
  ModelChooserSheet* sheet = openChooser(window);
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(startDownload(*sheet, QString::fromLatin1(GetParam().entryID)));
  if (QLatin1String(GetParam().name) == QLatin1String("TranscriptionScreen")) {
    sheet->resize(760, 620);
    fixture_.spin();
    test::keepPicture(*sheet, QStringLiteral("transcribe_model_chooser.png"));
  }
}

// A speech host discarded while its chooser is open (the audiobook collapse, a module change)
// takes the chooser with it.
TEST_P(ModelChooserHostTest, TheChooserClosesWithItsSpeechHost) {
  if (GetParam().transcription) GTEST_SKIP() << "the speech hosts only";
  loadCatalog(kSpeechRef);
  QWidget window;
  window.resize(900, 700);
  QPointer<ModelChooserSheet> sheet = openChooser(window);
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(sheet->isVisible());
  // Only one of the two speech hosts is in the window, so a null result for the first type means
  // it is the second.
  QWidget* host = window.findChild<InspectorView*>();
  if (!host) host = window.findChild<SpeechModelVoiceSelectionView*>();
  ASSERT_NE(host, nullptr);
  delete host;
  // Outside a running event loop, objects passed to deleteLater stay queued. Flushing them lets
  // the next check tell a destroyed chooser from one that is merely hidden.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(sheet);
}

// The host's name ends each test's name, as in
// EveryHost/ModelChooserHostTest.TheChooserClosesWithItsSpeechHost/SpeechInspector, so a failure
// names its host.
INSTANTIATE_TEST_SUITE_P(EveryHost, ModelChooserHostTest, ::testing::ValuesIn(kHosts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondara::app
