#pragma once
// The modal card in which the user prepares the Hermes speech-provider install: speech model,
// variant, language and voice, then the transcription model and language. It edits the screen's
// draft in place and offers Cancel and Install; it runs nothing itself.

#include <QList>
#include <QWidget>
#include <functional>

#include "app/agent/hermes_provider_install_rules.hpp"
#include "core/api/model_catalog.hpp"

class QPushButton;
class QVBoxLayout;

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

class ModalPresentationState;
class AppModalActionButton;

class HermesProviderInstallSheet final : public QWidget {
 public:
  struct Actions {
    std::function<void()> onCancel;
    std::function<void()> onInstall;
    // Opens the transcription model chooser (the screen presents it).
    std::function<void()> onChooseTranscriptionModel;
  };

  HermesProviderInstallSheet(core::AppViewModel& viewModel, ModalPresentationState& modalState,
                             core::HermesProviderInstallDraft& draft, bool isInstalling,
                             QList<core::TTSModelOption> models,
                             QList<core::ModelLibraryEntry> sttModels, Actions actions,
                             QWidget* parent = nullptr);

  AppModalActionButton* installButton() const { return install_; }
  QPushButton* languageButton() const { return language_; }
  // Chooses a transcription language (empty: automatic), as the language list does.
  void chooseTranscriptionLanguage(const QString& code);
  // Re-runs the normalisation and rebuilds the transcription row (after a model change).
  void draftChanged();

 private:
  void rebuildTranscriptionRow();

  core::AppViewModel& viewModel_;
  core::HermesProviderInstallDraft& draft_;
  QList<core::TTSModelOption> models_;
  QList<core::ModelLibraryEntry> sttModels_;
  Actions actions_;
  QPushButton* language_ = nullptr;
  QVBoxLayout* engineRow_ = nullptr;
  AppModalActionButton* install_ = nullptr;
};

}  // namespace ondara::app
