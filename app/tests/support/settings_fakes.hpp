#pragma once
// Stand-ins for the settings workspace's engine services that the test at hand does not use:
// every call answers nothing, as after a failure.

#include <memory>

#include "app/settings/settings_workspace_model.hpp"
#include "core/playback/file_audio_capture.hpp"

namespace ondara::app::test {

// The stored key as the engine masks it, and the address of the stored compatible text-AI
// provider.
inline const QString kMasked = QStringLiteral("********1234");
inline const QString kLocalURL = QStringLiteral("http://127.0.0.1:9100/v1");

class NoTextAI final : public TextAIPrefsService {
 public:
  QCoro::Task<std::optional<core::TextAIPrefsResponse>> fetch() override { co_return std::nullopt; }
  QCoro::Task<std::optional<core::TextAIPrefsResponse>> save(TextAISaveRequest) override {
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<core::LLMTestResponse>> test(QString) override {
    co_return std::nullopt;
  }
  std::optional<QString> selectedLocalVariant() const override { return std::nullopt; }
};

// Answers nothing; keeps the retention rules at 30 and 90 days.
class NoSettingsEngine : public SettingsEngineService {
 public:
  QCoro::Task<std::optional<core::SpeechDefaultsResponse>> fetchSpeechDefaults() override {
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<core::SpeechDefaultsResponse>> updateSpeechDefaults(qint64, qint64,
                                                                                bool) override {
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<core::StorageSummaryResponse>> fetchStorageSummary() override {
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<core::DiskKeepRulesResponse>> fetchDiskKeepRules() override {
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<core::DiskKeepRulesResponse>> updateDiskKeepRules(qint64,
                                                                              qint64) override {
    co_return std::nullopt;
  }
  std::optional<core::DiskKeepRulesResponse> diskKeepRules() const override { return std::nullopt; }
  std::optional<core::StorageHistoryRulesResponse> storageHistoryRules() const override {
    return std::nullopt;
  }
};

// What a test's workspace model takes besides its defaults, clock and engine calls: no Text AI, a
// file-backed microphone on a clock of its own, login items in `autostartFolder`, English.
class SettingsTestServices {
 public:
  SettingsWorkspaceModel::Services services(core::UserDefaults& defaults, core::Clock& clock,
                                            SettingsEngineService& engine,
                                            const QString& autostartFolder) {
    SettingsWorkspaceModel::Services services;
    services.defaults = &defaults;
    services.clock = &clock;
    services.engine = &engine;
    services.textAI = &textAI_;
    services.microphone = microphone_.get();
    services.loginItems.autostartFolder = autostartFolder;
    services.loginHelperPreferencesAvailable = [] { return true; };
    services.interfaceLanguage = [] { return QStringLiteral("en"); };
    return services;
  }

 private:
  NoTextAI textAI_;
  core::ManualClock captureClock_;
  core::FileAudioCapture capture_{captureClock_, {}};
  std::unique_ptr<core::MicrophoneAccess> microphone_ = core::makeMicrophoneAccess(capture_);
};

}  // namespace ondara::app::test
