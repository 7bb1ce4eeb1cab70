/*
 * Shows one model variant as a row and keeps it up to date with as little rebuilding as the change
 * allows. Full inputs come through setInputs and moved download figures through
 * takeTransferredDownload; both store the new inputs and labels first, then either set texts on
 * the widgets in place or rebuild the row, since updateTexts, redraw and buildControls read the
 * members. Buttons work on copies of the entry, variant and download taken when they were built,
 * so they may stay only while those copies still name the same things. A press hands such copies
 * to a coroutine or a callback.
 */
#include "app/model_library/model_variant_row.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>
#include <utility>

#include "app/model_library/model_entry_labels.hpp"
#include "app/model_library/model_library_actions.hpp"
#include "app/ui_kit/capsule_progress_bar.hpp"
#include "app/ui_kit/color_dot.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

using core::AppViewModel;

// Detached operations: by-value parameters only, so nothing of the row is needed at their end.
QCoro::Task<void> download(core::ViewModelPointer<core::ModelLibraryWorkspaceModel> vm,
                           core::ModelLibraryEntry entry, QString ref) {
  // The pointer is tested as the task starts; an empty one ends the task without a call. The
  // operations below do the same.
  if (vm) co_await vm->downloadLibraryModel(std::move(entry), std::move(ref));
}
QCoro::Task<void> installRuntime(core::ViewModelPointer<core::ModelLibraryWorkspaceModel> vm,
                                 core::ModelLibraryEntry entry) {
  if (vm) co_await vm->installLibraryModelRuntime(std::move(entry));
}
// Pause, resume and cancel go by a download state instead of an entry and reference, so their
// buttons depend on the job they were built for.
QCoro::Task<void> pause(core::ViewModelPointer<core::ModelLibraryWorkspaceModel> vm,
                        core::ModelDownloadState state) {
  if (vm) co_await vm->pauseLibraryModelDownload(std::move(state));
}
QCoro::Task<void> resume(core::ViewModelPointer<core::ModelLibraryWorkspaceModel> vm,
                         core::ModelDownloadState state) {
  if (vm) co_await vm->resumeLibraryModelDownload(std::move(state));
}
QCoro::Task<void> cancel(core::ViewModelPointer<core::ModelLibraryWorkspaceModel> vm,
                         core::ModelDownloadState state) {
  if (vm) co_await vm->cancelLibraryModelDownload(std::move(state));
}

// The colour is given as a function that reads the scheme when called, not as a fixed value. A
// caller may replace it afterwards, as redraw does for the separator.
QLabel* lineLabel(const QString& text, double points, QWidget* parent) {
  auto* label = plainTextLabel(text, parent, false);
  label->setFont(kitFont(label->font(), points, QFont::Medium));
  setLookTextColor(*label, [] { return tones::mutedText(AppearanceContext::shared().scheme()); });
  return label;
}

}  // namespace

ModelVariantRow::ModelVariantRow(AppViewModel& viewModel, DeletionRequest requestDeletion,
                                 QWidget* parent)
    : QFrame(parent),
      viewModel_(&core::viewModelPart<core::ModelLibraryWorkspaceModel>(viewModel)),
      requestDeletion_(std::move(requestDeletion)) {
  // This layout stays for the row's whole life: redraw empties and refills it and casts it back to
  // QHBoxLayout, so its type must not change here alone.
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(14, 12, 14, 12);
  layout->setSpacing(12);
  // The current variant's tint, in the accent shown.
  followLook(*this, [this] {
    // Read at the time of the call, not captured, so the one function registered here follows
    // later changes of the current variant. Before the first setInputs the labels hold their
    // defaults and nothing is tinted.
    if (!labels_.isCurrentVariant) return;
    QPalette tinted = palette();
    // The opacity of 0.08 is repeated in redraw; if the two differed, the tint would jump at the
    // next change of look.
    tinted.setColor(QPalette::Window,
                    withOpacity(AppearanceContext::shared().themePalette().accent, 0.08));
    setPalette(tinted);
  });
  repaintOnLookChange(*this);
}

// Ends in one of three ways: nothing when all is equal, new texts on the existing widgets when the
// buttons stay valid and the lines keep their shape, or a rebuild. A job that moves from 40 to 41
// percent changes the variant but neither job nor controls, so it takes the second way; a new job
// id takes the third.
void ModelVariantRow::setInputs(VariantRowInputs inputs, const core::SidecarDisplayState& state) {
  VariantRowLabels labels = variantRowLabels(inputs, state);
  // Other variants of the entry do not show in this row.
  const auto withoutVariants = [](core::ModelLibraryEntry entry) {
    // Works on a by-value copy, so the inputs themselves keep their variants.
    entry.variants.clear();
    return entry;
  };
  // Equal labels alone are not enough, because the buttons hold the entry and variant and would go
  // on using old ones. The test of drawn_ lets the first call build the row even if its labels
  // equal the defaults.
  const bool same = drawn_ && labels == labels_ && inputs.variant == inputs_.variant &&
                    withoutVariants(inputs.entry) == withoutVariants(inputs_.entry);
  // The buttons keep what they were built with: the same job and entry keep them valid.
  const auto jobOf = [](const VariantRowInputs& in) -> std::optional<QString> {
    // No download and a download are told apart by the empty optional, so a job that appears or
    // goes also counts as a change.
    if (!in.variant.download) return std::nullopt;
    return in.variant.download->jobID;
  };
  // Compares what the button callbacks depend on beyond the labels: the job for pause, resume and
  // cancel, the display name for the delete request, and the entry for download, use and runtime
  // install. Download figures are left out of the variant's comparison, as they may move without
  // new buttons.
  const bool sameActions = drawn_ && jobOf(inputs) == jobOf(inputs_) &&
                           inputs.variant.displayName == inputs_.variant.displayName &&
                           withoutVariants(inputs.entry) == withoutVariants(inputs_.entry);
  // Copied before labels_ is overwritten, since updateTexts compares the old shape with the new
  // one.
  const VariantRowLabels previous = labels_;
  inputs_ = std::move(inputs);
  labels_ = std::move(labels);
  // Leaves only after the members were replaced, so the stored inputs are the latest ones even
  // when nothing is drawn.
  if (same) return;
  if (sameActions && updateTexts(previous)) return;
  redraw();
}

// Accepts only the same job in the same active status. A change from running to paused, for
// instance, needs other buttons and must come through setInputs; all refusals happen before
// anything is written.
bool ModelVariantRow::takeTransferredDownload(const core::ModelDownloadState& state) {
  const std::optional<core::ModelDownloadState>& before = inputs_.variant.download;
  if (!drawn_ || !before || !core::isActive(state.status) || before->jobID != state.jobID ||
      before->status != state.status) {
    return false;
  }
  // Must be computed before the download is replaced below, because `before` refers to that very
  // member and would then equal `state`.
  const bool sameDownload = *before == state;
  // The download is held in the entry as well as in the row's own variant. Both are written, so
  // they agree when the labels are made and when setInputs next compares the entry.
  applyTransferredDownload(inputs_.entry, inputs_.variant.modelRef, state);
  inputs_.variant.download = state;
  VariantRowLabels labels = transferredVariantRowLabels(labels_, inputs_);
  // A repeated report with unchanged texts counts as taken, but touches no widget and leaves the
  // redraw count alone.
  if (sameDownload && labels == labels_) return true;
  const VariantRowLabels previous = std::exchange(labels_, std::move(labels));
  // The new figures can add or remove a line, which updateTexts refuses; the row is then rebuilt.
  // The result is true either way, as the state has been taken.
  if (!updateTexts(previous)) redraw();
  return true;
}

// Works on the widgets of the last redraw and expects labels_ and inputs_ to be the new ones
// already. It returns false before changing any widget, so a following redraw counts once.
bool ModelVariantRow::updateTexts(const VariantRowLabels& previous) {
  // The same controls and the same lines: only texts, the dot and the bar move.
  const bool sameShape =
      previous.controls == labels_.controls && previous.paused == labels_.paused &&
      previous.isCurrentVariant == labels_.isCurrentVariant &&
      previous.useIsText == labels_.useIsText && previous.useTitle == labels_.useTitle &&
      previous.deleteEnabled == labels_.deleteEnabled &&
      previous.offersDelete == labels_.offersDelete &&
      previous.note.has_value() == labels_.note.has_value() &&
      previous.sizeLine.has_value() == labels_.sizeLine.has_value() &&
      previous.summaryLine.has_value() == labels_.summaryLine.has_value() &&
      previous.dotColor == labels_.dotColor;
  // The dot's colour is part of the shape because the dot's look function captured it when built.
  // The title and status pointers are null before the first redraw.
  if (!sameShape || !title_ || !status_) return false;
  const bool active = inputs_.variant.download && core::isActive(inputs_.variant.download->status);
  // Redraw builds no size label during an active download, so its absence is expected then. Once
  // the download is over and a size line is due, the missing label calls for a rebuild.
  if (labels_.sizeLine && !active && !size_) return false;
  ++redraws_;
  title_->setText(labels_.title);
  status_->setText(labels_.statusText);
  // The shape test only proves that the old and new labels agree on having this line; the pointer
  // is tested as well, here and for the two lines below.
  if (note_ && labels_.note) note_->setText(*labels_.note);
  if (size_ && labels_.sizeLine) size_->setText(*labels_.sizeLine);
  if (summary_ && labels_.summaryLine) summary_->setText(*labels_.summaryLine);
  if (progress_ && inputs_.variant.download) {
    // The bar's own setValue paints at once, through every effect above it; held back, its
    // value is painted with the next frame like the texts.
    progress_->setUpdatesEnabled(false);
    // The bar runs from 0 to 1000, and the cast drops the rest: a fraction of 0.2567 gives 256.
    progress_->setValue(
        static_cast<int>(downloadProgressFraction(*inputs_.variant.download) * 1000));
    progress_->setUpdatesEnabled(true);
  }
  return true;
}

// Builds everything below the row's layout anew from inputs_ and labels_, so both must be set
// before the call.
void ModelVariantRow::redraw() {
  drawn_ = true;
  ++redraws_;
  // Cleared by hand because the old widgets live on until the event loop deletes them; until then
  // the guarded pointers would still lead updateTexts to them.
  title_ = status_ = note_ = size_ = summary_ = nullptr;
  dot_ = nullptr;
  progress_ = nullptr;
  QLayout* layout = this->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Deferred, since the change that leads here may have been set off by one of these very
    // buttons, which must not be destroyed while it is still handling its press.
    if (QWidget* widget = item->widget()) widget->deleteLater();
    // takeAt hands over the layout item but not its widget, so the two are released separately.
    delete item;
  }
  setObjectName(QStringLiteral("VariantRow:") + inputs_.variant.modelRef);
  // Switched off for other variants too: a palette tinted while the row was current stays in
  // place, but is then no longer filled in.
  setAutoFillBackground(labels_.isCurrentVariant);
  if (labels_.isCurrentVariant) {
    QPalette tinted = palette();
    tinted.setColor(QPalette::Window,
                    withOpacity(AppearanceContext::shared().themePalette().accent, 0.08));
    setPalette(tinted);
  }

  auto* text = new QWidget(this);
  auto* column = new QVBoxLayout(text);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* title = plainTextLabel(labels_.title, text, false);
  title->setObjectName(QStringLiteral("variantTitle"));
  title_ = title;
  title->setFont(kitFont(title->font(), 14, QFont::DemiBold));
  setLookTextColor(*title, [] { return tones::strongText(AppearanceContext::shared().scheme()); });
  column->addWidget(title);

  auto* status = new QWidget(text);
  auto* statusRow = new QHBoxLayout(status);
  statusRow->setContentsMargins(0, 0, 0, 0);
  statusRow->setSpacing(6);
  // The dot's colour is looked up again at each change of appearance or accent.
  auto* dot = new ColorDot(libraryStatusColor(labels_.dotColor), 6, status);
  dot->setObjectName(QStringLiteral("variantDot"));
  // The colour is captured by value, so this function can only restyle the dot for a new look;
  // another status colour needs a new dot.
  followLook(*dot, [dot, color = labels_.dotColor] { dot->setColor(libraryStatusColor(color)); });
  statusRow->addWidget(dot);
  auto* statusText = lineLabel(labels_.statusText, 12, status);
  statusText->setObjectName(QStringLiteral("variantStatus"));
  status_ = statusText;
  statusRow->addWidget(statusText);
  if (labels_.note) {
    auto* separator =
        lineLabel(localizedString(QStringLiteral("model_library.label.separator")), 12, status);
    // Replaces the muted tone that lineLabel has just set.
    setLookTextColor(*separator,
                     [] { return tones::ink(AppearanceContext::shared().scheme(), 0.5, 0.48); });
    statusRow->addWidget(separator);
    auto* note = lineLabel(*labels_.note, 12, status);
    note->setObjectName(QStringLiteral("variantNote"));
    note_ = note;
    statusRow->addWidget(note);
  }
  statusRow->addStretch();
  column->addWidget(status);
  const bool active = inputs_.variant.download && core::isActive(inputs_.variant.download->status);
  // An active download leaves the size line out even when the labels carry one; updateTexts
  // applies the same condition and the two must stay in step.
  if (labels_.sizeLine && !active) {
    // One line each, cut at the end when too long for the card.
    auto* size = kitElidingLabel(*labels_.sizeLine, 11, QFont::Medium,
                                 tones::mutedText(AppearanceContext::shared().scheme()), text);
    setLookTextColor(*size, [] { return tones::mutedText(AppearanceContext::shared().scheme()); });
    size->setObjectName(QStringLiteral("variantSize"));
    size_ = size;
    column->addWidget(size);
  }
  if (labels_.summaryLine) {
    auto* summary = kitElidingLabel(*labels_.summaryLine, 11, QFont::Medium,
                                    tones::mutedText(AppearanceContext::shared().scheme()), text);
    setLookTextColor(*summary,
                     [] { return tones::mutedText(AppearanceContext::shared().scheme()); });
    summary->setObjectName(QStringLiteral("variantSummary"));
    summary_ = summary;
    column->addWidget(summary);
  }
  // The cast holds because the constructor installs a QHBoxLayout and nothing replaces it. The
  // text takes all spare width, while the controls keep their own size at the right.
  auto* row = static_cast<QHBoxLayout*>(layout);
  row->addWidget(text, 1);
  row->addWidget(buildControls(), 0, Qt::AlignVCenter);
}

void ModelVariantRow::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  // The divider along the bottom edge, in the hairline tone.
  QPainter painter(this);
  // One pixel high and inside the row: at a height of 60 it covers y = 59. Drawn after the frame's
  // own painting, so it lies on top of it.
  painter.fillRect(QRect(0, height() - 1, width(), 1),
                   tones::ink(AppearanceContext::shared().scheme(), 0.08, 0.08));
}

// Turns an operation that returns a task into the callback of a control. `action` only forms the
// object name, such as variantAction:pause. The control starts without a parent, so the caller has
// to put it into a layout, which takes it over.
QWidget* ModelVariantRow::button(const QString& titleKey, ModalActionRole role,
                                 const QString& action,
                                 std::function<QCoro::Task<void>()> operation) {
  // Each press starts a task of its own. A second start of a running download gets the same
  // job back from the engine, a second pause, resume or cancel the engine's refusal, which the
  // view model drops once it has refreshed, and a second install of a runtime being installed
  // does nothing.
  auto* control = new AppModalCompactActionControl(titleKey, role, startingTask(std::move(operation)));
  control->setObjectName(QStringLiteral("variantAction:") + action);
  return control;
}

// Builds the one set of controls that the labels chose. The helpers below capture by reference and
// are used only during this call; the callbacks they hand out capture by value.
QWidget* ModelVariantRow::buildControls() {
  auto* controls = new QWidget(this);
  auto* row = new QHBoxLayout(controls);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // Local copies, so the callbacks can capture them without `this` and keep working on what was
  // shown when the buttons were built.
  const core::ViewModelPointer<core::ModelLibraryWorkspaceModel> vm = viewModel_;
  const core::ModelLibraryEntry entry = inputs_.entry;
  const core::ModelVariant variant = inputs_.variant;
  const QString ref = variant.modelRef;
  const ModalActionRole secondary = ModalActionRole::secondary;
  const ModalActionRole danger = ModalActionRole::danger;
  const auto downloadButton = [&](const char* key) {
    return button(QString::fromLatin1(key), secondary, QStringLiteral("download"),
                  [vm, entry, ref] { return download(vm, entry, ref); });
  };
  // Delete does not remove anything itself: it passes the request on to the owner's callback, with
  // the reference serving as id too. The title is looked up at the press, and an empty callback
  // makes the press do nothing.
  const auto deleteButton = [&](bool enabled) {
    auto* control = new AppModalCompactActionControl(
        QStringLiteral("model_library.action.delete"), ModalActionRole::danger,
        [request = requestDeletion_, variant] {
          if (request) {
            request({variant.modelRef, localizedString(variant.displayName), variant.modelRef});
          }
        });
    control->setObjectName(QStringLiteral("variantAction:delete"));
    control->setEnabled(enabled);
    return control;
  };
  // Stands in the place of a button where the row can only tell something.
  const auto note = [controls](const QString& text) {
    auto* label = lineLabel(text, 12, controls);
    label->setObjectName(QStringLiteral("variantControlText"));
    return label;
  };

  // There is no default branch, so a new kind of controls without a case here would leave the row
  // with an empty controls widget.
  switch (labels_.controls) {
    case VariantRowControls::runtimeInstallingBadge:
      // No fixed tint: the badge takes the accent shown at each change.
      row->addWidget(new RuntimeInstallingStatusBadge(
          localizedString(QStringLiteral("model_library.status.installing_runtime")), std::nullopt,
          96, controls));
      break;
    case VariantRowControls::downloadProgress: {
      // Dereferenced without a test: the labels may ask for downloadProgress only when the variant
      // has a download.
      const core::ModelDownloadState state = *variant.download;
      // Captured by the bar's colour function, which is why updateTexts treats a changed pause as
      // a reason to rebuild.
      const bool paused = labels_.paused;
      auto* bar = new CapsuleProgressBar(
          [paused] {
            const QColor tint = paused ? system_colors::orange() : system_colors::blue();
            return CapsuleProgressBar::Colors{withOpacity(tint, 0.18), tint};
          },
          controls);
      bar->setObjectName(QStringLiteral("variantProgress"));
      progress_ = bar;
      bar->setFixedSize(108, 6);
      bar->setRange(0, 1000);
      bar->setValue(static_cast<int>(downloadProgressFraction(state) * 1000));
      row->addWidget(bar);
      // The captured state is the one at building time. Its figures may lag behind the bar,
      // because updateTexts leaves the buttons alone, but its job id is still the current one.
      if (labels_.paused) {
        row->addWidget(button(QStringLiteral("status.download.resume"), secondary,
                              QStringLiteral("resume"), [vm, state] { return resume(vm, state); }));
      } else {
        row->addWidget(button(QStringLiteral("status.download.pause"), secondary,
                              QStringLiteral("pause"), [vm, state] { return pause(vm, state); }));
      }
      row->addWidget(button(QStringLiteral("model_library.action.cancel"), danger,
                            QStringLiteral("cancel"), [vm, state] { return cancel(vm, state); }));
      break;
    }
    case VariantRowControls::retryAndDelete:
      // Retry is the ordinary download operation under another title, and it carries the same
      // object name.
      row->addWidget(downloadButton("model_library.action.retry"));
      row->addWidget(deleteButton(true));
      break;
    case VariantRowControls::useAndDelete:
      if (labels_.useIsText) {
        row->addWidget(note(labels_.useTitle));
      } else {
        // The current variant keeps a button that can be pressed and makes the same call; only its
        // title differs.
        const QString useKey = labels_.isCurrentVariant
                                   ? QStringLiteral("model_library.status.current_selection")
                                   : QStringLiteral("model_library.action.use");
        auto* use =
            new AppModalCompactActionControl(useKey, ModalActionRole::secondary, [vm, entry, ref] {
              if (vm) useLibraryVariant(vm->viewModel(), entry, ref);
            });
        use->setObjectName(QStringLiteral("variantAction:use"));
        row->addWidget(use);
      }
      // The one case that can show Delete disabled; the others either enable it or leave it out.
      row->addWidget(deleteButton(labels_.deleteEnabled));
      break;
    case VariantRowControls::installRuntime:
      row->addWidget(button(QStringLiteral("model_library.action.install_runtime"), secondary,
                            QStringLiteral("install_runtime"),
                            [vm, entry] { return installRuntime(vm, entry); }));
      if (labels_.offersDelete) row->addWidget(deleteButton(true));
      break;
    case VariantRowControls::runtimeNeededAndDelete:
      row->addWidget(note(localizedString(QStringLiteral("model_library.status.runtime_needed"))));
      row->addWidget(deleteButton(true));
      break;
    case VariantRowControls::download:
      row->addWidget(downloadButton("model_library.action.download"));
      break;
  }
  return controls;
}

}  // namespace ondara::app
