#pragma once
// The history sections' views and their building blocks: rows and grid cards with the playback
// (or selection) control, chips, dates and the action blocks of history_action_blocks.hpp, and
// the empty state. A section view decides nothing: the page, the selection and one closure per
// action come from the workspace.

#include <QFrame>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/api/history_records.hpp"

class QMenu;

namespace ondara::app {

// The grid card: its actions show only while the pointer is over it.
class HistoryGridCard final : public QFrame {
  Q_OBJECT

 public:
  HistoryGridCard(bool isSelected, QWidget* parent = nullptr);
  QWidget* content() const { return content_; }
  void setActions(QWidget* actions);
  QWidget* actions() const { return actions_; }
  bool isHovered() const { return hovered_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setHovered(bool hovered);
  void placeActions();

  QWidget* content_;
  QWidget* actions_ = nullptr;
  bool hovered_ = false;
};

// The symbol of the playback control.
QString playbackControlSymbol(bool selectionMode, bool isSelected,
                              const std::function<bool()>& isPlaying);

// Shows the player's state on every playback control under `root`, in place.
void refreshHistoryPlaybackControls(QWidget& root);

// The frame every section view shares.
struct HistorySectionCommon {
  bool isGridLayout = false;
  int gridColumns = 1;
  QSet<QString> selectedIDs;
  bool selectionMode = false;
  QString emptyText;
  QString emptyIconName;
  std::function<void(const QString& id)> toggleSelection;
};

struct HistorySpeechSectionInputs {
  HistorySectionCommon common;
  QList<core::SpeechHistoryEntry> entries;
  std::function<QString(const core::SpeechHistoryEntry&)> speechTitle;
  std::function<QString(const core::SpeechHistoryEntry&)> speechModeTitleKey;
  std::function<bool(const core::SpeechHistoryEntry&)> speechModeAccent;
  std::function<QString(const QString&)> modelName;
  std::function<bool(const core::SpeechHistoryEntry&)> isPlaying;
  std::function<void(const core::SpeechHistoryEntry&)> togglePlayback;
  std::function<void(const core::SpeechHistoryEntry&)> reuse;
  std::function<void(const core::SpeechHistoryEntry&)> openAudit;  // empty entry id: none
  std::function<void(const core::SpeechHistoryEntry&)> openArtifact;
  std::function<void(const core::SpeechHistoryEntry&)> exportEntry;
};

struct HistoryTranscribeSectionInputs {
  HistorySectionCommon common;
  QList<core::TranscriptionHistoryEntry> entries;
  std::function<bool(const core::TranscriptionHistoryEntry&)> isPreviewing;
  std::function<bool(const core::TranscriptionHistoryEntry&)> isVideo;
  std::function<QString(const QString&)> transcriptionModelName;
  std::function<void(const core::TranscriptionHistoryEntry&)> preview;
  std::function<void(const core::TranscriptionHistoryEntry&)> reuse;
  std::function<void(const core::TranscriptionHistoryEntry&)> openAudit;
  std::function<void(const core::TranscriptionHistoryEntry&)> openArtifact;
  std::function<void(const core::TranscriptionHistoryEntry&, QMenu&)> exportMenu;
};

struct HistoryVoiceSwapSectionInputs {
  HistorySectionCommon common;
  QList<core::VoiceSwapHistoryEntry> entries;
  std::function<QString(const QString&)> voiceSwapModelName;
  std::function<bool(const core::VoiceSwapHistoryEntry&)> isPlaying;
  std::function<void(const core::VoiceSwapHistoryEntry&)> togglePlayback;
  std::function<void(const core::VoiceSwapHistoryEntry&)> openAudit;
  std::function<void(const core::VoiceSwapHistoryEntry&)> openArtifact;
  std::function<void(const core::VoiceSwapHistoryEntry&)> exportEntry;
};

class HistorySpeechSectionView final : public QWidget {
  Q_OBJECT
 public:
  HistorySpeechSectionView(const HistorySpeechSectionInputs& inputs, QWidget* parent = nullptr);
};

class HistoryTranscribeSectionView final : public QWidget {
  Q_OBJECT
 public:
  HistoryTranscribeSectionView(const HistoryTranscribeSectionInputs& inputs,
                               QWidget* parent = nullptr);
};

class HistoryVoiceSwapSectionView final : public QWidget {
  Q_OBJECT
 public:
  HistoryVoiceSwapSectionView(const HistoryVoiceSwapSectionInputs& inputs,
                              QWidget* parent = nullptr);
};

}  // namespace ondara::app
