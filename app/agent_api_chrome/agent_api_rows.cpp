#include "app/agent_api_chrome/agent_api_rows.hpp"

#include <qcoro/qcorotask.h>

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

#include "app/audit_artifact_overlays/overlay_widgets.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/viewmodel/app_view_model.hpp"

namespace ondara::app {

namespace {

QPushButton* playButton(bool playing, std::function<void()> action, QWidget* parent) {
  auto* button =
      overlay::flatButton(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                          QString(), std::move(action), parent, overlay::accent());
  button->setFixedSize(24, 24);
  return button;
}

}  // namespace

AgentAPIArtifactActionRow::AgentAPIArtifactActionRow(core::AppViewModel& viewModel,
                                                     QString artifactID,
                                                     std::function<void()> copy, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      artifactID_(std::move(artifactID)),
      copy_(std::move(copy)) {
  setObjectName(QStringLiteral("agent_api.artifact_row"));
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(8);
  layout_->addWidget(
      overlay::secondaryLabel(localizedString(QStringLiteral("agent_api.label.artifact")), 12, this));
  auto* id = overlay::monospacedLabel(artifactID_, 11, this);
  id->setObjectName(QStringLiteral("agent_api.artifact_row.id"));
  id->setWordWrap(false);
  id->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  id->setMinimumWidth(40);
  id->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout_->addWidget(id, 1);
  auto* copyButton = overlay::flatButton(QStringLiteral("doc.on.doc"), QString(),
                                         [this] { this->copy(); }, this, overlay::secondaryColor());
  copyButton->setObjectName(QStringLiteral("agent_api.artifact_row.copy"));
  layout_->addWidget(copyButton);
  connect(&viewModel_.playbackSession(), &core::PlaybackSessionModel::changed, this,
          [this] { rebuildPlayButton(); });
}

bool AgentAPIArtifactActionRow::offersPlayback() const {
  return detail_ && detail_->exists && detail_->mediaType &&
         detail_->mediaType->contains(QStringLiteral("audio"), Qt::CaseInsensitive);
}

void AgentAPIArtifactActionRow::togglePlayback() {
  if (!offersPlayback()) return;
  const core::PersistedArtifactDetail shown = *detail_;
  viewModel_.toggleAudioArtifact(shown.path, shown.displayName, true);
  rebuildPlayButton();
}

void AgentAPIArtifactActionRow::copy() {
  if (copy_) copy_();
}

void AgentAPIArtifactActionRow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!hasLoaded_) loadDetail();
}

void AgentAPIArtifactActionRow::loadDetail() {
  if (isLoading_) return;
  isLoading_ = true;
  [](QPointer<AgentAPIArtifactActionRow> self, core::AppViewModel* viewModel,
     QString artifactID) -> QCoro::Task<void> {
    std::optional<core::PersistedArtifactDetail> loaded;
    try {
      loaded = co_await viewModel->fetchArtifactDetail(artifactID);
    } catch (const std::exception&) {
      loaded.reset();
    }
    if (!self) co_return;
    self->detail_ = std::move(loaded);
    self->hasLoaded_ = true;
    self->isLoading_ = false;
    self->rebuildPlayButton();
  }(QPointer<AgentAPIArtifactActionRow>(this), &viewModel_, artifactID_);
}

void AgentAPIArtifactActionRow::rebuildPlayButton() {
  const int shown = !offersPlayback() ? 0 : viewModel_.isPlayingAudioArtifact(detail_->path) ? 2 : 1;
  if (shown == shownState_) return;
  shownState_ = shown;
  QWidget* old = play_;
  overlay::retire(old);
  play_ = nullptr;
  if (!offersPlayback()) return;
  play_ = playButton(viewModel_.isPlayingAudioArtifact(detail_->path),
                     [this] { togglePlayback(); }, this);
  play_->setObjectName(QStringLiteral("agent_api.artifact_row.play"));
  layout_->insertWidget(layout_->count() - 1, play_);
}

AgentAPITranscriptionSourceAudioRow::AgentAPITranscriptionSourceAudioRow(
    core::AppViewModel& viewModel, core::TranscriptionHistoryEntry entry, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), entry_(std::move(entry)) {
  setObjectName(QStringLiteral("agent_api.source_row"));
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(8);
  layout_->addWidget(overlay::symbolLabel(QStringLiteral("waveform"), 12, overlay::accent(), this));
  auto* label = overlay::secondaryLabel(
      localizedString(QStringLiteral("agent_api.label.source")) + QLatin1Char(' ') +
          entry_.sourceDisplayName,
      12, this);
  label->setObjectName(QStringLiteral("agent_api.source_row.name"));
  layout_->addWidget(label, 1);
  rebuildPlayButton();
  connect(&viewModel_.playbackSession(), &core::PlaybackSessionModel::changed, this,
          [this] { rebuildPlayButton(); });
}

void AgentAPITranscriptionSourceAudioRow::togglePlayback() {
  viewModel_.toggleAudioArtifact(entry_.sourceMediaURL.toLocalFile(), entry_.sourceDisplayName,
                                 true);
  rebuildPlayButton();
}

void AgentAPITranscriptionSourceAudioRow::rebuildPlayButton() {
  const int shown = viewModel_.isPlayingAudioArtifact(entry_.sourceMediaURL.toLocalFile()) ? 2 : 1;
  if (shown == shownState_) return;
  shownState_ = shown;
  QWidget* old = play_;
  overlay::retire(old);
  play_ = playButton(viewModel_.isPlayingAudioArtifact(entry_.sourceMediaURL.toLocalFile()),
                     [this] { togglePlayback(); }, this);
  play_->setObjectName(QStringLiteral("agent_api.source_row.play"));
  layout_->addWidget(play_);
}

}  // namespace ondara::app
