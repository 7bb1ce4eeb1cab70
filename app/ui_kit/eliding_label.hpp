#pragma once
// The kit's label for texts that may not fit: a text wider than the label ends in an ellipsis,
// and hovering it then shows the whole text as a tooltip. One line by default; with a line limit
// the text wraps and the last line that fits ends in the ellipsis. text() keeps the whole text;
// the cut follows every change of width, font and text.

#include <QLabel>

namespace ondara::app {

class ElidingLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidingLabel(const QString& text = {}, QWidget* parent = nullptr);
  explicit ElidingLabel(QWidget* parent) : ElidingLabel(QString(), parent) {}

  // Where the ellipsis goes (the end by default; the middle suits file names and ids).
  void setElideMode(Qt::TextElideMode mode);
  Qt::TextElideMode elideMode() const { return mode_; }
  // A one-line text that does not fit first shrinks, down to `scale` of its font size, and only
  // then is cut (1, the default: it never shrinks).
  void setMinimumScale(double scale);
  // The font the text is drawn in at the present width.
  QFont shownFont() const;
  // Wraps the text over at most `lines` lines (1: one line, no wrapping).
  void setMaximumLineCount(int lines);
  int maximumLineCount() const { return lines_; }

  // The text as drawn at the present width, and whether that cuts it short.
  QString shownText() const;
  bool isElided() const;
  // The tooltip a pointer over the label gets: the label's own tooltip if it has one, else the
  // whole text while it is cut short, else none.
  QString effectiveToolTip() const;

  // At least the ellipsis; a layout may narrow the label down to it.
  QSize minimumSizeHint() const override;
  // A wrapping label asks for the height of the lines it shows.
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QRect textArea() const;

  Qt::TextElideMode mode_ = Qt::ElideRight;
  int lines_ = 1;
  double minimumScale_ = 1;
};

// `text` cut after `maxLines` lines of `width` in `font`, the last kept line ending in "…".
QString textLimitedToLines(const QString& text, const QFont& font, int width, int maxLines);

// Answers a tooltip request on a widget without a tooltip of its own that may cut `whole`
// short: the whole text while `elided`, else none. False for any other event, which the widget
// then handles as usual.
bool answerElidedToolTip(QWidget& widget, QEvent* event, bool elided, const QString& whole);

// A one-line `text` in the kit font at `points` and `weight`, in `color`, that elides.
ElidingLabel* kitElidingLabel(const QString& text, double points, QFont::Weight weight,
                              const QColor& color, QWidget* parent);

}  // namespace ondara::app
