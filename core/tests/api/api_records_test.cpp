// The strict codec and the records decoded through it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/api/engine_status.hpp"
#include "core/api/errors.hpp"
#include "core/api/job_records.hpp"
#include "core/api/json_codec.hpp"
#include "core/api/storage_records.hpp"

namespace ondara::core {
namespace {

// The key path of the DecodeError decoding `text` as T, or "" when it decodes.
template <class T>
std::string textFailingPath(const std::string& text) {
  // Only DecodeError is caught, so an exception of another type escapes and fails the calling test
  // instead of passing for a path. A fault in the document as a whole reports "$", which keeps ""
  // free to mean success.
  try {
    codec::decodeDocument<T>(QByteArray::fromStdString(text));
    return "";
  } catch (const codec::DecodeError& error) {
    return error.path();
  }
}

// One row of a decoding table. The fields are plain C strings, but failingPath is compared with
// the std::string from textFailingPath, so the comparison is by content and not by pointer.
struct DecodeCase {
  const char* name;
  const char* json;
  const char* failingPath;  // "" when the document decodes
};

// A fragment without braces or a trailing comma: users put "{" in front and go on with a comma. It
// has to stay a std::string, because "{" + kJobMembers would not compile with two character
// pointers.
const std::string kJobMembers = R"("id":"job_1","task":"tts.speech_generation")";

TEST(JobResponseDecoding, RejectsWholeRecordForEveryStrictnessViolation) {
  // The first row is the smallest document that decodes, and most later rows break it in one
  // place, so the expected path can have only one cause. Optional members such as error and
  // download may be left out, but once present they must decode in full, or the whole job is
  // rejected with the nested path.
  const std::vector<DecodeCase> cases = {
      {"minimal record", R"({"id":"j","task":"t","status":"queued","progress":0})", ""},
      {"unknown members ignored", R"({"id":"j","task":"t","status":"queued","progress":0,"x":1})",
       ""},
      {"missing task", R"({"id":"j","status":"queued","progress":0})", "$.task"},
      {"null task", R"({"id":"j","task":null,"status":"queued","progress":0})", "$.task"},
      {"number id", R"({"id":7,"task":"t","status":"queued","progress":0})", "$.id"},
      {"text progress", R"({"id":"j","task":"t","status":"queued","progress":"1"})", "$.progress"},
      {"double l status", R"({"id":"j","task":"t","status":"cancelled","progress":0})", "$.status"},
      {"capital status", R"({"id":"j","task":"t","status":"Queued","progress":0})", "$.status"},
      {"object request id",
       R"({"id":"j","task":"t","status":"queued","progress":0,"request_id":{}})", "$.request_id"},
      {"error without message",
       R"({"id":"j","task":"t","status":"failed","progress":0,"error":{"code":"x"}})",
       "$.error.message"},
      {"fraction in download bytes",
       R"({"id":"j","task":"t","status":"queued","progress":0,"download":{"job_id":"j",)"
       R"("model_ref":"m","status":"queued","progress":0,"downloaded_bytes":1.5}})",
       "$.download.downloaded_bytes"},
      {"unknown download status",
       R"({"id":"j","task":"t","status":"queued","progress":0,"download":{"job_id":"j",)"
       R"("model_ref":"m","status":"Available","progress":0}})",
       "$.download.status"},
      {"not json", "{\"id\":", "$"},
      {"array document", "[]", "$"},
  };
  // EXPECT_EQ does not stop the loop, so one bad row still lets the rest run, and the streamed
  // name tells which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(textFailingPath<JobResponse>(c.json), c.failingPath) << c.name;
  }
}

TEST(JobResponseDecoding, NullOptionalsAreAbsentAndIntegersWidenToDoubles) {
  // Adjacent raw literals are joined before + is applied, so the three pieces after kJobMembers
  // form one string.
  JobResponse job = codec::decodeDocument<JobResponse>(QByteArray::fromStdString(
      "{" + kJobMembers +
      R"(,"status":"processing","progress":42,"request_id":null,"result":null,"error":null,)"
      R"("created_at":1780000000,"download":{"job_id":"job_1","model_ref":"m","status":"paused",)"
      R"("progress":12.5,"downloaded_bytes":1024.0,"current_file":null}})"));
  EXPECT_EQ(job.status, JobStatus::processing);
  EXPECT_EQ(job.progress, 42.0);
  EXPECT_FALSE(job.requestID);
  EXPECT_FALSE(job.result);
  EXPECT_FALSE(job.error);
  EXPECT_EQ(job.createdAt, 1780000000.0);
  // ASSERT ends the test here if the download is absent, since the lines below dereference it.
  ASSERT_TRUE(job.download);
  // 1024.0 has no fractional part and so is accepted for an integer member, while the 1.5 in the
  // table above is refused.
  EXPECT_EQ(job.download->downloadedBytes, 1024);
  EXPECT_FALSE(job.download->currentFile);
  EXPECT_EQ(job.download->status, JobStatus::paused);

  // withRequestID hands back a changed copy. Clearing the ID again must give a record equal to
  // job, whose own ID was null. That comparison would fail if the call had altered job itself or
  // lost another compared member.
  JobResponse relabelled = job.withRequestID(QStringLiteral("req_9"));
  EXPECT_EQ(relabelled.requestID, QStringLiteral("req_9"));
  EXPECT_EQ(relabelled.withRequestID(std::nullopt), job);
}

TEST(JobResponseDecoding, ErrorSuggestionMayBeNull) {
  JobResponse job = codec::decodeDocument<JobResponse>(QByteArray::fromStdString(
      "{" + kJobMembers +
      R"(,"status":"failed","progress":100,"error":{"code":"c","message":"m","suggestion":null}})"));
  ASSERT_TRUE(job.error);
  EXPECT_EQ(job.error->code, QStringLiteral("c"));
  EXPECT_FALSE(job.error->suggestion);
}

TEST(JobStatusTexts, OnlyExactTextsAreStatusesAndFirstThreeAreActive) {
  // The second value has three states: true for an active status, false for a known but inactive
  // one, and {} for an empty optional, meaning the text is no status at all.
  const std::vector<std::pair<const char*, std::optional<bool>>> cases = {
      {"queued", true},     {"processing", true}, {"paused", true},
      {"completed", false}, {"failed", false},    {"canceled", false},
      {"cancelled", {}},    {"COMPLETED", {}},    {"", {}},
  };
  for (const auto& [text, active] : cases) {
    // The EnumTag argument carries only a type: it selects the enum to look up, which the text
    // alone could not do.
    auto status = enumFromText(codec::EnumTag<JobStatus>{}, QString::fromLatin1(text));
    // Past this check both optionals are filled or both are empty, so after the continue below it
    // is valid to dereference status and active.
    ASSERT_EQ(status.has_value(), active.has_value()) << text;
    if (!status) continue;
    EXPECT_EQ(isActive(*status), *active) << text;
    // Converting back must give the same text, so the two directions cannot drift apart.
    EXPECT_EQ(enumText(*status), QString::fromLatin1(text));
  }
}

TEST(SettingsRecords, DecodeStrictlyWithoutDefaults) {
  // The two oversized rows take different routes. 9223372036854775808 is 2^63, one more than a
  // signed 64-bit integer holds, and would turn negative if merely cast. 1e19 is read as a
  // floating-point number with no fraction, so a check for fractions alone would let it through.
  const std::vector<DecodeCase> cases = {
      {"complete, extra keys, any order",
       R"({"object":"settings","auto_segment_normalize_audio":true,)"
       R"("auto_segment_crossfade_ms":50,"auto_segment_max_chunk_characters":200})",
       ""},
      {"integral float accepted",
       R"({"auto_segment_max_chunk_characters":200.0,"auto_segment_crossfade_ms":50,)"
       R"("auto_segment_normalize_audio":false})",
       ""},
      {"missing flag",
       R"({"auto_segment_max_chunk_characters":200,"auto_segment_crossfade_ms":50})",
       "$.auto_segment_normalize_audio"},
      {"text flag",
       R"({"auto_segment_max_chunk_characters":200,"auto_segment_crossfade_ms":50,)"
       R"("auto_segment_normalize_audio":"true"})",
       "$.auto_segment_normalize_audio"},
      {"fraction",
       R"({"auto_segment_max_chunk_characters":200,"auto_segment_crossfade_ms":50.5,)"
       R"("auto_segment_normalize_audio":true})",
       "$.auto_segment_crossfade_ms"},
      {"beyond 64 bits",
       R"({"auto_segment_max_chunk_characters":9223372036854775808,)"
       R"("auto_segment_crossfade_ms":50,"auto_segment_normalize_audio":true})",
       "$.auto_segment_max_chunk_characters"},
      {"huge float",
       R"({"auto_segment_max_chunk_characters":1e19,)"
       R"("auto_segment_crossfade_ms":50,"auto_segment_normalize_audio":true})",
       "$.auto_segment_max_chunk_characters"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textFailingPath<SpeechDefaultsResponse>(c.json), c.failingPath) << c.name;
  }
  auto defaults = codec::decodeDocument<SpeechDefaultsResponse>(
      R"({"auto_segment_max_chunk_characters":200.0,"auto_segment_crossfade_ms":0,)"
      R"("auto_segment_normalize_audio":false})");
  // The extra parentheses are needed because the preprocessor would otherwise split the braced
  // list at its commas into several macro arguments. The values are positional: characters,
  // crossfade, normalize.
  EXPECT_EQ(defaults, (SpeechDefaultsResponse{200, 0, false}));

  // The zero for audit_retention_days is accepted as a value, so the failure is reported for the
  // key that is missing.
  EXPECT_EQ(textFailingPath<DiskKeepRulesResponse>(R"({"audit_retention_days":0})"),
            "$.history_retention_days");
  // Decoding checks the type and not the sense of the number: -3 comes through unchanged, so code
  // using these rules must expect negative values.
  auto rules = codec::decodeDocument<DiskKeepRulesResponse>(
      R"({"audit_retention_days":0,"history_retention_days":-3})");
  EXPECT_EQ(rules, (DiskKeepRulesResponse{0, -3}));
}

TEST(EngineStatusRecords, HealthAndManifestDecodeWithKeyPaths) {
  EXPECT_EQ(textFailingPath<HealthResponse>(R"({"status":"ok","version":"1.2","uptime":3})"), "");
  EXPECT_EQ(textFailingPath<HealthResponse>(R"({"status":"ok"})"), "$.version");
  EXPECT_EQ(textFailingPath<HealthResponse>(R"({"status":"ok","version":1})"), "$.version");
  EXPECT_EQ(textFailingPath<CapabilitiesResponse>(R"({"capabilities":[]})"), "$.service");
  // Array positions in a path count from zero. The first entry decodes with nothing but an id, so
  // the path names the second, [1], which has only a title.
  EXPECT_EQ(textFailingPath<CapabilitiesResponse>(
                R"({"service":"Ondara","capabilities":[{"id":"a"},{"title":"b"}]})"),
            "$.capabilities[1].id");
  auto manifest = codec::decodeDocument<CapabilitiesResponse>(
      R"({"service":"Ondara","capabilities":[{"id":"tts","sync":true,"methods":["POST"]}]})");
  ASSERT_TRUE(manifest.capabilities);
  EXPECT_EQ(manifest.capabilities->at(0).methods, QList<QString>{QStringLiteral("POST")});
  EXPECT_FALSE(manifest.capabilities->at(0).endpoint);
}

TEST(ErrorEnvelope, RejectsAnyMemberOfTheWrongType) {
  EXPECT_EQ(textFailingPath<OndaraErrorEnvelope>(R"({"error":{"code":"c","message":"m"}})"), "");
  EXPECT_EQ(textFailingPath<OndaraErrorEnvelope>(
                R"({"error":{"code":"c","message":"m","suggestion":2}})"),
            "$.error.suggestion");
  // Text stands where an object is needed, so the path stops at error itself and does not go on to
  // code or message.
  EXPECT_EQ(textFailingPath<OndaraErrorEnvelope>(R"({"error":"boom"})"), "$.error");
  EXPECT_EQ(textFailingPath<OndaraErrorEnvelope>(R"({"detail":"x"})"), "$.error");
}

TEST(RecordEquality, OptionalRequestIDsCount) {
  // The two errors differ in the request ID alone, so the inequality below proves that equality
  // looks at it.
  SidecarUserError with(QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("s"),
                        QStringLiteral("req"));
  SidecarUserError without(QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("s"),
                           std::nullopt);
  EXPECT_NE(with, without);
  EXPECT_STREQ(with.what(), "m");

  HealthSnapshot a{QStringLiteral("ok"), QStringLiteral("1"), QStringLiteral("r1")};
  HealthSnapshot b{QStringLiteral("ok"), QStringLiteral("1"), QStringLiteral("r2")};
  // Both probes are of the same kind and their snapshots differ only in the last member, so
  // equality has to compare the payload as well as the kind.
  EXPECT_NE(ExistingSidecarProbe::ondara(a), ExistingSidecarProbe::ondara(b));
  EXPECT_EQ(ExistingSidecarProbe::ondara(a), ExistingSidecarProbe::ondara(a));
  EXPECT_NE(ExistingSidecarProbe::none(), ExistingSidecarProbe::occupiedByOtherService());
  EXPECT_EQ(SidecarStartResult::failed(with), SidecarStartResult::failed(with));
  // The reverse case: the same snapshot under two different outcomes must not compare equal.
  EXPECT_NE(SidecarStartResult::started(a), SidecarStartResult::connectedExternal(a));
}

// what() is the error's message as UTF-8 however the message got there.
TEST(SidecarUserErrorText, WhatFollowsTheMessage) {
  SidecarUserError error(QStringLiteral("c"), QStringLiteral("Première."), std::nullopt,
                         std::nullopt);
  // The accented letter is spelled as its two UTF-8 bytes, C3 A8. The hex escape ends at the "r"
  // because that is not a hex digit.
  EXPECT_STREQ(error.what(), "Premi\xC3\xA8re.");

  // message can be assigned directly, so text prepared once in the constructor would be out of
  // date here.
  error.message = QStringLiteral("Later.");
  EXPECT_STREQ(error.what(), "Later.");
  EXPECT_EQ(error.errorDescription(), QStringLiteral("Later."));

  SidecarUserError other(QStringLiteral("c"), QStringLiteral("Other."), std::nullopt, std::nullopt);
  EXPECT_STREQ(other.what(), "Other.");
  // what() has already been called on other, so assignment must also replace any text kept from
  // that call. The later change to other must then leave error untouched, which shows that the two
  // share no message.
  other = error;
  EXPECT_STREQ(other.what(), "Later.");
  other.message = QStringLiteral("Changed after the copy.");
  EXPECT_STREQ(other.what(), "Changed after the copy.");
  EXPECT_STREQ(error.what(), "Later.");
}

TEST(Encoding, WritesFalseAndZeroOmitsAbsentAndRefusesNonFiniteNumbers) {
  // Keys come out in alphabetical order because nlohmann::json keeps objects in a sorted map, so
  // the expected text does not follow the order of the struct's members.
  EXPECT_EQ(codec::toBytes(SpeechDefaultsUpdateRequest{0, 0, false}.toJson()),
            R"({"auto_segment_crossfade_ms":0,"auto_segment_max_chunk_characters":0,)"
            R"("auto_segment_normalize_audio":false})");
  EXPECT_EQ(codec::toBytes(StorageHistoryRulesUpdateRequest{false}.toJson()),
            R"({"include_external_requests":false})");
  // Three ways to treat emptiness: setOptional leaves the key out, setOrNull writes null, and set
  // writes the empty list as []. An optional holding 0 counts as present.
  nlohmann::json written = codec::ObjectWriter()
                               .setOptional("absent", std::optional<QString>())
                               .setOptional("present", std::optional<qint64>(0))
                               .setOrNull("model_ref", std::optional<QString>())
                               .set("list", QList<QString>())
                               .take();
  EXPECT_EQ(codec::toBytes(written), R"({"list":[],"model_ref":null,"present":0})");
  EXPECT_THROW(codec::encode(std::nan("")), codec::EncodeError);
  EXPECT_THROW(codec::encode(std::numeric_limits<double>::infinity()), codec::EncodeError);
  // The enum becomes a JSON string, so the quotes belong to the expected bytes.
  EXPECT_EQ(codec::toBytes(codec::encode(JobStatus::canceled)), R"("canceled")");

  // A non-finite number anywhere in a hand-built body is refused too, never written as null.
  for (double bad : {std::nan(""), -std::numeric_limits<double>::infinity()}) {
    // The bad number sits in the second object of a nested array, after a valid one, so a check of
    // the top level or of the first item would miss it.
    nlohmann::json body = {{"items", nlohmann::json::array({{{"speed", 1.0}}, {{"speed", bad}}})}};
    // The body was built without codec::encode, so toBytes has to find the number itself; the
    // library's own dump would write null without an error.
    EXPECT_THROW(codec::toBytes(body), codec::EncodeError);
  }
}

}  // namespace
}  // namespace ondara::core
