#pragma once
// How the transcription operations build their uploads; shared with their tests.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QUrl>

#include "core/api/transcription.hpp"
#include "core/engine_client/client_exchange.hpp"

namespace ondara::core::client::detail {

enum class TranscriptionRoute { synchronous, job };

// The query items in the order the engine expects them.
QueryItems transcriptionQuery(const TranscriptionRequest& request, TranscriptionRoute route);
// The upload without its body; "invalid_url" when no URL can be built.
HTTPRequest transcriptionUploadRequest(const QUrl& baseURL, const TranscriptionRequest& request,
                                       TranscriptionRoute route);
// Gives the upload its body: a local file is streamed from disk, other media are fetched
// first. "file_read_failed" for a folder, a missing or unreadable file or a failed fetch (a
// cancelled fetch stays a cancellation).
QCoro::Task<void> attachTranscriptionMedia(HTTPRequest& upload, QUrl mediaURL);

}  // namespace ondara::core::client::detail
