// The update controller over a scripted feed and the manual clock: when automatic checks are
// due, one request for two quick checks, when a skipped version is forgotten, what a failed
// check keeps, the launch bookkeeping, store builds, and the website-driver mode.
#include "app/settings/app_update_controller.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/ui_kit/text_lookup.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/update_feed.hpp"

namespace ondara::app {
namespace {

namespace keys = core::OndaraSettingKeys;
using core::test::runTask;
using Result = std::optional<core::AppUpdateCheckResult>;

// Each test, or each row of a case table, makes its own Updates, so settings never carry over
// between them. Member order matters: folder comes before defaults, whose initializer takes its
// path from it, and the controller is declared last so that it is destroyed first, while the
// settings, clock, feed and info it works with still exist.
class Updates {
 public:
  QTemporaryDir folder;
  core::UserDefaults defaults{folder.filePath("settings.json")};
  core::ManualClock clock;
  test::ScriptedFeed feed;
  QVariantMap info = test::websiteBuildInfo();
  WebsiteUpdateDriver::BackendFactory backend;

  // Builds the controller on the first call and returns the same one afterwards. Settings and
  // backend must be in place before that call, because construction already does the launch
  // bookkeeping and the backend is copied into the environment there. The build info is different:
  // the callback reads the info member each time it is asked.
  AppUpdateController& controller() {
    if (!controller_) {
      AppUpdateEnvironment environment =
          test::updateEnvironment(defaults, clock, feed.session(), [this] { return info; });
      environment.updaterBackend = backend;
      controller_ = std::make_unique<AppUpdateController>(std::move(environment));
    }
    return *controller_;
  }

  // The setting holds seconds since the epoch as a double, so the clock's milliseconds are divided
  // by 1000 before the offset is added. A negative offset lies in the past: -43200 stores a check
  // made twelve hours ago.
  void storeLastCheck(double secondsFromNow) {
    defaults.setValue(keys::appUpdateLastCheckedAt,
                      clock.wallNow().toMSecsSinceEpoch() / 1000.0 + secondsFromNow);
  }

 private:
  std::unique_ptr<AppUpdateController> controller_;
};

// The limit is inclusive: 12 hours are 43,200 seconds, so a check 43,199 seconds old is still
// fresh and one second more makes the next check due.
TEST(AppUpdateController, AnAutomaticCheckIsDueTwelveHoursAfterTheLastOne) {
  const struct {
    const char* name;
    std::optional<double> lastCheck;  // seconds from now
    int requests;
  } cases[] = {
      {"never checked", std::nullopt, 1},
      {"43,199 s ago", -43199, 0},
      {"43,200 s ago", -43200, 1},
      {"a day ago", -86400, 1},
      {"just now", 0, 0},
      // A stamp in the future comes from a wrong clock: it must not stop the checks.
      {"an hour ahead", 3600, 1},
      {"years ahead", 3.0e8, 1},
  };
  for (const auto& c : cases) {
    Updates u;
    // Without a value the key stays absent, which is how a first run looks to the controller.
    if (c.lastCheck) u.storeLastCheck(*c.lastCheck);
    u.feed.answer({QStringLiteral("1.4.0")});
    runTask(u.controller().checkAutomaticallyIfDue());
    EXPECT_EQ(u.feed.requests(), c.requests) << c.name;
  }
}

// A clock that was years ahead, then put right, left its stamp behind: the checks go on at
// once and the stamp becomes the present, so the next one is due 12 hours later again.
TEST(AppUpdateController, AStampFromAClockThatWasAheadDoesNotStopTheChecks) {
  Updates u;
  // 3.0e8 seconds is about nine and a half years ahead, so waiting for the stamp to pass would
  // silence the checks for that long.
  u.storeLastCheck(3.0e8);
  u.feed.answer({QStringLiteral("1.4.0")});
  auto& controller = u.controller();
  ASSERT_TRUE(runTask(controller.checkAutomaticallyIfDue()).has_value());
  EXPECT_EQ(u.feed.requests(), 1);
  EXPECT_EQ(controller.lastCheckedAt(), u.clock.wallNow());
  EXPECT_DOUBLE_EQ(u.defaults.value(keys::appUpdateLastCheckedAt).toDouble(),
                   u.clock.wallNow().toMSecsSinceEpoch() / 1000.0);
  // The manual clock has not moved since the first check, so the age of the new stamp is zero and
  // nothing is due. A second request here would mean the future stamp had survived.
  runTask(controller.checkAutomaticallyIfDue());
  EXPECT_EQ(u.feed.requests(), 1);
}

TEST(AppUpdateController, AutomaticChecksNeedTheSwitchAndAFeed) {
  const struct {
    const char* name;
    // A QVariant rather than a bool, so that one row can store text under the switch's key. That
    // text is "no", yet it does not switch the checks off: only a real flag is obeyed.
    QVariant automatic;
    bool hasFeed;
    int requests;
  } cases[] = {
      {"switch off", false, true, 0},
      {"switch on", true, true, 1},
      {"a switch that is no flag counts as on", QStringLiteral("no"), true, 1},
      {"no feed", true, false, 0},
  };
  for (const auto& c : cases) {
    Updates u;
    u.defaults.setValue(keys::appUpdateAutomaticallyCheck, c.automatic);
    if (!c.hasFeed) u.info.remove(QString::fromLatin1(core::InfoKeys::releaseFeedURL));
    u.feed.answer({QStringLiteral("1.4.0")});
    // A check that is not made gives an empty result, so having a value and having sent one
    // request must agree in each row.
    EXPECT_EQ(runTask(u.controller().checkAutomaticallyIfDue()).has_value(), c.requests == 1)
        << c.name;
    EXPECT_EQ(u.feed.requests(), c.requests) << c.name;
    EXPECT_EQ(u.controller().isConfigured(), c.hasFeed) << c.name;
  }
}

TEST(AppUpdateController, TwoQuickChecksSendOneRequest) {
  Updates u;
  u.feed.answer({QStringLiteral("2.0.0"), QStringLiteral("https://ondara.example.test/get")});
  auto& controller = u.controller();
  // Holding the reply keeps the first check in flight. The task starts running when it is called,
  // not when it is awaited, which is why isChecking is already true on the line after the call.
  u.feed.hold();
  auto first = controller.checkForUpdates(true);
  EXPECT_TRUE(controller.isChecking());
  // The second returns what was there when it was asked: nothing yet.
  EXPECT_EQ(runTask(controller.checkForUpdates(true)), std::nullopt);
  u.feed.release();
  // The first task is still the one that owns the request, so it alone delivers the manifest; the
  // request count of one shows that the second call did not queue another.
  const Result result = runTask(std::move(first));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->manifest.latestVersion, "2.0.0");
  EXPECT_EQ(u.feed.requests(), 1);
  EXPECT_FALSE(controller.isChecking());
  EXPECT_EQ(controller.availableVersion(), "2.0.0");
  EXPECT_TRUE(controller.hasDownloadableUpdate());
  EXPECT_EQ(controller.downloadURL(), QUrl("https://ondara.example.test/get"));
}

TEST(AppUpdateController, ASuccessfulCheckStampsTheClocksTimeAndTheNextLaunchReadsIt) {
  Updates u;
  u.feed.answer({QStringLiteral("1.4.0")});
  // Moves the clock off its starting time, so a stamp taken when the fixture was made would not
  // match.
  u.clock.advance(std::chrono::seconds(90));
  runTask(u.controller().checkForUpdates(false));
  const QDateTime now = u.clock.wallNow();
  EXPECT_EQ(u.controller().lastCheckedAt(), now);
  EXPECT_DOUBLE_EQ(u.defaults.value(keys::appUpdateLastCheckedAt).toDouble(),
                   now.toMSecsSinceEpoch() / 1000.0);

  // Through the settings file, as the next launch reads it.
  u.defaults.sync();
  core::UserDefaults reread(u.folder.filePath("settings.json"));
  Updates next;
  // The fixture has a settings folder of its own, so the value reread from the first file is
  // copied over before the next controller is built.
  next.defaults.setValue(keys::appUpdateLastCheckedAt, reread.value(keys::appUpdateLastCheckedAt));
  EXPECT_EQ(next.controller().lastCheckedAt(), now);

  Updates wrongType;
  // Text where a number belongs reads as never checked, not as time zero.
  wrongType.defaults.setValue(keys::appUpdateLastCheckedAt, QStringLiteral("yesterday"));
  EXPECT_EQ(wrongType.controller().lastCheckedAt(), std::nullopt);
}

// Forgetting the skip needs both a user's check and a match by value: "2.0" matches "2.0.0", and
// spaces or a line break around the stored text are ignored. A newer release such as 2.1.0 leaves
// the stored skip alone.
TEST(AppUpdateController, OnlyAUserCheckFindingTheSkippedVersionForgetsIt) {
  const struct {
    const char* name;
    bool userInitiated;
    const char* skipped;
    const char* latest;
    bool forgotten;
  } cases[] = {
      {"user check finds the skipped version", true, "2.0", "2.0.0", true},
      {"automatic check finds it", false, "2.0", "2.0.0", false},
      {"user check finds a newer one", true, "2.0.0", "2.1.0", false},
      {"padded skip text", true, "  2.0.0\n", "2.0.0", true},
  };
  for (const auto& c : cases) {
    Updates u;
    u.defaults.setValue(keys::appUpdateSkippedVersion, QString::fromLatin1(c.skipped));
    u.feed.answer({QString::fromLatin1(c.latest)});
    runTask(u.controller().checkForUpdates(c.userInitiated));
    EXPECT_EQ(!u.defaults.contains(keys::appUpdateSkippedVersion), c.forgotten) << c.name;
  }
}

// Building the controller is the whole launch here; no check runs. Two comparisons are at work:
// the previous and running versions are compared as text, so going from "1.5.0" to "1.5" counts as
// an update, while the skipped version is compared by value, so that same launch forgets a skipped
// "1.5.0". With no change of version the skip stays, even if it names the running version.
TEST(AppUpdateController, LaunchBookkeeping) {
  const struct {
    const char* name;
    std::optional<QString> previous;
    QString running;
    std::optional<QString> skipped;
    std::optional<QString> upgradedFrom;
    bool skipForgotten;
  } cases[] = {
      {"first launch", std::nullopt, "1.5.0", std::nullopt, std::nullopt, false},
      {"same version", "1.5.0", "1.5.0", "1.5.0", std::nullopt, false},
      {"updated onto the skipped version", "1.4.0", "1.5.0", "1.5.0", "1.4.0", true},
      {"1.5 after 1.5.0", "1.5.0", "1.5", "1.5.0", "1.5.0", true},
      {"updated, another version skipped", "1.4.0", "1.5.0", "1.6.0", "1.4.0", false},
      {"a downgrade counts too", "1.6.0", "1.5.0", std::nullopt, "1.6.0", false},
  };
  for (const auto& c : cases) {
    Updates u;
    u.info = test::websiteBuildInfo(c.running);
    if (c.previous) u.defaults.setValue(keys::appUpdateLastLaunchedVersion, *c.previous);
    if (c.skipped) u.defaults.setValue(keys::appUpdateSkippedVersion, *c.skipped);
    auto& controller = u.controller();
    EXPECT_EQ(controller.upgradedFromVersion(), c.upgradedFrom) << c.name;
    // Rows that skip nothing must come out false, since an absent key alone would look like a
    // forgotten one.
    EXPECT_EQ(c.skipped && !u.defaults.contains(keys::appUpdateSkippedVersion), c.skipForgotten)
        << c.name;
    EXPECT_EQ(u.defaults.value(keys::appUpdateLastLaunchedVersion).toString(), c.running) << c.name;
  }
}

TEST(AppUpdateController, AFailedUserCheckClearsTheResultAnAutomaticOneKeepsIt) {
  for (const bool userInitiated : {true, false}) {
    Updates u;
    u.feed.answer({QStringLiteral("1.4.0")});
    // The feed plays its script in order: the first check gets the answer, the second the
    // transport failure.
    u.feed.failTransport(QStringLiteral("Could not resolve host"));
    auto& controller = u.controller();
    ASSERT_TRUE(runTask(controller.checkForUpdates(true)).has_value());
    const auto checkedAt = controller.lastCheckedAt();
    // With the clock moved on, a failed check that wrote a new stamp would no longer equal
    // checkedAt.
    u.clock.advance(std::chrono::hours(13));
    EXPECT_EQ(runTask(controller.checkForUpdates(userInitiated)), std::nullopt);
    ASSERT_TRUE(controller.lastError().has_value());
    EXPECT_EQ(controller.lastError()->kind(), core::AppUpdateCheckError::Kind::network);
    EXPECT_EQ(controller.lastResult().has_value(), !userInitiated) << userInitiated;
    EXPECT_EQ(controller.lastCheckedAt(), checkedAt);
    EXPECT_FALSE(controller.isChecking());
  }
}

TEST(AppUpdateController, FailuresBecomeTheirKinds) {
  using Kind = core::AppUpdateCheckError::Kind;
  const struct {
    const char* name;
    // Runs before the first controller() call, so the changed build info or feed script is there
    // from the start.
    std::function<void(Updates&)> arrange;
    Kind kind;
  } cases[] = {
      {"development build", [](Updates& u) { u.info = test::websiteBuildInfo("dev"); },
       Kind::invalidCurrentVersion},
      {"no feed",
       [](Updates& u) { u.info.remove(QString::fromLatin1(core::InfoKeys::releaseFeedURL)); },
       Kind::feedNotConfigured},
      {"server error", [](Updates& u) { u.feed.answerStatus(503); }, Kind::invalidResponse},
      {"not JSON", [](Updates& u) { u.feed.answerStatus(200, "<html>"); }, Kind::decodeFailed},
      {"latest is no version", [](Updates& u) { u.feed.answer({QStringLiteral("soon")}); },
       Kind::invalidLatestVersion},
  };
  for (const auto& c : cases) {
    Updates u;
    c.arrange(u);
    EXPECT_EQ(runTask(u.controller().checkForUpdates(true)), std::nullopt) << c.name;
    ASSERT_TRUE(u.controller().lastError().has_value()) << c.name;
    EXPECT_EQ(u.controller().lastError()->kind(), c.kind) << c.name;
  }
}

// Refusing to check is not a failure: lastError stays empty, whereas a website build without a
// feed reports feedNotConfigured. The scripted answer is there so that a request, if one were
// sent, would be counted.
TEST(AppUpdateController, AStoreBuildRequestsNothing) {
  Updates u;
  u.info = test::storeBuildInfo();
  u.feed.answer({QStringLiteral("9.0.0")});
  auto& controller = u.controller();
  EXPECT_EQ(runTask(controller.checkForUpdates(true)), std::nullopt);
  EXPECT_EQ(runTask(controller.checkAutomaticallyIfDue()), std::nullopt);
  EXPECT_EQ(u.feed.requests(), 0);
  EXPECT_FALSE(controller.canCheckForUpdates());
  EXPECT_FALSE(controller.isChecking());
  EXPECT_EQ(controller.lastError(), std::nullopt);
}

// Missing trailing parts count as zero, so "1.2" equals "1.2.0" in either order. As soon as one
// side is not a plain release number the texts must match exactly, case included.
TEST(AppUpdateController, ReleaseVersionsCompareByValueOtherTextsExactly) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"1.2", "1.2.0", true},     {"1.2.0", "1.2", true},       {"1.2", "1.2.1", false},
      {"1.2-beta", "1.2", false}, {"nightly", "nightly", true}, {"nightly", "Nightly", false},
      {"1.2", "nightly", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(appReleaseVersionsEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

// The build info asks for the driver but the fixture's backend is left unset, so there is neither
// an installer nor a status text to show.
TEST(AppUpdateController, ThisPlatformBuildsNoDriver) {
  Updates u;
  u.info = test::driverBuildInfo();
  EXPECT_EQ(u.controller().websiteInstaller(), nullptr);
  EXPECT_EQ(u.controller().websiteStatusDetail(), std::nullopt);
}

TEST(AppUpdateController, WithADriverTheFrameworkChecks) {
  Updates u;
  u.info = test::driverBuildInfo();
  u.defaults.setValue(keys::appUpdateAutomaticallyCheck, false);
  // The factory fills this pointer when the controller builds its driver, so it is null until
  // controller() has been called.
  test::FakeUpdater* updater = nullptr;
  u.backend = test::fakeUpdaterFactory(updater);
  auto& controller = u.controller();
  auto* driver = controller.websiteInstaller();
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(updater->automatic, false);
  int changes = 0;
  QObject::connect(&controller, &AppUpdateController::changed, [&] { ++changes; });

  EXPECT_EQ(runTask(controller.checkForUpdates(true)), std::nullopt);
  EXPECT_EQ(runTask(controller.checkAutomaticallyIfDue()), std::nullopt);
  // Only the user's check reached the updater; the automatic one, with the switch off, added
  // nothing.
  EXPECT_EQ(updater->checks, 1);
  EXPECT_EQ(u.feed.requests(), 0);
  // This flag covers the controller's own feed request. While the framework checks, progress shows
  // in the driver's status text instead.
  EXPECT_FALSE(controller.isChecking());
  EXPECT_EQ(changes, 1);  // the driver's move to checking
  EXPECT_EQ(controller.websiteStatusDetail(), localizedString("updates.detail.checking"));

  // From here the test calls the driver's callbacks itself, in the place of the framework, and
  // reads the effect back through the controller.
  driver->didFindValidUpdate(QStringLiteral("2.0"));
  EXPECT_EQ(controller.availableVersion(), "2.0");
  EXPECT_TRUE(controller.hasDownloadableUpdate());
  EXPECT_EQ(controller.websiteStatusDetail(),
            localizedFormat(QStringLiteral("updates.detail.available"), QStringLiteral("2.0")));
  // The text handed over with the error does not reach the user; the status falls back to the
  // generic failure message.
  driver->didAbortWithError(7, QStringLiteral("The signature is wrong."));
  EXPECT_EQ(controller.websiteStatusDetail(), localizedString("updates.detail.failed_generic"));

  EXPECT_TRUE(controller.canCheckForUpdates());
  updater->canCheck = false;
  EXPECT_FALSE(controller.canCheckForUpdates());
  driver->shouldPostponeRelaunch([] {});
  EXPECT_TRUE(controller.canCheckForUpdates());  // a pending install can always be finished
}

// The controller is built by hand because the fixture's controller() leaves
// prepareForUpdateRelaunch unset. The counters are declared before it, so they outlive the
// callbacks that refer to them.
TEST(AppUpdateController, TheDriversRelaunchWaitsForTheApplication) {
  Updates u;
  u.info = test::driverBuildInfo();
  test::FakeUpdater* updater = nullptr;
  u.backend = test::fakeUpdaterFactory(updater);
  int preparations = 0;
  AppUpdateEnvironment environment =
      test::updateEnvironment(u.defaults, u.clock, u.feed.session(), [&u] { return u.info; });
  environment.updaterBackend = u.backend;
  // A coroutine lambda keeps its captures in the closure, not in the coroutine frame, so the
  // closure must live until the task ends. Moving it into the controller with the environment
  // ensures that here.
  environment.prepareForUpdateRelaunch = [&]() -> QCoro::Task<bool> {
    ++preparations;
    co_return true;
  };
  AppUpdateController controller(std::move(environment));
  int relaunches = 0;
  controller.websiteInstaller()->shouldPostponeRelaunch([&] { ++relaunches; });
  // The preparation is a task, so the relaunch callback may run only after the event loop has
  // turned. Waiting for the installer to leave its preparing state comes before the counts, each
  // of which must be exactly one.
  ASSERT_TRUE(
      core::test::spinUntil([&] { return !controller.websiteInstaller()->isPreparingInstall(); }));
  EXPECT_EQ(preparations, 1);
  EXPECT_EQ(relaunches, 1);
}

}  // namespace
}  // namespace ondara::app
