/*
 * Builds the storage page's panels from a snapshot of the storage state and wires their controls
 * to the workspace model, the storage actions and the page's inputs. A change of the model
 * schedules one rebuild for the next turn of the event loop, which makes a fresh set of panels and
 * hands them to the section together with the current notice. The view model's phase goes to the
 * section directly, without a rebuild. The callbacks outlive the snapshot, so they hold copies of
 * row values and refer to the long-lived model objects.
 */
#include "app/settings/storage/settings_storage_page_view.hpp"

#include <QApplication>
#include <QClipboard>
#include <QTimer>
#include <QVBoxLayout>

#include "app/settings/settings_workspace_model.hpp"
#include "app/settings/storage/storage_rows.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

// 0 stands for keeping entries forever: the page model gives it the "forever" text rather than a
// number of days. It comes last, after the longest period.
const QList<qint64> kAuditRetentionChoices{1, 7, 30, 90, 0};
const QList<qint64> kHistoryRetentionChoices{30, 90, 180, 365, 0};
constexpr int kRetentionPickerWidth = 128;

void copyPathToPasteboard(const QString& path) {
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(path);
}

}  // namespace

SettingsStoragePageView::SettingsStoragePageView(SettingsWorkspaceModel& model,
                                                 core::AppViewModel& viewModel, Inputs inputs,
                                                 QWidget* parent)
    : QWidget(parent),
      model_(model),
      viewModel_(&core::viewModelPart<core::AppViewModelBase>(viewModel)),
      inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("SettingsStoragePageView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  StorageActions* actions = &model_.storage();
  // The section keeps these callbacks and may call them late, so they check through this guarded
  // pointer whether the actions object still exists.
  QPointer<StorageActions> guarded(actions);
  SettingsStorageSectionView::Callbacks callbacks;
  // Captures live in the lambda object, not in the coroutine's frame, so `guarded` is read before
  // the wait and not after it. The token is a by-value parameter and the task a local, and both
  // stay in the frame while the loop runs.
  callbacks.onRefreshWhileVisible = [guarded](core::CancelToken token) -> QCoro::Task<void> {
    if (!guarded) co_return;
    auto loop = guarded->refreshWhileVisible(token);
    co_await loop;
  };
  callbacks.onRefreshForStateChange = [guarded] {
    if (guarded) guarded->start(guarded->refreshStorageData(false));
  };
  // The section must exist before the connections and calls below, which use it.
  section_ = new SettingsStorageSectionView(std::move(callbacks), this);
  layout->addWidget(section_);
  // The panels follow a change of the look themselves; a change of state updates them in place.
  connect(&model_, &SettingsWorkspaceModel::changed, this, [this] { scheduleRebuild(); });
  // The view model is held through a checked pointer because the signal handler may run when the
  // object behind it is no longer available.
  connect(viewModel_.data(), &core::AppViewModelBase::stateChanged, this, [this] {
    if (viewModel_) section_->setStatePhase(viewModel_->state().phase);
  });
  // The signal reports later changes, so the phase at construction is passed on once by hand. The
  // first rebuild is likewise done at once rather than scheduled.
  section_->setStatePhase(viewModel_->state().phase);
  rebuild();
  updateVisibility();
}

void SettingsStoragePageView::updateVisibility() {
  // A page given no isActive function counts as visible.
  section_->setStorageSectionVisible(!inputs_.isActive || inputs_.isActive());
}

void SettingsStoragePageView::scheduleRebuild() {
  // Several changes within one turn of the event loop lead to one rebuild: the first sets the flag
  // and the others return here.
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // The flag is cleared before the rebuild, so a change raised during the rebuild schedules
    // another one instead of being lost. With `this` as context the timer does nothing once the
    // page is destroyed.
    rebuildPending_ = false;
    rebuild();
  });
}

void SettingsStoragePageView::rebuild() {
  StorageActions& actions = model_.storage();
  section_->showPanels(makePanels(), false);
  section_->setNotice(actions.diskJanitorNotice(), actions.diskJanitorNoticeToken());
}

// Makes a whole new set of widgets without parents on each call; the caller must pass them on to
// the section.
QList<QWidget*> SettingsStoragePageView::makePanels() {
  StorageActions& actions = model_.storage();
  // The page model lives until the end of this method. Callbacks that run later must therefore
  // copy what they need from its rows.
  const StoragePageModel page(actions.pageInputs());
  const StorageTint accent = storageAccentTint();
  // Capturing this reference by reference binds to the model itself, so the callbacks stay valid
  // after the method returns, as long as the model lives.
  SettingsWorkspaceModel& model = model_;
  StorageActions* storage = &actions;

  QWidget* overview = makeStorageOverviewPanel(
      page, [storage] { storage->start(storage->refreshStorageData(true)); });

  QList<QWidget*> locations;
  QStringList locationItems;
  for (const auto& row : page.locationRows()) {
    const StorageLocation location = row.location;
    const QString path = row.path;
    // An item is the location's number and its path, such as "0=/data/x". The path belongs in it
    // because the copy callback holds that path, while a new size or date leaves the item
    // unchanged.
    locationItems << QString::number(static_cast<int>(location)) + QLatin1Char('=') + path;
    locations.append(new StorageLocationRow(
        row, accent, [path] { copyPathToPasteboard(path); },
        [storage, location] { storage->reveal(location); }));
  }

  // The controls get a reader and a writer for each setting instead of its present value, so they
  // can read the model again when updated in place.
  QWidget* audit =
      makeStorageRequestAuditPanel({[&model] { return model.auditRequests(); },
                                    [&model](bool on) { model.setAuditRequests(on); }},
                                   {[&model] { return model.auditRetentionDays(); },
                                    [&model](qint64 days) { model.setAuditRetentionDays(days); }},
                                   {[&model] { return model.hideSystemNoise(); },
                                    [&model](bool on) { model.setHideSystemNoise(on); }},
                                   {[&model] { return model.meaningfulRequestsOnly(); },
                                    [&model](bool on) { model.setMeaningfulRequestsOnly(on); }},
                                   kAuditRetentionChoices, kRetentionPickerWidth);
  QWidget* history = makeStorageOperationHistoryPanel(
      {[&model] { return model.includeExternalAgentRequestsInHistory(); },
       [storage](bool on) { storage->setIncludeExternalHistoryRequests(on); }},
      {[&model] { return model.historyRetentionDays(); },
       [&model](qint64 days) { model.setHistoryRetentionDays(days); }},
      kHistoryRetentionChoices, kRetentionPickerWidth);

  QList<QWidget*> maintenance;
  QStringList maintenanceItems;
  for (const auto& row : page.maintenanceRows()) {
    maintenanceItems << QString::number(static_cast<int>(row.action));
    std::function<void()> action;
    // The two clear actions open a confirmation first, whereas the three purges start at once.
    // There is no default case: an action without a case would leave its row with an empty
    // function.
    switch (row.action) {
      case StorageMaintenanceAction::clearTemporary:
        action = [storage] {
          storage->setShowingConfirmation(StorageActions::Confirmation::clearTemporary, true);
        };
        break;
      case StorageMaintenanceAction::clearUnreferenced:
        action = [storage] {
          storage->setShowingConfirmation(StorageActions::Confirmation::clearUnreferenced, true);
        };
        break;
      case StorageMaintenanceAction::purgeAudit:
        action = [storage] { storage->start(storage->performPurgeAuditLogs()); };
        break;
      case StorageMaintenanceAction::purgeHistory:
        action = [storage] { storage->start(storage->performPurgeHistory()); };
        break;
      case StorageMaintenanceAction::purgeStaleJobs:
        action = [storage] { storage->start(storage->performPurgeStaleJobs()); };
        break;
    }
    maintenance.append(new DiskJanitorRow(row, accent, std::move(action)));
  }

  QList<QWidget*> shortcuts;
  for (const auto& row : StoragePageModel::shortcutRows()) {
    std::function<void()> action;
    switch (row.shortcut) {
      case StorageShortcut::history:
        // This copies the caller's function, which may be empty if the page was created without
        // one.
        action = inputs_.openHistory;
        break;
      case StorageShortcut::voiceLibrary:
        action = inputs_.openVoiceLibrary;
        break;
      case StorageShortcut::modelLibrary:
        action = inputs_.openModelLibrary;
        break;
      case StorageShortcut::auditCenter:
        action = [storage] { storage->openAuditCenter(); };
        break;
    }
    shortcuts.append(new StorageShortcutRow(row, accent, std::move(action)));
  }

  QWidget* danger = makeStorageDangerPanel(
      page.dangerButtonTitle(), actions.isClearingLocalData(),
      [storage] {
        storage->setShowingConfirmation(StorageActions::Confirmation::clearLocalData, true);
      },
      page.lastLocalDataCleanupLabel(), accent);

  QWidget* locationsPanel = makeStorageRowsPanel(QStringLiteral("settings.storage.locations.title"),
                                                 QStringLiteral("folder"), locations);
  locationsPanel->setObjectName(QStringLiteral("SettingsStorageLocationsPanelView"));
  // A line break parts these items because a path may contain commas; the maintenance items below
  // are plain numbers, so a comma is enough there.
  locationsPanel->setProperty(kStoragePanelItems, locationItems.join(QLatin1Char('\n')));
  QWidget* shortcutsPanel = makeStorageRowsPanel(QStringLiteral("settings.storage.related.title"),
                                                 QStringLiteral("link"), shortcuts);
  shortcutsPanel->setObjectName(QStringLiteral("SettingsStorageShortcutsPanelView"));
  QWidget* maintenancePanel = makeDiskJanitorPanel(maintenance);
  maintenancePanel->setProperty(kStoragePanelItems, maintenanceItems.join(QLatin1Char(',')));
  return {overview, locationsPanel, audit, history, maintenancePanel, shortcutsPanel, danger};
}

}  // namespace ondara::app
