#pragma once
// The texts, colours and flags of one model chooser card and its variant rows, derived from the
// card's library entry, whether it is the host's current model, the host's current variant and
// the runtime-install job the host knows for the entry's runtime. Pure; re-evaluated on every
// render.

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

#include "core/api/job_records.hpp"
#include "core/viewmodel/model_library/model_library.hpp"

namespace ondara::app {

struct ModelCardInputs {
  core::ModelLibraryEntry entry;
  bool isCurrentModel = false;
  // Only ever present for the current model.
  std::optional<QString> currentVariantRef;
  std::optional<core::JobResponse> runtimeInstallJob;
};

struct TaskPresentation {
  QString symbolName;
  QString badgeText;
  QColor tileColor;
};

// The colour names of the status dots and texts.
enum class StatusColor { green, orange, red };

struct VariantRowState {
  bool downloading = false;
  bool downloadFailed = false;
  bool isCurrentVariant = false;
  bool mayBeUsed = false;

  bool operator==(const VariantRowState&) const = default;
};

struct VariantStatusLine {
  StatusColor dotColor = StatusColor::orange;
  QString text;
  StatusColor textColor = StatusColor::orange;
  // The bullet and the current-selection text follow.
  bool showsCurrentSelection = false;
};

// The colour that marks the current selection in the chooser.
QColor modelChooserSelectionAccent();
TaskPresentation taskPresentation(core::ModelLibraryTask task);
QString modelStatusTextKey(core::ModelStatus status);
StatusColor modelStatusColor(core::ModelStatus status);
// The entry's short family title (the looked-up text), or none for families without one.
std::optional<QString> shortPresentationTitleKey(const core::ModelLibraryEntry& entry);

class ModelCardLabels {
 public:
  explicit ModelCardLabels(ModelCardInputs inputs) : in_(std::move(inputs)) {}

  const ModelCardInputs& inputs() const { return in_; }
  std::optional<QString> referenceVariantRef() const;
  core::ModelStatus cardStatus() const;
  std::optional<QString> headerVariantBadgeText() const;
  QString variantCountText() const;
  bool canInstallRuntime(core::ModelStatus status) const;
  bool isRuntimeInstallInFlight() const;
  QString variantLabel(const core::ModelVariant& variant) const;
  std::optional<QString> variantScaleLabel(const core::ModelVariant& variant) const;
  std::optional<QString> variantQuantizationLabel(const core::ModelVariant& variant) const;
  QList<QString> variantTradeoffTagKeys(const core::ModelVariant& variant) const;
  VariantRowState variantRowState(const core::ModelVariant& variant) const;
  VariantStatusLine variantStatusLine(const core::ModelVariant& variant) const;
  std::optional<QString> variantSizeSummary(const core::ModelVariant& variant) const;
  std::optional<QString> variantDetailSummary(const core::ModelVariant& variant) const;
  QString languagesSummary() const;

 private:
  const core::ModelVariant* findVariant(const QString& modelRef) const;

  ModelCardInputs in_;
};

}  // namespace ondara::app
