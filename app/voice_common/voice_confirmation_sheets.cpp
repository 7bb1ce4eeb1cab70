/*
 * Builds the confirmation dialogs from one shared layout and different texts, roles and measures.
 * The cancel button and the close mark are given a callback that rejects the dialog, and the base
 * class answers the rejection by running the caller's cancel callback, so these share one path
 * with Esc. The confirm callback goes to its button as it is: nothing here accepts or closes the
 * dialog after it, so that is left to the caller.
 */
#include "app/voice_common/voice_confirmation_sheets.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_common/symbol_button.hpp"

namespace ondara::app {
namespace {

// The voices page's own confirmations: a looser card with a smaller title.
ConfirmationSheetMetrics libraryMetrics() {
  // What is not set here keeps its default: a card of at most 440 x 240, a 13-point message and
  // the kit's dismiss control in place of the compact mark.
  ConfirmationSheetMetrics metrics;
  metrics.horizontalInset = 22;
  metrics.verticalInset = 20;
  metrics.spacing = 18;
  metrics.textSpacing = 18;
  metrics.titlePoints = 18;
  metrics.messageWeight = QFont::Normal;
  metrics.buttonSpacing = 10;
  return metrics;
}

// The shared layout of the confirmations, in the host's measures.
void buildConfirmation(QDialog& sheet, const QString& title, const QString& message,
                       const std::function<void()>& onCancel, const QString& confirmTitle,
                       ModalActionRole confirmRole, const std::function<void()>& onConfirm,
                       const QString& cancelTitle, const ConfirmationSheetMetrics& metrics) {
  auto* outer = new QVBoxLayout(&sheet);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppModalCard(metrics.maxWidth, metrics.maxHeight, &sheet);
  outer->addWidget(card);
  // A widget holds one layout, so a vertical column the card already has is reused, and a new one
  // is made just when there is none.
  auto* column = qobject_cast<QVBoxLayout*>(card->layout());
  if (!column) {
    column = new QVBoxLayout(card);
  }
  // Set on both paths, because a reused column would otherwise keep its own margins.
  column->setContentsMargins(metrics.horizontalInset, metrics.verticalInset,
                             metrics.horizontalInset, metrics.verticalInset);
  column->setSpacing(metrics.spacing);
  auto* header = new QHBoxLayout();
  auto* texts = new QVBoxLayout();
  texts->setSpacing(metrics.textSpacing);
  // The platform has no rounded design of the system font: the title keeps the system design.
  auto* titleLabel = plainTextLabel(title, card);
  titleLabel->setObjectName(QStringLiteral("sheetTitle"));
  titleLabel->setFont(kitFont(titleLabel->font(), metrics.titlePoints, QFont::Bold));
  texts->addWidget(titleLabel);
  auto* messageLabel = plainTextLabel(message, card);
  messageLabel->setObjectName(QStringLiteral("sheetMessage"));
  messageLabel->setFont(
      kitFont(messageLabel->font(), metrics.messagePoints, metrics.messageWeight));
  texts->addWidget(messageLabel);
  // The stretch gives the texts the spare width and so pushes the close control to the trailing
  // edge.
  header->addLayout(texts, 1);
  QWidget* close = nullptr;
  if (metrics.compactClose) {
    SymbolButtonLook look;
    look.symbol = QStringLiteral("xmark");
    look.accessibleName = localizedString(QStringLiteral("alert.action.close"));
    look.foreground = tones::secondaryText(currentColorScheme());
    look.fill = Qt::transparent;
    look.outline = Qt::transparent;
    look.shape = OndaraHoverShape::rounded(12);
    // At the 1.2 factor this draws a 13-pixel mark centred in the 24-point frame.
    look.symbolPoints = 11;
    look.symbolWeight = QFont::Bold;
    look.fixedSide = 24;
    // A plain symbol in its frame: the whole frame takes presses.
    look.pressesWholeRect = true;
    auto* mark = new SymbolButton(look, onCancel, card,
                                  HoverEffectStyle{OndaraHoverShape::rounded(12), 0.035, 0.1,
                                                   1.0, 0.12});
    mark->setFixedSize(24, 24);
    mark->setObjectName(QStringLiteral("sheetClose"));
    close = mark;
  } else {
    close = new AppModalDismissControl(onCancel, card);
  }
  // The message and the close mark are in the platform's secondary label colour, taken anew
  // at each change of appearance while the sheet is open.
  const auto paint = [messageLabel, mark = qobject_cast<SymbolButton*>(close)] {
    const QColor secondary = tones::secondaryText(currentColorScheme());
    setTextColor(*messageLabel, secondary);
    if (mark) {
      // look() returns a const reference, so the colour is changed on a copy and handed back
      // through setLook, which also repaints the mark.
      SymbolButtonLook look = mark->look();
      look.foreground = secondary;
      mark->setLook(look);
    }
  };
  // The signal reports later changes alone, so the first colours are set by hand.
  paint();
  // With the card as context the connection ends when the card is destroyed. Without it the
  // process-wide appearance object would go on calling into deleted widgets.
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, card, paint);
  header->addWidget(close, 0, Qt::AlignTop);
  column->addLayout(header);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(metrics.buttonSpacing);
  // onCancel is copied here, as the close control above holds a copy of it too.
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
  // QDialog emits rejected for reject(), which Esc also calls, but not for accept(). A press on
  // Cancel thus runs reject(), then this handler, then onCancel_, once. The callback may be empty,
  // and calling an empty std::function would throw.
  connect(this, &QDialog::rejected, this, [this] {
    if (onCancel_) onCancel_();
  });
}

VoicesWorkspaceUseClonedVoiceSheet::VoicesWorkspaceUseClonedVoiceSheet(
    const QString& message, const QString& confirmTitle, std::function<void()> onCancel,
    std::function<void()> onConfirm, QWidget* parent)
    : VoiceSheet(std::move(onCancel), parent) {
  setObjectName(QStringLiteral("VoicesWorkspaceUseClonedVoiceSheet"));
  // The caller's onCancel now belongs to the base, so the layout gets reject() instead. Passing
  // the callback itself would notify the caller but leave the dialog open, and a later rejection
  // would run it a second time.
  buildConfirmation(
      *this, localizedString(QStringLiteral("voices.confirm.use_cloned")), message,
      [this] { reject(); }, confirmTitle, ModalActionRole::primary, std::move(onConfirm),
      localizedString(QStringLiteral("voices.action.cancel")), libraryMetrics());
}

VoicesWorkspaceDeleteVoiceSheet::VoicesWorkspaceDeleteVoiceSheet(const QString& voiceName,
                                                                 std::function<void()> onCancel,
                                                                 std::function<void()> onDelete,
                                                                 QWidget* parent)
    : VoiceSheet(std::move(onCancel), parent) {
  setObjectName(QStringLiteral("VoicesWorkspaceDeleteVoiceSheet"));
  // The voice's name goes into the localized message through its placeholder, and the confirm
  // button has the danger role.
  buildConfirmation(
      *this, localizedString(QStringLiteral("voices.confirm.delete_title")),
      localizedFormat(QStringLiteral("voices.confirm.delete_message"), voiceName),
      [this] { reject(); }, localizedString(QStringLiteral("voices.action.delete")),
      ModalActionRole::danger, std::move(onDelete),
      localizedString(QStringLiteral("voices.action.cancel")), libraryMetrics());
}

VoiceConfirmationSheet::VoiceConfirmationSheet(const QString& title, const QString& message,
                                               const QString& cancelTitle,
                                               const QString& confirmTitle,
                                               ModalActionRole confirmRole,
                                               std::function<void()> onCancel,
                                               std::function<void()> onConfirm, QWidget* parent,
                                               ConfirmationSheetMetrics metrics)
    : VoiceSheet(std::move(onCancel), parent) {
  setObjectName(QStringLiteral("VoiceConfirmationSheet"));
  // Texts, role and measures pass through unchanged; a caller that gives no metrics gets the
  // struct's defaults, such as the 22-point title, rather than the library's.
  buildConfirmation(
      *this, title, message, [this] { reject(); }, confirmTitle, confirmRole, std::move(onConfirm),
      cancelTitle, metrics);
}

}  // namespace ondara::app
