#include "app/history/history_section_views.hpp"

#include <QAbstractScrollArea>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOption>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "app/history/history_action_blocks.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {

namespace {

// `top` drawn over `bottom`, as one colour (source-over of two translucent colours).
QColor drawnOver(const QColor& top, const QColor& bottom) {
  const double a = top.alphaF() + bottom.alphaF() * (1 - top.alphaF());
  if (a <= 0) return QColor(0, 0, 0, 0);
  const auto mix = [&](double t, double b) {
    return (t * top.alphaF() + b * bottom.alphaF() * (1 - top.alphaF())) / a;
  };
  return QColor::fromRgbF(static_cast<float>(mix(top.redF(), bottom.redF())),
                          static_cast<float>(mix(top.greenF(), bottom.greenF())),
                          static_cast<float>(mix(top.blueF(), bottom.blueF())),
                          static_cast<float>(a));
}

// The line closing the list: the platform divider with the ink at 0.06 over it.
QFrame* listEnd(QWidget* parent) {
  auto* rule = new QFrame(parent);
  rule->setObjectName(QStringLiteral("history.list.end"));
  rule->setFixedHeight(1);
  setLookStyleSheet(*rule, [] {
    return QStringLiteral("QFrame { background: %1; border: none; }")
        .arg(styleSheetColor(drawnOver(currentInk(0.06), tones::hairline(currentColorScheme()))));
  });
  return rule;
}

QColor accentWash() { return withOpacity(overlay::accent(), 0.16); }

// The platform's secondary label colour (the secondary foreground style).
QColor secondaryStyle() { return tones::secondaryText(currentColorScheme()); }

// `widget` at 0.35 when `dimmed`. The opacity sits on a holder around it: the widget's own
// graphics effect belongs to its hover shadow, which would replace the dim on the first hover.
QWidget* dimmedHolder(QWidget* widget, bool dimmed) {
  if (!dimmed) return widget;
  auto* holder = new QWidget(widget->parentWidget());
  holder->setObjectName(widget->objectName() + QStringLiteral(".dim"));
  holder->setSizePolicy(widget->sizePolicy());
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(widget);
  auto* effect = new QGraphicsOpacityEffect(holder);
  effect->setOpacity(0.35);
  holder->setGraphicsEffect(effect);
  return holder;
}

QLabel* metaChip(const QString& text, bool accent, QWidget* parent) {
  auto* label = plainTextLabel(text, parent, false);
  label->setFont(kitFont(label->font(), 11, QFont::DemiBold));
  setLookStyleSheet(*label, [accent] {
    const QColor foreground =
        accent ? overlay::accent() : tones::ink(currentColorScheme(), 0.7, 0.66);
    return QStringLiteral("QLabel { color: %1; padding: 6px 10px; }")
        .arg(styleSheetColor(foreground));
  });
  setContinuousSurface(*label, kCapsuleRadius, [accent](const QWidget&) {
    return SurfaceColors{accent ? accentWash() : currentInk(0.04), Qt::transparent};
  });
  label->setProperty("accent", accent);
  label->setObjectName(QStringLiteral("history.chip"));
  return label;
}

// One line, cut at the tail, in the rounded design. No rounded face ships with the application
// and Linux has no rounded system face: the system font stands for it.
QLabel* historyTitleLabel(const QString& text, double points, QWidget* parent) {
  auto* label = kitElidingLabel(text, points, QFont::Bold, currentInk(0.94), parent);
  setLookTextColor(*label, [] { return currentInk(0.94); });
  label->setObjectName(QStringLiteral("history.row.title"));
  label->setMinimumWidth(40);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

// The round control: presses count inside its circle only. Its symbol follows the player in
// place (refreshHistoryPlaybackControls), so a playback change rebuilds no row.
class PlaybackControlButton final : public QPushButton {
 public:
  PlaybackControlButton(bool selectionMode, bool selected, std::function<bool()> isPlaying,
                        QWidget* parent)
      : QPushButton(parent),
        selectionMode_(selectionMode),
        selected_(selected),
        isPlaying_(std::move(isPlaying)) {}

  // The symbol and its tint for the selection and the player as they are now.
  void showState() {
    const QString symbol = playbackControlSymbol(selectionMode_, selected_, isPlaying_);
    QColor tint = tones::ink(currentColorScheme(), 0.86 * 0.92, 0.96 * 0.92);
    if (selectionMode_)
      tint = selected_ ? overlay::accent() : tones::ink(currentColorScheme(), 0.5, 0.48);
    const QString shown = symbol + QLatin1Char('/') + tint.name(QColor::HexArgb);
    if (shown == shown_) return;
    shown_ = shown;
    setIcon(QIcon(symbolPixmap(symbol, 28, tint, QFont::DemiBold)));
    setProperty("symbol", symbol);
  }

 protected:
  bool hitButton(const QPoint& pos) const override {
    return circlePath(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
  }

 private:
  bool selectionMode_;
  bool selected_;
  std::function<bool()> isPlaying_;
  QString shown_;
};

QPushButton* playbackControl(const HistorySectionCommon& common, const QString& id,
                             const std::function<void()>& play, std::function<bool()> isPlaying,
                             QWidget* parent) {
  const bool selected = common.selectedIDs.contains(id);
  const bool selectionMode = common.selectionMode;
  auto* button = new PlaybackControlButton(selectionMode, selected, std::move(isPlaying), parent);
  button->setObjectName(QStringLiteral("history.row.play"));
  button->setFlat(true);
  followLook(*button, [button] { button->showState(); });
  // The button is its symbol's own size, so its hover and press circle is the symbol's.
  button->setIconSize(QSize(28, 28));
  button->setFixedSize(28, 28);
  button->setStyleSheet(
      QStringLiteral("QPushButton { border: none; background: transparent; padding: 0px; }"));
  pointingCursor(*button);
  OndaraHoverEffect::apply(*button, {OndaraHoverShape::circle(), 0.05, 0.14, 1.0, 0.12});
  const auto toggle = common.toggleSelection;
  QObject::connect(button, &QPushButton::clicked, button, [selectionMode, toggle, id, play] {
    if (selectionMode) {
      if (toggle) toggle(id);
    } else if (play) {
      play();
    }
  });
  return button;
}

// The transcription's export menu in place of the export button: its whole look is the row
// chip's label, or the card tile's `onCard` (which takes the width offered and centres its
// content); the pointing hand and no hover. Presses count inside the label's rounded shape.
class ExportMenuButton final : public QToolButton {
 public:
  ExportMenuButton(bool onCard, QWidget* parent) : QToolButton(parent) {
    const QString title = localizedString(QStringLiteral("history.action.export"));
    const QString symbol = QStringLiteral("square.and.arrow.up");
    if (onCard)
      label_ = new HistoryOverlayActionButtonLabel(title, symbol, this);
    else
      label_ = new HistoryRowActionButtonLabel(title, symbol, this);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("history.action.export"));
    setText(title);
    setProperty("symbol", symbol);
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(onCard ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    pointingCursor(*this);
  }
  QWidget* label() const { return label_; }
  QSize sizeHint() const override { return label_->sizeHint(); }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool hitButton(const QPoint& pos) const override {
    return insideContinuousRoundedRect(QRectF(rect()), 8, pos);
  }
  // Only the focus frame: the label draws the rest.
  void paintEvent(QPaintEvent*) override {
    if (!hasFocus()) return;
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
  }
  void resizeEvent(QResizeEvent* event) override {
    QToolButton::resizeEvent(event);
    label_->setGeometry(rect());
  }

 private:
  QWidget* label_ = nullptr;
};

QToolButton* exportMenuButton(const std::function<void(QMenu&)>& fill, bool onCard,
                              QWidget* parent) {
  auto* button = new ExportMenuButton(onCard, parent);
  auto* menu = new QMenu(button);
  menu->setObjectName(QStringLiteral("history.export_menu"));
  if (fill) fill(*menu);
  button->setMenu(menu);
  return button;
}

// A grid card's tray: its layout pads the actions 10 on a translucent rounded backing.
QWidget* cardTray(QWidget* card) {
  auto* tray = new QWidget(card);
  tray->setObjectName(QStringLiteral("history.card.actions"));
  auto* layout = new QVBoxLayout(tray);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(6);
  // A translucent tray in place of the platform's ultra-thin material.
  setContinuousSurface(*tray, 8, [](const QWidget&) {
    return SurfaceColors{withOpacity(backdropColor(currentColorScheme()), 0.72), Qt::transparent};
  });
  return tray;
}

QWidget* historyEmptyState(const HistorySectionCommon& common, QWidget* parent) {
  auto* panel = new AppShellPanel(
      [] {
        const bool light = currentColorScheme() == ColorScheme::light;
        PanelStyle style{.cornerRadius = 18,
                         .fill = light ? withOpacity(Qt::white, 0.46) : currentInk(0.025),
                         .strokeOpacity = 0.08,
                         .shadowOpacity = std::nullopt,
                         .shadowRadius = 24,
                         .shadowYOffset = 14};
        return style;
      },
      parent);
  panel->setObjectName(QStringLiteral("history.empty"));
  panel->setMinimumHeight(220);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addStretch(1);
  auto* icon =
      overlay::symbolLabel(common.emptyIconName, 22, secondaryStyle, panel, QFont::DemiBold);
  icon->setObjectName(QStringLiteral("history.empty.symbol"));
  layout->addWidget(icon, 0, Qt::AlignHCenter);
  auto* text = overlay::secondaryLabel(common.emptyText, 14, panel);
  setLookTextColor(*text, secondaryStyle);
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text);
  layout->addStretch(1);
  return panel;
}

QFrame* rowContainer(bool selected, const QString& id, QWidget* parent) {
  auto* row = new QFrame(parent);
  row->setObjectName(QStringLiteral("history.row.") + id);
  row->setProperty("selected", selected);
  // Painted on the row itself: a style-sheet selector built from the id matches nothing for an
  // id that is not an identifier (a local file path), and the selected row would show no wash.
  if (selected)
    setContinuousSurface(*row, 0, [](const QWidget&) {
      return SurfaceColors{accentWash(), Qt::transparent};
    });
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(18, 16, 18, 16);
  layout->setSpacing(14);
  return row;
}

// The row's text column, taking the width left and centred on the row's height like its other
// items (a layout in a row is otherwise stretched to the row's height).
void addCentred(QHBoxLayout& row, QVBoxLayout* column) {
  row.addLayout(column, 1);
  row.setAlignment(column, Qt::AlignVCenter);
}

// A lazy stack: the rows of a list, or the lines of cards of a grid, are built once the
// enclosing scroll area shows them or comes within a screenful of them. Outside a scroll area all
// are built at once. A list ends with one hairline after its last row; between rows it has the
// section's separators.
class LazySectionStack final : public QObject {
 public:
  using Build = std::function<QWidget*(qsizetype index, QWidget* owner)>;

  // `columns` 0: a list in `view`'s own layout; otherwise a grid of that many columns.
  LazySectionStack(QWidget& view, qsizetype count, int columns, Build build)
      : QObject(&view), view_(view), count_(count), columns_(columns), build_(std::move(build)) {
    list_ = static_cast<QVBoxLayout*>(view.layout());
    if (columns_ > 0) {
      grid_ = new QGridLayout;
      grid_->setHorizontalSpacing(14);
      grid_->setVerticalSpacing(14);
      for (int c = 0; c < columns_; ++c) grid_->setColumnStretch(c, 1);
      list_->addLayout(grid_);
    }
    view.installEventFilter(this);
    extend();
  }

  // Builds what the scroll area now reaches.
  void extend() {
    if (built_ >= count_) return;
    // A view taken down by a rebuild builds nothing more.
    if (view_.isHidden() && view_.testAttribute(Qt::WA_WState_ExplicitShowHide)) return;
    QAbstractScrollArea* area = enclosingScrollArea();
    watch(area);
    if (!area) {
      while (built_ < count_) buildNext();
      return;
    }
    QWidget* viewport = area->viewport();
    // The viewport's lower edge in the view, and one viewport's height beyond it.
    const int reach = view_.mapFrom(viewport, QPoint(0, 2 * viewport->height())).y();
    // Before the view is laid out, its rows are measured at the viewport's width.
    const int width = view_.testAttribute(Qt::WA_Resized) ? view_.width() : viewport->width();
    while (built_ < count_ && builtHeight(width) < reach) buildNext();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::ParentChange:
        if (watched == &view_ || watched == viewport_.data()) extend();
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QAbstractScrollArea* enclosingScrollArea() const {
    for (QWidget* widget = &view_; widget && !widget->isWindow(); widget = widget->parentWidget())
      if (auto* area = qobject_cast<QAbstractScrollArea*>(widget->parentWidget()))
        if (area->viewport() == widget) return area;
    return nullptr;
  }

  void watch(QAbstractScrollArea* area) {
    if (area == area_) return;
    if (viewport_) viewport_->removeEventFilter(this);
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    area_ = area;
    viewport_ = area ? area->viewport() : nullptr;
    if (!area) return;
    viewport_->installEventFilter(this);
    QScrollBar* bar = area->verticalScrollBar();
    connections_.append(connect(bar, &QScrollBar::valueChanged, this, [this] { extend(); }));
    connections_.append(connect(bar, &QScrollBar::rangeChanged, this, [this] { extend(); }));
  }

  int builtHeight(int width) const {
    QLayout* layout = view_.layout();
    return layout->hasHeightForWidth() ? layout->heightForWidth(width)
                                       : layout->sizeHint().height();
  }

  void buildNext() {
    if (grid_) {
      const qsizetype end = std::min(count_, built_ + columns_);
      for (; built_ < end; ++built_) {
        QWidget* card = build_(built_, &view_);
        card->ensurePolished();
        grid_->addWidget(card, int(built_ / columns_), int(built_ % columns_), Qt::AlignTop);
      }
      return;
    }
    if (built_ > 0)
      list_->addWidget(
          hairlineRule(&view_, RuleTone::faintInk, QStringLiteral("history.row.separator")));
    QWidget* row = build_(built_, &view_);
    row->ensurePolished();
    list_->addWidget(row);
    ++built_;
    if (built_ == count_) list_->addWidget(listEnd(&view_));
  }

  QWidget& view_;
  qsizetype count_;
  int columns_;
  Build build_;
  QVBoxLayout* list_ = nullptr;
  QGridLayout* grid_ = nullptr;
  qsizetype built_ = 0;
  QPointer<QAbstractScrollArea> area_;
  QPointer<QWidget> viewport_;
  QList<QMetaObject::Connection> connections_;
};

// Lays out list rows or grid cards, built as they scroll into view, or the empty state. The
// builders keep their own copies of what they read: they run after the view's constructor.
template <typename Entry, typename MakeRow, typename MakeCard>
void layoutSection(QWidget& view, const HistorySectionCommon& common, const QList<Entry>& entries,
                   MakeRow makeRow, MakeCard makeCard) {
  auto* layout = new QVBoxLayout(&view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (entries.isEmpty()) {
    layout->addWidget(historyEmptyState(common, &view));
    return;
  }
  if (common.isGridLayout) {
    new LazySectionStack(view, entries.size(), std::max(common.gridColumns, 1),
                         [entries, makeCard](qsizetype index, QWidget* owner) {
                           QWidget* card = makeCard(entries[index], owner);
                           card->setMinimumWidth(280);
                           card->setMaximumWidth(420);
                           return card;
                         });
    return;
  }
  new LazySectionStack(view, entries.size(), 0,
                       [entries, makeRow](qsizetype index, QWidget* owner) {
                         return makeRow(entries[index], owner);
                       });
}

QHBoxLayout* chipRow(const QList<QLabel*>& chips) {
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  for (QLabel* chip : chips) row->addWidget(chip);
  row->addStretch(1);
  return row;
}

HistoryGridCard* makeCardFrame(const HistorySectionCommon& common, const QString& id,
                               QWidget* parent) {
  auto* card = new HistoryGridCard(common.selectedIDs.contains(id), parent);
  card->setObjectName(QStringLiteral("history.card.") + id);
  return card;
}

QHBoxLayout* cardHeader(QWidget* control, const std::optional<QString>& date, QWidget* parent) {
  auto* header = new QHBoxLayout;
  header->addWidget(control);
  header->addSpacing(8);
  header->addStretch(1);
  header->addWidget(historyDateText(date, false, parent));
  return header;
}

// `handler` called with `entry` when set; nothing when empty.
template <typename Entry>
std::function<void()> boundTo(std::function<void(const Entry&)> handler, Entry entry) {
  return [handler = std::move(handler), entry = std::move(entry)] {
    if (handler) handler(entry);
  };
}

// The row's playback button: `play` on a click outside selection, `isPlaying` for its symbol.
template <typename Entry>
QPushButton* entryPlaybackControl(const HistorySectionCommon& common, const Entry& entry,
                                  const std::function<void(const Entry&)>& play,
                                  std::function<bool(const Entry&)> isPlaying, QWidget* owner) {
  return playbackControl(
      common, entry.id, boundTo(play, entry),
      [isPlaying = std::move(isPlaying), entry] { return isPlaying && isPlaying(entry); }, owner);
}

}  // namespace

void refreshHistoryPlaybackControls(QWidget& root) {
  for (QPushButton* button : root.findChildren<QPushButton*>(QStringLiteral("history.row.play")))
    if (auto* control = dynamic_cast<PlaybackControlButton*>(button)) control->showState();
}

QString playbackControlSymbol(bool selectionMode, bool isSelected,
                              const std::function<bool()>& isPlaying) {
  if (selectionMode)
    return isSelected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
  return isPlaying && isPlaying() ? QStringLiteral("pause.circle.fill")
                                  : QStringLiteral("play.circle.fill");
}

HistoryGridCard::HistoryGridCard(bool isSelected, QWidget* parent) : QFrame(parent) {
  setProperty("selected", isSelected);
  setStyleSheet(
      QStringLiteral("HistoryGridCard, ondara--app--HistoryGridCard { border: 1px "
                     "solid transparent; }"));
  setContinuousSurface(*this, 14, [isSelected](const QWidget&) {
    const bool light = currentColorScheme() == ColorScheme::light;
    const QColor fill =
        isSelected ? accentWash() : (light ? QColor(255, 255, 255, 117) : currentInk(0.03));
    const QColor stroke =
        isSelected ? withOpacity(overlay::accent(), 0.5)
                   : (light ? withOpacity(QColor(0, 0, 0), 0.08 * 0.38) : currentInk(0.08));
    return SurfaceColors{fill, stroke};
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(10);
  content_ = new QWidget(this);
  auto* contentLayout = new QVBoxLayout(content_);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->setSpacing(10);
  layout->addWidget(content_);
}

void HistoryGridCard::setActions(QWidget* actions) {
  // A tray over the card's bottom edge, 8 inside it: hovering never changes the card's size.
  actions_ = actions;
  actions_->setParent(this);
  actions_->setVisible(hovered_);
  placeActions();
}

void HistoryGridCard::placeActions() {
  if (!actions_) return;
  // The tray spans the card less 8 at each side; its buttons share each row.
  const int width = std::max(0, this->width() - 16);
  const int height = actions_->hasHeightForWidth() ? actions_->heightForWidth(width)
                                                   : actions_->sizeHint().height();
  actions_->setGeometry((this->width() - width) / 2, this->height() - 8 - height, width, height);
  actions_->raise();
}

void HistoryGridCard::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  placeActions();
}

void HistoryGridCard::enterEvent(QEnterEvent* event) {
  QFrame::enterEvent(event);
  setHovered(true);
}

void HistoryGridCard::leaveEvent(QEvent* event) {
  QFrame::leaveEvent(event);
  setHovered(false);
}

void HistoryGridCard::setHovered(bool hovered) {
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  if (!actions_) return;
  placeActions();
  // The tray fades in and out over 0.15 s along the ease-out curve.
  const int milliseconds = animationDuration(150);
  if (hovered_) {
    if (actions_->isHidden()) fadeIn(*actions_, milliseconds, easeOutCurve());
    return;
  }
  // Hidden at once for layouts and readers; a picture of it fades out in its place.
  if (milliseconds > 0 && actions_->isVisible() && !actions_->size().isEmpty()) {
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("history.card.actions.fading"));
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->setPixmap(actions_->grab());
    picture->setGeometry(actions_->geometry());
    picture->show();
    picture->raise();
    fadeWidget(*picture, 0.0, milliseconds, FadeEnd::deleteLater, {}, easeOutCurve());
  }
  // A fade-in still running ends with its effect.
  actions_->setGraphicsEffect(nullptr);
  actions_->hide();
}

HistorySpeechSectionView::HistorySpeechSectionView(const HistorySpeechSectionInputs& given,
                                                   QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("HistorySpeechSectionView"));
  // The rows are built later, as the list scrolls to them: they keep their own copy.
  const auto in = std::make_shared<const HistorySpeechSectionInputs>(given);
  auto chipsOf = [in](const core::SpeechHistoryEntry& entry, QWidget* owner, bool card) {
    QList<QLabel*> first{metaChip(localizedString(in->speechModeTitleKey(entry)),
                                  in->speechModeAccent(entry), owner),
                         metaChip(entry.voiceDisplayName, true, owner),
                         metaChip(in->modelName(entry.modelID), false, owner)};
    QList<QLabel*> rest;
    if (entry.artifact.durationSeconds)
      rest.append(metaChip(formatOptionalDuration(entry.artifact.durationSeconds), false, owner));
    if (const auto rate = formatSampleRate(entry.artifact.sampleRate))
      rest.append(metaChip(*rate, false, owner));
    if (entry.speechSegments && entry.speechSegments->itemsTotal >= 2)
      rest.append(metaChip(localizedCountFormat(QStringLiteral("history.segment_count"),
                                                entry.speechSegments->itemsTotal),
                           false, owner));
    if (!card) first.append(rest), rest.clear();
    return std::pair{first, rest};
  };
  // The warning symbol and "Completed · N Failed" in 11 semibold orange, at most two lines.
  auto failureLabel = [](const core::SpeechHistoryEntry& entry, QWidget* owner) -> QWidget* {
    if (!entry.speechSegments || entry.speechSegments->itemsFailed < 1) return nullptr;
    auto* holder = new QWidget(owner);
    holder->setObjectName(QStringLiteral("history.row.failure_line"));
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    // 11 semibold, orange.
    line->addWidget(overlay::symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 11,
                                         system_colors::orange, holder, QFont::DemiBold),
                    0, Qt::AlignTop);
    auto* label = new ElidingLabel(
        localizedString(QStringLiteral("speech.generation.completed")) +
            QStringLiteral(" \u00B7 ") + QString::number(entry.speechSegments->itemsFailed) +
            QLatin1Char(' ') + localizedString(QStringLiteral("speech.generation.failed")),
        holder);
    label->setObjectName(QStringLiteral("history.row.failure"));
    label->setFont(kitFont(label->font(), 11, QFont::DemiBold));
    label->setMaximumLineCount(2);
    setLookTextColor(*label, system_colors::orange);
    line->addWidget(label, 1);
    return holder;
  };
  auto actionsOf = [in](const core::SpeechHistoryEntry& entry) {
    return HistoryActionHandlers{.showReuse = true,
                                 .reuse = boundTo(in->reuse, entry),
                                 .audit = boundTo(in->openAudit, entry),
                                 .artifact = boundTo(in->openArtifact, entry),
                                 .exportAction = boundTo(in->exportEntry, entry)};
  };
  auto control = [in](const core::SpeechHistoryEntry& entry, QWidget* owner) {
    return entryPlaybackControl(in->common, entry, in->togglePlayback, in->isPlaying, owner);
  };
  layoutSection(
      *this, in->common, in->entries,
      [in, chipsOf, failureLabel, actionsOf, control](const core::SpeechHistoryEntry& entry,
                                                      QWidget* owner) -> QWidget* {
        auto* row = rowContainer(in->common.selectedIDs.contains(entry.id), entry.id, owner);
        auto* layout = static_cast<QHBoxLayout*>(row->layout());
        layout->addWidget(control(entry, row));
        auto* column = new QVBoxLayout;
        column->setSpacing(7);
        column->addWidget(historyTitleLabel(in->speechTitle(entry), 15, row));
        column->addLayout(chipRow(chipsOf(entry, row, false).first));
        if (auto* failure = failureLabel(entry, row)) column->addWidget(failure);
        addCentred(*layout, column);
        // At least 16 between the two columns besides the row's one gap of 14 (Qt spaces only
        // the widgets).
        layout->addSpacing(16 + 14);
        layout->addWidget(new HistoryTimestampAndActions(entry.createdAt, actionsOf(entry), row),
                          0, Qt::AlignVCenter);
        return row;
      },
      [in, chipsOf, failureLabel, actionsOf, control](const core::SpeechHistoryEntry& entry,
                                                      QWidget* owner) -> QWidget* {
        auto* card = makeCardFrame(in->common, entry.id, owner);
        auto* layout = static_cast<QVBoxLayout*>(card->content()->layout());
        layout->addLayout(
            cardHeader(control(entry, card->content()), entry.createdAt, card->content()));
        layout->addWidget(historyTitleLabel(in->speechTitle(entry), 13, card->content()));
        auto [first, rest] = chipsOf(entry, card->content(), true);
        layout->addLayout(chipRow(first));
        for (QLabel* chip : rest) layout->addLayout(chipRow({chip}));
        if (auto* failure = failureLabel(entry, card->content())) layout->addWidget(failure);
        QWidget* tray = cardTray(card);
        tray->layout()->addWidget(new HistoryCardActions(actionsOf(entry), tray));
        card->setActions(tray);
        return card;
      });
}

HistoryTranscribeSectionView::HistoryTranscribeSectionView(
    const HistoryTranscribeSectionInputs& given, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("HistoryTranscribeSectionView"));
  // The rows are built later, as the list scrolls to them: they keep their own copy.
  const auto in = std::make_shared<const HistoryTranscribeSectionInputs>(given);
  const QString missingTip = localizedString(QStringLiteral("history.source_file_not_found"));
  auto titleRow = [in, missingTip](const core::TranscriptionHistoryEntry& entry, QWidget* owner,
                                   bool card) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    // The title takes its text's width, cut only when the row runs out of room; the chips and
    // the warning follow it.
    QLabel* title = historyTitleLabel(entry.sourceDisplayName, card ? 13 : 15, owner);
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(title);
    if (in->isVideo && in->isVideo(entry))
      row->addWidget(
          metaChip(localizedString(QStringLiteral("history.media_type.video")), true, owner));
    if (entry.hasEditDraft)
      row->addWidget(metaChip(localizedString(QStringLiteral("history.transcription.edit_draft")),
                              true, owner));
    if (!entry.isSourceAvailable) {
      // 11 semibold, orange.
      auto* warning = overlay::symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 11,
                                           system_colors::orange, owner, QFont::DemiBold);
      warning->setObjectName(QStringLiteral("history.row.source_missing"));
      if (!card) warning->setToolTip(missingTip);
      row->addWidget(warning);
    }
    row->addStretch(1);
    return row;
  };
  auto transcriptLine = [](const core::TranscriptionHistoryEntry& entry, QWidget* owner,
                           bool card) {
    const QString text = entry.text.isEmpty()
                             ? localizedString(QStringLiteral("history.transcript_available"))
                             : entry.text;
    // One line, cut at the tail.
    auto* label = kitElidingLabel(text, card ? 12 : 13, QFont::Medium, QColor(), owner);
    setLookTextColor(*label, [card] { return card ? secondaryStyle() : currentInk(0.82); });
    label->setObjectName(QStringLiteral("history.row.transcript"));
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
  };
  auto chips = [in](const core::TranscriptionHistoryEntry& entry, QWidget* owner) {
    QList<QLabel*> list{metaChip(in->transcriptionModelName(entry.modelID), false, owner),
                        metaChip(localizedCountFormat(QStringLiteral("history.segment_count"),
                                                      entry.segments.size()),
                                 false, owner)};
    if (entry.language && !entry.language->isEmpty())
      list.append(metaChip(*entry.language, false, owner));
    return chipRow(list);
  };
  // The actions in the standard order with the export menu in place of the export button, reuse
  // at 0.35 while the source is missing: one line in a row, two on a card.
  auto exportMenuOf = [in](const core::TranscriptionHistoryEntry& entry) {
    return [fill = in->exportMenu, entry](QMenu& menu) {
      if (fill) fill(entry, menu);
    };
  };
  auto rowActions = [in, missingTip, exportMenuOf](const core::TranscriptionHistoryEntry& entry,
                                                   QWidget* owner) {
    auto* column = new QWidget(owner);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(historyDateText(entry.createdAt, true, column), 0, Qt::AlignRight);
    // The actions keep their own widths at the trailing edge under a wider date.
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addStretch(1);
    auto* reuse = new HistoryRowActionButton(QStringLiteral("history.action.reuse"),
                                             QStringLiteral("arrow.clockwise"),
                                             boundTo(in->reuse, entry), column);
    reuse->setObjectName(QStringLiteral("history.transcription.reuse.") + entry.id);
    reuse->setToolTip(entry.isSourceAvailable ? QString() : missingTip);
    line->addWidget(dimmedHolder(reuse, !entry.isSourceAvailable));
    if (entry.requestID)
      line->addWidget(new HistoryRowActionButton(
          QStringLiteral("history.action.audit"),
          QStringLiteral("clock.arrow.trianglehead.counterclockwise.rotate.90"),
          boundTo(in->openAudit, entry), column));
    if (entry.artifact.id)
      line->addWidget(new HistoryRowActionButton(QStringLiteral("history.action.artifact"),
                                                 QStringLiteral("shippingbox"),
                                                 boundTo(in->openArtifact, entry), column));
    line->addWidget(exportMenuButton(exportMenuOf(entry), false, column));
    layout->addLayout(line);
    return column;
  };
  // Into the tray's layout: reuse and audit, then artifact and the export menu.
  auto cardActions = [in, exportMenuOf](const core::TranscriptionHistoryEntry& entry,
                                        QWidget* tray) {
    auto* layout = static_cast<QVBoxLayout*>(tray->layout());
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    auto* reuse = new HistoryOverlayActionButton(QStringLiteral("history.action.reuse"),
                                                 QStringLiteral("arrow.clockwise"),
                                                 boundTo(in->reuse, entry), tray);
    top->addWidget(dimmedHolder(reuse, !entry.isSourceAvailable));
    if (entry.requestID)
      top->addWidget(new HistoryOverlayActionButton(
          QStringLiteral("history.action.audit"),
          QStringLiteral("clock.arrow.trianglehead.counterclockwise.rotate.90"),
          boundTo(in->openAudit, entry), tray));
    layout->addLayout(top);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    if (entry.artifact.id)
      bottom->addWidget(new HistoryOverlayActionButton(QStringLiteral("history.action.artifact"),
                                                       QStringLiteral("shippingbox"),
                                                       boundTo(in->openArtifact, entry), tray));
    bottom->addWidget(exportMenuButton(exportMenuOf(entry), true, tray));
    layout->addLayout(bottom);
  };
  auto control = [in](const core::TranscriptionHistoryEntry& entry, QWidget* owner) {
    return entryPlaybackControl(in->common, entry, in->preview, in->isPreviewing, owner);
  };
  layoutSection(
      *this, in->common, in->entries,
      [in, missingTip, titleRow, transcriptLine, chips, rowActions, control](
          const core::TranscriptionHistoryEntry& entry, QWidget* owner) -> QWidget* {
        auto* row = rowContainer(in->common.selectedIDs.contains(entry.id), entry.id, owner);
        auto* layout = static_cast<QHBoxLayout*>(row->layout());
        auto* play = control(entry, row);
        play->setToolTip(entry.isSourceAvailable ? QString() : missingTip);
        layout->addWidget(dimmedHolder(play, !entry.isSourceAvailable));
        auto* column = new QVBoxLayout;
        column->setSpacing(7);
        column->addLayout(titleRow(entry, row, false));
        column->addWidget(transcriptLine(entry, row, false));
        column->addLayout(chips(entry, row));
        addCentred(*layout, column);
        // At least 16 between the two columns besides the row's one gap of 14 (Qt spaces only
        // the widgets).
        layout->addSpacing(16 + 14);
        layout->addWidget(rowActions(entry, row), 0, Qt::AlignVCenter);
        return row;
      },
      [in, titleRow, transcriptLine, chips, cardActions, control](
          const core::TranscriptionHistoryEntry& entry, QWidget* owner) -> QWidget* {
        auto* card = makeCardFrame(in->common, entry.id, owner);
        auto* layout = static_cast<QVBoxLayout*>(card->content()->layout());
        auto* header = new QWidget(card->content());
        auto* headerLayout = cardHeader(control(entry, header), entry.createdAt, header);
        headerLayout->setContentsMargins(0, 0, 0, 0);
        header->setLayout(headerLayout);
        layout->addWidget(dimmedHolder(header, !entry.isSourceAvailable));
        layout->addLayout(titleRow(entry, card->content(), true));
        layout->addWidget(transcriptLine(entry, card->content(), true));
        layout->addLayout(chips(entry, card->content()));
        QWidget* tray = cardTray(card);
        cardActions(entry, tray);
        card->setActions(tray);
        return card;
      });
}

HistoryVoiceSwapSectionView::HistoryVoiceSwapSectionView(const HistoryVoiceSwapSectionInputs& given,
                                                         QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("HistoryVoiceSwapSectionView"));
  // The rows are built later, as the list scrolls to them: they keep their own copy.
  const auto in = std::make_shared<const HistoryVoiceSwapSectionInputs>(given);
  auto route = [](const core::VoiceSwapHistoryEntry& entry, QWidget* owner) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(metaChip(entry.sourceDisplayName, false, owner));
    // 10 bold, secondary.
    row->addWidget(overlay::symbolLabel(QStringLiteral("arrow.right"), 10, overlay::secondaryColor,
                                        owner, QFont::Bold));
    row->addWidget(metaChip(entry.targetVoiceDisplayName, true, owner));
    row->addStretch(1);
    return row;
  };
  auto chips = [in](const core::VoiceSwapHistoryEntry& entry, QWidget* owner, bool card) {
    QList<QLabel*> list{metaChip(in->voiceSwapModelName(entry.result.speechModelID), false, owner)};
    if (entry.result.artifact.durationSeconds)
      list.append(
          metaChip(formatOptionalDuration(entry.result.artifact.durationSeconds), false, owner));
    if (!card && entry.result.transcriptLanguage && !entry.result.transcriptLanguage->isEmpty())
      list.append(metaChip(*entry.result.transcriptLanguage, false, owner));
    return chipRow(list);
  };
  auto actionsOf = [in](const core::VoiceSwapHistoryEntry& entry) {
    return HistoryActionHandlers{.showReuse = false,
                                 .reuse = [] {},
                                 .audit = boundTo(in->openAudit, entry),
                                 .artifact = boundTo(in->openArtifact, entry),
                                 .exportAction = boundTo(in->exportEntry, entry)};
  };
  auto control = [in](const core::VoiceSwapHistoryEntry& entry, QWidget* owner) {
    return entryPlaybackControl(in->common, entry, in->togglePlayback, in->isPlaying, owner);
  };
  layoutSection(
      *this, in->common, in->entries,
      [in, route, chips, actionsOf, control](const core::VoiceSwapHistoryEntry& entry,
                                             QWidget* owner) -> QWidget* {
        auto* row = rowContainer(in->common.selectedIDs.contains(entry.id), entry.id, owner);
        auto* layout = static_cast<QHBoxLayout*>(row->layout());
        layout->addWidget(control(entry, row));
        auto* column = new QVBoxLayout;
        column->setSpacing(7);
        column->addLayout(route(entry, row));
        column->addLayout(chips(entry, row, false));
        addCentred(*layout, column);
        // At least 16 between the two columns besides the row's one gap of 14 (Qt spaces only
        // the widgets).
        layout->addSpacing(16 + 14);
        layout->addWidget(new HistoryTimestampAndActions(entry.createdAt, actionsOf(entry), row),
                          0, Qt::AlignVCenter);
        return row;
      },
      [in, route, chips, actionsOf, control](const core::VoiceSwapHistoryEntry& entry,
                                             QWidget* owner) -> QWidget* {
        auto* card = makeCardFrame(in->common, entry.id, owner);
        auto* layout = static_cast<QVBoxLayout*>(card->content()->layout());
        layout->addLayout(
            cardHeader(control(entry, card->content()), entry.createdAt, card->content()));
        layout->addLayout(route(entry, card->content()));
        layout->addLayout(chips(entry, card->content(), true));
        QWidget* tray = cardTray(card);
        tray->layout()->addWidget(new HistoryCardActions(actionsOf(entry), tray));
        card->setActions(tray);
        return card;
      });
}

}  // namespace ondara::app
