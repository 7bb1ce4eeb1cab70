#pragma once
// The voice library's edit sheet (a voice's name, gender, language and style tags); the
// confirmations are the voice screens' shared ones. The sheet keeps no state: the drafts belong to
// the page, every button signals its callback, and Esc or closing the window is Cancel.

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

#include "app/voice_common/voice_confirmation_sheets.hpp"
#include "app/voice_library/logic/voice_card_rules.hpp"

class QLineEdit;
class QMenu;

namespace ondara::app {

class SymbolButton;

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
  SymbolButton& genderMenu() const { return *gender_; }
  SymbolButton& languageMenu() const { return *language_; }
  SymbolButton& saveButton() const { return *save_; }
  SymbolButton& cancelButton() const { return *cancel_; }
  // The chip of a tag, checked while selected.
  SymbolButton* tagChip(const QString& tag) const;
  // Save needs a name that is not blank.
  bool canSave() const;

 private:
  void refresh();

  VoiceEditDraft& draft_;
  QList<EditLanguageOption> languageOptions_;
  QLineEdit* name_;
  SymbolButton* gender_;
  QMenu* genderRows_;
  SymbolButton* language_;
  QMenu* languageRows_;
  SymbolButton* cancel_;
  SymbolButton* save_;
  QList<SymbolButton*> chips_;
};

}  // namespace ondara::app
