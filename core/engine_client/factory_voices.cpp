// The client's factory voice studio operations (developer routes under dev/factory-voices).
#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Used by all three helpers below, so a simple list read may wait as long as an audio generation:
// 240000 ms.
constexpr std::chrono::milliseconds kStudioTimeout = 240s;

// Leaves logsBody at its default of true. The message for a non-HTTP answer is the same for all
// studio operations, so only code and message tell them apart.
client::Failure studioFailure(const char* code, const char* message) {
  return {QString::fromLatin1(code), QString::fromLatin1(message),
          QStringLiteral("Factory Voice Studio returned a non-HTTP response.")};
}

// Ends without a slash, so callers add their own: "v1" gives dev/factory-voices/staging/v1, and
// generation appends "/generate".
QString stagingPath(const QString& voiceID) {
  return QStringLiteral("dev/factory-voices/staging/") + client::pathText(voiceID);
}

// The parameters are taken by value because this is a coroutine: its frame then owns them while
// the request is under way, whatever becomes of the caller's objects. The same holds for the two
// helpers that follow.
template <class T>
QCoro::Task<T> studioGet(std::shared_ptr<Session> session, QUrl baseURL, QString path,
                         client::Failure failure, CancelToken cancel) {
  HTTPRequest request = client::makeRequest(baseURL, "GET", path, kStudioTimeout);
  auto task = client::exchangeDecoded<T>(std::move(session), std::move(request), failure,
                                         std::move(cancel));
  co_return co_await std::move(task);
}

// A request without body (POST or DELETE).
template <class T>
QCoro::Task<T> studioSend(std::shared_ptr<Session> session, QUrl baseURL, QByteArray method,
                          QString path, client::Failure failure, CancelToken cancel) {
  // The method is a parameter because both POST and DELETE come through here. No Content-Type is
  // set, as there is no body.
  HTTPRequest request = client::makeRequest(baseURL, std::move(method), path, kStudioTimeout);
  auto task = client::exchangeDecoded<T>(std::move(session), std::move(request), failure,
                                         std::move(cancel));
  co_return co_await std::move(task);
}

// For operations with a JSON body; the method is POST or PATCH in the calls below.
template <class T>
QCoro::Task<T> studioSendJSON(std::shared_ptr<Session> session, QUrl baseURL, QByteArray method,
                              QString path, nlohmann::json body, client::Failure failure,
                              CancelToken cancel) {
  // The body is encoded right here, on the calling thread, and not on the thread pool as
  // encodeOffTask would do.
  HTTPRequest request =
      client::makeJSONRequest(baseURL, std::move(method), path, kStudioTimeout, body);
  auto task = client::exchangeDecoded<T>(std::move(session), std::move(request), failure,
                                         std::move(cancel));
  co_return co_await std::move(task);
}

// Approve and reject differ only in the action word.
QCoro::Task<FactoryVoiceStagingRecord> setStagingStatus(std::shared_ptr<Session> session,
                                                        QUrl baseURL, QString voiceID,
                                                        QString action, CancelToken cancel) {
  // The action is put into the path unescaped, so it must be a fixed word; only the ID goes
  // through pathText. "v1" with "approve" gives dev/factory-voices/staging/v1/approve. Both
  // actions report the same failure code.
  return studioSend<FactoryVoiceStagingRecord>(
      std::move(session), std::move(baseURL), "POST",
      stagingPath(voiceID) + QLatin1Char('/') + action,
      studioFailure("factory_voice_status_failed", "Could not update factory voice status."),
      std::move(cancel));
}

// The envelope around the generated text: the result sits under "data", and
// generatePresetSampleText hands out only that part.
struct PresetSampleTextResponse {
  PresetSampleTextResult data;
  static PresetSampleTextResponse fromJson(const codec::Value& v) {
    return {v.required<PresetSampleTextResult>("data")};
  }
};

// This answer has its fields at the top level, with no "data" around them.
struct PresetAudioResponse {
  QString voiceID;
  QString displayName;
  QString path;
  static PresetAudioResponse fromJson(const codec::Value& v) {
    // All three values are strings filled by position, so a changed order of the fields above
    // would mix them up without a compile error.
    return {v.required<QString>("voice_id"), v.required<QString>("display_name"),
            v.required<QString>("path")};
  }
};

}  // namespace

// The caller gets the bare list; the response record around it is dropped after decoding.
QCoro::Task<QList<FactoryVoiceStagingRecord>> URLSessionSidecarHTTPClient::fetchFactoryVoiceStaging(
    QUrl baseURL, CancelToken cancel) {
  auto task = studioGet<FactoryVoiceStagingListResponse>(
      session_, std::move(baseURL), QStringLiteral("dev/factory-voices/staging"),
      studioFailure("factory_voice_staging_failed",
                    "Could not load factory voice staging records."),
      std::move(cancel));
  FactoryVoiceStagingListResponse list = co_await std::move(task);
  co_return list.data;
}

// The first part of the pair is the list of planned records, the second the generation source that
// the answer names.
QCoro::Task<std::pair<QList<FactoryVoiceStagingRecord>, std::optional<QString>>>
URLSessionSidecarHTTPClient::createFactoryVoicePlan(QUrl baseURL, QList<QString> languages,
                                                    qint64 countPerLanguage,
                                                    std::optional<QString> engineModelID,
                                                    CancelToken cancel) {
  // Languages and count are not checked here: an empty list or a count of 0 is sent to the engine
  // as it is.
  nlohmann::json body = codec::ObjectWriter()
                            .set("languages", languages)
                            .set("count_per_language", countPerLanguage)
                            .setOptional("engine_model_id", engineModelID)
                            .take();
  auto task = studioSendJSON<FactoryVoicePlanResponse>(
      session_, std::move(baseURL), "POST", QStringLiteral("dev/factory-voices/plan"),
      std::move(body),
      studioFailure("factory_voice_plan_failed", "Could not create the factory voice plan."),
      std::move(cancel));
  FactoryVoicePlanResponse plan = co_await std::move(task);
  // The plan is a local that is not used again, so both members can be moved out instead of
  // copied.
  co_return std::pair{std::move(plan.data), std::move(plan.generationSource)};
}

// Posts to the collection path that fetchFactoryVoiceStaging reads, and the answer is one record
// without an envelope.
QCoro::Task<FactoryVoiceStagingRecord> URLSessionSidecarHTTPClient::createFactoryVoiceStagingRecord(
    QUrl baseURL, FactoryVoiceCreateRequest request, CancelToken cancel) {
  return studioSendJSON<FactoryVoiceStagingRecord>(
      session_, std::move(baseURL), "POST", QStringLiteral("dev/factory-voices/staging"),
      request.toJson(),
      studioFailure("factory_voice_create_failed",
                    "Could not create the factory voice staging record."),
      std::move(cancel));
}

// The path alone names the record to change. voiceID is not compared with anything in the request
// body.
QCoro::Task<FactoryVoiceStagingRecord> URLSessionSidecarHTTPClient::updateFactoryVoiceStagingRecord(
    QUrl baseURL, QString voiceID, FactoryVoiceUpdateRequest request, CancelToken cancel) {
  return studioSendJSON<FactoryVoiceStagingRecord>(
      session_, std::move(baseURL), "PATCH", stagingPath(voiceID), request.toJson(),
      studioFailure("factory_voice_update_failed",
                    "Could not update the factory voice staging record."),
      std::move(cancel));
}

// The task ends when the engine answers with the staging record. Cancelling aborts the request;
// nothing here undoes work that the engine has already begun.
QCoro::Task<FactoryVoiceStagingRecord> URLSessionSidecarHTTPClient::generateStockVoiceEncoding(
    QUrl baseURL, QString voiceID, CancelToken cancel) {
  return studioSend<FactoryVoiceStagingRecord>(
      session_, std::move(baseURL), "POST", stagingPath(voiceID) + QStringLiteral("/generate"),
      studioFailure("factory_voice_generate_failed", "Could not generate factory voice audio."),
      std::move(cancel));
}

// Differs from the rejection only in the last path segment; the updated record comes back in both
// cases.
QCoro::Task<FactoryVoiceStagingRecord> URLSessionSidecarHTTPClient::approveFactoryVoice(
    QUrl baseURL, QString voiceID, CancelToken cancel) {
  return setStagingStatus(session_, std::move(baseURL), std::move(voiceID),
                          QStringLiteral("approve"), std::move(cancel));
}

QCoro::Task<FactoryVoiceStagingRecord> URLSessionSidecarHTTPClient::rejectFactoryVoice(
    QUrl baseURL, QString voiceID, CancelToken cancel) {
  return setStagingStatus(session_, std::move(baseURL), std::move(voiceID),
                          QStringLiteral("reject"), std::move(cancel));
}

// The answer to the DELETE is decoded as a staging record too, so the engine has to send one back;
// a success status alone is not enough.
QCoro::Task<FactoryVoiceStagingRecord> URLSessionSidecarHTTPClient::deleteFactoryVoiceStagingRecord(
    QUrl baseURL, QString voiceID, CancelToken cancel) {
  return studioSend<FactoryVoiceStagingRecord>(
      session_, std::move(baseURL), "DELETE", stagingPath(voiceID),
      studioFailure("factory_voice_delete_failed",
                    "Could not delete factory voice staging record."),
      std::move(cancel));
}

// A read of the preset voices, which have a path of their own beside the staging records.
QCoro::Task<QList<PresetVoiceInfo>> URLSessionSidecarHTTPClient::fetchPresetVoices(
    QUrl baseURL, CancelToken cancel) {
  auto task = studioGet<PresetVoicesResponse>(
      session_, std::move(baseURL), QStringLiteral("dev/factory-voices/preset-voices"),
      studioFailure("preset_voices_fetch_failed", "Could not fetch preset voices."),
      std::move(cancel));
  PresetVoicesResponse voices = co_await std::move(task);
  co_return voices.data;
}

// Names no voice and sends no body. For the audio of one preset voice there is
// generatePresetVoiceAudioSingle.
QCoro::Task<PresetSampleGenerationResult> URLSessionSidecarHTTPClient::generatePresetVoiceSamples(
    QUrl baseURL, CancelToken cancel) {
  return studioSend<PresetSampleGenerationResult>(
      session_, std::move(baseURL), "POST",
      QStringLiteral("dev/factory-voices/generate-preset-samples"),
      studioFailure("preset_sample_generation_failed", "Could not generate preset voice samples."),
      std::move(cancel));
}

// Six neighbouring arguments are all QString, so the compiler cannot notice two that are swapped;
// keep to the order voice ID, display name, language, gender, model ID, description.
QCoro::Task<PresetSampleTextResult> URLSessionSidecarHTTPClient::generatePresetSampleText(
    QUrl baseURL, QString voiceID, QString displayName, QString language, QString gender,
    QString modelID, QString description, CancelToken cancel) {
  nlohmann::json body = codec::ObjectWriter()
                            .set("voice_id", voiceID)
                            .set("display_name", displayName)
                            .set("language", language)
                            .set("gender", gender)
                            .set("model_id", modelID)
                            .set("description", description)
                            .take();
  // The voice ID travels in the body here, not in the path as for the single audio request, so it
  // needs no pathText.
  auto task = studioSendJSON<PresetSampleTextResponse>(
      session_, std::move(baseURL), "POST",
      QStringLiteral("dev/factory-voices/preset-voices/generate-text"), std::move(body),
      studioFailure("preset_text_generation_failed", "Could not generate preset sample text."),
      std::move(cancel));
  PresetSampleTextResponse response = co_await std::move(task);
  co_return response.data;
}

// The counterpart of generatePresetSampleText without arguments: neither voice nor model is named
// in the request.
QCoro::Task<PresetTextBatchResult> URLSessionSidecarHTTPClient::generatePresetSampleTextsBatch(
    QUrl baseURL, CancelToken cancel) {
  return studioSend<PresetTextBatchResult>(
      session_, std::move(baseURL), "POST",
      QStringLiteral("dev/factory-voices/preset-voices/generate-texts-batch"),
      studioFailure("preset_text_batch_failed", "Could not generate preset sample texts."),
      std::move(cancel));
}

QCoro::Task<PresetSampleEntry> URLSessionSidecarHTTPClient::generatePresetVoiceAudioSingle(
    QUrl baseURL, QString voiceID, CancelToken cancel) {
  // The ID stands in the middle of the path: "v1" gives
  // dev/factory-voices/preset-voices/v1/generate-audio.
  auto task = studioSend<PresetAudioResponse>(
      session_, std::move(baseURL), "POST",
      QStringLiteral("dev/factory-voices/preset-voices/") + client::pathText(voiceID) +
          QStringLiteral("/generate-audio"),
      studioFailure("preset_audio_single_failed", "Could not generate audio for preset voice."),
      std::move(cancel));
  PresetAudioResponse answer = co_await std::move(task);
  // PresetAudioResponse carries only three values, so the last two fields of the entry are
  // explicitly left without one.
  co_return PresetSampleEntry{answer.voiceID, answer.displayName, answer.path, std::nullopt,
                              std::nullopt};
}

// The request names no voices, so which ones are published is decided by the engine and not by the
// caller.
QCoro::Task<StockVoiceReleaseResult> URLSessionSidecarHTTPClient::publishStockVoicePlanner(
    QUrl baseURL, CancelToken cancel) {
  return studioSend<StockVoiceReleaseResult>(
      session_, std::move(baseURL), "POST", QStringLiteral("dev/factory-voices/publish"),
      studioFailure("stock_voice_release_failed", "Could not publish approved factory voices."),
      std::move(cancel));
}

}  // namespace ondara::core
