/*
 * Keeps one player in step with the selected item and with playback requests, and tracks what the
 * controls show. Changes of items, selection or request first load the right item, then carry out
 * a pending request if the pane is in view. While media plays, the player's time observer drives
 * everything else: each tick refreshes position, duration and play state and moves a list of
 * ranges forward. Hiding the controls runs as a delayed coroutine that any newer show or schedule
 * cancels.
 */
#include "app/transcribe/logic/media_preview_pane_model.hpp"

#include <QPointer>
#include <cmath>

namespace ondara::app {

using namespace std::chrono_literals;

// One flag belongs to one scheduled hide. The sleeping coroutine shares it, so a cancelled hide
// still wakes up but then does nothing.
struct MediaPreviewPaneModel::HideFlag {
  bool cancelled = false;
};

namespace {

constexpr double kMinimumRange = 0.01;
constexpr auto kHideAfterStart = 2200ms;
constexpr auto kHideAfterExit = 900ms;

// Maps NaN, infinities and negative values to 0, so times from outside can be compared and sought
// without further checks.
double positive(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

}  // namespace

MediaPreviewPaneModel::MediaPreviewPaneModel(PreviewPlayer& player, core::Clock& clock,
                                             Bindings bindings, QObject* parent)
    : QObject(parent), player_(player), clock_(clock), bindings_(std::move(bindings)) {}

// The alive flag falls first, so a seek completion that runs during teardown no longer starts the
// player. The player has to outlive the model, because the observer is taken off it here.
MediaPreviewPaneModel::~MediaPreviewPaneModel() {
  *alive_ = false;
  cancelControlsHide();
  if (hasTimeObserver_) player_.setTimeObserver({});
}

std::optional<TranscribeMediaPreviewItem> MediaPreviewPaneModel::selectedItem() const {
  if (items_.isEmpty()) return std::nullopt;
  const QString selected = bindings_.selectedID ? bindings_.selectedID() : QString();
  for (const auto& item : items_) {
    if (item.id == selected) return item;
  }
  // An unknown or empty selected id falls back to the first item, so a non-empty list has a
  // selection even when no binding is set.
  return items_.first();
}

bool MediaPreviewPaneModel::showsPlayerSurface() const {
  const auto item = selectedItem();
  return item && activePlaybackURL_ == item->url;
}

bool MediaPreviewPaneModel::isSliderEnabled() const {
  return showsPlayerSurface() && playbackDuration_ > 0;
}

QString MediaPreviewPaneModel::timeText() const {
  return formatTime(playbackTime_) + QStringLiteral(" / ") + formatTime(playbackDuration_);
}

QString MediaPreviewPaneModel::formatTime(double seconds) {
  // Fractions are cut, not rounded: 3725.9 becomes 3725 whole seconds and reads "62:05".
  if (!std::isfinite(seconds) || seconds <= 0) return QStringLiteral("00:00");
  const auto whole = static_cast<long long>(std::floor(seconds));
  return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
}

// --- Events ----------------------------------------------------------------------------------

void MediaPreviewPaneModel::appear() {
  // Has to precede the request handling below, which returns at once while the pane is out of
  // view.
  inView_ = true;
  syncSelectionWithItems();
  handlePlaybackRequest();
}

void MediaPreviewPaneModel::disappear() {
  inView_ = false;
  player_.pause();
  // The observer that would clear the flag goes with it: left set, the pane shown again would
  // offer "pause" over a paused player.
  isPlaying_ = false;
  cancelControlsHide();
  removeTimeObserver();
  Q_EMIT changed();
}

void MediaPreviewPaneModel::setItems(const QList<TranscribeMediaPreviewItem>& items) {
  if (items == items_) return;
  items_ = items;
  syncSelectionWithItems();
  handlePlaybackRequest();
  Q_EMIT changed();
}

void MediaPreviewPaneModel::selectedIDChanged() {
  syncSelectionWithItems();
  handlePlaybackRequest();
  Q_EMIT changed();
}

void MediaPreviewPaneModel::playbackRequestChanged() {
  handlePlaybackRequest();
  Q_EMIT changed();
}

void MediaPreviewPaneModel::pointerBecameActive() {
  pointerInsidePlayer_ = true;
  showControls();
  Q_EMIT changed();
}

void MediaPreviewPaneModel::pointerExited() {
  pointerInsidePlayer_ = false;
  // A paused pane keeps its controls after the pointer leaves.
  if (isPlaying_) scheduleControlsHide(kHideAfterExit);
}

// --- Steps -----------------------------------------------------------------------------------

void MediaPreviewPaneModel::syncSelectionWithItems() {
  // With nothing to show, the player is unloaded and position, duration and ranges are reset; the
  // workspace's selected id is left alone.
  if (items_.isEmpty()) {
    player_.pause();
    player_.setSource(std::nullopt);
    activePlaybackURL_.reset();
    playbackTime_ = playbackDuration_ = 0;
    isPlaying_ = false;
    clearPlaylist();
    return;
  }
  const QString selected = bindings_.selectedID ? bindings_.selectedID() : QString();
  const bool known = std::any_of(items_.begin(), items_.end(),
                                 [&](const auto& item) { return item.id == selected; });
  if (!known && bindings_.setSelectedID) bindings_.setSelectedID(items_.first().id);
  const auto item = selectedItem();
  // An item whose URL is already active is not loaded again, so a refreshed list does not
  // interrupt playback.
  if (item && activePlaybackURL_ != item->url) loadItem(*item);
}

void MediaPreviewPaneModel::loadItem(const TranscribeMediaPreviewItem& item) {
  // The player already holds this media: position, play state and ranges are kept. The observer is
  // still requested, because disappear() may have removed it.
  if (player_.currentURL() == item.url) {
    activePlaybackURL_ = item.url;
    installTimeObserverIfNeeded();
    refreshDuration();
    showControls();
    return;
  }
  player_.pause();
  activePlaybackURL_ = item.url;
  player_.setSource(item.url);
  // Zero marks the duration as unknown until the player reports one, so the previous item's length
  // cannot limit seeks in the new one.
  playbackTime_ = playbackDuration_ = 0;
  isPlaying_ = false;
  clearPlaylist();
  showControls();
  installTimeObserverIfNeeded();
  refreshDuration();
}

void MediaPreviewPaneModel::togglePlayback(const TranscribeMediaPreviewItem& item) {
  // Loading comes before the test of isPlaying_. If another item was playing, the load clears the
  // flag, and the toggle then starts this item instead of pausing.
  loadItem(item);
  // Playing or pausing by hand drops the requested ranges, so playback no longer stops at their
  // end.
  clearPlaylist();
  if (isPlaying_) {
    player_.pause();
    isPlaying_ = false;
    showControls();
  } else {
    player_.play();
    isPlaying_ = true;
    if (!pointerInsidePlayer_) {
      scheduleControlsHide(kHideAfterStart);
    } else {
      showControls();
    }
  }
  Q_EMIT changed();
}

void MediaPreviewPaneModel::handlePlaybackRequest() {
  // A pane out of view (a page left, kept alive) leaves the request pending until it appears.
  if (!inView_) return;
  const std::optional<Request> request =
      bindings_.playbackRequest ? bindings_.playbackRequest() : std::nullopt;
  if (!request) return;
  const auto found = std::find_if(items_.begin(), items_.end(),
                                  [&](const auto& item) { return item.id == request->itemID; });
  // The request stays pending when its item is not listed yet; setItems() tries it again with the
  // new list.
  if (found == items_.end()) return;
  // A copy, so the item stays usable even if a binding called below leads to a change of items_.
  const TranscribeMediaPreviewItem item = *found;
  // The id matches but the item points to another file than the request expects, so the request is
  // left pending.
  if (request->expectedURLPath && *request->expectedURLPath != item.url.toLocalFile()) return;
  if (bindings_.selectedID && bindings_.selectedID() != item.id && bindings_.setSelectedID) {
    bindings_.setSelectedID(item.id);
  }
  loadItem(item);
  const double start = positive(request->startTime);
  QList<core::TranscribeMediaPreviewPlaybackSegment> candidates;
  for (const auto& segment : request->segments) {
    const core::TranscribeMediaPreviewPlaybackSegment clean{positive(segment.start),
                                                            positive(segment.end)};
    // Ranges of 0.01 s or less are dropped. For example, -1 to 2 is cleaned to 0 to 2 and kept,
    // while 5 to 5.005 goes; a NaN end becomes 0 and drops its range too.
    if (clean.end > clean.start + kMinimumRange) candidates.append(clean);
  }
  if (!candidates.isEmpty()) {
    activePlaybackSegments_ = candidates;
    activePlaybackSegmentIndex_ = 0;
    seek(candidates.first().start, playingCompletion());
    // Set before the seek completion has started the player, so the controls show playback at
    // once; later ticks replace it with the player's own state.
    isPlaying_ = true;
  } else if (request->endTime && *request->endTime > start + kMinimumRange) {
    // A single end time becomes a list of one range, so the same tick logic stops it.
    activePlaybackSegments_ = {{start, *request->endTime}};
    activePlaybackSegmentIndex_ = 0;
    seek(start, playingCompletion());
    isPlaying_ = true;
  } else {
    clearPlaylist();
    seekAndPlay(start);
  }
  showControls();
  // Cleared only once carried out; otherwise the next change of items or selection would play it
  // again.
  if (bindings_.setPlaybackRequest) bindings_.setPlaybackRequest(std::nullopt);
  Q_EMIT changed();
}

void MediaPreviewPaneModel::seek(double seconds, std::function<void(bool)> completion) {
  double target = positive(seconds);
  // The limit applies only when the duration is known; right after a load it may still be 0 and
  // the target passes as it is.
  if (playbackDuration_ > 0) target = std::min(target, playbackDuration_);
  player_.seek(target, std::move(completion));
}

void MediaPreviewPaneModel::seekAndPlay(double start) {
  start = positive(start);
  if (start > 0) {
    seek(start, playingCompletion());
  } else {
    player_.seek(0, playingCompletion());
  }
  isPlaying_ = true;
}

std::function<void(bool)> MediaPreviewPaneModel::playingCompletion() {
  // Holds the flag weakly and the player by pointer, never the model itself, so a completion
  // arriving late does not touch a destroyed model.
  std::weak_ptr<bool> alive = alive_;
  PreviewPlayer* player = &player_;
  return [alive, player](bool) {
    if (const auto living = alive.lock(); living && *living) player->play();
  };
}

void MediaPreviewPaneModel::handleTimeTick(double seconds) {
  // During a scrub the shown position belongs to the slider, and ticks must not pull it back.
  if (!isScrubbing_) playbackTime_ = positive(seconds);
  refreshDuration();
  // Read before the range step, which acts only while playing.
  isPlaying_ = player_.isPlaying();
  advanceSegmentPlaylistIfNeeded();
  Q_EMIT changed();
}

void MediaPreviewPaneModel::advanceSegmentPlaylistIfNeeded() {
  if (!isPlaying_ || isScrubbing_ || activePlaybackSegments_.isEmpty()) return;
  const double now = player_.currentTime();
  if (!std::isfinite(now)) return;
  const int last = int(activePlaybackSegments_.size()) - 1;
  const int index = std::min(activePlaybackSegmentIndex_, last);
  // With ranges 2 to 4 and 10 to 12, a tick at 4.1 moves to index 1 and seeks to 10; a tick at
  // 12.05 pauses, shows 12 and clears the list.
  if (now < activePlaybackSegments_[index].end) return;
  if (activePlaybackSegmentIndex_ + 1 >= activePlaybackSegments_.size()) {
    player_.pause();
    isPlaying_ = false;
    playbackTime_ = activePlaybackSegments_[index].end;
    clearPlaylist();
    showControls();
    return;
  }
  ++activePlaybackSegmentIndex_;
  seek(activePlaybackSegments_[activePlaybackSegmentIndex_].start, playingCompletion());
}

void MediaPreviewPaneModel::refreshDuration() {
  const auto duration = player_.duration();
  // An unknown or unusable duration keeps the last known one rather than blanking the slider.
  if (duration && std::isfinite(*duration) && *duration > 0) playbackDuration_ = *duration;
}

void MediaPreviewPaneModel::installTimeObserverIfNeeded() {
  if (hasTimeObserver_) return;
  hasTimeObserver_ = true;
  QPointer<MediaPreviewPaneModel> self(this);
  player_.setTimeObserver([self](double seconds) {
    if (self) self->handleTimeTick(seconds);
  });
}

void MediaPreviewPaneModel::removeTimeObserver() {
  if (!hasTimeObserver_) return;
  hasTimeObserver_ = false;
  player_.setTimeObserver({});
}

void MediaPreviewPaneModel::clearPlaylist() {
  activePlaybackSegments_.clear();
  activePlaybackSegmentIndex_ = 0;
}

void MediaPreviewPaneModel::cancelControlsHide() {
  if (controlsHideTask_) controlsHideTask_->cancelled = true;
  controlsHideTask_.reset();
}

void MediaPreviewPaneModel::showControls() {
  cancelControlsHide();
  controlsVisible_ = true;
}

void MediaPreviewPaneModel::scheduleControlsHide(core::Clock::Duration delay) {
  cancelControlsHide();
  // A new flag for each schedule: reusing the old one would bring back a cancelled hide that is
  // still asleep.
  controlsHideTask_ = std::make_shared<HideFlag>();
  runControlsHide(controlsHideTask_, delay);
}

QCoro::Task<void> MediaPreviewPaneModel::runControlsHide(std::shared_ptr<HideFlag> flag,
                                                         core::Clock::Duration delay) {
  // The model may be destroyed during the sleep, so `self` is tested before any member is read.
  QPointer<MediaPreviewPaneModel> self(this);
  core::Clock& clock = clock_;
  co_await clock.sleep(delay);
  if (!self || flag->cancelled) co_return;
  // Checked again on waking, since a scrub can begin or playback stop without cancelling the hide.
  if (isPlaying_ && !isScrubbing_ && !pointerInsidePlayer_) {
    controlsVisible_ = false;
    Q_EMIT changed();
  }
}

// --- Controls --------------------------------------------------------------------------------

void MediaPreviewPaneModel::openLargePreview(const TranscribeMediaPreviewItem& item) {
  // The shown position belongs to the loaded media; any other item opens from its start.
  const double start = activePlaybackURL_ == item.url ? playbackTime_ : 0;
  player_.pause();
  isPlaying_ = false;
  if (bindings_.openLargePreview) bindings_.openLargePreview(item, start);
  Q_EMIT changed();
}

void MediaPreviewPaneModel::beginScrubbing() { isScrubbing_ = true; }

void MediaPreviewPaneModel::scrub(double seconds) {
  isScrubbing_ = true;
  playbackTime_ = seconds;
  Q_EMIT changed();
}

void MediaPreviewPaneModel::endScrubbing() {
  isScrubbing_ = false;
  // The empty completion means that ending a scrub does not itself start playback.
  seek(playbackTime_, {});
  Q_EMIT changed();
}

}  // namespace ondara::app
