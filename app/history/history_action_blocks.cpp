#include "app/history/history_action_blocks.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {

namespace {

// What tells the two labels apart.
struct ActionLabelLook {
  int points;
  double ink;
  QMargins padding;
  double fill;
  double border;  // 0: none
};

constexpr ActionLabelLook kRowLabelLook{12, 0.88, {12, 8, 12, 8}, 0.05, 0.08};
constexpr ActionLabelLook kOverlayLabelLook{11, 0.92, {10, 6, 10, 6}, 0.08, 0.0};

// Between the symbol and the title, as a push button spaces its icon and text.
constexpr int kSymbolSpacing = 4;

// The symbol at the title's size and weight, drawn again in the ink of each look.
void setUpActionLabel(QWidget& label, QIcon& icon, const QString& systemImage,
                      const ActionLabelLook& look) {
  label.setFont(kitFont(label.font(), look.points, QFont::DemiBold));
  label.setContentsMargins(look.padding);
  followLook(label, [&label, &icon, systemImage, look] {
    icon = systemImage.isEmpty() ? QIcon()
                                 : QIcon(symbolPixmap(systemImage, look.points,
                                                      currentInk(look.ink), QFont::DemiBold));
    label.update();
  });
  // The border, when there is one, is drawn over the fill; both are clipped to the shape.
  setContinuousSurface(label, 8, [look](const QWidget&) {
    return SurfaceColors{currentInk(look.fill),
                         look.border > 0 ? currentInk(look.border) : QColor(Qt::transparent)};
  });
}

// The symbol and the title side by side, centred in the padding.
QSize actionLabelSize(const QWidget& label, const QString& title, const QIcon& icon, int points) {
  int width = 0;
  int height = 0;
  if (!icon.isNull()) {
    width = points + kSymbolSpacing;
    height = points;
  }
  if (!title.isEmpty() || width == 0) {
    const QSize text = label.fontMetrics().size(0, title.isEmpty() ? QStringLiteral("XXXX") : title);
    width += text.width();
    height = std::max(height, text.height());
  }
  return QSize(width, height).grownBy(label.contentsMargins());
}

// Drawn as the style draws a push button's label: the symbol and the title centred together.
void paintActionLabel(QWidget& label, const QString& title, const QIcon& icon,
                      const ActionLabelLook& look) {
  QStyleOptionButton option;
  option.initFrom(&label);
  option.rect = label.contentsRect();
  option.features = QStyleOptionButton::Flat;
  // Shown as it is: an ampersand is no mnemonic here.
  option.text = QString(title).replace(QLatin1Char('&'), QStringLiteral("&&"));
  option.icon = icon;
  option.iconSize = QSize(look.points, look.points);
  option.palette.setColor(QPalette::ButtonText, currentInk(label.isEnabled() ? look.ink : 0.35));
  QPainter painter(&label);
  label.style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, &label);
}

// The button's whole look is `label`, laid over it: the button keeps the presses, the hover and
// the cursor, the label only draws.
void setUpActionButton(QPushButton& button, QWidget& label, const QString& title,
                       const QString& systemImage, std::function<void()> action,
                       const QString& frame) {
  // Named after its text key, so a reader finds it by that.
  button.setObjectName(title);
  button.setText(localizedString(title));
  button.setFlat(true);
  button.setProperty("symbol", systemImage);
  button.setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; %1 }").arg(frame));
  label.setAttribute(Qt::WA_TransparentForMouseEvents);
  pointingCursor(button);
  OndaraHoverEffect::apply(button, modalControlHover(8));
  QObject::connect(&button, &QPushButton::clicked, &button, [action = std::move(action)] {
    if (action) action();
  });
}

// The button under its label: only what the style draws around a label (the focus frame).
void paintButtonFrame(QPushButton& button, QStyleOptionButton option) {
  option.text.clear();
  option.icon = QIcon();
  QStylePainter painter(&button);
  painter.drawControl(QStyle::CE_PushButton, option);
}

// One line of row buttons, 8 apart and centred on its height, in the standard order; export
// always last. It places them itself, with no layout: each nested layout makes a rebuilt row take
// one more pass of the event loop to settle, and a rebuild within those passes scrolls the list
// back to its top.
class HistoryListActions final : public QWidget {
 public:
  HistoryListActions(const HistoryActionHandlers& actions, QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (actions.showReuse)
      add(QStringLiteral("history.action.reuse"), QStringLiteral("arrow.clockwise"),
          actions.reuse);
    if (actions.audit)
      add(QStringLiteral("history.action.audit"),
          QStringLiteral("clock.arrow.trianglehead.counterclockwise.rotate.90"), actions.audit);
    if (actions.artifact)
      add(QStringLiteral("history.action.artifact"), QStringLiteral("shippingbox"),
          actions.artifact);
    add(QStringLiteral("history.action.export"), QStringLiteral("square.and.arrow.up"),
        actions.exportAction);
  }

  QSize sizeHint() const override {
    QSize size(kSpacing * (int(buttons_.size()) - 1), 0);
    for (const QWidget* button : buttons_) {
      const QSize hint = button->sizeHint();
      size.rwidth() += hint.width();
      size.setHeight(std::max(size.height(), hint.height()));
    }
    return size;
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    int x = 0;
    for (QWidget* button : buttons_) {
      const QSize hint = button->sizeHint();
      button->setGeometry(x, (height() - hint.height()) / 2, hint.width(), hint.height());
      x += hint.width() + kSpacing;
    }
  }

 private:
  static constexpr int kSpacing = 8;

  void add(const QString& title, const QString& systemImage, const std::function<void()>& action) {
    buttons_.append(new HistoryRowActionButton(title, systemImage, action, this));
  }

  QList<QWidget*> buttons_;
};

}  // namespace

HistoryRowActionButtonLabel::HistoryRowActionButtonLabel(const QString& title,
                                                         const QString& systemImage,
                                                         QWidget* parent)
    : QWidget(parent), title_(title) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setUpActionLabel(*this, icon_, systemImage, kRowLabelLook);
}

QSize HistoryRowActionButtonLabel::sizeHint() const {
  return actionLabelSize(*this, title_, icon_, kRowLabelLook.points);
}

void HistoryRowActionButtonLabel::paintEvent(QPaintEvent*) {
  paintActionLabel(*this, title_, icon_, kRowLabelLook);
}

HistoryOverlayActionButtonLabel::HistoryOverlayActionButtonLabel(const QString& title,
                                                                 const QString& systemImage,
                                                                 QWidget* parent)
    : QWidget(parent), title_(title) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setUpActionLabel(*this, icon_, systemImage, kOverlayLabelLook);
}

QSize HistoryOverlayActionButtonLabel::sizeHint() const {
  return actionLabelSize(*this, title_, icon_, kOverlayLabelLook.points);
}

void HistoryOverlayActionButtonLabel::paintEvent(QPaintEvent*) {
  paintActionLabel(*this, title_, icon_, kOverlayLabelLook);
}

HistoryRowActionButton::HistoryRowActionButton(const QString& title, const QString& systemImage,
                                               std::function<void()> action, QWidget* parent)
    : QPushButton(parent),
      label_(new HistoryRowActionButtonLabel(localizedString(title), systemImage, this)) {
  setUpActionButton(*this, *label_, title, systemImage, std::move(action),
                    QStringLiteral("border: 1px solid transparent; padding: 7px 11px;"));
}

QSize HistoryRowActionButton::sizeHint() const { return label_->sizeHint(); }

bool HistoryRowActionButton::hitButton(const QPoint& pos) const {
  return insideContinuousRoundedRect(QRectF(rect()), 8, pos);
}

void HistoryRowActionButton::paintEvent(QPaintEvent*) {
  QStyleOptionButton option;
  initStyleOption(&option);
  paintButtonFrame(*this, option);
}

void HistoryRowActionButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  label_->setGeometry(rect());
}

HistoryOverlayActionButton::HistoryOverlayActionButton(const QString& title,
                                                       const QString& systemImage,
                                                       std::function<void()> action,
                                                       QWidget* parent)
    : QPushButton(parent),
      label_(new HistoryOverlayActionButtonLabel(localizedString(title), systemImage, this)) {
  setUpActionButton(*this, *label_, title, systemImage, std::move(action),
                    QStringLiteral("border: none; padding: 6px 10px;"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize HistoryOverlayActionButton::sizeHint() const { return label_->sizeHint(); }

bool HistoryOverlayActionButton::hitButton(const QPoint& pos) const {
  return insideContinuousRoundedRect(QRectF(rect()), 8, pos);
}

void HistoryOverlayActionButton::paintEvent(QPaintEvent*) {
  QStyleOptionButton option;
  initStyleOption(&option);
  paintButtonFrame(*this, option);
}

void HistoryOverlayActionButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  label_->setGeometry(rect());
}

HistoryCardActions::HistoryCardActions(const HistoryActionHandlers& actions, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  if (actions.showReuse)
    top->addWidget(new HistoryOverlayActionButton(QStringLiteral("history.action.reuse"),
                                                  QStringLiteral("arrow.clockwise"),
                                                  actions.reuse, this));
  if (actions.audit)
    top->addWidget(new HistoryOverlayActionButton(
        QStringLiteral("history.action.audit"),
        QStringLiteral("clock.arrow.trianglehead.counterclockwise.rotate.90"), actions.audit,
        this));
  if (top->count() > 0)
    layout->addLayout(top);
  else
    delete top;
  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(6);
  if (actions.artifact)
    bottom->addWidget(new HistoryOverlayActionButton(QStringLiteral("history.action.artifact"),
                                                     QStringLiteral("shippingbox"),
                                                     actions.artifact, this));
  bottom->addWidget(new HistoryOverlayActionButton(QStringLiteral("history.action.export"),
                                                   QStringLiteral("square.and.arrow.up"),
                                                   actions.exportAction, this));
  layout->addLayout(bottom);
}

HistoryTimestampAndActions::HistoryTimestampAndActions(const std::optional<QString>& date,
                                                       const HistoryActionHandlers& actions,
                                                       QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(historyDateText(date, true, this), 0, Qt::AlignRight);
  // The actions keep their own widths at the trailing edge under a wider date.
  layout->addWidget(new HistoryListActions(actions, this), 0, Qt::AlignRight);
}

namespace {

// A date in a frame as wide as its maximum wherever the row has the room, the text at the
// frame's trailing edge: every row's trailing column is as wide, whatever its date's length.
class LimitedDateLabel final : public QLabel {
 public:
  explicit LimitedDateLabel(QWidget* parent) : QLabel(parent) {}
  QSize sizeHint() const override { return {maximumWidth(), heightForWidth(maximumWidth())}; }
};

}  // namespace

QLabel* historyDateText(const std::optional<QString>& date, bool widthLimited, QWidget* parent) {
  QLabel* label = widthLimited ? new LimitedDateLabel(parent) : new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(formattedDateTime(date));
  label->setFont(kitFont(label->font(), 11, QFont::Medium));
  setLookTextColor(*label, [] { return tones::secondaryText(currentColorScheme()); });
  label->setObjectName(QStringLiteral("history.row.date"));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  if (!widthLimited) return label;
  // Trailing, 180 wide where the row has the room: a longer date wraps, and the column takes
  // the height of its lines at that width. It keeps its whole width up to 180 when the row is
  // narrower, so it never wraps short of it.
  label->setWordWrap(true);
  const int whole = label->fontMetrics().horizontalAdvance(label->text()) + 2;
  label->setMinimumWidth(std::min(180, whole));
  label->setMaximumWidth(180);
  return label;
}

}  // namespace ondara::app
