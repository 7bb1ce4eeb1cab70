#pragma once
// The chooser between designing and cloning a new voice; each choice calls exactly one action.

#include <QWidget>
#include <functional>

namespace ondara::app {

class NewVoiceChooserOverlay final : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> close;
    std::function<void()> openVoiceDesign;
    std::function<void()> openVoiceClone;
  };
  explicit NewVoiceChooserOverlay(Actions actions, QWidget* parent = nullptr);

 private:
  Actions actions_;
};

}  // namespace ondara::app
