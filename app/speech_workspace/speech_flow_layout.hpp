#pragma once
// A layout that places its items left to right at their size hints and wraps them onto further
// lines (the tag chips of the composer). Measuring and placing both use arrangeFlow. Beside it
// an adaptive grid: as many equal columns as fit at a least width, filled row by row.

#include <QLayout>
#include <QList>

namespace ondara::app {

class SpeechFlowLayout final : public QLayout {
 public:
  SpeechFlowLayout(double spacing, double lineSpacing, QWidget* parent = nullptr);
  ~SpeechFlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  QList<QSizeF> itemSizes() const;

  double spacing_;
  double lineSpacing_;
  QList<QLayoutItem*> items_;
};

// Columns of at least `minimumColumnWidth` (no maximum), as many as the width holds and at least
// one, sharing the width equally; items fill them row by row, top-aligned, each row as high as
// its highest item at the column width. Hidden items take no cell.
class AdaptiveGridLayout final : public QLayout {
 public:
  AdaptiveGridLayout(int minimumColumnWidth, int columnSpacing, int rowSpacing,
                     QWidget* parent = nullptr);
  ~AdaptiveGridLayout() override;

  // The number of columns for a width.
  int columnCount(int width) const;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Lays the shown items out in `rect` (only measures when `place` is false); the height used.
  int arrange(const QRect& rect, bool place) const;

  int minimumColumnWidth_;
  int columnSpacing_;
  int rowSpacing_;
  QList<QLayoutItem*> items_;
};

}  // namespace ondara::app
