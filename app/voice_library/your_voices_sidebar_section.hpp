#pragma once
// The panel of the voice clone and voice design screens that lists the user's own voices of one
// kind, each with preview, delete and use-in-speech. It reports which voice an action was taken
// on; the embedding screen decides what follows. Redrawn on every change of the playback session.

#include <QFrame>
#include <QList>
#include <functional>

#include "core/api/voice_records.hpp"

namespace ondara::core {
class PlaybackSessionModel;
}

namespace ondara::app {

class SymbolButton;

class YourVoicesSidebarSection final : public QFrame {
  Q_OBJECT

 public:
  enum class Style { designed, cloned };
  struct Actions {
    std::function<bool(const core::VoiceAsset&)> isPlaying;
    std::function<void(const core::VoiceAsset&)> onTogglePreview;
    std::function<void(const core::VoiceAsset&)> onDelete;
    std::function<void(const core::VoiceAsset&)> onUseInSpeech;
  };

  YourVoicesSidebarSection(core::PlaybackSessionModel& playbackSession,
                           QList<core::VoiceAsset> voices, Style style, QString emptyStateText,
                           Actions actions, QWidget* parent = nullptr);

  Style style() const { return style_; }
  // The preview button of a voice's row.
  SymbolButton* previewButton(const QString& voiceID) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();

  QList<core::VoiceAsset> voices_;
  Style style_;
  QString emptyStateText_;
  Actions actions_;
  QWidget* rows_ = nullptr;
};

}  // namespace ondara::app
