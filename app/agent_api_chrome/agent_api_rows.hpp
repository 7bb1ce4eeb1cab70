#pragma once
// Two one-line rows the request-audit panel places: one artifact (its id, play/pause once its
// record shows an existing audio file, copy) and the source recording of a transcription.

#include <QWidget>
#include <functional>
#include <optional>

#include "core/api/artifacts.hpp"
#include "core/api/history_records.hpp"

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace ondara::core {
class AppViewModel;
class HistoryWorkspaceModel;
class PlaybackWorkspaceModel;
}  // namespace ondara::core

namespace ondara::app {

class AgentAPIArtifactActionRow final : public QWidget {
  Q_OBJECT

 public:
  AgentAPIArtifactActionRow(core::AppViewModel& viewModel, QString artifactID,
                            std::function<void()> copy, QWidget* parent = nullptr);

  const QString& artifactID() const { return artifactID_; }
  // Shows another artifact and fetches its record again; the previous record (and its play
  // button) stays until the new answer or failure arrives.
  void setArtifactID(QString artifactID);
  const std::optional<core::PersistedArtifactDetail>& detail() const { return detail_; }
  bool hasLoaded() const { return hasLoaded_; }
  bool offersPlayback() const;
  void togglePlayback();
  void copy();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void loadDetail();
  void rebuildPlayButton();

  core::PlaybackWorkspaceModel& viewModel_;
  core::HistoryWorkspaceModel& history_;
  QString artifactID_;
  std::function<void()> copy_;
  std::optional<core::PersistedArtifactDetail> detail_;
  bool hasLoaded_ = false;
  // Each fetch's number; only the newest one's answer is kept.
  quint64 fetchGeneration_ = 0;
  QLabel* label_ = nullptr;
  QHBoxLayout* layout_ = nullptr;
  QPushButton* play_ = nullptr;
  int shownState_ = -1;  // 0 none, 1 play, 2 pause
};

class AgentAPITranscriptionSourceAudioRow final : public QWidget {
  Q_OBJECT

 public:
  AgentAPITranscriptionSourceAudioRow(core::AppViewModel& viewModel,
                                      core::TranscriptionHistoryEntry entry,
                                      QWidget* parent = nullptr);

  const core::TranscriptionHistoryEntry& entry() const { return entry_; }
  void togglePlayback();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuildPlayButton();

  core::PlaybackWorkspaceModel& viewModel_;
  core::TranscriptionHistoryEntry entry_;
  QHBoxLayout* layout_ = nullptr;
  QPushButton* play_ = nullptr;
  int shownState_ = -1;  // 0 none, 1 play, 2 pause
};

}  // namespace ondara::app
