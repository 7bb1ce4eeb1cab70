/*
 * Connects the speech controls and text clean-up switches of the inspector to a
 * SidecarDisplayState that the caller owns. A control ID is first resolved to a field, and the
 * field then selects the state member to read or write. Values travel as double, so the
 * whole-number step count is widened on reading and goes through roundedSteps on writing and
 * display. The remaining functions turn option data into localized titles, tips and a range check.
 * Nothing here keeps a reference to the state between calls.
 */
#include "app/speech_inspector/speech_parameters.hpp"

#include <cmath>
#include <limits>

#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {

// The match is exact and case-sensitive, so "Speed" or an unknown ID gives nullopt.
std::optional<SpeechControlField> speechControlField(const QString& controlID) {
  static const std::pair<const char*, SpeechControlField> kFields[] = {
      {"speed", SpeechControlField::speed},
      {"temperature", SpeechControlField::temperature},
      {"top_p", SpeechControlField::topP},
      {"repetition_penalty", SpeechControlField::repetitionPenalty},
      {"steps", SpeechControlField::steps},
      {"cfg_scale", SpeechControlField::cfgScale},
      {"pace", SpeechControlField::pace},
      {"exaggeration", SpeechControlField::exaggeration},
  };
  for (const auto& [id, field] : kFields) {
    if (controlID == QLatin1String(id)) return field;
  }
  return std::nullopt;
}

double speechControlValue(const core::SidecarDisplayState& state, SpeechControlField field) {
  switch (field) {
    case SpeechControlField::speed:
      return state.speed;
    case SpeechControlField::temperature:
      return state.speechTemperature;
    case SpeechControlField::topP:
      return state.speechTopP;
    case SpeechControlField::repetitionPenalty:
      return state.speechRepetitionPenalty;
    case SpeechControlField::steps:
      return static_cast<double>(state.speechSteps);
    case SpeechControlField::cfgScale:
      return state.speechCFGScale;
    case SpeechControlField::pace:
      return state.speechPace;
    // Leaves the switch for the final return, which gives the function a result on every path.
    case SpeechControlField::exaggeration:
      break;
  }
  return state.speechExaggeration;
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
std::optional<qint64> roundedSteps(double value) {
  // NaN must be stopped here: it compares false with both limits below and would reach the cast,
  // which is undefined for it.
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = std::round(value);
  // 2^63 is exact in a double; anything at or beyond it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  // The bounds differ because qint64 holds -2^63 but not 2^63.
  if (rounded >= kLimit || rounded < -kLimit) return std::nullopt;
  return static_cast<qint64>(rounded);
}

// Stores the value as given, without clamping it to the option's range.
void setSpeechControlValue(core::SidecarDisplayState& state, SpeechControlField field,
                           double value) {
  switch (field) {
    case SpeechControlField::speed:
      state.speed = value;
      return;
    case SpeechControlField::temperature:
      state.speechTemperature = value;
      return;
    case SpeechControlField::topP:
      state.speechTopP = value;
      return;
    case SpeechControlField::repetitionPenalty:
      state.speechRepetitionPenalty = value;
      return;
    case SpeechControlField::steps:
      // A value that has no qint64 form leaves the previous step count in place.
      if (auto steps = roundedSteps(value)) state.speechSteps = *steps;
      return;
    case SpeechControlField::cfgScale:
      state.speechCFGScale = value;
      return;
    case SpeechControlField::pace:
      state.speechPace = value;
      return;
    case SpeechControlField::exaggeration:
      state.speechExaggeration = value;
      return;
  }
}

// In an English locale 1.5 reads "1.50x" for speed and "1.50" for temperature, while 29.6 steps
// read "30". An unknown ID gets two decimals and no suffix.
QString speechControlValueText(const QString& controlID, double value, const QLocale& locale) {
  if (controlID == QLatin1String("steps")) {
    const std::optional<qint64> steps = roundedSteps(value);
    // The fallback shows values roundedSteps refuses, such as infinity.
    return steps ? QString::number(*steps) : locale.toString(value);
  }
  QString text = locale.toString(value, 'f', 2);
  if (controlID == QLatin1String("speed") || controlID == QLatin1String("exaggeration")) {
    text += QLatin1Char('x');
  }
  return text;
}

// Apart from "Speed", which has its own key, the label itself serves as the lookup key.
QString speechControlTitle(const core::SpeechControlOption& option) {
  if (option.label == QLatin1String("Speed")) {
    return localizedString(QStringLiteral("speech.control.label.speed"));
  }
  return localizedString(option.label);
}

// A missing note and one whose text comes out empty both give nullopt, so callers need only one
// test.
std::optional<QString> speechControlTip(const core::SpeechControlOption& option) {
  if (!option.note) return std::nullopt;
  QString tip = localizedString(*option.note);
  if (tip.isEmpty()) return std::nullopt;
  return tip;
}

// Equal ends pass, so a range of a single value counts as usable.
bool speechControlRangeIsUsable(const core::SpeechControlOption& option) {
  return std::isfinite(option.minValue) && std::isfinite(option.maxValue) &&
         option.minValue <= option.maxValue;
}

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. Its rows hold lookup keys, not localized text.
const QList<PreprocessingSwitchRow>& preprocessingSwitchRows() {
  static const QList<PreprocessingSwitchRow> rows = {
      {PreprocessingSwitch::normalizeSpacing,
       QStringLiteral("speech.inspector.preprocess.normalize_spacing"),
       QStringLiteral("speech.inspector.preprocess.normalize_spacing.desc")},
      {PreprocessingSwitch::fixAbbreviations,
       QStringLiteral("speech.inspector.preprocess.fix_abbreviations"),
       QStringLiteral("speech.inspector.preprocess.fix_abbreviations.desc")},
      {PreprocessingSwitch::stripReferenceNumbers,
       QStringLiteral("speech.inspector.preprocess.strip_references"),
       QStringLiteral("speech.inspector.preprocess.strip_references.desc")},
  };
  return rows;
}

bool preprocessingSwitchValue(const core::SidecarDisplayState& state, PreprocessingSwitch which) {
  switch (which) {
    case PreprocessingSwitch::normalizeSpacing:
      return state.preprocessNormalizeSpacing;
    case PreprocessingSwitch::fixAbbreviations:
      return state.preprocessFixAbbreviations;
    case PreprocessingSwitch::stripReferenceNumbers:
      break;
  }
  return state.preprocessStripReferenceNumbers;
}

// A new switch needs a case here and in preprocessingSwitchValue, whose final return would
// otherwise report the reference-number flag for it.
void setPreprocessingSwitchValue(core::SidecarDisplayState& state, PreprocessingSwitch which,
                                 bool on) {
  switch (which) {
    case PreprocessingSwitch::normalizeSpacing:
      state.preprocessNormalizeSpacing = on;
      return;
    case PreprocessingSwitch::fixAbbreviations:
      state.preprocessFixAbbreviations = on;
      return;
    case PreprocessingSwitch::stripReferenceNumbers:
      state.preprocessStripReferenceNumbers = on;
      return;
  }
}

}  // namespace ondara::app
