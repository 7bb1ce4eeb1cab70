/*
 * Builds the small widgets of the speech inspector from Qt layouts, style sheets and hand-painted
 * shapes: cards, capsules, buttons, chips and a collapsible section header. Content and callbacks
 * arrive through the constructors; a click on a button or chip runs its callback and leaves the
 * selection or playing state as it was, while the section header toggles itself and emits a
 * signal. Colours are looked up while painting or inside followAppearance and followTextColor, so
 * a change of scheme or theme reaches widgets that already exist. Free functions at the end turn a
 * chevron, empty a layout and create an engine avatar.
 */
#include "app/speech_inspector/speech_kit_views.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "app/speech_workspace/speech_pill.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/system_colors.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/wrap_layout.hpp"

namespace ondara::app {
namespace {

// Bold in the rounded design. No rounded face ships with the platform's fonts (platform limit):
// the system font stands for it here and wherever this file asks for the rounded design.
QFont roundedBold(const QFont& base, double points) { return kitFont(base, points, QFont::Bold); }

// A rounded gradient square with a symbol in its middle. It sits in the unnamed namespace, so
// other files get one through makeEngineAvatar and hold it as a plain QWidget.
class EngineAvatar final : public QWidget {
 public:
  EngineAvatar(QString symbol, EngineAvatarAccent accent, QWidget* parent)
      : QWidget(parent), symbol_(std::move(symbol)), accent_(accent) {
    // The corner radius and the glyph size in paintEvent are constants that do not scale, so the
    // square must not be stretched by a layout.
    setFixedSize(42, 42);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The gradient runs from the top left corner to the bottom right one, from the accent to
    // purple. Both ends are partly transparent, so the surface beneath tints the result.
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    // The platform's own accent, kept from before the theme replaced the palette's.
    const QColor start =
        accent_ == EngineAvatarAccent::platform ? platformAccentColor() : currentAccentColor();
    const QColor purple = system_colors::purple();
    gradient.setColorAt(0, withOpacity(start, 0.75));
    gradient.setColorAt(1, withOpacity(purple, 0.7));
    painter.fillPath(continuousRoundedRect(QRectF(rect()), 12), gradient);
    // The selection view's avatar draws its glyph at 92 %, the inspector's own at full strength.
    const double glyphOpacity = accent_ == EngineAvatarAccent::platform ? 0.92 : 1.0;
    const QPixmap glyph = symbolPixmap(
        symbol_, 17, withOpacity(adaptiveForegroundColor(currentColorScheme()), glyphOpacity),
        QFont::Bold);
    // Integer division: (42 - 17) / 2 = 12, which leaves 12 points before the glyph and 13 after
    // it.
    painter.drawPixmap((width() - 17) / 2, (height() - 17) / 2, glyph);
  }

 private:
  QString symbol_;
  EngineAvatarAccent accent_;
};

}  // namespace

// Black at 26 % in light, the contrast colour at 25 % in dark. The result fits the scheme at the
// moment of the call, so whoever keeps it must ask again after a change.
QColor inspectorTertiaryText() { return tones::ink(currentColorScheme(), 0.26, 0.25); }

// Two layouts are nested: the outer one holds the padding and the closing stretch, content_ takes
// the rows. Rows added at any later time therefore still land above the stretch.
InspectorCard::InspectorCard(QWidget* parent, Surface surface) : QFrame(parent), surface_(surface) {
  auto* frame = new QVBoxLayout(this);
  // Even on every side, inside the 1-point margin at the sides.
  frame->setContentsMargins(12, 12, 12, 12);
  frame->setSpacing(0);
  content_ = new QVBoxLayout();
  content_->setSpacing(12);
  frame->addLayout(content_);
  // The content keeps to the top of a taller card. (Aligning the layout instead would cap its
  // height at the one-line size of wrapping rows and cut their further lines off.)
  frame->addStretch(1);
  // The widget's own margins add to the layout's, so content starts 13 from the left and right
  // edges and 12 from the top and bottom. They do not shrink rect(), which is why paintEvent
  // insets the surface itself: in a card 300 wide the content gets 274, and the surface runs from
  // 1.5 to 298.5.
  setContentsMargins(1, 0, 1, 0);
}

void InspectorCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const ColorScheme scheme = currentColorScheme();
  const bool light = scheme == ColorScheme::light;
  // The highlight surface brings its own pair of colours and is done here. Its inset and radius
  // repeat those of the panel surface below; change both together or the two kinds of card no
  // longer line up.
  if (surface_ == Surface::highlight) {
    paintRoundedSurface(painter, QRectF(rect()).adjusted(1.5, 0.5, -1.5, -0.5), 14,
                        panelHighlightColor(scheme), panelShadeColor(scheme));
    return;
  }
  // The panel fill and border: white 54 % and black 5.5 % in light, the contrast colour at
  // 2.5 % and 8 % in dark.
  const QColor fill =
      light ? withOpacity(Qt::white, 0.54) : withOpacity(adaptiveForegroundColor(scheme), 0.025);
  paintRoundedSurface(painter, QRectF(rect()).adjusted(1.5, 0.5, -1.5, -0.5), 14, fill,
                      tones::ink(scheme, 0.055, 0.08));
}

SpeechSectionCard::SpeechSectionCard(const QString& icon, const QString& title, QWidget* parent)
    : InspectorCard(parent) {
  header_ = new QHBoxLayout();
  header_->setSpacing(8);
  // The icon and the title 6 apart; the header action 8 after them.
  auto* titled = new QHBoxLayout();
  titled->setSpacing(6);
  auto* iconLabel = new QLabel(this);
  // The colour is baked into the pixmap, so the icon has to be rendered again whenever the
  // appearance changes.
  followAppearance(*iconLabel, [iconLabel, icon] {
    iconLabel->setPixmap(
        symbolPixmap(icon, 12, tones::secondaryText(currentColorScheme()), QFont::DemiBold));
  });
  titled->addWidget(iconLabel);
  QLabel* titleLabel = plainTextLabel(title, this, false);
  titleLabel->setFont(roundedBold(titleLabel->font(), 15));
  titled->addWidget(titleLabel);
  header_->addLayout(titled);
  // The stretch takes the free width, so a widget appended later by setHeaderAction ends up at the
  // right edge.
  header_->addStretch(1);
  content().addLayout(header_);
  // Rows of the body stand 14 apart, while the spacing of content() keeps 12 between the header
  // and the body.
  body_ = new QVBoxLayout();
  body_->setSpacing(14);
  content().addLayout(body_);
}

// The card becomes the action's parent and so its owner. Each call appends to the header row: a
// second action stands beside the first and does not replace it.
void SpeechSectionCard::setHeaderAction(QWidget* action) {
  action->setParent(this);
  header_->addWidget(action);
}

SpeechCapsule::SpeechCapsule(const QString& title, Style style, QWidget* parent)
    : QLabel(title, parent), style_(style) {
  // Without this QLabel would guess the format, and a title that looks like markup would be
  // rendered instead of shown as written.
  setTextFormat(Qt::PlainText);
  // The font has to be set before the variant's minimum width is taken from sizeHint at the end,
  // because the hint depends on it and on the sheet's padding.
  setFont(kitFont(font(), 11, QFont::Bold));
  // The colours of the present scheme and theme, again after every change.
  followAppearance(*this, [this, style] {
    const QColor a = currentAccentColor();
    const ColorScheme scheme = currentColorScheme();
    const bool light = scheme == ColorScheme::light;
    // These three values are the plain style. The cases below override just what differs:
    // neutralStatus, for one, keeps this fill and changes the text and the border.
    QColor text = tones::secondaryText(scheme);
    QColor fill = tones::ink(scheme, 0.045, 0.04);
    QColor border = tones::ink(scheme, 0.08, 0.08);
    switch (style) {
      case Style::accent:
        text = light ? a : QColor(Qt::white);
        fill = withOpacity(a, light ? 0.12 : 0.18);
        border = withOpacity(a, 0.34);
        break;
      case Style::variant:
        text = light ? a : tones::ink(scheme, 1, 0.9);
        fill = withOpacity(a, 0.18);
        border = Qt::transparent;
        break;
      case Style::warning:
        text = system_colors::orange();
        // Derived from the text colour set one line earlier, so the order of the two matters.
        fill = withOpacity(text, 0.12);
        border = Qt::transparent;
        break;
      case Style::neutralStatus:
        text = tones::ink(scheme, 0.7, 0.66);
        border = Qt::transparent;
        break;
      case Style::plain:
        break;
    }
    // Capsule-shaped, its outline inside the 1-point border the sheet keeps (padded 6 above and
    // below, 10 at the sides).
    setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid transparent; "
                                 "padding: 5px 9px; }")
                      .arg(styleSheetColor(text)));
    setContinuousSurface(*this, kCapsuleRadius, fill, border);
  });
  // The variant is always shown whole, never cut or wrapped.
  if (style == Style::variant) setMinimumWidth(sizeHint().width());
}

SpeechAccentButton::SpeechAccentButton(const QString& title, std::function<void()> action,
                                       QWidget* parent)
    : QPushButton(title, parent) {
  setCursor(Qt::PointingHandCursor);
  setFont(kitFont(font(), 12, QFont::DemiBold));
  // No colours of its own for the disabled state.
  setStyleSheet(
      QStringLiteral("QPushButton, QPushButton:disabled { color: white; background: "
                     "transparent; border: none; padding: 11px 20px; }"));
  // The colours come from a function, so the accent is not fixed at construction. The radius must
  // equal the one in hitButton, or the clickable area departs from the drawn shape.
  setContinuousSurface(*this, 16, [](const QWidget&) {
    return SurfaceColors{currentAccentColor(), Qt::transparent};
  });
  // An empty action is allowed. Calling an empty std::function throws, hence the test.
  connect(this, &QPushButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

// Qt asks this to decide whether a press belongs to the button. The default accepts the whole
// rectangle; here the corners cut off by the rounding do not react.
bool SpeechAccentButton::hitButton(const QPoint& pos) const {
  return insideRoundedShape(*this, pos, 16);
}

// State and angle are set directly, without animation and without collapsedChanged, so the owner
// has to give the body its matching initial visibility. An angle of -90 turns the downward chevron
// to the right. The title is looked up once, here.
InspectorSectionHeader::InspectorSectionHeader(const QString& icon, const QString& titleKey,
                                               bool collapsed, QWidget* parent)
    : QAbstractButton(parent),
      icon_(icon),
      title_(localizedString(titleKey)),
      collapsed_(collapsed),
      angle_(collapsed ? -90 : 0) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(title_);
  // At least 28 high; a taller row may give it more.
  setMinimumHeight(28);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  OndaraHoverEffect::apply(*this, modalControlHover(8));
  // A click takes the same path as a call from code, so both turn the chevron and emit the signal.
  connect(this, &QAbstractButton::clicked, this, [this] { setCollapsed(!collapsed_); });
}

void InspectorSectionHeader::setCollapsed(bool collapsed) {
  // An unchanged state ends here with no turn and no signal, so a handler that passes the same
  // value back cannot start a loop.
  if (collapsed_ == collapsed) return;
  collapsed_ = collapsed;
  // The chevron turns over 0.16 s, eased in and out.
  animateChevronTurn(*this, angle_, collapsed_ ? -90 : 0, 160, [this](double angle) {
    angle_ = angle;
    update();
  });
  // The signal does not wait for the turn to finish, so listeners can react while the chevron is
  // still moving. collapsed_ already holds the new value when they run.
  Q_EMIT collapsedChanged(collapsed_);
}

QSize InspectorSectionHeader::sizeHint() const { return {200, 28}; }

void InspectorSectionHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor secondary = tones::secondaryText(currentColorScheme());
  const int middle = height() / 2;
  // Positions for a header 200 wide: the icon covers 0 to 14, the title 22 to 178 and the chevron
  // 186 to 198, with 8 between neighbours.
  painter.drawPixmap(0, middle - 7, symbolPixmap(icon_, 14, secondary, QFont::Bold));
  painter.setPen(tones::strongText(currentColorScheme()));
  painter.setFont(kitFont(font(), 13, QFont::Bold));
  painter.drawText(QRect(22, 0, width() - 44, height()), Qt::AlignVCenter | Qt::AlignLeft, title_);
  QPixmap chevron = symbolPixmap(QStringLiteral("chevron.down"), 12, secondary, QFont::Bold);
  // Moving the origin to the chevron's centre makes it turn in place. This comes last because
  // whatever is painted afterwards would be moved and turned as well.
  painter.translate(width() - 8, middle);
  painter.rotate(angle_);
  painter.drawPixmap(-6, -6, chevron);
}

// The content parameter is moved into content_ first, so the body must read content_ and not the
// parameter.
SpeechEngineInfoCard::SpeechEngineInfoCard(SpeechEngineInfoCardContent content,
                                           std::function<void()> buttonAction, QWidget* avatar,
                                           QWidget* parent)
    : QWidget(parent), content_(std::move(content)) {
  setObjectName(QStringLiteral("SpeechEngineInfoCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* headline = new QHBoxLayout();
  headline->setSpacing(10);
  // Qt's box layouts cannot align items on their text baselines (a platform limit): the name and
  // the button's title share their vertical centre instead.
  // One line, cut at the end, so that a long model name never widens the card past its column.
  // Bold rounded, as roundedBold draws it.
  auto* name = kitElidingLabel(content_.primaryValue, 17, QFont::Bold,
                               tones::strongText(currentColorScheme()), this);
  name->setObjectName(QStringLiteral("engineName"));
  followTextColor(*name, [] { return tones::strongText(currentColorScheme()); });
  // The stretch factor gives the name the width the button leaves over; the button keeps its own
  // size and the name is cut when space runs out.
  headline->addWidget(name, 1);
  button_ = new SpeechAccentButton(content_.buttonTitle, std::move(buttonAction), this);
  button_->setEnabled(content_.buttonEnabled);
  headline->addWidget(button_);
  column->addLayout(headline);

  auto* detail = new QHBoxLayout();
  detail->setSpacing(12);
  // The avatar is optional. A given one is owned by the card from here on; without one the texts
  // start at the left edge with no gap.
  if (avatar) {
    avatar->setParent(this);
    detail->addWidget(avatar, 0, Qt::AlignTop);
  }
  auto* texts = new QVBoxLayout();
  texts->setSpacing(8);
  auto* capsuleArea = new QWidget(this);
  capsuleArea->setObjectName(QStringLiteral("engineCapsules"));
  auto* capsules = new SpeechWrapLayout(6, capsuleArea);
  // The capsules follow a fixed order: variant, status, then the summary tags in the order given.
  if (content_.variantLabel) {
    capsules->addWidget(
        new SpeechCapsule(*content_.variantLabel, SpeechCapsule::Style::variant, this));
  }
  // Both parts are needed: a title without a tone yields no capsule, although a status message is
  // still shown further down.
  if (content_.statusTitle && content_.statusTone) {
    capsules->addWidget(new SpeechCapsule(*content_.statusTitle,
                                          *content_.statusTone == SpeechEngineStatusTone::warning
                                              ? SpeechCapsule::Style::warning
                                              : SpeechCapsule::Style::neutralStatus,
                                          capsuleArea));
  }
  for (const QString& tag : content_.summaryTags) {
    capsules->addWidget(new SpeechCapsule(tag, SpeechCapsule::Style::plain, capsuleArea));
  }
  texts->addWidget(capsuleArea);
  if (content_.statusMessage && !content_.statusMessage->isEmpty()) {
    QLabel* message = plainTextLabel(*content_.statusMessage, this, true);
    message->setObjectName(QStringLiteral("engineStatusMessage"));
    message->setFont(kitFont(message->font(), 11, QFont::Medium));
    // An empty optional never equals a value, so a message without a tone gets the secondary
    // colour.
    const bool warning = content_.statusTone == SpeechEngineStatusTone::warning;
    followTextColor(*message, [warning] {
      return warning ? system_colors::orange() : tones::secondaryText(currentColorScheme());
    });
    texts->addWidget(message);
  }
  detail->addLayout(texts, 1);
  column->addLayout(detail);
}

namespace {

// Black at `light` in the light scheme, the contrast colour at `dark` in the dark one.
QColor schemeInk(double light, double dark) {
  return tones::ink(currentColorScheme(), light, dark);
}


}  // namespace

SpeechVoicePreviewButton::SpeechVoicePreviewButton(bool isPlaying, std::function<void()> action,
                                                   QWidget* parent)
    : HoverTrackingButton(parent), playing_(isPlaying) {
  setFixedSize(34, 34);
  // The symbol is painted and not set as a button icon, so this property is what lets other code
  // read which one is shown.
  setProperty("symbol", symbolName());
  pointingCursor(*this);
  OndaraHoverEffect::apply(*this, {OndaraHoverShape::circle(), 0.05, 0.14, 1.0, 0.12});
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

QString SpeechVoicePreviewButton::symbolName() const {
  return playing_ ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

void SpeechVoicePreviewButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor accent = currentAccentColor();
  const bool enabled = isEnabled();
  const QColor fill = enabled ? accent : schemeInk(0.045, 0.04);
  const QColor border = enabled ? withOpacity(accent, 0.35) : schemeInk(0.08, 0.08);
  const QColor symbol = enabled ? QColor(Qt::white) : schemeInk(0.7, 0.66);
  // A stroke is centred on its path, so the path is inset by half the 1-point border: the 34-point
  // button gets a circle 33 across whose outline ends exactly at the widget's edge. Without the
  // inset its outer half would be clipped.
  const QPainterPath circle = circlePath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  painter.fillPath(circle, fill);
  painter.strokePath(circle, QPen(border, 1));
  const int side = 12;
  painter.drawPixmap((width() - side) / 2, (height() - side) / 2,
                     symbolPixmap(symbolName(), side, symbol, QFont::Bold));
}

bool SpeechVoicePreviewButton::hitButton(const QPoint& pos) const {
  return insideCircleShape(*this, pos);
}

SpeechVoiceQuickPickChip::SpeechVoiceQuickPickChip(bool isSelected, const QString& title,
                                                   std::function<void()> action, QWidget* leading,
                                                   QWidget* parent)
    : HoverTrackingButton(parent), leading_(leading) {
  setText(title);
  setAccessibleName(title);
  setCheckable(true);
  setChecked(isSelected);
  setFont(roundedBold(font(), 13));
  setFixedHeight(40);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  if (leading_) {
    leading_->setParent(this);
    // Presses on the leading widget pass through to the chip, so the whole capsule acts as one
    // button.
    leading_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Placed by hand, once, since the chip has no layout. The leading widget must therefore have
    // its final height already: at 28 high it lands at y = (40 - 28) / 2 = 6.
    leading_->move(6, (40 - leading_->height()) / 2);
  }
  pointingCursor(*this);
  OndaraHoverEffect::apply(*this, {OndaraHoverShape::rounded(20), 0.03, 0.1, 1.0, 0.12});
  // The caller passes the selection anew; a click alone does not change it.
  connect(this, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
    // A checkable button has already toggled itself when clicked is emitted; toggling again
    // restores the state before the action runs. An unselected chip goes from false to true and
    // back to false, and the action sees false.
    setChecked(!isChecked());
    if (action) action();
  });
}

// Where the title starts: 6 without a leading widget, and 6 + 28 + 8 = 42 with one that is 28
// wide. Measuring, cutting and painting all use this value, so they stay in step.
int SpeechVoiceQuickPickChip::titleLeft() const {
  return 6 + (leading_ ? leading_->width() + 8 : 0);
}

QSize SpeechVoiceQuickPickChip::sizeHint() const {
  // Rounded up, so that the whole title fits at its full size.
  const int title = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
  // The spare point guards against rounding and 12 is the right margin. A title 50 wide starting
  // at 42 asks for 42 + 50 + 1 + 12 = 105, which leaves shownTitleSize a room of 51, enough for
  // the full size.
  return {titleLeft() + title + 1 + 12, 40};
}

// Lets a layout squeeze the chip below its title's width: 40 less the right margin of 12 leaves 28
// for a title that is then shrunk or cut.
QSize SpeechVoiceQuickPickChip::minimumSizeHint() const { return {titleLeft() + 40, 40}; }

double SpeechVoiceQuickPickChip::shownTitleSize() const {
  // The largest size, in quarter points down to 78 %, at which the whole title fits.
  const int room = width() - titleLeft() - 12;
  constexpr double full = 13;
  constexpr double smallest = full * 0.78;
  // Tries 13, 12.75 and so on down to 10.25. The next step, 10, lies below the limit of 10.14, so
  // the limit itself is returned, even if the title is still too wide; shownTitle then cuts it.
  for (double size = full; size > smallest; size -= 0.25) {
    if (QFontMetricsF(roundedBold(font(), size)).horizontalAdvance(text()) <= room) return size;
  }
  return smallest;
}

QString SpeechVoiceQuickPickChip::shownTitle() const {
  const QFont shrunk = roundedBold(font(), shownTitleSize());
  // Measured in the shrunken font, so a title that fits comes back whole. The width is kept from
  // going negative in a chip narrower than its margins.
  return QFontMetrics(shrunk).elidedText(text(), Qt::ElideRight,
                                         std::max(0, width() - titleLeft() - 12));
}

bool SpeechVoiceQuickPickChip::hitButton(const QPoint& pos) const {
  return insideCapsuleShape(*this, pos);
}

void SpeechVoiceQuickPickChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor accent = currentAccentColor();
  const bool selected = isChecked();
  const QColor fill = selected ? withOpacity(accent, 0.22) : schemeInk(0.045, 0.04);
  const QColor border = selected ? withOpacity(accent, 0.82) : schemeInk(0.08, 0.08);
  // This local hides QWidget::width(), which is why the title's rectangle below says
  // this->width(). The thicker outline of a selected chip needs an inset of 0.7 instead of 0.5 to
  // stay inside the widget.
  const double width = selected ? 1.4 : 1;
  const double inset = width / 2;
  // 40 high with a radius of 20: a capsule.
  const QPainterPath shape = capsulePath(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
  painter.fillPath(shape, fill);
  painter.strokePath(shape, QPen(border, width));
  painter.setPen(selected ? schemeInk(0.86, 0.96) : schemeInk(0.7, 0.66));
  // Must be the size shownTitle measured with, or a title judged to fit could be clipped by its
  // rectangle.
  painter.setFont(roundedBold(font(), shownTitleSize()));
  painter.drawText(QRect(titleLeft(), 0, this->width() - titleLeft() - 12, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, shownTitle());
}

SpeechBrowseAllVoiceChip::SpeechBrowseAllVoiceChip(std::function<void()> action, QWidget* parent)
    : HoverTrackingButton(parent) {
  setText(localizedString(QStringLiteral("speech.inspector.browse_all")));
  setAccessibleName(text());
  setFont(roundedBold(font(), 13));
  setFixedHeight(40);
  pointingCursor(*this);
  OndaraHoverEffect::apply(*this, {OndaraHoverShape::rounded(20), 0.03, 0, 1.0, 0});
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

QSize SpeechBrowseAllVoiceChip::sizeHint() const {
  const int title = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
  // Left margin, title, a spare point, gap, chevron and right margin, matching the positions in
  // paintEvent. A title 60 wide gives 104; painting then finds a room of 104 - 13 - 10 - 8 - 12 =
  // 61.
  return {12 + title + 1 + 8 + 10 + 13, 40};
}

bool SpeechBrowseAllVoiceChip::hitButton(const QPoint& pos) const {
  return insideCapsuleShape(*this, pos);
}

void SpeechBrowseAllVoiceChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor accent = currentAccentColor();
  const bool light = currentColorScheme() == ColorScheme::light;
  // 40 high with a radius of 20: a capsule.
  const QPainterPath shape = capsulePath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  painter.fillPath(shape, withOpacity(accent, light ? 0.10 : 0.14));
  painter.strokePath(shape, QPen(withOpacity(accent, 0.42), 1));
  const QColor ink = withOpacity(accent, 0.96);
  const int chevron = 10;
  const int textRight = width() - 13 - chevron - 8;
  painter.setPen(ink);
  // The title shrinks, in quarter points down to 80 %, before it is cut short.
  const int room = std::max(0, textRight - 12);
  constexpr double full = 13;
  double size = full;
  // The test looks one step ahead, so the size never drops below 80 %, which is 10.4: it stops at
  // 10.5, because 10.25 would be too small. A title still too wide at that size is elided below.
  while (size - 0.25 >= full * 0.8 &&
         QFontMetricsF(roundedBold(font(), size)).horizontalAdvance(text()) > room) {
    size -= 0.25;
  }
  const QFont shrunk = roundedBold(font(), size);
  painter.setFont(shrunk);
  painter.drawText(QRect(12, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(shrunk).elidedText(text(), Qt::ElideRight, room));
  painter.drawPixmap(width() - 13 - chevron, (height() - chevron) / 2,
                     symbolPixmap(QStringLiteral("chevron.right"), chevron, ink, QFont::Bold));
}

SpeechSelectedVoiceInfoCard::SpeechSelectedVoiceInfoCard(const QString& title,
                                                         const QString& subtitle,
                                                         std::function<QColor()> fill,
                                                         std::function<QColor()> stroke,
                                                         QWidget* avatar, QWidget* trailing,
                                                         QWidget* parent)
    : QFrame(parent), fill_(std::move(fill)), stroke_(std::move(stroke)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(12);
  // The row is already installed on the card, so adding a widget also makes the card its parent. A
  // missing avatar or trailing widget leaves no empty gap.
  if (avatar) row->addWidget(avatar, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(3);
  // Bold rounded, as roundedBold draws it.
  ElidingLabel* name =
      kitElidingLabel(title, 17, QFont::Bold, tones::strongText(currentColorScheme()), this);
  name->setObjectName(QStringLiteral("selectedVoiceTitle"));
  followTextColor(*name, [] { return tones::strongText(currentColorScheme()); });
  texts->addWidget(name);
  // An empty subtitle creates no label, so the name stays centred beside the avatar instead of
  // sitting above a blank line.
  if (!subtitle.isEmpty()) {
    ElidingLabel* line =
        kitElidingLabel(subtitle, 11, QFont::Medium,
                        tones::secondaryText(currentColorScheme()), this);
    line->setObjectName(QStringLiteral("selectedVoiceSubtitle"));
    followTextColor(*line, [] { return tones::secondaryText(currentColorScheme()); });
    texts->addWidget(line);
  }
  row->addLayout(texts, 1);
  if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
}

void SpeechSelectedVoiceInfoCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The colour functions run at each paint, so they may depend on the current theme. A missing one
  // counts as transparent.
  paintRoundedSurface(painter, QRectF(rect()), 12, fill_ ? fill_() : QColor(Qt::transparent),
                      stroke_ ? stroke_() : QColor(Qt::transparent));
}

SpeechRoundedPanel::SpeechRoundedPanel(double radius, QWidget* parent)
    : QFrame(parent), radius_(radius) {}

void SpeechRoundedPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Both colours are looked up at each paint; the radius is the one thing fixed at construction.
  paintRoundedSurface(painter, QRectF(rect()), radius_, panelHighlightColor(currentColorScheme()),
                      panelShadeColor(currentColorScheme()));
}

// Calls step with angles from `from` to `to`; the caller stores the angle and repaints. The
// function returns before the turn is over unless the duration is zero.
void animateChevronTurn(QWidget& owner, double from, double to, int milliseconds,
                        std::function<void(double)> step) {
  const int duration = animationDuration(milliseconds);
  // With no duration the end angle is applied at once, so the caller's state is right even when
  // nothing is animated.
  if (duration == 0) {
    step(to);
    return;
  }
  // The owner is both the animation's parent and the connection's context, so step is not called
  // on a widget that has been destroyed.
  auto* turn = new QVariantAnimation(&owner);
  turn->setStartValue(from);
  turn->setEndValue(to);
  turn->setDuration(duration);
  turn->setEasingCurve(easeInOutCurve());
  // The first step runs before the function moves into the animation's handler.
  step(from);
  QObject::connect(turn, &QVariantAnimation::valueChanged, &owner,
                   [step = std::move(step)](const QVariant& value) { step(value.toDouble()); });
  // The animation deletes itself when it ends, so repeated turns do not pile up under the owner.
  turn->start(QAbstractAnimation::DeleteWhenStopped);
}

// Removes all items and the widgets they hold, nested layouts included, and leaves the layout
// itself ready to be filled again. takeAt returns null once nothing is left, which ends the loop.
void clearLayout(QLayout& layout) {
  while (QLayoutItem* item = layout.takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);
      // Deletion waits for the event loop, because the rebuild may have been started by a signal
      // of this very widget, whose code is still running. Hiding and detaching it first takes it
      // out of the window at once.
      widget->deleteLater();
    }
    // A layout does not own the widgets it arranges, so deleting a nested one would leave its
    // widgets on screen. They are cleared first, then the nested layout goes with the item below.
    if (QLayout* child = item->layout()) clearLayout(*child);
    delete item;
  }
}

// The parent, if given, owns the new avatar. SpeechEngineInfoCard accepts such a widget and takes
// it over as its own child.
QWidget* makeEngineAvatar(const QString& symbolName, QWidget* parent, EngineAvatarAccent accent) {
  return new EngineAvatar(symbolName, accent, parent);
}

}  // namespace ondara::app
