#pragma once
// The media preview pane without widgets: which item is shown, what the one player of the pane
// has loaded, playing by hand or by a playback request (a time range or a list of ranges played
// in order), the position and duration the controls show, and when the controls hide.

#include <qcoro/qcorotask.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "app/transcribe/logic/timeline_model.hpp"
#include "core/support/clock.hpp"
#include "core/viewmodel/app_view_model_base.hpp"

namespace ondara::app {

// The player the pane drives (a media player in the application, a fake in tests).
class PreviewPlayer {
 public:
  virtual ~PreviewPlayer() = default;
  // The media loaded now; none without an item.
  virtual std::optional<QUrl> currentURL() const = 0;
  // Replaces the loaded media; none removes it.
  virtual void setSource(const std::optional<QUrl>& url) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  // Whether the rate differs from 0.
  virtual bool isPlaying() const = 0;
  virtual double currentTime() const = 0;
  // Duration of the loaded media; none until known.
  virtual std::optional<double> duration() const = 0;
  // An exact seek; the completion runs when it ends and says whether it finished.
  virtual void seek(double seconds, std::function<void(bool finished)> completion) = 0;
  // The periodic observer (every 0.2 s of playback time, on the main thread); empty removes it.
  virtual void setTimeObserver(std::function<void(double seconds)> tick) = 0;
};

class MediaPreviewPaneModel final : public QObject {
  Q_OBJECT

 public:
  using Request = core::TranscribeMediaPreviewPlaybackRequest;
  struct Bindings {
    // The workspace's selected preview id.
    std::function<QString()> selectedID;
    std::function<void(const QString&)> setSelectedID;
    // The view model's pending request, read and written (the pane writes none once handled).
    std::function<std::optional<Request>()> playbackRequest;
    std::function<void(const std::optional<Request>&)> setPlaybackRequest;
    // Opens the floating large preview at a position.
    std::function<void(const TranscribeMediaPreviewItem&, double startTime)> openLargePreview;
  };

  MediaPreviewPaneModel(PreviewPlayer& player, core::Clock& clock, Bindings bindings,
                        QObject* parent = nullptr);
  ~MediaPreviewPaneModel() override;

  // Events of the pane.
  void appear();
  void disappear();
  void setItems(const QList<TranscribeMediaPreviewItem>& items);
  void selectedIDChanged();
  void playbackRequestChanged();
  void pointerBecameActive();
  void pointerExited();

  // Actions.
  void togglePlayback(const TranscribeMediaPreviewItem& item);
  void openLargePreview(const TranscribeMediaPreviewItem& item);
  void beginScrubbing();
  void scrub(double seconds);
  void endScrubbing();

  // Steps (public for the view and the tests).
  void syncSelectionWithItems();
  void loadItem(const TranscribeMediaPreviewItem& item);
  void handlePlaybackRequest();
  void handleTimeTick(double seconds);
  void advanceSegmentPlaylistIfNeeded();
  void scheduleControlsHide(core::Clock::Duration delay);
  void seek(double seconds, std::function<void(bool)> completion);
  void seekAndPlay(double start);

  const QList<TranscribeMediaPreviewItem>& items() const { return items_; }
  std::optional<TranscribeMediaPreviewItem> selectedItem() const;
  const std::optional<QUrl>& activePlaybackURL() const { return activePlaybackURL_; }
  double playbackTime() const { return playbackTime_; }
  double playbackDuration() const { return playbackDuration_; }
  bool isPlaying() const { return isPlaying_; }
  bool isScrubbing() const { return isScrubbing_; }
  bool controlsVisible() const { return controlsVisible_; }
  bool pointerInsidePlayer() const { return pointerInsidePlayer_; }
  bool hasPendingControlsHide() const { return controlsHideTask_ != nullptr; }
  const QList<core::TranscribeMediaPreviewPlaybackSegment>& activePlaybackSegments() const {
    return activePlaybackSegments_;
  }
  int activePlaybackSegmentIndex() const { return activePlaybackSegmentIndex_; }
  // Whether the selected item is the loaded one (the player surface shows, else the
  // placeholder).
  bool showsPlayerSurface() const;
  bool isSliderEnabled() const;
  QString timeText() const;

  // "00:00" for anything not positive and finite; minutes go past 60.
  static QString formatTime(double seconds);

 Q_SIGNALS:
  // Anything the pane shows changed.
  void changed();

 private:
  struct HideFlag;
  QCoro::Task<void> runControlsHide(std::shared_ptr<HideFlag> flag, core::Clock::Duration delay);
  void cancelControlsHide();
  void showControls();
  void refreshDuration();
  void installTimeObserverIfNeeded();
  void removeTimeObserver();
  void clearPlaylist();
  std::function<void(bool)> playingCompletion();

  PreviewPlayer& player_;
  core::Clock& clock_;
  Bindings bindings_;
  QList<TranscribeMediaPreviewItem> items_;
  std::optional<QUrl> activePlaybackURL_;
  double playbackTime_ = 0;
  double playbackDuration_ = 0;
  bool inView_ = false;  // between appear() and disappear()
  bool isPlaying_ = false;
  bool isScrubbing_ = false;
  bool hasTimeObserver_ = false;
  bool controlsVisible_ = true;
  std::shared_ptr<HideFlag> controlsHideTask_;
  bool pointerInsidePlayer_ = false;
  QList<core::TranscribeMediaPreviewPlaybackSegment> activePlaybackSegments_;
  int activePlaybackSegmentIndex_ = 0;
  // Lets completions see whether the model still exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ondara::app
