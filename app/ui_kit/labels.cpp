/*
 * Turns raw identifiers and enum values into the text a screen shows, by building a lookup key and
 * asking the localized tables for it. Free-form input goes through textOr, so a value the tables
 * don't know still gets a readable label: the caller's own text or a capitalized form of it.
 * Closed sets such as tasks and genders look their fixed keys up directly. missingModelAlertKeys
 * differs in that it hands back keys, not texts. The functions keep no state between calls.
 */
#include "app/ui_kit/labels.hpp"

#include <utility>

#include "app/ui_kit/text_lookup.hpp"
#include "core/text/unicode.hpp"

namespace ondara::app {
namespace {

using core::ModelLibraryTask;

// The text of `key`, or `fallback` when the tables have none.
QString textOr(const QString& key, const QString& fallback) {
  const QString text = localizedString(key);
  // A missing text is recognised by the lookup giving the key back, so an entry whose text equals
  // its own key also yields the fallback.
  return text == key ? fallback : text;
}

}  // namespace

// Upper-cases the first code point of each word and lower-cases the rest, so acronyms lose their
// capitals: "fast TTS" becomes "Fast Tts". Whitespace is copied unchanged, runs of it included.
QString capitalizedWords(const QString& text) {
  QString result;
  result.reserve(text.size());
  bool wordStart = true;
  qsizetype index = 0;
  while (index < text.size()) {
    // One code point at a time, so letters beyond the Basic Multilingual Plane change case too,
    // and a letter whose upper case is longer ("ß" → "SS") takes it whole.
    const qsizetype length =
        text.at(index).isHighSurrogate() && index + 1 < text.size() ? 2 : 1;
    const QString scalar = text.mid(index, length);
    index += length;
    const char32_t value = length == 2 ? QChar::surrogateToUcs4(scalar.at(0), scalar.at(1))
                                       : scalar.at(0).unicode();
    // Every space, tab and line break separates words.
    if (core::text::isWhitespaceOrNewline(value)) {
      wordStart = true;
      result += scalar;
      continue;
    }
    result += wordStart ? scalar.toUpper() : scalar.toLower();
    // Whatever isn't whitespace ends the word start, digits and punctuation too: "3d low-pass"
    // gives "3d Low-pass".
    wordStart = false;
  }
  return result;
}

QString voiceLanguageLabel(const QString& language) {
  const QString trimmed = language.trimmed();
  if (trimmed.isEmpty()) return trimmed;
  const QString lower = trimmed.toLower();
  if (lower == QLatin1String("automatic") || lower == QLatin1String("auto")) {
    return localizedString(QStringLiteral("voices.language.automatic"));
  }
  // The key is lower-cased, but the fallback keeps the caller's capitals, trimmed.
  return textOr(QStringLiteral("voices.language.") + lower, trimmed);
}

QString voiceGenderLabel(const QString& gender) {
  const QString value = gender.trimmed().toLower();
  if (value == QLatin1String("female"))
    return localizedString(QStringLiteral("voices.gender.female"));
  if (value == QLatin1String("male")) return localizedString(QStringLiteral("voices.gender.male"));
  if (value == QLatin1String("neutral")) {
    return localizedString(QStringLiteral("factory_studio.label.neutral"));
  }
  // An unrecognised gender comes back exactly as given, without the trimming used for the
  // comparison.
  return gender;
}

QString voiceTagLabel(const QString& tag) {
  const QString trimmed = tag.trimmed();
  if (trimmed.isEmpty()) return trimmed;
  QString key = trimmed.toLower();
  // Hyphens and spaces both become underscores, one for one, so "Warm-Toned" and "warm toned"
  // share the key ending in "warm_toned".
  key.replace(QLatin1Char('-'), QLatin1Char('_')).replace(QLatin1Char(' '), QLatin1Char('_'));
  return textOr(QStringLiteral("voices.tag.") + key, trimmed);
}

QString factoryStudioStatusLabel(const QString& state) {
  const QString lower = state.trimmed().toLower();
  if (lower.isEmpty()) return state;
  // Underscores don't separate words here: without a table entry, "in_progress" shows as
  // "In_progress".
  return textOr(QStringLiteral("factory_studio.status.") + lower, capitalizedWords(state));
}

QString modelCapabilityLabel(const QString& tag) {
  // Holds keys rather than texts, so each call looks the label up afresh. Two names may share a
  // key, as "transcription" and "transcribe" do.
  static const std::pair<const char*, const char*> table[] = {
      {"speech", "model_library.capability.speech"},
      {"voice_clone", "model_library.capability.voice_clone"},
      {"voice_design", "model_library.capability.voice_design"},
      {"voice_swap", "model_library.capability.voice_swap"},
      {"waveform_timbre_conversion", "model_library.capability.waveform_timbre"},
      {"transcription", "model_library.capability.transcription"},
      {"transcribe", "model_library.capability.transcription"},
      {"alignment", "model_library.capability.alignment"},
      {"multilingual", "model_library.tag.multilingual"},
      {"omnilingual", "model_library.tag.omnilingual"},
      {"low_latency", "model_library.capability.low_latency"},
      {"local_inference", "model_library.capability.local_inference"},
      {"compatibility", "model_library.capability.compatibility"},
      {"preset_voice_compatibility", "model_library.capability.preset_voice"},
  };
  // Case is ignored but surrounding spaces are not: " speech" misses the table.
  const QString lower = tag.toLower();
  for (const auto& [name, key] : table) {
    if (lower == QLatin1String(name)) return localizedString(QString::fromLatin1(key));
  }
  QString spaced = tag;
  spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
  const QString capitalized = capitalizedWords(spaced);
  // The readable form serves as its own key: "noise_removal" is looked up as "Noise Removal" and
  // shown that way if there is no entry.
  return textOr(capitalized, capitalized);
}

// The ID enters the key unchanged, so its case and spacing must match the table entry, or the
// fallback is shown.
QString runtimeCapabilityTitle(const QString& capabilityID, const QString& fallback) {
  return textOr(QStringLiteral("runtime.capability.") + capabilityID + QStringLiteral(".title"),
                fallback);
}

QString runtimeCapabilityDescription(const QString& capabilityID, const QString& fallback) {
  return textOr(
      QStringLiteral("runtime.capability.") + capabilityID + QStringLiteral(".description"),
      fallback);
}

QString modelLibraryTaskLabel(ModelLibraryTask task) {
  switch (task) {
    case ModelLibraryTask::speech:
      return localizedString(QStringLiteral("status.task.text_to_speech"));
    case ModelLibraryTask::voiceDesign:
      return localizedString(QStringLiteral("status.capability.voice_design"));
    case ModelLibraryTask::voiceClone:
      return localizedString(QStringLiteral("status.capability.voice_clone"));
    case ModelLibraryTask::voiceSwap:
      return localizedString(QStringLiteral("status.capability.voice_swap"));
    case ModelLibraryTask::transcription:
      return localizedString(QStringLiteral("status.task.speech_to_text"));
    case ModelLibraryTask::alignment:
      return localizedString(QStringLiteral("status.capability.alignment"));
    case ModelLibraryTask::llm:
      return localizedString(QStringLiteral("status.task.local_text_ai"));
  }
  // Reached only by a value that no case names, which gets an empty label.
  return {};
}

// These two statuses are also the ones missingModelAlertKeys gives their own alert kinds; keep
// both in step.
bool needsRuntime(core::ModelStatus status) {
  return status == core::ModelStatus::dependencyMissing ||
         status == core::ModelStatus::notInstalled;
}

// For example, notInstalled with transcription gives "alert.missing_runtime.transcribe.title" and
// its two siblings. Every other status counts as a missing model.
MissingModelAlertKeys missingModelAlertKeys(core::ModelStatus status, ModelLibraryTask task) {
  const QString kind =
      status == core::ModelStatus::dependencyMissing ? QStringLiteral("missing_dependency")
      : status == core::ModelStatus::notInstalled    ? QStringLiteral("missing_runtime")
                                                     : QStringLiteral("missing_model");
  // Tasks without an area of their own, such as alignment or voiceClone, share the speech wording.
  const QString area = task == ModelLibraryTask::voiceSwap       ? QStringLiteral("voice_swap")
                       : task == ModelLibraryTask::transcription ? QStringLiteral("transcribe")
                                                                 : QStringLiteral("speech");
  const QString stem = QStringLiteral("alert.") + kind + QLatin1Char('.') + area;
  return {stem + QStringLiteral(".title"), stem + QStringLiteral(".message"),
          stem + QStringLiteral(".suggestion")};
}

}  // namespace ondara::app
