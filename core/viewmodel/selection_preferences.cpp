/*
 * Copies the remembered selections between the user defaults and SidecarDisplayState, driven by
 * one table of key, member pointer and missing-value rule. restore() and store() walk that table
 * and dispatch on the field's type through the visitors Restorer and Storer. Both sides agree that
 * empty text is represented by an absent key and that lists are newline-separated text. Language
 * defaults derive from the interface language code, which comes from the stored setting or else
 * from the system's first preferred language. applyLanguageDefaults() keeps its own list of
 * language fields, separate from the table.
 */
#include "core/viewmodel/selection_preferences.hpp"

#include <QLocale>
#include <optional>
#include <variant>

#include "core/text/unicode.hpp"

namespace ondara::core {
namespace {

using TextField = QString SidecarDisplayState::*;
using OptionalTextField = std::optional<QString> SidecarDisplayState::*;
using ListField = QList<QString> SidecarDisplayState::*;

// What restore does for a key without a stored value.
enum class WhenMissing { keep, clear, languageName, transcriptionLanguage };

// One remembered selection. The variant's alternative decides how the text is converted.
// `whenMissing` is consulted only for plain text fields; optional and list fields are emptied
// whenever nothing is stored.
struct Selection {
  const char* key;
  std::variant<TextField, OptionalTextField, ListField> field;
  WhenMissing whenMissing;
};

using S = SidecarDisplayState;

// In the order restore and store walk them.
const Selection kSelections[] = {
    {"ondara.selection.speech.model_id", &S::selectedModelID, WhenMissing::keep},
    {"ondara.selection.speech.model_variant_ref", &S::selectedModelVariantRef, WhenMissing::clear},
    {"ondara.selection.speech.voice_id", &S::selectedVoiceID, WhenMissing::keep},
    {"ondara.selection.speech.voice_asset_id", &S::selectedVoiceAssetID, WhenMissing::keep},
    {"ondara.selection.speech.recent_voice_asset_ids", &S::recentSpeechVoiceAssetIDs,
     WhenMissing::clear},
    {"ondara.selection.speech.language", &S::speechLanguage, WhenMissing::clear},
    {"ondara.selection.speech.script_language", &S::speechScriptLanguage, WhenMissing::clear},
    {"ondara.selection.voice_design.origin_model_id", &S::voiceDesignOriginModelID,
     WhenMissing::keep},
    {"ondara.selection.voice_design.language", &S::voiceDesignLanguage, WhenMissing::languageName},
    {"ondara.selection.voice_clone.language", &S::voiceCloneLanguage, WhenMissing::languageName},
    {"ondara.selection.voice_swap.model_id", &S::selectedVoiceSwapModelID, WhenMissing::keep},
    {"ondara.selection.voice_swap.model_variant_ref", &S::selectedVoiceSwapModelVariantRef,
     WhenMissing::clear},
    {"ondara.selection.voice_swap.transcription_language", &S::voiceSwapTranscriptionLanguage,
     WhenMissing::transcriptionLanguage},
    {"ondara.selection.voice_swap.speech_language", &S::voiceSwapSpeechLanguage,
     WhenMissing::languageName},
    {"ondara.selection.transcription.model_id", &S::selectedTranscriptionModelID,
     WhenMissing::keep},
    {"ondara.selection.transcription.model_variant_ref", &S::selectedTranscriptionModelVariantRef,
     WhenMissing::clear},
    {"ondara.selection.transcription.language", &S::transcriptionLanguage,
     WhenMissing::transcriptionLanguage},
    {"ondara.selection.llm.model_variant_ref", &S::selectedLLMModelVariantRef, WhenMissing::clear},
};

// Not in the table, so it is never read; store() only removes it.
const QLatin1String kObsoleteVoiceSwapAssetKey("ondara.selection.voice_swap.voice_asset_id");
// Must equal a key in kSelections, since store() removes the obsolete key right after writing that
// row. Renaming or dropping the row would end the removal.
const QLatin1String kObsoleteKeyFollows("ondara.selection.voice_swap.model_variant_ref");

// Trimmed of white space and line breaks, empty entries dropped.
QList<QString> cleanedEntries(const QList<QString>& entries) {
  QList<QString> kept;
  for (const QString& entry : entries) {
    const QString trimmed = text::trimmedWhitespaceAndNewlines(entry);
    if (!trimmed.isEmpty()) kept.append(trimmed);
  }
  return kept;
}

// The stored text of `key`; anything else (nothing, another kind) counts as not stored.
std::optional<QString> storedText(const UserDefaults& defaults, const QString& key) {
  // The type check is strict: a number under the key is not converted to text but treated as
  // missing, so the row's rule applies.
  if (!defaults.contains(key)) return std::nullopt;
  const QVariant value = defaults.value(key);
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

void storeText(UserDefaults& defaults, const QString& key, const QString& text) {
  // Removing the key means the next restore() applies the row's missing rule. A cleared `keep`
  // field therefore leaves whatever the state holds then, instead of being set to empty.
  if (text.isEmpty()) {
    defaults.remove(key);
  } else {
    defaults.setValue(key, text);
  }
}

// Writes one stored value into the state. It holds references to locals of restore(), so it must
// not outlive the std::visit call.
struct Restorer {
  SidecarDisplayState& state;
  const std::optional<QString>& stored;
  const QString& missingText;  // the language default, for languageName/transcriptionLanguage
  WhenMissing whenMissing;

  void operator()(TextField field) const {
    if (stored) {
      // Stored text is taken as it is; there is no check that the model, voice or language it
      // names still exists.
      state.*field = *stored;
    } else if (whenMissing != WhenMissing::keep) {
      // Every rule except `keep` ends here for a plain text field, `clear` included, so a plain
      // field that should become empty needs different handling.
      state.*field = missingText;
    }
  }
  void operator()(OptionalTextField field) const {
    if (stored) {
      state.*field = *stored;
    } else {
      state.*field = std::nullopt;
    }
  }
  void operator()(ListField field) const {
    // The text "a\n \nb" becomes the list a, b, because blank lines are dropped after the split.
    state.*field = stored ? cleanedEntries(text::splitOnLineBreaks(*stored)) : QList<QString>{};
  }
};

// Counterpart of Restorer: turns each field type into one text and leaves it to storeText() to
// write it or remove the key.
struct Storer {
  const SidecarDisplayState& state;
  UserDefaults& defaults;
  const QString& key;

  void operator()(TextField field) const { storeText(defaults, key, state.*field); }
  void operator()(OptionalTextField field) const {
    storeText(defaults, key, (state.*field).value_or(QString()));
  }
  void operator()(ListField field) const {
    // Cleaning before the join keeps blank entries out of the stored text; a list with nothing
    // left joins to empty text, which removes the key.
    storeText(defaults, key, cleanedEntries(state.*field).join(QLatin1Char('\n')));
  }
};

}  // namespace

QString appLanguageCode(const QString& storedLanguage, const QStringList& preferredLanguages) {
  static const struct {
    const char* stored;
    const char* code;
  } kChoices[] = {{"simplifiedChinese", "zh-Hans"},
                  {"traditionalChinese", "zh-Hant"},
                  {"english", "en"},
                  {"japanese", "ja"},
                  {"korean", "ko"},
                  {"french", "fr"},
                  {"german", "de"},
                  {"russian", "ru"},
                  {"spanish", "es"},
                  {"italian", "it"},
                  {"portuguese", "pt"}};
  // Exact, case-sensitive match. "system" is not in the list, so it falls through to the preferred
  // languages like any unknown value.
  for (const auto& choice : kChoices) {
    if (storedLanguage == QLatin1String(choice.stored)) return QString::fromLatin1(choice.code);
  }
  // Only the first preference counts: Dutch followed by French gives "en", not "fr". An empty list
  // yields an empty string and also ends at "en". Lower case is needed because the markers below
  // are lower case.
  const QString system = preferredLanguages.value(0).toLower();
  if (system.startsWith(QLatin1String("zh"))) {
    // "zh-TW" becomes "zh-tw", contains "tw" and gives "zh-Hant"; "zh-CN" matches no marker and
    // gives "zh-Hans".
    for (const char* traditional : {"hant", "tw", "hk", "mo"}) {
      if (system.contains(QLatin1String(traditional))) return QStringLiteral("zh-Hant");
    }
    return QStringLiteral("zh-Hans");
  }
  // A region suffix is ignored, so "pt-BR" gives "pt".
  for (const char* prefix : {"ja", "ko", "fr", "de", "ru", "es", "it", "pt"}) {
    if (system.startsWith(QLatin1String(prefix))) return QString::fromLatin1(prefix);
  }
  return QStringLiteral("en");
}

QString languageNameForCode(const QString& code) {
  static const struct {
    const char* code;
    const char* name;
  } kNames[] = {{"zh-Hans", "Chinese"}, {"zh-Hant", "Chinese"}, {"ja", "Japanese"},
                {"ko", "Korean"},       {"fr", "French"},       {"de", "German"},
                {"ru", "Russian"},      {"es", "Spanish"},      {"it", "Italian"},
                {"pt", "Portuguese"}};
  // Both Chinese scripts share one name, so the script cannot be recovered from it. "en" has no
  // entry and reaches English through the fallback.
  for (const auto& entry : kNames) {
    if (code == QLatin1String(entry.code)) return QString::fromLatin1(entry.name);
  }
  return QStringLiteral("English");
}

QString transcriptionLanguageForCode(const QString& code) {
  return code.startsWith(QLatin1String("zh")) ? QStringLiteral("zh") : QStringLiteral("en");
}

// Keeps only the address of the defaults, which must outlive this object.
AppSelectionPreferences::AppSelectionPreferences(UserDefaults& userDefaults,
                                                 PreferredLanguages preferredLanguages)
    : userDefaults_(&userDefaults), preferredLanguages_(std::move(preferredLanguages)) {}

AppSelectionPreferences& AppSelectionPreferences::standard() {
  static AppSelectionPreferences shared(UserDefaults::standard());
  return shared;
}

QStringList AppSelectionPreferences::systemPreferredLanguages() {
  return QLocale::system().uiLanguages();
}

QString AppSelectionPreferences::appLanguageCode() const {
  // The free function is called by its qualified name because this member hides it. An empty
  // callback is replaced by an empty list, as calling an empty std::function would throw.
  const QString stored =
      storedText(*userDefaults_, QString::fromLatin1(OndaraSettingKeys::appLanguage))
          .value_or(QStringLiteral("system"));
  return ondara::core::appLanguageCode(stored,
                                       preferredLanguages_ ? preferredLanguages_() : QStringList());
}

QString AppSelectionPreferences::defaultLanguageName() const {
  return languageNameForCode(appLanguageCode());
}

// The language texts are worked out once, before the loop, and must stay alive through it because
// Restorer refers to them.
void AppSelectionPreferences::restore(SidecarDisplayState& state) const {
  const QString code = appLanguageCode();
  const QString languageName = languageNameForCode(code);
  const QString transcriptionLanguage = transcriptionLanguageForCode(code);
  for (const Selection& selection : kSelections) {
    const std::optional<QString> stored =
        storedText(*userDefaults_, QString::fromLatin1(selection.key));
    // Rows with `keep` or `clear` also get languageName here; whether it is used is decided in
    // Restorer.
    const QString& missingText = selection.whenMissing == WhenMissing::transcriptionLanguage
                                     ? transcriptionLanguage
                                     : languageName;
    std::visit(Restorer{state, stored, missingText, selection.whenMissing}, selection.field);
  }
}

void AppSelectionPreferences::store(const SidecarDisplayState& state) const {
  for (const Selection& selection : kSelections) {
    const QString key = QString::fromLatin1(selection.key);
    std::visit(Storer{state, *userDefaults_, key}, selection.field);
    // Runs on every store, whether the row above wrote its key or removed it.
    if (key == kObsoleteKeyFollows) userDefaults_->remove(kObsoleteVoiceSwapAssetKey);
  }
}

void AppSelectionPreferences::applyLanguageDefaults(SidecarDisplayState& state) const {
  const QString code = appLanguageCode();
  const QString languageName = languageNameForCode(code);
  const QString transcriptionLanguage = transcriptionLanguageForCode(code);
  // These are the same five fields the table marks languageName or transcriptionLanguage, so a new
  // language row of that kind belongs in both places.
  const struct {
    const char* key;
    TextField field;
    const QString& value;
  } defaults[] = {
      {"ondara.selection.voice_design.language", &S::voiceDesignLanguage, languageName},
      {"ondara.selection.voice_clone.language", &S::voiceCloneLanguage, languageName},
      {"ondara.selection.voice_swap.speech_language", &S::voiceSwapSpeechLanguage, languageName},
      {"ondara.selection.transcription.language", &S::transcriptionLanguage, transcriptionLanguage},
      {"ondara.selection.voice_swap.transcription_language", &S::voiceSwapTranscriptionLanguage,
       transcriptionLanguage},
  };
  for (const auto& entry : defaults) {
    // A stored choice wins and its field is left untouched. With a Japanese interface and nothing
    // stored, voice design gets "Japanese" while transcription gets "en".
    if (!storedText(*userDefaults_, QString::fromLatin1(entry.key))) {
      state.*entry.field = entry.value;
    }
  }
}

}  // namespace ondara::core
