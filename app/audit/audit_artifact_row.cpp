#include "app/audit/audit_artifact_row.hpp"

#include <qcoro/qcorotask.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

QPushButton* auditPlayButton(bool playing, std::function<void()> action, QWidget* parent) {
  auto* button = overlay::flatButton(QString(), QString(), std::move(action), parent);
  button->setFixedSize(24, 24);
  button->setIconSize(QSize(10, 10));
  button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
  showAuditPlayState(*button, playing);
  return button;
}

void showAuditPlayState(QPushButton& button, bool playing) {
  const QString symbol = playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
  if (button.property("symbol").toString() == symbol) return;
  button.setIcon(QIcon(symbolPixmap(symbol, 14, overlay::accent())));
  button.setProperty("symbol", symbol);
}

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
  layout_->addWidget(overlay::symbolLabel(QStringLiteral("waveform"), 12, overlay::accent(), this));
  // 11 semibold monospaced on one line, in the plain text tone.
  auto* id = overlay::monospacedLabel(artifactID_, 11, this);
  id->setWordWrap(false);
  setTextColor(*id, tones::strongText(currentColorScheme()));
  layout_->addWidget(id);
  layout_->addStretch(1);
  auto* details = overlay::flatButton(
      QStringLiteral("info.circle"),
      localizedString(QStringLiteral("audit_overlay.section.details")), [this] { this->inspect(); },
      this, overlay::secondaryColor());
  details->setObjectName(QStringLiteral("audit_overlay.artifact_row.details"));
  // 11 semibold in the secondary tone, 8 at the sides, 24 high on the ink at 0.04.
  details->setFont(kitFont(details->font(), 11, QFont::DemiBold));
  details->setIcon(QIcon(
      symbolPixmap(QStringLiteral("info.circle"), 11, overlay::secondaryColor())));
  details->setIconSize(QSize(11, 11));
  details->setFixedHeight(24);
  details->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                     "border-radius: 8px; padding: 0px 8px; }")
          .arg(styleSheetColor(currentInk(0.04)), styleSheetColor(overlay::secondaryColor())));
  layout_->addWidget(details);
  // The play symbol follows the shared player, also when it stops by itself.
  connect(&viewModel_.playbackSession(), &core::PlaybackSessionModel::playbackStateChanged, this,
          [this] {
            if (offersPlayback()) rebuildPlayButton();
          });
}

bool AuditArtifactRow::offersPlayback() const {
  return detail_ && detail_->exists && detail_->mediaType &&
         detail_->mediaType->contains(QStringLiteral("audio"), Qt::CaseInsensitive);
}

void AuditArtifactRow::togglePlayback() {
  if (!offersPlayback()) return;
  viewModel_.toggleAudioArtifact(detail_->path, detail_->displayName, true);
  rebuildPlayButton();
}

void AuditArtifactRow::adoptRecord(std::optional<core::PersistedArtifactDetail> detail) {
  ++loadGeneration_;
  isLoading_ = false;
  detail_ = std::move(detail);
  hasLoaded_ = true;
  rebuildPlayButton();
}

void AuditArtifactRow::inspect() {
  if (inspect_) inspect_();
}

void AuditArtifactRow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!hasLoaded_) loadDetail();
}

void AuditArtifactRow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (isLoading_) {
    ++loadGeneration_;
    isLoading_ = false;
  }
}

void AuditArtifactRow::loadDetail() {
  if (isLoading_) return;
  isLoading_ = true;
  const int generation = ++loadGeneration_;
  [](QPointer<AuditArtifactRow> self, core::HistoryWorkspaceModel* viewModel, QString artifactID,
     int generation) -> QCoro::Task<void> {
    std::optional<core::PersistedArtifactDetail> loaded;
    try {
      loaded = co_await viewModel->fetchArtifactDetail(artifactID);
    } catch (const std::exception&) {
      loaded.reset();
    }
    if (!self || self->loadGeneration_ != generation) co_return;
    self->detail_ = std::move(loaded);
    self->hasLoaded_ = true;
    self->isLoading_ = false;
    self->rebuildPlayButton();
    if (self->recordLoaded_) self->recordLoaded_(self->detail_);
  }(QPointer<AuditArtifactRow>(this), &history_, artifactID_, generation);
}

void AuditArtifactRow::rebuildPlayButton() {
  QWidget* old = play_;
  overlay::retire(old);
  play_ = nullptr;
  if (!offersPlayback()) return;
  const bool playing = viewModel_.isPlayingAudioArtifact(detail_->path);
  play_ = auditPlayButton(
      playing, [this] { togglePlayback(); }, this);
  play_->setObjectName(QStringLiteral("audit_overlay.artifact_row.play"));
  layout_->insertWidget(layout_->count() - 1, play_);
}

void AuditArtifactRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintRoundedSurface(painter, QRectF(rect()), 8, currentInk(0.035), currentInk(0.07));
}

}  // namespace ondara::app
