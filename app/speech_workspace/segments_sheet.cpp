/*
 * Builds the dialog that lists generated speech segments as expandable cards and passes each user
 * action to the controller it was given. The frame, header, scroll area and footer are built once,
 * while the cards are replaced with the data. showFor compares the incoming result, and a text key
 * of state kept outside that result, with what was last drawn and rebuilds the cards only on a
 * difference. A card fixes its play state and expansion when built, so a change in either needs a
 * new card. Closing also runs through the controller: the dialog's own controls only ask it, and
 * hideSheet does the hiding.
 */
#include "app/speech_workspace/segments_sheet.hpp"

#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/shell/modal_state.hpp"
#include "app/speech_workspace/regeneration_sheet.hpp"
#include "app/speech_workspace/segment_regeneration.hpp"
#include "app/speech_workspace/segment_rules.hpp"
#include "app/speech_workspace/segment_sheet_controls.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/speech_workspace/speech_flow_layout.hpp"
#include "app/speech_workspace/speech_pill.hpp"
#include "app/speech_workspace/speech_screen_rules.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/layout_items.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/progress_arc.hpp"
#include "app/ui_kit/stable_text_editor.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"

namespace ondara::app {
namespace {

// The label of a segment's row playback button: pause while it plays, play for a playable
// completed segment, a cross for any other.
QString rowPlaybackSymbol(bool playing, const core::SpeechSegmentResultItem& item) {
  // Both conditions must hold before `playing` counts, so a completed item without a playback
  // range still gets the cross.
  if (item.status == QLatin1String("completed") && item.playbackRange) {
    return playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
  }
  return QStringLiteral("xmark");
}

}  // namespace

// Symbol and completion are read from the item once, here. The button never updates itself when
// playback starts or stops; the sheet replaces it along with its row.
SegmentRowPlaybackButton::SegmentRowPlaybackButton(bool playing,
                                                   const core::SpeechSegmentResultItem& item,
                                                   QWidget* parent)
    : HoverTrackingButton(parent),
      symbol_(rowPlaybackSymbol(playing, item)),
      completed_(item.status == QLatin1String("completed")) {
  setFixedSize(28, 28);
  setEnabled(item.playbackRange.has_value());
  nameSymbolButton(*this, localizedString(playing ? "speech.action.pause" : "speech.action.play"));
  pointingCursor(*this);
  OndaraHoverEffect::apply(*this, {OndaraHoverShape::circle(), 0.04, 0.1, 1.0, 0.12});
  repaintOnLookChange(*this);
}

// Looked up at each paint, so a new accent colour needs only a repaint. Completion alone decides:
// a completed segment that has no playback range shows its cross in the accent colour, not in red.
QColor SegmentRowPlaybackButton::tint() const {
  return completed_ ? currentAccentColor() : system_colors::red();
}

void SegmentRowPlaybackButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Set before anything is drawn, so that the square fill and the glyph fade together.
  if (!isEnabled()) painter.setOpacity(0.45);
  // The tint fills the square frame; only the hover highlight is round.
  painter.fillRect(rect(), tones::ink(currentColorScheme(), 0.045, 0.04));
  // Centring uses the side that was asked for, not the pixmap's own width, which Qt counts in
  // device pixels. A side of 13 in the 28-wide button would start at (28 - 13) / 2 = 7.
  const int side = designPixelSize(13);
  const QPixmap glyph = symbolPixmap(symbol_, side, tint(), QFont::DemiBold);
  painter.drawPixmap(QPoint((width() - side) / 2, (height() - side) / 2), glyph);
}

SegmentsSheet::SegmentsSheet(SegmentRegenerationController& controller, QWidget* parent)
    : QDialog(parent), controller_(controller) {
  setObjectName(QStringLiteral("SpeechSegmentsSheet"));
  useSheetFrame(*this);
  setMinimumSize(760, 560);
  resize(860, 680);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new QHBoxLayout();
  header->setContentsMargins(20, 20, 20, 20);
  header->setSpacing(12);
  header->addWidget(followingSymbolMark(QStringLiteral("list.bullet.rectangle"), 18, QFont::Normal,
                                        currentAccentColor, this));
  auto* titles = new QVBoxLayout();
  titles->setSpacing(6);
  auto* title =
      plainTextLabel(localizedString("speech.generation.generated_segments"), this, false);
  title->setObjectName(QStringLiteral("speechSegmentsTitle"));
  title->setFont(kitFont(title->font(), 22, QFont::Bold));
  titles->addWidget(title);
  summary_ = plainTextLabel(QString(), this, false);
  summary_->setFont(kitFont(summary_->font(), 13, QFont::Medium));
  followTextColor(*summary_, currentSecondaryText);
  summary_->setObjectName(QStringLiteral("speechSegmentsSummary"));
  titles->addWidget(summary_);
  header->addLayout(titles, 1);
  header->addWidget(
      new AppModalDismissControl([this] { controller_.closeGeneratedSegments(); }, this));
  layout->addLayout(header);
  layout->addWidget(hairlineRule(this, RuleTone::faintInk));
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  list_ = new QWidget(scroll);
  list_->setObjectName(QStringLiteral("speechSegmentsList"));
  rows_ = new QVBoxLayout(list_);
  rows_->setContentsMargins(18, 18, 18, 18);
  rows_->setSpacing(8);
  scroll->setWidget(list_);
  // The rows lie on the sheet's window colour (setWidget turns the fill on).
  scroll->viewport()->setAutoFillBackground(false);
  list_->setAutoFillBackground(false);
  layout->addWidget(scroll, 1);
  layout->addWidget(hairlineRule(this, RuleTone::faintInk));
  auto* footer = new QHBoxLayout();
  footer->setContentsMargins(18, 18, 18, 18);
  manifest_ = new LineLimitedLabel(QString(), 1, Qt::ElideMiddle, this);
  manifest_->setObjectName(QStringLiteral("speechSegmentsManifest"));
  // The width hint is ignored so that a long manifest id cannot force the sheet wider. The label
  // takes whatever width the footer leaves and cuts its middle to fit.
  manifest_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  followTextColor(*manifest_, currentSecondaryText);
  footer->addWidget(manifest_, 1);
  // Matters while the manifest label is hidden: the spacer then takes the free width and keeps the
  // close button at the trailing end. With the label visible, the label's stretch of 1 takes that
  // width instead.
  footer->addStretch(0);
  auto* close = new AppModalCompactActionControl(
      localizedString("speech.action.close"), ModalActionRole::secondary,
      [this] { controller_.closeGeneratedSegments(); }, this);
  close->setObjectName(QStringLiteral("speechSegmentsClose"));
  footer->addWidget(close);
  layout->addLayout(footer);
  // Created once as a child of this dialog, and asked to render from both showFor and hideSheet.
  regeneration_ = new RegenerationSheet(controller_, this);
}

void SegmentsSheet::showFor(const std::optional<core::SpeechSegmentResult>& result,
                            bool allowsRegeneration) {
  // The rows follow the look themselves: they are built again only when what they show changes,
  // so a hover, a press and the scroll position live through every other refresh.
  const QString shown = shownKey(result, allowsRegeneration);
  // Two checks are needed because expansion, playback and the regeneration permission are not part
  // of the result. Expanding a segment, for example, leaves the result equal but changes the key.
  if (!(result == result_) || shown != shownKey_) {
    // The members must be stored before rebuildRows runs, since it and row() read result_ and
    // allowsRegeneration_ rather than taking them as arguments.
    result_ = result;
    allowsRegeneration_ = allowsRegeneration;
    shownKey_ = shown;
    rebuildRows();
  }
  if (!isVisible()) show();
  // Runs on every call, even when the rows were kept, because the comparison above covers only
  // what the rows show.
  regeneration_->render();
}

void SegmentsSheet::hideSheet() {
  regeneration_->render();
  if (isVisible()) hide();
}

// Qt routes both Escape and the window's close button here. The base implementation is
// deliberately not called, so the dialog stays visible until hideSheet runs and the controller's
// state stays in step with the screen.
void SegmentsSheet::reject() { controller_.closeGeneratedSegments(); }

// Joins the row state that lies outside the result into one comparable string. With regeneration
// allowed, segments b and a expanded, and the second of two items playing, the key is "1|a,b|0|1".
// Anything new that a row reads from the controller or its services has to be added here, or a
// change in it will not redraw the rows.
QString SegmentsSheet::shownKey(const std::optional<core::SpeechSegmentResult>& result,
                                bool allowsRegeneration) const {
  QString key = QString::number(allowsRegeneration);
  QStringList expanded(controller_.expandedSegmentIDs().begin(),
                       controller_.expandedSegmentIDs().end());
  // Sorted so that the same set of expanded ids gives the same key whatever order the collection
  // yields them in; otherwise rows could be rebuilt for nothing.
  expanded.sort();
  key += QLatin1Char('|') + expanded.join(QLatin1Char(','));
  if (!result) return key;
  const auto& services = controller_.services();
  for (const auto& item : result->items) {
    key += QLatin1Char('|') + QString::number(services.isPlayingSpeechSegment(item, *result));
  }
  return key;
}

void SegmentsSheet::rebuildRows() {
  // Deletion is deferred because row buttons call the controller from their click handlers. A
  // rebuild that runs inside such a call must not destroy the button that is still emitting its
  // signal.
  deleteLayoutItemsLater(rows_);
  summary_->setText(result_ ? segmentsSummaryLine(*result_) : QString());
  // Checks each optional level in turn, which is what makes the dereferences below valid. Without
  // an id the label is hidden and keeps its former text.
  const bool hasManifest = result_ && result_->manifestArtifact && result_->manifestArtifact->id;
  manifest_->setVisible(hasManifest);
  if (hasManifest) {
    manifest_->setWholeText(localizedString("speech.generation.manifest") + QStringLiteral(": ") +
                            *result_->manifestArtifact->id);
  }
  if (!result_) return;
  // Positions handed to row() count from 1, so the item at index 0 is segment 1.
  for (qsizetype i = 0; i < result_->items.size(); ++i) {
    QWidget* built = row(result_->items.at(i), i + 1);
    rows_->addWidget(built);
    // In place of the rows just hidden at once, not a loop turn later.
    built->show();
  }
  // Takes up the spare height, so a short list stays at the top instead of spreading over the
  // viewport.
  rows_->addStretch(1);
}

// Builds one card, with the header always and the details only when expanded. It requires result_
// to hold a value, which rebuildRows checks before calling.
QWidget* SegmentsSheet::row(const core::SpeechSegmentResultItem& item, qsizetype position) {
  const auto& services = controller_.services();
  // A copy, because the click handlers below capture it and run long after this call. A click thus
  // plays against the result the card was built from, even if result_ has been replaced since.
  const core::SpeechSegmentResult segments = *result_;
  const bool expanded = controller_.expandedSegmentIDs().contains(item.id);
  const bool completed = item.status == QLatin1String("completed");
  const QString title = segmentDisplayTitle(item, position);
  // A faint rounded fill: darker in the light scheme, lighter in the dark one.
  auto* card = new AppShellPanel([] { return faintFillStyle(0.04); }, list_);
  card->setObjectName(QStringLiteral("speechSegmentRow"));
  card->setProperty("segmentID", item.id);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new QHBoxLayout();
  header->setContentsMargins(10, 7, 10, 7);
  const bool playing = services.isPlayingSpeechSegment(item, segments);
  auto* rowPlay = new SegmentRowPlaybackButton(playing, item, card);
  rowPlay->setObjectName(QStringLiteral("speechSegmentRowPlay"));
  // The button cannot change its own symbol, so the controller is asked to refresh after the
  // playback call.
  connect(rowPlay, &QAbstractButton::clicked, this, [this, item, segments, title] {
    controller_.services().playSpeechSegment(item, segments, title);
    controller_.refresh();
  });
  header->addWidget(rowPlay);
  auto* titles = new QVBoxLayout();
  titles->addWidget(new LineLimitedLabel(title, 1, Qt::ElideRight, card));
  auto* summary = new LineLimitedLabel(segmentRowSummary(item), 1, Qt::ElideRight, card);
  summary->setObjectName(QStringLiteral("speechSegmentSummary"));
  setLookTextColor(*summary, currentSecondaryText);
  titles->addWidget(summary);
  if (!expanded) {
    // Shown only while collapsed, since the expanded card has a box for the script. An item
    // without a preview gets no label, not an empty one.
    if (const auto preview = segmentScriptPreview(item)) {
      auto* label = new LineLimitedLabel(*preview, 2, Qt::ElideRight, card);
      label->setObjectName(QStringLiteral("speechSegmentPreview"));
      setLookTextColor(*label, currentSecondaryText);
      titles->addWidget(label);
    }
  }
  // findChildren searches the whole subtree, so this must run before the details are added; here
  // it reaches only the title, summary and preview. Ignoring their width hints lets long text be
  // cut to the card instead of widening it.
  for (auto* label : card->findChildren<LineLimitedLabel*>()) {
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  header->addLayout(titles, 1);
  // A collapsed, completed row leaves the status out. Any other status is shown in red even when
  // collapsed, so a failed segment is noticeable without opening it.
  if (expanded || !completed) {
    auto* status = plainTextLabel(segmentStatusText(item), card, false);
    status->setObjectName(QStringLiteral("speechSegmentStatus"));
    setLookTextColor(*status, [completed] {
      return completed ? currentSecondaryText() : withOpacity(system_colors::red(), 0.9);
    });
    header->addWidget(status);
  }
  // A plain button: the secondary chevron and the kit's hover effect, no fill of its own.
  auto* expand = new QToolButton(card);
  expand->setObjectName(QStringLiteral("speechSegmentExpand"));
  expand->setAutoRaise(true);
  expand->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
  expand->setFixedSize(26, 26);
  expand->setIconSize(QSize(12, 12));
  // The chevron is a pixmap with its colour baked in, so it has to be drawn again whenever the
  // look changes.
  followLook(*expand, [expand, expanded] {
    expand->setIcon(
        QIcon(symbolPixmap(expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                           12, currentSecondaryText(), QFont::Normal)));
  });
  pointingCursor(*expand);
  OndaraHoverEffect::apply(*expand, {OndaraHoverShape::rounded(8), 0.035, 0.1, 1.0, 0.12});
  expand->setAccessibleName(
      localizedString(expanded ? "speech.segment.hide_details" : "speech.segment.show_details"));
  // Expansion lives in the controller under this id, not in the card, and so survives the card
  // being rebuilt.
  const QString id = item.id;
  connect(expand, &QAbstractButton::clicked, this,
          [this, id] { controller_.toggleSegmentExpansion(id); });
  header->addWidget(expand);
  layout->addLayout(header);
  // Collapsed cards stop here, so their detail widgets are never created, rather than created and
  // hidden.
  if (!expanded) return card;

  auto* details = new QWidget(card);
  auto* detailLayout = new QVBoxLayout(details);
  detailLayout->setContentsMargins(12, 0, 12, 12);
  detailLayout->addWidget(hairlineRule(details, RuleTone::faintInk));
  // As many columns of at least 150 as fit; a long value wraps and is cut inside its own.
  auto* grid = new AdaptiveGridLayout(150, 10, 10);
  grid->setObjectName(QStringLiteral("speechSegmentDetailGrid"));
  // The grid belongs to no widget until addLayout below, so each field is given `details` as its
  // parent directly.
  for (const auto& field : segmentDetailFields(item, position)) {
    grid->addWidget(segmentDetailField(field.titleKey, field.value, details));
  }
  detailLayout->addLayout(grid);
  const auto box = [details, detailLayout](const char* key, const QString& body) {
    detailLayout->addWidget(segmentDetailTextBox(key, body, details));
  };
  const QString parameters = segmentParameterSummary(item);
  if (!parameters.isEmpty()) {
    detailLayout->addWidget(segmentDetailField("speech.segment.parameters", parameters, details));
  }
  // For this and the two boxes below, a missing request, a missing text and an empty text all mean
  // no box.
  if (item.request && item.request->instructions && !item.request->instructions->isEmpty()) {
    box("speech.segment.instructions", *item.request->instructions);
  }
  if (item.request && item.request->input && !item.request->input->isEmpty()) {
    box("speech.segment.script", *item.request->input);
  }
  // Shown only when processing changed the script. The optionals themselves are passed to the
  // comparison, because the original input may be unset even though processed text exists.
  if (item.request && item.request->processedInput && !item.request->processedInput->isEmpty() &&
      !segmentTextsMatch(item.request->processedInput, item.request->input)) {
    box("speech.segment.processed_script", *item.request->processedInput);
  }
  auto* actions = new QHBoxLayout();
  // The segment's compact playback button: the secondary label's look.
  auto* play = sheetButton(
      SegmentSheetButton::Style::secondary, playing ? "speech.action.pause" : "speech.action.play",
      playing ? "pause.fill" : "play.fill", QStringLiteral("speechSegmentPlay"), details);
  play->setEnabled(item.playbackRange.has_value());
  connect(play, &QAbstractButton::clicked, this, [this, item, segments, title] {
    controller_.services().playSpeechSegment(item, segments, title);
    controller_.refresh();
  });
  actions->addWidget(play);
  auto* copy = sheetButton(SegmentSheetButton::Style::secondary, "speech.action.copy_script",
                           "doc.on.doc", QStringLiteral("speechSegmentCopy"), details);
  // The same condition as for the script box above, so copying is offered exactly when that box is
  // shown.
  copy->setEnabled(item.request && item.request->input && !item.request->input->isEmpty());
  connect(copy, &QAbstractButton::clicked, this,
          [this, item] { controller_.copySegmentScript(item); });
  actions->addWidget(copy);
  // Read while building, which is why the permission is the first part of shownKey: switching it
  // must rebuild the cards to add or drop this button.
  if (allowsRegeneration_) {
    auto* regenerate =
        sheetButton(SegmentSheetButton::Style::secondary, "speech.action.regenerate",
                    "arrow.clockwise", QStringLiteral("speechSegmentRegenerate"), details);
    connect(regenerate, &QAbstractButton::clicked, this,
            [this, item, position] { controller_.prepareSegmentRegeneration(item, position); });
    actions->addWidget(regenerate);
  }
  actions->addStretch(1);
  detailLayout->addLayout(actions);
  layout->addWidget(details);
  return card;
}

}  // namespace ondara::app
