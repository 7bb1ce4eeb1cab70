// The audit centre's requests list: the loading, error and no-match states, the entry rows with
// their expanded details, and the load-more row.
#include "app/audit/audit_center_overlay.hpp"

#include <QAbstractButton>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/audit/audit_artifact_row.hpp"
#include "app/audit/audit_look.hpp"
#include "app/audit/request_audit_formatting.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/progress_arc.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"

namespace ondara::app {

namespace {

// The loading state's circular indicator, in points: the platform's regular one.
constexpr int kAuditStateArcSize = kRegularProgressArc;

// A button drawn by its child widgets only (the row header). Presses count inside the row's
// rounded shape, of `rowRadius`, only.
class HeaderButton final : public QAbstractButton {
 public:
  // The row becomes the parent, and hitButton relies on that to find the shape it tests against.
  HeaderButton(double rowRadius, QWidget* row) : QAbstractButton(row), rowRadius_(rowRadius) {}
  // The header has no text or icon of its own, so its size is that of the widgets laid out in it;
  // without a layout the hint is an invalid size.
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

 protected:
  // The point must lie in the header and also in the row's rounded shape, tested in the row's
  // coordinates. When the row is expanded the header covers only its top part, so the upper
  // corners are rounded off while its lower edge is tested as a straight line.
  bool hitButton(const QPoint& pos) const override {
    const QWidget* row = parentWidget();
    if (!row) return QAbstractButton::hitButton(pos);
    return rect().contains(pos) &&
           insideContinuousRoundedRect(QRectF(row->rect()), rowRadius_, mapToParent(pos));
  }
  // The base class leaves painting pure virtual; the child widgets draw all there is to see.
  void paintEvent(QPaintEvent*) override {}

 private:
  double rowRadius_;
};

// Reaches nested children too, but only those that exist at the call, so it has to run after the
// content is built. A child added later could take presses away from the button.
void passClicksThrough(QWidget& widget) {
  for (auto* child : widget.findChildren<QWidget*>())
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// A selectable card text in the ink at `opacity`, cut with an ellipsis after `lines` display
// lines at the present width; its line breaks count as lines.
class LimitedTextLabel final : public QLabel {
 public:
  // The whole text is kept with Unicode line separators for the measuring call, while the label
  // itself is given ordinary newlines. It starts out with the full text; the cut comes with the
  // first resize, when a width is known.
  LimitedTextLabel(const QString& text, int lines, QFont::Weight weight, double opacity,
                   QWidget* parent)
      : QLabel(parent),
        whole_(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator)),
        lines_(lines) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFont(kitFont(font(), 12, weight));
    setLookTextColor(*this, [opacity] { return currentInk(opacity); });
    QLabel::setText(QString(whole_).replace(QChar::LineSeparator, QLatin1Char('\n')));
  }

 protected:
  // The cut is always taken from the whole text, not from the one on show, so a label made wider
  // gets back the words it lost when it was narrow.
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // Without any width there is nothing to measure against, so the text stays as it is until a
    // later resize.
    if (contentsRect().width() <= 0) return;
    const QString shown = textLimitedToLines(whole_, font(), contentsRect().width(), lines_)
                              .replace(QChar::LineSeparator, QLatin1Char('\n'));
    // An unchanged text is not set again, so a resize that alters no line break asks for no new
    // layout.
    if (shown != text()) QLabel::setText(shown);
  }

 private:
  QString whole_;
  int lines_;
};

// A one-pixel divider at 0.2.
QFrame* faintDivider(QWidget* parent) {
  return auditDivider(parent, 0.2, QStringLiteral("audit_overlay.divider"));
}

QFont monospacedFont(double points, QFont::Weight weight) {
  return kitFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), points, weight);
}

// A field's label: 11 semibold secondary, 82 wide.
QLabel* fieldLabel(const QString& key, QWidget* parent) {
  auto* label = overlay::secondaryLabel(localizedString(key), 11, parent);
  label->setFont(kitFont(label->font(), 11, QFont::DemiBold));
  useSecondaryInk(*label);
  label->setFixedWidth(82);
  return label;
}

// Lines `label` up on the first text baseline of `value` when both sit at the top of a row: the
// smaller label moves down by the difference of their ascents.
void alignFirstBaselines(QLabel& label, const QWidget& value) {
  // Both fonts must be final before the call. With an ascent of 13 for the value and 10 for the
  // label, the label moves down by 3; when the label's font is the taller one the shift is held at
  // 0.
  const int shift = QFontMetrics(value.font()).ascent() - QFontMetrics(label.font()).ascent();
  label.setContentsMargins(0, std::max(0, shift), 0, 0);
}

// A capsule of `text` in `points` semibold, `color` on `fill`, padded `horizontal`×`vertical`.
QLabel* capsuleChip(const QString& text, double points, std::function<QColor()> color,
                    std::function<QColor()> fill, int horizontal, int vertical, QWidget* parent) {
  // The colours come as functions so that they can be read again when the look changes; a plain
  // colour would stay that of the look the chip was built in.
  auto* label = plainTextLabel(text, parent, false);
  label->setFont(kitFont(label->font(), points, QFont::DemiBold));
  // The vertical padding is part of the fixed height, which is why the style sheet pads the sides
  // only: a text 14 high with a padding of 6 gives a chip 26 high. The font has to be set before
  // this measurement.
  const int height = label->fontMetrics().height() + 2 * vertical;
  label->setFixedHeight(height);
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setLookStyleSheet(*label, [color = std::move(color), horizontal] {
    return QStringLiteral("QLabel { color: %1; padding: 0px %2px; }")
        .arg(styleSheetColor(color()))
        .arg(horizontal);
  });
  setContinuousSurface(*label, kCapsuleRadius, [fill = std::move(fill)](const QWidget&) {
    return SurfaceColors{fill(), Qt::transparent};
  });
  return label;
}

// One field of the details: label, value and, if given, a widget at the right end. The label's
// text key also serves as the object name of the value. A null `trailing` is left out; otherwise
// the layout moves the widget into the tile, whatever parent it was created with.
QWidget* tile(const QString& labelKey, const QString& value, bool monospaced, QWidget* trailing,
              QWidget* parent) {
  auto* frame = overlay::panel(parent, 8, 0.025, 0.07);
  auto* row = new QHBoxLayout(frame);
  // In a tile the value starts 106 from the left edge: 12 of margin, 82 of label and 12 of
  // spacing. The fixed label width keeps the values of different tiles in one column.
  row->setContentsMargins(12, 9, 12, 9);
  row->setSpacing(12);
  QLabel* label = fieldLabel(labelKey, frame);
  row->addWidget(label, 0, Qt::AlignTop);
  // 12 medium at ink 0.86 on at most two lines; an id in the monospaced design.
  auto* text = new LimitedTextLabel(value, 2, QFont::Medium, 0.86, frame);
  // Set before the baselines are aligned, as the fixed-width font may have another ascent.
  if (monospaced) text->setFont(monospacedFont(12, QFont::Medium));
  alignFirstBaselines(*label, *text);
  text->setObjectName(labelKey);
  row->addWidget(text, 1);
  if (trailing) row->addWidget(trailing);
  return frame;
}
}  // namespace

// Compares what the list would show with what it was last built from, and on a difference clears
// the layout and builds one of four contents: loading, error, entry rows or no match. State that
// the key doesn't hold, such as playback, causes no rebuild by itself; code that needs one resets
// the key first.
void AuditCenterOverlay::rebuildList() {
  // Rebuilt only when what it shows changed, so artifact rows keep their loaded records.
  ListKey key{isLoading_,
              isLoadingMore_,
              loadErrorMessage_,
              visibleEntries(),
              hasMoreAudits_,
              expandedEntryID_,
              focusedRequestID_.has_value()};
  // An unset key always leads to a build, both the first time and after a reset.
  if (listKey_ && *listKey_ == key) return;
  // The records the artifact rows loaded stand in only while the same details are built again
  // (a page added, the load-more row changing); details that left start anew without them.
  std::optional<QString> detailsEntry;
  // An expanded id alone isn't enough: its entry must also be among the visible ones, and neither
  // the loading nor the error state may cover the list. Otherwise no details are on show and the
  // value stays empty.
  if (!key.isLoading && !key.error && key.expanded &&
      std::any_of(key.entries.cbegin(), key.entries.cend(),
                  [&](const core::RequestAuditEntry& entry) { return entry.id == *key.expanded; }))
    detailsEntry = key.expanded;
  // With entry A open, a further page leaves A as the owner and its records are kept. Opening B,
  // or closing A, changes the owner and empties the store, so records of one entry never stand in
  // for those of another.
  if (artifactRecordsEntry_ != detailsEntry) {
    artifactRecords_.clear();
    artifactRecordsEntry_ = detailsEntry;
  }
  // The key is moved from here, so the code below reads the members again instead of the key.
  listKey_ = std::move(key);
  // takeAt hands over the layout item but not its widget, so the two are disposed of separately:
  // the widget is retired, the item deleted. Stretches are items without a widget.
  while (QLayoutItem* item = listLayout_->takeAt(0)) {
    if (QWidget* widget = item->widget()) overlay::retire(widget);
    delete item;
  }
  // The shell panel with its default shadow; the no-match column is 12 apart, the others 10.
  auto statePanel = [&](const QString& name, const QString& symbol, const QString& text) {
    auto* panel = new AppShellPanel(
        [] {
          PanelStyle style{.cornerRadius = 18,
                           .fill = currentInk(0.025),
                           .strokeOpacity = 0.08,
                           .shadowOpacity = std::nullopt,
                           .shadowRadius = 24,
                           .shadowYOffset = 14};
          return style;
        },
        listContent_);
    panel->setObjectName(name);
    panel->setMinimumHeight(220);
    auto* layout = new QVBoxLayout(panel);
    layout->setSpacing(name == QStringLiteral("audit_overlay.state.no_matches") ? 12 : 10);
    // Half of the vertical centring: the matching stretch below is added by each caller.
    layout->addStretch(1);
    // An empty symbol name stands for the busy state and puts the progress arc in its place.
    if (symbol.isEmpty()) {
      auto* spinner = new ProgressArc(kAuditStateArcSize, QColor(), panel);
      spinner->setObjectName(QStringLiteral("audit_overlay.state.progress"));
      layout->addWidget(spinner, 0, Qt::AlignHCenter);
    } else {
      layout->addWidget(auditSymbol(symbol, 22, auditSecondaryInk,
                                       QFont::DemiBold, panel),
                        0,
                        Qt::AlignHCenter);
    }
    auto* label = overlay::secondaryLabel(text, 14, panel);
    useSecondaryInk(*label);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    listLayout_->addWidget(panel);
    // The layout is returned still open at the bottom, so that the no-match state can put its
    // button under the text before the closing stretch.
    return std::pair{panel, layout};
  };
  const auto visible = visibleEntries();
  // The order decides what wins: a load in progress hides an earlier error, and an error hides
  // entries that may still be held. Loading a further page is another flag and leaves the rows on
  // show.
  if (isLoading_) {
    statePanel(QStringLiteral("audit_overlay.state.loading"), QString(),
               localizedString(QStringLiteral("audit_overlay.status.loading")))
        .second->addStretch(1);
  } else if (loadErrorMessage_) {
    statePanel(QStringLiteral("audit_overlay.state.error"),
               QStringLiteral("exclamationmark.triangle"), *loadErrorMessage_)
        .second->addStretch(1);
  } else if (!visible.isEmpty()) {
    for (const auto& entry : visible) listLayout_->addWidget(makeEntryRow(entry, listContent_));
    if (hasMoreAudits_) {
      // A label line (a small turning arc first while loading) in 12 bold at ink 0.9, 38 high
      // on ink 0.045 with a 0.08 outline at radius 10.
      auto* more = new QPushButton(listContent_);
      more->setObjectName(QStringLiteral("audit_overlay.action.load_more"));
      more->setFlat(true);
      // Disabled while a page is loading, so a second click cannot ask for another. The flag is
      // part of the key, so its change builds a new button in the right state.
      more->setEnabled(!isLoadingMore_);
      more->setFixedHeight(38);
      more->setStyleSheet(QStringLiteral(
          "QPushButton { background: transparent; border: 1px solid transparent; }"));
      setContinuousSurface(*more, 10, [](const QWidget&) {
        return SurfaceColors{currentInk(0.045), currentInk(0.08)};
      });
      pointingCursor(*more);
      connect(more, &QPushButton::clicked, this, [this] { loadMoreAudits(); });
      // Arc and title are child widgets in a layout, as the button's own text could not hold a
      // turning arc. The stretches at both ends keep them centred together.
      auto* line = new QHBoxLayout(more);
      line->setContentsMargins(12, 0, 12, 0);
      line->setSpacing(8);
      line->addStretch(1);
      if (isLoadingMore_) {
        // The loading state's arc scaled to 0.65.
        auto* spinner = new ProgressArc(qRound(kAuditStateArcSize * 0.65), currentInk(0.9), more);
        spinner->setObjectName(QStringLiteral("audit_overlay.load_more.progress"));
        followLook(*spinner, [spinner] { spinner->setTint(currentInk(0.9)); });
        line->addWidget(spinner, 0, Qt::AlignVCenter);
      }
      auto* text = plainTextLabel(
          localizedString(isLoadingMore_ ? QStringLiteral("audit_overlay.status.loading_more")
                                         : QStringLiteral("audit_overlay.action.load_more")),
          more, false);
      text->setObjectName(QStringLiteral("audit_overlay.load_more.title"));
      text->setFont(kitFont(text->font(), 12, QFont::Bold));
      setLookTextColor(*text, [] { return currentInk(0.9); });
      // The title covers part of the button, so it lets the mouse through and a press on the words
      // counts as a press on the button.
      text->setAttribute(Qt::WA_TransparentForMouseEvents);
      line->addWidget(text, 0, Qt::AlignVCenter);
      line->addStretch(1);
      listLayout_->addWidget(more);
    }
  } else {
    auto [panel, layout] = statePanel(
        QStringLiteral("audit_overlay.state.no_matches"), QStringLiteral("shield.lefthalf.filled"),
        localizedString(QStringLiteral("audit_overlay.status.no_matches")));
    // Only a list narrowed to one request can be widened again, so the button depends on the
    // focus. That is why the key records whether a focus is set.
    if (focusedRequestID_) {
      auto* button = new AppModalActionButton(
          QStringLiteral("audit_overlay.action.show_all_requests"), ModalActionRole::secondary,
          [this] { showAllRequests(); }, panel);
      button->setObjectName(QStringLiteral("audit_overlay.action.show_all_requests"));
      button->setFixedWidth(170);
      layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
  }
  // Takes up the spare height, so that the rows stay together at the top.
  listLayout_->addStretch(1);
}

// Builds one entry as a single rounded frame: a clickable header and, when the entry is expanded,
// its details below. The colours are handed on as functions, so a change of look recolours the row
// without a rebuild, while the expanded and failed states are fixed at construction and need a new
// row to change.
QWidget* AuditCenterOverlay::makeEntryRow(const core::RequestAuditEntry& entry, QWidget* parent) {
  const bool expanded = expandedEntryID_ == entry.id;
  // The row's colours are read for the look shown, again at each change of it.
  const auto ink = [] { return adaptiveForegroundColor(AppearanceContext::shared().scheme()); };
  auto* row = overlay::roundedFrame(parent, Qt::transparent, Qt::transparent, 14);
  // The flag is captured by value; this is sound because the expanded id is part of the list's key
  // and a change of it builds the rows anew.
  setContinuousSurface(*row, 14, [expanded, ink](const QWidget&) {
    const QColor accent = overlay::accent();
    return SurfaceColors{expanded ? withOpacity(accent, 0.10) : withOpacity(ink(), 0.025),
                         expanded ? withOpacity(accent, 0.38) : withOpacity(ink(), 0.07)};
  });
  row->setObjectName(QStringLiteral("audit_overlay.entry.") + entry.id);
  row->setProperty("expanded", expanded);
  auto* column = new QVBoxLayout(row);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new HeaderButton(14, row);
  header->setObjectName(QStringLiteral("audit_overlay.entry_header"));
  pointingCursor(*header);
  auto* headerColumn = new QVBoxLayout(header);
  headerColumn->setContentsMargins(12, 12, 12, 12);
  headerColumn->setSpacing(9);
  auto* line = new QHBoxLayout;
  line->setSpacing(10);
  // The entry is captured as a copy: the badge and its symbol call this again on later look
  // changes, when the caller's reference may be gone.
  const auto tint = [entry] { return auditKindTint(entry, overlay::accent()); };
  auto* badge = overlay::roundedFrame(header, Qt::transparent, Qt::transparent, 8);
  setContinuousSurface(*badge, 8, [tint](const QWidget&) {
    return SurfaceColors{withOpacity(tint(), 0.16), Qt::transparent};
  });
  badge->setFixedSize(34, 34);
  auto* badgeLayout = new QVBoxLayout(badge);
  badgeLayout->setContentsMargins(0, 0, 0, 0);
  badgeLayout->addWidget(auditSymbol(auditKindSymbol(entry), 13, tint, QFont::DemiBold, badge),
                         0,
                         Qt::AlignCenter);
  line->addWidget(badge);
  auto* titleBlock = new QVBoxLayout;
  titleBlock->setSpacing(3);
  auto* titleLine = new QHBoxLayout;
  titleLine->setSpacing(8);
  auto* title = kitElidingLabel(localizedString(auditRowTitle(entry)), 13, QFont::Bold,
                                currentInk(0.94), header);
  setLookTextColor(*title, [] { return currentInk(0.94); });
  title->setObjectName(QStringLiteral("audit_overlay.entry_title"));
  titleLine->addWidget(title);
  if (auditCapabilityKind(entry) != AuditCapabilityKind::unknown)
    titleLine->addWidget(capsuleChip(entry.method, 11, auditSecondaryInk,
                                     [] { return currentInk(0.04); }, 10, 6, header));
  titleLine->addStretch(1);
  titleBlock->addLayout(titleLine);
  auto* path = overlay::monospacedLine(entry.path, 11, header);
  path->setFont(monospacedFont(11, QFont::Medium));
  useSecondaryInk(*path);
  path->setElideMode(Qt::ElideRight);  // one line, cut at the tail
  titleBlock->addWidget(path);
  line->addLayout(titleBlock, 1);
  auto* completed =
      overlay::secondaryLabel(formattedCompactDateTime(entry.completedAt), 11, header);
  completed->setFont(kitFont(completed->font(), 11, QFont::DemiBold));
  useSecondaryInk(*completed);
  line->addWidget(completed);
  // Decided once for the text colour, the fill and the property, so the three cannot disagree.
  const bool failed = auditStatusIsFailure(entry.statusCode);
  auto* status = plainTextLabel(auditStatusText(entry.statusCode), header, false);
  status->setObjectName(QStringLiteral("audit_overlay.entry_status"));
  status->setProperty("failure", failed);
  // A capsule as high as its text and margins, never stretched by the line.
  status->setFont(kitFont(status->font(), 11, QFont::Bold));
  // Measured after the bold font is set: a text 14 high gives a capsule 24 high. The style sheet
  // therefore adds padding at the sides only.
  const int capsule = status->fontMetrics().height() + 2 * 5;
  status->setFixedHeight(capsule);
  status->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setLookStyleSheet(*status, [failed, ink] {
    return QStringLiteral("QLabel { color: %1; padding: 0px 8px; }")
        .arg(styleSheetColor(failed ? withOpacity(system_colors::red(), 0.95)
                                    : withOpacity(ink(), 0.92)));
  });
  setContinuousSurface(*status, kCapsuleRadius, [failed, ink](const QWidget&) {
    return SurfaceColors{
        failed ? withOpacity(system_colors::red(), 0.14) : withOpacity(ink(), 0.05),
        Qt::transparent};
  });
  line->addWidget(status, 0, Qt::AlignVCenter);
  line->addWidget(
      auditSymbol(expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), 11,
                     auditSecondaryInk, QFont::Bold, header));
  headerColumn->addLayout(line);
  auto* requestLine = overlay::monospacedLine(entry.requestID, 11, header);
  requestLine->setFont(monospacedFont(11, QFont::Medium));
  requestLine->setElideMode(Qt::ElideRight);
  setLookTextColor(*requestLine, [] { return auditTertiaryInk(); });
  headerColumn->addWidget(requestLine);
  // Has to come after the last header widget is made. From here on the labels, badge and chips no
  // longer catch the mouse, and a press on any of them reaches the header button.
  passClicksThrough(*header);
  // A copy for the click handler, which runs long after the entry reference has ended.
  const QString id = entry.id;
  connect(header, &QAbstractButton::clicked, this, [this, id] { toggleExpanded(id); });
  column->addWidget(header);
  if (expanded) {
    QWidget* details = makeDetails(entry, row);
    column->addWidget(details);
    // Opened by the toggle: the details fade in while they move down from the top by their
    // height (0.18 s, ease in and out) once laid out; later rebuilds show them at once.
    if (revealExpansion_) {
      // The duration can be zero; the details then stand in their final place at once and no slide
      // is started.
      const int duration = animationDuration(motion::entrance);
      fadeIn(*details, duration);
      if (duration > 0) {
        // The geometry isn't known until the layout has run, so the slide waits for the next turn
        // of the event loop. With the details as context object the call is dropped if they are
        // destroyed before that.
        QTimer::singleShot(0, details, [details, duration] {
          const QRect place = details->geometry();
          // Details that got no area have nothing to slide and would only move by zero.
          if (place.isEmpty()) return;
          // Details 200 high that belong at y 60 start at y -140 and slide down to 60, coming out
          // from behind the row's upper edge.
          animateGeometry(*details, place.translated(0, -place.height()), place, duration,
                          easeInOutCurve());
        });
      }
    }
  }
  return row;
}

// Builds the fields first, then a card for the input if the entry has a summary, and a card for
// the outputs if it has any artifacts. The click handlers capture copies of ids and paths rather
// than the entry, since they run after this method has returned.
QWidget* AuditCenterOverlay::makeDetails(const core::RequestAuditEntry& entry, QWidget* parent) {
  auto* details = new QWidget(parent);
  details->setObjectName(QStringLiteral("audit_overlay.entry_details"));
  // A full-width divider at 0.2, then the fields and cards inset by 12 at the sides and bottom.
  auto* outer = new QVBoxLayout(details);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(14);
  // The divider sits in the outer layout, which has no margins, so it spans the full width;
  // everything else goes into the inset column below it.
  outer->addWidget(faintDivider(details));
  auto* column = new QVBoxLayout;
  column->setContentsMargins(12, 0, 12, 12);
  column->setSpacing(12);
  outer->addLayout(column);
  auto* fields = new QVBoxLayout;
  fields->setSpacing(10);
  column->addLayout(fields);

  const QString requestID = entry.requestID;
  auto* copy = overlay::flatButton(
      QStringLiteral("doc.on.doc"), QString(), [this, requestID] { copyRequestID(requestID); },
      details, auditSecondaryInk);
  copy->setObjectName(QStringLiteral("audit_overlay.copy_request_id"));
  // An icon is a finished picture in one colour, so it has to be drawn again for each look.
  followLook(*copy, [copy] {
    copy->setIcon(QIcon(symbolPixmap(QStringLiteral("doc.on.doc"), 12, auditSecondaryInk(),
                                     QFont::DemiBold)));
  });
  copy->setIconSize(QSize(12, 12));
  // A plain symbol button.
  copy->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
  makePlainButton(*copy);
  // The copy button was created as a child of the details; the tile's layout takes it over.
  fields->addWidget(
      tile(QStringLiteral("audit_overlay.label.request_id"), entry.requestID, true, copy, details));
  const CallerPresentation caller = callerPresentation(entry);
  auto* callerRow = new QHBoxLayout;
  callerRow->setSpacing(12);
  QLabel* callerLabel = fieldLabel(QStringLiteral("audit_overlay.label.caller"), details);
  callerRow->addWidget(callerLabel, 0, Qt::AlignTop);
  // The caller's title with its source chip, and the subtitle below them.
  auto* callerColumn = new QVBoxLayout;
  callerColumn->setSpacing(6);
  auto* callerLine = new QHBoxLayout;
  callerLine->setSpacing(8);
  // 12 semibold at ink 0.86 on at most two lines, monospaced for a technical caller.
  auto* callerTitle = new LimitedTextLabel(caller.title, 2, QFont::DemiBold, 0.86, details);
  if (caller.isTechnical) callerTitle->setFont(monospacedFont(12, QFont::DemiBold));
  callerTitle->setObjectName(QStringLiteral("audit_overlay.label.caller"));
  // Comes after the choice between the proportional and the fixed-width font, as the shift is
  // worked out from the ascent of the one in use.
  alignFirstBaselines(*callerLabel, *callerTitle);
  callerLine->addWidget(callerTitle);
  if (caller.sourceLabel) {
    auto* chip = capsuleChip(*caller.sourceLabel, 10, [] { return currentInk(0.72); },
                             [] { return currentInk(0.05); }, 7, 3, details);
    chip->setObjectName(QStringLiteral("audit_overlay.caller_source"));
    callerLine->addWidget(chip, 0, Qt::AlignVCenter);
  }
  // Keeps title and chip together at the left instead of spreading them across the row.
  callerLine->addStretch(1);
  callerColumn->addLayout(callerLine);
  if (caller.subtitle) {
    auto* subtitle = overlay::secondaryLabel(*caller.subtitle, 11, details);
    subtitle->setObjectName(QStringLiteral("audit_overlay.caller_subtitle"));
    useSecondaryInk(*subtitle);
    subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    callerColumn->addWidget(subtitle);
  }
  callerRow->addLayout(callerColumn, 1);
  fields->addLayout(callerRow);
  fields->addWidget(tile(QStringLiteral("audit_overlay.label.completed"),
                         formattedDateTime(entry.completedAt), false, nullptr, details));
  fields->addWidget(tile(QStringLiteral("audit_overlay.label.duration"),
                         auditDurationText(entry.durationMs), false, nullptr, details));

  // A card named `name` under its heading `headingKey` (13 bold at ink 0.92), inset 12 with 10
  // between its parts; its fill and outline for the look shown, again at each change of it.
  const auto cardFrame = [](QWidget* parent, const QString& name, const QString& headingKey) {
    auto* card = overlay::roundedFrame(parent, Qt::transparent, Qt::transparent, 14);
    card->setObjectName(name);
    setContinuousSurface(*card, 14, [](const QWidget&) {
      const ColorScheme scheme = AppearanceContext::shared().scheme();
      const bool light = scheme == ColorScheme::light;
      // In the light look the fill is black with an alpha of 11 out of 255, about 0.043, close to
      // the 0.04 of the dark look's foreground.
      const QColor fill =
          light ? QColor(0, 0, 0, 11) : withOpacity(adaptiveForegroundColor(scheme), 0.04);
      const QColor stroke = withOpacity(
          light ? QColor(0, 0, 0, 20) : withOpacity(adaptiveForegroundColor(scheme), 0.08), 0.9);
      return SurfaceColors{fill, stroke};
    });
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    auto* heading = overlay::valueLabel(localizedString(headingKey), 13, card);
    heading->setFont(kitFont(heading->font(), 13, QFont::Bold));
    // No colour of its own: the platform's label colour.
    setLookTextColor(*heading, [] { return tones::labelText(currentColorScheme()); });
    layout->addWidget(heading);
    // The layout comes back with the card so that the caller can add its parts below the heading.
    return std::pair{card, layout};
  };
  // The text of the input card and the source file are looked up in the same history, so both
  // describe the same transcription.
  const auto& history = viewModel_.state().recentTranscriptionHistory;
  if (!entry.inputSummary.isEmpty()) {
    const auto [card, layout] = cardFrame(details, QStringLiteral("audit_overlay.input_card"),
                                          QStringLiteral("audit_overlay.section.input_summary"));
    // Without such a text the source row and the divider are left out as well, and the card holds
    // only the other keys, if there are any.
    if (const auto lines = inputSummaryText(entry, history)) {
      auto* text = new LimitedTextLabel(*lines, 6, QFont::DemiBold, 0.9, card);
      text->setObjectName(QStringLiteral("audit_overlay.input_lines"));
      layout->addWidget(text);
      const auto source = transcriptionHistoryEntry(entry, history);
      // The file is checked while the details are built, so a source deleted earlier gets no play
      // row. A URL that isn't a local file gives an empty path, which doesn't exist either.
      if (source && QFileInfo::exists(source->sourceMediaURL.toLocalFile())) {
        auto* sourceRow = overlay::panel(card, 8, 0.035, 0.0);
        auto* rowLayout = new QHBoxLayout(sourceRow);
        rowLayout->setContentsMargins(10, 8, 10, 8);
        rowLayout->setSpacing(8);
        auto* wave = overlay::symbolLabel(QStringLiteral("waveform"), 12, overlay::accent,
                                          sourceRow, QFont::Normal);
        rowLayout->addWidget(wave);
        auto* sourceName =
            new ElidingLabel(localizedString(QStringLiteral("audit_overlay.label.source")) +
                                 QLatin1Char(' ') + source->sourceDisplayName,
                             sourceRow);
        sourceName->setObjectName(QStringLiteral("audit_overlay.source_name"));
        sourceName->setFont(kitFont(sourceName->font(), 12, QFont::Medium));
        setLookTextColor(*sourceName, [] { return currentInk(0.84); });
        rowLayout->addWidget(sourceName, 1);
        // Path and title are copied out because the history entry found here is local to this
        // block, while the play handler needs them at each click.
        const QString sourcePath = source->sourceMediaURL.toLocalFile();
        const QString sourceTitle = source->sourceDisplayName;
        const bool playing = playback_.isPlayingAudioArtifact(sourcePath);
        auto* play = auditPlayButton(
            playing,
            [this, sourcePath, sourceTitle] {
              playback_.toggleAudioArtifact(sourcePath, sourceTitle, true);
              // Playback is not part of the list's key, so without this reset the comparison would
              // find nothing new and the rebuild would be skipped.
              listKey_.reset();
              changed();
            },
            sourceRow);
        play->setObjectName(QStringLiteral("audit_overlay.source_play"));
        sourcePlay_ = play;
        sourcePlayPath_ = sourcePath;
        rowLayout->addWidget(play);
        layout->addWidget(sourceRow);
      }
      layout->addWidget(faintDivider(card));
    }
    // Holds the rest of the summary. When it is empty no label is made, so the card gets no blank
    // line at its end.
    const QString others = otherInputSummaryText(entry);
    if (!others.isEmpty()) {
      auto* text = new LimitedTextLabel(others, 4, QFont::Medium, 0.84, card);
      text->setObjectName(QStringLiteral("audit_overlay.other_keys"));
      layout->addWidget(text);
    }
    column->addWidget(card);
  }
  if (!entry.outputArtifactIDs.isEmpty()) {
    const auto [card, cardLayout] =
        cardFrame(details, QStringLiteral("audit_overlay.output_card"),
                  QStringLiteral("audit_overlay.section.output_artifacts"));
    auto* layout = new QVBoxLayout;
    layout->setSpacing(8);
    cardLayout->addLayout(layout);
    for (const QString& artifactID : entry.outputArtifactIDs) {
      auto* row = new AuditArtifactRow(
          viewModel_.viewModel(), artifactID,
          [this, artifactID] { inspectOutputArtifact(artifactID); }, card);
      // Looked up with an iterator and not by value, because the store may also hold an artifact
      // whose load ended without a record. That empty result is adopted too, whereas an artifact
      // not yet loaded is left alone.
      if (const auto known = artifactRecords_.constFind(artifactID);
          known != artifactRecords_.cend())
        row->adoptRecord(*known);
      // A row's load may end after other details have been opened. The id of its entry is compared
      // with the present owner of the store, so a late result is not filed under the wrong entry.
      // Both ids are copied into the handler, as it outlives the loop and the entry reference.
      row->setRecordLoaded([this, entryID = entry.id, artifactID](
                               const std::optional<core::PersistedArtifactDetail>& detail) {
        if (artifactRecordsEntry_ == entryID) artifactRecords_.insert(artifactID, detail);
      });
      layout->addWidget(row);
    }
    column->addWidget(card);
  }
  return details;
}

}  // namespace ondara::app
