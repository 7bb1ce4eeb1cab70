#pragma once
// The model chooser: a window-modal dialog with one card per library entry its host passes, in
// the host's order, each expandable into the family's description and one row per variant whose
// trailing control fits the variant's state. Every control calls one of the host's actions; the
// sheet never closes itself after an action.

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <functional>
#include <optional>

#include "app/speech_inspector/model_card_labels.hpp"
#include "core/api/job_records.hpp"
#include "core/viewmodel/model_library/model_library.hpp"

class QVBoxLayout;

namespace ondara::core {
class AppViewModel;
}  // namespace ondara::core

namespace ondara::app {

struct ModelChooserSheetInputs {
  QString title;
  QList<core::ModelLibraryEntry> models;
  bool allowsVariantSelection = true;
  std::optional<QString> currentModelID;
  std::optional<QString> currentVariantRef;
  std::function<void()> openModelLibrary;
  std::function<void(const core::ModelLibraryEntry&)> primarySelection;
  std::function<void(const core::ModelLibraryEntry&, const core::ModelVariant&)> variantSelection;
  std::function<void(const core::ModelLibraryEntry&, const core::ModelVariant&)> variantDownload;
  // Stops the running download of the variant.
  std::function<void(const core::ModelLibraryEntry&, const core::ModelVariant&)>
      variantCancelDownload;
  std::function<void(const core::ModelLibraryEntry&)> runtimeInstall;
  std::function<std::optional<core::JobResponse>(const std::optional<QString>&)> runtimeInstallJob;
  std::function<void(const core::ModelLibraryEntry&, const core::ModelVariant&)> variantClearCache;
};

// Points the download, cancel, runtime-install, job look-up and cache actions at the view
// model; each starts its operation and leaves the sheet open.
void setViewModelLibraryActions(ModelChooserSheetInputs& inputs, core::AppViewModel& viewModel);

// The trailing control a variant row shows.
enum class VariantRowControl {
  progressAndCancel,
  retry,
  installingBadge,
  installRuntime,
  use,
  download
};
VariantRowControl variantRowControl(const ModelCardLabels& labels,
                                    const core::ModelVariant& variant,
                                    bool hasRuntimeInstallAction);

class ModelChooserSheet final : public QDialog {
  Q_OBJECT

 public:
  explicit ModelChooserSheet(ModelChooserSheetInputs inputs, QWidget* parent = nullptr);
  // New host data: every card is built again, expanded cards stay expanded.
  void setInputs(ModelChooserSheetInputs inputs);
  // Keeps the sheet on its host's display state: `hostState` writes the host's entries and
  // current selection into the inputs now and again at every change of the view model's state.
  void followHost(core::AppViewModel& viewModel,
                  std::function<void(ModelChooserSheetInputs&)> hostState);
  const ModelChooserSheetInputs& inputs() const { return inputs_; }
  bool isExpanded(const QString& entryID) const { return expanded_.contains(entryID); }
  void setExpanded(const QString& entryID, bool expanded);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  // Puts the progress of the running downloads into the rows shown.
  void followDownloads();
  ModelCardLabels cardLabels(const core::ModelLibraryEntry& entry) const;
  QWidget* makeCard(const core::ModelLibraryEntry& entry);
  QWidget* makeVariantRow(const ModelCardLabels& labels, const core::ModelVariant& variant,
                          QWidget* parent);

  ModelChooserSheetInputs inputs_;
  std::function<void(ModelChooserSheetInputs&)> hostState_;
  QSet<QString> expanded_;
  // The card being opened or closed by the present build: its chevron turns.
  QString turning_;
  // The section of the card closing in the present build, kept for its fade out.
  QPointer<QWidget> closingSection_;
  QVBoxLayout* cards_ = nullptr;
};

}  // namespace ondara::app
