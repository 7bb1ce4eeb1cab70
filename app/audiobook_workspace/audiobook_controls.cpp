#include "app/audiobook_workspace/audiobook_controls.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/ui_kit/capsule_progress_bar.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/layout_items.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/open_panel.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/save_panel.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "app/ui_kit/wrap_layout.hpp"
#include "core/viewmodel/audiobook/audiobook_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

QString audiobookText(const char* key) { return localizedString(QString::fromLatin1(key)); }

// Copy settings, chapter actions and save: the plain look of 12 bold, padded 10 by
// `verticalPadding` with the title and symbol, or 7 around the symbol in an 18-point square when
// compact; the title as tooltip; the faint hover (rounded 12, 0.025) unless `hovers` is false.
PillButton* plainActionButton(const char* key, const QString& symbol, int verticalPadding,
                              bool compact, bool hovers, QWidget* parent) {
  PillLook look = plainPillLook(verticalPadding, compact);
  if (!hovers) look.hover.overlayOpacity = 0;
  auto* button = new PillButton(PillStyle::plain, look,
                                compact ? QString() : QString::fromLatin1(key), symbol, parent);
  button->setToolTip(audiobookText(key));
  button->setAccessibleName(button->toolTip());
  button->setProperty("compact", compact);
  return button;
}

// A pill with a looked-up text.
PillButton* audiobookButton(const QString& text, QWidget* parent, const QString& symbol,
                            PillStyle style) {
  // These buttons take no font of their own: a symbol takes the regular weight.
  PillLook look = pillLook(style);
  look.symbolWeight = QFont::Normal;
  auto* result = new PillButton(style, look, QString(), symbol, parent);
  result->setText(text);
  return result;
}

// A generate button: the style's pill with radius 12, 10 above and below, the given padding,
// gap, bold size (the symbol's too) and hover overlay, on a flat fill of the accent at
// `fillOpacity`.
PillLook generateButtonLook(PillStyle style, int horizontalPadding, int spacing, int points,
                            double overlayOpacity, double fillOpacity) {
  PillLook look = pillLook(style);
  look.radius = 12;
  look.horizontalPadding = horizontalPadding;
  look.verticalPadding = 10;
  look.spacing = spacing;
  look.textPoints = points;
  look.weight = QFont::Bold;
  look.symbolSize = points;
  look.symbolWeight = QFont::Bold;
  look.hover = {OndaraHoverShape::rounded(12), overlayOpacity, 0, 1.0, 0};
  look.accentFillOpacity = fillOpacity;
  return look;
}

// A pill that opens `menu`, a child of it, under itself.
void openMenuOnClick(QAbstractButton& button, QMenu* menu) {
  QObject::connect(&button, &QAbstractButton::clicked, menu, [&button, menu] {
    menu->popup(button.mapToGlobal(QPoint(0, button.height())));
  });
}

void paintRowSelection(QWidget& row, bool selected) {
  setContinuousSurface(row, kRowRadius, [selected](const QWidget&) {
    return SurfaceColors{
        selected ? withOpacity(currentAccentColor(), 0.14) : QColor(Qt::transparent),
        Qt::transparent};
  });
}

// A label in the kit's text look whose colour `color` gives for the look shown.
QLabel* audiobookLookLabel(const QString& text, double points, QFont::Weight weight,
                           QColor (*color)(), QWidget* parent, bool wraps) {
  auto* label = kitTextLabel(text, points, weight, color(), parent, wraps);
  setLookTextColor(*label, color);
  return label;
}

// The chapter number in a 21-point circle of the secondary colour at 0.1. No rounded face ships
// with the application: the system font stands for the rounded design.
QLabel* chapterNumberBadge(qsizetype number, QWidget* parent) {
  auto* badge =
      audiobookLookLabel(QString::number(number), 10, QFont::Bold, &audiobookSecondaryText, parent);
  badge->setObjectName(QStringLiteral("audiobookChapterNumber"));
  badge->setAlignment(Qt::AlignCenter);
  badge->setFixedSize(21, 21);
  setLookStyleSheet(*badge, [] {
    return QStringLiteral("QLabel { color: %1; }").arg(styleSheetColor(audiobookSecondaryText()));
  });
  setContinuousSurface(*badge, kCapsuleRadius, [](const QWidget&) {
    return SurfaceColors{withOpacity(audiobookSecondaryText(), 0.1), Qt::transparent};
  });
  return badge;
}

// The bars count in hundredths of a percent, so a fraction of a percent moves them.
constexpr int kProgressStepsPerPercent = 100;

// The thin linear look of the screen's progress bars: a 6-point capsule track of the colour
// `tint` gives for the look shown at 0.18, filled in that colour.
CapsuleProgressBar* thinProgressBar(QColor (*tint)(), QWidget* parent) {
  auto* bar = new CapsuleProgressBar(
      [tint] {
        return CapsuleProgressBar::Colors{withOpacity(tint(), 0.18), tint()};
      },
      parent);
  bar->setFixedHeight(6);
  bar->setRange(0, kProgressStepsPerPercent * 100);
  return bar;
}

void setProgressPercent(CapsuleProgressBar& bar, double percent) {
  const double shown = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
  bar.setValue(static_cast<int>(std::lround(shown * kProgressStepsPerPercent)));
}

// A caption-size label of a symbol and a text, both in the colour `color` gives for the
// appearance shown, now and after changes; the text label is `name`.
QWidget* captionSymbolLabel(const QString& symbol, const QString& text, QColor (*color)(),
                            const QString& name, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  auto* icon = new QLabel(holder);
  row->addWidget(icon, 0, Qt::AlignVCenter);
  auto* label = kitTextLabel(text, 10, QFont::Normal, color(), holder, true);
  label->setObjectName(name);
  row->addWidget(label, 1);
  const auto paint = [icon, label, symbol, color] {
    icon->setPixmap(symbolPixmap(symbol, designPixelSize(10), color(), QFont::Normal));
    setTextColor(*label, color());
  };
  paint();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, holder, paint);
  return holder;
}

// Lets the column tints and the panel below show through `scroll`, whose viewport and content
// fill themselves with the window colour once the content is set.
void clearScrollBackground(QScrollArea& scroll) {
  scroll.viewport()->setAutoFillBackground(false);
  if (QWidget* content = scroll.widget()) content->setAutoFillBackground(false);
}

// The kit's hairline rule, styled again after every change of the appearance.
QFrame* followingHairline(QWidget* parent) {
  QFrame* rule = hairlineRule(parent);
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, rule, [rule] {
    const std::unique_ptr<QFrame> fresh(hairlineRule(nullptr));
    rule->setStyleSheet(fresh->styleSheet());
  });
  return rule;
}

QColor audiobookSecondaryText() { return tones::secondaryText(currentColorScheme()); }

// The symbol at 13 points in a clear 30-point square, plain, with the pointing cursor.
static QToolButton* symbolSquareButton(const QString& symbol, QWidget* parent,
                                       QFont::Weight weight) {
  auto* result = new QToolButton(parent);
  // The symbol at 13 points in the window text, drawn again once an appearance change has set
  // the new palette.
  const auto render = [result, symbol, weight] {
    result->setIcon(QIcon(symbolPixmap(
        symbol, designPixelSize(13), QApplication::palette().color(QPalette::WindowText), weight)));
  };
  render();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, result, render,
                   Qt::QueuedConnection);
  result->setIconSize(QSize(designPixelSize(13), designPixelSize(13)));
  result->setFixedSize(30, 30);
  result->setAutoRaise(true);
  result->setStyleSheet(
      QStringLiteral("QToolButton { background: transparent; border: none; padding: 0px; }"
                     "QToolButton::menu-indicator { image: none; width: 0px; }"));
  pointingCursor(*result);
  return result;
}

// The screen's small icon button: the symbol at 13 points in a clear 30-point square, plain, with
// a faint rounded hover.
QToolButton* audiobookIconButton(const QString& symbol, QWidget* parent,
                                 OndaraHoverShape hoverShape, QFont::Weight weight) {
  QToolButton* result = symbolSquareButton(symbol, parent, weight);
  OndaraHoverEffect::apply(*result, {hoverShape, 0.025, 0, 1.0, 0});
  return result;
}

QToolButton* audiobookMenuButton(const QString& symbol, QWidget* parent) {
  return symbolSquareButton(symbol, parent, QFont::Bold);
}

QWidget* placeholderBlock(const QString& symbol, const QString& title, const QString& body,
                          QWidget* parent) {
  auto* block = new QWidget(parent);
  auto* layout = new QVBoxLayout(block);
  layout->setContentsMargins(18, 18, 18, 18);
  layout->setSpacing(8);
  layout->addStretch(1);
  auto* icon = new QLabel(block);
  icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon);
  // Headline: 13 bold.
  auto* heading = kitTextLabel(title, kBodyTextSize, QFont::Bold, currentStrongText(), block);
  heading->setAlignment(Qt::AlignCenter);
  layout->addWidget(heading);
  auto* caption = kitTextLabel(body, 10, QFont::Normal, audiobookSecondaryText(), block, true);
  caption->setAlignment(Qt::AlignCenter);
  layout->addWidget(caption);
  layout->addStretch(1);
  // The symbol and texts in the tones of the appearance shown, now and after changes.
  const auto paint = [icon, heading, caption, symbol] {
    icon->setPixmap(symbolPixmap(symbol, designPixelSize(26),
                                 tones::ink(AppearanceContext::shared().scheme(), 0.26, 0.25),
                                 QFont::Normal));
    setTextColor(*heading, currentStrongText());
    setTextColor(*caption, audiobookSecondaryText());
  };
  paint();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, block, paint);
  return block;
}

QLineEdit* titleField(const QString& placeholderKey, const QString& text, QWidget* parent) {
  auto* field = new QLineEdit(text, parent);
  field->setPlaceholderText(localizedString(placeholderKey));
  // Return does nothing of its own (no default button reacts either).
  return field;
}

}  // namespace ondara::app
