// The settings workspace's state without widgets, on manual clocks: slider rounding, the
// debounced long-text save with its extra pass, retention saves that refuse edits made meanwhile,
// the reset, the start-up workspace, login items in a temporary autostart folder and the
// microphone row.
#include "app/settings/settings_workspace_model.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/ui_kit/text_lookup.hpp"
#include "core/playback/file_audio_capture.hpp"
#include "core/settings/distribution.hpp"
#include "support/event_wait.hpp"
#include "support/fixed_values.hpp"
#include "support/run_task.hpp"
#include "support/settings_fakes.hpp"

namespace ondara::app {
namespace {

namespace keys = core::OndaraSettingKeys;
using core::DiskKeepRulesResponse;
using core::SpeechDefaultsResponse;
using core::test::runTask;

// Engine answers held until the test releases them (a tick of `gate`).
class ScriptedEngine final : public SettingsEngineService {
 public:
  // The gate is held by reference and must outlive the engine; `ModelFixture` declares it first
  // for that reason.
  explicit ScriptedEngine(core::ManualClock& gate) : gate_(gate) {}

  // Answers without waiting at the gate, so loading the speech defaults needs no release.
  QCoro::Task<std::optional<SpeechDefaultsResponse>> fetchSpeechDefaults() override {
    ++speechFetches;
    std::optional<SpeechDefaultsResponse> answer = speech;
    co_return answer;
  }
  QCoro::Task<std::optional<SpeechDefaultsResponse>> updateSpeechDefaults(qint64 chunk,
                                                                          qint64 crossfade,
                                                                          bool normalize) override {
    // Recorded before the wait, so a test can see which values a save carries while it is still
    // held.
    speechUpdates.push_back({chunk, crossfade, normalize});
    ++running;
    // The call stays here until `releaseEngine` moves the gate by this same millisecond.
    co_await gate_.sleep(std::chrono::milliseconds(1));
    --running;
    std::optional<SpeechDefaultsResponse> answer;
    // Read after the wait, so it is the flag's value at release that decides whether an answer
    // comes. The cap of 900 makes an answer differ from what was sent: 1000 comes back as 900,
    // while 450 comes back unchanged.
    if (answerUpdates)
      answer = SpeechDefaultsResponse{std::min<qint64>(chunk, 900), crossfade, normalize};
    co_return answer;
  }
  QCoro::Task<std::optional<core::StorageSummaryResponse>> fetchStorageSummary() override {
    ++summaryFetches;
    // Counted above before waiting, so a test can tell that the load has begun while its answer is
    // still held.
    if (holdSummary) co_await gate_.sleep(std::chrono::milliseconds(1));
    core::StorageSummaryResponse summary;
    // With retention calls unanswered the summary itself still arrives, only without a policy, and
    // `answered` stays as it was.
    if (answerRetention) {
      summary.retentionPolicy = rules;
      answered = true;
    }
    summary.historyRules = core::StorageHistoryRulesResponse{true};
    std::optional<core::StorageSummaryResponse> answer = summary;
    co_return answer;
  }
  QCoro::Task<std::optional<DiskKeepRulesResponse>> fetchDiskKeepRules() override {
    std::optional<DiskKeepRulesResponse> answer;
    if (answerRetention) answer = rules;
    // Once true it stays true, so a later call without an answer does not take back the known
    // policy.
    answered = answered || answerRetention;
    co_return answer;
  }
  QCoro::Task<std::optional<DiskKeepRulesResponse>> updateDiskKeepRules(qint64 audit,
                                                                        qint64 history) override {
    retentionUpdates.push_back({audit, history});
    ++running;
    co_await gate_.sleep(std::chrono::milliseconds(1));
    --running;
    // A save without an answer leaves `rules` and `answered` untouched, so `diskKeepRules` goes on
    // giving the policy from before it.
    if (!answerRetention) co_return std::nullopt;
    // The engine stores what it got, capped like a real policy would be.
    rules = DiskKeepRulesResponse{std::min<qint64>(audit, 365), std::min<qint64>(history, 365)};
    answered = true;
    std::optional<DiskKeepRulesResponse> answer = rules;
    co_return answer;
  }
  // The view model's last known policy: the engine's, once it answered.
  std::optional<DiskKeepRulesResponse> diskKeepRules() const override {
    // The value of `rules` is set from the start, so `answered` is what keeps the model from
    // seeing a policy that was never given out.
    return answered ? std::optional(rules) : std::nullopt;
  }
  // Gives nothing, so the history rules in the summary are the only ones this engine supplies.
  std::optional<core::StorageHistoryRulesResponse> storageHistoryRules() const override {
    return std::nullopt;
  }

  std::optional<SpeechDefaultsResponse> speech = SpeechDefaultsResponse{300, 60, false};
  bool answerUpdates = true;
  // Whether the retention calls answer, and whether one did.
  bool answerRetention = true;
  bool answered = false;
  DiskKeepRulesResponse rules{14, 60};
  int speechFetches = 0;
  int summaryFetches = 0;
  bool holdSummary = false;
  // Saves of either kind now held at the gate. A test that sees 1 knows that its next edit falls
  // inside a running save.
  int running = 0;
  std::vector<std::tuple<qint64, qint64, bool>> speechUpdates;
  std::vector<std::pair<qint64, qint64>> retentionUpdates;

 private:
  core::ManualClock& gate_;
};

using test::NoTextAI;

// A system that reports the status it is given and counts what the page asks of it.
class ScriptedMicrophone final : public core::MicrophoneAccess {
 public:
  core::MicrophoneAuthorization status = core::MicrophoneAuthorization::notDetermined;
  int requests = 0;
  int opens = 0;

  core::MicrophoneAuthorization authorizationStatus() const override { return status; }
  // Grants at once but leaves `status` alone, so whatever a test sees change afterwards comes from
  // the request having been answered.
  QCoro::Task<bool> requestAccess() override {
    ++requests;
    co_return true;
  }
  bool openSettings() override {
    ++opens;
    return true;
  }
};

// Member order matters: the model is given pointers to the members above it, so it comes last and
// is destroyed first.
struct ModelFixture {
  QTemporaryDir folder;
  core::UserDefaults defaults{folder.filePath("settings.json")};
  core::ManualClock clock;
  // Separate from `clock`, so a test can let an edit's pause run out while a save is still held in
  // the engine.
  core::ManualClock gate;
  ScriptedEngine engine{gate};
  NoTextAI textAI;
  core::ManualClock captureClock;
  core::FileAudioCapture capture{captureClock, {}};
  std::unique_ptr<core::MicrophoneAccess> microphone = core::makeMicrophoneAccess(capture);
  bool sharedPreferences = true;
  std::unique_ptr<SettingsWorkspaceModel> model;

  // The default arguments describe a packaged application with its helper beside it, the case
  // where login items work. Passing `systemMicrophone` replaces the access built on the capture;
  // it must outlive the fixture.
  explicit ModelFixture(bool packaged = true, QString executable = test::kBuildBin + "/Ondara",
                        core::MicrophoneAccess* systemMicrophone = nullptr) {
    defaults.registerDefaults(core::OndaraSettings::defaults());
    // With automatic advance off on both clocks, time moves only through `elapse` and
    // `releaseEngine`, which makes checks such as "nothing after 399 ms" exact.
    clock.setAutoAdvance(false);
    gate.setAutoAdvance(false);
    SettingsWorkspaceModel::Services services;
    services.defaults = &defaults;
    services.clock = &clock;
    services.engine = &engine;
    services.textAI = &textAI;
    services.microphone = systemMicrophone ? systemMicrophone : microphone.get();
    // Entries go into the temporary folder, so the tests leave the user's own autostart folder
    // alone.
    services.loginItems.autostartFolder = folder.filePath("config/autostart");
    services.loginItems.applicationExecutable = executable;
    services.loginItems.isPackagedApp = packaged;
    services.loginItems.executableImage = "/proc/self/exe";
    // The flag is read at each call, so a test can change it after the model has been built.
    services.loginHelperPreferencesAvailable = [this] { return sharedPreferences; };
    services.interfaceLanguage = [] { return QStringLiteral("en"); };
    model = std::make_unique<SettingsWorkspaceModel>(services);
  }

  // Lets posted resumptions run until `done` holds.
  static void until(const std::function<bool()>& done) {
    // A fatal assertion needs a function returning void, and it leaves only this helper: after a
    // timeout the test is marked failed but the caller's next lines still run.
    ASSERT_TRUE(core::test::spinUntil(done, std::chrono::minutes(1)));
  }
  void elapse(int ms) {
    clock.advance(std::chrono::milliseconds(ms));
    QCoreApplication::processEvents();
  }
  // Lets through the calls already waiting at the gate. A call that arrives later starts its own
  // millisecond, so tests first wait until the save has been recorded or `running` is 1.
  void releaseEngine() {
    gate.advance(std::chrono::milliseconds(1));
    QCoreApplication::processEvents();
  }
};

TEST(SettingsWorkspaceModel, SlidersRoundOnWriteAndClampOnRead) {
  const struct {
    double moved;
    qint64 chunk;
  } chunks[] = {{137, 150}, {437, 450}, {125, 150}, {124.9, 100}, {1000, 1000}};
  // Chunk sizes go to the nearest 50 with halves rounded up: 125 is 2.5 steps and becomes 150,
  // while 124.9 becomes 100.
  for (const auto& c : chunks) EXPECT_EQ(longTextMaxChunkFromSlider(c.moved), c.chunk) << c.moved;
  // The crossfade goes to the nearest 10, so 44 falls to 40 and 45 rises to 50.
  EXPECT_EQ(longTextCrossfadeFromSlider(44), 40);
  EXPECT_EQ(longTextCrossfadeFromSlider(45), 50);
  // Reading does not round; it only keeps the slider inside its range, 100 to 1000 for the chunk
  // and 0 to 200 for the crossfade.
  EXPECT_EQ(longTextMaxChunkSliderValue(50), 100.0);
  EXPECT_EQ(longTextMaxChunkSliderValue(1050), 1000.0);
  EXPECT_EQ(longTextCrossfadeSliderValue(-5), 0.0);
  EXPECT_EQ(longTextCrossfadeSliderValue(250), 200.0);
}

TEST(SettingsWorkspaceModel, TheConnectionTestRunsInTheInterfaceLanguage) {
  EXPECT_EQ(textAITestLanguage("japanese"), "ja");
  EXPECT_EQ(textAITestLanguage("simplifiedChinese"), "zh-Hans");
  EXPECT_EQ(textAITestLanguage("system"), localeIdentifier(AppLanguage::system));
  // A stored name that is not a known language gives the same result as following the system.
  EXPECT_EQ(textAITestLanguage("nonsense"), localeIdentifier(AppLanguage::system));
}

TEST(SettingsWorkspaceModel, StartupWorkspaceIsNormalised) {
  const struct {
    const char* stored;
    const char* normalized;
  } cases[] = {
      {"voiceDesign", "voices"}, {"voiceClone", "voices"}, {"factoryVoiceStudio", "voices"},
      {"nonsense", "speech"},    {"", "speech"},           {"history", "history"}};
  for (const auto& c : cases) {
    // A new fixture for each case, so no case sees the value normalised by the one before.
    ModelFixture f;
    f.defaults.setValue(keys::defaultWorkspace, QString::fromUtf8(c.stored));
    // Called explicitly because the value was stored after the model had been built. Three older
    // voice names become `voices`, unknown or empty text becomes `speech`, and a valid name such
    // as `history` is kept.
    f.model->normalizeDefaultWorkspace();
    EXPECT_EQ(f.defaults.value(keys::defaultWorkspace).toString(), c.normalized) << c.stored;
  }
}

TEST(SettingsWorkspaceModel, LongTextEditsAreSavedOnceAfterAPauseAndOnceMoreAfterARunningSave) {
  ModelFixture f;
  runTask(f.model->loadSettingsOnOpen());
  EXPECT_EQ(f.model->speechLongTextMaxChunkCharacters(), 300);
  EXPECT_TRUE(f.engine.speechUpdates.empty());  // writing engine values in saves nothing
  runTask(f.model->loadSettingsOnOpen());
  EXPECT_EQ(f.engine.speechFetches, 1);

  // The three edits fall at 0, 100 and 200 ms and each restarts the pause, whichever value it
  // changes. So 599 ms is still too early, and the single save at 600 ms carries all three: 450,
  // 40 and true.
  f.model->setLongTextMaxChunkBinding(437);
  f.elapse(100);
  f.model->setLongTextCrossfadeBinding(44);
  f.elapse(100);
  f.model->setSpeechLongTextNormalizeAudio(true);
  f.elapse(399);
  EXPECT_TRUE(f.engine.speechUpdates.empty());
  f.elapse(1);
  f.until([&] { return f.engine.speechUpdates.size() == 1; });
  EXPECT_EQ(f.engine.speechUpdates[0], std::make_tuple(qint64(450), qint64(40), true));

  // A move while that save runs: exactly one more save after it, with the newest values.
  f.model->setLongTextMaxChunkBinding(1000);
  // The new edit's pause runs out while the first save is still held. It must not start a second
  // save beside it, which is why the engine is released only afterwards.
  f.elapse(400);
  f.releaseEngine();
  f.until([&] { return !f.model->isPersistingSpeechDefaults(); });
  // The answer came for older values: the newer edit stays.
  EXPECT_EQ(f.model->speechLongTextMaxChunkCharacters(), 1000);
  // The follow-up save is looked for after one more full pause, counted from the end of the first
  // save.
  f.elapse(400);
  f.until([&] { return f.engine.speechUpdates.size() == 2; });
  EXPECT_EQ(f.engine.speechUpdates[1], std::make_tuple(qint64(1000), qint64(40), true));
  f.releaseEngine();
  f.until([&] { return !f.model->isPersistingSpeechDefaults(); });
  // Nothing changed meanwhile: the engine's (capped) answer is written in, and not saved again.
  EXPECT_EQ(f.model->speechLongTextMaxChunkCharacters(), 900);
  // Writing 900 over 1000 changes the value, but it came from the engine; a save set off by it
  // would appear within this second.
  f.elapse(1000);
  EXPECT_EQ(f.engine.speechUpdates.size(), 2u);
}

TEST(SettingsWorkspaceModel, AFailedLongTextSaveKeepsTheEdit) {
  ModelFixture f;
  runTask(f.model->loadSettingsOnOpen());
  // Only updates stop answering; the load above already brought in a crossfade of 60.
  f.engine.answerUpdates = false;
  f.model->setSpeechLongTextCrossfadeMilliseconds(120);
  f.elapse(400);
  f.until([&] { return f.engine.speechUpdates.size() == 1; });
  f.releaseEngine();
  f.until([&] { return !f.model->isPersistingSpeechDefaults(); });
  // Neither the loaded 60 nor another value takes the edit's place when the save brings no answer.
  EXPECT_EQ(f.model->speechLongTextCrossfadeMilliseconds(), 120);
}

TEST(SettingsWorkspaceModel, ARetentionEditDuringASaveIsRefusedAndTakesTheSavedAnswer) {
  ModelFixture f;
  f.model->setAuditRetentionDays(7);  // before the load: nothing is saved
  runTask(f.model->loadSettingsOnOpen());
  // The engine's 14 replaces the 7 set before the load.
  EXPECT_EQ(f.model->auditRetentionDays(), 14);
  EXPECT_EQ(f.model->historyRetentionDays(), 60);
  EXPECT_TRUE(f.model->includeExternalAgentRequestsInHistory());
  EXPECT_TRUE(f.engine.retentionUpdates.empty());

  f.model->setAuditRetentionDays(500);
  // Retention saves have no pause, so the clock is not moved. Waiting for the save to reach the
  // gate makes sure the next edit falls inside it.
  f.until([&] { return f.engine.running == 1; });
  // Refused while the save runs, then overwritten with the saved answer.
  f.model->setHistoryRetentionDays(120);
  // Refused means not sent: the model shows 120 until the answer arrives.
  EXPECT_EQ(f.model->historyRetentionDays(), 120);
  f.releaseEngine();
  f.until([&] { return !f.model->isPersistingDiskKeepRules(); });
  // The answer is capped, so 500 becomes 365. The history days return to 60, the value this save
  // carried, and the 120 is lost.
  EXPECT_EQ(f.model->auditRetentionDays(), 365);
  EXPECT_EQ(f.model->historyRetentionDays(), 60);
  // Gives a second save, had one been posted for the refused edit, the chance to run before the
  // calls are counted.
  QCoreApplication::processEvents();
  ASSERT_EQ(f.engine.retentionUpdates.size(), 1u);
  EXPECT_EQ(f.engine.retentionUpdates[0], std::make_pair(qint64(500), qint64(60)));
  EXPECT_EQ(f.engine.rules, (DiskKeepRulesResponse{365, 60}));
}

// A retention save without an answer shows the last policy the engine gave again; with none
// given yet, the days stay as they are rather than taking made-up values.
TEST(SettingsWorkspaceModel, AFailedRetentionSaveShowsTheLastKnownPolicyOrKeepsTheDays) {
  // Both cases edit the audit days to 7 and then fail to save. With a policy known, 14 and 60 come
  // back. With none, the 7 stays as edited and 90 is the history value the model had without any
  // load.
  const struct {
    const char* name;
    bool loadAnswered;
    qint64 audit;
    qint64 history;
  } cases[] = {{"a policy known", true, 14, 60}, {"none known", false, 7, 90}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelFixture f;
    // Set before the load, so in the second case the load finishes without the engine having given
    // a policy.
    f.engine.answerRetention = c.loadAnswered;
    runTask(f.model->loadSettingsOnOpen());
    // Turned off after the load, so in the first case it is the save alone that fails.
    f.engine.answerRetention = false;
    f.model->setAuditRetentionDays(7);
    f.until([&] { return f.engine.running == 1; });
    f.releaseEngine();
    f.until([&] { return !f.model->isPersistingDiskKeepRules(); });
    EXPECT_EQ(f.model->auditRetentionDays(), c.audit);
    EXPECT_EQ(f.model->historyRetentionDays(), c.history);
  }
}

// The storage policies count as loaded only once their load has finished; an edit meanwhile is
// not saved.
TEST(SettingsWorkspaceModel, TheStoragePoliciesCountAsLoadedWhenTheirLoadEnds) {
  ModelFixture f;
  f.engine.holdSummary = true;
  bool firstDone = false;
  // The lambda has to stay a named variable: the coroutine reaches its captures through the lambda
  // object, which must therefore live until the task has ended.
  auto first = [&]() -> QCoro::Task<void> {
    co_await f.model->loadStoragePoliciesIfNeeded();
    firstDone = true;
  };
  // Started without `runTask`, so the test can look at the model in the middle of the load.
  auto running = first();
  f.until([&] { return f.engine.summaryFetches == 1; });
  EXPECT_FALSE(f.model->didLoadStoragePolicies());
  // Set while the load is held, so the loaded 14 replaces it below and no save is sent for it.
  f.model->setAuditRetentionDays(7);
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.engine.retentionUpdates.empty());
  f.releaseEngine();
  f.until([&] { return firstDone; });
  EXPECT_TRUE(f.model->didLoadStoragePolicies());
  EXPECT_EQ(f.model->auditRetentionDays(), 14);
  EXPECT_TRUE(f.engine.retentionUpdates.empty());
  // Without this a second fetch would hang at the gate; now it would finish and be caught by the
  // count.
  f.engine.holdSummary = false;
  runTask(f.model->loadStoragePoliciesIfNeeded());
  EXPECT_EQ(f.engine.summaryFetches, 1) << "loaded once";
}

TEST(SettingsWorkspaceModel, ResetWritesEveryRegisteredDefaultAndNothingElse) {
  ModelFixture f;
  const QVariantMap& registered = core::OndaraSettings::defaults();
  // Adding or removing a registered default means changing this number too.
  ASSERT_EQ(registered.size(), 49);
  // The port and the cleanup time have registered defaults and must go back to 19280 and 0. The
  // skipped version and the favourite voices must come through the reset unchanged.
  f.defaults.setValue(keys::defaultSidecarPort, 20000);
  f.defaults.setValue(keys::storageLastTemporaryCleanupAt, 1.7e9);
  f.defaults.setValue(keys::appUpdateSkippedVersion, "2.0");
  f.defaults.setValue(keys::voiceLibraryFavoriteVoiceIDs, QStringList{"v1"});
  f.model->resetSettings();
  for (auto it = registered.constBegin(); it != registered.constEnd(); ++it) {
    ASSERT_TRUE(f.defaults.contains(it.key())) << it.key().toStdString();
    const QVariant stored = f.defaults.value(it.key());
    EXPECT_EQ(stored, it.value()) << it.key().toStdString();
    // Compared separately because `QVariant` can call an integer and a floating-point number
    // equal, which would hide a default written back as the wrong type.
    EXPECT_EQ(stored.metaType(), it.value().metaType()) << it.key().toStdString();
  }
  EXPECT_EQ(f.defaults.integerValue(keys::defaultSidecarPort), 19280);
  EXPECT_EQ(f.defaults.value(keys::storageLastTemporaryCleanupAt).toDouble(), 0.0);
  EXPECT_EQ(f.defaults.value(keys::appUpdateSkippedVersion).toString(), "2.0");
  EXPECT_EQ(f.defaults.value(keys::voiceLibraryFavoriteVoiceIDs).toStringList(), QStringList{"v1"});
  // Written again after a reopen of the file: the values survive as their kinds.
  f.defaults.sync();
  // No defaults are registered on this second object, so the value it returns has to come from the
  // file.
  core::UserDefaults again(f.folder.filePath("settings.json"));
  EXPECT_EQ(again.value(keys::targetLoudnessLUFS), registered.value(keys::targetLoudnessLUFS));
}

TEST(SettingsWorkspaceModel, LoginItemSwitchesWriteAndRemoveBothEntries) {
  ModelFixture f;
  core::LoginItemEnvironment environment;
  environment.autostartFolder = f.folder.filePath("config/autostart");
  environment.applicationExecutable = test::kBuildBin + "/Ondara";
  // Built from the same folder and executable as the model's own, so it checks the entry on disk
  // independently of what the model reports.
  const core::LoginItem app = core::LoginItem::mainApp(environment);
  f.model->setLaunchAtLogin(true);
  EXPECT_EQ(f.model->loginItemError(), std::nullopt);
  EXPECT_TRUE(f.model->launchAtLogin());
  EXPECT_TRUE(app.isEnabled());
  f.model->setLaunchSidecarAtLogin(true);
  EXPECT_TRUE(f.model->launchSidecarAtLogin());
  EXPECT_EQ(QDir(f.folder.filePath("config/autostart")).entryList(QDir::Files).size(), 2);

  // The user switched the entry off elsewhere: it reads off.
  QFile entry(app.entryPath());
  // Appending leaves the entry in place. In a desktop entry `Hidden=true` counts as deleted, so
  // the state has to come from the file's content and not from its existence.
  ASSERT_TRUE(entry.open(QIODevice::Append));
  entry.write("Hidden=true\n");
  entry.close();
  // The file was changed behind the model's back, so it has to be told to read the entries again.
  f.model->refreshLoginItemState();
  EXPECT_FALSE(f.model->launchAtLogin());
  EXPECT_TRUE(f.model->launchSidecarAtLogin());

  // Switching off also removes the entry that already reads as off because it is hidden.
  f.model->setLaunchAtLogin(false);
  f.model->setLaunchSidecarAtLogin(false);
  EXPECT_TRUE(QDir(f.folder.filePath("config/autostart")).entryList(QDir::Files).isEmpty());
  EXPECT_FALSE(f.model->launchSidecarAtLogin());
}

TEST(SettingsWorkspaceModel, ResetUnregistersBothLoginItems) {
  ModelFixture f;
  const QDir autostart(f.folder.filePath("config/autostart"));
  f.model->setLaunchAtLogin(true);
  f.model->setLaunchSidecarAtLogin(true);
  // Without two entries here, the empty folder after the reset would prove nothing.
  ASSERT_EQ(autostart.entryList(QDir::Files).size(), 2);
  f.model->resetSettings();
  EXPECT_TRUE(autostart.entryList(QDir::Files).isEmpty())
      << "the entries are gone, not only the defaults";
  EXPECT_FALSE(f.model->launchAtLogin());
  EXPECT_FALSE(f.model->launchSidecarAtLogin());
  EXPECT_EQ(f.model->loginItemError(), std::nullopt);
  // Reads the entries again, so the switches are shown to be off on disk too and not just in the
  // model's memory.
  f.model->refreshLoginItemState();
  EXPECT_FALSE(f.model->launchAtLogin());
  EXPECT_FALSE(f.model->launchSidecarAtLogin());
}

TEST(SettingsWorkspaceModel, LoginItemsRefusedWithTheirReasons) {
  {
    // A build-tree run.
    ModelFixture f(false);
    f.model->setLaunchAtLogin(true);
    EXPECT_FALSE(f.model->launchAtLogin());
    EXPECT_EQ(f.model->loginItemError(),
              localizedString("settings.general.app_behavior.login_item_available"));
  }
  {
    // No helper beside the application.
    QTemporaryDir bin;
    // An existing program under the application's name, alone in a new folder, so the one thing
    // lacking is the helper beside it.
    ASSERT_TRUE(QFile::copy(test::kBuildBin + "/OndaraLoginHelper", bin.filePath("Ondara")));
    ModelFixture f(true, bin.filePath("Ondara"));
    f.model->setLaunchSidecarAtLogin(true);
    EXPECT_FALSE(f.model->launchSidecarAtLogin());
    ASSERT_TRUE(f.model->loginItemError().has_value());
    EXPECT_TRUE(f.model->loginItemError()->contains("OndaraLoginHelper"));
    // The application's own entry still works, and clears the message.
    f.model->setLaunchAtLogin(true);
    EXPECT_TRUE(f.model->launchAtLogin());
    EXPECT_EQ(f.model->loginItemError(), std::nullopt);
  }
  {
    ModelFixture f;
    // Everything else is as in the working case, so the refusal can come only from the shared
    // preferences.
    f.sharedPreferences = false;
    f.model->setLaunchSidecarAtLogin(true);
    EXPECT_FALSE(f.model->launchSidecarAtLogin());
    EXPECT_EQ(f.model->loginItemError(),
              localizedString(
                  "settings.general.app_behavior.login_helper_shared_preferences_unavailable"));
  }
}

TEST(SettingsWorkspaceModel, MicrophoneRowFollowsTheInputAndARequestRenewsTheID) {
  ModelFixture f;
  SettingsPrivacyPermissionPresentation row = f.model->microphonePermissionPresentation();
  EXPECT_EQ(row.badge, localizedString("settings.label.unknown"));
  const QUuid before = f.model->microphonePermissionRefreshID();
  // Giving the capture an input file turns the row from unknown to allowed. The file itself is
  // never created; setting its path is enough.
  f.capture.setMicrophoneFile(f.folder.filePath("mic.wav"));
  runTask(f.model->requestMicrophoneAccess());
  EXPECT_NE(f.model->microphonePermissionRefreshID(), before);
  row = f.model->microphonePermissionPresentation();
  EXPECT_EQ(row.badge, localizedString("settings.privacy.permissions.state_allowed"));
  EXPECT_EQ(row.tint, SettingsPrivacyPermissionPresentation::Tint::green);
  EXPECT_EQ(row.actionIcon, "gearshape");
}

TEST(SettingsWorkspaceModel, TheMicrophoneActionRequestsAccessOnlyBeforeTheUserWasAsked) {
  using Status = core::MicrophoneAuthorization;
  const struct {
    // Each row expects exactly one call: a request when the user has not been asked yet, otherwise
    // opening the system's settings, even when access is already allowed or its state is unknown.
    Status status;
    const char* icon;
    int requests;
    int opens;
  } cases[] = {
      {Status::notDetermined, "mic.badge.plus", 1, 0},
      {Status::restricted, "gearshape", 0, 1},
      {Status::denied, "gearshape", 0, 1},
      {Status::authorized, "gearshape", 0, 1},
      {Status::unknown, "gearshape", 0, 1},
  };
  for (const auto& c : cases) {
    // Declared before the fixture so that it outlives the model, which is given a pointer to it.
    ScriptedMicrophone system;
    system.status = c.status;
    ModelFixture f(true, test::kBuildBin + "/Ondara", &system);
    const QUuid before = f.model->microphonePermissionRefreshID();
    const SettingsPrivacyPermissionPresentation row = f.model->microphonePermissionPresentation();
    EXPECT_EQ(row.actionIcon, c.icon);
    ASSERT_TRUE(row.action);
    row.action();
    // Waits for either call, so a wrong choice shows up in the two counts below instead of as a
    // timeout.
    EXPECT_TRUE(core::test::spinUntil([&] { return system.requests + system.opens == 1; },
                                      std::chrono::minutes(1)));
    EXPECT_EQ(system.requests, c.requests) << int(c.status);
    EXPECT_EQ(system.opens, c.opens) << int(c.status);
    // An answered request makes the page read the status again.
    if (c.requests == 1) {
      // The fake's status has not changed, so the new ID can come only from the request having
      // been answered.
      EXPECT_TRUE(
          core::test::spinUntil([&] { return f.model->microphonePermissionRefreshID() != before; },
                                std::chrono::minutes(1)));
    }
  }
}

}  // namespace
}  // namespace ondara::app
