// A process that identifies as the login helper carries the application's identifier in its
// information map, so the application's preference mirroring never starts in it.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/settings/distribution.hpp"

namespace ondara::core {
namespace {

TEST(LoginHelperIdentity, InformationMapCarriesTheApplicationIdentifier) {
  const QString key = QString::fromLatin1(InfoKeys::mainAppBundleIdentifier);
  EXPECT_FALSE(bundleInfo().contains(key));
  LoginHelperPreferences::identifyAsLoginHelper();
  const QVariantMap info = bundleInfo();
  EXPECT_EQ(info.value(key).toString(), AppBundleIdentity::mainApp(info));

  // Even a store build with a shared suite does not mirror from the helper.
  QTemporaryDir dir;
  UserDefaults standard(dir.filePath("helper.json"));
  standard.setValue(QString::fromLatin1(OndaraSettingKeys::appTheme), QString("forest"));
  int opened = 0;
  LoginHelperPreferences::SharedPreferencesContext context;
  context.info = info;
  context.info.insert(QString::fromLatin1(InfoKeys::distributionChannel), QString("mas"));
  context.info.insert(QString::fromLatin1(InfoKeys::sharedPreferencesSuite),
                      QString("group.ondara.shared"));
  context.authorizedGroups = {QString("group.ondara.shared")};
  context.containerAvailable = [](const QString&) { return true; };
  context.standard = &standard;
  context.openSuite = [&](const QString& suite) {
    ++opened;
    return std::make_shared<UserDefaults>(dir.filePath(suite + ".json"));
  };
  LoginHelperPreferences::MainAppSynchronization synchronization;
  synchronization.start(context);
  EXPECT_FALSE(synchronization.isObserving());
  EXPECT_EQ(opened, 0);
}

}  // namespace
}  // namespace ondara::core
