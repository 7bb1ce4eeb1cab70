#pragma once
// What the voice library reads of the view model, gathered in one place: the render state's
// sources, the overlay header's sources, the conversion targets and the overlay's default
// language filter.

#include <QList>
#include <optional>

#include "app/voice_library/logic/voice_library_overlay_header.hpp"
#include "app/voice_library/logic/voice_library_render_state.hpp"

namespace ondara::core {
class AppViewModel;
class VoiceSwapWorkspaceModel;
}  // namespace ondara::core

namespace ondara::app {

VoiceLibrarySources voiceLibrarySources(core::AppViewModel& viewModel, bool offersVoiceDesign);
VoiceLibraryOverlayHeaderSources voiceLibraryOverlayHeaderSources(core::AppViewModel& viewModel);
// The voice assets offered as conversion targets.
QList<core::VoiceAsset> voiceSwapTargetVoiceAssets(const core::VoiceSwapWorkspaceModel& viewModel);
std::optional<QString> voiceLibraryDefaultOverlayLanguageFilter(
    core::AppViewModel& viewModel, core::VoiceLibrarySelectionContext context);

}  // namespace ondara::app
