#include "core/settings/settings.hpp"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/platform/app_folders.hpp"

namespace ondara::core {
namespace {

bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
  const QByteArray bytes = device.readAll();
  if (bytes.trimmed().isEmpty()) return true;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
  map = document.object().toVariantMap();
  return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map) {
  const QByteArray bytes =
      QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Indented);
  return device.write(bytes) == bytes.size();
}

QSettings::Format jsonFormat() {
  static const QSettings::Format format = QSettings::registerFormat("json", readJson, writeJson);
  return format;
}

}  // namespace

UserDefaults::UserDefaults(const QString& filePath) : settings_(filePath, jsonFormat()) {}

UserDefaults& UserDefaults::standard() {
  static UserDefaults defaults(configFolder() + "/settings.json");
  return defaults;
}

QVariant UserDefaults::value(const QString& key) const {
  const QVariant stored = settings_.value(key);
  return stored.isValid() ? stored : registered_.value(key);
}

bool UserDefaults::contains(const QString& key) const { return settings_.contains(key); }

void UserDefaults::setValue(const QString& key, const QVariant& value) {
  settings_.setValue(key, value);
}

void UserDefaults::remove(const QString& key) { settings_.remove(key); }

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
  for (auto it = defaults.begin(); it != defaults.end(); ++it) registered_.insert(it.key(), *it);
}

void UserDefaults::sync() { settings_.sync(); }

namespace OndaraSettings {

const QVariantMap& defaults() {
  static const QVariantMap table{
      {"settings.defaultSidecarPort", kDefaultSidecarPort},
      {"settings.offlineRuntimeMode", true},
      {"settings.stopSidecarOnQuit", true},
  };
  return table;
}

bool shouldStopSidecarOnQuit(const UserDefaults& defaults) {
  if (!defaults.contains("settings.stopSidecarOnQuit")) return true;
  return defaults.value("settings.stopSidecarOnQuit").toBool();
}

bool shouldRunOffline(const UserDefaults& defaults) {
  const QVariant value = defaults.value("settings.offlineRuntimeMode");
  return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}

int defaultSidecarPort(const UserDefaults& defaults) {
  bool ok = false;
  const double port = defaults.value("settings.defaultSidecarPort").toDouble(&ok);
  if (!ok || port != static_cast<int>(port) || port < 1 || port > 65535) {
    return kDefaultSidecarPort;
  }
  return static_cast<int>(port);
}

}  // namespace OndaraSettings

namespace LoginHelperPreferences {

void startMainAppSynchronization() {}

}  // namespace LoginHelperPreferences

}  // namespace ondara::core
