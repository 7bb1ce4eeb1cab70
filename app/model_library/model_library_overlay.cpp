/*
 * Builds the library sheet and keeps its selection, its filtered list and the detail card in step
 * with the workspace model. A click in the list, a change of task, a close of the detail or a
 * state change of the model updates the members first and then runs syncDetail, which alone
 * decides whether the detail card fades in or out. The filtered list is cached beside the
 * catalogue it was made from, and a stale flag marks both when only download figures have moved.
 * The cache and the initial selection are filled on the first show, not in the constructor.
 */
#include "app/model_library/model_library_overlay.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <utility>

#include "app/model_library/model_detail_overlay.hpp"
#include "app/model_library/model_library_content.hpp"
#include "app/model_library/model_library_rules.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

ModelLibraryOverlay::ModelLibraryOverlay(core::AppViewModel& viewModel, std::function<void()> close,
                                         std::optional<QString> initialSelectedEntryID,
                                         std::optional<core::ModelLibraryTask> focusedTask,
                                         QWidget* parent)
    : QWidget(parent),
      viewModel_(&core::viewModelPart<core::ModelLibraryWorkspaceModel>(viewModel)),
      close_(std::move(close)),
      initialSelectedEntryID_(std::move(initialSelectedEntryID)),
      focusedTask_(focusedTask) {
  setObjectName(QStringLiteral("ModelLibraryOverlay"));
  const ColorScheme scheme = AppearanceContext::shared().scheme();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppModalCard(960, 860, this);
  outer->addWidget(card);
  // The cast is unchecked: it relies on AppModalCard installing a QVBoxLayout as its layout.
  auto* column = static_cast<QVBoxLayout*>(card->layout());
  column->setSpacing(0);

  auto* header = new QWidget(card);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(20, 20, 20, 16);
  headerRow->setSpacing(18);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(6);
  auto* title =
      plainTextLabel(localizedString(QStringLiteral("model_library.overlay.title")), header, false);
  title->setObjectName(QStringLiteral("overlayTitle"));
  // No rounded face ships with the platform's fonts (platform limit): the system font stands
  // for the rounded design.
  title->setFont(kitFont(title->font(), 22, QFont::Bold));
  setTextColor(*title, tones::ink(scheme, 0.86, 0.96));
  titles->addWidget(title);
  auto* subtitle = plainTextLabel(localizedString(QStringLiteral("model_library.overlay.subtitle")),
                                  header, true);
  subtitle->setFont(kitFont(subtitle->font(), 13, QFont::Medium));
  setTextColor(*subtitle, tones::ink(scheme, 0.70, 0.66));
  titles->addWidget(subtitle);
  headerRow->addLayout(titles, 1);
  // A flexible space of at least 20 between two gaps of 18: Qt spaces only the widgets, so the
  // space holds the second gap too.
  headerRow->addSpacing(20 + 18);
  auto* dismiss = new AppModalDismissControl([this] { closeOverlay(); }, header);
  dismiss->setObjectName(QStringLiteral("overlayDismiss"));
  headerRow->addWidget(dismiss, 0, Qt::AlignTop);
  column->addWidget(header);
  auto* rule = new QFrame(card);
  rule->setFixedHeight(1);
  rule->setStyleSheet(
      QStringLiteral("background: %1;").arg(styleSheetColor(tones::ink(scheme, 0.08, 0.08))));
  rule->setObjectName(QStringLiteral("overlayRule"));
  column->addWidget(rule);
  subtitle->setObjectName(QStringLiteral("overlaySubtitle"));
  rule->setObjectName(QStringLiteral("overlayRule"));
  // The title, subtitle and rule take the inks of the appearance shown, now and after changes.
  const auto restyle = [title, subtitle, rule] {
    const ColorScheme shown = AppearanceContext::shared().scheme();
    setTextColor(*title, tones::ink(shown, 0.86, 0.96));
    setTextColor(*subtitle, tones::ink(shown, 0.70, 0.66));
    rule->setStyleSheet(
        QStringLiteral("background: %1;").arg(styleSheetColor(tones::ink(shown, 0.08, 0.08))));
  };
  // The header is the context object, so the connection ends with it, and the two captured labels
  // are its children.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, header, restyle);

  ModelLibraryContent::Options options;
  options.focusedTask = focusedTask_;
  options.usesWideCardGrid = false;
  options.horizontalPadding = 20;
  options.trailingPadding = 20;
  // A scroll area lays its view over its whole rectangle: the padding is a holder's.
  auto* holder = new QWidget(card);
  auto* holderColumn = new QVBoxLayout(holder);
  holderColumn->setContentsMargins(0, 16, 0, 20);
  holderColumn->setSpacing(0);
  content_ = new ModelLibraryContent(viewModel, options, holder);
  holderColumn->addWidget(content_);
  column->addWidget(holder, 1);
  connect(content_, &ModelLibraryContent::entrySelected, this,
          [this](const QString& id) { select(id); });

  // The detail is a child of the sheet made after the card, so it stacks above it. No layout holds
  // it, which is why syncDetail and resizeEvent set its geometry by hand.
  detail_ = new ModelLibraryDetailOverlay(
      viewModel, [this] { closeDetail(); }, {960, 860, 0, 0}, this);
  // Without an explicit hide, Qt would show this child together with the sheet.
  detail_->hide();
  connect(viewModel_.data(), &core::AppViewModelBase::stateChanged, this, [this] {
    if (!viewModel_) return;
    // The exchange stores the new revision and hands back the one before: with 7 stored and the
    // model at 8, the query gets 7 and 8 is kept. It must come before the early return below, or
    // the next signal would ask from a revision already handled.
    const quint64 reflected = std::exchange(reflectedRevision_, viewModel_->libraryRevision());
    // A download's moving figures reach its row alone; the lists catch up when next read.
    if (const auto* transfer = viewModel_->downloadTransferAfter(reflected)) {
      // The cached lists are left as they are and only marked, so a stream of progress signals
      // does not filter the catalogue again each time.
      entriesStale_ = true;
      if (selectedEntryID_ && detail_->isVisible()) {
        detail_->applyDownloadTransfer(transfer->modelRef, transfer->state);
      }
      return;
    }
    // Comparing with the catalogue last read skips the filtering when some other part of the state
    // changed.
    if (viewModel_->modelLibraryEntries() != source_) refreshVisibleEntries();
    syncDetail();
  });
}

// Computed anew from the model on each call. Local text entries are dropped before the task
// filter, so a focus on llm gives an empty list.
QList<core::ModelLibraryEntry> ModelLibraryOverlay::visibleEntries() const {
  if (!viewModel_) return {};
  QList<core::ModelLibraryEntry> entries = libraryContentEntries(viewModel_->modelLibraryEntries());
  if (focusedTask_) entries = entriesForTask(entries, *focusedTask_);
  return entries;
}

// An empty cache counts as not yet filled, so calls before the first show still get entries. The
// method is const and does not store what it computes; refreshVisibleEntries does that.
QList<core::ModelLibraryEntry> ModelLibraryOverlay::renderEntries() const {
  return cachedVisibleEntries_.isEmpty() || entriesStale_ ? visibleEntries()
                                                          : cachedVisibleEntries_;
}

// The search covers the filtered list only, so a selected entry outside the focused task, or gone
// from the catalogue, counts as no selection here although its id is still held.
std::optional<core::ModelLibraryEntry> ModelLibraryOverlay::selectedEntry() const {
  if (!selectedEntryID_) return std::nullopt;
  for (const core::ModelLibraryEntry& entry : renderEntries()) {
    if (entry.id() == *selectedEntryID_) return entry;
  }
  return std::nullopt;
}

// A card that is fading out already counts as closed. isVisible is also false while the sheet
// itself is hidden.
ModelLibraryDetailOverlay* ModelLibraryOverlay::detail() const {
  return detail_->isVisible() && !detail_->isFadingOut() ? detail_ : nullptr;
}

// The task must be stored before the refresh, because visibleEntries reads it. The selected id is
// kept: if its entry falls outside the new task, syncDetail fades the detail out.
void ModelLibraryOverlay::setFocusedTask(std::optional<core::ModelLibraryTask> task) {
  if (task == focusedTask_) return;
  focusedTask_ = task;
  content_->setFocusedTask(task);
  refreshVisibleEntries();
  syncDetail();
}

// Source and filtered list are taken together, so the comparison in the state handler speaks for
// both. If the model is gone, the old lists and the flag stay.
void ModelLibraryOverlay::refreshVisibleEntries() {
  if (!viewModel_) return;
  source_ = viewModel_->modelLibraryEntries();
  cachedVisibleEntries_ = visibleEntries();
  entriesStale_ = false;
}

void ModelLibraryOverlay::select(const QString& entryID) {
  selectedEntryID_ = entryID;
  content_->setSelectedEntryID(selectedEntryID_);
  syncDetail();
}

void ModelLibraryOverlay::closeDetail() {
  // The initial id is never cleared, so a sheet opened on an entry closes whole even after another
  // entry was picked.
  if (initialSelectedEntryID_) {
    closeOverlay();
    return;
  }
  selectedEntryID_.reset();
  content_->setSelectedEntryID(std::nullopt);
  syncDetail();
}

void ModelLibraryOverlay::closeOverlay() {
  if (close_) close_();
}

void ModelLibraryOverlay::syncDetail() {
  // Refreshing first gives the card the current download figures in both the entry and the list
  // passed with it.
  if (entriesStale_) refreshVisibleEntries();
  const std::optional<core::ModelLibraryEntry> entry = selectedEntry();
  if (!entry) {
    detail_->fadeOut();
    return;
  }
  // This also runs for state changes while the card is open, so setEntry and fadeIn are called
  // again on a card already shown.
  detail_->setEntry(*entry, renderEntries());
  detail_->setGeometry(rect());
  detail_->fadeIn();
}

void ModelLibraryOverlay::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt sends a show event each time the widget is shown. The guard keeps a later show from putting
  // the initial entry back over the user's choice.
  if (appeared_) return;
  appeared_ = true;
  refreshVisibleEntries();
  if (initialSelectedEntryID_) {
    selectedEntryID_ = initialSelectedEntryID_;
    content_->setSelectedEntryID(selectedEntryID_);
  }
  syncDetail();
}

void ModelLibraryOverlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  detail_->setGeometry(rect());
}

}  // namespace ondara::app
