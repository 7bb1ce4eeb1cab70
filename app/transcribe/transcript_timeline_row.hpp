#pragma once
// The rows of the timeline: a segment (or unit) row drawing its number, time range, text runs
// (removed runs struck through) and its buttons, and a silence row. Both keep their value and
// redraw only when a new value differs.

#include <QTextDocument>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "app/transcribe/logic/timeline_model.hpp"

namespace ondara::app {

// Column geometry shared by the rows and the column headers (points).
struct TimelineColumns {
  static constexpr int index = 40;
  static constexpr int range = 100;
  static constexpr int actions = 40;
  static constexpr int spacing = 8;
};

// "1.20 – 3.45" of a row's times.
QString timelineRangeText(double start, double end);

class TranscriptTimelineRow final : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> onPlay;
    std::function<void()> onToggleRemoved;
    std::function<void()> onModify;
    std::function<void()> onClear;
    std::function<void()> onPreviewModification;
    std::function<void()> onSelect;
    // The token under a text position of the row's text, if any.
    std::function<std::optional<QString>(qsizetype position)> tokenAt;
    std::function<void(const QString& tokenID)> onToggleToken;
  };

  TranscriptTimelineRow(int number, QWidget* parent = nullptr);

  // False when the value equals the shown one (nothing redrawn).
  bool setValue(const TimelineRowValue& value, int number);
  const TimelineRowValue& value() const { return value_; }
  void setActions(Actions actions) { actions_ = std::move(actions); }
  // The height the row needs at `width`.
  static int heightFor(const TimelineRowValue& value, int width, const QFont& font);
  // The document of the text column (plain text with struck removed runs).
  const QTextDocument& textDocument() const { return document_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuildDocument();
  QRect textRect() const;

  TimelineRowValue value_;
  int number_ = 0;
  Actions actions_;
  QTextDocument document_;
  QToolButton* toggleButton_;
  QToolButton* modifyButton_;
  QToolButton* clearButton_;
  QToolButton* previewButton_;
};

class TranscriptTimelineSilenceRow final : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> onSelect;
    std::function<void()> onPlayOriginal;
    std::function<void()> onPreviewCut;
    std::function<void()> onToggleMarked;
  };

  explicit TranscriptTimelineSilenceRow(QWidget* parent = nullptr);
  bool setValue(const TimelineSilenceRowValue& value);
  const TimelineSilenceRowValue& value() const { return value_; }
  void setActions(Actions actions) { actions_ = std::move(actions); }
  static constexpr int rowHeight = 36;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  TimelineSilenceRowValue value_;
  Actions actions_;
  QToolButton* toggleButton_;
  QToolButton* previewButton_;
};

}  // namespace ondara::app
