#include "app/content_view/voice_design_confirm.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

QPushButton* answerButton(const QString& key, const std::function<void()>& answer, bool danger,
                          QWidget* parent) {
  auto* button = new QPushButton(localizedString(key), parent);
  if (danger) button->setStyleSheet(QStringLiteral("color: #e5484d; font-weight: 600;"));
  QObject::connect(button, &QPushButton::clicked, parent, [answer] {
    if (answer) answer();
  });
  return button;
}

}  // namespace

VoiceDesignFreshStartSheet::VoiceDesignFreshStartSheet(Answers answers, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("VoiceDesignFreshStartSheet"));
  useSheetFrame(*this);
  setFixedWidth(460);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  auto* header = new QHBoxLayout();
  auto* texts = new QVBoxLayout();
  texts->setSpacing(6);
  auto* title =
      new QLabel(localizedString(QStringLiteral("voice_design.draft_confirm.title")), this);
  title->setTextFormat(Qt::PlainText);
  title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
  texts->addWidget(title);
  auto* message =
      new QLabel(localizedString(QStringLiteral("voice_design.draft_confirm.message")), this);
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);
  message->setEnabled(false);
  texts->addWidget(message);
  header->addLayout(texts, 1);
  auto* close = answerButton(QStringLiteral("alert.action.close"), answers.cancel, false, this);
  nameSymbolButton(*close, close->text());
  close->setText(QString());
  close->setIcon(symbolIcon(QStringLiteral("xmark")));
  close->setIconSize(QSize(12, 12));
  close->setFlat(true);
  header->addWidget(close, 0, Qt::AlignTop);
  layout->addLayout(header);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(12);
  buttons->addWidget(
      answerButton(QStringLiteral("voice_design.action.cancel"), answers.cancel, false, this));
  buttons->addWidget(
      answerButton(QStringLiteral("voice_design.draft_confirm.keep"), answers.keep, false, this));
  buttons->addWidget(answerButton(QStringLiteral("voice_design.draft_confirm.start_fresh"),
                                  answers.startFresh, true, this));
  layout->addLayout(buttons);
  // As tall as its message's lines at that width, however long the text.
  setMinimumHeight(heightForWidth(460));
}

NewVoiceWorkflowOpener::NewVoiceWorkflowOpener(ModalPresentationState& modal,
                                               ViewModelActions actions, QWidget* window)
    : QObject(window), modal_(modal), actions_(std::move(actions)), window_(window) {}

NewVoiceWorkflowOpener::~NewVoiceWorkflowOpener() { delete sheet_.data(); }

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
    modal_.presentNewVoiceWorkflow(
        NewVoiceWorkflow::design,
        NewVoiceWorkflowPreparation::design(actions_.resolvedCurrentModeSpeechLanguage()));
    return;
  }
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
  switch (preparation.kind) {
    case NewVoiceWorkflowPreparation::Kind::design:
      actions_.prepareVoiceDesignForTargetLanguage(preparation.language);
      break;
    case NewVoiceWorkflowPreparation::Kind::clone:
      actions_.prepareVoiceCloneForTargetLanguage(preparation.language);
      break;
    case NewVoiceWorkflowPreparation::Kind::none:
      break;
  }
}

void NewVoiceWorkflowOpener::cancelVoiceDesignFreshStart() { setPending(std::nullopt); }

void NewVoiceWorkflowOpener::keepVoiceDesignDraft() {
  if (!pending_) return;
  const bool prefers = pending_->prefersSpeechLanguage;
  setPending(std::nullopt);
  openDesignWorkflow(prefers);
}

void NewVoiceWorkflowOpener::startFreshVoiceDesign() {
  if (!pending_) return;
  const bool prefers = pending_->prefersSpeechLanguage;
  setPending(std::nullopt);
  actions_.resetVoiceDesignDraftState();
  openDesignWorkflow(prefers);
}

void NewVoiceWorkflowOpener::setPending(std::optional<PendingVoiceDesignFreshStart> pending) {
  pending_ = pending;
  if (!pending_) {
    if (sheet_) {
      sheet_->disconnect(this);
      sheet_->hide();
      sheet_->deleteLater();
    }
    return;
  }
  if (sheet_ || !window_) return;
  sheet_ = new VoiceDesignFreshStartSheet(
      {[this] { cancelVoiceDesignFreshStart(); }, [this] { keepVoiceDesignDraft(); },
       [this] { startFreshVoiceDesign(); }},
      window_);
  sheet_->setWindowModality(Qt::WindowModal);
  // Closing the sheet by the platform's own means only empties the record.
  connect(sheet_, &QDialog::finished, this, [this] { setPending(std::nullopt); });
  sheet_->open();
}

}  // namespace ondara::app
