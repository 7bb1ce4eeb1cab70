/*
 * Checks how a map of build information decides the distribution channel, the bundle identifiers
 * and whether the application and its login helper can share preferences. The first tests pass
 * hand-built maps to the lookup functions and compare the answers with tables. The fixture tests
 * put channel, suite name, groups and container check into one context, then run mirroring and
 * loading on stores kept in a temporary directory. Values flow from the application's store into
 * the suite or its own file, and from there into the helper's store.
 */
#include "core/settings/distribution.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/settings/settings.hpp"

namespace ondara::core {
namespace {

namespace keys = OndaraSettingKeys;

// An invalid QVariant gives an empty map, so a table row can express "key missing". An empty
// QString is still a valid QVariant and is inserted, which keeps "missing" and "empty" apart.
QVariantMap infoWith(const char* key, const QVariant& value) {
  QVariantMap info;
  if (value.isValid()) info.insert(key, value);
  return info;
}

// Matching is case-sensitive and does not trim, so "MAS" and "mas " both give the website channel.
// A number or a missing key gives website too.
TEST(DistributionTest, OnlyTheExactTextMasMeansTheAppStore) {
  const struct {
    QVariant value;
    AppDistributionChannel channel;
  } cases[] = {{QString("mas"), AppDistributionChannel::macAppStore},
               {QString("MAS"), AppDistributionChannel::website},
               {QString("Mas"), AppDistributionChannel::website},
               {QString("website"), AppDistributionChannel::website},
               {QString("mas "), AppDistributionChannel::website},
               {1, AppDistributionChannel::website},
               {QVariant(), AppDistributionChannel::website}};
  for (const auto& c : cases) {
    EXPECT_EQ(currentDistributionChannel(infoWith(InfoKeys::distributionChannel, c.value)),
              c.channel)
        << c.value.toString().toStdString();
  }
  // The raw parser has no fallback: "Website" gives nullopt here, while currentDistributionChannel
  // turns the same kind of mismatch into website.
  EXPECT_EQ(distributionChannelFromRawValue("mas"), AppDistributionChannel::macAppStore);
  EXPECT_EQ(distributionChannelFromRawValue("website"), AppDistributionChannel::website);
  EXPECT_EQ(distributionChannelFromRawValue("Website"), std::nullopt);
  EXPECT_EQ(rawValue(AppDistributionChannel::macAppStore), "mas");
  EXPECT_TRUE(allowsCodeInstallation(AppDistributionChannel::website));
  EXPECT_FALSE(allowsWebsiteUpdates(AppDistributionChannel::macAppStore));
}

// A value that is not text, such as 7, counts as missing and gives the built-in identifier.
// Non-empty text is returned untouched, so " a.b " keeps its spaces.
TEST(DistributionTest, IdentifiersFallBackOnlyWhenMissingOrEmpty) {
  EXPECT_EQ(
      AppBundleIdentity::loginHelper(infoWith(InfoKeys::loginHelperBundleIdentifier, QString())),
      "local.ondara.dev.loginhelper");
  EXPECT_EQ(AppBundleIdentity::loginHelper(
                infoWith(InfoKeys::loginHelperBundleIdentifier, QString(" a.b "))),
            " a.b ");
  EXPECT_EQ(AppBundleIdentity::mainApp(infoWith(InfoKeys::mainAppBundleIdentifier, 7)),
            "local.ondara.dev");
  EXPECT_EQ(AppBundleIdentity::mainApp({}), "local.ondara.dev");
}

TEST(DistributionTest, TheBuildCarriesItsIdentityInItsInformationMap) {
  const QVariantMap info = bundleInfo();
  EXPECT_EQ(info.value(InfoKeys::bundleIdentifier).toString(), "local.ondara.dev");
  EXPECT_EQ(info.value(InfoKeys::version).toString(), ONDARA_APP_VERSION);
  EXPECT_EQ(currentDistributionChannel(info), AppDistributionChannel::website);
  EXPECT_FALSE(AppBundle::main().isPackagedApp);
}

// A name needs at least two non-empty labels joined by dots, so "ab", "a..b" and "a.b." fail.
// Hyphens may stand at either end of a label, but spaces and underscores are refused. The "a.b\n"
// row guards the end of the match: a regular expression ending in a plain $ would accept a
// trailing newline.
TEST(DistributionTest, SuiteNamesMustBeDottedLabels) {
  const struct {
    QVariant name;
    bool accepted;
  } cases[] = {{QString("group.local.ondara"), true},
               {QString("a-b.c-"), true},
               {QString("-a.b"), true},
               {QString("ab"), false},
               {QString(".a.b"), false},
               {QString("a.b."), false},
               {QString("a..b"), false},
               {QString("a b.c"), false},
               {QString("a_b.c"), false},
               {QString("a.b\n"), false},
               {QString(""), false},
               {42, false}};
  for (const auto& c : cases) {
    const auto suite =
        LoginHelperPreferences::configuredSuite(infoWith(InfoKeys::sharedPreferencesSuite, c.name));
    EXPECT_EQ(suite.has_value(), c.accepted) << c.name.toString().toStdString();
  }
}

// The website channel is available with no suite, group or container. The store rows each drop one
// of the three requirements from the row that passes, so a failure points at the check that was
// lost.
TEST(DistributionTest, AppStoreSharedPreferencesNeedTheGroupAndItsContainer) {
  const QVariantMap info = infoWith(InfoKeys::sharedPreferencesSuite, QString("group.ondara"));
  const auto yes = [](const QString&) { return true; };
  const auto no = [](const QString&) { return false; };
  const struct {
    const char* name;
    AppDistributionChannel channel;
    QVariantMap info;
    QStringList groups;
    LoginHelperPreferences::ContainerPredicate container;
    bool available;
  } cases[] = {
      {"website without suite", AppDistributionChannel::website, {}, {}, no, true},
      {"store, all present",
       AppDistributionChannel::macAppStore,
       info,
       {"group.ondara"},
       yes,
       true},
      {"store, no suite", AppDistributionChannel::macAppStore, {}, {"group.ondara"}, yes, false},
      {"store, group missing",
       AppDistributionChannel::macAppStore,
       info,
       {"group.other"},
       yes,
       false},
      {"store, no container",
       AppDistributionChannel::macAppStore,
       info,
       {"group.ondara"},
       no,
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoginHelperPreferences::isAvailable(c.channel, c.info, c.groups, c.container),
              c.available)
        << c.name;
  }
  EXPECT_TRUE(LoginHelperPreferences::isAvailable());
}

// dir_ is declared first because the stores build their paths from it, and it is destroyed last,
// after the stores that use those paths. A context from storeContext points into the fixture and
// must not outlive it.
class SharedPreferencesTest : public ::testing::Test {
 protected:
  LoginHelperPreferences::SharedPreferencesContext storeContext() {
    LoginHelperPreferences::SharedPreferencesContext context;
    context.info = {{InfoKeys::distributionChannel, QString("mas")},
                    {InfoKeys::sharedPreferencesSuite, QString("group.ondara")}};
    context.authorizedGroups = {"group.ondara"};
    context.containerAvailable = [](const QString&) { return true; };
    context.standard = &app_;
    // Hands out the fixture's own suite, so a test can inspect what was written, and counts the
    // calls so that a test can prove the suite was never opened.
    context.openSuite = [this](const QString& name) {
      ++suitesOpened_;
      EXPECT_EQ(name, "group.ondara");
      return suite_;
    };
    context.applicationSettingsPath = app_.filePath();
    return context;
  }

  QTemporaryDir dir_;
  UserDefaults app_{dir_.filePath("app.json")};
  std::shared_ptr<UserDefaults> suite_ =
      std::make_shared<UserDefaults>(dir_.filePath("suite.json"));
  int suitesOpened_ = 0;
};

TEST_F(SharedPreferencesTest, MirrorCopiesOnlyRegisteredKeysAndRemovesWhatTheSourceLacks) {
  app_.setValue(keys::appTheme, QString("ocean"));
  app_.setValue("foreign.key", 1);
  suite_->setValue(keys::defaultSidecarPort, 20000);
  suite_->setValue("suite.own", true);

  // No defaults are registered on app_ yet, so it has no port value at all and the suite's 20000
  // is removed rather than kept.
  LoginHelperPreferences::mirrorRegisteredSettings(app_, *suite_);
  EXPECT_EQ(suite_->value(keys::appTheme).toString(), "ocean");
  EXPECT_FALSE(suite_->contains(keys::defaultSidecarPort));
  EXPECT_FALSE(suite_->contains("foreign.key"));
  EXPECT_TRUE(suite_->value("suite.own").toBool());

  app_.registerDefaults(OndaraSettings::defaults());
  LoginHelperPreferences::mirrorRegisteredSettings(app_, *suite_);
  // With defaults registered, the source answers for all 49 table keys, and defaults are written
  // out as stored values. Together with the untouched "suite.own" that makes 50.
  EXPECT_EQ(suite_->persistentDomain().size(), 50);
  EXPECT_EQ(suite_->value(keys::defaultSidecarPort), 19280);
}

TEST_F(SharedPreferencesTest, SynchronizationMirrorsEveryCallAndObservesOnce) {
  LoginHelperPreferences::MainAppSynchronization synchronization;
  const LoginHelperPreferences::SharedPreferencesContext context = storeContext();
  for (int call = 0; call < 3; ++call) synchronization.start(context);
  EXPECT_EQ(suitesOpened_, 3);
  EXPECT_TRUE(synchronization.isObserving());

  // One observer: one change mirrors the table once.
  QSignalSpy writes(suite_.get(), &UserDefaults::changed);
  // The spy is created after the three starts, so their copying is not counted. app_ holds just
  // this one key, so the other signals come from table keys it has no value for. A second observer
  // would double the count.
  app_.setValue(keys::appLanguage, QString("german"));
  EXPECT_EQ(writes.size(), OndaraSettings::defaults().size());
  EXPECT_EQ(suite_->value(keys::appLanguage).toString(), "german");
  app_.remove(keys::appLanguage);
  EXPECT_FALSE(suite_->contains(keys::appLanguage));
  app_.setValue("outside.table", 3);
  EXPECT_FALSE(suite_->contains("outside.table"));
}

// Each context breaks one condition of a working one: the application's identifier marks the
// process as the helper, a missing channel means website, and an empty group list denies the
// suite. The zero count shows that the conditions are tested before the suite is opened.
TEST_F(SharedPreferencesTest, SynchronizationDoesNothingInTheHelperOrWithoutASharedSuite) {
  LoginHelperPreferences::SharedPreferencesContext helper = storeContext();
  helper.info.insert(InfoKeys::mainAppBundleIdentifier, QString("local.ondara.dev"));
  LoginHelperPreferences::SharedPreferencesContext website = storeContext();
  website.info.remove(InfoKeys::distributionChannel);
  LoginHelperPreferences::SharedPreferencesContext ungrouped = storeContext();
  ungrouped.authorizedGroups.clear();
  for (const LoginHelperPreferences::SharedPreferencesContext* context :
       {&helper, &website, &ungrouped}) {
    LoginHelperPreferences::MainAppSynchronization synchronization;
    synchronization.start(*context);
    EXPECT_FALSE(synchronization.isObserving());
  }
  EXPECT_EQ(suitesOpened_, 0);
}

TEST_F(SharedPreferencesTest, WebsiteHelperLoadsRegisteredKeysOfTheApplicationFile) {
  UserDefaults helper(dir_.filePath("helper.json"));
  helper.registerDefaults(OndaraSettings::defaults());
  LoginHelperPreferences::SharedPreferencesContext context;
  context.standard = &helper;
  context.applicationSettingsPath = dir_.filePath("missing.json");
  EXPECT_FALSE(LoginHelperPreferences::loadForLoginHelper(context));

  app_.setValue(keys::launchSidecarAtLogin, true);
  app_.setValue(keys::defaultSidecarPort, 20001);
  app_.setValue("foreign.key", QString("x"));
  // The helper reads the application's settings by path, not through app_, so the values must be
  // on disk before the load.
  app_.sync();
  context.applicationSettingsPath = app_.filePath();
  EXPECT_TRUE(LoginHelperPreferences::loadForLoginHelper(context));
  EXPECT_TRUE(helper.value(keys::launchSidecarAtLogin).toBool());
  EXPECT_EQ(OndaraSettings::defaultPort(helper), 20001);
  EXPECT_FALSE(helper.contains("foreign.key"));
  // The application never stored a theme, so the helper answers from its own registered default.
  EXPECT_EQ(helper.value(keys::appTheme).toString(), "coral");

  // A setting reset in the application no longer holds the helper to an earlier load's value.
  app_.remove(keys::launchSidecarAtLogin);
  app_.sync();
  EXPECT_TRUE(LoginHelperPreferences::loadForLoginHelper(context));
  // The load removes the stored copy, and the false read next comes from the registered default.
  // The port is still in the application's file, so it survives the second load.
  EXPECT_FALSE(helper.contains(keys::launchSidecarAtLogin));
  EXPECT_FALSE(helper.value(keys::launchSidecarAtLogin).toBool());
  EXPECT_EQ(OndaraSettings::defaultPort(helper), 20001);
}

TEST_F(SharedPreferencesTest, StoreHelperLoadsFromTheSuiteOnlyWhenAvailable) {
  UserDefaults helper(dir_.filePath("helper.json"));
  suite_->setValue(keys::appTheme, QString("forest"));
  LoginHelperPreferences::SharedPreferencesContext context = storeContext();
  context.standard = &helper;
  context.containerAvailable = [](const QString&) { return false; };
  EXPECT_FALSE(LoginHelperPreferences::loadForLoginHelper(context));
  EXPECT_FALSE(helper.contains(keys::appTheme));

  context = storeContext();
  // storeContext points standard at app_, so it must be redirected again after the context is
  // rebuilt, or the load would target the application's store instead of the helper's.
  context.standard = &helper;
  EXPECT_TRUE(LoginHelperPreferences::loadForLoginHelper(context));
  EXPECT_EQ(helper.value(keys::appTheme).toString(), "forest");
}

}  // namespace
}  // namespace ondara::core
