#pragma once
// Speech-input preprocessing: collapses spacing and blank lines, removes citation numbers and
// writes dotted capital abbreviations without their dots, each step under its own switch.

#include <QString>

namespace ondara::core::text {

struct PreprocessSwitches {
  bool normalizeSpacing = true;
  bool fixAbbreviations = true;
  bool stripReferenceNumbers = false;
};

// The text that is spoken for `input`; pure, never fails.
QString preprocessSpeechInput(const QString& input, PreprocessSwitches switches);

}  // namespace ondara::core::text
