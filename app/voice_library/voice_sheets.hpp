#pragma once
// The voice library's window-modal sheets: confirm using a cloned voice, confirm a deletion, and
// edit a voice's name, gender, language and style tags. They keep no state: the drafts belong to
// the page, every button signals its callback, and Esc or closing the window is Cancel.

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

#include "app/ui_kit/modal_controls.hpp"
#include "app/voice_library/logic/voice_card_rules.hpp"

class QLineEdit;
class QToolButton;

namespace ondara::app {

class SymbolButton;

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

// A confirmation with texts of the caller's: title, message, the cancel and confirm buttons.
class VoiceConfirmationSheet final : public VoiceSheet {
  Q_OBJECT

 public:
  VoiceConfirmationSheet(const QString& title, const QString& message, const QString& cancelTitle,
                         const QString& confirmTitle, ModalActionRole confirmRole,
                         std::function<void()> onCancel, std::function<void()> onConfirm,
                         QWidget* parent);
};

// The edit drafts the page owns.
struct VoiceEditDraft {
  QString name;
  QString gender;
  QString language;
  QList<QString> selectedTags;
};

class VoicesWorkspaceEditVoiceSheet final : public VoiceSheet {
  Q_OBJECT

 public:
  VoicesWorkspaceEditVoiceSheet(VoiceEditDraft& draft, QList<QString> genderOptions,
                                QList<EditLanguageOption> languageOptions,
                                std::function<void()> onCancel, std::function<void()> onSave,
                                QWidget* parent);

  QLineEdit& nameField() const { return *name_; }
  QToolButton& genderMenu() const { return *gender_; }
  QToolButton& languageMenu() const { return *language_; }
  SymbolButton& saveButton() const { return *save_; }
  // The chip of a tag, checked while selected.
  QToolButton* tagChip(const QString& tag) const;
  // Save needs a name that is not blank.
  bool canSave() const;

 private:
  void refresh();

  VoiceEditDraft& draft_;
  QList<EditLanguageOption> languageOptions_;
  QLineEdit* name_;
  QToolButton* gender_;
  QToolButton* language_;
  SymbolButton* save_;
  QList<QToolButton*> chips_;
};

}  // namespace ondara::app
