// The segment drafts of the speech workspace's input text.
#include "core/api/speech_segment_drafts.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"

namespace ondara::core {

QList<SpeechSegmentDraftItem> SpeechWorkspaceModel::speechLongTextSegments() const {
  return speechSegmentDraftItems(state_.inputText, speechDefaults_.autoSegmentMaxChunkCharacters);
}

}  // namespace ondara::core
