/*
 * Converts between JSON and the voice records: fromJson functions read an engine answer key by
 * key, and toJson functions build request bodies in one writer chain. A voice answer is decoded
 * first with its source type still plain text, then passes through convertedVoice, where
 * fromListed and fromSaved differ in the fallback source type and in whether language, gender and
 * style tags survive. The VoiceAsset constructor comes last and normalises the gender. Source type
 * text is looked up in one constant table for both directions.
 */
#include "core/api/voice_records.hpp"

#include <array>
#include <utility>

namespace ondara::core {
namespace {

// Serves both directions, so a case added to the enum needs a row here: without one its text would
// not be recognised and rawText would give a null string. The array size is written out, and
// raising it without adding a row leaves a zero-filled entry with a null name.
constexpr std::array<std::pair<VoiceSourceType, const char*>, 4> kSourceTypes{{
    {VoiceSourceType::preset, "preset"},
    {VoiceSourceType::factory, "factory"},
    {VoiceSourceType::designed, "designed"},
    {VoiceSourceType::cloned, "cloned"},
}};

// The conversion of an engine record: every member as it stands (the constructor makes the gender
// canonical). A saved voice's answer leaves out the primary language, gender and style tags.
VoiceAsset convertedVoice(const VoiceAssetResponse& r, VoiceSourceType unknownSourceType,
                          bool listed) {
  // The arguments are matched by position and many neighbours share the type
  // std::optional<QString>, so two swapped ones would still compile. Absent lists become empty and
  // an absent status becomes "ready", which means a VoiceAsset no longer tells absent from empty
  // for these members.
  return VoiceAsset(
      r.id, r.displayName, voiceSourceTypeFromRaw(r.sourceType).value_or(unknownSourceType), r.kind,
      r.runtimeVoiceID, r.compatibleModelIDs.value_or(QList<QString>{}),
      r.languages.value_or(QList<QString>{}), listed ? r.primaryLanguage : std::nullopt,
      r.originModelID, r.originKind, r.previewText, r.status.value_or(QStringLiteral("ready")),
      r.designText, r.sampleText, r.referenceText, r.referenceAudioPath, r.sourceAudioNote,
      listed ? r.gender : std::nullopt,
      listed ? r.styleTags.value_or(QList<QString>{}) : QList<QString>{}, r.summary, r.summaryZh,
      r.createdAt);
}

}  // namespace

// The match is exact and case-sensitive: "cloned" gives a case, while "Cloned" or " cloned" gives
// none. None is not yet an error here, since convertedVoice replaces it with its fallback.
std::optional<VoiceSourceType> voiceSourceTypeFromRaw(const QString& text) {
  for (const auto& [type, name] : kSourceTypes) {
    if (text == QLatin1String(name)) return type;
  }
  return std::nullopt;
}

QString rawText(VoiceSourceType type) {
  for (const auto& [candidate, name] : kSourceTypes) {
    if (candidate == type) return QString::fromLatin1(name);
  }
  // Reached only by a value outside the table, such as one cast from an integer; the result is
  // then a null string.
  return {};
}

// Equal cases have equal texts, so the hash agrees with ==. The leading :: names Qt's global
// overload for text instead of this function.
size_t qHash(VoiceSourceType type, size_t seed) { return ::qHash(rawText(type), seed); }

// The unnamed tag holds no data used here; it lets overload resolution choose by the enum wanted,
// which the text argument alone could not do.
std::optional<VoiceSourceType> enumFromText(codec::EnumTag<VoiceSourceType>, const QString& text) {
  return voiceSourceTypeFromRaw(text);
}

QString enumText(VoiceSourceType type) { return rawText(type); }

// " FEMALE " becomes "Female", "   " becomes none, and "Childlike " becomes "Childlike". Applying
// it to its own result changes nothing, so a value that is already canonical can pass through
// again.
std::optional<QString> VoiceMetadata::canonicalGender(const std::optional<QString>& gender) {
  if (!gender) return std::nullopt;
  QString trimmed = gender->trimmed();
  // Tested after trimming, so text made of spaces counts as absent too.
  if (trimmed.isEmpty()) return std::nullopt;
  for (const char* known : {"Female", "Male", "Neutral"}) {
    // Compares the whole text, not a prefix: "male" matches, "male, deep" does not and is kept as
    // written.
    if (trimmed.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) {
      return QString::fromLatin1(known);
    }
  }
  return trimmed;
}

// Asks for four keys as required and the rest as optional. The source type is read as plain text
// rather than as the enum, so a type unknown to this program does not fail the decoding;
// convertedVoice picks the fallback later.
VoiceAssetResponse VoiceAssetResponse::fromJson(const codec::Value& v) {
  VoiceAssetResponse r;
  r.id = v.required<QString>("id");
  r.displayName = v.required<QString>("display_name");
  r.sourceType = v.required<QString>("source_type");
  r.kind = v.required<QString>("kind");
  r.runtimeVoiceID = v.optional<QString>("runtime_voice_id");
  // Kept optional so that the record still tells a missing list from an empty one; the two become
  // the same in convertedVoice.
  r.compatibleModelIDs = v.optional<QList<QString>>("compatible_model_ids");
  r.languages = v.optional<QList<QString>>("languages");
  r.primaryLanguage = v.optional<QString>("primary_language");
  r.originModelID = v.optional<QString>("origin_model_id");
  r.originKind = v.optional<QString>("origin_kind");
  r.previewText = v.optional<QString>("preview_text");
  r.status = v.optional<QString>("status");
  r.designText = v.optional<QString>("design_text");
  r.sampleText = v.optional<QString>("sample_text");
  r.referenceText = v.optional<QString>("reference_text");
  r.referenceAudioPath = v.optional<QString>("reference_audio_path");
  r.sourceAudioNote = v.optional<QString>("source_audio_note");
  r.gender = v.optional<QString>("gender");
  r.styleTags = v.optional<QList<QString>>("style_tags");
  r.summary = v.optional<QString>("summary");
  r.summaryZh = v.optional<QString>("summary_zh");
  r.createdAt = v.optional<QString>("created_at");
  return r;
}

// The voices sit in an object under "data", not in a bare array.
VoicesResponse VoicesResponse::fromJson(const codec::Value& value) {
  return {value.required<QList<VoiceAssetResponse>>("data")};
}

// Parameters are taken by value and moved into place, so a caller passing temporaries pays for no
// extra text copies. The gender is the exception: it goes through canonicalGender, so the stored
// one is either none or trimmed, non-empty text. Members are initialised in the order the class
// declares them, whatever the order of this list, so keep the two alike.
VoiceAsset::VoiceAsset(QString id, QString displayName, VoiceSourceType sourceType, QString kind,
                       std::optional<QString> runtimeVoiceID, QList<QString> compatibleModelIDs,
                       QList<QString> languages, std::optional<QString> primaryLanguage,
                       std::optional<QString> originModelID, std::optional<QString> originKind,
                       std::optional<QString> previewText, QString status,
                       std::optional<QString> designText, std::optional<QString> sampleText,
                       std::optional<QString> referenceText,
                       std::optional<QString> referenceAudioPath,
                       std::optional<QString> sourceAudioNote, std::optional<QString> gender,
                       QList<QString> styleTags, std::optional<QString> summary,
                       std::optional<QString> summaryZh, std::optional<QString> createdAt)
    : id_(std::move(id)),
      displayName_(std::move(displayName)),
      sourceType_(sourceType),
      kind_(std::move(kind)),
      runtimeVoiceID_(std::move(runtimeVoiceID)),
      compatibleModelIDs_(std::move(compatibleModelIDs)),
      languages_(std::move(languages)),
      primaryLanguage_(std::move(primaryLanguage)),
      originModelID_(std::move(originModelID)),
      originKind_(std::move(originKind)),
      previewText_(std::move(previewText)),
      status_(std::move(status)),
      designText_(std::move(designText)),
      sampleText_(std::move(sampleText)),
      referenceText_(std::move(referenceText)),
      referenceAudioPath_(std::move(referenceAudioPath)),
      sourceAudioNote_(std::move(sourceAudioNote)),
      gender_(VoiceMetadata::canonicalGender(gender)),
      styleTags_(std::move(styleTags)),
      summary_(std::move(summary)),
      summaryZh_(std::move(summaryZh)),
      createdAt_(std::move(createdAt)) {}

// The flag true keeps the primary language, gender and style tags. A source type such as
// "imported" becomes preset here but designed in fromSaved.
VoiceAsset VoiceAsset::fromListed(const VoiceAssetResponse& response) {
  return convertedVoice(response, VoiceSourceType::preset, true);
}

// A saved or updated voice: an unknown source type is "designed", and the primary language,
// gender and style tags are left out whatever the answer holds (only the list carries them).
VoiceAsset VoiceAsset::fromSaved(const VoiceDesignSaveResponse& response) {
  // The result compares unequal to the listed form of the same voice whenever the list gave a
  // primary language, a gender or a style tag.
  return convertedVoice(response, VoiceSourceType::designed, false);
}

// The sampling numbers temperature, top_p and repetition_penalty are plain members starting at 0
// and are written unconditionally, so a caller that leaves them alone sends 0. Language, steps and
// cfg_scale are written as optional members.
nlohmann::json VoiceDesignPreviewRequest::toJson() const {
  return codec::ObjectWriter()
      .set("sample_text", sampleText)
      .set("design_text", designText)
      .set("origin_model_id", originModelID)
      .setOptional("language", language)
      .set("temperature", temperature)
      .set("top_p", topP)
      .set("repetition_penalty", repetitionPenalty)
      .setOptional("steps", steps)
      .setOptional("cfg_scale", cfgScale)
      .take();
}

// The gender is passed on as the caller wrote it, since canonicalGender runs only when a
// VoiceAsset is built.
nlohmann::json VoiceDesignSaveRequest::toJson() const {
  return codec::ObjectWriter()
      .set("display_name", displayName)
      .set("sample_text", sampleText)
      .set("design_text", designText)
      .set("summary", summary)
      .setOptional("gender", gender)
      .set("style_tags", styleTags)
      .set("origin_model_id", originModelID)
      .set("languages", languages)
      .setOptional("preview_audio_path", previewAudioPath)
      .set("temperature", temperature)
      .set("top_p", topP)
      .set("repetition_penalty", repetitionPenalty)
      .setOptional("steps", steps)
      .setOptional("cfg_scale", cfgScale)
      .take();
}

// Carries the path of the reference recording, not its audio. Unlike a design save it names an
// origin kind and has no sampling numbers.
nlohmann::json VoiceCloneSaveRequest::toJson() const {
  return codec::ObjectWriter()
      .set("display_name", displayName)
      .set("reference_text", referenceText)
      .set("reference_audio_path", referenceAudioPath)
      .setOptional("source_audio_note", sourceAudioNote)
      .set("summary", summary)
      .setOptional("gender", gender)
      .set("style_tags", styleTags)
      .set("origin_model_id", originModelID)
      .set("origin_kind", originKind)
      .set("languages", languages)
      .take();
}

// Here a present but empty value differs from an absent one: an empty style tag list is handed to
// the writer as a value, while std::nullopt leaves the tags out of the edit.
nlohmann::json VoiceAssetUpdateRequest::toJson() const {
  return codec::ObjectWriter()
      .setOptional("display_name", displayName)
      .setOptional("gender", gender)
      .setOptional("style_tags", styleTags)
      .setOptional("language", language)
      .take();
}

// Stricter than VoiceAssetResponse: the runtime voice ID is required here and optional there. The
// gender stays as sent. The sample flag and the sample path are read independently, and nothing
// here checks that they agree.
PresetVoiceInfo PresetVoiceInfo::fromJson(const codec::Value& v) {
  PresetVoiceInfo info;
  info.id = v.required<QString>("id");
  info.displayName = v.required<QString>("display_name");
  info.modelID = v.required<QString>("model_id");
  info.runtimeVoiceID = v.required<QString>("runtime_voice_id");
  info.language = v.required<QString>("language");
  info.gender = v.optional<QString>("gender");
  info.description = v.required<QString>("description");
  info.hasSampleAudio = v.required<bool>("has_sample_audio");
  info.sampleAudioPath = v.optional<QString>("sample_audio_path");
  info.sampleText = v.required<QString>("sample_text");
  info.sampleTextZh = v.required<QString>("sample_text_zh");
  return info;
}

// Both texts are replaced together, even by empty ones; the sample audio flag and path carry over
// unchanged.
PresetVoiceInfo PresetVoiceInfo::withSampleTextUpdated(const QString& text,
                                                       const QString& textZh) const {
  PresetVoiceInfo copy = *this;
  copy.sampleText = text;
  copy.sampleTextZh = textZh;
  return copy;
}

PresetVoiceInfo PresetVoiceInfo::withHasSampleAudio(bool hasAudio,
                                                    const std::optional<QString>& audioPath) const {
  PresetVoiceInfo copy = *this;
  copy.hasSampleAudio = hasAudio;
  // None means "keep the old path", not "clear it": calling with false and none turns the flag off
  // and leaves the path, so a present path alone does not say that there is sample audio.
  if (audioPath) copy.sampleAudioPath = audioPath;
  return copy;
}

PresetVoicesResponse PresetVoicesResponse::fromJson(const codec::Value& value) {
  return {value.required<QList<PresetVoiceInfo>>("data")};
}

// Filled by position from two texts of the same type, so the order must follow the struct: sample
// text first, then the zh text.
PresetSampleTextResult PresetSampleTextResult::fromJson(const codec::Value& v) {
  return {v.required<QString>("sample_text"), v.required<QString>("sample_text_zh")};
}

// One shape serves the generated, skipped and failed lists, so each member is optional and an
// entry may hold just an ID and a reason.
PresetSampleEntry PresetSampleEntry::fromJson(const codec::Value& v) {
  return {v.optional<QString>("id"), v.optional<QString>("display_name"),
          v.optional<QString>("path"), v.optional<QString>("reason"), v.optional<QString>("error")};
}

// The style tags are required here, unlike in VoiceAssetResponse, and the status remains free
// text.
FactoryVoiceStagingRecord FactoryVoiceStagingRecord::fromJson(const codec::Value& v) {
  FactoryVoiceStagingRecord r;
  r.id = v.required<QString>("id");
  r.status = v.required<QString>("status");
  r.displayName = v.required<QString>("display_name");
  r.factoryVoiceID = v.optional<QString>("factory_voice_id");
  r.language = v.required<QString>("language");
  r.referenceText = v.required<QString>("reference_text");
  r.referenceTextZh = v.optional<QString>("reference_text_zh");
  r.designPrompt = v.required<QString>("design_prompt");
  r.summary = v.optional<QString>("summary");
  r.gender = v.optional<QString>("gender");
  r.styleTags = v.required<QList<QString>>("style_tags");
  r.referenceAudioPath = v.optional<QString>("reference_audio_path");
  r.engineModelID = v.optional<QString>("engine_model_id");
  r.sourceModelID = v.optional<QString>("source_model_id");
  r.omnivoiceAgeTag = v.optional<QString>("omnivoice_age_tag");
  r.omnivoicePitchTag = v.optional<QString>("omnivoice_pitch_tag");
  r.omnivoiceAccentTag = v.optional<QString>("omnivoice_accent_tag");
  r.omnivoiceSpecialTag = v.optional<QString>("omnivoice_special_tag");
  r.publishedVoiceID = v.optional<QString>("published_voice_id");
  r.error = v.optional<QString>("error");
  r.createdAt = v.optional<QString>("created_at");
  r.updatedAt = v.optional<QString>("updated_at");
  return r;
}

// Absent, empty and blank IDs all give the fallback, and " voxcpm " gives "voxcpm". The stored
// member is not changed.
QString FactoryVoiceStagingRecord::resolvedEngineModelID() const {
  QString trimmed = engineModelID.value_or(QString()).trimmed();
  return trimmed.isEmpty() ? QStringLiteral("qwen3-tts-voice-design") : trimmed;
}

FactoryVoiceStagingListResponse FactoryVoiceStagingListResponse::fromJson(const codec::Value& v) {
  return {v.required<QList<FactoryVoiceStagingRecord>>("data")};
}

FactoryVoicePlanResponse FactoryVoicePlanResponse::fromJson(const codec::Value& v) {
  return {v.required<QList<FactoryVoiceStagingRecord>>("data"),
          v.optional<QString>("generation_source")};
}

// This answer lists its records under "published", where the staging list and the plan use "data".
StockVoiceReleaseResult StockVoiceReleaseResult::fromJson(const codec::Value& v) {
  return {v.required<QList<FactoryVoiceStagingRecord>>("published")};
}

// The three lists have the same type and are filled by position, so their order must match the
// struct or failures would show up as skipped entries.
PresetSampleGenerationResult PresetSampleGenerationResult::fromJson(const codec::Value& v) {
  return {v.required<QList<PresetSampleEntry>>("generated"),
          v.required<QList<PresetSampleEntry>>("skipped"),
          v.required<QList<PresetSampleEntry>>("failed")};
}

PresetTextBatchResult PresetTextBatchResult::fromJson(const codec::Value& v) {
  return {v.required<QList<PresetSampleEntry>>("generated"),
          v.required<QList<PresetSampleEntry>>("skipped")};
}

// A new record must state its texts, summary and style tags; only the gender, reference audio and
// engine model may be left out. The omnivoice tags can be sent only by the update request.
nlohmann::json FactoryVoiceCreateRequest::toJson() const {
  return codec::ObjectWriter()
      .set("display_name", displayName)
      .set("language", language)
      .set("reference_text", referenceText)
      .set("design_prompt", designPrompt)
      .set("summary", summary)
      .setOptional("gender", gender)
      .set("style_tags", styleTags)
      .setOptional("reference_audio_path", referenceAudioPath)
      .setOptional("engine_model_id", engineModelID)
      .take();
}

// With no member set, no key is handed on with a value. The ID of the edited record is not part of
// the body.
nlohmann::json FactoryVoiceUpdateRequest::toJson() const {
  return codec::ObjectWriter()
      .setOptional("display_name", displayName)
      .setOptional("language", language)
      .setOptional("reference_text", referenceText)
      .setOptional("design_prompt", designPrompt)
      .setOptional("summary", summary)
      .setOptional("gender", gender)
      .setOptional("style_tags", styleTags)
      .setOptional("reference_audio_path", referenceAudioPath)
      .setOptional("engine_model_id", engineModelID)
      .setOptional("omnivoice_age_tag", omnivoiceAgeTag)
      .setOptional("omnivoice_pitch_tag", omnivoicePitchTag)
      .setOptional("omnivoice_accent_tag", omnivoiceAccentTag)
      .setOptional("omnivoice_special_tag", omnivoiceSpecialTag)
      .take();
}

}  // namespace ondara::core
