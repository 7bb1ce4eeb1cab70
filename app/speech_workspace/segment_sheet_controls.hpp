#pragma once
// The shared controls of the segments sheet and the regeneration sheet: a caption-and-value
// field (at most 2 lines, cut in the middle), a caption-and-text box (at most 5 lines) and a
// selection menu whose items check the bound value and whose label is the caller's text.

#include <QLabel>
#include <QList>
#include <QString>
#include <functional>
#include <utility>

#include "app/ui_kit/hover.hpp"

class QMenu;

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
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect labelRect() const;

  QString label_;
  QMenu* menu_;
};

}  // namespace ondara::app
