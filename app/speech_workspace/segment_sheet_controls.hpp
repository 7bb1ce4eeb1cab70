#pragma once
// The shared controls of the segments sheet and the regeneration sheet: a caption-and-value
// field (at most 2 lines, cut in the middle), a caption-and-text box (at most 5 lines), a
// selection menu whose items check the bound value and whose label is the caller's text, the
// titled text editor, the secondary and primary action buttons and a whole-number stepper.

#include <QLabel>
#include <QList>
#include <QString>
#include <functional>
#include <utility>

#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/surfaces.hpp"

class QMenu;
class QPlainTextEdit;
class QVariantAnimation;

namespace ondara::app {

// `text` shortened to at most `maxLines` lines of `width` in `font`: the end cut away after
// "…", or for Qt::ElideMiddle its beginning and end kept around "…". Line breaks count.
QString lineLimitedText(const QString& text, const QFont& font, int width, int maxLines,
                        Qt::TextElideMode mode);

// A selectable label that shows at most `maxLines` lines of its whole text, shortened at the
// present width; the whole text is its tooltip while it is cut.
class LineLimitedLabel final : public QLabel {
  Q_OBJECT

 public:
  LineLimitedLabel(const QString& text, int maxLines, Qt::TextElideMode mode, QWidget* parent);

  QString wholeText() const { return whole_; }
  void setWholeText(const QString& text);
  // Whether the shown text is shorter than the whole one.
  bool isCut() const { return text() != whole_; }
  int maximumLineCount() const { return maxLines_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void shorten();

  QString whole_;
  int maxLines_;
  Qt::TextElideMode mode_;
};

// The caption (10 points, bold, upper-cased) above the value (12 points, at most 2 lines, cut in
// the middle). The value label is named "segmentDetailValue".
QWidget* segmentDetailField(const QString& titleKey, const QString& value, QWidget* parent);
// The caption above the text (12 points, at most 5 lines) on a faint rounded fill. The text label
// is named "segmentDetailText".
QWidget* segmentDetailTextBox(const QString& titleKey, const QString& text, QWidget* parent);

// A selection menu: (value, label) options, a check on the item whose value is the current one,
// and the label the caller gives on a faint rounded fill with the up-down chevron.
class SegmentSheetMenu final : public HoverTrackingButton {
  Q_OBJECT

 public:
  using Option = std::pair<QString, QString>;
  SegmentSheetMenu(QList<Option> options, const QString& selection, const QString& label,
                   std::function<void(const QString&)> onSelect, QWidget* parent);

  QString label() const { return label_; }
  // The label as drawn at the present width.
  QString shownLabel() const;
  QMenu* menu() const { return menu_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  // Presses count inside the rounded fill only.
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect labelRect() const;

  QString label_;
  QMenu* menu_;
};

// The caption (12 points, bold, secondary) 6 above `editor`, which gets the 12-point font and sits
// padded 8 on a faint rounded fill at least `minHeight` tall. The caption is named
// "segmentEditorCaption", the fill "segmentEditorSurface".
QWidget* segmentSheetTextEditor(const QString& titleKey, QPlainTextEdit* editor, int minHeight,
                                QWidget* parent);

// The action button of the two sheets: a symbol and the looked-up title. Secondary: 11 and 12
// points, semibold, on a faint fill; primary: 12 and 13 points, bold, white on the theme's accent,
// or, muted, in the secondary colours on a faint fill.
class SegmentSheetButton final : public HoverTrackingButton {
  Q_OBJECT

 public:
  enum class Style { secondary, primary, mutedPrimary };
  SegmentSheetButton(Style style, const QString& titleKey, const QString& systemImage,
                     QWidget* parent);

  Style style() const { return style_; }
  QString systemImage() const { return systemImage_; }
  void setLabel(const QString& titleKey, const QString& systemImage);
  QColor fill() const;
  QColor textColor() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // Presses count inside the rounded fill only.
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Metrics {
    int spacing;
    double symbolSize;
    QMargins padding;
    double radius;
  };
  Metrics metrics() const;

  Style style_;
  QString systemImage_;
};

// The header of a disclosure: the chevron (right while closed, down while open), the bold title
// and, at the trailing end, a count in the secondary colour, padded 12 by 10 on a faint fill.
class SegmentDisclosureHeader final : public HoverTrackingButton {
  Q_OBJECT

 public:
  SegmentDisclosureHeader(const QString& titleKey, const QString& count, QWidget* parent);
  void setExpanded(bool expanded);
  bool isExpanded() const { return expanded_; }
  QString count() const { return count_; }
  QSize sizeHint() const override;

 protected:
  // Presses count inside the rounded fill only.
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString count_;
  bool expanded_ = false;
};

// The room of a disclosure's panel below its header: `gap` above the panel, then the panel at
// its own height, clipped to the room's share of that. Opening and closing ease the share on the
// kit's in-and-out curve while the panel fades, so its height and whatever lies below move with
// it; closed, the room is hidden. The room holds the panel and places it itself.
class SegmentDisclosureRoom final : public QWidget {
  Q_OBJECT

 public:
  SegmentDisclosureRoom(QWidget* panel, int gap, bool open, QWidget* parent);
  // Opens or closes over `milliseconds` (at once for 0); the panel shows or hides at once.
  void setOpen(bool open, int milliseconds);
  bool isOpen() const { return open_; }
  // The share of the panel's height the room gives: 0 closed, 1 open.
  double openness() const { return openness_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The gap and the panel's height at `width`.
  int fullHeight(int width) const;
  void setOpenness(double openness);
  void placePanel();

  QWidget* panel_;
  int gap_;
  bool open_;
  double openness_;
  QVariantAnimation* animation_;
};

// A stepper: an up and a down arrow, one above the other, that step a whole number by 1 within
// its range (the Up and Down keys too). It shows no number; its caller labels it.
class SegmentSheetStepper final : public HoverTrackingButton {
  Q_OBJECT

 public:
  SegmentSheetStepper(int minimum, int maximum, int value, std::function<void(int)> changed,
                      QWidget* parent);

  int value() const { return value_; }
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  // Steps by `delta` within the range and reports a changed value.
  void stepBy(int delta);

  QSize sizeHint() const override { return {18, 24}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int minimum_;
  int maximum_;
  int value_;
  std::function<void(int)> changed_;
};

// A sheet button named `name`.
SegmentSheetButton* sheetButton(SegmentSheetButton::Style style, const char* key,
                                const char* symbol, const QString& name, QWidget* parent);

// A panel of corner radius 8 without an outline, filled with the adaptive foreground at `ink`
// of the look shown.
PanelStyle faintFillStyle(double ink);

}  // namespace ondara::app
