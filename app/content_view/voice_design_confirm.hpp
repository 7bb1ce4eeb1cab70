#pragma once
// Opening the new-voice workflows from the root view. Opening the voice-design workflow while a
// design draft exists asks first whether to keep the draft, start fresh or cancel.

#include <QDialog>
#include <QPointer>
#include <optional>

#include "app/content_view/view_model_reads.hpp"
#include "app/shell/modal_state.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {

// The confirmation card: title, message, a close control and the three answers.
class VoiceDesignFreshStartSheet final : public QDialog {
  Q_OBJECT

 public:
  struct Answers {
    std::function<void()> cancel;
    std::function<void()> keep;
    std::function<void()> startFresh;
  };

  VoiceDesignFreshStartSheet(Answers answers, QWidget* parent);
};

class NewVoiceWorkflowOpener final : public QObject {
  Q_OBJECT

 public:
  struct PendingVoiceDesignFreshStart {
    bool prefersSpeechLanguage = false;
    bool operator==(const PendingVoiceDesignFreshStart&) const = default;
  };

  // The confirmation opens over `window` (none: no sheet is shown, the record alone is kept).
  NewVoiceWorkflowOpener(ModalPresentationState& modal, ViewModelActions actions, QWidget* window);
  ~NewVoiceWorkflowOpener() override;

  const std::optional<PendingVoiceDesignFreshStart>& pendingVoiceDesignFreshStart() const {
    return pending_;
  }
  VoiceDesignFreshStartSheet* confirmationSheet() const { return sheet_; }

  void openVoiceDesignWorkflow(bool prefersSpeechLanguage);
  void openVoiceCloneWorkflow(bool prefersSpeechLanguage);
  void openNewVoiceDesign() { openVoiceDesignWorkflow(false); }
  void openNewVoiceClone();
  // Takes the modal state's pending preparation and applies it to the view model.
  void applyPendingNewVoiceWorkflowPreparation();

  // The three answers of the confirmation.
  void cancelVoiceDesignFreshStart();
  void keepVoiceDesignDraft();
  void startFreshVoiceDesign();

 private:
  void openDesignWorkflow(bool prefersSpeechLanguage);
  void setPending(std::optional<PendingVoiceDesignFreshStart> pending);

  ModalPresentationState& modal_;
  ViewModelActions actions_;
  QWidget* window_;
  std::optional<PendingVoiceDesignFreshStart> pending_;
  QPointer<VoiceDesignFreshStartSheet> sheet_;
};

}  // namespace ondara::app
