#pragma once
// A stream of view-model changes as a running model download and a speech generation bring
// them (the download's progress every 120 ms, the generation's every 350 ms), and the controls
// of a screen, to check that the screen keeps them through the stream.

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <vector>

#include "core/viewmodel/composition/app_view_model.hpp"

namespace ondara::app::test {

class UpdateStream {
 public:
  explicit UpdateStream(core::AppViewModel& viewModel) : viewModel_(viewModel) {}

  // Runs the event loop for `duration` of real time while the changes come.
  void run(std::chrono::milliseconds duration = std::chrono::seconds(2));
  int downloadChanges() const { return downloadChanges_; }
  int generationChanges() const { return generationChanges_; }

 private:
  void stepDownload();
  void stepGeneration();

  core::AppViewModel& viewModel_;
  int downloadChanges_ = 0;
  int generationChanges_ = 0;
};

struct Control {
  QPointer<QWidget> widget;
  QString name;  // its object name, else its class
};
// Every control under `root` (buttons, fields, text areas, lists, sliders, spin boxes, choosers).
std::vector<Control> controlsOf(QWidget& root);
// The controls of `before` that were deleted or that `root` no longer holds, by name; empty when
// the screen kept every one.
QStringList lostControls(const std::vector<Control>& before, QWidget& root);

}  // namespace ondara::app::test
