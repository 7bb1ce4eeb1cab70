#pragma once
// A layout that places its items left to right at their size hints and wraps them onto further
// lines (the tag chips of the composer). Measuring and placing both use arrangeFlow.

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

}  // namespace ondara::app
