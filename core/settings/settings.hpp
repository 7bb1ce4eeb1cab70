#pragma once
// The application's settings: the standard user defaults (a JSON settings file, so flags,
// numbers and texts keep their kinds) with a table of registered defaults consulted on read.

#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace ondara::core {

class UserDefaults {
 public:
  explicit UserDefaults(const QString& filePath);

  // configFolder()/settings.json, opened on first use.
  static UserDefaults& standard();

  // The stored value, else the registered default, else an invalid QVariant.
  QVariant value(const QString& key) const;
  // Whether a value is stored (registered defaults do not count).
  bool contains(const QString& key) const;
  void setValue(const QString& key, const QVariant& value);
  void remove(const QString& key);
  void registerDefaults(const QVariantMap& defaults);
  void sync();

 private:
  mutable QSettings settings_;
  QVariantMap registered_;
};

namespace OndaraSettings {

inline constexpr int kDefaultSidecarPort = 19280;

const QVariantMap& defaults();
// True when "settings.stopSidecarOnQuit" is not stored, else its flag.
bool shouldStopSidecarOnQuit(const UserDefaults& defaults = UserDefaults::standard());
// The flag "settings.offlineRuntimeMode"; true when missing or not a flag.
bool shouldRunOffline(const UserDefaults& defaults = UserDefaults::standard());
// "settings.defaultSidecarPort" when it is a port number (1 to 65535), else 19280.
int defaultSidecarPort(const UserDefaults& defaults = UserDefaults::standard());

}  // namespace OndaraSettings

namespace LoginHelperPreferences {

// Mirrors the registered settings into the login helper's suite; the suite comes with the login
// helper, so this keeps nothing yet.
void startMainAppSynchronization();

}  // namespace LoginHelperPreferences

}  // namespace ondara::core
