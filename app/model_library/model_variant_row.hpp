#pragma once
// One variant of the model detail card: its title, status line, size and summary lines and the
// controls its state offers. Rebuilt only when its inputs or what they show changed. Each press
// of a control starts a view-model task of its own that outlives the row.

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <functional>

#include "app/model_library/model_library_rules.hpp"
#include "app/ui_kit/jobs_assembly.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "core/viewmodel/view_model_pointer.hpp"

namespace ondara::core {
class AppViewModel;
class ModelLibraryWorkspaceModel;
}  // namespace ondara::core

namespace ondara::app {

// The variant whose downloaded files the user asked to delete.
struct ModelLibraryPendingDeletion {
  QString id;
  QString title;
  QString modelRef;

  bool operator==(const ModelLibraryPendingDeletion&) const = default;
};

class ModelVariantRow final : public QFrame {
  Q_OBJECT

 public:
  using DeletionRequest = std::function<void(ModelLibraryPendingDeletion)>;

  ModelVariantRow(core::AppViewModel& viewModel, DeletionRequest requestDeletion,
                  QWidget* parent = nullptr);

  // Takes the row's inputs with the published state; redraws only when something shown changed.
  void setInputs(VariantRowInputs inputs, const core::SidecarDisplayState& state);
  // Takes `state` into the row's inputs when it only moves the figures of the row's active
  // download: only the texts that follow them are made anew. False, with nothing taken, when
  // the inputs must come whole through setInputs.
  bool takeTransferredDownload(const core::ModelDownloadState& state);
  const VariantRowLabels& labels() const { return labels_; }
  const QString& modelRef() const { return inputs_.variant.modelRef; }
  // How often the row was drawn anew or had its texts set.
  int redrawCount() const { return redraws_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void redraw();
  // Sets the new texts on the row's labels when only they changed; false when the row must be
  // rebuilt.
  bool updateTexts(const VariantRowLabels& previous);
  QWidget* buildControls();
  QWidget* button(const QString& titleKey, ModalActionRole role, const QString& action,
                  std::function<QCoro::Task<void>()> operation);

  core::ViewModelPointer<core::ModelLibraryWorkspaceModel> viewModel_;
  DeletionRequest requestDeletion_;
  VariantRowInputs inputs_;
  VariantRowLabels labels_;
  bool drawn_ = false;
  QPointer<QLabel> title_;
  QPointer<QLabel> status_;
  QPointer<QWidget> dot_;
  QPointer<QLabel> note_;
  QPointer<QLabel> size_;
  QPointer<QLabel> summary_;
  QPointer<QProgressBar> progress_;
  int redraws_ = 0;
};

}  // namespace ondara::app
