/*
 * Paints and sizes the role row's buttons by hand. Each button class draws its own fill, text and
 * symbols in paintEvent, and the size hints add up the same margins as literal numbers, so a
 * changed padding has to be changed in both places. Colours are asked for at paint time instead of
 * being stored, which lets a repaint pick up a new scheme. Clicks run a callback wired up in the
 * constructor, while the name field and the warning line are ordinary widgets with followers that
 * restyle them.
 */
#include "app/speech_inspector/role_voice_controls.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/speech_workspace/speech_pill.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

// The system orange of the present scheme.
QColor warningOrange() { return system_colors::orange(); }

// The width `text` takes in `font`, rounded up, so that it is never cut for a fraction.
int textWidth(const QFont& font, const QString& text) {
  // The spare pixel is added after rounding up: an advance of 40.2 becomes 41, then 42.
  return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) + 1;
}
// Shared by the fills, the hover effect and the hit tests, so that what is drawn and what can be
// pressed keep the same corners.
constexpr double kRadius = 8;
constexpr int kControlHeight = 30;

// A function instead of a constant, because the ink depends on the scheme in force when it is
// called.
QColor faintFill() { return tones::ink(currentColorScheme(), 0.045, 0.05); }

void connectAction(QAbstractButton& button, std::function<void()> action) {
  // The button is the context object too, so the connection ends with it. An empty action is
  // allowed and leaves the click without effect.
  QObject::connect(&button, &QAbstractButton::clicked, &button, [action = std::move(action)] {
    if (action) action();
  });
}

}  // namespace

// The platform's own accent, kept from before the theme replaced the palette's.
QColor roleAccentColor() { return platformAccentColor(); }

QLineEdit* makeRoleNameField(const QString& text, QWidget* parent) {
  auto* field = new QLineEdit(text, parent);
  field->setFrame(false);
  field->setFixedHeight(kControlHeight);
  followAppearance(*field, [field] {
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0 8px; }"));
  });
  // The style sheet leaves the field's background transparent, so the faint fill behind the text
  // comes from this surface.
  setContinuousSurface(*field, kRadius, [](const QWidget&) {
    return SurfaceColors{faintFill(), Qt::transparent};
  });
  return field;
}

RoleVoiceButton::RoleVoiceButton(const QString& title, bool unusable, std::function<void()> action,
                                 QWidget* parent)
    : HoverTrackingButton(parent), unusable_(unusable) {
  // The title is kept as the button's text, where sizeHint() and paintEvent() read it back.
  setText(title);
  setAccessibleName(title);
  setFont(kitFont(font(), 12, QFont::DemiBold));
  setFixedHeight(kControlHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  pointingCursor(*this);
  OndaraHoverEffect::apply(*this, modalControlHover(kRadius));
  repaintOnLookChange(*this);
  connectAction(*this, std::move(action));
}

QSize RoleVoiceButton::sizeHint() const {
  // Left padding 10, the title, a gap of 8, the chevron's 10 and right padding 10: a title 80 wide
  // asks for 118. paintEvent() divides the width by the same numbers.
  return {10 + textWidth(font(), text()) + 8 + 10 + 10, kControlHeight};
}

// Far below the usual hint, so that a narrow row can squeeze the button; the title is then elided.
QSize RoleVoiceButton::minimumSizeHint() const { return {60, kControlHeight}; }

bool RoleVoiceButton::hitButton(const QPoint& pos) const {
  return insideRoundedShape(*this, pos, kRadius);
}

void RoleVoiceButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const ColorScheme scheme = currentColorScheme();
  const QColor outline = unusable_ ? withOpacity(warningOrange(), 0.55) : QColor(Qt::transparent);
  paintRoundedSurface(painter, QRectF(rect()), kRadius, faintFill(), outline);
  // Set after the fill is painted, so a disabled button fades its title and chevron while the fill
  // and the outline keep their strength.
  if (!isEnabled()) painter.setOpacity(0.5);
  constexpr int chevron = 10;
  // At a width of 120 the text ends at 120 - 10 - 10 - 8 = 92, which leaves 82 from its start at
  // 10. The max with 0 below guards against a negative width in a very narrow button.
  const int textRight = width() - 10 - chevron - 8;
  painter.setPen(unusable_ ? warningOrange() : tones::labelText(scheme));
  painter.drawText(QRect(10, 0, std::max(0, textRight - 10), height()),
                   Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, textRight - 10)));
  painter.drawPixmap(width() - 10 - chevron, (height() - chevron) / 2,
                     symbolPixmap(QStringLiteral("chevron.up.chevron.down"), chevron,
                                  tones::secondaryText(scheme), QFont::DemiBold));
}

RoleSymbolButton::RoleSymbolButton(const QString& symbol, bool accented, const QString& toolTip,
                                   std::function<void()> action, QWidget* parent)
    : HoverTrackingButton(parent), symbol_(symbol), accented_(accented) {
  setFixedSize(28, 28);
  setProperty("symbol", symbol_);
  nameSymbolButton(*this, toolTip);
  pointingCursor(*this);
  OndaraHoverEffect::apply(*this, modalControlHover(kRadius));
  connectAction(*this, std::move(action));
}

bool RoleSymbolButton::hitButton(const QPoint& pos) const {
  return insideRoundedShape(*this, pos, kRadius);
}

void RoleSymbolButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // isAccented() also asks for an enabled button, so a disabled accented one falls back to the
  // faint fill and the secondary symbol colour.
  const bool accent = isAccented();
  painter.fillPath(continuousRoundedRect(QRectF(rect()), kRadius),
                   accent ? roleAccentColor() : faintFill());
  constexpr int side = 12;
  painter.drawPixmap(
      (width() - side) / 2, (height() - side) / 2,
      symbolPixmap(symbol_, side,
                   accent ? QColor(Qt::white) : tones::secondaryText(currentColorScheme()),
                   QFont::Normal));
}

QWidget* makeWarningLine(const QString& message, QWidget* parent, WarningGlyph glyph) {
  auto* line = new QWidget(parent);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  QLabel* mark = symbolMark(QStringLiteral("exclamationmark.triangle.fill"), 11, warningOrange(),
                            QFont::DemiBold, line);
  // A pixmap has its colour baked in, so the triangle must be rendered again when the look
  // changes.
  followLook(*mark, [mark] {
    mark->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 11,
                                 warningOrange(), QFont::DemiBold));
  });
  row->addWidget(mark, 0, glyph == WarningGlyph::centred ? Qt::AlignVCenter : Qt::AlignTop);
  auto* text = new ElidingLabel(message, line);
  text->setObjectName(QStringLiteral("warningText"));
  text->setFont(kitFont(text->font(), 11, QFont::DemiBold));
  text->setMaximumLineCount(2);
  // The function is passed, not its present result, so that the orange can be asked for again
  // under another look.
  setLookTextColor(*text, warningOrange);
  row->addWidget(text, 1);
  // The triangle sits on the first line of the text, or in the middle of the line.
  if (glyph == WarningGlyph::firstLine) mark->setFixedHeight(QFontMetrics(text->font()).height());
  return line;
}

AddRoleButton::AddRoleButton(std::function<void()> action, QWidget* parent)
    : HoverTrackingButton(parent) {
  setText(localizedString(QStringLiteral("speech.inspector.add_role")));
  setAccessibleName(text());
  setToolTip(text());
  setFont(kitFont(font(), 12, QFont::Bold));
  setFixedHeight(32);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  pointingCursor(*this);
  OndaraHoverEffect::apply(*this, modalControlHover(kRadius));
  connectAction(*this, std::move(action));
}

// Padding 12, the plus 12, a gap of 6, the title and padding 12: a title 60 wide gives 102.
QSize AddRoleButton::sizeHint() const { return {12 + 12 + 6 + textWidth(font(), text()) + 12, 32}; }

bool AddRoleButton::hitButton(const QPoint& pos) const {
  return insideRoundedShape(*this, pos, kRadius);
}

void AddRoleButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor accent = roleAccentColor();
  painter.fillPath(continuousRoundedRect(QRectF(rect()), kRadius), withOpacity(accent, 0.12));
  constexpr int plus = 12;
  // The plus and the title are centred as one group: in a width of 200 with a title 60 wide,
  // `left` is (200 - 12 - 6 - 60) / 2 = 61. A button too narrow for that shortens the title first,
  // and the max with 12 keeps the plus from sliding into the left padding.
  const int title = std::min(textWidth(font(), text()), width() - 24 - plus - 6);
  const int left = std::max(12, (width() - plus - 6 - title) / 2);
  painter.drawPixmap(left, (height() - plus) / 2,
                     symbolPixmap(QStringLiteral("plus"), plus, accent, QFont::Bold));
  painter.setPen(accent);
  // Below a width of 42 the room for the title turns negative, hence the max with 0.
  painter.drawText(QRect(left + plus + 6, 0, std::max(0, title), height()),
                   Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, title)));
}

}  // namespace ondara::app
