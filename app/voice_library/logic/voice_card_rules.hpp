#pragma once
// What the voice library shows of one voice and which of its actions it offers, for the page's
// full cards, the overlay's compact cards, the sheets and the your-voices section. Widget-free.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/api/voice_records.hpp"
#include "core/viewmodel/voice_library/voice_library_query.hpp"

namespace ondara::app {

// The selections a card's "selected" mark is computed from.
struct VoiceSelectionSnapshot {
  QString selectedVoiceAssetID;
  QString selectedVoiceID;
  QString selectedVoiceSwapVoiceAssetID;
};

// A reference audio path is present and the reference text is not blank.
bool voiceReferenceIsReady(const core::VoiceAsset& voice);
// The speech rule of selection: the asset id when one is selected, else the runtime voice.
bool isSelectedForSpeech(const core::VoiceAsset& voice, const VoiceSelectionSnapshot& selection);
bool isSelectedInContext(const core::VoiceAsset& voice, core::VoiceLibrarySelectionContext context,
                         const VoiceSelectionSnapshot& selection);
// Presets need a compatible model; other voices a ready reference.
bool isUsableForSpeech(const core::VoiceAsset& voice);
bool canUseVoice(const core::VoiceAsset& voice, core::VoiceLibrarySelectionContext context);
// Presets and designed voices always; factory and cloned voices with a reference audio path.
bool canPreviewVoice(const core::VoiceAsset& voice);
// Designed and cloned voices can be edited and deleted.
bool isEditableVoice(const core::VoiceAsset& voice);

// The key of a card's tag chip: "voices.tag." and the tag as given, lower-cased, with every
// blank and then every hyphen turned into "_".
QString voiceCardTagKey(const QString& tag);
// The title of a card's tag chip: the key's text, else the tag unchanged.
QString voiceCardTagTitle(const QString& tag);
// The chip titles of the voice's metadata tags without the gender.
QList<QString> voiceTagLabels(const core::VoiceAsset& voice);
// "English • Chinese • Female": the primary language, else the first three languages, then the
// gender; the gender alone; else the auto-detect text.
QString voiceLanguageLine(const core::VoiceAsset& voice);
// The compatible model ids of a preset joined by ", ", the sample or design text of a designed
// voice, the reference text of the others.
std::optional<QString> voiceDetailText(const core::VoiceAsset& voice);
// The Chinese summary under a Chinese interface language when not blank, else the summary.
std::optional<QString> localizedVoiceSummary(const core::VoiceAsset& voice,
                                             const QString& localeIdentifier);
// The full card's summary block: the localized summary, else a non-empty preview text.
std::optional<QString> voiceCardSummary(const core::VoiceAsset& voice,
                                        const QString& localeIdentifier);
// The language label (or the unknown-language text) and the gender label.
QString compactVoiceSubtitle(const core::VoiceAsset& voice);
// The text of "voices.language." and the lower-cased `name`; `name` itself when there is none.
QString voiceLanguageNameText(const QString& name);

// The menu value that filters nothing.
inline const QString kAllMenuValue = QStringLiteral("All");
// The title of a source, gender or style-tag menu value.
QString filterOptionTitle(const QString& value);
// The flag and the language text of a language menu value; the all-text for "All".
QString languageFilterTitle(const QString& value);
// One of the four menu values is not "All".
bool hasActiveMenuFilters(const QString& source, const QString& language, const QString& gender,
                          const QString& styleTag);

// Columns of the page grid for a width: as many 320-point columns with 12 points between as fit.
int pageGridColumnCount(double width);
constexpr int kOverlayGridColumnCount = 3;

// The use-cloned sheet's message and confirm title for a context.
QString useClonedVoiceMessage(core::VoiceLibrarySelectionContext context,
                              const QString& displayName);
QString useClonedVoiceConfirmTitle(core::VoiceLibrarySelectionContext context);

// The title of an entry of the edit sheet's gender menu: female for exactly "Female", male for
// any other entry.
QString editGenderOptionTitle(const QString& option);
// The edit sheet's gender field: the select text for none, else the entry's title.
QString editGenderFieldText(const QString& gender);
struct EditLanguageOption {
  QString name;
  QString flag;
};
// The OmniVoice catalogue names with their flags.
QList<EditLanguageOption> editLanguageOptions();
// The edit sheet's language field: the option's flag and label when the value names one, else
// those of English.
QString editLanguageFieldText(const QString& language, const QList<EditLanguageOption>& options);
// A tag chip of the edit sheet toggled: appended when absent, its first occurrence removed else.
QList<QString> toggledStyleTag(QList<QString> tags, const QString& tag);

// The your-voices section's language line and description line.
QString sidebarLanguageLine(const core::VoiceAsset& voice);
std::optional<QString> sidebarDescription(const core::VoiceAsset& voice);

// Whether the developer switch ONDARA_DEV_TOOLS is exactly "1".
bool factoryVoiceStudioEnabled();

}  // namespace ondara::app
