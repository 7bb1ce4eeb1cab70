#pragma once
// The requests of the job and speech operations as the client sends them, reachable by tests
// through `detail`.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <nlohmann/json.hpp>

#include "core/api/speech_requests.hpp"
#include "core/engine_client/http_transport.hpp"
#include "core/engine_client/sidecar_clients.hpp"

namespace ondara::core::client::detail {

HTTPRequest jobStatusRequest(const QUrl& baseURL, const QString& jobID);
HTTPRequest jobCancelRequest(const QUrl& baseURL, const QString& jobID);
// These throw codec::EncodeError for a request holding a non-finite number.
HTTPRequest speechRequest(const QUrl& baseURL, const SpeechGenerationRequest& request);
HTTPRequest speechJobRequest(const QUrl& baseURL, const SpeechGenerationRequest& request);
HTTPRequest speechSegmentJobRequest(const QUrl& baseURL, const SpeechSegmentsRequest& request);
HTTPRequest speechStreamRequest(const QUrl& baseURL, const SpeechGenerationRequest& request);

// The failure of a synchronous speech request whose transfer failed with `urlErrorCode` (0 for
// an error that is no URL error), logged as "speech.http.transport_failed" unless cancelled.
SidecarUserError speechTransportFailure(const SpeechGenerationRequest& request, int urlErrorCode,
                                        const QString& description);

// The failure of a job submission whose transfer failed with `urlErrorCode` (0 for an error that
// is no URL error): cancelled, could not connect, or could not confirm.
enum class SpeechSubmission { speechJob, segmentJob };
SidecarUserError submissionTransportFailure(SpeechSubmission submission, int urlErrorCode);

// The stream body: the speech body without the request's persistArtifact, with
// "persist_artifact" true, "stream" true and "preview_only" false.
nlohmann::json speechStreamBody(const SpeechGenerationRequest& request);

// Reads a whole speech event stream that arrived in `pieces` as the stream operation reads it,
// calling `callbacks`; true once a "completed" event came (later bytes are not read). An "error"
// event throws SidecarUserError, an event payload that is no valid record codec::DecodeError.
bool readSpeechEvents(const QList<QByteArray>& pieces, const SpeechStreamCallbacks& callbacks);

}  // namespace ondara::core::client::detail
