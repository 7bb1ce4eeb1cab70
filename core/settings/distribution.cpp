/*
 * Builds the information map that identifies the running build, and derives from it the
 * distribution channel, the bundle identifiers and the route by which settings reach the login
 * helper. Compiled-in values come first, the install's Info.json overrides them, and a process
 * flagged as the helper gains a marker entry. Settings move through mirrorRegisteredSettings: the
 * application pushes them into the shared suite, while the helper pulls them from that suite or,
 * in a website build, from the application's file. The helper flag is process-wide and has to be
 * set before the maps that depend on it are built.
 */
#include "core/settings/distribution.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <atomic>

#include "core/build_info.hpp"
#include "core/platform/app_folders.hpp"

namespace ondara::core {
namespace {

using LoginHelperPreferences::SharedPreferencesContext;

QString infoFilePath(const QString& prefix) { return prefix + "/share/ondara/Info.json"; }

QVariantMap builtInInfo() {
  namespace b = build_info;
  QVariantMap info;
  for (const auto& [key, value] :
       {std::pair{InfoKeys::version, b::appVersion}, std::pair{InfoKeys::build, b::appBuild},
        std::pair{InfoKeys::bundleIdentifier, b::bundleIdentifier},
        std::pair{InfoKeys::loginHelperBundleIdentifier, b::loginHelperBundleIdentifier},
        std::pair{InfoKeys::distributionChannel, b::distributionChannel},
        std::pair{InfoKeys::sharedPreferencesSuite, b::sharedPreferencesSuite},
        std::pair{InfoKeys::releaseFeedURL, b::releaseFeedURL},
        std::pair{InfoKeys::downloadsPageURL, b::downloadsPageURL},
        std::pair{InfoKeys::updateChannel, b::updateChannel}}) {
    // An empty build value is left out rather than stored as empty text, so a lookup sees it as
    // missing and contains() answers false.
    if (value[0] != '\0') info.insert(QString::fromLatin1(key), QString::fromUtf8(value));
  }
  return info;
}

// A value of another type, such as a number from Info.json, counts as missing and is not converted
// to text.
std::optional<QString> nonEmptyText(const QVariantMap& info, const char* key) {
  const QVariant value = info.value(QString::fromLatin1(key));
  if (value.typeId() != QMetaType::QString || value.toString().isEmpty()) return std::nullopt;
  return value.toString();
}

// Linux has neither code-signing entitlements nor application-group containers.
QStringList runningAuthorizedGroups() { return {}; }
bool groupContainerExists(const QString&) { return false; }

SharedPreferencesContext runningContext() {
  SharedPreferencesContext context;
  context.info = bundleInfo();
  context.authorizedGroups = runningAuthorizedGroups();
  context.containerAvailable = groupContainerExists;
  context.standard = &UserDefaults::standard();
  // The suite is a JSON file named after the suite; configuredSuite lets no slash through, so the
  // name stays a single path component.
  context.openSuite = [](const QString& suite) {
    return std::make_shared<UserDefaults>(configFolder() + "/suites/" + suite + ".json");
  };
  context.applicationSettingsPath = UserDefaults::applicationSettingsPath();
  return context;
}

bool isAvailableIn(const SharedPreferencesContext& context) {
  return LoginHelperPreferences::isAvailable(currentDistributionChannel(context.info), context.info,
                                             context.authorizedGroups, context.containerAvailable);
}

// The shared suite of an app-store build, when it is available and opens.
std::shared_ptr<UserDefaults> openSharedSuite(const SharedPreferencesContext& context) {
  // The channel has to be tested here as well, because isAvailable answers true for website
  // builds, which have no suite to open.
  if (currentDistributionChannel(context.info) != AppDistributionChannel::macAppStore ||
      !isAvailableIn(context)) {
    return nullptr;
  }
  const std::optional<QString> suite = LoginHelperPreferences::configuredSuite(context.info);
  if (!suite || !context.openSuite) return nullptr;
  return context.openSuite(*suite);
}

}  // namespace

QString installPrefix() { return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/.."); }

static std::atomic<bool>& runsAsLoginHelper() {
  static std::atomic<bool> flag{false};
  return flag;
}

// Each call reads Info.json again, so nothing is cached and a map already handed out does not
// change when the helper flag is set later.
static QVariantMap bundleInfoAt(const QString& prefix) {
  QVariantMap info = builtInInfo();
  QFile file(infoFilePath(prefix));
  // An installed file that is missing or no JSON object adds nothing; the login helper's
  // marker is added all the same.
  if (file.open(QIODevice::ReadOnly)) {
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QVariantMap installed = document.object().toVariantMap();
    // insert replaces an existing key, which is what lets an installed entry win over the built-in
    // one.
    for (auto it = installed.begin(); it != installed.end(); ++it) info.insert(it.key(), *it);
  }
  // Runs after the overlay so that a marker supplied by Info.json is kept.
  // MainAppSynchronization::start looks only at whether the key is present.
  if (runsAsLoginHelper() &&
      !info.contains(QString::fromLatin1(InfoKeys::mainAppBundleIdentifier))) {
    info.insert(QString::fromLatin1(InfoKeys::mainAppBundleIdentifier),
                AppBundleIdentity::mainApp(info));
  }
  return info;
}

QVariantMap bundleInfo() { return bundleInfoAt(installPrefix()); }

AppBundle AppBundle::main() { return at(installPrefix()); }

AppBundle AppBundle::at(const QString& prefix) {
  return {bundleInfoAt(prefix), QFileInfo::exists(infoFilePath(prefix))};
}

// Unlike the AppBundleIdentity lookups, an empty text is returned as it is, with no fallback.
std::optional<QString> AppBundle::identifier() const {
  const QVariant value = info.value(QString::fromLatin1(InfoKeys::bundleIdentifier));
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

QString rawValue(AppDistributionChannel channel) {
  return channel == AppDistributionChannel::macAppStore ? QStringLiteral("mas")
                                                        : QStringLiteral("website");
}

std::optional<AppDistributionChannel> distributionChannelFromRawValue(const QString& raw) {
  if (raw == "website") return AppDistributionChannel::website;
  if (raw == "mas") return AppDistributionChannel::macAppStore;
  return std::nullopt;
}

bool allowsWebsiteUpdates(AppDistributionChannel channel) {
  return channel == AppDistributionChannel::website;
}

bool allowsCodeInstallation(AppDistributionChannel channel) {
  return channel == AppDistributionChannel::website;
}

// Anything but the exact text "mas" falls back to website, including a missing entry, "MAS" or a
// non-text value. distributionChannelFromRawValue would report such unknown texts as absent
// instead.
AppDistributionChannel currentDistributionChannel(const QVariantMap& info) {
  const QVariant channel = info.value(QString::fromLatin1(InfoKeys::distributionChannel));
  return channel.typeId() == QMetaType::QString && channel.toString() == "mas"
             ? AppDistributionChannel::macAppStore
             : AppDistributionChannel::website;
}

namespace AppBundleIdentity {

QString mainApp(const QVariantMap& info) {
  return nonEmptyText(info, InfoKeys::mainAppBundleIdentifier)
      .value_or(QStringLiteral("local.ondara.dev"));
}

QString loginHelper(const QVariantMap& info) {
  return nonEmptyText(info, InfoKeys::loginHelperBundleIdentifier)
      .value_or(QStringLiteral("local.ondara.dev.loginhelper"));
}

}  // namespace AppBundleIdentity

namespace LoginHelperPreferences {

std::optional<QString> configuredSuite(const QVariantMap& info) {
  // The pattern is anchored at both ends, so the whole text must fit: "group.demo-1" passes, while
  // "group" (one label), "a..b" (empty label) and "a/b.c" (slash) do not.
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)+")));
  const std::optional<QString> suite = nonEmptyText(info, InfoKeys::sharedPreferencesSuite);
  if (!suite || !pattern.match(*suite).hasMatch()) return std::nullopt;
  return suite;
}

bool isAvailable(AppDistributionChannel channel, const QVariantMap& info,
                 const QStringList& authorizedGroups,
                 const ContainerPredicate& containerAvailable) {
  if (channel != AppDistributionChannel::macAppStore) return true;
  const std::optional<QString> suite = configuredSuite(info);
  if (!suite || !authorizedGroups.contains(*suite)) return false;
  // An empty predicate means unavailable; testing it first matters because calling an empty
  // std::function throws.
  return containerAvailable && containerAvailable(*suite);
}

bool isAvailable() { return isAvailableIn(runningContext()); }

void mirrorRegisteredSettings(const UserDefaults& from, UserDefaults& to) {
  // The table of registered defaults supplies the keys only; the values come from `from`. Keys
  // outside the table are never read or written.
  const QVariantMap& table = OndaraSettings::defaults();
  for (auto it = table.begin(); it != table.end(); ++it) {
    const QVariant value = from.value(it.key());
    if (value.isValid()) {
      to.setValue(it.key(), value);
    } else {
      to.remove(it.key());
    }
  }
}

void MainAppSynchronization::start(const SharedPreferencesContext& context) {
  // The marker shows that this process is the login helper, whose defaults are a copy and must not
  // be pushed back into the suite.
  if (context.info.contains(QString::fromLatin1(InfoKeys::mainAppBundleIdentifier))) return;
  if (!context.standard) return;
  const std::shared_ptr<UserDefaults> suite = openSharedSuite(context);
  if (!suite) return;
  // Happens on each start that gets this far, even when the observer is already installed; only
  // the connection below is limited to one.
  mirrorRegisteredSettings(*context.standard, *suite);

  std::lock_guard lock(mutex_);
  // The mutex makes the test and the later assignment one step, so two threads starting together
  // cannot both connect and mirror each change twice.
  if (observing_) return;
  UserDefaults* source = context.standard;
  // The lambda holds the suite's shared pointer, which keeps it open as long as the connection
  // lives; `source` as context object ends the connection when it is destroyed. Being direct, the
  // mirror runs in the thread that emits the change, before the emit returns. It copies the whole
  // table and ignores which key changed.
  QObject::connect(
      source, &UserDefaults::changed, source,
      [source, suite](const QString&) { mirrorRegisteredSettings(*source, *suite); },
      Qt::DirectConnection);
  observing_ = true;
}

bool MainAppSynchronization::isObserving() const {
  std::lock_guard lock(mutex_);
  return observing_;
}

void startMainAppSynchronization() {
  // A function-local static lives for the rest of the process, so repeated calls share one
  // observing_ flag.
  static MainAppSynchronization process;
  process.start(runningContext());
}

// Each false return comes before the mirror, so a failed load leaves the helper's current settings
// untouched.
bool loadForLoginHelper(const SharedPreferencesContext& context) {
  if (!context.standard) return false;
  // Where no groups are authorised, as in runningContext, an app-store build gets no suite and
  // this branch returns false.
  if (currentDistributionChannel(context.info) == AppDistributionChannel::macAppStore) {
    const std::shared_ptr<UserDefaults> suite = openSharedSuite(context);
    if (!suite) return false;
    mirrorRegisteredSettings(*suite, *context.standard);
    return true;
  }
  // A website helper reads the application's own settings file (the same user's).
  if (context.applicationSettingsPath.isEmpty() ||
      !QFileInfo(context.applicationSettingsPath).isFile()) {
    return false;
  }
  // Keys the application no longer stores leave the helper's file too (fault fixed: copying only
  // the stored keys would keep an earlier load's value, e.g. start-at-login after a reset).
  const UserDefaults application(context.applicationSettingsPath);
  mirrorRegisteredSettings(application, *context.standard);
  return true;
}

bool loadForLoginHelper() { return loadForLoginHelper(runningContext()); }

void identifyAsLoginHelper() { runsAsLoginHelper() = true; }

}  // namespace LoginHelperPreferences

}  // namespace ondara::core
