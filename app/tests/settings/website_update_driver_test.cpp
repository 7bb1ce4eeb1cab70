// The website update driver over a fake updater: which feeds and keys a build may use, the
// states of a check, and the relaunch held until the application has prepared for it.
#include "app/settings/website_update_driver.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include "core/settings/distribution.hpp"
#include "core/support/clock.hpp"
#include "support/event_wait.hpp"
#include "support/update_feed.hpp"

namespace ondara::app {
namespace {

using Driver = WebsiteUpdateDriver;

using test::FakeUpdater;

// 32 bytes, 31 bytes and 33 bytes.
const QString kKey32 = QString::fromLatin1(QByteArray(32, 'k').toBase64());
// All three keys encode to 44 characters: 31 bytes end in two padding signs, 32 in one, 33 in
// none. A check on the text's length alone would take them for equal, so only the padding tells a
// key of the right size from its neighbours.
const QString kKey31 = QString::fromLatin1(QByteArray(31, 'k').toBase64());
const QString kKey33 = QString::fromLatin1(QByteArray(33, 'k').toBase64());

// Builds the bundle information of a build that differs from an acceptable one only in what the
// caller passes. The defaults are a 32-byte key and the product's identifier, so a case that
// changes one argument fails or passes for that one reason.
QVariantMap websiteInfo(const QString& feed, const QString& key = kKey32,
                        const QString& identifier = QStringLiteral("app.ondara.Ondara")) {
  QVariantMap info;
  info.insert(QStringLiteral("SUFeedURL"), feed);
  info.insert(QStringLiteral("SUPublicEDKey"), key);
  info.insert(QString::fromLatin1(core::InfoKeys::bundleIdentifier), identifier);
  return info;
}

TEST(WebsiteUpdateDriver, Base64LengthSubtractsPadding) {
  EXPECT_EQ(base64DecodedLength(QByteArray(32, 'k').toBase64()), 32);
  EXPECT_EQ(base64DecodedLength(QByteArray(31, 'k').toBase64()), 31);
  EXPECT_EQ(base64DecodedLength(QByteArray(33, 'k').toBase64()), 33);
  // Three characters are no whole Base64 group of four. The next case has a whole group but a
  // character outside the alphabet, so both the length and the characters have to be checked.
  EXPECT_EQ(base64DecodedLength("abc"), std::nullopt);
  EXPECT_EQ(base64DecodedLength("ab!d"), std::nullopt);
  EXPECT_EQ(base64DecodedLength(""), std::nullopt);
  const QByteArray key = QByteArray(32, 'k').toBase64();
  // Two spaces on each side make 48 characters, still a multiple of four, so the length cannot
  // reject this text; the spaces themselves must.
  EXPECT_EQ(base64DecodedLength("  " + key + "  "), std::nullopt);
  // The line break takes the place of the character at index 40, which keeps the length at 44. A
  // decoder that skips such characters would let it through.
  EXPECT_EQ(base64DecodedLength(key.left(40) + "\n" + key.mid(41)), std::nullopt);
  // Padding counts only at the end; here the sign stands second in its group.
  EXPECT_EQ(base64DecodedLength("a=bc"), std::nullopt);
}

TEST(WebsiteUpdateDriver, FeedsAndKeysABuildMayUse) {
  const QString product = QString::fromLatin1(kProductUpdateFeedURL);
  const QString dev = QStringLiteral("local.ondara.dev");
  // Feed, key and identifier are all acceptable here, so the distribution channel alone turns this
  // build away.
  QVariantMap store = websiteInfo(product);
  store.insert(QString::fromLatin1(core::InfoKeys::distributionChannel), QStringLiteral("mas"));
  QVariantMap noFeed = websiteInfo(product);
  noFeed.remove(QStringLiteral("SUFeedURL"));
  QVariantMap numberFeed = websiteInfo(product);
  numberFeed.insert(QStringLiteral("SUFeedURL"), 42);
  const struct {
    const char* name;
    QVariantMap info;
    bool accepted;
  } cases[] = {
      {"the product's feed", websiteInfo(product), true},
      {"an app-store build", store, false},
      {"no feed", noFeed, false},
      {"a feed that is no text", numberFeed, false},
      {"HTTPS in capitals", websiteInfo(QString(product).replace("https", "HTTPS")), false},
      {"another scheme", websiteInfo(QString(product).replace("https", "ftp")), false},
      {"a 31-byte key", websiteInfo(product, kKey31), false},
      {"a 33-byte key", websiteInfo(product, kKey33), false},
      {"a key that is no Base64", websiteInfo(product, "not base64!"), false},
      {"a trailing slash", websiteInfo(product + "/"), false},
      {"another https feed", websiteInfo("https://example.com/appcast.xml"), false},
      {"development http on 127.0.0.1", websiteInfo("http://127.0.0.1:8123/feed.xml", kKey32, dev),
       true},
      {"development http on another port", websiteInfo("http://127.0.0.1/x", kKey32, dev), true},
      {"development https on 127.0.0.1",
       websiteInfo("https://127.0.0.1:8123/feed.xml", kKey32, dev), false},
      {"development HTTP in capitals on 127.0.0.1",
       websiteInfo("HTTP://127.0.0.1:8123/feed.xml", kKey32, dev), false},
      {"development http on a host name",
       websiteInfo("http://localhost:8123/feed.xml", kKey32, dev), false},
      {"http on 127.0.0.1 for a product build", websiteInfo("http://127.0.0.1:8123/feed.xml"),
       false},
  };
  QTemporaryDir folder;
  core::UserDefaults defaults(folder.filePath("settings.json"));
  for (const auto& c : cases) {
    // The same table runs through the bare feed check and through the whole configuration, so the
    // two cannot come to disagree about a build.
    EXPECT_EQ(acceptedUpdateFeed(c.info).has_value(), c.accepted) << c.name;
    FakeUpdater* updater = nullptr;
    // The driver takes the fake over as its updater; the raw pointer kept aside lets the test look
    // at it afterwards. It is read only when a driver came back, since a refused build leaves it
    // null.
    auto driver = Driver::configureUpdater(c.info, defaults, [&](Driver&) {
      auto fake = std::make_unique<FakeUpdater>();
      updater = fake.get();
      return fake;
    });
    EXPECT_EQ(driver != nullptr, c.accepted) << c.name;
    if (driver) {
      EXPECT_EQ(updater->starts, 1) << c.name;
    }
  }
  // This platform has no updater: no driver.
  EXPECT_EQ(Driver::configureUpdater(websiteInfo(product), defaults, {}), nullptr);
}

// A configured driver with its fake updater and a count of its change calls. Members are destroyed
// in reverse order, so the driver goes before the defaults it was given and before the folder that
// holds their file.
struct DriverFixture {
  QTemporaryDir folder;
  core::UserDefaults defaults{folder.filePath("settings.json")};
  FakeUpdater* updater = nullptr;
  std::unique_ptr<Driver> driver;
  int changes = 0;

  DriverFixture() {
    driver = Driver::configureUpdater(websiteInfo(QString::fromLatin1(kProductUpdateFeedURL)),
                                      defaults, [this](Driver&) {
                                        auto fake = std::make_unique<FakeUpdater>();
                                        updater = fake.get();
                                        return fake;
                                      });
    // Attached after the configuration, so the count starts at zero whatever the configuration
    // itself announced. The line also relies on a driver having been made: the product's feed with
    // the default key is an accepted pair.
    driver->onChange = [this] { ++changes; };
  }
};

// Walks one driver through its states in sequence; each step starts from the state the previous
// one left, so the order of the blocks matters.
TEST(WebsiteUpdateDriver, CheckStates) {
  DriverFixture f;
  f.driver->checkForUpdates();
  EXPECT_EQ(f.driver->state(), Driver::State(Driver::Checking{}));
  EXPECT_EQ(f.changes, 1);
  EXPECT_EQ(f.updater->checks, 1);
  // Checking again asks again without another change.
  f.driver->checkForUpdates();
  EXPECT_EQ(f.changes, 1);
  EXPECT_EQ(f.updater->checks, 2);

  f.driver->didFindValidUpdate("2.1");
  EXPECT_EQ(f.driver->state(), Driver::State(Driver::Available{"2.1"}));
  // Asking again while a version is on offer reaches the updater but does not fall back to the
  // checking state, so the offer stays visible.
  f.driver->checkForUpdates();
  EXPECT_EQ(f.driver->state(), Driver::State(Driver::Available{"2.1"}));
  EXPECT_EQ(f.updater->checks, 3);

  // Another error keeps the offered version.
  f.driver->didAbortWithError(7, "The feed could not be read.");
  EXPECT_EQ(f.driver->state(), Driver::State(Driver::Failed{"The feed could not be read."}));
  EXPECT_EQ(f.driver->availableVersion(), "2.1");
  // A choice other than the skip leaves the offer alone. The skip below clears both the version
  // and the failure, bringing the driver back to idle.
  f.driver->userDidMakeChoice(1);
  EXPECT_EQ(f.driver->availableVersion(), "2.1");
  f.driver->userDidMakeChoice(Driver::kSkipChoice);
  EXPECT_EQ(f.driver->state(), Driver::State(Driver::Idle{}));
  EXPECT_EQ(f.driver->availableVersion(), std::nullopt);

  f.driver->didFindValidUpdate("2.2");
  // This one error code means that the check succeeded without finding anything: it ends as up to
  // date, not as failed, and drops version 2.2.
  f.driver->didAbortWithError(Driver::kNoUpdateErrorCode, "No update");
  EXPECT_EQ(f.driver->state(), Driver::State(Driver::UpToDate{}));
  EXPECT_EQ(f.driver->availableVersion(), std::nullopt);

  f.driver->willHandleShowingUpdate("2.3");
  ASSERT_TRUE(core::test::spinUntil([&] { return f.driver->availableVersion() == QString("2.3"); },
                                    std::chrono::minutes(1)));
  EXPECT_EQ(f.driver->state(), Driver::State(Driver::Available{"2.3"}));
}

TEST(WebsiteUpdateDriver, TheAutomaticCheckSettingDefaultsToOn) {
  DriverFixture f;
  EXPECT_TRUE(f.driver->automaticallyChecksForUpdates());
  // Text is no boolean, so a stored "no" counts as unset and the default stays on.
  f.defaults.setValue(core::OndaraSettingKeys::appUpdateAutomaticallyCheck, "no");
  EXPECT_TRUE(f.driver->automaticallyChecksForUpdates());
  // The setter has two effects: the value the driver reads back, and the updater's own switch,
  // which would otherwise go on checking.
  f.driver->setAutomaticallyChecksForUpdates(false);
  EXPECT_FALSE(f.driver->automaticallyChecksForUpdates());
  EXPECT_EQ(f.updater->automatic, false);
}

TEST(WebsiteUpdateDriver, TheRelaunchWaitsForThePreparation) {
  DriverFixture f;
  int preparations = 0;
  bool answer = false;
  // The preparation completes on a later event-loop turn, as the application's does.
  core::ManualClock clock;
  // The coroutine reads its captures through the closure, so the closure and the captured locals
  // must live until it finishes. The answer is read at the end of each run, which lets the test
  // change it between two preparations.
  f.driver->prepareForRelaunch = [&]() -> QCoro::Task<bool> {
    ++preparations;
    co_await clock.sleep(std::chrono::milliseconds(1));
    co_return answer;
  };
  int firstRelaunches = 0;
  int secondRelaunches = 0;
  EXPECT_TRUE(f.driver->shouldPostponeRelaunch([&] { ++firstRelaunches; }));
  // The second postponement arrives while the first is being prepared. It joins that preparation
  // and puts its own relaunch in place of the first one's.
  EXPECT_TRUE(f.driver->shouldPostponeRelaunch([&] { ++secondRelaunches; }));
  ASSERT_TRUE(core::test::spinUntil([&] { return !f.driver->isPreparingInstall(); },
                                    std::chrono::minutes(1)));
  // Two postponements, one preparation; it answered false, so the install stays pending.
  EXPECT_EQ(preparations, 1);
  EXPECT_TRUE(f.driver->hasPendingInstall());
  EXPECT_EQ(firstRelaunches + secondRelaunches, 0);

  // The next check prepares again instead of checking.
  answer = true;
  f.driver->checkForUpdates();
  EXPECT_EQ(f.updater->checks, 0);
  ASSERT_TRUE(core::test::spinUntil([&] { return !f.driver->isPreparingInstall(); },
                                    std::chrono::minutes(1)));
  EXPECT_EQ(preparations, 2);
  EXPECT_EQ(firstRelaunches, 0);
  // Only the relaunch handed over last is called, and once. The first was replaced, and calling it
  // too would relaunch twice.
  EXPECT_EQ(secondRelaunches, 1);
  EXPECT_FALSE(f.driver->hasPendingInstall());
}

TEST(WebsiteUpdateDriver, APreparationThatNeedsNoWaitStartsAfterThePostponementIsAnswered) {
  DriverFixture f;
  int preparations = 0;
  f.driver->prepareForRelaunch = [&]() -> QCoro::Task<bool> {
    ++preparations;
    co_return true;
  };
  int relaunches = 0;
  EXPECT_TRUE(f.driver->shouldPostponeRelaunch([&] { ++relaunches; }));
  // Nothing has run yet: the framework relaunches only after it has been told to wait.
  EXPECT_EQ(preparations, 0);
  EXPECT_EQ(relaunches, 0);
  // Both flags are up as soon as the postponement is answered, although the preparation has not
  // started. Code that asks in between already sees an install under way.
  EXPECT_TRUE(f.driver->isPreparingInstall());
  EXPECT_TRUE(f.driver->hasPendingInstall());
  ASSERT_TRUE(core::test::spinUntil([&] { return relaunches == 1; }, std::chrono::minutes(1)));
  EXPECT_EQ(preparations, 1);
  EXPECT_FALSE(f.driver->isPreparingInstall());
  EXPECT_FALSE(f.driver->hasPendingInstall());
}

TEST(WebsiteUpdateDriver, APreparationQueuedForAGoneDriverDoesNothing) {
  auto f = std::make_unique<DriverFixture>();
  // The counters live outside the fixture, so a preparation that ran after the driver's end would
  // still be counted.
  int preparations = 0;
  f->driver->prepareForRelaunch = [&]() -> QCoro::Task<bool> {
    ++preparations;
    co_return true;
  };
  int relaunches = 0;
  f->driver->shouldPostponeRelaunch([&] { ++relaunches; });
  // Destroys the driver after the preparation was queued and before the event loop has had a turn
  // to start it.
  f.reset();
  // Nothing may happen; a fixed wait gives a queued preparation its turns.
  QTest::qWait(50);
  EXPECT_EQ(preparations, 0);
  EXPECT_EQ(relaunches, 0);
}

}  // namespace
}  // namespace ondara::app
