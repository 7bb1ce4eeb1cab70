/*
 * Declares the controller that the segment sheets read and drive: accessors expose the current
 * state, and the other methods change it and mostly report the change through the refresh
 * callback. The expected order is prepare, edit, regenerate, then confirm or dismiss. Regeneration
 * and confirmation end asynchronously, so their outcome is seen in the accessors after a later
 * refresh, not on return.
 */
#pragma once
// The speech screen's segment regeneration: the segments sheet's expanded rows and the one
// regeneration draft with its run, result, confirmation and error. Part of the screen's view
// state, created and lost with the screen; the sheets read and drive it.

#include <QObject>
#include <QSet>
#include <functional>
#include <optional>

#include "app/speech_workspace/segment_rules.hpp"
#include "app/speech_workspace/speech_workspace_services.hpp"
#include "core/support/task_holder.hpp"

namespace ondara::core {
// Only references to these types appear in this header, so declarations are enough.
class AppViewModel;
class AppViewModelBase;
}  // namespace ondara::core

namespace ondara::app {

class ModalPresentationState;

// Being a QObject lets running tasks watch it with QPointer and lets it serve as the context of
// the replacement's callback.
class SegmentRegenerationController final : public QObject {
  Q_OBJECT

 public:
  // `refresh` brings the screen to the state after every change; `copyToPasteboard` may be empty.
  SegmentRegenerationController(core::AppViewModel& viewModel, ModalPresentationState& modalState,
                                const SpeechWorkspaceServices& services,
                                std::function<void(const QString&)> copyToPasteboard,
                                std::function<void()> refresh);
  ~SegmentRegenerationController() override;

  ModalPresentationState& modalState() const { return modalState_; }
  const SpeechWorkspaceServices& services() const { return services_; }
  const core::SidecarDisplayState& displayState() const;
  void refresh() const;

  // -- Segments sheet --
  std::optional<core::SpeechSegmentResult> segmentsSheetResult() const;
  const QSet<QString>& expandedSegmentIDs() const { return expandedSegmentIDs_; }
  void toggleSegmentExpansion(const QString& segmentID);
  void copySegmentScript(const core::SpeechSegmentResultItem& item);
  void closeGeneratedSegments();

  // -- Regeneration --
  void prepareSegmentRegeneration(const core::SpeechSegmentResultItem& item, qsizetype position);
  const std::optional<SegmentRegenerationDraft>& segmentRegenerationDraft() const { return draft_; }
  void setSegmentRegenerationDraft(std::optional<SegmentRegenerationDraft> draft);
  bool isRegeneratingSegment() const { return isRegeneratingSegment_; }
  bool isConfirmingSegmentRegeneration() const { return isConfirming_; }
  const std::optional<core::SpeechResult>& regeneratedSegmentResult() const { return regenerated_; }
  const std::optional<core::SpeechSegmentItemRequestSnapshot>& regeneratedSegmentRequest() const {
    return regeneratedRequest_;
  }
  const std::optional<QString>& segmentRegenerationError() const { return regenerationError_; }
  bool segmentRegenerationAdvancedExpanded() const { return advancedExpanded_; }
  void toggleSegmentRegenerationAdvanced();
  void regenerateSegment(SegmentRegenerationDraft draft);
  void confirmSegmentRegeneration();
  void dismissSegmentRegeneration();
  void cancelSegmentRegeneration();
  void resetSegmentRegenerationState();

 private:
  // The three references are not owned; the view model, modal state and services must outlive the
  // controller.
  core::AppViewModelBase& viewModel_;
  ModalPresentationState& modalState_;
  const SpeechWorkspaceServices& services_;
  std::function<void(const QString&)> copyToPasteboard_;
  std::function<void()> refresh_;

  // Keyed by segment id, so a row stays expanded when its item is replaced under the same id.
  QSet<QString> expandedSegmentIDs_;
  // Empty while no draft is open; edits are then refused and a confirmation does nothing.
  std::optional<SegmentRegenerationDraft> draft_;
  bool isRegeneratingSegment_ = false;
  // True from the accepted confirmation until the replacement answers; persistence afterwards is
  // not covered.
  bool isConfirming_ = false;
  // Set and cleared together with regeneratedRequest_; confirming needs both.
  std::optional<core::SpeechResult> regenerated_;
  // Holds the failure of a run or of a replacement. In the second case regenerated_ is still set,
  // so confirming can be repeated.
  std::optional<QString> regenerationError_;
  core::TaskHolder regenerationTask_;
  bool advancedExpanded_ = false;
  std::optional<core::SpeechSegmentItemRequestSnapshot> regeneratedRequest_;
};

}  // namespace ondara::app
