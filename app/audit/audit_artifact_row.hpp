#pragma once
// One output artifact of an expanded audit entry: its id, play/pause once its record shows an
// existing audio file, and the details button. The record loads while the row is shown.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/api/artifacts.hpp"

class QHBoxLayout;
class QPushButton;
class AuditLabelButton;

namespace ondara::core {
class AppViewModel;
class HistoryWorkspaceModel;
class PlaybackWorkspaceModel;
}  // namespace ondara::core

namespace ondara::app {

// The plain play/pause button of an audit row: the symbol in the accent at 10 points in a
// 24-point frame, no fill and no outline.
QPushButton* auditPlayButton(bool playing, std::function<void()> action, QWidget* parent);
// Turns such a button to pause.fill while `playing`, else to play.fill.
void showAuditPlayState(QPushButton& button, bool playing);

// A button's label of the audit screens: a symbol, then its text `spacing` apart, on a filled
// rounded rectangle with an optional 1-point outline, both in `foreground` at one size and
// weight. Painted, so the gap between symbol and text is the given one.
struct AuditLabelLook {
  QString symbol;
  QString text;
  QColor foreground;
  QColor fill;
  QColor outline;  // transparent: none
  double radius = 8;
  double points = 11;
  QFont::Weight weight = QFont::DemiBold;
  int horizontalInset = 8;
  int height = 24;
  int spacing = 5;
};

class AuditLabelButton final : public QAbstractButton {
  Q_OBJECT

 public:
  AuditLabelButton(AuditLabelLook look, std::function<void()> action, QWidget* parent = nullptr);

  const AuditLabelLook& look() const { return look_; }
  void setLook(AuditLabelLook look);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  // Where the text starts, from the left edge (the symbol before it, `spacing` apart).
  int textStart() const;

 protected:
  // Presses count inside the rounded rectangle only.
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont labelFont() const;

  AuditLabelLook look_;
};

class AuditArtifactRow final : public QWidget {
  Q_OBJECT

 public:
  AuditArtifactRow(core::AppViewModel& viewModel, QString artifactID, std::function<void()> inspect,
                   QWidget* parent = nullptr);

  const QString& artifactID() const { return artifactID_; }
  const std::optional<core::PersistedArtifactDetail>& detail() const { return detail_; }
  // Shows a record loaded before (by the row these same details held before they were built
  // again) until the row's own load, when it comes on screen, ends.
  void adoptRecord(std::optional<core::PersistedArtifactDetail> detail);
  // Called with the record (or none) each time a load of the row ends.
  void setRecordLoaded(std::function<void(const std::optional<core::PersistedArtifactDetail>&)> f) {
    recordLoaded_ = std::move(f);
  }
  bool offersPlayback() const;
  // True once a load has ended (with a record or without one).
  bool hasLoaded() const { return hasLoaded_; }
  void togglePlayback();
  void inspect();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // The row's surface: the ink at 0.035 within an outline of the ink at 0.07, radius 8.
  void paintEvent(QPaintEvent* event) override;

 private:
  void loadDetail();
  // Adds, updates in place or removes the play button for the record and the player's state.
  void showPlayButton();

  core::PlaybackWorkspaceModel& viewModel_;
  core::HistoryWorkspaceModel& history_;
  QString artifactID_;
  std::function<void()> inspect_;
  std::function<void(const std::optional<core::PersistedArtifactDetail>&)> recordLoaded_;
  std::optional<core::PersistedArtifactDetail> detail_;
  bool hasLoaded_ = false;
  bool isLoading_ = false;
  int loadGeneration_ = 0;
  QHBoxLayout* layout_ = nullptr;
  QPushButton* play_ = nullptr;
};

}  // namespace ondara::app
