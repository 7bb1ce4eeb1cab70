/*
 * Keeps settings in one file by giving QSettings its own JSON read and write functions. A read
 * asks the file first and then the defaults registered in memory, which are not written out. The
 * typed readers build on value() and turn whatever kind they find into a flag or an integer. One
 * mutex guards both stores; it is not recursive, so changed() is emitted, and value() is called by
 * the typed readers, without holding it. The file behind standard() has to be chosen before its
 * first use.
 */
#include "core/settings/user_defaults.hpp"

#include <QIODevice>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/platform/app_folders.hpp"

namespace ondara::core {
namespace {

using nlohmann::json;

// Deeper values make the file unreadable rather than the reader's stack overflow.
constexpr int kMaxNesting = 64;

// The value as a QVariant; absent when it nests deeper than kMaxNesting.
std::optional<QVariant> variantFromJson(const json& value, int depth = 0) {
  // The outermost value has depth 0, so 64 levels below it are accepted and the 65th gives
  // nothing.
  if (depth > kMaxNesting) return std::nullopt;
  switch (value.type()) {
    case json::value_t::boolean:
      return value.get<bool>();
    case json::value_t::number_integer:
      return QVariant::fromValue<qlonglong>(value.get<qint64>());
    case json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      // The parser delivers integers without a minus sign as unsigned, 19280 included. One above
      // the qint64 maximum, such as 9223372036854775808, would turn negative in the cast below, so
      // it becomes a double, which may cost precision.
      if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
        return static_cast<double>(number);
      }
      return QVariant::fromValue<qlonglong>(static_cast<qint64>(number));
    }
    case json::value_t::number_float:
      return value.get<double>();
    case json::value_t::string:
      return QString::fromStdString(value.get<std::string>());
    case json::value_t::array: {
      QVariantList list;
      for (const json& item : value) {
        auto converted = variantFromJson(item, depth + 1);
        // One value nested too deep rejects the whole tree instead of leaving a gap in the list.
        if (!converted) return std::nullopt;
        list.append(std::move(*converted));
      }
      return list;
    }
    case json::value_t::object: {
      QVariantMap map;
      for (auto it = value.begin(); it != value.end(); ++it) {
        auto converted = variantFromJson(it.value(), depth + 1);
        if (!converted) return std::nullopt;
        map.insert(QString::fromStdString(it.key()), std::move(*converted));
      }
      return map;
    }
    // Null, and the discarded value left by a failed parse, become an invalid QVariant. That is
    // still a result, unlike the absent one for too much depth.
    default:
      return QVariant();
  }
}

// Chooses the JSON kind from the type id, so an integer is not written as a double or a flag as
// text. Lists and maps are converted member by member.
json jsonFromVariant(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
      return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
      return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
      return value.toDouble();
    // A string list becomes a plain array, so after a reload it is a QVariantList of texts.
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
      json list = json::array();
      for (const QVariant& item : value.toList()) list.push_back(jsonFromVariant(item));
      return list;
    }
    case QMetaType::QVariantMap: {
      json object = json::object();
      const QVariantMap map = value.toMap();
      for (auto it = map.begin(); it != map.end(); ++it) {
        object[it.key().toStdString()] = jsonFromVariant(*it);
      }
      return object;
    }
    default:
      // Nothing becomes null. The remaining kinds, QString among them, are stored as the text
      // QVariant makes of them and come back as QString.
      if (!value.isValid() || value.isNull()) return nullptr;
      return value.toString().toStdString();
  }
}

// Fills `map` only after the whole document was parsed and converted, so a bad file adds no keys.
// Only the top level is split into settings: a nested object stays one QVariantMap value, and the
// dots in "settings.appLanguage" are simply part of the key.
bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
  const QByteArray bytes = device.readAll();
  // An empty or blank file means no settings yet and is not an error.
  if (bytes.trimmed().isEmpty()) return true;
  // With exceptions off, malformed text gives a discarded value. It is not an object, so the check
  // below answers false and nothing is thrown through QSettings.
  const json document = json::parse(bytes.begin(), bytes.end(), nullptr, false);
  const auto converted = variantFromJson(document);
  if (!document.is_object() || !converted) return false;
  const QVariantMap values = converted->toMap();
  for (auto it = values.begin(); it != values.end(); ++it) map.insert(it.key(), it.value());
  return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map) {
  json document = json::object();
  for (auto it = map.begin(); it != map.end(); ++it) {
    document[it.key().toStdString()] = jsonFromVariant(*it);
  }
  // By default dump throws on text that is not valid UTF-8; the replace handler writes a
  // replacement character instead.
  const std::string text = document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  return device.write(text.data(), static_cast<qint64>(text.size())) ==
         static_cast<qint64>(text.size());
}

// Registers the format once, on first use. Each registerFormat call takes another of the few
// custom formats QSettings has, so all instances share this one.
QSettings::Format jsonFormat() {
  static const QSettings::Format format = QSettings::registerFormat("json", readJson, writeJson);
  return format;
}

bool isIntegral(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
      return true;
    default:
      return false;
  }
}

bool isFloating(const QVariant& value) {
  return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// Cuts toward zero: 2.9 gives 2 and -2.9 gives -2. Casting a double that does not fit qint64 is
// undefined, so NaN and the infinities give 0 and other numbers are held within 9.2e18, just below
// the maximum: 1e30 gives 9200000000000000000.
qint64 truncated(double number) {
  if (!std::isfinite(number)) return 0;
  constexpr double limit = 9.2e18;
  return static_cast<qint64>(std::clamp(number, -limit, limit));
}

// Tries a whole number first, because a double would lose digits of large values. Only then is the
// text read as a double and truncated: " 42 " gives 42, "12.7" gives 12 and "1e3" gives 1000,
// while "abc" and an empty text give nothing.
std::optional<qint64> integerFromText(const QString& text) {
  const QString trimmed = text.trimmed();
  bool ok = false;
  const qint64 integer = trimmed.toLongLong(&ok);
  if (ok) return integer;
  const double number = trimmed.toDouble(&ok);
  if (ok) return truncated(number);
  return std::nullopt;
}

}  // namespace

UserDefaults::UserDefaults(const QString& filePath) : settings_(filePath, jsonFormat()) {}

namespace {

// `mutex` guards both other fields. `opened` goes from false to true once, and from then on
// `filePath` no longer changes.
struct StandardFileChoice {
  std::mutex mutex;
  QString filePath;
  bool opened = false;
};

StandardFileChoice& standardFileChoice() {
  static StandardFileChoice choice;
  return choice;
}

// Sets `opened` and reads the path under one lock, so a useStandardFile() on another thread either
// comes first and is honoured or comes later and is refused.
QString openStandardFile() {
  StandardFileChoice& choice = standardFileChoice();
  std::lock_guard lock(choice.mutex);
  choice.opened = true;
  return choice.filePath.isEmpty() ? UserDefaults::applicationSettingsPath() : choice.filePath;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
  // The language runs this initialisation once even when several threads arrive together, so the
  // file is picked a single time.
  static UserDefaults defaults(openStandardFile());
  return defaults;
}

// Until standard() is opened the last call wins, and an empty path selects
// applicationSettingsPath() again.
bool UserDefaults::useStandardFile(const QString& filePath) {
  StandardFileChoice& choice = standardFileChoice();
  std::lock_guard lock(choice.mutex);
  if (choice.opened) return false;
  choice.filePath = filePath;
  return true;
}

QString UserDefaults::applicationSettingsPath() { return configFolder() + "/settings.json"; }

QString UserDefaults::filePath() const {
  std::lock_guard lock(mutex_);
  return settings_.fileName();
}

QVariant UserDefaults::value(const QString& key) const {
  std::lock_guard lock(mutex_);
  const QVariant stored = settings_.value(key);
  // A JSON null in the file reads as invalid and so falls back to the registered default. A stored
  // value of an unexpected kind still hides the default.
  return stored.isValid() ? stored : registered_.value(key);
}

bool UserDefaults::contains(const QString& key) const {
  std::lock_guard lock(mutex_);
  return settings_.contains(key);
}

// Takes no lock itself, since value() does and a second lock on the same thread would hang. A
// stored 2 reads true, as do the texts " YES " and "3"; "off", a list or a missing value reads
// false.
bool UserDefaults::boolValue(const QString& key) const {
  const QVariant stored = value(key);
  if (stored.typeId() == QMetaType::Bool) return stored.toBool();
  if (isIntegral(stored)) return stored.toLongLong() != 0;
  if (isFloating(stored)) return stored.toDouble() != 0.0;
  if (stored.typeId() != QMetaType::QString) return false;
  const QString text = stored.toString().trimmed().toLower();
  if (text == "true" || text == "yes") return true;
  const std::optional<qint64> number = integerFromText(text);
  return number.has_value() && *number != 0;
}

// A stored -16 gives -16, the double -42.5 gives -42 and the text "200" gives 200.
qint64 UserDefaults::integerValue(const QString& key) const {
  const QVariant stored = value(key);
  if (stored.typeId() == QMetaType::Bool) return stored.toBool() ? 1 : 0;
  if (isIntegral(stored)) return stored.toLongLong();
  if (isFloating(stored)) return truncated(stored.toDouble());
  if (stored.typeId() == QMetaType::QString) return integerFromText(stored.toString()).value_or(0);
  return 0;
}

// Copies everything under one lock, so a setValue() on another thread is either wholly in the
// result or not in it.
QVariantMap UserDefaults::persistentDomain() const {
  std::lock_guard lock(mutex_);
  QVariantMap domain;
  for (const QString& key : settings_.allKeys()) domain.insert(key, settings_.value(key));
  return domain;
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
  {
    std::lock_guard lock(mutex_);
    settings_.setValue(key, value);
  }
  // Emitted after the lock is released: a directly connected slot that calls value() would
  // otherwise wait for its own thread. It is sent even when the new value equals the old one.
  Q_EMIT changed(key);
}

// Afterwards value() answers the registered default again. The signal is sent even if nothing was
// stored.
void UserDefaults::remove(const QString& key) {
  {
    std::lock_guard lock(mutex_);
    settings_.remove(key);
  }
  Q_EMIT changed(key);
}

// Merges into the earlier registrations: a key given again takes the new value, the others stay.
// No changed() is sent.
void UserDefaults::registerDefaults(const QVariantMap& defaults) {
  std::lock_guard lock(mutex_);
  for (auto it = defaults.begin(); it != defaults.end(); ++it) registered_.insert(it.key(), *it);
}

void UserDefaults::sync() {
  // The lock is held during the file access, so readers on other threads wait for it.
  std::lock_guard lock(mutex_);
  settings_.sync();
}

namespace OndaraSettings {

// Built on the first call and shared from then on. The literal decides the kind: -42.0 is a
// double, -16 an integer. Keys without an entry here, such as appUpdateSkippedVersion, have no
// default from this table.
const QVariantMap& defaults() {
  namespace k = OndaraSettingKeys;
  static const QVariantMap table{
      {k::launchAtLogin, false},
      {k::launchSidecarAtLogin, false},
      {k::showJobsWhenTasksStart, true},
      {k::autoplayGeneratedAudio, true},
      {k::showResourceMonitor, true},
      {k::defaultWorkspace, QStringLiteral("speech")},
      {k::rememberLastSelectedModule, false},
      {k::lastSelectedModule, QStringLiteral("speech")},
      {k::interfaceDensity, QStringLiteral("comfortable")},
      {k::sidebarCollapsed, false},
      {k::appAppearanceMode, QStringLiteral("dark")},
      {k::appLanguage, QStringLiteral("system")},
      {k::appUpdateAutomaticallyCheck, true},
      {k::defaultSidecarPort, kDefaultSidecarPort},
      {k::startSidecarWithApp, true},
      {k::stopSidecarOnQuit, true},
      {k::minimizeToDockOnClose, false},
      {k::offlineRuntimeMode, true},
      {k::downloadStallTimeoutMinutes, 5},
      {k::auditRequests, true},
      {k::confirmVoiceCloneAPI, true},
      {k::confirmHistoryDeletionAPI, true},
      {k::confirmArtifactClearAPI, true},
      {k::confirmBulkExportAPI, true},
      {k::voiceCloneConfirmation, true},
      {k::keepSourceRecordingsAfterClone, true},
      {k::normalizeWhitespace, true},
      {k::convertNumbersToWords, false},
      {k::fixDottedLetters, true},
      {k::removeReferenceNumbers, true},
      {k::normalizeAudio, true},
      {k::removeSilence, false},
      {k::silenceThresholdDB, -42.0},
      {k::targetLoudnessLUFS, -16},
      {k::normalizationMethod, QStringLiteral("peak")},
      {k::speechLongTextMaxChunkCharacters, 200},
      {k::speechLongTextCrossfadeMilliseconds, 50},
      {k::speechLongTextNormalizeAudio, true},
      {k::includeLocalPathsInDiagnostics, false},
      {k::verboseSidecarLogs, false},
      {k::developerMode, false},
      {k::agentApiHideSystemNoise, true},
      {k::agentApiMeaningfulRequestsOnly, true},
      {k::appTheme, QStringLiteral("coral")},
      {k::storageLastTemporaryCleanupAt, 0.0},
      {k::storageLastLocalDataCleanupAt, 0.0},
      {k::transcriptSilenceThresholdDB, -42.0},
      {k::transcriptSilenceMinimumDurationMilliseconds, 2000},
      {k::transcriptSilencePaddingMilliseconds, 200},
  };
  return table;
}

}  // namespace OndaraSettings

}  // namespace ondara::core
