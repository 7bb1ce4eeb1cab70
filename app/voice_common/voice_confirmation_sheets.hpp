#pragma once
// The voice screens' window-modal confirmations: use a cloned voice, delete a voice, and one of
// the caller's texts. They keep no state: every button signals its callback, and Esc or closing
// the window is Cancel.

#include <QDialog>
#include <QFont>
#include <QString>
#include <functional>

#include "app/ui_kit/modal_controls.hpp"

namespace ondara::app {

// The base of the three: a window-modal dialog whose rejection (Esc, closing) runs onCancel.
class VoiceSheet : public QDialog {
  Q_OBJECT

 public:
  VoiceSheet(std::function<void()> onCancel, QWidget* parent);

 protected:
  std::function<void()> onCancel_;
};

class VoicesWorkspaceUseClonedVoiceSheet final : public VoiceSheet {
  Q_OBJECT

 public:
  VoicesWorkspaceUseClonedVoiceSheet(const QString& message, const QString& confirmTitle,
                                     std::function<void()> onCancel,
                                     std::function<void()> onConfirm, QWidget* parent);
};

class VoicesWorkspaceDeleteVoiceSheet final : public VoiceSheet {
  Q_OBJECT

 public:
  VoicesWorkspaceDeleteVoiceSheet(const QString& voiceName, std::function<void()> onCancel,
                                  std::function<void()> onDelete, QWidget* parent);
};

// The measures of a confirmation: its card, the column's insets and spacing, the texts and the
// buttons. Each host gives its own.
struct ConfirmationSheetMetrics {
  int maxWidth = 440;
  int maxHeight = 240;
  int horizontalInset = 24;
  int verticalInset = 24;
  int spacing = 16;
  // Between the title and the message.
  int textSpacing = 6;
  double titlePoints = 22;
  double messagePoints = 13;
  QFont::Weight messageWeight = QFont::Medium;
  int buttonSpacing = 12;
  // A 24-point close mark (11-point "xmark") in place of the kit's 36-point dismiss control.
  bool compactClose = false;
};

// A confirmation with texts of the caller's: title, message, the cancel and confirm buttons.
class VoiceConfirmationSheet final : public VoiceSheet {
  Q_OBJECT

 public:
  VoiceConfirmationSheet(const QString& title, const QString& message, const QString& cancelTitle,
                         const QString& confirmTitle, ModalActionRole confirmRole,
                         std::function<void()> onCancel, std::function<void()> onConfirm,
                         QWidget* parent, ConfirmationSheetMetrics metrics = {});
};

}  // namespace ondara::app
