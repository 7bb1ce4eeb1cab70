// The client's models operations.
#include <QStringDecoder>

#include "core/api/model_catalog.hpp"
#include "core/engine_client/catalog_operations.hpp"
#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;
using client::detail::catalogOperation;

// Relative, with no leading slash, for catalogRequest to combine with the base URL.
// fetchAllModelDescriptors writes its own path with a slash, which resolves differently.
const QString kModelsPath = QStringLiteral("v1/models");

// Shared source of the three option lists and the catalog. The failure and the request are both
// looked up under "fetchModelList", so the two names must stay the same.
QCoro::Task<QList<ModelResponse>> fetchModelList(std::shared_ptr<Session> session, QUrl baseURL) {
  const auto& spec = catalogOperation("fetchModelList");
  HTTPRequest request = client::detail::catalogRequest("fetchModelList", baseURL, kModelsPath);
  ModelsResponse models = co_await client::exchangeDecoded<ModelsResponse>(
      std::move(session), std::move(request), spec.failure);
  co_return std::move(models.data);
}

// Keeps the order of the engine's list and drops the models for which make returns none: if it
// accepts the first and third of three, the result holds two options in that order.
template <class Option>
QList<Option> mapped(const QList<ModelResponse>& models,
                     std::optional<Option> (*make)(const ModelResponse&)) {
  QList<Option> options;
  for (const ModelResponse& model : models) {
    if (std::optional<Option> option = make(model)) options.push_back(std::move(*option));
  }
  return options;
}

// The body as UTF-8 text; none when it is not valid UTF-8. Stateless, so a sequence cut off at
// the end is an error rather than state kept for more input.
std::optional<QString> utf8Text(const QByteArray& body) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(body);
  // The error state is known only after decoding, so this test must follow it. An empty body is
  // valid and gives an empty string, not none.
  if (decoder.hasError()) return std::nullopt;
  return text;
}

}  // namespace

QCoro::Task<QList<TTSModelOption>> URLSessionSidecarHTTPClient::fetchModels(QUrl baseURL) {
  QList<ModelResponse> models = co_await fetchModelList(session_, std::move(baseURL));
  co_return mapped(models, &makeTTSModelOption);
}

QCoro::Task<QList<TranscriptionModelOption>> URLSessionSidecarHTTPClient::fetchTranscriptionModels(
    QUrl baseURL) {
  QList<ModelResponse> models = co_await fetchModelList(session_, std::move(baseURL));
  co_return mapped(models, &makeTranscriptionModelOption);
}

QCoro::Task<QList<AlignerModelOption>> URLSessionSidecarHTTPClient::fetchAlignerModels(
    QUrl baseURL) {
  QList<ModelResponse> models = co_await fetchModelList(session_, std::move(baseURL));
  co_return mapped(models, &makeAlignerModelOption);
}

// One fetched list feeds the three conversions, so they describe the same moment. Calling the
// three separate fetches instead would send three requests whose answers could differ.
QCoro::Task<ModelCatalog> URLSessionSidecarHTTPClient::fetchModelCatalog(QUrl baseURL) {
  QList<ModelResponse> models = co_await fetchModelList(session_, std::move(baseURL));
  co_return ModelCatalog{mapped(models, &makeTTSModelOption),
                         mapped(models, &makeTranscriptionModelOption),
                         mapped(models, &makeAlignerModelOption)};
}

QCoro::Task<QList<ModelResponse>> URLSessionSidecarHTTPClient::fetchAllModelDescriptors(
    QUrl baseURL) {
  // The answer is not checked: any body, of any status, is read as the model list.
  HTTPRequest request;
  request.url = baseURL.resolved(QUrl(QStringLiteral("/v1/models")));
  request.timeout = 60s;
  // This request is filled in by hand, so the engine's base must be set here; it is the origin
  // that decides whether the token may go along.
  request.engineBaseURL = baseURL;
  // A local copy of the pointer keeps the session alive across the wait, even if the client is
  // destroyed meanwhile.
  const std::shared_ptr<Session> session = session_;
  HTTPResponse response = co_await session->send(std::move(request));
  co_return codec::decodeDocument<ModelsResponse>(response.body).data;
}

QCoro::Task<AgentCapabilitiesSnapshot> URLSessionSidecarHTTPClient::fetchCapabilities(
    QUrl baseURL) {
  const auto& spec = catalogOperation("fetchCapabilities");
  HTTPRequest request =
      client::makeRequest(baseURL, spec.method, QStringLiteral("agent/manifest"), spec.timeout,
                          {{QStringLiteral("view"), QStringLiteral("slim")}});
  // Tested before the exchange, so a base URL that cannot form a valid address gives
  // "invalid_request" and nothing is sent.
  if (!request.url.isValid()) {
    throw SidecarUserError(QStringLiteral("invalid_request"),
                           QStringLiteral("Could not build agent manifest URL."),
                           QStringLiteral("Check the local service base URL."), std::nullopt);
  }
  client::Answer answer = co_await client::exchange(session_, std::move(request), spec.failure);
  const auto manifest = codec::decodeDocument<CapabilitiesResponse>(answer.response.body);
  // The snapshot receives the raw body beside the decoded manifest, together with the request ID
  // of the same answer.
  co_return AgentCapabilitiesSnapshot::from(manifest, answer.requestID, answer.response.body);
}

// Returns the manifest's text without decoding it as JSON, so malformed JSON reaches the caller
// unchanged; fetchCapabilities is the form that decodes.
QCoro::Task<QString> URLSessionSidecarHTTPClient::fetchAgentManifestJSON(
    QUrl baseURL, std::optional<QString> view) {
  const auto& spec = catalogOperation("fetchAgentManifestJSON");
  client::QueryItems query;
  // An absent view and an empty one are treated alike: no query item is added.
  if (view && !view->isEmpty()) query.append({QStringLiteral("view"), *view});
  HTTPRequest request = client::makeRequest(baseURL, spec.method, QStringLiteral("agent/manifest"),
                                            spec.timeout, query);
  if (!request.url.isValid()) {
    throw SidecarUserError(QStringLiteral("invalid_request"),
                           QStringLiteral("Could not build agent manifest URL."),
                           QStringLiteral("Check the local service base URL."), std::nullopt);
  }
  client::Answer answer = co_await client::exchange(session_, std::move(request), spec.failure);
  std::optional<QString> text = utf8Text(answer.response.body);
  // Invalid UTF-8 and an empty body end in the same "invalid_response" error. A body of white
  // space alone is not empty and passes.
  if (!text || text->isEmpty()) {
    throw SidecarUserError(QStringLiteral("invalid_response"),
                           QStringLiteral("Agent manifest response was empty."),
                           QStringLiteral("Restart the vezuv evezir and try again."), std::nullopt);
  }
  co_return *text;
}

}  // namespace ondara::core
