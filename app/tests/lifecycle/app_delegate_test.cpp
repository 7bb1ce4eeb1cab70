// The one quit path: the setting decides whether the controller is asked, a refusal cancels the
// quit, a confirmed quit ends the event loop and the engine it launched stops with it; closing the
// window hides it until then.
#include "app/lifecycle/app_delegate.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QFile>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>

#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "app/transcribe/logic/transcript_draft_persistence_model.hpp"
#include "core/engine_control/process_tools.hpp"
#include "core/support/shared_promise.hpp"
#include "support/event_wait.hpp"
#include "support/fake_engine.hpp"
#include "support/run_task.hpp"
#include "support/shell_runtime.hpp"

namespace ondara::app {
namespace {

using core::SidecarStartResult;
using core::test::CannedAnswer;
using core::test::FakeEngine;
using core::test::FakeSidecar;
using core::test::runTask;

// Runs the delegate against a fake engine that reports two active jobs, with a question that is
// answered by answer_ and noted in asked_. The quit callback only sets quitCalled_, so a confirmed
// quit does not end the test program.
class AppDelegateTest : public ::testing::Test {
 protected:
  // The sidecar gets the runtime's own fake clock, so runtime_ has to be built before it.
  AppDelegateTest() : sidecar_(std::make_shared<FakeSidecar>(runtime_.fakeClock())) {
    sidecar_->currentURL = engine_.baseURL();
    sidecar_->startScript.always(SidecarStartResult::started(FakeSidecar::health()));
    engine_.answer("GET", "/v1/jobs/activity",
                   CannedAnswer(200, R"({"queued":0,"processing":2,"paused":0,"active":2})"));
    ResidentAppControllerParts parts = runtime_.fakeParts(sidecar_);
    // Stands in for the dialog. It also checks that the controller says the interruption comes
    // from a quit.
    parts.interruptionConfirmation = [this](const std::optional<ServiceActivity>&,
                                            bool isQuitting) {
      asked_ = true;
      EXPECT_TRUE(isQuitting);
      return answer_;
    };
    controller_ = std::make_unique<ResidentAppController>(std::move(parts));
    delegate_ = std::make_unique<AppDelegate>(*controller_, runtime_.defaults(),
                                              [this] { quitCalled_ = true; });
  }

  // The order of these members matters: they are destroyed from the bottom up, so the delegate
  // goes before the controller it refers to, and the runtime with its settings and clock goes
  // last.
  test::ShellRuntime runtime_;
  FakeEngine engine_;
  std::shared_ptr<FakeSidecar> sidecar_;
  std::unique_ptr<ResidentAppController> controller_;
  std::unique_ptr<AppDelegate> delegate_;
  bool asked_ = false;
  bool answer_ = false;
  bool quitCalled_ = false;
};

// Goes through the setting and the answer together. An absent setting acts as on, so the question
// is asked; with the setting off, the quit goes ahead unasked even though answer_ is false.
TEST_F(AppDelegateTest, SettingAndAnswerDecideTheQuit) {
  struct Case {
    const char* name;
    QVariant stopOnQuit;  // invalid: absent
    bool answer;
    bool asked;
    bool quits;
  };
  const Case cases[] = {
      {"absent, refused", QVariant(), false, true, false},
      {"on, refused", true, false, true, false},
      {"on, confirmed", true, true, true, true},
      {"number 2 counts as on", 2, true, true, true},
      {"off", false, false, false, true},
  };
  // The fake sidecar has to be started before the loop, so that there is a running engine with
  // active jobs to ask about.
  runTask(controller_->viewModel().startSidecar());
  for (const Case& c : cases) {
    // An invalid value means the key must be missing, so it is removed; otherwise the value of the
    // case before would remain.
    if (c.stopOnQuit.isValid()) {
      runtime_.defaults().setValue("settings.stopSidecarOnQuit", c.stopOnQuit);
    } else {
      runtime_.defaults().remove("settings.stopSidecarOnQuit");
    }
    // A new delegate for each case, since a confirmed quit is remembered and would otherwise reach
    // into the next case.
    delegate_ = std::make_unique<AppDelegate>(*controller_, runtime_.defaults(),
                                              [this] { quitCalled_ = true; });
    asked_ = quitCalled_ = false;
    answer_ = c.answer;
    // The returned value, the callback and the remembered confirmation have to agree in each case.
    EXPECT_EQ(runTask(delegate_->requestQuit()), c.quits) << c.name;
    EXPECT_EQ(asked_, c.asked) << c.name;
    EXPECT_EQ(quitCalled_, c.quits) << c.name;
    EXPECT_EQ(delegate_->isTerminationConfirmed(), c.quits) << c.name;
  }
}

TEST_F(AppDelegateTest, AQuitSavesTheTranscriptDraftsButWaitsForThemThreeSecondsAtMost) {
  // With the setting off no question is asked, so the drafts are the only thing the quit can wait
  // for.
  runtime_.defaults().setValue("settings.stopSidecarOnQuit", false);
  TranscribeWorkspaceDraftStore store;
  QList<core::TranscriptEditDraftPayload> saved;
  core::SharedPromise<bool> engineAnswers;
  bool hangs = false;
  TranscriptDraftPersistenceModel::Dependencies dependencies;
  dependencies.saveDraft = [&](QString jobID, qint64, core::TranscriptEditDraftPayload payload) {
    saved.append(payload);
    // The coroutine is a lambda without captures that gets all it needs as parameters. Parameters
    // are copied into the coroutine's frame, while captures would sit in the temporary lambda
    // object, which is gone by the time a suspended save resumes.
    return
        [](QString jobID, bool hangs,
           core::SharedPromise<bool> answer) -> QCoro::Task<core::TranscriptionDraftSaveResponse> {
          // With hangs set, the save stays suspended until the promise is resolved, like an engine
          // that does not answer.
          if (hangs) co_await answer.value();
          co_return core::TranscriptionDraftSaveResponse{jobID, 1, std::nullopt};
        }(jobID, hangs, engineAnswers);
  };
  TranscriptDraftPersistenceModel model(store, dependencies, 1'500'000'000, 15'000'000'000,
                                        {&runtime_.fakeClock(), {}});
  // Names the transcript that the following edits belong to; the edit comes afterwards so that it
  // counts as a change to save.
  model.syncActiveTranscript(QStringLiteral("job-1"), QStringLiteral("key"), false);

  store.setMediaRemovalUnitIDs({1});
  EXPECT_TRUE(runTask(delegate_->requestQuit()));
  EXPECT_TRUE(quitCalled_);
  ASSERT_EQ(saved.size(), 1);
  // The saved payload must carry the edit made just before the quit.
  EXPECT_EQ(saved[0].mediaRemovalUnitIDs, (std::set<qint64>{1}));

  // An engine that never answers holds the quit for three seconds of the clock.
  delegate_ = std::make_unique<AppDelegate>(*controller_, runtime_.defaults(),
                                            [this] { quitCalled_ = true; });
  quitCalled_ = false;
  hangs = true;
  store.setMediaRemovalUnitIDs({2});
  // The time is measured on the fake clock, so the three seconds can be compared exactly and cost
  // no real waiting.
  const auto before = runtime_.fakeClock().now();
  EXPECT_TRUE(runTask(delegate_->requestQuit()));
  EXPECT_TRUE(quitCalled_);
  // The second save was started before the wait ran out: the quit gives up on the answer, not on
  // sending the draft.
  EXPECT_EQ(saved.size(), 2);
  EXPECT_EQ(runtime_.fakeClock().now() - before, std::chrono::seconds(3));
  // Lets the suspended save finish while the model and the store still exist, and the event
  // processing gives queued continuations their turn.
  engineAnswers.resolve(true);
  QCoreApplication::processEvents();
}

// With the engine busy the question comes first, not after a slow save; only a quit that goes
// ahead saves the drafts.
TEST_F(AppDelegateTest, AQuitAsksBeforeItSavesTheDraftsAndARefusedOneSavesNone) {
  runTask(controller_->viewModel().startSidecar());
  // The drafts' clock stands still: their own delayed save never comes, only the quit's.
  core::ManualClock draftClock;
  // In the test above the model shares the runtime's clock; here it has its own, so the delegate's
  // waiting cannot trigger the delayed save and blur the count.
  draftClock.setAutoAdvance(false);
  TranscribeWorkspaceDraftStore store;
  int saves = 0;
  TranscriptDraftPersistenceModel::Dependencies dependencies;
  dependencies.saveDraft = [&](QString jobID, qint64, core::TranscriptEditDraftPayload) {
    ++saves;
    return [](QString jobID) -> QCoro::Task<core::TranscriptionDraftSaveResponse> {
      co_return core::TranscriptionDraftSaveResponse{jobID, 1, std::nullopt};
    }(jobID);
  };
  TranscriptDraftPersistenceModel model(store, dependencies, 1'500'000'000, 15'000'000'000,
                                        {&draftClock, {}});
  model.syncActiveTranscript(QStringLiteral("job-1"), QStringLiteral("key"), false);
  // This one edit stays open through both cases below.
  store.setMediaRemovalUnitIDs({3});

  struct Case {
    const char* name;
    bool answer;
    int saves;
  };
  // The refusal has to come first. The counter is not reset, so 0 shows that the refused quit left
  // the draft alone, and 1 that the confirmed one then saved that same edit. Both use one
  // delegate, so a refusal must also leave it able to ask again.
  for (const Case& c : {Case{"refused", false, 0}, Case{"confirmed", true, 1}}) {
    SCOPED_TRACE(c.name);
    asked_ = quitCalled_ = false;
    answer_ = c.answer;
    EXPECT_EQ(runTask(delegate_->requestQuit()), c.answer);
    EXPECT_TRUE(asked_);
    EXPECT_EQ(quitCalled_, c.answer);
    EXPECT_EQ(delegate_->isTerminationConfirmed(), c.answer);
    EXPECT_EQ(saves, c.saves);
  }
}

TEST_F(AppDelegateTest, ClosingTheWindowHidesItUntilAQuitIsConfirmed) {
  QWidget window;
  delegate_->configureMainWindow(window);
  window.show();
  // close() returns false because the close event is refused; the window is hidden instead of
  // closed.
  EXPECT_FALSE(window.close());
  EXPECT_FALSE(window.isVisible());

  // A refused quit keeps hiding the window.
  runTask(controller_->viewModel().startSidecar());
  // answer_ is still false here, so the busy engine makes this quit fail.
  EXPECT_FALSE(runTask(delegate_->requestQuit()));
  window.show();
  EXPECT_FALSE(window.close());

  answer_ = true;
  EXPECT_TRUE(runTask(delegate_->requestQuit()));
  window.show();
  // Once the quit is confirmed the close event is accepted, so the window no longer holds up the
  // end of the program.
  EXPECT_TRUE(window.close());
}

TEST_F(AppDelegateTest, ConfiguringGivesTheWindowItsIdentityOnce) {
  QWidget window;
  delegate_->configureMainWindow(window);
  EXPECT_EQ(window.objectName(), "ondara.mainWindow");
  EXPECT_EQ(window.windowTitle(), "Ondara");
  EXPECT_EQ(window.minimumSize(), QSize(1200, 800));
  // Serves as a marker: a second configuration of the same window would bring back 1200 by 800.
  window.setMinimumSize(10, 10);
  delegate_->configureMainWindow(window);  // the same window is left alone
  EXPECT_EQ(window.minimumSize(), QSize(10, 10));
  QWidget recreated;
  delegate_->configureMainWindow(recreated);
  // A different window is configured in full and takes the place of the first as the remembered
  // one.
  EXPECT_EQ(delegate_->configuredWindow(), &recreated);
  EXPECT_EQ(recreated.minimumSize(), QSize(1200, 800));
}

TEST_F(AppDelegateTest, RevealFindsTheWindowByNameThenTitleAndHidesDuplicates) {
  {
    // Lives in its own block so that it is destroyed before the named windows are made and cannot
    // be found by its title later.
    QWidget byTitle;
    byTitle.setWindowTitle("Ondara");
    EXPECT_TRUE(delegate_->tryRevealMainWindow());
    EXPECT_EQ(delegate_->configuredWindow(), &byTitle);
    // Lets pending events run before the visibility is checked.
    QTest::qWait(0);
    EXPECT_TRUE(byTitle.isVisible());
  }

  // Named windows come before the titled one, in the order their windows were made (here the
  // reverse of their places in memory), then one never shown; every named window after the first
  // is hidden.
  QWidget titled;
  titled.setWindowTitle("Ondara");
  titled.show();
  std::array<QWidget, 6> named;
  // Walks the array backwards, so named[5] is shown first and gets the earliest window. A search
  // that went by address would settle on named[0] instead.
  for (auto window = named.rbegin(); window != named.rend(); ++window) {
    window->setObjectName("ondara.mainWindow");
    window->show();
  }
  QWidget neverShown;
  neverShown.setObjectName("ondara.mainWindow");
  delegate_->revealMainWindow();
  // The window was found at the first attempt, so no retry is left waiting.
  EXPECT_EQ(delegate_->pendingWindowRevealAttempts(), 0);
  EXPECT_EQ(delegate_->configuredWindow(), &named.back());
  QTest::qWait(0);
  EXPECT_TRUE(named.back().isVisible());
  // Stops before the last element, the window that was revealed; named[0] to named[4] must be
  // hidden.
  for (std::size_t i = 0; i + 1 < named.size(); ++i) EXPECT_FALSE(named[i].isVisible()) << i;
  EXPECT_FALSE(neverShown.isVisible());
  // A window that matches by title only is not a duplicate of the named ones and stays as it was.
  EXPECT_TRUE(titled.isVisible());
}

TEST_F(AppDelegateTest, RevealRetriesUntilTheWindowExists) {
  delegate_->revealMainWindow();
  // The call makes one attempt at once, and with no window to find it leaves 19 more.
  EXPECT_EQ(delegate_->pendingWindowRevealAttempts(), 19);
  // The next attempt comes 100 ms later.
  EXPECT_TRUE(
      core::test::spinUntil([&] { return delegate_->pendingWindowRevealAttempts() <= 18; }));
  QWidget late;
  late.setWindowTitle("Ondara");
  // The test does not show this window itself, so it can only become visible through one of the
  // retries.
  EXPECT_TRUE(core::test::spinUntil([&] { return late.isVisible(); }));
  // Success drops the remaining attempts instead of letting them run on.
  EXPECT_EQ(delegate_->pendingWindowRevealAttempts(), 0);
  // A window whose title and name both differ is never found.
  late.setWindowTitle("Other");
  late.setObjectName("other");
  EXPECT_FALSE(delegate_->tryRevealMainWindow());
}

// A runtime controller that launched the real engine, idle, so a quit asks nothing.
class AppDelegateEngine : public ::testing::Test {
 protected:
  // Has to return void because ASSERT_TRUE leaves the function with a plain return. That return
  // does not stop the calling test, so the tests wrap the call in ASSERT_NO_FATAL_FAILURE before
  // they read engine_.
  void launch() {
    ResidentAppControllerParts parts = runtime_.realEngineParts();
    parts.interruptionConfirmation = [](const std::optional<ServiceActivity>&, bool) {
      ADD_FAILURE() << "an idle engine needs no question";
      return false;
    };
    controller_ = std::make_unique<ResidentAppController>(std::move(parts));
    runTask(controller_->runStartupIfNeeded());
    test::ShellRuntime::waitUntilEngineRuns(*controller_);
    // Read once the engine runs, and kept so that a test can reach the engine without the
    // controller.
    baseURL_ = controller_->viewModel().state().baseURL;
    // Comes before the assertion that can leave this function, so the cleanup is arranged in that
    // case too.
    runtime_.killLaunchedEngineAtEnd(*controller_);
    engine_ = test::ShellRuntime::launchedEngine(*controller_);
    ASSERT_TRUE(engine_)
        << controller_->viewModel().state().errorMessage.value_or("").toStdString();
    delegate_ =
        std::make_unique<AppDelegate>(*controller_, runtime_.defaults(), [this] { quit_ = true; });
  }

  test::ShellRuntime runtime_;
  QUrl baseURL_;
  std::unique_ptr<ResidentAppController> controller_;
  std::optional<qint32> engine_;
  std::unique_ptr<AppDelegate> delegate_;
  bool quit_ = false;
};

// The delegate only ends the event loop; the view model stops the engine as the loop ends.
TEST_F(AppDelegateEngine, ConfirmedQuitStopsTheLaunchedEngineAsTheEventLoopEnds) {
  ASSERT_NO_FATAL_FAILURE(launch());
  EXPECT_TRUE(runTask(delegate_->requestQuit()));
  EXPECT_TRUE(quit_);
  // The confirmed quit alone does not stop the engine: it is still running until the event loop
  // below ends.
  EXPECT_FALSE(core::process_tools::isProcessGone(*engine_));

  // Queued rather than called directly, because quit() has no effect before exec() has started the
  // loop. The delegate's callback only sets a flag here, so the test must run and end a loop
  // itself.
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
  // The process may need a moment to go, so its end is awaited rather than checked once.
  EXPECT_TRUE(core::test::spinUntil([&] { return core::process_tools::isProcessGone(*engine_); }));
}

TEST_F(AppDelegateEngine, QuitWithStopOnQuitOffLeavesTheEngineRunning) {
  // Set before launch(), which builds the delegate from these settings.
  runtime_.defaults().setValue("settings.stopSidecarOnQuit", false);
  ASSERT_NO_FATAL_FAILURE(launch());
  EXPECT_TRUE(runTask(delegate_->requestQuit()));
  EXPECT_TRUE(quit_);
  EXPECT_TRUE(delegate_->isTerminationConfirmed());
  // Asks the engine over HTTP directly, so the answer comes from the process itself and not from a
  // state the controller remembers.
  httplib::Client client("127.0.0.1", baseURL_.port());
  const auto health = client.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_FALSE(core::process_tools::isProcessGone(*engine_));
  // The pid file has to outlive the quit along with the engine it belongs to.
  EXPECT_TRUE(QFile::exists(core::process_tools::pidFilePath()));
}

}  // namespace
}  // namespace ondara::app
