#pragma once
// The scrolling list of the model library: one section per task with a card per entry, or the
// empty state by engine phase. A click on a card or its chevron reports the entry id to the host,
// which owns the selection and shows the detail card. Reads everything from the view model and
// keeps a cached entry list, rebuilt on show, on a focus change and when the catalogue changes.

#include <QPointer>
#include <QScrollArea>
#include <optional>

#include "core/viewmodel/model_library/model_library.hpp"
#include "core/viewmodel/view_model_pointer.hpp"

class QGridLayout;

namespace ondara::core {
class AppViewModel;
class ModelLibraryWorkspaceModel;
}  // namespace ondara::core

namespace ondara::app {

class ModelLibraryContent final : public QScrollArea {
  Q_OBJECT

 public:
  struct Options {
    std::optional<core::ModelLibraryTask> focusedTask;
    bool usesWideCardGrid = false;
    int horizontalPadding = 20;
    int trailingPadding = 20;
  };

  ModelLibraryContent(core::AppViewModel& viewModel, Options options, QWidget* parent = nullptr);

  void setFocusedTask(std::optional<core::ModelLibraryTask> task);
  // The host's selection, for the cards' highlight.
  void setSelectedEntryID(std::optional<QString> id);
  // The cached entries when filled, else the view model's afresh (local text AI left out).
  QList<core::ModelLibraryEntry> allEntries() const;
  // Whether cards of the wide grid are still to be built.
  bool hasUnbuiltCards() const { return !pendingGrids_.isEmpty(); }

 Q_SIGNALS:
  // A card or its chevron was clicked (also when it is already selected).
  void entrySelected(const QString& entryID);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refreshIfChanged();
  void rebuild();
  void rebuild(QList<core::ModelLibraryEntry> entries);
  QStringList shownTexts(const QList<core::ModelLibraryEntry>& all) const;
  QWidget* section(core::ModelLibraryTask task, const QList<core::ModelLibraryEntry>& entries,
                   QWidget* parent);
  QWidget* card(const core::ModelLibraryEntry& entry, const QList<core::ModelLibraryEntry>& all,
                QWidget* parent);
  // The card's fill and outline: highlighted while chosen or the current selection.
  void styleCard(QWidget& card) const;
  QWidget* emptyState(QWidget* parent);
  // Builds the next batch of the wide grid's cards that are not built yet.
  void extendGrids();
  // Scrolls back to the position of the list a rebuild replaced, once the new list reaches it.
  void restoreOffset(bool laidOut);

  core::ViewModelPointer<core::ModelLibraryWorkspaceModel> viewModel_;
  Options options_;
  std::optional<QString> selectedEntryID_;
  QList<core::ModelLibraryEntry> cachedAllEntries_;
  // The view model's full list the cache was made from.
  QList<core::ModelLibraryEntry> source_;
  // The lists above miss download figures moved since they were made.
  bool entriesStale_ = false;
  quint64 reflectedRevision_ = 0;
  // Everything the built list shows; an equal one leaves the cards as they are.
  QStringList shown_;
  // The colour scheme the cards were built in.
  int builtScheme_ = -1;
  // The wide grid's cards are built near the visible part: each grid with the cards still to
  // build, filled in order a batch at a time as the list is scrolled towards its end.
  struct PendingGrid {
    QPointer<QWidget> section;
    QGridLayout* grid = nullptr;
    QList<core::ModelLibraryEntry> entries;
    qsizetype built = 0;
  };
  QList<PendingGrid> pendingGrids_;
  QList<core::ModelLibraryEntry> gridAll_;
  // The scroll position a rebuild is to come back to.
  std::optional<int> restoredOffset_;
};

}  // namespace ondara::app
