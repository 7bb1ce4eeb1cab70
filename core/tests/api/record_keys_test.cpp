// Key by key: every member of the catalogue, download, transcript, media edit, history and
// analysis records is read from its own key into its own field, a required key that is missing,
// null or of another JSON type fails at that key, and an optional one that is missing or null
// reads like the other. The bodies the client sends are compared whole.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "core/api/audio_analysis.hpp"
#include "core/api/history_records.hpp"
#include "core/api/json_codec.hpp"
#include "core/api/media_edits.hpp"
#include "core/api/model_catalog.hpp"
#include "core/api/textai_records.hpp"
#include "core/api/transcription.hpp"
#include "core/api/voice_records.hpp"

namespace ondara::core {
namespace record_keys {
namespace {

using nlohmann::json;
using Keys = std::set<std::string>;
using IDs = QList<qint64>;
using Texts = QList<QString>;

// The root path is "$", so a failure at a top-level key is reported as "$.key", for example
// "$.job_id". The paths that expectKeyRules builds depend on this prefix.
template <class T>
T decoded(const json& document) {
  return codec::Value(document, "$").as<T>();
}

// The key path of the DecodeError, or "" when the document decodes.
template <class T>
std::string failingPath(const json& document) {
  // Only DecodeError counts as an answer here. Any other exception, such as one thrown by the JSON
  // library itself, passes through and fails the running test instead of being taken for a path.
  try {
    decoded<T>(document);
    // The decoded value is thrown away, because callers only ask whether and where decoding fails.
    // An empty string cannot be confused with an expected path, as those begin with "$.".
    return "";
  } catch (const codec::DecodeError& error) {
    // The path is returned rather than the message, so a test pins down the place of the failure
    // and leaves the wording free to change.
    return error.path();
  }
}

// A string turns into true and everything else into "text": "paused" becomes true, while 42.5, a
// list or a nested object becomes "text". Swapping one number for another would prove nothing,
// since both may be valid for the same field.
json ofAnotherType(const json& value) { return value.is_string() ? json(true) : json("text"); }

// `full` holds every key of T with a value that differs from the key's default. `lenient` keys
// read a value of another type as absent.
template <class T>
void expectKeyRules(const json& full, const Keys& required, const Keys& lenient = {}) {
  // The complete sample is the yardstick for all later comparisons. It is decoded outside
  // failingPath, so a sample that does not decode throws here and ends the test before any key is
  // examined.
  const T whole = decoded<T>(full);
  // Each round works on fresh copies of the sample with one key changed, so a failure can be put
  // down to that key. Only top-level keys are visited; the keys of a nested record need their own
  // call with that record's type.
  for (const auto& [key, value] : full.items()) {
    // Adds the key to every failure message in this round. Without it the message would show only
    // this shared line, whichever key was at fault.
    SCOPED_TRACE(key);
    const std::string path = "$." + key;
    json missing = full;
    missing.erase(key);
    json null = full;
    null[key] = nullptr;
    json mistyped = full;
    mistyped[key] = ofAnotherType(value);
    // Both ways of leaving out a required value must fail at the key itself. A decoder that
    // quietly put in a default would give "" here and not match the path.
    if (required.count(key) != 0) {
      EXPECT_EQ(failingPath<T>(missing), path);
      EXPECT_EQ(failingPath<T>(null), path);
    } else {
      // These two are assertions because the comparisons below decode the same documents without
      // catching anything. A failed assertion returns from this helper only: the remaining keys
      // are skipped, but the calling test goes on to its next statement.
      ASSERT_EQ(failingPath<T>(missing), "");
      ASSERT_EQ(failingPath<T>(null), "");
      EXPECT_TRUE(decoded<T>(missing) == decoded<T>(null));
      // Dropping the key has to change the record, otherwise the decoder ignores it or the sample
      // happens to hold the default. That is why the suggestion sample has needs_review false: an
      // absent one reads as true, so a sample value of true would fail here.
      EXPECT_FALSE(decoded<T>(missing) == whole) << "the key is not read";
    }
    if (lenient.count(key) != 0) {
      // For a lenient key the wrong type must not throw, and the result has to equal the record
      // with the key left out, not merely decode to something.
      EXPECT_TRUE(decoded<T>(mistyped) == decoded<T>(missing));
    } else {
      // With a start position of 0, rfind gives 0 only if the text begins with the path, so an
      // error reported deeper inside the key, such as "$.download.job_id", would pass as well. A
      // document that decodes gives "", where rfind finds nothing, and the check fails.
      EXPECT_EQ(failingPath<T>(mistyped).rfind(path, 0), 0u) << failingPath<T>(mistyped);
    }
  }
  // The loop above walks the keys of the sample, so a required key that the sample lacks, perhaps
  // through a misspelling in the set, would never be tried. This makes the omission visible.
  for (const std::string& key : required) {
    EXPECT_TRUE(full.contains(key)) << key;
  }
}

// The document without its optional keys.
json onlyRequired(const json& full, const Keys& required) {
  // Starting from an explicit object keeps the result an object even for an empty set; a default
  // json value would be null.
  json out = json::object();
  // at() throws when the sample lacks a required key, so a wrong set stops the test instead of
  // producing a document with a null in it.
  for (const std::string& key : required) out[key] = full.at(key);
  return out;
}

// ---- catalogue and downloads ------------------------------------------------------------------

const json kDownload = {{"job_id", "job_1"},
                        {"model_ref", "org/m"},
                        {"status", "paused"},
                        {"progress", 42.5},
                        {"started_at", 100.25},
                        {"updated_at", 200.5},
                        {"downloaded_bytes", 300},
                        {"total_bytes", 400},
                        {"speed_bytes_per_second", 50.75},
                        {"eta_seconds", 60.5},
                        {"current_file", "model.safetensors"},
                        {"local_path", "/models/m"},
                        {"error_code", "disk_full"},
                        {"error_message", "The disk is full."}};

// The three capability lists all differ, and so do the two sizes, 7 and 8, so a decoder that reads
// one key into its neighbour's field cannot pass. In brace lists like these, two plain strings
// make a JSON array; only a list made up of pairs that start with a string becomes an object.
const json kRuntime = {{"capability_id", "mlx"},
                       {"required_capability_ids", {"mlx", "core"}},
                       {"installed_capability_ids", {"core"}},
                       {"missing_capability_ids", {"mlx"}},
                       {"title", "MLX runtime"},
                       {"description", "Runs the model."},
                       {"bundled", true},
                       {"download_policy", "prompt_on_first_use"},
                       {"install_scope", "managed_data"},
                       {"managed_runtime_root", "/runtimes"},
                       {"configuration_source", "bundle"},
                       {"installed_size_bytes", 7},
                       {"approximate_missing_size_bytes", 8}};

// Each record goes through two checks: expectKeyRules proves that every key matters, and the
// comparison with a literal record proves which field it lands in. Neither replaces the other,
// since two swapped fields of the same type would still satisfy the key rules.
TEST(CatalogueKeys, DownloadStateAndItsAnswers) {
  // These four keys are the least a download state must carry. Times, sizes, speed, file names and
  // error texts may all be absent, as for a job that has not started or has not failed.
  expectKeyRules<ModelDownloadResponse>(kDownload, {"job_id", "model_ref", "status", "progress"});
  EXPECT_EQ(decoded<ModelDownloadResponse>(kDownload),
            (ModelDownloadResponse{"job_1", "org/m", JobStatus::paused, 42.5, 100.25, 200.5, 300,
                                   400, 50.75, 60.5, QStringLiteral("model.safetensors"),
                                   QStringLiteral("/models/m"), QStringLiteral("disk_full"),
                                   QStringLiteral("The disk is full.")}));

  // The path and the number of bytes may be left out, but the answer must always say whether
  // something was removed.
  const json cleared = {
      {"model_ref", "org/m"}, {"local_path", "/cache/m"}, {"removed", true}, {"removed_bytes", 9}};
  expectKeyRules<ModelDownloadCacheClearResponse>(cleared, {"model_ref", "removed"});
  EXPECT_EQ(decoded<ModelDownloadCacheClearResponse>(cleared),
            (ModelDownloadCacheClearResponse{"org/m", QStringLiteral("/cache/m"), true, 9}));

  // Both keys are required, so an answer without model_refs is an error and is not read as an
  // empty list.
  const json completed = {{"cleared_count", 2}, {"model_refs", {"a", "b"}}};
  expectKeyRules<ModelDownloadCompletedClearResponse>(completed, {"cleared_count", "model_refs"});
  EXPECT_EQ(decoded<ModelDownloadCompletedClearResponse>(completed),
            (ModelDownloadCompletedClearResponse{2, {"a", "b"}}));

  // json::array is spelled out because a bare brace list of pairs would turn into an object. The
  // row has to decode completely before data.at(0) can be read, although only its id is compared
  // afterwards.
  const json jobs = {
      {"data", json::array({{{"id", "j"}, {"task", "runtime.install"}, {"status", "queued"},
                             {"progress", 0}}})}};
  expectKeyRules<RuntimeInstallJobsResponse>(jobs, {"data"});
  EXPECT_EQ(decoded<RuntimeInstallJobsResponse>(jobs).data.at(0).id, "j");
}

TEST(CatalogueKeys, VariantControlAlignerAndRuntimeRecords) {
  // The nested download is the shared sample. Here it is only removed, nulled or mistyped as a
  // whole; its own keys are covered in DownloadStateAndItsAnswers.
  const json variant = {{"model_ref", "org/m-4bit"}, {"display_name", "4-bit"},
                        {"status", "not_downloaded"}, {"download", kDownload},
                        {"has_broken_cache", true},   {"local_path", "/models/m-4bit"},
                        {"local_size_bytes", 11}};
  expectKeyRules<VariantResponse>(variant, {"model_ref", "display_name", "status"});
  // Comparing with the enumerator checks the spelling on the wire too: "not_downloaded" has to
  // arrive as ModelStatus::notDownloaded.
  EXPECT_EQ(decoded<VariantResponse>(variant),
            (VariantResponse{"org/m-4bit", "4-bit", ModelStatus::notDownloaded,
                             decoded<ModelDownloadResponse>(kDownload), true,
                             QStringLiteral("/models/m-4bit"), 11}));

  // The limits and the default are three different numbers, 0.1, 1.5 and 0.7, so mixing up min,
  // max and default shows in the comparison below.
  const json control = {{"id", "temperature"}, {"label", "speech.control.label.temp"},
                        {"min", 0.1},          {"max", 1.5},
                        {"default", 0.7},      {"note", "speech.tip.temperature.default"}};
  // A control may consist of its id alone; the ModelDescriptor test decodes exactly such a
  // control.
  expectKeyRules<SpeechControlResponse>(control, {"id"});
  EXPECT_EQ(decoded<SpeechControlResponse>(control),
            (SpeechControlResponse{"temperature", QStringLiteral("speech.control.label.temp"), 0.1,
                                   1.5, 0.7, QStringLiteral("speech.tip.temperature.default")}));

  // A supported value of false is a real statement and not the same as silence. The key rules
  // demand that leaving it out gives a different record, so the field must be able to hold "not
  // given".
  const json speed = {{"supported", false}, {"mode", "native"}, {"note", "n"}};
  expectKeyRules<SpeedControlResponse>(speed, {});
  EXPECT_EQ(decoded<SpeedControlResponse>(speed),
            (SpeedControlResponse{false, QStringLiteral("native"), QStringLiteral("n")}));

  // The same holds for required: false has to stay distinguishable from a missing key, or the
  // sample would equal the record without it.
  const json instructions = {{"supported", true}, {"required", false}, {"purpose", "style"}};
  expectKeyRules<InstructionsResponse>(instructions, {});
  EXPECT_EQ(decoded<InstructionsResponse>(instructions),
            (InstructionsResponse{true, false, QStringLiteral("style")}));

  // The instructions sample from above is reused as a nested value, so the expected record below
  // repeats the same three members: true, false and "style".
  const json family = {{"mode", "design"}, {"instructions", instructions}};
  expectKeyRules<ModelFamilyResponse>(family, {});
  EXPECT_EQ(decoded<ModelFamilyResponse>(family),
            (ModelFamilyResponse{QStringLiteral("design"),
                                 InstructionsResponse{true, false, QStringLiteral("style")}}));

  // An aligner entry has to say whether it is enabled, but an entry without a model reference is
  // still valid.
  const json aligner = {{"enabled", false}, {"model_ref", "org/aligner"}};
  expectKeyRules<ForcedAlignerResponse>(aligner, {"enabled"});
  EXPECT_EQ(decoded<ForcedAlignerResponse>(aligner),
            (ForcedAlignerResponse{false, QStringLiteral("org/aligner")}));

  // With no required keys, every key takes the optional branch: removing or nulling any one of
  // them must still decode, while a value of the wrong type must still fail.
  expectKeyRules<RuntimeManagementResponse>(kRuntime, {});
  // The two policy strings are matched to enumerators: "prompt_on_first_use" to promptOnFirstUse
  // and "managed_data" to managedData. The remaining texts are kept as they were sent.
  EXPECT_EQ(decoded<RuntimeManagementResponse>(kRuntime),
            (RuntimeManagementResponse{
                QStringLiteral("mlx"), Texts{"mlx", "core"}, Texts{"core"}, Texts{"mlx"},
                QStringLiteral("MLX runtime"), QStringLiteral("Runs the model."), true,
                RuntimeCapabilityDownloadPolicy::promptOnFirstUse,
                RuntimeCapabilityInstallScope::managedData, QStringLiteral("/runtimes"),
                QStringLiteral("bundle"), 7, 8}));
}

TEST(CatalogueKeys, ModelDescriptor) {
  // The three family keys have the same type, so their modes "q", "o" and "x" are what tells them
  // apart. Nested records are kept short where their own keys are tested elsewhere.
  const json full = {
      {"id", "qwen3-tts"},
      {"task", "tts.voice_design"},
      {"display_name", "Qwen3 TTS"},
      {"shared_model_family", "qwen3"},
      {"backend", "mlx"},
      {"adapter", "qwen3_adapter"},
      {"status", "dependency_missing"},
      {"voices", {"v1", "v2"}},
      {"languages", {"en", "de"}},
      {"model_ref", "org/qwen3"},
      {"active_variant", "org/qwen3-8bit"},
      {"recommended_min_memory_gb", 16},
      {"requires_download", true},
      {"offline_capable", false},
      {"dependency_group", "speech"},
      {"timestamp_granularity", {"segment", "unit"}},
      {"timestamp_source", {"model"}},
      {"forced_aligner", {{"enabled", true}}},
      {"download", kDownload},
      {"auto_detected", true},
      {"variants",
       json::array({{{"model_ref", "org/qwen3-8bit"}, {"display_name", "8-bit"},
                     {"status", "available"}}})},
      {"qwen3_tts", {{"mode", "q"}}},
      {"omnivoice", {{"mode", "o"}}},
      {"voxcpm", {{"mode", "x"}}},
      {"speech_controls", json::array({{{"id", "steps"}}})},
      {"speed_control", {{"mode", "tempo"}}},
      {"primary_ui_surface", "voice_design"},
      {"capability_tags", {"design"}},
      {"runtime_management", kRuntime},
  };
  // Only the id is mandatory, so a model that reports nothing else must still decode. Adding a key
  // to this set would make the decoder refuse descriptors that it accepts today.
  expectKeyRules<ModelResponse>(full, {"id"});

  // The expected record is filled by member name, unlike the positional literals used for the
  // smaller records. A member that is not assigned keeps its default, so a decoder that sets
  // something extra is noticed too.
  ModelResponse expected;
  expected.id = "qwen3-tts";
  expected.task = "tts.voice_design";
  expected.displayName = "Qwen3 TTS";
  expected.sharedModelFamily = "qwen3";
  expected.backend = "mlx";
  expected.adapter = "qwen3_adapter";
  expected.status = ModelStatus::dependencyMissing;
  expected.voices = Texts{"v1", "v2"};
  expected.languages = Texts{"en", "de"};
  expected.modelRef = "org/qwen3";
  expected.activeVariant = "org/qwen3-8bit";
  expected.recommendedMinMemoryGB = 16;
  expected.requiresDownload = true;
  expected.offlineCapable = false;
  expected.dependencyGroup = "speech";
  expected.timestampGranularity = Texts{"segment", "unit"};
  expected.timestampSource = Texts{"model"};
  // The sample aligner holds only enabled, so its model reference must come out as absent, not as
  // an empty text.
  expected.forcedAligner = ForcedAlignerResponse{true, std::nullopt};
  // This value comes from the same decoder that is under test, so the line checks only that the
  // download is stored in the right member. Its contents are compared with literals in
  // DownloadStateAndItsAnswers.
  expected.download = decoded<ModelDownloadResponse>(kDownload);
  expected.autoDetected = true;
  // The variant in the sample has three keys, so the other four members are absent. Note that a
  // missing has_broken_cache is std::nullopt and not false.
  expected.variants = QList<VariantResponse>{{"org/qwen3-8bit", "8-bit", ModelStatus::available,
                                              std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt}};
  expected.qwen3TTS = ModelFamilyResponse{QStringLiteral("q"), std::nullopt};
  expected.omnivoice = ModelFamilyResponse{QStringLiteral("o"), std::nullopt};
  expected.voxcpm = ModelFamilyResponse{QStringLiteral("x"), std::nullopt};
  expected.speechControls = QList<SpeechControlResponse>{
      {"steps", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  // Only the mode was sent. The support flag therefore stays unknown instead of turning into true
  // or false.
  expected.speedControl = SpeedControlResponse{std::nullopt, QStringLiteral("tempo"), std::nullopt};
  expected.primaryUISurface = "voice_design";
  expected.capabilityTags = Texts{"design"};
  expected.runtimeManagement = decoded<RuntimeManagementResponse>(kRuntime);
  EXPECT_EQ(decoded<ModelResponse>(full), expected);

  // The envelope must contain its list. A reply without data fails at "$.data" and cannot pass for
  // an empty catalogue.
  expectKeyRules<ModelsResponse>({{"data", json::array({{{"id", "m"}}})}}, {"data"});
}

// ---- transcripts ------------------------------------------------------------------------------

const json kArtifact = {{"id", "art_1"},         {"path", "/a/t.json"}, {"media_type", "audio/wav"},
                        {"size", 12},            {"duration", 3.5},     {"sample_rate", 24000},
                        {"created_at", "2026-01-02T03:04:05Z"}};
// The decoded counterpart of kArtifact. The two must be changed together, because many tests copy
// both and alter only the id on each side. The creation time stays text, exactly as sent; nothing
// here turns it into a date.
const TranscriptArtifactResponse kArtifactRecord{
    QStringLiteral("art_1"), QStringLiteral("/a/t.json"), QStringLiteral("audio/wav"), 12, 3.5,
    24000, QStringLiteral("2026-01-02T03:04:05Z")};

// The sample fills the three optional keys as well, so that removing each of them makes a
// difference. Later tests copy it and change the id to 8 to get a distinct timing unit.
const json kSegment = {{"id", 7},         {"start", 1.25},     {"end", 2.5},
                       {"text", "hello"}, {"speaker", "S1"},   {"confidence", 0.875},
                       {"timing_origin", "estimated"}};
// The decoded counterpart of kSegment, to be kept in step with it. It is also the source of the
// domain segments that the request body tests build with TranscriptSegment::from.
const TranscriptSegmentResponse kSegmentRecord{
    7, 1.25, 2.5, QStringLiteral("hello"), QStringLiteral("S1"), 0.875, QStringLiteral("estimated")};

TEST(TranscriptKeys, SegmentArtifactAndSynchronousTranscript) {
  // Identity, times and text are mandatory; speaker, confidence and timing origin may be missing,
  // as they are in the unit built in ApplyEditsBodyIsWrittenWhole.
  expectKeyRules<TranscriptSegmentResponse>(kSegment, {"id", "start", "end", "text"});
  EXPECT_EQ(decoded<TranscriptSegmentResponse>(kSegment), kSegmentRecord);
  expectKeyRules<TranscriptArtifactResponse>(kArtifact, {});
  EXPECT_EQ(decoded<TranscriptArtifactResponse>(kArtifact), kArtifactRecord);
  // The key rules remove one key at a time. This adds the extreme case in which all are gone: an
  // empty object is a valid artifact and equals the default one.
  EXPECT_EQ(decoded<TranscriptArtifactResponse>(json::object()), TranscriptArtifactResponse{});
  // The snapshot has to carry over all seven members unchanged, so a member added to the artifact
  // needs a place in this literal as well.
  EXPECT_EQ(kArtifactRecord.snapshot(),
            (ArtifactSnapshot{QStringLiteral("art_1"), QStringLiteral("/a/t.json"),
                              QStringLiteral("audio/wav"), 12, 3.5, 24000,
                              QStringLiteral("2026-01-02T03:04:05Z")}));

  // Segments and timing units have the same record type. Giving the unit id 8 and leaving the
  // segment at 7 is what reveals a decoder that fills one list from the other's key.
  json unit = kSegment;
  unit["id"] = 8;
  // The same device for the two artifacts: "art_1" belongs to artifact and "art_2" to
  // extracted_audio_artifact.
  json extracted = kArtifact;
  extracted["id"] = "art_2";
  const json full = {{"text", "hello"},
                     {"language", "en"},
                     {"duration", 9.5},
                     {"model", "whisper"},
                     {"segments", json::array({kSegment})},
                     {"timing_units", json::array({unit})},
                     {"artifact", kArtifact},
                     {"extracted_audio_artifact", extracted},
                     {"timestamp_source", "aligner"},
                     {"timestamp_granularity", "unit"}};
  // Segments are required but timing units are not, so a transcript without units decodes with
  // that member absent.
  expectKeyRules<TranscriptResponse>(full, {"text", "duration", "model", "segments"});
  // These copies mirror the JSON copies above, changing the same single member on the record side.
  TranscriptSegmentResponse unitRecord = kSegmentRecord;
  unitRecord.id = 8;
  TranscriptArtifactResponse extractedRecord = kArtifactRecord;
  extractedRecord.id = "art_2";
  EXPECT_EQ(decoded<TranscriptResponse>(full),
            (TranscriptResponse{"hello", QStringLiteral("en"), 9.5, "whisper", {kSegmentRecord},
                                QList<TranscriptSegmentResponse>{unitRecord}, kArtifactRecord,
                                extractedRecord, QStringLiteral("aligner"),
                                QStringLiteral("unit")}));
}

// ---- media edits ------------------------------------------------------------------------------

TEST(MediaEditKeys, SourceAndOperationDecodeKeyByKey) {
  // No key is required, so the decoder takes a source that names an artifact, a path, both or
  // neither. It does not enforce that one of them is present.
  const json source = {{"artifact_id", "art_1"}, {"path", "/m/a.wav"}, {"media_type", "audio/wav"}};
  expectKeyRules<MediaEditSourceBody>(source, {});
  const MediaEditSourceBody sourceRecord{QStringLiteral("art_1"), QStringLiteral("/m/a.wav"),
                                         QStringLiteral("audio/wav")};
  EXPECT_EQ(decoded<MediaEditSourceBody>(source), sourceRecord);
  // Writing the record must give back the very document it was read from, which ties the key names
  // used for reading to those used for writing.
  EXPECT_EQ(sourceRecord.toJson(), source);

  // The replacement media holds only a path. This matters for the round trip below, which works
  // only if absent members are left out on writing instead of being sent as null.
  const json operation = {{"id", "replace_7"},
                          {"kind", "replace"},
                          {"source", "transcript_clip_modification"},
                          {"start", 1.5},
                          {"end", 2.75},
                          {"text", "new words"},
                          {"unit_ids", {3, 4}},
                          {"segment_ids", {7}},
                          {"padding_before_ms", 20},
                          {"padding_after_ms", 30},
                          {"replacement_media", {{"path", "/m/clip.wav"}}}};
  // Both id lists must be present even if one has nothing in it; a missing list is an error here.
  // Only id, text and replacement_media may be left out.
  expectKeyRules<MediaEditOperationBody>(
      operation, {"kind", "source", "start", "end", "unit_ids", "segment_ids", "padding_before_ms",
                  "padding_after_ms"});
  const MediaEditOperationBody record{QStringLiteral("replace_7"),
                                      "replace",
                                      "transcript_clip_modification",
                                      1.5,
                                      2.75,
                                      QStringLiteral("new words"),
                                      IDs{3, 4},
                                      IDs{7},
                                      20,
                                      30,
                                      MediaEditSourceBody{std::nullopt,
                                                          QStringLiteral("/m/clip.wav"),
                                                          std::nullopt}};
  EXPECT_EQ(decoded<MediaEditOperationBody>(operation), record);
  // For this to hold, the nested source has to be written as an object with path alone, without
  // artifact_id or media_type.
  EXPECT_EQ(record.toJson(), operation);
}

TEST(MediaEditKeys, ApplyEditsBodyIsWrittenWhole) {
  // The transcript is assembled from domain types and converted by MediaEditTranscriptBody::from,
  // so this test covers the conversion as well as the writing.
  TranscriptResult transcript;
  transcript.text = "hello there";
  transcript.language = "en";
  transcript.durationSeconds = 4.5;
  transcript.modelID = "whisper";
  transcript.segments = {TranscriptSegment::from(kSegmentRecord)};
  // Speaker, confidence and timing origin are empty for this unit, and the expected JSON therefore
  // has just id, start, end and text. The segment next to it shows the opposite case with all
  // seven keys.
  transcript.timingUnits = QList<TranscriptSegment>{{8, 1.25, 1.5, "hel", {}, {}, {}}};
  transcript.timestampSource = "aligner";
  transcript.timestampGranularity = "unit";
  // The edited transcript starts as a copy, so its duration, model and segments stay the same as
  // the original's. Only the members changed below may differ in the expected body.
  TranscriptResult edited = transcript;
  edited.text = "hello";
  edited.language.reset();
  // Absent units are not treated like the other absent members: the body still carries
  // timing_units, as an empty array, while language and the two timestamp keys disappear
  // altogether.
  edited.timingUnits.reset();
  edited.timestampSource.reset();
  edited.timestampGranularity.reset();

  // The source has no artifact id and the operation has no id, text or replacement media, so none
  // of those keys may appear. The empty segment list of the operation is still written, as []. A
  // default MediaEditOutputBody stands for mode "accurate" without subtitles.
  MediaApplyEditsBody body{
      {std::nullopt, QStringLiteral("/m/a.wav"), QStringLiteral("audio/wav")},
      {{std::nullopt, "remove", "transcript_unit_selection", 1.25, 1.5, std::nullopt, IDs{8},
        IDs{}, 5, 15, std::nullopt}},
      MediaEditTranscriptBody::from(transcript),
      MediaEditTranscriptBody::from(edited),
      MediaEditOutputBody{},
      QStringLiteral("job_t")};
  // Both transcripts are expected to contain this same segment, because changing the full text and
  // dropping the units does not touch the segment list.
  const json segment = {{"id", 7},         {"start", 1.25},   {"end", 2.5},
                        {"text", "hello"}, {"speaker", "S1"}, {"confidence", 0.875},
                        {"timing_origin", "estimated"}};
  // The whole body is compared, so an extra key fails just as a missing one does. The order of
  // keys within an object has no influence, but the order of array elements does.
  EXPECT_EQ(body.toJson(),
            json({{"source_media", {{"path", "/m/a.wav"}, {"media_type", "audio/wav"}}},
                  {"operations", json::array({{{"kind", "remove"},
                                               {"source", "transcript_unit_selection"},
                                               {"start", 1.25},
                                               {"end", 1.5},
                                               {"unit_ids", {8}},
                                               {"segment_ids", json::array()},
                                               {"padding_before_ms", 5},
                                               {"padding_after_ms", 15}}})},
                  {"transcript",
                   {{"text", "hello there"},
                    {"language", "en"},
                    {"duration", 4.5},
                    {"model", "whisper"},
                    {"segments", json::array({segment})},
                    {"timing_units", json::array({{{"id", 8},
                                                   {"start", 1.25},
                                                   {"end", 1.5},
                                                   {"text", "hel"}}})},
                    {"timestamp_source", "aligner"},
                    {"timestamp_granularity", "unit"}}},
                  {"edited_transcript",
                   {{"text", "hello"},
                    {"duration", 4.5},
                    {"model", "whisper"},
                    {"segments", json::array({segment})},
                    {"timing_units", json::array()}}},
                  {"output", {{"mode", "accurate"}, {"include_subtitles", false}}},
                  {"transcription_job_id", "job_t"}}));
}

// ---- history ----------------------------------------------------------------------------------

TEST(HistoryKeys, SpeechEntry) {
  // A speech entry holds three artifacts of one type. Separate ids for the merged file and the
  // manifest make sure that each key fills its own member.
  json merged = kArtifact;
  merged["id"] = "art_merged";
  json manifest = kArtifact;
  manifest["id"] = "art_manifest";
  // A segment result with just an id and a status is enough here; the test is about the list being
  // stored, not about the members of its items.
  const json item = {{"id", "s1"}, {"status", "completed"}};
  const json full = {{"id", "job_1"},
                     {"history_task", "speech_generation"},
                     {"request_id", "req_1"},
                     {"created_at", "2026-01-01T00:00:00Z"},
                     {"updated_at", "2026-01-01T00:01:00Z"},
                     {"artifact", kArtifact},
                     {"input_text", "Hello."},
                     {"processed_input_text", "Hello"},
                     {"model_id", "qwen3-tts"},
                     {"model_ref", "org/qwen3"},
                     {"voice_id", "alto"},
                     {"voice_asset_id", "va_1"},
                     {"voice_display_name", "Alto"},
                     {"language", "en"},
                     {"instructions", "warm"},
                     {"speed", 1.25},
                     {"temperature", 0.5},
                     {"top_p", 0.75},
                     {"repetition_penalty", 1.125},
                     {"steps", 12},
                     {"cfg_scale", 2.5},
                     {"pace", 0.875},
                     {"exaggeration", 0.625},
                     {"kind", "segments"},
                     {"items_total", 3},
                     {"items_completed", 2},
                     {"items_failed", 1},
                     {"items", json::array({item})},
                     {"execution_mode", "local"},
                     {"execution_reason", "small"},
                     {"manifest_artifact", manifest},
                     {"merged_artifact", merged}};
  // A key typed twice in the sample would silently collapse into one, leaving 31 entries here. The
  // count catches that, and it has to be raised when a key is added to the record.
  ASSERT_EQ(full.size(), 32u);
  expectKeyRules<SpeechHistoryResponse>(full, {"id"});
  TranscriptArtifactResponse mergedRecord = kArtifactRecord;
  mergedRecord.id = "art_merged";
  TranscriptArtifactResponse manifestRecord = kArtifactRecord;
  manifestRecord.id = "art_manifest";
  // The values follow the order in which the members are declared. Long runs of neighbours share a
  // type, so a swapped pair would still compile; the distinct values, such as 1.25, 0.5, 0.75 and
  // 1.125 for the first four settings, are what exposes it.
  const SpeechHistoryResponse expected{"job_1",
                                       QStringLiteral("speech_generation"),
                                       QStringLiteral("req_1"),
                                       QStringLiteral("2026-01-01T00:00:00Z"),
                                       QStringLiteral("2026-01-01T00:01:00Z"),
                                       kArtifactRecord,
                                       QStringLiteral("Hello."),
                                       QStringLiteral("Hello"),
                                       QStringLiteral("qwen3-tts"),
                                       QStringLiteral("org/qwen3"),
                                       QStringLiteral("alto"),
                                       QStringLiteral("va_1"),
                                       QStringLiteral("Alto"),
                                       QStringLiteral("en"),
                                       QStringLiteral("warm"),
                                       1.25,
                                       0.5,
                                       0.75,
                                       1.125,
                                       12,
                                       2.5,
                                       0.875,
                                       0.625,
                                       QStringLiteral("segments"),
                                       3,
                                       2,
                                       1,
                                       QList<SpeechSegmentResultItemResponse>{
                                           decoded<SpeechSegmentResultItemResponse>(item)},
                                       QStringLiteral("local"),
                                       QStringLiteral("small"),
                                       manifestRecord,
                                       mergedRecord};
  EXPECT_EQ(decoded<SpeechHistoryResponse>(full), expected);
  // With everything but the id removed, the record must equal a default one that has only its id
  // set. This shows that no missing key leaves behind an invented value.
  SpeechHistoryResponse onlyID;
  onlyID.id = "job_1";
  EXPECT_EQ(decoded<SpeechHistoryResponse>(onlyRequired(full, {"id"})), onlyID);
}

TEST(HistoryKeys, TranscriptionAndItsEditedMedia) {
  // As in the synchronous transcript, the unit differs from the segment only by its id.
  json unit = kSegment;
  unit["id"] = 8;
  // The remapped transcript has no model key, which TranscriptResponse would insist on, so it
  // needs a record type of its own. Its duration is the whole number 2, which has to be accepted
  // as a duration.
  const json remapped = {{"text", "hello"},
                         {"duration", 2},
                         {"segments", json::array()},
                         {"timing_units", json::array()}};
  // The edited media also has three artifacts: "art_1", "art_manifest" and "art_transcript" keep
  // them apart.
  json manifest = kArtifact;
  manifest["id"] = "art_manifest";
  json transcriptArtifact = kArtifact;
  transcriptArtifact["id"] = "art_transcript";
  const json edited = {{"id", "edit_1"},
                       {"request_id", "req_e"},
                       {"created_at", "2026-01-01T00:00:00Z"},
                       {"updated_at", "2026-01-01T00:02:00Z"},
                       {"artifact", kArtifact},
                       {"manifest_artifact", manifest},
                       {"transcript_artifact", transcriptArtifact},
                       {"remapped_transcript", remapped},
                       {"output_duration", 7.25}};
  expectKeyRules<EditedTranscriptionHistoryResponse>(edited, {"id"});
  TranscriptArtifactResponse manifestRecord = kArtifactRecord;
  manifestRecord.id = "art_manifest";
  TranscriptArtifactResponse transcriptRecord = kArtifactRecord;
  transcriptRecord.id = "art_transcript";
  // The remapped transcript is produced by the decoder itself, so this record checks its position
  // only. The other members are compared with literals.
  const EditedTranscriptionHistoryResponse editedRecord{
      "edit_1",
      QStringLiteral("req_e"),
      QStringLiteral("2026-01-01T00:00:00Z"),
      QStringLiteral("2026-01-01T00:02:00Z"),
      kArtifactRecord,
      manifestRecord,
      transcriptRecord,
      decoded<RemappedTranscriptResponse>(remapped),
      7.25};
  // The nested record is checked by itself first. If the larger comparison below fails while this
  // one passes, the cause lies in the outer entry.
  EXPECT_EQ(decoded<EditedTranscriptionHistoryResponse>(edited), editedRecord);

  json source = kArtifact;
  source["id"] = "art_source";
  // The sample nests the edited media from above. Both levels have id, request_id, created_at and
  // artifact, and apart from the artifact their values differ, so reading the wrong level is
  // noticed.
  const json full = {{"id", "job_t"},
                     {"request_id", "req_t"},
                     {"created_at", "2026-01-03T00:00:00Z"},
                     {"artifact", kArtifact},
                     {"text", "hello"},
                     {"language", "en"},
                     {"duration", 9.5},
                     {"model_id", "whisper"},
                     {"model_ref", "org/whisper"},
                     {"timestamp_source", "aligner"},
                     {"timestamp_granularity", "unit"},
                     {"segment_count", 1},
                     {"segments", json::array({kSegment})},
                     {"timing_units", json::array({unit})},
                     {"source_input_media_type", "video/mp4"},
                     {"source_media_path", "/m/talk.mp4"},
                     {"source_artifact", source},
                     {"source_display_name", "talk.mp4"},
                     {"edited_media", edited},
                     {"has_edit_draft", true}};
  ASSERT_EQ(full.size(), 20u);
  // Even text, duration and segments are optional in a history entry, although the synchronous
  // transcript requires them. The two decoders cannot share one set of rules.
  expectKeyRules<TranscriptionHistoryResponse>(full, {"id"});
  TranscriptSegmentResponse unitRecord = kSegmentRecord;
  unitRecord.id = 8;
  TranscriptArtifactResponse sourceRecord = kArtifactRecord;
  sourceRecord.id = "art_source";
  // segment_count is a member in its own right, read from its own key; it is not worked out from
  // the length of the segment list beside it.
  const TranscriptionHistoryResponse expected{
      "job_t",
      QStringLiteral("req_t"),
      QStringLiteral("2026-01-03T00:00:00Z"),
      kArtifactRecord,
      QStringLiteral("hello"),
      QStringLiteral("en"),
      9.5,
      QStringLiteral("whisper"),
      QStringLiteral("org/whisper"),
      QStringLiteral("aligner"),
      QStringLiteral("unit"),
      1,
      QList<TranscriptSegmentResponse>{kSegmentRecord},
      QList<TranscriptSegmentResponse>{unitRecord},
      QStringLiteral("video/mp4"),
      QStringLiteral("/m/talk.mp4"),
      sourceRecord,
      QStringLiteral("talk.mp4"),
      editedRecord,
      true};
  EXPECT_EQ(decoded<TranscriptionHistoryResponse>(full), expected);
}

TEST(HistoryKeys, VoiceConversionEntryAndTheThreeEnvelopes) {
  json source = kArtifact;
  source["id"] = "art_source";
  // The converted audio and its source are both artifacts, told apart by "art_1" and "art_source".
  const json full = {{"id", "job_v"},
                     {"request_id", "req_v"},
                     {"created_at", "2026-01-04T00:00:00Z"},
                     {"artifact", kArtifact},
                     {"source_artifact", source},
                     {"source_display_name", "take.wav"},
                     {"model_id", "seed-vc"},
                     {"model_ref", "org/seed"},
                     {"pipeline", "direct"},
                     {"routing_reason", "short"},
                     {"target_voice_asset_id", "va_2"},
                     {"target_voice_display_name", "Bass"},
                     {"transcription_model_id", "whisper"},
                     {"transcript_text", "words"},
                     {"transcript_language", "de"}};
  ASSERT_EQ(full.size(), 15u);
  expectKeyRules<VoiceSwapHistoryResponse>(full, {"id"});
  TranscriptArtifactResponse sourceRecord = kArtifactRecord;
  sourceRecord.id = "art_source";
  // From the display name onwards every value is a text, so the compiler cannot notice a changed
  // order. Each text is different, and the comparison is the only guard.
  EXPECT_EQ(decoded<VoiceSwapHistoryResponse>(full),
            (VoiceSwapHistoryResponse{
                "job_v", QStringLiteral("req_v"), QStringLiteral("2026-01-04T00:00:00Z"),
                kArtifactRecord, sourceRecord, QStringLiteral("take.wav"),
                QStringLiteral("seed-vc"), QStringLiteral("org/seed"), QStringLiteral("direct"),
                QStringLiteral("short"), QStringLiteral("va_2"), QStringLiteral("Bass"),
                QStringLiteral("whisper"), QStringLiteral("words"), QStringLiteral("de")}));

  // One page serves two list types, because a row with nothing but an id is valid for speech and
  // for transcription entries alike.
  const json page = {{"data", json::array({{{"id", "a"}}})},
                     {"offset", 40},
                     {"total", 90},
                     {"has_more", true},
                     {"next_cursor", "c2"}};
  // The paging keys are optional for both lists, so a reply that holds only data still decodes.
  expectKeyRules<SpeechHistoryListResponse>(page, {"data"});
  expectKeyRules<TranscriptionHistoryListResponse>(page, {"data"});
  // Offset 40 and total 90 differ, which rules out that one is read from the other's key. The rows
  // are left out of these comparisons, since their content is covered by the tests above.
  const SpeechHistoryListResponse speech = decoded<SpeechHistoryListResponse>(page);
  EXPECT_EQ(speech.offset, 40);
  EXPECT_EQ(speech.total, 90);
  EXPECT_EQ(speech.hasMore, true);
  EXPECT_EQ(speech.nextCursor, QStringLiteral("c2"));
  // This envelope is tested with data as its only key, without the paging members of the other
  // two.
  expectKeyRules<VoiceSwapHistoryListResponse>({{"data", json::array({{{"id", "v"}}})}}, {"data"});
  // An empty list is a valid answer and gives an empty record, while a list that is missing fails.
  EXPECT_TRUE(decoded<VoiceSwapHistoryListResponse>({{"data", json::array()}}).data.isEmpty());
}

// ---- transcript edit analysis -----------------------------------------------------------------

const json kSpan = {{"start", 1.5}, {"end", 1.75}, {"text", "um"}, {"matched_unit_ids", {4}}};
// The decoded counterpart of kSpan. It is used at two depths below, inside a deletion candidate
// and directly inside a suggestion, so a change here has to be made in the JSON sample too.
const TranscriptEditCandidateSpan kSpanRecord{1.5, 1.75, QStringLiteral("um"), IDs{4}};

TEST(EditAnalysisKeys, SpanCandidateSuggestionAndAnswer) {
  // A span must list its matched units. For candidates and suggestions the key of the same name is
  // optional, so the rule cannot be carried over from one record to another.
  expectKeyRules<TranscriptEditCandidateSpan>(kSpan, {"start", "end", "text", "matched_unit_ids"});
  EXPECT_EQ(decoded<TranscriptEditCandidateSpan>(kSpan), kSpanRecord);

  // The set is named because it is used twice: for the key rules and for building the smallest
  // valid candidate.
  const Keys candidateRequired = {"delete_text", "start", "end", "text", "score"};
  // Both flags are true in the sample because absent flags read as false; with false, the key
  // rules would report them as not read.
  const json candidate = {{"delete_text", "um"},   {"start", 1.5},
                          {"end", 1.75},           {"text", "um so"},
                          {"matched_unit_ids", {4}}, {"spans", json::array({kSpan})},
                          {"diagnostics", {"d1"}}, {"score", 3},
                          {"selected", true},      {"acceptable", true},
                          {"after_text", "so"}};
  expectKeyRules<TranscriptEditDeletionCandidate>(candidate, candidateRequired);
  const TranscriptEditDeletionCandidate candidateRecord{
      "um",  1.5,  1.75, "um so", IDs{4}, {kSpanRecord}, Texts{"d1"}, 3, true,
      true, QStringLiteral("so")};
  EXPECT_EQ(decoded<TranscriptEditDeletionCandidate>(candidate), candidateRecord);
  // Shows what the optional keys become when all are absent: the lists are empty, the flags are
  // false and only after_text is truly absent. Callers therefore cannot tell a missing list from
  // an empty one.
  EXPECT_EQ(decoded<TranscriptEditDeletionCandidate>(onlyRequired(candidate, candidateRequired)),
            (TranscriptEditDeletionCandidate{"um", 1.5, 1.75, "um so", {}, {}, {}, 3, false, false,
                                             std::nullopt}));

  const Keys suggestionRequired = {"id", "kind", "action", "start", "end", "text", "reason"};
  // The two flags are set against their defaults: ambiguous_match is true because absence means
  // false, and needs_review is false because absence means true.
  const json suggestion = {{"id", "sug_1"},
                           {"kind", "filler"},
                           {"action", "remove"},
                           {"segment_ids", {7}},
                           {"matched_unit_ids", {4, 5}},
                           {"ambiguous_match", true},
                           {"candidate_spans", json::array({kSpan})},
                           {"deletion_candidates", json::array({candidate})},
                           {"diagnostics", {"note"}},
                           {"start", 1.5},
                           {"end", 1.75},
                           {"text", "um so"},
                           {"delete_text", "um"},
                           {"context_before", "well"},
                           {"context_after", "so"},
                           {"keep_text", "well so"},
                           {"reason", "filler word"},
                           {"confidence", 0.625},
                           {"needs_review", false}};
  // The same guard against a repeated key as for the history samples. It is an assertion, so the
  // test stops here if the sample is incomplete.
  ASSERT_EQ(suggestion.size(), 19u);
  expectKeyRules<TranscriptEditSuggestion>(suggestion, suggestionRequired);
  // The suggestion holds the candidate, which in turn holds the span, so this comparison runs
  // through all three levels. Its own matched units are 4 and 5, while the candidate and the span
  // have only 4.
  const TranscriptEditSuggestion suggestionRecord{"sug_1",
                                                  "filler",
                                                  "remove",
                                                  IDs{7},
                                                  IDs{4, 5},
                                                  true,
                                                  {kSpanRecord},
                                                  {candidateRecord},
                                                  Texts{"note"},
                                                  1.5,
                                                  1.75,
                                                  "um so",
                                                  QStringLiteral("um"),
                                                  QStringLiteral("well"),
                                                  QStringLiteral("so"),
                                                  QStringLiteral("well so"),
                                                  "filler word",
                                                  0.625,
                                                  false};
  EXPECT_EQ(decoded<TranscriptEditSuggestion>(suggestion), suggestionRecord);
  // A suggestion that does not mention a review counts as needing one. Confidence and the context
  // texts stay absent instead of becoming 0 or an empty text.
  EXPECT_EQ(decoded<TranscriptEditSuggestion>(onlyRequired(suggestion, suggestionRequired)),
            (TranscriptEditSuggestion{"sug_1", "filler", "remove", {}, {}, false, {}, {}, {}, 1.5,
                                      1.75, "um so", std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, "filler word", std::nullopt, true}));

  const json answer = {{"schema_version", "ondara.transcript_edit_suggestions.v1"},
                       {"source", "llm_transcript_edit_analysis"},
                       {"suggestions", json::array({suggestion})}};
  // All three keys are required, so an answer that lacks its suggestions is an error and cannot be
  // mistaken for one that found nothing to suggest.
  expectKeyRules<TranscriptEditSuggestionResponse>(answer,
                                                   {"schema_version", "source", "suggestions"});
  EXPECT_EQ(decoded<TranscriptEditSuggestionResponse>(answer),
            (TranscriptEditSuggestionResponse{"ondara.transcript_edit_suggestions.v1",
                                              "llm_transcript_edit_analysis",
                                              {suggestionRecord}}));
}

TEST(EditAnalysisKeys, RequestCarriesIdTimesAndTextOfEverySegmentAndUnit) {
  TranscriptResult transcript;
  transcript.text = "hello there";
  transcript.language = "en";
  transcript.durationSeconds = 4.5;
  transcript.modelID = "whisper";
  // This segment has a speaker, a confidence and a timing origin, none of which may reach the
  // request. Starting from a full segment is what makes the omission testable.
  transcript.segments = {TranscriptSegment::from(kSegmentRecord)};
  // The confidence of 0.5 is there for the same purpose: the unit in the expected request has only
  // its id, times and text.
  transcript.timingUnits = QList<TranscriptSegment>{{8, 1.25, 1.5, "hel", {}, 0.5, {}}};
  transcript.timestampGranularity = "unit";
  // The model name is not sent either, and the length goes out as duration_seconds, whereas the
  // media edit body calls it duration. A partial comparison would miss an extra key; this one does
  // not.
  EXPECT_EQ(makeTranscriptEditAnalysisRequest(transcript).toJson(),
            json({{"text", "hello there"},
                  {"language", "en"},
                  {"duration_seconds", 4.5},
                  {"timestamp_granularity", "unit"},
                  {"segments", json::array({{{"id", 7},
                                             {"start", 1.25},
                                             {"end", 2.5},
                                             {"text", "hello"}}})},
                  {"timing_units", json::array({{{"id", 8},
                                                 {"start", 1.25},
                                                 {"end", 1.5},
                                                 {"text", "hel"}}})}}));
  // The second half repeats the request without the three optional members, to show that they do
  // not all behave the same when absent.
  transcript.language.reset();
  transcript.timestampGranularity.reset();
  transcript.timingUnits.reset();
  const json sent = makeTranscriptEditAnalysisRequest(transcript).toJson();
  // The key itself has to be gone; a null would still count as contained.
  EXPECT_FALSE(sent.contains("language"));
  EXPECT_FALSE(sent.contains("timestamp_granularity"));
  // Without timing units the segments are sent in their place, so here timing_units holds the row
  // with id 7. The media edit body differs: it writes an empty array in this case.
  EXPECT_EQ(sent.at("timing_units"), sent.at("segments"));
}

// ---- silence and speech activity --------------------------------------------------------------

TEST(AudioAnalysisKeys, BodiesAreWrittenWhole) {
  // The source is named by its artifact id alone, so source_media must be written with that single
  // key.
  const MediaEditSourceBody source{QStringLiteral("art_1"), std::nullopt, std::nullopt};
  // A transcript without segments and without units. Both lists are expected as empty arrays, and
  // the unset language and timestamp members leave no trace.
  TranscriptResult transcript;
  transcript.text = "a";
  transcript.durationSeconds = 1;
  transcript.modelID = "m";
  // The JSON library compares numbers by value, so the 1.0 here would also equal a duration
  // written as the integer 1.
  const json transcriptJSON = {{"text", "a"},
                               {"duration", 1.0},
                               {"model", "m"},
                               {"segments", json::array()},
                               {"timing_units", json::array()}};
  // The values are positional: threshold, minimum duration, padding and frame length. Four
  // different numbers make a changed order visible, since 300, 50 and 20 could otherwise trade
  // places unnoticed.
  EXPECT_EQ((AudioSilenceAnalysisRequestBody{source, MediaEditTranscriptBody::from(transcript),
                                             -42.5, 300, 50, 20}
                 .toJson()),
            json({{"source_media", {{"artifact_id", "art_1"}}},
                  {"transcript", transcriptJSON},
                  {"threshold_db", -42.5},
                  {"minimum_duration_ms", 300},
                  {"padding_ms", 50},
                  {"frame_duration_ms", 20}}));
  // This body has the frame length before the padding, unlike the silence body, where it comes
  // last; copying arguments from one to the other would mix them up. The absent transcript leaves
  // out its key entirely.
  EXPECT_EQ((AudioSpeechActivityAnalysisRequestBody{source, std::nullopt, -38.5, 20, 40, 250, 120}
                 .toJson()),
            json({{"source_media", {{"artifact_id", "art_1"}}},
                  {"threshold_db", -38.5},
                  {"frame_duration_ms", 20},
                  {"padding_ms", 40},
                  {"minimum_speech_ms", 250},
                  {"minimum_gap_ms", 120}}));
}

TEST(AudioAnalysisKeys, SpeechActivityAnswer) {
  const json energy = {{"used", true}, {"kind", "rms"}, {"frame_duration_ms", 20}};
  // Only the used flag is mandatory, so a signal that was not used need not name its kind or frame
  // length.
  expectKeyRules<AudioSpeechActivityEnergyState>(energy, {"used"});
  EXPECT_EQ(decoded<AudioSpeechActivityEnergyState>(energy),
            (AudioSpeechActivityEnergyState{true, QStringLiteral("rms"), 20}));

  // The flag requested is optional and false in the sample, so by the key rules an absent one has
  // to read as something other than false.
  const json vad = {{"requested", false},
                    {"available", true},
                    {"used", false},
                    {"backend", "webrtc"},
                    {"reason", "not requested"}};
  expectKeyRules<AudioSpeechActivityVADState>(vad, {"available", "used"});
  // Available is true while its two neighbours are false, so a shift by one place among the three
  // flags changes the record.
  EXPECT_EQ(decoded<AudioSpeechActivityVADState>(vad),
            (AudioSpeechActivityVADState{false, true, false, QStringLiteral("webrtc"),
                                         QStringLiteral("not requested")}));

  const json signals = {{"energy", energy}, {"vad", vad}, {"sample_rate", 16000}};
  expectKeyRules<AudioSpeechActivitySignals>(signals, {});
  // Signals may be missing altogether, yet the object that holds them is required in the answer
  // below. An empty object is the way to say that nothing was measured.
  EXPECT_EQ(decoded<AudioSpeechActivitySignals>(json::object()), AudioSpeechActivitySignals{});

  // Both pairs of times and all three lists are mandatory. Confidence, timeline anchor and peak
  // level are the only keys that a region may leave out.
  const Keys regionRequired = {"id",          "kind",        "start",
                               "end",         "raw_start",   "raw_end",
                               "segment_ids", "matched_unit_ids", "source_signals"};
  // The raw times, 0.75 and 2.0, differ from the region's own 0.5 and 2.25, so the decoder cannot
  // fill one pair from the other.
  const json region = {{"id", "r1"},
                       {"kind", "speech"},
                       {"start", 0.5},
                       {"end", 2.25},
                       {"raw_start", 0.75},
                       {"raw_end", 2.0},
                       {"confidence", 0.875},
                       {"segment_ids", {1, 2}},
                       {"matched_unit_ids", {5}},
                       {"timeline_anchor", "segment"},
                       {"peak_db", -6.5},
                       {"source_signals", {"energy", "vad"}}};
  expectKeyRules<AudioSpeechActivityRegion>(region, regionRequired);
  const AudioSpeechActivityRegion regionRecord{"r1",
                                               "speech",
                                               0.5,
                                               2.25,
                                               0.75,
                                               2.0,
                                               0.875,
                                               IDs{1, 2},
                                               IDs{5},
                                               QStringLiteral("segment"),
                                               -6.5,
                                               Texts{"energy", "vad"}};
  EXPECT_EQ(decoded<AudioSpeechActivityRegion>(region), regionRecord);

  const json answer = {{"schema_version", "ondara.speech_activity.v1"},
                       {"source", "audio_speech_activity"},
                       {"summary", "2 regions"},
                       {"signals", signals},
                       {"regions", json::array({region})}};
  // The summary is the one lenient key in these tests: the helper sends true in place of the text,
  // and the answer must read as if it had no summary. All other keys still fail on a wrong type.
  expectKeyRules<AudioSpeechActivityAnalysisResponse>(
      answer, {"schema_version", "source", "signals", "regions"}, {"summary"});
  // The signals are put together from their two decoded parts and the rate 16000, so this checks
  // how they are nested; the parts themselves were compared with literals above.
  EXPECT_EQ(decoded<AudioSpeechActivityAnalysisResponse>(answer),
            (AudioSpeechActivityAnalysisResponse{
                "ondara.speech_activity.v1", "audio_speech_activity", QStringLiteral("2 regions"),
                AudioSpeechActivitySignals{decoded<AudioSpeechActivityEnergyState>(energy),
                                           decoded<AudioSpeechActivityVADState>(vad), 16000},
                {regionRecord}}));
}

// Only the four identity keys are required; every other key may be missing or null.
TEST(VoiceKeys, VoiceAssetAnswer) {
  // The status is "pending" because a sample has to differ from what an absent key gives. The
  // other optional keys simply carry some content for the same reason.
  const json voice = {{"id", "designed:1"},
                      {"display_name", "Ava"},
                      {"source_type", "designed"},
                      {"kind", "designed"},
                      {"runtime_voice_id", "ava"},
                      {"compatible_model_ids", {"qwen3-tts"}},
                      {"languages", {"en"}},
                      {"primary_language", "en"},
                      {"origin_model_id", "qwen3-tts-voice-design"},
                      {"origin_kind", "voice_design"},
                      {"preview_text", "Hello."},
                      {"status", "pending"},
                      {"design_text", "Warm."},
                      {"sample_text", "Hi."},
                      {"reference_text", "Hi there."},
                      {"reference_audio_path", "/tmp/ref.wav"},
                      {"source_audio_note", "Studio."},
                      {"gender", "female"},
                      {"style_tags", {"warm"}},
                      {"summary", "A warm voice."},
                      {"summary_zh", "温暖"},
                      {"created_at", "2027-01-01T00:00:00Z"}};
  expectKeyRules<VoiceAssetResponse>(voice, {"id", "display_name", "source_type", "kind"});
  // A null status is allowed by the decoder, so what is tested next is the meaning it gets in the
  // finished voice.
  json nullStatus = voice;
  nullStatus["status"] = nullptr;
  // A listed voice that gives no status counts as "ready". If that fallback were lost, such voices
  // would reach the callers of status() without a usable state.
  EXPECT_EQ(VoiceAsset::fromListed(decoded<VoiceAssetResponse>(nullStatus)).status(),
            QStringLiteral("ready"));
}

TEST(VoiceKeys, SourceTypesHashAsTheirRawText) {
  // The seed must be handed on to the text hash. With seed 7 on both sides, an overload that
  // ignored its seed would be expected to give a different value.
  EXPECT_EQ(qHash(VoiceSourceType::cloned, 7), qHash(QStringLiteral("cloned"), 7));
  // The same without a seed, so the default has to agree with the one used for plain text. The
  // hash depends on the raw word, "preset", and not on the numeric value of an enumerator.
  EXPECT_EQ(qHash(VoiceSourceType::preset), qHash(QStringLiteral("preset")));
}

}  // namespace
}  // namespace record_keys
}  // namespace ondara::core
