// The client's drafts operations.
#include "core/engine_client/client_exchange.hpp"

namespace ondara::core {

ONDARA_UNAVAILABLE(QCoro::Task<std::optional<TranscriptionDraftResponse>>
                       URLSessionSidecarHTTPClient::fetchTranscriptionEditDraft(
                           QUrl, TranscriptionDraftFetchRequest))
ONDARA_UNAVAILABLE(QCoro::Task<TranscriptionDraftSaveResponse>
                       URLSessionSidecarHTTPClient::saveTranscriptionEditDraft(
                           QUrl, TranscriptionDraftSaveRequest))
ONDARA_UNAVAILABLE(QCoro::Task<TranscriptionDraftDeleteResponse>
                       URLSessionSidecarHTTPClient::deleteTranscriptionEditDraft(
                           QUrl, TranscriptionDraftDeleteRequest))

}  // namespace ondara::core
