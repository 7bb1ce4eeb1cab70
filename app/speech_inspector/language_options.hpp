#pragma once
// The speech language control's options and shown title and flag, and the search of the
// OmniVoice language picker. Pure.

#include <QList>
#include <QLocale>
#include <QString>
#include <optional>

#include "app/ui_kit/omnivoice_languages.hpp"

namespace ondara::app {

struct SpeechLanguageMenuOption {
  QString rawValue;

  bool operator==(const SpeechLanguageMenuOption&) const = default;
};

// The position of the value's display name among the 25 languages offered first; the largest
// integer when it is not among them.
int speechLanguagePriority(const QString& language);
// The model's languages without "auto", one per display name; sorted by priority, then display
// name, except for "omnivoice", whose list keeps "600+" first.
QList<SpeechLanguageMenuOption> speechLanguageMenuOptions(const QString& modelID,
                                                          const QList<QString>& fallback,
                                                          const std::optional<QString>& current,
                                                          bool isOmniVoiceModel);

// What the control's button shows.
struct SpeechLanguageControlTitle {
  QString title;
  std::optional<QString> flag;

  bool operator==(const SpeechLanguageControlTitle&) const = default;
};
SpeechLanguageControlTitle speechLanguageControlTitle(
    const std::optional<QString>& selectedLanguage, bool isOmniVoiceModel);

// One row of the control's popover.
struct SpeechLanguagePickerRowModel {
  // Absent for the automatic row.
  std::optional<QString> rawValue;
  std::optional<QString> flag;
  // An English display name, or "Auto"; shown through voiceLanguageLabel.
  QString title;
  bool isSelected = false;
};
QList<SpeechLanguagePickerRowModel> speechLanguagePickerRows(
    const QList<SpeechLanguageMenuOption>& options, const std::optional<QString>& selectedLanguage,
    bool allowsAutoSelection);

// The search text folded for case and diacritics in `locale`, lower-cased and trimmed.
QString foldedLanguageSearchQuery(const QString& searchText, const QLocale& locale);
// The options whose id, name, ISO code and rank, or whose shown name, contain the folded query.
QList<OmniVoiceLanguageOption> filteredLanguageOptions(
    const QList<OmniVoiceLanguageOption>& options, const QString& searchText,
    const QLocale& locale);

}  // namespace ondara::app
