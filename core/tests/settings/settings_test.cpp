/*
 * Pins down how settings are stored, defaulted and interpreted. Raw values go into a UserDefaults
 * object backed by a JSON file, and the OndaraSettings accessors read them back, applying ranges,
 * fallbacks and kind rules. Registered defaults form a layer beneath the stored values: they
 * answer a read but do not count as contained. Later tests go to the file itself to check which
 * kinds survive writing and reading, what a broken file yields, and that changes are signalled.
 */
#include "core/settings/settings.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>

namespace ondara::core {
namespace {

namespace keys = OndaraSettingKeys;

// Gives each test a fresh directory and an empty store. No defaults are registered here, so a test
// that wants them must call registerDefaults itself; the accessor tests rely on their absence to
// see the accessors' own fallbacks.
class SettingsTest : public ::testing::Test {
 protected:
  QString path() const { return dir_.filePath("settings.json"); }
  // Stores `value` under `key`, or removes the key for an invalid QVariant.
  void store(const char* key, const QVariant& value) {
    if (value.isValid()) {
      defaults_.setValue(key, value);
    } else {
      // The table tests reuse one store for all their rows. Without the removal, a row meaning
      // "unset" would still read the value left by the row before it.
      defaults_.remove(key);
    }
  }

  // Must stay above defaults_, whose initializer calls path() and so needs the directory to exist
  // already.
  QTemporaryDir dir_;
  UserDefaults defaults_{path()};
};

// Both ends of 1024 to 65535 are accepted, while 1023 and 65536 give 19280 instead of being
// clamped to the nearest end. Digits in text and whole doubles are converted, so "20000" and
// 8080.0 work.
TEST_F(SettingsTest, PortOutsideTheUserRangeFallsBackTo19280) {
  const struct {
    QVariant stored;
    int port;
  } cases[] = {
      {1024, 1024},       {65535, 65535}, {8080.0, 8080}, {QString("20000"), 20000}, {1023, 19280},
      {65536, 19280},     {0, 19280},     {-1, 19280},    {QString("abc"), 19280},   {true, 19280},
      {QVariant(), 19280}};
  for (const auto& c : cases) {
    store(keys::defaultSidecarPort, c.stored);
    EXPECT_EQ(OndaraSettings::defaultPort(defaults_), c.port) << c.stored.toString().toStdString();
  }
  store(keys::defaultSidecarPort, 8080);
  // The base URL takes its port from the same setting, on the loopback address.
  EXPECT_EQ(OndaraSettings::baseURL(defaults_), QUrl("http://127.0.0.1:8080"));
}

// The two settings treat bad values differently. A chunk size below 100 jumps to the default 200,
// so 99 gives 200 while 100 stays 100, but one above 1000 is capped at 1000. A crossfade outside 0
// to 200 gives 50 on either side. Text that is not a number reads as 0, which is inside the
// crossfade range and therefore stays 0 rather than becoming 50.
TEST_F(SettingsTest, ChunkSizeAndCrossfadeFollowTheirClamps) {
  const struct {
    const char* key;
    std::function<int(const UserDefaults&)> read;
    QVariant stored;
    int expected;
  } cases[] = {
      {keys::speechLongTextMaxChunkCharacters, OndaraSettings::speechLongTextMaxChunkCharacters, 99,
       200},
      {keys::speechLongTextMaxChunkCharacters, OndaraSettings::speechLongTextMaxChunkCharacters,
       100, 100},
      {keys::speechLongTextMaxChunkCharacters, OndaraSettings::speechLongTextMaxChunkCharacters,
       1000, 1000},
      {keys::speechLongTextMaxChunkCharacters, OndaraSettings::speechLongTextMaxChunkCharacters,
       1001, 1000},
      {keys::speechLongTextMaxChunkCharacters, OndaraSettings::speechLongTextMaxChunkCharacters,
       50000, 1000},
      {keys::speechLongTextMaxChunkCharacters, OndaraSettings::speechLongTextMaxChunkCharacters, -5,
       200},
      {keys::speechLongTextMaxChunkCharacters, OndaraSettings::speechLongTextMaxChunkCharacters,
       QVariant(), 200},
      {keys::speechLongTextCrossfadeMilliseconds,
       OndaraSettings::speechLongTextCrossfadeMilliseconds, 0, 0},
      {keys::speechLongTextCrossfadeMilliseconds,
       OndaraSettings::speechLongTextCrossfadeMilliseconds, 200, 200},
      {keys::speechLongTextCrossfadeMilliseconds,
       OndaraSettings::speechLongTextCrossfadeMilliseconds, 201, 50},
      {keys::speechLongTextCrossfadeMilliseconds,
       OndaraSettings::speechLongTextCrossfadeMilliseconds, -1, 50},
      {keys::speechLongTextCrossfadeMilliseconds,
       OndaraSettings::speechLongTextCrossfadeMilliseconds, QString("text"), 0},
  };
  for (const auto& c : cases) {
    store(c.key, c.stored);
    EXPECT_EQ(c.read(defaults_), c.expected) << c.key << " " << c.stored.toString().toStdString();
  }
}

// Three rules are at work. Offline mode and audio normalization are switched off just by a real
// boolean false, so 0 and the text "false" leave them on. Hiding the window needs a real boolean
// true, so 1 and "true" do not enable it. Stopping the sidecar and autoplay convert numbers and
// text: "no" is false and "YES" is true. The 0.5 row shows that a fraction is not first cut down
// to the integer 0.
TEST_F(SettingsTest, FlagAccessorsApplyTheirKindRules) {
  using Read = std::function<bool(const UserDefaults&)>;
  const struct {
    const char* key;
    Read read;
    QVariant stored;
    bool expected;
  } cases[] = {
      {keys::offlineRuntimeMode, OndaraSettings::shouldRunOffline, QString("false"), true},
      {keys::offlineRuntimeMode, OndaraSettings::shouldRunOffline, 0, true},
      {keys::offlineRuntimeMode, OndaraSettings::shouldRunOffline, false, false},
      {keys::speechLongTextNormalizeAudio, OndaraSettings::shouldNormalizeLongTextAudio, 0, true},
      {keys::speechLongTextNormalizeAudio, OndaraSettings::shouldNormalizeLongTextAudio, false,
       false},
      {keys::minimizeToDockOnClose, OndaraSettings::shouldHideWindowOnClose, QString("true"),
       false},
      {keys::minimizeToDockOnClose, OndaraSettings::shouldHideWindowOnClose, 1, false},
      {keys::minimizeToDockOnClose, OndaraSettings::shouldHideWindowOnClose, true, true},
      {keys::stopSidecarOnQuit, OndaraSettings::shouldStopSidecarOnQuit, 2, true},
      {keys::stopSidecarOnQuit, OndaraSettings::shouldStopSidecarOnQuit, 0, false},
      {keys::stopSidecarOnQuit, OndaraSettings::shouldStopSidecarOnQuit, false, false},
      {keys::stopSidecarOnQuit, OndaraSettings::shouldStopSidecarOnQuit, QString("no"), false},
      {keys::stopSidecarOnQuit, OndaraSettings::shouldStopSidecarOnQuit, QString("YES"), true},
      {keys::autoplayGeneratedAudio, OndaraSettings::shouldAutoplayGeneratedAudio, 0.0, false},
      {keys::autoplayGeneratedAudio, OndaraSettings::shouldAutoplayGeneratedAudio, 0.5, true},
  };
  for (const auto& c : cases) {
    store(c.key, c.stored);
    EXPECT_EQ(c.read(defaults_), c.expected) << c.key << " " << c.stored.toString().toStdString();
  }
}

// These answers come from the accessors themselves, since nothing is stored or registered. They
// equal the registered defaults for the same keys, so code that reads before registration sees the
// same behaviour; a default changed in one place has to be changed in the other.
TEST_F(SettingsTest, WithoutRegistrationTheAccessorsUseTheirNoValueAnswers) {
  EXPECT_TRUE(OndaraSettings::shouldStopSidecarOnQuit(defaults_));
  EXPECT_TRUE(OndaraSettings::shouldAutoplayGeneratedAudio(defaults_));
  EXPECT_TRUE(OndaraSettings::shouldRunOffline(defaults_));
  EXPECT_TRUE(OndaraSettings::shouldNormalizeLongTextAudio(defaults_));
  EXPECT_FALSE(OndaraSettings::shouldHideWindowOnClose(defaults_));
  EXPECT_EQ(OndaraSettings::defaultPort(defaults_), 19280);
}

TEST_F(SettingsTest, RegisteredDefaultsAnswerForUnwrittenKeysWithTheirKinds) {
  defaults_.registerDefaults(OndaraSettings::defaults());
  const QVariantMap& table = OndaraSettings::defaults();
  EXPECT_EQ(table.size(), 49);

  const struct {
    const char* key;
    QVariant value;
    QMetaType::Type kind;
  } cases[] = {
      {keys::defaultSidecarPort, 19280, QMetaType::Int},
      {keys::stopSidecarOnQuit, true, QMetaType::Bool},
      {keys::launchAtLogin, false, QMetaType::Bool},
      {keys::speechLongTextMaxChunkCharacters, 200, QMetaType::Int},
      {keys::silenceThresholdDB, -42.0, QMetaType::Double},
      {keys::targetLoudnessLUFS, -16, QMetaType::Int},
      {keys::storageLastLocalDataCleanupAt, 0.0, QMetaType::Double},
      {keys::appTheme, QString("coral"), QMetaType::QString},
      {keys::appAppearanceMode, QString("dark"), QMetaType::QString},
      {keys::defaultWorkspace, QString("speech"), QMetaType::QString},
      {keys::transcriptSilenceMinimumDurationMilliseconds, 2000, QMetaType::Int},
  };
  for (const auto& c : cases) {
    const QVariant read = defaults_.value(c.key);
    EXPECT_EQ(read, c.value) << c.key;
    // QVariant equality converts between numeric types, so an integer -42 would equal -42.0. The
    // type check is what catches a default registered with the wrong kind.
    EXPECT_EQ(read.typeId(), c.kind) << c.key;
    // Registering must not look like writing: contains reports stored values, so callers can still
    // tell a user's choice from a default.
    EXPECT_FALSE(defaults_.contains(c.key)) << c.key;
  }
  // These keys have no default, so an unwritten one yields an invalid QVariant and the reader has
  // to handle that case.
  for (const char* key : {keys::appUpdateSkippedVersion, keys::appUpdateLastCheckedAt,
                          keys::appUpdateLastLaunchedVersion, keys::voiceLibraryFavoriteVoiceIDs}) {
    EXPECT_FALSE(defaults_.value(key).isValid()) << key;
  }
}

TEST_F(SettingsTest, EveryKeyHasItsNameAndRegisteredDefaultOfItsKind) {
  defaults_.registerDefaults(OndaraSettings::defaults());
  // The names are the keys under which values are stored, so renaming one would leave earlier
  // stored values unread. The prefixes are not uniform: some names start with "settings.", others
  // have a different prefix or none. An empty QVariant in the last column means that no default is
  // registered.
  const struct {
    const char* member;
    const char* name;
    QVariant registered;
  } rows[] = {
      {keys::launchAtLogin, "settings.launchAtLogin", QVariant(false)},
      {keys::launchSidecarAtLogin, "settings.launchSidecarAtLogin", QVariant(false)},
      {keys::showJobsWhenTasksStart, "settings.showJobsWhenTasksStart", QVariant(true)},
      {keys::autoplayGeneratedAudio, "settings.autoplayGeneratedAudio", QVariant(true)},
      {keys::showResourceMonitor, "settings.showResourceMonitor", QVariant(true)},
      {keys::defaultWorkspace, "settings.defaultWorkspace", QVariant(QStringLiteral("speech"))},
      {keys::rememberLastSelectedModule, "settings.rememberLastSelectedModule", QVariant(false)},
      {keys::lastSelectedModule, "settings.lastSelectedModule", QVariant(QStringLiteral("speech"))},
      {keys::interfaceDensity, "settings.interfaceDensity", QVariant(QStringLiteral("comfortable"))},
      {keys::sidebarCollapsed, "settings.sidebarCollapsed", QVariant(false)},
      {keys::appAppearanceMode, "settings.appAppearanceMode", QVariant(QStringLiteral("dark"))},
      {keys::appLanguage, "settings.appLanguage", QVariant(QStringLiteral("system"))},
      {keys::appUpdateAutomaticallyCheck, "settings.appUpdateAutomaticallyCheck", QVariant(true)},
      {keys::appUpdateSkippedVersion, "settings.appUpdateSkippedVersion", QVariant()},
      {keys::appUpdateLastCheckedAt, "settings.appUpdateLastCheckedAt", QVariant()},
      {keys::appUpdateLastLaunchedVersion, "settings.appUpdateLastLaunchedVersion", QVariant()},
      {keys::defaultSidecarPort, "settings.defaultSidecarPort", QVariant(19280)},
      {keys::startSidecarWithApp, "settings.startSidecarWithApp", QVariant(true)},
      {keys::stopSidecarOnQuit, "settings.stopSidecarOnQuit", QVariant(true)},
      {keys::minimizeToDockOnClose, "settings.minimizeToDockOnClose", QVariant(false)},
      {keys::offlineRuntimeMode, "settings.offlineRuntimeMode", QVariant(true)},
      {keys::downloadStallTimeoutMinutes, "settings.downloadStallTimeoutMinutes", QVariant(5)},
      {keys::auditRequests, "settings.auditRequests", QVariant(true)},
      {keys::confirmVoiceCloneAPI, "settings.confirmVoiceCloneAPI", QVariant(true)},
      {keys::confirmHistoryDeletionAPI, "settings.confirmHistoryDeletionAPI", QVariant(true)},
      {keys::confirmArtifactClearAPI, "settings.confirmArtifactClearAPI", QVariant(true)},
      {keys::confirmBulkExportAPI, "settings.confirmBulkExportAPI", QVariant(true)},
      {keys::voiceCloneConfirmation, "settings.voiceCloneConfirmation", QVariant(true)},
      {keys::keepSourceRecordingsAfterClone, "settings.keepSourceRecordingsAfterClone", QVariant(true)},
      {keys::normalizeWhitespace, "settings.normalizeWhitespace", QVariant(true)},
      {keys::convertNumbersToWords, "settings.convertNumbersToWords", QVariant(false)},
      {keys::fixDottedLetters, "settings.fixDottedLetters", QVariant(true)},
      {keys::removeReferenceNumbers, "settings.removeReferenceNumbers", QVariant(true)},
      {keys::normalizeAudio, "settings.normalizeAudio", QVariant(true)},
      {keys::removeSilence, "settings.removeSilence", QVariant(false)},
      {keys::silenceThresholdDB, "settings.silenceThresholdDB", QVariant(-42.0)},
      {keys::targetLoudnessLUFS, "settings.targetLoudnessLUFS", QVariant(-16)},
      {keys::normalizationMethod, "settings.normalizationMethod", QVariant(QStringLiteral("peak"))},
      {keys::speechLongTextMaxChunkCharacters, "settings.speechLongTextMaxChunkCharacters", QVariant(200)},
      {keys::speechLongTextCrossfadeMilliseconds, "settings.speechLongTextCrossfadeMilliseconds", QVariant(50)},
      {keys::speechLongTextNormalizeAudio, "settings.speechLongTextNormalizeAudio", QVariant(true)},
      {keys::includeLocalPathsInDiagnostics, "settings.includeLocalPathsInDiagnostics", QVariant(false)},
      {keys::verboseSidecarLogs, "settings.verboseSidecarLogs", QVariant(false)},
      {keys::developerMode, "settings.developerMode", QVariant(false)},
      {keys::voiceLibraryFavoriteVoiceIDs, "voiceLibrary.favoriteVoiceIDs", QVariant()},
      {keys::agentApiHideSystemNoise, "agentAPI.hideSystemNoise", QVariant(true)},
      {keys::agentApiMeaningfulRequestsOnly, "agentAPI.meaningfulRequestsOnly", QVariant(true)},
      {keys::appTheme, "appTheme", QVariant(QStringLiteral("coral"))},
      {keys::storageLastTemporaryCleanupAt, "storage.lastTemporaryCleanupAt", QVariant(0.0)},
      {keys::storageLastLocalDataCleanupAt, "storage.lastLocalDataCleanupAt", QVariant(0.0)},
      {keys::transcriptSilenceThresholdDB, "transcriptSilenceThresholdDB", QVariant(-42.0)},
      {keys::transcriptSilenceMinimumDurationMilliseconds, "transcriptSilenceMinimumDurationMilliseconds", QVariant(2000)},
      {keys::transcriptSilencePaddingMilliseconds, "transcriptSilencePaddingMilliseconds", QVariant(200)},
  };
  ASSERT_EQ(std::size(rows), 53u);
  int registered = 0;
  for (const auto& row : rows) {
    // Compares the characters; a plain equality check on two const char pointers would compare
    // addresses.
    EXPECT_STREQ(row.member, row.name);
    const QVariant read = defaults_.value(QString::fromLatin1(row.name));
    EXPECT_EQ(read, row.registered) << row.name;
    EXPECT_EQ(read.typeId(), row.registered.typeId()) << row.name;
    if (row.registered.isValid()) ++registered;
  }
  // 53 rows less the 4 without a default leaves 49. As the names in the table are distinct,
  // matching the size of the defaults map means that no default lacks a row, and one added without
  // a row fails here.
  EXPECT_EQ(registered, OndaraSettings::defaults().size());
}

TEST_F(SettingsTest, TheFileKeepsEveryValueKind) {
  defaults_.setValue("flag", false);
  defaults_.setValue("integer", 19280);
  defaults_.setValue("wholeDouble", -42.0);
  defaults_.setValue("text", QString("tw\u00e9nty"));
  defaults_.setValue("list", QStringList{"a", "b"});
  // The file is read directly below, so the values have to be written out first.
  defaults_.sync();

  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const auto written = nlohmann::json::parse(file.readAll().toStdString());
  EXPECT_TRUE(written["flag"].is_boolean());
  EXPECT_TRUE(written["integer"].is_number_integer());
  // The fraction has to survive in the text of the file. If -42.0 were written as -42, the next
  // read would produce an integer instead of a double.
  EXPECT_TRUE(written["wholeDouble"].is_number_float());
  EXPECT_EQ(written["text"], "tw\u00e9nty");
  EXPECT_EQ(written["list"], nlohmann::json::array({"a", "b"}));
}

// Kinds follow the JSON syntax, not the registered default. An integer comes back as LongLong
// although defaults such as the port are Int, so code that tests for Int alone would miss values
// loaded from disk. The text "5" stays text, and an array becomes a QVariantList.
TEST_F(SettingsTest, ValuesReadFromAFileKeepTheirKinds) {
  QFile file(dir_.filePath("written.json"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"flag": true, "integer": 5, "wholeDouble": -42.0, "text": "5", "list": [1]})");
  // Closing flushes the buffered bytes, so the store constructed next sees the complete file.
  file.close();

  const UserDefaults read(file.fileName());
  const struct {
    const char* key;
    QMetaType::Type kind;
  } cases[] = {{"flag", QMetaType::Bool},
               {"integer", QMetaType::LongLong},
               {"wholeDouble", QMetaType::Double},
               {"text", QMetaType::QString},
               {"list", QMetaType::QVariantList}};
  for (const auto& c : cases) EXPECT_EQ(read.value(c.key).typeId(), c.kind) << c.key;
  EXPECT_EQ(read.value("wholeDouble").toDouble(), -42.0);
  EXPECT_EQ(read.persistentDomain().size(), 5);
}

TEST_F(SettingsTest, AnUnreadableFileReadsAsEmptyAndIsNotClobberedByReading) {
  // Broken JSON, and a value nested far deeper than any setting (reading it must not exhaust
  // the stack).
  const QByteArray deep =
      "{\"settings.defaultSidecarPort\": 19300, \"x\": " + QByteArray(100000, '[') +
      QByteArray(100000, ']') + "}";
  for (const QByteArray& content : {QByteArray("{not json"), deep}) {
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    {
      // The inner scope destroys the store before the file is read again, so a write made by its
      // destructor would also show up in the comparison.
      UserDefaults broken(path());
      EXPECT_FALSE(broken.value(keys::defaultSidecarPort).isValid());
      // The deep content does hold a port of 19300 ahead of the nested value. Getting 19280 shows
      // that the file is dropped as a whole, with no entries salvaged from its readable beginning.
      EXPECT_EQ(OndaraSettings::defaultPort(broken), 19280);
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
  }
}

// Removal is announced just like a write, with the key as the signal's first argument. Preference
// mirroring depends on this, because a setting removed in the application must also disappear from
// the suite.
TEST_F(SettingsTest, ChangesAreAnnouncedWithTheirKey) {
  QSignalSpy spy(&defaults_, &UserDefaults::changed);
  defaults_.setValue(keys::appTheme, QString("ocean"));
  defaults_.remove(keys::appTheme);
  // Stops the test on a wrong count, since the indexed reads that follow need two recorded
  // signals.
  ASSERT_EQ(spy.size(), 2);
  EXPECT_EQ(spy.at(0).at(0).toString(), QString(keys::appTheme));
  EXPECT_EQ(spy.at(1).at(0).toString(), QString(keys::appTheme));
}

}  // namespace
}  // namespace ondara::core
