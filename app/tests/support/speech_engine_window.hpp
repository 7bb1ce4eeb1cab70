#pragma once
// The application's own window over the real engine, launched by the application's controller
// from a temporary checkout over fixture model snapshots, with the speech workspace shown and
// qwen3-tts selected. Sleeps pass at once on the manual clock, so job waits poll the engine
// without waiting real time.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

#include "app/content_view/content_view.hpp"
#include "app/lifecycle/resident_controller.hpp"
#include "app/settings/about_sheet.hpp"
#include "core/support/clock.hpp"
#include "support/shell_runtime.hpp"

namespace ondara::app {
class SpeechWorkspaceScreen;
}

namespace ondara::app::test {

// How launchEngineWindow builds the application over the real engine.
struct EngineWindowLaunch {
  core::Clock* modelClock = nullptr;  // the view model's clock; null keeps the system clock
  core::Clock* viewClock = nullptr;   // the window's clock
  core::OpenPanelPresenter* openPanel = nullptr;
  core::SavePanelPresenter* savePanel = nullptr;
  core::DesktopShell* desktopShell = nullptr;
  AboutOndaraController* about = nullptr;
  AppUpdateController* updates = nullptr;
  // The recording input (none: the platform's); tests pass a file-fed one.
  core::AudioCapture* audioCapture = nullptr;
  int width = 1280;
  int height = 860;
};

// Launches the controller and its window over the real engine of `runtime`, then waits until the
// engine runs, the welcome screen is gone and the catalogue is in.
::testing::AssertionResult launchEngineWindow(ShellRuntime& runtime,
                                              const EngineWindowLaunch& launch,
                                              std::unique_ptr<ResidentAppController>& controller,
                                              std::unique_ptr<ContentView>& root);

inline constexpr const char* kQwenRepo = "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit";
inline constexpr const char* kQwenCustomVoiceRepo =
    "mlx-community/Qwen3-TTS-12Hz-0.6B-CustomVoice-8bit";

class SpeechEngineWindow {
 public:
  SpeechEngineWindow() = default;
  // Stops what runs, closes the window and stops the engine.
  ~SpeechEngineWindow();
  SpeechEngineWindow(const SpeechEngineWindow&) = delete;
  SpeechEngineWindow& operator=(const SpeechEngineWindow&) = delete;

  // A fixture snapshot of `repo` whose config.json is `config`; call before start().
  void addSnapshot(const char* repo, const QByteArray& config);
  // The save panel of exports; call before start() (none: exports have no panel).
  void setSavePanel(core::SavePanelPresenter* panel) { savePanel_ = panel; }
  // The view model's clock instead of the manual one (whose wall time runs ahead of the
  // engine's while sleeps pass at once); call before start().
  void setModelClock(core::Clock* clock) { modelClock_ = clock; }
  // Launches the engine and the window and waits until the engine runs and the catalogue is in.
  ::testing::AssertionResult start();
  // The same over the qwen3-tts fixture snapshot and the stand-in snapshots of every other
  // catalogue model.
  ::testing::AssertionResult startOverStandIns();

  ResidentAppController& controller() { return *controller_; }
  core::AppViewModel& viewModel() { return controller_->viewModel(); }
  ContentView& root() { return *root_; }
  SpeechWorkspaceScreen& screen() { return *screen_; }
  ShellRuntime& runtime() { return runtime_; }

  // Saves a picture of `widget` as <ONDARA_SNAPSHOT_DIR>/<name> when the variable is set;
  // `beforeGrab` runs right before each grab (after a switch), e.g. to fix a random text.
  void keep(QWidget& widget, const QString& name, std::function<void()> beforeGrab = {});
  // Puts `text` into the composer and presses Ctrl+Return there.
  void typeAndPressControlReturn(const QString& text);
  // The name of the generation card's face on show.
  QString cardFace() const;
  // Waits until the result card shows (at most a minute).
  bool waitForResultFace();

 private:
  ShellRuntime runtime_;
  core::ManualClock clock_;
  core::SavePanelPresenter* savePanel_ = nullptr;
  core::Clock* modelClock_ = nullptr;
  AboutOndaraController about_;
  AppUpdateController updates_;
  std::unique_ptr<ResidentAppController> controller_;
  std::unique_ptr<ContentView> root_;
  SpeechWorkspaceScreen* screen_ = nullptr;
};

}  // namespace ondara::app::test
