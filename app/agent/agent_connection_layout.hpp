#pragma once
// A row of exactly two widgets: the leading one (texts) beside the trailing one (actions) when
// the width allows the leading one its minimum, else stacked at full width. Ideal sizes are
// measured once and kept until invalidate().

#include <QLayout>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <optional>

namespace ondara::app {

struct AgentConnectionFrames {
  QList<QRectF> frames;  // empty unless there are exactly two views
  QSizeF size;
};

// The frames for an optional width; `heightForWidth(index, width)` measures a view's height.
AgentConnectionFrames connectionFrames(std::optional<double> width, const QList<QSizeF>& idealSizes,
                                       double spacing, std::optional<double> minimumLeadingWidth,
                                       const std::function<double(int, double)>& heightForWidth);

class AgentConnectionLayout : public QLayout {
 public:
  explicit AgentConnectionLayout(double spacing = 12,
                                 std::optional<double> minimumLeadingWidth = 240,
                                 QWidget* parent = nullptr);
  ~AgentConnectionLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  void invalidate() override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

  // How many times the ideal sizes were measured (tests).
  int idealMeasurements() const { return measurements_; }

 private:
  const QList<QSizeF>& idealSizes() const;
  AgentConnectionFrames frames(std::optional<double> width) const;

  QList<QLayoutItem*> items_;
  double spacing_;
  std::optional<double> minimumLeadingWidth_;
  mutable std::optional<QList<QSizeF>> cache_;
  mutable int measurements_ = 0;
};

}  // namespace ondara::app
