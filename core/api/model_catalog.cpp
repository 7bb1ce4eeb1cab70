/*
 * Decodes the engine's model descriptors and turns them into the option records the application
 * works with. Decoding keeps absent members absent; defaults are filled in later by the make
 * functions, which also sort models by task. The task text decides which one of the three option
 * kinds a descriptor can become, because the accepted texts do not overlap. Enum values and their
 * wire texts are paired in constant tables that serve both directions. The helpers in the unnamed
 * namespace do the conversions that the option kinds have in common.
 */
#include "core/api/model_catalog.hpp"

#include <array>
#include <utility>

namespace ondara::core {
namespace {

// A small array of value and text pairs, searched from the front. The explicit size in each table
// below makes extra rows a compile error, but a missing row would be filled with a null text
// pointer, so size and rows must change together.
template <class E, std::size_t N>
using EnumTexts = std::array<std::pair<E, const char*>, N>;

constexpr EnumTexts<ModelStatus, 4> kModelStatusTexts{{
    {ModelStatus::available, "available"},
    {ModelStatus::dependencyMissing, "dependency_missing"},
    {ModelStatus::notDownloaded, "not_downloaded"},
    {ModelStatus::notInstalled, "not_installed"},
}};

// Row order matters here: allModelLibraryTasks() returns the tasks in this order and promises
// declaration order. A new task needs a row here, a title below and the matching place in the
// enum.
constexpr EnumTexts<ModelLibraryTask, 7> kTaskTexts{{
    {ModelLibraryTask::speech, "tts.speech"},
    {ModelLibraryTask::voiceDesign, "tts.voice_design"},
    {ModelLibraryTask::voiceClone, "tts.voice_clone"},
    {ModelLibraryTask::voiceSwap, "audio.voice_swap"},
    {ModelLibraryTask::transcription, "stt.transcribe"},
    {ModelLibraryTask::alignment, "stt.align"},
    {ModelLibraryTask::llm, "llm.chat"},
}};

// Indexed by the numeric value of the task, not searched. For example voiceSwap is the fourth
// enumerator, value 3, and so gets "Voice Conversion". Reordering the enum without this array
// would give wrong titles.
constexpr std::array<const char*, 7> kTaskTitles{
    "TTS", "Voice Design", "Voice Clone", "Voice Conversion", "STT", "Aligner", "LLM"};

constexpr EnumTexts<RuntimeCapabilityDownloadPolicy, 4> kPolicyTexts{{
    {RuntimeCapabilityDownloadPolicy::bundledOnly, "bundled_only"},
    {RuntimeCapabilityDownloadPolicy::promptOnFirstUse, "prompt_on_first_use"},
    {RuntimeCapabilityDownloadPolicy::autoOnFirstUse, "auto_on_first_use"},
    {RuntimeCapabilityDownloadPolicy::manualOnly, "manual_only"},
}};

constexpr EnumTexts<RuntimeCapabilityInstallScope, 2> kScopeTexts{{
    {RuntimeCapabilityInstallScope::bundled, "bundled"},
    {RuntimeCapabilityInstallScope::managedData, "managed_data"},
}};

// Exact, case-sensitive match: "available" is found, "Available" is not. An unknown text gives no
// value, which leaves the choice of a fallback to the caller.
template <class E, std::size_t N>
std::optional<E> fromText(const EnumTexts<E, N>& table, const QString& text) {
  for (const auto& [value, name] : table) {
    if (text == QLatin1String(name)) return value;
  }
  return std::nullopt;
}

template <class E, std::size_t N>
QString toText(const EnumTexts<E, N>& table, E value) {
  for (const auto& [candidate, name] : table) {
    if (candidate == value) return QString::fromLatin1(name);
  }
  // Reached when the value has no row in the table. The caller then gets a null string, which also
  // counts as empty.
  return {};
}

using Texts = QList<QString>;

// An unknown download need or offline ability is reported as false, so the result no longer tells
// "not stated" from "no". The memory figure and dependency group stay optional and keep that
// difference.
ModelResourceHint resourceHint(const ModelResponse& model) {
  return {model.recommendedMinMemoryGB, model.requiresDownload.value_or(false),
          model.offlineCapable.value_or(false), model.dependencyGroup};
}

// Keeps the engine's order. An absent list and an empty list both give an empty result, and an
// absent broken-cache flag becomes false.
QList<ModelVariant> variants(const ModelResponse& model) {
  QList<ModelVariant> out;
  for (const VariantResponse& variant : model.variants.value_or(QList<VariantResponse>{})) {
    out.push_back({variant.modelRef, variant.displayName, variant.status, variant.download,
                   variant.hasBrokenCache.value_or(false), variant.localPath,
                   variant.localSizeBytes});
  }
  return out;
}

// Turns the raw controls into ones that have a complete range, so that users of
// SpeechControlOption need not check for missing numbers.
QList<SpeechControlOption> speechControls(const ModelResponse& model) {
  QList<SpeechControlOption> out;
  for (const auto& control : model.speechControls.value_or(QList<SpeechControlResponse>{})) {
    // Tests for presence, not for value: a control with min 0, max 1 and default 0 is kept, while
    // one with min 0 and max 1 but no default is dropped. The remaining controls keep their order.
    if (!control.min || !control.max || !control.defaultValue) continue;
    // A control without a label shows its id instead.
    out.push_back({control.id, control.label.value_or(control.id), *control.min, *control.max,
                   *control.defaultValue, control.note});
  }
  return out;
}

// The instructions record of the first family record that carries one.
std::optional<InstructionsResponse> familyInstructions(const ModelResponse& model) {
  // The order of this list is the precedence. Pointers are used so that the family records are not
  // copied while searching.
  for (const auto* family : {&model.qwen3TTS, &model.omnivoice, &model.voxcpm}) {
    // A family record without instructions does not end the search. If qwen3TTS is present but has
    // none and voxcpm has some, the voxcpm record is returned. An instructions record with all its
    // members unset still counts as found.
    if (*family && (*family)->instructions) return (*family)->instructions;
  }
  return std::nullopt;
}

// The members the transcription and aligner options share.
template <class Option>
Option makeListeningOption(const ModelResponse& model) {
  // Relies on both option types naming these members alike; a member set here must exist in each
  // of them. Members that belong to one kind, such as the forced aligner, are set by the caller
  // afterwards.
  Option option;
  option.id = model.id;
  option.displayName = model.displayName.value_or(model.id);
  // A model whose status the engine leaves out is treated as not installed, not as usable.
  option.status = model.status.value_or(ModelStatus::notInstalled);
  option.backend = model.backend;
  option.adapter = model.adapter;
  option.modelRef = model.modelRef;
  option.activeVariant = model.activeVariant;
  option.languages = model.languages.value_or(Texts{});
  option.timestampGranularities = model.timestampGranularity.value_or(Texts{});
  option.timestampSources = model.timestampSource.value_or(Texts{});
  option.autoDetected = model.autoDetected.value_or(false);
  option.resourceHint = resourceHint(model);
  // Stays empty both when the engine sends no record and when the record is incomplete.
  option.runtimeManagement = makeRuntimeManagementDescriptor(model.runtimeManagement);
  option.download = model.download;
  option.variants = variants(model);
  return option;
}

}  // namespace

// The unnamed tag carries no data. It selects the overload, since functions cannot be told apart
// by return type alone.
std::optional<ModelStatus> enumFromText(codec::EnumTag<ModelStatus>, const QString& text) {
  return fromText(kModelStatusTexts, text);
}
QString enumText(ModelStatus status) { return toText(kModelStatusTexts, status); }

std::optional<ModelLibraryTask> enumFromText(codec::EnumTag<ModelLibraryTask>,
                                             const QString& text) {
  return fromText(kTaskTexts, text);
}
QString enumText(ModelLibraryTask task) { return toText(kTaskTexts, task); }

QString title(ModelLibraryTask task) {
  // The cast is a plain array index without a bounds check, so the value must be one of the
  // declared tasks.
  return QString::fromLatin1(kTaskTitles[static_cast<std::size_t>(task)]);
}

// The list is built on the first call and shared afterwards, so the returned reference stays valid
// until the static is destroyed at program exit. Initialisation of a local static is thread-safe
// in C++.
const QList<ModelLibraryTask>& allModelLibraryTasks() {
  static const QList<ModelLibraryTask> tasks = [] {
    QList<ModelLibraryTask> all;
    for (const auto& entry : kTaskTexts) all.push_back(entry.first);
    return all;
  }();
  return tasks;
}

RuntimeManagementDescriptor RuntimeManagementDescriptor::make(
    QString capabilityID, std::optional<QList<QString>> requiredCapabilityIDs,
    QList<QString> installedCapabilityIDs, QList<QString> missingCapabilityIDs, QString title,
    QString description, bool bundled, RuntimeCapabilityDownloadPolicy downloadPolicy,
    RuntimeCapabilityInstallScope installScope, std::optional<QString> managedRuntimeRoot,
    std::optional<QString> configurationSource, std::optional<qint64> installedSizeBytes,
    std::optional<qint64> approximateMissingSizeBytes) {
  // An absent list and an empty one are merged here, so that one test covers both.
  QList<QString> required = requiredCapabilityIDs.value_or(QList<QString>{});
  // Must run before the return below, which moves capabilityID away. With id "tts-runtime" and no
  // list given, the required list becomes just "tts-runtime".
  if (required.isEmpty()) required = {capabilityID};
  // Filled by position. Several neighbours share a type, such as the installed and missing lists
  // or title and description, so the order has to be checked by eye against the struct.
  return {std::move(capabilityID),
          std::move(required),
          std::move(installedCapabilityIDs),
          std::move(missingCapabilityIDs),
          std::move(title),
          std::move(description),
          bundled,
          downloadPolicy,
          installScope,
          std::move(managedRuntimeRoot),
          std::move(configurationSource),
          installedSizeBytes,
          approximateMissingSizeBytes};
}

// All three conditions are needed. An unbundled runtime in managed data with the manualOnly policy
// gives false, and so does a promptOnFirstUse runtime that is marked as bundled.
bool RuntimeManagementDescriptor::supportsInAppRuntimeInstall() const {
  return !bundled && installScope == RuntimeCapabilityInstallScope::managedData &&
         (downloadPolicy == RuntimeCapabilityDownloadPolicy::promptOnFirstUse ||
          downloadPolicy == RuntimeCapabilityDownloadPolicy::autoOnFirstUse);
}

std::optional<RuntimeCapabilityDownloadPolicy> enumFromText(
    codec::EnumTag<RuntimeCapabilityDownloadPolicy>, const QString& text) {
  return fromText(kPolicyTexts, text);
}
QString enumText(RuntimeCapabilityDownloadPolicy policy) { return toText(kPolicyTexts, policy); }

std::optional<RuntimeCapabilityInstallScope> enumFromText(
    codec::EnumTag<RuntimeCapabilityInstallScope>, const QString& text) {
  return fromText(kScopeTexts, text);
}
QString enumText(RuntimeCapabilityInstallScope scope) { return toText(kScopeTexts, scope); }

// The flag has to be sent, while the aligner's model reference may be missing even when the flag
// is true.
ForcedAlignerResponse ForcedAlignerResponse::fromJson(const codec::Value& v) {
  return {v.required<bool>("enabled"), v.optional<QString>("model_ref")};
}

VariantResponse VariantResponse::fromJson(const codec::Value& v) {
  return {v.required<QString>("model_ref"),      v.required<QString>("display_name"),
          v.required<ModelStatus>("status"),     v.optional<ModelDownloadResponse>("download"),
          v.optional<bool>("has_broken_cache"),  v.optional<QString>("local_path"),
          v.optional<qint64>("local_size_bytes")};
}

// Accepts a record with gaps. Whether it is complete enough to use is decided later by
// makeRuntimeManagementDescriptor(), so a partial runtime record does not by itself stop the model
// from being decoded.
RuntimeManagementResponse RuntimeManagementResponse::fromJson(const codec::Value& v) {
  v.requireObject();
  return {v.optional<QString>("capability_id"),
          v.optional<Texts>("required_capability_ids"),
          v.optional<Texts>("installed_capability_ids"),
          v.optional<Texts>("missing_capability_ids"),
          v.optional<QString>("title"),
          v.optional<QString>("description"),
          v.optional<bool>("bundled"),
          v.optional<RuntimeCapabilityDownloadPolicy>("download_policy"),
          v.optional<RuntimeCapabilityInstallScope>("install_scope"),
          v.optional<QString>("managed_runtime_root"),
          v.optional<QString>("configuration_source"),
          v.optional<qint64>("installed_size_bytes"),
          v.optional<qint64>("approximate_missing_size_bytes")};
}

InstructionsResponse InstructionsResponse::fromJson(const codec::Value& v) {
  v.requireObject();
  return {v.optional<bool>("supported"), v.optional<bool>("required"),
          v.optional<QString>("purpose")};
}

ModelFamilyResponse ModelFamilyResponse::fromJson(const codec::Value& v) {
  v.requireObject();
  return {v.optional<QString>("mode"), v.optional<InstructionsResponse>("instructions")};
}

// Only the id is required. Controls without a full range are accepted at this stage and filtered
// by speechControls() when the option is made.
SpeechControlResponse SpeechControlResponse::fromJson(const codec::Value& v) {
  return {v.required<QString>("id"), v.optional<QString>("label"),  v.optional<double>("min"),
          v.optional<double>("max"), v.optional<double>("default"), v.optional<QString>("note")};
}

SpeedControlResponse SpeedControlResponse::fromJson(const codec::Value& v) {
  v.requireObject();
  return {v.optional<bool>("supported"), v.optional<QString>("mode"), v.optional<QString>("note")};
}

// Assigned member by member, so unlike the positional decoders above it does not depend on the
// declaration order.
ModelResponse ModelResponse::fromJson(const codec::Value& v) {
  ModelResponse m;
  m.id = v.required<QString>("id");
  // Kept as text instead of ModelLibraryTask, so a task this application does not list can still
  // be decoded; the make functions then choose to map it or pass it over.
  m.task = v.optional<QString>("task");
  m.displayName = v.optional<QString>("display_name");
  m.sharedModelFamily = v.optional<QString>("shared_model_family");
  m.backend = v.optional<QString>("backend");
  m.adapter = v.optional<QString>("adapter");
  m.status = v.optional<ModelStatus>("status");
  m.voices = v.optional<Texts>("voices");
  m.languages = v.optional<Texts>("languages");
  m.modelRef = v.optional<QString>("model_ref");
  m.activeVariant = v.optional<QString>("active_variant");
  m.recommendedMinMemoryGB = v.optional<qint64>("recommended_min_memory_gb");
  m.requiresDownload = v.optional<bool>("requires_download");
  m.offlineCapable = v.optional<bool>("offline_capable");
  m.dependencyGroup = v.optional<QString>("dependency_group");
  m.timestampGranularity = v.optional<Texts>("timestamp_granularity");
  m.timestampSource = v.optional<Texts>("timestamp_source");
  m.forcedAligner = v.optional<ForcedAlignerResponse>("forced_aligner");
  m.download = v.optional<ModelDownloadResponse>("download");
  m.autoDetected = v.optional<bool>("auto_detected");
  m.variants = v.optional<QList<VariantResponse>>("variants");
  m.qwen3TTS = v.optional<ModelFamilyResponse>("qwen3_tts");
  m.omnivoice = v.optional<ModelFamilyResponse>("omnivoice");
  m.voxcpm = v.optional<ModelFamilyResponse>("voxcpm");
  m.speechControls = v.optional<QList<SpeechControlResponse>>("speech_controls");
  m.speedControl = v.optional<SpeedControlResponse>("speed_control");
  m.primaryUISurface = v.optional<QString>("primary_ui_surface");
  m.capabilityTags = v.optional<Texts>("capability_tags");
  m.runtimeManagement = v.optional<RuntimeManagementResponse>("runtime_management");
  return m;
}

ModelsResponse ModelsResponse::fromJson(const codec::Value& v) {
  return {v.required<QList<ModelResponse>>("data")};
}

std::optional<RuntimeManagementDescriptor> makeRuntimeManagementDescriptor(
    const std::optional<RuntimeManagementResponse>& response) {
  if (!response) return std::nullopt;
  const RuntimeManagementResponse& r = *response;
  // Each test asks whether the member was sent. A "bundled" value of false passes, because the
  // optional is tested and not the bool inside it.
  if (!r.capabilityID || !r.title || !r.description || !r.bundled || !r.downloadPolicy ||
      !r.installScope) {
    return std::nullopt;
  }
  // The installed and missing lists default to empty, but the required list is passed on still
  // optional, since make() has its own rule for filling it.
  return RuntimeManagementDescriptor::make(
      *r.capabilityID, r.requiredCapabilityIDs, r.installedCapabilityIDs.value_or(Texts{}),
      r.missingCapabilityIDs.value_or(Texts{}), *r.title, *r.description, *r.bundled,
      *r.downloadPolicy, *r.installScope, r.managedRuntimeRoot, r.configurationSource,
      r.installedSizeBytes, r.approximateMissingSizeBytes);
}

// Accepts the whole "tts." group plus voice swap and chat models, so the resulting options are
// wider than text to speech alone. The two "stt." tasks are turned away and handled by the
// functions below.
std::optional<TTSModelOption> makeTTSModelOption(const ModelResponse& model) {
  if (!model.task) return std::nullopt;
  const QString& task = *model.task;
  const bool speechTask = task.startsWith(QLatin1String("tts."));
  if (!speechTask && task != QLatin1String("audio.voice_swap") &&
      task != QLatin1String("llm.chat")) {
    return std::nullopt;
  }
  TTSModelOption option;
  option.id = model.id;
  // An accepted task without a row in the table falls back to speech. For example "tts.other"
  // passes the prefix test, is not found, and is listed as a speech model.
  option.task = fromText(kTaskTexts, task).value_or(ModelLibraryTask::speech);
  option.primaryUISurface = model.primaryUISurface;
  option.capabilityTags = model.capabilityTags.value_or(Texts{});
  option.displayName = model.displayName.value_or(model.id);
  option.sharedModelFamily = model.sharedModelFamily;
  option.status = model.status.value_or(ModelStatus::notInstalled);
  option.backend = model.backend;
  option.adapter = model.adapter;
  option.modelRef = model.modelRef;
  option.activeVariant = model.activeVariant;
  option.voices = model.voices.value_or(Texts{});
  option.languages = model.languages.value_or(Texts{});
  option.speechControls = speechControls(model);
  // Speed control counts as supported unless the engine says otherwise: no record keeps the
  // option's default of true, and a record without "supported" also gives true. An explicit false
  // is what turns it off.
  if (model.speedControl) {
    option.speedControlSupported = model.speedControl->supported.value_or(true);
    option.speedControlMode = model.speedControl->mode;
    option.speedControlNote = model.speedControl->note;
  }
  // The opposite default to speed control: without a record, or without the flags in it,
  // instructions are neither supported nor required.
  if (std::optional<InstructionsResponse> instructions = familyInstructions(model)) {
    option.instructionsSupported = instructions->supported.value_or(false);
    option.instructionsRequired = instructions->required.value_or(false);
    option.instructionsPurpose = instructions->purpose;
  }
  option.autoDetected = model.autoDetected.value_or(false);
  option.resourceHint = resourceHint(model);
  option.runtimeManagement = makeRuntimeManagementDescriptor(model.runtimeManagement);
  option.download = model.download;
  option.variants = variants(model);
  return option;
}

std::optional<TranscriptionModelOption> makeTranscriptionModelOption(const ModelResponse& model) {
  // Comparing an empty optional with a string gives unequal, so a descriptor without a task is
  // turned away here without a separate test.
  if (model.task != QStringLiteral("stt.transcribe")) return std::nullopt;
  auto option = makeListeningOption<TranscriptionModelOption>(model);
  // An aligner record that is present but disabled is still copied, so the option can tell
  // "disabled" from "not mentioned".
  if (model.forcedAligner) {
    option.forcedAligner =
        ForcedAlignerStatus{model.forcedAligner->enabled, model.forcedAligner->modelRef};
  }
  return option;
}

// Needs nothing beyond the shared members, so the common builder supplies the whole option once
// the task matches.
std::optional<AlignerModelOption> makeAlignerModelOption(const ModelResponse& model) {
  if (model.task != QStringLiteral("stt.align")) return std::nullopt;
  return makeListeningOption<AlignerModelOption>(model);
}

// The "removed" flag is required, while the path and byte count may be missing, so a result can
// report a removal without its size.
ModelDownloadCacheClearResponse ModelDownloadCacheClearResponse::fromJson(const codec::Value& v) {
  return {v.required<QString>("model_ref"), v.optional<QString>("local_path"),
          v.required<bool>("removed"), v.optional<qint64>("removed_bytes")};
}

ModelDownloadCompletedClearResponse ModelDownloadCompletedClearResponse::fromJson(
    const codec::Value& v) {
  return {v.required<qint64>("cleared_count"), v.required<Texts>("model_refs")};
}

RuntimeInstallJobsResponse RuntimeInstallJobsResponse::fromJson(const codec::Value& v) {
  return {v.required<QList<JobResponse>>("data")};
}

}  // namespace ondara::core
