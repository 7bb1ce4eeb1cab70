// The one quit path: the setting decides whether the controller is asked, a refusal cancels the
// quit, a confirmed quit stops the engine it launched; closing the window hides it until then.
#include "app/shell/app_delegate.hpp"

#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "core/engine_control/process_tools.hpp"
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

// Fixture over a scripted sidecar and a fake engine whose activity answer reports two active jobs,
// so a quit has work to interrupt. Tests steer it through answer_ and read asked_ and quitCalled_
// afterwards.
class AppDelegateTest : public ::testing::Test {
 protected:
  AppDelegateTest() : sidecar_(std::make_shared<FakeSidecar>(runtime_.fakeClock())) {
    sidecar_->currentURL = engine_.baseURL();
    sidecar_->startScript.always(SidecarStartResult::started(FakeSidecar::health()));
    engine_.answer("GET", "/v1/jobs/activity",
                   CannedAnswer(200, R"({"queued":0,"processing":2,"paused":0,"active":2})"));
    ResidentAppControllerParts parts = runtime_.fakeParts(sidecar_);
    // The callback reads answer_ when it is called, so a test can change the reply without
    // rebuilding the controller.
    parts.interruptionConfirmation = [this](const std::optional<ServiceActivity>&,
                                            bool isQuitting) {
      asked_ = true;
      EXPECT_TRUE(isQuitting);
      return answer_;
    };
    controller_ = std::make_unique<ResidentAppController>(std::move(parts));
    // The quit action is injected: it only sets a flag, so a confirmed quit does not end the test
    // process.
    delegate_ = std::make_unique<AppDelegate>(*controller_, runtime_.defaults(),
                                              [this] { quitCalled_ = true; });
  }

  // Declaration order matters: sidecar_ is built from runtime_'s clock, and in destruction
  // delegate_ goes before the controller_ it was given by reference.
  test::ShellRuntime runtime_;
  FakeEngine engine_;
  std::shared_ptr<FakeSidecar> sidecar_;
  std::unique_ptr<ResidentAppController> controller_;
  std::unique_ptr<AppDelegate> delegate_;
  bool asked_ = false;
  // False refuses, so a test that leaves it alone gets a refused quit.
  bool answer_ = false;
  bool quitCalled_ = false;
};

TEST_F(AppDelegateTest, SettingAndAnswerDecideTheQuit) {
  struct Case {
    const char* name;
    QVariant stopOnQuit;  // invalid: absent
    bool answer;
    bool asked;
    bool quits;
  };
  // The absent setting behaves as on: the question is asked. With the setting off nobody is asked,
  // so that row quits although its answer is false.
  const Case cases[] = {
      {"absent, refused", QVariant(), false, true, false},
      {"on, refused", true, false, true, false},
      {"on, confirmed", true, true, true, true},
      {"number 2 counts as on", 2, true, true, true},
      {"off", false, false, false, true},
  };
  runTask(controller_->viewModel().startSidecar());
  for (const Case& c : cases) {
    if (c.stopOnQuit.isValid()) {
      runtime_.defaults().setValue("settings.stopSidecarOnQuit", c.stopOnQuit);
    } else {
      runtime_.defaults().remove("settings.stopSidecarOnQuit");
    }
    // Each row needs a new delegate: the confirmation left by "on, confirmed" would otherwise
    // already satisfy the last two rows, which also expect true.
    delegate_ = std::make_unique<AppDelegate>(*controller_, runtime_.defaults(),
                                              [this] { quitCalled_ = true; });
    asked_ = quitCalled_ = false;
    answer_ = c.answer;
    EXPECT_EQ(runTask(delegate_->requestQuit()), c.quits) << c.name;
    EXPECT_EQ(asked_, c.asked) << c.name;
    EXPECT_EQ(quitCalled_, c.quits) << c.name;
    EXPECT_EQ(delegate_->isTerminationConfirmed(), c.quits) << c.name;
  }
}

TEST_F(AppDelegateTest, ClosingTheWindowHidesItUntilAQuitIsConfirmed) {
  QWidget window;
  delegate_->watchMainWindow(&window);
  window.show();
  // QWidget::close() returns false when the close event is refused, yet the window must still
  // disappear.
  EXPECT_FALSE(window.close());
  EXPECT_FALSE(window.isVisible());

  // A refused quit keeps hiding the window.
  runTask(controller_->viewModel().startSidecar());
  EXPECT_FALSE(runTask(delegate_->requestQuit()));
  window.show();
  EXPECT_FALSE(window.close());

  answer_ = true;
  // The same delegate was refused before, so this also shows that a refusal does not block a later
  // quit.
  EXPECT_TRUE(runTask(delegate_->requestQuit()));
  window.show();
  EXPECT_TRUE(window.close());
}

TEST_F(AppDelegateTest, RevealShowsTheWindow) {
  QWidget window;
  delegate_->revealMainWindow(&window);
  EXPECT_TRUE(window.isVisible());
  // The window appeared at the first attempt, so no retry may be left waiting.
  EXPECT_EQ(delegate_->pendingWindowRevealAttempts(), 0);
}

TEST(AppDelegateEngine, ConfirmedQuitStopsTheLaunchedEngine) {
  test::ShellRuntime runtime;
  ResidentAppControllerParts parts = runtime.realEngineParts();
  parts.interruptionConfirmation = [](const std::optional<ServiceActivity>&, bool) {
    ADD_FAILURE() << "an idle engine needs no question";
    return false;
  };
  ResidentAppController controller(std::move(parts));
  runTask(controller.runStartupIfNeeded());
  // Arranged before the ASSERT below, which leaves the test early when it fails.
  runtime.killLaunchedEngineAtEnd(controller);
  // The process id is taken before the quit, because the last check needs it once the engine has
  // stopped.
  const std::optional<qint32> engine = test::ShellRuntime::launchedEngine(controller);
  ASSERT_TRUE(engine) << controller.viewModel().state().errorMessage.value_or("").toStdString();

  bool quit = false;
  AppDelegate delegate(controller, runtime.defaults(), [&] { quit = true; });
  // Idle engine: no question, the quit goes ahead and takes the engine with it.
  EXPECT_TRUE(runTask(delegate.requestQuit()));
  EXPECT_TRUE(quit);
  // Polled instead of read once, so an exit that becomes visible slightly after the quit task ends
  // still counts.
  EXPECT_TRUE(core::test::spinUntil([&] { return core::process_tools::isProcessGone(*engine); }));
}

}  // namespace
}  // namespace ondara::app
