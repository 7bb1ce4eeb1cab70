// Request and result records of the speech, transcription, media, storage, history, audit and
// analysis routes: strict decoding with its lenient corners, bodies as encoded, and the
// conversions the client makes from them.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/api/audio_analysis.hpp"
#include "core/api/audit_records.hpp"
#include "core/api/history_records.hpp"
#include "core/api/media_edits.hpp"
#include "core/api/media_type.hpp"
#include "core/api/storage_records.hpp"
#include "core/api/textai_records.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "support/core_home.hpp"
#include "support/fake_engine.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

using nlohmann::json;

// Passes the text on as raw UTF-8 bytes and lets a DecodeError escape, which gtest reports as a
// failed test. Use this where the document must decode, and decodeFailure where the error itself
// is under test.
template <class T>
T decode(const std::string& text) {
  return codec::decodeDocument<T>(QByteArray::fromStdString(text));
}

// The DecodeError's text for `text` decoded as T; "" when it decodes.
template <class T>
std::string decodeFailure(const std::string& text) {
  // DecodeError is the one exception type caught here. Anything else thrown while decoding leaves
  // the helper and fails the test, so it cannot pass for an orderly rejection.
  try {
    decode<T>(text);
    return "";
  } catch (const codec::DecodeError& error) {
    return error.what();
  }
}

// nlohmann::json keeps object members in a sorted map by default, so the names come back in
// alphabetical order whatever order they were written in. Expected lists must therefore be sorted
// too: "createdAt" stands before "id" although id is the first field of the snapshot.
std::vector<std::string> keysOf(const json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, _] : object.items()) keys.push_back(key);
  return keys;
}

// One document and how decoding it ends: "" when it decodes, else a piece of the error text
// (the key path, or the reason).
struct RequestDecodeCase {
  const char* name;
  // The record type is hidden behind a plain function from text to error text, which lets one
  // table mix rows for different records.
  std::function<std::string(const std::string&)> decode;
  std::string json;
  // Matched as a substring, so a short path also accepts a deeper one: "$.names" would be
  // satisfied by an error at "$.names[1]". Write the full path when the exact place matters.
  std::string failure;
};

// Turns a record type into a table entry: the returned function tries to decode its text as T and
// hands back the error text, or "" on success.
template <class T>
std::function<std::string(const std::string&)> as() {
  return [](const std::string& text) { return decodeFailure<T>(text); };
}

void runDecodeCases(const std::vector<RequestDecodeCase>& cases) {
  for (const RequestDecodeCase& c : cases) {
    // The row's name is attached to any failure below, and the checks are EXPECT rather than
    // ASSERT, so one bad row does not hide the results of the rows after it.
    SCOPED_TRACE(c.name);
    const std::string failure = c.decode(c.json);
    // The empty expectation needs its own branch. Searching for "" finds a match at position 0 of
    // any text, so the substring check would pass even when decoding failed.
    if (c.failure.empty()) {
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
    }
  }
}

// ---- speech segment result items -----------------------------------------------------------

std::string itemWithMetadata(const std::string& metadata) {
  // The argument is spliced in as raw JSON, so a string value must bring its own quotes. The id
  // and status are filled in, which leaves the metadata as the one part that can make the entry
  // fail.
  return R"({"id":"s1","status":"completed","metadata":)" + metadata + "}";
}

// Metadata values are read leniently: strings, numbers and booleans all become text, while null,
// lists and objects make the whole entry fail with the key in the error path.
TEST(SegmentItemMetadata, ReadsStringLikeValuesAsTextAndRejectsTheRest) {
  struct Case {
    const char* value;
    const char* text;  // nullptr: the entry fails
  };
  // Whole numbers lose their fraction ("2.0" gives "2") and large ones use exponent form.
  // 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer; the nearest double is
  // 2^64, which is why the expected text ends in 6.
  const Case cases[] = {
      {"2", "2"},
      {"-7", "-7"},
      {"2.0", "2"},
      {"1.5", "1.5"},
      {"0.1", "0.1"},
      {"1e300", "1e+300"},
      {"18446744073709551615", "18446744073709551616"},  // beyond 64 bits: the double
      {"true", "true"},
      {"false", "false"},
      {R"("ok")", "ok"},
      {R"("")", ""},
      {"null", nullptr},
      {"[1]", nullptr},
      {R"({"a":1})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string text = itemWithMetadata(std::string(R"({"k":)") + c.value + "}");
    // A null pointer marks rejection because "" is itself a valid result: the row holding an empty
    // JSON string must decode to empty text.
    if (c.text == nullptr) {
      const std::string failure = decodeFailure<SpeechSegmentResultItemResponse>(text);
      EXPECT_NE(failure.find("$.metadata.k"), std::string::npos) << failure;
      EXPECT_NE(failure.find("Expected string-like metadata value."), std::string::npos);
      // The rest of the loop body decodes without catching, so a row that is meant to fail has to
      // stop here.
      continue;
    }
    auto item = decode<SpeechSegmentResultItemResponse>(text);
    // ASSERT ends the test before the optional is dereferenced on the next line.
    ASSERT_TRUE(item.metadata);
    EXPECT_EQ(item.metadata->value(QStringLiteral("k")).toStdString(), c.text);
  }

  // A null and a missing metadata member both read as no metadata, whereas {} reads as metadata
  // that is present and empty. A list is neither and is an error.
  EXPECT_FALSE(decode<SpeechSegmentResultItemResponse>(itemWithMetadata("null")).metadata);
  EXPECT_FALSE(decode<SpeechSegmentResultItemResponse>(R"({"id":"s","status":"x"})").metadata);
  auto empty = decode<SpeechSegmentResultItemResponse>(itemWithMetadata("{}"));
  ASSERT_TRUE(empty.metadata);
  EXPECT_TRUE(empty.metadata->isEmpty());
  EXPECT_NE(decodeFailure<SpeechSegmentResultItemResponse>(itemWithMetadata("[]")), "");
}

TEST(SegmentResultItems, AbsentMembersStayAbsentAndBrokenPartsFailTheEntry) {
  auto minimal = decode<SpeechSegmentResultItemResponse>(R"({"id":"s1","status":"reused"})");
  // Comparing with a default-made record that has two fields set covers the remaining fields as
  // well: if decoding filled in any compared member on its own, the equality would break.
  SpeechSegmentResultItemResponse expected;
  expected.id = QStringLiteral("s1");
  expected.status = QStringLiteral("reused");
  EXPECT_EQ(minimal, expected);
  // The explicit null artifact is accepted like a missing one, and the integer 0 is read into a
  // floating-point field as 0.0.
  auto range = decode<SpeechSegmentResultItemResponse>(
      R"({"id":"s1","status":"completed","artifact":null,
          "playback_range":{"start_seconds":0,"end_seconds":1.25,"duration_seconds":1.25}})");
  ASSERT_TRUE(range.playbackRange);
  EXPECT_EQ(range.playbackRange->startSeconds, 0.0);

  const auto item = as<SpeechSegmentResultItemResponse>();
  // Holds two of the three cleanup switches, so the row that uses it must fail on the third,
  // strip_reference_numbers.
  const std::string cleanup2 =
      R"("text_cleanup":{"normalize_spacing":true,"fix_abbreviations":false})";
  // Optional parts are strict once they are present: a playback range needs all its numbers and a
  // cleanup echo all three switches. A null in a required member fails just like a missing one, a
  // fraction is refused where a whole number is expected, and an unknown extra key is ignored.
  runDecodeCases({
      {"no id", item, R"({"status":"completed"})", "$.id"},
      {"null status", item, R"({"id":"s","status":null})", "$.status"},
      {"range without duration", item,
       R"({"id":"s","status":"x","playback_range":{"start_seconds":0,"end_seconds":1}})",
       "$.playback_range.duration_seconds"},
      {"echo with two switches", item, R"({"id":"s","status":"x","request":{)" + cleanup2 + "}}",
       "$.request.text_cleanup.strip_reference_numbers"},
      {"echo with extra switch", item,
       R"({"id":"s","status":"x","request":{"text_cleanup":{"normalize_spacing":true,
           "fix_abbreviations":false,"strip_reference_numbers":false,"other":1}}})",
       ""},
      {"optional of the wrong type", item, R"({"id":"s","status":"x","output_name":3})",
       "$.output_name"},
      {"echo steps as a fraction", item, R"({"id":"s","status":"x","request":{"steps":1.5}})",
       "$.request.steps"},
  });
}

// ---- artifacts ---------------------------------------------------------------------------------

TEST(ArtifactRecords, SnapshotJSONUsesFieldNamesAndRoundTrips) {
  // Unset fields are left out of the JSON instead of being written as null, so an empty snapshot
  // becomes {} and reads back equal to itself.
  ArtifactSnapshot empty;
  EXPECT_EQ(empty.toJson(), json::object());
  EXPECT_EQ(decode<ArtifactSnapshot>("{}"), empty);

  // The size of 5,000,000,000 does not fit in 32 bits, so the round trip below also fails if the
  // byte count is narrowed anywhere on the way.
  ArtifactSnapshot full{"a", "/p.wav", "audio/wav", 5'000'000'000, 1.5, 24000, "t"};
  EXPECT_EQ(keysOf(full.toJson()),
            (std::vector<std::string>{"createdAt", "durationSeconds", "id", "mediaType", "path",
                                      "sampleRate", "sizeBytes"}));
  EXPECT_EQ(decode<ArtifactSnapshot>(full.toJson().dump()), full);
  // The snapshot's own JSON uses camel-case names, so "size_bytes" counts as an unknown key and
  // sizeBytes stays unset. The null sampleRate likewise reads as unset.
  EXPECT_EQ(decode<ArtifactSnapshot>(R"({"id":"a","sampleRate":null,"size_bytes":9})"),
            (ArtifactSnapshot{"a", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt}));

  // Differs from the empty snapshot in the sample rate alone, so this fails if equality skips that
  // field.
  ArtifactSnapshot withRate = empty;
  withRate.sampleRate = 16000;
  EXPECT_NE(withRate, empty);
}

TEST(ArtifactRecords, DetailAnswerRequiresItsFiveMembers) {
  // The braces are left off so that rows can append more members before closing the object.
  const std::string required =
      R"("id":"a","object":"artifact","path":"/p","display_name":"P","exists":true)";
  // Two steps are under test: the wire answer is decoded, then from() turns it into the client's
  // record. The six optional members between the display name and the exists flag must stay unset
  // through both.
  auto detail = PersistedArtifactDetail::from(decode<ArtifactDetailResponse>("{" + required + "}"));
  EXPECT_EQ(detail, (PersistedArtifactDetail{"a", "artifact", "/p", "P", std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                             true}));
  const auto answer = as<ArtifactDetailResponse>();
  // A null size counts as absent, but 1.5 is refused because the size is a whole number of bytes.
  // The text "true" is not accepted for the boolean, unlike the segment metadata, where
  // conversions between types are allowed.
  runDecodeCases({
      {"size null", answer, "{" + required + R"(,"size":null})", ""},
      {"no exists", answer, R"({"id":"a","object":"o","path":"/p","display_name":"P"})",
       "$.exists"},
      {"exists as text", answer,
       R"({"id":"a","object":"o","path":"/p","display_name":"P","exists":"true"})", "$.exists"},
      {"size as fraction", answer, "{" + required + R"(,"size":1.5})", "$.size"},
  });
}

// ---- media type of an upload -------------------------------------------------------------------

TEST(MediaTypeForFile, LowerCasesTheExtensionAndLooksItUpInTheTable) {
  // Only the last suffix of the last path component counts: "a.tar.mp3" is taken as mp3, and the
  // dot in the directory of "/m/x.wav/noext" is ignored. Unknown and missing extensions share the
  // application/octet-stream fallback.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"/m/a.mp3", "audio/mpeg"},
      {"/m/a.M4A", "audio/mp4"},
      {"/m/a.m4b", "audio/mp4"},
      {"/m/a.WAV", "audio/wav"},
      {"/m/a.wave", "audio/wav"},
      {"/m/a.aifc", "audio/aiff"},
      {"/m/a.mov", "video/quicktime"},
      {"/m/a.qt", "video/quicktime"},
      {"/m/a.mp4", "video/mp4"},
      {"/m/a.m4v", "video/x-m4v"},
      {"/m/a.avi", "video/avi"},
      {"/m/a.mpeg", "video/mpeg"},
      {"/m/a.3gp", "video/3gpp"},
      {"/m/a.flac", "audio/flac"},
      {"/m/a.oga", "audio/ogg"},
      {"/m/a.opus", "audio/opus"},
      {"/m/a.aac", "audio/aac"},
      {"/m/a.caf", "audio/x-caf"},
      {"/m/a.txt", "application/octet-stream"},
      {"/m/noext", "application/octet-stream"},
      {"/m/x.wav/noext", "application/octet-stream"},
      {"/m/a.tar.mp3", "audio/mpeg"},
  };
  for (const auto& [path, type] : cases) {
    EXPECT_EQ(mediaTypeForFile(QUrl::fromLocalFile(QString::fromUtf8(path))), type) << path;
  }
}

// ---- storage
// -------------------------------------------------------------------------------------

TEST(StorageRecords, SummaryAndCleanUpAnswersDecodeStrictly) {
  // The byte counts of 6,000,000,000 and 5,000,000,001 exceed the 32-bit range (2^32 is
  // 4,294,967,296), so the fields must be 64 bits wide for these checks to hold.
  auto summary = decode<StorageSummaryResponse>(
      R"({"object":"storage.summary","total_bytes":6000000000,"categories":[
           {"id":"models","path":"/m","bytes":5000000001,"row_count":null}],
          "unreferenced_artifacts":{"bytes":0,"file_count":0},"history_rules":null})");
  EXPECT_EQ(summary.totalBytes, 6'000'000'000);
  ASSERT_EQ(summary.categories.size(), 1);
  // The row count is left untouched here, so the equality shows that "row_count":null reads the
  // same as a count that was not set.
  StorageSummaryCategory models;
  models.id = QStringLiteral("models");
  models.path = QStringLiteral("/m");
  models.bytes = 5'000'000'001;
  EXPECT_EQ(summary.categories[0], models);
  // The rules arrive as null and the retention policy is missing from the answer; both must read
  // as not reported, without an error.
  EXPECT_FALSE(summary.historyRules);
  EXPECT_FALSE(summary.retentionPolicy);

  // The expected record is filled by position: deleted, model download, skipped and failed jobs.
  // The adjacent counts are plain numbers, so a reordering of the fields would still compile and
  // would show up here as a mismatch.
  EXPECT_EQ(decode<StaleJobsPurgeResponse>(
                R"({"deleted_jobs":4,"model_download_jobs":1,"skipped_history_jobs":2,
                    "failed_jobs":1})"),
            (StaleJobsPurgeResponse{4, 1, 2, 1}));
  // The count comes from "speech_generation" (2); the similar "deleted_speech_generation" (99) is
  // an unknown key and must not override it. The table below checks the reverse, where the
  // deleted_ names alone do not satisfy the record.
  EXPECT_EQ(decode<HistoryPurgeResponse>(
                R"({"retention_days":30,"deleted_jobs":5,"deleted_artifacts":3,
                    "speech_generation":2,"transcription":1,"voice_swap":0,
                    "deleted_speech_generation":99})"),
            (HistoryPurgeResponse{30, 5, 3, 2, 1, 0}));

  const std::string unreferenced = R"("unreferenced_artifacts":{"bytes":0,"file_count":0})";
  // Error paths carry list indexes, as in "$.categories[0].bytes". The summary rows leave out
  // "object" and still decode, so that member is not required, and a retention of 0 or -1 days
  // passes because decoding checks types and not ranges.
  runDecodeCases({
      {"empty summary", as<StorageSummaryResponse>(),
       R"({"total_bytes":0,"categories":[],)" + unreferenced + "}", ""},
      {"rules reported", as<StorageSummaryResponse>(),
       R"({"total_bytes":0,"categories":[],)" + unreferenced +
           R"(,"history_rules":{"include_external_requests":true},
              "retention_policy":{"audit_retention_days":0,"history_retention_days":-1}})",
       ""},
      {"unreferenced without file count", as<StorageSummaryResponse>(),
       R"({"total_bytes":0,"categories":[],"unreferenced_artifacts":{"bytes":0}})",
       "$.unreferenced_artifacts.file_count"},
      {"no categories", as<StorageSummaryResponse>(), R"({"total_bytes":0,)" + unreferenced + "}",
       "$.categories"},
      {"category without bytes", as<StorageSummaryResponse>(),
       R"({"total_bytes":0,"categories":[{"id":"x","path":"/x"}],)" + unreferenced + "}",
       "$.categories[0].bytes"},
      {"fractional byte count", as<StorageSummaryResponse>(),
       R"({"total_bytes":1.5,"categories":[],)" + unreferenced + "}", "$.total_bytes"},
      {"stale purge without failed jobs", as<StaleJobsPurgeResponse>(),
       R"({"deleted_jobs":4,"model_download_jobs":1,"skipped_history_jobs":2})", "$.failed_jobs"},
      {"history purge with deleted_ keys", as<HistoryPurgeResponse>(),
       R"({"retention_days":30,"deleted_jobs":5,"deleted_artifacts":3,
           "deleted_speech_generation":2,"deleted_transcription":1,"deleted_voice_swap":0})",
       "$.speech_generation"},
      {"local data without a kept flag", as<LocalDataClearResponse>(),
       R"({"deleted_jobs":1,"deleted_artifact_records":1,"deleted_files":1,
           "deleted_voice_assets":1,"deleted_temporary_files":1,"kept_model_cache":true})",
       "$.kept_diagnostic_logs"},
      {"temporary clear", as<StorageTemporaryClearResponse>(), R"({"deleted_files":0})", ""},
      {"unreferenced clear without bytes", as<StorageUnreferencedArtifactsClearResponse>(),
       R"({"deleted_files":0})", "$.deleted_bytes"},
      {"audit purge", as<AuditPurgeResponse>(), R"({"retention_days":0,"deleted_rows":3})", ""},
      {"defaults without normalize", as<SpeechDefaultsResponse>(),
       R"({"auto_segment_max_chunk_characters":1,"auto_segment_crossfade_ms":2})",
       "$.auto_segment_normalize_audio"},
  });
}

// ---- history pages against the stand-in engine ------------------------------------------------

class RecordsClientTest : public testing::Test {
 protected:
  // gtest builds a new fixture for each test, so canned answers and recorded requests do not carry
  // over. Members are destroyed in reverse order, so the client goes before the engine it talks
  // to, and the home goes last.
  test::CoreHome home_;
  test::FakeEngine engine_;
  URLSessionSidecarHTTPClient client_;
};

TEST_F(RecordsClientTest, TranscriptionPagesCountNullHasMoreAsFalseAndFailOnOneBadEntry) {
  const std::string entry =
      R"({"id":"t1","artifact":{"id":"a","path":"/t.json"},"edited_media":null})";
  // The null has_more must come out as false, not as an error, and the total and offset missing
  // from the answer must stay unset.
  engine_.answer("GET", "/v1/history/transcription",
                 {200, R"({"data":[)" + entry + R"(],"has_more":null,"next_cursor":"c"})"});
  TranscriptionHistoryPage page =
      test::runTask(client_.fetchTranscriptionHistory(engine_.baseURL(), 10, 0));
  EXPECT_FALSE(page.hasMore);
  EXPECT_FALSE(page.total);
  EXPECT_FALSE(page.offset);
  ASSERT_EQ(page.entries.size(), 1);
  EXPECT_FALSE(page.entries[0].editedMedia);

  // The same route is answered again within the test, so the newer answer has to take the place of
  // the earlier one. This page has no paging members at all and still decodes.
  engine_.answer("GET", "/v1/history/transcription", {200, R"({"data":[]})"});
  EXPECT_TRUE(
      test::runTask(client_.fetchTranscriptionHistory(engine_.baseURL(), 10, 0)).entries.isEmpty());

  // The first entry is valid and the second is not. The whole page must throw: returning t1 alone
  // would silently drop history from the list.
  engine_.answer("GET", "/v1/history/transcription",
                 {200, R"({"data":[)" + entry +
                           R"(,{"id":"t2","edited_media":{"artifact":{"path":"/e.wav"}}}]})"});
  EXPECT_THROW(test::runTask(client_.fetchTranscriptionHistory(engine_.baseURL(), 10, 0)),
               codec::DecodeError);
}

TEST_F(RecordsClientTest, EditedMediaCarriesItsRemappedTranscript) {
  // Shared by both entries below, so any difference between the two resulting transcripts comes
  // from the edited media around it.
  const std::string remapped =
      R"("remapped_transcript":{"text":"hi","duration":1.5,"segments":[
           {"id":1,"start":0,"end":1.5,"text":"hi"}],"timing_units":[]})";
  // The first entry has no transcript_artifact and the second has one; the client must build the
  // transcript's artifact in both cases.
  engine_.answer("GET", "/v1/history/transcription",
                 {200, R"({"data":[
          {"id":"t1","artifact":{"path":"/t.json"},"edited_media":{"id":"e1","request_id":"r",
            "artifact":{"path":"/e.wav","sample_rate":8000},)" +
                           remapped + R"(}},
          {"id":"t2","artifact":{"path":"/t.json"},"edited_media":{"id":"e2",
            "artifact":{"path":"/e2.wav"},"transcript_artifact":{"id":"ta","sample_rate":9},)" +
                           remapped + R"(}}]})"});
  TranscriptionHistoryPage page =
      test::runTask(client_.fetchTranscriptionHistory(engine_.baseURL(), 10, 0));
  ASSERT_EQ(page.entries.size(), 2);

  ASSERT_TRUE(page.entries[0].editedMedia);
  ASSERT_TRUE(page.entries[0].editedMedia->transcript);
  // Refers into the page, so the page has to outlive it. The two ASSERTs above make both
  // dereferences valid.
  const TranscriptResult& first = *page.entries[0].editedMedia->transcript;
  // The remapped transcript names no model, so the client supplies this fixed identifier itself.
  EXPECT_EQ(first.modelID, QStringLiteral("media.apply_edits"));
  // The empty timing unit list sent by the engine must stay a list that is set and empty. It is
  // not the same as unset, which lets other code fall back to the segments.
  EXPECT_EQ(first.timingUnits, QList<TranscriptSegment>{});
  ASSERT_EQ(first.segments.size(), 1);
  // With no transcript artifact the client makes a snapshot from what it knows: the JSON media
  // type and the transcript's duration of 1.5. The edited media's path and its sample rate of 8000
  // describe the audio, so they must not appear here.
  EXPECT_EQ(first.artifact,
            (ArtifactSnapshot{std::nullopt, std::nullopt, QStringLiteral("application/json"),
                              std::nullopt, 1.5, std::nullopt, std::nullopt}));
  EXPECT_EQ(first.requestID, QStringLiteral("r"));
  // The edited file, not the original recording, becomes the source of the transcript, because the
  // remapped times refer to the edited audio.
  EXPECT_EQ(first.sourceMediaURL, QUrl::fromLocalFile(QStringLiteral("/e.wav")));

  const TranscriptResult& second = *page.entries[1].editedMedia->transcript;
  // The identifier is taken from the transcript_artifact the engine sent, but its sample rate of 9
  // is dropped.
  EXPECT_EQ(second.artifact.id, QStringLiteral("ta"));
  EXPECT_FALSE(second.artifact.sampleRate);
}

TEST_F(RecordsClientTest, SpeechHistoryOrdersTimesWithAndWithoutFractions) {
  // A null time leaves the updated_at key out altogether, which is a different case from a time
  // that cannot be read.
  auto entry = [](const char* id, const char* time) {
    std::string e =
        std::string(R"({"id":")") + id + R"(","artifact":{"path":"/)" + id + R"(.wav"})";
    if (time != nullptr) e += std::string(R"(,"updated_at":")") + time + "\"";
    return e + "}";
  };
  engine_.answer(
      "GET", "/v1/history/speech_generations",
      {200,
       "{\"data\":[" + entry("none", nullptr) + "," + entry("whole", "2026-01-01T00:00:02+00:00") +
           "," + entry("micro", "2026-01-01T00:00:01.500000+00:00") + "," +
           entry("milli", "2026-01-01T00:00:03.250Z") + "," + entry("junk", "yesterday") + "]}"});
  SpeechHistoryPage page =
      test::runTask(client_.fetchSpeechHistory(engine_.baseURL(), 10, std::nullopt, {}));
  std::vector<std::string> order;
  for (const auto& e : page.entries) order.push_back(e.id.toStdString());
  // The order is newest first by actual time: 3.25 s, 2 s, then 1.5 s, across different fraction
  // lengths and both "Z" and "+00:00". Entries without a readable time go last in the order
  // received, so "none" precedes "junk". Compared as plain text, "yesterday" would have sorted
  // ahead of the dates.
  EXPECT_EQ(order, (std::vector<std::string>{"milli", "whole", "micro", "none", "junk"}));
}

// ---- audit
// ----------------------------------------------------------------------------------------

TEST(AuditRecords, EntriesDecodeStrictlyAndKeepTheInputSummaryAsJSONValues) {
  // Ends after a comma inside an open object, so whatever is appended must add at least one more
  // member and close the brace.
  const std::string head =
      R"({"request_id":"r","method":"GET","path":"/x","duration_ms":1.5,"started_at":"s",
          "completed_at":"c",)";
  auto list = decode<RequestAuditListResponse>(
      R"({"has_more":true,"data":[)" + head +
      R"("status_code":200,"input_summary":{"n":null,"o":{"a":[true,2]}}}]})");
  ASSERT_EQ(list.data.size(), 1);
  ASSERT_TRUE(list.data[0].inputSummary);
  const JSONValue::Object& summary = *list.data[0].inputSummary;
  // A null inside the summary is kept as a key with a null value; at() would throw if decoding had
  // dropped it.
  EXPECT_TRUE(summary.at(QStringLiteral("n")).isNull());
  EXPECT_EQ(summary.at(QStringLiteral("o")),
            JSONValue::makeObject(
                {{QStringLiteral("a"),
                  JSONValue::makeArray({JSONValue::makeBool(true), JSONValue::makeNumber(2)})}}));
  // Converting the decoded list to the client's page flattens the summary values into display
  // text: {"a":[true,2]} becomes "a: true, 2", with the member name, a colon, and the list items
  // joined by commas. A missing cursor stays unset.
  RequestAuditPage page = makeRequestAuditPage(list);
  EXPECT_TRUE(page.hasMore);
  EXPECT_FALSE(page.nextCursor);
  EXPECT_EQ(page.entries[0].inputSummary.value(QStringLiteral("o")), QStringLiteral("a: true, 2"));

  // The status must be a whole number, while the duration may be 1 or 1.5. The input summary is
  // optional, but when present it has to be an object, so even an empty list fails. An error
  // inside the list names the entry's index.
  runDecodeCases({
      {"fractional status", as<RequestAuditListResponse>(),
       R"({"data":[)" + head + R"("status_code":200.5}]})", "$.data[0].status_code"},
      {"no completed_at", as<RequestAuditListResponse>(),
       R"({"data":[{"request_id":"r","method":"GET","path":"/x","status_code":1,
           "duration_ms":1,"started_at":"s"}]})",
       "$.data[0].completed_at"},
      {"summary as a list", as<RequestAuditListResponse>(),
       R"({"data":[)" + head + R"("status_code":1,"input_summary":[]}]})",
       "$.data[0].input_summary"},
      {"callers empty", as<RequestAuditCallersResponse>(), R"({"data":[]})", ""},
      {"summary without callers", as<RequestAuditSummaryResponse>(),
       R"({"request_count":1,"failure_count":0,"artifact_count":0})", "$.caller_count"},
  });
}

// ---- text AI and analysis answers --------------------------------------------------------------

TEST(AnalysisRecords, RequiredMembersFailTheWholeAnswerAndDefaultsFillTheRest) {
  const std::string suggestion =
      R"("id":"1","kind":"filler","action":"remove","start":0,"end":1,"text":"um","reason":"r")";
  auto suggestions = decode<TranscriptEditSuggestionResponse>(
      R"({"schema_version":"v","source":"s","suggestions":[{)" + suggestion +
      R"(,"needs_review":false}]})");
  EXPECT_FALSE(suggestions.suggestions[0].needsReview);

  // The summary is one of the lenient members: an object where text is expected gives no summary
  // text instead of an error. The missing "requested" flag of the signal falls back to false.
  auto activity = decode<AudioSpeechActivityAnalysisResponse>(
      R"({"schema_version":"v","source":"s","summary":{"x":1},"signals":{"vad":{"available":false,
          "used":false}},"regions":[]})");
  EXPECT_FALSE(activity.summaryText);
  ASSERT_TRUE(activity.signals.vad);
  EXPECT_FALSE(activity.signals.vad->requested);

  // An unknown extra member does not disturb decoding, and the result equals a record made by hand
  // with an empty name list.
  const auto names = decode<VoiceNameSuggestionResponse>(
      R"({"schema_version":"v","source":"s","names":[],"extra":1})");
  EXPECT_EQ(names, (VoiceNameSuggestionResponse{"v", "s", {}}));

  // Complete except for source_signals, so one row can show that its absence fails and another
  // that an empty list is enough.
  const std::string region =
      R"("id":"r","kind":"speech","start":0,"end":1,"raw_start":0,"raw_end":1,"segment_ids":[],
         "matched_unit_ids":[])";
  const auto activityAnswer = as<AudioSpeechActivityAnalysisResponse>();
  const std::string activityHead = R"({"schema_version":"v","source":"s","signals":{},)";
  // An empty names list is a valid answer, but missing, null or text names are not, and a wrong
  // element is reported with its index, as in "$.names[1]" for the second. Signals may be left out
  // of the signals object, yet one that is present must have its own required members. A numeric
  // summary is tolerated.
  runDecodeCases({
      {"configured as boolean", as<TextAIPrefsResponse>(),
       R"({"api_key":"","base_url":"","model_id":"","configured":true})", "$.configured"},
      {"span without unit ids", as<TranscriptEditSuggestionResponse>(),
       R"({"schema_version":"v","source":"s","suggestions":[{)" + suggestion +
           R"(,"candidate_spans":[{"start":0,"end":1,"text":"um"}]}]})",
       "$.suggestions[0].candidate_spans[0].matched_unit_ids"},
      {"candidate without score", as<TranscriptEditSuggestionResponse>(),
       R"({"schema_version":"v","source":"s","suggestions":[{)" + suggestion +
           R"(,"deletion_candidates":[{"delete_text":"um","start":0,"end":1,"text":"um"}]}]})",
       "$.suggestions[0].deletion_candidates[0].score"},
      {"speaker without role", as<SpeechScriptAnalysisResponse>(),
       R"({"schema_version":"v","source":"s","speakers":[{"id":"a","display_name":"A"}],
           "blocks":[]})",
       "$.speakers[0].role_kind"},
      {"names missing", as<VoiceNameSuggestionResponse>(), R"({"schema_version":"v","source":"s"})",
       "$.names"},
      {"names empty", as<VoiceNameSuggestionResponse>(),
       R"({"schema_version":"v","source":"s","names":[]})", ""},
      {"names null", as<VoiceNameSuggestionResponse>(),
       R"({"schema_version":"v","source":"s","names":null})", "$.names"},
      {"names as text", as<VoiceNameSuggestionResponse>(),
       R"({"schema_version":"v","source":"s","names":"Ava"})", "$.names"},
      {"name as number", as<VoiceNameSuggestionResponse>(),
       R"({"schema_version":"v","source":"s","names":["Ava",3]})", "$.names[1]"},
      {"schema version null", as<VoiceNameSuggestionResponse>(),
       R"({"schema_version":null,"source":"s","names":[]})", "$.schema_version"},
      {"schema version missing", as<VoiceNameSuggestionResponse>(),
       R"({"source":"s","names":[]})", "$.schema_version"},
      {"source as number", as<VoiceNameSuggestionResponse>(),
       R"({"schema_version":"v","source":1,"names":[]})", "$.source"},
      {"source missing", as<VoiceNameSuggestionResponse>(),
       R"({"schema_version":"v","names":[]})", "$.source"},
      {"summary as number", activityAnswer, activityHead + R"("summary":3,"regions":[]})", ""},
      {"vad without available", activityAnswer,
       R"({"schema_version":"v","source":"s","signals":{"vad":{"used":true}},"regions":[]})",
       "$.signals.vad.available"},
      {"energy without used", activityAnswer,
       R"({"schema_version":"v","source":"s","signals":{"energy":{}},"regions":[]})",
       "$.signals.energy.used"},
      {"region without source signals", activityAnswer,
       activityHead + R"("regions":[{)" + region + "}]}", "$.regions[0].source_signals"},
      {"region complete", activityAnswer,
       activityHead + R"("regions":[{)" + region + R"(,"source_signals":[]}]})", ""},
  });
}

// ---- request bodies
// --------------------------------------------------------------------------------

SpeechGenerationRequest workspaceSpeech() {
  // Baseline request with no voice, voice asset, model reference or language. The instructions
  // carry outer spaces and a newline that the repair body has to trim. The arguments are
  // positional with several doubles in a row, so a swapped pair would compile without complaint.
  return SpeechGenerationRequest(QStringLiteral("qwen3-tts"), {}, QString(), {}, QString(),
                                 SpeechTextCleanupBody{true, false, false},
                                 QStringLiteral("  warm and slow \n"), 1.0, 0.7, 0.9, 1.05, 10, 2.0,
                                 1.0, 0.5, {}, {}, true);
}

// Sets just the members a repair needs. Replacement media and the reference range stay unset, so a
// test can add them and see which keys appear.
MediaRepairWindow repairWindow() {
  MediaRepairWindow window;
  window.sourceMedia.path = QStringLiteral("/media/talk.wav");
  window.windowStart = 1.0;
  window.windowEnd = 2.5;
  window.targetText = QStringLiteral("corrected words");
  return window;
}

TEST(RepairSynthesisBody, TakesTheWorkspaceSpeechSettingsByItsRules) {
  // Covers what is left out as well as what is sent: the request has instructions, but this body
  // has no such key, and the empty voice is sent as "default".
  const json plain =
      makeMediaRepairSynthesisBody(repairWindow(), workspaceSpeech(), false).toJson();
  EXPECT_EQ(keysOf(plain),
            (std::vector<std::string>{
                "cfg_scale", "exaggeration", "model", "pace", "persist_artifact",
                "repetition_penalty", "source_media", "speed", "steps", "target_text",
                "temperature", "text_cleanup", "top_p", "voice", "window_end", "window_start"}));
  EXPECT_EQ(plain["voice"], "default");
  EXPECT_EQ(plain["persist_artifact"], false);
  EXPECT_EQ(plain["source_media"], json({{"path", "/media/talk.wav"}}));
  // The type is checked because nlohmann::json compares numbers by value, so 10.0 would equal 10
  // and a floating-point step count would go unnoticed.
  EXPECT_TRUE(plain["steps"].is_number_integer());

  SpeechGenerationRequest speech = workspaceSpeech();
  speech.voiceID = QStringLiteral("Ryan");
  speech.voiceAssetID = QStringLiteral("voice_1");
  speech.modelRef = QStringLiteral("org/base");
  speech.language = QStringLiteral("en");
  MediaRepairWindow window = repairWindow();
  window.replacementMedia =
      MediaEditSourceBody{QStringLiteral("art_9"), std::nullopt, std::nullopt};
  window.referenceStart = 0.0;
  window.referenceEnd = 0.5;
  const json full = makeMediaRepairSynthesisBody(window, speech, true).toJson();
  // The 16 keys of the plain body plus seven more: instructions, voice asset, model reference,
  // language, replacement media and the two ends of the reference range.
  EXPECT_EQ(full.size(), 23u);
  EXPECT_EQ(full["instructions"], "warm and slow");
  EXPECT_EQ(full["voice"], "Ryan");
  EXPECT_EQ(full["replacement_media"], json({{"artifact_id", "art_9"}}));
  // A reference start of 0.0 is a real position and must be written. A test for "not zero" in
  // place of "is set" would lose the key.
  EXPECT_EQ(full["reference_start"], 0.0);
}

TEST(AnalysisBodies, LeaveAbsentMembersOutAndAlwaysWriteLists) {
  // Identifies the media by artifact alone. The unset second member of both bodies below must
  // leave no key behind.
  MediaEditSourceBody source{QStringLiteral("art_1"), std::nullopt, std::nullopt};
  EXPECT_EQ(
      keysOf(AudioSilenceAnalysisRequestBody{source, std::nullopt, -40, 300, 50, 20}.toJson()),
      (std::vector<std::string>{"frame_duration_ms", "minimum_duration_ms", "padding_ms",
                                "source_media", "threshold_db"}));
  EXPECT_EQ(
      keysOf(AudioSpeechActivityAnalysisRequestBody{source, std::nullopt, -40, 20, 50, 200, 100}
                 .toJson()),
      (std::vector<std::string>{"frame_duration_ms", "minimum_gap_ms", "minimum_speech_ms",
                                "padding_ms", "source_media", "threshold_db"}));

  // Neither list is filled in, yet both must be written, as [] and not left out.
  VoiceNameSuggestionRequest names;
  names.instructions = QStringLiteral("deep voice");
  names.sampleText = QStringLiteral("Hello.");
  const json nameBody = names.toJson();
  EXPECT_EQ(keysOf(nameBody), (std::vector<std::string>{"excluded_names", "instructions",
                                                        "sample_text", "style_tags"}));
  EXPECT_EQ(nameBody["style_tags"], json::array());

  TranscriptResult transcript;
  transcript.text = QStringLiteral("a b");
  transcript.durationSeconds = 2;
  // The segment has a speaker label and a value of 0.9, which the analysis request must leave out:
  // its segments contain id, start, end and text.
  transcript.segments = {{4, 0, 1, QStringLiteral("a"), QStringLiteral("S1"), 0.9, {}}};
  const json analysis = makeTranscriptEditAnalysisRequest(transcript).toJson();
  EXPECT_FALSE(analysis.contains("language"));
  // The timing units were not set on this transcript, so the segments are sent in their place.
  EXPECT_EQ(analysis["timing_units"], analysis["segments"]);
  EXPECT_EQ(analysis["segments"][0],
            json({{"id", 4}, {"start", 0.0}, {"end", 1.0}, {"text", "a"}}));
  // Setting an empty list turns the fallback off: the body now sends [] even though the transcript
  // still has a segment. Code that tests for emptiness in place of presence would break this.
  transcript.timingUnits = QList<TranscriptSegment>{};
  EXPECT_EQ(makeTranscriptEditAnalysisRequest(transcript).toJson()["timing_units"], json::array());
  EXPECT_EQ(MediaEditTranscriptBody::from(TranscriptResult{}).toJson()["timing_units"],
            json::array());
}

TEST(SpeechRequestValues, AbsentDiffersFromFalseAndKeyCopiesKeepEverythingElse) {
  // skipHistory has three states: unset, false and true. Unset leaves the key out of the body
  // while false is written, so the two must not compare equal.
  SpeechGenerationRequest absent = workspaceSpeech();
  absent.skipHistory.reset();
  SpeechGenerationRequest explicitFalse = absent;
  explicitFalse.skipHistory = false;
  EXPECT_NE(absent, explicitFalse);
  EXPECT_FALSE(SpeechRequestBody(absent).toJson().contains("skip_history"));
  EXPECT_EQ(SpeechRequestBody(explicitFalse).toJson()["skip_history"], false);

  SpeechSegmentDraftItem item(QStringLiteral("a"), QStringLiteral("One."), {}, {}, {}, {}, {}, {});
  const SpeechSegmentsRequest segments(QStringLiteral("m"), {}, QString(), {}, {item}, 0, false, {},
                                       {}, 1.0, {}, {}, {}, {}, {}, {}, {}, {}, {}, false,
                                       QStringLiteral("old"));
  // The call returns a copy with the new key and leaves the const original alone. Putting the old
  // key back and comparing the whole records then shows that no compared field was lost in
  // copying.
  SpeechSegmentsRequest keyed = segments.withIdempotencyKey(QStringLiteral("script_new"));
  EXPECT_EQ(keyed.idempotencyKey, QStringLiteral("script_new"));
  keyed.idempotencyKey = segments.idempotencyKey;
  EXPECT_EQ(keyed, segments);
  EXPECT_FALSE(SpeechSegmentRequestBody(segments).toJson().contains("persist_segment_artifacts"));
}

// JSON has no form for NaN or infinity, and nlohmann::json would write them as null. The client
// must throw an EncodeError instead, wherever in the body such a number sits.
TEST_F(RecordsClientTest, NonFiniteNumbersInJobAndAnalysisBodiesSendNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  SpeechGenerationRequest speech = workspaceSpeech();
  speech.pace = nan;
  // Built outside EXPECT_THROW, so the conversion has to carry the NaN pace through without
  // complaint; the error belongs to the submission below.
  MediaRepairSynthesisBody repair = makeMediaRepairSynthesisBody(repairWindow(), speech, false);
  AudioSilenceAnalysisRequestBody silence;
  silence.thresholdDB = -std::numeric_limits<double>::infinity();
  // Puts the NaN one level down, inside the optional transcript of the activity request, so a
  // check of the top-level numbers alone would miss it.
  MediaEditTranscriptBody transcript;
  transcript.duration = nan;
  AudioSpeechActivityAnalysisRequestBody activity;
  activity.transcript = transcript;
  TranscriptResult edits;
  // Here the NaN is the end time of a segment in a list, and it passes through the transcript
  // conversion before it is encoded.
  edits.segments = {{1, 0, nan, QStringLiteral("a"), {}, {}, {}}};

  const QUrl base = engine_.baseURL();
  EXPECT_THROW(test::runTask(client_.submitMediaRepairSynthesisJob(base, repair)),
               codec::EncodeError);
  EXPECT_THROW(test::runTask(client_.analyzeTranscriptSilence(base, silence)), codec::EncodeError);
  EXPECT_THROW(test::runTask(client_.analyzeTranscriptSpeechActivity(base, activity)),
               codec::EncodeError);
  EXPECT_THROW(test::runTask(client_.analyzeTranscriptEdits(base, edits)), codec::EncodeError);
  // The whole body must be encoded before anything is sent: an exception thrown after the request
  // went out would satisfy the checks above but leave a request recorded here.
  EXPECT_TRUE(engine_.requests().empty());
}

}  // namespace
}  // namespace ondara::core
