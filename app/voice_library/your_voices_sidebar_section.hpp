#pragma once
// The panel of the voice clone and voice design screens that lists the user's own voices of one
// kind, each with preview, delete and use-in-speech. It reports which voice an action was taken
// on; the embedding screen decides what follows. Its rows are built once, for the voices it is
// given; a change of the playback session or of the look restyles them in place.

#include <QFrame>
#include <QList>
#include <functional>
#include <utility>
#include <vector>

#include "core/api/voice_records.hpp"

namespace ondara::core {
class PlaybackSessionModel;
}

namespace ondara::app {

class SymbolButton;
struct SymbolButtonLook;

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
  void buildRows();
  // The preview button's look for the voice: its symbol follows the voice's playback.
  SymbolButtonLook previewLook(const core::VoiceAsset& voice) const;
  // Turns every preview symbol to the voice's playback.
  void showPlayback();

  QList<core::VoiceAsset> voices_;
  Style style_;
  QString emptyStateText_;
  Actions actions_;
  QWidget* rows_ = nullptr;
  std::vector<std::pair<core::VoiceAsset, SymbolButton*>> previews_;
};

}  // namespace ondara::app
