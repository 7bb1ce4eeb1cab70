#pragma once
// The sheet of one stored artifact: its record as the engine keeps it, whether the file is on
// disk, play/pause for audio, reveal in the file manager and close. It loads the record when
// shown and again whenever the lookup's identity changes; hiding it stops a running load.

#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>

#include "app/audit/audit_records.hpp"
#include "core/api/artifacts.hpp"

class QLabel;
class QVBoxLayout;
class QHBoxLayout;

namespace ondara::core {
class AppViewModel;
class HistoryWorkspaceModel;
class PlaybackWorkspaceModel;
}  // namespace ondara::core

namespace ondara::app {

class AppModalActionButton;

class ArtifactDetailOverlay final : public QDialog {
  Q_OBJECT

 public:
  ArtifactDetailOverlay(core::AppViewModel& viewModel, ArtifactLookupContext lookup,
                        std::function<void()> close, QWidget* parent = nullptr);

  const ArtifactLookupContext& lookup() const { return lookup_; }
  // A lookup of another identity restarts the load; an equal identity keeps it.
  void setLookup(ArtifactLookupContext lookup);
  const std::optional<core::PersistedArtifactDetail>& detail() const { return detail_; }
  const std::optional<QString>& errorMessage() const { return errorMessage_; }
  bool isLoading() const { return isLoading_; }
  // The record's path when non-empty, else the lookup's fallback path when non-empty.
  std::optional<QString> revealablePath() const;
  bool offersPlayback() const;
  // The state panel on show: "loading", "failed", "unavailable" or "loaded".
  QString bodyState() const;

  void togglePlayback();
  void revealInFileManager();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void startLoad();
  void rebuild();
  // Retitles the play button for the shared player's state.
  void showPlayState();

  core::PlaybackWorkspaceModel& viewModel_;
  core::HistoryWorkspaceModel& history_;
  ArtifactLookupContext lookup_;
  std::function<void()> close_;
  std::optional<core::PersistedArtifactDetail> detail_;
  std::optional<QString> errorMessage_;
  bool isLoading_ = false;
  int loadGeneration_ = 0;
  std::optional<QString> loadedIdentity_;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QLabel* artifactID_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* actions_ = nullptr;
  AppModalActionButton* play_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace ondara::app
