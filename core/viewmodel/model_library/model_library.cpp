/*
 * Turns the model options of the speech, transcription and aligner lists into ModelLibraryEntry
 * values, and derives what a library screen shows about them. The from overloads share commonEntry
 * for the fields that the option types have in common, then add their own. The list builders
 * filter by task, sort the speech and voice design groups by fixed tables, and join the groups in
 * a set order. The presentation methods read scale, quantization and tradeoff tags out of the
 * model ref by substring search, so the spelling of refs and the order of the fragment rows decide
 * the result. The remaining functions work on download states, download history and transcription
 * history, and keep no state of their own.
 */
#include "core/viewmodel/model_library/model_library.hpp"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>

#include "core/platform/app_folders.hpp"
#include "core/viewmodel/catalog_selection.hpp"

namespace ondara::core {
namespace {

// Looks at the download job alone. The variant's own status can still say that the files are gone
// or a runtime is missing, so the callers below test that as well.
bool hasCompletedDownload(const ModelVariant& variant) {
  return variant.download && variant.download->status == JobStatus::completed;
}

// A template because the option types are separate structs that carry the same member names. An
// option type passed here must have each member read below. Fields specific to one type are left
// at their defaults for the from overloads to fill.
template <typename Option>
ModelLibraryEntry commonEntry(const Option& option, ModelLibraryTask task) {
  ModelLibraryEntry entry;
  entry.modelID = option.id;
  entry.task = task;
  entry.displayName = option.displayName;
  entry.status = option.status;
  entry.backend = option.backend;
  entry.adapter = option.adapter;
  // An option without an active variant falls back to its own modelRef, which
  // activeVariantDisplayName later looks up among the variants.
  entry.activeVariant = option.activeVariant ? option.activeVariant : option.modelRef;
  entry.modelRef = option.modelRef;
  entry.variants = option.variants;
  entry.languages = option.languages;
  entry.autoDetected = option.autoDetected;
  entry.resourceHint = option.resourceHint;
  entry.runtimeManagement = option.runtimeManagement;
  entry.download = option.download;
  return entry;
}

// One row of a fixed display order. Lower keys come first, and the position of a row in its table
// has no effect.
struct SortKey {
  const char* modelID;
  int key;
};

// Order of the speech group. The values are compared with each other and with the 100 that sortKey
// gives to unlisted models, so a key above 100 would place a listed model after the unlisted ones.
constexpr SortKey kSpeechOrder[] = {
    {"qwen3-tts", 10}, {"qwen3-tts-custom-voice", 11},  {"voxcpm", 19},           {"kokoro", 20},
    {"omnivoice", 21}, {"chatterbox-multilingual", 30}, {"chatterbox-turbo", 31},
};
// The voice design group has its own order, since a model can appear in both groups with a
// different rank: omnivoice has key 21 for speech and 30 here.
constexpr SortKey kVoiceDesignOrder[] = {
    {"qwen3-tts-voice-design", 10},
    {"voxcpm", 20},
    {"omnivoice", 30},
};

// Takes the table by reference to an array so that its length N is deduced, and tables of
// different length work without passing a count. The id must match exactly, including case.
template <std::size_t N>
int sortKey(const QString& modelID, const SortKey (&table)[N]) {
  for (const SortKey& row : table) {
    if (modelID == QLatin1String(row.modelID)) return row.key;
  }
  // Unlisted models share one key above those in both tables, so they land at the end, ordered
  // among themselves by display name.
  return 100;
}

// Stable: entries equal on the key and the display name keep their order.
template <std::size_t N>
void sortByTable(QList<ModelLibraryEntry>& entries, const SortKey (&table)[N],
                 const QString& localeName) {
  // Made only when two entries share a key: opening a collator costs more than the sort.
  std::optional<QCollator> collator;
  // Captures the collator by reference, so the one made on the first call serves the later
  // comparisons of the same sort.
  const auto names = [&collator, &localeName](const QString& a, const QString& b) {
    if (!collator) {
      // An empty locale name means the application's default locale.
      collator.emplace(localeName.isEmpty() ? QLocale() : QLocale(localeName));
      collator->setCaseSensitivity(Qt::CaseInsensitive);
    }
    return collator->compare(a, b) < 0;
  };
  QList<std::pair<int, ModelLibraryEntry>> keyed;
  keyed.reserve(entries.size());
  for (ModelLibraryEntry& entry : entries) {
    // The key has to be read before the entry is moved on the next line, because the move may
    // leave modelID empty.
    const int key = sortKey(entry.modelID, table);
    keyed.append({key, std::move(entry)});
  }
  // The table key decides first, and names are compared only on a tie. In the speech table
  // qwen3-tts (10) precedes voxcpm (19) whatever their names are, while two unlisted models, both
  // 100, are compared by name.
  std::stable_sort(keyed.begin(), keyed.end(), [&names](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return names(a.second.displayName, b.second.displayName);
  });
  // The entries were moved from above, so the list is emptied and refilled from the sorted pairs.
  entries.clear();
  for (auto& [key, entry] : keyed) entries.append(std::move(entry));
}

}  // namespace

// The optional task overrides the model's own. The voice design list uses it to present a speech
// model under the voiceDesign task; without it the entry keeps model.task.
ModelLibraryEntry ModelLibraryEntry::from(const TTSModelOption& model,
                                          std::optional<ModelLibraryTask> task) {
  ModelLibraryEntry entry = commonEntry(model, task.value_or(model.task));
  entry.primaryUISurface = model.primaryUISurface;
  entry.capabilityTags = model.capabilityTags;
  entry.sharedModelFamily = model.sharedModelFamily;
  entry.voices = model.voices;
  return entry;
}

ModelLibraryEntry ModelLibraryEntry::from(const TranscriptionModelOption& model) {
  ModelLibraryEntry entry = commonEntry(model, ModelLibraryTask::transcription);
  entry.timestampGranularities = model.timestampGranularities;
  entry.timestampSources = model.timestampSources;
  entry.forcedAligner = model.forcedAligner;
  return entry;
}

ModelLibraryEntry ModelLibraryEntry::from(const AlignerModelOption& model) {
  ModelLibraryEntry entry = commonEntry(model, ModelLibraryTask::alignment);
  entry.timestampGranularities = model.timestampGranularities;
  entry.timestampSources = model.timestampSources;
  return entry;
}

// The task goes in along with the model id because one model can be listed twice, once for speech
// and once for voice design.
QString ModelLibraryEntry::id() const { return librarySelectionID(modelID, task); }

// Gives the display name of the variant whose ref equals activeVariant. If no variant matches, the
// raw ref is returned, so the result is empty only when there is no active variant.
std::optional<QString> ModelLibraryEntry::activeVariantDisplayName() const {
  if (!activeVariant) return std::nullopt;
  for (const ModelVariant& variant : variants) {
    if (variant.modelRef == *activeVariant) return variant.displayName;
  }
  return activeVariant;
}

// Counts by status alone, without asking for a download record. A variant that is available but
// has no completed download counts here and not in downloadedVariantCount.
qsizetype ModelLibraryEntry::readyVariantCount() const {
  return std::count_if(variants.begin(), variants.end(), [](const ModelVariant& variant) {
    return variant.status == ModelStatus::available;
  });
}

// A completed job is not enough: a variant whose status is notDownloaded is left out even if its
// last download finished.
qsizetype ModelLibraryEntry::downloadedVariantCount() const {
  return std::count_if(variants.begin(), variants.end(), [](const ModelVariant& variant) {
    return hasCompletedDownload(variant) && variant.status != ModelStatus::notDownloaded;
  });
}

// Both statuses accepted here also pass the test in downloadedVariantCount, so when this is true
// that count is at least one.
bool ModelLibraryEntry::hasDownloadedVariantNeedingRuntime() const {
  return std::any_of(variants.begin(), variants.end(), [](const ModelVariant& variant) {
    return hasCompletedDownload(variant) && (variant.status == ModelStatus::dependencyMissing ||
                                             variant.status == ModelStatus::notInstalled);
  });
}

namespace {

// A search fragment and the text it maps to. Both are read as Latin-1, so they should stay within
// that character set.
struct Fragment {
  const char* fragment;
  const char* text;
};

// The first row whose fragment `text` contains.
std::optional<QString> firstFragment(const QString& text, std::initializer_list<Fragment> rows) {
  // Rows are tried in the given order and the match is case sensitive. Callers pass lowercase
  // text, and a fragment that is part of a longer one must come after it.
  for (const Fragment& row : rows) {
    if (text.contains(QLatin1String(row.fragment))) return QString::fromLatin1(row.text);
  }
  return std::nullopt;
}

// Builds a lookup key such as model_library.tag.balanced, not display text. The size tables below
// spell out the full key, so a change to this prefix must be made there too.
QString tag(const char* name) { return QStringLiteral("model_library.tag.") + QLatin1String(name); }

// Searches the ref and the display name together, so a size given in just one of them is found.
// The space between them keeps a fragment from matching across the join. The
// whisper-large-v3-turbo row must stay ahead of whisper-large-v3, which is contained in it;
// otherwise turbo would be shown as 1550M instead of 809M.
std::optional<QString> variantScale(const ModelVariant& variant) {
  const QString text = (variant.modelRef + QLatin1Char(' ') + variant.displayName).toLower();
  return firstFragment(text, {{"82m", "82M"},
                              {"350m", "350M"},
                              {"500m", "500M"},
                              {"0.6b", "0.6B"},
                              {"0.8b", "0.8B"},
                              {"1.7b", "1.7B"},
                              {"2b", "2B"},
                              {"4b", "4B"},
                              {"whisper-tiny", "39M"},
                              {"whisper-base", "74M"},
                              {"whisper-small", "244M"},
                              {"whisper-medium", "769M"},
                              {"whisper-large-v3-turbo", "809M"},
                              {"whisper-large-v3", "1550M"}});
}

// Size of a scale text in millions: the number between its letters, times 1000 for "B".
double scaleSize(const QString& scale) {
  qsizetype begin = 0;
  qsizetype end = scale.size();
  while (begin < end && scale.at(begin).isLetter()) ++begin;
  while (end > begin && scale.at(end - 1).isLetter()) --end;
  bool ok = false;
  // For "0.6B" the letters are trimmed to "0.6", which gives 600 below; "82M" gives 82. Text with
  // no number between its letters fails to parse and counts as 0, so it would sort as the
  // smallest.
  const double number = scale.mid(begin, end - begin).toDouble(&ok);
  if (!ok) return 0;
  return scale.endsWith(QLatin1Char('B')) ? number * 1000 : number;
}

// Expects a lowercase ref. Returns nothing when the ref names none of these formats, and the
// caller then adds no tag.
std::optional<QString> quantizationTag(const QString& ref) {
  if (ref.contains(QLatin1String("4bit"))) return tag("high_speed");
  for (const char* bits : {"5bit", "6bit", "8bit"}) {
    if (ref.contains(QLatin1String(bits))) return tag("balanced");
  }
  if (ref.contains(QLatin1String("bf16")) || ref.contains(QLatin1String("fp16"))) {
    return tag("best_fidelity");
  }
  return std::nullopt;
}

// Whisper is tagged by size and not by quantization. As in variantScale, large-v3-turbo must
// precede large-v3: turbo then gets high_speed instead of best_accuracy.
std::optional<QString> whisperSizeTag(const QString& ref) {
  return firstFragment(ref, {{"tiny", "model_library.tag.fastest"},
                             {"base", "model_library.tag.high_speed"},
                             {"small", "model_library.tag.balanced"},
                             {"medium", "model_library.tag.higher_accuracy"},
                             {"large-v3-turbo", "model_library.tag.high_speed"},
                             {"large-v3", "model_library.tag.best_accuracy"}});
}

// The size is tried first, and the quantization tag is used only if no size fragment matches.
std::optional<QString> recognitionSizeTag(const QString& ref) {
  if (auto size = firstFragment(ref, {{"0.6b", "model_library.tag.balanced"},
                                      {"4b", "model_library.tag.higher_accuracy"},
                                      {"8b", "model_library.tag.best_accuracy"}})) {
    return size;
  }
  return quantizationTag(ref);
}

// Unlike the other size lookups this one has a default, so a tag comes back for any ref. Row order
// matters: qwen3.5-2b-mlx-4bit contains both "2b" and "4b", and gets balanced because the 2b row
// is tried first.
QString localTextAISizeTag(const QString& ref) {
  return firstFragment(ref, {{"0.8b", "model_library.tag.fastest"},
                             {"2b", "model_library.tag.balanced"},
                             {"4b", "model_library.tag.best_quality"}})
      .value_or(tag("balanced"));
}

// Chooses tags by exact model id, then refines some of them from the ref, which must already be
// lowercase. The order of appending is the order shown by summary. For qwen3-tts with an 8bit ref
// the result is balanced, voice_clone.
QList<QString> tradeoffTags(const QString& modelID, const QString& ref) {
  QList<QString> tags;
  // Skips an empty result, so a ref without a recognised size or format simply yields fewer tags.
  const auto add = [&tags](const std::optional<QString>& value) {
    if (value) tags.append(*value);
  };
  const auto is = [&modelID](const char* id) { return modelID == QLatin1String(id); };
  if (is("kokoro")) {
    if (ref.contains(QLatin1String("82m"))) tags.append(tag("instant_speed"));
    tags.append(tag("multilingual"));
  } else if (is("chatterbox-turbo")) {
    add(quantizationTag(ref));
    tags << tag("expressive") << tag("low_latency");
  } else if (is("chatterbox-multilingual")) {
    add(quantizationTag(ref));
    tags << tag("multilingual") << tag("expressive");
  } else if (is("omnivoice")) {
    tags << tag("balanced") << tag("omnilingual") << tag("voice_clone");
  } else if (is("qwen3-tts")) {
    add(quantizationTag(ref));
    tags << tag("voice_clone");
  } else if (is("qwen3-tts-custom-voice")) {
    add(quantizationTag(ref));
    tags << tag("compatibility");
  } else if (is("voxcpm")) {
    // The tags here are fixed, whatever quantization the ref names; the same holds for omnivoice
    // and the forced aligner.
    tags << tag("best_fidelity") << tag("voice_clone");
  } else if (is("qwen3-tts-voice-design")) {
    add(quantizationTag(ref));
    tags << tag("voice_design");
  } else if (is("whisper")) {
    add(whisperSizeTag(ref));
  } else if (is("qwen3-asr")) {
    add(recognitionSizeTag(ref));
    tags << tag("transcription");
  } else if (is("chatterbox-vc")) {
    add(quantizationTag(ref));
    tags << tag("voice_swap") << tag("prosody_preserving") << tag("dedicated_vc");
  } else if (is("qwen3-forced-aligner")) {
    tags << tag("alignment");
  } else if (is("qwen3.5-local-llm")) {
    tags << localTextAISizeTag(ref);
  } else {
    // An unknown model gets at most a quantization tag, and the list may be empty.
    add(quantizationTag(ref));
  }
  // Keeps the first occurrence of a tag, so the order of the branches above survives.
  QList<QString> distinct;
  for (const QString& value : tags) {
    if (!distinct.contains(value)) distinct.append(value);
  }
  return distinct;
}

// Matches the full ref exactly, with its original case. The lowercased ref used for the tag
// lookups would miss these rows. A ref that is not in the table has no footprint to show.
std::optional<qint64> footprintBytes(const QString& modelRef) {
  static const std::initializer_list<std::pair<const char*, qint64>> table = {
      {"mlx-community/Kokoro-82M-bf16", 355442688},
      {"mlx-community/Kokoro-82M-8bit", 351805440},
      {"mlx-community/OmniVoice-bfloat16", 2033000000},
      {"mlx-community/VoxCPM2-8bit", 3230000000},
      {"mlx-community/Qwen3-TTS-12Hz-0.6B-Base-4bit", 1711362048},
      {"mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit", 1991331840},
      {"mlx-community/Qwen3-TTS-12Hz-0.6B-Base-bf16", 2516180992},
      {"mlx-community/Qwen3-TTS-12Hz-0.6B-CustomVoice-8bit", 1973612544},
      {"mlx-community/Qwen3-TTS-12Hz-1.7B-CustomVoice-8bit", 3080175616},
      {"mlx-community/Qwen3-TTS-12Hz-1.7B-VoiceDesign-4bit", 2312093696},
      {"mlx-community/chatterbox-turbo-4bit", 422121472},
      {"mlx-community/chatterbox-turbo-8bit", 708141056},
      {"mlx-community/chatterbox-turbo-fp16", 2988257280},
      {"mlx-community/chatterbox-4bit", 613904384},
      {"mlx-community/chatterbox-8bit", 936734720},
      {"mlx-community/chatterbox-fp16", 2576584704},
      {"mlx-community/whisper-tiny", 84160512},
      {"mlx-community/whisper-base-mlx", 151269376},
      {"mlx-community/whisper-small-mlx", 481320960},
      {"mlx-community/whisper-medium-mlx", 1524940800},
      {"mlx-community/whisper-large-v3-turbo", 1627664384},
      {"mlx-community/whisper-large-v3-mlx", 3087282176},
      {"mlx-community/Qwen3-ASR-0.6B-8bit", 1010802688},
      {"mlx-community/Qwen3-ASR-0.6B-bf16", 1569468416},
      {"mlx-community/Qwen3-ASR-1.7B-8bit", 2467889152},
      {"mlx-community/Qwen3-ForcedAligner-0.6B-4bit", 975888384},
      {"mlx-community/chatterbox-vc-fp16", 430600192},
      {"mlx-community/Qwen3.5-0.8B-MLX-4bit", 652058624},
      {"mlx-community/Qwen3.5-2B-MLX-4bit", 1749110784},
      {"mlx-community/Qwen3.5-4B-4bit", 3061157888},
  };
  for (const auto& [ref, bytes] : table) {
    if (modelRef == QLatin1String(ref)) return bytes;
  }
  return std::nullopt;
}

// Maps a model id to the middle part of its detail keys. A table is needed because the segment
// isn't just the id with underscores: chatterbox-vc becomes chatterbox_swap. A new model without a
// row here shares the default texts.
QString familySegment(const QString& modelID) {
  static const std::initializer_list<std::pair<const char*, const char*>> table = {
      {"kokoro", "kokoro"},
      {"qwen3-tts", "qwen3_tts"},
      {"chatterbox-turbo", "chatterbox_turbo"},
      {"chatterbox-multilingual", "chatterbox_multilingual"},
      {"omnivoice", "omnivoice"},
      {"qwen3-tts-custom-voice", "qwen3_tts_custom_voice"},
      {"voxcpm", "voxcpm"},
      {"qwen3-tts-voice-design", "qwen3_tts_voice_design"},
      {"whisper", "whisper"},
      {"qwen3-asr", "qwen3_asr"},
      {"chatterbox-vc", "chatterbox_swap"},
      {"qwen3-forced-aligner", "qwen3_forced_aligner"},
      {"qwen3.5-local-llm", "qwen3_5_onboard_textai"},
  };
  for (const auto& [id, segment] : table) {
    if (modelID == QLatin1String(id)) return QString::fromLatin1(segment);
  }
  return QStringLiteral("default");
}

}  // namespace

// Uses decimal units, 1e9 and 1e6, not powers of two. 355442688 bytes becomes "355.4 MB" and
// 2033000000 becomes "2.0 GB".
QString formatApproximateFootprint(qint64 bytes) {
  const double gigabytes = static_cast<double>(bytes) / 1e9;
  if (gigabytes >= 1) return QString::asprintf("%.1f GB", gigabytes);
  return QString::asprintf("%.1f MB", static_cast<double>(bytes) / 1e6);
}

// Joins scale, quantization and tags with a bullet, leaving out the parts that are missing so that
// no stray separator appears.
QString ModelLibraryVariantPresentation::summary() const {
  QList<QString> parts;
  if (scale) parts.append(*scale);
  if (quantization) parts.append(*quantization);
  parts.append(tradeoffTags);
  return parts.join(QString::fromUtf8(" \u2022 "));
}

// Sums up the variants of a model. The scale is literal text, while bestFor, features and
// recommendation are keys built from the family segment, such as
// model_library.detail.whisper.best_for.
ModelLibraryFamilyPresentation ModelLibraryEntry::familyPresentation() const {
  ModelLibraryFamilyPresentation family;
  QList<QString> scales;
  for (const ModelVariant& variant : variants) {
    // Variants that differ only in quantization share a scale, so duplicates are dropped. This
    // lets the size of the list tell one scale from several.
    if (std::optional<QString> scale = variantScale(variant); scale && !scales.contains(*scale)) {
      scales.append(*scale);
    }
  }
  if (scales.size() == 1) {
    family.scaleSummary = scales.front();
  } else if (scales.size() > 1) {
    // Compares by scaleSize because text order would be wrong across units: "1.7B" sorts before
    // "82M" as text, but means 1700 against 82. With scales 0.6B and 1.7B the summary is "0.6B+".
    // The list isn't empty here, so the iterator can be dereferenced.
    const auto smallest = std::min_element(
        scales.begin(), scales.end(),
        [](const QString& a, const QString& b) { return scaleSize(a) < scaleSize(b); });
    family.scaleSummary = *smallest + QLatin1Char('+');
  }
  const QString prefix =
      QStringLiteral("model_library.detail.") + familySegment(modelID) + QLatin1Char('.');
  family.bestFor = prefix + QStringLiteral("best_for");
  // Only qwen3-asr switches to the features_timestamps key, and only when the entry has timestamp
  // granularities. Another family would need a key of that name before joining this test.
  const bool timestamped =
      modelID == QLatin1String("qwen3-asr") && !timestampGranularities.isEmpty();
  family.features =
      prefix + (timestamped ? QStringLiteral("features_timestamps") : QStringLiteral("features"));
  family.recommendation = prefix + QStringLiteral("recommendation");
  return family;
}

// Uses modelID of this entry to choose the tags, so the variant should be one of its own. The
// lowercase ref serves the substring lookups.
ModelLibraryVariantPresentation ModelLibraryEntry::presentation(const ModelVariant& variant) const {
  const QString ref = variant.modelRef.toLower();
  ModelLibraryVariantPresentation presentation;
  presentation.scale = variantScale(variant);
  presentation.quantization = firstFragment(ref, {{"4bit", "4bit"},
                                                  {"5bit", "5bit"},
                                                  {"6bit", "6bit"},
                                                  {"8bit", "8bit"},
                                                  {"bf16", "bf16"},
                                                  {"fp16", "fp16"}});
  presentation.tradeoffTags = tradeoffTags(modelID, ref);
  // Passes the ref in its original case, as footprintBytes compares exactly. Without a table row
  // the footprint is left unset.
  if (std::optional<qint64> bytes = footprintBytes(variant.modelRef)) {
    presentation.approximateFootprint = formatApproximateFootprint(*bytes);
  }
  return presentation;
}

QList<ModelLibraryEntry> speechModelLibraryEntries(const QList<TTSModelOption>& models,
                                                   const QString& localeName) {
  QList<ModelLibraryEntry> entries = modelLibraryEntries(models, ModelLibraryTask::speech);
  sortByTable(entries, kSpeechOrder, localeName);
  return entries;
}

// Collects models made for voice design together with speech models that carry the voice_design
// tag. The latter appear in the speech list as well, so the task is forced to voiceDesign to tell
// the two entries apart.
QList<ModelLibraryEntry> voiceDesignModelLibraryEntries(const QList<TTSModelOption>& models,
                                                        const QString& localeName) {
  QList<ModelLibraryEntry> entries;
  for (const TTSModelOption& model : models) {
    const bool designs = model.task == ModelLibraryTask::voiceDesign ||
                         (model.task == ModelLibraryTask::speech &&
                          model.capabilityTags.contains(QStringLiteral("voice_design")));
    if (designs) entries.append(ModelLibraryEntry::from(model, ModelLibraryTask::voiceDesign));
  }
  sortByTable(entries, kVoiceDesignOrder, localeName);
  return entries;
}

// Keeps the input order and applies no sort. No task override is needed, since the models that
// pass the filter already have the requested task.
QList<ModelLibraryEntry> modelLibraryEntries(const QList<TTSModelOption>& models,
                                             ModelLibraryTask task) {
  QList<ModelLibraryEntry> entries;
  for (const TTSModelOption& model : models) {
    if (model.task == task) entries.append(ModelLibraryEntry::from(model));
  }
  return entries;
}

QList<ModelLibraryEntry> transcriptionModelLibraryEntries(
    const QList<TranscriptionModelOption>& models) {
  QList<ModelLibraryEntry> entries;
  entries.reserve(models.size());
  for (const TranscriptionModelOption& model : models) {
    entries.append(ModelLibraryEntry::from(model));
  }
  return entries;
}

QList<ModelLibraryEntry> alignerModelLibraryEntries(const QList<AlignerModelOption>& models) {
  QList<ModelLibraryEntry> entries;
  entries.reserve(models.size());
  for (const AlignerModelOption& model : models) entries.append(ModelLibraryEntry::from(model));
  return entries;
}

// Builds the whole library in a fixed group order: speech, voice design, voice swap,
// transcription, alignment, llm. The locale affects the first two groups, which are sorted; the
// others keep the order of their input lists.
QList<ModelLibraryEntry> modelLibraryEntries(const QList<TTSModelOption>& models,
                                             const QList<TranscriptionModelOption>& transcription,
                                             const QList<AlignerModelOption>& aligners,
                                             const QString& localeName) {
  QList<ModelLibraryEntry> entries = speechModelLibraryEntries(models, localeName);
  entries.append(voiceDesignModelLibraryEntries(models, localeName));
  entries.append(modelLibraryEntries(models, ModelLibraryTask::voiceSwap));
  entries.append(transcriptionModelLibraryEntries(transcription));
  entries.append(alignerModelLibraryEntries(aligners));
  entries.append(modelLibraryEntries(models, ModelLibraryTask::llm));
  return entries;
}

// Gathers refs from both the entry's own download and those of its variants, since either may
// carry the running job. The set merges a ref reported in both places. isActiveDownload is false
// for an empty optional, so the dereference after it is reached only with a value.
QSet<QString> activeModelDownloadRefs(const QList<ModelLibraryEntry>& entries) {
  QSet<QString> refs;
  for (const ModelLibraryEntry& entry : entries) {
    if (isActiveDownload(entry.download)) refs.insert(entry.download->modelRef);
    for (const ModelVariant& variant : entry.variants) {
      if (isActiveDownload(variant.download)) refs.insert(variant.download->modelRef);
    }
  }
  return refs;
}

// Hides history rows whose model is downloading now, then keeps the first row for each ref. The
// input order therefore decides which duplicate stays. With recent refs A, B, A and B active, the
// result is the first A.
QList<ModelDownloadHistoryEntry> visibleRecentModelDownloads(
    const QList<ModelDownloadHistoryEntry>& recent, const QSet<QString>& activeRefs) {
  QList<ModelDownloadHistoryEntry> visible;
  QSet<QString> seen;
  for (const ModelDownloadHistoryEntry& entry : recent) {
    if (activeRefs.contains(entry.modelRef)) continue;
    if (seen.contains(entry.modelRef)) continue;
    seen.insert(entry.modelRef);
    visible.append(entry);
  }
  return visible;
}

bool isActiveDownload(const std::optional<ModelDownloadState>& download) {
  return download && isActive(download->status);
}

// Not the plain opposite of isActiveDownload: with no download at all, both return false.
bool isTerminalDownload(const std::optional<ModelDownloadState>& download) {
  return download && !isActive(download->status);
}

std::optional<QDateTime> downloadDateTime(const std::optional<double>& seconds) {
  // Years 1 to 9999: beyond them (or not a number) the engine's value is no date to show, and
  // the conversion to milliseconds would overflow.
  constexpr double kFirst = -62135596800.0;
  // The last millisecond of year 9999 in UTC, so the upper bound is inclusive down to the
  // milliseconds kept below.
  constexpr double kLast = 253402300799.999;
  // The range test is written positively and then negated because comparisons with NaN are false.
  // Asking instead whether the value is below kFirst or above kLast would let NaN through to the
  // cast.
  if (!seconds || !(*seconds >= kFirst && *seconds <= kLast)) return std::nullopt;
  // The input is in seconds and may have a fraction: 1.5 becomes 1500 ms. The cast drops anything
  // finer than a millisecond.
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(*seconds * 1000.0), Qt::UTC);
}

}  // namespace ondara::core

// -- Transcription models and history of the view model --

namespace ondara::core {

QString mediaSpliceDirectory() { return ondaraCachesFolder() + QStringLiteral("/media-edits"); }

// Rebuilds a transcript from a history entry by copying field by field. A field added to both
// types has to be added here as well, or it keeps its default when a transcript is taken from
// history.
TranscriptResult historyTranscript(const TranscriptionHistoryEntry& entry) {
  TranscriptResult transcript;
  transcript.text = entry.text;
  transcript.language = entry.language;
  transcript.durationSeconds = entry.durationSeconds;
  transcript.modelID = entry.modelID;
  transcript.segments = entry.segments;
  transcript.timingUnits = entry.timingUnits;
  transcript.timestampSource = entry.timestampSource;
  transcript.timestampGranularity = entry.timestampGranularity;
  transcript.artifact = entry.artifact;
  transcript.requestID = entry.requestID;
  transcript.sourceMediaURL = entry.sourceMediaURL;
  return transcript;
}

}  // namespace ondara::core
