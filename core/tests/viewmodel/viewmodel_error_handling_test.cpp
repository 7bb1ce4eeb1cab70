// The view model's error wrapper against its publishing table, and the fallback catalogue's
// composed entries.
#include <gtest/gtest.h>

#include <QDir>
#include <QUuid>
#include <memory>
#include <set>
#include <stdexcept>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "support/core_home.hpp"
#include "support/event_wait.hpp"
#include "support/fake_sidecar.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/view_model_fixture.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::core {
namespace {

using test::FakeSidecar;

// Its code, "export_failed", belongs to none of the errors thrown in these tests, so finding it in
// a result shows that the fallback was used and not the original failure.
const SidecarUserError kFallback(QStringLiteral("export_failed"),
                                 QStringLiteral("Ondara could not export the selected audio."),
                                 QStringLiteral("Choose WAV, MP3, or M4A and try again."),
                                 std::nullopt);

// Holds a view model over a fake sidecar, with a manual clock and a settings file under the test's
// own home.
class ErrorHandlingTest : public ::testing::Test {
 protected:
  ErrorHandlingTest() : defaults_(home_.file("config/settings.json")) {
    AppViewModelEnvironment environment;
    environment.clock = &clock_;
    environment.defaults = &defaults_;
    model_ = std::make_unique<AppViewModel>(std::make_shared<FakeSidecar>(clock_),
                                            AppSelectionPreferences(defaults_), environment);
  }

  // Declaration order matters: defaults_ is built from a path that home_ supplies, and model_ is
  // given pointers to clock_ and defaults_. Members are destroyed in reverse, so model_ goes
  // first, while what it points to still exists.
  test::CoreHome home_;
  ManualClock clock_;
  UserDefaults defaults_;
  std::unique_ptr<AppViewModel> model_;
};

// Stands in for the wrapped work: a null pointer yields 7, anything else is rethrown. Because of
// the co_return this is a coroutine, so the exception is stored in the task and surfaces when the
// task is awaited, not at the call. The pointer is taken by value so that the coroutine frame
// keeps its own reference to the exception.
QCoro::Task<int> failingWith(std::exception_ptr failure) {
  if (failure) std::rethrow_exception(failure);
  co_return 7;
}

// Each row runs the wrapper on one outcome and checks two things separately: what the caller gets
// back and what the view model shows. They differ for cancellations, which are returned as errors
// but leave the display alone.
TEST_F(ErrorHandlingTest, PublishesFailuresExactlyPerTheTable) {
  // All four fields are filled, so a field lost on the way to the state would show up.
  const SidecarUserError busy(QStringLiteral("runtime_busy"), QStringLiteral("Busy."),
                              QStringLiteral("Wait."), QStringLiteral("req-1"));
  // Shares its code with the error expected for a cancelled task but differs in message,
  // suggestion and request ID. The rows can therefore tell an engine error handed back unchanged
  // from one the wrapper makes itself.
  const SidecarUserError engineCanceled(QStringLiteral("job_canceled"),
                                        QStringLiteral("The Ondara job was canceled."),
                                        QStringLiteral("Start again."), QStringLiteral("req-2"));
  // Same letters as the cancellation code in another case. It must be published, which pins the
  // code comparison as case-sensitive.
  const SidecarUserError otherCase(QStringLiteral("Job_Canceled"), QStringLiteral("Stopped."),
                                   std::nullopt, std::nullopt);
  // What the caller receives for TaskCancelled, an exception that is not itself a
  // SidecarUserError.
  const SidecarUserError cancelled(QStringLiteral("job_canceled"),
                                   QStringLiteral("The job was canceled."), std::nullopt,
                                   std::nullopt);
  struct Case {
    const char* name;
    std::exception_ptr failure;
    // Phase to set along with a published error; when absent, the current phase stays. Rows that
    // publish nothing pass unavailable and still expect running, which shows that the phase is not
    // applied on its own.
    std::optional<SidecarPhase> errorPhase;
    std::optional<SidecarUserError> result;     // absent: success
    std::optional<SidecarUserError> published;  // absent: nothing published
    SidecarPhase phaseAfter;
    // The fallback is built on demand, so only the row with a foreign exception expects true.
    bool fallbackBuilt;
  };
  const Case cases[] = {
      {"value", nullptr, SidecarPhase::unavailable, {}, {}, SidecarPhase::running, false},
      {"engine error, current phase",
       std::make_exception_ptr(busy),
       {},
       busy,
       busy,
       SidecarPhase::running,
       false},
      {"engine error, given phase", std::make_exception_ptr(busy), SidecarPhase::unavailable, busy,
       busy, SidecarPhase::unavailable, false},
      {"engine cancellation handed back",
       std::make_exception_ptr(engineCanceled),
       SidecarPhase::unavailable,
       engineCanceled,
       {},
       SidecarPhase::running,
       false},
      {"code differing in case is published",
       std::make_exception_ptr(otherCase),
       {},
       otherCase,
       otherCase,
       SidecarPhase::running,
       false},
      {"task cancelled",
       std::make_exception_ptr(TaskCancelled()),
       SidecarPhase::unavailable,
       cancelled,
       {},
       SidecarPhase::running,
       false},
      {"other error replaced",
       std::make_exception_ptr(std::runtime_error("disk full")),
       {},
       kFallback,
       kFallback,
       SidecarPhase::running,
       true},
  };
  // Shown before each row, so that a wrapper that wrongly cleared the display on success or
  // cancellation would be caught.
  const SidecarUserError earlier(QStringLiteral("earlier"), QStringLiteral("Shown before."),
                                 std::nullopt, std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Also resets the phase: the row with a given phase leaves the model at unavailable, and the
    // next row must start from running again.
    model_->applyError(earlier, SidecarPhase::running);
    // Has to be a copy, since state() is read again after the run and compared with this one.
    const SidecarDisplayState before = model_->state();
    bool fallbackBuilt = false;
    const std::exception_ptr failure = c.failure;

    const auto outcome = test::runTask(model_->withErrorHandling<int>(
        [failure] { return failingWith(failure); }, FallbackError([&fallbackBuilt] {
          // Records that the wrapper really asked for the fallback; an engine error or a
          // cancellation must not get this far.
          fallbackBuilt = true;
          return kFallback;
        }),
        c.errorPhase));

    EXPECT_EQ(fallbackBuilt, c.fallbackBuilt);
    EXPECT_EQ(outcome.error, c.result);
    EXPECT_EQ(bool(outcome), !c.result.has_value());
    // The value means something only on success, where it must be the 7 from failingWith.
    if (!c.result) {
      EXPECT_EQ(outcome.value, 7);
    }
    const SidecarDisplayState& state = model_->state();
    EXPECT_EQ(state.phase, c.phaseAfter);
    if (c.published) {
      EXPECT_EQ(state.errorCode, c.published->code);
      EXPECT_EQ(state.errorMessage, c.published->message);
      EXPECT_EQ(state.suggestion, c.published->suggestion);
      EXPECT_EQ(state.requestID, c.published->requestID);
      // The earlier error is the one on display, so an unchanged ID would mean that the new error
      // was not presented as a new one.
      EXPECT_NE(state.errorPresentationID, before.errorPresentationID);
      // A new UUID in its standard text form.
      const QString id = state.errorPresentationID.value_or(QString());
      // Parsing the text and printing it again must give the same string. This rejects braces,
      // lowercase digits and text that is not a UUID.
      EXPECT_EQ(id, QUuid(id).toString(QUuid::WithoutBraces).toUpper());
    } else {
      EXPECT_EQ(state, before) << "nothing is published or cleared";
    }
  }
}

// The void form has no value to return, so success is visible only in the outcome's truth value.
// The fallback is passed here as a ready error instead of a callable.
TEST_F(ErrorHandlingTest, WorkWithoutAValueSucceedsOrFails) {
  auto done = []() -> QCoro::Task<void> { co_return; };
  EXPECT_TRUE(test::runTask(model_->withErrorHandling<void>(done, kFallback)));

  auto fails = []() -> QCoro::Task<void> {
    throw std::runtime_error("no device");
    // Never reached, but it makes the lambda a coroutine. Without it the exception would leave the
    // call itself before a task existed.
    co_return;
  };
  const auto outcome = test::runTask(model_->withErrorHandling<void>(fails, kFallback));
  EXPECT_FALSE(outcome);
  EXPECT_EQ(outcome.error, kFallback);
  EXPECT_EQ(model_->state().errorCode, kFallback.code);
}

// Differs from the wrapper's table: here a cancellation is published too. The engine's own
// job_canceled error keeps its text, while a plain TaskCancelled becomes the fallback, not a
// job_canceled error.
TEST(ToldFailureTest, EveryFailureIsPublishedACancellationAsTheFallback) {
  const SidecarUserError engineCanceled(QStringLiteral("job_canceled"),
                                        QStringLiteral("The Ondara job was canceled."),
                                        std::nullopt, std::nullopt);
  const SidecarUserError busy(QStringLiteral("runtime_busy"), QStringLiteral("Busy."), std::nullopt,
                              std::nullopt);
  struct Case {
    const char* name;
    std::exception_ptr failure;
    SidecarUserError told;
  };
  const Case cases[] = {
      {"the engine's cancel as it is", std::make_exception_ptr(engineCanceled), engineCanceled},
      {"an engine error as it is", std::make_exception_ptr(busy), busy},
      {"a plain cancellation", std::make_exception_ptr(TaskCancelled()), kFallback},
      {"anything else", std::make_exception_ptr(std::runtime_error("x")), kFallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HandledFailure handled = classifyToldFailure(c.failure, [] { return kFallback; });
    EXPECT_EQ(handled.error, c.told);
    EXPECT_TRUE(handled.publish);
  }
}

TEST(ErrorCatalogTest, EveryEntryIsAFixedFallback) {
  std::set<QString> codes;
  // The cast relies on the entries being numbered from 0 without gaps up to the count.
  for (int i = 0; i < kAppErrorEntryCount; ++i) {
    const SidecarUserError entry = appError(static_cast<AppErrorEntry>(i));
    SCOPED_TRACE(entry.code.toStdString());
    EXPECT_TRUE(entry.code.endsWith(QLatin1String("_failed")));
    // insert reports false in second when the code is already in the set, so two entries sharing a
    // code fail here.
    EXPECT_TRUE(codes.insert(entry.code).second) << "one entry per code";
    EXPECT_TRUE(entry.message.endsWith(QLatin1Char('.')));
    // An assertion that ends the test, because the lines below dereference the optional.
    ASSERT_TRUE(entry.suggestion);
    EXPECT_FALSE(entry.suggestion->isEmpty());
    EXPECT_FALSE(entry.requestID);
    EXPECT_FALSE(entry.suggestion->contains(QLatin1String("macOS")));
  }
  EXPECT_EQ(appError(AppErrorEntry::healthCheckFailed),
            SidecarUserError(QStringLiteral("health_check_failed"),
                             QStringLiteral("Could not reach the vezuv evezir."),
                             QStringLiteral("Start the vezuv evezir or check that it is listening "
                                            "on 127.0.0.1."),
                             std::nullopt));
  // The two voice design entries end differently, "issue" here and "problem" below, so merging
  // them into one shared ending would fail.
  EXPECT_TRUE(appError(AppErrorEntry::voiceDesignPreviewFailed)
                  .suggestion->endsWith(QLatin1String("if the issue persists.")));
  EXPECT_TRUE(appError(AppErrorEntry::voiceDesignSaveFailed)
                  .suggestion->endsWith(QLatin1String("if the problem persists.")));
}

TEST(ErrorCatalogTest, ComposedEntries) {
  test::CoreHome home;
  const SidecarUserError speech = speechGenerationError();
  EXPECT_EQ(speech.code, QStringLiteral("speech_generation_failed"));
  EXPECT_EQ(speech.message, QStringLiteral("Ondara could not generate speech."));
  // The expected path comes from the same logger call and is put into native separators, so the
  // check holds on platforms with different path styles.
  EXPECT_EQ(
      speech.suggestion,
      QStringLiteral("Check the selected model and vezuv evezir status, then inspect logs in ") +
          QDir::toNativeSeparators(RuntimeDiagnosticsLogger::logsDirectoryPath()) +
          QStringLiteral("."));

  const struct {
    ModelDownloadControlAction action;
    const char* code;
    const char* message;
  } controls[] = {
      {ModelDownloadControlAction::pause, "model_download_pause_failed",
       "Ondara could not pause the selected model download."},
      {ModelDownloadControlAction::resume, "model_download_resume_failed",
       "Ondara could not resume the selected model download."},
      {ModelDownloadControlAction::cancel, "model_download_cancel_failed",
       "Ondara could not cancel the selected model download."},
  };
  // The three actions differ in code and message but share one suggestion, which is why it is not
  // part of the table.
  for (const auto& control : controls) {
    const SidecarUserError error = modelDownloadControlError(control.action);
    EXPECT_EQ(error.code, QLatin1String(control.code));
    EXPECT_EQ(error.message, QLatin1String(control.message));
    EXPECT_EQ(error.suggestion,
              QStringLiteral("Try again after refreshing the vezuv evezir status."));
    EXPECT_FALSE(error.requestID);
  }
}

// A local failure of an operation, as the operation itself passes it to the wrapper: its own
// entry is shown, the phase stays, and the local error's text is shown nowhere.
class OperationFallbackTest : public test::FakeSidecarViewModelTest {
 protected:
  // Starting from running gives expectShown a known phase to find unchanged after the failure.
  OperationFallbackTest() {
    SidecarDisplayState state = model_->state();
    state.phase = SidecarPhase::running;
    model_->setState(state);
  }
  ~OperationFallbackTest() override {
    // The speech worker and ticker see their cancellation while the view model still exists.
    model_->cancelSpeechGenerationQueueWorker();
    model_->stopSpeechProgressTicker();
    // The two calls above ask for an end; the work itself finishes as events are processed.
    // Spinning here keeps the base fixture from tearing down the model while either is still
    // active.
    EXPECT_TRUE(test::spinUntil([this] {
      return !model_->isSpeechProgressTickerRunning() && !model_->state().isGenerating;
    })) << "the worker and the ticker end";
  }

  // Compares whole strings, so any trace of the local error's text in the message or suggestion
  // fails. A request ID must be absent, since the failure did not come with one.
  void expectShown(const QString& code, const QString& message, const QString& suggestion) {
    const SidecarDisplayState& state = model_->state();
    EXPECT_EQ(state.errorCode, code);
    EXPECT_EQ(state.errorMessage, message);
    EXPECT_EQ(state.suggestion, suggestion);
    EXPECT_FALSE(state.requestID);
    EXPECT_EQ(state.phase, SidecarPhase::running);
  }

  const std::runtime_error local_{"local failure text"};
};

TEST_F(OperationFallbackTest, StorageSummaryShowsItsEntry) {
  // The failure is queued before the call that consumes it. The task's own result is ignored, as
  // the error is reported through the state.
  sidecar_->storageSummaryScript.pushFailure(local_);
  test::runTask(model_->fetchStorageSummary());
  expectShown("storage_summary_failed", "Ondara could not load storage summary.",
              "Make sure the vezuv evezir is running, then retry.");
}

TEST_F(OperationFallbackTest, DownloadControlShowsTheEntryOfItsAction) {
  // Pairs the script that has to fail with the operation that uses it, so each action is tested
  // against its own call.
  struct Case {
    const char* action;
    std::function<void()> fail;
    std::function<QCoro::Task<void>(ModelDownloadState)> run;
  };
  const Case cases[] = {
      {"pause", [&] { sidecar_->pauseModelDownloadScript.pushFailure(local_); },
       [&](ModelDownloadState d) { return model_->pauseLibraryModelDownload(std::move(d)); }},
      {"resume", [&] { sidecar_->resumeModelDownloadScript.pushFailure(local_); },
       [&](ModelDownloadState d) { return model_->resumeLibraryModelDownload(std::move(d)); }},
      {"cancel", [&] { sidecar_->cancelModelDownloadScript.pushFailure(local_); },
       [&](ModelDownloadState d) { return model_->cancelLibraryModelDownload(std::move(d)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    ModelDownloadState download;
    download.jobID = QStringLiteral("job-1");
    download.modelRef = QStringLiteral("org/model");
    download.status = JobStatus::processing;
    c.fail();
    test::runTask(c.run(download));
    // The action word builds both code and message: "pause" gives model_download_pause_failed and
    // "could not pause". As the words differ, an error left over from the previous row cannot
    // pass.
    const QString action = QString::fromLatin1(c.action);
    expectShown("model_download_" + action + "_failed",
                "Ondara could not " + action + " the selected model download.",
                "Try again after refreshing the vezuv evezir status.");
  }
}

TEST_F(OperationFallbackTest, SpeechGenerationNamesTheLogFolder) {
  TTSModelOption kokoro = test::speechModel(QStringLiteral("kokoro"), ModelStatus::available,
                                            {QStringLiteral("English")});
  kokoro.voices = {QStringLiteral("af_heart")};
  // The model list comes first, then the model, its voice and the text, because the request
  // snapshot below is taken from this state.
  model_->applyModels({kokoro});
  model_->selectModel(QStringLiteral("kokoro"));
  model_->selectVoice(QStringLiteral("af_heart"));
  model_->setInputText(QStringLiteral("Hello there."));
  // All three ways of requesting speech fail on each call, so the outcome does not depend on which
  // one is chosen or on a retry.
  sidecar_->createSpeechScript.alwaysFail(local_);
  sidecar_->speechStreamScript.alwaysFail(local_);
  sidecar_->submitSpeechJobScript.alwaysFail(local_);

  // The returned ID ties the queued request to the generateSpeech call that runs it.
  const QString id = model_->enqueueSpeechGeneration(
      model_->currentSpeechGenerationRequestSnapshot(model_->state().inputText, std::nullopt),
      SpeechGenerationQueueDisplayMode::standard, true);
  test::runTask(model_->generateSpeech(id));

  expectShown("speech_generation_failed", "Ondara could not generate speech.",
              "Check the selected model and vezuv evezir status, then inspect logs in " +
                  QDir::toNativeSeparators(RuntimeDiagnosticsLogger::logsDirectoryPath()) + ".");
}

}  // namespace
}  // namespace ondara::core
