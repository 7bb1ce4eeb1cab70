// The client's speech stream operation: the streamed preview read as server-sent events.
#include <cxxabi.h>

#include <QStringDecoder>
#include <array>
#include <coroutine>
#include <cstdlib>
#include <typeinfo>

#include "core/api/speech_segment_result.hpp"
#include "core/diagnostics/diagnostics_log.hpp"
#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/speech_wire.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

constexpr auto kStreamTimeout = 180s;
constexpr qint64 kDefaultSampleRate = 24000;

// The source spelling of a type ("ondara::core::SidecarUserError"), not the compiler's mangled
// name; the mangled one when it cannot be decoded.
QString readableTypeName(const std::type_info& type) {
  int status = 0;
  char* decoded = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  const QString name = QString::fromLatin1(status == 0 && decoded ? decoded : type.name());
  std::free(decoded);
  return name;
}

SidecarUserError canceledError() {
  return SidecarUserError(QStringLiteral("job_canceled"),
                          QStringLiteral("The Ondara generation was canceled."),
                          QStringLiteral("Start the task again when you are ready."), std::nullopt);
}

SidecarUserError readFailedError() {
  return SidecarUserError(
      QStringLiteral("speech_stream_failed"),
      QStringLiteral("Ondara could not finish the streaming speech preview."),
      QStringLiteral("Retry the preview, or switch back to the standard speech path."),
      std::nullopt);
}

struct JobStartedPayload {
  std::optional<QString> jobID;
  std::optional<QString> requestID;
  static JobStartedPayload fromJson(const codec::Value& v) {
    v.requireObject();
    return {v.optional<QString>("job_id"), v.optional<QString>("request_id")};
  }
};

struct AudioChunkPayload {
  std::optional<QString> data;
  std::optional<qint64> sampleRate;
  static AudioChunkPayload fromJson(const codec::Value& v) {
    v.requireObject();
    return {v.optional<QString>("data"), v.optional<qint64>("sample_rate")};
  }
};

struct ErrorPayload {
  QString code;
  QString message;
  std::optional<QString> suggestion;
  static ErrorPayload fromJson(const codec::Value& v) {
    return {v.required<QString>("code"), v.required<QString>("message"),
            v.optional<QString>("suggestion")};
  }
};

struct ArtifactPayload {
  std::optional<QString> id;
  std::optional<QString> path;
  std::optional<QString> mediaType;
  std::optional<qint64> size;
  std::optional<double> duration;
  std::optional<QString> createdAt;
  static ArtifactPayload fromJson(const codec::Value& v) {
    v.requireObject();
    return {v.optional<QString>("id"),         v.optional<QString>("path"),
            v.optional<QString>("media_type"), v.optional<qint64>("size"),
            v.optional<double>("duration"),    v.optional<QString>("created_at")};
  }
};

struct CompletedPayload {
  std::optional<QString> jobID;
  std::optional<QString> requestID;
  std::optional<ArtifactPayload> artifact;
  std::optional<JobResultResponse> result;
  static CompletedPayload fromJson(const codec::Value& v) {
    v.requireObject();
    return {v.optional<QString>("job_id"), v.optional<QString>("request_id"),
            v.optional<ArtifactPayload>("artifact"), v.optional<JobResultResponse>("result")};
  }
};

// Strict standard Base64 with padding; nothing for any other text.
std::optional<QByteArray> decodeBase64(const QString& text) {
  auto decoded = QByteArray::fromBase64Encoding(
      text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || text.size() % 4 != 0) return std::nullopt;
  for (QChar c : text) {
    if (c.unicode() > 127) return std::nullopt;
  }
  return *decoded;
}

// Leading and trailing tabs and space separators (Zs) only: a CR, VT, FF or other line break
// stays part of the value.
QString trimmedField(QStringView text) {
  const auto blank = [](QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
  };
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.sliced(begin, end - begin).toString();
}

// The reading state of one stream: lines, the pending event and the callbacks it drives.
class SpeechEventReader {
 public:
  SpeechEventReader(const SpeechStreamCallbacks& callbacks, std::optional<QString> requestID)
      : callbacks_(callbacks), answerRequestID_(std::move(requestID)) {}

  // Takes the next bytes; true once a "completed" event was dispatched (read no further).
  bool feed(const QByteArray& bytes) {
    for (char byte : bytes) {
      if (byte != '\n') {
        line_.append(byte);
        continue;
      }
      takeLine();
      if (completed_) return true;
    }
    return false;
  }

  // The end of the byte stream: the last line without line feed and the pending event.
  void finish() {
    if (!line_.isEmpty()) takeLine();
    if (!completed_ && pendingName_) dispatch();
  }

  const std::optional<CompletedPayload>& completed() const { return completed_; }
  const std::optional<QString>& answerRequestID() const { return answerRequestID_; }
  int audioChunks() const { return audioChunks_; }

  RuntimeDiagnosticsLogger::Metadata failureMetadata(const QString& stage,
                                                     const std::exception& error) const {
    return {{QStringLiteral("stage"), stage},
            {QStringLiteral("event"), pendingName_.value_or(QStringLiteral("-"))},
            {QStringLiteral("data_lines"), QString::number(dataLines_.size())},
            {QStringLiteral("audio_chunks"), QString::number(audioChunks_)},
            {QStringLiteral("error_type"), readableTypeName(typeid(error))},
            {QStringLiteral("error"), QString::fromUtf8(error.what())}};
  }

 private:
  void takeLine() {
    if (line_.endsWith('\r')) line_.chop(1);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(line_);
    if (decoder.hasError()) text.clear();
    line_.resize(0);  // keeps the capacity for the next line
    interpret(text);
  }

  void interpret(const QString& text) {
    if (text.isEmpty()) {
      dispatch();
    } else if (text.startsWith(QLatin1String("event:"))) {
      pendingName_ = trimmedField(QStringView(text).mid(6));
    } else if (text.startsWith(QLatin1String("data:"))) {
      dataLines_.append(trimmedField(QStringView(text).mid(5)));
    }
  }

  void dispatch() {
    if (pendingName_) {
      try {
        handle(*pendingName_, dataLines_.join(QLatin1Char('\n')).toUtf8());
      } catch (const std::exception& error) {
        RuntimeDiagnosticsLogger::logAppEvent(
            QStringLiteral("speech.stream.failed_detail"),
            failureMetadata(QStringLiteral("process_event"), error));
        throw;
      }
    }
    pendingName_.reset();
    dataLines_.clear();
  }

  void handle(const QString& name, const QByteArray& payload) {
    if (name == QLatin1String("job_started")) {
      auto started = codec::decodeDocument<JobStartedPayload>(payload);
      if (callbacks_.onJobStarted) {
        callbacks_.onJobStarted(started.jobID,
                                started.requestID ? started.requestID : answerRequestID_);
      }
    } else if (name == QLatin1String("audio_chunk")) {
      audioChunk(codec::decodeDocument<AudioChunkPayload>(payload));
    } else if (name == QLatin1String("finalizing")) {
      if (callbacks_.onFinalizing) callbacks_.onFinalizing();
    } else if (name == QLatin1String("completed")) {
      completed_ = codec::decodeDocument<CompletedPayload>(payload);
    } else if (name == QLatin1String("error")) {
      auto error = codec::decodeDocument<ErrorPayload>(payload);
      throw SidecarUserError(
          error.code, error.message,
          error.suggestion.value_or(QStringLiteral("Check vezuv evezir logs and retry.")),
          std::nullopt);
    }
  }

  void audioChunk(const AudioChunkPayload& chunk) {
    if (chunk.data) {
      std::optional<QByteArray> audio = decodeBase64(*chunk.data);
      if (audio && callbacks_.onAudioChunk) {
        callbacks_.onAudioChunk(*audio, chunk.sampleRate.value_or(kDefaultSampleRate));
      }
    }
    ++audioChunks_;
    if (!previewStarted_) {
      previewStarted_ = true;
      if (callbacks_.onPreviewStarted) callbacks_.onPreviewStarted();
    }
  }

  const SpeechStreamCallbacks& callbacks_;
  std::optional<QString> answerRequestID_;
  QByteArray line_;
  std::optional<QString> pendingName_;
  QStringList dataLines_;
  int audioChunks_ = 0;
  bool previewStarted_ = false;
  std::optional<CompletedPayload> completed_;
};

// Resumes the awaiting coroutine on a later event-loop turn once the reply has bytes to read or
// has finished, whichever comes first (only once it has finished with `untilFinished`).
struct ReplyActivity {
  QNetworkReply* reply;
  bool untilFinished = false;

  bool await_ready() const {
    return reply->isFinished() || (!untilFinished && reply->bytesAvailable() > 0);
  }
  void await_suspend(std::coroutine_handle<> handle) const {
    auto state = std::make_shared<std::pair<bool, std::array<QMetaObject::Connection, 2>>>();
    auto resume = [handle, state]() {
      if (state->first) return;
      state->first = true;
      for (const auto& connection : state->second) QObject::disconnect(connection);
      handle.resume();
    };
    if (!untilFinished) {
      state->second[0] =
          QObject::connect(reply, &QNetworkReply::readyRead, reply, resume, Qt::QueuedConnection);
    }
    state->second[1] =
        QObject::connect(reply, &QNetworkReply::finished, reply, resume, Qt::QueuedConnection);
  }
  void await_resume() const {}
};

bool hasStatus(const QNetworkReply& reply) {
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  return status.isValid() && status.toInt() > 0;
}

// Whether Qt numbers the error after an HTTP failure status (content and server errors), not
// after a failure of the transfer (the protocol errors between them among those).
bool isStatusError(QNetworkReply::NetworkError error) {
  return (error >= QNetworkReply::ContentAccessDenied &&
          error <= QNetworkReply::UnknownContentError) ||
         (error >= QNetworkReply::InternalServerError &&
          error <= QNetworkReply::UnknownServerError);
}

// Whether the reply's error only restates a failure status of the answer. On any other status
// an error of those numbers is a failure of the transfer (a 2xx whose compressed body cannot be
// decoded ends with UnknownContentError).
bool restatesFailureStatus(const QNetworkReply& reply) {
  const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  return status >= 400 && isStatusError(reply.error());
}

// The URL error of a reply whose transfer failed, or 0 when it did not.
int failureCode(const QNetworkReply& reply) {
  const QNetworkReply::NetworkError error = reply.error();
  if (error == QNetworkReply::NoError || restatesFailureStatus(reply)) return 0;
  return urlErrorCode(error, wasAbortedByClient(reply));
}

// The answer's request id: "X-Request-ID", else "X-Ondara-Request-ID".
std::optional<QString> answerRequestID(const QNetworkReply& reply) {
  for (const char* name : {"X-Request-ID", "X-Ondara-Request-ID"}) {
    if (reply.hasRawHeader(name)) return QString::fromUtf8(reply.rawHeader(name));
  }
  return std::nullopt;
}

// Waits for the answer's status; a reply that ends without one failed below HTTP.
QCoro::Task<void> awaitAnswer(QNetworkReply* reply) {
  while (!hasStatus(*reply) && !reply->isFinished()) co_await ReplyActivity{reply};
  if (hasStatus(*reply)) co_return;
  const int code = failureCode(*reply);
  if (code == URLError::cancelled) throw canceledError();
  if (code != 0) {
    throw SidecarUserError(
        QStringLiteral("speech_stream_transport_failed"),
        QStringLiteral("Ondara could not start the streaming speech preview."),
        QStringLiteral("Check that the vezuv evezir is running, then inspect logs and try again."),
        std::nullopt);
  }
  throw SidecarUserError(
      QStringLiteral("invalid_response"),
      QStringLiteral("Streaming speech generation returned a non-HTTP response."),
      QStringLiteral("Restart the vezuv evezir and try again."), std::nullopt);
}

QCoro::Task<void> failForStatus(QNetworkReply* reply, std::optional<QString> requestID) {
  while (!reply->isFinished()) co_await ReplyActivity{reply, true};
  if (const int code = failureCode(*reply); code != 0) throw URLError(code, reply->errorString());
  throw parseStructuredError(reply->readAll(), QStringLiteral("speech_stream_failed"),
                             QStringLiteral("Ondara could not start streaming speech."), requestID);
}

// Reads events until "completed" or the end of the stream; a failure of the transfer throws.
QCoro::Task<void> readEvents(QNetworkReply* reply, SpeechEventReader& reader) {
  while (true) {
    // An aborted reply is closed and has nothing more to read.
    if (reply->isOpen() && reader.feed(reply->readAll())) co_return;
    if (reply->isFinished()) break;
    co_await ReplyActivity{reply};
  }
  if (const int code = failureCode(*reply); code != 0) {
    throw URLError(code, reply->errorString());
  }
  reader.finish();
}

// The reading phase's failure as the caller sees it, logged as the stream table says.
SidecarUserError classifyReadFailure(const SpeechEventReader& reader) {
  try {
    throw;
  } catch (const SidecarUserError& error) {
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("speech.stream.failed_detail"),
        reader.failureMetadata(QStringLiteral("stream_loop_sidecar_error"), error));
    return error;
  } catch (const URLError& error) {
    if (error.code() == URLError::cancelled) return canceledError();
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("speech.stream.failed_detail"),
        reader.failureMetadata(QStringLiteral("stream_loop"), error));
  } catch (const TaskCancelled&) {
    return canceledError();
  } catch (const std::exception& error) {
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("speech.stream.failed_detail"),
        reader.failureMetadata(QStringLiteral("stream_loop"), error));
  }
  return readFailedError();
}

SpeechResult streamResult(const SpeechEventReader& reader, const SpeechGenerationRequest& request) {
  const std::optional<CompletedPayload>& completed = reader.completed();
  if (!completed || !completed->artifact || !completed->artifact->path) {
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("speech.stream.missing_artifact"),
        {{QStringLiteral("received_completed"),
          completed ? QStringLiteral("true") : QStringLiteral("false")},
         {QStringLiteral("audio_chunks"), QString::number(reader.audioChunks())}});
    throw SidecarUserError(
        QStringLiteral("speech_stream_missing_artifact"),
        QStringLiteral("Streaming speech finished without a final audio artifact."),
        QStringLiteral("Retry the preview. If this keeps happening, inspect vezuv evezir logs."),
        std::nullopt);
  }
  const std::optional<QString> requestID =
      completed->requestID ? completed->requestID : reader.answerRequestID();
  const ArtifactPayload& payload = *completed->artifact;
  ArtifactSnapshot artifact;
  artifact.id = payload.id;
  artifact.path = payload.path;
  artifact.mediaType = payload.mediaType;
  artifact.sizeBytes = payload.size;
  artifact.durationSeconds = payload.duration;
  artifact.createdAt = payload.createdAt;
  std::optional<SpeechSegmentResult> speechSegments;
  if (completed->result && speechSegmentItemCount(*completed->result) >= 2) {
    speechSegments = makeSpeechSegmentResult(completed->jobID, requestID, completed->result);
  }
  return SpeechResult(QUrl::fromLocalFile(*payload.path), requestID, request.modelID,
                      request.voiceID, std::nullopt, completed->jobID, std::move(artifact),
                      std::move(speechSegments));
}

}  // namespace

namespace client::detail {

bool readSpeechEvents(const QList<QByteArray>& pieces, const SpeechStreamCallbacks& callbacks) {
  SpeechEventReader reader(callbacks, std::nullopt);
  for (const QByteArray& piece : pieces) {
    if (reader.feed(piece)) return true;
  }
  reader.finish();
  return reader.completed().has_value();
}

nlohmann::json speechStreamBody(const SpeechGenerationRequest& request) {
  SpeechGenerationRequest copy = request;
  copy.persistArtifact = true;
  nlohmann::json body = SpeechRequestBody(std::move(copy)).toJson();
  body["stream"] = true;
  body["preview_only"] = false;
  return body;
}

HTTPRequest speechStreamRequest(const QUrl& baseURL, const SpeechGenerationRequest& request) {
  HTTPRequest http = makeJSONRequest(baseURL, "POST", QStringLiteral("v1/audio/speech/stream"),
                                     kStreamTimeout, speechStreamBody(request));
  http.headers.append(std::pair<QByteArray, QByteArray>("Accept", "text/event-stream"));
  return http;
}

}  // namespace client::detail

QCoro::Task<SpeechResult> URLSessionSidecarHTTPClient::createSpeechStream(
    QUrl baseURL, SpeechGenerationRequest request, SpeechStreamCallbacks callbacks,
    CancelToken cancel) {
  const HTTPRequest httpRequest = client::detail::speechStreamRequest(baseURL, request);
  const std::shared_ptr<Session> session = session_;
  ReplyHandle reply = session->open(httpRequest);
  QNetworkReply* raw = reply.get();
  // Declared after the reply handle, so it is forgotten before the reply goes.
  const ScopedCancelAction abortOnCancel(cancel, [session, raw] { session->abortByClient(raw); });

  auto answer = awaitAnswer(raw);
  co_await std::move(answer);
  const std::optional<QString> requestID = answerRequestID(*raw);
  const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status < 200 || status > 299) {
    auto failure = failForStatus(raw, requestID);
    co_await std::move(failure);
  }

  SpeechEventReader reader(callbacks, requestID);
  try {
    auto reading = readEvents(raw, reader);
    co_await std::move(reading);
  } catch (...) {
    throw classifyReadFailure(reader);
  }
  if (!raw->isFinished()) session->abortByClient(raw);
  if (cancel.isCancelled()) throw canceledError();
  co_return streamResult(reader, request);
}

}  // namespace ondara::core
