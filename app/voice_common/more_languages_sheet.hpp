#pragma once
// The more-languages sheet of the voice clone and voice design screens: the language picker over
// the whole OmniVoice catalogue, 1040 x 760, without the automatic choice.

#include <QString>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace ondara::app {

struct MoreLanguagesSheetInputs {
  QString title;
  QString selectedLanguage;
  std::optional<QString> sectionTitle;
  // The picker's automatic value; not offered.
  QString automaticSelectionValue;
  std::function<void(const QString& language)> onSelect;
  // After a choice, and when the sheet is dismissed by any other means.
  std::function<void()> close;
};

QDialog* makeMoreLanguagesSheet(MoreLanguagesSheetInputs inputs, QWidget* parent);

}  // namespace ondara::app
