#pragma once
// The timeline card: the header (title, tip, draft-restored badge, unit-timing pill, segments/
// units switch), the timing filter of the unit view, the column headers, the unit-view note and
// the virtualised list of rows (or skeleton rows without rows). It draws what the timeline
// model derives and forwards the rows' actions to it.

#include <QAbstractButton>
#include <QCheckBox>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <optional>

#include "app/transcribe/logic/timeline_model.hpp"
#include "app/transcribe/timeline_list_view.hpp"
#include "app/ui_kit/pill_buttons.hpp"

namespace ondara::app {

class PaintedButton;

// One placeholder row: bars where the number, range, text and action go.
class TimelineSkeletonRow final : public QWidget {
  Q_OBJECT

 public:
  explicit TimelineSkeletonRow(QWidget* parent = nullptr);
  // Drawn as a placeholder while a transcription runs.
  void setRedacted(bool redacted);
  bool isRedacted() const { return redacted_; }
  // 0 … 1 on the way from the plain to the redacted look.
  double redactedFraction() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool redacted_ = false;
  QVariantAnimation* redaction_;
};

// The tip's popover: a rounded card hanging from an arrow on its top edge, whose tip rests on
// the anchor.
class TimelineTipPopover final : public QFrame {
  Q_OBJECT

 public:
  static constexpr int arrowHeight = 7;
  static constexpr int arrowWidth = 16;
  static constexpr int cornerRadius = 10;
  explicit TimelineTipPopover(QWidget* parent);
  // Shows it centred below `globalAnchor` (kept on the screen), its arrow's tip on the anchor.
  void showBelow(const QPoint& globalAnchor);
  // The arrow's tip, from the popover's left edge.
  int arrowX() const { return arrowX_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int arrowX_ = 0;
};

class TimelineCard final : public QFrame {
  Q_OBJECT

 public:
  TimelineCard(TimelineModel& model, TranscribeWorkspaceDraftStore& store,
               QWidget* parent = nullptr);

  // What the header shows beside the model's values: the screen's restored-draft state and its
  // smoothed unit-timing percent.
  struct HeaderValues {
    bool showsDraftRestoredBadge = false;
    std::optional<int> timingUnitsPercent;
    bool operator==(const HeaderValues&) const = default;
  };
  void setHeaderValues(const HeaderValues& values);

  // Rebuilds the items and row values from the model, then performs a pending mode-switch or
  // highlight scroll.
  void refresh();
  TimelineListView& list() const { return *list_; }
  QAbstractButton& segmentModeButton() const { return *segmentsButton_; }
  QAbstractButton& unitModeButton() const { return *unitsButton_; }
  QToolButton& tipButton() const { return *tipButton_; }
  // The tip shown while the pointer is over the tip button.
  TimelineTipPopover& tipPopover() const { return *tipPopover_; }
  QLabel& draftRestoredBadge() const { return *restoredBadge_; }
  QFrame& unitTimingPill() const { return *unitTimingPill_; }
  QLabel& unitTimingPercent() const { return *unitTimingPercent_; }
  QWidget& modeSwitchPill() const { return *modePill_; }
  QWidget& timingFilterRow() const { return *filterRow_; }
  QCheckBox& estimatedOnlyToggle() const { return *estimatedOnly_; }
  QLabel& modelTimingCount() const { return *modelCount_; }
  QLabel& estimatedTimingCount() const { return *estimatedCount_; }
  QLabel& unknownTimingCount() const { return *unknownCount_; }
  QFrame& unitViewNote() const { return *unitViewNote_; }
  // The skeleton rows shown without rows; drawn as placeholders while transcribing.
  QWidget& placeholder() const { return *placeholder_; }
  bool isPlaceholderRedacted() const;
  // The first text baselines of the title and of the mode switch, from the header's top.
  int titleBaseline() const;
  int modeSwitchBaseline() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 Q_SIGNALS:
  // A row asked for its clip modification sheet.
  void clipModificationRequested(qint64 segmentID);
  // A row with a regenerate or re-record draft asked to preview it (the draft as at the click).
  void clipModificationPreviewRequested(const core::TranscriptSegment& segment,
                                        const TranscriptClipModificationDraft& draft);
  // The pointer entered or left the tip button.
  void tipHoveringChanged(bool hovering);

 private:
  QWidget* makeRow(qsizetype index, QWidget* parent);
  void updateRow(QWidget* widget, qsizetype index);
  void scheduleRefresh();
  void refreshSections();
  void alignHeaderBaselines();
  void setTipHovering(bool hovering);
  // The height the row needs at the list's width.
  int rowHeight(const TimelineDisplayItem& item) const;

  TimelineModel& model_;
  TranscribeWorkspaceDraftStore& store_;
  QList<TimelineDisplayItem> items_;
  // The segment or unit id of each row's scroll id.
  QHash<QString, qint64> rowIDsByScrollID_;
  QString listMode_;
  // The artifact of the transcript last drawn; a new one turns the estimated-timing filter off.
  std::optional<std::optional<QString>> shownArtifactID_;
  HeaderValues header_;
  // The highlighted rows last drawn; the highlight scroll runs when they change.
  std::set<qint64> shownHighlight_;
  bool refreshScheduled_ = false;
  // The list width the row heights were measured at.
  int rowsWidth_ = -1;
  QToolButton* tipButton_;
  QWidget* titleGroup_;
  QLabel* title_;
  QVBoxLayout* titleColumn_;
  QVBoxLayout* modeColumn_;
  TimelineTipPopover* tipPopover_;
  QLabel* tipTitle_;
  QLabel* restoredBadge_;
  QFrame* unitTimingPill_;
  QLabel* unitTimingPercent_;
  PaintedButton* unitTimingSpinner_;
  QLabel* unitTimingPreparing_;
  QList<QLabel*> tipLines_;
  QLabel* unitViewNoteIcon_;
  QLabel* unitViewNoteText_;
  QFrame* modePillShell_;
  QWidget* modePill_;
  QAbstractButton* segmentsButton_;
  QAbstractButton* unitsButton_;
  QWidget* filterRow_;
  QLabel* modelCount_;
  QLabel* estimatedCount_;
  QLabel* unknownCount_;
  QCheckBox* estimatedOnly_;
  QFrame* columnHeaderBar_;
  QList<QLabel*> columnTitles_;
  QLabel* textColumnTitle_;
  QFrame* unitViewNote_;
  QStackedWidget* body_;
  QWidget* placeholder_;
  TimelineListView* list_ = nullptr;
};

}  // namespace ondara::app
