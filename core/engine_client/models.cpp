// The client's models operations.
#include "core/engine_client/client_exchange.hpp"

namespace ondara::core {

ONDARA_UNAVAILABLE(
    QCoro::Task<QList<TTSModelOption>> URLSessionSidecarHTTPClient::fetchModels(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<QList<TranscriptionModelOption>>
                       URLSessionSidecarHTTPClient::fetchTranscriptionModels(QUrl))
ONDARA_UNAVAILABLE(
    QCoro::Task<QList<AlignerModelOption>> URLSessionSidecarHTTPClient::fetchAlignerModels(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<ModelCatalog> URLSessionSidecarHTTPClient::fetchModelCatalog(QUrl))
ONDARA_UNAVAILABLE(
    QCoro::Task<QList<ModelResponse>> URLSessionSidecarHTTPClient::fetchAllModelDescriptors(QUrl))
ONDARA_UNAVAILABLE(
    QCoro::Task<AgentCapabilitiesSnapshot> URLSessionSidecarHTTPClient::fetchCapabilities(QUrl))
ONDARA_UNAVAILABLE(QCoro::Task<QString> URLSessionSidecarHTTPClient::fetchAgentManifestJSON(
    QUrl, std::optional<QString>))

}  // namespace ondara::core
