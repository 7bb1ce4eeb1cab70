/*
 * Turns engine JSON into transcript records, builds the application's transcript result from them,
 * and reads and writes edit drafts. An answer goes from TranscriptResponse::fromJson to
 * makeTranscriptResult, which converts segments and merges the artifact with the one from the
 * headers. A draft is read by TranscriptEditDraftPayload::fromJson and written by orderedJson,
 * which fixes the member order; toJson is derived from that form, and
 * TranscriptionDraftSaveBody::encoded makes the request bytes from it. The payload's key names
 * appear in both fromJson and orderedJson, so a new collection has to be added to both and to
 * isEmpty. The functions keep no state between calls.
 */
#include "core/api/transcription.hpp"

#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>

namespace ondara::core {
namespace {

// Keeps order and count; ids are copied as they are, with no check for duplicates or for start
// lying before end.
QList<TranscriptSegment> convert(const QList<TranscriptSegmentResponse>& responses) {
  QList<TranscriptSegment> out;
  out.reserve(responses.size());
  for (const auto& response : responses) out.push_back(TranscriptSegment::from(response));
  return out;
}

// The header value when the header gave one, else the body's.
template <class T>
std::optional<T> either(const std::optional<T>& header, const std::optional<T>& body) {
  // Presence decides, not content: a header value of 0 or an empty text still wins over the
  // body's.
  return header ? header : body;
}

ArtifactSnapshot mergeArtifact(const std::optional<TranscriptArtifactResponse>& body,
                               const ArtifactSnapshot& header) {
  // Without a body artifact the header snapshot is returned whole. Otherwise each assignment below
  // chooses by itself, so one result can mix sources: a header with only an id and a body with id
  // and size 2048 give the header's id and sizeBytes 2048.
  if (!body) return header;
  ArtifactSnapshot merged;
  merged.id = either(header.id, body->id);
  merged.path = either(header.path, body->path);
  merged.mediaType = either(header.mediaType, body->mediaType);
  merged.sizeBytes = either(header.sizeBytes, body->size);
  merged.durationSeconds = either(header.durationSeconds, body->duration);
  merged.createdAt = either(header.createdAt, body->createdAt);
  return merged;
}

}  // namespace

TranscriptSegmentResponse TranscriptSegmentResponse::fromJson(const codec::Value& v) {
  // The braces fill the struct by position, so these reads must follow the order of its
  // declaration. start and end are both doubles, and swapping them would still compile.
  return {v.required<qint64>("id"),
          v.required<double>("start"),
          v.required<double>("end"),
          v.required<QString>("text"),
          v.optional<QString>("speaker"),
          v.optional<double>("confidence"),
          v.optional<QString>("timing_origin")};
}

TranscriptArtifactResponse TranscriptArtifactResponse::fromJson(const codec::Value& v) {
  // With all members optional, no missing required key would reveal a value of the wrong kind, so
  // the object check is made explicitly.
  v.requireObject();
  return {v.optional<QString>("id"),         v.optional<QString>("path"),
          v.optional<QString>("media_type"), v.optional<qint64>("size"),
          v.optional<double>("duration"),    v.optional<qint64>("sample_rate"),
          v.optional<QString>("created_at")};
}

ArtifactSnapshot TranscriptArtifactResponse::snapshot() const {
  ArtifactSnapshot s;
  s.id = id;
  s.path = path;
  s.mediaType = mediaType;
  s.sizeBytes = size;
  s.durationSeconds = duration;
  s.sampleRate = sampleRate;
  s.createdAt = createdAt;
  return s;
}

// text, duration, model and segments must be there. timing_units stays optional so that
// makeTranscriptResult can tell a list that was not sent from an empty one.
TranscriptResponse TranscriptResponse::fromJson(const codec::Value& v) {
  TranscriptResponse r;
  r.text = v.required<QString>("text");
  r.language = v.optional<QString>("language");
  r.duration = v.required<double>("duration");
  r.model = v.required<QString>("model");
  r.segments = v.required<QList<TranscriptSegmentResponse>>("segments");
  r.timingUnits = v.optional<QList<TranscriptSegmentResponse>>("timing_units");
  r.artifact = v.optional<TranscriptArtifactResponse>("artifact");
  r.extractedAudioArtifact = v.optional<TranscriptArtifactResponse>("extracted_audio_artifact");
  r.timestampSource = v.optional<QString>("timestamp_source");
  r.timestampGranularity = v.optional<QString>("timestamp_granularity");
  return r;
}

TranscriptSegment TranscriptSegment::from(const TranscriptSegmentResponse& r) {
  return {r.id, r.start, r.end, r.text, r.speaker, r.confidence, r.timingOrigin};
}

// The comparison is exact and case-sensitive, so "SRT" or an unknown format ends in the final
// "json".
QString transcriptFileExtension(const QString& responseFormat) {
  if (responseFormat == QLatin1String("text")) return QStringLiteral("txt");
  if (responseFormat == QLatin1String("srt")) return QStringLiteral("srt");
  if (responseFormat == QLatin1String("vtt")) return QStringLiteral("vtt");
  return QStringLiteral("json");
}

// Leaves sourceArtifact and transcriptionJobID unset, as neither argument carries them; a caller
// that has them must fill them in afterwards.
TranscriptResult makeTranscriptResult(const TranscriptResponse& response,
                                      const ArtifactSnapshot& headerArtifact,
                                      std::optional<QString> requestID, QUrl sourceMediaURL) {
  TranscriptResult result;
  result.text = response.text;
  result.language = response.language;
  result.durationSeconds = response.duration;
  result.modelID = response.model;
  result.segments = convert(response.segments);
  // A sent list is used even when it is empty; the fallback below applies just when the key was
  // absent.
  if (response.timingUnits) {
    result.timingUnits = convert(*response.timingUnits);
  } else if (response.timestampGranularity == QStringLiteral("unit")) {
    // With granularity "unit" the segments themselves are the timing units, so they are copied.
    // For another or an absent granularity timingUnits stays unset, which tells later code that
    // there is no unit list.
    result.timingUnits = result.segments;
  }
  result.timestampSource = response.timestampSource;
  result.timestampGranularity = response.timestampGranularity;
  result.artifact = mergeArtifact(response.artifact, headerArtifact);
  if (response.extractedAudioArtifact) {
    result.extractedAudioArtifact = response.extractedAudioArtifact->snapshot();
  }
  result.requestID = std::move(requestID);
  result.sourceMediaURL = std::move(sourceMediaURL);
  return result;
}

bool TranscriptSegment::containsEstimatedTiming() const {
  // An absent origin compares unequal to both texts, so a segment without one counts as not
  // estimated.
  return timingOrigin == QStringLiteral("estimated") || timingOrigin == QStringLiteral("mixed");
}

nlohmann::json TranscriptTimelineRowDraft::toJson() const {
  return codec::ObjectWriter().set("text", text).set("isRemoved", isRemoved).take();
}

TranscriptTimelineRowDraft TranscriptTimelineRowDraft::fromJson(const codec::Value& v) {
  v.requireObject();
  return {v.required<QString>("text"), v.required<bool>("isRemoved")};
}

nlohmann::json TranscriptTimelineRemovalSpan::toJson() const {
  return codec::ObjectWriter()
      .set("id", id)
      .setOptional("sourceSuggestionID", sourceSuggestionID)
      .set("start", start)
      .set("end", end)
      .set("text", text)
      .set("matchedUnitIDs", matchedUnitIDs)
      .take();
}

TranscriptTimelineRemovalSpan TranscriptTimelineRemovalSpan::fromJson(const codec::Value& v) {
  v.requireObject();
  return {v.required<QString>("id"),   v.optional<QString>("sourceSuggestionID"),
          v.required<double>("start"), v.required<double>("end"),
          v.required<QString>("text"), v.required<QList<qint64>>("matchedUnitIDs")};
}

namespace {

// Draft maps and sets: decimal member names for integer keys, arrays for sets.
template <class T>
nlohmann::json encodeSet(const std::set<T>& values) {
  // Starting from array() makes an empty set come out as [] and not as null. A std::set iterates
  // in ascending order, so equal sets give equal arrays.
  nlohmann::json array = nlohmann::json::array();
  for (const T& value : values) array.push_back(codec::encode(value));
  return array;
}

// The counterpart of decodeKey: -5 becomes "-5", which decodeKey reads back as -5. JSON member
// names must be text, hence the conversion.
template <class K>
std::string memberName(const K& key) {
  if constexpr (std::is_same_v<K, QString>) {
    return key.toStdString();
  } else {
    return std::to_string(key);
  }
}

template <class T>
std::set<T> decodeSet(const codec::Value& value) {
  // Goes through a list because JSON has no sets. Duplicates collapse and order is lost: [3, 1, 3]
  // becomes {1, 3} and is written back as [1, 3].
  const QList<T> list = value.as<QList<T>>();
  return std::set<T>(list.begin(), list.end());
}

template <class K>
K decodeKey(const codec::Value& object, const std::string& name) {
  if constexpr (std::is_same_v<K, QString>) {
    return QString::fromStdString(name);
  } else {
    // Only an optional sign and decimal digits, within 64 bits.
    const QString text = QString::fromStdString(name);
    // A leading plus is refused here because toLongLong would accept it, and "+5" and "5" would
    // then name the same key.
    bool ok = !text.isEmpty() && !text.startsWith(QLatin1Char('+'));
    for (qsizetype i = (text.startsWith(QLatin1Char('-')) ? 1 : 0); ok && i < text.size(); ++i) {
      // isDigit also accepts digits of other scripts, so the limit of 128 narrows it to 0 to 9.
      // This also rules out spaces, which toLongLong would skip at the ends.
      ok = text.at(i).isDigit() && text.at(i).unicode() < 128;
    }
    // toLongLong reports through ok what the digit check cannot see: a lone "-" has no digits, and
    // "9223372036854775808" is one above the largest qint64.
    const qint64 key = ok ? text.toLongLong(&ok) : 0;
    // The failure is reported on the enclosing object, since the fault lies in a member's name and
    // not in its value.
    if (!ok) object.fail("member name \"" + name + "\" is not a decimal integer");
    return key;
  }
}

// K and V are named by the caller, while the decoder's type is deduced. The decoder gets the
// member as a codec::Value, so maps of records, of lists and of sets share this one loop.
template <class K, class V, class Decode>
std::map<K, V> decodeMap(const codec::Value& value, Decode decodeValue) {
  value.requireObject();
  std::map<K, V> out;
  for (const auto& item : value.json().items()) {
    const K key = decodeKey<K>(value, item.key());
    // emplace keeps the entry already there when two names decode to the same key, as "07" and "7"
    // both do.
    out.emplace(key, decodeValue(value[item.key().c_str()]));
  }
  return out;
}

}  // namespace

bool TranscriptEditDraftPayload::isEmpty() const {
  // Looks at the outer collections alone: a row draft with empty text, or a suggestion mapped to
  // an empty set, still makes the payload non-empty.
  return timelineDrafts.empty() && timelineRemovalSpans.empty() && mediaRemovalUnitIDs.empty() &&
         timedRemovalOperations.empty() && textRemovalTokenIDs.empty() &&
         textRemovalTokenExclusionIDs.empty() && suggestionMediaRemovalUnitIDs.empty() &&
         suggestionDeletionCandidateKeys.empty() && rowRemovalSuggestionIDs.empty() &&
         manuallyEditedSegmentIDs.empty() && manualTextRewriteSegmentIDs.empty();
}

// The same members and values as the ordered form the engine and the pending-save file get.
nlohmann::json TranscriptEditDraftPayload::toJson() const {
  // Going through text changes the container type: nlohmann::json sorts member names, so the order
  // of orderedJson is lost while the values stay. Rows 2 and 10 come out as "10", "2". The strict
  // handler makes dump throw on text that is not valid UTF-8.
  return nlohmann::json::parse(
      orderedJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict));
}

TranscriptEditDraftPayload TranscriptEditDraftPayload::fromJson(const codec::Value& v) {
  v.requireObject();
  // Lambdas cannot be handed a bare type as an ordinary argument, so an empty std::type_identity
  // carries it. The result is a decoder for decodeMap that reads a member as that type.
  const auto as = [](auto tag) {
    return [](const codec::Value& value) { return value.as<typename decltype(tag)::type>(); };
  };
  const auto intSet = [](const codec::Value& value) { return decodeSet<qint64>(value); };
  const auto textSet = [](const codec::Value& value) { return decodeSet<QString>(value); };
  // Returns the member undecoded, because decodeMap and the set decoders take a codec::Value. The
  // absence check comes before decoding, so a missing collection is reported as such and not taken
  // for an empty one.
  const auto required = [&v](const char* key) {
    codec::Value member = v[key];
    if (member.isAbsent()) member.fail("missing required key");
    return member;
  };
  TranscriptEditDraftPayload p;
  p.timelineDrafts = decodeMap<qint64, TranscriptTimelineRowDraft>(
      required("timelineDrafts"), as(std::type_identity<TranscriptTimelineRowDraft>{}));
  p.timelineRemovalSpans = decodeMap<qint64, QList<TranscriptTimelineRemovalSpan>>(
      required("timelineRemovalSpans"),
      as(std::type_identity<QList<TranscriptTimelineRemovalSpan>>{}));
  p.mediaRemovalUnitIDs = intSet(required("mediaRemovalUnitIDs"));
  p.timedRemovalOperations = decodeMap<QString, MediaEditOperationBody>(
      required("timedRemovalOperations"), as(std::type_identity<MediaEditOperationBody>{}));
  p.textRemovalTokenIDs = textSet(required("textRemovalTokenIDs"));
  p.textRemovalTokenExclusionIDs = textSet(required("textRemovalTokenExclusionIDs"));
  // The set decoder serves here as the value decoder of the map, so duplicate unit ids within one
  // suggestion collapse as well.
  p.suggestionMediaRemovalUnitIDs =
      decodeMap<QString, std::set<qint64>>(required("suggestionMediaRemovalUnitIDs"), intSet);
  p.suggestionDeletionCandidateKeys = decodeMap<QString, QString>(
      required("suggestionDeletionCandidateKeys"), as(std::type_identity<QString>{}));
  p.rowRemovalSuggestionIDs =
      decodeMap<qint64, std::set<QString>>(required("rowRemovalSuggestionIDs"), textSet);
  p.manuallyEditedSegmentIDs = intSet(required("manuallyEditedSegmentIDs"));
  p.manualTextRewriteSegmentIDs = intSet(required("manualTextRewriteSegmentIDs"));
  return p;
}

// Gives the same three members as encoded(), but as nlohmann::json, which sorts names and so does
// not keep the sending order.
nlohmann::json TranscriptionDraftSaveBody::toJson() const {
  return codec::ObjectWriter()
      .set("expected_revision", expectedRevision)
      .set("schema_version", schemaVersion)
      .set("payload", payload)
      .take();
}

namespace {

using Ordered = nlohmann::ordered_json;

// The same value with its members kept in the order they were put in.
Ordered ordered(const nlohmann::json& json) {
  // Copies by kind, since the two JSON types differ in their object container. The source has its
  // names sorted already, so an object converted here comes out alphabetically; records that need
  // another order go through orderedAs.
  switch (json.type()) {
    case nlohmann::json::value_t::object: {
      Ordered object = Ordered::object();
      for (const auto& item : json.items()) object[item.key()] = ordered(item.value());
      return object;
    }
    case nlohmann::json::value_t::array: {
      Ordered array = Ordered::array();
      for (const nlohmann::json& element : json) array.push_back(ordered(element));
      return array;
    }
    case nlohmann::json::value_t::string:
      return json.get<std::string>();
    case nlohmann::json::value_t::boolean:
      return json.get<bool>();
    case nlohmann::json::value_t::number_integer:
      // Signed and unsigned integers are handled apart, so that a value above the int64 range
      // keeps its magnitude and whole numbers do not turn into floating point.
      return json.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned:
      return json.get<std::uint64_t>();
    case nlohmann::json::value_t::number_float:
      return json.get<double>();
    default:
      // Null ends up here, as does any other kind without a case above.
      return nullptr;
  }
}

// Every member of `json`: first those named in `keys`, in that order (absent ones left out),
// then any other, so no member of the record's own JSON is lost.
Ordered orderedAs(const nlohmann::json& json, std::initializer_list<const char*> keys) {
  Ordered object = Ordered::object();
  for (const char* key : keys) {
    // ordered_json appends a new name at the end, so the order of these assignments is the order
    // of the output. A row encoded as isRemoved, text leaves as text, isRemoved.
    if (json.contains(key)) object[key] = ordered(json.at(key));
  }
  for (const auto& item : json.items()) {
    // The contains check keeps members placed by the first loop from being converted again. A
    // member added to a record but not to its key list is still written, after the named ones.
    if (!object.contains(item.key())) object[item.key()] = ordered(item.value());
  }
  return object;
}

Ordered orderedRow(const TranscriptTimelineRowDraft& row) {
  return orderedAs(codec::encode(row), {"text", "isRemoved"});
}

Ordered orderedSpan(const TranscriptTimelineRemovalSpan& span) {
  return orderedAs(codec::encode(span),
                   {"id", "sourceSuggestionID", "start", "end", "text", "matchedUnitIDs"});
}

// A timed removal operation with the engine record's members in their declared order.
Ordered orderedOperation(const MediaEditOperationBody& operation) {
  const nlohmann::json json = codec::encode(operation);
  Ordered object =
      orderedAs(json, {"id", "kind", "source", "start", "end", "text", "unit_ids", "segment_ids",
                       "padding_before_ms", "padding_after_ms", "replacement_media"});
  if (json.contains("replacement_media")) {
    // The first pass put the nested object in place with its names sorted. Assigning to an
    // existing name replaces the value and keeps its position, so replacement_media gets its own
    // order without moving.
    object["replacement_media"] =
        orderedAs(json.at("replacement_media"), {"artifact_id", "path", "media_type"});
  }
  return object;
}

template <class K, class V, class Encode>
Ordered orderedMap(const std::map<K, V>& map, Encode encodeValue) {
  Ordered object = Ordered::object();
  // Entries follow the order of the std::map: integer keys numerically, so 2 stands before 10, and
  // text keys by QString comparison. Equal maps therefore give the same member order.
  for (const auto& entry : map) object[memberName(entry.first)] = encodeValue(entry.second);
  return object;
}

}  // namespace

nlohmann::ordered_json TranscriptEditDraftPayload::orderedJson() const {
  const auto record = [](const auto& value) { return ordered(codec::encode(value)); };
  const auto set = [](const auto& value) { return ordered(encodeSet(value)); };
  // Spans are a list, not a set, so their order within a row is kept and duplicates stay.
  const auto spans = [](const QList<TranscriptTimelineRemovalSpan>& list) {
    Ordered array = Ordered::array();
    for (const TranscriptTimelineRemovalSpan& span : list) array.push_back(orderedSpan(span));
    return array;
  };
  Ordered json = Ordered::object();
  // These assignments fix the order of the members sent. Empty collections are written too, as {}
  // or [], because fromJson requires all of these keys.
  json["timelineDrafts"] = orderedMap(timelineDrafts, orderedRow);
  json["timelineRemovalSpans"] = orderedMap(timelineRemovalSpans, spans);
  json["mediaRemovalUnitIDs"] = set(mediaRemovalUnitIDs);
  json["timedRemovalOperations"] = orderedMap(timedRemovalOperations, orderedOperation);
  json["textRemovalTokenIDs"] = set(textRemovalTokenIDs);
  json["textRemovalTokenExclusionIDs"] = set(textRemovalTokenExclusionIDs);
  json["suggestionMediaRemovalUnitIDs"] = orderedMap(suggestionMediaRemovalUnitIDs, set);
  json["suggestionDeletionCandidateKeys"] = orderedMap(suggestionDeletionCandidateKeys, record);
  json["rowRemovalSuggestionIDs"] = orderedMap(rowRemovalSuggestionIDs, set);
  json["manuallyEditedSegmentIDs"] = set(manuallyEditedSegmentIDs);
  json["manualTextRewriteSegmentIDs"] = set(manualTextRewriteSegmentIDs);
  return json;
}

QByteArray TranscriptionDraftSaveBody::encoded() const {
  Ordered body = Ordered::object();
  body["expected_revision"] = expectedRevision;
  body["schema_version"] = schemaVersion;
  body["payload"] = payload.orderedJson();
  return QByteArray::fromStdString(body.dump(-1, ' ', false, Ordered::error_handler_t::strict));
}

TranscriptionDraftResponse TranscriptionDraftResponse::fromJson(const codec::Value& v) {
  // The payload is required, so a draft lacking one of its collections fails as a whole.
  // schema_version is handed on as sent and is not compared here with
  // TranscriptEditDraftPayload::schemaVersion.
  return {v.required<QString>("transcription_job_id"), v.required<qint64>("revision"),
          v.required<qint64>("schema_version"), v.required<TranscriptEditDraftPayload>("payload"),
          v.optional<QString>("updated_at")};
}

TranscriptionDraftSaveResponse TranscriptionDraftSaveResponse::fromJson(const codec::Value& v) {
  // Positional as well: the revision is required, while a missing updated_at leaves the time
  // unset.
  return {v.required<QString>("transcription_job_id"), v.required<qint64>("revision"),
          v.optional<QString>("updated_at")};
}

TranscriptionDraftDeleteResponse TranscriptionDraftDeleteResponse::fromJson(const codec::Value& v) {
  // deleted must be present; its default of false in the struct does not stand in for a missing
  // key.
  return {v.required<QString>("transcription_job_id"), v.required<bool>("deleted")};
}

}  // namespace ondara::core
