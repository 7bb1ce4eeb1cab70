#pragma once
// The rows of the timeline. A segment (or unit) row shows its number, time range with a timing
// badge, its text (timed tokens as one painted flow that selects by click or rubber band, else
// plain text with removed runs struck through) and its actions; a silence row shows the
// silence's range, chips, reason and actions. Both keep their inputs value and redraw only
// when a new value differs.

#include <QAbstractButton>
#include <QLabel>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <map>

#include "app/transcribe/logic/timeline_model.hpp"
#include "app/transcribe/logic/transcript_timeline_token_builder.hpp"

class QHelpEvent;
class QPlainTextEdit;
class QVariantAnimation;

namespace ondara::app {

class InlineCapsuleActionButton;

// Column geometry shared by the rows and the column headers (points).
struct TimelineColumns {
  static constexpr int index = 40;
  static constexpr int range = 100;
  static constexpr int actions = 40;
  static constexpr int spacing = 8;
};

// "0:01.2 - 0:03.5" of a row's times.
QString timelineRangeText(double start, double end);
// The badge key of a timing origin ("transcribe.timing.estimated", ...); empty for none.
QString timelineTimingBadgeKey(const std::optional<QString>& timingOrigin,
                               bool showsMutationActions);
QString timelineTimingHelpKey(const std::optional<QString>& timingOrigin);

// Shared by a row and its token flow: the text font (12 medium), the least drag distance, the
// token sizes the wrap layout places, and a help answer (an empty text hides the help shown).
QFont timelineTokenFont(const QFont& base);
inline constexpr double kTimelineDragMinimum = 3;
QList<QSizeF> timelineTokenSizes(const QList<TranscriptTimelineToken>& tokens, const QFont& font);
void showTimelineHelp(QWidget& widget, const QHelpEvent& help, const QString& text);

// The tokens of a row as one painted flow with its own hit-testing.
class TranscriptTokenFlow final : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> onSelect;
    std::function<void(const QString&)> onToggleToken;
    std::function<void(const std::set<QString>& select, const std::set<QString>& deselect)>
        onApplyTokenSelection;
  };

  explicit TranscriptTokenFlow(QWidget* parent = nullptr);
  void setTokens(const QList<TranscriptTimelineToken>& tokens,
                 const std::set<qint64>& selectedUnitIDs,
                 const std::set<QString>& selectedTextTokenIDs, bool isRemoved,
                 bool areMutationsDisabled);
  void setActions(Actions actions) { actions_ = std::move(actions); }
  void setRowHovered(bool hovered);

  // The selection as token ids ("unit:N" for selected units).
  std::set<QString> currentSelection() const;
  bool isTokenSelected(const TranscriptTimelineToken& token) const;
  // Each token's rectangle, by id, in the flow's coordinates.
  const std::map<QString, QRectF>& tokenFrames() const { return frames_; }
  // The help shown at `point`: a timed unit's own timing, nothing elsewhere.
  QString helpText(QPointF point) const;
  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override { return true; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QList<QSizeF> tokenSizes() const;
  void relayout();
  std::optional<QString> tokenAt(QPointF point) const;

  QList<TranscriptTimelineToken> tokens_;
  std::set<qint64> selectedUnitIDs_;
  std::set<QString> selectedTextTokenIDs_;
  bool isRemoved_ = false;
  bool areMutationsDisabled_ = false;
  bool rowHovered_ = false;
  Actions actions_;
  std::map<QString, QRectF> frames_;
  QList<QRectF> rects_;
  std::optional<QPointF> pressPoint_;
  bool dragging_ = false;
  TranscriptTokenDragSelection drag_;
};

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
    std::function<void()> onFocus;
    std::function<void(const QString& tokenID)> onToggleToken;
    std::function<void(const std::set<QString>& select, const std::set<QString>& deselect)>
        onApplyTokenSelection;
    // The editor's text while the row is edited: read, and written at every change.
    std::function<QString()> readText;
    std::function<void(const QString&)> writeText;
  };

  TranscriptTimelineRow(int number, QWidget* parent = nullptr);

  // False when the value equals the shown one (nothing redrawn).
  bool setValue(const TimelineRowValue& value, int number);
  const TimelineRowValue& value() const { return value_; }
  void setActions(Actions actions);
  // The height the row needs at `width`.
  static int heightFor(const TimelineRowValue& value, int width, const QFont& font);
  // The document of the plain text column (removed runs struck through).
  const QTextDocument& textDocument() const { return document_; }
  // Where the text column stands in the row: the plain text document is drawn at its top left.
  QRect textRect() const;
  // The part of the plain text the user selected by dragging over it; Ctrl+C copies it.
  QString selectedText() const;
  TranscriptTokenFlow* tokenFlow() const { return flow_; }
  // The buttons the row's menu offers now, by object name.
  QStringList visibleActionNames() const;
  // The trigger of the actions menu; a click pins the menu open or closes it.
  QAbstractButton* menuTrigger() const { return trigger_; }
  QWidget* actionsMenu() const { return menu_; }
  // While the row is edited: the text field in the text column and the done button in place of
  // the menu trigger.
  QPlainTextEdit* editor() const { return editor_; }
  QAbstractButton* doneButton() const;
  // The menu shows while the trigger or the menu is hovered, or while pinned.
  bool isMenuActive() const { return triggerHovered_ || menuHovered_ || menuPinned_; }
  QString statusText() const;
  // The help shown at `point`: the segment's timing over the time column, nothing elsewhere.
  QString helpText(QPoint point) const;
  QString badgeText() const { return badge_; }
  int paintCount() const { return paintCount_; }
  // The frame's fill as painted now: a change of the removed or highlighted state eases in.
  QColor drawnFill() const;
  QColor drawnStroke() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void rebuildDocument();
  void showMenuItems();
  void showStatus();
  bool showsPlainText() const;
  // The document position nearest to `point` (row coordinates).
  int textPositionAt(QPoint point) const;
  // The selection as a cursor on the document, clamped to its text.
  QTextCursor selectionCursor() const;
  void clearTextSelection();
  void placeChildren();
  void followMenu();
  void showEditor();
  void styleEditor();
  static int editorHeight(const TimelineRowValue& value, int width, const QFont& font);
  static int textHeight(const TimelineRowValue& value, int width, const QFont& font);
  static int contentHeight(const TimelineRowValue& value, int width, const QFont& font);

  TimelineRowValue value_;
  int number_ = 0;
  Actions actions_;
  QTextDocument document_;
  TranscriptTokenFlow* flow_;
  QAbstractButton* trigger_;
  QWidget* menu_;
  InlineCapsuleActionButton* playButton_;
  InlineCapsuleActionButton* previewButton_;
  InlineCapsuleActionButton* modifyButton_;
  InlineCapsuleActionButton* clearButton_;
  InlineCapsuleActionButton* deleteButton_;
  InlineCapsuleActionButton* restoreButton_;
  QLabel* statusLabel_;
  QPlainTextEdit* editor_;
  InlineCapsuleActionButton* doneButton_;
  bool fillingEditor_ = false;
  // The plain text's selection: anchor and moving end as document positions (equal: none), and
  // the press it started from while the left button is down.
  int selectionAnchor_ = 0;
  int selectionEnd_ = 0;
  std::optional<QPoint> textPress_;
  bool textDragging_ = false;
  bool triggerHovered_ = false;
  bool menuHovered_ = false;
  bool menuPinned_ = false;
  QString badge_;
  bool hasValue_ = false;
  int paintCount_ = 0;
  struct FrameColors {
    QColor fill;
    QColor stroke;
  };
  FrameColors targetFrame() const;
  FrameColors drawnFrame() const;
  // Runs from 0 to 1 over 0.16 s (ease in and out) after the removed or highlighted state
  // changed.
  QVariantAnimation* frameTransition_;
  FrameColors transitionFrom_;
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
  // The height the row needs at `width`: the chips, 5, the reason (two lines at most), inside
  // insets of 10 (the time and actions columns the least).
  static int heightFor(const TimelineSilenceRowValue& value, int width, const QFont& font);
  // The reason line: the gap text between segments, else the localised reason.
  QString reasonText() const;
  // The reason as drawn at the present width: two lines at most, a cut one ending in "…".
  QString shownReasonText() const;
  QStringList chipTexts() const;
  // Per chip: its text colour and its background.
  QList<std::pair<QColor, QColor>> chipColors() const;
  QAbstractButton* toggleButton() const;
  QAbstractButton* menuTrigger() const { return trigger_; }
  QWidget* actionsMenu() const { return menu_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeButtons();
  void followMenu();

  TimelineSilenceRowValue value_;
  Actions actions_;
  bool hovered_ = false;
  bool triggerHovered_ = false;
  bool menuHovered_ = false;
  QAbstractButton* trigger_;
  QWidget* menu_;
  InlineCapsuleActionButton* playButton_;
  InlineCapsuleActionButton* previewButton_;
  InlineCapsuleActionButton* toggleButton_;
};

}  // namespace ondara::app
