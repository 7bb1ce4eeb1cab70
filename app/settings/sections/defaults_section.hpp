#pragma once
// The Defaults page: where the default models are chosen, and a footer that resets every
// setting at once.

#include <QPushButton>
#include <functional>

#include "app/settings/settings_kit_views.hpp"

namespace ondara::app {

class SettingsDefaultsSectionView final : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    QString selectedSpeechModelTitle;
    QString selectedTranscriptionModelTitle;
    std::function<void()> openModelLibrary;
    std::function<void()> openAgentAPI;
    std::function<void()> resetSettings;
  };

  explicit SettingsDefaultsSectionView(Inputs inputs, QWidget* parent = nullptr);

  QPushButton& resetButton() const { return *reset_; }

 private:
  Inputs inputs_;
  QPushButton* reset_;
};

}  // namespace ondara::app
