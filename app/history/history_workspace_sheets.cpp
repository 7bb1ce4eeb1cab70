// The history screen's sheets: the confirmation of a delete or a clear, the artifact detail and
// the audit centre.
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/audit/artifact_detail_overlay.hpp"
#include "app/audit/audit_center_overlay.hpp"
#include "app/history/history_workspace_view.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {

QDialog* HistoryWorkspaceView::confirmationSheet() const { return confirmation_.data(); }

ArtifactDetailOverlay* HistoryWorkspaceView::artifactSheet() const { return artifactSheet_.data(); }

AuditCenterOverlay* HistoryWorkspaceView::auditCenterSheet() const { return auditSheet_.data(); }

// Brings the dialog in line with pendingConfirmation_: an open dialog for the same confirmation
// stays, one for another is replaced, and with none pending it is closed. Callers therefore set or
// reset pendingConfirmation_ first and call this afterwards.
void HistoryWorkspaceView::presentConfirmationSheet() {
  const QString identity = pendingConfirmation_ ? pendingConfirmation_->id() : QString();
  if (confirmation_ && pendingConfirmation_ && identity == confirmationIdentity_) return;
  if (confirmation_) {
    QPointer<QDialog> old = confirmation_;
    // The member is cleared before close() because closing a visible dialog emits finished. The
    // handler below compares confirmation_ with its own sheet, so with the pointer already empty
    // it does nothing; otherwise it would reset a pendingConfirmation_ that was just set for the
    // next dialog.
    confirmation_.clear();
    old->close();
    old->deleteLater();
  }
  if (!pendingConfirmation_) return;
  const HistoryPendingConfirmation confirmation = *pendingConfirmation_;
  confirmationIdentity_ = identity;
  QDialog* sheet = makeSheetDialog(this, QStringLiteral("history.confirmation"));
  auto* outer = new QVBoxLayout(sheet);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppModalCard(460, 250, sheet);
  outer->addWidget(card);
  auto* column = static_cast<QVBoxLayout*>(card->layout());
  column->setAlignment(Qt::Alignment());
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  auto* header = new QHBoxLayout;
  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  auto* title = overlay::headerTitle(confirmationTitle(confirmation), card);
  title->setObjectName(QStringLiteral("history.confirmation.title"));
  title->setFont(kitFont(title->font(), 22, QFont::Bold));
  texts->addWidget(title);
  auto* message = overlay::secondaryLabel(confirmationMessage(confirmation), 13, card);
  message->setObjectName(QStringLiteral("history.confirmation.message"));
  texts->addWidget(message);
  // The texts take the scheme shown, also after a change while the sheet is open.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, title, [title, message] {
    setTextColor(*title, tones::ink(currentColorScheme(), 0.86, 0.96));
    setTextColor(*message, overlay::secondaryColor());
  });
  header->addLayout(texts, 1);
  header->addWidget(new AppModalDismissControl([this] { dismissPendingConfirmation(); }, card), 0,
                    Qt::AlignTop);
  column->addLayout(header);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  auto* cancel = new AppModalActionButton(
      localizedString(QStringLiteral("history.action.cancel")), ModalActionRole::secondary,
      [this] { dismissPendingConfirmation(); }, card);
  cancel->setObjectName(QStringLiteral("history.confirmation.cancel"));
  auto* confirm = new AppModalActionButton(
      localizedString(confirmButtonKey(confirmation)), ModalActionRole::danger,
      [this] { confirmPendingAction(); }, card);
  confirm->setObjectName(QStringLiteral("history.confirmation.confirm"));
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  column->addLayout(buttons);
  // As high as its content at the card's 460 width, at most 250.
  const int natural = outer->hasHeightForWidth() ? outer->totalHeightForWidth(460)
                                                 : outer->totalSizeHint().height();
  // A content height of 180 gives a sheet of 180 and one of 320 gives 250; the lower bound keeps
  // the height positive when the layout reports nothing usable.
  sheet->setFixedSize(460, std::clamp(natural, 1, 250));
  confirmation_ = sheet;
  connect(sheet, &QDialog::finished, this, [this, sheet] {
    // True only when the dialog ended by itself, for example with Escape. The pending confirmation
    // is then dropped here, as no button handler has done it.
    if (confirmation_ == sheet) {
      confirmation_.clear();
      pendingConfirmation_.reset();
      sheet->deleteLater();
      changed();
    }
  });
  // open() returns at once, so the outcome arrives through the button callbacks or the finished
  // signal and not as a return value.
  sheet->open();
}

void HistoryWorkspaceView::presentArtifactSheet() {
  if (artifactSheet_ && selectedArtifactLookup_ &&
      artifactSheet_->lookup().id() == selectedArtifactLookup_->id()) {
    // A lookup with the same id is passed to the open sheet, which keeps its window; a different
    // id falls through to closing it and building a new one.
    artifactSheet_->setLookup(*selectedArtifactLookup_);
    return;
  }
  if (artifactSheet_) {
    QPointer<ArtifactDetailOverlay> old = artifactSheet_;
    // Cleared before close() for the same reason as the confirmation: the finished handler must
    // not reset a lookup that was just chosen.
    artifactSheet_.clear();
    old->close();
    old->deleteLater();
  }
  if (!selectedArtifactLookup_) return;
  // The sheet's close callback goes through setSelectedArtifactLookup, which comes back into this
  // method with no lookup and closes the sheet there.
  auto* sheet = new ArtifactDetailOverlay(
      viewModel(), *selectedArtifactLookup_, [this] { setSelectedArtifactLookup(std::nullopt); },
      this);
  artifactSheet_ = sheet;
  connect(sheet, &QDialog::finished, this, [this, sheet] {
    if (artifactSheet_ == sheet) {
      artifactSheet_.clear();
      selectedArtifactLookup_.reset();
      sheet->deleteLater();
      // The signal alone is enough here: RowsKey holds nothing about the sheets, so the rows need
      // no refresh.
      Q_EMIT viewDidChange();
    }
  });
  sheet->open();
}

void HistoryWorkspaceView::presentAuditSheet() {
  if (auditSheet_ && auditCenterQuery_ && auditSheet_->initialQuery() &&
      auditSheet_->initialQuery()->id() == auditCenterQuery_->id()) {
    // Same id, so the open audit sheet takes the new query in place.
    auditSheet_->setQuery(*auditCenterQuery_);
    return;
  }
  if (auditSheet_) {
    QPointer<AuditCenterOverlay> old = auditSheet_;
    auditSheet_.clear();
    old->close();
    old->deleteLater();
  }
  if (!auditCenterQuery_) return;
  AuditCenterOverlay::Services services;
  services.clock = clock_;
  services.showNotice = inputs_.presentNotice;
  auto* sheet = new AuditCenterOverlay(
      viewModel(), *auditCenterQuery_, [this] { setAuditCenterQuery(std::nullopt); },
      [this](const QString& artifactID) {
        // Choosing an artifact sets only the artifact lookup. auditCenterQuery_ stays as it is, so
        // the audit sheet remains open while the artifact sheet is presented.
        setSelectedArtifactLookup(ArtifactLookupContext{
            artifactID, localizedString(QStringLiteral("history.artifact.detail")),
            localizedString(QStringLiteral("history.artifact.subtitle_from_audit")), std::nullopt});
      },
      services, this);
  auditSheet_ = sheet;
  connect(sheet, &QDialog::finished, this, [this, sheet] {
    // Resets the query only for a sheet that is still the current one, so a replaced sheet cannot
    // wipe its successor's query.
    if (auditSheet_ == sheet) {
      auditSheet_.clear();
      auditCenterQuery_.reset();
      sheet->deleteLater();
      Q_EMIT viewDidChange();
    }
  });
  sheet->open();
}

}  // namespace ondara::app
