#pragma once
// One settings file as user defaults (JSON, so flags, integers, doubles and texts keep their
// kinds) with registered defaults consulted on read, the application's key table and its
// registered defaults.

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <mutex>

namespace ondara::core {

// One settings file. Every member may be called from any thread.
class UserDefaults : public QObject {
  Q_OBJECT

 public:
  explicit UserDefaults(const QString& filePath);

  // configFolder()/settings.json (or the file given to useStandardFile), opened on first use.
  static UserDefaults& standard();
  // Gives a program its own standard defaults file; false once standard() has been opened.
  static bool useStandardFile(const QString& filePath);
  // The path of the application's own settings file (the standard defaults of the app).
  static QString applicationSettingsPath();

  QString filePath() const;
  // The stored value, else the registered default, else an invalid QVariant.
  QVariant value(const QString& key) const;
  // Whether a value is stored (registered defaults do not count).
  bool contains(const QString& key) const;
  // The value read as a flag: a flag as stored, a number true unless 0, a text true when it is
  // "true" or "yes" (any case) or a non-zero number; false for anything else or nothing.
  bool boolValue(const QString& key) const;
  // The value read as an integer: numbers truncated, flags 0 or 1, a text when it is a number;
  // 0 for anything else or nothing.
  qint64 integerValue(const QString& key) const;
  // Every stored key and value (registered defaults not included).
  QVariantMap persistentDomain() const;

  void setValue(const QString& key, const QVariant& value);
  void remove(const QString& key);
  void registerDefaults(const QVariantMap& defaults);
  // Writes pending changes to the file and reads changes other writers made.
  void sync();

 Q_SIGNALS:
  // After every setValue and remove, on the thread that made the change.
  void changed(const QString& key);

 private:
  mutable std::mutex mutex_;
  mutable QSettings settings_;
  QVariantMap registered_;
};

// The names of the application's settings keys.
namespace OndaraSettingKeys {

inline constexpr char launchAtLogin[] = "settings.launchAtLogin";
inline constexpr char launchSidecarAtLogin[] = "settings.launchSidecarAtLogin";
inline constexpr char showJobsWhenTasksStart[] = "settings.showJobsWhenTasksStart";
inline constexpr char autoplayGeneratedAudio[] = "settings.autoplayGeneratedAudio";
inline constexpr char showResourceMonitor[] = "settings.showResourceMonitor";
inline constexpr char defaultWorkspace[] = "settings.defaultWorkspace";
inline constexpr char rememberLastSelectedModule[] = "settings.rememberLastSelectedModule";
inline constexpr char lastSelectedModule[] = "settings.lastSelectedModule";
inline constexpr char interfaceDensity[] = "settings.interfaceDensity";
inline constexpr char sidebarCollapsed[] = "settings.sidebarCollapsed";
inline constexpr char appAppearanceMode[] = "settings.appAppearanceMode";
inline constexpr char appLanguage[] = "settings.appLanguage";
inline constexpr char appUpdateAutomaticallyCheck[] = "settings.appUpdateAutomaticallyCheck";
inline constexpr char appUpdateSkippedVersion[] = "settings.appUpdateSkippedVersion";
inline constexpr char appUpdateLastCheckedAt[] = "settings.appUpdateLastCheckedAt";
inline constexpr char appUpdateLastLaunchedVersion[] = "settings.appUpdateLastLaunchedVersion";
inline constexpr char defaultSidecarPort[] = "settings.defaultSidecarPort";
inline constexpr char startSidecarWithApp[] = "settings.startSidecarWithApp";
inline constexpr char stopSidecarOnQuit[] = "settings.stopSidecarOnQuit";
inline constexpr char minimizeToDockOnClose[] = "settings.minimizeToDockOnClose";
inline constexpr char offlineRuntimeMode[] = "settings.offlineRuntimeMode";
inline constexpr char downloadStallTimeoutMinutes[] = "settings.downloadStallTimeoutMinutes";
inline constexpr char auditRequests[] = "settings.auditRequests";
inline constexpr char confirmVoiceCloneAPI[] = "settings.confirmVoiceCloneAPI";
inline constexpr char confirmHistoryDeletionAPI[] = "settings.confirmHistoryDeletionAPI";
inline constexpr char confirmArtifactClearAPI[] = "settings.confirmArtifactClearAPI";
inline constexpr char confirmBulkExportAPI[] = "settings.confirmBulkExportAPI";
inline constexpr char voiceCloneConfirmation[] = "settings.voiceCloneConfirmation";
inline constexpr char keepSourceRecordingsAfterClone[] = "settings.keepSourceRecordingsAfterClone";
inline constexpr char normalizeWhitespace[] = "settings.normalizeWhitespace";
inline constexpr char convertNumbersToWords[] = "settings.convertNumbersToWords";
inline constexpr char fixDottedLetters[] = "settings.fixDottedLetters";
inline constexpr char removeReferenceNumbers[] = "settings.removeReferenceNumbers";
inline constexpr char normalizeAudio[] = "settings.normalizeAudio";
inline constexpr char removeSilence[] = "settings.removeSilence";
inline constexpr char silenceThresholdDB[] = "settings.silenceThresholdDB";
inline constexpr char targetLoudnessLUFS[] = "settings.targetLoudnessLUFS";
inline constexpr char normalizationMethod[] = "settings.normalizationMethod";
inline constexpr char speechLongTextMaxChunkCharacters[] =
    "settings.speechLongTextMaxChunkCharacters";
inline constexpr char speechLongTextCrossfadeMilliseconds[] =
    "settings.speechLongTextCrossfadeMilliseconds";
inline constexpr char speechLongTextNormalizeAudio[] = "settings.speechLongTextNormalizeAudio";
inline constexpr char includeLocalPathsInDiagnostics[] = "settings.includeLocalPathsInDiagnostics";
inline constexpr char verboseSidecarLogs[] = "settings.verboseSidecarLogs";
inline constexpr char developerMode[] = "settings.developerMode";
inline constexpr char voiceLibraryFavoriteVoiceIDs[] = "voiceLibrary.favoriteVoiceIDs";
inline constexpr char agentApiHideSystemNoise[] = "agentAPI.hideSystemNoise";
inline constexpr char agentApiMeaningfulRequestsOnly[] = "agentAPI.meaningfulRequestsOnly";
inline constexpr char appTheme[] = "appTheme";
inline constexpr char storageLastTemporaryCleanupAt[] = "storage.lastTemporaryCleanupAt";
inline constexpr char storageLastLocalDataCleanupAt[] = "storage.lastLocalDataCleanupAt";
inline constexpr char transcriptSilenceThresholdDB[] = "transcriptSilenceThresholdDB";
inline constexpr char transcriptSilenceMinimumDurationMilliseconds[] =
    "transcriptSilenceMinimumDurationMilliseconds";
inline constexpr char transcriptSilencePaddingMilliseconds[] =
    "transcriptSilencePaddingMilliseconds";

}  // namespace OndaraSettingKeys

namespace OndaraSettings {

inline constexpr int kDefaultSidecarPort = 19280;
inline constexpr char defaultSidecarHost[] = "127.0.0.1";

struct IntRange {
  int lowerBound;
  int upperBound;
};
inline constexpr IntRange speechLongTextMaxChunkCharactersRange{100, 1000};

// The registered defaults: 49 keys, each value of its setting's kind.
const QVariantMap& defaults();

}  // namespace OndaraSettings

}  // namespace ondara::core
