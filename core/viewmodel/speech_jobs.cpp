// The speech generation queue's job controls. The speech workspace gives them their work; until
// then nothing can be cancelled or retried from outside it.
#include "core/viewmodel/app_view_model.hpp"

namespace ondara::core {

QCoro::Task<void> AppViewModel::cancelSpeechGeneration() { co_return; }

QCoro::Task<void> AppViewModel::cancelSpeechScriptQueueItem(QString) { co_return; }

QCoro::Task<void> AppViewModel::retrySpeechGenerationQueueItem(QString) { co_return; }

bool AppViewModel::canCancelSpeechScriptQueueItem(const SpeechGenerationQueueItem&) const {
  return false;
}

}  // namespace ondara::core
