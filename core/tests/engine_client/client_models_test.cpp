// The model list and agent manifest operations of the engine client against a stand-in engine:
// every member a descriptor carries reaches its option, and the manifest text and URL failures.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "support/core_home.hpp"
#include "support/fake_engine.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

using nlohmann::json;

// Serves canned model descriptors and agent manifests through a fake engine and compares what the
// client decodes with values built by hand. The JSON constants and the expected functions form
// pairs: sharedMembers joins the constants into a descriptor, serveModels puts it behind GET
// /v1/models, the client fetches it, and the resulting option is compared whole. A member added to
// one side of a pair needs its counterpart on the other side. The manifest tests answer GET
// /agent/manifest instead, or hand the client a URL it has to turn down before sending.
const json kDownload = {{"job_id", "job_d"},
                        {"model_ref", "org/m"},
                        {"status", "processing"},
                        {"progress", 0.25},
                        {"started_at", 10.5},
                        {"updated_at", 11.5},
                        {"downloaded_bytes", 100},
                        {"total_bytes", 400},
                        {"speed_bytes_per_second", 50.5},
                        {"eta_seconds", 6.0},
                        {"current_file", "model.safetensors"},
                        {"local_path", "/cache/m"},
                        {"error_code", "e"},
                        {"error_message", "m"}};

ModelDownloadState expectedDownload() {
  ModelDownloadState state;
  state.jobID = "job_d";
  state.modelRef = "org/m";
  state.status = JobStatus::processing;
  state.progress = 0.25;
  state.startedAt = 10.5;
  state.updatedAt = 11.5;
  state.downloadedBytes = 100;
  state.totalBytes = 400;
  state.speedBytesPerSecond = 50.5;
  state.etaSeconds = 6.0;
  state.currentFile = QStringLiteral("model.safetensors");
  state.localPath = QStringLiteral("/cache/m");
  state.errorCode = QStringLiteral("e");
  state.errorMessage = QStringLiteral("m");
  return state;
}

// In this brace syntax nlohmann builds an object only when each element is a pair led by a string,
// so {"mlx", "metal"} holding plain strings becomes an array. The three lists fit together: the
// two required ids are the one installed plus the one missing.
const json kRuntime = {{"capability_id", "mlx"},
                       {"required_capability_ids", {"mlx", "metal"}},
                       {"installed_capability_ids", {"mlx"}},
                       {"missing_capability_ids", {"metal"}},
                       {"title", "MLX"},
                       {"description", "Runtime"},
                       {"bundled", true},
                       {"download_policy", "prompt_on_first_use"},
                       {"install_scope", "bundled"},
                       {"managed_runtime_root", "/rt"},
                       {"configuration_source", "env"},
                       {"installed_size_bytes", 7},
                       {"approximate_missing_size_bytes", 9}};

// The values are positional. Three string lists, two optional strings and two sizes stand side by
// side, so a changed field order in the descriptor could still compile here while the values land
// in the wrong fields.
RuntimeManagementDescriptor expectedRuntime() {
  return RuntimeManagementDescriptor{"mlx",
                                     {"mlx", "metal"},
                                     {"mlx"},
                                     {"metal"},
                                     "MLX",
                                     "Runtime",
                                     true,
                                     RuntimeCapabilityDownloadPolicy::promptOnFirstUse,
                                     RuntimeCapabilityInstallScope::bundled,
                                     QStringLiteral("/rt"),
                                     QStringLiteral("env"),
                                     7,
                                     9};
}

// The members every kind of option reads alike.
json sharedMembers(const char* id, const char* task) {
  // The first variant carries seven members and the second just three, so each option kind is
  // tested with a full and a sparse variant at once. For the second, expectedVariants wants false
  // for the broken cache and no download, path or size.
  return {{"id", id},
          {"task", task},
          {"display_name", "Shown"},
          {"status", "dependency_missing"},
          {"backend", "torch"},
          {"adapter", "adp"},
          {"model_ref", "org/ref"},
          {"active_variant", "v2"},
          {"languages", {"en", "de"}},
          {"recommended_min_memory_gb", 16},
          {"requires_download", true},
          {"offline_capable", true},
          {"dependency_group", "grp"},
          {"auto_detected", true},
          {"download", kDownload},
          {"runtime_management", kRuntime},
          {"variants",
           {{{"model_ref", "org/ref@a"},
             {"display_name", "A"},
             {"status", "available"},
             {"download", kDownload},
             {"has_broken_cache", true},
             {"local_path", "/cache/a"},
             {"local_size_bytes", 123}},
            {{"model_ref", "org/ref@b"}, {"display_name", "B"}, {"status", "not_downloaded"}}}}};
}

// Follows the order of the served variants array, because the lists are compared element by
// element.
QList<ModelVariant> expectedVariants() {
  return {{"org/ref@a", "A", ModelStatus::available, expectedDownload(), true,
           QStringLiteral("/cache/a"), 123},
          {"org/ref@b", "B", ModelStatus::notDownloaded, std::nullopt, false, std::nullopt,
           std::nullopt}};
}

// The hint has no object of its own in the descriptor. It is gathered from four flat members:
// recommended_min_memory_gb 16, requires_download, offline_capable and dependency_group "grp".
const ModelResourceHint kHint{16, true, true, QStringLiteral("grp")};

class ModelCatalogueClientTest : public testing::Test {
 protected:
  // Has to run before the fetch, as the engine needs its answer ready. The argument must already
  // be a JSON array, which is placed under "data" in the list envelope.
  void serveModels(const json& descriptors) {
    engine_.answer("GET", "/v1/models", {200, json{{"data", descriptors}}.dump()});
  }

  // Members are built in this order and destroyed in reverse, so the home exists before the engine
  // and the client do and outlasts both.
  test::CoreHome home_;
  test::FakeEngine engine_;
  URLSessionSidecarHTTPClient client_;
};

TEST_F(ModelCatalogueClientTest, SpeechOptionsCarryEveryDescriptorMember) {
  json speech = sharedMembers("s", "tts.voice_clone");
  // update adds these keys to the shared ones. The second speech control has neither max nor
  // label, and the expected option lists just "cfg", so an incomplete control is dropped without
  // failing the descriptor.
  speech.update({{"shared_model_family", "qwen"},
                 {"voices", {"ryan", "aiden"}},
                 {"primary_ui_surface", "speech"},
                 {"capability_tags", {"clone", "fast"}},
                 {"speech_controls",
                  {{{"id", "cfg"},
                    {"label", "Guidance"},
                    {"min", 0.5},
                    {"max", 3},
                    {"default", 1.5},
                    {"note", "higher is stricter"}},
                   {{"id", "no_max"}, {"min", 0}, {"default", 1}}}},
                 {"speed_control", {{"supported", false}, {"mode", "tempo"}, {"note", "slow"}}},
                 {"voxcpm", {{"instructions", {{"supported", true}, {"purpose", "style"}}}}},
                 // Ignored by the speech mapping.
                 {"timestamp_granularity", {"word"}},
                 {"forced_aligner", {{"enabled", true}}}});
  // json::array is spelled out because a brace list around a single json value may be taken as a
  // copy of that value instead of an array of one.
  serveModels(json::array({speech}));

  const QList<TTSModelOption> options = test::runTask(client_.fetchModels(engine_.baseURL()));

  // ASSERT and not EXPECT: with an empty list, options[0] below would read out of range.
  ASSERT_EQ(options.size(), 1);
  TTSModelOption expected;
  expected.id = "s";
  expected.task = ModelLibraryTask::voiceClone;
  expected.primaryUISurface = QStringLiteral("speech");
  expected.capabilityTags = {"clone", "fast"};
  expected.displayName = "Shown";
  expected.sharedModelFamily = QStringLiteral("qwen");
  expected.status = ModelStatus::dependencyMissing;
  expected.backend = QStringLiteral("torch");
  expected.adapter = QStringLiteral("adp");
  expected.modelRef = QStringLiteral("org/ref");
  expected.activeVariant = QStringLiteral("v2");
  expected.voices = {"ryan", "aiden"};
  expected.languages = {"en", "de"};
  expected.speechControls = {
      {"cfg", "Guidance", 0.5, 3, 1.5, QStringLiteral("higher is stricter")}};
  expected.speedControlSupported = false;
  expected.speedControlMode = QStringLiteral("tempo");
  expected.speedControlNote = QStringLiteral("slow");
  // The instruction fields come from the nested voxcpm.instructions object. Its "required" member
  // is not served, and the option is expected to say false.
  expected.instructionsSupported = true;
  expected.instructionsRequired = false;
  expected.instructionsPurpose = QStringLiteral("style");
  expected.autoDetected = true;
  expected.resourceHint = kHint;
  expected.runtimeManagement = expectedRuntime();
  expected.download = expectedDownload();
  expected.variants = expectedVariants();
  // Members not assigned above keep their defaults in the expected value, so a field wrongly
  // filled from the ignored keys would break the equality as well.
  EXPECT_EQ(options[0], expected);
}

TEST_F(ModelCatalogueClientTest, TranscriptionAndAlignerOptionsCarryTheirMembers) {
  json transcriber = sharedMembers("t", "stt.transcribe");
  // A transcription descriptor with "voices" is still accepted; the expected option has nothing
  // set for it.
  transcriber.update({{"timestamp_granularity", {"segment", "word"}},
                      {"timestamp_source", {"model", "aligner"}},
                      {"forced_aligner", {{"enabled", false}, {"model_ref", "org/aligner"}}},
                      {"voices", {"ignored"}}});
  json aligner = sharedMembers("a", "stt.align");
  aligner.update({{"timestamp_granularity", {"word"}}, {"forced_aligner", {{"enabled", true}}}});
  // The smallest descriptor used here: an id and a task. The task alone decides which list it
  // joins, and the display name falls back to the id.
  json bare = {{"id", "bare"}, {"task", "stt.transcribe"}};
  serveModels(json::array({transcriber, aligner, bare}));

  const ModelCatalog catalog = test::runTask(client_.fetchModelCatalog(engine_.baseURL()));

  // Three descriptors are served; "stt.transcribe" claims two and "stt.align" one. Within a list
  // the served order is kept, so "t" is at 0 and "bare" at 1.
  ASSERT_EQ(catalog.transcriptionModels.size(), 2);
  TranscriptionModelOption expected;
  expected.id = "t";
  expected.displayName = "Shown";
  expected.status = ModelStatus::dependencyMissing;
  expected.backend = QStringLiteral("torch");
  expected.adapter = QStringLiteral("adp");
  expected.modelRef = QStringLiteral("org/ref");
  expected.activeVariant = QStringLiteral("v2");
  expected.languages = {"en", "de"};
  expected.timestampGranularities = {"segment", "word"};
  expected.timestampSources = {"model", "aligner"};
  // A disabled aligner is still reported with its model reference; enabled false does not turn the
  // status into an absent one.
  expected.forcedAligner = ForcedAlignerStatus{false, QStringLiteral("org/aligner")};
  expected.autoDetected = true;
  expected.resourceHint = kHint;
  expected.runtimeManagement = expectedRuntime();
  expected.download = expectedDownload();
  expected.variants = expectedVariants();
  EXPECT_EQ(catalog.transcriptionModels[0], expected);

  // Besides id and name this stays as default constructed, which pins the defaults a sparse
  // descriptor receives.
  TranscriptionModelOption plain;
  plain.id = "bare";
  plain.displayName = "bare";
  EXPECT_EQ(catalog.transcriptionModels[1], plain);

  ASSERT_EQ(catalog.alignerModels.size(), 1);
  AlignerModelOption expectedAligner;
  expectedAligner.id = "a";
  expectedAligner.displayName = "Shown";
  expectedAligner.status = ModelStatus::dependencyMissing;
  expectedAligner.backend = QStringLiteral("torch");
  expectedAligner.adapter = QStringLiteral("adp");
  expectedAligner.modelRef = QStringLiteral("org/ref");
  expectedAligner.activeVariant = QStringLiteral("v2");
  expectedAligner.languages = {"en", "de"};
  expectedAligner.timestampGranularities = {"word"};
  expectedAligner.autoDetected = true;
  expectedAligner.resourceHint = kHint;
  expectedAligner.runtimeManagement = expectedRuntime();
  expectedAligner.download = expectedDownload();
  expectedAligner.variants = expectedVariants();
  EXPECT_EQ(catalog.alignerModels[0], expectedAligner);
  EXPECT_TRUE(catalog.speechModels.isEmpty());
}

TEST_F(ModelCatalogueClientTest, RuntimeListsDefaultWhenAbsent) {
  // Works on a copy because kRuntime is const and shared by the other tests. Seven of its thirteen
  // keys are erased below.
  json runtime = kRuntime;
  for (const char* key : {"required_capability_ids", "installed_capability_ids",
                          "missing_capability_ids", "managed_runtime_root", "configuration_source",
                          "installed_size_bytes", "approximate_missing_size_bytes"}) {
    runtime.erase(key);
  }
  serveModels(
      json::array({{{"id", "s"}, {"task", "tts.speech"}, {"runtime_management", runtime}}}));

  const QList<TTSModelOption> options = test::runTask(client_.fetchModels(engine_.baseURL()));

  ASSERT_EQ(options.size(), 1);
  // Without the required list, the capability itself is taken as the one requirement, here
  // {"mlx"}, while the other two lists become empty and the strings and sizes stay unset. The
  // extra parentheses keep the preprocessor from splitting the braces at their commas into several
  // macro arguments.
  EXPECT_EQ(options[0].runtimeManagement,
            (RuntimeManagementDescriptor{"mlx",
                                         {"mlx"},
                                         {},
                                         {},
                                         "MLX",
                                         "Runtime",
                                         true,
                                         RuntimeCapabilityDownloadPolicy::promptOnFirstUse,
                                         RuntimeCapabilityInstallScope::bundled,
                                         std::nullopt,
                                         std::nullopt,
                                         std::nullopt,
                                         std::nullopt}));
}

TEST_F(ModelCatalogueClientTest, ManifestOperationsRefuseAnUnbuildableURLBeforeSending) {
  // An authority with a relative path stays invalid whatever path is appended.
  QUrl broken = engine_.baseURL();
  broken.setPath(QStringLiteral("relative"));
  // Guards the premise: if the URL were valid, the calls below would test something else.
  ASSERT_FALSE(broken.isValid());
  const SidecarUserError expected(
      QStringLiteral("invalid_request"), QStringLiteral("Could not build agent manifest URL."),
      QStringLiteral("Check the local service base URL."), std::nullopt);
  // Runs with and without a view, so adding the view to the URL cannot bypass the validity check.
  for (const std::optional<QString>& view :
       {std::optional<QString>(), std::optional<QString>(QStringLiteral("full"))}) {
    try {
      test::runTask(client_.fetchAgentManifestJSON(broken, view));
      // Reached only when the call returns normally. An exception of another type is not caught
      // here and fails the test through GoogleTest.
      ADD_FAILURE() << "no failure";
    } catch (const SidecarUserError& error) {
      EXPECT_EQ(error, expected);
    }
  }
  try {
    test::runTask(client_.fetchCapabilities(broken));
    ADD_FAILURE() << "no failure";
  } catch (const SidecarUserError& error) {
    EXPECT_EQ(error, expected);
  }
  // An empty record shows the refusal happened inside the client, before the network.
  EXPECT_TRUE(engine_.requests().empty());
}

TEST_F(ModelCatalogueClientTest, ManifestTextMustBeCompleteUTF8) {
  const SidecarUserError empty(
      QStringLiteral("invalid_response"), QStringLiteral("Agent manifest response was empty."),
      QStringLiteral("Restart the vezuv evezir and try again."), std::nullopt);
  // A body cut inside a two-byte character, and one with a stray continuation byte.
  for (const std::string& body : {std::string("{\"service\":\"Ond\xC3"), std::string("\x80")}) {
    // Neither body is empty, yet the error is the one for an empty response: bytes that do not
    // decode count as no text, so no manifest with replacement characters is handed on.
    engine_.answer("GET", "/agent/manifest", {200, body});
    try {
      test::runTask(client_.fetchAgentManifestJSON(engine_.baseURL(), std::nullopt));
      ADD_FAILURE() << "no failure";
    } catch (const SidecarUserError& error) {
      EXPECT_EQ(error, empty);
    }
  }
  // The control case: the bytes C3 A4 form one complete character. The escape ends at "r", which
  // is no hex digit.
  engine_.answer("GET", "/agent/manifest", {200, "{\"service\":\"Ond\xC3\xA4ra\"}"});
  EXPECT_EQ(test::runTask(client_.fetchAgentManifestJSON(engine_.baseURL(), std::nullopt)),
            QString::fromUtf8("{\"service\":\"Ond\xC3\xA4ra\"}"));
}

TEST_F(ModelCatalogueClientTest, CapabilitiesWithoutRequestIDOrListAreEmpty) {
  // fetchCapabilities reads the same address as the manifest text. A manifest with just a service
  // name is enough: list, endpoints and request ID stay empty, and no decoding error arises.
  engine_.answer("GET", "/agent/manifest", {200, R"({"service":"Ondara"})"});
  const AgentCapabilitiesSnapshot snapshot =
      test::runTask(client_.fetchCapabilities(engine_.baseURL()));
  EXPECT_EQ(snapshot.service, "Ondara");
  EXPECT_EQ(snapshot.requestID, std::nullopt);
  EXPECT_TRUE(snapshot.capabilities.isEmpty());
  EXPECT_EQ(snapshot.ttsEndpoint, std::nullopt);
  EXPECT_EQ(snapshot.sttEndpoint, std::nullopt);
  // The raw text is kept as received, not written out again from the parsed form.
  EXPECT_EQ(snapshot.rawJSON, QStringLiteral(R"({"service":"Ondara"})"));
}

}  // namespace
}  // namespace ondara::core
