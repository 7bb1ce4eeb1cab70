#pragma once
// The media preview pane of the transcription workspace: one embedded player with its own
// controls, a side column with the title, the shown item's subtitle and the switcher, and the
// button that opens the media in the floating large preview. The pane carries out each playback
// request of the view model once and then clears it.

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/transcribe/logic/media_preview_pane_model.hpp"

class QMediaPlayer;
class QAudioOutput;
class QVideoWidget;

namespace ondara::app {

class PreviewLinesLabel;

// PreviewPlayer over QMediaPlayer: exact seeks by position (held until the media has loaded and
// is seekable, since a position set before is dropped; a media still unseekable half a second
// after its load has the seek's completion run then, the position landing once it can be set,
// as a back end may tell seekability only once the media plays). The observer is a 0.2 s timer that runs
// while the media plays; a start or stop, a change of the media's status or length, a failure
// and a jump of the position while not playing each bring one more tick.
class QtPreviewPlayer final : public QObject, public PreviewPlayer {
  Q_OBJECT

 public:
  explicit QtPreviewPlayer(QObject* parent = nullptr);
  ~QtPreviewPlayer() override;

  QMediaPlayer& mediaPlayer() const { return *player_; }
  // Shows the picture in `widget` (none detaches it).
  void setVideoOutput(QVideoWidget* widget);

  std::optional<QUrl> currentURL() const override;
  void setSource(const std::optional<QUrl>& url) override;
  void play() override;
  void pause() override;
  bool isPlaying() const override;
  double currentTime() const override;
  std::optional<double> duration() const override;
  void seek(double seconds, std::function<void(bool)> completion) override;
  void setTimeObserver(std::function<void(double)> tick) override;
  // Whether the observer's timer runs.
  bool isObserving() const { return observer_.isActive(); }

 private:
  QMediaPlayer* player_;
  QAudioOutput* audio_;
  QTimer observer_;
  std::function<void(double)> tick_;
  bool tickQueued_ = false;
  void followPlayback();
  void queueTick();
  // Holds the connections of a seek waiting for the media; deleting it drops that seek.
  QObject* pendingSeek_ = nullptr;
  void dropPendingSeek();
};

// The floating large preview: one reused tool window that stays on top, with its own player and
// controls; closing it pauses.
class FloatingMediaPreviewWindowController final : public QObject {
  Q_OBJECT

 public:
  static FloatingMediaPreviewWindowController& shared();

  // Shows `item` from `startTime` (a positive start seeks first, then plays).
  void show(const TranscribeMediaPreviewItem& item, double startTime);
  QWidget* window() const { return window_; }
  QtPreviewPlayer& player() { return player_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  FloatingMediaPreviewWindowController();
  void build();

  QtPreviewPlayer player_;
  QPointer<QWidget> window_;
  QVideoWidget* video_ = nullptr;
  QSlider* position_ = nullptr;
  QLabel* time_ = nullptr;
  QSlider* volume_ = nullptr;
  QAbstractButton* playButton_ = nullptr;
};

class TranscribeMediaPreviewPane final : public QWidget {
  Q_OBJECT

 public:
  // The pane over its own media player; the pane, the player and the placeholder are rounded
  // by `surfaceCornerRadius`.
  explicit TranscribeMediaPreviewPane(double surfaceCornerRadius, QWidget* parent = nullptr);
  // Over another player (tests pass a fake); `clock` times the controls' hiding.
  TranscribeMediaPreviewPane(std::unique_ptr<PreviewPlayer> player, core::Clock& clock,
                             double surfaceCornerRadius, QWidget* parent = nullptr);
  ~TranscribeMediaPreviewPane() override;

  // The selection binding (the workspace's selected-preview state) and the request binding
  // (the view model's pending playback request).
  void setSelectionBinding(std::function<QString()> read,
                           std::function<void(const QString&)> write);
  void setRequestBinding(
      std::function<std::optional<MediaPreviewPaneModel::Request>()> read,
      std::function<void(const std::optional<MediaPreviewPaneModel::Request>&)> write);
  void setClock(core::Clock& clock);

  // The items; the selected id is written into the workspace's state as well.
  void setItems(const QList<TranscribeMediaPreviewItem>& items, const QString& selectedID);
  // The view model's request changed.
  void playbackRequestChanged();

  MediaPreviewPaneModel& model() const { return *model_; }
  QString selectedTitle() const;
  QWidget* switcher() const { return switcher_; }
  QAbstractButton* centreButton() const { return centreButton_; }
  QAbstractButton* loadPlaceholder() const { return placeholder_; }
  QAbstractButton* openLargeButton() const { return openLarge_; }
  QSlider* positionSlider() const { return slider_; }
  QLabel* timeLabel() const { return time_; }
  QWidget* controlBar() const { return controlBar_; }
  QLabel* subtitleLabel() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void build();
  void makeModel(core::Clock& clock);
  void render();
  // Rows made again only when the items change; the selection and the appearance restyle them.
  void syncSwitcher();
  void styleSwitcherRows();

  std::unique_ptr<PreviewPlayer> player_;
  double cornerRadius_ = 0;
  std::unique_ptr<MediaPreviewPaneModel> model_;
  std::function<QString()> readSelection_;
  std::function<void(const QString&)> writeSelection_;
  std::function<std::optional<MediaPreviewPaneModel::Request>()> readRequest_;
  std::function<void(const std::optional<MediaPreviewPaneModel::Request>&)> writeRequest_;
  QString localSelection_;
  QWidget* playerColumn_ = nullptr;
  QStackedLayout* surfaces_ = nullptr;
  QVideoWidget* video_ = nullptr;
  QFrame* videoHolder_ = nullptr;
  QWidget* sideColumn_ = nullptr;
  QAbstractButton* placeholder_ = nullptr;
  QAbstractButton* centreButton_ = nullptr;
  QWidget* controlBar_ = nullptr;
  QSlider* slider_ = nullptr;
  QLabel* time_ = nullptr;
  QAbstractButton* openLarge_ = nullptr;
  PreviewLinesLabel* subtitle_ = nullptr;
  QWidget* switcher_ = nullptr;
  QVBoxLayout* switcherRows_ = nullptr;
  QList<TranscribeMediaPreviewItem> switcherItems_;
  // Each row's item id and button, in list order.
  QList<std::pair<QString, QAbstractButton*>> switcherButtons_;
  std::optional<QString> switcherSelection_;
};

}  // namespace ondara::app
