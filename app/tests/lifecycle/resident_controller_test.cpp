// The runtime controller: start-up, stop and update preparation against the real engine
// launched on a free loopback port; activity answers, the interruption question and the
// update refusals against a scripted facade aimed at a stub server.
#include "app/lifecycle/resident_controller.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <memory>

#include "core/engine_control/process_tools.hpp"
#include "support/fake_engine.hpp"
#include "support/run_task.hpp"
#include "support/shell_runtime.hpp"

namespace ondara::app {
namespace {

using core::SidecarPhase;
using core::SidecarStartResult;
using core::test::CannedAnswer;
using core::test::FakeEngine;
using core::test::FakeSidecar;
using core::test::runTask;

// One recorded call of the interruption confirmation. An empty activity means that it could not be
// read, which is not the same as four zeros.
struct Question {
  std::optional<ServiceActivity> activity;
  bool isQuitting = false;
};

// -- Against the real engine ---------------------------------------------------------------------

class ResidentControllerEngineTest : public ::testing::Test {
 protected:
  // Both callbacks write into the fixture through `this`, so a controller must not outlive it; the
  // tests hold theirs in a local variable, which goes before the fixture does.
  std::unique_ptr<ResidentAppController> makeController() {
    ResidentAppControllerParts parts = runtime_.realEngineParts();
    parts.interruptionConfirmation = [this](const std::optional<ServiceActivity>& activity,
                                            bool isQuitting) {
      questions_.push_back({activity, isQuitting});
      // Refusing makes an unexpected question visible twice: it is recorded, and the stop it
      // belongs to does not happen.
      return false;
    };
    parts.updateDeferred = [this] { deferred_ = true; };
    return std::make_unique<ResidentAppController>(std::move(parts));
  }

  // Runs the start-up and checks that it brought the engine up.
  void startUp(ResidentAppController& controller) {
    // Calls startRuntime itself, so a test that has already called it checks that repeated calls
    // do no harm.
    controller.startRuntime();
    runTask(controller.runStartupIfNeeded());
    test::ShellRuntime::waitUntilEngineRuns(controller);
    // Registered before the assertion below, which leaves this helper when it fails; the launched
    // engine is then still covered at the end of the test.
    runtime_.killLaunchedEngineAtEnd(controller);
    const core::SidecarDisplayState& state = controller.viewModel().state();
    // A fatal assertion returns from this helper only, not from the test. Callers therefore wrap
    // startUp in ASSERT_NO_FATAL_FAILURE; without it they would go on with an engine that is not
    // running.
    ASSERT_EQ(state.phase, SidecarPhase::running) << state.errorMessage.value_or("").toStdString();
  }

  test::ShellRuntime runtime_;
  std::vector<Question> questions_;
  bool deferred_ = false;
};

TEST_F(ResidentControllerEngineTest, StartUpLaunchesTheEngineOnceAndReadsItsActivity) {
  auto controller = makeController();
  controller->startRuntime();
  controller->startRuntime();
  ASSERT_NO_FATAL_FAILURE(startUp(*controller));
  // The process id is kept for comparison: a second launch further down would show as another id,
  // and a lost engine as an empty value.
  const std::optional<qint32> engine = test::ShellRuntime::launchedEngine(*controller);
  ASSERT_TRUE(engine);
  EXPECT_TRUE(runtime_.defaults().value("settings.startSidecarWithApp").toBool());
  EXPECT_EQ(controller->activity(), (ServiceActivity{0, 0, 0, 0}));
  EXPECT_FALSE(controller->isChangingService());

  // A later call waits for the finished start-up and starts nothing.
  runTask(controller->runStartupIfNeeded());
  EXPECT_EQ(test::ShellRuntime::launchedEngine(*controller), engine);

  // The monitor's next poll reads the activity again with the token.
  controller->setActivity(std::nullopt);
  // The activity was cleared just before, so a value can only come from a new read. The monitor's
  // clock is moved by hand, which lets its five seconds pass without waiting for them.
  runtime_.monitorClock().advance(std::chrono::seconds(5));
  EXPECT_TRUE(core::test::spinUntil([&] { return controller->activity().has_value(); }));
}

TEST_F(ResidentControllerEngineTest, StopWithoutActiveWorkStopsTheEngineWithoutAsking) {
  auto controller = makeController();
  ASSERT_NO_FATAL_FAILURE(startUp(*controller));
  // Read while the engine is up, so that its process can still be looked for after the controller
  // has stopped it.
  const qint32 engine = *test::ShellRuntime::launchedEngine(*controller);

  runTask(controller->stopService());
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(controller->viewModel().state().phase, SidecarPhase::stopped);
  // Stopping empties the activity; the zeros read at start-up must not stay behind as if they
  // still described an engine.
  EXPECT_EQ(controller->activity(), std::nullopt);
  EXPECT_FALSE(controller->isChangingService());
  // The phase is only the controller's view. The process itself is checked as well, by polling,
  // since its end may show a little later.
  EXPECT_TRUE(core::test::spinUntil([&] { return core::process_tools::isProcessGone(engine); }));

  // Stopped: a quit is confirmed without a request or a question.
  EXPECT_TRUE(runTask(controller->confirmInterruptionIfNeeded(true)));
  // The true result cannot come from the question, because this fixture's callback answers false.
  EXPECT_TRUE(questions_.empty());
}

TEST_F(ResidentControllerEngineTest, IdleUpdateRelaunchSavesTheWorkspaceAndStopsTheEngine) {
  auto controller = makeController();
  ASSERT_NO_FATAL_FAILURE(startUp(*controller));
  const qint32 engine = *test::ShellRuntime::launchedEngine(*controller);
  // The whole state is copied, changed in one field and set again, so the running phase stays as
  // it was and the update still finds an engine to stop.
  core::SidecarDisplayState typed = controller->viewModel().state();
  typed.inputText = QStringLiteral("Unfinished chapter");
  controller->viewModel().setState(typed);

  EXPECT_TRUE(runTask(controller->prepareForUpdateRelaunch()));
  EXPECT_FALSE(deferred_);
  EXPECT_FALSE(controller->isChangingService());
  EXPECT_EQ(controller->viewModel().state().phase, SidecarPhase::stopped);
  EXPECT_TRUE(core::test::spinUntil([&] { return core::process_tools::isProcessGone(engine); }));
  const QString checkpoint = runtime_.checkpointPath();
  ASSERT_TRUE(QFileInfo::exists(checkpoint));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(checkpoint).constData(), &info), 0);
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky: a
  // regular file's 0100600 becomes 0600, readable and writable by its owner alone.
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // The relaunched application's controller puts the input back and removes the checkpoint.
  controller.reset();
  // Building the controller is enough: nothing is started before the checks, so the input is
  // restored and the checkpoint removed during construction.
  auto relaunched = makeController();
  EXPECT_EQ(relaunched->viewModel().state().inputText, QStringLiteral("Unfinished chapter"));
  EXPECT_FALSE(QFileInfo::exists(checkpoint));
}

// -- Against a scripted facade and a stub server -------------------------------------------------

class ResidentControllerActivityTest : public ::testing::Test {
 protected:
  // Uses runtime_'s clock and engine_'s address, so both must stay declared above sidecar_. The
  // defaults describe a healthy engine that the application started itself; a test that needs
  // another start result replaces the script.
  ResidentControllerActivityTest() : sidecar_(std::make_shared<FakeSidecar>(runtime_.fakeClock())) {
    sidecar_->currentURL = engine_.baseURL();
    sidecar_->startScript.always(SidecarStartResult::started(FakeSidecar::health()));
    sidecar_->healthScript.always(FakeSidecar::health());
  }

  // Builds the controller on first use. A test can therefore change the fixture's members
  // beforehand, or reset controller_ to get a new one from the changed members.
  ResidentAppController& controller() {
    if (!controller_) {
      ResidentAppControllerParts parts = runtime_.fakeParts(sidecar_);
      parts.checkpointPath = checkpointPath_;
      parts.interruptionConfirmation = [this](const std::optional<ServiceActivity>& activity,
                                              bool isQuitting) {
        questions_.push_back({activity, isQuitting});
        // Read at the time of each question, so a test can change the answer between two calls on
        // the same controller.
        return answer_;
      };
      parts.updateDeferred = [this] { deferred_ = true; };
      controller_ = std::make_unique<ResidentAppController>(std::move(parts));
    }
    return *controller_;
  }

  // Goes straight to the view model, without startRuntime or runStartupIfNeeded.
  void start() { runTask(controller().viewModel().startSidecar()); }

  void answerActivity(int status, const std::string& body) {
    engine_.answer("GET", "/v1/jobs/activity", CannedAnswer(status, body));
  }

  test::ShellRuntime runtime_;
  FakeEngine engine_;
  std::shared_ptr<FakeSidecar> sidecar_;
  std::optional<QString> checkpointPath_ = runtime_.checkpointPath();
  // Declared after runtime_, engine_ and sidecar_, so it is destroyed before them.
  std::unique_ptr<ResidentAppController> controller_;
  std::vector<Question> questions_;
  bool answer_ = false;
  bool deferred_ = false;
};

TEST_F(ResidentControllerActivityTest, OnlyAFullAnswerWithStatus200CountsAsActivity) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::optional<ServiceActivity> expected;
  };
  // An unknown extra key is ignored and 1.0 is taken as 1, but 0.5 or a missing count rejects the
  // whole answer instead of being rounded or filled with zero. The 503 row has a perfect body, so
  // its status alone rejects it.
  const Case cases[] = {
      {"complete", 200, R"({"queued":1,"processing":2,"paused":0,"active":3,"extra":"x"})",
       ServiceActivity{1, 2, 0, 3}},
      {"integral floats", 200, R"({"queued":1.0,"processing":0,"paused":0,"active":0})",
       ServiceActivity{1, 0, 0, 0}},
      {"unavailable", 503, R"({"queued":0,"processing":0,"paused":0,"active":0})", std::nullopt},
      {"missing paused", 200, R"({"queued":0,"processing":0,"active":0})", std::nullopt},
      {"fraction", 200, R"({"queued":0,"processing":0,"paused":0,"active":0.5})", std::nullopt},
      {"not json", 200, "<html>", std::nullopt},
      {"redirect", 302, "", std::nullopt},
  };
  start();
  for (const Case& c : cases) {
    answerActivity(c.status, c.body);
    // Four nines appear in no answer, so a value left over from before the refresh cannot pass for
    // a result, and an unreadable answer must clear it.
    controller().setActivity(ServiceActivity{9, 9, 9, 9});
    const int healthChecks = sidecar_->callCount("checkHealth");
    runTask(controller().refreshActivity());
    EXPECT_EQ(controller().activity(), c.expected) << c.name;
    // An unreadable answer leads to exactly one health check, a good one to none. The difference
    // is taken because the count runs on over all the rows: "not json" adds 1, "complete" adds 0.
    EXPECT_EQ(sidecar_->callCount("checkHealth") - healthChecks, c.expected ? 0 : 1) << c.name;
  }
}

TEST_F(ResidentControllerActivityTest, NoActivityIsReadWhileTheEngineIsDownOrChanging) {
  // A perfectly good answer is waiting, so an activity that stays empty means that it was not
  // asked for, not that reading it failed.
  answerActivity(200, R"({"queued":0,"processing":0,"paused":0,"active":0})");
  controller().setActivity(ServiceActivity{1, 1, 1, 1});
  runTask(controller().refreshActivity());  // stopped
  EXPECT_EQ(controller().activity(), std::nullopt);

  start();
  controller().setIsChangingService(true);
  runTask(controller().refreshActivity());
  EXPECT_EQ(controller().activity(), std::nullopt);
  // The activity was already empty before the second refresh, so only the empty request log shows
  // that the running engine was left alone during the change.
  EXPECT_TRUE(engine_.requestsTo("/v1/jobs/activity").empty());
}

TEST_F(ResidentControllerActivityTest, ActiveWorkOrUnknownActivityAsksBeforeStopping) {
  start();
  answerActivity(200, R"({"queued":0,"processing":3,"paused":0,"active":3})");
  EXPECT_FALSE(runTask(controller().confirmInterruptionIfNeeded(true)));
  ASSERT_EQ(questions_.size(), 1u);
  // The answer was scripted after the start and the test does not refresh, so the confirmation
  // read the activity itself before asking.
  EXPECT_EQ(questions_[0].activity, (ServiceActivity{0, 3, 0, 3}));
  EXPECT_TRUE(questions_[0].isQuitting);

  // Keeping it running leaves the engine alone.
  runTask(controller().stopService());
  EXPECT_EQ(controller().viewModel().state().phase, SidecarPhase::running);
  EXPECT_EQ(sidecar_->callCount("stop"), 0);
  // A refused stop must clear the flag again; left set, it would keep refreshActivity from
  // reading, as the test above shows.
  EXPECT_FALSE(controller().isChangingService());

  // An activity that cannot be read counts as possible work: the question is asked with an empty
  // activity, and this time the answer lets the stop go on.
  answerActivity(500, "{}");
  answer_ = true;
  runTask(controller().stopService());
  // One question from the quit, one from the refused stop and one from this stop, which is
  // therefore at index 2.
  ASSERT_EQ(questions_.size(), 3u);
  EXPECT_EQ(questions_[2].activity, std::nullopt);
  EXPECT_FALSE(questions_[2].isQuitting);
  EXPECT_EQ(controller().viewModel().state().phase, SidecarPhase::stopped);

  // Queued or paused jobs alone are no active work.
  start();
  answerActivity(200, R"({"queued":4,"processing":0,"paused":2,"active":0})");
  EXPECT_TRUE(runTask(controller().confirmInterruptionIfNeeded(false)));
  // answer_ is still true, so the result alone would look the same with or without a question; the
  // unchanged count tells them apart.
  EXPECT_EQ(questions_.size(), 3u);
}

TEST_F(ResidentControllerActivityTest, UpdateWaitsForActiveWorkAndForAnEngineItDoesNotOwn) {
  struct Case {
    const char* name;
    SidecarStartResult start;
    int status;
    std::string body;
  };
  // The last row reports no work at all, which would let the application's own engine be stopped,
  // so its refusal comes from the engine being external.
  const Case cases[] = {
      {"active work", SidecarStartResult::started(FakeSidecar::health()), 200,
       R"({"queued":0,"processing":1,"paused":0,"active":1})"},
      {"unreadable activity", SidecarStartResult::started(FakeSidecar::health()), 404, "{}"},
      {"external engine", SidecarStartResult::connectedExternal(FakeSidecar::health()), 200,
       R"({"queued":0,"processing":0,"paused":0,"active":0})"},
  };
  for (const Case& c : cases) {
    sidecar_->startScript.always(c.start);
    start();
    answerActivity(c.status, c.body);
    // Cleared for each row, or the first row's notice would satisfy the check in the later ones.
    deferred_ = false;
    EXPECT_FALSE(runTask(controller().prepareForUpdateRelaunch())) << c.name;
    EXPECT_TRUE(deferred_) << c.name;
    EXPECT_FALSE(controller().isChangingService()) << c.name;
    // Not compared with running, because an external engine has a connected phase of its own.
    EXPECT_NE(controller().viewModel().state().phase, SidecarPhase::stopped) << c.name;
    EXPECT_FALSE(QFileInfo::exists(*checkpointPath_)) << c.name;
  }
  EXPECT_EQ(sidecar_->callCount("stop"), 0);
}

TEST_F(ResidentControllerActivityTest, StoppedEngineUpdateSavesTheWorkspaceWithoutAnyRequest) {
  EXPECT_TRUE(runTask(controller().prepareForUpdateRelaunch()));
  EXPECT_FALSE(deferred_);
  EXPECT_TRUE(QFileInfo::exists(*checkpointPath_));
  EXPECT_TRUE(engine_.requests().empty());

  // Without a checkpoint location the update proceeds all the same.
  checkpointPath_.reset();
  // The existing controller was built with the old path. It has to go, so that the next
  // controller() call builds one from the emptied member.
  controller_.reset();
  EXPECT_TRUE(runTask(controller().prepareForUpdateRelaunch()));
}

TEST(UnfinishedWork, AnyRunningOperationOrOpenQueueItemHoldsTheUpdate) {
  using State = core::SidecarDisplayState;
  // Pointers to members let the loop set one flag at a time by name. A new flag that should hold
  // the update needs its own row here.
  const std::vector<std::pair<const char*, bool State::*>> flags{
      {"isGenerating", &State::isGenerating},
      {"isGeneratingSpeechSegments", &State::isGeneratingSpeechSegments},
      {"isTranscribing", &State::isTranscribing},
      {"isVoiceConverting", &State::isVoiceConverting},
      {"isAnalyzingSpeechScript", &State::isAnalyzingSpeechScript},
      {"isGeneratingVoiceDesignDraft", &State::isGeneratingVoiceDesignDraft},
      {"isApplyingTranscriptMediaSplice", &State::isApplyingTranscriptMediaSplice},
      {"isRecordingVoiceClone", &State::isRecordingVoiceClone},
      {"isRecordingTranscriptClip", &State::isRecordingTranscriptClip},
      {"isSavingVoiceClone", &State::isSavingVoiceClone},
      {"isSavingVoiceDesign", &State::isSavingVoiceDesign},
  };
  // The default state holds nothing back, so each true below is due to the single field that was
  // changed.
  EXPECT_FALSE(detail::hasUnfinishedWork(State{}));
  for (const auto& [name, flag] : flags) {
    State state;
    state.*flag = true;
    EXPECT_TRUE(detail::hasUnfinishedWork(state)) << name;
  }
  using Status = core::SpeechGenerationQueueStatus;
  for (Status status :
       {Status::queued, Status::loadingModel, Status::generating, Status::streamingPreview,
        Status::finalizing, Status::completed, Status::failed, Status::canceled}) {
    State state;
    state.speechGenerationQueue.push_back({});
    state.speechGenerationQueue.back().status = status;
    // The expected value comes from core::isTerminal, not from a second list: an item holds the
    // update exactly as long as its status is not terminal.
    EXPECT_EQ(detail::hasUnfinishedWork(state), !core::isTerminal(status))
        << static_cast<int>(status);
  }
}

// Return and Escape both keep the engine running; "keep running" comes first in the row.
TEST(InterruptionQuestion, KeepRunningIsFirstTheDefaultAndTheEscapeAnswer) {
  for (const bool isQuitting : {false, true}) {
    for (const int key : {Qt::Key_Return, Qt::Key_Escape}) {
      // A new box for each key, since a key press closes the box and sets its clicked button.
      QMessageBox box;
      QPushButton* stop = detail::buildInterruptionQuestion(box, ServiceActivity{}, isQuitting);
      // Shown first because the buttons get their positions from the layout, and the comparison of
      // x below needs them.
      box.show();
      QPushButton* keep = box.defaultButton();
      ASSERT_NE(keep, nullptr);
      EXPECT_NE(keep, stop);
      EXPECT_EQ(box.escapeButton(), keep);
      EXPECT_LT(keep->x(), stop->x()) << "isQuitting " << isQuitting;
      QTest::keyClick(&box, static_cast<Qt::Key>(key));
      EXPECT_EQ(box.clickedButton(), keep) << "key " << key;
    }
  }
}

// The question names the count of active jobs, or says that the activity could not be read; its
// message and stopping button say whether the application quits.
TEST(InterruptionQuestion, TextsFollowTheActivityAndWhetherTheApplicationQuits) {
  struct Case {
    const char* name;
    std::optional<ServiceActivity> activity;
    bool isQuitting;
    QString text;
    QString informative;
    QString stopButton;
  };
  const QString unknown = QStringLiteral(
      "Ondara could not read the vezuv evezir's activity. Work in progress may be interrupted.");
  // The first row's four counts all differ, so "3 jobs" can only come from the active count; the
  // second row covers the singular "1 job".
  const QList<Case> cases{
      {"three active jobs, stop", ServiceActivity{5, 2, 1, 3}, false,
       QStringLiteral("Stop the vezuv evezir?"),
       QStringLiteral(
           "The vezuv evezir is working on 3 jobs. Stopping it now interrupts that work."),
       QStringLiteral("Stop")},
      {"one active job, quit", ServiceActivity{0, 1, 0, 1}, true,
       QStringLiteral("Quit Ondara and stop the vezuv evezir?"),
       QStringLiteral("The vezuv evezir is working on 1 job. Stopping it now interrupts that work."),
       QStringLiteral("Quit and Stop")},
      {"unreadable activity, stop", std::nullopt, false, QStringLiteral("Stop the vezuv evezir?"),
       unknown, QStringLiteral("Stop")},
      {"unreadable activity, quit", std::nullopt, true,
       QStringLiteral("Quit Ondara and stop the vezuv evezir?"), unknown,
       QStringLiteral("Quit and Stop")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMessageBox box;
    QPushButton* stop = detail::buildInterruptionQuestion(box, c.activity, c.isQuitting);
    EXPECT_EQ(box.icon(), QMessageBox::Warning);
    EXPECT_EQ(box.text(), c.text);
    EXPECT_EQ(box.informativeText(), c.informative);
    EXPECT_EQ(stop->text(), c.stopButton);
    ASSERT_NE(box.defaultButton(), nullptr);
    EXPECT_EQ(box.defaultButton()->text(), QStringLiteral("Keep Running"));
  }
}

// The notice that the update has to wait looks like the interruption question and has one button.
TEST(UpdateDeferredNotice, AWarningWithItsTextsAndOneCloseButton) {
  QMessageBox box;
  detail::buildUpdateDeferredNotice(box);
  EXPECT_EQ(box.icon(), QMessageBox::Warning);
  EXPECT_EQ(box.text(), QStringLiteral("The update has to wait"));
  EXPECT_EQ(box.informativeText(),
            QStringLiteral(
                "Ondara is busy. Let the current work finish, then install the update again."));
  const QList<QAbstractButton*> buttons = box.buttons();
  // Fatal, because front() below must not be called on an empty list.
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons.front()->text(), QStringLiteral("Close"));
}

}  // namespace
}  // namespace ondara::app
