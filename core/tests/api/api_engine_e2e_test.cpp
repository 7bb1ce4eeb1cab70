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
#include <algorithm>
#include <cctype>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/api/json_codec.hpp"
#include "core/api/model_catalog.hpp"
#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/media_upload.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/engine_control/local_key.hpp"
#include "core/platform/port_owner.hpp"
#include "support/core_home.hpp"
#include "support/engine_runner.hpp"
#include "support/engine_view_model.hpp"
#include "support/fake_engine.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/spoken_media.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

// A Qwen3-TTS snapshot of the engine's stand-in runtime, where the engine looks for its models.
void writeSpeechModel(const test::CoreHome& home) {
  const QString repo = QStringLiteral(
      ".local/share/Ondara/models/hf-cache/models--mlx-community--Qwen3-TTS-12Hz-0.6B-Base-8bit");
  home.write(repo + QStringLiteral("/refs/main"), "fixture0001");
  const nlohmann::json config = {
      {"family", "qwen3_tts"}, {"sample_rate", 24000}, {"generate_delay_ms", 200}};
  home.write(repo + QStringLiteral("/snapshots/fixture0001/config.json"),
             QByteArray::fromStdString(config.dump()));
  home.write(repo + QStringLiteral("/snapshots/fixture0001/model.safetensors"),
             QByteArray(4096, '\x01'));
}

const test::CoreHome& withSpeechModel(const test::CoreHome& home) {
  writeSpeechModel(home);
  return home;
}

class RealEngineRecordsTest : public testing::Test {
 protected:
  // A request to the engine that the client does not sign (no engine base URL).
  HTTPResponse sendUnsigned(const QString& path) {
    HTTPRequest request;
    request.url = appendingPath(engine_.baseURL(), path);
    return test::runTask(client_.session()->send(request));
  }

  test::CoreHome home_;
  test::EngineRunner engine_{withSpeechModel(home_)};
  URLSessionSidecarHTTPClient client_;
};

TEST_F(RealEngineRecordsTest, HealthCatalogueAndManifestDecodeStrictly) {
  const HealthSnapshot health = test::runTask(client_.checkHealth(engine_.baseURL()));
  EXPECT_FALSE(health.version.isEmpty());
  EXPECT_TRUE(health.requestID);

  // Every descriptor decodes, and the speech model whose files are present is ready.
  const ModelCatalog catalog = test::runTask(client_.fetchModelCatalog(engine_.baseURL()));
  const auto speech =
      std::find_if(catalog.speechModels.begin(), catalog.speechModels.end(),
                   [](const TTSModelOption& option) { return option.id == "qwen3-tts"; });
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

  const ExistingSidecarProbe probe = test::runTask(client_.probeOndara(engine_.baseURL()));
  ASSERT_EQ(probe.kind(), ExistingSidecarProbe::Kind::ondara);
  EXPECT_EQ(probe.health()->version, health.version);
}

// The live catalogue with alignment on and a model download under way (its hub does not
// answer): every entry decodes, the keys the records do not read (`chatterbox_speech`,
// `downloads`, the aligner's `status`) passed over.
TEST(RealEngineCatalogue, EveryEntryOfTheLiveCatalogueDecodes) {
  test::CoreHome home;
  writeSpeechModel(home);
  QProcessEnvironment extra;
  const test::ClosedLoopbackPort closedHub;
  const QString silentHub = QStringLiteral("http://127.0.0.1:%1").arg(closedHub.port());
  extra.insert(QStringLiteral("HF_ENDPOINT"), silentHub);
  extra.insert(QStringLiteral("ONDARA_HF_OFFICIAL_ENDPOINT"), silentHub);
  extra.insert(QStringLiteral("HF_HUB_ETAG_TIMEOUT"), QStringLiteral("1"));
  extra.insert(QStringLiteral("HF_HUB_DOWNLOAD_TIMEOUT"), QStringLiteral("1"));
  extra.insert(QStringLiteral("ONDARA_QWEN3_ENABLE_ALIGNMENT"), QStringLiteral("1"));
  test::EngineRunner engine(home, extra);
  URLSessionSidecarHTTPClient client;
  const auto send = [&](HTTPRequest request) {
    return test::runTask(client.session()->send(std::move(request)));
  };
  const HTTPResponse download = send(client::makeJSONRequest(
      engine.baseURL(), "POST", QStringLiteral("v1/jobs/models/download"),
      std::chrono::seconds(10), nlohmann::json{{"model", "kokoro"}}));
  ASSERT_EQ(download.statusCode, 202) << download.body.toStdString();

  // The download is listed beside its entry from its start.
  nlohmann::ordered_json live;
  const auto listed = [&] {
    const HTTPResponse models = send(client::makeRequest(
        engine.baseURL(), "GET", QStringLiteral("v1/models"), std::chrono::seconds(10)));
    live = nlohmann::ordered_json::parse(models.body.toStdString(), nullptr, false);
    if (!live.is_object()) return false;
    for (const auto& entry : live["data"]) {
      if (entry["id"] == "kokoro" && entry.contains("downloads")) return true;
    }
    return false;
  };
  for (int poll = 0; poll < 1200 && !listed(); ++poll) QThread::msleep(50);
  ASSERT_TRUE(live.is_object() && live.contains("data")) << engine.output().toStdString();
  const std::string text = live.dump();
  for (const char* unread : {"\"chatterbox_speech\"", "\"downloads\"", "\"forced_aligner\""}) {
    EXPECT_NE(text.find(unread), std::string::npos) << unread;
  }

  const QList<ModelResponse> decoded =
      codec::decodeDocument<ModelsResponse>(QByteArray::fromStdString(text)).data;
  ASSERT_EQ(decoded.size(), static_cast<qsizetype>(live["data"].size()));
  for (qsizetype i = 0; i < decoded.size(); ++i) {
    const auto& entry = live["data"][static_cast<std::size_t>(i)];
    EXPECT_EQ(decoded[i].id.toStdString(), entry["id"].get<std::string>());
    EXPECT_EQ(decoded[i].variants ? decoded[i].variants->size() : 0,
              static_cast<qsizetype>(entry.value("variants", nlohmann::json::array()).size()))
        << entry["id"];
    EXPECT_EQ(decoded[i].speechControls ? decoded[i].speechControls->size() : 0,
              static_cast<qsizetype>(
                  entry.value("speech_controls", nlohmann::json::array()).size()))
        << entry["id"];
    if (entry.contains("forced_aligner")) {
      EXPECT_TRUE(entry["forced_aligner"].contains("status"));
      ASSERT_TRUE(decoded[i].forcedAligner);
      EXPECT_TRUE(decoded[i].forcedAligner->enabled);
    }
    if (entry.contains("download")) {
      EXPECT_TRUE(decoded[i].download) << entry["id"];
    }
  }
}

TEST_F(RealEngineRecordsTest, SpeechJobAnswersDecodeUntilTheJobEnds) {
  SpeechGenerationRequest request;
  request.modelID = QStringLiteral("qwen3-tts");
  request.voiceID = QStringLiteral("default");
  request.input = QStringLiteral("Hello from the harbour.");
  request.speed = 1.0;
  const JobResponse submitted = test::runTask(client_.submitSpeechJob(engine_.baseURL(), request));
  EXPECT_TRUE(submitted.id.startsWith(QStringLiteral("job_")));
  EXPECT_TRUE(isActive(submitted.status));

  JobResponse job = submitted;
  for (int poll = 0; poll < 600 && isActive(job.status); ++poll) {
    QThread::msleep(50);
    job = test::runTask(client_.getJobStatus(engine_.baseURL(), submitted.id));
  }
  ASSERT_EQ(job.status, JobStatus::completed) << engine_.output().toStdString();
  EXPECT_EQ(job.progress, 100.0);
  ASSERT_TRUE(job.result);
  EXPECT_EQ(job.result->kind, QStringLiteral("speech_generation"));
  EXPECT_EQ(job.result->itemsTotal, 1);
  EXPECT_EQ(job.result->model, QStringLiteral("qwen3-tts"));
  ASSERT_TRUE(job.result->artifact && job.result->artifact->path);
  EXPECT_TRUE(QFileInfo(*job.result->artifact->path).isFile());
  EXPECT_FALSE(job.error);
}

TEST_F(RealEngineRecordsTest, RequestWithoutTokenDecodesToTheEnginesEnvelope) {
  const HTTPResponse refused = sendUnsigned(QStringLiteral("v1/models"));
  const std::optional<QString> header = refused.header("X-Request-ID");
  ASSERT_TRUE(header);
  try {
    requireSuccess(refused, QStringLiteral("model_list_failed"),
                   QStringLiteral("Could not load Ondara models."),
                   QStringLiteral("Model list returned a non-HTTP response."));
    ADD_FAILURE() << "an unsigned request was accepted";
  } catch (const SidecarUserError& error) {
    EXPECT_EQ(error.code, "local_key_required");
    EXPECT_FALSE(error.message.isEmpty());
    EXPECT_TRUE(error.suggestion);
    EXPECT_EQ(error.requestID, header);
  }
  // The health route needs no token.
  EXPECT_TRUE(sendUnsigned(QStringLiteral("health")).isSuccess());
}

TEST_F(RealEngineRecordsTest, AuditAnswersDecodeIntoTheApplicationsRecords) {
  SpeechGenerationRequest request;
  request.modelID = QStringLiteral("qwen3-tts");
  request.voiceID = QStringLiteral("default");
  request.input = QStringLiteral("Hello from the harbour.");
  request.speed = 1.0;
  test::runTask(client_.submitSpeechJob(engine_.baseURL(), request));
  test::runTask(client_.submitSpeechJob(engine_.baseURL(), request));

  const RequestAuditPage page = test::runTask(
      client_.fetchRequestAudits(engine_.baseURL(), 1, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, false, std::nullopt, false));
  ASSERT_EQ(page.entries.size(), 1);
  EXPECT_EQ(page.entries[0].path, QStringLiteral("/v1/jobs/audio/speech"));
  EXPECT_EQ(page.entries[0].caller, QStringLiteral("Ondara App"));
  EXPECT_EQ(page.entries[0].statusCode, 202);
  EXPECT_TRUE(page.hasMore);
  ASSERT_TRUE(page.nextCursor);

  const RequestAuditPage rest = test::runTask(
      client_.fetchRequestAudits(engine_.baseURL(), 5, page.nextCursor, std::nullopt, std::nullopt,
                                 std::nullopt, false, std::nullopt, true));
  ASSERT_EQ(rest.entries.size(), 1);
  EXPECT_NE(rest.entries[0].requestID, page.entries[0].requestID);
  EXPECT_FALSE(rest.hasMore);
  EXPECT_FALSE(rest.nextCursor);

  EXPECT_EQ(test::runTask(client_.fetchRequestAuditCallers(engine_.baseURL(), std::nullopt, false)),
            QList<QString>{QStringLiteral("Ondara App")});
  const RequestAuditSummary summary = test::runTask(client_.fetchRequestAuditSummary(
      engine_.baseURL(), std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, false));
  EXPECT_EQ(summary.requestCount, 2);
  EXPECT_EQ(summary.failureCount, 0);
  EXPECT_EQ(summary.callerCount, 1);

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
    if (!engine_) engine_.emplace(withSpeechModel(home_), extra);
  }
  test::EngineRunner& engine() {
    startWith(QProcessEnvironment());
    return *engine_;
  }
  QUrl base() { return engine().baseURL(); }
  URLSessionSidecarHTTPClient& client() { return client_; }
  const test::CoreHome& home() const { return home_; }

  // A signed request of the client's own form, for seeding; its answer, whatever its status.
  HTTPResponse send(const QByteArray& method, const QString& path,
                    const std::optional<nlohmann::json>& body = std::nullopt) {
    HTTPRequest request = body ? client::makeJSONRequest(base(), method, path,
                                                         std::chrono::seconds(60), *body)
                               : client::makeRequest(base(), method, path,
                                                     std::chrono::seconds(60));
    return test::runTask(client_.session()->send(std::move(request)));
  }
  // The same, failing the test unless it answers 2xx; the answer's JSON.
  nlohmann::json seed(const QByteArray& method, const QString& path,
                      const std::optional<nlohmann::json>& body = std::nullopt) {
    const HTTPResponse answer = send(method, path, body);
    if (!answer.isSuccess()) {
      throw std::runtime_error("seeding " + method.toStdString() + " " + path.toStdString() +
                               " answered " + std::to_string(answer.statusCode) + ": " +
                               answer.body.toStdString());
    }
    return answer.body.isEmpty() ? nlohmann::json()
                                 : nlohmann::json::parse(answer.body.toStdString());
  }

 private:
  test::CoreHome home_;
  std::optional<test::EngineRunner> engine_;
  URLSessionSidecarHTTPClient client_;
};

// The router's answer to a path or method it has no route for.
bool isUnservedRoute(const SidecarUserError& error) {
  return error.suggestion == QStringLiteral("Check the endpoint path and HTTP method.");
}

// Runs `task` and requires it to fail with the domain error `code`.
template <class T>
void expectRefusal(QCoro::Task<T> task, const QString& code) {
  try {
    test::runTask(std::move(task));
    ADD_FAILURE() << "expected the refusal " << code.toStdString() << ", the call succeeded";
  } catch (const SidecarUserError& error) {
    if (isUnservedRoute(error)) throw;
    EXPECT_EQ(error.code, code) << error.message.toStdString();
  }
}

struct ContractRow {
  // The client's name of the operation; an overload adds its form in parentheses.
  std::string operation;
  std::function<void(Contract&)> call;
};

// A speech request of the stand-in Qwen3-TTS model.
SpeechGenerationRequest speechRequest(const QString& text) {
  SpeechGenerationRequest request;
  request.modelID = QStringLiteral("qwen3-tts");
  request.voiceID = QStringLiteral("default");
  request.input = text;
  request.speed = 1.0;
  return request;
}

// The job polled until it ends (bounded); fails the test when it never does.
JobResponse untilJobEnds(Contract& contract, JobResponse job) {
  for (int poll = 0; poll < 600 && isActive(job.status); ++poll) {
    QThread::msleep(50);
    job = test::runTask(contract.client().getJobStatus(contract.base(), job.id));
  }
  if (isActive(job.status)) {
    throw std::runtime_error("job " + job.id.toStdString() +
                             " did not end: " + contract.engine().output().toStdString());
  }
  return job;
}

// A speech job run to its end; throws unless it completed with an artifact.
JobResponse completedSpeechJob(Contract& contract,
                               const QString& text = QStringLiteral("Hello from the harbour.")) {
  const JobResponse job = untilJobEnds(contract, test::runTask(contract.client().submitSpeechJob(
                                                     contract.base(), speechRequest(text))));
  if (job.status != JobStatus::completed || !job.result || !job.result->artifact ||
      !job.result->artifact->id) {
    throw std::runtime_error("speech job " + job.id.toStdString() + " ended without audio");
  }
  return job;
}

// Speech history ids, newest first.
QStringList speechHistoryIDs(Contract& contract) {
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
         EXPECT_EQ(speechHistoryIDs(c), QStringList{*result.speechJobID});
         EXPECT_FALSE(result.speechSegments);

         // A text longer than the segment length is spoken in segments, which the result holds.
         c.seed("POST", QStringLiteral("v1/settings/speech-generation"),
                nlohmann::json{{"auto_segment_max_chunk_characters", 100},
                               {"auto_segment_crossfade_ms", 0},
                               {"auto_segment_normalize_audio", false}});
         const SpeechResult segmented = test::runTask(c.client().createSpeech(
             c.base(), speechRequest(QStringLiteral(
                           "The ferry left the harbour at dawn, and the gulls followed it out "
                           "past the lighthouse. By noon the island was a grey line behind us, "
                           "and the sea had turned from green to a deep and quiet blue."))));
         ASSERT_TRUE(segmented.speechSegments);
         EXPECT_GE(segmented.speechSegments->itemsTotal, 2);
         EXPECT_EQ(segmented.speechSegments->jobID, segmented.speechJobID);
       }},
      {"createSpeechStream",
       [](Contract& c) {
         std::optional<QString> startedJob;
         bool audioArrived = false;
         SpeechStreamCallbacks callbacks;
         callbacks.onJobStarted = [&](std::optional<QString> jobID, std::optional<QString>) {
           startedJob = jobID;
         };
         callbacks.onAudioChunk = [&](QByteArray audio, qint64) {
           audioArrived = audioArrived || !audio.isEmpty();
         };
         const SpeechResult result = test::runTask(c.client().createSpeechStream(
             c.base(), speechRequest(QStringLiteral("Good evening.")), callbacks));
         EXPECT_TRUE(QFileInfo(result.audioURL.toLocalFile()).isFile());
         EXPECT_TRUE(audioArrived);
         ASSERT_TRUE(startedJob);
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
         SpeechSegmentsRequest request;
         request.modelID = QStringLiteral("qwen3-tts");
         request.voiceID = QStringLiteral("default");
         for (const char* id : {"intro", "outro"}) {
           SpeechSegmentDraftItem item;
           item.id = QString::fromLatin1(id);
           item.text = QStringLiteral("This is the %1.").arg(item.id);
           request.items.push_back(item);
         }
         const JobResponse ended =
             untilJobEnds(c, test::runTask(c.client().submitSpeechSegmentJob(c.base(), request)));
         ASSERT_EQ(ended.status, JobStatus::completed) << c.engine().output().toStdString();
         ASSERT_TRUE(ended.result && ended.result->items);
         EXPECT_EQ(ended.result->itemsTotal, 2);
         ASSERT_EQ(ended.result->items->size(), 2);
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
         EXPECT_GE(artifacts->bytes, job.result->artifact->size.value_or(1));
         EXPECT_GT(artifacts->bytes, 0);
         EXPECT_TRUE(summary.retentionPolicy);
       }},
      {"fetchDiskKeepRules",
       [](Contract& c) {
         c.seed("POST", QStringLiteral("v1/storage/retention-policy"),
                nlohmann::json{{"audit_retention_days", 7}, {"history_retention_days", 30}});
         EXPECT_EQ(test::runTask(c.client().fetchDiskKeepRules(c.base())),
                   (DiskKeepRulesResponse{7, 30}));
       }},
      {"fetchSpeechDefaults",
       [](Contract& c) {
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
         EXPECT_EQ(test::runTask(c.client().updateSpeechDefaults(c.base(), 150, 80, false)),
                   expected);
         EXPECT_EQ(test::runTask(c.client().fetchSpeechDefaults(c.base())), expected);
       }},
      {"updateStorageHistoryRules",
       [](Contract& c) {
         EXPECT_TRUE(test::runTask(c.client().updateStorageHistoryRules(c.base(), true))
                         .includeExternalRequests);
         const StorageSummaryResponse summary =
             test::runTask(c.client().fetchStorageSummary(c.base()));
         ASSERT_TRUE(summary.historyRules);
         EXPECT_TRUE(summary.historyRules->includeExternalRequests);
       }},
      {"updateDiskKeepRules",
       [](Contract& c) {
         const DiskKeepRulesResponse expected{7, 30};
         EXPECT_EQ(test::runTask(c.client().updateDiskKeepRules(c.base(), 7, 30)), expected);
         EXPECT_EQ(test::runTask(c.client().fetchDiskKeepRules(c.base())), expected);
       }},
      {"clearLocalGeneratedData",
       [](Contract& c) {
         const JobResponse job = completedSpeechJob(c);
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
         EXPECT_GE(test::runTask(c.client().clearTemporaryStorage(c.base())).deletedFiles, 1);
         EXPECT_FALSE(QFileInfo::exists(c.home().file(kTemporaryLeftover)));
       }},
      {"clearUnreferencedArtifacts",
       [](Contract& c) {
         c.base();  // the orphan is placed after the engine's start-up clean-up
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
         const JobResponse job = completedSpeechJob(c);
         const HistoryPurgeResponse purged = test::runTask(c.client().purgeHistory(c.base(), 30));
         EXPECT_EQ(purged.retentionDays, 30);
         EXPECT_EQ(purged.deletedSpeechGenerations, 0);
         EXPECT_EQ(speechHistoryIDs(c), QStringList{job.id});
       }},
      {"purgeStaleJobRecords",
       [](Contract& c) {
         const JobResponse speech = completedSpeechJob(c);
         // A model download that has ended (here cancelled) is stale at once.
         const std::string downloadID = c.seed("POST", QStringLiteral("v1/jobs/models/download"),
                                               nlohmann::json{{"model", "kokoro"}})
                                            .at("id")
                                            .get<std::string>();
         const JobResponse download = untilJobEnds(
             c, test::runTask(c.client().cancelJob(c.base(), QString::fromStdString(downloadID))));
         const StaleJobsPurgeResponse purged =
             test::runTask(c.client().purgeStaleJobRecords(c.base()));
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
  const QString repo = QStringLiteral(
      ".local/share/Ondara/models/hf-cache/models--mlx-community--Qwen3-ASR-0.6B-8bit");
  contract.home().write(repo + QStringLiteral("/refs/main"), "stand-in");
  const nlohmann::json config = {{"stand_in", true},
                                 {"family", "qwen3_asr"},
                                 {"weights", "model.safetensors"},
                                 {"generate_delay_ms", delayMilliseconds}};
  contract.home().write(repo + QStringLiteral("/snapshots/stand-in/config.json"),
                        QByteArray::fromStdString(config.dump()));
  // An empty safetensors file: its header's length in eight bytes, then the header.
  const QByteArray header = R"({"__metadata__":{}})";
  QByteArray weights(8, '\0');
  weights[0] = static_cast<char>(header.size());
  contract.home().write(repo + QStringLiteral("/snapshots/stand-in/model.safetensors"),
                        weights + header);
  return contract;
}

// A transcription of a short spoken English WAV written in the test's home.
TranscriptionRequest spokenTranscription(Contract& contract,
                                         const QString& format = QStringLiteral("json")) {
  const QString wav = contract.home().file(QStringLiteral("media/spoken.wav"));
  if (!QFileInfo::exists(wav)) {
    QDir().mkpath(QFileInfo(wav).path());
    test::writeSpokenWav(wav, QStringLiteral("Hello world. Open the door and turn on the light."));
  }
  TranscriptionRequest request;
  request.mediaURL = QUrl::fromLocalFile(wav);
  request.modelID = QStringLiteral("qwen3-asr");
  request.language = QStringLiteral("en");
  request.responseFormat = format;
  return request;
}

// A transcription job run to its end; throws unless it completed.
JobResponse completedTranscriptionJob(Contract& contract) {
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
  TranscriptEditDraftPayload payload;
  payload.timelineDrafts[1] = {QStringLiteral("Hello there"), false};
  payload.manuallyEditedSegmentIDs = {1};
  return payload;
}

// The draft of `jobID` saved over the API; its revision.
qint64 seedDraft(Contract& contract, const QString& jobID) {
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
         withRecogniser(c);
         const TranscriptResult transcript =
             test::runTask(c.client().transcribeAudio(c.base(), spokenTranscription(c)));
         EXPECT_FALSE(transcript.text.isEmpty());
         ASSERT_FALSE(transcript.segments.isEmpty());
         EXPECT_GT(transcript.durationSeconds, 0);
         EXPECT_EQ(transcript.modelID, QStringLiteral("qwen3-asr"));
         EXPECT_EQ(transcript.sourceMediaURL, spokenTranscription(c).mediaURL);
       }},
      {"exportTranscript",
       [](Contract& c) {
         withRecogniser(c);
         const TranscriptExport exported = test::runTask(
             c.client().exportTranscript(c.base(), spokenTranscription(c, QStringLiteral("srt"))));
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
         ASSERT_TRUE(ended.result && ended.result->text);
         EXPECT_FALSE(ended.result->text->isEmpty());
         EXPECT_EQ(ended.result->model, QStringLiteral("qwen3-asr"));
       }},
      {"fetchTranscriptionEditDraft",
       [](Contract& c) {
         const QString jobID = completedTranscriptionJob(withRecogniser(c)).id;
         // No draft yet is an absent draft, not a failure.
         EXPECT_FALSE(test::runTask(c.client().fetchTranscriptionEditDraft(c.base(), {jobID})));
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
         EXPECT_FALSE(test::runTask(c.client().fetchTranscriptionEditDraft(c.base(), {jobID})));
       }},
  };
}

// A segmented result whose merged audio is a tone in the application's temporary folder.
SpeechSegmentResult localSegments(const QString& jobID) {
  const std::optional<QString> temp = client::temporaryAudioFolder();
  if (!temp) throw std::runtime_error("no temporary audio folder");
  const QString merged = QDir(*temp).filePath(jobID + QStringLiteral("-merged.wav"));
  test::writeToneWav(merged, 0.5);
  SpeechSegmentResult segments;
  segments.jobID = jobID;
  segments.itemsTotal = 2;
  segments.itemsCompleted = 2;
  segments.executionMode = QStringLiteral("local_reuse");
  for (const char* id : {"seg_a", "seg_b"}) {
    SpeechSegmentResultItem item;
    item.id = QString::fromLatin1(id);
    item.status = QStringLiteral("completed");
    segments.items.push_back(item);
  }
  ArtifactSnapshot artifact;
  artifact.id = QStringLiteral("art_") + jobID;
  artifact.path = merged;
  artifact.mediaType = QStringLiteral("audio/wav");
  artifact.durationSeconds = 0.5;
  segments.mergedArtifact = artifact;
  return segments;
}

// Stand-in snapshots of every catalogue model (voice conversion among them) where the engine
// looks for its models; call before the engine starts.
Contract& withStandIns(Contract& contract) {
  const ::testing::AssertionResult made = test::provisionStandIns();
  if (!made) throw std::runtime_error(made.message());
  return contract;
}

// A cloned voice of a six-second tone in the user's music folder; its id.
QString clonedVoice(Contract& contract) {
  const QString sample = contract.home().file(QStringLiteral("Music/sample.wav"));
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
  return test::runTask(contract.client().saveVoiceClone(contract.base(), request)).id;
}

// The spoken WAV said again in a cloned voice by the stand-in speech model, run to its end;
// throws unless it completed.
JobResponse completedVoiceSwapJob(Contract& contract) {
  const QUrl source = spokenTranscription(contract).mediaURL;
  const QString voice = clonedVoice(contract);
  const JobResponse job = untilJobEnds(
      contract,
      test::runTask(contract.client().submitVoiceSwapJob(
          contract.base(), source, QStringLiteral("spoken.wav"), QStringLiteral("qwen3-tts"),
          std::nullopt, std::nullopt, std::nullopt, voice, voice, QStringLiteral("qwen3-asr"),
          QStringLiteral("en"), QStringLiteral("en"), 1.0)));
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
         const SpeechHistoryPage page =
             test::runTask(c.client().fetchSpeechHistory(c.base(), 1, 1, std::nullopt));
         ASSERT_EQ(page.entries.size(), 1);
         EXPECT_EQ(page.entries.front().id, older);
         EXPECT_EQ(page.total, 2);
         EXPECT_EQ(page.offset, 1);
       }},
      {"persistSpeechSegmentsHistory",
       [](Contract& c) {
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
         EXPECT_EQ(page.entries.front().text, job.result->text);
         EXPECT_EQ(page.total, 1);
       }},
      {"fetchVoiceSwapHistory",
       [](Contract& c) {
         const QString jobID = completedVoiceSwapJob(withStandIns(c)).id;
         const QList<VoiceSwapHistoryEntry> entries =
             test::runTask(c.client().fetchVoiceSwapHistory(c.base()));
         ASSERT_EQ(entries.size(), 1);
         EXPECT_EQ(entries.front().id, jobID);
         EXPECT_EQ(entries.front().sourceDisplayName, QStringLiteral("spoken.wav"));
         EXPECT_TRUE(QFileInfo(entries.front().result.audioURL.toLocalFile()).isFile());
       }},
      {"fetchRequestAudits",
       [](Contract& c) {
         const JobResponse job = completedSpeechJob(c);
         const RequestAuditPage page = unfilteredAudits(c, 100);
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
         EXPECT_EQ(detail.originatingJobID, job.id);
       }},
      {"deleteArtifact",
       [](Contract& c) {
         const TranscriptArtifactResponse artifact = *completedSpeechJob(c).result->artifact;
         const QString artifactID = *artifact.id;
         test::runTask(c.client().deleteArtifact(c.base(), artifactID));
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
         const JobResponse ended = untilJobEnds(c, status);
         EXPECT_EQ(ended.status, JobStatus::completed);
         EXPECT_EQ(ended.progress, 100.0);
         expectRefusal(c.client().getJobStatus(c.base(), QStringLiteral("job_unknown")),
                       QStringLiteral("job_not_found"));
       }},
  };
}

// SidecarHTTPChecking: health, models, downloads, runtime installs, capabilities, text AI and
// text and audio analysis.
std::vector<ContractRow> serviceRows() {
  return {};
}

// SidecarHTTPChecking: voices, factory voices, voice conversion and media edits.
std::vector<ContractRow> voiceRows() {
  return {};
}

// The audiobook client.
std::vector<ContractRow> audiobookRows() {
  return {};
}

std::vector<ContractRow> contractRows() {
  std::vector<ContractRow> rows;
  for (auto group : {speechRows, storageRows, transcriptionRows, recordRows, serviceRows,
                     voiceRows, audiobookRows}) {
    for (ContractRow& row : group()) rows.push_back(std::move(row));
  }
  return rows;
}

// The operation's name without an overload's form.
std::string baseName(const std::string& operation) {
  return operation.substr(0, operation.find('('));
}

// The operations that class `name` of a client header declares: every `virtual ... op(` between
// "class name" and the "};" that ends it, an overload once per declaration.
std::multiset<std::string> declaredOperations(const char* relativeHeader, const char* name) {
  QFile file(QStringLiteral(ONDARA_SOURCE_ROOT "/") + QString::fromUtf8(relativeHeader));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(relativeHeader);
  const std::string text = file.readAll().toStdString();
  const std::size_t start = text.find("class " + std::string(name) + " ");
  const std::size_t end = text.find("\n};", start);
  if (start == std::string::npos || end == std::string::npos) {
    throw std::runtime_error(std::string("no class ") + name + " in " + relativeHeader);
  }
  const std::string body = text.substr(start, end - start);
  static const std::regex declaration(R"(virtual[^;(]*?\b(\w+)\s*\()");
  std::multiset<std::string> names;
  for (auto match = std::sregex_iterator(body.begin(), body.end(), declaration);
       match != std::sregex_iterator(); ++match) {
    names.insert((*match)[1].str());
  }
  return names;
}

TEST(ClientContractTable, EveryDeclaredOperationHasOneRow) {
  std::multiset<std::string> declared;
  for (const char* protocol :
       {"SpeechSidecarClient", "StorageSidecarClient", "TranscriptionSidecarClient"}) {
    declared.merge(declaredOperations("core/engine_control/sidecar_managing.hpp", protocol));
  }
  declared.merge(
      declaredOperations("core/engine_client/sidecar_http_checking.hpp", "SidecarHTTPChecking"));
  // TODO audiobook client's declared operations.
  std::multiset<std::string> rows;
  std::set<std::string> names;
  for (const ContractRow& row : contractRows()) {
    rows.insert(baseName(row.operation));
    EXPECT_TRUE(names.insert(row.operation).second) << "two rows for " << row.operation;
  }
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
  Contract contract;
  try {
    row.call(contract);
  } catch (const SidecarUserError& error) {
    if (isUnservedRoute(error)) {
      FAIL() << row.operation << ": the engine serves no such route (" << error.code.toStdString()
             << ": " << error.message.toStdString() << ")";
    }
    FAIL() << row.operation << " failed: " << error.code.toStdString() << ": "
           << error.message.toStdString();
  } catch (const std::exception& error) {
    FAIL() << row.operation << " did not decode: " << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, ClientContract, testing::ValuesIn(contractRows()),
                         [](const testing::TestParamInfo<ContractRow>& info) {
                           std::string name;
                           for (char c : info.param.operation) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

TEST(ListenerOwners, OnlyListeningSocketsOfThePortCount) {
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
  EXPECT_EQ(detail::listenerUserIDs(tcp, 19280), (QList<uint>{1000, 0}));
  EXPECT_EQ(detail::listenerUserIDs(tcp, 19281), QList<uint>{3000});
  EXPECT_TRUE(detail::listenerUserIDs(tcp, 80).isEmpty());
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
  ForeignListener() {
    int ready[2];
    int done[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(done, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(done[1]);
      runChild(ready[1], done[0]);
    }
    ::close(ready[1]);
    ::close(done[0]);
    report_ = ready[0];
    done_ = done[1];
    // 'L' and the port in two bytes, big end first; 'F' when the child could not listen.
    unsigned char named[3] = {};
    if (::read(report_, named, 3) == 3 && named[0] == 'L') port_ = (named[1] << 8) | named[2];
  }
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
    const bool connected = ::read(report_, &seen, 1) == 1 && seen == 'C';
    ::waitpid(std::exchange(pid_, -1), nullptr, 0);
    return connected;
  }

 private:
  // Only async-signal-safe calls: the parent has threads.
  [[noreturn]] void runChild(int ready, int done) {
    // The socket's owner is the user that creates it.
    const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
    const int listener = dropped ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool listening =
        listener >= 0 &&
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener, 4) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    const uint16_t port = ntohs(address.sin_port);
    const unsigned char named[3] = {static_cast<unsigned char>(listening ? 'L' : 'F'),
                                    static_cast<unsigned char>(port >> 8),
                                    static_cast<unsigned char>(port & 0xFF)};
    if (::write(ready, named, 3) != 3 || !listening) ::_exit(1);
    pollfd waits[2] = {{listener, POLLIN, 0}, {done, POLLIN, 0}};
    ::poll(waits, 2, -1);
    const bool connected = (waits[0].revents & POLLIN) != 0;
    [[maybe_unused]] const ssize_t written = ::write(ready, connected ? "C" : "N", 1);
    ::_exit(0);
  }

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
  home.write(QStringLiteral(".local/share/Ondara/state/.api-token"), QByteArray(64, 'a'));
  URLSessionSidecarHTTPClient client;
  EXPECT_EQ(test::runTask(client.probeOndara(SharedConstants::sidecarBaseURL(foreign.port()))),
            ExistingSidecarProbe::occupiedByOtherService());
  EXPECT_FALSE(foreign.finishAndReportConnection());
}

TEST(TokenOwnership, RequestsToAPortAnotherUserHoldsAreNotSigned) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  ForeignListener foreign;
  ASSERT_NE(foreign.port(), 0);
  test::CoreHome home;
  home.write(QStringLiteral(".local/share/Ondara/state/.api-token"), QByteArray(64, 'a'));
  const QUrl foreignBase = SharedConstants::sidecarBaseURL(foreign.port());
  EXPECT_FALSE(
      makeOndaraRequest(appendingPath(foreignBase, QStringLiteral("v1/models")), foreignBase)
          .hasRawHeader(OndaraLocalKey::headerName));

  // A port this user listens on gets the token.
  test::FakeEngine own;
  const QUrl ownBase = own.baseURL();
  EXPECT_TRUE(makeOndaraRequest(appendingPath(ownBase, QStringLiteral("v1/models")), ownBase)
                  .hasRawHeader(OndaraLocalKey::headerName));
  foreign.finishAndReportConnection();
}

}  // namespace
}  // namespace ondara::core
