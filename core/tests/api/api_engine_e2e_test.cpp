// The application's records against the real engine: every answer the engine gives on these
// routes decodes strictly, and its refusals decode to its own error envelope.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/api/json_codec.hpp"
#include "core/api/media_edits.hpp"
#include "core/api/model_catalog.hpp"
#include "core/api/voice_records.hpp"
#include "core/engine_client/audiobook_client.hpp"
#include "core/engine_client/audiobook_operations.hpp"
#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/local_key.hpp"
#include "core/engine_client/media_upload.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/platform/port_owner.hpp"
#include "support/core_home.hpp"
#include "support/engine_runner.hpp"
#include "support/engine_view_model.hpp"
#include "support/fake_chat_provider.hpp"
#include "support/fake_engine.hpp"
#include "support/fake_model_hub.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/segment_results.hpp"
#include "support/spoken_media.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

// A Qwen3-TTS snapshot of the engine's stand-in runtime, where the engine looks for its models.
void writeSpeechModel(const test::CoreHome& home) {
  // The path follows the Hugging Face cache layout: a repository `org/name` becomes the folder
  // `models--org--name`, `refs/main` holds a revision name, and `snapshots/<revision>` holds that
  // revision's files. The text written to `refs/main` must equal the snapshot folder's name, here
  // `fixture0001`; if one changes without the other, `main` leads to a folder that is not there.
  const QString repo = QStringLiteral(
      ".ondara/models/hf-cache/models--mlx-community--Qwen3-TTS-12Hz-0.6B-Base-8bit");
  home.write(repo + QStringLiteral("/refs/main"), "fixture0001");
  const nlohmann::json config = {
      {"family", "qwen3_tts"}, {"sample_rate", 24000}, {"generate_delay_ms", 200}};
  home.write(repo + QStringLiteral("/snapshots/fixture0001/config.json"),
             QByteArray::fromStdString(config.dump()));
  // The clearModelDownloadCache row depends on this size: it clears this same repository and
  // expects more than 4096 removed bytes, that is, the weights plus at least config.json. If the
  // size changes here, the number in that row has to follow.
  home.write(repo + QStringLiteral("/snapshots/fixture0001/model.safetensors"),
             QByteArray(4096, '\x01'));
}

// Hands back the reference it was given, so the files can be written inside the argument of an
// engine's constructor. That is how the fixture below and Contract::startWith get the model on
// disk before the engine they are about to build looks for it.
const test::CoreHome& withSpeechModel(const test::CoreHome& home) {
  writeSpeechModel(home);
  return home;
}

// gtest builds a new fixture object for each TEST_F, so each test gets its own home, its own
// engine and empty history and audit records. Exact counts, such as the two audit entries expected
// further down, depend on that.
class RealEngineRecordsTest : public testing::Test {
 protected:
  // A request to the engine that the client does not sign (no engine base URL).
  HTTPResponse sendUnsigned(const QString& path) {
    HTTPRequest request;
    request.url = appendingPath(engine_.baseURL(), path);
    // The session is used directly instead of a client method, so a refusal comes back as a plain
    // response whose status and body the test can inspect, and is not turned into an exception.
    return test::runTask(client_.session()->send(request));
  }

  // Members are built in the order of declaration and destroyed in reverse. `home_` has to stay
  // above `engine_`, whose initialiser writes the speech model into the home, and the engine is in
  // turn destroyed before the home it was built on.
  test::CoreHome home_;
  test::EngineRunner engine_{withSpeechModel(home_)};
  URLSessionSidecarHTTPClient client_;
};

TEST_F(RealEngineRecordsTest, HealthCatalogueAndManifestDecodeStrictly) {
  // The version reported here is kept as the reference for the probe at the end of the test, which
  // must find the same engine and so the same version.
  const HealthSnapshot health = test::runTask(client_.checkHealth(engine_.baseURL()));
  EXPECT_FALSE(health.version.isEmpty());
  EXPECT_TRUE(health.requestID);

  // Every descriptor decodes, and the speech model whose files are present is ready.
  const ModelCatalog catalog = test::runTask(client_.fetchModelCatalog(engine_.baseURL()));
  // The option is searched for by its id, so the test does not depend on the position the engine
  // gives it in the list.
  const auto speech =
      std::find_if(catalog.speechModels.begin(), catalog.speechModels.end(),
                   [](const TTSModelOption& option) { return option.id == "qwen3-tts"; });
  // A fatal assertion, because the next line dereferences the iterator; with a missing model the
  // test stops here and prints the engine's own output as the likely explanation.
  ASSERT_NE(speech, catalog.speechModels.end()) << engine_.output().toStdString();
  EXPECT_EQ(speech->status, ModelStatus::available);
  EXPECT_FALSE(catalog.transcriptionModels.isEmpty());

  const AgentCapabilitiesSnapshot manifest =
      test::runTask(client_.fetchCapabilities(engine_.baseURL()));
  EXPECT_EQ(manifest.service, "Ondara");
  EXPECT_TRUE(manifest.rawJSON);
  EXPECT_TRUE(manifest.requestID);
  for (const AgentCapabilityManifestItem& item : manifest.capabilities) {
    EXPECT_FALSE(item.endpoint.isEmpty()) << item.id.toStdString();
  }

  // The kind is asserted before `health()` is dereferenced, since a probe that found something
  // other than the engine has no version to compare.
  const ExistingSidecarProbe probe = test::runTask(client_.probeOndara(engine_.baseURL()));
  ASSERT_EQ(probe.kind(), ExistingSidecarProbe::Kind::ondara);
  EXPECT_EQ(probe.health()->version, health.version);
}

// The live catalogue with alignment on and a model download under way (its hub does not
// answer): every entry decodes, the keys the records do not read (`chatterbox_speech`,
// `downloads`, the aligner's `status`) passed over.
TEST(RealEngineCatalogue, EveryEntryOfTheLiveCatalogueDecodes) {
  // This test builds its home and engine by hand instead of using the fixture, because the
  // fixture's engine starts without the extra environment needed here. The speech model still has
  // to be written before the EngineRunner is built.
  test::CoreHome home;
  writeSpeechModel(home);
  QProcessEnvironment extra;
  // Declared before the engine, so it is destroyed after it: the object behind the hub's address
  // outlives the process that is pointed at that address.
  const test::ClosedLoopbackPort closedHub;
  const QString silentHub = QStringLiteral("http://127.0.0.1:%1").arg(closedHub.port());
  // The mirror and the official endpoint are both redirected. If one were left at its default, the
  // engine could turn to the real hub, and the download would then depend on the network.
  extra.insert(QStringLiteral("HF_ENDPOINT"), silentHub);
  extra.insert(QStringLiteral("ONDARA_HF_OFFICIAL_ENDPOINT"), silentHub);
  // huggingface_hub reads these two variables as seconds, so a wait on a silent hub is cut after
  // one second in place of the library's longer default.
  extra.insert(QStringLiteral("HF_HUB_ETAG_TIMEOUT"), QStringLiteral("1"));
  extra.insert(QStringLiteral("HF_HUB_DOWNLOAD_TIMEOUT"), QStringLiteral("1"));
  // Alignment is switched on so that a catalogue entry carries `forced_aligner`. The key search
  // and the `enabled` check further down both need it.
  extra.insert(QStringLiteral("ONDARA_QWEN3_ENABLE_ALIGNMENT"), QStringLiteral("1"));
  test::EngineRunner engine(home, extra);
  URLSessionSidecarHTTPClient client;
  // Sends through the client's session and returns the raw response, so the test can read the
  // status and the exact JSON text before a record decodes them. The request is taken by value and
  // moved on.
  const auto send = [&](HTTPRequest request) {
    return test::runTask(client.session()->send(std::move(request)));
  };
  // 202 means that the job was accepted, not that it is finished. This test needs the download
  // merely to exist, so that the catalogue has something to list under the model's entry.
  const HTTPResponse download = send(
      client::makeJSONRequest(engine.baseURL(), "POST", QStringLiteral("v1/jobs/models/download"),
                              std::chrono::seconds(10), nlohmann::json{{"model", "kokoro"}}));
  ASSERT_EQ(download.statusCode, 202) << download.body.toStdString();

  // The download is listed beside its entry from its start.
  nlohmann::ordered_json live;
  // Fetches the catalogue once, stores it in `live` and tells whether the `kokoro` entry lists
  // downloads yet. The stored document is the point of the side effect: after the polling loop,
  // `live` is the last answer received, and the checks below work on that one answer.
  const auto listed = [&] {
    const HTTPResponse models = send(client::makeRequest(
        engine.baseURL(), "GET", QStringLiteral("v1/models"), std::chrono::seconds(10)));
    // With exceptions turned off, text that is not JSON gives a discarded value, which is not an
    // object, so the lambda returns false and the loop tries again. The ordered type keeps the
    // engine's key order when the document is written out again.
    live = nlohmann::ordered_json::parse(models.body.toStdString(), nullptr, false);
    if (!live.is_object()) return false;
    for (const auto& entry : live["data"]) {
      if (entry["id"] == "kokoro" && entry.contains("downloads")) return true;
    }
    return false;
  };
  // A steady clock keeps the limit of 60 seconds independent of changes to the system time.
  // Running out of time is not reported by the loop itself; the search for `"downloads"` below
  // then fails instead.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!listed() && std::chrono::steady_clock::now() < deadline) QThread::msleep(50);
  ASSERT_TRUE(live.is_object() && live.contains("data")) << engine.output().toStdString();
  // The document is written out once, and the same text serves both the key search and the
  // decoding, so the keys that are searched for are certain to be in what the decoder receives.
  const std::string text = live.dump();
  // The names are searched with their quotes. Without them `download` and `downloads` could not be
  // told apart; with them the text must hold the exact key. This shows that the unread keys really
  // were present, as decoding would prove nothing about them otherwise.
  for (const char* unread : {"\"chatterbox_speech\"", "\"downloads\"", "\"forced_aligner\""}) {
    EXPECT_NE(text.find(unread), std::string::npos) << unread;
  }

  const QList<ModelResponse> decoded =
      codec::decodeDocument<ModelsResponse>(QByteArray::fromStdString(text)).data;
  // The sizes have to agree before the loop, which reads both lists with one index; a decoder that
  // dropped an entry stops the test here.
  ASSERT_EQ(decoded.size(), static_cast<qsizetype>(live["data"].size()));
  for (qsizetype i = 0; i < decoded.size(); ++i) {
    const auto& entry = live["data"][static_cast<std::size_t>(i)];
    EXPECT_EQ(decoded[i].id.toStdString(), entry["id"].get<std::string>());
    // An absent list counts as zero on both sides: an unset optional gives 0, and `value` falls
    // back to an empty array of size 0. An entry with three variants must give 3 on both sides, so
    // a variant lost in decoding is noticed.
    EXPECT_EQ(decoded[i].variants ? decoded[i].variants->size() : 0,
              static_cast<qsizetype>(entry.value("variants", nlohmann::json::array()).size()))
        << entry["id"];
    EXPECT_EQ(
        decoded[i].speechControls ? decoded[i].speechControls->size() : 0,
        static_cast<qsizetype>(entry.value("speech_controls", nlohmann::json::array()).size()))
        << entry["id"];
    // The aligner's `status` is confirmed in the raw JSON and then left alone, because the record
    // does not read it. `enabled` must be true here as a result of the alignment switch in the
    // engine's environment.
    if (entry.contains("forced_aligner")) {
      EXPECT_TRUE(entry["forced_aligner"].contains("status"));
      ASSERT_TRUE(decoded[i].forcedAligner);
      EXPECT_TRUE(decoded[i].forcedAligner->enabled);
    }
    // This is the singular key, which the records do read; the plural `downloads` is one of the
    // keys that are passed over.
    if (entry.contains("download")) {
      EXPECT_TRUE(decoded[i].download) << entry["id"];
    }
  }
}

TEST_F(RealEngineRecordsTest, SpeechJobAnswersDecodeUntilTheJobEnds) {
  const SpeechGenerationRequest request(QStringLiteral("qwen3-tts"), {}, QStringLiteral("default"),
                                        {}, QStringLiteral("Hello from the harbour."), {}, {}, 1.0,
                                        {}, {}, {}, {}, {}, {}, {}, {}, {}, {});
  const JobResponse submitted = test::runTask(client_.submitSpeechJob(engine_.baseURL(), request));
  EXPECT_TRUE(submitted.id.startsWith(QStringLiteral("job_")));
  EXPECT_TRUE(isActive(submitted.status));

  // Polling starts from the submission's own answer, so a job that had already ended would skip
  // the loop. The id comes from `submitted` throughout, while `job` is replaced by each new
  // answer.
  JobResponse job = submitted;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (isActive(job.status) && std::chrono::steady_clock::now() < deadline) {
    QThread::msleep(50);
    job = test::runTask(client_.getJobStatus(engine_.baseURL(), submitted.id));
  }
  // This assertion also covers the time limit: if 30 seconds pass first, the job still has an
  // active status, differs from `completed`, and the engine's output is printed with the failure.
  ASSERT_EQ(job.status, JobStatus::completed) << engine_.output().toStdString();
  EXPECT_EQ(job.progress, 100.0);
  ASSERT_TRUE(job.result);
  EXPECT_EQ(job.result->kind, QStringLiteral("speech_generation"));
  EXPECT_EQ(job.result->itemsTotal, 1);
  EXPECT_EQ(job.result->model, QStringLiteral("qwen3-tts"));
  // Both optionals are tested before the path is dereferenced on the next line. The file check
  // then goes beyond decoding, as the path in the record must name audio that exists on disk.
  ASSERT_TRUE(job.result->artifact && job.result->artifact->path);
  EXPECT_TRUE(QFileInfo(*job.result->artifact->path).isFile());
  EXPECT_FALSE(job.error);
}

TEST_F(RealEngineRecordsTest, RequestWithoutTokenDecodesToTheEnginesEnvelope) {
  const HTTPResponse refused = sendUnsigned(QStringLiteral("v1/models"));
  const std::optional<QString> header = refused.header("X-Request-ID");
  ASSERT_TRUE(header);
  // requireSuccess is expected to throw for this response. The ADD_FAILURE after it runs when it
  // does not, so an engine that accepts the unsigned request fails the test instead of passing
  // silently.
  try {
    requireSuccess(refused, QStringLiteral("model_list_failed"),
                   QStringLiteral("Could not load Ondara models."),
                   QStringLiteral("Model list returned a non-HTTP response."));
    ADD_FAILURE() << "an unsigned request was accepted";
  } catch (const SidecarUserError& error) {
    // The code passed in above is `model_list_failed`, yet `local_key_required` is expected. The
    // difference shows that the code was read from the engine's own error body and not taken from
    // the client's fallback wording.
    EXPECT_EQ(error.code, "local_key_required");
    EXPECT_FALSE(error.message.isEmpty());
    EXPECT_TRUE(error.suggestion);
    // Both sides are optionals and the header was asserted to be present, so equality means that
    // the error carries the same request id that the engine sent in its header.
    EXPECT_EQ(error.requestID, header);
  }
  // The health route needs no token.
  EXPECT_TRUE(sendUnsigned(QStringLiteral("health")).isSuccess());
}

TEST_F(RealEngineRecordsTest, AuditAnswersDecodeIntoTheApplicationsRecords) {
  const SpeechGenerationRequest request(QStringLiteral("qwen3-tts"), {}, QStringLiteral("default"),
                                        {}, QStringLiteral("Hello from the harbour."), {}, {}, 1.0,
                                        {}, {}, {}, {}, {}, {}, {}, {}, {}, {});
  // Two submissions make up the whole log that the later numbers rest on: one entry on the first
  // page, one on the second, and a request count of 2. The jobs are not waited for, because
  // polling them would send more requests.
  test::runTask(client_.submitSpeechJob(engine_.baseURL(), request));
  test::runTask(client_.submitSpeechJob(engine_.baseURL(), request));

  // A limit of 1 with two entries recorded forces a second page, so `hasMore` and `nextCursor` can
  // be checked in their set form here and in their empty form on the next page.
  const RequestAuditPage page = test::runTask(
      client_.fetchRequestAudits(engine_.baseURL(), 1, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, false, std::nullopt, false));
  ASSERT_EQ(page.entries.size(), 1);
  EXPECT_EQ(page.entries[0].path, QStringLiteral("/v1/jobs/audio/speech"));
  EXPECT_EQ(page.entries[0].caller, QStringLiteral("Ondara App"));
  EXPECT_EQ(page.entries[0].statusCode, 202);
  EXPECT_TRUE(page.hasMore);
  ASSERT_TRUE(page.nextCursor);

  // The cursor from the first page continues where it ended. The limit of 5 leaves room beyond the
  // single remaining entry, so the answer has to report that nothing follows. Comparing request
  // ids shows that the entry is not the first one repeated.
  const RequestAuditPage rest = test::runTask(
      client_.fetchRequestAudits(engine_.baseURL(), 5, page.nextCursor, std::nullopt, std::nullopt,
                                 std::nullopt, false, std::nullopt, true));
  ASSERT_EQ(rest.entries.size(), 1);
  EXPECT_NE(rest.entries[0].requestID, page.entries[0].requestID);
  EXPECT_FALSE(rest.hasMore);
  EXPECT_FALSE(rest.nextCursor);

  // Two requests were sent under the same caller name, and the list holds it once. The summary
  // below agrees: two requests, one caller.
  EXPECT_EQ(test::runTask(client_.fetchRequestAuditCallers(engine_.baseURL(), std::nullopt, false)),
            QList<QString>{QStringLiteral("Ondara App")});
  const RequestAuditSummary summary = test::runTask(client_.fetchRequestAuditSummary(
      engine_.baseURL(), std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, false));
  EXPECT_EQ(summary.requestCount, 2);
  EXPECT_EQ(summary.failureCount, 0);
  EXPECT_EQ(summary.callerCount, 1);

  // The log is a moment old and the retention is one day, so nothing is old enough to go. The
  // answer must repeat the retention it was given and report zero deleted rows.
  const AuditPurgeResponse purged = test::runTask(client_.purgeAuditLogs(engine_.baseURL(), 1));
  EXPECT_EQ(purged.retentionDays, 1);
  EXPECT_EQ(purged.deletedRows, 0);
}

// ---------------------------------------------------------------------------------------------
// The contract over every client operation: one row per operation, each run against an engine
// of its own, seeded over the API with what the operation needs. A row passes when the answer
// decodes into the client's record (the client decodes strictly) or when the failure is the
// domain error the operation documents. A route the engine does not serve fails the row.

// One engine for one row, started on first use.
class Contract {
 public:
  // Starts the engine with `extra` in its environment; call before anything else when the
  // operation needs an outside service (a model hub, a text-AI provider).
  void startWith(const QProcessEnvironment& extra) {
    // The engine is created once and the first call decides its environment. A later call with
    // other variables changes nothing: a row that calls `base()` first and `startWith(extra)`
    // second runs without `extra`. Rows with special needs therefore call startWith before they
    // touch the engine.
    if (!engine_) engine_.emplace(withSpeechModel(home_), extra);
  }
  // Starts the engine with no extra variables unless startWith has already run, so rows without
  // special needs can simply use it.
  test::EngineRunner& engine() {
    startWith(QProcessEnvironment());
    return *engine_;
  }
  // Asking for the address is enough to start the engine. Files that the engine must find at
  // start-up have to be written before the first call of `base()`, `engine()`, `send()` or
  // `seed()`.
  QUrl base() { return engine().baseURL(); }
  // Neither this accessor nor `home()` starts the engine, which is why a row can prepare files in
  // the home first.
  URLSessionSidecarHTTPClient& client() { return client_; }
  const test::CoreHome& home() const { return home_; }

  // A signed request of the client's own form, for seeding; its answer, whatever its status.
  HTTPResponse send(const QByteArray& method, const QString& path,
                    const std::optional<nlohmann::json>& body = std::nullopt) {
    // A body makes a JSON request and no body makes a plain one. Passing an empty JSON object is
    // therefore different from passing nothing.
    HTTPRequest request =
        body ? client::makeJSONRequest(base(), method, path, std::chrono::seconds(60), *body)
             : client::makeRequest(base(), method, path, std::chrono::seconds(60));
    return test::runTask(client_.session()->send(std::move(request)));
  }
  // The same, failing the test unless it answers 2xx; the answer's JSON.
  nlohmann::json seed(const QByteArray& method, const QString& path,
                      const std::optional<nlohmann::json>& body = std::nullopt) {
    const HTTPResponse answer = send(method, path, body);
    // An exception and not an assertion: the function must return a value, and without its seed
    // the row has nothing to test. The handler in ClientContract reports the message, which names
    // the route, the status and the engine's answer.
    if (!answer.isSuccess()) {
      throw std::runtime_error("seeding " + method.toStdString() + " " + path.toStdString() +
                               " answered " + std::to_string(answer.statusCode) + ": " +
                               answer.body.toStdString());
    }
    // Some answers have no body. They give a null JSON value, as parsing an empty text would
    // throw.
    return answer.body.isEmpty() ? nlohmann::json()
                                 : nlohmann::json::parse(answer.body.toStdString());
  }

 private:
  // The home is declared above the engine for the same reason as in the fixture: the engine is
  // destroyed first and its files afterwards.
  test::CoreHome home_;
  std::optional<test::EngineRunner> engine_;
  URLSessionSidecarHTTPClient client_;
};

// The router's answer to a path or method it has no route for.
bool isUnservedRoute(const SidecarUserError& error) {
  // The whole sentence is compared with the engine's wording. If the engine's text changes, this
  // one has to change with it, or a missing route would be reported as an ordinary refusal.
  return error.suggestion == QStringLiteral("Check the endpoint path and HTTP method.");
}

// Runs `task` and requires it to fail with the domain error `code`.
template <class T>
void expectRefusal(QCoro::Task<T> task, const QString& code) {
  // The task is taken by value and moved into the runner, so a caller passes the client call
  // itself and its error is caught here. An error of a type other than SidecarUserError passes
  // through to the caller and fails the row.
  try {
    test::runTask(std::move(task));
    ADD_FAILURE() << "expected the refusal " << code.toStdString() << ", the call succeeded";
  } catch (const SidecarUserError& error) {
    // Rethrown unchanged, so that ClientContract reports a missing route as such. Comparing its
    // code with the expected one would hide the real cause behind a plain mismatch.
    if (isUnservedRoute(error)) throw;
    EXPECT_EQ(error.code, code) << error.message.toStdString();
  }
}

// The job polled until it ends (bounded); throws when it never does.
JobResponse untilJobEnds(Contract& contract, JobResponse job) {
  // The job is taken by value and replaced by each answer. One that has already ended is returned
  // without a request. With 50 ms between polls, 30 seconds allow at most 600 of them, fewer in
  // practice because the requests take time too.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (isActive(job.status) && std::chrono::steady_clock::now() < deadline) {
    QThread::msleep(50);
    job = test::runTask(contract.client().getJobStatus(contract.base(), job.id));
  }
  // Reaching this point with an active job means that the time ran out. Throwing here lets callers
  // treat the returned job as ended and saves them a check of their own.
  if (isActive(job.status)) {
    throw std::runtime_error("job " + job.id.toStdString() +
                             " did not end: " + contract.engine().output().toStdString());
  }
  return job;
}
// For callers that hold just an id, usually one read from seeded JSON: the current status is
// fetched first and then followed by the overload above.
JobResponse untilJobEnds(Contract& contract, const QString& jobID) {
  return untilJobEnds(contract,
                      test::runTask(contract.client().getJobStatus(contract.base(), jobID)));
}

// A row is plain data. Its function captures nothing and receives the Contract when it runs, so
// building the table, which happens for the test parameters and again for the completeness check,
// starts no engine.
struct ContractRow {
  // The client's name of the operation; an overload adds its form in parentheses.
  std::string operation;
  // The functions return void, which gtest's ASSERT macros require. A failed ASSERT ends the row
  // at that point, while a failed EXPECT lets it go on.
  std::function<void(Contract&)> call;
};

// A speech request of the stand-in Qwen3-TTS model.
SpeechGenerationRequest speechRequest(const QString& text) {
  // The arguments are positional, and those written as `{}` are left empty. The text is the one
  // thing that varies between rows, so results that differ come from the text or from the engine's
  // settings.
  return SpeechGenerationRequest(QStringLiteral("qwen3-tts"), {}, QStringLiteral("default"), {},
                                 text, {}, {}, 1.0, {}, {}, {}, {}, {}, {}, {}, {}, {}, {});
}

// A speech job run to its end; throws unless it completed with an artifact.
JobResponse completedSpeechJob(Contract& contract,
                               const QString& text = QStringLiteral("Hello from the harbour.")) {
  const JobResponse job = untilJobEnds(contract, test::runTask(contract.client().submitSpeechJob(
                                                     contract.base(), speechRequest(text))));
  // The optionals down to the artifact's id are checked once here, so rows can write
  // `*job.result->artifact->id` without a check of their own.
  if (job.status != JobStatus::completed || !job.result || !job.result->artifact ||
      !job.result->artifact->id) {
    throw std::runtime_error("speech job " + job.id.toStdString() + " ended without audio");
  }
  return job;
}

// Speech history ids, newest first.
QStringList speechHistoryIDs(Contract& contract) {
  // One page of up to 100 entries is read. The rows that use this create one or two speech jobs,
  // so they compare the whole list and notice an entry that is missing, left over or out of order.
  QStringList ids;
  for (const SpeechHistoryEntry& entry :
       test::runTask(
           contract.client().fetchSpeechHistory(contract.base(), 100, std::nullopt, std::nullopt))
           .entries) {
    ids.push_back(entry.id);
  }
  return ids;
}

// SpeechSidecarClient.
std::vector<ContractRow> speechRows() {
  return {
      {"createSpeech",
       [](Contract& c) {
         const SpeechResult result = test::runTask(
             c.client().createSpeech(c.base(), speechRequest(QStringLiteral("Good morning."))));
         EXPECT_TRUE(QFileInfo(result.audioURL.toLocalFile()).isFile());
         EXPECT_EQ(result.modelID, QStringLiteral("qwen3-tts"));
         ASSERT_TRUE(result.speechJobID);
         // The list is compared as a whole: the direct call must have left exactly one history
         // entry, filed under the job id that the result reports.
         EXPECT_EQ(speechHistoryIDs(c), QStringList{*result.speechJobID});
         EXPECT_FALSE(result.speechSegments);

         // A text longer than the segment length is spoken in segments, which the result holds.
         c.seed("POST", QStringLiteral("v1/settings/speech-generation"),
                nlohmann::json{{"auto_segment_max_chunk_characters", 100},
                               {"auto_segment_crossfade_ms", 0},
                               {"auto_segment_normalize_audio", false}});
         // The text is 192 characters long and the limit was just set to 100, so at least two
         // segments are needed. The check asks for two or more and not an exact number, because
         // where the text is cut is up to the engine.
         const SpeechResult segmented = test::runTask(c.client().createSpeech(
             c.base(), speechRequest(QStringLiteral(
                           "The ferry left the harbour at dawn, and the gulls followed it out "
                           "past the lighthouse. By noon the island was a grey line behind us, "
                           "and the sea had turned from green to a deep and quiet blue."))));
         ASSERT_TRUE(segmented.speechSegments);
         EXPECT_GE(segmented.speechSegments->itemsTotal, 2);
         // The segments and the result must name the same job, as the two are otherwise
         // unconnected ways to find the audio again.
         EXPECT_EQ(segmented.speechSegments->jobID, segmented.speechJobID);
       }},
      {"createSpeechStream",
       [](Contract& c) {
         // The callbacks write to these locals by reference. That works because runTask does not
         // return before the stream has ended, so the locals outlive the last callback.
         std::optional<QString> startedJob;
         bool audioArrived = false;
         SpeechStreamCallbacks callbacks;
         callbacks.onJobStarted = [&](std::optional<QString> jobID, std::optional<QString>) {
           startedJob = jobID;
         };
         callbacks.onAudioChunk = [&](QByteArray audio, qint64) {
           // Once true, the flag stays true: an empty chunk after one with audio does not reset
           // it.
           audioArrived = audioArrived || !audio.isEmpty();
         };
         const SpeechResult result = test::runTask(c.client().createSpeechStream(
             c.base(), speechRequest(QStringLiteral("Good evening.")), callbacks));
         EXPECT_TRUE(QFileInfo(result.audioURL.toLocalFile()).isFile());
         EXPECT_TRUE(audioArrived);
         ASSERT_TRUE(startedJob);
         // The id announced at the start of the stream and the id in the final result must match,
         // which ties the callbacks to the saved job.
         EXPECT_EQ(result.speechJobID, startedJob);
       }},
      {"submitSpeechJob",
       [](Contract& c) {
         const JobResponse submitted = test::runTask(
             c.client().submitSpeechJob(c.base(), speechRequest(QStringLiteral("Hello."))));
         EXPECT_TRUE(submitted.id.startsWith(QStringLiteral("job_")));
         const JobResponse ended = untilJobEnds(c, submitted);
         ASSERT_EQ(ended.status, JobStatus::completed);
         ASSERT_TRUE(ended.result);
         EXPECT_EQ(ended.result->kind, QStringLiteral("speech_generation"));
       }},
      {"submitSpeechSegmentJob",
       [](Contract& c) {
         QList<SpeechSegmentDraftItem> items;
         for (const char* id : {"intro", "outro"}) {
           // Each item starts with an id alone and gets its text from it, for example `This is the
           // intro.`, so the two items differ in content as well as in name.
           SpeechSegmentDraftItem item(QString::fromLatin1(id), {}, {}, {}, {}, {}, {}, {});
           item.text = QStringLiteral("This is the %1.").arg(item.id);
           items.push_back(item);
         }
         const SpeechSegmentsRequest request(QStringLiteral("qwen3-tts"), {},
                                             QStringLiteral("default"), {}, items, 0, false, {}, {},
                                             1.0, {}, {}, {}, {}, {}, {}, {}, {}, {}, false, {});
         const JobResponse ended =
             untilJobEnds(c, test::runTask(c.client().submitSpeechSegmentJob(c.base(), request)));
         ASSERT_EQ(ended.status, JobStatus::completed) << c.engine().output().toStdString();
         ASSERT_TRUE(ended.result && ended.result->items);
         EXPECT_EQ(ended.result->itemsTotal, 2);
         ASSERT_EQ(ended.result->items->size(), 2);
         // The second result must be the second item sent, which shows that the job keeps the
         // order of the request.
         EXPECT_EQ(ended.result->items->at(1).id, QStringLiteral("outro"));
         EXPECT_TRUE(ended.result->mergedArtifact);
       }},
  };
}

// The engine's temporary folder (inside the application's caches folder).
const QString kTemporaryLeftover = QStringLiteral(".cache/Ondara/temp/leftover.wav");

// StorageSidecarClient.
std::vector<ContractRow> storageRows() {
  return {
      {"fetchStorageSummary",
       [](Contract& c) {
         const JobResponse job = completedSpeechJob(c);
         const StorageSummaryResponse summary =
             test::runTask(c.client().fetchStorageSummary(c.base()));
         const auto artifacts = std::find_if(
             summary.categories.begin(), summary.categories.end(),
             [](const StorageSummaryCategory& category) { return category.id == "artifacts"; });
         ASSERT_NE(artifacts, summary.categories.end());
         // If the artifact reports no size, the comparison falls back to 1 byte, so the category
         // must in either case hold something. A lower bound is used because the category may
         // contain more than this one file.
         EXPECT_GE(artifacts->bytes, job.result->artifact->size.value_or(1));
         EXPECT_GT(artifacts->bytes, 0);
         EXPECT_TRUE(summary.retentionPolicy);
       }},
      {"fetchDiskKeepRules",
       [](Contract& c) {
         // The policy is written through the raw route and read through the client, so the row
         // tests the reading operation alone. The updating operation has its own row.
         c.seed("POST", QStringLiteral("v1/storage/retention-policy"),
                nlohmann::json{{"audit_retention_days", 7}, {"history_retention_days", 30}});
         // The expected pair is in the order audit days, history days. The extra parentheses keep
         // the comma inside the braces from being read as a separator between the macro's
         // arguments.
         EXPECT_EQ(test::runTask(c.client().fetchDiskKeepRules(c.base())),
                   (DiskKeepRulesResponse{7, 30}));
       }},
      {"fetchSpeechDefaults",
       [](Contract& c) {
         // The three values go through the raw route and come back in the same order: the segment
         // length of 150, the crossfade of 80 ms, and no normalising.
         c.seed("POST", QStringLiteral("v1/settings/speech-generation"),
                nlohmann::json{{"auto_segment_max_chunk_characters", 150},
                               {"auto_segment_crossfade_ms", 80},
                               {"auto_segment_normalize_audio", false}});
         EXPECT_EQ(test::runTask(c.client().fetchSpeechDefaults(c.base())),
                   (SpeechDefaultsResponse{150, 80, false}));
       }},
      {"updateSpeechDefaults",
       [](Contract& c) {
         const SpeechDefaultsResponse expected{150, 80, false};
         EXPECT_EQ(test::runTask(c.client().updateSpeechDefaults(
                       c.base(), SpeechDefaultsUpdateRequest{150, 80, false})),
                   expected);
         // The update's answer could be a mere echo of the request. Reading the settings again in
         // a second call shows that the engine stored them.
         EXPECT_EQ(test::runTask(c.client().fetchSpeechDefaults(c.base())), expected);
       }},
      {"updateStorageHistoryRules",
       [](Contract& c) {
         EXPECT_TRUE(test::runTask(c.client().updateStorageHistoryRules(
                                       c.base(), StorageHistoryRulesUpdateRequest{true}))
                         .includeExternalRequests);
         // The rule is read back through the storage summary, a different route from the one that
         // changed it.
         const StorageSummaryResponse summary =
             test::runTask(c.client().fetchStorageSummary(c.base()));
         ASSERT_TRUE(summary.historyRules);
         EXPECT_TRUE(summary.historyRules->includeExternalRequests);
       }},
      {"updateDiskKeepRules",
       [](Contract& c) {
         const DiskKeepRulesResponse expected{7, 30};
         EXPECT_EQ(test::runTask(
                       c.client().updateDiskKeepRules(c.base(), DiskKeepRulesUpdateRequest{7, 30})),
                   expected);
         // As with the speech defaults, the second read separates a stored policy from an echoed
         // one.
         EXPECT_EQ(test::runTask(c.client().fetchDiskKeepRules(c.base())), expected);
       }},
      {"clearLocalGeneratedData",
       [](Contract& c) {
         const JobResponse job = completedSpeechJob(c);
         // The check covers each place where a generated result can be seen: the job count in the
         // answer, the audio file on disk and the speech history. The model cache must be reported
         // as kept.
         const LocalDataClearResponse cleared =
             test::runTask(c.client().clearLocalGeneratedData(c.base()));
         EXPECT_GE(cleared.deletedJobs, 1);
         EXPECT_TRUE(cleared.keptModelCache);
         EXPECT_FALSE(QFileInfo::exists(*job.result->artifact->path));
         EXPECT_TRUE(speechHistoryIDs(c).isEmpty());
       }},
      {"clearTemporaryStorage",
       [](Contract& c) {
         c.base();  // the leftover is placed after the engine's start-up clean-up
         c.home().write(kTemporaryLeftover, QByteArray(512, 'x'));
         // A lower bound, because the engine may have temporary files of its own in the folder.
         // The next line checks the planted file by name.
         EXPECT_GE(test::runTask(c.client().clearTemporaryStorage(c.base())).deletedFiles, 1);
         EXPECT_FALSE(QFileInfo::exists(c.home().file(kTemporaryLeftover)));
       }},
      {"clearUnreferencedArtifacts",
       [](Contract& c) {
         c.base();  // the orphan is placed after the engine's start-up clean-up
         // The file is in the artifacts folder but no record refers to it, which makes it an
         // orphan. Its size of 1234 bytes comes back in the answer, so the row checks the byte
         // count as well as the count of files.
         c.home().write(QStringLiteral("artifacts/orphan.bin"), QByteArray(1234, 'x'));
         EXPECT_EQ(test::runTask(c.client().clearUnreferencedArtifacts(c.base())),
                   (StorageUnreferencedArtifactsClearResponse{1, 1234}));
         EXPECT_FALSE(QFileInfo::exists(c.home().file(QStringLiteral("artifacts/orphan.bin"))));
       }},
      {"purgeAuditLogs",
       [](Contract& c) {
         completedSpeechJob(c);
         EXPECT_EQ(test::runTask(c.client().purgeAuditLogs(c.base(), 1)),
                   (AuditPurgeResponse{1, 0}));
         // Today's requests are kept.
         EXPECT_FALSE(test::runTask(c.client().fetchRequestAudits(
                                        c.base(), 5, std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt, false, std::nullopt, false))
                          .entries.isEmpty());
       }},
      {"purgeHistory",
       [](Contract& c) {
         // The job has just ended and the purge keeps 30 days, so its entry must survive: no
         // deletion is reported and the history still holds that one id.
         const JobResponse job = completedSpeechJob(c);
         const HistoryPurgeResponse purged = test::runTask(c.client().purgeHistory(c.base(), 30));
         EXPECT_EQ(purged.retentionDays, 30);
         EXPECT_EQ(purged.deletedSpeechGenerations, 0);
         EXPECT_EQ(speechHistoryIDs(c), QStringList{job.id});
       }},
      {"purgeStaleJobRecords",
       [](Contract& c) {
         // The completed speech job is here to be spared. The purge should remove the ended
         // download, and the history check at the end shows that it left the speech result alone.
         const JobResponse speech = completedSpeechJob(c);
         // A model download that has ended (here cancelled) is stale at once.
         const std::string downloadID = c.seed("POST", QStringLiteral("v1/jobs/models/download"),
                                               nlohmann::json{{"model", "kokoro"}})
                                            .at("id")
                                            .get<std::string>();
         // The answer to the cancel is followed until the job has ended, so the purge does not
         // meet a download that is still active.
         const JobResponse download = untilJobEnds(
             c, test::runTask(c.client().cancelJob(c.base(), QString::fromStdString(downloadID))));
         const StaleJobsPurgeResponse purged =
             test::runTask(c.client().purgeStaleJobRecords(c.base()));
         // One download and no failed job are expected, and the job can then no longer be looked
         // up. The count and the lookup together show that the record is gone and not merely
         // counted.
         EXPECT_EQ(purged.deletedModelDownloadJobs, 1);
         EXPECT_EQ(purged.deletedFailedJobs, 0);
         expectRefusal(c.client().getJobStatus(c.base(), download.id),
                       QStringLiteral("job_not_found"));
         EXPECT_EQ(speechHistoryIDs(c), QStringList{speech.id});
       }},
  };
}

// Recognition of the stand-in Qwen3-ASR model, installed where the engine looks for its models;
// call before the engine starts. `delayMilliseconds` slows each recognition.
Contract& withRecogniser(Contract& contract, int delayMilliseconds = 0) {
  // The layout is the one used for the speech model: the text in `refs/main` and the snapshot
  // folder must carry the same name.
  const QString repo = QStringLiteral(
      ".ondara/models/hf-cache/models--mlx-community--Qwen3-ASR-0.6B-8bit");
  contract.home().write(repo + QStringLiteral("/refs/main"), "stand-in");
  const nlohmann::json config = {{"stand_in", true},
                                 {"family", "qwen3_asr"},
                                 {"weights", "model.safetensors"},
                                 {"generate_delay_ms", delayMilliseconds}};
  contract.home().write(repo + QStringLiteral("/snapshots/stand-in/config.json"),
                        QByteArray::fromStdString(config.dump()));
  // An empty safetensors file: its header's length in eight bytes, then the header.
  const QByteArray header = R"({"__metadata__":{}})";
  // A safetensors file begins with the length of its header as eight bytes, lowest byte first. The
  // header is 19 characters long, so the bytes are 19 and seven zeros, and the file is 27 bytes in
  // total. Setting the first byte alone is enough for a header shorter than 256 bytes.
  QByteArray weights(8, '\0');
  weights[0] = static_cast<char>(header.size());
  contract.home().write(repo + QStringLiteral("/snapshots/stand-in/model.safetensors"),
                        weights + header);
  // Returned for chaining: `completedTranscriptionJob(withRecogniser(c))` installs the model
  // first, and the engine starts inside the outer call.
  return contract;
}

// A transcription of a short spoken English WAV written in the test's home.
TranscriptionRequest spokenTranscription(Contract& contract,
                                         const QString& format = QStringLiteral("json")) {
  const QString wav = contract.home().file(QStringLiteral("media/spoken.wav"));
  // The WAV is written once for each home and reused, so a row can call this a second time, to get
  // the media URL or another format, and refer to the same file.
  if (!QFileInfo::exists(wav)) {
    QDir().mkpath(QFileInfo(wav).path());
    test::writeSpokenWav(wav, QStringLiteral("Hello world. Open the door and turn on the light."));
  }
  return TranscriptionRequest(QUrl::fromLocalFile(wav), QStringLiteral("qwen3-asr"), {},
                              QStringLiteral("en"), QStringLiteral("segment"), true, false, format);
}

// A transcription job run to its end; throws unless it completed.
JobResponse completedTranscriptionJob(Contract& contract) {
  // The recogniser has to be installed already, because `base()` starts the engine if nothing has
  // done so before.
  const JobResponse job =
      untilJobEnds(contract, test::runTask(contract.client().submitTranscriptionJob(
                                 contract.base(), spokenTranscription(contract))));
  if (job.status != JobStatus::completed) {
    throw std::runtime_error("transcription job " + job.id.toStdString() + " did not complete");
  }
  return job;
}

// A draft with one edited row.
TranscriptEditDraftPayload editedDraft() {
  // The draft is built from constants, so two calls give equal payloads. The fetching row relies
  // on this when it compares the stored draft with a new one. The key of the edited row and the id
  // in the list of edited segments are both 1 and belong together.
  TranscriptEditDraftPayload payload;
  payload.timelineDrafts[1] = {QStringLiteral("Hello there"), false};
  payload.manuallyEditedSegmentIDs = {1};
  return payload;
}

// The draft of `jobID` saved over the API; its revision.
qint64 seedDraft(Contract& contract, const QString& jobID) {
  // An expected revision of 0 stands for a draft that does not exist yet, as the saving row also
  // uses it for its first save. This helper therefore suits a job that has no draft.
  return contract
      .seed(
          "PUT", QStringLiteral("v1/transcription-drafts/") + jobID,
          nlohmann::json{
              {"expected_revision", 0}, {"schema_version", 1}, {"payload", editedDraft().toJson()}})
      .at("revision")
      .get<qint64>();
}

// TranscriptionSidecarClient.
std::vector<ContractRow> transcriptionRows() {
  return {
      {"transcribeAudio",
       [](Contract& c) {
         // This has to come before the first use of `c.base()`, which starts the engine. The
         // transcription rows all begin by installing the recogniser, directly or inside the call
         // that makes the job.
         withRecogniser(c);
         const TranscriptResult transcript =
             test::runTask(c.client().transcribeAudio(c.base(), spokenTranscription(c)));
         EXPECT_FALSE(transcript.text.isEmpty());
         ASSERT_FALSE(transcript.segments.isEmpty());
         EXPECT_GT(transcript.durationSeconds, 0);
         EXPECT_EQ(transcript.modelID, QStringLiteral("qwen3-asr"));
         // The second call writes no new file and gives the same URL as the first, so the
         // comparison checks that the result kept its source.
         EXPECT_EQ(transcript.sourceMediaURL, spokenTranscription(c).mediaURL);
       }},
      {"exportTranscript",
       [](Contract& c) {
         withRecogniser(c);
         const TranscriptExport exported = test::runTask(
             c.client().exportTranscript(c.base(), spokenTranscription(c, QStringLiteral("srt"))));
         // The extension follows the requested format. The two checks after it look into the data:
         // SubRip text begins with cue number 1 and puts an arrow between the start and end times.
         EXPECT_EQ(exported.fileExtension, QStringLiteral("srt"));
         // Subtitles, not the JSON transcript.
         EXPECT_TRUE(exported.data.startsWith("1\n")) << exported.data.toStdString();
         EXPECT_TRUE(exported.data.contains(" --> "));
         EXPECT_TRUE(exported.requestID);
       }},
      {"submitTranscriptionJob",
       [](Contract& c) {
         withRecogniser(c);
         const JobResponse submitted =
             test::runTask(c.client().submitTranscriptionJob(c.base(), spokenTranscription(c)));
         EXPECT_TRUE(submitted.requestID);
         const JobResponse ended = untilJobEnds(c, submitted);
         ASSERT_EQ(ended.status, JobStatus::completed) << c.engine().output().toStdString();
         // The result and its text are both optional, so they are asserted before the text is
         // dereferenced.
         ASSERT_TRUE(ended.result && ended.result->text);
         EXPECT_FALSE(ended.result->text->isEmpty());
         EXPECT_EQ(ended.result->model, QStringLiteral("qwen3-asr"));
       }},
      {"fetchTranscriptionEditDraft",
       [](Contract& c) {
         const QString jobID = completedTranscriptionJob(withRecogniser(c)).id;
         // No draft yet is an absent draft, not a failure.
         EXPECT_FALSE(test::runTask(c.client().fetchTranscriptionEditDraft(c.base(), {jobID})));
         // The revision from the raw save is compared with the fetched draft's, so the row notices
         // a draft that decodes but belongs to another revision.
         const qint64 revision = seedDraft(c, jobID);
         const auto draft =
             test::runTask(c.client().fetchTranscriptionEditDraft(c.base(), {jobID}));
         ASSERT_TRUE(draft);
         EXPECT_EQ(draft->transcriptionJobID, jobID);
         EXPECT_EQ(draft->revision, revision);
         EXPECT_EQ(draft->payload, editedDraft());
       }},
      {"saveTranscriptionEditDraft",
       [](Contract& c) {
         const QString jobID = completedTranscriptionJob(withRecogniser(c)).id;
         const TranscriptionDraftSaveResponse first = test::runTask(
             c.client().saveTranscriptionEditDraft(c.base(), {jobID, 0, editedDraft()}));
         EXPECT_EQ(first.transcriptionJobID, jobID);
         // Each save names the revision it builds on. The first goes from 0 to a revision r1, the
         // second passes r1 and gets a higher one, and the third passes r1 again, which is now out
         // of date and must give `revision_conflict`.
         const TranscriptionDraftSaveResponse second = test::runTask(
             c.client().saveTranscriptionEditDraft(c.base(), {jobID, first.revision, {}}));
         EXPECT_GT(second.revision, first.revision);
         // A save against a revision that is no longer current is refused.
         expectRefusal(c.client().saveTranscriptionEditDraft(c.base(), {jobID, first.revision, {}}),
                       QStringLiteral("revision_conflict"));
       }},
      {"deleteTranscriptionEditDraft",
       [](Contract& c) {
         const QString jobID = completedTranscriptionJob(withRecogniser(c)).id;
         seedDraft(c, jobID);
         const TranscriptionDraftDeleteResponse deleted =
             test::runTask(c.client().deleteTranscriptionEditDraft(c.base(), {jobID}));
         EXPECT_TRUE(deleted.deleted);
         EXPECT_EQ(deleted.transcriptionJobID, jobID);
         // After the deletion, the fetch must report an absent draft, the same answer as for a job
         // that never had one, and not an error.
         EXPECT_FALSE(test::runTask(c.client().fetchTranscriptionEditDraft(c.base(), {jobID})));
       }},
  };
}

// A segmented result whose merged audio is a tone in the application's temporary folder.
SpeechSegmentResult localSegments(const QString& jobID) {
  // The merged file is named after the job id, so results for different ids do not overwrite each
  // other. The caller receives a result whose audio exists on disk, although no engine job has
  // produced it.
  const std::optional<QString> temp = client::temporaryAudioFolder();
  if (!temp) throw std::runtime_error("no temporary audio folder");
  const QString merged = QDir(*temp).filePath(jobID + QStringLiteral("-merged.wav"));
  test::writeToneWav(merged, 0.5);
  return test::segmentsWithMergedFile(jobID, QStringLiteral("art_") + jobID, merged);
}

// Stand-in snapshots of every catalogue model (voice conversion among them) where the engine
// looks for its models; call before the engine starts.
Contract& withStandIns(Contract& contract) {
  // The provisioning call takes no home, so the contract is passed in and returned merely for
  // chaining. Its gtest result becomes an exception because this function has to return a value
  // and cannot use ASSERT.
  const ::testing::AssertionResult made = test::provisionStandIns();
  if (!made) throw std::runtime_error(made.message());
  return contract;
}

// A cloned voice of a six-second tone in the user's music folder; its id.
QString clonedVoice(Contract& contract) {
  const QString sample = contract.home().file(QStringLiteral("Music/sample.wav"));
  // The folder is created first because the home starts without it, and then the tone is written
  // at the path that the request names as its reference audio.
  QDir().mkpath(QFileInfo(sample).path());
  test::writeToneWav(sample, 6.0);
  VoiceCloneSaveRequest request;
  request.displayName = QStringLiteral("Harbour Tone");
  request.referenceText = QStringLiteral("The words of the sample.");
  request.referenceAudioPath = sample;
  request.summary = QStringLiteral("A tone.");
  request.originModelID = QStringLiteral("qwen3-tts");
  request.originKind = QStringLiteral("voice_clone");
  request.languages = {QStringLiteral("en")};
  return test::runTask(contract.client().saveVoiceClone(contract.base(), request)).id();
}

// The spoken WAV said again in a cloned voice by the stand-in speech model, run to its end;
// throws unless it completed.
JobResponse completedVoiceSwapJob(Contract& contract) {
  // This job needs the whole set of models: the recogniser reads the words of the source, and the
  // speech model says them in the cloned voice. Callers therefore install the models with
  // withStandIns before calling this.
  const QUrl source = spokenTranscription(contract).mediaURL;
  const QString voice = clonedVoice(contract);
  const JobResponse job = untilJobEnds(
      contract,
      test::runTask(contract.client().submitVoiceSwapJob(
          contract.base(), source, QStringLiteral("spoken.wav"), QStringLiteral("qwen3-tts"),
          std::nullopt, std::nullopt, std::nullopt, voice, voice, QStringLiteral("qwen3-asr"),
          QStringLiteral("en"), QStringLiteral("en"), 1.0)));
  // The message includes the job's own error if it has one, so a conversion that fails inside the
  // engine can be understood from the test output.
  if (job.status != JobStatus::completed) {
    throw std::runtime_error("voice conversion job " + job.id.toStdString() + " ended " +
                             enumText(job.status).toStdString() + ": " +
                             (job.error ? job.error->message.toStdString() : std::string()));
  }
  return job;
}

// The request-audit calls with no filter.
RequestAuditPage unfilteredAudits(Contract& c, qint64 limit) {
  return test::runTask(c.client().fetchRequestAudits(c.base(), limit, std::nullopt, std::nullopt,
                                                     std::nullopt, std::nullopt, false,
                                                     std::nullopt, false));
}

// SidecarHTTPChecking: jobs, history, request audit and artifacts.
std::vector<ContractRow> recordRows() {
  return {
      {"fetchSpeechHistory(cursor)",
       [](Contract& c) {
         const QString older = completedSpeechJob(c, QStringLiteral("First.")).id;
         const QString newer = completedSpeechJob(c, QStringLiteral("Second.")).id;
         // With a limit of 1 and two finished jobs, the newest comes first and the cursor leads to
         // the other. The second call allows five entries but must return one and report no more,
         // which shows that the cursor neither repeats nor skips an entry.
         const SpeechHistoryPage first =
             test::runTask(c.client().fetchSpeechHistory(c.base(), 1, std::nullopt, std::nullopt));
         ASSERT_EQ(first.entries.size(), 1);
         EXPECT_EQ(first.entries.front().id, newer);
         EXPECT_EQ(first.entries.front().inputText, QStringLiteral("Second."));
         ASSERT_TRUE(first.hasMore && first.nextCursor);
         const SpeechHistoryPage rest = test::runTask(
             c.client().fetchSpeechHistory(c.base(), 5, first.nextCursor, std::nullopt));
         ASSERT_EQ(rest.entries.size(), 1);
         EXPECT_EQ(rest.entries.front().id, older);
         EXPECT_FALSE(rest.hasMore);
       }},
      {"fetchSpeechHistory(offset)",
       [](Contract& c) {
         const QString older = completedSpeechJob(c, QStringLiteral("First.")).id;
         completedSpeechJob(c, QStringLiteral("Second."));
         // The integer in the third place selects the overload that works by offset, where a
         // cursor or `std::nullopt` selects the other. Skipping one of two entries leaves the
         // older one, while `total` stays 2 because it counts the whole history and not the page.
         const SpeechHistoryPage page =
             test::runTask(c.client().fetchSpeechHistory(c.base(), 1, 1, std::nullopt));
         ASSERT_EQ(page.entries.size(), 1);
         EXPECT_EQ(page.entries.front().id, older);
         EXPECT_EQ(page.total, 2);
         EXPECT_EQ(page.offset, 1);
       }},
      {"persistSpeechSegmentsHistory",
       [](Contract& c) {
         // The result was made on the client's side, so the engine knows nothing of the job.
         // Saving it must create a history entry under the given job id, with its two segments and
         // a merged file that exists.
         const auto entry = test::runTask(
             c.client().persistSpeechSegmentsHistory(c.base(), localSegments("job_local")));
         ASSERT_TRUE(entry);
         EXPECT_EQ(entry->id, QStringLiteral("job_local"));
         ASSERT_TRUE(entry->speechSegments);
         EXPECT_EQ(entry->speechSegments->items.size(), 2);
         EXPECT_TRUE(QFileInfo(entry->artifact.path.value_or(QString())).isFile());
         EXPECT_EQ(speechHistoryIDs(c), QStringList{QStringLiteral("job_local")});
       }},
      {"fetchTranscriptionHistory",
       [](Contract& c) {
         const JobResponse job = completedTranscriptionJob(withRecogniser(c));
         const TranscriptionHistoryPage page =
             test::runTask(c.client().fetchTranscriptionHistory(c.base(), 20, 0));
         ASSERT_EQ(page.entries.size(), 1);
         EXPECT_EQ(page.entries.front().id, job.id);
         // The history is compared with the text of the finished job and not with a fixed
         // sentence, so the row does not depend on what the test recogniser writes.
         EXPECT_EQ(page.entries.front().text, job.result->text);
         EXPECT_EQ(page.total, 1);
       }},
      {"fetchVoiceSwapHistory",
       [](Contract& c) {
         const QString jobID = completedVoiceSwapJob(withStandIns(c)).id;
         const QList<VoiceSwapHistoryEntry> entries =
             test::runTask(c.client().fetchVoiceSwapHistory(c.base()));
         // Exactly one entry is expected. Its name must be the display name sent with the job, and
         // its audio URL must lead to a real file.
         ASSERT_EQ(entries.size(), 1);
         EXPECT_EQ(entries.front().id, jobID);
         EXPECT_EQ(entries.front().sourceDisplayName, QStringLiteral("spoken.wav"));
         EXPECT_TRUE(QFileInfo(entries.front().result.audioURL.toLocalFile()).isFile());
       }},
      {"fetchRequestAudits",
       [](Contract& c) {
         const JobResponse job = completedSpeechJob(c);
         const RequestAuditPage page = unfilteredAudits(c, 100);
         // The submission is found by its path, so the check holds whatever else the log contains
         // and in whatever place it stands.
         const auto submitted =
             std::find_if(page.entries.begin(), page.entries.end(), [](const auto& entry) {
               return entry.path == QStringLiteral("/v1/jobs/audio/speech");
             });
         ASSERT_NE(submitted, page.entries.end());
         EXPECT_EQ(submitted->statusCode, 202);
         EXPECT_EQ(submitted->caller, QStringLiteral("Ondara App"));
       }},
      {"fetchRequestAuditCallers",
       [](Contract& c) {
         completedSpeechJob(c);
         EXPECT_EQ(
             test::runTask(c.client().fetchRequestAuditCallers(c.base(), std::nullopt, false)),
             QList<QString>{QStringLiteral("Ondara App")});
       }},
      {"fetchRequestAuditSummary",
       [](Contract& c) {
         completedSpeechJob(c);
         const qint64 listed = unfilteredAudits(c, 100).entries.size();
         const RequestAuditSummary summary = test::runTask(c.client().fetchRequestAuditSummary(
             c.base(), std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, false));
         // The summary may exceed the page, because the page is limited to 100 entries and was
         // read first. The caller count stays at 1, as the row sends its requests through a single
         // client.
         EXPECT_GE(summary.requestCount, listed);
         EXPECT_EQ(summary.failureCount, 0);
         EXPECT_EQ(summary.callerCount, 1);
       }},
      {"fetchArtifact",
       [](Contract& c) {
         const JobResponse job = completedSpeechJob(c);
         const QString artifactID = *job.result->artifact->id;
         const PersistedArtifactDetail detail =
             test::runTask(c.client().fetchArtifact(c.base(), artifactID));
         EXPECT_EQ(detail.id, artifactID);
         EXPECT_TRUE(detail.exists);
         // The artifact must point back to the job that made it, the link by which a file can be
         // traced to its origin.
         EXPECT_EQ(detail.originatingJobID, job.id);
       }},
      {"deleteArtifact",
       [](Contract& c) {
         // The artifact is copied by value, because the job it belongs to is a temporary that is
         // gone at the end of this statement. The copy's path is still needed after the deletion.
         const TranscriptArtifactResponse artifact = *completedSpeechJob(c).result->artifact;
         const QString artifactID = *artifact.id;
         test::runTask(c.client().deleteArtifact(c.base(), artifactID));
         // The deletion is checked twice: the file must be gone from disk, and the engine must
         // answer `artifact_not_found` for the id.
         EXPECT_FALSE(QFileInfo::exists(artifact.path.value_or(QString())));
         expectRefusal(c.client().fetchArtifact(c.base(), artifactID),
                       QStringLiteral("artifact_not_found"));
       }},
      {"deleteHistoryEntry",
       [](Contract& c) {
         const QString kept = completedSpeechJob(c, QStringLiteral("Kept.")).id;
         completedSpeechJob(c, QStringLiteral("Gone."));
         // The newest entry, deleted under its own section name as the history screen does.
         const SpeechHistoryEntry gone =
             test::runTask(c.client().fetchSpeechHistory(c.base(), 1, std::nullopt, std::nullopt))
                 .entries.at(0);
         EXPECT_EQ(gone.historyTaskName, QStringLiteral("speech_generation"));
         // The section name and the id both come from the fetched entry, so the row also shows
         // that the name the engine reports is one that its deleting route accepts. The older
         // entry must remain.
         test::runTask(c.client().deleteHistoryEntry(c.base(), gone.historyTaskName, gone.id));
         EXPECT_EQ(speechHistoryIDs(c), QStringList{kept});
       }},
      {"clearHistory",
       [](Contract& c) {
         completedSpeechJob(c, QStringLiteral("First."));
         completedSpeechJob(c, QStringLiteral("Second."));
         test::runTask(c.client().clearHistory(c.base(), QStringLiteral("speech_generation")));
         EXPECT_TRUE(speechHistoryIDs(c).isEmpty());
       }},
      {"cancelJob",
       [](Contract& c) {
         // A slow recogniser keeps the job running while it is cancelled.
         withRecogniser(c, 5000);
         const JobResponse submitted =
             test::runTask(c.client().submitTranscriptionJob(c.base(), spokenTranscription(c)));
         // The answer to the cancel must already carry the canceled status. The last line polls
         // just if that answer is still active, and otherwise confirms the status that was
         // returned.
         const JobResponse canceled = test::runTask(c.client().cancelJob(c.base(), submitted.id));
         EXPECT_EQ(canceled.id, submitted.id);
         EXPECT_EQ(canceled.status, JobStatus::canceled);
         EXPECT_TRUE(canceled.requestID);
         EXPECT_EQ(untilJobEnds(c, canceled).status, JobStatus::canceled);
       }},
      {"getJobStatus",
       [](Contract& c) {
         const JobResponse submitted = test::runTask(
             c.client().submitSpeechJob(c.base(), speechRequest(QStringLiteral("Hello."))));
         const JobResponse status = test::runTask(c.client().getJobStatus(c.base(), submitted.id));
         EXPECT_EQ(status.id, submitted.id);
         EXPECT_EQ(status.task, submitted.task);
         // The status read above may be active or already completed, depending on timing, so that
         // read is compared by id and task alone. The final status and progress are checked after
         // the job has ended.
         const JobResponse ended = untilJobEnds(c, status);
         EXPECT_EQ(ended.status, JobStatus::completed);
         EXPECT_EQ(ended.progress, 100.0);
         expectRefusal(c.client().getJobStatus(c.base(), QStringLiteral("job_unknown")),
                       QStringLiteral("job_not_found"));
       }},
  };
}

// The repository of the Kokoro model, which the Contract's engine does not hold.
constexpr const char* kKokoroRepo = "mlx-community/Kokoro-82M-bf16";

// The engine's model hub (mirror and official) at `endpoint`.
QProcessEnvironment hubEnvironment(const QString& endpoint) {
  // Sets the two endpoints together, so a test hub replaces both places the engine would otherwise
  // ask. Timeouts are left to the caller, because some rows want a download to hang and others
  // want it to finish.
  QProcessEnvironment extra;
  extra.insert(QStringLiteral("HF_ENDPOINT"), endpoint);
  extra.insert(QStringLiteral("ONDARA_HF_OFFICIAL_ENDPOINT"), endpoint);
  return extra;
}

// Runtime installs allowed, from the stand-in packages beside the engine into the test's home.
QProcessEnvironment runtimeEnvironment(const Contract& c) {
  // The install folder is inside the test's home, so an install leaves nothing in the user's own
  // runtime folder. The reserved runtimes have to be enabled explicitly for the install routes to
  // be usable.
  QProcessEnvironment extra;
  extra.insert(QStringLiteral("ONDARA_ENABLE_RESERVED_RUNTIMES"), QStringLiteral("1"));
  extra.insert(QStringLiteral("ONDARA_RUNTIME_DIR"), c.home().file(QStringLiteral("runtime")));
  return extra;
}

// Starts the engine against a hub that takes the connection and never answers, waiting long
// enough that the download stays under way for the row, and starts the Kokoro download.
JobResponse startHeldDownload(Contract& c, const test::SilentServer& hub) {
  // The order matters: the environment must be complete and the engine started with it before the
  // download is submitted through `base()`. The timeout of 600 seconds is far longer than a row
  // takes. The hub belongs to the caller, who has to keep it alive while the download is held.
  QProcessEnvironment extra = hubEnvironment(hub.baseURL().toString());
  extra.insert(QStringLiteral("HF_HUB_ETAG_TIMEOUT"), QStringLiteral("600"));
  c.startWith(extra);
  return test::runTask(
      c.client().submitModelDownloadJob(c.base(), QStringLiteral("kokoro"), std::nullopt));
}

// The engine's text AI is the fake provider.
void startTextai(Contract& c, const test::FakeChatProvider& provider) {
  // The settings are written before the engine starts, so it finds the provider at start-up. The
  // provider is passed by reference and must outlive the calls that reach it.
  test::writeTextaiSettings(c.home(), provider);
  c.startWith(QProcessEnvironment());
}

// A 48 kHz tone, 2.5 s of digital silence, and the tone again; its media source.
MediaEditSourceBody toneGapTone(const Contract& c) {
  const QString wav = c.home().file(QStringLiteral("tone-gap-tone.wav"));
  const int rate = 48000;
  // The length is 4 × 48000 + 24000 = 216000 frames, or 4.5 seconds. The tone covers frames 0 to
  // 47999 and again from 168000 on, so the silence lies between 1.0 and 3.5 seconds. The expected
  // start in the silence row depends on these limits.
  test::writeWav(wav, 4 * rate + rate / 2, rate, 1, [rate](qint64 frame, int) {
    const bool tone = frame < rate || frame >= rate * 7 / 2;
    // A peak of 0.4 is about 8 dB below full scale and so far above the threshold of -42 that the
    // analysis rows pass, while the gap is exact zero. The analysis has no borderline samples to
    // decide on.
    return tone ? static_cast<float>(0.4 * std::sin(frame * 2 * M_PI * 220 / rate)) : 0.0f;
  });
  return {std::nullopt, wav, std::nullopt};
}

template <class Option>
QList<QString> optionIDs(const QList<Option>& options) {
  // Reduces a list of options to its ids in their original order. The comparisons built on it
  // check the order as well as the content.
  QList<QString> ids;
  for (const Option& option : options) ids.append(option.id);
  return ids;
}

// SidecarHTTPChecking: health, models, downloads, runtime installs, capabilities, text AI and
// text and audio analysis.
std::vector<ContractRow> serviceRows() {
  return {
      {"checkHealth",
       [](Contract& c) {
         const HealthSnapshot health = test::runTask(c.client().checkHealth(c.base()));
         EXPECT_FALSE(health.version.isEmpty());
         EXPECT_TRUE(health.requestID);
       }},
      {"probeOndara",
       [](Contract& c) {
         const ExistingSidecarProbe probe = test::runTask(c.client().probeOndara(c.base()));
         ASSERT_EQ(probe.kind(), ExistingSidecarProbe::Kind::ondara);
         // The version is fetched a second time through the health call, so the probe is compared
         // with the engine and not with a fixed number.
         EXPECT_EQ(probe.health()->version,
                   test::runTask(c.client().checkHealth(c.base())).version);
       }},
      {"fetchModels",
       [](Contract& c) {
         const QList<TTSModelOption> models = test::runTask(c.client().fetchModels(c.base()));
         const auto qwen = std::find_if(models.begin(), models.end(), [](const auto& option) {
           return option.id == QStringLiteral("qwen3-tts");
         });
         ASSERT_NE(qwen, models.end());
         EXPECT_EQ(qwen->status, ModelStatus::available);
       }},
      {"fetchTranscriptionModels",
       [](Contract& c) {
         const QList<TranscriptionModelOption> models =
             test::runTask(c.client().fetchTranscriptionModels(c.base()));
         // Looks for one known id, because the list may hold other models. The aligner row below
         // compares the complete list instead.
         EXPECT_TRUE(optionIDs(models).contains(QStringLiteral("whisper")));
       }},
      {"fetchAlignerModels",
       [](Contract& c) {
         const QList<AlignerModelOption> aligners =
             test::runTask(c.client().fetchAlignerModels(c.base()));
         EXPECT_EQ(optionIDs(aligners), QList<QString>{QStringLiteral("qwen3-forced-aligner")});
       }},
      {"fetchModelCatalog",
       [](Contract& c) {
         const ModelCatalog catalog = test::runTask(c.client().fetchModelCatalog(c.base()));
         // One answer, three mappings: the same lists as the single reads.
         EXPECT_EQ(optionIDs(catalog.speechModels),
                   optionIDs(test::runTask(c.client().fetchModels(c.base()))));
         EXPECT_EQ(optionIDs(catalog.transcriptionModels),
                   optionIDs(test::runTask(c.client().fetchTranscriptionModels(c.base()))));
         EXPECT_EQ(optionIDs(catalog.alignerModels),
                   optionIDs(test::runTask(c.client().fetchAlignerModels(c.base()))));
         EXPECT_TRUE(optionIDs(catalog.speechModels).contains(QStringLiteral("qwen3-tts")));
       }},
      {"fetchAllModelDescriptors",
       [](Contract& c) {
         const QList<ModelResponse> all =
             test::runTask(c.client().fetchAllModelDescriptors(c.base()));
         const nlohmann::json listed = c.seed("GET", QStringLiteral("v1/models"));
         // The raw answer is the measure: the client must return as many descriptors as the engine
         // lists and start with the same one.
         ASSERT_EQ(all.size(), static_cast<qsizetype>(listed["data"].size()));
         EXPECT_EQ(all.front().id.toStdString(), listed["data"][0]["id"].get<std::string>());
       }},
      {"submitModelDownloadJob",
       [](Contract& c) {
         // The hub lives for the whole row. It accepts the connection and stays silent, which is
         // what makes the `processing` status below a stable answer and not a matter of timing.
         const test::SilentServer hub;
         const JobResponse job = startHeldDownload(c, hub);
         EXPECT_TRUE(job.id.startsWith(QStringLiteral("job_")));
         EXPECT_EQ(job.task, QStringLiteral("models.download"));
         EXPECT_EQ(job.status, JobStatus::processing);
         ASSERT_TRUE(job.download);
         EXPECT_EQ(job.download->modelRef, QLatin1String(kKokoroRepo));
       }},
      {"pauseModelDownloadJob",
       [](Contract& c) {
         const test::SilentServer hub;
         const JobResponse job = startHeldDownload(c, hub);
         const ModelDownloadResponse paused =
             test::runTask(c.client().pauseModelDownloadJob(c.base(), job.id));
         EXPECT_EQ(paused.jobID, job.id);
         EXPECT_EQ(paused.status, JobStatus::paused);
       }},
      {"resumeModelDownloadJob",
       [](Contract& c) {
         const test::SilentServer hub;
         const JobResponse job = startHeldDownload(c, hub);
         // The download is paused through the raw route, so the client's resume is the one
         // operation of this row under test. It must lead back to `processing` for the same job
         // and the same repository.
         c.seed("POST", QStringLiteral("v1/jobs/models/download/%1/pause").arg(job.id));
         const ModelDownloadResponse resumed =
             test::runTask(c.client().resumeModelDownloadJob(c.base(), job.id));
         EXPECT_EQ(resumed.jobID, job.id);
         EXPECT_EQ(resumed.status, JobStatus::processing);
         EXPECT_EQ(resumed.modelRef, QLatin1String(kKokoroRepo));
       }},
      {"cancelModelDownloadJob",
       [](Contract& c) {
         const test::SilentServer hub;
         const JobResponse job = startHeldDownload(c, hub);
         const ModelDownloadResponse canceled =
             test::runTask(c.client().cancelModelDownloadJob(c.base(), job.id));
         EXPECT_EQ(canceled.jobID, job.id);
         EXPECT_EQ(canceled.status, JobStatus::canceled);
         // The status is read again through the general job route, so the cancel is seen in the
         // job record and not just in the download route's own answer.
         EXPECT_EQ(test::runTask(c.client().getJobStatus(c.base(), job.id)).status,
                   JobStatus::canceled);
       }},
      {"clearModelDownloadCache",
       [](Contract& c) {
         // This is the repository written by withSpeechModel before the engine started, so there
         // is a real cache to clear. The name is given as `org/name`, not in the folder's form.
         const QString ref = QStringLiteral("mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit");
         const ModelDownloadCacheClearResponse cleared =
             test::runTask(c.client().clearModelDownloadCache(c.base(), ref));
         EXPECT_EQ(cleared.modelRef, ref);
         EXPECT_TRUE(cleared.removed);
         // The weights alone are 4096 bytes, and the other files of the snapshot must push the
         // total above that. A missing count is read as 0 and fails.
         EXPECT_GT(cleared.removedBytes.value_or(0), 4096);
         ASSERT_TRUE(cleared.localPath);
         EXPECT_FALSE(QFileInfo::exists(*cleared.localPath));
       }},
      {"clearCompletedModelDownloads",
       [](Contract& c) {
         test::FakeModelHub hub;
         // The hub offers a single small file for the repository, so the download can finish at
         // once and leave a completed job for the clearing call to find.
         hub.serve(kKokoroRepo, {{"config.json", R"({"model_type": "kokoro"})"}});
         c.startWith(hubEnvironment(hub.endpoint()));
         const nlohmann::json job =
             c.seed("POST", QStringLiteral("v1/jobs/models/download"), {{{"model", "kokoro"}}});
         const JobResponse done =
             untilJobEnds(c, QString::fromStdString(job["id"].get<std::string>()));
         // The job must have completed before the clearing call, since the call concerns finished
         // downloads. The engine's output explains a download that failed.
         ASSERT_EQ(done.status, JobStatus::completed) << c.engine().output().toStdString();
         const ModelDownloadCompletedClearResponse cleared =
             test::runTask(c.client().clearCompletedModelDownloads(c.base()));
         EXPECT_EQ(cleared.clearedCount, 1);
         EXPECT_EQ(cleared.modelRefs, QList<QString>{QLatin1String(kKokoroRepo)});
       }},
      {"submitRuntimeInstallJob",
       [](Contract& c) {
         // The environment has to be set before the first `c.base()`. If the engine were started
         // without it, this call would have no effect and the install would run against the
         // default settings.
         c.startWith(runtimeEnvironment(c));
         const JobResponse job = test::runTask(
             c.client().submitRuntimeInstallJob(c.base(), QStringLiteral("tts-voxcpm")));
         EXPECT_TRUE(job.id.startsWith(QStringLiteral("job_")));
         EXPECT_TRUE(isActive(job.status));
         EXPECT_EQ(untilJobEnds(c, job.id).status, JobStatus::completed);
       }},
      {"fetchRuntimeInstallJobs",
       [](Contract& c) {
         c.startWith(runtimeEnvironment(c));
         // A new engine has no installs, and the empty answer is checked first. The single job
         // found afterwards is therefore the one seeded in between.
         EXPECT_TRUE(test::runTask(c.client().fetchRuntimeInstallJobs(c.base())).isEmpty());
         const nlohmann::json job = c.seed("POST", QStringLiteral("v1/jobs/runtime/install"),
                                           {{{"capability_id", "tts-voxcpm"}}});
         const QList<JobResponse> jobs =
             test::runTask(c.client().fetchRuntimeInstallJobs(c.base()));
         ASSERT_EQ(jobs.size(), 1);
         EXPECT_EQ(jobs[0].id.toStdString(), job["id"].get<std::string>());
       }},
      {"fetchCapabilities",
       [](Contract& c) {
         const AgentCapabilitiesSnapshot manifest =
             test::runTask(c.client().fetchCapabilities(c.base()));
         EXPECT_EQ(manifest.service, QStringLiteral("Ondara"));
         EXPECT_TRUE(manifest.ttsEndpoint);
         EXPECT_FALSE(manifest.capabilities.isEmpty());
       }},
      {"fetchAgentManifestJSON",
       [](Contract& c) {
         // The manifest is requested twice, once without a view and once with `slim`. Both must be
         // JSON objects that name the same service.
         for (const std::optional<QString>& view :
              {std::optional<QString>(), std::optional(QStringLiteral("slim"))}) {
           const QString text = test::runTask(c.client().fetchAgentManifestJSON(c.base(), view));
           // The client returns this manifest as text, so the row parses it. Invalid text gives a
           // discarded value instead of an exception, and the assertion prints its first 200
           // characters.
           const auto manifest = nlohmann::json::parse(text.toStdString(), nullptr, false);
           ASSERT_TRUE(manifest.is_object()) << text.left(200).toStdString();
           EXPECT_EQ(manifest.value("service", ""), "Ondara");
         }
       }},
      {"fetchTextaiPrefs",
       [](Contract& c) {
         const test::FakeChatProvider provider;
         startTextai(c, provider);
         const TextAIPrefsResponse prefs =
             test::runTask(c.client().fetchTextaiPrefs(c.base(), false));
         EXPECT_EQ(prefs.externalProvider, QStringLiteral("openai_compatible"));
         // The key must come back masked: its last characters are still there, while the part
         // containing `secret` must be absent from the answer.
         EXPECT_TRUE(prefs.apiKey.endsWith(QStringLiteral("9876")));
         EXPECT_FALSE(prefs.apiKey.contains(QStringLiteral("secret")));
       }},
      {"saveTextaiPrefs",
       [](Contract& c) {
         // A local selection stores no key, so no keyring is needed.
         const QString variant = QStringLiteral("mlx-community/Qwen3.5-2B-MLX-4bit");
         const TextAIPrefsResponse saved = test::runTask(c.client().saveTextaiPrefs(
             c.base(), QString(), QStringLiteral("https://api.openai.com/v1"),
             QStringLiteral("gpt-5.5"), QStringLiteral("local"), QStringLiteral("openai"), variant,
             false, std::nullopt));
         EXPECT_TRUE(saved.isLocal());
         EXPECT_EQ(saved.onboardTextAIVariant, variant);
         // Reading the settings again shows that the local selection was stored and not just
         // repeated in the answer to the save.
         EXPECT_TRUE(test::runTask(c.client().fetchTextaiPrefs(c.base(), false)).isLocal());
       }},
      {"testLLMConnection",
       [](Contract& c) {
         const test::FakeChatProvider provider;
         startTextai(c, provider);
         const LLMTestResponse result =
             test::runTask(c.client().testLLMConnection(c.base(), QStringLiteral("en")));
         EXPECT_TRUE(result.success) << result.error.value_or(QString()).toStdString();
         // The preview is a fixed reply of the fake provider, so the match shows that the engine
         // really asked the provider configured for this row.
         EXPECT_EQ(result.responsePreview, QStringLiteral("connection OK."));
       }},
      {"analyzeSpeechScript",
       [](Contract& c) {
         const test::FakeChatProvider provider;
         startTextai(c, provider);
         const SpeechScriptAnalysisResponse analysis = test::runTask(c.client().analyzeSpeechScript(
             c.base(), QStringLiteral("Alice: Hi"), QStringLiteral("en")));
         ASSERT_EQ(analysis.speakers.size(), 1);
         ASSERT_EQ(analysis.blocks.size(), 1);
         // The speaker id in the block must refer to an entry of the speaker list. A one-line
         // script gives one of each, which makes the link easy to check.
         EXPECT_EQ(analysis.blocks[0].speakerID, analysis.speakers[0].id);
       }},
      {"analyzeTranscriptEdits",
       [](Contract& c) {
         const test::FakeChatProvider provider;
         startTextai(c, provider);
         const TranscriptResult transcript = test::fillerTranscript();
         const TranscriptEditSuggestionResponse edits =
             test::runTask(c.client().analyzeTranscriptEdits(c.base(), transcript));
         ASSERT_EQ(edits.suggestions.size(), 1);
         // The suggestion must point at the segment it was made for as well as name the word,
         // since an edit is applied by segment id.
         EXPECT_EQ(edits.suggestions[0].segmentIDs, QList<qint64>{1});
         EXPECT_EQ(edits.suggestions[0].text, QStringLiteral("um"));
       }},
      {"analyzeTranscriptSilence",
       [](Contract& c) {
         const TranscriptEditSuggestionResponse silence =
             test::runTask(c.client().analyzeTranscriptSilence(
                 c.base(), {toneGapTone(c), std::nullopt, -42.0, 2000, 200, 20}));
         ASSERT_EQ(silence.suggestions.size(), 1);
         EXPECT_EQ(silence.suggestions[0].kind, QStringLiteral("silence"));
         // The tone stops at 1.0 seconds and the suggested cut is expected at 1.2, which is 0.2
         // seconds inside the silence. The tolerance of 0.05 leaves room for the size of the
         // analysis steps.
         EXPECT_NEAR(silence.suggestions[0].start, 1.2, 0.05);
       }},
      {"analyzeTranscriptSpeechActivity",
       [](Contract& c) {
         const AudioSpeechActivityAnalysisResponse activity =
             test::runTask(c.client().analyzeTranscriptSpeechActivity(
                 c.base(), {toneGapTone(c), std::nullopt, -42.0, 30, 120, 150, 200}));
         // The rate must be the 48000 of the written file, so the analysis describes the source
         // and not a resampled copy.
         EXPECT_EQ(activity.signals.sampleRate, 48000);
         EXPECT_FALSE(activity.regions.isEmpty());
       }},
      {"suggestVoiceName",
       [](Contract& c) {
         const test::FakeChatProvider provider;
         startTextai(c, provider);
         VoiceNameSuggestionRequest request;
         request.instructions = QStringLiteral("warm and low");
         request.excludedNames = {QStringLiteral("ember")};
         const VoiceNameSuggestionResponse names =
             test::runTask(c.client().suggestVoiceName(c.base(), request));
         // The excluded name is left out of the provider's four.
         EXPECT_EQ(names.names, (QList<QString>{QStringLiteral("Aurora"), QStringLiteral("Iris"),
                                                QStringLiteral("Lark")}));
       }},
  };
}

// A stand-in snapshot of `repo` with `config`, where the engine of `home` looks for its models;
// `files` are further files of the snapshot, each with a few bytes.
void writeStandInVoiceModel(const test::CoreHome& home, const QString& repo,
                            const nlohmann::json& config, const QStringList& files = {}) {
  // Turns a repository name into the cache's folder name: `mlx-community/Kokoro-82M-bf16` becomes
  // `models--mlx-community--Kokoro-82M-bf16`. Callers can thus use the form in which the API names
  // a repository.
  QString folder = repo;
  folder.replace(QLatin1Char('/'), QStringLiteral("--"));
  const QString root = QStringLiteral(".ondara/models/hf-cache/models--") + folder;
  home.write(root + QStringLiteral("/refs/main"), "fixture0001");
  const QString snapshot = root + QStringLiteral("/snapshots/fixture0001/");
  home.write(snapshot + QStringLiteral("config.json"), QByteArray::fromStdString(config.dump()));
  home.write(snapshot + QStringLiteral("model.safetensors"), QByteArray(4096, '\x01'));
  // The further files hold a few bytes and no real voice data, so they are of use to the test
  // runtime and not to a real model. Their paths may include folders, such as `voices/`.
  for (const QString& file : files) home.write(snapshot + file, "voice");
}

// The engine with the voice design model beside the speech model.
void startWithDesignModel(Contract& c, QProcessEnvironment extra = QProcessEnvironment()) {
  // The model is written first and the engine started afterwards. A row has to call this before it
  // uses the engine, because a later call would neither restart it nor apply `extra`.
  writeStandInVoiceModel(c.home(),
                         QStringLiteral("mlx-community/Qwen3-TTS-12Hz-1.7B-VoiceDesign-4bit"),
                         {{"family", "qwen3_tts"}, {"sample_rate", 24000}});
  c.startWith(extra);
}

// The environment that turns the factory voice studio on, its staging store and manifest inside
// the test's home.
QProcessEnvironment factoryStudio(const Contract& c) {
  // Returns the variables without starting anything, so they can be passed to startWith or
  // startWithDesignModel. The manifest path must stay the same as the one that the
  // publishStockVoicePlanner row writes to and removes.
  QProcessEnvironment extra;
  extra.insert(QStringLiteral("ONDARA_DEV_TOOLS"), QStringLiteral("1"));
  extra.insert(QStringLiteral("ONDARA_FACTORY_VOICE_STAGING_DIR"), c.home().file("staging"));
  extra.insert(QStringLiteral("ONDARA_FACTORY_VOICE_MANIFEST"),
               c.home().file("factory/manifest.json"));
  return extra;
}

// The factory studio with a stand-in Kokoro model and its one voice, for the preset samples.
void startStudioWithKokoro(Contract& c) {
  // The one voice file, `af_heart`, is the voice that the fetchPresetVoices row looks for by its
  // runtime id.
  writeStandInVoiceModel(
      c.home(), QStringLiteral("mlx-community/Kokoro-82M-bf16"),
      {{"family", "kokoro"}, {"sample_rate", 24000}, {"repo_id", "mlx-community/Kokoro-82M-bf16"}},
      {QStringLiteral("voices/af_heart.safetensors")});
  c.startWith(factoryStudio(c));
}

// A tone of `seconds` in the test's home.
QUrl writeHomeTone(const Contract& c, const QString& name, double seconds) {
  // The returned URL names a local file in the test's home. Calling this twice with one name
  // writes the same path again, so rows that need two recordings use two names.
  const QString path = c.home().file(name);
  test::writeToneWav(path, seconds);
  return QUrl::fromLocalFile(path);
}

// The "id" of a seeded record.
QString seedID(const nlohmann::json& record) {
  // A record without an id makes `at` throw, which fails the row with a message instead of passing
  // an empty id on to the next request.
  return QString::fromStdString(record.at("id").get<std::string>());
}

// A cloned voice named `name` over the API; its id.
QString seedClonedVoice(Contract& c, const QString& name) {
  // The reference tone is named after the voice, so voices with different names have separate
  // recordings. The voice is created through the raw route, which leaves the client's saving
  // operation to its own row.
  const QString reference = writeHomeTone(c, name + QStringLiteral(".wav"), 6.0).toLocalFile();
  return seedID(c.seed("POST", QStringLiteral("voices/clones"),
                       nlohmann::json{{"display_name", name.toStdString()},
                                      {"reference_text", "The harbour was quiet."},
                                      {"reference_audio_path", reference.toStdString()},
                                      {"summary", "A steady voice."},
                                      {"languages", {"English"}}}));
}

// The save request of a designed voice named `name`.
VoiceDesignSaveRequest harbourDesign(const QString& name) {
  // Used both for the client's save and, turned into JSON, for seeding through the raw route, so
  // the two paths send the same content.
  VoiceDesignSaveRequest request;
  request.displayName = name;
  request.sampleText = QStringLiteral("The lighthouse keeper climbed the stairs every evening.");
  request.designText = QStringLiteral("A calm, low voice with a slow pace.");
  request.summary = QStringLiteral("Calm and low.");
  request.originModelID = QStringLiteral("qwen3-tts-voice-design");
  request.languages = {QStringLiteral("English")};
  request.temperature = 0.9;
  request.topP = 1.0;
  request.repetitionPenalty = 1.05;
  return request;
}

// A designed voice over the API (the design model must be installed); its id.
QString seedDesignedVoice(Contract& c, const QString& name) {
  return seedID(c.seed("POST", QStringLiteral("voices/designs"), harbourDesign(name).toJson()));
}

// The route of staging record `id`, with `action` ("/generate", "/approve"...) appended.
QString stagingPath(const QString& id, const char* action = "") {
  // For an id `abc`, the action `/approve` gives `dev/factory-voices/staging/abc/approve`, and no
  // action gives the record's own route. The slash is part of the action.
  return QStringLiteral("dev/factory-voices/staging/") + id + QString::fromLatin1(action);
}

// A draft staging record over the API (the studio must be on); its id.
QString seedStagingRecord(Contract& c, const QString& name) {
  // The language is sent as the code `en`, and the engine stores its name: the row that lists the
  // staging records expects `English`.
  return seedID(c.seed("POST", QStringLiteral("dev/factory-voices/staging"),
                       nlohmann::json{{"display_name", name.toStdString()},
                                      {"language", "en"},
                                      {"reference_text", "Good morning and welcome."},
                                      {"design_prompt", "A bright voice with an easy pace."},
                                      {"summary", "Bright."}}));
}

// A staging record whose reference audio the design model has made; its id.
QString seedGeneratedStagingRecord(Contract& c, const QString& name) {
  // A record has to be generated before it can be approved, so the rows about approval and
  // publication start from here. The design model must be installed, which startWithDesignModel
  // takes care of.
  const QString id = seedStagingRecord(c, name);
  c.seed("POST", stagingPath(id, "/generate"));
  return id;
}

// A media edit source naming a local file by its path.
MediaEditSourceBody localMediaSource(const QUrl& file) {
  MediaEditSourceBody source;
  source.path = file.toLocalFile();
  return source;
}

// SidecarHTTPChecking: voices, factory voices, voice conversion and media edits.
std::vector<ContractRow> voiceRows() {
  return {
      {"fetchVoices",
       [](Contract& c) {
         const QString id = seedClonedVoice(c, QStringLiteral("Harbour Clone"));
         const QList<VoiceAsset> voices = test::runTask(c.client().fetchVoices(c.base()));
         const auto found = std::find_if(voices.begin(), voices.end(),
                                         [&](const VoiceAsset& voice) { return voice.id() == id; });
         // The assertion protects the two lines below, which read through the iterator.
         ASSERT_NE(found, voices.end());
         EXPECT_EQ(found->sourceType(), VoiceSourceType::cloned);
         EXPECT_EQ(found->displayName(), QStringLiteral("Harbour Clone"));
       }},
      {"previewVoiceAsset",
       [](Contract& c) {
         // The design model and the saved voice are both needed first: the voice is seeded through
         // the API, and its id is what the preview is asked for.
         startWithDesignModel(c);
         const QString id = seedDesignedVoice(c, QStringLiteral("Harbour Keeper"));
         const SpeechResult preview = test::runTask(c.client().previewVoiceAsset(c.base(), id));
         EXPECT_TRUE(QFileInfo(preview.audioURL.toLocalFile()).isFile());
         EXPECT_TRUE(preview.artifact.id);
         // The preview reports the voice by its display name, although it was requested by id.
         EXPECT_EQ(preview.voiceID, QStringLiteral("Harbour Keeper"));
       }},
      {"previewVoiceDesign",
       [](Contract& c) {
         startWithDesignModel(c);
         VoiceDesignPreviewRequest request;
         request.sampleText = QStringLiteral("The ships came home across the darkening water.");
         request.designText = QStringLiteral("A bright, quick voice.");
         request.originModelID = QStringLiteral("qwen3-tts-voice-design");
         request.temperature = 0.9;
         request.topP = 1.0;
         request.repetitionPenalty = 1.05;
         const SpeechResult preview =
             test::runTask(c.client().previewVoiceDesign(c.base(), request));
         EXPECT_TRUE(QFileInfo(preview.audioURL.toLocalFile()).isFile());
         EXPECT_EQ(preview.modelID, QStringLiteral("qwen3-tts-voice-design"));
         // A preview of a design that was not saved has no voice of its own, so the engine reports
         // the fixed id `designed-preview`.
         EXPECT_EQ(preview.voiceID, QStringLiteral("designed-preview"));
       }},
      {"saveVoiceDesign",
       [](Contract& c) {
         startWithDesignModel(c);
         const VoiceAsset saved = test::runTask(
             c.client().saveVoiceDesign(c.base(), harbourDesign(QStringLiteral("Harbour Keeper"))));
         // The prefix of the id tells where a voice comes from: `designed:` here and `cloned:` in
         // the next row. It must agree with the source type that the client decodes.
         EXPECT_TRUE(saved.id().startsWith(QStringLiteral("designed:")))
             << saved.id().toStdString();
         EXPECT_EQ(saved.sourceType(), VoiceSourceType::designed);
         EXPECT_EQ(saved.displayName(), QStringLiteral("Harbour Keeper"));
       }},
      {"saveVoiceClone",
       [](Contract& c) {
         VoiceCloneSaveRequest request;
         request.displayName = QStringLiteral("Harbour Clone");
         request.referenceText = QStringLiteral("The harbour was quiet.");
         request.referenceAudioPath =
             writeHomeTone(c, QStringLiteral("reference.wav"), 6.0).toLocalFile();
         request.summary = QStringLiteral("A steady voice.");
         request.originModelID = QStringLiteral("qwen3-tts");
         request.originKind = QStringLiteral("upload");
         request.languages = {QStringLiteral("English")};
         const VoiceAsset saved = test::runTask(c.client().saveVoiceClone(c.base(), request));
         EXPECT_TRUE(saved.id().startsWith(QStringLiteral("cloned:"))) << saved.id().toStdString();
         EXPECT_EQ(saved.sourceType(), VoiceSourceType::cloned);
         EXPECT_EQ(saved.referenceText(), request.referenceText);
       }},
      {"updateVoice",
       [](Contract& c) {
         const QString id = seedClonedVoice(c, QStringLiteral("Harbour Clone"));
         // The display name is the one field set in the request. The id must stay as it was, as
         // other records refer to a voice by it.
         VoiceAssetUpdateRequest request;
         request.displayName = QStringLiteral("Quay Clone");
         const VoiceAsset updated = test::runTask(c.client().updateVoice(c.base(), id, request));
         EXPECT_EQ(updated.id(), id);
         EXPECT_EQ(updated.displayName(), QStringLiteral("Quay Clone"));
       }},
      {"deleteVoice",
       [](Contract& c) {
         const QString id = seedClonedVoice(c, QStringLiteral("Harbour Clone"));
         test::runTask(c.client().deleteVoice(c.base(), id));
         for (const auto& voice : c.seed("GET", QStringLiteral("voices"))["data"]) {
           EXPECT_NE(voice["id"], id.toStdString());
         }
         // Deleting the same voice a second time must be refused with `voice_not_found`, so a
         // repeated deletion is reported and not silently accepted.
         expectRefusal(c.client().deleteVoice(c.base(), id), QStringLiteral("voice_not_found"));
       }},
      {"fetchFactoryVoiceStaging",
       [](Contract& c) {
         c.startWith(factoryStudio(c));
         const QString id = seedStagingRecord(c, QStringLiteral("Amelia News"));
         const QList<FactoryVoiceStagingRecord> records =
             test::runTask(c.client().fetchFactoryVoiceStaging(c.base()));
         ASSERT_EQ(records.size(), 1);
         EXPECT_EQ(records[0].id, id);
         EXPECT_EQ(records[0].language, QStringLiteral("English"));
       }},
      {"createFactoryVoicePlan",
       [](Contract& c) {
         const test::FakeChatProvider chat;
         // startTextai is not used here, because it would start the engine without the studio's
         // variables. The provider's settings are written by hand, and the engine is then started
         // once with the studio turned on.
         test::writeTextaiSettings(c.home(), chat);
         c.startWith(factoryStudio(c));
         const auto [records, source] = test::runTask(
             c.client().createFactoryVoicePlan(c.base(), {QStringLiteral("en")}, 1, std::nullopt));
         ASSERT_EQ(records.size(), 1);
         EXPECT_EQ(records[0].displayName, QStringLiteral("Amelia News"));
         EXPECT_EQ(records[0].status, QStringLiteral("draft"));
         // The source `llm` shows that the plan came from the text AI, here the fake provider,
         // which also supplied the name checked above.
         EXPECT_EQ(source, QStringLiteral("llm"));
       }},
      {"createFactoryVoiceStagingRecord",
       [](Contract& c) {
         c.startWith(factoryStudio(c));
         FactoryVoiceCreateRequest request;
         request.displayName = QStringLiteral("Calm Guide");
         request.language = QStringLiteral("de");
         request.referenceText = QStringLiteral("Hallo.");
         request.designPrompt = QStringLiteral("A calm voice.");
         request.summary = QStringLiteral("Calm.");
         request.styleTags = {QStringLiteral("calm")};
         const FactoryVoiceStagingRecord record =
             test::runTask(c.client().createFactoryVoiceStagingRecord(c.base(), request));
         EXPECT_EQ(record.status, QStringLiteral("draft"));
         // The request sent the code `de` and the record holds the language's name, the same
         // conversion as in the listing row.
         EXPECT_EQ(record.language, QStringLiteral("German"));
         EXPECT_EQ(seedID(c.seed("GET", QStringLiteral("dev/factory-voices/staging"))["data"][0]),
                   record.id);
       }},
      {"updateFactoryVoiceStagingRecord",
       [](Contract& c) {
         c.startWith(factoryStudio(c));
         const QString id = seedStagingRecord(c, QStringLiteral("Amelia News"));
         FactoryVoiceUpdateRequest request;
         request.summary = QStringLiteral("Brighter.");
         const FactoryVoiceStagingRecord record =
             test::runTask(c.client().updateFactoryVoiceStagingRecord(c.base(), id, request));
         EXPECT_EQ(record.id, id);
         EXPECT_EQ(record.summary, QStringLiteral("Brighter."));
       }},
      {"generateStockVoiceEncoding",
       [](Contract& c) {
         // The model and the studio's variables go into a single start. Two separate starts would
         // not work, as the second would be ignored.
         startWithDesignModel(c, factoryStudio(c));
         const QString id = seedStagingRecord(c, QStringLiteral("Amelia News"));
         const FactoryVoiceStagingRecord record =
             test::runTask(c.client().generateStockVoiceEncoding(c.base(), id));
         EXPECT_EQ(record.id, id);
         // Generating moves the record from `draft` to `ready` and gives it a reference recording,
         // which must exist as a file.
         EXPECT_EQ(record.status, QStringLiteral("ready"));
         ASSERT_TRUE(record.referenceAudioPath);
         EXPECT_TRUE(QFileInfo(*record.referenceAudioPath).isFile());
       }},
      {"approveFactoryVoice",
       [](Contract& c) {
         startWithDesignModel(c, factoryStudio(c));
         const QString id = seedGeneratedStagingRecord(c, QStringLiteral("Amelia News"));
         const FactoryVoiceStagingRecord record =
             test::runTask(c.client().approveFactoryVoice(c.base(), id));
         EXPECT_EQ(record.id, id);
         EXPECT_EQ(record.status, QStringLiteral("published"));
         // The published id is built from the record's factory id, so the two fields are compared
         // with each other. A missing factory id would leave the bare prefix and would not be an
         // acceptable published voice.
         EXPECT_EQ(record.publishedVoiceID,
                   QStringLiteral("factory:") + record.factoryVoiceID.value_or(""));
       }},
      {"rejectFactoryVoice",
       [](Contract& c) {
         c.startWith(factoryStudio(c));
         const QString id = seedStagingRecord(c, QStringLiteral("Amelia News"));
         const FactoryVoiceStagingRecord record =
             test::runTask(c.client().rejectFactoryVoice(c.base(), id));
         EXPECT_EQ(record.id, id);
         EXPECT_EQ(record.status, QStringLiteral("rejected"));
       }},
      {"deleteFactoryVoiceStagingRecord",
       [](Contract& c) {
         c.startWith(factoryStudio(c));
         const QString id = seedStagingRecord(c, QStringLiteral("Amelia News"));
         // The call returns the record it removed, which is why its id can still be compared. The
         // list is then read through the raw route and must be empty.
         const FactoryVoiceStagingRecord record =
             test::runTask(c.client().deleteFactoryVoiceStagingRecord(c.base(), id));
         EXPECT_EQ(record.id, id);
         EXPECT_TRUE(c.seed("GET", QStringLiteral("dev/factory-voices/staging"))["data"].empty());
       }},
      {"fetchPresetVoices",
       [](Contract& c) {
         startStudioWithKokoro(c);
         const QList<PresetVoiceInfo> presets =
             test::runTask(c.client().fetchPresetVoices(c.base()));
         const auto heart =
             std::find_if(presets.begin(), presets.end(), [](const PresetVoiceInfo& preset) {
               return preset.runtimeVoiceID == QStringLiteral("af_heart");
             });
         ASSERT_NE(heart, presets.end());
         // No sample has been generated in this new home, so the preset must be listed without
         // one. The rows below generate samples.
         EXPECT_FALSE(heart->hasSampleAudio);
       }},
      {"generatePresetVoiceSamples",
       [](Contract& c) {
         startStudioWithKokoro(c);
         const PresetSampleGenerationResult result =
             test::runTask(c.client().generatePresetVoiceSamples(c.base()));
         ASSERT_FALSE(result.generated.isEmpty());
         ASSERT_TRUE(result.generated[0].path);
         EXPECT_TRUE(QFileInfo(*result.generated[0].path).isFile());
       }},
      {"generatePresetSampleText",
       [](Contract& c) {
         startStudioWithKokoro(c);
         // The first preset in the engine's own list is used, so the row does not rely on a
         // particular id.
         const QString id =
             seedID(c.seed("GET", QStringLiteral("dev/factory-voices/preset-voices"))["data"][0]);
         // Without a text AI the engine gives the language's own sample sentence.
         const PresetSampleTextResult text = test::runTask(c.client().generatePresetSampleText(
             c.base(), id, QStringLiteral("Heart"), QStringLiteral("English"),
             QStringLiteral("Female"), QStringLiteral("kokoro"), QString()));
         EXPECT_FALSE(text.sampleText.isEmpty());
         EXPECT_FALSE(text.sampleTextZh.isEmpty());
         // The text is read again from the preset list, so the row also shows that the engine
         // stored what it returned.
         const nlohmann::json stored =
             c.seed("GET", QStringLiteral("dev/factory-voices/preset-voices"))["data"][0];
         EXPECT_EQ(stored["sample_text"], text.sampleText.toStdString());
       }},
      {"generatePresetSampleTextsBatch",
       [](Contract& c) {
         startStudioWithKokoro(c);
         // The first preset is given a text in advance, so the batch has exactly one to skip and
         // the remaining ones to fill. The list must hold at least two presets for the last check
         // to pass.
         const std::string first =
             c.seed("GET", QStringLiteral("dev/factory-voices/preset-voices"))["data"][0]["id"];
         c.seed("POST", QStringLiteral("dev/factory-voices/preset-voices/generate-text"),
                nlohmann::json{{"voice_id", first},
                               {"display_name", "Heart"},
                               {"language", "English"},
                               {"gender", "Female"},
                               {"model_id", "kokoro"}});
         const PresetTextBatchResult result =
             test::runTask(c.client().generatePresetSampleTextsBatch(c.base()));
         ASSERT_EQ(result.skipped.size(), 1);
         // The skipped entry must be the preset seeded above and must give the reason, so the
         // batch has left the existing text alone for the right cause.
         EXPECT_EQ(result.skipped[0].id, QString::fromStdString(first));
         EXPECT_EQ(result.skipped[0].reason, QStringLiteral("text already exists"));
         EXPECT_FALSE(result.generated.isEmpty());
       }},
      {"generatePresetVoiceAudioSingle",
       [](Contract& c) {
         startStudioWithKokoro(c);
         // The text is created first because this operation speaks a preset's stored sample text.
         // The same preset is used for both steps.
         const nlohmann::json preset =
             c.seed("GET", QStringLiteral("dev/factory-voices/preset-voices"))["data"][0];
         c.seed("POST", QStringLiteral("dev/factory-voices/preset-voices/generate-text"),
                nlohmann::json{{"voice_id", preset["id"]},
                               {"display_name", "Heart"},
                               {"language", "English"},
                               {"gender", "Female"},
                               {"model_id", "kokoro"}});
         const PresetSampleEntry entry =
             test::runTask(c.client().generatePresetVoiceAudioSingle(c.base(), seedID(preset)));
         EXPECT_EQ(entry.id, seedID(preset));
         ASSERT_TRUE(entry.path);
         EXPECT_TRUE(QFileInfo(*entry.path).isFile());
       }},
      {"publishStockVoicePlanner",
       [](Contract& c) {
         startWithDesignModel(c, factoryStudio(c));
         const QString id = seedGeneratedStagingRecord(c, QStringLiteral("Amelia News"));
         // An unreadable manifest refuses the approval's own publication: the record stays
         // approved until the manifest is readable again.
         c.home().write(QStringLiteral("factory/manifest.json"), "{\"voices\": [oops");
         // `send` is used and not `seed`, because the refusal with status 400 is the wanted result
         // and `seed` would throw on it.
         ASSERT_EQ(c.send("POST", stagingPath(id, "/approve")).statusCode, 400);
         // Removing the broken file clears the way: the next publication can write a new manifest.
         // The one record waiting in the approved state must then come back as published.
         QFile::remove(c.home().file("factory/manifest.json"));
         const StockVoiceReleaseResult result =
             test::runTask(c.client().publishStockVoicePlanner(c.base()));
         ASSERT_EQ(result.published.size(), 1);
         EXPECT_EQ(result.published[0].id, id);
         EXPECT_EQ(result.published[0].status, QStringLiteral("published"));
       }},
      {"submitVoiceSwapJob",
       [](Contract& c) {
         const QString voice = seedClonedVoice(c, QStringLiteral("Harbour Clone"));
         const QUrl source = writeHomeTone(c, QStringLiteral("source.wav"), 3.0);
         // This row checks the answer to the submission and does not follow the job to its end.
         // The voice conversion history row runs a complete conversion.
         const JobResponse job = test::runTask(c.client().submitVoiceSwapJob(
             c.base(), source, QStringLiteral("source.wav"), QStringLiteral("qwen3-tts"),
             std::nullopt, QStringLiteral("chatterbox-vc"), std::nullopt, QStringLiteral("default"),
             voice, QStringLiteral("qwen3-asr"), std::nullopt, std::nullopt, 1.0));
         EXPECT_TRUE(job.id.startsWith(QStringLiteral("job_")));
         EXPECT_EQ(job.task, QStringLiteral("audio.voice_swap"));
         EXPECT_TRUE(job.requestID);
       }},
      {"submitMediaApplyEditsJob",
       [](Contract& c) {
         MediaApplyEditsBody request;
         request.sourceMedia =
             localMediaSource(writeHomeTone(c, QStringLiteral("speech.wav"), 3.0));
         // One cut from 0.5 to 1.0 seconds within a three-second recording, so the edit lies
         // inside the source and the job can complete.
         MediaEditOperationBody cut;
         cut.kind = QStringLiteral("remove");
         cut.source = QStringLiteral("transcript_edit");
         cut.start = 0.5;
         cut.end = 1.0;
         request.operations = {cut};
         const JobResponse job =
             test::runTask(c.client().submitMediaApplyEditsJob(c.base(), request));
         EXPECT_TRUE(job.id.startsWith(QStringLiteral("job_")));
         EXPECT_EQ(job.task, QStringLiteral("media.apply_edits"));
         EXPECT_EQ(untilJobEnds(c, job.id).status, JobStatus::completed)
             << c.engine().output().toStdString();
       }},
      {"submitMediaRepairSynthesisJob",
       [](Contract& c) {
         MediaRepairSynthesisBody request;
         request.sourceMedia =
             localMediaSource(writeHomeTone(c, QStringLiteral("speech.wav"), 3.0));
         // The window from 0.5 to 1.5 seconds lies inside the three-second source. The target text
         // is what is to be spoken in that window, by the test speech model and its default voice.
         request.windowStart = 0.5;
         request.windowEnd = 1.5;
         request.targetText = QStringLiteral("Turn it on.");
         request.model = QStringLiteral("qwen3-tts");
         request.voice = QStringLiteral("default");
         const JobResponse job =
             test::runTask(c.client().submitMediaRepairSynthesisJob(c.base(), request));
         EXPECT_TRUE(job.id.startsWith(QStringLiteral("job_")));
         EXPECT_EQ(job.task, QStringLiteral("media.repair_synthesis"));
         EXPECT_EQ(untilJobEnds(c, job.id).status, JobStatus::completed)
             << c.engine().output().toStdString();
       }},
  };
}

// The name of the audiobook operation's row; the prefix keeps it apart from the main client's
// operations of the same name.
std::string audiobookRowName(const AudiobookOperation& operation) {
  // The rows and the completeness test both take their names from here, so they agree by
  // construction. Without the prefix, an operation of the same name in both clients would look
  // like two rows for one operation.
  return "audiobook." + std::string(operation.name);
}

// The router's answer to a path or method it has no route for, as the audiobook client reports it.
bool isUnservedRoute(const BookAPIError& error) {
  // A 405 is the router's answer to a known path with the wrong method. A 404 can also mean a
  // missing book or chapter, so it counts as an unserved route just when the message is the
  // router's plain `Not Found`.
  return error.status == 405 ||
         (error.status == 404 && error.message == QStringLiteral("Not Found"));
}

// One request of the table through the audiobook client, on the contract's session.
template <class T>
T bookRequest(Contract& contract, const AudiobookOperation& operation,
              AudiobookPathArguments arguments, std::optional<nlohmann::json> body = std::nullopt,
              std::optional<QString> key = std::nullopt) {
  // An audiobook client is made for each request on the contract's session, so it shares the
  // signing and the engine with the main client. `T` is the record to decode; rows choose an
  // optional of it where the operation may have no record to give.
  const AudiobookClient client(contract.base(), contract.client().session());
  return test::runTask(
      client.request<T>(operation, std::move(arguments), std::move(body), std::move(key)));
}

QString bookIdOf(const nlohmann::json& record) {
  return QString::fromStdString(record.at("id").get<std::string>());
}

// Each call gives a new value. To repeat a request under the same key, as the startRun row does,
// the caller has to keep the key.
QString newBookKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// A raw request of the contract's session; its answer JSON, failing unless it answers 2xx.
nlohmann::json seedBookRaw(Contract& contract, HTTPRequest request) {
  // The path is copied before the request is moved into the session, because the error message
  // below still needs it.
  const QString path = request.url.path();
  const HTTPResponse answer = test::runTask(contract.client().session()->send(std::move(request)));
  if (!answer.isSuccess()) {
    throw std::runtime_error("seeding " + path.toStdString() + " answered " +
                             std::to_string(answer.statusCode) + ": " + answer.body.toStdString());
  }
  return nlohmann::json::parse(answer.body.toStdString());
}

// A POST of a route that requires an Idempotency-Key, with a new key.
nlohmann::json seedBookWithKey(Contract& contract, const QString& path,
                               const nlohmann::json& body) {
  // The key is added to a finished JSON request as one more header. The routes for runs and
  // exports are seeded through this function, since a plain `seed` sends no such header.
  HTTPRequest request =
      client::makeJSONRequest(contract.base(), "POST", path, std::chrono::seconds(60), body);
  request.headers.append(
      std::pair<QByteArray, QByteArray>("Idempotency-Key", newBookKey().toUtf8()));
  return seedBookRaw(contract, std::move(request));
}

// The import preview of a small Markdown file with two chapters.
nlohmann::json seedImportPreview(Contract& contract) {
  // The book is sent as raw bytes and not as JSON, so the request is assembled by hand. The file
  // name travels in a header with its space encoded: `Sea%20Book.md` stands for `Sea Book.md`.
  HTTPRequest request =
      client::makeRequest(contract.base(), "POST", QStringLiteral("v1/audiobooks/imports/preview"),
                          std::chrono::seconds(60));
  // The two first-level headings divide the text into the two chapters that the import rows count
  // on.
  request.body = "# Departure\n\nThe ship leaves at dawn.\n\n# Arrival\n\nThe port is quiet.\n";
  request.headers.append(
      std::pair<QByteArray, QByteArray>("Content-Type", "application/octet-stream"));
  request.headers.append(std::pair<QByteArray, QByteArray>("X-Ondara-Filename", "Sea%20Book.md"));
  return seedBookRaw(contract, std::move(request));
}

// The chapters of an import preview as an import sends them: each included, as found.
nlohmann::json importedChapters(const nlohmann::json& preview) {
  // Title and text are copied unchanged from the preview, so an import of these chapters matches
  // what the engine found in the file.
  nlohmann::json chapters = nlohmann::json::array();
  for (const nlohmann::json& chapter : preview.at("chapters")) {
    chapters.push_back(
        {{"title", chapter.at("title")}, {"text", chapter.at("text")}, {"included", true}});
  }
  return chapters;
}

QString bookRoute(const QString& book) { return QStringLiteral("v1/audiobooks/") + book; }

// The revision is read from the engine each time, because every write must name the current one
// and a successful write raises it. A value kept from before an edit would be refused.
nlohmann::json bookRevision(Contract& contract, const QString& book) {
  return contract.seed("GET", bookRoute(book)).at("revision");
}

// Changes to the order or number of chapters are checked against a revision of their own. If the
// record does not have one, the general revision serves instead. `revision` is read in both cases
// and so must be present.
nlohmann::json bookStructureRevision(Contract& contract, const QString& book) {
  const nlohmann::json record = contract.seed("GET", bookRoute(book));
  return record.value("structure_revision", record.at("revision"));
}

// The ids of a seeded book, with its chapters in their order in the book, so that rows can tell
// whether a change of order took effect.
struct SeededBook {
  QString id;
  QString firstChapter;
  QString secondChapter;
};

// The split row depends on this sentence: its offset of 19 falls directly after `The harbour
// lights `. Each of the two texts is also short enough to form a single segment, which the plan
// and run rows count on.
constexpr const char* kFirstText = "The harbour lights glow over the water.";
constexpr const char* kSecondText = "The boats rest at anchor.";

// A book with the stand-in speech model as its settings and two short chapters; `firstText`
// replaces the first chapter's text.
SeededBook seedBook(Contract& contract, const std::string& firstText = kFirstText) {
  // The book is built in three steps: the book itself, then its settings, then the chapters. Each
  // later write first fetches the revision left by the one before it.
  const QString book = bookIdOf(contract.seed("POST", QStringLiteral("v1/audiobooks"),
                                              nlohmann::json{{"title", "Harbour Book"}}));
  contract.seed(
      "PATCH", bookRoute(book) + QStringLiteral("/settings"),
      nlohmann::json{{"expected_revision", bookRevision(contract, book)},
                     {"settings", {{"model", "qwen3-tts"}, {"voice", "default"}, {"speed", 1.0}}}});
  // The revision is fetched inside the lambda and not once outside it, as adding the first chapter
  // makes the earlier value out of date for the second.
  const auto chapter = [&](const char* title, const std::string& text) {
    return bookIdOf(
        contract.seed("POST", bookRoute(book) + QStringLiteral("/chapters"),
                      nlohmann::json{{"expected_revision", bookRevision(contract, book)},
                                     {"title", title},
                                     {"text", text}}));
  };
  // The order of these two calls decides the order of the chapters, so they must stay separate
  // statements.
  const QString first = chapter("The Quay", firstText);
  const QString second = chapter("The Boats", kSecondText);
  return {book, first, second};
}

// A plan of the whole book; its id.
nlohmann::json seedBookPlan(Contract& contract, const QString& book) {
  // The id is returned as JSON, since its use is to be placed in the body of the request that
  // starts a run. The plan is made for the book's current revision.
  return contract
      .seed("POST", bookRoute(book) + QStringLiteral("/plans"),
            nlohmann::json{{"expected_revision", bookRevision(contract, book)}})
      .at("id");
}

// A run of the book's whole plan, started.
QString seedBookRun(Contract& contract, const QString& book) {
  // Returns as soon as the run has started. Rows that need its audio use seedFinishedBookRun,
  // which waits for the end.
  return bookIdOf(seedBookWithKey(contract, QStringLiteral("v1/jobs/audio/audiobook"),
                                  {{"plan_id", seedBookPlan(contract, book)}}));
}

struct SeededBookRun {
  SeededBook book;
  QString run;
};

// The book generated to a completed run with the stand-in speech model.
SeededBookRun seedFinishedBookRun(Contract& contract) {
  // Seeds the book, starts a run and polls it. Rows on playback, takes and exports begin here,
  // because those need segments that have already been generated.
  const SeededBook book = seedBook(contract);
  const QString run = seedBookRun(contract, book.id);
  const QString route = bookRoute(book.id) + QStringLiteral("/runs/") + run;
  std::string status;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  for (;;) {
    // The status is read before the time is checked, so a run that ends during the last pause is
    // still seen as ended. Three statuses count as final; other values keep the loop going until
    // the three minutes are over.
    status = contract.seed("GET", route).at("status").get<std::string>();
    if (status == "completed" || status == "failed" || status == "canceled") break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    QThread::msleep(100);
  }
  // Failure, cancellation and running out of time all end here, and the message gives the last
  // status seen along with the engine's output. A caller that gets a result can rely on a
  // completed run.
  if (status != "completed") {
    throw std::runtime_error("the seeded run ended " + status + ": " +
                             contract.engine().output().toStdString());
  }
  return {book, run};
}

// A WAV export of the finished run, started.
nlohmann::json seedBookExport(Contract& contract, const SeededBookRun& seeded) {
  // Starts the export and returns its record without waiting. The record contains both the
  // export's own `id` and a `job_id`, and the rows use the one or the other depending on the
  // operation.
  return seedBookWithKey(contract, QStringLiteral("v1/jobs/audio/audiobook/export"),
                         {{"project_id", seeded.book.id.toStdString()},
                          {"run_id", seeded.run.toStdString()},
                          {"format", "wav"}});
}

// The row of `operation`, named after it.
ContractRow bookRow(const AudiobookOperation& operation, std::function<void(Contract&)> call) {
  // The name is taken from the operation itself, so a row cannot carry a name that differs from
  // the table entry it tests.
  return {audiobookRowName(operation), std::move(call)};
}

// The audiobook client.
std::vector<ContractRow> audiobookRows() {
  namespace api = audiobook_api;
  using Args = AudiobookPathArguments;
  return {
      bookRow(api::listBooks,
              [](Contract& c) {
                const SeededBook book = seedBook(c);
                // The listing is paged, and offset 0 asks for its beginning. One book was seeded
                // into a new home, so exactly one is expected.
                const auto page =
                    bookRequest<BookList<BookRecord>>(c, api::listBooks, Args().offset(0));
                ASSERT_EQ(page.data.size(), 1);
                EXPECT_EQ(page.data[0].id, book.id);
                EXPECT_EQ(page.data[0].title, QStringLiteral("Harbour Book"));
              }),
      bookRow(api::fetchBook,
              [](Contract& c) {
                const SeededBook book = seedBook(c);
                const auto record =
                    bookRequest<BookRecord>(c, api::fetchBook, Args().book(book.id));
                EXPECT_EQ(record.id, book.id);
                // The settings are kept as JSON text in the record, so the row looks for the
                // model's name in that text.
                EXPECT_TRUE(record.defaultSettingsJSON.contains(QStringLiteral("qwen3-tts")))
                    << record.defaultSettingsJSON.toStdString();
                // The book read again after a save is optional.
                EXPECT_TRUE(bookRequest<std::optional<BookRecord>>(c, api::fetchBook,
                                                                   Args().book(book.id)));
              }),
      bookRow(api::listChapters,
              [](Contract& c) {
                const SeededBook book = seedBook(c);
                const auto page = bookRequest<BookList<BookChapterRecord>>(
                    c, api::listChapters, Args().book(book.id).offset(0));
                ASSERT_EQ(page.data.size(), 2);
                // Both ids are compared by position, which checks the chapters' order as well as
                // their presence.
                EXPECT_EQ(page.data[0].id, book.firstChapter);
                EXPECT_EQ(page.data[1].id, book.secondChapter);
              }),
      bookRow(api::fetchChapter,
              [](Contract& c) {
                const SeededBook book = seedBook(c);
                const auto chapter = bookRequest<BookChapterRecord>(
                    c, api::fetchChapter, Args().book(book.id).chapter(book.secondChapter));
                EXPECT_EQ(chapter.title, QStringLiteral("The Boats"));
                EXPECT_EQ(chapter.text, QString::fromUtf8(kSecondText));
                EXPECT_TRUE(chapter.isIncluded());
              }),
      bookRow(api::listRuns,
              [](Contract& c) {
                const SeededBookRun seeded = seedFinishedBookRun(c);
                const auto runs = bookRequest<BookList<BookRunSummary>>(
                    c, api::listRuns, Args().book(seeded.book.id));
                ASSERT_EQ(runs.data.size(), 1);
                EXPECT_EQ(runs.data[0].id, seeded.run);
                EXPECT_EQ(runs.data[0].status, QStringLiteral("completed"));
              }),
      bookRow(api::fetchRun,
              [](Contract& c) {
                const SeededBookRun seeded = seedFinishedBookRun(c);
                const auto run = bookRequest<std::optional<BookRunRecord>>(
                    c, api::fetchRun, Args().book(seeded.book.id).run(seeded.run));
                ASSERT_TRUE(run);
                EXPECT_EQ(run->id, seeded.run);
                EXPECT_TRUE(run->terminal());
                // The number of items must equal the total the run reports, so the record read
                // here is the complete run and not a part of it.
                EXPECT_EQ(run->items.size(), run->total);
              }),
      bookRow(api::fetchRunPage,
              [](Contract& c) {
                const SeededBookRun seeded = seedFinishedBookRun(c);
                const auto run = bookRequest<BookRunRecord>(
                    c, api::fetchRunPage, Args().book(seeded.book.id).run(seeded.run).offset(0));
                EXPECT_EQ(run.status, QStringLiteral("completed"));
                // The book was not edited after the run, so the run must not be marked as
                // outdated.
                EXPECT_FALSE(run.outdated);
                ASSERT_FALSE(run.items.isEmpty());
                EXPECT_EQ(run.items[0].ordinal, 0);
              }),
      bookRow(api::fetchPlaybackPage,
              [](Contract& c) {
                const SeededBookRun seeded = seedFinishedBookRun(c);
                const auto run = bookRequest<BookRunRecord>(
                    c, api::fetchPlaybackPage,
                    Args().book(seeded.book.id).run(seeded.run).offset(0));
                ASSERT_FALSE(run.items.isEmpty());
                // Playback needs a finished recording for each segment, so every item is checked
                // for its state, its path and the file behind the path.
                for (const BookRunItem& item : run.items) {
                  EXPECT_EQ(item.state, QStringLiteral("completed"));
                  ASSERT_TRUE(item.audioPath) << item.ordinal;
                  EXPECT_TRUE(QFileInfo(*item.audioPath).isFile()) << item.audioPath->toStdString();
                }
              }),
      bookRow(api::fetchLatestExport,
              [](Contract& c) {
                const SeededBookRun seeded = seedFinishedBookRun(c);
                // Before an export is started, the list must be empty and not an error. After it,
                // the list holds the one export, tied to the run it was made from.
                EXPECT_TRUE(bookRequest<BookList<BookExportRecord>>(c, api::fetchLatestExport,
                                                                    Args().book(seeded.book.id))
                                .data.isEmpty());
                const QString exportID = bookIdOf(seedBookExport(c, seeded));
                const auto exports = bookRequest<BookList<BookExportRecord>>(
                    c, api::fetchLatestExport, Args().book(seeded.book.id));
                ASSERT_EQ(exports.data.size(), 1);
                EXPECT_EQ(exports.data[0].id, exportID);
                EXPECT_EQ(exports.data[0].runID, seeded.run);
              }),
      bookRow(api::fetchExport,
              [](Contract& c) {
                const SeededBookRun seeded = seedFinishedBookRun(c);
                const QString exportID = bookIdOf(seedBookExport(c, seeded));
                const auto record = bookRequest<BookExportRecord>(
                    c, api::fetchExport, Args().book(seeded.book.id).exportID(exportID));
                EXPECT_EQ(record.id, exportID);
                EXPECT_EQ(record.projectID, seeded.book.id);
                EXPECT_EQ(record.format, QStringLiteral("wav"));
              }),
      bookRow(api::createBook,
              [](Contract& c) {
                const auto book = bookRequest<BookRecord>(c, api::createBook, Args(),
                                                          nlohmann::json{{"title", "Sea Book"}});
                EXPECT_EQ(book.title, QStringLiteral("Sea Book"));
                // The book is read again under the id from the answer, which shows that it was
                // stored.
                EXPECT_EQ(bookIdOf(c.seed("GET", bookRoute(book.id))), book.id);
              }),
      bookRow(api::renameBook,
              [](Contract& c) {
                const SeededBook book = seedBook(c);
                // The revision is kept in a variable because it is needed twice: to permit the
                // change and, afterwards, to show that the rename raised it.
                const nlohmann::json revision = bookRevision(c, book.id);
                const auto renamed = bookRequest<BookRecord>(
                    c, api::renameBook, Args().book(book.id),
                    nlohmann::json{{"expected_revision", revision}, {"title", "Quay Book"}});
                EXPECT_EQ(renamed.title, QStringLiteral("Quay Book"));
                EXPECT_GT(renamed.revision, revision.get<qint64>());
              }),
      bookRow(api::deleteBook,
              [](Contract& c) {
                const SeededBook book = seedBook(c);
                // The request has no body, so the expected revision is passed among the path
                // arguments. The list of books must then be empty, as this was the one book.
                const auto deleted = bookRequest<BookRecord>(
                    c, api::deleteBook,
                    Args().book(book.id).revision(bookRevision(c, book.id).get<qint64>()));
                EXPECT_EQ(deleted.id, book.id);
                EXPECT_TRUE(c.seed("GET", QStringLiteral("v1/audiobooks")).at("data").empty());
              }),
      bookRow(api::updateSettings,
              [](Contract& c) {
                const SeededBook book = seedBook(c);
                // The speed of 1.25 differs from the seeded 1.0, so an update that changed nothing
                // would be noticed.
                const nlohmann::json settings = {
                    {"model", "qwen3-tts"}, {"voice", "default"}, {"speed", 1.25}};
                const auto updated = bookRequest<BookRecord>(
                    c, api::updateSettings, Args().book(book.id),
                    nlohmann::json{{"expected_revision", bookRevision(c, book.id)},
                                   {"settings", settings}});
                // The stored text is parsed before the comparison, so differences in spacing or in
                // the order of the keys do not matter.
                EXPECT_EQ(nlohmann::json::parse(updated.defaultSettingsJSON.toStdString()),
                          settings);
              }),
      bookRow(
          api::createChapter,
          [](Contract& c) {
            const SeededBook book = seedBook(c);
            // An empty text is permitted for a new chapter and must be counted as 0 characters.
            // The book then has three chapters, the two seeded ones and this one.
            const auto chapter = bookRequest<BookChapterRecord>(
                c, api::createChapter, Args().book(book.id),
                nlohmann::json{{"title", "The Lighthouse"},
                               {"text", ""},
                               {"expected_revision", bookRevision(c, book.id)}});
            EXPECT_EQ(chapter.title, QStringLiteral("The Lighthouse"));
            EXPECT_EQ(chapter.scalarCount, 0);
            EXPECT_EQ(
                c.seed("GET", bookRoute(book.id) + QStringLiteral("/chapters")).at("data").size(),
                3u);
          }),
      bookRow(api::saveChapter,
              [](Contract& c) {
                const SeededBook book = seedBook(c);
                // Saving a chapter is checked against the revision of the chapter and not of the
                // book, so the chapter's own record is read first.
                const nlohmann::json before = c.seed(
                    "GET", bookRoute(book.id) + QStringLiteral("/chapters/") + book.firstChapter);
                const auto saved = bookRequest<BookChapterRecord>(
                    c, api::saveChapter, Args().book(book.id).chapter(book.firstChapter),
                    nlohmann::json{{"expected_revision", before.at("revision")},
                                   {"title", "The Old Quay"},
                                   {"text", "Gulls circle the masts."}});
                EXPECT_EQ(saved.title, QStringLiteral("The Old Quay"));
                EXPECT_EQ(saved.text, QStringLiteral("Gulls circle the masts."));
                EXPECT_GT(saved.revision, before.at("revision").get<qint64>());
              }),
      bookRow(api::reorderChapters,
              [](Contract& c) {
                const SeededBook book = seedBook(c);
                // The ids are sent in reverse order and the first chapter of the list is then read
                // back. Two chapters are enough here: if the former second one comes first, the
                // order was changed.
                const auto reordered = bookRequest<BookRecord>(
                    c, api::reorderChapters, Args().book(book.id),
                    nlohmann::json{
                        {"expected_structure_revision", bookStructureRevision(c, book.id)},
                        {"chapter_ids",
                         {book.secondChapter.toStdString(), book.firstChapter.toStdString()}}});
                EXPECT_EQ(reordered.id, book.id);
                const nlohmann::json chapters =
                    c.seed("GET", bookRoute(book.id) + QStringLiteral("/chapters")).at("data");
                ASSERT_EQ(chapters.size(), 2u);
                EXPECT_EQ(bookIdOf(chapters[0]), book.secondChapter);
              }),
      bookRow(api::setChapterIncluded,
              [](Contract& c) {
                const SeededBook book = seedBook(c);
                // Taking a chapter out of the book counts as a change of structure, so the
                // structure revision is sent. The chapter itself stays and keeps its id.
                const auto chapter = bookRequest<BookChapterRecord>(
                    c, api::setChapterIncluded, Args().book(book.id).chapter(book.secondChapter),
                    nlohmann::json{
                        {"expected_structure_revision", bookStructureRevision(c, book.id)},
                        {"included", false}});
                EXPECT_EQ(chapter.id, book.secondChapter);
                EXPECT_FALSE(chapter.isIncluded());
              }),
      bookRow(
          api::splitChapter,
          [](Contract& c) {
            const SeededBook book = seedBook(c);
            const nlohmann::json chapter = c.seed(
                "GET", bookRoute(book.id) + QStringLiteral("/chapters/") + book.firstChapter);
            // Offset 19 leaves `The harbour lights ` in the first chapter and moves `glow over the
            // water.` to the new one. Both revisions are required, because a split changes the
            // chapter's text as well as the book's structure.
            const auto second = bookRequest<BookChapterRecord>(
                c, api::splitChapter, Args().book(book.id).chapter(book.firstChapter),
                nlohmann::json{{"expected_structure_revision", bookStructureRevision(c, book.id)},
                               {"expected_chapter_revision", chapter.at("revision")},
                               {"offset", 19},
                               {"second_title", "The Water"}});
            EXPECT_EQ(second.title, QStringLiteral("The Water"));
            EXPECT_NE(second.id, book.firstChapter);
            EXPECT_EQ(
                c.seed("GET", bookRoute(book.id) + QStringLiteral("/chapters")).at("data").size(),
                3u);
          }),
      bookRow(
          api::mergeChapterWithNext,
          [](Contract& c) {
            const SeededBook book = seedBook(c);
            const nlohmann::json chapter = c.seed(
                "GET", bookRoute(book.id) + QStringLiteral("/chapters/") + book.firstChapter);
            const auto merged = bookRequest<BookChapterRecord>(
                c, api::mergeChapterWithNext, Args().book(book.id).chapter(book.firstChapter),
                nlohmann::json{{"expected_structure_revision", bookStructureRevision(c, book.id)},
                               {"expected_chapter_revision", chapter.at("revision")}});
            // The merged chapter keeps the id of the first one, so references to it remain valid.
            // Two chapters have become one.
            EXPECT_EQ(merged.id, book.firstChapter);
            EXPECT_EQ(
                c.seed("GET", bookRoute(book.id) + QStringLiteral("/chapters")).at("data").size(),
                1u);
          }),
      bookRow(api::deleteChapter,
              [](Contract& c) {
                const SeededBook book = seedBook(c);
                // The structure revision is sent here, where deleting a whole book uses the book's
                // general revision. The remaining chapter must be the second one, which shows that
                // the right chapter was removed.
                const auto record = bookRequest<BookRecord>(
                    c, api::deleteChapter,
                    Args()
                        .book(book.id)
                        .chapter(book.firstChapter)
                        .revision(bookStructureRevision(c, book.id).get<qint64>()));
                EXPECT_EQ(record.id, book.id);
                const nlohmann::json chapters =
                    c.seed("GET", bookRoute(book.id) + QStringLiteral("/chapters")).at("data");
                ASSERT_EQ(chapters.size(), 1u);
                EXPECT_EQ(bookIdOf(chapters[0]), book.secondChapter);
              }),
      bookRow(api::previewImport,
              [](Contract& c) {
                // previewImport is a method of its own on the client and not a request from the
                // table, so the client is created here directly. The file name is given unencoded,
                // with a space and parentheses in it.
                const AudiobookClient client(c.base(), c.client().session());
                const BookImportPreview preview = test::runTask(client.previewImport(
                    "# Departure\n\nThe ship leaves at dawn.\n\n# Arrival\n\nThe port is quiet.\n",
                    QStringLiteral("Sea Book (1).md")));
                EXPECT_EQ(preview.sourceFormat, QStringLiteral("markdown"));
                ASSERT_EQ(preview.chapters.size(), 2);
                EXPECT_EQ(preview.chapters[1].title, QStringLiteral("Arrival"));
                EXPECT_TRUE(preview.chapters[0].included);
              }),
      bookRow(
          api::importBook,
          [](Contract& c) {
            const nlohmann::json preview = seedImportPreview(c);
            // The title and the chapters both come from the preview, which is how an import is
            // meant to follow it. The new book must have the two chapters found in the file.
            const auto book =
                bookRequest<BookRecord>(c, api::importBook, Args(),
                                        nlohmann::json{{"title", preview.at("title")},
                                                       {"chapters", importedChapters(preview)}});
            EXPECT_EQ(book.title.toStdString(), preview.at("title").get<std::string>());
            EXPECT_EQ(
                c.seed("GET", bookRoute(book.id) + QStringLiteral("/chapters")).at("data").size(),
                2u);
          }),
      bookRow(
          api::importChapters,
          [](Contract& c) {
            const SeededBook seeded = seedBook(c);
            const nlohmann::json preview = seedImportPreview(c);
            const auto book = bookRequest<BookRecord>(
                c, api::importChapters, Args().book(seeded.id),
                nlohmann::json{{"expected_revision", bookRevision(c, seeded.id)},
                               {"chapters", importedChapters(preview)}});
            EXPECT_EQ(book.id, seeded.id);
            // The book had two chapters and the file adds two more, so four are expected; a
            // smaller number would mean that the import had replaced the existing ones.
            EXPECT_EQ(
                c.seed("GET", bookRoute(book.id) + QStringLiteral("/chapters")).at("data").size(),
                4u);
          }),
      bookRow(api::createPlan,
              [](Contract& c) {
                const SeededBook book = seedBook(c);
                const auto whole = bookRequest<std::optional<BookPlanRecord>>(
                    c, api::createPlan, Args().book(book.id),
                    nlohmann::json{{"expected_revision", bookRevision(c, book.id)},
                                   {"force_regenerate", false}});
                ASSERT_TRUE(whole);
                // Each chapter is short enough for a single segment, so the plan has two. Nothing
                // has been generated yet, and therefore both are still to be made.
                EXPECT_EQ(whole->segments, 2);
                EXPECT_EQ(whole->generateSegments, 2);
                // The second plan is limited to one chapter and so has one segment. A different id
                // shows that it is a new plan and not the first one returned again.
                const auto chapter = bookRequest<std::optional<BookPlanRecord>>(
                    c, api::createPlan, Args().book(book.id),
                    nlohmann::json{{"expected_revision", bookRevision(c, book.id)},
                                   {"force_regenerate", true},
                                   {"chapter_ids", {book.secondChapter.toStdString()}}});
                ASSERT_TRUE(chapter);
                EXPECT_EQ(chapter->segments, 1);
                EXPECT_NE(chapter->id, whole->id);
              }),
      bookRow(api::startRun,
              [](Contract& c) {
                const SeededBook book = seedBook(c);
                // The plan is created once and its id kept in the body, so the two requests below
                // are identical. A new plan for the second would make it a different request under
                // the same key.
                const nlohmann::json body = {{"plan_id", seedBookPlan(c, book.id)}};
                const QString key = newBookKey();
                const auto run =
                    bookRequest<std::optional<BookRunRecord>>(c, api::startRun, Args(), body, key);
                ASSERT_TRUE(run);
                EXPECT_EQ(run->total, 2);
                // The same key starts nothing new.
                const auto again =
                    bookRequest<std::optional<BookRunRecord>>(c, api::startRun, Args(), body, key);
                ASSERT_TRUE(again);
                // The second call must return the run started by the first. This protects a client
                // that repeats a request after losing the answer from generating the book twice.
                EXPECT_EQ(again->id, run->id);
              }),
      bookRow(api::controlRun,
              [](Contract& c) {
                // Eight paragraphs make eight segments, so the run is still going when paused.
                std::string text;
                // The blank line after each sentence makes it a paragraph of its own. Without the
                // split, the run could be over before the pause request arrives.
                for (int i = 1; i <= 8; ++i) text += "Wave number " + std::to_string(i) + ".\n\n";
                const SeededBook book = seedBook(c, text);
                const QString run = seedBookRun(c, book.id);
                // The common arguments are kept constant, and `action` gives a new value for each
                // request, so the three calls differ in the action alone.
                const Args arguments = Args().book(book.id).run(run);
                const auto paused = bookRequest<std::optional<BookRunRecord>>(
                    c, api::controlRun, arguments.action(QStringLiteral("pause")));
                ASSERT_TRUE(paused);
                EXPECT_EQ(paused->control, QStringLiteral("pause"));
                const auto resumed = bookRequest<std::optional<BookRunRecord>>(
                    c, api::controlRun, arguments.action(QStringLiteral("resume")));
                ASSERT_TRUE(resumed);
                // The control value after a resume is `run` and not the name of the action. For
                // `pause` and `cancel`, the value and the action are the same.
                EXPECT_EQ(resumed->control, QStringLiteral("run"));
                const auto canceled = bookRequest<std::optional<BookRunRecord>>(
                    c, api::controlRun, arguments.action(QStringLiteral("cancel")));
                ASSERT_TRUE(canceled);
                EXPECT_EQ(canceled->control, QStringLiteral("cancel"));
                EXPECT_EQ(canceled->status, QStringLiteral("canceled"));
              }),
      bookRow(api::fetchDeliveryPreflight,
              [](Contract& c) {
                const SeededBookRun seeded = seedFinishedBookRun(c);
                const auto preflight = bookRequest<std::optional<BookDeliveryPreflight>>(
                    c, api::fetchDeliveryPreflight, Args().book(seeded.book.id).run(seeded.run));
                ASSERT_TRUE(preflight);
                EXPECT_EQ(preflight->runID, seeded.run);
                EXPECT_TRUE(preflight->ready);
                // The seeded book has two chapters and both were generated, so the run must be
                // reported as ready, with two chapters and no issues.
                EXPECT_EQ(preflight->chapterCount, 2);
                EXPECT_TRUE(preflight->issues.isEmpty());
              }),
      bookRow(api::listTakes,
              [](Contract& c) {
                const SeededBookRun seeded = seedFinishedBookRun(c);
                // Ordinals count from 0, so 1 is the second segment of the run. It was generated
                // once, which gives a single take that is also the selected one.
                const auto takes = bookRequest<std::optional<BookTakeList>>(
                    c, api::listTakes, Args().book(seeded.book.id).run(seeded.run).ordinal(1));
                ASSERT_TRUE(takes);
                EXPECT_EQ(takes->ordinal, 1);
                ASSERT_EQ(takes->data.size(), 1);
                EXPECT_TRUE(takes->data[0].selected);
                EXPECT_EQ(takes->selectedGenerationID, takes->data[0].id);
                EXPECT_EQ(takes->data[0].runID, seeded.run);
              }),
      bookRow(api::selectTake,
              [](Contract& c) {
                const SeededBookRun seeded = seedFinishedBookRun(c);
                const QString route = bookRoute(seeded.book.id) + QStringLiteral("/runs/") +
                                      seeded.run + QStringLiteral("/items/0/takes");
                // The take's id is read through the raw route for segment 0, the same segment that
                // the client call then addresses. With one take, the selection is confirmed and
                // not changed.
                const QString take = bookIdOf(c.seed("GET", route).at("data").at(0));
                const auto takes = bookRequest<std::optional<BookTakeList>>(
                    c, api::selectTake, Args().book(seeded.book.id).run(seeded.run).ordinal(0),
                    nlohmann::json{{"generation_id", take.toStdString()}});
                ASSERT_TRUE(takes);
                EXPECT_EQ(takes->ordinal, 0);
                EXPECT_EQ(takes->selectedGenerationID, take);
              }),
      bookRow(api::startExport,
              [](Contract& c) {
                const SeededBookRun seeded = seedFinishedBookRun(c);
                const auto record = bookRequest<std::optional<BookExportRecord>>(
                    c, api::startExport, Args(),
                    nlohmann::json{{"project_id", seeded.book.id.toStdString()},
                                   {"run_id", seeded.run.toStdString()},
                                   {"format", "wav"}},
                    newBookKey());
                // The row checks the record returned at the start and does not wait for the WAV
                // file. A new key is sent because the route requires one.
                ASSERT_TRUE(record);
                EXPECT_EQ(record->projectID, seeded.book.id);
                EXPECT_EQ(record->runID, seeded.run);
                EXPECT_EQ(record->format, QStringLiteral("wav"));
              }),
      bookRow(api::cancelJob,
              [](Contract& c) {
                const SeededBookRun seeded = seedFinishedBookRun(c);
                const nlohmann::json exported = seedBookExport(c, seeded);
                // Canceling works on jobs, so the `job_id` is needed here; the export's own id
                // names a different record.
                const QString job =
                    QString::fromStdString(exported.at("job_id").get<std::string>());
                const auto canceled = bookRequest<JobResponse>(c, api::cancelJob, Args().job(job));
                EXPECT_EQ(canceled.id, job);
                // Canceled, or finished already before the cancel arrived.
                EXPECT_FALSE(isActive(canceled.status));
              }),
  };
}

std::vector<ContractRow> contractRows() {
  std::vector<ContractRow> rows;
  // A new group of rows has to be added to this list, or its operations have no tests. The
  // completeness test below notices the omission, as the operations would be declared without a
  // row.
  for (auto group : {speechRows, storageRows, transcriptionRows, recordRows, serviceRows, voiceRows,
                     audiobookRows}) {
    for (ContractRow& row : group()) rows.push_back(std::move(row));
  }
  return rows;
}

// The operation's name without an overload's form.
std::string baseName(const std::string& operation) {
  // `fetchSpeechHistory(cursor)` becomes `fetchSpeechHistory`. A name without a parenthesis is
  // returned whole, because `find` then gives `npos` and `substr` takes everything.
  return operation.substr(0, operation.find('('));
}

// The operations that class `name` of a client header declares: every `virtual ... op(` between
// "class name" and the "};" that ends it, an overload once per declaration.
std::multiset<std::string> declaredOperations(const char* relativeHeader, const char* name) {
  // The header is read as text from the source tree, so the list of operations comes from the
  // declarations themselves and cannot be forgotten when one is added.
  QFile file(QStringLiteral(ONDARA_SOURCE_ROOT "/") + QString::fromUtf8(relativeHeader));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(relativeHeader);
  const std::string text = file.readAll().toStdString();
  // The space after the name keeps a forward declaration, which ends in a semicolon, and classes
  // with a longer name from matching. The class must therefore be written with a space after its
  // name.
  const std::size_t start = text.find("class " + std::string(name) + " ");
  // The closing brace must be at the beginning of a line, so an indented type inside the class
  // does not end the search early. If the class was not found, this search fails as well, and the
  // check below covers both.
  const std::size_t end = text.find("\n};", start);
  if (start == std::string::npos || end == std::string::npos) {
    throw std::runtime_error(std::string("no class ") + name + " in " + relativeHeader);
  }
  const std::string body = text.substr(start, end - start);
  // After `virtual`, the pattern skips as little as possible and takes the word directly before
  // the first parenthesis, so `virtual QCoro::Task<JobResponse> cancelJob(` gives `cancelJob`. The
  // skipped part may not contain `~`, which leaves out virtual destructors.
  static const std::regex declaration(R"(virtual[^;(~]*?\b(\w+)\s*\()");
  std::multiset<std::string> names;
  for (auto match = std::sregex_iterator(body.begin(), body.end(), declaration);
       match != std::sregex_iterator(); ++match) {
    names.insert((*match)[1].str());
  }
  return names;
}

TEST(ClientContractTable, EveryDeclaredOperationHasOneRow) {
  // Multisets keep duplicates, and that is needed here: an operation declared in two overloads
  // must count twice, so that it also needs two rows.
  std::multiset<std::string> declared;
  for (const char* protocol :
       {"SpeechSidecarClient", "StorageSidecarClient", "TranscriptionSidecarClient"}) {
    declared.merge(declaredOperations("core/engine_client/sidecar_clients.hpp", protocol));
  }
  declared.merge(
      declaredOperations("core/engine_client/sidecar_http_checking.hpp", "SidecarHTTPChecking"));
  // The audiobook operations come from the client's own table and not from a header, and they
  // receive the same prefix as their rows.
  for (const AudiobookOperation& operation : kAudiobookOperations) {
    declared.insert(audiobookRowName(operation));
  }
  std::multiset<std::string> rows;
  std::set<std::string> names;
  for (const ContractRow& row : contractRows()) {
    rows.insert(baseName(row.operation));
    // The full name, including the overload's form, must be unique, although the base name may
    // occur more than once. Two rows with the same full name would also collide as test names.
    EXPECT_TRUE(names.insert(row.operation).second) << "two rows for " << row.operation;
  }
  // The comparison runs in both directions: this loop finds operations with too few or too many
  // rows, and the next finds rows for operations that are no longer declared.
  for (const std::string& name : declared) {
    EXPECT_EQ(rows.count(name), declared.count(name)) << "rows for " << name;
  }
  for (const std::string& name : rows) {
    EXPECT_TRUE(declared.contains(name)) << "a row for an undeclared operation " << name;
  }
}

class ClientContract : public testing::TestWithParam<ContractRow> {};

TEST_P(ClientContract, AnswerDecodesOrIsTheDocumentedRefusal) {
  const ContractRow& row = GetParam();
  // Each row gets a new Contract and with it a home and an engine of its own, so rows do not see
  // each other's history and can run in any order. It stands outside the try block, so the engine
  // is still running when an error is reported.
  Contract contract;
  try {
    row.call(contract);
  } catch (const SidecarUserError& error) {
    // A missing route gets a message of its own, since it points to a difference between client
    // and engine, while other refusals point to the request or its seeding.
    if (isUnservedRoute(error)) {
      FAIL() << row.operation << ": the engine serves no such route (" << error.code.toStdString()
             << ": " << error.message.toStdString() << ")";
    }
    FAIL() << row.operation << " failed: " << error.code.toStdString() << ": "
           << error.message.toStdString();
  } catch (const BookAPIError& error) {
    if (isUnservedRoute(error)) {
      FAIL() << row.operation << ": the engine serves no such route (HTTP " << error.status << ": "
             << error.message.toStdString() << ")";
    }
    FAIL() << row.operation << " failed: HTTP " << error.status << ": "
           << error.message.toStdString();
  } catch (const std::exception& error) {
    // This also receives the runtime errors thrown by the helpers, such as a failed seed or a job
    // that did not end, so the text after the row's name tells which of these it was.
    FAIL() << row.operation << " did not decode: " << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, ClientContract, testing::ValuesIn(contractRows()),
                         [](const testing::TestParamInfo<ContractRow>& info) {
                           // gtest accepts letters, digits and underscores in a test name, so
                           // other characters are dropped: `fetchSpeechHistory(offset)` becomes
                           // `fetchSpeechHistoryoffset`. Names must still differ after this.
                           std::string name;
                           for (char c : info.param.operation) {
                             // The cast is required because `isalnum` is undefined for negative
                             // values, which a plain `char` may hold.
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

TEST(ListenerOwners, OnlyListeningSocketsOfThePortCount) {
  // The text has the form of Linux's /proc/net/tcp. Ports are hexadecimal: 4B50 is 19280 and 4B51
  // is 19281. State 0A is a listening socket and 01 an established connection. The last row is
  // malformed and must be passed over without affecting the others.
  const QByteArray tcp =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
      "inode\n"
      "   0: 0100007F:4B50 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
      "1\n"
      "   1: 0100007F:4B50 0100007F:9BE8 01 00000000:00000000 00:00000000 00000000  2000        0 "
      "2\n"
      "   2: 00000000:4B51 00000000:0000 0A 00000000:00000000 00:00000000 00000000  3000        0 "
      "3\n"
      "   3: 00000000:4B50 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
      "4\n"
      "   4: garbage\n";
  // Rows 0 and 3 listen on 19280 and belong to users 1000 and 0. Row 1 has the same port but is an
  // established connection, so user 2000 does not appear; row 2 has another port. The owners are
  // returned in the order of the rows.
  EXPECT_EQ(detail::listenerUserIDs(tcp, 19280), (QList<uint>{1000, 0}));
  EXPECT_EQ(detail::listenerUserIDs(tcp, 19281), QList<uint>{3000});
  EXPECT_TRUE(detail::listenerUserIDs(tcp, 80).isEmpty());
  // The IPv6 table has the same columns with addresses of 32 hexadecimal digits, so the port has
  // to be found after the colon and not at a fixed position.
  const QByteArray tcp6 =
      "  sl  local_address                         remote_address                        st "
      "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000001000000:4B50 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000   104        0 5\n";
  EXPECT_EQ(detail::listenerUserIDs(tcp6, 19280), QList<uint>{104});
}

// A child process of another user listens on a loopback port it picks, names it, and reports
// whether anyone connected before the parent says it is done.
class ForeignListener {
 public:
  // Two pipes connect the processes: `ready` carries the child's reports to the parent, and `done`
  // tells the child to stop. If a step fails, `port_` stays 0, which the tests check before they
  // go on.
  ForeignListener() {
    int ready[2];
    int done[2];
    // The close-on-exec flag keeps both pipes out of programs started later in this process. A
    // copy of `done` held elsewhere would keep the child waiting after the parent has closed its
    // own end.
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(done, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(done[1]);
      // runChild does not return, so the child cannot run on into the parent's part of the
      // constructor or into the test itself.
      runChild(ready[1], done[0]);
    }
    ::close(ready[1]);
    ::close(done[0]);
    report_ = ready[0];
    done_ = done[1];
    // 'L' and the port in two bytes, big end first; 'F' when the child could not listen.
    unsigned char named[3] = {};
    // The port is put together from two bytes: 75 and 80 give 75 × 256 + 80 = 19280. The parent
    // has closed its own writing end by now, so if the child dies early the read ends instead of
    // waiting without limit.
    if (::read(report_, named, 3) == 3 && named[0] == 'L') port_ = (named[1] << 8) | named[2];
  }
  // If finishAndReportConnection was not called, for instance after a failed assertion, the child
  // is still waiting. Closing `done_` wakes it, and `waitpid` then collects it, so no process is
  // left behind. After a normal finish `pid_` is -1 and this part is skipped.
  ~ForeignListener() {
    if (pid_ > 0) {
      ::close(done_);
      ::waitpid(pid_, nullptr, 0);
    }
    if (report_ >= 0) ::close(report_);
  }

  // 0 when the child could not listen.
  int port() const { return port_; }
  // Ends the child's wait; true when a connection reached it.
  bool finishAndReportConnection() {
    ::close(std::exchange(done_, -1));
    char seen = 0;
    // The read waits for the child's final byte. `C` means that a connection was there; any other
    // byte, or the end of the pipe, counts as no connection.
    const bool connected = ::read(report_, &seen, 1) == 1 && seen == 'C';
    ::waitpid(std::exchange(pid_, -1), nullptr, 0);
    return connected;
  }

 private:
  // Only async-signal-safe calls: the parent has threads.
  [[noreturn]] void runChild(int ready, int done) {
    // The socket's owner is the user that creates it.
    const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
    // If the change of user failed, no socket is created. The following steps are then skipped
    // through the `listener >= 0` check, and the child reports `F` instead of listening under the
    // wrong user.
    const int listener = dropped ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the system choose a free port, so the test does not collide with a service
    // already running. The chosen number becomes known through `getsockname`.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The steps are joined so that the first failure stops the rest. `getsockname` comes last and
    // overwrites `address` with the real port, which is read from it just below.
    const bool listening =
        listener >= 0 &&
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener, 4) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    const uint16_t port = ntohs(address.sin_port);
    const unsigned char named[3] = {static_cast<unsigned char>(listening ? 'L' : 'F'),
                                    static_cast<unsigned char>(port >> 8),
                                    static_cast<unsigned char>(port & 0xFF)};
    // `_exit` ends the child without running exit handlers or flushing output buffers copied from
    // the parent, which would otherwise act a second time.
    if (::write(ready, named, 3) != 3 || !listening) ::_exit(1);
    // Waits without a time limit for one of two events: a connection arriving at the listener, or
    // the parent closing its end of `done`. `poll` reports the closed pipe even though just POLLIN
    // was requested.
    pollfd waits[2] = {{listener, POLLIN, 0}, {done, POLLIN, 0}};
    ::poll(waits, 2, -1);
    // A connection waiting to be accepted is enough to make the listener readable, so the child
    // never has to accept it. Both events may be present at once, and the connection is then still
    // reported.
    const bool connected = (waits[0].revents & POLLIN) != 0;
    [[maybe_unused]] const ssize_t written = ::write(ready, connected ? "C" : "N", 1);
    ::_exit(0);
  }

  // The value -1 stands for no process and no open descriptor, and the port's 0 for no listener.
  // The destructor reads these marks to decide what is left to clean up.
  pid_t pid_ = -1;
  int port_ = 0;
  int report_ = -1;
  int done_ = -1;
};

TEST(ProbeOwnership, ListenerOfAnotherUserIsNeverContacted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  ForeignListener foreign;
  ASSERT_NE(foreign.port(), 0);
  test::CoreHome home;
  // A token file is placed in the home, so the client has something it could send. Without it, a
  // missing request or signature would say nothing about the check on the port's owner.
  home.write(QStringLiteral(".local/share/Ondara/state/.api-token"), QByteArray(64, 'a'));
  URLSessionSidecarHTTPClient client;
  EXPECT_EQ(test::runTask(client.probeOndara(SharedConstants::sidecarBaseURL(foreign.port()))),
            ExistingSidecarProbe::occupiedByOtherService());
  // The child is asked after the probe has finished. The answer must be that nobody connected, so
  // the client recognised the foreign owner without opening a connection to the port.
  EXPECT_FALSE(foreign.finishAndReportConnection());
}

TEST(TokenOwnership, RequestsToAPortAnotherUserHoldsAreNotSigned) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  ForeignListener foreign;
  ASSERT_NE(foreign.port(), 0);
  test::CoreHome home;
  home.write(QStringLiteral(".local/share/Ondara/state/.api-token"), QByteArray(64, 'a'));
  // The same address is used for the request and as the engine's base, so the request would
  // qualify for signing if the port belonged to this user.
  const QUrl foreignBase = SharedConstants::sidecarBaseURL(foreign.port());
  EXPECT_FALSE(
      makeOndaraRequest(appendingPath(foreignBase, QStringLiteral("v1/models")), foreignBase)
          .hasRawHeader(OndaraLocalKey::headerName));

  // A port this user listens on gets the token.
  test::FakeEngine own;
  // The opposite case, with the same token and the same route on a port that this process listens
  // on. It shows that the header was missing above because of the owner and not because signing
  // does not work here.
  const QUrl ownBase = own.baseURL();
  EXPECT_TRUE(makeOndaraRequest(appendingPath(ownBase, QStringLiteral("v1/models")), ownBase)
                  .hasRawHeader(OndaraLocalKey::headerName));
  // Ends the child and collects it. The answer is not used, as this test builds requests and looks
  // at their headers.
  foreign.finishAndReportConnection();
}

}  // namespace
}  // namespace ondara::core
