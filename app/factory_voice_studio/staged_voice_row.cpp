/*
 * Makes the rows of the staged voice list and supplies colours and labels that other studio
 * widgets use too. makeStagedVoiceRow lays out named widgets and hands over to syncStagedVoiceRow,
 * which fills in a record and stores each text's own colour as a property.
 * markStagedVoiceRowSelected then puts either that colour or the selection's into the label's
 * style sheet. The colour functions read the appearance at each call, so a colour already applied
 * stays until the widget is synced or built again.
 */
#include "app/factory_voice_studio/staged_voice_row.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <utility>

#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/lang/language_metadata.hpp"

namespace ondara::app {

QColor studioColor(StudioColor color) {
  const bool light = AppearanceContext::shared().isLight();
  switch (color) {
    // The platform's named colours, each in its light and its dark appearance.
    case StudioColor::cyan:
      return light ? QColor(50, 173, 230) : QColor(100, 210, 255);
    case StudioColor::green:
      return light ? QColor(52, 199, 89) : QColor(48, 209, 88);
    case StudioColor::red:
      return light ? QColor(255, 59, 48) : QColor(255, 69, 58);
    case StudioColor::yellow:
      return light ? QColor(255, 204, 0) : QColor(255, 214, 10);
    case StudioColor::orange:
      return light ? QColor(255, 149, 0) : QColor(255, 159, 10);
    case StudioColor::mint:
      return light ? QColor(0, 199, 190) : QColor(99, 230, 226);
    case StudioColor::blue:
      // The platform's standard blue, not the theme's accent.
      return light ? QColor(0, 122, 255) : QColor(10, 132, 255);
    // Leaves the switch for the return below, which takes the colour from the theme's tones
    // instead of a fixed light and dark pair.
    case StudioColor::secondary:
      break;
  }
  // The platform's secondary label colour.
  return tones::secondaryText(AppearanceContext::shared().scheme());
}

void setStudioTextColor(QLabel& label, const QColor& color) {
  // This replaces the label's whole style sheet, so any other rule put there would be lost at the
  // next colour change.
  label.setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(styleSheetColor(color)));
}

QColor studioContrast(double opacity) {
  return withOpacity(adaptiveForegroundColor(AppearanceContext::shared().scheme()), opacity);
}

QLabel* studioLabel(const QString& text, QWidget* parent, double points, QFont::Weight weight,
                    std::optional<QColor> color, const QString& name) {
  auto* label = plainTextLabel(text, parent);
  label->setFont(kitFont(label->font(), points, weight));
  setStudioTextColor(*label, color.value_or(studioPrimaryText()));
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

QColor studioPrimaryText() { return tones::strongText(AppearanceContext::shared().scheme()); }

QColor studioLabelText() { return tones::labelText(AppearanceContext::shared().scheme()); }

QWidget* makeStagedVoiceRow(const FactoryVoiceStagingRecord& record, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 4, 0, 4);
  layout->setSpacing(10);

  auto* icon = new QLabel(row);
  icon->setObjectName(QStringLiteral("statusIcon"));
  icon->setFixedWidth(18);
  icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon);

  auto* texts = new QVBoxLayout();
  texts->setSpacing(3);
  auto* title = new ElidingLabel(row);
  title->setObjectName(QStringLiteral("rowTitle"));
  title->setFont(kitFont(title->font(), 13, QFont::Bold));
  texts->addWidget(title);

  auto* detail = new QHBoxLayout();
  detail->setSpacing(4);
  // Only the language piece elides, so a narrow row can shorten it and keep engine and status
  // whole. Both separators share one object name, which lets the sync fill them in one call.
  const auto addPiece = [&](const QString& name, bool elides = false) {
    QLabel* piece = elides ? new ElidingLabel(row) : plainTextLabel(QString(), row, false);
    piece->setObjectName(name);
    piece->setFont(kitFont(piece->font(), 11, QFont::DemiBold));
    detail->addWidget(piece);
  };
  addPiece(QStringLiteral("rowLanguage"), true);
  addPiece(QStringLiteral("rowSeparator"));
  addPiece(QStringLiteral("rowEngine"));
  addPiece(QStringLiteral("rowSeparator"));
  addPiece(QStringLiteral("rowStatus"));
  detail->addStretch(1);
  texts->addLayout(detail);
  layout->addLayout(texts, 1);
  // At least 6 free at the row's end after the row's 10: Qt puts no spacing before a trailing
  // spacer, so it holds both.
  layout->addSpacing(10 + 6);
  // A new row gets its texts, symbol and colours by the same path as an updated one, so the two
  // cannot drift apart.
  syncStagedVoiceRow(*row, record);
  return row;
}

void syncStagedVoiceRow(QWidget& row, const FactoryVoiceStagingRecord& record) {
  // The object name follows the record, so a row that is given another record is found under the
  // new id only.
  row.setObjectName(QStringLiteral("stagedVoiceRow_") + record.id);
  // Sets the text but only notes the colour, which the closing call of markStagedVoiceRowSelected
  // applies. findChildren is needed for names that occur twice, as rowSeparator does.
  const auto piece = [&row](const QString& name, const QString& text, const QColor& color) {
    for (QLabel* label : row.findChildren<QLabel*>(name)) {
      label->setText(text);
      label->setProperty("restColor", color);
    }
  };
  // The row gives the status symbol no weight: the regular one.
  row.findChild<QLabel*>(QStringLiteral("statusIcon"))
      ->setPixmap(symbolPixmap(factoryStudioStatusSymbol(record.status), 14,
                               studioColor(factoryStudioStatusColor(record.status)),
                               QFont::Normal));
  const QColor muted = studioColor(StudioColor::secondary);
  const StudioEngineLabel engine = stagedEngineLabel(record.resolvedEngineModelID());
  piece(QStringLiteral("rowTitle"), record.displayName, studioPrimaryText());
  piece(QStringLiteral("rowLanguage"),
        voiceLanguageLabel(core::LanguageMetadata::displayName(record.language)), muted);
  piece(QStringLiteral("rowSeparator"), QStringLiteral("·"), muted);
  piece(QStringLiteral("rowEngine"), localizedString(engine.key), studioColor(engine.color));
  piece(QStringLiteral("rowStatus"), factoryStudioStatusLabel(record.status), muted);
  // Applies the colours noted above and keeps a selected row selected through the update. On a new
  // row the property is unset, and its invalid QVariant reads as false.
  markStagedVoiceRowSelected(row, row.property("selected").toBool());
}

void markStagedVoiceRowSelected(QWidget& row, bool selected) {
  row.setProperty("selected", selected);
  const QColor onSelection = row.palette().color(QPalette::HighlightedText);
  for (QLabel* label : row.findChildren<QLabel*>()) {
    // The status symbol has no "restColor": it is a pixmap already drawn in its own colour, so it
    // is passed over.
    const QVariant rest = label->property("restColor");
    if (!rest.isValid()) continue;
    // The engine's name keeps its own colour on the selection too.
    const bool keepsColor = label->objectName() == QLatin1String("rowEngine");
    setStudioTextColor(*label, selected && !keepsColor ? onSelection : rest.value<QColor>());
  }
}

}  // namespace ondara::app
