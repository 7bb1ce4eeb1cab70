#pragma once
// The model detail card over its host: a backdrop that closes it, the card with the entry's
// header, summary, variant rows and details, and the confirmation before a variant's downloaded
// files are deleted. It never closes itself after an action.

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/model_library/model_variant_row.hpp"
#include "core/viewmodel/view_model_pointer.hpp"

class QLabel;
class QVBoxLayout;

namespace ondara::core {
class ModelLibraryWorkspaceModel;
}

namespace ondara::app {

class AppModalCard;

class ModelLibraryDetailOverlay final : public QWidget {
  Q_OBJECT

 public:
  struct Geometry {
    int cardMaxWidth = 920;
    int cardMaxHeight = 760;
    int horizontalPadding = 28;
    int verticalPadding = 22;
  };

  ModelLibraryDetailOverlay(core::AppViewModel& viewModel, std::function<void()> close,
                            Geometry geometry, QWidget* parent = nullptr);

  // Shows `entry`; `allEntries` gives its family siblings. Rows whose inputs are unchanged stay.
  void setEntry(const core::ModelLibraryEntry& entry,
                const QList<core::ModelLibraryEntry>& allEntries);
  const core::ModelLibraryEntry& entry() const { return entry_; }
  // A new state of one download that moved only its figures: its row alone is updated.
  void applyDownloadTransfer(const QString& modelRef, const core::ModelDownloadState& state);

  const std::optional<ModelLibraryPendingDeletion>& pendingDeletion() const {
    return pendingDeletion_;
  }
  void requestDeletion(ModelLibraryPendingDeletion deletion);
  // Cancel and the confirmation's dismiss control.
  void cancelDeletion();
  // Empties the confirmation, then clears the shown reference's files in a task of its own.
  void confirmDeletion();
  QList<ModelVariantRow*> rows() const;
  QWidget* card() const;

  // Shows the overlay fading in, or fades it out and then hides it. Either one takes over a
  // fade under way; with a duration of 0 both act at once.
  void fadeIn();
  void fadeOut();
  bool isFadingOut() const { return fadingOut_; }
  void setFadeDuration(int milliseconds) { fadeDuration_ = milliseconds; }
  int fadeDuration() const { return fadeDuration_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuildStatic();
  void syncRows();
  void placeChildren();
  void showConfirmation();
  void runFade(double to);

  core::ViewModelPointer<core::ModelLibraryWorkspaceModel> viewModel_;
  std::function<void()> close_;
  Geometry geometry_;
  core::ModelLibraryEntry entry_;
  QList<core::ModelLibraryEntry> allEntries_;
  bool hasEntry_ = false;
  // Whether the summary was last built with the entry as the current selection of its task.
  bool shownCurrent_ = false;
  // The runtime-install inputs of the rows, as last synced.
  bool runtimeInstalling_ = false;
  bool hasRuntimeInstallJob_ = false;
  std::optional<ModelLibraryPendingDeletion> pendingDeletion_;

  AppModalCard* card_;
  QWidget* staticHost_;
  QWidget* detailsHost_;
  QVBoxLayout* rowsLayout_;
  QHash<QString, ModelVariantRow*> rowsByRef_;
  QList<ModelVariantRow*> rowOrder_;
  QWidget* confirmation_ = nullptr;
  int fadeDuration_ = 180;
  bool fadingOut_ = false;
  bool backdropPressed_ = false;
};

}  // namespace ondara::app
