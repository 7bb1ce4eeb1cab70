#pragma once
// The controls the audiobook screen's columns, panels and sheets share: its button looks, the
// row button and selection wash of the book and chapter lists, the lazily built rows of its
// scrolling lists, the small spinner, labels, rules and placeholders. Main thread only.

#include <QAbstractButton>
#include <QBoxLayout>
#include <QFont>
#include <QObject>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"

class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace ondara::app {

class CapsuleProgressBar;

// The text of `key` in the interface language.
QString audiobookText(const char* key);

// Copy settings, chapter actions and save: the plain look of 12 bold, padded 10 by
// `verticalPadding` with the title and symbol, or 7 around the symbol in an 18-point square when
// compact; the title as tooltip; the faint hover (rounded 12, 0.025) unless `hovers` is false.
PillButton* plainActionButton(const char* key, const QString& symbol, int verticalPadding,
                              bool compact, bool hovers, QWidget* parent);

// A pill with a looked-up text.
PillButton* audiobookButton(const QString& text, QWidget* parent, const QString& symbol = {},
                            PillStyle style = PillStyle::secondary);

// A generate button: the style's pill with radius 12, 10 above and below, the given padding,
// gap, bold size (the symbol's too) and hover overlay, on a flat fill of the accent at
// `fillOpacity`.
PillLook generateButtonLook(PillStyle style, int horizontalPadding, int spacing, int points,
                            double overlayOpacity, double fillOpacity);

// A pill that opens `menu`, a child of it, under itself.
void openMenuOnClick(QAbstractButton& button, QMenu* menu);

// The button of a list row that selects its book or chapter: its content is laid out in it, and
// its title is plain text (an "&" in it is a character, never a keyboard accelerator) on at most
// two lines.
class AudiobookRowSelect final : public HoverTrackingButton {
 public:
  // `rowRadius` above 0: the row it lies in is rounded so, and only that shape takes presses.
  AudiobookRowSelect(const QString& title, double titlePoints, QWidget* row, double rowRadius = 0)
      : HoverTrackingButton(row), title_(new ElidingLabel(this)), rowRadius_(rowRadius) {
    pointingCursor(*this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    title_->setObjectName(QStringLiteral("title"));
    title_->setFont(kitFont(title_->font(), titlePoints, QFont::Bold));
    title_->setMaximumLineCount(2);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTitle(title);
  }

  ElidingLabel* titleLabel() const { return title_; }
  QString title() const { return title_->text(); }
  void setTitle(const QString& title) {
    title_->setText(title);
    setAccessibleName(title);
  }
  // Called once the content is laid out: clicks on it reach the button.
  void finish() {
    for (QWidget* child : findChildren<QWidget*>()) {
      child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
  }

 protected:
  bool hitButton(const QPoint& pos) const override {
    const QWidget* row = parentWidget();
    if (rowRadius_ <= 0 || !row) return HoverTrackingButton::hitButton(pos);
    return rect().contains(pos) &&
           insideContinuousRoundedRect(QRectF(row->rect()), rowRadius_, mapToParent(pos));
  }
  void paintEvent(QPaintEvent*) override {}

 private:
  ElidingLabel* title_;
  double rowRadius_;
};

// A row's fill: the accent at 0.14 while selected, clear otherwise, with corners of 12.
inline constexpr double kRowRadius = 12;
void paintRowSelection(QWidget& row, bool selected);

// A label in the kit's text look whose colour `color` gives for the look shown.
QLabel* audiobookLookLabel(const QString& text, double points, QFont::Weight weight,
                           QColor (*color)(), QWidget* parent, bool wraps = false);

// A list column's background: white at 0.62 in the light appearance, the ink at 0.035 in the
// dark one, then taken at `darkOpacity` or `lightOpacity`; the leading column's outer corners
// follow the panel's radius.
class AudiobookColumn final : public QWidget {
 public:
  AudiobookColumn(double darkOpacity, double lightOpacity, bool leading, QWidget* parent)
      : QWidget(parent), dark_(darkOpacity), light_(lightOpacity), leading_(leading) {
    QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
                     [this] { update(); });
  }

  QColor fill() const {
    const bool light = AppearanceContext::shared().isLight();
    const QColor base =
        light ? withOpacity(Qt::white, 0.62)
              : withOpacity(adaptiveForegroundColor(AppearanceContext::shared().scheme()), 0.035);
    return withOpacity(base, light ? light_ : dark_);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    if (leading_) {
      // Rounded on the leading side only: the trailing corners, with their smoothing, lie past
      // the right edge and are cut off there.
      constexpr double r = 19;
      painter.fillPath(continuousRoundedRect(area.adjusted(0, 0, 4 * r, 0), r), fill());
    } else {
      painter.fillRect(area, fill());
    }
  }

 private:
  double dark_;
  double light_;
  bool leading_;
};

// The chapter number in a 21-point circle of the secondary colour at 0.1. No rounded face ships
// with the application: the system font stands for the rounded design.
QLabel* chapterNumberBadge(qsizetype number, QWidget* parent);

// The thin linear look of the screen's progress bars: a 6-point capsule track of the colour
// `tint` gives for the look shown at 0.18, filled in that colour.
CapsuleProgressBar* thinProgressBar(QColor (*tint)(), QWidget* parent);
// Shows `percent` (0 to 100, fractions kept) on a bar from thinProgressBar; a value that is not
// finite shows as 0.
void setProgressPercent(CapsuleProgressBar& bar, double percent);

// A caption-size label of a symbol and a text, both in the colour `color` gives for the
// appearance shown, now and after changes; the text label is `name`.
QWidget* captionSymbolLabel(const QString& symbol, const QString& text, QColor (*color)(),
                            const QString& name, QWidget* parent);

// Lets the column tints and the panel below show through `scroll`, whose viewport and content
// fill themselves with the window colour once the content is set.
void clearScrollBackground(QScrollArea& scroll);

// The kit's hairline rule, styled again after every change of the appearance.
QFrame* followingHairline(QWidget* parent);

// The rows of a scrolling list, built near its visible part: a first few at once, then more
// whenever the list is scrolled to within a screenful of its last built row. The rows go into
// `layout` before its last item (a stretch).
class LazyRows final : public QObject {
 public:
  LazyRows(QScrollArea& scroll, QBoxLayout& layout, std::function<QWidget*(qsizetype)> build)
      : QObject(&scroll), scroll_(scroll), layout_(layout), build_(std::move(build)) {
    QScrollBar* bar = scroll.verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &LazyRows::extend, Qt::QueuedConnection);
    connect(bar, &QScrollBar::rangeChanged, this, &LazyRows::extend, Qt::QueuedConnection);
  }

  // Drops the built rows and starts again with `total` rows.
  void reset(qsizetype total) {
    for (QWidget* row : std::as_const(rows_))
      if (row) {
        layout_.removeWidget(row);
        row->hide();
        row->deleteLater();
      }
    rows_.clear();
    total_ = total;
    addBatch();
  }
  qsizetype built() const { return rows_.size(); }
  QWidget* row(qsizetype index) const { return rows_.value(index); }
  // Brings the built rows up to date: `update` refreshes a row in place, or returns false for
  // one that is built again in its place.
  void refresh(const std::function<bool(qsizetype, QWidget&)>& update) {
    for (qsizetype index = 0; index < rows_.size(); ++index) {
      QWidget* row = rows_[index];
      if (!row || update(index, *row)) continue;
      QWidget* fresh = build_(index);
      if (!fresh) continue;
      const int at = layout_.indexOf(row);
      layout_.removeWidget(row);
      row->hide();
      row->deleteLater();
      layout_.insertWidget(at, fresh);
      rows_[index] = fresh;
    }
  }

 private:
  static constexpr qsizetype kBatch = 8;
  void addBatch() {
    const qsizetype end = std::min(total_, rows_.size() + kBatch);
    while (rows_.size() < end) {
      // No row once the list's data went away (the sheet is closing).
      QWidget* row = build_(rows_.size());
      if (!row) {
        total_ = rows_.size();
        return;
      }
      layout_.insertWidget(std::max(0, layout_.count() - 1), row);
      rows_.append(row);
    }
  }
  void extend() {
    if (rows_.size() >= total_) return;
    const QScrollBar* bar = scroll_.verticalScrollBar();
    if (bar->value() < bar->maximum() - bar->pageStep()) return;
    addBatch();
  }

  QScrollArea& scroll_;
  QBoxLayout& layout_;
  std::function<QWidget*(qsizetype)> build_;
  QList<QPointer<QWidget>> rows_;
  qsizetype total_ = 0;
};

// The screen's small icon button: the symbol at 13 points (bold unless `weight` says otherwise) in
// a clear 30-point square, plain, with a faint rounded hover.
QToolButton* audiobookIconButton(const QString& symbol, QWidget* parent,
                                 OndaraHoverShape hoverShape = OndaraHoverShape::rounded(8),
                                 QFont::Weight weight = QFont::Bold);
// The opener of a list row's menu: the icon button's symbol in its clear 30-point square, with
// the pointing cursor and no hover of its own (the row's hover shows under it).
QToolButton* audiobookMenuButton(const QString& symbol, QWidget* parent);

// The platform's secondary label colour for the appearance shown.
QColor audiobookSecondaryText();

// A small spinning progress indicator: an arc a quarter short of a circle, in the muted tone,
// turning once a second while it is shown. It is `size` wide plus `gap` of clear room after it.
class MiniSpinner final : public QWidget {
 public:
  MiniSpinner(int size, int gap, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(size + gap, size);
    turning_ = new QVariantAnimation(this);
    turning_->setStartValue(0.0);
    turning_->setEndValue(360.0);
    turning_->setDuration(1000);
    turning_->setLoopCount(-1);
    QObject::connect(turning_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }

 protected:
  void showEvent(QShowEvent* event) override {
    turning_->start();
    QWidget::showEvent(event);
  }
  void hideEvent(QHideEvent* event) override {
    turning_->stop();
    QWidget::hideEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(currentMutedText(), 1.5, Qt::SolidLine, Qt::RoundCap));
    const QRectF circle(1, 1, size_ - 2, size_ - 2);
    const int start = static_cast<int>(-turning_->currentValue().toDouble() * 16);
    painter.drawArc(circle, start, 270 * 16);
  }

 private:
  int size_;
  QVariantAnimation* turning_;
};

// A column's empty state: the symbol at 26 in the tertiary tone, the title and the caption,
// centred, padded 18.
QWidget* placeholderBlock(const QString& symbol, const QString& title, const QString& body,
                          QWidget* parent);

// A title field with the placeholder of `placeholderKey`; Return does nothing of its own.
QLineEdit* titleField(const QString& placeholderKey, const QString& text, QWidget* parent);

}  // namespace ondara::app
