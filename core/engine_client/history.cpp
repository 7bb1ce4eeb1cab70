// The client's history operations.
#include <algorithm>

#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Reads, stores and deletes the engine's history records over HTTP, under v1/history. Each client
// method builds a request, pairs it with the failure texts for that operation and hands both to
// the shared exchange, which yields a decoded answer. List answers are then turned into entries
// one item at a time, and items that yield no entry are left out. Persisting goes the other way: a
// segment result is written out as JSON by the helpers below and posted. Both speech listings
// share one fetch path, and both deletions share another.
constexpr auto kHistoryTimeout = 10s;
// Storing gets twice the time of the other calls. The transport passes these values to Qt as
// transfer time-outs, which limit how long a request may go without moving any bytes.
constexpr auto kPersistTimeout = 20s;

// The code and message are read as Latin-1, so callers must keep to that character set. The third
// text is the same for every history operation.
client::Failure historyFailure(const char* code, const char* message) {
  return {QString::fromLatin1(code), QString::fromLatin1(message),
          QStringLiteral("History returned a non-HTTP response.")};
}

client::Failure speechHistoryFailure() {
  return historyFailure("speech_history_failed", "Ondara could not load speech history.");
}

// Converts a decoded list into a page. Paging values are copied as the engine sent them and are
// not corrected for dropped items: if 50 items arrive and 2 yield no entry, the page holds 48
// entries while total and offset stay unchanged.
SpeechHistoryPage makeSpeechHistoryPage(const SpeechHistoryListResponse& list) {
  SpeechHistoryPage page;
  for (const auto& item : list.data) {
    if (auto entry = makeSpeechHistoryEntry(item)) page.entries.append(std::move(*entry));
  }
  // The stable sort keeps entries that compare as equally new in the order the engine listed them,
  // so ties do not swap places between loads.
  std::stable_sort(page.entries.begin(), page.entries.end(), isNewerSpeechHistoryEntry);
  page.nextCursor = list.nextCursor;
  // An answer without the flag counts as the last page.
  page.hasMore = list.hasMore.value_or(false);
  page.total = list.total;
  page.offset = list.offset;
  return page;
}

// The parameters are taken by value, so the coroutine frame owns them and nothing here depends on
// the caller's objects once the task suspends.
QCoro::Task<SpeechHistoryPage> fetchSpeechPage(std::shared_ptr<Session> session, QUrl baseURL,
                                               client::QueryItems items,
                                               CancelToken cancel = CancelToken::none()) {
  HTTPRequest request = client::makeRequest(
      baseURL, "GET", QStringLiteral("v1/history/speech_generations"), kHistoryTimeout, items);
  // Must come before the exchange, because the request is moved into it and cannot be inspected
  // afterwards.
  client::requireValidURL(request, "Ondara could not build the speech history URL.");
  auto answer = client::exchangeDecoded<SpeechHistoryListResponse>(
      std::move(session), std::move(request), speechHistoryFailure(), std::move(cancel));
  SpeechHistoryListResponse list = co_await answer;
  co_return makeSpeechHistoryPage(list);
}

// The keys are wire names and differ from the field names, as with voiceAssetID and
// voice_asset_id. A field added to the snapshot must be listed here too, or it never reaches the
// stored history.
nlohmann::json requestSnapshotJson(const SpeechSegmentItemRequestSnapshot& r) {
  return codec::ObjectWriter()
      .setOptional("model", r.model)
      .setOptional("model_ref", r.modelRef)
      .setOptional("voice", r.voice)
      .setOptional("voice_asset_id", r.voiceAssetID)
      .setOptional("voice_display_name", r.voiceDisplayName)
      .setOptional("original_input", r.originalInput)
      .setOptional("input", r.input)
      .setOptional("processed_input", r.processedInput)
      .setOptional("instructions", r.instructions)
      .setOptional("speed", r.speed)
      .setOptional("language", r.language)
      .setOptional("temperature", r.temperature)
      .setOptional("top_p", r.topP)
      .setOptional("repetition_penalty", r.repetitionPenalty)
      .setOptional("steps", r.steps)
      .setOptional("cfg_scale", r.cfgScale)
      .setOptional("pace", r.pace)
      .setOptional("exaggeration", r.exaggeration)
      .setOptional("text_cleanup", r.textCleanup)
      .take();
}

// One item of a persisted segment result; its own artifact is never sent.
nlohmann::json persistedItemJson(const SpeechSegmentResultItem& item) {
  nlohmann::json out = codec::ObjectWriter()
                           .set("id", item.id)
                           .set("status", item.status)
                           .setOptional("output_name", item.outputName)
                           .take();
  // Nested objects are added only when present. Otherwise the key is missing altogether rather
  // than null.
  if (item.playbackRange) {
    out["playback_range"] = codec::ObjectWriter()
                                .set("start_seconds", item.playbackRange->startSeconds)
                                .set("end_seconds", item.playbackRange->endSeconds)
                                .set("duration_seconds", item.playbackRange->durationSeconds)
                                .take();
  }
  if (item.error) {
    out["error"] = codec::ObjectWriter()
                       .set("code", item.error->code)
                       .set("message", item.error->message)
                       .setOptional("suggestion", item.error->suggestion)
                       .take();
  }
  // Starts as an explicit object because a default-constructed json value is null: an item without
  // metadata is sent with {} here.
  nlohmann::json metadata = nlohmann::json::object();
  for (auto it = item.metadata.cbegin(); it != item.metadata.cend(); ++it) {
    metadata[it.key().toStdString()] = it.value().toStdString();
  }
  out["metadata"] = std::move(metadata);
  if (item.request) out["request"] = requestSnapshotJson(*item.request);
  return out;
}

// The merged artifact as the history route stores it; its sample rate is not sent.
nlohmann::json persistedArtifactJson(const ArtifactSnapshot& artifact) {
  return codec::ObjectWriter()
      .setOptional("id", artifact.id)
      .setOptional("path", artifact.path)
      .setOptional("media_type", artifact.mediaType)
      .setOptional("size_bytes", artifact.sizeBytes)
      .setOptional("duration_seconds", artifact.durationSeconds)
      .setOptional("created_at", artifact.createdAt)
      .take();
}

// The counters are sent as the result holds them and are not derived from the items. A result with
// itemsTotal 5 and 3 items sends 5 beside an array of three.
nlohmann::json persistedSegmentsJson(const SpeechSegmentResult& segments) {
  nlohmann::json out = codec::ObjectWriter()
                           .set("job_id", segments.jobID)
                           .setOptional("request_id", segments.requestID)
                           .set("items_total", segments.itemsTotal)
                           .set("items_completed", segments.itemsCompleted)
                           .set("items_failed", segments.itemsFailed)
                           .setOptional("execution_mode", segments.executionMode)
                           .setOptional("execution_reason", segments.executionReason)
                           .take();
  // An explicit array, so a result without items sends [] and not null.
  nlohmann::json items = nlohmann::json::array();
  for (const auto& item : segments.items) items.push_back(persistedItemJson(item));
  out["items"] = std::move(items);
  if (segments.mergedArtifact)
    out["merged_artifact"] = persistedArtifactJson(*segments.mergedArtifact);
  return out;
}

// Shared by deleting one entry and clearing a section; only the path and failure texts differ. The
// answer is decoded and then dropped, so a caller learns the outcome solely from whether the await
// completes or throws.
QCoro::Task<void> mutateHistory(std::shared_ptr<Session> session, QUrl baseURL, QString path,
                                client::Failure failure) {
  HTTPRequest request = client::makeRequest(baseURL, "DELETE", path, kHistoryTimeout);
  auto answer = client::exchangeDecoded<HistoryMutationResponse>(
      std::move(session), std::move(request), std::move(failure));
  co_await answer;
}

}  // namespace

// Pages by cursor. It takes no cancel token, so the fetch runs with the default one, which is
// CancelToken::none().
QCoro::Task<SpeechHistoryPage> URLSessionSidecarHTTPClient::fetchSpeechHistory(
    QUrl baseURL, qint64 limit, std::optional<QString> cursor, std::optional<QString> sourceMode) {
  client::QueryItems items{{QStringLiteral("limit"), QString::number(limit)}};
  client::addNonEmpty(items, "cursor", cursor);
  client::addNonEmpty(items, "source_mode", sourceMode);
  // The session pointer is copied into the task, which keeps that session alive for the fetch even
  // if the client lets go of its own pointer meanwhile.
  auto page = fetchSpeechPage(session_, baseURL, items);
  co_return co_await page;
}

QCoro::Task<SpeechHistoryPage> URLSessionSidecarHTTPClient::fetchSpeechHistory(
    QUrl baseURL, qint64 limit, qint64 offset, std::optional<QString> sourceMode,
    CancelToken cancel) {
  // Pages by position: limit 50 with offset 100 asks for the 50 records after the first 100.
  // Neither number is range-checked here.
  client::QueryItems items{{QStringLiteral("limit"), QString::number(limit)},
                           {QStringLiteral("offset"), QString::number(offset)}};
  client::addNonEmpty(items, "source_mode", sourceMode);
  auto page = fetchSpeechPage(session_, baseURL, items, std::move(cancel));
  co_return co_await page;
}

// An empty result does not mean that the request failed, since that surfaces as an exception. It
// means the engine answered but its record could not be turned into an entry.
QCoro::Task<std::optional<SpeechHistoryEntry>>
URLSessionSidecarHTTPClient::persistSpeechSegmentsHistory(QUrl baseURL,
                                                          SpeechSegmentResult segments) {
  HTTPRequest request =
      client::makeJSONRequest(baseURL, "POST", QStringLiteral("v1/history/speech_generations"),
                              kPersistTimeout, persistedSegmentsJson(segments));
  auto answer = client::exchangeDecoded<SpeechHistoryResponse>(
      session_, std::move(request),
      historyFailure("speech_history_persist_failed",
                     "Ondara could not persist this speech generation."));
  SpeechHistoryResponse stored = co_await answer;
  co_return makeSpeechHistoryEntry(stored);
}

// Unlike the speech listing, this one keeps the engine's order without sorting and passes on no
// cursor, so callers page by offset.
QCoro::Task<TranscriptionHistoryPage> URLSessionSidecarHTTPClient::fetchTranscriptionHistory(
    QUrl baseURL, qint64 limit, qint64 offset, CancelToken cancel) {
  client::QueryItems items{{QStringLiteral("limit"), QString::number(limit)},
                           {QStringLiteral("offset"), QString::number(offset)}};
  HTTPRequest request = client::makeRequest(
      baseURL, "GET", QStringLiteral("v1/history/transcription"), kHistoryTimeout, items);
  client::requireValidURL(request, "Ondara could not build the transcription history URL.");
  auto answer = client::exchangeDecoded<TranscriptionHistoryListResponse>(
      session_, std::move(request),
      historyFailure("transcription_history_failed",
                     "Ondara could not load transcription history."),
      std::move(cancel));
  TranscriptionHistoryListResponse list = co_await answer;
  TranscriptionHistoryPage page;
  for (const auto& item : list.data) {
    // Dropped items make the page shorter than the range the engine served, so a short page does
    // not prove that the end was reached; hasMore tells that.
    if (auto entry = makeTranscriptionHistoryEntry(item)) page.entries.append(std::move(*entry));
  }
  page.hasMore = list.hasMore.value_or(false);
  page.total = list.total;
  page.offset = list.offset;
  co_return page;
}

// Asks for at most 100 records in a single request. The plain list carries no total or
// further-page flag, so a caller cannot tell from it whether more exist.
QCoro::Task<QList<VoiceSwapHistoryEntry>> URLSessionSidecarHTTPClient::fetchVoiceSwapHistory(
    QUrl baseURL, CancelToken cancel) {
  client::QueryItems items{{QStringLiteral("limit"), QStringLiteral("100")}};
  HTTPRequest request = client::makeRequest(baseURL, "GET", QStringLiteral("v1/history/voice_swap"),
                                            kHistoryTimeout, items);
  client::requireValidURL(request, "Ondara could not build the voice conversion history URL.");
  auto answer = client::exchangeDecoded<VoiceSwapHistoryListResponse>(
      session_, std::move(request),
      historyFailure("voice_swap_history_failed",
                     "Ondara could not load voice conversion history."),
      std::move(cancel));
  VoiceSwapHistoryListResponse list = co_await answer;
  QList<VoiceSwapHistoryEntry> entries;
  for (const auto& item : list.data) {
    if (auto entry = makeVoiceSwapHistoryEntry(item)) entries.append(std::move(*entry));
  }
  co_return entries;
}

QCoro::Task<void> URLSessionSidecarHTTPClient::deleteHistoryEntry(QUrl baseURL, QString taskName,
                                                                  QString entryID) {
  // Both values go into one arg() call, which fills the markers in a single pass. With chained
  // calls, a percent sequence inside the task name could be taken for a marker and replaced by the
  // entry ID.
  const QString path =
      QStringLiteral("v1/history/%1/%2").arg(client::pathText(taskName), client::pathText(entryID));
  auto done = mutateHistory(
      session_, baseURL, path,
      historyFailure("history_delete_failed", "Ondara could not delete this history item."));
  co_await done;
}

QCoro::Task<void> URLSessionSidecarHTTPClient::clearHistory(QUrl baseURL, QString taskName) {
  // The path stops at the task name. Without an entry ID, the DELETE addresses the whole section.
  auto done = mutateHistory(
      session_, baseURL, QStringLiteral("v1/history/%1").arg(client::pathText(taskName)),
      historyFailure("history_clear_failed", "Ondara could not clear this history section."));
  co_await done;
}

}  // namespace ondara::core
