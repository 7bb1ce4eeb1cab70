#pragma once
// The conversion screen's playback buttons: the source and result buttons (a play or pause
// symbol with its text) and the circle buttons of the target preview and the recent rows. Each
// asks its test whether it plays and redraws in place when the shared player changes.

#include <QFont>
#include <QString>
#include <functional>

#include "app/voice_common/symbol_button.hpp"

namespace ondara::app {

// The source button's look: playing in the accent, else ink; at least 192 x 44.
SymbolButtonLook swapPlayLook(bool playing, const QString& playKey, const QString& pauseKey);

// A play or pause symbol alone at `weight` on an accent circle, named for assistive technology by
// its texts.
SymbolButtonLook swapPlayCircleLook(bool playing, int side, double symbolPoints,
                                    QFont::Weight weight, const QString& playKey,
                                    const QString& pauseKey);

// A play or pause button whose look follows `isPlaying` (empty: never playing).
class VoiceSwapPlaybackButton : public SymbolButton {
  Q_OBJECT

 public:
  using LookFor = std::function<SymbolButtonLook(bool playing)>;
  VoiceSwapPlaybackButton(std::function<bool()> isPlaying, LookFor lookFor,
                          std::function<void()> action, QWidget* parent, HoverEffectStyle hover);

  bool isPlaying() const { return isPlaying_ && isPlaying_(); }
  // Takes the look of what the test says now; the widget, its focus and its place stay.
  void refresh();

 private:
  std::function<bool()> isPlaying_;
  LookFor lookFor_;
};

// The selected source's preview.
class VoiceSwapSourcePlaybackButton final : public VoiceSwapPlaybackButton {
  Q_OBJECT

 public:
  VoiceSwapSourcePlaybackButton(std::function<bool()> isPlaying, std::function<void()> action,
                                QWidget* parent);
};

// The latest result's playback: full width, at least 48 high.
class VoiceSwapResultPlaybackButton final : public VoiceSwapPlaybackButton {
  Q_OBJECT

 public:
  VoiceSwapResultPlaybackButton(std::function<bool()> isPlaying, std::function<void()> action,
                                QWidget* parent);
  // The export button beside it shares its shape and text look.
  static SymbolButtonLook lookFor(bool playing);
};

// The target voice's preview: a 36-point accent circle.
class VoiceSwapTargetVoicePreviewButton final : public VoiceSwapPlaybackButton {
  Q_OBJECT

 public:
  VoiceSwapTargetVoicePreviewButton(std::function<bool()> isPlaying, std::function<void()> action,
                                    QWidget* parent);
};

// A recent conversion's playback: a 28-point accent circle.
class RecentVoiceSwapPlaybackButton final : public VoiceSwapPlaybackButton {
  Q_OBJECT

 public:
  RecentVoiceSwapPlaybackButton(std::function<bool()> isPlaying, std::function<void()> action,
                                QWidget* parent);
};

}  // namespace ondara::app
