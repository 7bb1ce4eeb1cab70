// The segment drafts of the speech workspace's input text.
#include "core/text/long_text_split.hpp"
#include "core/viewmodel/app_view_model.hpp"

namespace ondara::core {

QList<SpeechSegmentDraftItem> SpeechWorkspaceModel::speechLongTextSegments() const {
  return text::speechSegmentDraftItems(state_.inputText,
                                       speechDefaults_.autoSegmentMaxChunkCharacters);
}

}  // namespace ondara::core
