#include "app/content_view/window_layout.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {

bool isWideGroupModule(ProductShellModule module) {
  switch (module) {
    case ProductShellModule::voiceSwap:
    case ProductShellModule::transcribe:
    case ProductShellModule::history:
    case ProductShellModule::models:
    case ProductShellModule::voices:
    case ProductShellModule::agentAPI:
    case ProductShellModule::settings:
      return true;
    default:
      return false;
  }
}

WorkspaceColumnPaddings workspaceColumnPaddings(ProductShellModule module,
                                                bool showsSpeechInspector) {
  if (showsSpeechInspector) return {12, 0};
  if (isWideGroupModule(module)) return {12, 12};
  return {20, 20};
}

WorkspaceColumn::WorkspaceColumn(core::AppViewModel& viewModel, ShellState& shellState,
                                 WorkspaceRouter& router, TranscribeWorkspaceDraftStore& draftStore,
                                 AppTheme theme, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      shellState_(shellState),
      router_(router),
      draftStore_(draftStore) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 10, 0, 0);
  column->setSpacing(10);

  topRow_ = new QHBoxLayout();
  auto* modal = &shellState_.modal();
  topBar_ = new WorkspaceTopBar(
      viewModel_, shellState_.defaults(),
      {[modal] { modal->presentModelLibrary(std::nullopt, std::nullopt); },
       [modal] { modal->presentJobsAndProgress(); }, [this] { router_.openLocalEngineSettings(); }},
      this);
  topRow_->addWidget(topBar_);
  column->addLayout(topRow_);

  contentRow_ = new QHBoxLayout();
  contentRow_->setSpacing(18);
  area_ = new QVBoxLayout();
  area_->setSpacing(10);
  residualBanner_ = new ResidualSidecarBanner(viewModel_, theme, this);
  area_->addWidget(residualBanner_);
  router_.setParent(this);
  area_->addWidget(&router_, 1);
  contentRow_->addLayout(area_, 1);
  column->addLayout(contentRow_, 1);

  connect(&router_, &WorkspaceRouter::layoutInputsChanged, this, [this] { relayout(); });
  relayout();
}

void WorkspaceColumn::relayout() {
  const auto module = shellState_.selectedModule();
  topBar_->setTexts(localizedString(titleKey(module)), localizedString(tipKey(module)));
  const bool showsInspector = router_.showsSpeechInspector();
  paddings_ = workspaceColumnPaddings(module, showsInspector);
  topRow_->setContentsMargins(20, 0, paddings_.topBarTrailing, 0);
  contentRow_->setContentsMargins(20, 0, paddings_.contentTrailing, 0);

  const bool inspectorWanted = showsInspector;
  const bool allowsGenerations = !router_.isSpeechAudiobookMode();
  const auto historyMode = router_.speechHistorySourceMode();
  // The panel stays while it is shown; new input values reach it through its setters.
  if (inspector_ && !inspectorWanted) delete inspector_.data();
  if (inspector_) {
    inspector_->setAllowsGenerationsTab(allowsGenerations);
    inspector_->setSpeechHistorySourceMode(historyMode);
  }
  if (inspectorWanted && !inspector_) {
    auto* modal = &shellState_.modal();
    InspectorView::Inputs inputs;
    inputs.openModelLibrary = [modal] { modal->presentModelLibrary(std::nullopt, std::nullopt); };
    inputs.openJobsAndProgress = [modal] { modal->presentJobsAndProgress(); };
    inputs.openVoiceLibrary = [modal] {
      modal->presentVoiceLibrary(VoiceLibraryEntryContext::speech);
    };
    inputs.openSpeechSegments = [modal](std::optional<core::SpeechSegmentResult> result) {
      modal->presentSpeechSegments(std::move(result));
    };
    inputs.openEditableSpeechSegments = [modal](std::optional<core::SpeechSegmentResult> result) {
      modal->presentSpeechSegments(std::move(result), true);
    };
    inputs.openVoiceLibraryForSpeechRole = [modal](const QString& speakerID) {
      modal->setVoiceLibrarySpeechRoleSpeakerID(speakerID);
      modal->presentVoiceLibrary(VoiceLibraryEntryContext::speechRole);
    };
    inputs.allowsGenerationsTab = allowsGenerations;
    inputs.speechHistorySourceMode = historyMode;
    inspector_ = new InspectorView(viewModel_, *modal, std::move(inputs), this);
    contentRow_->addWidget(inspector_);
  }

  const bool barWanted = router_.showsTranscribeFloatingExportBar();
  const bool expanded = router_.transcribeScrollIsAtBottom();
  if (exportBar_ && !barWanted) delete exportBar_.data();
  if (exportBar_) exportBar_->setExpanded(expanded);
  if (barWanted && !exportBar_) {
    exportBarExpanded_ = expanded;
    exportBar_ = new TranscribeFloatingExportBar(viewModel_, draftStore_, expanded, this);
    exportBar_->setContentsMargins(22, 0, 22, 12);
    area_->addWidget(exportBar_);
  }
}

}  // namespace ondara::app
