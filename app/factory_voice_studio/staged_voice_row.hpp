#pragma once
// One row of the staged voice list: status symbol, name, and language · engine · status.

#include <QColor>
#include <QFont>
#include <optional>

#include "app/factory_voice_studio/logic/studio_rules.hpp"

class QLabel;
class QWidget;

namespace ondara::app {

// The named colour of the studio's tables in the current appearance.
QColor studioColor(StudioColor color);
// The primary text colour of the current appearance.
QColor studioPrimaryText();
// The platform's label colour (the primary style) of the current appearance.
QColor studioLabelText();
// The label's text colour, kept also inside lists and cards that carry a style sheet.
void setStudioTextColor(QLabel& label, const QColor& color);
// The kit's contrast colour at `opacity`.
QColor studioContrast(double opacity);
// A plain-text label in the system font at `points` and `weight`, in `color` (else the primary
// text colour), named `name` when one is given.
QLabel* studioLabel(const QString& text, QWidget* parent, double points, QFont::Weight weight,
                    std::optional<QColor> color = std::nullopt, const QString& name = {});
QWidget* makeStagedVoiceRow(const FactoryVoiceStagingRecord& record, QWidget* parent);
// Shows `record` in a row `makeStagedVoiceRow` built, in place.
void syncStagedVoiceRow(QWidget& row, const FactoryVoiceStagingRecord& record);
// The row's texts in the selection's text colour while selected, else in their own colours.
void markStagedVoiceRowSelected(QWidget& row, bool selected);

}  // namespace ondara::app
