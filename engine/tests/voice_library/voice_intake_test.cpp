// Reference-sample imports over the process's default state store: the request model, the
// sample checks in their order, replays and conflicts, the clear-epoch guard and clean-up.

#include "ondara_sidecar/voice_library/voice_intake.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/managed_store.hpp"
#include "support/pcm_wav.hpp"

namespace ondara::sidecar::voice_intake {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// A 16-bit PCM WAV of `frames` frames whose every sample is `value`; `declared` overrides the
// data chunk's size.
std::string pcm_wav(std::uint64_t frames, std::uint32_t rate = 24000, std::uint16_t channels = 1,
                    std::int16_t value = 1000, std::optional<std::uint32_t> declared = {}) {
  // The sample count is frames times channels, so a stereo file holds two values per frame and its
  // length in seconds stays frames divided by rate. `declared` goes to the writer as it is, which
  // lets a header promise more bytes than follow.
  return test::pcm16_wav_bytes(std::vector<std::int16_t>(frames * channels, value), rate, channels,
                               declared);
}

// Adding 0.5 before the truncating cast rounds to the nearest frame, so a product that lands just
// under a whole number loses nothing. 4.99 seconds gives 119760 frames and 20.01 gives 480240,
// just outside the limits of 120000 and 480000.
std::string seconds_wav(double seconds) {
  return pcm_wav(static_cast<std::uint64_t>(seconds * 24000 + 0.5));
}

// A body that passes every check when left alone. The blanks around the reference text and the
// lower-case language are there on purpose, because the stored record must come out trimmed and
// with the language's proper name.
ordered_json request_body(const std::string& name = "Ann", const std::string& key = "key-1") {
  return {{"display_name", name},
          {"reference_text", " Hello there, this is my voice. "},
          {"language", "english"},
          {"idempotency_key", key}};
}

// Goes through the same parser as a real body, so a refused name or key would throw here and not
// inside the import under test.
VoiceImportRequest request(const std::string& name = "Ann", const std::string& key = "key-1") {
  return VoiceImportRequest::from_json(request_body(name, key));
}

// The code of the error `run` raises ("" when none).
template <class Fn>
std::string code_of(Fn&& run, std::string* message = nullptr) {
  // Only OndaraError is turned into a code; any other exception leaves the helper and fails the
  // test. When nothing is thrown, `message` keeps its earlier text, so a reused variable says
  // something only after the code has matched.
  try {
    run();
  } catch (const OndaraError& error) {
    if (message) *message = error.message();
    return error.code();
  }
  return "";
}

// The table name is joined into the SQL text, so callers pass fixed names. The connection is
// opened and closed inside each call, so every count sees what has been committed by then.
std::int64_t count_rows(const std::string& table) {
  auto scope = test::managed_store()._connect();
  const auto count =
      scope.connection().execute("SELECT COUNT(*) FROM " + table).fetchone()->integer(0);
  scope.close();
  return count;
}

// A missing folder counts as zero, since a refused import may never have created it. The
// error_code overload keeps that check from throwing.
std::size_t reference_files() {
  const fs::path folder = test::voice_library_dir() / "cloned" / "reference-audio";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// Held in lower case: the sample-check test sends " AM_ADAM " and still expects a clash, so the
// import has to trim and fold the name before it looks here.
const std::set<std::string> kReserved = {"am_adam"};

// All tests share one store and one voice folder, so each starts by emptying both. Tests may then
// count rows and files from zero and reuse the same name and key.
class VoiceIntake : public ::testing::Test {
 protected:
  void SetUp() override {
    test::managed_store();
    test::reset_managed_state();
    // Emptying `metadata` also resets the clear epoch, which one test reads as an exact number.
    // The trigger is dropped here as well because a test that stops halfway would otherwise leave
    // it refusing every later import.
    for (const char* sql : {"DELETE FROM voice_import_receipts", "DELETE FROM metadata",
                            "DROP TRIGGER IF EXISTS refuse_receipts"}) {
      test::execute_sql(sql);
    }
    // Sample files have to go together with the rows, or reference_files() would count those of an
    // earlier test. A failed removal is not reported at this point.
    std::error_code ignored;
    fs::remove_all(test::voice_library_dir(), ignored);
  }
  // Supplies what stays the same for most imports: the media type and the reserved names. An
  // upload is always passed, so the payload must not name a source artifact too. `before_commit`
  // is how a test acts in the middle of an import.
  static ordered_json import(const VoiceImportRequest& payload, std::string upload,
                             const std::function<void()>& before_commit = {}) {
    return import_voice(payload, std::move(upload), "audio/wav", kReserved, before_commit);
  }
};

// Each case lays its change over a valid body, so only one thing can be wrong at a time. The
// wording of the message is part of the contract, hence the exact comparison.
TEST_F(VoiceIntake, RequestModelRefusesWhatItDoesNotDeclare) {
  struct Case {
    const char* what;
    ordered_json change;
    std::string msg;  // "" when the request passes
  } cases[] = {
      {"unknown member", {{"voice", "x"}}, "Extra inputs are not permitted"},
      {"blank name", {{"display_name", " \t "}}, "Value error, Provide nonblank strings"},
      {"blank language", {{"language", "\u3000"}}, "Value error, Provide nonblank strings"},
      {"blank tag", {{"style_tags", {"warm", " "}}}, "Value error, Provide nonblank strings"},
      {"blank summary", {{"summary", "   "}}, ""},
      {"nine tags",
       {{"style_tags", std::vector<std::string>(9, "t")}},
       "List should have at most 8 items after validation, not 9"},
      {"long tag",
       {{"style_tags", {std::string(33, 't')}}},
       "Value error, Style tags must be at most 32 characters"},
      {"eight full tags", {{"style_tags", std::vector<std::string>(8, std::string(32, 't'))}}, ""},
      {"80 code points",
       {{"display_name",
         [] {
           // Each "é" takes two bytes in UTF-8, so the name is 160 bytes long but 80 code points.
           // It passes only if the limit counts code points; the next case shows that 81 are
           // refused.
           std::string name;
           for (int i = 0; i < 80; ++i) name += "é";
           return name;
         }()}},
       ""},
      {"81 characters",
       {{"display_name", std::string(81, 'a')}},
       "String should have at most 80 characters"},
      {"empty gender", {{"gender", ""}}, "String should have at least 1 character"},
      {"null artifact", {{"source_artifact_id", nullptr}}, ""},
  };
  for (const Case& c : cases) {
    ordered_json body = request_body();
    // Assigning by key replaces a member the body already has and adds one it lacks, which is how
    // the unknown member gets in.
    for (const auto& item : c.change.items()) body[item.key()] = item.value();
    try {
      // A refused body leaves for the catch block here, so the next line is reached only by
      // accepted ones and fails any case that should have been refused.
      const auto parsed = VoiceImportRequest::from_json(body);
      EXPECT_EQ(c.msg, "") << c.what;
      // An accepted request must survive being written out and parsed again without change, which
      // also covers optional members that are null or blank.
      EXPECT_EQ(VoiceImportRequest::from_json(parsed.to_json()), parsed) << c.what;
    } catch (const OndaraError& error) {
      ASSERT_EQ(error.status_code(), 422) << c.what;
      // This has to stop the test and not merely record a failure, because the next line indexes
      // the first entry. One entry also shows that a single fault is reported once.
      ASSERT_EQ(error.details().size(), 1U) << c.what << error.details();
      EXPECT_EQ(error.details()[0].at("msg"), c.msg) << c.what;
    }
  }
}

TEST_F(VoiceIntake, SampleFactsComeFromTheDataChunk) {
  // 264600 frames at 44100 Hz make 6.0 seconds. Dividing the sample count without regard to the
  // two channels would give 12.
  const ReferenceSampleFacts facts = _reference_sample_facts(pcm_wav(44100 * 6, 44100, 2));
  EXPECT_DOUBLE_EQ(facts.duration, 6.0);
  EXPECT_FALSE(facts.silent);
  EXPECT_TRUE(_reference_sample_facts(pcm_wav(24000, 24000, 1, 0)).silent);
  std::string one_loud_byte = pcm_wav(24000, 24000, 1, 0);
  // The final byte is the high half of the last little-endian sample, which becomes 256 while all
  // the others stay zero. The scan must therefore reach the very end before it calls a sample
  // silent.
  one_loud_byte.back() = 1;
  EXPECT_FALSE(_reference_sample_facts(one_loud_byte).silent);
  std::string message;
  // The header declares 48000 data bytes but only 200 follow. Trusting the declared size would
  // report a full second of audio.
  EXPECT_EQ(code_of([] { _reference_sample_facts(pcm_wav(100, 24000, 1, 1, 48000)); }, &message),
            "invalid_media");
  EXPECT_EQ(message, "Reference WAV is truncated.");
  // With a rate of zero no duration can be worked out, so the file is refused as invalid media,
  // with the general message and not the one for truncation.
  EXPECT_EQ(code_of([] { _reference_sample_facts(pcm_wav(100, 0)); }, &message), "invalid_media");
  EXPECT_EQ(message, "Media input must be a valid supported audio or video file.");
}

// Each refusal is matched by code and message, so a check that ran too early or too late would
// show up as the wrong error. The counts at the end cover all cases together: none may leave a row
// or a file.
TEST_F(VoiceIntake, ChecksRunInTheirOrderAndWriteNothing) {
  const std::string good = seconds_wav(6);
  // 44 is the size of the WAV header and each mono frame takes two bytes, so this file fills the
  // limit to the last byte.
  const std::string exactly_max = pcm_wav((MAX_VOICE_IMPORT_BYTES - 44) / 2);
  // The two size cases depend on this equality. If the file were shorter, adding one byte would
  // not cross the limit and the test would prove nothing about the boundary.
  ASSERT_EQ(exactly_max.size(), MAX_VOICE_IMPORT_BYTES);
  ordered_json with_artifact = request_body();
  with_artifact["source_artifact_id"] = "art_x";
  ordered_json auto_language = request_body();
  // The request model accepts "auto" as a nonblank string; it is the import that refuses it, so
  // this body can be parsed ahead of the loop.
  auto_language["language"] = "auto";
  // Some cases carry a second trait to pin the order. The file at the exact limit lasts about 350
  // seconds, so it passes the size check and then fails on duration. The truncated one declares
  // 288000 bytes, a valid 6 seconds, so the missing data has to be what stops it.
  struct Case {
    const char* what;
    VoiceImportRequest payload;
    std::optional<std::string> upload;
    std::string code;
    std::string message;
  } cases[] = {
      {"both sources", VoiceImportRequest::from_json(with_artifact), good, "invalid_voice_source",
       "Provide a file or source_artifact_id, not both."},
      {"neither source", request(), std::nullopt, "invalid_voice_source",
       "Provide a file or source_artifact_id, not both."},
      {"16 MiB + 1", request(), exactly_max + "x", "request_body_too_large",
       "Voice sample exceeds 16MiB."},
      {"16 MiB passes the size check", request(), exactly_max, "voice_sample_duration_invalid",
       "Reference audio must be 5–20 seconds."},
      {"auto", VoiceImportRequest::from_json(auto_language), good, "voice_language_unknown",
       "Provide a known, explicit sample language."},
      {"4.99 s", request(), seconds_wav(4.99), "voice_sample_duration_invalid",
       "Reference audio must be 5–20 seconds."},
      {"20.01 s", request(), seconds_wav(20.01), "voice_sample_duration_invalid",
       "Reference audio must be 5–20 seconds."},
      {"zeros", request(), pcm_wav(24000 * 6, 24000, 1, 0), "voice_sample_silent",
       "Reference audio contains only digital silence."},
      {"truncated", request(), pcm_wav(10, 24000, 1, 1, 24000 * 12), "invalid_media",
       "Reference WAV is truncated."},
      {"text", request(), std::string("plain text, no audio"), "invalid_media",
       "Media input must be a valid supported audio or video file."},
      {"built-in name", request(" AM_ADAM "), good, "voice_duplicate_name",
       "A built-in voice already uses this name."},
      {"missing artifact", VoiceImportRequest::from_json([] {
         // No upload goes with this body, so the choice of source is valid and the failure comes
         // from looking up the artifact.
         ordered_json body = request_body();
         body["source_artifact_id"] = "art_missing";
         return body;
       }()),
       std::nullopt, "artifact_not_found", "Artifact 'art_missing' was not found."},
  };
  for (const Case& c : cases) {
    std::string message;
    // Calls the import directly because the fixture's helper always passes an upload, and two
    // cases need none.
    EXPECT_EQ(code_of([&] { import_voice(c.payload, c.upload, "audio/wav", kReserved); }, &message),
              c.code)
        << c.what;
    EXPECT_EQ(message, c.message) << c.what;
  }
  EXPECT_EQ(count_rows("voice_assets"), 0);
  EXPECT_EQ(count_rows("voice_import_receipts"), 0);
  EXPECT_EQ(reference_files(), 0U);
}

TEST_F(VoiceIntake, BoundsOfTheLengthAreIncluded) {
  for (const double seconds : {5.0, 20.0}) {
    // The same text serves as name and key, for example "Len 5.000000", so the second import meets
    // neither a duplicate name nor a used key.
    const auto name = "Len " + std::to_string(seconds);
    const ordered_json result = import(request(name, name), seconds_wav(seconds));
    EXPECT_DOUBLE_EQ(result.at("reference_sample").at("duration").get<double>(), seconds);
  }
}

TEST_F(VoiceIntake, RecordsTheVoiceWithItsSample) {
  // Padding, odd case and a blank summary are mixed here to show which members are tidied: the
  // name and language are, the gender is not.
  ordered_json body = request_body(" Ann ");
  body["language"] = " ENGLISH ";
  body["summary"] = "  ";
  body["gender"] = " Female ";
  body["style_tags"] = {"warm", "calm"};
  // A stereo file at another rate than the usual 24000 shows that the stored copy is neither
  // resampled nor mixed down: its bytes are compared with the upload further on.
  const std::string sample = pcm_wav(44100 * 6, 44100, 2);
  const ordered_json result = import(VoiceImportRequest::from_json(body), sample);
  const std::string id = result.at("id");
  // Must hold before the id is cut below: "cloned:" is seven characters, and the rest of the id
  // names the sample file.
  ASSERT_TRUE(id.starts_with("cloned:")) << result;
  EXPECT_EQ(result.at("display_name"), "Ann");
  EXPECT_EQ(result.at("primary_language"), "English");
  EXPECT_EQ(result.at("languages"), ordered_json({"English"}));
  // Gender comes back with its blanks, unlike the name, so a caller that compares genders has to
  // allow for them.
  EXPECT_EQ(result.at("gender"), " Female ");
  EXPECT_EQ(result.at("summary"), "");
  // The response leaves out where the file lies; the path is found only in the stored record, read
  // next.
  EXPECT_FALSE(result.contains("reference_audio_path"));
  EXPECT_EQ(result.at("reference_sample"),
            ordered_json({{"duration", 6.0}, {"audio_sha256", digest::sha256_hex(sample)}}));

  // Reads the record itself because the response does not show the path or the origin members,
  // which the request never sent and the import fills in.
  const auto stored = test::managed_store().get_voice_asset(id);
  ASSERT_TRUE(stored);
  const fs::path file = stored->at("reference_audio_path").get<std::string>();
  EXPECT_EQ(file,
            test::voice_library_dir() / "cloned" / "reference-audio" / (id.substr(7) + ".wav"));
  EXPECT_EQ(test::read_text(file), sample);
  EXPECT_EQ(stored->at("reference_text"), "Hello there, this is my voice.");
  EXPECT_EQ(stored->at("origin_model_id"), "qwen3-tts");
  EXPECT_EQ(stored->at("origin_kind"), "voice_clone");
  EXPECT_EQ(stored->at("kind"), "cloned_voice_recipe");
}

TEST_F(VoiceIntake, KeysReplayConflictAndGoStale) {
  const std::string sample = seconds_wav(6);
  const ordered_json first = import(request(), sample);
  // Same key, audio and metadata: the first answer is returned whole, and the counts below show
  // that no second row or file was made.
  EXPECT_EQ(import(request(), sample), first);
  EXPECT_EQ(count_rows("voice_assets"), 1);
  EXPECT_EQ(reference_files(), 1U);

  std::string message;
  EXPECT_EQ(code_of([&] { import(request("Bea"), sample); }, &message), "idempotency_conflict");
  EXPECT_EQ(message, "Key was used with different audio or metadata.");
  // " Ann" would be trimmed to the same stored name, yet it conflicts. The comparison therefore
  // uses the request as sent, and a client must repeat it exactly to get a replay.
  EXPECT_EQ(code_of([&] { import(request(" Ann"), sample); }), "idempotency_conflict");
  EXPECT_EQ(code_of([&] { import(request(), seconds_wav(7)); }), "idempotency_conflict");
  // A fresh key gets past the replay check, so the name check decides. It ignores case and outer
  // blanks: " ANN " meets the stored "Ann".
  EXPECT_EQ(code_of([&] { import(request(" ANN ", "key-2"), sample); }, &message),
            "voice_duplicate_name");
  EXPECT_EQ(message, "Voice name already exists.");
  EXPECT_EQ(count_rows("voice_assets"), 1);
  EXPECT_EQ(reference_files(), 1U);

  // A record without its sample member replays with null.
  ordered_json stored = *test::managed_store().get_voice_asset(first.at("id"));
  stored.erase("reference_sample");
  // Rewriting the record while its receipt stays shows that a replay is built from the voice as
  // stored now, not from a saved copy of the first answer.
  test::managed_store().upsert_voice_asset(first.at("id"), "cloned", stored,
                                           stored.at("created_at").get<std::string>(),
                                           stored.at("created_at").get<std::string>());
  EXPECT_TRUE(import(request(), sample).at("reference_sample").is_null());

  // The receipt outlives the voice here. A repeat of the key is then refused and does not quietly
  // create the voice again.
  test::execute_sql("DELETE FROM voice_assets");
  EXPECT_EQ(code_of([&] { import(request(), sample); }, &message), "idempotency_result_missing");
  EXPECT_EQ(message, "The previously imported voice was deleted.");

  // Clearing the receipts frees the key, so the same request is a new import and gets a new id.
  test::managed_store().clear_voice_import_receipts();
  EXPECT_NE(import(request(), sample).at("id"), first.at("id"));
}

TEST_F(VoiceIntake, AClearBetweenTheLockHoldsInterruptsTheImport) {
  // The hook clears the receipts after the import has begun and before it commits. The import must
  // notice that the epoch has moved and give up, or it would write a voice into data the user has
  // just cleared.
  std::string message;
  EXPECT_EQ(code_of(
                [&] {
                  import(request(), seconds_wav(6),
                         [] { test::managed_store().clear_voice_import_receipts(); });
},
                &message),
            "voice_import_interrupted");
EXPECT_EQ(message, "Local data was cleared during import.");
EXPECT_EQ(count_rows("voice_assets"), 0);
EXPECT_EQ(count_rows("voice_import_receipts"), 0);
// The sample must be gone along with the rows; a file without a record would never be found again
// by a later delete.
EXPECT_EQ(reference_files(), 0U);
// The epoch counts every clear.
test::managed_store().clear_voice_import_receipts();
// One clear came from the hook and one from the line above. SetUp had emptied the table, so the
// count starts from nothing and reaches 2, which is stored as text.
auto scope = test::managed_store()._connect();
EXPECT_EQ(scope.connection()
              .execute("SELECT value FROM metadata WHERE key = 'voice_import.clear_epoch'")
              .fetchone()
              ->text(0),
          "2");
scope.close();
}

TEST_F(VoiceIntake, AFailedSaveLeavesNoFileAndAnUndecodableRowBlocksNothing) {
  // A stored voice whose payload is not JSON. It stays for the whole test and is the single row
  // counted after the failed save.
  test::add_voice("cloned:" + std::string(32, 'f'), "{not json");
  test::execute_sql(
      "CREATE TRIGGER refuse_receipts BEFORE INSERT ON voice_import_receipts BEGIN SELECT "
      "RAISE(ABORT, 'refused'); END");
  // The trigger aborts the insert of the receipt, so the save fails partway. The voice row and the
  // sample file must both be undone.
  EXPECT_THROW(import(request(), seconds_wav(6)), std::exception);
  EXPECT_EQ(reference_files(), 0U);
  EXPECT_EQ(count_rows("voice_assets"), 1);
  test::execute_sql("DROP TRIGGER refuse_receipts");
  // The same key and name work at once, so the failed attempt left no receipt behind, and the
  // undecodable row does not stop the search for duplicate names.
  EXPECT_EQ(import(request(), seconds_wav(6)).at("display_name"), "Ann");
  EXPECT_EQ(reference_files(), 1U);
}

TEST_F(VoiceIntake, AStoredArtifactIsReadWithinTheLimit) {
  const fs::path file = test::managed_home().root() / "artifacts" / "sample.wav";
  test::add_artifact("art_sample", file, seconds_wav(6));
  ordered_json body = request_body();
  body["source_artifact_id"] = "art_sample";
  // Neither upload nor media type is given; the sample comes from the artifact's file alone.
  const ordered_json result =
      import_voice(VoiceImportRequest::from_json(body), std::nullopt, std::nullopt, kReserved);
  EXPECT_DOUBLE_EQ(result.at("reference_sample").at("duration").get<double>(), 6.0);

  // One byte over the limit and not a WAV at all. Getting the size error and not invalid_media
  // shows that the limit is applied before the content is parsed.
  test::add_artifact("art_big", file.parent_path() / "big.wav",
                     std::string(MAX_VOICE_IMPORT_BYTES + 1, 'x'));
  body["source_artifact_id"] = "art_big";
  // A new key keeps the receipt of the first import out of this case, since the same key with
  // another artifact would count as different metadata.
  body["idempotency_key"] = "key-big";
  std::string message;
  EXPECT_EQ(code_of(
                [&] {
                  import_voice(VoiceImportRequest::from_json(body), std::nullopt, std::nullopt,
                               kReserved);
                },
                &message),
            "request_body_too_large");
  // The code matches that of an oversized upload but the message differs, so a client can tell
  // which source was too large.
  EXPECT_EQ(message, "Referenced audio exceeds the import byte limit.");
}

}  // namespace
}  // namespace ondara::sidecar::voice_intake
