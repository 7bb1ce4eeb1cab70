#pragma once
// How this build is distributed and who it is: the information map (built in, overlaid by the
// install's information file), the distribution channel, the bundle identifiers and the
// preferences shared with the login helper.

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/settings/user_defaults.hpp"

namespace ondara::core {

// Keys of the information map. "version" and "build" hold what a bundle's short version string
// and version hold; the map is built in and overlaid by the install's Info.json.
namespace InfoKeys {
inline constexpr char version[] = "version";
inline constexpr char build[] = "build";
inline constexpr char bundleIdentifier[] = "CFBundleIdentifier";
inline constexpr char distributionChannel[] = "OndaraDistributionChannel";
inline constexpr char sharedPreferencesSuite[] = "OndaraSharedPreferencesSuite";
inline constexpr char mainAppBundleIdentifier[] = "OndaraMainAppBundleIdentifier";
inline constexpr char loginHelperBundleIdentifier[] = "OndaraLoginHelperBundleIdentifier";
inline constexpr char releaseFeedURL[] = "OndaraReleaseFeedURL";
inline constexpr char downloadsPageURL[] = "OndaraDownloadsPageURL";
inline constexpr char updateChannel[] = "OndaraUpdateChannel";
}  // namespace InfoKeys

// The build's values (the build configuration's non-empty entries) overlaid by the entries of
// <prefix>/share/ondara/Info.json when that file exists and holds an object.
QVariantMap bundleInfo();
// The install prefix: the folder above the running executable's folder.
QString installPrefix();

// The running program: its information map and whether it runs from an install (the install's
// information file exists) rather than from a build tree.
struct AppBundle {
  QVariantMap info;
  bool isPackagedApp = false;

  static AppBundle main();
  // The tree under `prefix` (the program running from <prefix>/bin).
  static AppBundle at(const QString& prefix);
  // The information map's bundle identifier; absent when missing or not a text.
  std::optional<QString> identifier() const;
};

enum class AppDistributionChannel { website, macAppStore };

// "website" or "mas".
QString rawValue(AppDistributionChannel channel);
// Exactly "website" or "mas" (case-sensitive); absent otherwise.
std::optional<AppDistributionChannel> distributionChannelFromRawValue(const QString& raw);
bool allowsWebsiteUpdates(AppDistributionChannel channel);
bool allowsCodeInstallation(AppDistributionChannel channel);
// macAppStore when the entry "OndaraDistributionChannel" is the text "mas", else website.
AppDistributionChannel currentDistributionChannel(const QVariantMap& info = bundleInfo());

namespace AppBundleIdentity {
// "OndaraMainAppBundleIdentifier" when a non-empty text (unchanged), else "local.ondara.dev".
QString mainApp(const QVariantMap& info);
// "OndaraLoginHelperBundleIdentifier" when a non-empty text (unchanged), else
// "local.ondara.dev.loginhelper".
QString loginHelper(const QVariantMap& info);
}  // namespace AppBundleIdentity

namespace LoginHelperPreferences {

using ContainerPredicate = std::function<bool(const QString& group)>;

// "OndaraSharedPreferencesSuite" when it is two or more dot-separated labels of ASCII letters,
// digits and hyphens; absent otherwise.
std::optional<QString> configuredSuite(const QVariantMap& info);
// True for website builds; an app-store build needs its configured suite among the authorised
// groups and that group's container.
bool isAvailable(AppDistributionChannel channel, const QVariantMap& info,
                 const QStringList& authorizedGroups, const ContainerPredicate& containerAvailable);
// The rule for the running program. Linux has no application groups, so only website builds
// have the shared preferences.
bool isAvailable();
// Copies every registered key's value (stored or registered) of `from` into `to`, removing the
// keys `from` has no value for. No other key is touched.
void mirrorRegisteredSettings(const UserDefaults& from, UserDefaults& to);
// In the application of an app-store build with shared preferences: mirrors the registered
// settings into the shared suite and, once per process, keeps it in sync after every change.
void startMainAppSynchronization();
// In the login helper: loads the user's registered settings into the helper's standard
// defaults; false when there are none to load.
bool loadForLoginHelper();
// Called first by the login helper: from then on this process's information map carries
// "OndaraMainAppBundleIdentifier" (the application's identifier), so it never mirrors its own
// defaults into the shared preferences.
void identifyAsLoginHelper();

// The inputs of the two operations above, so they can run against given files.
struct SharedPreferencesContext {
  QVariantMap info;
  QStringList authorizedGroups;
  ContainerPredicate containerAvailable;
  // The defaults the settings come from (application) or go to (login helper).
  UserDefaults* standard = nullptr;
  // Opens the shared suite of the given name; null when it cannot be opened.
  std::function<std::shared_ptr<UserDefaults>(const QString& suite)> openSuite;
  // The application's own settings file, which a website login helper reads.
  QString applicationSettingsPath;
};

// The one change observer of a process, installed by the first start that reaches it.
class MainAppSynchronization {
 public:
  void start(const SharedPreferencesContext& context);
  bool isObserving() const;

 private:
  mutable std::mutex mutex_;
  bool observing_ = false;
};

bool loadForLoginHelper(const SharedPreferencesContext& context);

}  // namespace LoginHelperPreferences

}  // namespace ondara::core
