// Transcript value types and the edit-draft payload: equality, estimated timing and the stored
// JSON form (every key written and required, decimal row keys, sets as arrays).
#include <gtest/gtest.h>

#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/api/json_codec.hpp"
#include "core/api/transcription.hpp"

namespace ondara::core {
namespace {

// Decoding starts at the root path "$", so a codec::DecodeError can report through path() which
// key it stopped at. The payload tests read JSON back through this helper, both for round trips
// that must give an equal payload and for broken documents that must throw.
TranscriptEditDraftPayload decodedDraftPayload(const nlohmann::json& json) {
  return codec::Value(json, "$").as<TranscriptEditDraftPayload>();
}

// Puts at least one entry in each of the eleven collections, mixing records that have their
// optional members with records that lack them. Other tests look entries up by these exact keys
// and positions, such as row 7, "op-1" to "op-3" and the two spans of row 7, so a changed value
// here has to be followed there. Each call builds a new equal value, which lets a test compare
// against a second call.
TranscriptEditDraftPayload fullPayload() {
  TranscriptEditDraftPayload p;
  p.timelineDrafts[7] = {QStringLiteral("edited "), true};
  // A negative row id with empty text still counts as an entry. Its JSON key is the signed decimal
  // "-3", which the round trip test looks up.
  p.timelineDrafts[-3] = {QStringLiteral(""), false};
  // The first span has a suggestion and matched units, the second has neither. The key order test
  // reads them by index 0 and 1, so their order matters.
  p.timelineRemovalSpans[7] = {
      {QStringLiteral("span-1"), QStringLiteral("sug-1"), 1.25, 2.5, QStringLiteral("uh"), {4, 5}},
      {QStringLiteral("span-2"), std::nullopt, 3, 4, QString(), {}}};
  p.mediaRemovalUnitIDs = {9, 1, 4};
  // This operation sets all the members whose keys the declared order test expects for "op-1". Its
  // replacement media has a path and a media type but no artifact id, so just those two keys are
  // written for it.
  MediaEditOperationBody withID;
  withID.id = QStringLiteral("op-1");
  withID.kind = QStringLiteral("remove");
  withID.source = QStringLiteral("silence");
  withID.start = 1;
  withID.end = 2.5;
  withID.text = QStringLiteral("um");
  withID.unitIDs = {3};
  withID.segmentIDs = {7};
  withID.paddingBeforeMilliseconds = 20;
  withID.paddingAfterMilliseconds = 30;
  withID.replacementMedia =
      MediaEditSourceBody{std::nullopt, QStringLiteral("/tmp/a.wav"), QStringLiteral("audio/wav")};
  // Without an id the record's JSON has no "id" key. The operation is still found, because the map
  // key "op-2" is separate from the record's own id.
  MediaEditOperationBody withoutID;
  withoutID.kind = QStringLiteral("remove");
  withoutID.source = QStringLiteral("manual");
  p.timedRemovalOperations[QStringLiteral("op-1")] = withID;
  p.timedRemovalOperations[QStringLiteral("op-2")] = withoutID;
  // Differs from "op-2" in its replacement media alone, which names an artifact instead of a path.
  // It is written as {"artifact_id": "art_1"}.
  MediaEditOperationBody fromArtifact = withoutID;
  fromArtifact.replacementMedia =
      MediaEditSourceBody{QStringLiteral("art_1"), std::nullopt, std::nullopt};
  p.timedRemovalOperations[QStringLiteral("op-3")] = fromArtifact;
  p.textRemovalTokenIDs = {QStringLiteral("t1"), QStringLiteral("t2")};
  p.textRemovalTokenExclusionIDs = {QStringLiteral("t3")};
  p.suggestionMediaRemovalUnitIDs[QStringLiteral("sug-1")] = {4, 5};
  p.suggestionDeletionCandidateKeys[QStringLiteral("sug-1")] = QStringLiteral("cand-a");
  p.rowRemovalSuggestionIDs[7] = {QStringLiteral("sug-1"), QStringLiteral("sug-2")};
  p.manuallyEditedSegmentIDs = {7};
  p.manualTextRewriteSegmentIDs = {-3, 7};
  return p;
}

// The order is part of the expectation: the declared order test compares this whole array with the
// keys of the sent payload. A new payload key goes in at its written position, and the count of 11
// in the empty payload test changes with it.
const char* const kKeys[] = {"timelineDrafts",
                             "timelineRemovalSpans",
                             "mediaRemovalUnitIDs",
                             "timedRemovalOperations",
                             "textRemovalTokenIDs",
                             "textRemovalTokenExclusionIDs",
                             "suggestionMediaRemovalUnitIDs",
                             "suggestionDeletionCandidateKeys",
                             "rowRemovalSuggestionIDs",
                             "manuallyEditedSegmentIDs",
                             "manualTextRewriteSegmentIDs"};

TEST(TranscriptRecords, EstimatedTimingIsExactlyEstimatedOrMixed) {
  // The match is exact and case-sensitive, so "Estimated" does not count, and neither does a
  // segment with no origin.
  const struct {
    std::optional<QString> origin;
    bool estimated;
  } cases[] = {{QStringLiteral("estimated"), true},
               {QStringLiteral("mixed"), true},
               {QStringLiteral("Estimated"), false},
               {QStringLiteral("aligned"), false},
               {std::nullopt, false}};
  for (const auto& c : cases) {
    TranscriptSegment segment;
    segment.timingOrigin = c.origin;
    EXPECT_EQ(segment.containsEstimatedTiming(), c.estimated)
        << c.origin.value_or("none").toStdString();
  }
}

// A synchronous transcript needs its segments; an empty list is a transcript of no speech.
TEST(TranscriptRecords, ASynchronousTranscriptNeedsItsSegments) {
  // The object is left open on purpose. One case closes it after adding an empty segments list,
  // the other closes it at once, so the two documents differ in that key alone.
  const std::string head = R"({"text":"","duration":1.5,"model":"m")";
  const TranscriptResponse empty =
      codec::decodeDocument<TranscriptResponse>(QByteArray::fromStdString(head + R"(,"segments":[]})"));
  EXPECT_TRUE(empty.segments.isEmpty());
  EXPECT_EQ(empty.duration, 1.5);
  EXPECT_THROW(codec::decodeDocument<TranscriptResponse>(QByteArray::fromStdString(head + "}")),
               codec::DecodeError);
}

TEST(TranscriptRecords, EqualityCoversEveryMember) {
  TranscriptResult a;
  // The two segments differ, so that swapping them later gives a list with the same content in
  // another order.
  a.segments = {{1, 0, 1, QStringLiteral("a"), {}, {}, {}},
                {2, 1, 2, QStringLiteral("b"), {}, {}, {}}};
  TranscriptResult b = a;
  EXPECT_EQ(a, b);
  b.transcriptionJobID = QStringLiteral("job");
  EXPECT_NE(a, b);
  // Resetting b before each change keeps the differences apart, so a failure points at one member.
  b = a;
  std::swap(b.segments[0], b.segments[1]);
  EXPECT_NE(a, b);
  b = a;
  b.timingUnits = QList<TranscriptSegment>();
  EXPECT_NE(a, b) << "absent and empty timing units differ";
  b = a;
  b.sourceMediaURL = QUrl::fromLocalFile(QStringLiteral("/tmp/x.wav"));
  EXPECT_NE(a, b);
}

TEST(TranscriptRecords, RemovalSpanLeavesOutAnAbsentSuggestionAndNeedsItsUnits) {
  const TranscriptTimelineRemovalSpan span{
      QStringLiteral("s"), std::nullopt, 1, 2, QStringLiteral("x"), {}};
  // The two empty members are treated differently: the absent suggestion drops its key, while the
  // empty unit list is still written as [] because reading requires that key.
  const nlohmann::json json = span.toJson();
  EXPECT_FALSE(json.contains("sourceSuggestionID"));
  EXPECT_EQ(json.at("matchedUnitIDs"), nlohmann::json::array());
  EXPECT_EQ(codec::Value(json, "$").as<TranscriptTimelineRemovalSpan>(), span);

  nlohmann::json withoutUnits = json;
  withoutUnits.erase("matchedUnitIDs");
  EXPECT_THROW(codec::Value(withoutUnits, "$").as<TranscriptTimelineRemovalSpan>(),
               codec::DecodeError);
  // An explicit null for this optional member reads the same as a missing key.
  nlohmann::json nullSuggestion = json;
  nullSuggestion["sourceSuggestionID"] = nullptr;
  EXPECT_FALSE(codec::Value(nullSuggestion, "$")
                   .as<TranscriptTimelineRemovalSpan>()
                   .sourceSuggestionID.has_value());
}

TEST(TranscriptDraftPayload, EmptyPayloadWritesElevenEmptyCollections) {
  const TranscriptEditDraftPayload empty;
  EXPECT_TRUE(empty.isEmpty());
  const nlohmann::json json = empty.toJson();
  // Together with the loop below, the size shows that the eleven listed keys are present and that
  // there are no others.
  EXPECT_EQ(json.size(), 11u);
  for (const char* key : kKeys) {
    // A missing key has to end the test here, since at() on the next line would throw for it.
    ASSERT_TRUE(json.contains(key)) << key;
    EXPECT_TRUE(json.at(key).empty()) << key;
    // empty() is also true for a JSON null, so this separate check is what tells {} or [] from
    // null.
    EXPECT_FALSE(json.at(key).is_null()) << key;
  }
  // The version is not part of the payload's own JSON; the save body writes it beside the payload.
  EXPECT_FALSE(json.contains("schemaVersion"));
  EXPECT_FALSE(json.contains("schema_version"));
  EXPECT_EQ(TranscriptEditDraftPayload::schemaVersion, 1);
}

TEST(TranscriptDraftPayload, AnySingleEntryMakesItNonEmpty) {
  TranscriptEditDraftPayload rewrite;
  rewrite.manualTextRewriteSegmentIDs = {3};
  EXPECT_FALSE(rewrite.isEmpty());
  TranscriptEditDraftPayload exclusion;
  exclusion.textRemovalTokenExclusionIDs = {QStringLiteral("t")};
  EXPECT_FALSE(exclusion.isEmpty());
  TranscriptEditDraftPayload candidate;
  // The entry itself counts, not its value: a key mapped to a null string already makes the
  // payload non-empty.
  candidate.suggestionDeletionCandidateKeys[QStringLiteral("s")] = QString();
  EXPECT_FALSE(candidate.isEmpty());
}

TEST(TranscriptDraftPayload, RoundTripsWhateverTheSetOrder) {
  const TranscriptEditDraftPayload payload = fullPayload();
  nlohmann::json json = payload.toJson();
  EXPECT_EQ(json.at("timelineDrafts").at("-3").at("isRemoved"), false);
  EXPECT_FALSE(json.at("timedRemovalOperations").at("op-2").contains("id"));
  EXPECT_EQ(json.at("timedRemovalOperations").at("op-1").at("padding_before_ms"), 20);
  EXPECT_EQ(decodedDraftPayload(json), payload);

  // Sets read back equal in any order, duplicates collapsed.
  json["mediaRemovalUnitIDs"] = {4, 9, 1, 1};
  json["textRemovalTokenIDs"] = {"t2", "t1", "t2"};
  const TranscriptEditDraftPayload reordered = decodedDraftPayload(json);
  EXPECT_EQ(reordered, payload);
  EXPECT_FALSE(reordered.timedRemovalOperations.at(QStringLiteral("op-2")).id.has_value());
}

TEST(TranscriptDraftPayload, RefusesMissingKeysBadRowKeysAndWrongTypes) {
  const nlohmann::json good = fullPayload().toJson();
  for (const char* key : kKeys) {
    nlohmann::json missing = good;
    missing.erase(key);
    EXPECT_THROW(decodedDraftPayload(missing), codec::DecodeError) << key;
    // A null collection is refused just like a missing one, unlike the optional suggestion id of a
    // span, where null means absent.
    nlohmann::json null = good;
    null[key] = nullptr;
    EXPECT_THROW(decodedDraftPayload(null), codec::DecodeError) << key;
  }
  // EXPECT_THROW cannot look inside the exception, so this case catches it by hand to check that
  // the path names the missing key. FAIL() covers the case where nothing is thrown.
  try {
    nlohmann::json missing = good;
    missing.erase("manualTextRewriteSegmentIDs");
    decodedDraftPayload(missing);
    FAIL() << "a payload without manualTextRewriteSegmentIDs was read";
  } catch (const codec::DecodeError& error) {
    EXPECT_NE(error.path().find("manualTextRewriteSegmentIDs"), std::string::npos);
  }

  // A row key must be a plain decimal integer as a whole, with at most a leading minus. "+7" and "
  // 7" are refused although a lenient parser such as std::stoll takes both, and
  // 99999999999999999999 is beyond the largest 64-bit integer, 9223372036854775807.
  const struct {
    const char* name;
    const char* rowKey;
    bool reads;
  } keys[] = {{"decimal", "7", true},     {"negative", "-12", true},
              {"letters", "abc", false},  {"fraction", "1.5", false},
              {"plus sign", "+7", false}, {"empty", "", false},
              {"spaces", " 7", false},    {"overflow", "99999999999999999999", false}};
  for (const auto& c : keys) {
    // Starting from an empty payload makes the tested row the sole entry, so a size of 1 after
    // decoding proves that its key was read.
    nlohmann::json json = TranscriptEditDraftPayload().toJson();
    json["timelineDrafts"][c.rowKey] = {{"text", "t"}, {"isRemoved", false}};
    if (c.reads) {
      EXPECT_EQ(decodedDraftPayload(json).timelineDrafts.size(), 1u) << c.name;
    } else {
      EXPECT_THROW(decodedDraftPayload(json), codec::DecodeError) << c.name;
    }
  }
  // The flag must be a JSON boolean; the number 1 is not converted to true.
  nlohmann::json numericFlag = TranscriptEditDraftPayload().toJson();
  numericFlag["timelineDrafts"]["7"] = {{"text", "t"}, {"isRemoved", 1}};
  EXPECT_THROW(decodedDraftPayload(numericFlag), codec::DecodeError);
  // Unit ids must be JSON numbers, so the string "1" is refused even though it holds digits.
  nlohmann::json textUnits = TranscriptEditDraftPayload().toJson();
  textUnits["mediaRemovalUnitIDs"] = {"1"};
  EXPECT_THROW(decodedDraftPayload(textUnits), codec::DecodeError);
  // An empty array is no substitute for an empty object: a map member is refused by its JSON type,
  // even with nothing in it.
  nlohmann::json arrayForMap = TranscriptEditDraftPayload().toJson();
  arrayForMap["rowRemovalSuggestionIDs"] = nlohmann::json::array();
  EXPECT_THROW(decodedDraftPayload(arrayForMap), codec::DecodeError);

  nlohmann::json extra = good;
  extra["somethingNew"] = 1;
  EXPECT_EQ(decodedDraftPayload(extra), fullPayload()) << "unknown keys are ignored";
}

// The written payload holds each record exactly as the record's own JSON writes it.
TEST(TranscriptDraftPayload, WrittenPayloadKeepsEveryMemberOfItsRecords) {
  const TranscriptEditDraftPayload payload = fullPayload();
  const nlohmann::json json = payload.toJson();
  for (const auto& [id, row] : payload.timelineDrafts) {
    EXPECT_EQ(json.at("timelineDrafts").at(std::to_string(id)), row.toJson()) << id;
  }
  for (const auto& [id, spans] : payload.timelineRemovalSpans) {
    const nlohmann::json& written = json.at("timelineRemovalSpans").at(std::to_string(id));
    // The sizes must match before the loop, because at(i) throws past the end of a shorter array,
    // and a longer one would leave its extra spans unchecked.
    ASSERT_EQ(written.size(), static_cast<size_t>(spans.size()));
    for (qsizetype i = 0; i < spans.size(); ++i) EXPECT_EQ(written.at(i), spans[i].toJson());
  }
  for (const auto& [id, operation] : payload.timedRemovalOperations) {
    EXPECT_EQ(json.at("timedRemovalOperations").at(id.toStdString()), operation.toJson())
        << id.toStdString();
  }
  EXPECT_EQ(json.at("timedRemovalOperations").at("op-3").at("replacement_media"),
            (nlohmann::json{{"artifact_id", "art_1"}}));
  TranscriptionDraftSaveBody body;
  body.payload = payload;
  // The encoded text is parsed into plain nlohmann::json, which sorts its keys, so this compares
  // content and leaves key order to the declared order test.
  EXPECT_EQ(nlohmann::json::parse(body.encoded().toStdString()).at("payload"), json);
}

TEST(TranscriptDraftPayload, SaveBodyCarriesTheVersionBesideThePayload) {
  TranscriptionDraftSaveBody body;
  body.expectedRevision = 4;
  body.payload = fullPayload();
  const nlohmann::json json = body.toJson();
  // The test never sets a version: the body supplies it, and the value matches the payload's
  // schemaVersion of 1.
  EXPECT_EQ(json.at("schema_version"), 1);
  EXPECT_EQ(json.at("expected_revision"), 4);
  EXPECT_EQ(json.at("payload"), fullPayload().toJson());
}

// The member names of an object in the order they were written.
std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
  // The parameter has to be ordered_json, which keeps insertion order. Plain nlohmann::json would
  // hand back the keys sorted, whatever the text said.
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(TranscriptDraftPayload, SentBodyWritesThePayloadAndItsRecordsInTheirDeclaredOrder) {
  TranscriptionDraftSaveBody body;
  body.expectedRevision = 4;
  body.payload = fullPayload();
  const std::string text = body.encoded().toStdString();
  const nlohmann::ordered_json sent = nlohmann::ordered_json::parse(text);
  // Sorted keys would put "payload" before "schema_version", so this expectation can tell the
  // declared order from an alphabetical one.
  EXPECT_EQ(keysOf(sent),
            (std::vector<std::string>{"expected_revision", "schema_version", "payload"}));
  const nlohmann::ordered_json& payload = sent.at("payload");
  EXPECT_EQ(keysOf(payload), std::vector<std::string>(std::begin(kKeys), std::end(kKeys)));
  EXPECT_EQ(keysOf(payload.at("timelineDrafts").at("7")),
            (std::vector<std::string>{"text", "isRemoved"}));
  EXPECT_EQ(keysOf(payload.at("timelineRemovalSpans").at("7").at(0)),
            (std::vector<std::string>{"id", "sourceSuggestionID", "start", "end", "text",
                                      "matchedUnitIDs"}));
  // The second span has no suggestion, so its key is left out and the remaining keys keep their
  // relative order.
  EXPECT_EQ(keysOf(payload.at("timelineRemovalSpans").at("7").at(1)),
            (std::vector<std::string>{"id", "start", "end", "text", "matchedUnitIDs"}));
  const nlohmann::ordered_json& operation = payload.at("timedRemovalOperations").at("op-1");
  EXPECT_EQ(keysOf(operation),
            (std::vector<std::string>{"id", "kind", "source", "start", "end", "text", "unit_ids",
                                      "segment_ids", "padding_before_ms", "padding_after_ms",
                                      "replacement_media"}));
  EXPECT_EQ(keysOf(operation.at("replacement_media")),
            (std::vector<std::string>{"path", "media_type"}));
  // The same content as the record's own JSON, and it reads back equal.
  EXPECT_EQ(nlohmann::json::parse(text), body.toJson());
  EXPECT_EQ(decodedDraftPayload(nlohmann::json::parse(text).at("payload")), fullPayload());
}

}  // namespace
}  // namespace ondara::core
