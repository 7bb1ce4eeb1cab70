/*
 * Declares two layers of model records: the engine's JSON shapes, where gaps stay visible as empty
 * optionals, and the application's options, where many of those gaps have been replaced by
 * defaults. The response structs are filled by their fromJson() functions, and the make functions
 * then turn one descriptor into an option, or into nothing when its task does not fit.
 * ModelCatalog holds the options grouped by kind. The enums come with text conversions in both
 * directions, and an unknown text yields no value. The structs are plain values with member-wise
 * equality, so two snapshots can be compared directly.
 */
#pragma once
// Model catalogue records: the engine's model descriptors as it sends them, the application's
// speech, transcription and aligner model options made from them, and the download cache results.

#include <QList>
#include <QString>
#include <optional>

#include "core/api/job_records.hpp"
#include "core/api/json_codec.hpp"

namespace ondara::core {

// The wire texts use underscores, for example dependencyMissing is "dependency_missing". Where the
// engine sends no status for a model, the options fall back to notInstalled.
enum class ModelStatus { available, dependencyMissing, notDownloaded, notInstalled };
// The tag argument exists to pick the overload for one enum; its value is not read. The same
// pattern serves the other enums below.
std::optional<ModelStatus> enumFromText(codec::EnumTag<ModelStatus>, const QString& text);
QString enumText(ModelStatus status);

// The order is part of the contract: title() uses the numeric value as an array index, and
// allModelLibraryTasks() lists the tasks in this order. New tasks must be added to the tables in
// the source file at the matching position.
enum class ModelLibraryTask {
  speech,
  voiceDesign,
  voiceClone,
  voiceSwap,
  transcription,
  alignment,
  llm
};
// Construction from the raw task text ("tts.speech", ..., "llm.chat"); not a JSON form of its own.
std::optional<ModelLibraryTask> enumFromText(codec::EnumTag<ModelLibraryTask>, const QString& text);
// Gives the wire text, such as "stt.align" for alignment. Use title() for text shown to people.
QString enumText(ModelLibraryTask task);
// "TTS", "Voice Design", "Voice Clone", "Voice Conversion", "STT", "Aligner", "LLM".
QString title(ModelLibraryTask task);
// Every task, in declaration order.
const QList<ModelLibraryTask>& allModelLibraryTasks();

// How a runtime may be obtained. The two first-use policies are the ones that
// supportsInAppRuntimeInstall() accepts; bundledOnly and manualOnly rule out an installation from
// within the application.
enum class RuntimeCapabilityDownloadPolicy {
  bundledOnly,
  promptOnFirstUse,
  autoOnFirstUse,
  manualOnly
};
std::optional<RuntimeCapabilityDownloadPolicy> enumFromText(
    codec::EnumTag<RuntimeCapabilityDownloadPolicy>, const QString& text);
QString enumText(RuntimeCapabilityDownloadPolicy policy);

// Where the runtime lives. managedData is a condition for installing it in the application.
enum class RuntimeCapabilityInstallScope { bundled, managedData };
std::optional<RuntimeCapabilityInstallScope> enumFromText(
    codec::EnumTag<RuntimeCapabilityInstallScope>, const QString& text);
QString enumText(RuntimeCapabilityInstallScope scope);

// The application's copy of a download's state (the same members as the engine's record).
using ModelDownloadState = ModelDownloadResponse;

// ---- The engine's descriptor records ----

struct ForcedAlignerResponse {
  bool enabled = false;
  // May be empty even when the aligner is enabled.
  std::optional<QString> modelRef;

  bool operator==(const ForcedAlignerResponse&) const = default;
  static ForcedAlignerResponse fromJson(const codec::Value& value);
};

struct VariantResponse {
  // Required, and later used as the variant's identity by ModelVariant::id().
  QString modelRef;
  QString displayName;
  ModelStatus status = ModelStatus::notInstalled;
  std::optional<ModelDownloadResponse> download;
  // Three states at this level: true, false or not sent. ModelVariant reduces the last two to
  // false.
  std::optional<bool> hasBrokenCache;
  std::optional<QString> localPath;
  std::optional<qint64> localSizeBytes;

  bool operator==(const VariantResponse&) const = default;
  static VariantResponse fromJson(const codec::Value& value);
};

// Everything is optional so that a partial record can be decoded. Six members must be present
// before it yields a descriptor: the capability id, title, description, bundled flag, download
// policy and install scope.
struct RuntimeManagementResponse {
  std::optional<QString> capabilityID;
  std::optional<QList<QString>> requiredCapabilityIDs;
  std::optional<QList<QString>> installedCapabilityIDs;
  std::optional<QList<QString>> missingCapabilityIDs;
  std::optional<QString> title;
  std::optional<QString> description;
  std::optional<bool> bundled;
  std::optional<RuntimeCapabilityDownloadPolicy> downloadPolicy;
  std::optional<RuntimeCapabilityInstallScope> installScope;
  std::optional<QString> managedRuntimeRoot;
  std::optional<QString> configurationSource;
  std::optional<qint64> installedSizeBytes;
  std::optional<qint64> approximateMissingSizeBytes;

  bool operator==(const RuntimeManagementResponse&) const = default;
  static RuntimeManagementResponse fromJson(const codec::Value& value);
};

struct InstructionsResponse {
  // An absent flag is read as false when the speech option is made, both here and for "required".
  std::optional<bool> supported;
  std::optional<bool> required;
  std::optional<QString> purpose;

  bool operator==(const InstructionsResponse&) const = default;
  static InstructionsResponse fromJson(const codec::Value& value);
};

// The family record of "qwen3_tts", "omnivoice" and "voxcpm".
struct ModelFamilyResponse {
  std::optional<QString> mode;
  // The options take their instructions from the first family record that has this member, in the
  // order qwen3TTS, omnivoice, voxcpm.
  std::optional<InstructionsResponse> instructions;

  bool operator==(const ModelFamilyResponse&) const = default;
  static ModelFamilyResponse fromJson(const codec::Value& value);
};

// The control as sent, where the range may be incomplete. It becomes a SpeechControlOption when
// min, max and default are all there.
struct SpeechControlResponse {
  QString id;
  std::optional<QString> label;
  std::optional<double> min;
  std::optional<double> max;
  // Read from the key "default", which cannot be a member name because it is a C++ keyword.
  std::optional<double> defaultValue;
  std::optional<QString> note;

  bool operator==(const SpeechControlResponse&) const = default;
  static SpeechControlResponse fromJson(const codec::Value& value);
};

struct SpeedControlResponse {
  // Absent means supported, unlike the flag of the same name in InstructionsResponse.
  std::optional<bool> supported;
  std::optional<QString> mode;
  std::optional<QString> note;

  bool operator==(const SpeedControlResponse&) const = default;
  static SpeedControlResponse fromJson(const codec::Value& value);
};

// One model descriptor of GET v1/models; every member but `id` is optional.
struct ModelResponse {
  QString id;
  // The raw task text. It decides which make function accepts the descriptor; without it all three
  // return nothing.
  std::optional<QString> task;
  std::optional<QString> displayName;
  std::optional<QString> sharedModelFamily;
  // Backend and adapter are carried through to the options as plain text and are not interpreted
  // by the code that copies them.
  std::optional<QString> backend;
  std::optional<QString> adapter;
  std::optional<ModelStatus> status;
  std::optional<QList<QString>> voices;
  std::optional<QList<QString>> languages;
  std::optional<QString> modelRef;
  std::optional<QString> activeVariant;
  std::optional<qint64> recommendedMinMemoryGB;
  std::optional<bool> requiresDownload;
  // An absent value becomes false in the resource hint, as does an absent requiresDownload.
  std::optional<bool> offlineCapable;
  std::optional<QString> dependencyGroup;
  std::optional<QList<QString>> timestampGranularity;
  std::optional<QList<QString>> timestampSource;
  std::optional<ForcedAlignerResponse> forcedAligner;
  std::optional<ModelDownloadResponse> download;
  std::optional<bool> autoDetected;
  // An absent list and an empty one lead to the same empty variant list in the options.
  std::optional<QList<VariantResponse>> variants;
  std::optional<ModelFamilyResponse> qwen3TTS;
  std::optional<ModelFamilyResponse> omnivoice;
  std::optional<ModelFamilyResponse> voxcpm;
  std::optional<QList<SpeechControlResponse>> speechControls;
  std::optional<SpeedControlResponse> speedControl;
  std::optional<QString> primaryUISurface;
  std::optional<QList<QString>> capabilityTags;
  std::optional<RuntimeManagementResponse> runtimeManagement;

  bool operator==(const ModelResponse&) const = default;
  static ModelResponse fromJson(const codec::Value& value);
};

// The envelope of the catalogue answer: the descriptors sit under the key "data", which must be
// sent.
struct ModelsResponse {
  QList<ModelResponse> data;

  bool operator==(const ModelsResponse&) const = default;
  static ModelsResponse fromJson(const codec::Value& value);
};

// ---- The application's model options ----

struct ModelResourceHint {
  // Stays empty when the engine gives no figure, so a reader can tell "unknown" from a stated
  // amount. The unit is gigabytes.
  std::optional<qint64> recommendedMinMemoryGB;
  bool requiresDownload = false;
  bool offlineCapable = false;
  std::optional<QString> dependencyGroup;

  bool operator==(const ModelResourceHint&) const = default;
};

// The separately installed runtime a model needs. Build it with make(), which never leaves the
// required list empty.
struct RuntimeManagementDescriptor {
  QString capabilityID;
  // make() puts the descriptor's own capability id here when the engine names no others. Filling
  // the struct directly bypasses that rule.
  QList<QString> requiredCapabilityIDs;
  QList<QString> installedCapabilityIDs;
  // Empty also when the engine did not send the list, so an empty list alone does not prove that
  // the runtime is installed.
  QList<QString> missingCapabilityIDs;
  QString title;
  QString description;
  bool bundled = false;
  // The default policy does not allow an in-app install, so a default-constructed descriptor
  // answers false to supportsInAppRuntimeInstall() even though its scope is managedData.
  RuntimeCapabilityDownloadPolicy downloadPolicy = RuntimeCapabilityDownloadPolicy::manualOnly;
  RuntimeCapabilityInstallScope installScope = RuntimeCapabilityInstallScope::managedData;
  std::optional<QString> managedRuntimeRoot;
  std::optional<QString> configurationSource;
  std::optional<qint64> installedSizeBytes;
  std::optional<qint64> approximateMissingSizeBytes;

  bool operator==(const RuntimeManagementDescriptor&) const = default;

  // All members in order; an absent or empty required list becomes the one-element list of
  // `capabilityID`.
  static RuntimeManagementDescriptor make(
      QString capabilityID, std::optional<QList<QString>> requiredCapabilityIDs,
      QList<QString> installedCapabilityIDs, QList<QString> missingCapabilityIDs, QString title,
      QString description, bool bundled, RuntimeCapabilityDownloadPolicy downloadPolicy,
      RuntimeCapabilityInstallScope installScope, std::optional<QString> managedRuntimeRoot,
      std::optional<QString> configurationSource, std::optional<qint64> installedSizeBytes,
      std::optional<qint64> approximateMissingSizeBytes);

  // Not bundled, in the managed data area, and obtainable on first use (prompted or automatic).
  bool supportsInAppRuntimeInstall() const;
};

// The application's form of VariantResponse. It differs in that the broken-cache flag always has a
// value.
struct ModelVariant {
  QString modelRef;
  QString displayName;
  ModelStatus status = ModelStatus::notInstalled;
  std::optional<ModelDownloadState> download;
  bool hasBrokenCache = false;
  std::optional<QString> localPath;
  std::optional<qint64> localSizeBytes;

  bool operator==(const ModelVariant&) const = default;
  // The identity of a variant in lists and selections.
  const QString& id() const { return modelRef; }
};

// A control with a complete range, so the three numbers can be used without checks when it comes
// from makeTTSModelOption(). The order of minimum, maximum and default is not verified there.
struct SpeechControlOption {
  QString id;
  // Holds the control's id when the engine sends no label.
  QString label;
  double minValue = 0;
  double maxValue = 0;
  double defaultValue = 0;
  std::optional<QString> note;

  bool operator==(const SpeechControlOption&) const = default;
};

// Has the same members as ForcedAlignerResponse but belongs to the application's side, so the
// options do not depend on the record that is decoded from JSON.
struct ForcedAlignerStatus {
  bool enabled = false;
  std::optional<QString> modelRef;

  bool operator==(const ForcedAlignerStatus&) const = default;
};

// One entry for the speech side of the model library. Despite the prefix it also covers voice
// conversion and chat models, so code that needs pure speech synthesis has to look at the task.
struct TTSModelOption {
  QString id;
  // Also speech for a "tts." task that the application does not know by name.
  ModelLibraryTask task = ModelLibraryTask::speech;
  std::optional<QString> primaryUISurface;
  QList<QString> capabilityTags;
  // Falls back to the model id when the engine sends no display name.
  QString displayName;
  std::optional<QString> sharedModelFamily;
  ModelStatus status = ModelStatus::notInstalled;
  std::optional<QString> backend;
  std::optional<QString> adapter;
  std::optional<QString> modelRef;
  std::optional<QString> activeVariant;
  QList<QString> voices;
  QList<QString> languages;
  QList<SpeechControlOption> speechControls;
  // Starts as true because a model without a speed record is taken to support it; an explicit
  // false from the engine turns it off.
  bool speedControlSupported = true;
  std::optional<QString> speedControlMode;
  std::optional<QString> speedControlNote;
  // Starts as false: instructions need a positive statement from one of the model's family
  // records.
  bool instructionsSupported = false;
  bool instructionsRequired = false;
  std::optional<QString> instructionsPurpose;
  bool autoDetected = false;
  ModelResourceHint resourceHint;
  // Empty means that the engine sent no usable runtime record, which covers both an absent and an
  // incomplete one.
  std::optional<RuntimeManagementDescriptor> runtimeManagement;
  std::optional<ModelDownloadState> download;
  QList<ModelVariant> variants;

  bool operator==(const TTSModelOption&) const = default;
};

// Shares most members by name with AlignerModelOption, because one template in the source file
// fills both. Renaming a shared member in one struct breaks that template.
struct TranscriptionModelOption {
  QString id;
  QString displayName;
  ModelStatus status = ModelStatus::notInstalled;
  std::optional<QString> backend;
  std::optional<QString> adapter;
  std::optional<QString> modelRef;
  std::optional<QString> activeVariant;
  QList<QString> languages;
  QList<QString> timestampGranularities;
  QList<QString> timestampSources;
  // Empty when the descriptor does not mention an aligner, which is distinct from a present record
  // with enabled set to false.
  std::optional<ForcedAlignerStatus> forcedAligner;
  bool autoDetected = false;
  ModelResourceHint resourceHint;
  std::optional<RuntimeManagementDescriptor> runtimeManagement;
  std::optional<ModelDownloadState> download;
  QList<ModelVariant> variants;

  bool operator==(const TranscriptionModelOption&) const = default;
};

// Made from "stt.align" descriptors. It has the members of TranscriptionModelOption except the
// forced aligner, which applies to transcription models.
struct AlignerModelOption {
  QString id;
  QString displayName;
  ModelStatus status = ModelStatus::notInstalled;
  std::optional<QString> backend;
  std::optional<QString> adapter;
  std::optional<QString> modelRef;
  std::optional<QString> activeVariant;
  QList<QString> languages;
  QList<QString> timestampGranularities;
  QList<QString> timestampSources;
  bool autoDetected = false;
  ModelResourceHint resourceHint;
  std::optional<RuntimeManagementDescriptor> runtimeManagement;
  std::optional<ModelDownloadState> download;
  QList<ModelVariant> variants;

  bool operator==(const AlignerModelOption&) const = default;
};

// The option a descriptor yields, or none when its task belongs elsewhere.
std::optional<TTSModelOption> makeTTSModelOption(const ModelResponse& model);
// Accepts exactly "stt.transcribe"; other "stt." texts give nothing, unlike the prefix match used
// for speech models.
std::optional<TranscriptionModelOption> makeTranscriptionModelOption(const ModelResponse& model);
std::optional<AlignerModelOption> makeAlignerModelOption(const ModelResponse& model);
// None when the record is absent or lacks one of its six required members.
std::optional<RuntimeManagementDescriptor> makeRuntimeManagementDescriptor(
    const std::optional<RuntimeManagementResponse>& response);

// The three lists of one catalogue answer, in this order.
struct ModelCatalog {
  QList<TTSModelOption> speechModels;
  QList<TranscriptionModelOption> transcriptionModels;
  QList<AlignerModelOption> alignerModels;

  bool operator==(const ModelCatalog&) const = default;
};

// ---- Download and runtime installation records ----

// The progress of one runtime installation job as the model library shows it.
struct RuntimeInstallProgressSnapshot {
  QString id;
  QString capabilityID;
  QString title;
  QString description;
  // The default for a snapshot that has not been filled yet.
  JobStatus status = JobStatus::queued;
  double progress = 0;
  std::optional<QString> errorCode;
  std::optional<QString> errorMessage;
  // Seconds since the Unix epoch.
  std::optional<double> createdAt;
  std::optional<double> updatedAt;

  bool operator==(const RuntimeInstallProgressSnapshot&) const = default;
};

// The outcome of clearing one model's cached download. The path and byte count are optional, so
// "removed" is the member to rely on for the result.
struct ModelDownloadCacheClearResponse {
  QString modelRef;
  std::optional<QString> localPath;
  bool removed = false;
  std::optional<qint64> removedBytes;

  bool operator==(const ModelDownloadCacheClearResponse&) const = default;
  static ModelDownloadCacheClearResponse fromJson(const codec::Value& value);
};

struct ModelDownloadCompletedClearResponse {
  // Sent by the engine next to the list of references; decoding does not compare the two.
  qint64 clearedCount = 0;
  QList<QString> modelRefs;

  bool operator==(const ModelDownloadCompletedClearResponse&) const = default;
  static ModelDownloadCompletedClearResponse fromJson(const codec::Value& value);
};

// The jobs come under the key "data", as in ModelsResponse, and use the general job record.
struct RuntimeInstallJobsResponse {
  QList<JobResponse> data;

  bool operator==(const RuntimeInstallJobsResponse&) const = default;
  static RuntimeInstallJobsResponse fromJson(const codec::Value& value);
};

}  // namespace ondara::core
