/*
 * Builds the JSON bodies for speech requests and decodes the segment results that come back, and
 * defines the constructors and comparisons of the records on both sides. On the way out, a body's
 * toJson collects plain members in an ObjectWriter, takes the finished JSON once and then adds
 * nested parts such as items and metadata to it. On the way in, each fromJson reads a codec::Value
 * member by member, and a result item passes its metadata through a lenient text reader. The
 * application's own result records are filled by position through constructors and compared
 * through a list of their fields. The functions share no mutable state, so they depend on each
 * other only through arguments and return values.
 */
#include "core/api/speech_requests.hpp"

#include <array>
#include <charconv>
#include <utility>

#include "core/api/value_equality.hpp"

namespace ondara::core {
namespace {

using codec::ObjectWriter;

// The generation controls shared by the single-text and the segment bodies.
template <class Request>
void writeGenerationControls(ObjectWriter& body, const Request& r) {
  // Request can be any type that has these member names, so the two request structs need no common
  // base. A control added here reaches both bodies and must then exist in both structs. "speed" is
  // not among them: it is a plain double in both requests, and each toJson sets it itself.
  body.setOptional("language", r.language)
      .setOptional("temperature", r.temperature)
      .setOptional("top_p", r.topP)
      .setOptional("repetition_penalty", r.repetitionPenalty)
      .setOptional("steps", r.steps)
      .setOptional("cfg_scale", r.cfgScale)
      .setOptional("pace", r.pace)
      .setOptional("exaggeration", r.exaggeration)
      .setOptional("text_cleanup", r.textCleanup);
}

nlohmann::json metadataJson(const QMap<QString, QString>& metadata) {
  // Starting from an explicit object makes an empty map come out as {}; a default-constructed json
  // would be null.
  nlohmann::json object = nlohmann::json::object();
  for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
    // toStdString converts to UTF-8, the encoding nlohmann::json expects for its strings.
    object[it.key().toStdString()] = it.value().toStdString();
  }
  return object;
}

// Builds one entry of the "items" array. The draft's own voice, language and instructions go in
// beside its text, separate from the job-wide values that SpeechSegmentRequestBody::toJson writes
// at the top level.
nlohmann::json itemJson(const SpeechSegmentDraftItem& item) {
  ObjectWriter body;
  // An item without an output name is sent under its id: id "s1" and no outputName give
  // "output_name": "s1". The fallback applies only when the optional is empty, so a name that is
  // present goes out as it stands.
  body.set("id", item.id)
      .set("text", item.text)
      .setOptional("voice", item.voice)
      .setOptional("voice_asset_id", item.voiceAssetID)
      .setOptional("language", item.language)
      .setOptional("instructions", item.instructions)
      .set("output_name", item.outputName.value_or(item.id));
  nlohmann::json json = body.take();
  // Written even when the map is empty, so every item sent carries a "metadata" object.
  json["metadata"] = metadataJson(item.metadata);
  return json;
}

// Keeps two cases apart: no "metadata" member gives nullopt, while an empty object gives an empty
// map. Values need not be text, so {"take": 3, "final": true} becomes "take" to "3" and "final" to
// "true".
std::optional<QMap<QString, QString>> decodeMetadata(const codec::Value& item) {
  codec::Value member = item["metadata"];
  if (member.isAbsent()) return std::nullopt;
  // Must come before items(), which also iterates arrays, with their indexes as keys, and single
  // values. Without this check an array would be read as metadata with the keys "0", "1" and so
  // on.
  member.requireObject();
  QMap<QString, QString> metadata;
  for (const auto& [key, _] : member.json().items()) {
    // The value is fetched again through the codec because StringOrNumberString reads a
    // codec::Value, not raw JSON. A value it rejects fails the whole decode; nothing here skips
    // the entry.
    metadata.insert(QString::fromStdString(key),
                    StringOrNumberString::fromJson(member[key.c_str()]).value);
  }
  return metadata;
}

// The shortest decimal text that reads back as `number`.
QString shortestText(double number) {
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // 32 are enough.
  std::array<char, 32> buffer{};
  const char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number).ptr;
  // to_chars writes no terminating zero, so the length has to come from the end pointer. The text
  // is plain ASCII, which Latin-1 covers. 0.5 gives "0.5" and 1e300 gives "1e+300".
  return QString::fromLatin1(buffer.data(), end - buffer.data());
}

}  // namespace

// The braces fill the struct by position, so the reads must stay in the order its fields are
// declared. All three are bools, and a swapped pair would still compile.
SpeechTextCleanupBody SpeechTextCleanupBody::fromJson(const codec::Value& v) {
  return {v.required<bool>("normalize_spacing"), v.required<bool>("fix_abbreviations"),
          v.required<bool>("strip_reference_numbers")};
}

// Writes all three flags, false ones included, under the same keys that fromJson requires, so the
// output can be read back by it.
nlohmann::json SpeechTextCleanupBody::toJson() const {
  return ObjectWriter()
      .set("normalize_spacing", normalizeSpacing)
      .set("fix_abbreviations", fixAbbreviations)
      .set("strip_reference_numbers", stripReferenceNumbers)
      .take();
}

// Arguments are matched by position only. Neighbours such as temperature, topP and
// repetitionPenalty share a type, so the compiler does not notice when two are exchanged. In the
// initializers the name in parentheses is the parameter, which is left moved-from where std::move
// is used.
SpeechGenerationRequest::SpeechGenerationRequest(
    QString modelID, std::optional<QString> modelRef, QString voiceID,
    std::optional<QString> voiceAssetID, QString input,
    std::optional<SpeechTextCleanupBody> textCleanup, std::optional<QString> instructions,
    double speed, std::optional<double> temperature, std::optional<double> topP,
    std::optional<double> repetitionPenalty, std::optional<qint64> steps,
    std::optional<double> cfgScale, std::optional<double> pace, std::optional<double> exaggeration,
    std::optional<QString> language, std::optional<bool> skipHistory,
    std::optional<bool> persistArtifact)
    : modelID(std::move(modelID)),
      modelRef(std::move(modelRef)),
      voiceID(std::move(voiceID)),
      voiceAssetID(std::move(voiceAssetID)),
      input(std::move(input)),
      textCleanup(textCleanup),
      instructions(std::move(instructions)),
      speed(speed),
      temperature(temperature),
      topP(topP),
      repetitionPenalty(repetitionPenalty),
      steps(steps),
      cfgScale(cfgScale),
      pace(pace),
      exaggeration(exaggeration),
      language(std::move(language)),
      skipHistory(skipHistory),
      persistArtifact(persistArtifact) {}

nlohmann::json SpeechRequestBody::toJson() const {
  const SpeechGenerationRequest& r = request;
  ObjectWriter body;
  body.set("model", r.modelID)
      .setOptional("model_ref", r.modelRef)
      .set("input", r.input)
      .set("voice", r.voiceID)
      .setOptional("voice_asset_id", r.voiceAssetID)
      .setOptional("instructions", r.instructions)
      .set("response_format", QStringLiteral("wav"))
      .set("speed", r.speed);
  writeGenerationControls(body, r);
  // Only the single-text request has these two fields, so they cannot move into
  // writeGenerationControls, which is also instantiated for the segment request.
  body.setOptional("skip_history", r.skipHistory)
      .setOptional("persist_artifact", r.persistArtifact);
  return body.take();
}

// Filled by position like SpeechGenerationRequest, but the order differs: the items, crossfade and
// normalize flag stand where the input text stands there, and the last three arguments concern the
// job rather than the sound.
SpeechSegmentsRequest::SpeechSegmentsRequest(
    QString modelID, std::optional<QString> modelRef, QString voiceID,
    std::optional<QString> voiceAssetID, QList<SpeechSegmentDraftItem> items,
    qint64 crossfadeMilliseconds, bool normalizeAudio,
    std::optional<SpeechTextCleanupBody> textCleanup, std::optional<QString> instructions,
    double speed, std::optional<double> temperature, std::optional<double> topP,
    std::optional<double> repetitionPenalty, std::optional<qint64> steps,
    std::optional<double> cfgScale, std::optional<double> pace, std::optional<double> exaggeration,
    std::optional<QString> language, std::optional<QString> reuseJobID,
    bool persistSegmentArtifacts, std::optional<QString> idempotencyKey)
    : modelID(std::move(modelID)),
      modelRef(std::move(modelRef)),
      voiceID(std::move(voiceID)),
      voiceAssetID(std::move(voiceAssetID)),
      items(std::move(items)),
      crossfadeMilliseconds(crossfadeMilliseconds),
      normalizeAudio(normalizeAudio),
      textCleanup(textCleanup),
      instructions(std::move(instructions)),
      speed(speed),
      temperature(temperature),
      topP(topP),
      repetitionPenalty(repetitionPenalty),
      steps(steps),
      cfgScale(cfgScale),
      pace(pace),
      exaggeration(exaggeration),
      language(std::move(language)),
      reuseJobID(std::move(reuseJobID)),
      persistSegmentArtifacts(persistSegmentArtifacts),
      idempotencyKey(std::move(idempotencyKey)) {}

// Leaves this request untouched and replaces a key it may already hold. The copy's optional is
// then set, so toJson writes "idempotency_key" for it.
SpeechSegmentsRequest SpeechSegmentsRequest::withIdempotencyKey(QString key) const {
  SpeechSegmentsRequest copy = *this;
  copy.idempotencyKey = std::move(key);
  return copy;
}

nlohmann::json SpeechSegmentRequestBody::toJson() const {
  const SpeechSegmentsRequest& r = request;
  ObjectWriter body;
  body.set("model", r.modelID)
      .setOptional("model_ref", r.modelRef)
      .set("voice", r.voiceID)
      .setOptional("voice_asset_id", r.voiceAssetID)
      .setOptional("instructions", r.instructions)
      .set("response_format", QStringLiteral("wav"))
      .set("speed", r.speed);
  writeGenerationControls(body, r);
  nlohmann::json json = body.take();
  // Set before the loop so that a request without items still sends "items": [] instead of leaving
  // the member out. The loop keeps the list's order.
  json["items"] = nlohmann::json::array();
  for (const SpeechSegmentDraftItem& item : r.items) json["items"].push_back(itemJson(item));
  // Only the crossfade and the normalize flag come from the request. The crossfade is passed on in
  // milliseconds as given, with no range check here.
  json["export"] = ObjectWriter()
                       .set("create_manifest", true)
                       .set("create_merged_audio", true)
                       .set("create_zip", false)
                       .set("crossfade_ms", r.crossfadeMilliseconds)
                       .set("normalize_audio", r.normalizeAudio)
                       .take();
  // The writer has already given up its object, so these members go straight into the JSON. An
  // unset job id or key leaves its member out instead of sending null.
  if (r.reuseJobID) json["reuse_job_id"] = r.reuseJobID->toStdString();
  if (r.persistSegmentArtifacts) json["persist_segment_artifacts"] = true;
  if (r.idempotencyKey) json["idempotency_key"] = r.idempotencyKey->toStdString();
  return json;
}

StringOrNumberString StringOrNumberString::fromJson(const codec::Value& v) {
  static const std::string kMismatch = "Expected string-like metadata value.";
  // Absence is settled first, so that the type checks below look only at a value that exists.
  if (v.isAbsent()) v.fail(kMismatch);
  const nlohmann::json& json = v.json();
  if (json.is_string()) return {v.asString()};
  if (json.is_number()) {
    // A number the decoder accepts as a 64-bit integer (1.0 included) gives its digits.
    try {
      // The integer reading goes first because a double would change the text: 1000000 would come
      // out as "1e+06", and 9007199254740993 would be rounded to 9007199254740992.
      return {QString::number(v.asInt())};
    } catch (const codec::DecodeError&) {
      // Reached when asInt refuses the number, as for 2.5, which gives "2.5". Only DecodeError is
      // caught; any other exception passes through.
      return {shortestText(json.get<double>())};
    }
  }
  if (json.is_boolean()) return {v.asBool() ? QStringLiteral("true") : QStringLiteral("false")};
  // Null, arrays and objects end here. No return follows, so the function relies on fail never
  // returning.
  v.fail(kMismatch);
}

// All three numbers are read as sent. The duration is not derived from start and end, and nothing
// here checks that they agree.
SpeechSegmentPlaybackRangeResponse SpeechSegmentPlaybackRangeResponse::fromJson(
    const codec::Value& v) {
  return {v.required<double>("start_seconds"), v.required<double>("end_seconds"),
          v.required<double>("duration_seconds")};
}

SpeechSegmentItemRequestResponse SpeechSegmentItemRequestResponse::fromJson(const codec::Value& v) {
  // Every read below is optional, so this is the one line that insists on an object.
  v.requireObject();
  SpeechSegmentItemRequestResponse r;
  r.model = v.optional<QString>("model");
  r.modelRef = v.optional<QString>("model_ref");
  r.voice = v.optional<QString>("voice");
  r.voiceAssetID = v.optional<QString>("voice_asset_id");
  r.voiceDisplayName = v.optional<QString>("voice_display_name");
  r.input = v.optional<QString>("input");
  r.processedInput = v.optional<QString>("processed_input");
  r.instructions = v.optional<QString>("instructions");
  r.speed = v.optional<double>("speed");
  r.language = v.optional<QString>("language");
  r.temperature = v.optional<double>("temperature");
  r.topP = v.optional<double>("top_p");
  r.repetitionPenalty = v.optional<double>("repetition_penalty");
  r.steps = v.optional<qint64>("steps");
  r.cfgScale = v.optional<double>("cfg_scale");
  r.pace = v.optional<double>("pace");
  r.exaggeration = v.optional<double>("exaggeration");
  r.textCleanup = v.optional<SpeechTextCleanupBody>("text_cleanup");
  return r;
}

// Only id and status are required; an item without an artifact, range or error still decodes.
// Metadata stays optional here, whereas SpeechSegmentResultItem holds a plain map.
SpeechSegmentResultItemResponse SpeechSegmentResultItemResponse::fromJson(const codec::Value& v) {
  SpeechSegmentResultItemResponse r;
  r.id = v.required<QString>("id");
  r.status = v.required<QString>("status");
  r.artifact = v.optional<TranscriptArtifactResponse>("artifact");
  r.playbackRange = v.optional<SpeechSegmentPlaybackRangeResponse>("playback_range");
  r.error = v.optional<JobErrorResponse>("error");
  r.outputName = v.optional<QString>("output_name");
  r.metadata = decodeMetadata(v);
  r.request = v.optional<SpeechSegmentItemRequestResponse>("request");
  return r;
}

SpeechSegmentDraftItem::SpeechSegmentDraftItem(
    QString id, QString text, std::optional<QString> voice, std::optional<QString> voiceAssetID,
    std::optional<QString> language, std::optional<QString> instructions,
    std::optional<QString> outputName, QMap<QString, QString> metadata)
    : id(std::move(id)),
      text(std::move(text)),
      voice(std::move(voice)),
      voiceAssetID(std::move(voiceAssetID)),
      language(std::move(language)),
      instructions(std::move(instructions)),
      outputName(std::move(outputName)),
      metadata(std::move(metadata)) {}

// Stores the three values without relating them to each other, so a caller has to pass a duration
// that fits the range.
SpeechSegmentPlaybackRange::SpeechSegmentPlaybackRange(double startSeconds, double endSeconds,
                                                       double durationSeconds)
    : startSeconds(startSeconds), endSeconds(endSeconds), durationSeconds(durationSeconds) {}

// Takes originalInput ahead of input and processedInput, a field that
// SpeechSegmentItemRequestResponse does not have. All three are optional texts, so their order at
// the call matters.
SpeechSegmentItemRequestSnapshot::SpeechSegmentItemRequestSnapshot(
    std::optional<QString> model, std::optional<QString> modelRef, std::optional<QString> voice,
    std::optional<QString> voiceAssetID, std::optional<QString> voiceDisplayName,
    std::optional<QString> originalInput, std::optional<QString> input,
    std::optional<QString> processedInput, std::optional<QString> instructions,
    std::optional<double> speed, std::optional<QString> language, std::optional<double> temperature,
    std::optional<double> topP, std::optional<double> repetitionPenalty,
    std::optional<qint64> steps, std::optional<double> cfgScale, std::optional<double> pace,
    std::optional<double> exaggeration, std::optional<SpeechTextCleanupBody> textCleanup)
    : model(std::move(model)),
      modelRef(std::move(modelRef)),
      voice(std::move(voice)),
      voiceAssetID(std::move(voiceAssetID)),
      voiceDisplayName(std::move(voiceDisplayName)),
      originalInput(std::move(originalInput)),
      input(std::move(input)),
      processedInput(std::move(processedInput)),
      instructions(std::move(instructions)),
      speed(std::move(speed)),
      language(std::move(language)),
      temperature(std::move(temperature)),
      topP(std::move(topP)),
      repetitionPenalty(std::move(repetitionPenalty)),
      steps(std::move(steps)),
      cfgScale(std::move(cfgScale)),
      pace(std::move(pace)),
      exaggeration(std::move(exaggeration)),
      textCleanup(std::move(textCleanup)) {}

SpeechSegmentResultItem::SpeechSegmentResultItem(
    QString id, QString status, std::optional<ArtifactSnapshot> artifact,
    std::optional<SpeechSegmentPlaybackRange> playbackRange, std::optional<SidecarUserError> error,
    std::optional<QString> outputName, QMap<QString, QString> metadata,
    std::optional<SpeechSegmentItemRequestSnapshot> request)
    : id(std::move(id)),
      status(std::move(status)),
      artifact(std::move(artifact)),
      playbackRange(std::move(playbackRange)),
      error(std::move(error)),
      outputName(std::move(outputName)),
      metadata(std::move(metadata)),
      request(std::move(request)) {}

// The three counts are stored as given and are not checked against each other or against the
// length of items.
SpeechSegmentResult::SpeechSegmentResult(QString jobID, std::optional<QString> requestID,
                                         qint64 itemsTotal, qint64 itemsCompleted,
                                         qint64 itemsFailed, std::optional<QString> executionMode,
                                         std::optional<QString> executionReason,
                                         QList<SpeechSegmentResultItem> items,
                                         std::optional<ArtifactSnapshot> manifestArtifact,
                                         std::optional<ArtifactSnapshot> mergedArtifact)
    : jobID(std::move(jobID)),
      requestID(std::move(requestID)),
      itemsTotal(itemsTotal),
      itemsCompleted(itemsCompleted),
      itemsFailed(itemsFailed),
      executionMode(std::move(executionMode)),
      executionReason(std::move(executionReason)),
      items(std::move(items)),
      manifestArtifact(std::move(manifestArtifact)),
      mergedArtifact(std::move(mergedArtifact)) {}

// The initializers follow the order of the fields, which is the order C++ initializes them in
// whatever the parameter order. Callers follow the parameter order, with modelID before voiceID,
// both plain QString.
SpeechResult::SpeechResult(QUrl audioURL, std::optional<QString> requestID, QString modelID,
                           QString voiceID, std::optional<double> generationSpeed,
                           std::optional<QString> speechJobID, ArtifactSnapshot artifact,
                           std::optional<SpeechSegmentResult> speechSegments)
    : audioURL(std::move(audioURL)),
      requestID(std::move(requestID)),
      speechJobID(std::move(speechJobID)),
      modelID(std::move(modelID)),
      voiceID(std::move(voiceID)),
      generationSpeed(std::move(generationSpeed)),
      artifact(std::move(artifact)),
      speechSegments(std::move(speechSegments)) {}

// The lambda ties references to the fields, so both sides go through one list and nothing is
// copied. A new field must be added to that list, or two items differing only in it compare equal.
// Canonical equivalence means that "é" as one code point equals "e" followed by a combining
// accent, which QString's own == treats as different.
bool SpeechSegmentDraftItem::operator==(const SpeechSegmentDraftItem& other) const {
  const auto fields = [](const SpeechSegmentDraftItem& r) {
    return std::tie(r.id, r.text, r.voice, r.voiceAssetID, r.language, r.instructions, r.outputName,
                    r.metadata);
  };
  return sameFields(fields(*this), fields(other));
}

// Written out because a defaulted comparison would compare the texts code unit by code unit. The
// original, sent and processed inputs all count, so snapshots that differ in just one of them are
// unequal.
bool SpeechSegmentItemRequestSnapshot::operator==(
    const SpeechSegmentItemRequestSnapshot& other) const {
  const auto fields = [](const SpeechSegmentItemRequestSnapshot& r) {
    return std::tie(r.model, r.modelRef, r.voice, r.voiceAssetID, r.voiceDisplayName,
                    r.originalInput, r.input, r.processedInput, r.instructions, r.speed, r.language,
                    r.temperature, r.topP, r.repetitionPenalty, r.steps, r.cfgScale, r.pace,
                    r.exaggeration, r.textCleanup);
  };
  return sameFields(fields(*this), fields(other));
}

// Covers the nested artifact, range, error and request as well as the item's own texts. Metadata
// is a QMap, sorted by key, so the order in which entries were inserted has no effect.
bool SpeechSegmentResultItem::operator==(const SpeechSegmentResultItem& other) const {
  const auto fields = [](const SpeechSegmentResultItem& r) {
    return std::tie(r.id, r.status, r.artifact, r.playbackRange, r.error, r.outputName, r.metadata,
                    r.request);
  };
  return sameFields(fields(*this), fields(other));
}

// Job and request ids take part, so two runs with the same items but different job ids are not
// equal.
bool SpeechSegmentResult::operator==(const SpeechSegmentResult& other) const {
  const auto fields = [](const SpeechSegmentResult& r) {
    return std::tie(r.jobID, r.requestID, r.itemsTotal, r.itemsCompleted, r.itemsFailed,
                    r.executionMode, r.executionReason, r.items, r.manifestArtifact,
                    r.mergedArtifact);
  };
  return sameFields(fields(*this), fields(other));
}

// The tie follows storage order, with speechJobID third, unlike the constructor. Both sides use
// the same list, so the order does not affect the outcome, only which fields are included.
bool SpeechResult::operator==(const SpeechResult& other) const {
  const auto fields = [](const SpeechResult& r) {
    return std::tie(r.audioURL, r.requestID, r.speechJobID, r.modelID, r.voiceID, r.generationSpeed,
                    r.artifact, r.speechSegments);
  };
  return sameFields(fields(*this), fields(other));
}

}  // namespace ondara::core
