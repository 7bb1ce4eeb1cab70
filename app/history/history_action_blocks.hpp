#pragma once
// The action buttons of history entries and the groups that lay out the standard four actions
// (reuse, audit, artifact, export) in their fixed order: the compact chip of a list row, the
// full-width tile of a grid card's tray, and the trailing column of a list row (the date above
// the row's actions). A block only lays out what it is given: the caller hands in the closures
// and whether reuse is offered.

#include <QIcon>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace ondara::app {

// The closures of the standard actions; an empty `audit` or `artifact` hides its button, and
// `reuse` is never called while `showReuse` is false.
struct HistoryActionHandlers {
  bool showReuse = true;
  std::function<void()> reuse;
  std::function<void()> audit;
  std::function<void()> artifact;
  std::function<void()> exportAction;
};

// The symbol `systemImage` then `title`, shown unchanged: a bordered chip, 12 semibold.
class HistoryRowActionButtonLabel final : public QWidget {
  Q_OBJECT

 public:
  HistoryRowActionButtonLabel(const QString& title, const QString& systemImage,
                              QWidget* parent = nullptr);
  QString title() const { return title_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  QIcon icon_;
};

// The same as a borderless tile, 11 semibold, that takes the width offered and centres its
// content.
class HistoryOverlayActionButtonLabel final : public QWidget {
  Q_OBJECT

 public:
  HistoryOverlayActionButtonLabel(const QString& title, const QString& systemImage,
                                  QWidget* parent = nullptr);
  QString title() const { return title_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  QIcon icon_;
};

// A plain button whose whole look is its row label, showing the text of the key `title` (also
// its own text); it runs `action` once per click and takes presses inside the label's rounded
// shape only.
class HistoryRowActionButton final : public QPushButton {
  Q_OBJECT

 public:
  HistoryRowActionButton(const QString& title, const QString& systemImage,
                         std::function<void()> action, QWidget* parent = nullptr);
  HistoryRowActionButtonLabel* label() const { return label_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  HistoryRowActionButtonLabel* label_;
};

// As the row button with the overlay label, stretched across the width offered: two in one line
// share it equally.
class HistoryOverlayActionButton final : public QPushButton {
  Q_OBJECT

 public:
  HistoryOverlayActionButton(const QString& title, const QString& systemImage,
                             std::function<void()> action, QWidget* parent = nullptr);
  HistoryOverlayActionButtonLabel* label() const { return label_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  HistoryOverlayActionButtonLabel* label_;
};

// Two lines of overlay buttons, 6 apart: reuse and audit, then artifact and export. An empty
// first line shows nothing; a lone button takes its whole line.
class HistoryCardActions final : public QWidget {
  Q_OBJECT

 public:
  explicit HistoryCardActions(const HistoryActionHandlers& actions, QWidget* parent = nullptr);
};

// The trailing column of a list row, 12 apart: the entry's date, then its row buttons.
class HistoryTimestampAndActions final : public QWidget {
  Q_OBJECT

 public:
  HistoryTimestampAndActions(const std::optional<QString>& date,
                             const HistoryActionHandlers& actions, QWidget* parent = nullptr);
};

// The date of an entry: `date` as a medium date and a short time, 11 medium in the secondary
// style, trailing. `widthLimited`: it wraps at 180 wide, as in a list row's trailing column.
QLabel* historyDateText(const std::optional<QString>& date, bool widthLimited, QWidget* parent);

}  // namespace ondara::app
