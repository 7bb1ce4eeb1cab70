/*
 * Fills the language picker's inputs from the caller's and turns a rejection of the dialog into
 * the caller's close callback.
 */
#include "app/voice_common/more_languages_sheet.hpp"

#include "app/speech_inspector/language_controls.hpp"
#include "app/ui_kit/omnivoice_languages.hpp"

namespace ondara::app {

QDialog* makeMoreLanguagesSheet(MoreLanguagesSheetInputs in, QWidget* parent) {
  LanguagePickerOverlayInputs inputs;
  inputs.title = std::move(in.title);
  inputs.selectedLanguage = std::move(in.selectedLanguage);
  inputs.onSelect = std::move(in.onSelect);
  // Copied rather than moved, because the rejected handler below needs the same callback; a move
  // here would leave that handler with an empty function.
  inputs.close = in.close;
  inputs.options = OmniVoiceLanguages::shared().catalog();
  inputs.sectionTitle = std::move(in.sectionTitle);
  inputs.allowsAutomaticSelection = false;
  inputs.automaticSelectionValue = std::move(in.automaticSelectionValue);
  inputs.gridSpacing = 12;
  auto* picker = new LanguagePickerOverlay(std::move(inputs), parent);
  picker->setFixedSize(1040, 760);
  QObject::connect(picker, &QDialog::rejected, picker, [close = std::move(in.close)] {
    if (close) close();
  });
  return picker;
}

}  // namespace ondara::app
