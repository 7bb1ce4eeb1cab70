#pragma once
// A view model for the voice design and clone tests: a FakeSidecar, the null player and a
// file-backed capture input on one manual clock that moves only when told, an open panel that
// answers what the test says, and the settings in a temporary home.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <memory>
#include <optional>

#include "core/playback/file_audio_capture.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/core_home.hpp"
#include "support/event_wait.hpp"
#include "support/fake_sidecar.hpp"
#include "support/null_playback.hpp"
#include "support/scripted_open_panel.hpp"

namespace ondara::core::test {

class VoiceViewModelTest : public ::testing::Test {
 protected:
  VoiceViewModelTest()
      : defaults_(home_.file("config/settings.json")), capture_(playback_.clock, {}) {
    AppViewModelEnvironment environment = playback_.environment(defaults_);
    environment.audioCapture = &capture_;
    environment.openPanelPresenter = &openPanel_;
    sidecar_ = std::make_shared<FakeSidecar>(playback_.clock);
    // An English interface whatever the machine's language: the voice languages default to it.
    model_ = std::make_unique<AppViewModel>(
        sidecar_, AppSelectionPreferences(defaults_, [] { return QStringList{"en-US"}; }),
        environment);
  }
  ~VoiceViewModelTest() override {
    model_.reset();
    // What the gone view model left queued (deferred deletes) goes before the fixture does.
    drainEvents();
  }

  ManualClock& clock() { return playback_.clock; }
  // A file in the application's recordings folder (the folder created).
  QString recordingsFile(const QString& name) const {
    const QString folder = home_.file(".cache/Ondara/voice-clone-recordings");
    QDir().mkpath(folder);
    return QDir(folder).filePath(name);
  }
  // A file in the application's temporary audio folder (the folder created).
  QString temporaryFile(const QString& name) const {
    const QString folder = home_.file(".cache/Ondara/temp");
    QDir().mkpath(folder);
    return QDir(folder).filePath(name);
  }

  CoreHome home_;
  UserDefaults defaults_;
  NullPlayback playback_;
  FileAudioCapture capture_;
  ScriptedOpenPanel openPanel_;
  std::shared_ptr<FakeSidecar> sidecar_;
  std::unique_ptr<AppViewModel> model_;
};

}  // namespace ondara::core::test
