#pragma once
// The modal card in which the user prepares the Hermes speech-provider install: speech model,
// variant, language and voice, then the transcription model (through the model chooser) and its
// language (through the shared language picker). It edits the screen's draft in place and offers
// Cancel and Install; it runs nothing itself.

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/agent/hermes_provider_install_rules.hpp"
#include "app/speech_inspector/engine_readiness.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/api/model_catalog.hpp"

class QAbstractButton;
class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

class ModalPresentationState;
class AppModalActionButton;
class ModelChooserSheet;

// The transcription engine card's avatar: a diagonal gradient from the accent at 0.7 to indigo at
// 0.68, with the symbol in the contrast colour at 0.92.
struct HermesAvatarColors {
  QColor start;
  QColor end;
  QColor symbol;
};
HermesAvatarColors hermesTranscriptionAvatarColors(const QColor& accent, ColorScheme scheme);

class HermesProviderInstallSheet final : public QWidget {
 public:
  struct Actions {
    std::function<void()> onCancel;
    std::function<void()> onInstall;
  };
  // The models the screen offers (speech, transcription).
  struct OfferedModels {
    QList<core::TTSModelOption> models;
    QList<core::ModelLibraryEntry> sttModels;
  };

  HermesProviderInstallSheet(core::AppViewModel& viewModel, ModalPresentationState& modalState,
                             core::HermesProviderInstallDraft& draft, bool isInstalling,
                             QList<core::TTSModelOption> models,
                             QList<core::ModelLibraryEntry> sttModels, Actions actions,
                             QWidget* parent = nullptr);

  AppModalActionButton* installButton() const { return install_; }
  // The shared language control of the transcription section (rebuilt with every change).
  QAbstractButton* languageButton() const { return language_; }
  // Chooses a transcription language (empty: automatic), as the language list does.
  void chooseTranscriptionLanguage(const QString& code);
  // The engine card's button: the transcription model chooser over every transcription entry.
  void showTranscriptionModelChooser();
  void closeTranscriptionModelChooser();
  ModelChooserSheet* transcriptionModelChooser() const;
  // Re-runs the normalisation and rebuilds the transcription row (after a model change).
  void draftChanged();
  // Asks `offered` for the screen's lists again whenever the view model publishes, so a model
  // that becomes available while the sheet is open is offered (Install, the engine row).
  void followOfferedModels(std::function<OfferedModels()> offered);

 private:
  void setOfferedModels(OfferedModels offered);
  void applyInstallState();
  // The look and the colours set at construction, again for the current appearance.
  void applyAppearance();
  void rebuildTranscriptionRow();
  // The engine row as last built: rebuilt only when what it shows changes.
  struct ShownRow {
    bool noModels = false;
    std::optional<SpeechEngineInfoCardContent> card;
    QList<HermesTranscriptionLanguageOption> languages;
    QString language;
    bool operator==(const ShownRow&) const = default;
  };
  ShownRow rowToShow() const;
  void rebuildLanguageControl();
  void chooseTranscriptionModel(const QString& modelID, const QString& variantRef);

  core::AppViewModel& viewModel_;
  ModalPresentationState& modal_;
  core::HermesProviderInstallDraft& draft_;
  QList<core::TTSModelOption> models_;
  QList<core::ModelLibraryEntry> sttModels_;
  Actions actions_;
  bool isInstalling_;
  std::function<OfferedModels()> offered_;
  std::optional<ShownRow> shownRow_;
  QAbstractButton* language_ = nullptr;
  QHBoxLayout* languageHost_ = nullptr;
  QVBoxLayout* engineRow_ = nullptr;
  QPointer<ModelChooserSheet> chooser_;
  AppModalActionButton* install_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QLabel* tips_ = nullptr;
  QFrame* rule_ = nullptr;
};

}  // namespace ondara::app
