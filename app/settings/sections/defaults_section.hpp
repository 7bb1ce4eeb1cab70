#pragma once
// The Defaults page: a panel on where new work starts, the models it starts from with the ways
// to change them, and a footer that resets every setting at once.

#include <QLabel>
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
  SettingsInfoPanel& infoPanel() const { return *info_; }
  QPushButton& modelLibraryButton() const { return *modelLibrary_; }
  QPushButton& agentAPIButton() const { return *agentAPI_; }
  // The titles of the models new work starts from, shown under each row's title.
  void setModelTitles(const QString& speech, const QString& transcription);
  QLabel& speechModelTitle() const { return *speechModel_; }
  QLabel& transcriptionModelTitle() const { return *transcriptionModel_; }

 private:
  Inputs inputs_;
  SettingsInfoPanel* info_;
  QPushButton* modelLibrary_ = nullptr;
  QPushButton* agentAPI_ = nullptr;
  QLabel* speechModel_ = nullptr;
  QLabel* transcriptionModel_ = nullptr;
  QPushButton* reset_;
};

}  // namespace ondara::app
