/*
 * Draws the label button and the output artifact row of the audit screens, and keeps the row's
 * play button in step with its record and the shared player. Showing the row starts a coroutine
 * load; the result replaces the held record, and the play button is then added, updated or removed
 * to match. A generation number ties each load to the row: adopting a record, or hiding the row
 * during a load, raises it, and a load that finds another number on its return drops its result.
 * The record callback runs for loads that were still current, never for adopted records.
 */
#include "app/audit/audit_artifact_row.hpp"

#include <qcoro/qcorotask.h>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <cmath>

#include "app/audit/audit_look.hpp"
#include "app/audit/request_audit_formatting.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

AuditLabelButton::AuditLabelButton(AuditLabelLook look, std::function<void()> action,
                                   QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)) {
  // The text painted comes from the look; the base class gets it too, so text() and the accessible
  // name agree with what is drawn.
  setText(look_.text);
  setFixedHeight(look_.height);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  pointingCursor(*this);
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

void AuditLabelButton::setLook(AuditLabelLook look) {
  look_ = std::move(look);
  setText(look_.text);
  setFixedHeight(look_.height);
  // A new symbol, inset or font size changes sizeHint even when the text stays the same, and the
  // size policy is fixed, so the layout has to be told to ask again.
  updateGeometry();
  update();
}

QFont AuditLabelButton::labelFont() const { return kitFont(font(), look_.points, look_.weight); }

int AuditLabelButton::textStart() const {
  // With the default inset of 8 and spacing of 5, the text starts at 13 plus the symbol's side;
  // without a symbol it starts at 8. Size hint and painting both use this value, so they cannot
  // drift apart.
  const int symbol = look_.symbol.isEmpty() ? 0 : designPixelSize(look_.points) + look_.spacing;
  return look_.horizontalInset + symbol;
}

QSize AuditLabelButton::sizeHint() const {
  // Rounded up: a hint even a fraction too narrow would make paintEvent elide a text that should
  // fit.
  const int text =
      static_cast<int>(std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(look_.text)));
  return {textStart() + text + look_.horizontalInset, look_.height};
}

bool AuditLabelButton::hitButton(const QPoint& pos) const {
  return insideContinuousRoundedRect(QRectF(rect()), look_.radius, pos);
}

void AuditLabelButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset centres the one-point outline on the edge pixels, so it is not cut off by
  // the widget's bounds.
  paintRoundedSurface(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), look_.radius,
                      look_.fill, look_.outline);
  if (!look_.symbol.isEmpty()) {
    const int side = designPixelSize(look_.points);
    painter.drawPixmap(QPoint(look_.horizontalInset, (height() - side) / 2),
                       symbolPixmap(look_.symbol, side, look_.foreground, look_.weight));
  }
  const int start = textStart();
  // A button squeezed below its insets gets an empty text area instead of a negative width.
  const QRect textRect(start, 0, std::max(0, width() - start - look_.horizontalInset), height());
  painter.setFont(labelFont());
  painter.setPen(look_.foreground);
  painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(labelFont()).elidedText(look_.text, Qt::ElideRight,
                                                        textRect.width()));
}

QPushButton* auditPlayButton(bool playing, std::function<void()> action, QWidget* parent) {
  auto* button = overlay::flatButton(QString(), QString(), std::move(action), parent);
  button->setFixedSize(24, 24);
  button->setIconSize(QSize(10, 10));
  button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
  makePlainButton(*button);
  // The new button has no symbol property yet, so this call draws the first icon.
  showAuditPlayState(*button, playing);
  // The symbol shown takes the accent of a new look.
  followLook(*button, [button] {
    // Read when the look changes, not captured at creation, since the button may have turned from
    // play to pause in between.
    const QString symbol = button->property("symbol").toString();
    if (!symbol.isEmpty())
      button->setIcon(QIcon(symbolPixmap(symbol, 10, overlay::accent(), QFont::Bold)));
  });
  return button;
}

void showAuditPlayState(QPushButton& button, bool playing) {
  const QString symbol = playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
  // The property remembers the symbol on show, so the frequent player signals cost no new pixmap
  // while the state stays the same.
  if (button.property("symbol").toString() == symbol) return;
  button.setIcon(QIcon(symbolPixmap(symbol, 10, overlay::accent(), QFont::Bold)));
  button.setProperty("symbol", symbol);
}

// Nothing is loaded here and no play button exists yet: the load waits for showEvent, the button
// for a record that allows it. The row keeps references into the view model, which must therefore
// outlive it.
AuditArtifactRow::AuditArtifactRow(core::AppViewModel& viewModel, QString artifactID,
                                   std::function<void()> inspect, QWidget* parent)
    : QWidget(parent),
      viewModel_(core::viewModelPart<core::PlaybackWorkspaceModel>(viewModel)),
      history_(core::viewModelPart<core::HistoryWorkspaceModel>(viewModel)),
      artifactID_(std::move(artifactID)),
      inspect_(std::move(inspect)) {
  setObjectName(QStringLiteral("audit_overlay.artifact_row.") + artifactID_);
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(11, 9, 11, 9);
  layout_->setSpacing(9);
  auto* wave =
      overlay::symbolLabel(QStringLiteral("waveform"), 13, overlay::accent, this, QFont::Normal);
  layout_->addWidget(wave);
  // 11 semibold monospaced on one line, in the platform's label colour.
  auto* id = overlay::monospacedLabel(artifactID_, 11, this);
  id->setWordWrap(false);
  // Set again at each change whatever the label holds: restyling an ancestor's sheet puts back
  // the palette the label was first polished with.
  followLook(*id, [id] { setTextColor(*id, tones::labelText(currentColorScheme())); });
  // Its surface is painted in the ink of the look shown.
  repaintOnLookChange(*this);
  layout_->addWidget(id);
  layout_->addStretch(1);
  // 11 semibold in the secondary tone, 5 between symbol and text, 8 at the sides, 24 high on
  // the ink at 0.04, radius 8.
  auto* details = new AuditLabelButton({}, [this] { this->inspect(); }, this);
  details->setObjectName(QStringLiteral("audit_overlay.artifact_row.details"));
  const auto paintDetails = [details] {
    AuditLabelLook look;
    look.symbol = QStringLiteral("info.circle");
    look.text = localizedString(QStringLiteral("audit_overlay.section.details"));
    look.foreground = auditSecondaryInk();
    look.fill = currentInk(0.04);
    look.outline = Qt::transparent;
    details->setLook(look);
  };
  paintDetails();
  // The button is the context object, so the connection ends with it and the captured pointer is
  // not used afterwards.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, details, paintDetails);
  layout_->addWidget(details);
  // The play symbol follows the shared player, also when it stops by itself. The signal also
  // comes with each chunk of a streamed preview: the button is kept and its symbol swapped, so a
  // press across it still lands.
  connect(&viewModel_.playbackSession(), &core::PlaybackSessionModel::playbackStateChanged, this,
          [this] { showPlayButton(); });
}

// Callers read the record's path only after this returns true, since it also proves that a record
// is held. A record without a media type offers no playback; one with audio/wav and an existing
// file does.
bool AuditArtifactRow::offersPlayback() const {
  return detail_ && detail_->exists && detail_->mediaType &&
         localeContains(*detail_->mediaType, QStringLiteral("audio"));
}

void AuditArtifactRow::togglePlayback() {
  if (!offersPlayback()) return;
  viewModel_.toggleAudioArtifact(detail_->path, detail_->displayName, true);
  // The button is updated at once, without waiting for the player's signal.
  showPlayButton();
}

void AuditArtifactRow::adoptRecord(std::optional<core::PersistedArtifactDetail> detail) {
  // A load under way is outdated by the new number and cannot overwrite the adopted record. With
  // the flag cleared as well, the next showEvent still starts the row's own load.
  ++loadGeneration_;
  isLoading_ = false;
  detail_ = std::move(detail);
  hasLoaded_ = true;
  showPlayButton();
}

void AuditArtifactRow::inspect() {
  if (inspect_) inspect_();
}

void AuditArtifactRow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Each time the row comes on screen; a record held (or adopted) stands in while it loads.
  loadDetail();
}

void AuditArtifactRow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The request itself runs on, but its result will be dropped. The flag must be cleared here,
  // since that dropped load no longer does so and loadDetail would otherwise refuse to start at
  // the next show.
  if (isLoading_) {
    ++loadGeneration_;
    isLoading_ = false;
  }
}

void AuditArtifactRow::loadDetail() {
  if (isLoading_) return;
  isLoading_ = true;
  const int generation = ++loadGeneration_;
  // The lambda captures nothing and takes its values as parameters: these are copied into the
  // coroutine's frame, while captures would die with the temporary closure at the first
  // suspension. The guarded pointer lets the row be destroyed during the wait.
  [](QPointer<AuditArtifactRow> self, core::HistoryWorkspaceModel* viewModel, QString artifactID,
     int generation) -> QCoro::Task<void> {
    std::optional<core::PersistedArtifactDetail> loaded;
    try {
      loaded = co_await viewModel->fetchArtifactDetail(artifactID);
    } catch (const std::exception&) {
      // A failed fetch counts as a load that ended without a record, so it also replaces a record
      // held until then and takes the play button away.
      loaded.reset();
    }
    // The pointer is tested first, because the generation can only be read from a row that still
    // exists.
    if (!self || self->loadGeneration_ != generation) co_return;
    self->detail_ = std::move(loaded);
    self->hasLoaded_ = true;
    self->isLoading_ = false;
    self->showPlayButton();
    // Called last, when the row's own state is already complete.
    if (self->recordLoaded_) self->recordLoaded_(self->detail_);
  }(QPointer<AuditArtifactRow>(this), &history_, artifactID_, generation);
}

void AuditArtifactRow::showPlayButton() {
  if (!offersPlayback()) {
    QWidget* old = play_;
    overlay::retire(old);
    // Cleared so that a later playable record gets a new button instead of updating the retired
    // one.
    play_ = nullptr;
    return;
  }
  const bool playing = viewModel_.isPlayingAudioArtifact(detail_->path);
  if (play_) {
    showAuditPlayState(*play_, playing);
    return;
  }
  play_ = auditPlayButton(
      playing, [this] { togglePlayback(); }, this);
  play_->setObjectName(QStringLiteral("audit_overlay.artifact_row.play"));
  // Before the last item, the details button: with symbol, id, stretch and details the count is 4,
  // so the play button goes in at index 3, right of the stretch.
  layout_->insertWidget(layout_->count() - 1, play_);
}

void AuditArtifactRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintRoundedSurface(painter, QRectF(rect()), 8, currentInk(0.035), currentInk(0.07));
}

}  // namespace ondara::app
