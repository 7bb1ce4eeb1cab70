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
    case StudioColor::secondary:
      break;
  }
  return tones::mutedText(AppearanceContext::shared().scheme());
}

void setStudioTextColor(QLabel& label, const QColor& color) {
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

QWidget* makeStagedVoiceRow(const FactoryVoiceStagingRecord& record, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("stagedVoiceRow_") + record.id);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 4, 0, 4);
  layout->setSpacing(10);

  auto* icon = new QLabel(row);
  icon->setObjectName(QStringLiteral("statusIcon"));
  icon->setFixedWidth(18);
  icon->setAlignment(Qt::AlignCenter);
  // The row gives the status symbol no weight: the regular one.
  icon->setPixmap(symbolPixmap(factoryStudioStatusSymbol(record.status), 14,
                               studioColor(factoryStudioStatusColor(record.status)),
                               QFont::Normal));
  layout->addWidget(icon);

  auto* texts = new QVBoxLayout();
  texts->setSpacing(3);
  auto* title = new ElidingLabel(record.displayName, row);
  title->setFont(kitFont(title->font(), 13, QFont::Bold));
  title->setProperty("restColor", studioPrimaryText());
  setStudioTextColor(*title, studioPrimaryText());
  texts->addWidget(title);

  const StudioEngineLabel engine = stagedEngineLabel(record.resolvedEngineModelID());
  auto* detail = new QHBoxLayout();
  detail->setSpacing(4);
  const QColor muted = studioColor(StudioColor::secondary);
  const auto addPiece = [&](const QString& text, const QColor& color, const QString& name,
                            bool elides = false) {
    QLabel* piece = elides ? new ElidingLabel(text, row) : plainTextLabel(text, row, false);
    piece->setObjectName(name);
    piece->setFont(kitFont(piece->font(), 11, QFont::DemiBold));
    piece->setProperty("restColor", color);
    setStudioTextColor(*piece, color);
    detail->addWidget(piece);
  };
  addPiece(voiceLanguageLabel(core::LanguageMetadata::displayName(record.language)), muted,
           QStringLiteral("rowLanguage"), true);
  addPiece(QStringLiteral("·"), muted, QString());
  addPiece(localizedString(engine.key), studioColor(engine.color), QStringLiteral("rowEngine"));
  addPiece(QStringLiteral("·"), muted, QString());
  addPiece(factoryStudioStatusLabel(record.status), muted, QStringLiteral("rowStatus"));
  detail->addStretch(1);
  texts->addLayout(detail);
  layout->addLayout(texts, 1);
  layout->addSpacing(6);
  return row;
}

void markStagedVoiceRowSelected(QWidget& row, bool selected) {
  const QColor onSelection = row.palette().color(QPalette::HighlightedText);
  for (QLabel* label : row.findChildren<QLabel*>()) {
    const QVariant rest = label->property("restColor");
    if (!rest.isValid()) continue;
    setStudioTextColor(*label, selected ? onSelection : rest.value<QColor>());
  }
}

}  // namespace ondara::app
