/*
 * Puts a question in front of the voice-design workflow when a draft exists, and hands both
 * new-voice workflows to the modal state. An open call either goes straight on or stores a pending
 * record; the record brings up the sheet, and each answer empties it before anything else happens.
 * A target language reaches the view model in one of two ways: at once, when no speech language is
 * used, or as a preparation that waits in the modal state until
 * applyPendingNewVoiceWorkflowPreparation takes it.
 */
#include "app/content_view/voice_design_confirm.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

// The click handler holds its own copy of `answer`, so the button does not depend on the caller's
// Answers object. An empty function makes the click do nothing.
AppModalActionButton* answerButton(const QString& key, ModalActionRole role,
                                   const std::function<void()>& answer, QWidget* parent) {
  return new AppModalActionButton(
      key, role,
      [answer] {
        if (answer) answer();
      },
      parent);
}

}  // namespace

// The card only reports a choice: no handler here closes the dialog, so whoever supplies the
// answers must take the sheet down. The close control runs the same answer as the cancel button.
VoiceDesignFreshStartSheet::VoiceDesignFreshStartSheet(Answers answers, QWidget* parent)
    : QDialog(parent, Qt::Sheet) {
  setObjectName(QStringLiteral("VoiceDesignFreshStartSheet"));
  setWindowModality(Qt::WindowModal);
  // Qt leaves the window's own background unpainted, so the card, which fills the dialog without
  // margins, gives the sheet its visible shape.
  setAttribute(Qt::WA_TranslucentBackground);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppModalCard(460, 260, this);
  outer->addWidget(card);
  auto* layout = new QVBoxLayout();
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  // The cast is unchecked: the card must bring a box layout of its own, into which the padded
  // content is nested.
  static_cast<QBoxLayout*>(card->layout())->addLayout(layout);
  auto* header = new QHBoxLayout();
  auto* texts = new QVBoxLayout();
  texts->setSpacing(6);
  auto* title =
      new QLabel(localizedString(QStringLiteral("voice_design.draft_confirm.title")), card);
  title->setObjectName(QStringLiteral("VoiceDesignFreshStartTitle"));
  title->setTextFormat(Qt::PlainText);
  // Bold 20 in the kit's face: the platform's fonts have no rounded design of the system face.
  title->setFont(kitFont(title->font(), 20, QFont::Bold));
  texts->addWidget(title);
  // Medium 13, in the platform's secondary label colour.
  auto* message =
      plainTextLabel(localizedString(QStringLiteral("voice_design.draft_confirm.message")), card);
  message->setObjectName(QStringLiteral("VoiceDesignFreshStartMessage"));
  message->setFont(kitFont(message->font(), 13, QFont::Medium));
  setLookTextColor(*message, [] { return tones::secondaryText(currentColorScheme()); });
  texts->addWidget(message);
  // The stretch gives the texts all spare width and pushes the close control to the trailing edge.
  header->addLayout(texts, 1);
  header->addWidget(new AppModalDismissControl(
                        [cancel = answers.cancel] {
                          if (cancel) cancel();
                        },
                        card),
                    0, Qt::AlignTop);
  layout->addLayout(header);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(12);
  buttons->addWidget(answerButton(QStringLiteral("voice_design.action.cancel"),
                                  ModalActionRole::secondary, answers.cancel, card));
  buttons->addWidget(answerButton(QStringLiteral("voice_design.draft_confirm.keep"),
                                  ModalActionRole::secondary, answers.keep, card));
  buttons->addWidget(answerButton(QStringLiteral("voice_design.draft_confirm.start_fresh"),
                                  ModalActionRole::danger, answers.startFresh, card));
  layout->addLayout(buttons);
}

NewVoiceWorkflowOpener::NewVoiceWorkflowOpener(ModalPresentationState& modal,
                                               ViewModelActions actions, QWidget* window)
    : QObject(window), modal_(modal), actions_(std::move(actions)), window_(window) {}

// The sheet is a child of the window, not of this object, and its answers capture `this`, so it
// must not outlive the opener. If the window has already destroyed it, the QPointer is null and
// the delete does nothing.
NewVoiceWorkflowOpener::~NewVoiceWorkflowOpener() { delete sheet_.data(); }

// With a draft, nothing opens yet: a call with true stores {true}, and keeping the draft later
// runs openDesignWorkflow(true). A second call while the question is open replaces the record, so
// the later preference counts.
void NewVoiceWorkflowOpener::openVoiceDesignWorkflow(bool prefersSpeechLanguage) {
  if (actions_.hasVoiceDesignDraftContent()) {
    setPending(PendingVoiceDesignFreshStart{prefersSpeechLanguage});
    return;
  }
  actions_.resetVoiceDesignDraftState();
  openDesignWorkflow(prefersSpeechLanguage);
}

void NewVoiceWorkflowOpener::openDesignWorkflow(bool prefersSpeechLanguage) {
  if (prefersSpeechLanguage) {
    // The speech language is read now, after any answer, not when the question was asked. A
    // missing language still travels as a design preparation, whereas voice clone falls back to
    // its plain opening.
    modal_.presentNewVoiceWorkflow(
        NewVoiceWorkflow::design,
        NewVoiceWorkflowPreparation::design(actions_.resolvedCurrentModeSpeechLanguage()));
    return;
  }
  // Prepared at once, so the presentation carries no preparation that could overwrite this later.
  actions_.prepareVoiceDesignForTargetLanguage(std::nullopt);
  modal_.presentNewVoiceWorkflow(NewVoiceWorkflow::design, NewVoiceWorkflowPreparation::none());
}

void NewVoiceWorkflowOpener::openVoiceCloneWorkflow(bool prefersSpeechLanguage) {
  if (prefersSpeechLanguage) {
    if (const auto language = actions_.resolvedCurrentModeSpeechLanguage()) {
      modal_.presentNewVoiceWorkflow(NewVoiceWorkflow::clone,
                                     NewVoiceWorkflowPreparation::clone(*language));
      return;
    }
  }
  openNewVoiceClone();
}

void NewVoiceWorkflowOpener::openNewVoiceClone() {
  actions_.prepareVoiceCloneForTargetLanguage(std::nullopt);
  modal_.presentNewVoiceWorkflow(NewVoiceWorkflow::clone, NewVoiceWorkflowPreparation::none());
}

void NewVoiceWorkflowOpener::applyPendingNewVoiceWorkflowPreparation() {
  const auto preparation = modal_.takePendingNewVoiceWorkflowPreparation();
  switch (preparation.kind()) {
    case NewVoiceWorkflowPreparation::Kind::design:
      actions_.prepareVoiceDesignForTargetLanguage(preparation.language());
      break;
    case NewVoiceWorkflowPreparation::Kind::clone:
      actions_.prepareVoiceCloneForTargetLanguage(preparation.language());
      break;
    // Nothing to apply: the view model was already prepared when the workflow was opened.
    case NewVoiceWorkflowPreparation::Kind::none:
      break;
  }
}

void NewVoiceWorkflowOpener::cancelVoiceDesignFreshStart() { setPending(std::nullopt); }

void NewVoiceWorkflowOpener::keepVoiceDesignDraft() {
  // Without a record an answer does nothing, so a repeated one cannot open the workflow twice.
  if (!pending_) return;
  // Copied first, because setPending empties the record it is read from.
  const bool prefers = pending_->prefersSpeechLanguage;
  setPending(std::nullopt);
  openDesignWorkflow(prefers);
}

void NewVoiceWorkflowOpener::startFreshVoiceDesign() {
  if (!pending_) return;
  const bool prefers = pending_->prefersSpeechLanguage;
  setPending(std::nullopt);
  // The reset comes before the language preparation, so the preparation has the last word.
  actions_.resetVoiceDesignDraftState();
  openDesignWorkflow(prefers);
}

// The one place that writes the record, which keeps record and sheet in step: a record shows a
// sheet if there is a window, and no record takes the sheet away.
void NewVoiceWorkflowOpener::setPending(std::optional<PendingVoiceDesignFreshStart> pending) {
  pending_ = pending;
  if (!pending_) {
    if (sheet_) {
      // Cuts the `finished` connection made below, so the outgoing sheet cannot empty a record
      // that is set after it.
      sheet_->disconnect(this);
      sheet_->hide();
      // Deleted later because this may be running inside a click handler of one of the sheet's own
      // buttons.
      sheet_->deleteLater();
      // A new record in the same turn gets a sheet of its own, not the one going away.
      sheet_ = nullptr;
    }
    return;
  }
  // An open sheet also serves a replaced record, since its answers read the record only when they
  // are clicked.
  if (sheet_ || !window_) return;
  sheet_ = new VoiceDesignFreshStartSheet(
      {[this] { cancelVoiceDesignFreshStart(); }, [this] { keepVoiceDesignDraft(); },
       [this] { startFreshVoiceDesign(); }},
      window_);
  sheet_->setWindowModality(Qt::WindowModal);
  // Closing the sheet by the platform's own means only empties the record.
  connect(sheet_, &QDialog::finished, this, [this] { setPending(std::nullopt); });
  // Returns at once without an event loop of its own; the choice arrives later through the
  // answers.
  sheet_->open();
}

}  // namespace ondara::app
