/*
 * Builds the transcription bar: the dashed import button, the row for a chosen file, and the panel
 * that places them beside the model, language and transcribe widgets. The button and the row
 * report user actions through callbacks, and setters push state back in for drawing. The panel
 * uses no layout object: place computes the children's geometry from the bar's width and records
 * the divider positions that paintEvent reads. It runs on a resize and on a layout request. Both
 * source pieces get the same column, so switching between them only changes visibility.
 */
#include "app/transcribe/setup_bar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QToolButton>
#include <algorithm>

#include "app/transcribe/model_card.hpp"
#include "app/transcribe/rounded_press.hpp"
#include "app/transcribe/transcribe_controls.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

constexpr int kHorizontalPadding = 14;
constexpr int kVerticalPadding = 5;
constexpr int kAreaHeight = 50;

// Handed to the panel as a function, not a finished value, because the fill depends on the colour
// scheme at the moment of the call.
PanelStyle setupBarStyle() {
  PanelStyle style{.cornerRadius = 18,
                   .fill = currentColorScheme() == ColorScheme::light ? withOpacity(Qt::white, 0.46)
                                                                      : currentInk(0.035),
                   .strokeOpacity = 0.08,
                   .shadowOpacity = 0.08,
                   .shadowRadius = 24,
                   .shadowYOffset = 14};
  return style;
}

}  // namespace

// -- Import button

ImportMediaButton::ImportMediaButton(std::function<void()> action,
                                     std::function<void(bool inside)> hoverChanged, QWidget* parent)
    : QAbstractButton(parent), hoverChanged_(std::move(hoverChanged)) {
  setObjectName(QStringLiteral("transcribe.source.import"));
  setText(localizedString(QStringLiteral("transcribe.hero.import_media")));
  // The label is at least 34 high inside 1 pt of padding above and below.
  setMinimumHeight(34 + 2 * 1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  pointingCursor(*this);
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

// Hovering alone does not highlight the button: enter and leave only report through the callback,
// and the highlight changes when this is called.
void ImportMediaButton::setHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  update();
}

bool ImportMediaButton::hitButton(const QPoint& pos) const {
  // The radius must match the one in paintEvent, or the press area and the drawn outline drift
  // apart.
  return pressInsideRounded(*this, 10, pos);
}

void ImportMediaButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  if (hoverChanged_) hoverChanged_(true);
}

void ImportMediaButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  if (hoverChanged_) hoverChanged_(false);
}

void ImportMediaButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool dark = currentColorScheme() == ColorScheme::dark;
  // The inset is half of the widest pen, 1.2, so the highlighted outline is not cut off at the
  // widget's edge.
  const QRectF frame = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
  const QPainterPath path = continuousRoundedRect(frame, 10);
  QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
  if (highlighted_) {
    gradient.setColorAt(0, withOpacity(currentAccentColor(), dark ? 0.20 : 0.12));
    gradient.setColorAt(1, withOpacity(currentAccentColor(), dark ? 0.08 : 0.04));
  } else {
    gradient.setColorAt(0, currentInk(0.035));
    gradient.setColorAt(1, currentInk(0.018));
  }
  painter.fillPath(path, gradient);
  const double lineWidth = highlighted_ ? 1.2 : 1.0;
  QPen dashed(withOpacity(currentAccentColor(), highlighted_ ? 0.78 : 0.18), lineWidth);
  // The pattern counts in line widths: 4 points on, 4 off at either width.
  dashed.setDashPattern({4 / lineWidth, 4 / lineWidth});
  painter.setPen(dashed);
  painter.drawPath(path);

  // The waveform with its "plus" badge, then the title.
  const int iconX = 12;
  const int iconY = (height() - 17) / 2;
  painter.drawPixmap(
      iconX, iconY,
      symbolPixmap(QStringLiteral("waveform"), 17,
                   highlighted_ ? currentAccentColor() : currentInk(0.92), QFont::Light));
  // The badge sits at the symbol's top-trailing corner, 5 right and 4 up, over a soft shadow of
  // the accent (blur 3, 1 down).
  const QRectF badge(iconX + 17 - 14 + 5, iconY - 4, 14, 14);
  const QPointF shadowCentre = badge.center() + QPointF(0, 1);
  // The glow's radius is the badge's 7 plus the blur of 3. Its colour holds up to 7/10, the
  // badge's own radius, and fades out over the last 3.
  QRadialGradient glow(shadowCentre, 7 + 3);
  glow.setColorAt(0, withOpacity(currentAccentColor(), 0.24));
  glow.setColorAt(7.0 / 10, withOpacity(currentAccentColor(), 0.24));
  glow.setColorAt(1, withOpacity(currentAccentColor(), 0));
  // The dashed pen is still set and would otherwise outline the glow.
  painter.setPen(Qt::NoPen);
  painter.setBrush(glow);
  painter.drawPath(circlePath(QRectF(shadowCentre - QPointF(10, 10), QSizeF(20, 20))));
  painter.setPen(QPen(withOpacity(Qt::white, dark ? 0.82 : 0.95), 1));
  painter.setBrush(currentAccentColor());
  painter.drawPath(circlePath(badge));
  painter.drawPixmap(badge.toRect().adjusted(2, 2, -2, -2),
                     symbolPixmap(QStringLiteral("plus"), 9, Qt::white, QFont::ExtraBold));
  painter.setPen(currentInk(0.94));
  // No rounded face ships with the application: the system font stands for the rounded design.
  painter.setFont(kitFont(font(), 13, QFont::Bold));
  // Room is kept for the icon on the left and 12 on the right: a button 260 wide leaves the title
  // 207 before it is elided.
  const QRect textRect(iconX + 17 + 12, 0, width() - (iconX + 17 + 12) - 12, height());
  painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   painter.fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

// -- Selected media row

SelectedMediaRow::SelectedMediaRow(std::function<void()> togglePreview,
                                   std::function<void()> requestClear, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("transcribe.source.selected"));
  // The row is at least 34 high inside its 2 pt of padding above and below.
  setMinimumHeight(34 + 2 * 2);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 2, 10, 2);
  layout->setSpacing(12);
  playback_ = new TranscriptionSourcePlaybackButton(std::move(togglePreview), this);
  layout->addWidget(playback_);
  name_ = plainTextLabel(QString(), this, false);
  name_->setObjectName(QStringLiteral("transcribe.source.fileName"));
  name_->setFont(kitFont(name_->font(), 13, QFont::Bold));  // system font for the rounded design
  // The label's own width hint is ignored, so a long file name cannot widen the row; the label
  // takes what the other two controls leave.
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(name_, 1);
  auto* clear = new QToolButton(this);
  clear->setObjectName(QStringLiteral("transcribe.source.clear"));
  // Plain: no panel of the style's own under the hover circle.
  clear->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
  clear->setFixedSize(28, 28);
  // The colour is fixed in the pixmap when it is made, so the icon must be drawn again after each
  // appearance change.
  const auto drawClear = [clear] {
    clear->setIcon(QIcon(symbolPixmap(QStringLiteral("xmark"), 13, currentInk(0.48), QFont::Bold)));
  };
  drawClear();
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, clear, drawClear);
  OndaraHoverEffect::apply(*clear, {OndaraHoverShape::circle(), 0.04, 0, 1.0, 0.12});
  pointingCursor(*clear);
  connect(clear, &QToolButton::clicked, this, [requestClear = std::move(requestClear)] {
    if (requestClear) requestClear();
  });
  clear_ = clear;
  layout->addWidget(clear_);
}

void SelectedMediaRow::setValues(const QUrl& url, bool isTranscribing, bool isPreviewing) {
  // The full name is kept apart from the label's shortened text, so elide can bring letters back
  // when the row grows wider.
  fileName_ = url.fileName();
  playback_->setPreviewing(isPreviewing);
  playback_->setEnabled(!isTranscribing);
  clear_->setEnabled(!isTranscribing);
  setDrawnOpacity(*this, isTranscribing ? 0.68 : 1);
  elide();
}

void SelectedMediaRow::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  elide();
}

void SelectedMediaRow::elide() {
  name_->setText(
      name_->fontMetrics().elidedText(fileName_, Qt::ElideRight, std::max(0, name_->width())));
  name_->setToolTip(fileName_);
}

void SelectedMediaRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintRoundedSurface(painter, QRectF(rect()), 10, currentInk(0.02), currentInk(0.06));
}

// -- The bar

TranscriptionSetupBar::TranscriptionSetupBar(ImportMediaButton* importButton,
                                             SelectedMediaRow* selectedRow,
                                             TranscriptionModelColumn* modelColumn,
                                             TranscriptionLanguageChooser* languageChooser,
                                             TranscribeButton* transcribeButton, QWidget* parent)
    : AppShellPanel(std::function<PanelStyle()>(setupBarStyle), parent),
      import_(importButton),
      selected_(selectedRow),
      model_(modelColumn),
      language_(languageChooser),
      button_(transcribeButton) {
  setObjectName(QStringLiteral("transcribe.setupBar"));
  // Setting the parent makes the bar own these widgets, and Qt deletes them with it. The pointers
  // are used without a check, so none may be null or deleted while the bar is in use.
  for (QWidget* child : {static_cast<QWidget*>(import_), static_cast<QWidget*>(selected_),
                         static_cast<QWidget*>(model_), static_cast<QWidget*>(language_),
                         static_cast<QWidget*>(button_)})
    child->setParent(this);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setHasSource(false);
}

void TranscriptionSetupBar::setHasSource(bool hasSource) {
  // No new placement is needed, because place also sets the geometry of the hidden piece.
  import_->setVisible(!hasSource);
  selected_->setVisible(hasSource);
}

QSize TranscriptionSetupBar::sizeHint() const {
  // 1325 + 28 = 1353 wide and 50 + 10 = 60 high.
  return {1325 + 2 * kHorizontalPadding, kAreaHeight + 2 * kVerticalPadding};
}

QSize TranscriptionSetupBar::minimumSizeHint() const {
  return {static_cast<int>(kSetupBarAreaMinimum + kSetupBarButtonMinimum +
                           2 * kSetupBarDividerWidth + kSetupBarLanguageWidth) +
              2 * kHorizontalPadding,
          kAreaHeight + 2 * kVerticalPadding};
}

void TranscriptionSetupBar::resizeEvent(QResizeEvent* event) {
  AppShellPanel::resizeEvent(event);
  place();
}

void TranscriptionSetupBar::place() {
  widths_ = setupBarWidths(width() - 2 * kHorizontalPadding);
  const int top = kVerticalPadding;
  double x = kHorizontalPadding;
  // This runs many times over the bar's life; without clearing, old dividers would stay and be
  // painted too.
  dividerXs_.clear();
  const auto centredIn = [&](QWidget* widget, double left, double columnWidth, int minHeight) {
    // The largest of three heights wins, and only the size hint is capped at the area's 50. For
    // the import button, 36, 36 and a hint of 34 give 36, so it sits at 5 + (50 - 36) / 2 = 12.
    const int h = std::max(
        {minHeight, widget->minimumHeight(), std::min(kAreaHeight, widget->sizeHint().height())});
    // Fractions are cut only here; x itself stays a double, so rounding does not build up from
    // column to column.
    widget->setGeometry(static_cast<int>(left), top + (kAreaHeight - h) / 2,
                        static_cast<int>(columnWidth), h);
  };
  // Source column: the card fills it, at least 36 high, centred vertically.
  centredIn(import_, x, widths_.sourceColumn, 36);
  centredIn(selected_, x, widths_.sourceColumn, 36);
  x += widths_.sourceColumn;
  // Records the middle of the gap, around which paintEvent centres its line.
  dividerXs_.append(x + kSetupBarDividerWidth / 2);
  x += kSetupBarDividerWidth;
  model_->setGeometry(static_cast<int>(x), top, static_cast<int>(widths_.modelColumn), kAreaHeight);
  x += widths_.modelColumn;
  dividerXs_.append(x + kSetupBarDividerWidth / 2);
  x += kSetupBarDividerWidth;
  centredIn(language_, x, kSetupBarLanguageWidth, 0);
  x += kSetupBarLanguageWidth;
  dividerXs_.append(x + kSetupBarDividerWidth / 2);
  x += kSetupBarDividerWidth;
  centredIn(button_, x, widths_.transcribeButton, 0);
}

bool TranscriptionSetupBar::event(QEvent* event) {
  // A child's size hint changed (the transcribe button grows while transcribing).
  if (event->type() == QEvent::LayoutRequest) place();
  return AppShellPanel::event(event);
}

void TranscriptionSetupBar::paintEvent(QPaintEvent* event) {
  // The panel paints first so that the dividers lie on top of it. Qt allows one active painter per
  // widget, so this one opens only afterwards.
  AppShellPanel::paintEvent(event);
  QPainter painter(this);
  // Dividers: 1 pt wide, 7 pt in from the area's top and bottom.
  for (const double dx : dividerXs_) {
    // Half a point to the left centres the line on dx; it runs from 12 down to 48 in the bar.
    painter.fillRect(QRectF(dx - 0.5, kVerticalPadding + 7, 1, kAreaHeight - 14), currentInk(0.07));
  }
}

}  // namespace ondara::app
