#pragma once
// Two wrapping layouts: children left to right at their ideal sizes, a new line when the next one
// would run past the width. `WrapLayout` claims the whole width it is given, `SpeechWrapLayout`
// only the width its lines use; both arrange alike.

#include <QLayout>
#include <QList>
#include <optional>

#include "app/ui_kit/flow_arrangement.hpp"

namespace ondara::app {

class FlowLayout : public QLayout {
 public:
  ~FlowLayout() override;

  // The size measured for an offered width (none: unbounded).
  QSizeF measure(std::optional<double> offeredWidth) const;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  Qt::Orientations expandingDirections() const override { return {}; }
  void setGeometry(const QRect& rect) override;

 protected:
  FlowLayout(double spacing, FlowReportedWidth reported, QWidget* parent)
      : FlowLayout(spacing, spacing, reported, parent) {}
  // `lineSpacing` is the gap between lines, `spacing` the gap after each child on a line.
  FlowLayout(double spacing, double lineSpacing, FlowReportedWidth reported, QWidget* parent);

 private:
  FlowArrangement arrange(std::optional<double> width) const;

  double spacing_;
  double lineSpacing_;
  FlowReportedWidth reported_;
  QList<QLayoutItem*> items_;
};

class WrapLayout final : public FlowLayout {
 public:
  explicit WrapLayout(double spacing, QWidget* parent = nullptr)
      : FlowLayout(spacing, FlowReportedWidth::Offered, parent) {}
};

class SpeechWrapLayout final : public FlowLayout {
 public:
  explicit SpeechWrapLayout(double spacing, QWidget* parent = nullptr)
      : FlowLayout(spacing, FlowReportedWidth::Content, parent) {}
};

}  // namespace ondara::app
