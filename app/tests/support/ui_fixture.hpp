#pragma once
// A view model over the scripted engine facade, with its settings in a temporary home and time
// on a manual clock (sleeps wait for advance()), and a file-backed capture input on that clock,
// for the window's tests.

#include <QImage>
#include <QString>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>

#include "app/lifecycle/resident_controller.hpp"
#include "core/playback/file_audio_capture.hpp"
#include "core/settings/settings.hpp"
#include "core/support/clock.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/core_home.hpp"
#include "support/event_wait.hpp"
#include "support/fake_sidecar.hpp"

namespace ondara::app::test {

class UiFixture {
 public:
  UiFixture();
  ~UiFixture();

  core::AppViewModel& viewModel() { return *viewModel_; }
  core::test::FakeSidecar& fake() { return *fake_; }
  const std::shared_ptr<core::test::FakeSidecar>& fakePointer() const { return fake_; }
  core::ManualClock& clock() { return clock_; }
  core::UserDefaults& defaults() { return defaults_; }
  // The capture input: no microphone or system audio until a test gives it a file.
  core::FileAudioCapture& capture() { return capture_; }
  core::AppViewModelEnvironment environment();
  // Parts of a resident controller over the scripted engine, its monitor on the manual clock.
  ResidentAppControllerParts residentParts();

  // Moves the clock on and lets the event loop run what became due.
  void advance(std::chrono::milliseconds by);
  // Runs the event loop until `done` holds (at most core::test::kWaitLimit of real time).
  template <typename Done>
  bool settle(Done done) {
    return QTest::qWaitFor(done, static_cast<int>(core::test::kWaitLimit.count()));
  }
  // Delivers what is already queued and returns without waiting (core::test::drainEvents):
  // anything a thread, a socket or a delayed timer brings is waited for with settle().
  void spin();

 private:
  core::test::CoreHome home_;
  core::ManualClock clock_;
  core::UserDefaults defaults_;
  core::FileAudioCapture capture_{clock_, {}};
  std::shared_ptr<core::test::FakeSidecar> fake_;
  std::unique_ptr<core::AppViewModel> viewModel_;
};

// Whether the picture's last row or last column is all opaque black: a grab of more than the
// window (a larger screen, an unpainted area beyond the widget).
bool endsInBlackBand(const QImage& picture);

// Saves `picture` as <ONDARA_SNAPSHOT_DIR>/<name> when the variable is set; a picture that ends
// in a black band fails the test. Under the pseudo language <name without extension>.unmarked.txt
// beside it lists the texts on screen that bypass the string tables.
void keepPicture(const QImage& picture, const QString& name);
// The same with the picture `grab` takes, or a grab of `shown`. While pictures are switched
// (support/picture_switch.hpp) the look or language the test asked for is stored first and the
// picture is kept as <name without extension>_switched.png; the form above keeps none then.
void keepPicture(const std::function<QImage()>& grab, const QString& name);
void keepPicture(QWidget& shown, const QString& name);

}  // namespace ondara::app::test
