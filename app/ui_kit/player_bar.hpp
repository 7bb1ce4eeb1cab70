#pragma once
// The player bar under the workspaces: artwork tile, title, play/pause button, waveform panel
// with the elapsed and total time (a live clock while a stream plays), and the volume slider.
// It shows whatever the shared player holds and sends every action to the view model; the only
// state of its own is the position of a scrub in progress.

#include <QAbstractButton>
#include <QLabel>
#include <QList>
#include <QSlider>
#include <QString>
#include <functional>
#include <optional>

#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/waveform_strip.hpp"

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

// What the bar reads of the playback session (and, for the title, of the last speech result).
struct PlayerBarSession {
  enum class State { idle, ready, playing, failed };
  // The kind of the current playback source; `none` without one.
  enum class Source { none, speechGeneration, audioArtifact, other };

  QString playerTitle;
  State playbackState = State::idle;
  Source source = Source::none;
  std::optional<QString> currentPlaybackPath;
  double currentPlaybackDuration = 0;
  double playbackVolume = 1.0;
  bool isStreamingPlaybackActive = false;
  QList<double> playbackWaveformSamples;
  // The artifact id of the display state's last speech result.
  std::optional<QString> lastSpeechArtifactID;

  bool hasSource() const { return source != Source::none; }
  bool operator==(const PlayerBarSession&) const = default;
};

// The display model's position: played fraction 0...1 and seconds.
struct PlayerBarPosition {
  double progress = 0;
  double currentTime = 0;

  bool operator==(const PlayerBarPosition&) const = default;
};

// The view-model operations the bar calls.
struct PlayerBarActions {
  std::function<void()> playCurrentSpeech;
  std::function<void()> pausePlayback;
  std::function<void(double)> seekPlayback;
  std::function<void(double)> setPlaybackVolume;
};

// The silence removals placed in the transcript editor, the range selected there for preview,
// and the overlap of the two; empty unless the transcription media plays.
struct PlayerBarHighlightRanges {
  QList<SecondsRange> applied;
  QList<SecondsRange> selected;
  QList<SecondsRange> selectedApplied;

  bool operator==(const PlayerBarHighlightRanges&) const = default;
};

// The 16 levels the strip shows while a stream plays.
const QList<double>& playerStreamingLevels();

// The title: the player title's first 36 characters; for a speech or artifact source the text
// of "speech.generation.generated_speech"; the file name of the path without its extension;
// the last speech's artifact id; else the text of "player.status.no_audio_loaded".
QString playerBarTitle(const PlayerBarSession& session);
// "mm:ss" of whole seconds, minutes unbounded (3725 s reads "62:05"); anything not finite or
// below 0 reads "00:00".
QString playerClockText(double seconds);
// "Live mm:ss" while streaming, "time / duration" with a duration, else "00:00 / 00:00".
QString playerTimeText(const PlayerBarSession& session, const PlayerBarPosition& position);
// The strip's inputs: the streaming pattern (at progress 0) while streaming, else the session's
// levels (or the placeholder) at the scrub position when one is in progress.
WaveformStripInput playerWaveformInput(const PlayerBarSession& session,
                                       const PlayerBarPosition& position,
                                       std::optional<double> scrubbingProgress,
                                       const PlayerBarHighlightRanges& ranges);

// The round play/pause button ("player.playPause"): pause while playing, else play; disabled
// without a playback source.
class PlayerBarTransportButton final : public QAbstractButton {
  Q_OBJECT

 public:
  explicit PlayerBarTransportButton(PlayerBarActions actions, QWidget* parent = nullptr);

  void setSession(const PlayerBarSession& session);
  // "pause.fill" while playing, else "play.fill".
  QString symbolName() const;
  QSize sizeHint() const override { return {34, 34}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Only the circle takes presses, not the corners of its frame.
  bool hitButton(const QPoint& pos) const override;

 private:
  void trigger();

  PlayerBarActions actions_;
  PlayerBarSession::State state_ = PlayerBarSession::State::idle;
};

// The waveform panel and the time text. A scrub sets its position and seeks on every change,
// and is forgotten when the drag ends.
class PlayerBarProgressPanel final : public QWidget {
  Q_OBJECT

 public:
  explicit PlayerBarProgressPanel(PlayerBarActions actions, QWidget* parent = nullptr);

  void setSession(const PlayerBarSession& session);
  void setPosition(const PlayerBarPosition& position);
  void setHighlightRanges(const PlayerBarHighlightRanges& ranges);

  const std::optional<double>& scrubbingProgress() const { return scrubbingProgress_; }
  const PlayerBarHighlightRanges& highlightRanges() const { return ranges_; }
  WaveformPanel& waveformPanel() const { return *panel_; }
  QString timeText() const { return time_->text(); }

 private:
  void refresh();

  PlayerBarActions actions_;
  PlayerBarSession session_;
  PlayerBarPosition position_;
  PlayerBarHighlightRanges ranges_;
  std::optional<double> scrubbingProgress_;
  WaveformPanel* panel_;
  QLabel* time_;
};

class PlayerBarView final : public AppShellPanel {
  Q_OBJECT

 public:
  // Follows the view model's playback session, display model and display state, and calls
  // the view model's playback operations.
  explicit PlayerBarView(core::AppViewModel& viewModel, QWidget* parent = nullptr);
  // Shows what its caller hands in and sends the actions to it.
  explicit PlayerBarView(PlayerBarActions actions, QWidget* parent = nullptr);

  void setSession(const PlayerBarSession& session);
  // Goes to the progress panel alone.
  void setPosition(const PlayerBarPosition& position);
  void setHighlightRanges(const PlayerBarHighlightRanges& ranges);

  const PlayerBarSession& session() const { return session_; }
  QString titleText() const { return title_; }
  // The title's label: one line in the fixed column, elided, with no tooltip.
  const ElidingLabel& titleLabel() const { return *titleLabel_; }
  PlayerBarTransportButton& transport() const { return *transport_; }
  PlayerBarProgressPanel& progressPanel() const { return *progress_; }
  QSlider& volumeSlider() const { return *volume_; }
  // The panel behind the bar, casting its shadow; a sibling of the bar in its parent.
  const PanelSurfaceBacking& surface() const { return *surface_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void followAppearance();

  PlayerBarActions actions_;
  PlayerBarSession session_;
  QString title_;
  ElidingLabel* titleLabel_;
  PlayerBarTransportButton* transport_;
  PlayerBarProgressPanel* progress_;
  QSlider* volume_;
  QLabel* quietSymbol_;
  QLabel* loudSymbol_;
  PanelSurfaceBacking* surface_;
};

// The bar's inputs and actions over what the view model's playback models publish.
PlayerBarSession playerBarSession(core::AppViewModel& viewModel);
PlayerBarPosition playerBarPosition(core::AppViewModel& viewModel);
PlayerBarActions playerBarActions(core::AppViewModel& viewModel);

}  // namespace ondara::app
