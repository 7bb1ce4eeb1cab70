/*
 * Builds two one-line rows that pair a label with a play or pause button, one for an artifact
 * known by id and one for a transcription's source recording. The artifact row fetches its record
 * when it is shown or its id changes, and offers playback only once that record describes an
 * existing audio file. The source row holds its entry from the start, so its button exists at
 * once. Both listen to the same playback session model, so a change made elsewhere also reaches
 * their buttons. Each remembers the button state last built and replaces the button only when that
 * state differs.
 */
#include "app/agent_api_chrome/agent_api_rows.hpp"

#include <qcoro/qcorotask.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>

#include "app/agent_api_chrome/agent_api_widgets.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

namespace {

// A plain button (no fill, no outline) of `symbol` at `points` semibold, in the colour `tint`
// gives for the current appearance and theme; redrawn when either changes.
QPushButton* plainSymbolButton(const QString& symbol, int points, std::function<QColor()> tint,
                               std::function<void()> action, QWidget* parent) {
  // The tint is passed as a copy here because the paint lambda below takes it over by move.
  auto* button = overlay::flatButton(symbol, QString(), std::move(action), parent, tint);
  button->setIconSize(QSize(points, points));
  button->setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; border: none; padding: 0px; }"));
  // No surface of the flat button's: nothing drawn, and the whole button takes presses.
  setContinuousSurface(*button, 0, Qt::transparent, Qt::transparent);
  const auto paint = [button, symbol, points, tint = std::move(tint)] {
    button->setIcon(QIcon(symbolPixmap(symbol, points, tint(), QFont::DemiBold)));
  };
  paint();
  // The button is the connection's context, so the connection ends with the button and the
  // captured pointer is not used afterwards.
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, button, paint);
  pointingCursor(*button);
  return button;
}

// Play or pause: the symbol at 11 in the accent.
QPushButton* playButton(bool playing, std::function<void()> action, QWidget* parent) {
  return plainSymbolButton(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                           11, [] { return overlay::accent(); }, std::move(action), parent);
}

// "<key text> <value>" on one line cut at the end, 12 pt medium, in the contrast ink at
// `inkOpacity` of the current appearance.
QLabel* rowLabel(const QString& key, const QString& value, bool monospaced, double inkOpacity,
                 QWidget* parent) {
  auto* label = new ElidingLabel(localizedString(key) + QLatin1Char(' ') + value, parent);
  label->setElideMode(Qt::ElideRight);
  QFont font = kitFont(label->font(), 12, QFont::Medium);
  if (monospaced) {
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
  }
  label->setFont(font);
  const auto paint = [label, inkOpacity] {
    setTextColor(*label, agentAPIContrast(currentColorScheme(), inkOpacity));
  };
  paint();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, label, paint);
  label->setMinimumWidth(40);
  return label;
}

}  // namespace

// Starts without a play button and without a fetch: the first show event asks for the record, and
// its answer decides whether a button appears.
AgentAPIArtifactActionRow::AgentAPIArtifactActionRow(core::AppViewModel& viewModel,
                                                     QString artifactID, std::function<void()> copy,
                                                     QWidget* parent)
    : QWidget(parent),
      viewModel_(core::viewModelPart<core::PlaybackWorkspaceModel>(viewModel)),
      history_(core::viewModelPart<core::HistoryWorkspaceModel>(viewModel)),
      artifactID_(std::move(artifactID)),
      copy_(std::move(copy)) {
  setObjectName(QStringLiteral("agent_api.artifact_row"));
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(10);
  label_ = rowLabel(QStringLiteral("agent_api.label.artifact"), artifactID_, true, 0.82, this);
  label_->setObjectName(QStringLiteral("agent_api.artifact_row.id"));
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout_->addWidget(label_, 1);
  // The handler needs `this->`, since the constructor parameter `copy` hides the method of that
  // name and was already moved into copy_. This button must stay last in the layout, because the
  // play button is inserted relative to the end.
  auto* copyButton = plainSymbolButton(
      QStringLiteral("doc.on.doc"), 12, [] { return overlay::secondaryColor(); },
      [this] { this->copy(); }, this);
  copyButton->setObjectName(QStringLiteral("agent_api.artifact_row.copy"));
  layout_->addWidget(copyButton);
  connect(&viewModel_.playbackSession(), &core::PlaybackSessionModel::changed, this,
          [this] { rebuildPlayButton(); });
}

void AgentAPIArtifactActionRow::setArtifactID(QString artifactID) {
  if (artifactID == artifactID_) return;
  artifactID_ = std::move(artifactID);
  label_->setText(localizedString(QStringLiteral("agent_api.label.artifact")) + QLatin1Char(' ') +
                  artifactID_);
  // A hidden row only drops the loaded mark here; its next show event fetches the record for the
  // new id.
  hasLoaded_ = false;
  if (isVisible()) loadDetail();
}

// The media type matches anywhere and in any case, so "Audio/MPEG" counts. A record without a
// media type, or one whose file does not exist, offers nothing.
bool AgentAPIArtifactActionRow::offersPlayback() const {
  return detail_ && detail_->exists && detail_->mediaType &&
         detail_->mediaType->contains(QStringLiteral("audio"), Qt::CaseInsensitive);
}

void AgentAPIArtifactActionRow::togglePlayback() {
  if (!offersPlayback()) return;
  // The copy keeps path and name valid for the whole call, even if detail_ is replaced while it
  // runs.
  const core::PersistedArtifactDetail shown = *detail_;
  viewModel_.toggleAudioArtifact(shown.path, shown.displayName, true);
  // Updates the symbol without waiting for the session's signal; if that signal already did so,
  // the state comparison makes this a no-op.
  rebuildPlayButton();
}

void AgentAPIArtifactActionRow::copy() {
  if (copy_) copy_();
}

void AgentAPIArtifactActionRow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Once per appearance: a window coming back from the taskbar is no new appearance.
  if (!event->spontaneous()) loadDetail();
}

void AgentAPIArtifactActionRow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The row went away: a running fetch's answer is dropped.
  if (!event->spontaneous()) ++fetchGeneration_;
}

// Each call outdates the ones before it. If fetch 1 for one id is still running when a new id
// starts fetch 2, answer 1 finds the counter at 2 and is dropped.
void AgentAPIArtifactActionRow::loadDetail() {
  const quint64 generation = ++fetchGeneration_;
  // The lambda captures nothing and takes its values as parameters, because those live in the
  // coroutine's frame while the temporary closure is gone after this statement. The guarded
  // pointer tells after the wait whether the row still exists.
  [](QPointer<AgentAPIArtifactActionRow> self, core::HistoryWorkspaceModel* viewModel,
     QString artifactID, quint64 generation) -> QCoro::Task<void> {
    std::optional<core::PersistedArtifactDetail> loaded;
    try {
      loaded = co_await viewModel->fetchArtifactDetail(artifactID);
    } catch (const std::exception&) {
      loaded.reset();
    }
    // A row that went away, or one whose id changed meanwhile, keeps nothing of this answer.
    if (!self || self->fetchGeneration_ != generation) co_return;
    // A failed fetch arrives here as an empty record: it still counts as loaded, and it removes a
    // play button left from the previous one.
    self->detail_ = std::move(loaded);
    self->hasLoaded_ = true;
    self->rebuildPlayButton();
  }(QPointer<AgentAPIArtifactActionRow>(this), &history_, artifactID_, generation);
}

void AgentAPIArtifactActionRow::rebuildPlayButton() {
  // Yields 0 for no button, 1 for play and 2 for pause. detail_ is read only after
  // offersPlayback() has confirmed that it holds a record.
  const int shown = !offersPlayback()                                  ? 0
                    : viewModel_.isPlayingAudioArtifact(detail_->path) ? 2
                                                                       : 1;
  // The button can stay when one audio record replaces another in the same state, since its
  // handler reads detail_ at the time of the press.
  if (shown == shownState_) return;
  shownState_ = shown;
  QWidget* old = play_;
  // This can run inside the old button's own click handler, so the button is handed to retire()
  // instead of being deleted on the spot.
  overlay::retire(old);
  play_ = nullptr;
  if (!offersPlayback()) return;
  play_ = playButton(
      viewModel_.isPlayingAudioArtifact(detail_->path), [this] { togglePlayback(); }, this);
  play_->setObjectName(QStringLiteral("agent_api.artifact_row.play"));
  // Goes just before the copy button: with only label and copy in the layout, count() is 2 and the
  // index is 1.
  layout_->insertWidget(layout_->count() - 1, play_);
}

AgentAPITranscriptionSourceAudioRow::AgentAPITranscriptionSourceAudioRow(
    core::AppViewModel& viewModel, core::TranscriptionHistoryEntry entry, QWidget* parent)
    : QWidget(parent),
      viewModel_(core::viewModelPart<core::PlaybackWorkspaceModel>(viewModel)),
      entry_(std::move(entry)) {
  setObjectName(QStringLiteral("agent_api.source_row"));
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(10, 8, 10, 8);
  layout_->setSpacing(8);
  // The row gives the waveform no weight of its own: the regular one.
  auto* waveform = overlay::symbolLabel(QStringLiteral("waveform"), 12, overlay::accent, this,
                                        QFont::Normal);
  waveform->setObjectName(QStringLiteral("agent_api.source_row.symbol"));
  layout_->addWidget(waveform);
  auto* label = rowLabel(QStringLiteral("agent_api.label.source"), entry_.sourceDisplayName, false,
                         0.84, this);
  label->setObjectName(QStringLiteral("agent_api.source_row.name"));
  layout_->addWidget(label, 1);
  // Has to follow the label, because the button is appended at the end of the layout.
  rebuildPlayButton();
  connect(&viewModel_.playbackSession(), &core::PlaybackSessionModel::changed, this,
          [this] { rebuildPlayButton(); });
  // The background colour is looked up on every paint, so a repaint is enough here; label and
  // button renew their own colours.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
}

void AgentAPITranscriptionSourceAudioRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintRoundedSurface(painter, rect(), 8, agentAPIContrast(currentColorScheme(), 0.035),
                      Qt::transparent);
}

void AgentAPITranscriptionSourceAudioRow::togglePlayback() {
  viewModel_.toggleAudioArtifact(entry_.sourceMediaURL.toLocalFile(), entry_.sourceDisplayName,
                                 true);
  rebuildPlayButton();
}

// There is no state 0 in this row. shownState_ starts at -1, so the constructor's call always
// builds a button, and later calls only swap play for pause.
void AgentAPITranscriptionSourceAudioRow::rebuildPlayButton() {
  const int shown = viewModel_.isPlayingAudioArtifact(entry_.sourceMediaURL.toLocalFile()) ? 2 : 1;
  if (shown == shownState_) return;
  shownState_ = shown;
  QWidget* old = play_;
  overlay::retire(old);
  play_ = playButton(
      viewModel_.isPlayingAudioArtifact(entry_.sourceMediaURL.toLocalFile()),
      [this] { togglePlayback(); }, this);
  play_->setObjectName(QStringLiteral("agent_api.source_row.play"));
  layout_->addWidget(play_);
}

}  // namespace ondara::app
