#pragma once
// The developer screen for the built-in voices (a placeholder until its screen is built).

#include <QWidget>

namespace ondara::core {
class AppViewModel;
class PlaybackSessionModel;
}  // namespace ondara::core

namespace ondara::app {

class FactoryVoiceStudioView final : public QWidget {
  Q_OBJECT

 public:
  FactoryVoiceStudioView(core::AppViewModel& viewModel, core::PlaybackSessionModel& playbackSession,
                         QWidget* parent = nullptr);
};

}  // namespace ondara::app
