/*
 * Builds the panel for one audited request and the small pieces that list rows reuse. update()
 * gathers what the panel depends on into a Key, and only a Key unlike the shown one leads to
 * rebuild(), which retires the old body and makes the sections again. The section helpers parent
 * their widgets to body_, so body_ has to be replaced before they run. Colours are passed as
 * functions, so a change of the look recolours the widgets without a rebuild.
 */
#include "app/audit/request_audit_detail_panel.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "app/agent_api_chrome/agent_api_rows.hpp"
#include "app/audit/audit_look.hpp"
#include "app/audit/request_audit_formatting.hpp"
#include "app/ui_kit/color_dot.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

namespace {

// A wrapping label, or one that stays on one line and elides.
QLabel* auditDetailText(const QString& value, double points, QFont::Weight weight,
                        const std::function<QColor()>& color, QWidget* parent, bool wraps = true) {
  // The two kinds of label behave differently in a narrow panel: the wrapping one grows in height,
  // the eliding one keeps its height and cuts the text.
  QLabel* label = wraps ? plainTextLabel(value, parent, true) : new ElidingLabel(value, parent);
  // Inside a row button a label would draw in the button's text role otherwise.
  label->setForegroundRole(QPalette::WindowText);
  label->setFont(kitFont(label->font(), points, weight));
  // An empty `color` leaves the text colour to the caller; callerBlock() passes none for its badge
  // and colours it through a style sheet.
  if (color) setLookTextColor(*label, color);
  return label;
}

// Sets the flag in place and returns the same pointer, so it can wrap the expression that creates
// the label.
QLabel* selectable(QLabel* label) {
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// A rounded frame in the fill and outline `colors` gives for the look shown.
QFrame* detailLookFrame(QWidget* parent, std::function<SurfaceColors()> colors, double radius) {
  auto* frame = overlay::roundedFrame(parent, Qt::transparent, Qt::transparent, radius);
  // The frame is created transparent, and this call supplies both of its colours. The function is
  // moved into the surface because it is needed again long after this call has returned.
  setContinuousSurface(*frame, radius,
                       [colors = std::move(colors)](const QWidget&) { return colors(); });
  return frame;
}

// A 1-pixel line in the faint ink of the look shown.
void styleLine(QFrame& line, double opacity) {
  setLookStyleSheet(line, [opacity] {
    return QStringLiteral("background: %1; border: none;")
        .arg(styleSheetColor(currentInk(opacity)));
  });
}

// Starts from the platform's fixed-pitch font and not from the label's own. It has to be set after
// auditDetailText(), which gives the label a proportional font.
QFont monospacedSystemFont(double points, QFont::Weight weight) {
  return kitFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), points, weight);
}

}  // namespace

QWidget* statusBadge(const core::RequestAuditEntry& entry, int dotSize, QFont::Weight weight,
                     double fontSize, QWidget* parent) {
  // With one argument, overload resolution picks the function that returns the colour and text
  // key, not this widget builder.
  const AuditStatusBadge badge = app::statusBadge(entry);
  auto* holder = new QWidget(parent);
  holder->setObjectName(QStringLiteral("audit_workspace.status_badge"));
  // The text key, and the colour below, are kept as properties on the holder, so they can be read
  // without looking at what is painted.
  holder->setProperty("badgeKey", badge.textKey);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(7);
  auto* dot = new ColorDot(badgeColor(badge.color), dotSize, holder);
  // The dot takes the colour of the appearance shown at each change.
  followLook(*dot, [holder, dot, color = badge.color] {
    // The property is written together with the dot, so the two agree after a switch of
    // appearance.
    holder->setProperty("badgeColor", badgeColor(color));
    dot->setColor(badgeColor(color));
  });
  row->addWidget(dot, 0, Qt::AlignVCenter);
  // The default text colour.
  auto* text = auditDetailText(
      localizedString(badge.textKey), fontSize, weight,
      [] { return tones::labelText(currentColorScheme()); }, holder, false);
  text->setObjectName(QStringLiteral("audit_workspace.status_text"));
  row->addWidget(text);
  return holder;
}

QWidget* capabilityIconTile(const std::function<QColor()>& tint, const QString& symbolName,
                            QWidget* parent) {
  auto* tile = detailLookFrame(
      parent,
      [tint] {
        // tint() is called whenever the surface is computed, and the symbol below gets the same
        // function, so tile and symbol keep one hue in both appearances.
        return SurfaceColors{withOpacity(tint(), 0.16), Qt::transparent};
      },
      8);
  tile->setFixedSize(34, 34);
  auto* layout = new QVBoxLayout(tile);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* symbol = overlay::symbolLabel(symbolName, 13, tint, tile, QFont::DemiBold);
  symbol->setObjectName(QStringLiteral("audit_workspace.symbol"));
  symbol->setProperty("symbolName", symbolName);
  layout->addWidget(symbol, 0, Qt::AlignCenter);
  return tile;
}

// The title and subtitle may be plain text and not a key: an unclassified request gives its method
// and path, such as "GET /health". Such a value goes through localizedString() like a key, so the
// display relies on the lookup handing back strings it has no text for.
QWidget* capabilityTitleBlock(const core::RequestAuditEntry& entry, QWidget* parent, bool wraps) {
  auto* block = new QWidget(parent);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* title = auditDetailText(
      localizedString(RequestAuditFormatting::entryTitleKey(entry)), 14, QFont::Bold,
      [] { return tones::labelText(currentColorScheme()); }, block, wraps);
  title->setObjectName(QStringLiteral("audit_workspace.capability_title"));
  column->addWidget(title);
  auto* subtitle = auditDetailText(localizedString(RequestAuditFormatting::subtitleKey(entry)), 12,
                                   QFont::Medium, overlay::secondaryColor, block, wraps);
  subtitle->setObjectName(QStringLiteral("audit_workspace.capability_subtitle"));
  column->addWidget(subtitle);
  return block;
}

QWidget* emptyStateCard(const QString& key, QWidget* parent) {
  auto* card = detailLookFrame(
      parent,
      [] {
        return SurfaceColors{currentInk(0.025), currentInk(0.08)};
      },
      14);
  card->setObjectName(QStringLiteral("audit_workspace.empty_card"));
  // A card given more than its natural height keeps the row centred in it.
  auto* outer = new QVBoxLayout(card);
  outer->setContentsMargins(16, 16, 16, 16);
  outer->addStretch(1);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  outer->addLayout(row);
  outer->addStretch(1);
  auto* tray = overlay::symbolLabel(QStringLiteral("tray"), 13, overlay::secondaryColor, card,
                                    QFont::Normal);
  // Both items of the row are aligned to the top, so this one pixel lowers the tray against the
  // first line of the message.
  tray->setContentsMargins(0, 1, 0, 0);
  row->addWidget(tray, 0, Qt::AlignTop);
  auto* message =
      auditDetailText(localizedString(key), 13, QFont::Medium, overlay::secondaryColor, card);
  message->setObjectName(QStringLiteral("audit_workspace.empty_message"));
  row->addWidget(message, 1, Qt::AlignTop);
  return card;
}

void copyToPasteboard(const QString& value, const NoticePresenter& notice) {
  if (auto* clipboard = QApplication::clipboard()) {
    clipboard->clear();
    clipboard->setText(value);
  }
  // A presenter may be left empty; calling an empty std::function would throw, so the copy is then
  // made without a notice.
  if (notice)
    notice(localizedString(QStringLiteral("status.shell.copied")), OndaraAppNotice::Style::success,
           1.0);
}

RequestAuditDetailPanel::RequestAuditDetailPanel(core::AppViewModel& viewModel,
                                                 NoticePresenter notice, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), notice_(std::move(notice)) {
  setObjectName(QStringLiteral("audit_workspace.detail_panel"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(14, 14, 14, 14);
  layout_->setSpacing(14);
  // No rounded face ships with the platform's fonts (platform limit): the system font stands
  // for the rounded design.
  auto* title = auditDetailText(
      localizedString(QStringLiteral("audit_workspace.selected_request")), 15, QFont::Bold,
      [] { return currentInk(0.94); }, this);
  layout_->addWidget(title);
  // The title has index 0 and this stretch index 1. rebuild() inserts the body at 1, which pushes
  // the stretch down, so the body stays right under the title and spare height gathers at the
  // bottom.
  layout_->addStretch(1);
  // shown_ is still unset here, so this first call is certain to rebuild and the panel starts with
  // the select-request card. The layout must already hold the title and the stretch.
  update(std::nullopt);
}

void RequestAuditDetailPanel::update(const std::optional<core::RequestAuditEntry>& entry) {
  Key key;
  key.entry = entry;
  if (entry) {
    // The history is read from the view model at each call, so calling update() again with the
    // same entry is what picks up a transcription added since.
    key.match = matchingTranscriptionEntry(
        *entry,
        core::viewModelPart<core::AppViewModelBase>(viewModel_).state().recentTranscriptionHistory);
    // The disk is asked only for a match with a local file URL; anything else counts as absent. As
    // the flag is part of the Key, a source file deleted between two calls leads to a rebuild that
    // drops the audio row.
    key.sourceExists = key.match && key.match->sourceMediaURL.isLocalFile() &&
                       QFileInfo::exists(key.match->sourceMediaURL.toLocalFile());
  }
  // Returning early for an equal Key keeps the existing widgets, and with them any text the user
  // has selected.
  if (shown_ && *shown_ == key) return;
  rebuild(key);
}

void RequestAuditDetailPanel::rebuild(const Key& key) {
  ++rebuilds_;
  // The Key is stored before the widgets are made, so the next update() compares against the state
  // this rebuild stands for.
  shown_ = key;
  entry_ = key.entry;
  if (body_) {
    // body_ is null only before the first rebuild. The old body leaves the layout before the new
    // one goes in, so index 1 is free between the title and the stretch.
    layout_->removeWidget(body_);
    QWidget* old = body_;
    overlay::retire(old);
  }
  // body_ must point to the new widget from here on: section(), copyableValue(), taskSummary() and
  // callerBlock() all create their holders in it.
  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("audit_workspace.detail_body"));
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  layout_->insertWidget(1, body_);
  if (!key.entry) {
    // The card itself is at least 300 high; its message row sits centred in it.
    QWidget* card = emptyStateCard(QStringLiteral("audit_workspace.empty.select_request"), body_);
    card->setMinimumHeight(300);
    column->addWidget(card);
    // A child added to a parent that is already visible starts hidden, so the body is shown
    // explicitly, here and at the end of the path with an entry.
    body_->show();
    return;
  }
  // This reference lasts only as long as the Key, which is a local of update(). The tint function
  // below outlives it and therefore captures the entry by value.
  const core::RequestAuditEntry& entry = *key.entry;

  auto* header = new QWidget(body_);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(12);
  headerRow->addWidget(
      capabilityIconTile(
          [entry] { return RequestAuditFormatting::capabilityTint(entry, overlay::accent()); },
          RequestAuditFormatting::capabilitySymbolName(entry), header),
      0, Qt::AlignVCenter);
  headerRow->addWidget(capabilityTitleBlock(entry, header), 1);
  column->addWidget(section(QStringLiteral("audit_workspace.label.capability"), header, true));
  // The task section takes the whole Key, as it also needs the history match and the file flag for
  // the source audio row.
  column->addWidget(section(QStringLiteral("audit_workspace.label.task"), taskSummary(key), true));
  column->addWidget(
      section(QStringLiteral("audit_workspace.label.caller"), callerBlock(entry), true));
  // The label and the copy button get the same string, for example "POST /v1/jobs/audio/speech".
  column->addWidget(section(QStringLiteral("audit_workspace.label.request"),
                            copyableValue(entry.method + QLatin1Char(' ') + entry.path,
                                          QStringLiteral("audit_workspace.copy_request")),
                            true));
  column->addWidget(section(
      QStringLiteral("audit_workspace.label.request_id"),
      copyableValue(entry.requestID, QStringLiteral("audit_workspace.copy_request_id")), true));

  auto* result = new QWidget(body_);
  auto* resultRow = new QHBoxLayout(result);
  resultRow->setContentsMargins(0, 0, 0, 0);
  resultRow->setSpacing(8);
  resultRow->addWidget(statusBadge(entry, 9, QFont::Bold, 14, result));
  if (!entry.outputArtifactIDs.isEmpty()) {
    // Further artifacts are not shown. `first` is a copy that the callback keeps, since the entry
    // may be gone by the time of the click; `notice_` is read through `this` at that moment.
    const QString first = entry.outputArtifactIDs.first();
    resultRow->addWidget(
        new AgentAPIArtifactActionRow(
            viewModel_, first, [this, first] { copyToPasteboard(first, notice_); }, result),
        1);
  } else {
    // Takes the width the artifact row would have had, so the badge keeps its place at the left.
    resultRow->addStretch(1);
  }
  // The last section goes without a line, as nothing follows it.
  column->addWidget(section(QStringLiteral("audit_workspace.label.result"), result, false));
  body_->show();
}

QWidget* RequestAuditDetailPanel::section(const QString& labelKey, QWidget* content,
                                          bool separated) {
  auto* holder = new QWidget(body_);
  holder->setObjectName(QStringLiteral("section.") + labelKey);
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(auditDetailText(localizedString(labelKey), 12, QFont::DemiBold,
                                    overlay::secondaryColor, holder));
  // The content comes in as a child of body_. From here the holder owns it, so the two are removed
  // together.
  content->setParent(holder);
  column->addWidget(content);
  if (separated) {
    // The column's spacing of 12 counts once across this spacer, so the line sits 8 + 12 = 20
    // below the content.
    column->addSpacing(8);
    auto* line = new QFrame(holder);
    line->setFixedHeight(1);
    styleLine(*line, 0.08);
    column->addWidget(line);
  }
  return holder;
}

QWidget* RequestAuditDetailPanel::copyableValue(const QString& value, const QString& name) {
  auto* holder = new QWidget(body_);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  // `wraps` must stay false here: it yields the ElidingLabel that the static_cast below takes for
  // granted.
  auto* label = selectable(auditDetailText(
      value, 12, QFont::Medium, [] { return currentInk(0.82); }, holder, false));
  // Replaces the proportional font set a moment ago, so that ids and paths show in even columns.
  label->setFont(monospacedSystemFont(12, QFont::Medium));
  label->setObjectName(name + QStringLiteral(".value"));
  // One line, cut at the tail.
  static_cast<ElidingLabel*>(label)->setElideMode(Qt::ElideRight);
  row->addWidget(label);
  // A flexible space of at least 8 with the row's 10 on either side: Qt spaces the widgets once
  // across a spacer, so the spacer's floor holds the second 10 too.
  row->addSpacerItem(
      new QSpacerItem(8 + 10, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
  // The callback holds its own copy of `value`, so the button copies the whole string even when
  // the label shows it cut.
  auto* button = overlay::flatButton(
      QStringLiteral("doc.on.doc"), QString(), [this, value] { copyToPasteboard(value, notice_); },
      holder, overlay::secondaryColor);
  button->setObjectName(name);
  // Plain: the symbol alone (12 semibold, secondary), no fill, outline or padding.
  followLook(*button, [button] {
    // A pixmap has its colour drawn in, so it has to be drawn again for each look; a style sheet
    // could not recolour it.
    button->setIcon(QIcon(symbolPixmap(QStringLiteral("doc.on.doc"), 12, overlay::secondaryColor(),
                                       QFont::DemiBold)));
  });
  // Matches the 12 points of the symbol, so Qt does not scale the icon to the style's default
  // size.
  button->setIconSize(QSize(12, 12));
  button->setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; border: none; padding: 0px; }"));
  // The style sheet removes what Qt would draw for the button, and this call clears the kit's
  // surface under it.
  makePlainButton(*button);
  pointingCursor(*button);
  row->addWidget(button);
  return holder;
}

QWidget* RequestAuditDetailPanel::taskSummary(const Key& key) {
  // Needs an entry in the Key; rebuild() has already returned when there is none.
  const core::RequestAuditEntry& entry = *key.entry;
  auto* holder = new QWidget(body_);
  holder->setObjectName(QStringLiteral("audit_workspace.task"));
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  // The history is passed in whole, and not the match from the Key, because a preview stored in
  // the entry itself comes before any history text.
  const auto preview = transcriptPreview(
      entry,
      core::viewModelPart<core::AppViewModelBase>(viewModel_).state().recentTranscriptionHistory);
  // A transcript takes the place of the input rows. With neither of them the holder has no text
  // but can still carry the source audio row.
  if (preview) {
    const QString line =
        formatText(localizedString(QStringLiteral("audit_workspace.transcript_arg")),
                   {FormatArgument(*preview)});
    auto* label = selectable(auditDetailText(
        line, 13, QFont::Medium, [] { return currentInk(0.86); }, holder));
    label->setObjectName(QStringLiteral("audit_workspace.transcript_preview"));
    column->addWidget(label);
  } else if (const auto rows = summaryRows(entry); !rows.isEmpty()) {
    auto* list = new QWidget(holder);
    list->setObjectName(QStringLiteral("audit_workspace.summary_rows"));
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(8);
    for (int i = 0; i < rows.size(); ++i) {
      const AuditSummaryRow& row = rows.at(i);
      auto* rowWidget = new QWidget(list);
      rowWidget->setObjectName(QStringLiteral("audit_workspace.summary_row.") + row.id);
      auto* line = new QHBoxLayout(rowWidget);
      // The top margin adds to the list's spacing of 8: a model row stands 8 + 10 = 18 below the
      // one before it, another row 8 + 1 = 9, and the first row has no margin.
      line->setContentsMargins(0, summaryRowSpacing(row.id, i == 0), 0, 0);
      line->setSpacing(12);
      auto* label = auditDetailText(row.label, 12, QFont::DemiBold, overlay::secondaryColor,
                                    rowWidget, false);
      label->setObjectName(QStringLiteral("label"));
      // Always its whole text: the value beside it wraps instead.
      label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
      line->addWidget(label, 0, Qt::AlignTop);
      auto* value = selectable(auditDetailText(
          row.value, 13, QFont::Medium, [] { return currentInk(0.86); }, rowWidget));
      value->setObjectName(QStringLiteral("value"));
      // The stretch gives the value the width left beside its label, and it wraps within that.
      line->addWidget(value, 1, Qt::AlignTop);
      listColumn->addWidget(rowWidget);
    }
    column->addWidget(list);
  }
  // Shown under a transcript and under input rows alike. The row is built from the match, so the
  // match is tested before it is dereferenced.
  if (key.match && key.sourceExists)
    column->addWidget(new AgentAPITranscriptionSourceAudioRow(viewModel_, *key.match, holder));
  return holder;
}

QWidget* RequestAuditDetailPanel::callerBlock(const core::RequestAuditEntry& entry) {
  const auto presentation = RequestAuditFormatting::callerPresentation(entry);
  auto* holder = new QWidget(body_);
  holder->setObjectName(QStringLiteral("audit_workspace.caller"));
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* line = new QHBoxLayout();
  line->setSpacing(8);
  auto* title = selectable(auditDetailText(
      presentation.title, 13, QFont::DemiBold, [] { return currentInk(0.88); }, holder));
  // The font must be final before the badge is placed: the shift below measures title->font(), and
  // a later change would move the baseline.
  if (presentation.isTechnical) title->setFont(monospacedSystemFont(13, QFont::DemiBold));
  title->setObjectName(QStringLiteral("audit_workspace.caller_title"));
  line->addWidget(title, 0, Qt::AlignTop);
  // A name taken from the user agent gets no badge. One remains for a caller named by its own
  // header and for a client known only by its host.
  if (presentation.sourceLabel && *presentation.sourceLabel != QStringLiteral("User-Agent")) {
    auto* badge =
        auditDetailText(*presentation.sourceLabel, 11, QFont::DemiBold, {}, holder, false);
    badge->setObjectName(QStringLiteral("audit_workspace.caller_badge"));
    // The 4 above and the 4 below are the 8 added to the badge's height and the 4 counted in the
    // baseline shift; the three have to change together.
    badge->setContentsMargins(8, 4, 8, 4);
    // A capsule: half its height round.
    const int height = QFontMetrics(badge->font()).height() + 8;
    badge->setFixedHeight(height);
    // Supplies the text colour that was left out when the badge was created, and again at each
    // change of the look.
    setLookStyleSheet(*badge, [] {
      return QStringLiteral("QLabel { color: %1; }").arg(styleSheetColor(currentInk(0.8)));
    });
    setContinuousSurface(*badge, kCapsuleRadius, [](const QWidget&) {
      return SurfaceColors{currentInk(0.05), Qt::transparent};
    });
    // On the title's first baseline: whichever text sits higher moves down.
    const int shift =
        QFontMetrics(title->font()).ascent() - (4 + QFontMetrics(badge->font()).ascent());
    // The shift goes into the margin of a wrapper, because a margin on the badge itself would lie
    // inside its fixed height and its capsule.
    auto* place = new QWidget(holder);
    auto* placeColumn = new QVBoxLayout(place);
    placeColumn->setContentsMargins(0, std::max(0, shift), 0, 0);
    placeColumn->addWidget(badge);
    // With ascents of 13 for the title and 11 for the badge the shift is 13 - (4 + 11) = -2, so
    // the badge stays at the top and the title moves down by 2. A positive shift moves the badge
    // instead, so only one of them moves.
    if (shift < 0) title->setContentsMargins(0, -shift, 0, 0);
    line->addWidget(place, 0, Qt::AlignTop);
  }
  line->addStretch(1);
  column->addLayout(line);
  if (presentation.subtitle) {
    auto* subtitle = selectable(auditDetailText(*presentation.subtitle, 12, QFont::Medium,
                                                overlay::secondaryColor, holder));
    subtitle->setObjectName(QStringLiteral("audit_workspace.caller_subtitle"));
    column->addWidget(subtitle);
  }
  return holder;
}

}  // namespace ondara::app
