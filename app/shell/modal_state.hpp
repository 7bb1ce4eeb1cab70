#pragma once
// Which of the window's large overlays is open: the model library, the voice library, the
// new-voice workflow, jobs and progress, or the speech segments. Opening one closes the others.
// Every field is assigned only when its value changes, and each change is announced by the
// field's own signal. Main thread only.

#include <QObject>
#include <QString>
#include <optional>

#include "app/shell/product_shell_module.hpp"
#include "core/api/model_catalog.hpp"
#include "core/api/speech_requests.hpp"

namespace ondara::app {

enum class NewVoiceWorkflow { design, clone };
// "design" or "clone".
QString rawValue(NewVoiceWorkflow workflow);

// What the new-voice workflow applies when its content is shown: design with an optional
// language, clone with a language, or none (the default). Made only by the three factories, so a
// clone always carries its language. Equal when case and language are.
class NewVoiceWorkflowPreparation {
 public:
  enum class Kind { design, clone, none };

  NewVoiceWorkflowPreparation() = default;
  static NewVoiceWorkflowPreparation none() { return {}; }
  static NewVoiceWorkflowPreparation design(std::optional<QString> language) {
    return {Kind::design, std::move(language)};
  }
  static NewVoiceWorkflowPreparation clone(QString language) {
    return {Kind::clone, std::move(language)};
  }

  Kind kind() const { return kind_; }
  // Always set for clone, never for none.
  const std::optional<QString>& language() const { return language_; }

  bool operator==(const NewVoiceWorkflowPreparation&) const = default;

 private:
  NewVoiceWorkflowPreparation(Kind kind, std::optional<QString> language)
      : kind_(kind), language_(std::move(language)) {}

  Kind kind_ = Kind::none;
  std::optional<QString> language_;
};

// From where the voice library was opened.
enum class VoiceLibraryEntryContext { library, speech, speechRole, voiceSwap, voiceDesign };

class ModalPresentationState final : public QObject {
  Q_OBJECT

 public:
  explicit ModalPresentationState(QObject* parent = nullptr);

  bool showingModelLibrary() const { return showingModelLibrary_; }
  const std::optional<QString>& modelLibraryInitialEntryID() const {
    return modelLibraryInitialEntryID_;
  }
  const std::optional<core::ModelLibraryTask>& modelLibraryFocusedTask() const {
    return modelLibraryFocusedTask_;
  }
  bool showingVoiceLibrary() const { return showingVoiceLibrary_; }
  const std::optional<NewVoiceWorkflow>& activeNewVoiceWorkflow() const {
    return activeNewVoiceWorkflow_;
  }
  bool showingNewVoiceWorkflow() const { return showingNewVoiceWorkflow_; }
  const NewVoiceWorkflowPreparation& pendingNewVoiceWorkflowPreparation() const {
    return pendingNewVoiceWorkflowPreparation_;
  }
  VoiceLibraryEntryContext voiceLibraryEntryContext() const { return voiceLibraryEntryContext_; }
  const std::optional<QString>& voiceLibrarySpeechRoleSpeakerID() const {
    return voiceLibrarySpeechRoleSpeakerID_;
  }
  bool showingJobsAndProgress() const { return showingJobsAndProgress_; }
  bool showingSpeechSegments() const { return showingSpeechSegments_; }
  const std::optional<core::SpeechSegmentResult>& speechSegmentsPresentation() const {
    return speechSegmentsPresentation_;
  }
  bool speechSegmentsAllowsRegeneration() const { return speechSegmentsAllowsRegeneration_; }
  // The shell state's selected module, copied in by ShellState::commitModuleSelection.
  ProductShellModule selectedModule() const { return selectedModule_; }

  // Plain setters (the presenter binds the sheets' open state to the flags).
  void setShowingModelLibrary(bool value);
  void setModelLibraryInitialEntryID(std::optional<QString> value);
  void setModelLibraryFocusedTask(std::optional<core::ModelLibraryTask> value);
  void setShowingVoiceLibrary(bool value);
  void setActiveNewVoiceWorkflow(std::optional<NewVoiceWorkflow> value);
  void setShowingNewVoiceWorkflow(bool value);
  void setPendingNewVoiceWorkflowPreparation(NewVoiceWorkflowPreparation value);
  void setVoiceLibraryEntryContext(VoiceLibraryEntryContext value);
  void setVoiceLibrarySpeechRoleSpeakerID(std::optional<QString> value);
  void setShowingJobsAndProgress(bool value);
  void setShowingSpeechSegments(bool value);
  void setSpeechSegmentsPresentation(std::optional<core::SpeechSegmentResult> value);
  void setSpeechSegmentsAllowsRegeneration(bool value);
  void setSelectedModule(ProductShellModule module) { selectedModule_ = module; }

  void presentModelLibrary(std::optional<QString> initialEntryID = std::nullopt,
                           std::optional<core::ModelLibraryTask> focusedTask = std::nullopt);
  void dismissModelLibrary();
  void presentVoiceLibrary(VoiceLibraryEntryContext entryContext);
  void dismissVoiceLibrary();
  void presentNewVoiceWorkflow(NewVoiceWorkflow workflow, NewVoiceWorkflowPreparation preparation);
  // Closes the workflow and drops an unconsumed preparation; the active workflow stays.
  void dismissNewVoiceWorkflow();
  // The pending preparation, leaving none in its place.
  NewVoiceWorkflowPreparation takePendingNewVoiceWorkflowPreparation();
  void presentJobsAndProgress();
  void presentSpeechSegments(std::optional<core::SpeechSegmentResult> result,
                             bool allowsRegeneration);
  // Regeneration is allowed for the current segments (no result) and not for a given result.
  void presentSpeechSegments(std::optional<core::SpeechSegmentResult> result);

 Q_SIGNALS:
  void showingModelLibraryChanged(bool value);
  void modelLibraryInitialEntryIDChanged(const std::optional<QString>& value);
  void modelLibraryFocusedTaskChanged(const std::optional<ondara::core::ModelLibraryTask>& value);
  void showingVoiceLibraryChanged(bool value);
  void activeNewVoiceWorkflowChanged(const std::optional<ondara::app::NewVoiceWorkflow>& value);
  void showingNewVoiceWorkflowChanged(bool value);
  void pendingNewVoiceWorkflowPreparationChanged(
      const ondara::app::NewVoiceWorkflowPreparation& value);
  void voiceLibraryEntryContextChanged(ondara::app::VoiceLibraryEntryContext value);
  void voiceLibrarySpeechRoleSpeakerIDChanged(const std::optional<QString>& value);
  void showingJobsAndProgressChanged(bool value);
  void showingSpeechSegmentsChanged(bool value);
  void speechSegmentsPresentationChanged(
      const std::optional<ondara::core::SpeechSegmentResult>& value);
  void speechSegmentsAllowsRegenerationChanged(bool value);

 private:
  // Closes the overlays that `keep` does not name and resets the segment parameters.
  enum class Overlay { modelLibrary, voiceLibrary, newVoiceWorkflow, jobs, segments };
  void closeOthers(Overlay keep);

  bool showingModelLibrary_ = false;
  std::optional<QString> modelLibraryInitialEntryID_;
  std::optional<core::ModelLibraryTask> modelLibraryFocusedTask_;
  bool showingVoiceLibrary_ = false;
  std::optional<NewVoiceWorkflow> activeNewVoiceWorkflow_;
  bool showingNewVoiceWorkflow_ = false;
  NewVoiceWorkflowPreparation pendingNewVoiceWorkflowPreparation_;
  VoiceLibraryEntryContext voiceLibraryEntryContext_ = VoiceLibraryEntryContext::library;
  std::optional<QString> voiceLibrarySpeechRoleSpeakerID_;
  bool showingJobsAndProgress_ = false;
  bool showingSpeechSegments_ = false;
  std::optional<core::SpeechSegmentResult> speechSegmentsPresentation_;
  bool speechSegmentsAllowsRegeneration_ = true;
  ProductShellModule selectedModule_ = ProductShellModule::speech;
};

}  // namespace ondara::app
