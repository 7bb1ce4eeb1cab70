// The settings workspace's engine-backed values against the real engine: loaded once, long-text
// edits saved once after a pause and once more after a save they interrupted, and a retention
// edit made during a retention save stored after it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <functional>

#include "app/settings/settings_workspace_model.hpp"
#include "support/engine_view_model_test.hpp"
#include "support/settings_fakes.hpp"

namespace ondara::app {
namespace {

using core::test::runTask;

// The view model's calls, counted, with a hook run as each save starts.
class CountingEngine final : public SettingsEngineService {
 public:
  // Takes its own engine service over `vm` and passes each call on to it, so the tests count calls
  // without changing what the real engine does.
  explicit CountingEngine(core::AppViewModel& vm)
      : inner_(makeViewModelSettingsEngineService(vm)) {}

  QCoro::Task<std::optional<core::SpeechDefaultsResponse>> fetchSpeechDefaults() override {
    ++speechFetches;
    return inner_->fetchSpeechDefaults();
  }
  QCoro::Task<std::optional<core::SpeechDefaultsResponse>> updateSpeechDefaults(
      qint64 chunk, qint64 crossfade, bool normalize) override {
    ++speechUpdates;
    auto task = inner_->updateSpeechDefaults(chunk, crossfade, normalize);
    // The hook runs after the save's arguments have gone to the inner service, so an edit made in
    // it cannot join this save. It is taken out of `onSave` before it is called, so it runs for
    // one save and a later save finds none.
    if (onSave) std::exchange(onSave, nullptr)();
    return task;
  }
  QCoro::Task<std::optional<core::StorageSummaryResponse>> fetchStorageSummary() override {
    ++summaryFetches;
    return inner_->fetchStorageSummary();
  }
  QCoro::Task<std::optional<core::DiskKeepRulesResponse>> fetchDiskKeepRules() override {
    return inner_->fetchDiskKeepRules();
  }
  QCoro::Task<std::optional<core::DiskKeepRulesResponse>> updateDiskKeepRules(
      qint64 audit, qint64 history) override {
    ++retentionUpdates;
    auto task = inner_->updateDiskKeepRules(audit, history);
    if (onSave) std::exchange(onSave, nullptr)();
    return task;
  }
  std::optional<core::DiskKeepRulesResponse> diskKeepRules() const override {
    return inner_->diskKeepRules();
  }
  std::optional<core::StorageHistoryRulesResponse> storageHistoryRules() const override {
    return inner_->storageHistoryRules();
  }

  // One hook serves both kinds of save; whichever starts next uses it up.
  std::function<void()> onSave;
  int speechFetches = 0;
  int speechUpdates = 0;
  int summaryFetches = 0;
  int retentionUpdates = 0;

 private:
  std::unique_ptr<SettingsEngineService> inner_;
};

class SettingsWorkspaceEngineTest : public test::EngineViewModelTest {
 protected:
  // The model works through `*engine_`, so the engine is built first. Being declared before
  // `model_`, it is also destroyed after it.
  SettingsWorkspaceEngineTest() {
    engine_ = std::make_unique<CountingEngine>(*vm_);
    model_ = std::make_unique<SettingsWorkspaceModel>(
        testServices_.services(defaults_, clock_, *engine_, home_.file("config/autostart")));
  }
  // Moving the clock ends sleeps that are due; processing events then lets the work they posted
  // run before the test looks.
  void elapse(int ms) {
    clock_.advance(std::chrono::milliseconds(ms));
    QCoreApplication::processEvents();
  }

  test::SettingsTestServices testServices_;
  std::unique_ptr<CountingEngine> engine_;
  std::unique_ptr<SettingsWorkspaceModel> model_;
};

TEST_F(SettingsWorkspaceEngineTest, LongTextEditsReachTheEngineOncePerPause) {
  ASSERT_TRUE(start());
  runTask(model_->loadSettingsOnOpen());
  runTask(model_->loadSettingsOnOpen());
  EXPECT_EQ(engine_->speechFetches, 1);
  EXPECT_EQ(engine_->summaryFetches, 1);
  EXPECT_EQ(engine_->speechUpdates, 0);
  // Kept to show at the end that the stored 40 came from the edit and was not there from the
  // start.
  const qint64 loadedCrossfade = model_->speechLongTextCrossfadeMilliseconds();

  // Each edit restarts the 400 ms pause. The edits fall at 0, 150 and 300 ms, so nothing may be
  // sent at 699 ms and one save is due at 700 ms. The sliders round 437 to 450, 612 to 600 and 44
  // to 40.
  model_->setLongTextMaxChunkBinding(437);
  elapse(150);
  model_->setLongTextMaxChunkBinding(612);
  elapse(150);
  model_->setLongTextCrossfadeBinding(44);
  elapse(399);
  EXPECT_EQ(engine_->speechUpdates, 0);
  // The move made while the save is on its way is sent by exactly one more save.
  engine_->onSave = [this] { model_->setLongTextMaxChunkBinding(863); };
  elapse(1);
  // Both conditions are needed: the count rises as soon as the save starts, and the persisting
  // flag is also false before it starts.
  until([&] { return engine_->speechUpdates == 1 && !model_->isPersistingSpeechDefaults(); });
  // The hook's 863 was rounded to 850, and the first save's answer, given for 600, must not
  // replace it.
  EXPECT_EQ(model_->speechLongTextMaxChunkCharacters(), 850);
  elapse(400);
  until([&] { return engine_->speechUpdates == 2 && !model_->isPersistingSpeechDefaults(); });
  // Much longer than a pause, so a third save set off by writing in the second answer would show
  // up here.
  elapse(1000);
  EXPECT_EQ(engine_->speechUpdates, 2);

  // Asks the view model directly, which checks what the engine holds and not the model's copy.
  const std::optional<core::SpeechDefaultsResponse> stored = runTask(vm_->fetchSpeechDefaults());
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->autoSegmentMaxChunkCharacters, 850);
  EXPECT_EQ(stored->autoSegmentCrossfadeMilliseconds, 40);
  EXPECT_NE(loadedCrossfade, 40);
}

TEST_F(SettingsWorkspaceEngineTest, ARetentionEditDuringARetentionSaveIsRefusedAndOverwritten) {
  ASSERT_TRUE(start());
  runTask(model_->loadSettingsOnOpen());
  ASSERT_TRUE(model_->didLoadStoragePolicies());
  const qint64 audit = model_->auditRetentionDays();
  // Picks a value other than the loaded one, so that setting it is a real change: a loaded 60
  // gives 90, anything else gives 60. The audit edit in the hook is chosen the same way.
  const qint64 history = model_->historyRetentionDays() == 60 ? 90 : 60;

  engine_->onSave = [&] { model_->setAuditRetentionDays(audit == 14 ? 7 : 14); };
  model_->setHistoryRetentionDays(history);
  until([&] { return engine_->retentionUpdates == 1 && !model_->isPersistingDiskKeepRules(); });
  // The edit made during the save was refused; the saved answer replaced it.
  EXPECT_EQ(model_->auditRetentionDays(), audit);
  EXPECT_EQ(model_->historyRetentionDays(), history);
  EXPECT_EQ(engine_->retentionUpdates, 1);

  const std::optional<core::DiskKeepRulesResponse> stored = runTask(vm_->fetchDiskKeepRules());
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->auditRetentionDays, audit);
  EXPECT_EQ(stored->historyRetentionDays, history);
}

}  // namespace
}  // namespace ondara::app
