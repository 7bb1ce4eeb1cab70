#pragma once
// The block with which the user chooses the speech model, its variant, the language and the
// voice: the engine card and the voice section (quick picks, the selected voice, the new-voice
// row). It shows the selection its host passes and reports every choice through the actions;
// with normalisation on it repairs the selection itself, first when it is shown. Browse-all lends
// the selection to the view model while the voice library is open and restores it exactly once when
// it closes.

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/shell/modal_state.hpp"
#include "app/speech_inspector/engine_readiness.hpp"
#include "app/speech_inspector/voice_selection_rules.hpp"
#include "core/api/voice_records.hpp"
#include "core/viewmodel/model_library/model_library.hpp"

class QShowEvent;
class QVBoxLayout;

namespace ondara::core {
class AppViewModel;
}  // namespace ondara::core

namespace ondara::app {

class SpeechSectionCard;
class SpeechVoiceSelectionSection;

struct SpeechModelVoiceSelectionActions {
  std::function<void(const core::ModelLibraryEntry&, const std::optional<QString>&)> selectModel;
  std::function<void(const std::optional<QString>&)> selectLanguage;
  std::function<void(const core::VoiceAsset&)> selectVoice;
};

class SpeechModelVoiceSelectionView final : public QWidget {
  Q_OBJECT

 public:
  SpeechModelVoiceSelectionView(core::AppViewModel& viewModel, ModalPresentationState& modalState,
                                SpeechModelVoiceSelectionValue value,
                                SpeechModelVoiceSelectionActions actions,
                                bool dismissHostBeforeOpeningNewVoiceWorkflow,
                                bool normalizesSelection, std::function<void()> dismissHost,
                                QWidget* parent = nullptr);
  ~SpeechModelVoiceSelectionView() override;

  const SpeechModelVoiceSelectionValue& value() const { return value_; }
  // A new value from the host: the view shows it, and with normalisation repairs it.
  void setValue(SpeechModelVoiceSelectionValue value);
  // Redraws from the view model (a display-state change).
  void refresh();

  void openVoicePicker();
  void openModelPicker();
  void openNewVoiceChooser();
  QDialog* voicePicker() const { return voicePicker_.data(); }
  QDialog* modelPicker() const { return modelPicker_.data(); }
  QDialog* newVoiceChooser() const { return newVoiceChooser_.data(); }
  // Reports the voice and, except for OmniVoice, its language when the model accepts it.
  void selectVoiceAndMatchLanguage(const core::VoiceAsset& voice);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Everything one render shows, read once. Equal snapshots draw the same view; download
  // progress, which the view does not show, is left out of the comparison.
  struct Shown {
    SpeechModelVoiceSelectionValue value;
    SpeechSelectionDerivation derivation;
    bool runtimeInstallInFlight = false;
    QList<core::VoiceAsset> availableVoices;
    QList<QString> recentVoiceAssetIDs;
    QList<bool> previewPlaying;

    bool drawsLike(const Shown& other) const;
  };

  SpeechSelectionDerivation derive() const;
  Shown snapshot() const;
  EngineSelectionContext engineContext(const core::ModelLibraryEntry& entry,
                                       const SpeechSelectionDerivation& d) const;
  void rebuild(Shown shown);
  void normalizeSelection();
  void normalizeVoice();
  void restorePreviousSpeechSelection();
  void performEngineAction(const core::ModelLibraryEntry& entry,
                           const SpeechSelectionDerivation& d);
  QList<core::VoiceAsset> availableVoices(const SpeechSelectionDerivation& d) const;

  core::AppViewModel& viewModel_;
  ModalPresentationState& modalState_;
  SpeechModelVoiceSelectionValue value_;
  SpeechModelVoiceSelectionActions actions_;
  bool dismissHostBeforeOpeningNewVoiceWorkflow_;
  bool normalizesSelection_;
  std::function<void()> dismissHost_;
  // What the voice section's header (title and language control) is built from.
  struct VoicesHeader {
    QString title;
    std::optional<QString> modelID;
    QList<QString> languages;
    std::optional<QString> language;
    bool operator==(const VoicesHeader&) const = default;
  };

  QVBoxLayout* column_;
  Shown shown_;
  SpeechSectionCard* engine_ = nullptr;
  SpeechVoiceSelectionSection* voices_ = nullptr;
  VoicesHeader voicesHeader_;
  std::optional<QString> previousSpeechModelID_;
  std::optional<QString> previousSpeechVariantRef_;
  std::optional<QString> previousSpeechLanguage_;
  bool hasLentSelection_ = false;
  bool hasBeenShown_ = false;
  QPointer<QDialog> voicePicker_;
  QPointer<QDialog> modelPicker_;
  QPointer<QDialog> newVoiceChooser_;
};

// The host's four text values as a selection: `voiceValue` holds a voice asset id or, for a
// preset voice, its runtime voice id.
struct SpeechSelectionBindings {
  QString modelID;
  QString variantRef;
  QString language;
  QString voiceValue;
};

// Shows the selection view over a host's text values with normalisation on; every choice writes
// the values back through `changed`.
class SpeechModelVoiceSelectionBindingAdapter final : public QWidget {
  Q_OBJECT

 public:
  SpeechModelVoiceSelectionBindingAdapter(
      core::AppViewModel& viewModel, ModalPresentationState& modalState,
      SpeechSelectionBindings bindings, std::function<void(const SpeechSelectionBindings&)> changed,
      std::function<void()> dismissHost, QWidget* parent = nullptr);
  const SpeechSelectionBindings& bindings() const { return bindings_; }
  SpeechModelVoiceSelectionView* view() const { return view_; }

 private:
  SpeechModelVoiceSelectionValue valueOf(const SpeechSelectionBindings& bindings) const;
  void write(SpeechSelectionBindings bindings);

  core::AppViewModel& viewModel_;
  SpeechSelectionBindings bindings_;
  std::function<void(const SpeechSelectionBindings&)> changed_;
  SpeechModelVoiceSelectionView* view_ = nullptr;
};

}  // namespace ondara::app
