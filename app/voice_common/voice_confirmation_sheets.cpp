#include "app/voice_common/voice_confirmation_sheets.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

// The shared layout of the two confirmations.
void buildConfirmation(
    QDialog& sheet, const QString& title, const QString& message,
    const std::function<void()>& onCancel, const QString& confirmTitle, ModalActionRole confirmRole,
    const std::function<void()>& onConfirm,
    const QString& cancelTitle = localizedString(QStringLiteral("voices.action.cancel"))) {
  auto* outer = new QVBoxLayout(&sheet);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppModalCard(440, 240, &sheet);
  outer->addWidget(card);
  auto* column = qobject_cast<QVBoxLayout*>(card->layout());
  if (!column) {
    column = new QVBoxLayout(card);
  }
  column->setContentsMargins(22, 20, 22, 20);
  column->setSpacing(18);
  auto* header = new QHBoxLayout();
  auto* texts = new QVBoxLayout();
  auto* titleLabel = plainTextLabel(title, card);
  titleLabel->setObjectName(QStringLiteral("sheetTitle"));
  titleLabel->setFont(kitFont(titleLabel->font(), 18, QFont::Bold));
  texts->addWidget(titleLabel);
  auto* messageLabel = plainTextLabel(message, card);
  messageLabel->setObjectName(QStringLiteral("sheetMessage"));
  setTextColor(*messageLabel, tones::mutedText(currentColorScheme()));
  texts->addWidget(messageLabel);
  header->addLayout(texts, 1);
  header->addWidget(new AppModalDismissControl(onCancel, card), 0, Qt::AlignTop);
  column->addLayout(header);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(10);
  auto* cancel = new AppModalActionButton(cancelTitle, ModalActionRole::secondary, onCancel, card);
  cancel->setObjectName(QStringLiteral("cancel"));
  buttons->addWidget(cancel);
  auto* confirm = new AppModalActionButton(confirmTitle, confirmRole, onConfirm, card);
  confirm->setObjectName(QStringLiteral("confirm"));
  buttons->addWidget(confirm);
  column->addLayout(buttons);
}

}  // namespace

VoiceSheet::VoiceSheet(std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent), onCancel_(std::move(onCancel)) {
  useSheetFrame(*this);
  connect(this, &QDialog::rejected, this, [this] {
    if (onCancel_) onCancel_();
  });
}

VoicesWorkspaceUseClonedVoiceSheet::VoicesWorkspaceUseClonedVoiceSheet(
    const QString& message, const QString& confirmTitle, std::function<void()> onCancel,
    std::function<void()> onConfirm, QWidget* parent)
    : VoiceSheet(std::move(onCancel), parent) {
  setObjectName(QStringLiteral("VoicesWorkspaceUseClonedVoiceSheet"));
  buildConfirmation(
      *this, localizedString(QStringLiteral("voices.confirm.use_cloned")), message,
      [this] { reject(); }, confirmTitle, ModalActionRole::primary, std::move(onConfirm));
}

VoicesWorkspaceDeleteVoiceSheet::VoicesWorkspaceDeleteVoiceSheet(const QString& voiceName,
                                                                 std::function<void()> onCancel,
                                                                 std::function<void()> onDelete,
                                                                 QWidget* parent)
    : VoiceSheet(std::move(onCancel), parent) {
  setObjectName(QStringLiteral("VoicesWorkspaceDeleteVoiceSheet"));
  buildConfirmation(
      *this, localizedString(QStringLiteral("voices.confirm.delete_title")),
      localizedFormat(QStringLiteral("voices.confirm.delete_message"), voiceName),
      [this] { reject(); }, localizedString(QStringLiteral("voices.action.delete")),
      ModalActionRole::danger, std::move(onDelete));
}

VoiceConfirmationSheet::VoiceConfirmationSheet(const QString& title, const QString& message,
                                               const QString& cancelTitle,
                                               const QString& confirmTitle,
                                               ModalActionRole confirmRole,
                                               std::function<void()> onCancel,
                                               std::function<void()> onConfirm, QWidget* parent)
    : VoiceSheet(std::move(onCancel), parent) {
  setObjectName(QStringLiteral("VoiceConfirmationSheet"));
  buildConfirmation(
      *this, title, message, [this] { reject(); }, confirmTitle, confirmRole, std::move(onConfirm),
      cancelTitle);
}

}  // namespace ondara::app
