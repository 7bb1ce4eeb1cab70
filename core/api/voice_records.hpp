#pragma once
// Voice library records: the engine's voice answers, the application's VoiceAsset, the request
// records of the voice routes and their JSON bodies, and the built-in voice staging records.

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/api/json_codec.hpp"

namespace ondara::core {

enum class VoiceSourceType { preset, factory, designed, cloned };

// The case whose raw text is exactly `text`, else none.
std::optional<VoiceSourceType> voiceSourceTypeFromRaw(const QString& text);
QString rawText(VoiceSourceType type);
// Hashes as its raw text does.
size_t qHash(VoiceSourceType type, size_t seed = 0);
// The codec's forms: the raw text; decoding any other text is a decoding error.
std::optional<VoiceSourceType> enumFromText(codec::EnumTag<VoiceSourceType>, const QString& text);
QString enumText(VoiceSourceType type);

namespace VoiceMetadata {
// Trimmed; empty gives none; "female", "male", "neutral" in any case give "Female", "Male",
// "Neutral"; anything else stays as trimmed.
std::optional<QString> canonicalGender(const std::optional<QString>& gender);
}  // namespace VoiceMetadata

// One voice as the engine describes it (list, save and update answers share the keys).
struct VoiceAssetResponse {
  QString id;
  QString displayName;
  QString sourceType;
  QString kind;
  std::optional<QString> runtimeVoiceID;
  std::optional<QList<QString>> compatibleModelIDs;
  std::optional<QList<QString>> languages;
  std::optional<QString> primaryLanguage;
  std::optional<QString> originModelID;
  std::optional<QString> originKind;
  std::optional<QString> previewText;
  std::optional<QString> status;
  std::optional<QString> designText;
  std::optional<QString> sampleText;
  std::optional<QString> referenceText;
  std::optional<QString> referenceAudioPath;
  std::optional<QString> sourceAudioNote;
  std::optional<QString> gender;
  std::optional<QList<QString>> styleTags;
  std::optional<QString> summary;
  std::optional<QString> summaryZh;
  std::optional<QString> createdAt;

  bool operator==(const VoiceAssetResponse&) const = default;
  static VoiceAssetResponse fromJson(const codec::Value& value);
};

// The answer of the save and update routes: the same record, converted by the saved-voice rule.
using VoiceDesignSaveResponse = VoiceAssetResponse;

struct VoicesResponse {
  QList<VoiceAssetResponse> data;

  bool operator==(const VoicesResponse&) const = default;
  static VoicesResponse fromJson(const codec::Value& value);
};

// One voice of the library, read-only once built: a changed voice is a new value.
class VoiceAsset {
 public:
  // Every field in order; the gender is stored canonicalised.
  VoiceAsset(QString id, QString displayName, VoiceSourceType sourceType, QString kind,
             std::optional<QString> runtimeVoiceID, QList<QString> compatibleModelIDs,
             QList<QString> languages, std::optional<QString> primaryLanguage,
             std::optional<QString> originModelID, std::optional<QString> originKind,
             std::optional<QString> previewText, QString status, std::optional<QString> designText,
             std::optional<QString> sampleText, std::optional<QString> referenceText,
             std::optional<QString> referenceAudioPath, std::optional<QString> sourceAudioNote,
             std::optional<QString> gender, QList<QString> styleTags,
             std::optional<QString> summary, std::optional<QString> summaryZh,
             std::optional<QString> createdAt);

  const QString& id() const { return id_; }
  const QString& displayName() const { return displayName_; }
  VoiceSourceType sourceType() const { return sourceType_; }
  const QString& kind() const { return kind_; }
  const std::optional<QString>& runtimeVoiceID() const { return runtimeVoiceID_; }
  const QList<QString>& compatibleModelIDs() const { return compatibleModelIDs_; }
  const QList<QString>& languages() const { return languages_; }
  const std::optional<QString>& primaryLanguage() const { return primaryLanguage_; }
  const std::optional<QString>& originModelID() const { return originModelID_; }
  const std::optional<QString>& originKind() const { return originKind_; }
  const std::optional<QString>& previewText() const { return previewText_; }
  const QString& status() const { return status_; }
  const std::optional<QString>& designText() const { return designText_; }
  const std::optional<QString>& sampleText() const { return sampleText_; }
  const std::optional<QString>& referenceText() const { return referenceText_; }
  const std::optional<QString>& referenceAudioPath() const { return referenceAudioPath_; }
  const std::optional<QString>& sourceAudioNote() const { return sourceAudioNote_; }
  const std::optional<QString>& gender() const { return gender_; }
  const QList<QString>& styleTags() const { return styleTags_; }
  const std::optional<QString>& summary() const { return summary_; }
  const std::optional<QString>& summaryZh() const { return summaryZh_; }
  const std::optional<QString>& createdAt() const { return createdAt_; }

  bool operator==(const VoiceAsset&) const = default;
  // A listed voice: unknown source type gives preset, gender made canonical.
  static VoiceAsset fromListed(const VoiceAssetResponse& response);
  // A saved or edited voice: the same, but an unknown source type gives designed, and no
  // primary language, gender or style tags.
  static VoiceAsset fromSaved(const VoiceDesignSaveResponse& response);

 private:
  QString id_;
  QString displayName_;
  VoiceSourceType sourceType_;
  QString kind_;
  std::optional<QString> runtimeVoiceID_;
  QList<QString> compatibleModelIDs_;
  QList<QString> languages_;
  std::optional<QString> primaryLanguage_;
  std::optional<QString> originModelID_;
  std::optional<QString> originKind_;
  std::optional<QString> previewText_;
  QString status_;
  std::optional<QString> designText_;
  std::optional<QString> sampleText_;
  std::optional<QString> referenceText_;
  std::optional<QString> referenceAudioPath_;
  std::optional<QString> sourceAudioNote_;
  std::optional<QString> gender_;
  QList<QString> styleTags_;
  std::optional<QString> summary_;
  std::optional<QString> summaryZh_;
  std::optional<QString> createdAt_;
};

struct VoiceDesignPreviewRequest {
  QString sampleText;
  QString designText;
  QString originModelID;
  std::optional<QString> language;
  double temperature = 0;
  double topP = 0;
  double repetitionPenalty = 0;
  std::optional<qint64> steps;
  std::optional<double> cfgScale;

  bool operator==(const VoiceDesignPreviewRequest&) const = default;
  // The body of POST voices/designs/preview.
  nlohmann::json toJson() const;
};

struct VoiceDesignSaveRequest {
  QString displayName;
  QString sampleText;
  QString designText;
  QString summary;
  std::optional<QString> gender;
  QList<QString> styleTags;
  QString originModelID;
  QList<QString> languages;
  std::optional<QString> previewAudioPath;
  double temperature = 0;
  double topP = 0;
  double repetitionPenalty = 0;
  std::optional<qint64> steps;
  std::optional<double> cfgScale;

  bool operator==(const VoiceDesignSaveRequest&) const = default;
  // The body of POST voices/designs.
  nlohmann::json toJson() const;
};

struct VoiceCloneSaveRequest {
  QString displayName;
  QString referenceText;
  QString referenceAudioPath;
  std::optional<QString> sourceAudioNote;
  QString summary;
  std::optional<QString> gender;
  QList<QString> styleTags;
  QString originModelID;
  QString originKind;
  QList<QString> languages;

  bool operator==(const VoiceCloneSaveRequest&) const = default;
  // The body of POST voices/clones.
  nlohmann::json toJson() const;
};

// A partial update: only the present members are sent.
struct VoiceAssetUpdateRequest {
  std::optional<QString> displayName;
  std::optional<QString> gender;
  std::optional<QList<QString>> styleTags;
  std::optional<QString> language;

  bool operator==(const VoiceAssetUpdateRequest&) const = default;
  // The body of PATCH voices/{id}.
  nlohmann::json toJson() const;
};

// Built-in voice staging records (developer routes).
struct FactoryVoiceStagingRecord {
  QString id;
  QString status;
  QString displayName;
  std::optional<QString> factoryVoiceID;
  QString language;
  QString referenceText;
  std::optional<QString> referenceTextZh;
  QString designPrompt;
  std::optional<QString> summary;
  std::optional<QString> gender;
  QList<QString> styleTags;
  std::optional<QString> referenceAudioPath;
  std::optional<QString> engineModelID;
  std::optional<QString> sourceModelID;
  std::optional<QString> omnivoiceAgeTag;
  std::optional<QString> omnivoicePitchTag;
  std::optional<QString> omnivoiceAccentTag;
  std::optional<QString> omnivoiceSpecialTag;
  std::optional<QString> publishedVoiceID;
  std::optional<QString> error;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;

  bool operator==(const FactoryVoiceStagingRecord&) const = default;
  static FactoryVoiceStagingRecord fromJson(const codec::Value& value);

  bool isOmniVoice() const { return engineModelID == QStringLiteral("omnivoice"); }
  bool isVoxCPM() const { return engineModelID == QStringLiteral("voxcpm"); }
  // The trimmed engine model, else "qwen3-tts-voice-design".
  QString resolvedEngineModelID() const;
};

struct FactoryVoiceStagingListResponse {
  QList<FactoryVoiceStagingRecord> data;
  static FactoryVoiceStagingListResponse fromJson(const codec::Value& value);
};

struct FactoryVoicePlanResponse {
  QList<FactoryVoiceStagingRecord> data;
  std::optional<QString> generationSource;
  static FactoryVoicePlanResponse fromJson(const codec::Value& value);
};
struct FactoryVoiceCreateRequest {
  QString displayName;
  QString language;
  QString referenceText;
  QString designPrompt;
  QString summary;
  std::optional<QString> gender;
  QList<QString> styleTags;
  std::optional<QString> referenceAudioPath;
  std::optional<QString> engineModelID;

  bool operator==(const FactoryVoiceCreateRequest&) const = default;
  // The body of POST dev/factory-voices/staging.
  nlohmann::json toJson() const;
};
// A partial edit: only the present members are sent.
struct FactoryVoiceUpdateRequest {
  std::optional<QString> displayName;
  std::optional<QString> language;
  std::optional<QString> referenceText;
  std::optional<QString> designPrompt;
  std::optional<QString> summary;
  std::optional<QString> gender;
  std::optional<QList<QString>> styleTags;
  std::optional<QString> referenceAudioPath;
  std::optional<QString> engineModelID;
  std::optional<QString> omnivoiceAgeTag;
  std::optional<QString> omnivoicePitchTag;
  std::optional<QString> omnivoiceAccentTag;
  std::optional<QString> omnivoiceSpecialTag;

  bool operator==(const FactoryVoiceUpdateRequest&) const = default;
  // The body of PATCH dev/factory-voices/staging/{id}.
  nlohmann::json toJson() const;
};
// One built-in voice of a speech model.
struct PresetVoiceInfo {
  QString id;
  QString displayName;
  QString modelID;
  QString runtimeVoiceID;
  QString language;
  std::optional<QString> gender;
  QString description;
  bool hasSampleAudio = false;
  std::optional<QString> sampleAudioPath;
  QString sampleText;
  QString sampleTextZh;

  bool operator==(const PresetVoiceInfo&) const = default;
  static PresetVoiceInfo fromJson(const codec::Value& value);

  // A copy with both sample texts replaced.
  PresetVoiceInfo withSampleTextUpdated(const QString& text, const QString& textZh) const;
  // A copy with the flag set; the path replaced only when one is given.
  PresetVoiceInfo withHasSampleAudio(bool hasAudio, const std::optional<QString>& audioPath) const;
};

// The answer of GET dev/factory-voices/preset-voices.
struct PresetVoicesResponse {
  QList<PresetVoiceInfo> data;
  static PresetVoicesResponse fromJson(const codec::Value& value);
};
struct PresetSampleTextResult {
  QString sampleText;
  QString sampleTextZh;

  bool operator==(const PresetSampleTextResult&) const = default;
  static PresetSampleTextResult fromJson(const codec::Value& value);
};
struct PresetSampleEntry {
  std::optional<QString> id;
  std::optional<QString> displayName;
  std::optional<QString> path;
  std::optional<QString> reason;
  std::optional<QString> error;

  bool operator==(const PresetSampleEntry&) const = default;
  static PresetSampleEntry fromJson(const codec::Value& value);
};
struct PresetSampleGenerationResult {
  QList<PresetSampleEntry> generated;
  QList<PresetSampleEntry> skipped;
  QList<PresetSampleEntry> failed;

  bool operator==(const PresetSampleGenerationResult&) const = default;
  static PresetSampleGenerationResult fromJson(const codec::Value& value);
};
struct PresetTextBatchResult {
  QList<PresetSampleEntry> generated;
  QList<PresetSampleEntry> skipped;

  bool operator==(const PresetTextBatchResult&) const = default;
  static PresetTextBatchResult fromJson(const codec::Value& value);
};
struct StockVoiceReleaseResult {
  QList<FactoryVoiceStagingRecord> published;

  bool operator==(const StockVoiceReleaseResult&) const = default;
  static StockVoiceReleaseResult fromJson(const codec::Value& value);
};

}  // namespace ondara::core
