/*
 * Draws the two surfaces that carry app messages: a compact notice card and a fixed-width alert
 * sheet. Both copy their data in the constructor, build their labels and buttons once, and then
 * run followAppearance, which gives the symbol and texts the colours of the present scheme and
 * runs again at every appearance change. Outlines are not stored: each paint asks borderColor,
 * which mixes the style's tint with an opacity for light or dark. Neither class closes itself; a
 * click runs the callback handed in by the owner, which decides what happens next.
 */
#include "app/ui_kit/chrome.hpp"

#include <QCloseEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/notice_look.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

// The banner's close control: a plain button without a bezel, only the "xmark" at 10 semibold
// in the muted tone, centred in its 20 × 20 frame, all of which takes clicks.
class NoticeCloseButton final : public QAbstractButton {
 public:
  explicit NoticeCloseButton(QWidget* parent) : QAbstractButton(parent) {
    // The frame is larger than the mark on purpose: QAbstractButton takes clicks in its whole
    // rectangle, so the 20 × 20 area is the target, not the thin strokes.
    setFixedSize(20, 20);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The mark is made at each paint in the scheme of that moment, so after an appearance change a
    // plain update() is enough to recolour it.
    const QPixmap mark = symbolPixmap(QStringLiteral("xmark"), 10,
                                      tones::mutedText(currentColorScheme()), QFont::DemiBold);
    QPainter painter(this);
    // The logical size, not the pixel size, is what centres the mark on a high-density screen. A
    // pixmap of 20 pixels at ratio 2 is 10 wide here and starts at (20 − 10) / 2 = 5.
    const QSizeF shown = mark.deviceIndependentSize();
    painter.drawPixmap(
        QPointF((width() - shown.width()) / 2.0, (height() - shown.height()) / 2.0), mark);
  }
};

}  // namespace

OndaraAppNoticeBanner::OndaraAppNoticeBanner(const OndaraAppNotice& notice,
                                             std::function<void()> dismiss, QWidget* parent)
    : QFrame(parent), notice_(notice) {
  setObjectName(QStringLiteral("OndaraAppNoticeBanner"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 11, 14, 11);
  row->setSpacing(10);
  symbol_ = new QLabel(this);
  symbol_->setFixedSize(16, 16);
  symbol_->setAlignment(Qt::AlignCenter);
  row->addWidget(symbol_, 0, Qt::AlignVCenter);
  message_ = plainTextLabel({}, this);
  message_->setFont(kitFont(message_->font(), 13));
  // The cut needs the final font, so the font is set first. The label holds the shortened text,
  // and message() returns that, while notice() still has the full one.
  message_->setText(textLimitedToLines(notice_.message, message_->font(), 440, 3));
  message_->setToolTip(QString());
  // At its ideal width, at most 440: a wrapping label's own size hint halves short texts.
  {
    // Takes the widest line between explicit line breaks, with 1 added so that rounding cannot
    // force a wrap. A widest line of 200 gives a label 201 wide; one of 600 is held to 440 and
    // wraps, and heightForWidth then supplies the height for those lines.
    const QFontMetrics metrics(message_->font());
    int ideal = 0;
    for (const QString& line : message_->text().split(QLatin1Char('\n')))
      ideal = std::max(ideal, metrics.horizontalAdvance(line) + 1);
    const int width = std::min(440, ideal);
    message_->setFixedSize(width, message_->heightForWidth(width));
  }
  row->addWidget(message_, 0, Qt::AlignVCenter);
  auto* close = new NoticeCloseButton(this);
  close->setObjectName(QStringLiteral("noticeClose"));
  close->setToolTip(localizedString(QStringLiteral("speech.action.dismiss")));
  // The callback is moved into the connection and lives as long as it does. An empty one makes the
  // click do nothing.
  connect(close, &QAbstractButton::clicked, this, [dismiss = std::move(dismiss)] {
    if (dismiss) dismiss();
  });
  close_ = close;
  row->addWidget(close, 0, Qt::AlignVCenter);
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { followAppearance(); });
  // The first call fills in the pixmap and colours. It has to come after close_ is set, because
  // followAppearance uses that pointer.
  followAppearance();
}

QColor OndaraAppNoticeBanner::borderColor() const {
  const NoticeStyleLook look = noticeStyleLook(notice_.style);
  return withOpacity(look.tint, look.borderOpacity(AppearanceContext::shared().isLight()));
}

// Brings the parts that keep their colours (pixmap, text colour, shadow) up to date; the card's
// fill and outline are read afresh in paintEvent.
void OndaraAppNoticeBanner::followAppearance() {
  const ColorScheme scheme = AppearanceContext::shared().scheme();
  const bool light = scheme == ColorScheme::light;
  const NoticeStyleLook look = noticeStyleLook(notice_.style);
  symbol_->setPixmap(symbolPixmap(look.symbol, 14, look.tint, QFont::DemiBold));
  setTextColor(*message_, tones::strongText(scheme));
  close_->update();
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setColor(withOpacity(Qt::black, light ? 0.14 : 0.32));
  shadow->setBlurRadius(16);
  shadow->setOffset(0, 10);
  // The widget owns its effect and deletes the former one here, so repeated appearance changes do
  // not pile up shadows.
  setGraphicsEffect(shadow);
  update();
}

void OndaraAppNoticeBanner::paintEvent(QPaintEvent*) {
  const bool light = AppearanceContext::shared().isLight();
  QPainter painter(this);
  paintRoundedSurface(painter, rect(), 10,
                      light ? withOpacity(Qt::white, 0.96) : withOpacity(QColor(28, 34, 45), 0.98),
                      borderColor());
}

OndaraAppAlertSheet::OndaraAppAlertSheet(const OndaraAppAlert& alert,
                                         std::function<void()> onPrimaryAction,
                                         std::function<void()> dismiss, QWidget* parent)
    : QDialog(parent),
      alert_(alert),
      onPrimaryAction_(std::move(onPrimaryAction)),
      dismiss_(std::move(dismiss)) {
  setObjectName(QStringLiteral("OndaraAppAlertSheet"));
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  setWindowTitle(localizedString(alert_.title));
  // The sheet frame's own backdrop; the sheet paints only its outline over it.
  useSheetFrame(*this);
  setFixedWidth(440);
  // The content column holds the sheet at 440 wide: a size constraint on the dialog's layout
  // would replace a width set on the dialog itself with the layout's own minimum.
  constexpr int kInset = 22;
  // 440 less 22 on both sides leaves 396 for the texts and buttons.
  constexpr int kContentWidth = 440 - 2 * kInset;
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(kInset, kInset, kInset, kInset);
  // Ties the dialog's smallest and largest size to the layout's, so the height follows the
  // content, whose width is fixed above.
  frame->setSizeConstraint(QLayout::SetMinAndMaxSize);
  auto* content = new QWidget(this);
  content->setFixedWidth(kContentWidth);
  frame->addWidget(content);
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(16);

  auto* header = new QHBoxLayout();
  header->setSpacing(12);
  symbol_ = new QLabel(this);
  symbol_->setFixedSize(28, 28);
  symbol_->setAlignment(Qt::AlignCenter);
  header->addWidget(symbol_, 0, Qt::AlignTop);
  title_ = plainTextLabel(localizedString(alert_.title), this);
  title_->setFont(kitFont(title_->font(), 18, QFont::Bold));
  header->addWidget(title_, 1, Qt::AlignTop);
  auto* dismissControl = new AppModalDismissControl([this] { triggerDismiss(); }, this);
  header->addWidget(dismissControl, 0, Qt::AlignTop);
  stack->addLayout(header);

  auto* body = new QVBoxLayout();
  body->setSpacing(8);
  // The text found for the error code wins; when the lookup gives nothing, the alert's own message
  // is shown.
  message_ = plainTextLabel(sidecarErrorText(alert_.code, QStringLiteral("message"), alert_.message)
                                .value_or(alert_.message),
                            this);
  message_->setFont(kitFont(message_->font(), 14));
  body->addWidget(message_);
  // The label is made only when there is a suggestion. Otherwise suggestion_ stays null, which the
  // height loop, followAppearance and suggestionText() all check.
  if (const auto suggestion =
          sidecarErrorText(alert_.code, QStringLiteral("suggestion"), alert_.suggestion)) {
    suggestion_ = plainTextLabel(*suggestion, this);
    suggestion_->setFont(kitFont(suggestion_->font(), 13, QFont::Medium));
    body->addWidget(suggestion_);
  }
  stack->addLayout(body);
  // The sheet's height follows its texts' lines at its fixed width, however long they are.
  title_->setMinimumHeight(title_->heightForWidth(
      kContentWidth - symbol_->width() - dismissControl->width() - 2 * header->spacing()));
  for (QLabel* text : {message_, suggestion_}) {
    if (text) text->setMinimumHeight(text->heightForWidth(kContentWidth));
  }

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(10);
  buttons->setContentsMargins(0, 4, 0, 0);
  auto* close = new AppModalActionButton(
      QStringLiteral("alert.action.close"), ModalActionRole::secondary,
      [this] { triggerDismiss(); }, this);
  close->setObjectName(QStringLiteral("alertClose"));
  close->setMinimumWidth(88);
  // With a primary action the two buttons split the row evenly. Without one, primary_ stays null
  // and Close keeps its own width at the trailing end, pushed there by the stretch.
  if (alert_.primaryAction) {
    primary_ = new AppModalActionButton(
        actionTitleKey(*alert_.primaryAction), ModalActionRole::primary,
        [this] { triggerPrimaryAction(); }, this);
    primary_->setObjectName(QStringLiteral("alertPrimary"));
    // Both buttons take the width offered to them, so they share the row.
    buttons->addWidget(primary_, 1);
    buttons->addWidget(close, 1);
  } else {
    buttons->addStretch(1);
    close->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    buttons->addWidget(close);
  }
  stack->addLayout(buttons);
  // With the sheet as context object, the connection ends when the sheet is destroyed, so the
  // shared context never calls into a dead one.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { followAppearance(); });
  followAppearance();
}

QString OndaraAppAlertSheet::primaryActionText() const {
  return primary_ ? primary_->text() : QString();
}

QColor OndaraAppAlertSheet::borderColor() const {
  const NoticeStyleLook look = noticeStyleLook(alert_.style);
  return withOpacity(look.tint, look.borderOpacity(AppearanceContext::shared().isLight()));
}

void OndaraAppAlertSheet::followAppearance() {
  const ColorScheme scheme = AppearanceContext::shared().scheme();
  const NoticeStyleLook look = noticeStyleLook(alert_.style);
  symbol_->setPixmap(symbolPixmap(look.symbol, 22, look.tint, QFont::DemiBold));
  setTextColor(*title_, tones::strongText(scheme));
  setTextColor(*message_, tones::strongText(scheme));
  if (suggestion_) setTextColor(*suggestion_, tones::mutedText(scheme));
  update();
}

// The fill is transparent because the backdrop is already there; only the outline in the style's
// tint is added.
void OndaraAppAlertSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintRoundedSurface(painter, rect(), 20, Qt::transparent, borderColor());
}

// Runs the callback and nothing more: the sheet stays up unless the owner takes it down. An empty
// callback is allowed.
void OndaraAppAlertSheet::triggerPrimaryAction() {
  if (onPrimaryAction_) onPrimaryAction_();
}

// Shared by the dismiss control in the header and the Close button, so both leave by the same
// route.
void OndaraAppAlertSheet::triggerDismiss() {
  if (dismiss_) dismiss_();
}

// Only the sheet's own controls close it; the window manager's close button would skip
// `dismiss`, and the alert would come back at the next change.
void OndaraAppAlertSheet::closeEvent(QCloseEvent* event) { event->ignore(); }

void OndaraAppAlertSheet::keyPressEvent(QKeyEvent* event) {
  // QDialog would answer Escape with reject() and hide the sheet without running `dismiss`. Other
  // keys keep QDialog's handling.
  if (event->key() == Qt::Key_Escape) {
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace ondara::app
