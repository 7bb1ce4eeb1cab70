/*
 * Builds the list of recent conversions and runs its two-step removal. recentColumn() lays out the
 * header and scroll area and takes the entries in order; extendRecentRows() adds rows in batches
 * as the scroll bar's signals show the end is near, and recentRow() makes each one. Removal state
 * lives in the view, not in the widgets: pressRemove() and leaveRemove() change it and call
 * rebuild(), and recentRow() reads it to draw the control. The deletion runs as a coroutine that
 * may outlive the view.
 */
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <functional>

#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_swap/voice_swap_look.hpp"
#include "app/voice_swap/voice_swap_playback_buttons.hpp"
#include "app/voice_swap/voice_swap_workspace_view.hpp"
#include "core/viewmodel/voice_swap/voice_swap_workspace_model.hpp"

namespace ondara::app {
namespace {

// A recent conversion's panel, and the empty list's: a shell panel with a faint soft shadow.
AppShellPanel* recentPanel(QWidget* parent) {
  const bool light = currentSchemeIsLight();
  PanelStyle style{.cornerRadius = 18,
                   .fill = light ? withOpacity(Qt::white, 0.82) : withOpacity(currentInk(), 0.03),
                   .strokeOpacity = 0.08,
                   .shadowOpacity = light ? 0.025 : 0.14,
                   .shadowRadius = 10,
                   .shadowYOffset = 4};
  return new AppShellPanel(style, parent);
}

// Takes only the colours from the chip look; the font, corner radius and padding are set here, so
// a change to the look's sizes or insets does not reach these labels.
QLabel* swapChip(const QString& value, bool accentChip, QWidget* parent) {
  auto* label = plainTextLabel(value, parent, false);
  label->setFont(kitFont(label->font(), 10, QFont::Bold));
  const SymbolButtonLook look = swapChipLook({}, value, accentChip);
  // The screen is built again at each change of look, so the colours are fixed ones.
  setContinuousSurface(*label, 8, look.fill, Qt::transparent);
  label->setStyleSheet(QStringLiteral("QLabel { color: %1; padding: 5px 8px; }")
                           .arg(styleSheetColor(look.foreground)));
  return label;
}

// The remove control: leaving it while armed disarms.
class RemoveControl final : public SymbolButton {
 public:
  RemoveControl(SymbolButtonLook look, std::function<void()> action, std::function<void()> left,
                QWidget* parent)
      : SymbolButton(std::move(look), std::move(action), parent,
                     HoverEffectStyle{OndaraHoverShape::rounded(8), 0.035, 0.1, 1.0, 0.12}),
        left_(std::move(left)) {}

 protected:
  // The base handles the event first and left_() comes last, since it can rebuild the screen and
  // with it the row this control sits in.
  void leaveEvent(QEvent* event) override {
    SymbolButton::leaveEvent(event);
    // A control hidden by a rebuild under the pointer is told it was left: that is no leave.
    if (left_ && isVisible()) left_();
  }

 private:
  std::function<void()> left_;
};

}  // namespace

using core::VoiceSwapHistoryEntry;

// Makes the column without its rows: those come from extendRecentRows(), which the signals
// connected below call. Only the empty list's panel is built here.
QWidget* VoiceSwapWorkspaceView::recentColumn(QWidget* parent) {
  auto* host = new QWidget(parent);
  auto* column = new QVBoxLayout(host);
  column->setContentsMargins(0, 2, 0, 0);
  column->setSpacing(24);
  auto* header = new QHBoxLayout();
  header->setSpacing(0);
  auto* title = swapText(
      localizedString(QStringLiteral("voice_swap.section.recent_conversions")), 15, QFont::Bold,
      currentSchemeIsLight() ? withOpacity(Qt::black, 0.86) : withOpacity(currentInk(), 0.96), host,
      QStringLiteral("recentTitle"));
  title->setWordWrap(true);
  header->addWidget(title, 0, Qt::AlignTop);
  // A flexible space of at least 12: an expanding spacer alone could shrink to nothing.
  header->addSpacerItem(
      new QSpacerItem(12, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
  column->addLayout(header);
  auto* scroll = new QScrollArea(host);
  scroll->setObjectName(QStringLiteral("recentScroll"));
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget(scroll);
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(12);
  // These four members describe one build of the list and change together: recentBuilt_ is the
  // index in recentEntries_ of the next row to make, and the two pointers say which widgets
  // receive it. They are set before the signals are connected, so a handler finds them matching.
  recentEntries_ = recentVoiceSwapsInOrder(viewModel_.state().recentVoiceSwaps);
  recentBuilt_ = 0;
  recentScroll_ = scroll;
  recentList_ = list;
  if (recentEntries_.isEmpty()) {
    auto* empty = recentPanel(list);
    empty->setObjectName(QStringLiteral("recentEmpty"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(18, 34, 18, 34);
    emptyColumn->setSpacing(12);
    // The symbol on a 48-point circle of the accent's tint, ringed by the accent.
    auto* icon = new QLabel(empty);
    icon->setObjectName(QStringLiteral("recentEmptySymbol"));
    icon->setFixedSize(48, 48);
    // The circle spans 0.5 to 47.5, so its 1-wide ring ends exactly at the edges of the 48-point
    // label.
    paintSwapPicture(*icon, [](QPainter& painter) {
      const QPainterPath circle = circlePath(QRectF(0.5, 0.5, 47, 47));
      painter.fillPath(circle, withOpacity(currentAccentColor(), 0.12));
      painter.strokePath(circle, QPen(currentAccentColor(), 1));
      const int side = designPixelSize(24);
      // Centres the symbol: a side of 24 starts at (48 - 24) / 2 = 12.
      painter.drawPixmap(QPoint((48 - side) / 2, (48 - side) / 2),
                         symbolPixmap(QStringLiteral("waveform.badge.plus"), side,
                                      currentAccentColor(), QFont::DemiBold));
    });
    emptyColumn->addWidget(icon, 0, Qt::AlignHCenter);
    auto* message = swapText(localizedString(QStringLiteral("history.empty.voice_swap")), 13,
                             QFont::DemiBold, tones::secondaryText(currentColorScheme()), empty,
                             QStringLiteral("recentEmptyMessage"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    emptyColumn->addWidget(message);
    rows->addWidget(empty);
  }
  // The stretch keeps a short list at the top. It must remain the last item, because
  // extendRecentRows() inserts rows just before it.
  rows->addStretch(1);
  // The list needs its layout before it is handed over. setWidget() also switches on the widget's
  // background filling, so switching it off has to come afterwards.
  scroll->setWidget(list);
  // The scroll area fills the widget it is given; the column has no backing of its own.
  list->setAutoFillBackground(false);
  QScrollBar* bar = scroll->verticalScrollBar();
  // With `list` as context the connection ends when that list is destroyed. The pointer check
  // covers an older column that is still alive after a rebuild: its signals must not add rows to
  // the new list.
  connect(bar, &QScrollBar::valueChanged, list, [this, scroll] {
    if (recentScroll_ == scroll) extendRecentRows();
  });
  // New rows raise the maximum, which brings control back here, so batches follow one another
  // until more than a page lies below the view. The same path restores the scroll position after a
  // rebuild.
  connect(bar, &QScrollBar::rangeChanged, list, [this, scroll, bar](int, int maximum) {
    if (recentScroll_ != scroll) return;
    // The offset kept from before the rebuild, once the rows reach it again.
    if (recentOffset_) {
      // With a kept offset of 900 and a maximum of 500 the bar goes to 500, which is the end, so
      // more rows are built. Once the maximum is 1600 the bar goes to 900 and the offset is
      // dropped, leaving later scrolling to the user.
      bar->setValue(std::min(*recentOffset_, maximum));
      // Kept no longer once reached, or once every row is built (the list got shorter).
      if (maximum >= *recentOffset_ || recentBuilt_ >= recentEntries_.size()) recentOffset_.reset();
    }
    extendRecentRows();
  });
  column->addWidget(scroll, 1);
  return host;
}

// Builds rows up to a target count, never removing one. `atLeast` is a total, not a number to add,
// and lets a caller ask for rows whatever the scroll position.
void VoiceSwapWorkspaceView::extendRecentRows(qsizetype atLeast) {
  if (!recentScroll_ || !recentList_) return;
  auto* rows = qobject_cast<QVBoxLayout*>(recentList_->layout());
  const QScrollBar* bar = recentScroll_->verticalScrollBar();
  // Near the end means within one page of it: with a page of 600 and a maximum of 1600, from 1000
  // on. A list too short to scroll has a maximum of 0 and also counts.
  const bool nearEnd = bar->value() >= bar->maximum() - bar->pageStep();
  constexpr qsizetype kBatch = 8;
  // The condition is the whole "or": the first batch is built regardless of position. With 20
  // entries and 8 built, being near the end gives 16, then 24, which the next line cuts to 20.
  // Away from the end and with no `atLeast`, the target is 0 and the loop does not run.
  qsizetype end = std::max(atLeast, recentBuilt_ == 0 || nearEnd ? recentBuilt_ + kBatch : 0);
  end = std::min(end, recentEntries_.size());
  while (recentBuilt_ < end) {
    // The index count() - 1 is that of the closing stretch, so each row lands after the earlier
    // rows and before it.
    rows->insertWidget(rows->count() - 1, recentRow(recentEntries_[recentBuilt_], recentList_));
    ++recentBuilt_;
  }
}

// The button handlers capture `entry` by value, so they do not depend on recentEntries_ staying as
// it was when the row was made.
QWidget* VoiceSwapWorkspaceView::recentRow(const VoiceSwapHistoryEntry& entry, QWidget* parent) {
  auto* row = recentPanel(parent);
  // recentRowCount() finds rows by the prefix "recent:", so no other widget in the view may have a
  // name that starts with it; "recentPlay:" and "recentTime" do not.
  row->setObjectName(QStringLiteral("recent:") + entry.id);
  auto* column = new QVBoxLayout(row);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  auto* top = new QHBoxLayout();
  top->setSpacing(12);
  const QString key = voiceSwapHistoryPlaybackKey(entry);
  // Stays empty when there is no such service, which the button reads as not playing. A wrapper
  // around an empty test would itself be non-empty and throw when called.
  std::function<bool()> playing;
  if (services_.isPlayingAudioArtifact) {
    playing = [test = services_.isPlayingAudioArtifact, key] { return test(key); };
  }
  auto* play = new RecentVoiceSwapPlaybackButton(
      std::move(playing),
      [this, entry] {
        // The service is checked at the press, so the button is shown even without one and then
        // does nothing.
        if (services_.toggleVoiceSwapHistoryPlayback)
          services_.toggleVoiceSwapHistoryPlayback(entry);
      },
      row);
  play->setObjectName(QStringLiteral("recentPlay:") + entry.id);
  top->addWidget(play, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(7);
  auto* route = new QHBoxLayout();
  route->setSpacing(8);
  route->addWidget(swapChip(entry.sourceDisplayName, false, row));
  auto* arrow = new QLabel(row);
  arrow->setPixmap(symbolPixmap(QStringLiteral("arrow.right"), 10,
                                tones::secondaryText(currentColorScheme()), QFont::Bold));
  route->addWidget(arrow);
  route->addWidget(swapChip(entry.targetVoiceDisplayName, true, row));
  route->addStretch(1);
  texts->addLayout(route);
  auto* details = new QHBoxLayout();
  details->setSpacing(8);
  for (const QString& value : recentVoiceSwapChips(entry, conversionModels())) {
    details->addWidget(swapChip(value, false, row), 0, Qt::AlignTop);
  }
  // At least 8 between the chips and the time: Qt lays the row's 8 once across a spacer.
  details->addSpacerItem(new QSpacerItem(16, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  if (entry.createdAt) {
    // The time gives way before the chips do.
    // The tertiary tone: ink at a quarter, below the secondary one.
    auto* time = new ElidingLabel(formattedCompactDateTime(entry.createdAt), row);
    time->setObjectName(QStringLiteral("recentTime"));
    time->setFont(kitFont(time->font(), 11, QFont::Medium));
    setTextColor(*time, withOpacity(currentInk(), currentSchemeIsLight() ? 0.26 : 0.25));
    time->setMaximumLineCount(1);
    time->setMinimumWidth(24);
    // On the chips' first baseline: their text sits 5 below their top.
    QFont chipFont = time->font();
    chipFont = kitFont(chipFont, 10, QFont::Bold);
    // The chip's baseline lies at its 5 of top padding plus its font's ascent, the time's at its
    // own ascent. With ascents of 10 and 11 the time moves down by 5 + 10 - 11 = 4. A negative
    // result is held at 0.
    const int shift = 5 + QFontMetrics(chipFont).ascent() - QFontMetrics(time->font()).ascent();
    time->setContentsMargins(0, std::max(0, shift), 0, 0);
    details->addWidget(time, 0, Qt::AlignTop);
  }
  texts->addLayout(details);
  top->addLayout(texts, 1);
  column->addLayout(top);
  auto* actions = new QHBoxLayout();
  actions->setSpacing(8);
  // The row's action symbols are semibold.
  const auto actionLook = [](SymbolButtonLook look) {
    look.symbolWeight = QFont::DemiBold;
    return look;
  };
  auto* reuse = new SymbolButton(
      actionLook(swapChipLook(QStringLiteral("arrow.uturn.left"),
                              localizedString(QStringLiteral("history.action.reuse")), false)),
      [this, entry] {
        if (services_.selectVoiceSwapHistoryEntry) services_.selectVoiceSwapHistoryEntry(entry);
      },
      row, HoverEffectStyle{OndaraHoverShape::rounded(8), 0.035, 0.1, 1.0, 0.12});
  reuse->setObjectName(QStringLiteral("reuse:") + entry.id);
  reuse->setMinimumWidth(56);  // may be narrower than its text, which is then cut
  actions->addWidget(reuse);
  auto* exportButton = new SymbolButton(
      actionLook(swapChipLook(QStringLiteral("square.and.arrow.up"),
                              localizedString(QStringLiteral("voice_swap.action.export_audio")),
                              false)),
      [this, entry] {
        if (services_.exportVoiceSwapHistoryEntry) services_.exportVoiceSwapHistoryEntry(entry);
      },
      row, HoverEffectStyle{OndaraHoverShape::rounded(8), 0.035, 0.1, 1.0, 0.12});
  exportButton->setObjectName(QStringLiteral("export:") + entry.id);
  exportButton->setMinimumWidth(56);
  actions->addWidget(exportButton);
  actions->addStretch(1);
  // An empty pendingRemovalID_ equals no id, so no row is armed then. At most one row can be
  // armed, while several may be removing at once.
  const bool armed = pendingRemovalID_ == entry.id;
  const bool removing = removingIDs_.contains(entry.id);
  SymbolButtonLook removeLook;
  // Removing wins over armed: a row being deleted shows the plain remove look, disabled below, and
  // not the red confirmation.
  if (armed && !removing) {
    removeLook =
        swapChipLook({}, localizedString(QStringLiteral("speech.inspector.confirm")), false);
    const QColor red = currentSchemeIsLight() ? QColor(255, 59, 48) : QColor(255, 69, 58);
    removeLook.foreground = red;
    removeLook.fill = withOpacity(red, currentSchemeIsLight() ? 0.1 : 0.16);
    removeLook.horizontalInset = 12;
  } else {
    removeLook =
        actionLook(swapChipLook(QStringLiteral("xmark"),
                                localizedString(QStringLiteral("speech.inspector.remove")), false));
  }
  auto* remove = new RemoveControl(
      removeLook, [this, entry] { pressRemove(entry); }, [this, entry] { leaveRemove(entry); },
      row);
  remove->setObjectName(QStringLiteral("remove:") + entry.id);
  remove->setEnabled(!removing);
  remove->setMinimumWidth(56);
  actions->addWidget(remove);
  column->addLayout(actions);
  return row;
}

// The first press arms the row and the second starts the deletion. Arming another row replaces the
// stored id and so disarms the first. A press on a row already being deleted is ignored, so one
// deletion is not started twice.
void VoiceSwapWorkspaceView::pressRemove(const VoiceSwapHistoryEntry& entry) {
  if (removingIDs_.contains(entry.id)) return;
  if (pendingRemovalID_ != entry.id) {
    pendingRemovalID_ = entry.id;
    return rebuild();
  }
  // Disarming first means that leaving the control from now on finds nothing to undo. The rebuild
  // then shows the row disabled before the deletion is started.
  pendingRemovalID_.reset();
  removingIDs_.insert(entry.id);
  rebuild();
  if (!services_.deleteVoiceSwapHistoryEntries) return;
  QPointer<VoiceSwapWorkspaceView> self(this);
  // The lambda has no captures on purpose: it is a temporary, and its captures would be gone when
  // the coroutine resumes. Parameters are copied into the coroutine's frame, so the services and
  // the id last through the wait even if the view does not.
  [](QPointer<VoiceSwapWorkspaceView> view, VoiceSwapWorkspaceServices services,
     QString id) -> QCoro::Task<void> {
    const QList<QString> ids{id};
    const bool deleted = co_await services.deleteVoiceSwapHistoryEntries(ids);
    // The workspace is pruned even when the screen is gone meanwhile.
    if (deleted && services.pruneVoiceSwapWorkspaceAfterHistoryDeletion) {
      services.pruneVoiceSwapWorkspaceAfterHistoryDeletion(ids);
    }
    // The QPointer turns null when the view is destroyed during the wait; from here on the view's
    // members are needed.
    if (!view) co_return;
    // The id leaves the set on success and failure alike, so a row whose deletion failed can be
    // pressed again.
    view->removingIDs_.remove(id);
    if (!deleted) view->pendingRemovalID_.reset();
    // An inactive view gets its state updated but is not rebuilt here.
    if (view->isActive()) view->rebuild();
  }(self, services_, entry.id);
}

// Acts only for the armed row, so moving the pointer across other rows' controls causes no
// rebuild.
void VoiceSwapWorkspaceView::leaveRemove(const VoiceSwapHistoryEntry& entry) {
  if (pendingRemovalID_ != entry.id) return;
  pendingRemovalID_.reset();
  rebuild();
}

// Counts the rows built so far, not the entries: with 20 entries and one batch made it returns 8.
// The empty list's panel is named "recentEmpty", without the colon, and is not counted.
int VoiceSwapWorkspaceView::recentRowCount() const {
  if (!content_) return 0;
  int count = 0;
  for (QWidget* widget : content_->findChildren<QWidget*>()) {
    if (widget->objectName().startsWith(QLatin1String("recent:"))) ++count;
  }
  return count;
}

}  // namespace ondara::app
