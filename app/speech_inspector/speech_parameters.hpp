#pragma once
// The generation-parameter rows of the inspector: which display-state field a model's control id
// drives, its value text, its title and tip, and whether its range can form a slider; and the
// three text preprocessing switches. Pure.

#include <QList>
#include <QLocale>
#include <QString>
#include <optional>

#include "core/api/model_catalog.hpp"
#include "core/viewmodel/display_state.hpp"

namespace ondara::app {

enum class SpeechControlField {
  speed,
  temperature,
  topP,
  repetitionPenalty,
  steps,
  cfgScale,
  pace,
  exaggeration
};

enum class PreprocessingSwitch { normalizeSpacing, fixAbbreviations, stripReferenceNumbers };

struct PreprocessingSwitchRow {
  PreprocessingSwitch which;
  QString titleKey;
  QString descriptionKey;
};

// The field of one of the eight known ids (exact match); none for any other id.
std::optional<SpeechControlField> speechControlField(const QString& controlID);
double speechControlValue(const core::SidecarDisplayState& state, SpeechControlField field);
// `value` stored into the field, as its setter would (steps rounded; an unroundable steps value
// changes nothing).
void setSpeechControlValue(core::SidecarDisplayState& state, SpeechControlField field,
                           double value);
// Halves away from zero; none for a value that is not finite or lies outside the integer range.
std::optional<qint64> roundedSteps(double value);
// "1200" for steps; two fraction digits in `locale` otherwise, "x" after speed and exaggeration.
QString speechControlValueText(const QString& controlID, double value, const QLocale& locale);
// The label through the text lookup; "Speed" exactly is the speed key's text.
QString speechControlTitle(const core::SpeechControlOption& option);
// The looked-up note; none when absent or empty.
std::optional<QString> speechControlTip(const core::SpeechControlOption& option);
// Finite bounds with min ≤ max; otherwise the row is shown disabled.
bool speechControlRangeIsUsable(const core::SpeechControlOption& option);

const QList<PreprocessingSwitchRow>& preprocessingSwitchRows();
bool preprocessingSwitchValue(const core::SidecarDisplayState& state, PreprocessingSwitch which);
void setPreprocessingSwitchValue(core::SidecarDisplayState& state, PreprocessingSwitch which,
                                 bool on);

}  // namespace ondara::app
