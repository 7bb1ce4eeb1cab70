/*
 * Turns voice records and selection state into what the voice screens show: whether a voice is
 * selected, usable, previewable or editable, and its texts, tags, filter titles and edit options.
 * The functions keep no state of their own; most depend only on their arguments and the text
 * tables. Selection and usability branch on the context or on the source type of the voice. The
 * text functions walk a chain of fallbacks: an absent text ends as a general label, as the value
 * itself or as an empty optional the caller must check.
 */
#include "app/voice_library/logic/voice_card_rules.hpp"

#include <QtGlobal>
#include <algorithm>
#include <cmath>

#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/omnivoice_languages.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/voice_common/voice_language.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/viewmodel/voice_metadata.hpp"

namespace ondara::app {
namespace {

using core::LanguageMetadata;
using core::VoiceAsset;
using core::VoiceLibrarySelectionContext;
using core::VoiceSourceType;

const QString kDetailSeparator = QStringLiteral(" • ");

// True for an unset text as well as one of whitespace alone, so a false result also means the
// optional may be dereferenced.
bool isMissingOrBlank(const std::optional<QString>& text) {
  return !text || text->trimmed().isEmpty();
}

// The text of "voices.language." and the lower-cased display name of a code; the name itself
// for a language without a text, as a missing key would show as the raw key.
QString languageText(const QString& code) {
  return voiceLanguageNameText(LanguageMetadata::displayName(code));
}

// A gender of blanks is present and not empty: it is shown as given.
std::optional<QString> genderLabel(const VoiceAsset& voice) {
  if (!voice.gender() || voice.gender()->isEmpty()) return std::nullopt;
  return voiceGenderLabel(*voice.gender());
}

}  // namespace

// The path is only tested for being set; the file itself is not looked up here. The reference text
// must hold more than whitespace.
bool voiceReferenceIsReady(const VoiceAsset& voice) {
  return voice.referenceAudioPath().has_value() && !isMissingOrBlank(voice.referenceText());
}

// The asset ID takes precedence: once it is set, the runtime ID is not compared. Two cards with
// the same runtime ID are thus told apart by asset, and only without an asset ID can both count as
// selected.
bool isSelectedForSpeech(const VoiceAsset& voice, const VoiceSelectionSnapshot& selection) {
  if (!selection.selectedVoiceAssetID.isEmpty())
    return voice.id() == selection.selectedVoiceAssetID;
  // The optional is tested before it is dereferenced; a voice without a runtime ID never matches
  // here.
  return voice.runtimeVoiceID() && *voice.runtimeVoiceID() == selection.selectedVoiceID;
}

bool isSelectedInContext(const VoiceAsset& voice, VoiceLibrarySelectionContext context,
                         const VoiceSelectionSnapshot& selection) {
  switch (context) {
    case VoiceLibrarySelectionContext::speech:
      return isSelectedForSpeech(voice, selection);
    // No card is marked as selected while a voice is picked for a role, whatever the snapshot
    // holds.
    case VoiceLibrarySelectionContext::speechRole:
      return false;
    case VoiceLibrarySelectionContext::voiceSwap:
      return voice.id() == selection.selectedVoiceSwapVoiceAssetID;
  }
  return false;
}

// A preset needs at least one compatible model and no recording; the other source types need both
// a reference recording and its text.
bool isUsableForSpeech(const VoiceAsset& voice) {
  if (voice.sourceType() == VoiceSourceType::preset) return !voice.compatibleModelIDs().isEmpty();
  return voiceReferenceIsReady(voice);
}

// Voice swap asks for the recording and its text even from a preset. A preset with one compatible
// model and no recording can therefore be used for speech, but not for voice swap.
bool canUseVoice(const VoiceAsset& voice, VoiceLibrarySelectionContext context) {
  if (context == VoiceLibrarySelectionContext::voiceSwap) return voiceReferenceIsReady(voice);
  return isUsableForSpeech(voice);
}

// Looser than the rule for use: a cloned voice with a recording but a blank reference text can be
// previewed, yet voiceReferenceIsReady refuses it.
bool canPreviewVoice(const VoiceAsset& voice) {
  switch (voice.sourceType()) {
    case VoiceSourceType::preset:
    case VoiceSourceType::designed:
      return true;
    case VoiceSourceType::factory:
    case VoiceSourceType::cloned:
      return voice.referenceAudioPath().has_value();
  }
  return false;
}

bool isEditableVoice(const VoiceAsset& voice) {
  return voice.sourceType() == VoiceSourceType::designed ||
         voice.sourceType() == VoiceSourceType::cloned;
}

// Blanks and hyphens both become underscores after lower-casing, so "Soft-Spoken Tone" gives
// "voices.tag.soft_spoken_tone".
QString voiceCardTagKey(const QString& tag) {
  QString key = tag.toLower();
  key.replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char('-'), QLatin1Char('_'));
  return QStringLiteral("voices.tag.") + key;
}

// A lookup that returns its own key found no text; the tag is then shown as it was given, with its
// case kept.
QString voiceCardTagTitle(const QString& tag) {
  const QString key = voiceCardTagKey(tag);
  const QString text = localizedString(key);
  return text == key ? tag : text;
}

QList<QString> voiceTagLabels(const VoiceAsset& voice) {
  QList<QString> labels;
  for (const QString& tag : core::VoiceMetadata::metadataTags(voice, false)) {
    labels.push_back(voiceCardTagTitle(tag));
  }
  return labels;
}

// A primary language hides the list; otherwise the first three languages are named. With four
// languages, no primary and a gender, the line has three names and then the gender. Without
// languages the gender stands alone, and without either the auto-detect text is shown.
QString voiceLanguageLine(const VoiceAsset& voice) {
  QList<QString> codes;
  if (voice.primaryLanguage()) {
    codes.push_back(*voice.primaryLanguage());
  } else {
    codes = voice.languages().mid(0, 3);
  }
  QList<QString> parts;
  for (const QString& code : codes) parts.push_back(languageText(code));
  const std::optional<QString> gender = genderLabel(voice);
  if (!parts.isEmpty()) {
    if (gender) parts.push_back(*gender);
    return parts.join(kDetailSeparator);
  }
  if (gender) return *gender;
  return localizedString(QStringLiteral("voices.language.auto_detect"));
}

std::optional<QString> voiceDetailText(const VoiceAsset& voice) {
  switch (voice.sourceType()) {
    case VoiceSourceType::preset: {
      if (voice.compatibleModelIDs().isEmpty()) return std::nullopt;
      // The tables hold "<text> %@", the text and a blank before the list.
      return localizedFormat(QStringLiteral("voices.detail.compatible_with"),
                             voice.compatibleModelIDs().join(QStringLiteral(", ")));
    }
    case VoiceSourceType::designed:
      // An empty sample counts as absent, so the design text takes its place; that one may itself
      // be unset.
      if (voice.sampleText() && !voice.sampleText()->isEmpty()) return voice.sampleText();
      return voice.designText();
    case VoiceSourceType::factory:
    case VoiceSourceType::cloned:
      return voice.referenceText();
  }
  return std::nullopt;
}

// The prefix test ignores case and accepts forms such as "zh", "zh-Hans" and "zh_CN". A blank
// Chinese summary falls through to the general one, and a blank general one gives no value, so
// callers can move on to their own fallback.
std::optional<QString> localizedVoiceSummary(const VoiceAsset& voice,
                                             const QString& localeIdentifier) {
  if (localeIdentifier.toLower().startsWith(QLatin1String("zh")) && voice.summaryZh()) {
    const QString chinese = voice.summaryZh()->trimmed();
    if (!chinese.isEmpty()) return chinese;
  }
  if (voice.summary()) {
    const QString summary = voice.summary()->trimmed();
    if (!summary.isEmpty()) return summary;
  }
  return std::nullopt;
}

std::optional<QString> voiceCardSummary(const VoiceAsset& voice, const QString& localeIdentifier) {
  if (auto summary = localizedVoiceSummary(voice, localeIdentifier)) return summary;
  if (voice.previewText() && !voice.previewText()->isEmpty()) return voice.previewText();
  return std::nullopt;
}

// The lookup of a missing key returns the key itself: without the fallback a language the tables
// do not name would show as a raw key such as "voices.language.vietnamese".
QString voiceLanguageNameText(const QString& name) {
  const QString key = QStringLiteral("voices.language.") + name.toLower();
  const QString text = localizedString(key);
  return text == key ? name : text;
}

QString compactVoiceSubtitle(const VoiceAsset& voice) {
  const std::optional<QString> language = core::VoiceMetadata::displayLanguage(voice);
  // The name, not the raw key, of a language without a text (voiceLanguageNameText).
  QString text = language
                     ? voiceLanguageNameText(*language)
                     : localizedString(QStringLiteral("voices.language.unknown"));
  if (const auto gender = genderLabel(voice)) text += kDetailSeparator + *gender;
  return text;
}

// The literals are matched exactly, case included. The table holds keys rather than texts, so each
// call looks the title up afresh. A value outside the table is treated as a style tag.
QString filterOptionTitle(const QString& value) {
  static const QList<std::pair<QString, QString>> titles = {
      {QStringLiteral("All"), QStringLiteral("voices.filter.all")},
      {QStringLiteral("Model Voices"), QStringLiteral("voices.source.model")},
      {QStringLiteral("Ondara Voices"), QStringLiteral("voices.source.factory")},
      {QStringLiteral("Designed"), QStringLiteral("voices.source.designed")},
      {QStringLiteral("Cloned"), QStringLiteral("voices.source.cloned")},
      {QStringLiteral("Female"), QStringLiteral("voices.gender.female")},
      {QStringLiteral("Male"), QStringLiteral("voices.gender.male")},
  };
  for (const auto& [literal, key] : titles) {
    if (value == literal) return localizedString(key);
  }
  return voiceCardTagTitle(value);
}

// The menu shows whatever the lookup returns: a language without a text shows its key.
QString languageFilterTitle(const QString& value) {
  if (value == kAllMenuValue) return localizedString(QStringLiteral("voices.filter.all"));
  return voiceLanguageFlag(value) + QLatin1Char(' ') +
         localizedString(QStringLiteral("voices.language.") + value.toLower());
}

bool hasActiveMenuFilters(const QString& source, const QString& language, const QString& gender,
                          const QString& styleTag) {
  return source != kAllMenuValue || language != kAllMenuValue || gender != kAllMenuValue ||
         styleTag != kAllMenuValue;
}

int pageGridColumnCount(double width) {
  // Converting an infinite or NaN value to int is undefined, so such a width gets one column.
  if (!std::isfinite(width)) return 1;
  // n columns need a width of 332n - 12: at 652 the quotient is 664 / 332 = 2, at 651 it is just
  // below 2 and gives 1. The lower bound keeps one column for narrow or zero widths.
  return std::max(1, static_cast<int>(std::floor((width + 12.0) / 332.0)));
}

// Every context other than voice swap, the speech role included, gets the speech wording.
QString useClonedVoiceMessage(VoiceLibrarySelectionContext context, const QString& displayName) {
  const QString key = context == VoiceLibrarySelectionContext::voiceSwap
                          ? QStringLiteral("voices.confirm.select_for_vc")
                          : QStringLiteral("voices.confirm.select_for_speech");
  return localizedFormat(key, displayName);
}

QString useClonedVoiceConfirmTitle(VoiceLibrarySelectionContext context) {
  return localizedString(context == VoiceLibrarySelectionContext::voiceSwap
                             ? QStringLiteral("voices.action.choose")
                             : QStringLiteral("voices.action.use"));
}

// Only the exact "Female" gets the female title and any other value the male one, so
// editGenderFieldText handles an empty gender before calling this.
QString editGenderOptionTitle(const QString& option) {
  return localizedString(option == QLatin1String("Female") ? QStringLiteral("voices.gender.female")
                                                           : QStringLiteral("voices.gender.male"));
}

QString editGenderFieldText(const QString& gender) {
  if (gender.isEmpty()) return localizedString(QStringLiteral("voices.field.select"));
  // As the menu titles its entries.
  return editGenderOptionTitle(gender);
}

QList<EditLanguageOption> editLanguageOptions() {
  QList<EditLanguageOption> options;
  for (const QString& name : OmniVoiceLanguages::shared().catalogNames()) {
    options.push_back({name, voiceLanguageFlag(name)});
  }
  return options;
}

QString editLanguageFieldText(const QString& language, const QList<EditLanguageOption>& options) {
  for (const EditLanguageOption& option : options) {
    if (option.name == language) {
      return option.flag + QLatin1Char(' ') + voiceLanguageDisplayLabel(option.name);
    }
  }
  // No option matches (also an empty draft): the field shows English; the draft is kept.
  const QString english = QStringLiteral("English");
  return voiceLanguageFlag(english) + QLatin1Char(' ') + voiceLanguageDisplayLabel(english);
}

// Works on its own copy, so the caller has to store the result. A new tag goes to the end, and
// only the first occurrence is removed: toggling "a" in a, b, a leaves b, a.
QList<QString> toggledStyleTag(QList<QString> tags, const QString& tag) {
  const qsizetype at = tags.indexOf(tag);
  if (at >= 0) {
    tags.removeAt(at);
  } else {
    tags.push_back(tag);
  }
  return tags;
}

// Unlike compactVoiceSubtitle, this drops a gender of blanks and trims the others, and a voice
// without a language reads as automatic rather than unknown.
QString sidebarLanguageLine(const VoiceAsset& voice) {
  const std::optional<QString> language = core::VoiceMetadata::displayLanguage(voice);
  // The name, not the raw key, of a language without a text (voiceLanguageNameText).
  QString text = language
                     ? voiceLanguageNameText(*language)
                     : localizedString(QStringLiteral("voices.language.automatic"));
  if (!isMissingOrBlank(voice.gender()))
    text += kDetailSeparator + voiceGenderLabel(voice.gender()->trimmed());
  return text;
}

std::optional<QString> sidebarDescription(const VoiceAsset& voice) {
  // The order is the priority: reference text, preview text, summary. Pointers avoid copying the
  // texts, which works because these accessors return references into the voice.
  for (const std::optional<QString>* text :
       {&voice.referenceText(), &voice.previewText(), &voice.summary()}) {
    if (!isMissingOrBlank(*text)) return (*text)->trimmed();
  }
  return std::nullopt;
}

// Read from the environment on each call. Only the exact value "1" enables it; an unset variable
// or "true" does not.
bool factoryVoiceStudioEnabled() { return qEnvironmentVariable("ONDARA_DEV_TOOLS") == "1"; }

}  // namespace ondara::app
