/*
 * GoogleTest cases for reusing already synthesized speech segments, from fingerprint to stored
 * audio. The first group pins what goes into a segment's fingerprint: the request, the adapter's
 * configuration text and the voice's reference recording. The second checks which items of an
 * earlier job are offered for reuse and which source jobs are refused with an error. The last
 * stores real audio through the artifact layer, then damages the item, the database row or the
 * file and expects no audio back. The tests share one on-disk publication home, so its state is
 * cleared before each test and again between tampering cases.
 */
#include "ondara_sidecar/speech/speech_recycle.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/jobs/repeat_guard.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/publication_state.hpp"

namespace ondara::sidecar::speech_recycle {
namespace {

using nlohmann::ordered_json;
namespace fs = std::filesystem;

// Stands in for an adapter whose configuration is part of the fingerprint; the text given to the
// constructor is returned unchanged.
class ConfiguredAdapter : public adapters::TTSAdapter {
 public:
  explicit ConfiguredAdapter(std::string config)
      : TTSAdapter("qwen3-tts"), config_(std::move(config)) {}
  adapters::TTSResult generate(const adapters::TTSRequest&) override {
    // Fingerprinting must not synthesize anything. If it ever called generate, this exception
    // would fail the test.
    throw std::logic_error("not used");
  }
  std::string config_text() const override { return config_; }

 private:
  std::string config_;
};

// Leaves config_text at the base class default, which the canonical digest test expects to reach
// the document as the text "None".
class Unconfigured : public adapters::TTSAdapter {
 public:
  Unconfigured() : TTSAdapter("kokoro") {}
  adapters::TTSResult generate(const adapters::TTSRequest&) override {
    throw std::logic_error("not used");
  }
};

// Sets only the input, so a test that changes one field differs from the default request in that
// field alone.
schemas::SpeechRequest base_request() {
  schemas::SpeechRequest request;
  request.input = "Hello there.";
  return request;
}

class SpeechRecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::publication_home();
    // Jobs and artifacts live in shared state, so leftovers from an earlier test could otherwise
    // be found by this one.
    test::clear_publication_state();
  }
  static fs::path scratch(const std::string& name) {
    return test::publication_home().root() / name;
  }
  static void write(const fs::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before a
    // test hashes the file. Truncation lets a second write to the same path replace the recording
    // completely, and binary mode keeps the bytes exact on platforms that translate newlines.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
};

// ---- fingerprints ----

TEST_F(SpeechRecycleTest, FingerprintIgnoresOnlyThePersistAndHistoryFlags) {
  const ConfiguredAdapter adapter("Qwen3TTSConfig(model='base', mode='base')");
  const std::string base = segment_fingerprint(base_request(), adapter);
  // A SHA-256 digest in hex has 64 characters; the next check also demands lower case.
  EXPECT_EQ(base.size(), 64U);
  EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos);

  // Whether a result is kept or listed in history does not alter the audio, so both flags are
  // flipped together and the fingerprint must stay the same.
  auto flags = base_request();
  flags.persist_artifact = false;
  flags.skip_history = true;
  EXPECT_EQ(segment_fingerprint(flags, adapter), base);

  // Each entry changes one field that must lead to a new fingerprint. Even a default-constructed
  // text_cleanup has to differ from none at all. The test registers no asset called
  // "missing-asset", yet the fingerprint must still be computed instead of throwing.
  const std::vector<std::pair<const char*, std::function<void(schemas::SpeechRequest&)>>> changes =
      {
          {"input", [](auto& r) { r.input = "Hello there!"; }},
          {"model", [](auto& r) { r.model = "kokoro"; }},
          {"model_ref", [](auto& r) { r.model_ref = "Qwen/Base"; }},
          {"voice", [](auto& r) { r.voice = "Ryan"; }},
          {"voice_asset_id", [](auto& r) { r.voice_asset_id = "missing-asset"; }},
          {"language", [](auto& r) { r.language = "en"; }},
          {"speed", [](auto& r) { r.speed = 1.25; }},
          {"instructions", [](auto& r) { r.instructions = "calm"; }},
          {"temperature", [](auto& r) { r.temperature = 0.7; }},
          {"steps", [](auto& r) { r.steps = 8; }},
          {"response_format", [](auto& r) { r.response_format = "mp3"; }},
          {"text_cleanup", [](auto& r) { r.text_cleanup = schemas::SpeechTextCleanupRequest{}; }},
      };
  for (const auto& [name, change] : changes) {
    auto changed = base_request();
    change(changed);
    EXPECT_NE(segment_fingerprint(changed, adapter), base) << name;
  }
  EXPECT_NE(segment_fingerprint(base_request(),
                                ConfiguredAdapter("Qwen3TTSConfig(model='other', mode='base')")),
            base);
  // A separate adapter object with equal text gives the same fingerprint: the text counts, not the
  // instance.
  EXPECT_EQ(segment_fingerprint(base_request(),
                                ConfiguredAdapter("Qwen3TTSConfig(model='base', mode='base')")),
            base);
}

TEST_F(SpeechRecycleTest, FingerprintIsTheCanonicalDigestOfItsDocument) {
  const Unconfigured adapter;
  // Rebuilds the expected document by hand, with the two flags erased and null for both reference
  // fields because the request names no voice asset. A change to the document's shape fails here,
  // and would also stop fingerprints stored earlier from matching.
  ordered_json request = base_request().to_json();
  request.erase("persist_artifact");
  request.erase("skip_history");
  const ordered_json document = {{"request", request},
                                 {"adapter_config", "None"},
                                 {"reference_hash", nullptr},
                                 {"reference_contract", nullptr}};
  EXPECT_EQ(segment_fingerprint(base_request(), adapter),
            repeat_guard::request_fingerprint(document));
}

TEST_F(SpeechRecycleTest, VoiceReferenceRecordingAndDataCount) {
  const fs::path recording = scratch("reference.wav");
  write(recording, "first recording");
  // The empty language entry is deliberate: the contract below must carry the list as it stands,
  // "en" and "" both, without filtering.
  voices::VoiceAsset asset{.id = "voice_1",
                           .display_name = "Ann",
                           .source_type = "cloned",
                           .languages = {"en", ""},
                           .primary_language = "en",
                           .reference_text = "Hello.",
                           .reference_audio_path = recording.string()};
  const auto request = base_request();
  const auto document = detail::fingerprint_document(request, "None", asset);
  EXPECT_EQ(document["reference_hash"], digest::sha256_hex("first recording"));
  EXPECT_EQ(document["reference_contract"],
            (ordered_json{{"text", "Hello."}, {"language", "en"}, {"languages", {"en", ""}}}));
  EXPECT_FALSE(document["request"].contains("persist_artifact"));
  EXPECT_FALSE(document["request"].contains("skip_history"));

  // Passes the asset straight to the document builder, so these checks need no registered voice.
  const auto fingerprint_of = [&](const voices::VoiceAsset& a) {
    return repeat_guard::request_fingerprint(detail::fingerprint_document(request, "None", a));
  };
  const std::string base = fingerprint_of(asset);
  const std::vector<std::pair<const char*, std::function<void(voices::VoiceAsset&)>>> changes = {
      {"reference text", [](auto& a) { a.reference_text = "Hi."; }},
      {"primary language", [](auto& a) { a.primary_language = "de"; }},
      {"languages", [](auto& a) { a.languages = {"en"}; }},
  };
  for (const auto& [name, change] : changes) {
    auto changed = asset;
    change(changed);
    EXPECT_NE(fingerprint_of(changed), base) << name;
  }
  // The path stays the same and only the content changes, which shows that the recording is
  // identified by its bytes and not by its location.
  write(recording, "second recording");
  EXPECT_NE(fingerprint_of(asset), base);

  // Four ways to have no readable recording: no path, an empty path, a file that does not exist
  // and a directory. In each case hash and contract are both null, even though the asset still has
  // its reference text and languages.
  for (const auto& path : {std::optional<std::string>(), std::optional<std::string>(""),
                           std::optional<std::string>((scratch("gone.wav")).string()),
                           std::optional<std::string>(scratch("").string())}) {
    auto without = asset;
    without.reference_audio_path = path;
    const auto bare = detail::fingerprint_document(request, "None", without);
    EXPECT_TRUE(bare["reference_hash"].is_null()) << path.value_or("<absent>");
    EXPECT_TRUE(bare["reference_contract"].is_null());
  }
}

// ---- reusable segments ----

ordered_json item(const ordered_json& id, const std::string& status, const std::string& tag = "") {
  // Takes the id as JSON and not as a string, so that a numeric id can be tested too.
  return {{"id", id}, {"status", status}, {"tag", tag}};
}

// Returns the error for the caller to inspect. If nothing is thrown, the failure is recorded and
// an empty error returned, so the caller's own checks still run.
OndaraError reuse_error_of(const std::optional<std::string>& job_id) {
  try {
    reusable_segments(job_id);
  } catch (const OndaraError& error) {
    return error;
  }
  ADD_FAILURE() << "no OndaraError for " << job_id.value_or("<absent>");
  return OndaraError(OndaraErrorArgs{});
}

TEST_F(SpeechRecycleTest, ReusableSegmentsAreTheCompletedItemsOfASettledSpeechJob) {
  EXPECT_TRUE(reusable_segments(std::nullopt).empty());
  // Of these six items two segments remain. "seg_001" completes twice and the later one, tagged
  // "new", wins; the numeric id 4 is found under the key "4". The failed and queued items drop
  // out, as does the skipped one, whose missing id does no harm because it is not completed.
  const ordered_json result = {{"items",
                                {item("seg_001", "completed", "old"),
                                 item("seg_002", "failed"),
                                 item("seg_003", "queued"),
                                 item(4, "completed"),
                                 item("seg_001", "completed", "new"),
                                 {{"status", "skipped"}}}}};
  // A failed or canceled job still offers the segments it finished before it stopped.
  for (const std::string status : {"completed", "failed", "canceled"}) {
    const auto segments =
        reusable_segments(test::seed_job(status, "tts.speech_generation", result));
    ASSERT_EQ(segments.size(), 2U) << status;
    EXPECT_EQ(segments.at("seg_001")["tag"], "new");
    EXPECT_EQ(segments.at("4")["id"], 4);
  }
  // A settled job with no result items gives an empty map, not an error.
  EXPECT_TRUE(reusable_segments(test::seed_job("completed")).empty());
  EXPECT_TRUE(reusable_segments(
                  test::seed_job("completed", "tts.speech_generation", ordered_json::object()))
                  .empty());
  EXPECT_TRUE(reusable_segments(test::seed_job("completed", "tts.speech_generation",
                                               ordered_json{{"artifact", nullptr}}))
                  .empty());
}

TEST_F(SpeechRecycleTest, RefusesMissingForeignAndUnsettledSourceJobs) {
  // An empty id counts as an unknown job, unlike an absent id, which simply means no reuse. The
  // processing download job shows that the job type is checked before the status: it must report
  // 404, not the 409 of an active speech job.
  const std::vector<std::optional<std::string>> not_found = {
      "job_missing", "", test::seed_job("completed", "models.download"),
      test::seed_job("processing", "models.download")};
  for (const auto& job_id : not_found) {
    const OndaraError error = reuse_error_of(job_id);
    EXPECT_EQ(error.code(), "reuse_job_not_found") << *job_id;
    EXPECT_EQ(error.message(), "Speech job was not found.");
    EXPECT_EQ(error.status_code(), 404);
    EXPECT_EQ(error.suggestion(), "");
  }
  for (const std::string status : {"queued", "processing", "paused"}) {
    const OndaraError error = reuse_error_of(test::seed_job(status));
    EXPECT_EQ(error.code(), "reuse_job_active") << status;
    EXPECT_EQ(error.message(), "Source job is still running.");
    EXPECT_EQ(error.status_code(), 409);
    EXPECT_EQ(error.suggestion(), "Wait for the source job to settle before reusing its segments.");
  }
}

// A completed item must have an id. One without it raises a plain exception instead of an engine
// error, so broken stored data is not reported as a mistake in the request.
TEST_F(SpeechRecycleTest, ACompletedItemWithoutIdIsAnUnexpectedError) {
  const auto job_id = test::seed_job("completed", "tts.speech_generation",
                                     ordered_json{{"items", {{{"status", "completed"}}}}});
  try {
    reusable_segments(job_id);
    ADD_FAILURE() << "no error";
  } catch (const OndaraError&) {
    // This handler stands first so that an engine error cannot pass as the expected outcome in the
    // general handler below.
    ADD_FAILURE() << "an engine error";
  } catch (const std::exception&) {
  }
}

// ---- verified reuse ----

struct StoredSegment {
  std::string artifact_id;
  fs::path path;
  ordered_json item;
};

// Saves the audio as an artifact and builds the matching job item, whose digest is taken over the
// same bytes. The id and path are also returned separately so that a case can attack the store or
// the file while the item stays intact.
StoredSegment store_segment(const std::string& audio, const std::string& fingerprint) {
  artifacts::SaveOptions options;
  options.media_type = "audio/wav";
  options.extension = "wav";
  const auto artifact = artifacts::save_artifact(audio, options);
  return {artifact.id, artifact.path,
          ordered_json{{"id", "seg_001"},
                       {"status", "completed"},
                       {"generation_fingerprint", fingerprint},
                       {"artifact", {{"id", artifact.id}, {"path", artifact.path.string()}}},
                       {"audio_sha256", digest::sha256_hex(audio)}}};
}

TEST_F(SpeechRecycleTest, ReturnsTheStoredAudioOfAnUntouchedMatchingItem) {
  const std::string audio = test::pcm_wav(240, 24000, 7);
  const auto stored = store_segment(audio, "f1");
  EXPECT_EQ(verified_reuse(stored.item, "f1"), audio);
}

TEST_F(SpeechRecycleTest, RefusesTamperedOrMismatchedItems) {
  const std::string audio = test::pcm_wav(240, 24000, 7);
  // Each tamper function either returns an edited copy of the item or damages the stored artifact
  // and returns the item unchanged. An empty optional means there is no earlier item at all.
  const struct {
    const char* name;
    std::function<std::optional<ordered_json>(const StoredSegment&)> tamper;
  } cases[] = {
      {"no item", [](const auto&) { return std::nullopt; }},
      {"other fingerprint",
       [](const auto& s) {
         auto i = s.item;
         i["generation_fingerprint"] = "f2";
         return i;
       }},
      {"no fingerprint",
       [](const auto& s) {
         auto i = s.item;
         i.erase("generation_fingerprint");
         return i;
       }},
      {"artifact as text",
       [](const auto& s) {
         auto i = s.item;
         i["artifact"] = s.artifact_id;
         return i;
       }},
      {"artifact as list",
       [](const auto& s) {
         auto i = s.item;
         i["artifact"] = ordered_json::array({s.artifact_id});
         return i;
       }},
      {"artifact without id",
       [](const auto& s) {
         auto i = s.item;
         i["artifact"].erase("id");
         return i;
       }},
      {"unknown artifact",
       [](const auto& s) {
         auto i = s.item;
         // The path in the item still points to the real file, so the refusal shows that the path
         // alone is not enough.
         i["artifact"]["id"] = "art_00000000000000000000000000000000";
         return i;
       }},
      {"row deleted",
       [](const auto& s) {
         persistence::get_default_state_store().delete_artifacts({s.artifact_id});
         return std::optional(s.item);
       }},
      {"file removed",
       [](const auto& s) {
         fs::remove(s.path);
         return std::optional(s.item);
       }},
      {"file replaced by a folder",
       [](const auto& s) {
         fs::remove(s.path);
         fs::create_directory(s.path);
         return std::optional(s.item);
       }},
      {"bytes altered",
       [](const auto& s) {
         // One appended byte leaves row, path and fingerprint valid; only the digest comparison
         // can notice it.
         std::ofstream(s.path, std::ios::binary | std::ios::app) << "x";
         return std::optional(s.item);
       }},
      {"no digest",
       [](const auto& s) {
         auto i = s.item;
         i.erase("audio_sha256");
         return i;
       }},
      {"upper-case digest",
       [](const auto& s) {
         auto i = s.item;
         std::string upper = i["audio_sha256"];
         // The digest is compared with case, so the same value in capitals is refused. The cast to
         // unsigned char is needed because toupper is undefined for negative values.
         for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         i["audio_sha256"] = upper;
         return i;
       }},
      {"not an object",
       [](const auto&) {
         return ordered_json::array({1, 2});
       }},
  };
  for (const auto& c : cases) {
    // Some cases delete the row or the file, so each one starts from a cleared store and a freshly
    // saved segment.
    test::clear_publication_state();
    const auto stored = store_segment(audio, "f1");
    EXPECT_EQ(verified_reuse(c.tamper(stored), "f1"), std::nullopt) << c.name;
  }
}

}  // namespace
}  // namespace ondara::sidecar::speech_recycle
