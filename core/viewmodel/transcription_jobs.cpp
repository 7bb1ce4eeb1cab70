// The transcription job controls; the transcription workspace gives them their work.
#include "core/viewmodel/app_view_model.hpp"

namespace ondara::core {

QCoro::Task<void> AppViewModel::cancelTranscription() { co_return; }

}  // namespace ondara::core
