#pragma once
// The model library as a sheet: a card with title, subtitle and close control above the library
// list, and the detail card of the selected entry laid over it. It can open on one entry and be
// restricted to one task.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/viewmodel/model_library/model_library.hpp"
#include "core/viewmodel/view_model_pointer.hpp"
namespace ondara::core {
class AppViewModel;
class ModelLibraryWorkspaceModel;
}  // namespace ondara::core

namespace ondara::app {

class ModelLibraryContent;
class ModelLibraryDetailOverlay;

class ModelLibraryOverlay final : public QWidget {
  Q_OBJECT

 public:
  ModelLibraryOverlay(core::AppViewModel& viewModel, std::function<void()> close,
                      std::optional<QString> initialSelectedEntryID,
                      std::optional<core::ModelLibraryTask> focusedTask, QWidget* parent = nullptr);

  const std::optional<QString>& initialSelectedEntryID() const { return initialSelectedEntryID_; }
  const std::optional<core::ModelLibraryTask>& focusedTask() const { return focusedTask_; }
  void setFocusedTask(std::optional<core::ModelLibraryTask> task);
  const std::optional<QString>& selectedEntryID() const { return selectedEntryID_; }

  // The catalogue without local text AI, restricted to the focused task.
  QList<core::ModelLibraryEntry> visibleEntries() const;
  std::optional<core::ModelLibraryEntry> selectedEntry() const;
  // The detail card's close: the whole sheet when it opened on an entry, else the detail only.
  void closeDetail();
  void closeOverlay();
  ModelLibraryContent* content() const { return content_; }
  // The detail card while an entry is shown, else null.
  ModelLibraryDetailOverlay* detail() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refreshVisibleEntries();
  QList<core::ModelLibraryEntry> renderEntries() const;
  void select(const QString& entryID);
  void syncDetail();

  core::ViewModelPointer<core::ModelLibraryWorkspaceModel> viewModel_;
  std::function<void()> close_;
  std::optional<QString> initialSelectedEntryID_;
  std::optional<core::ModelLibraryTask> focusedTask_;
  std::optional<QString> selectedEntryID_;
  QList<core::ModelLibraryEntry> cachedVisibleEntries_;
  QList<core::ModelLibraryEntry> source_;
  // The lists above miss download figures moved since they were made.
  bool entriesStale_ = false;
  quint64 reflectedRevision_ = 0;
  bool appeared_ = false;
  ModelLibraryContent* content_;
  ModelLibraryDetailOverlay* detail_;
};

}  // namespace ondara::app
