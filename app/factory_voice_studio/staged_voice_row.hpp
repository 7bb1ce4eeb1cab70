#pragma once
// One row of the staged voice list: status symbol, name, and language · engine · status.

#include <QColor>

#include "app/factory_voice_studio/logic/studio_rules.hpp"

class QLabel;
class QWidget;

namespace ondara::app {

// The named colour of the studio's tables in the current appearance.
QColor studioColor(StudioColor color);
// The primary text colour of the current appearance.
QColor studioPrimaryText();
// The label's text colour, kept also inside lists and cards that carry a style sheet.
void setStudioTextColor(QLabel& label, const QColor& color);
QWidget* makeStagedVoiceRow(const FactoryVoiceStagingRecord& record, QWidget* parent);

}  // namespace ondara::app
