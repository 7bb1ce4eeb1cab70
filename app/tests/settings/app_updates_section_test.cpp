// The app-updates block of the General page: its badge, detail and tint over the controller's
// states with and without a website driver, the version text, which buttons show, and what the
// buttons and the automatic-check switch do.
#include "app/settings/sections/app_updates_section.hpp"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include "app/settings/about_sheet.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_feed.hpp"

namespace ondara::app {
namespace {

namespace keys = core::OndaraSettingKeys;
using core::test::runTask;
using Tint = AppUpdateStatusTint;

// Holds what a controller is built over. The controller is the last member, so it is destroyed
// first, while the settings, clock and feed are still alive. A test sets info, withDriver or the
// feed, then calls make(), and only then check(), which dereferences the controller.
struct SectionUpdates {
  QTemporaryDir folder;
  core::UserDefaults defaults{folder.filePath("settings.json")};
  core::ManualClock clock;
  test::ScriptedFeed feed;
  QVariantMap info = test::websiteBuildInfo();
  // Stays null without a driver, so it may be read only after make() has run with withDriver set.
  test::FakeUpdater* updater = nullptr;
  bool withDriver = false;
  std::unique_ptr<AppUpdateController> controller;

  AppUpdateController& make() {
    // The environment gets a callable that captures this and reads info when called, so the struct
    // has to stay in place while the controller lives.
    AppUpdateEnvironment environment =
        test::updateEnvironment(defaults, clock, feed.session(), [this] { return info; });
    if (withDriver) {
      // The driver's entries are added to info before the controller is constructed, so it cannot
      // see the build info without them.
      info = test::driverBuildInfo(info);
      environment.updaterBackend = test::fakeUpdaterFactory(updater);
    }
    controller = std::make_unique<AppUpdateController>(std::move(environment));
    return *controller;
  }
  void check(bool userInitiated = true) { runTask(controller->checkForUpdates(userInitiated)); }
};

TEST(AppUpdatesSection, StatusWithoutADriver) {
  // The wording of the last-check phrase up to its time. Formatting with "@" as the time and
  // keeping what precedes it leaves a prefix: a text like "Checked @." would give "Checked ". The
  // leading space is the one that separates the phrase from the sentence before it.
  const QString lastChecked =
      QLatin1Char(' ') +
      localizedFormat(QStringLiteral("updates.detail.last_checked"), QStringLiteral("@"))
          .section(QLatin1Char('@'), 0, 0);
  const auto noFeed = [](SectionUpdates& u) {
    u.info.remove(QString::fromLatin1(core::InfoKeys::releaseFeedURL));
  };
  const auto nothing = [](SectionUpdates&) {};
  // Each row changes the parts in build, since the controller is made right after it, and drives
  // the finished controller in act. The detail is given only as far as it can be predicted,
  // without the time of the last check.
  const struct {
    const char* name;
    std::function<void(SectionUpdates&)> build;  // before the controller exists
    std::function<void(SectionUpdates&)> act;    // after
    const char* badge;
    QString detailStart;
    Tint tint;
  } cases[] = {
      {"development build", [](SectionUpdates& u) { u.info = test::websiteBuildInfo("dev"); },
       nothing, "updates.badge.development", localizedString("updates.detail.development_build"),
       Tint::secondary},
      {"ready", nothing, nothing, "updates.badge.ready", localizedString("updates.detail.ready"),
       Tint::secondary},
      {"a failed check", nothing,
       [](SectionUpdates& u) {
         u.feed.failTransport("offline");
         u.check();
       },
       "updates.badge.failed", localizedString("updates.detail.network_failed"), Tint::red},
      {"an unreadable feed", nothing,
       [](SectionUpdates& u) {
         // The request itself succeeds with status 200 and only the body is no usable feed, so the
         // detail has to be the one for an invalid feed and not the one for a network failure.
         u.feed.answerStatus(200, "[]");
         u.check();
       },
       "updates.badge.failed", localizedString("updates.detail.invalid_feed"), Tint::red},
      {"no feed", noFeed, nothing, "updates.badge.not_configured",
       localizedString("updates.detail.not_configured"), Tint::secondary},
      {"no feed, checked", noFeed, [](SectionUpdates& u) { u.check(); },
       "updates.badge.not_configured", localizedString("updates.detail.not_configured"),
       Tint::secondary},
      {"up to date", nothing,
       [](SectionUpdates& u) {
         // The same version as the build under test, 1.4.0, so there is nothing newer to offer.
         u.feed.answer({"1.4.0"});
         u.check();
       },
       "updates.badge.up_to_date", localizedString("updates.detail.up_to_date") + lastChecked,
       Tint::green},
      {"an update", nothing,
       [](SectionUpdates& u) {
         u.feed.answer({"1.5.0"});
         u.check();
       },
       "updates.badge.available",
       localizedFormat(QStringLiteral("updates.detail.available"), QStringLiteral("1.5.0")) +
           lastChecked,
       Tint::orange},
      {"a skipped update", nothing,
       [](SectionUpdates& u) {
         // The skipped version is stored as "1.5" while the feed offers "1.5.0", so the row passes
         // only if the two are taken as the same version.
         u.defaults.setValue(keys::appUpdateSkippedVersion, "1.5");
         u.feed.answer({"1.5.0"});
         // This has to be an automatic check: one started by the user drops the stored skip, and
         // the detail would then end with the last check instead of the skipped note.
         u.check(false);
       },
       "updates.badge.available",
       localizedFormat(QStringLiteral("updates.detail.available"), QStringLiteral("1.5.0")) +
           QLatin1Char(' ') + localizedString("updates.detail.skipped"),
       Tint::orange},
      {"this version is no longer supported", nothing,
       [](SectionUpdates& u) {
         // The fourth value is the oldest version still supported. The running 1.4.0 is below
         // 1.9.0, so the update to 2.0.0 is required and not merely available. The two empty
         // values are the download and notes addresses.
         u.feed.answer({"2.0.0", std::nullopt, std::nullopt, QStringLiteral("1.9.0")});
         u.check();
       },
       "updates.badge.required",
       localizedFormat(QStringLiteral("updates.detail.required"), QStringLiteral("2.0.0")),
       Tint::red},
  };
  for (const auto& c : cases) {
    // A new set of parts for each row, so that a skipped version or a feed answer does not reach
    // the next one.
    SectionUpdates u;
    c.build(u);
    u.make();
    c.act(u);
    const auto status = appUpdatesStatus(*u.controller, u.clock.wallNow());
    EXPECT_EQ(status.badgeKey, c.badge) << c.name;
    // Compared as a prefix because a relative time may follow. The skipped row includes its note
    // in the prefix, which shows that the note comes directly after the version sentence.
    EXPECT_TRUE(status.detail.startsWith(c.detailStart))
        << c.name << ": " << status.detail.toStdString();
    EXPECT_EQ(status.tint, c.tint) << c.name;
  }
}

TEST(AppUpdatesSection, ARunningCheckShowsCheckingWhateverCameBefore) {
  SectionUpdates u;
  u.make();
  u.feed.answer({"1.4.0"});
  u.check();
  // The finished check above left an up-to-date result behind. Holding the next answer keeps the
  // second check open long enough to see that its state wins over that result.
  u.feed.hold();
  auto running = u.controller->checkForUpdates(true);
  // Read straight after the call, with no event loop turn between, so the check has to count as
  // running by the time checkForUpdates() returns.
  const auto status = appUpdatesStatus(*u.controller, u.clock.wallNow());
  EXPECT_EQ(status.badgeKey, "updates.badge.checking");
  EXPECT_EQ(status.detail, localizedString("updates.detail.checking"));
  EXPECT_EQ(status.tint, Tint::blue);
  // The answer must be let go before the task is waited for, or the wait would have nothing to end
  // it.
  u.feed.release();
  runTask(std::move(running));
}

TEST(AppUpdatesSection, StatusWithADriverFollowsItsState) {
  using Driver = WebsiteUpdateDriver;
  // The rows call the driver's own callbacks on the installer. The two aborts show that the error
  // code decides: kNoUpdateErrorCode means up to date, while code 5 is a failure whose message is
  // replaced by the generic text. Details are compared whole, as no feed check adds a time.
  const struct {
    const char* name;
    std::function<void(Driver&)> act;
    const char* badge;
    QString detail;
  } cases[] = {
      {"idle", [](Driver&) {}, "updates.badge.ready", localizedString("updates.detail.ready")},
      {"checking", [](Driver& d) { d.checkForUpdates(); }, "updates.badge.checking",
       localizedString("updates.detail.checking")},
      {"available", [](Driver& d) { d.didFindValidUpdate("2.0"); }, "updates.badge.available",
       localizedFormat(QStringLiteral("updates.detail.available"), QStringLiteral("2.0"))},
      {"failed", [](Driver& d) { d.didAbortWithError(5, "The archive is damaged."); },
       "updates.badge.failed", localizedString("updates.detail.failed_generic")},
      {"up to date", [](Driver& d) { d.didAbortWithError(Driver::kNoUpdateErrorCode, "none"); },
       "updates.badge.up_to_date", localizedString("updates.detail.up_to_date")},
  };
  for (const auto& c : cases) {
    SectionUpdates u;
    // Must be set before make(), the only place that reads it; the installer dereferenced below
    // comes with the driver.
    u.withDriver = true;
    u.make();
    c.act(*u.controller->websiteInstaller());
    const auto status = appUpdatesStatus(*u.controller, u.clock.wallNow());
    EXPECT_EQ(status.badgeKey, c.badge) << c.name;
    EXPECT_EQ(status.detail, c.detail) << c.name;
    // The tint follows the controller, which has no feed result here.
    EXPECT_EQ(status.tint, Tint::secondary) << c.name;
  }
}

TEST(AppUpdatesSection, VersionText) {
  // Text of white space alone counts as missing, and the rest is trimmed: " 2.0\n" with a build of
  // two spaces gives "2.0". A build without a version gets its own format, and with neither the
  // text names a development build.
  const struct {
    std::optional<QString> version;
    std::optional<QString> build;
    QString text;
  } cases[] = {
      {"1.4.2", "318", "1.4.2 (318)"},
      {"2.0", "", "2.0"},
      {" 2.0\n", "  ", "2.0"},
      {std::nullopt, "41", localizedFormat(QStringLiteral("about.status.build_format"), "41")},
      {" ", " ", localizedString("about.status.development")},
      {std::nullopt, std::nullopt, localizedString("about.status.development")},
  };
  for (const auto& c : cases) {
    core::AppReleaseInfo release;
    release.appVersion = c.version;
    release.buildNumber = c.build;
    EXPECT_EQ(appUpdatesVersionText(release), c.text) << c.text.toStdString();
  }
}

TEST(AppUpdatesSection, TheLastCheckIsDescribedRelativeToNow) {
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC);
  EXPECT_NE(relativeDateTimeText(now.addSecs(-300), now),
            relativeDateTimeText(now.addSecs(-7200), now));
  // 300 seconds are 5 minutes. Only the digit is looked for, so the check does not depend on the
  // language of the words around it.
  EXPECT_TRUE(relativeDateTimeText(now.addSecs(-300), now).contains(QLatin1Char('5')));
  EXPECT_TRUE(relativeDateTimeText(now.addDays(-3), now).contains(QLatin1Char('3')));
}

// The relative phrase of the last check is in the system's locale, not the interface language:
// with the interface in another language than the system's, the phrase stays the system's.
TEST(AppUpdatesSection, TheLastCheckIsWordedInTheSystemsLocale) {
  // German, unless the system itself is German, in which case French; either way the interface and
  // the system differ.
  const AppLanguage other = QLocale::system().language() == QLocale::German ? AppLanguage::french
                                                                            : AppLanguage::german;
  const test::StoredLanguage language(other);
  SectionUpdates u;
  u.make();
  u.feed.answer({"1.4.0"});
  u.check();
  ASSERT_TRUE(u.controller->lastCheckedAt());
  // Five minutes after the manual clock's time, so that both phrases describe the same age.
  const QDateTime now = u.clock.wallNow().addSecs(300);
  const QString system = systemRelativeDateTimeText(*u.controller->lastCheckedAt(), now);
  const QString interface = relativeDateTimeText(*u.controller->lastCheckedAt(), now);
  // The last two checks ask for one phrase and forbid the other, which could not both hold if the
  // wordings were equal.
  ASSERT_NE(system, interface) << "the interface language words the phrase otherwise";
  const QString detail = appUpdatesStatus(*u.controller, now).detail;
  EXPECT_TRUE(detail.contains(system)) << detail.toStdString();
  EXPECT_FALSE(detail.contains(interface)) << detail.toStdString();
}

TEST(AppUpdatesSection, ButtonsAndWhatTheyOpen) {
  SectionUpdates u;
  auto& controller = u.make();
  std::vector<std::optional<QUrl>> opened;
  SettingsAppUpdatesSectionView view(
      controller, [&](const std::optional<QUrl>& url) { opened.push_back(url); });
  // The view is not put on screen here, so the tests ask isHidden(), which reports an explicit
  // hide. isVisible() would be false for every button, whatever the section decided.
  EXPECT_TRUE(view.checkButton().isEnabled());
  EXPECT_TRUE(view.downloadButton().isHidden());
  EXPECT_TRUE(view.notesButton().isHidden());
  EXPECT_TRUE(view.skipButton().isHidden());
  EXPECT_EQ(view.versionField().text(), "1.4.0 (140)");

  u.feed.answer({"1.5.0", QStringLiteral("https://ondara.example.test/get"),
                 QStringLiteral("https://ondara.example.test/notes")});
  view.check();
  // view.check() does not hand back a task to wait for, so events are run until the result has
  // arrived.
  ASSERT_TRUE(core::test::spinUntil([&] { return controller.lastResult().has_value(); }));
  EXPECT_EQ(view.badge().text(), localizedString("updates.badge.available"));
  EXPECT_FALSE(view.downloadButton().isHidden());
  EXPECT_EQ(view.downloadButton().text(), localizedString("updates.action.download"));
  EXPECT_FALSE(view.notesButton().isHidden());
  EXPECT_FALSE(view.skipButton().isHidden());
  view.downloadButton().click();
  view.notesButton().click();
  // Fatal, because the next two lines index the list.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], QUrl("https://ondara.example.test/get"));
  EXPECT_EQ(opened[1], QUrl("https://ondara.example.test/notes"));

  // Skipping stores the offered version and withdraws only the skip button; the update can still
  // be downloaded.
  view.skipButton().click();
  EXPECT_EQ(u.defaults.value(keys::appUpdateSkippedVersion).toString(), "1.5.0");
  EXPECT_TRUE(view.skipButton().isHidden());
  EXPECT_TRUE(view.statusDetail().text().endsWith(localizedString("updates.detail.skipped")));
  EXPECT_FALSE(view.downloadButton().isHidden());

  // A user check that finds the skipped version again offers it again.
  view.check();
  // Waits for the end of the check, not for a result: the first check's result is still there and
  // would satisfy that condition at once.
  ASSERT_TRUE(core::test::spinUntil([&] { return !controller.isChecking(); }));
  EXPECT_FALSE(u.defaults.contains(keys::appUpdateSkippedVersion));
  EXPECT_FALSE(view.skipButton().isHidden());
}

TEST(AppUpdatesSection, ADevelopmentBuildCannotCheck) {
  SectionUpdates u;
  u.info = test::websiteBuildInfo("main-branch", std::nullopt);
  // The opener may be empty because this test clicks nothing.
  SettingsAppUpdatesSectionView view(u.make(), {});
  EXPECT_FALSE(view.checkButton().isEnabled());
  EXPECT_EQ(view.versionField().text(), "main-branch");
}

// The badge's tint is the standard colour of the appearance shown, also after a switch.
TEST(AppUpdatesSection, TheTintFollowsTheAppearance) {
  test::UiFixture fixture;
  SectionUpdates u;
  // A failed check makes the badge red, a colour that differs between the light and dark
  // appearance.
  u.feed.failTransport(QStringLiteral("down"));
  AppUpdateController& controller = u.make();
  u.check();
  ASSERT_TRUE(controller.lastError().has_value());
  SettingsAppUpdatesSectionView view(controller, {});
  // Asks the badge anew at each call. The cast is unchecked and relies on the section's badge
  // being a SettingsBadge.
  const auto tint = [&view] { return static_cast<SettingsBadge&>(view.badge()).color(); };
  const test::StoredAppearance light(AppAppearanceMode::light);
  EXPECT_EQ(tint(), system_colors::red());
  const QColor lightRed = tint();
  // Stored while the view already exists, so the badge has to follow the change without being
  // built again.
  const test::StoredAppearance dark(AppAppearanceMode::dark);
  EXPECT_EQ(tint(), system_colors::red());
  // Without this, the comparison above would also pass if neither the badge nor the standard red
  // had changed.
  EXPECT_NE(tint(), lightRed);
  EXPECT_EQ(appUpdateStatusColor(Tint::secondary), tones::secondaryText(ColorScheme::dark));
}

TEST(AppUpdatesSection, TheSwitchWritesTheSettingEachTime) {
  for (const bool withDriver : {false, true}) {
    SectionUpdates u;
    u.withDriver = withDriver;
    auto& controller = u.make();
    SettingsAppUpdatesSectionView view(controller, {});
    EXPECT_TRUE(view.automaticCheckRow().toggle().isChecked());
    // The switch starts on, so three clicks give off, on, off. Returning to on must store an
    // explicit true, since a missing value would not equal QVariant(true).
    for (const bool on : {false, true, false}) {
      view.automaticCheckRow().toggle().click();
      EXPECT_EQ(u.defaults.value(keys::appUpdateAutomaticallyCheck), QVariant(on));
      EXPECT_EQ(view.automaticCheckRow().toggle().isChecked(), on);
      EXPECT_EQ(controller.automaticallyChecksForUpdates(), on);
      if (withDriver) {
        // The driver's updater has its own automatic flag, which has to stay in step with the
        // setting.
        EXPECT_EQ(u.updater->automatic, on);
      }
    }
  }
}

TEST(AppUpdatesSection, WithADriverDownloadAsksTheFramework) {
  SectionUpdates u;
  u.withDriver = true;
  auto& controller = u.make();
  int opened = 0;
  SettingsAppUpdatesSectionView view(controller, [&](const std::optional<QUrl>&) { ++opened; });
  controller.websiteInstaller()->didFindValidUpdate("2.0");
  EXPECT_FALSE(view.downloadButton().isHidden());
  EXPECT_EQ(view.downloadButton().text(), localizedString("updates.action.update"));
  view.downloadButton().click();
  ASSERT_TRUE(core::test::spinUntil([&] { return u.updater->checks == 1; }));
  // With a driver the click goes to the updater alone: no page is opened and the feed is not
  // asked.
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(u.feed.requests(), 0);
}

}  // namespace
}  // namespace ondara::app
