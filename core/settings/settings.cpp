/*
 * Reads typed settings from a UserDefaults and replaces unusable values, so callers get a number
 * in range or a definite flag. Numbers are checked as 64-bit values before they are narrowed;
 * flags follow either a strict or a lenient rule. Nothing is cached, so each call sees the current
 * value. registerDefaults also starts the mirroring towards the login helper.
 */
#include "core/settings/settings.hpp"

#include <algorithm>

#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/settings/distribution.hpp"

namespace ondara::core {
namespace {

// The flag rule of the accessors that accept a flag only.
bool flagOr(const UserDefaults& defaults, const char* key, bool fallback) {
  // A value of another type, such as the text "false" or the number 0, yields the fallback.
  const QVariant value = defaults.value(QString::fromLatin1(key));
  return value.typeId() == QMetaType::Bool ? value.toBool() : fallback;
}

// The flag rule of the accessors that read any value as a flag.
bool readAsFlagOr(const UserDefaults& defaults, const char* key, bool fallback) {
  const QString name = QString::fromLatin1(key);
  return defaults.value(name).isValid() ? defaults.boolValue(name) : fallback;
}

}  // namespace

namespace OndaraSettings {

void registerDefaults(UserDefaults& target) {
  // Registered before the synchronization starts, because its first mirror copies registered
  // values too.
  target.registerDefaults(defaults());
  LoginHelperPreferences::startMainAppSynchronization();
}

int defaultPort(const UserDefaults& defaults) {
  const qint64 port = defaults.integerValue(OndaraSettingKeys::defaultSidecarPort);
  // Checked before the cast: 4294968320 would otherwise shrink to 1024 and pass as a valid port.
  return port >= 1024 && port <= 65535 ? static_cast<int>(port) : kDefaultSidecarPort;
}

QUrl baseURL(const UserDefaults& defaults) {
  return SharedConstants::sidecarBaseURL(defaultPort(defaults));
}

int speechLongTextMaxChunkCharacters(const UserDefaults& defaults) {
  const qint64 value = defaults.integerValue(OndaraSettingKeys::speechLongTextMaxChunkCharacters);
  // The two ends differ: a value below the range gives 200, while one above it is capped at the
  // upper bound.
  if (value < speechLongTextMaxChunkCharactersRange.lowerBound) return 200;
  return static_cast<int>(
      std::min<qint64>(value, speechLongTextMaxChunkCharactersRange.upperBound));
}

int speechLongTextCrossfadeMilliseconds(const UserDefaults& defaults) {
  const qint64 value =
      defaults.integerValue(OndaraSettingKeys::speechLongTextCrossfadeMilliseconds);
  // Zero is accepted; -1 and 201 both give 50 and are not clamped to the nearest end.
  return value >= 0 && value <= 200 ? static_cast<int>(value) : 50;
}

bool shouldStopSidecarOnQuit(const UserDefaults& defaults) {
  return readAsFlagOr(defaults, OndaraSettingKeys::stopSidecarOnQuit, true);
}

bool shouldAutoplayGeneratedAudio(const UserDefaults& defaults) {
  return readAsFlagOr(defaults, OndaraSettingKeys::autoplayGeneratedAudio, true);
}

bool shouldRunOffline(const UserDefaults& defaults) {
  return flagOr(defaults, OndaraSettingKeys::offlineRuntimeMode, true);
}

bool shouldNormalizeLongTextAudio(const UserDefaults& defaults) {
  return flagOr(defaults, OndaraSettingKeys::speechLongTextNormalizeAudio, true);
}

bool shouldHideWindowOnClose(const UserDefaults& defaults) {
  return flagOr(defaults, OndaraSettingKeys::minimizeToDockOnClose, false);
}

}  // namespace OndaraSettings

}  // namespace ondara::core
