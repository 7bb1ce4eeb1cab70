// The model library's labels and rules: tile colours, variant titles, detail lines, short family
// titles, card statuses through shared families, current selections, the empty state and the
// variant rows' texts and controls.
#include "app/model_library/model_library_rules.hpp"

#include <gtest/gtest.h>

#include "app/model_library/model_entry_labels.hpp"
#include "app/speech_inspector/model_card_labels.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "support/qt_print.hpp"

namespace ondara::app {
namespace {

using core::JobStatus;
using core::ModelLibraryEntry;
using core::ModelLibraryTask;
using core::ModelStatus;
using core::ModelVariant;
using T = ModelLibraryTask;

// The reference doubles as the display name, so a test that must tell the two apart overwrites
// `displayName` afterwards. Without a `download` status the variant has no download record at all.
// With one, the record has a job ID, reference and status but no byte counts, which the size tests
// fill in themselves.
ModelVariant variant(const char* ref, ModelStatus status = ModelStatus::notDownloaded,
                     std::optional<JobStatus> download = std::nullopt) {
  ModelVariant v;
  v.modelRef = QString::fromLatin1(ref);
  v.displayName = QString::fromLatin1(ref);
  v.status = status;
  if (download) {
    core::ModelDownloadState state;
    state.jobID = QStringLiteral("job");
    state.modelRef = v.modelRef;
    state.status = *download;
    v.download = state;
  }
  return v;
}

// Fields that steer the rules, such as `activeVariant`, `modelRef`, `sharedModelFamily` and
// `runtimeManagement`, stay at their defaults, so each test sets just the one it is about. The
// entry's `status` is independent of its variants' statuses: an entry can be notDownloaded while a
// variant in it is available.
ModelLibraryEntry entry(const char* id, T task, QList<ModelVariant> variants = {},
                        ModelStatus status = ModelStatus::notDownloaded) {
  ModelLibraryEntry e;
  e.modelID = QString::fromLatin1(id);
  e.task = task;
  e.displayName = QString::fromLatin1(id);
  e.status = status;
  e.variants = std::move(variants);
  return e;
}

// The two policies separate a runtime the app offers to install from one it can only report as
// needed. The title matters to the row tests, which expect it back as the note beside the install
// control.
core::RuntimeManagementDescriptor installable(bool inApp = true) {
  core::RuntimeManagementDescriptor runtime;
  runtime.capabilityID = QStringLiteral("cap.runtime");
  runtime.title = QStringLiteral("Runtime title");
  runtime.description = QStringLiteral("Runtime description");
  runtime.downloadPolicy = inApp ? core::RuntimeCapabilityDownloadPolicy::promptOnFirstUse
                                 : core::RuntimeCapabilityDownloadPolicy::manualOnly;
  return runtime;
}

// -- Labels --

TEST(ModelEntryLabelsTest, TileColoursAndVariantTitles) {
  // QColor equality compares the stored channels, which are finer than 8 bits, so a colour that
  // merely rounds to the same 8-bit value would not match. The expected values are therefore built
  // with the same float call.
  EXPECT_EQ(taskTileColor(T::speech), QColor::fromRgbF(0.33f, 0.23f, 0.74f));
  EXPECT_EQ(taskTileColor(T::alignment), QColor::fromRgbF(0.18f, 0.52f, 0.42f));
  EXPECT_EQ(taskTileColor(T::llm), QColor::fromRgbF(0.55f, 0.27f, 0.68f));

  struct Case {
    const char* modelID;
    const char* ref;
    const char* name;
    QString expected;
  };
  // Where the reference carries a scale or quantization, the title is made from it and the name
  // "x" is ignored: "Qwen3-TTS-12Hz-1.7B-Base-8bit" gives "1.7B 8bit", with the "12Hz" part left
  // out. "plain-ref" has neither part, so its display name is the title.
  const Case cases[] = {
      {"whisper", "mlx-community/whisper-large-v3-turbo", "Large v3 Turbo", "Large v3 Turbo"},
      {"qwen3-tts", "mlx-community/Qwen3-TTS-12Hz-1.7B-Base-8bit", "x", "1.7B 8bit"},
      {"chatterbox-turbo", "mlx-community/chatterbox-turbo-fp16", "x", "fp16"},
      {"custom", "plain-ref", "Plain Name", "Plain Name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    // The helper copies the reference into the display name, so the name is replaced here.
    // Otherwise a title that fell back to the name could not be told from one that fell back to
    // the reference.
    ModelVariant v = variant(c.ref);
    v.displayName = QString::fromLatin1(c.name);
    EXPECT_EQ(variantTitle(v, entry(c.modelID, T::speech)), c.expected);
  }
}

TEST(ModelEntryLabelsTest, DownloadDetailLineShowsTheFileWhereTheStatusDoes) {
  // A null `file` leaves `currentFile` unset, and a missing byte count stays distinct from a count
  // of 0, since both are optional inputs to the label.
  const auto state = [](JobStatus status, std::optional<qint64> bytes, const char* file) {
    core::ModelDownloadState s;
    s.status = status;
    s.downloadedBytes = bytes;
    if (file) s.currentFile = QString::fromLatin1(file);
    return s;
  };
  // This separator has two spaces on either side of the bullet. The presentation line further down
  // uses one, so the two cannot share a constant.
  const QString bullet = QString::fromUtf8("  \u2022  ");
  struct Case {
    const char* name;
    core::ModelDownloadState download;
    bool showsFile;
  };
  // Bytes decide only for a processing download: none or 0 hides the file, 10 shows it. Paused,
  // failed and canceled downloads show it even with no byte count, while a queued one hides it
  // although it has 10 bytes.
  const Case cases[] = {
      {"processing without bytes", state(JobStatus::processing, std::nullopt, "a.bin"), false},
      {"processing at 0 bytes", state(JobStatus::processing, 0, "a.bin"), false},
      {"processing with bytes", state(JobStatus::processing, 10, "a.bin"), true},
      {"paused", state(JobStatus::paused, std::nullopt, "a.bin"), true},
      {"failed", state(JobStatus::failed, std::nullopt, "a.bin"), true},
      {"canceled", state(JobStatus::canceled, std::nullopt, "a.bin"), true},
      {"queued", state(JobStatus::queued, 10, "a.bin"), false},
      {"empty file", state(JobStatus::paused, 10, ""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first part is taken from `downloadDetailLabel` rather than spelled out, so this test
    // covers just whether the file is appended and how, and survives a change in the wording of
    // the base label.
    const QString base = downloadDetailLabel(c.download);
    EXPECT_EQ(variantDownloadDetailLine(c.download),
              c.showsFile ? base + bullet + QStringLiteral("a.bin") : base);
  }
}

TEST(ModelEntryLabelsTest, PresentationLineAndShortTitles) {
  core::ModelLibraryVariantPresentation empty;
  // In Qt a null string equals an empty one, so this accepts either form of an empty line.
  EXPECT_EQ(variantPresentationDetailLine(empty), QString());
  core::ModelLibraryVariantPresentation quantized;
  quantized.quantization = QStringLiteral("4bit");
  EXPECT_EQ(variantPresentationDetailLine(quantized), QStringLiteral("4bit"));
  core::ModelLibraryVariantPresentation full;
  full.scale = QStringLiteral("1.7B");
  full.quantization = QStringLiteral("8bit");
  full.tradeoffTags = {QStringLiteral("model_library.tag.balanced")};
  // The order is scale, quantization, then tags. The scale goes through a localized format and the
  // tag through a text lookup, but the quantization is shown as it stands. The "4bit" case above
  // shows that an absent part leaves no stray bullet.
  EXPECT_EQ(variantPresentationDetailLine(full),
            localizedFormat(QStringLiteral("model_library.unit.scale"), QStringLiteral("1.7B")) +
                QString::fromUtf8(" \u2022 8bit \u2022 ") +
                localizedString("model_library.tag.balanced"));

  struct Case {
    const char* modelID;
    T task;
    const char* key;  // none: no title
  };
  // Voice design and voice swap get their title from the task, whatever the model ID. For speech
  // and transcription the ID decides, and the match is case-sensitive: "kokoro" has a title,
  // "Kokoro" has none.
  const Case cases[] = {
      {"kokoro", T::speech, "model_library.presentation.kokoro.short"},
      {"Kokoro", T::speech, nullptr},
      {"other", T::speech, nullptr},
      {"anything", T::voiceDesign, "model_library.presentation.voice_design.short"},
      {"anything", T::voiceSwap, "model_library.presentation.voice_swap.short"},
      {"qwen3-asr", T::transcription, "model_library.presentation.qwen3_asr.short"},
      {"parakeet", T::transcription, nullptr},
      {"qwen3-forced-aligner", T::alignment, nullptr},
      {"qwen3.5-local-llm", T::llm, "model_library.presentation.onboard_textai.short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modelID);
    const std::optional<QString> title = shortPresentationTitleKey(entry(c.modelID, c.task));
    // The optional holds the looked-up text, not the key, despite the function's name. A model
    // with no short title must give no value, which an empty string would not satisfy.
    EXPECT_EQ(title, c.key ? std::optional(localizedString(c.key)) : std::nullopt);
  }
  // The lookup is used on both sides of the comparison in the loop, so that loop would also pass
  // if every lookup just echoed its key. This check shows that at least one of the keys resolves
  // to a real text.
  EXPECT_NE(localizedString("model_library.presentation.kokoro.short"),
            QStringLiteral("model_library.presentation.kokoro.short"))
      << "the short titles have English texts";
}

// Every family's detail texts and every trade-off tag its variants can carry have English
// texts, so the detail card never shows a raw key for a catalogue model.
TEST(ModelEntryLabelsTest, FamilyTextsAndTradeOffTagsHaveEnglishTexts) {
  struct Case {
    const char* modelID;
    T task;
    QList<const char*> refs;
  };
  // The references are shortened to the parts that matter for the tags, such as a size or a
  // quantization. A new family or a new variant size needs a row here, or its texts go unchecked.
  const Case cases[] = {
      {"kokoro", T::speech, {"kokoro-82m-bf16"}},
      {"qwen3-tts", T::speech, {"qwen3-tts-0.6b-4bit", "qwen3-tts-1.7b-8bit", "x-bf16"}},
      {"chatterbox-turbo", T::speech, {"turbo-fp16"}},
      {"chatterbox-multilingual", T::speech, {"multi-6bit"}},
      {"omnivoice", T::speech, {"omnivoice"}},
      {"qwen3-tts-custom-voice", T::speech, {"custom-5bit"}},
      {"voxcpm", T::speech, {"voxcpm-0.5b"}},
      {"qwen3-tts-voice-design", T::voiceDesign, {"design-8bit"}},
      {"whisper",
       T::transcription,
       {"whisper-tiny", "whisper-base", "whisper-small", "whisper-medium", "whisper-large-v3",
        "whisper-large-v3-turbo"}},
      {"qwen3-asr", T::transcription, {"asr-0.6b", "asr-4b", "asr-8b", "asr-4bit"}},
      {"chatterbox-vc", T::voiceSwap, {"vc-fp16"}},
      {"qwen3-forced-aligner", T::alignment, {"aligner-0.6b"}},
      {"qwen3.5-local-llm", T::llm, {"llm-0.8b", "llm-2b", "llm-4b", "llm"}},
      {"something-else", T::speech, {"other-4bit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modelID);
    QList<ModelVariant> variants;
    for (const char* ref : c.refs) variants.append(variant(ref));
    ModelLibraryEntry e = entry(c.modelID, c.task, variants);
    QList<QString> keys;
    // The family texts are gathered once without timestamp granularities and once with "word", so
    // a text that depends on timestamp support is checked in both forms. The tags are gathered
    // once, after both passes.
    for (const bool timestamps : {false, true}) {
      e.timestampGranularities =
          timestamps ? QList<QString>{QStringLiteral("word")} : QList<QString>{};
      const core::ModelLibraryFamilyPresentation family = e.familyPresentation();
      keys << family.bestFor << family.features << family.recommendation;
    }
    for (const ModelVariant& v : e.variants) keys << e.presentation(v).tradeoffTags;
    // Two passes over three family texts give six keys even for an entry whose variants have no
    // tags. The bound keeps the loop below from passing simply because there was nothing to look
    // up.
    EXPECT_GE(keys.size(), 6);
    for (const QString& key : keys) {
      // A lookup that finds no text hands back the key itself, so a result equal to the key means
      // the text is missing. The key is printed because the trace names only the model.
      EXPECT_NE(localizedString(key), key) << key.toStdString();
    }
  }
}

TEST(ModelEntryLabelsTest, LanguageSummaryShowsTwoThenTheRest) {
  ModelLibraryEntry e = entry("m", T::speech);
  // No languages means no summary at all, not an empty one, so a caller can leave the line out.
  EXPECT_FALSE(languageSummary(e));
  e.languages = {QStringLiteral("en")};
  EXPECT_EQ(languageSummary(e), languageLabels(e.languages).front());
  e.languages = {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr")};
  const QList<QString> labels = languageLabels(e.languages);
  // Two labels are shown and the others are counted: with three languages, 3 - 2 leaves " +1". The
  // labels come from `languageLabels`, so the test does not depend on how a language is named.
  EXPECT_EQ(languageSummary(e),
            labels[0] + QStringLiteral(", ") + labels[1] + QStringLiteral(" +1"));
}

// -- Cards --

TEST(ModelLibraryRulesTest, LocalTextModelsAreNeverListed) {
  const QList<ModelLibraryEntry> all = {entry("a", T::speech), entry("l", T::llm),
                                        entry("t", T::transcription)};
  QList<QString> ids;
  for (const auto& e : libraryContentEntries(all)) ids.append(e.id());
  // An entry's `id()` joins a task prefix and the model ID, which keeps entries of different tasks
  // apart when they share a model ID. The remaining entries keep their input order.
  EXPECT_EQ(ids, (QList<QString>{"tts.speech:a", "stt.transcribe:t"}));
  EXPECT_EQ(entriesForTask(all, T::transcription).size(), 1);
}

TEST(ModelLibraryRulesTest, FamilySiblingsMakeAVariantAvailable) {
  // The speech and voice design entries have the same model ID as well as the same family. Leaving
  // an entry out of its own siblings must therefore rest on more than the model ID, or the design
  // entry would be dropped too.
  ModelLibraryEntry speech = entry("qwen3-tts", T::speech, {variant("shared")});
  speech.sharedModelFamily = QStringLiteral("qwen");
  ModelLibraryEntry design =
      entry("qwen3-tts", T::voiceDesign, {variant("shared", ModelStatus::available)});
  design.sharedModelFamily = QStringLiteral("qwen");
  // This entry has the same reference, already available, but no family. It must not lend its
  // status to the others: sharing a reference is not enough.
  ModelLibraryEntry stranger =
      entry("other", T::speech, {variant("shared", ModelStatus::available)});
  const QList<ModelLibraryEntry> all = {speech, design, stranger};

  EXPECT_EQ(familySiblings(speech, all).size(), 1) << "the other task's entry, not itself";
  // The speech entry's own copy is notDownloaded, so the available status can only come from the
  // voice design sibling. The ready count follows the same rule and gives 1 rather than 0.
  EXPECT_EQ(variantStatus(speech.variants[0], speech, all), ModelStatus::available);
  EXPECT_EQ(effectiveReadyVariantCount(speech, all), 1);
  ModelLibraryEntry familyless = speech;
  // The unrelated entry has no family either, and its variant is available. Two absent families
  // must therefore not count as equal; a plain comparison of the optionals would match them and
  // wrongly report the variant as available.
  familyless.sharedModelFamily.reset();
  EXPECT_EQ(variantStatus(familyless.variants[0], familyless, {familyless, design, stranger}),
            ModelStatus::notDownloaded)
      << "no family, no siblings";
  ModelLibraryEntry otherFamily = design;
  // Here both entries have a family but the names differ, which is the other way for the sibling
  // link to break.
  otherFamily.sharedModelFamily = QStringLiteral("else");
  EXPECT_EQ(variantStatus(speech.variants[0], speech, {speech, otherFamily}),
            ModelStatus::notDownloaded);

  core::SidecarDisplayState state;
  // With some other model selected, the card built from the sibling's files reads as available, in
  // green. Once this model is selected, the same files make it installed, in the accent colour.
  // The variant's own status stays notDownloaded throughout.
  state.selectedModelID = QStringLiteral("elsewhere");
  LibraryCardStatus card = cardStatus(speech, all, state, false);
  EXPECT_EQ(card.text, localizedString("status.model.available"));
  EXPECT_EQ(card.color, LibraryStatusColor::green);
  EXPECT_EQ(card.detail, localizedFormat(QStringLiteral("model_library.unit.num_ready"), 1));
  state.selectedModelID = QStringLiteral("qwen3-tts");
  card = cardStatus(speech, all, state, false);
  EXPECT_EQ(card.text, localizedString("model_library.status.installed"));
  EXPECT_EQ(card.color, LibraryStatusColor::accent);
}

TEST(ModelLibraryRulesTest, CardStatusTable) {
  core::SidecarDisplayState state;
  struct Case {
    const char* name;
    ModelLibraryEntry entry;
    bool installing;
    const char* textKey;
    LibraryStatusColor color;
    std::optional<QString> detail;
  };
  // This entry and the manual one differ only in the download policy. Both read as not installed,
  // in orange, but only the runtime that the app can install adds the "runtime needed" detail.
  ModelLibraryEntry runtimeMissing =
      entry("m", T::speech, {variant("a", ModelStatus::notInstalled)}, ModelStatus::notInstalled);
  runtimeMissing.runtimeManagement = installable();
  ModelLibraryEntry manualRuntime = runtimeMissing;
  manualRuntime.runtimeManagement = installable(false);
  // The rows fix which condition wins. A running install comes before a ready variant. A completed
  // download turns a missing runtime into "downloaded" with a count of 1, whereas the same
  // statuses without that download read as not installed. An available entry with no variants has
  // nothing to count, so it has no detail.
  const Case cases[] = {
      {"installing while ready", entry("m", T::speech, {variant("a", ModelStatus::available)}),
       true, "model_library.status.installing_runtime", LibraryStatusColor::accent,
       localizedString("model_library.status.installing_runtime")},
      {"ready", entry("m", T::speech, {variant("a", ModelStatus::available)}), false,
       "model_library.status.installed", LibraryStatusColor::accent,
       localizedFormat(QStringLiteral("model_library.unit.num_ready"), 1)},
      {"downloaded, runtime missing",
       entry("m", T::speech, {variant("a", ModelStatus::notInstalled, JobStatus::completed)},
             ModelStatus::notInstalled),
       false, "model_library.status.downloaded", LibraryStatusColor::green,
       localizedFormat(QStringLiteral("model_library.unit.num_downloaded"), 1)},
      {"entry available, no variants", entry("m", T::speech, {}, ModelStatus::available), false,
       "status.model.available", LibraryStatusColor::green, std::nullopt},
      {"dependency missing", entry("m", T::speech, {}, ModelStatus::dependencyMissing), false,
       "status.model.dependency_missing", LibraryStatusColor::orange, std::nullopt},
      {"not downloaded", entry("m", T::speech, {variant("a")}), false,
       "status.model.not_downloaded", LibraryStatusColor::orange, std::nullopt},
      {"runtime installable", runtimeMissing, false, "status.model.not_installed",
       LibraryStatusColor::orange, localizedString("model_library.status.runtime_needed")},
      {"runtime manual only", manualRuntime, false, "status.model.not_installed",
       LibraryStatusColor::orange, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The entry is the whole library here, so no sibling can change the result, and the default
    // state is shared by all rows.
    const LibraryCardStatus card = cardStatus(c.entry, {c.entry}, state, c.installing);
    EXPECT_EQ(card.text, localizedString(c.textKey));
    EXPECT_EQ(card.color, c.color);
    // Optionals are compared, so a row that expects no detail fails if the card returns an empty
    // string.
    EXPECT_EQ(card.detail, c.detail);
  }
}

TEST(ModelLibraryRulesTest, PreferredReferenceAndTagPerTask) {
  ModelLibraryEntry speech = entry("kokoro", T::speech, {variant("k-a"), variant("k-b")});
  speech.activeVariant = QStringLiteral("k-a");
  core::SidecarDisplayState state;
  state.selectedModelID = QStringLiteral("kokoro");
  state.selectedModelVariantRef = QStringLiteral("k-b");
  // The selected variant wins over the active one only while the selection is for this very model.
  // After the model ID changes to "other", the leftover "k-b" in the state is ignored and the
  // active "k-a" is used.
  EXPECT_EQ(preferredVariantRef(speech, state), QStringLiteral("k-b"));
  state.selectedModelID = QStringLiteral("other");
  EXPECT_EQ(preferredVariantRef(speech, state), QStringLiteral("k-a"));

  ModelLibraryEntry swap = entry("chatterbox-vc", T::voiceSwap, {variant("vc")});
  swap.modelRef = QStringLiteral("vc-default");
  // Voice swap reads its own pair of selection fields. The speech selection set above stays in the
  // state on purpose and must have no influence here.
  state.selectedVoiceSwapModelID = QStringLiteral("chatterbox-vc");
  EXPECT_EQ(preferredVariantRef(swap, state), QStringLiteral("vc-default"))
      << "no selected variant: the entry's reference";
  state.selectedVoiceSwapModelVariantRef = QStringLiteral("vc");
  EXPECT_EQ(preferredVariantRef(swap, state), QStringLiteral("vc"));

  ModelLibraryEntry stt = entry("whisper", T::transcription, {variant("w")});
  state.selectedTranscriptionModelID = QStringLiteral("whisper");
  // A selection can outlive the variant it named. The tag then shows the stored reference itself
  // instead of disappearing, so the user still sees what is selected.
  state.selectedTranscriptionModelVariantRef = QStringLiteral("gone-ref");
  EXPECT_EQ(variantTagText(stt, state), QStringLiteral("gone-ref"))
      << "a reference naming no variant is its own tag";
  EXPECT_EQ(effectiveStatus(stt, {stt}, state), ModelStatus::notDownloaded)
      << "and the entry-level status counts";
  // An entry that is not selected and has no active variant or reference has nothing to name, so
  // there is no tag.
  EXPECT_FALSE(variantTagText(entry("bare", T::speech), state));

  ModelLibraryEntry aligner = entry("align", T::alignment);
  EXPECT_FALSE(isCurrentSelection(aligner, state));
  // For voice design the current model is tracked by the origin model ID, not by the speech
  // selection, which still says "other" at this point.
  state.voiceDesignOriginModelID = QStringLiteral("voxcpm");
  EXPECT_TRUE(isCurrentSelection(entry("voxcpm", T::voiceDesign), state));
}

TEST(ModelLibraryRulesTest, EmptyStateByPhase) {
  struct Case {
    core::SidecarPhase phase;
    const char* title;
    const char* symbol;
    const char* message;
  };
  // The phases fall into three groups: stopped and exited share the unavailable texts, running and
  // connectedExternal share the "no models" texts, and starting has the loading ones. A running
  // engine with an empty library is thus not reported as an error.
  const Case cases[] = {
      {core::SidecarPhase::stopped, "model_library.empty.unavailable_title", "bolt.slash",
       "model_library.empty.unavailable_message"},
      {core::SidecarPhase::exited, "model_library.empty.unavailable_title", "bolt.slash",
       "model_library.empty.unavailable_message"},
      {core::SidecarPhase::running, "model_library.empty.no_models_title", "shippingbox",
       "model_library.empty.no_models_message"},
      {core::SidecarPhase::connectedExternal, "model_library.empty.no_models_title", "shippingbox",
       "model_library.empty.no_models_message"},
      {core::SidecarPhase::starting, "model_library.empty.loading_title", "clock.arrow.circlepath",
       "model_library.empty.loading_message"},
  };
  for (const Case& c : cases) {
    core::SidecarDisplayState state;
    state.phase = c.phase;
    // An empty error message must not replace the phase's own text. The failed state after the
    // loop shows the opposite case, where a real message does replace it and the suggestion
    // becomes the hint.
    state.errorMessage = QString();
    const EmptyLibraryState empty = emptyLibraryState(state);
    EXPECT_EQ(empty.title, localizedString(c.title));
    EXPECT_EQ(empty.symbol, QString::fromLatin1(c.symbol));
    EXPECT_EQ(empty.message, localizedString(c.message));
    EXPECT_FALSE(empty.hint);
  }
  core::SidecarDisplayState failed;
  failed.phase = core::SidecarPhase::unavailable;
  failed.errorMessage = QStringLiteral("Engine gone.");
  failed.suggestion = QStringLiteral("Restart it.");
  const EmptyLibraryState empty = emptyLibraryState(failed);
  EXPECT_EQ(empty.message, QStringLiteral("Engine gone."));
  EXPECT_EQ(empty.hint, QStringLiteral("Restart it."));
}

// -- Variant rows --

TEST(ModelVariantRowRules, ControlsStatusDotAndNote) {
  core::SidecarDisplayState state;
  ModelLibraryEntry plain = entry("kokoro", T::speech);
  ModelLibraryEntry withRuntime = plain;
  withRuntime.runtimeManagement = installable();
  ModelLibraryEntry manual = plain;
  manual.runtimeManagement = installable(false);
  // This variant has files on disk but no download record, a combination that the helper's
  // download argument cannot produce.
  ModelVariant localOnly = variant("a", ModelStatus::notInstalled);
  localOnly.localPath = QStringLiteral("/cache/a");

  struct Case {
    const char* name;
    ModelLibraryEntry entry;
    ModelVariant variant;
    bool installing;
    bool job;
    VariantRowControls controls;
    LibraryStatusColor dot;
    std::optional<QString> note;
    bool offersDelete;
  };
  // Rows to compare in pairs: an install with a job shows the badge, while one without still
  // offers the install control, both with an accent dot. Failed and canceled downloads share their
  // controls but not their notes. With the runtime missing, a completed download gives a green
  // dot, but files known only by their path give an orange one.
  const Case cases[] = {
      {"installing with a job", withRuntime, variant("a", ModelStatus::notInstalled), true, true,
       VariantRowControls::runtimeInstallingBadge, LibraryStatusColor::accent,
       QStringLiteral("Runtime title"), true},
      {"installing without a job", withRuntime, variant("a", ModelStatus::notInstalled), true,
       false, VariantRowControls::installRuntime, LibraryStatusColor::accent,
       QStringLiteral("Runtime title"), false},
      {"downloading", plain, variant("a", ModelStatus::notDownloaded, JobStatus::processing), false,
       false, VariantRowControls::downloadProgress, LibraryStatusColor::blue, std::nullopt, true},
      {"paused", plain, variant("a", ModelStatus::notDownloaded, JobStatus::paused), false, false,
       VariantRowControls::downloadProgress, LibraryStatusColor::orange, std::nullopt, true},
      {"failed", plain, variant("a", ModelStatus::notDownloaded, JobStatus::failed), false, false,
       VariantRowControls::retryAndDelete, LibraryStatusColor::red,
       localizedString("status.download.retry_reuses"), true},
      {"canceled", plain, variant("a", ModelStatus::notDownloaded, JobStatus::canceled), false,
       false, VariantRowControls::retryAndDelete, LibraryStatusColor::red,
       localizedString("status.download.canceled_keep"), true},
      {"available", plain, variant("a", ModelStatus::available), false, false,
       VariantRowControls::useAndDelete, LibraryStatusColor::green,
       localizedString("model_library.status.ready"), true},
      {"runtime offered after download", withRuntime,
       variant("a", ModelStatus::notInstalled, JobStatus::completed), false, false,
       VariantRowControls::installRuntime, LibraryStatusColor::green,
       QStringLiteral("Runtime title"), true},
      {"runtime offered, files on disk", withRuntime, localOnly, false, false,
       VariantRowControls::installRuntime, LibraryStatusColor::orange,
       QStringLiteral("Runtime title"), true},
      {"runtime needed, manual only", manual,
       variant("a", ModelStatus::notInstalled, JobStatus::completed), false, false,
       VariantRowControls::runtimeNeededAndDelete, LibraryStatusColor::green, std::nullopt, true},
      {"not downloaded", plain, variant("a"), false, false, VariantRowControls::download,
       LibraryStatusColor::orange, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The inputs are the entry, the variant, the list of all entries, whether a runtime is being
    // installed and whether there is a job for it. The last two are separate because the controls
    // differ between them.
    const VariantRowLabels row =
        variantRowLabels({c.entry, c.variant, {c.entry}, c.installing, c.job}, state);
    EXPECT_EQ(row.controls, c.controls);
    EXPECT_EQ(row.dotColor, c.dot);
    EXPECT_EQ(row.note, c.note);
    // Delete beside the install control depends on there being files to remove: not offered for a
    // variant with neither a download nor a path, offered after a completed download or with a
    // local path. For the other controls the table's value is not compared.
    if (c.controls == VariantRowControls::installRuntime) {
      EXPECT_EQ(row.offersDelete, c.offersDelete);
    }
  }
}

TEST(ModelVariantRowRules, CurrentVariantStatusAndSummary) {
  ModelLibraryEntry speech = entry("custom", T::speech, {variant("k", ModelStatus::available)});
  core::SidecarDisplayState state;
  state.selectedModelID = QStringLiteral("custom");
  // The two install flags are left out of the initializer and keep their defaults.
  VariantRowLabels row = variantRowLabels({speech, speech.variants[0], {speech}}, state);
  EXPECT_FALSE(row.isCurrentVariant) << "no selected variant marks none current";
  EXPECT_EQ(row.note, localizedString("model_library.status.ready"));
  EXPECT_TRUE(row.deleteEnabled);

  // Naming the variant is what makes the row current. The use control then reads as the current
  // selection and delete is disabled, so the model in use cannot be removed from its own row.
  state.selectedModelVariantRef = QStringLiteral("k");
  row = variantRowLabels({speech, speech.variants[0], {speech}}, state);
  EXPECT_TRUE(row.isCurrentVariant);
  EXPECT_EQ(row.useTitle, localizedString("model_library.status.current_selection"));
  EXPECT_FALSE(row.deleteEnabled);
  EXPECT_EQ(row.summaryLine, localizedString("model_library.status.current_selection"))
      << "no presentation line: the current-selection text alone";

  // An alignment model is not something the user picks, so its row shows a sentence in place of a
  // use button even though the variant is available.
  ModelLibraryEntry aligner = entry("align", T::alignment, {variant("al", ModelStatus::available)});
  row = variantRowLabels({aligner, aligner.variants[0], {aligner}}, state);
  EXPECT_TRUE(row.useIsText);
  EXPECT_EQ(row.useTitle, localizedString("model_library.unit.used_after_transcription"));

  ModelLibraryEntry clone = entry("clone", T::voiceClone, {variant("c", ModelStatus::available)});
  // The library selection stores the full entry ID with its task prefix, not the bare model ID. It
  // makes the entry current, but which variant is current still needs an active variant or the
  // entry's reference, hence no value until `modelRef` is set.
  state.selectedLibraryModelID = clone.id();
  EXPECT_EQ(currentVariantRef(clone, state), std::nullopt) << "no active variant or reference";
  clone.modelRef = QStringLiteral("c");
  EXPECT_TRUE(variantRowLabels({clone, clone.variants[0], {clone}}, state).isCurrentVariant);

  ModelLibraryEntry llm = entry("qwen3.5-local-llm", T::llm, {variant("l1"), variant("l2")});
  // Only the variant reference is set for the local text model, and that alone makes the entry
  // current.
  state.selectedLLMModelVariantRef = QStringLiteral("l2");
  EXPECT_TRUE(isCurrentEntry(llm, state));
  EXPECT_EQ(currentVariantRef(llm, state), QStringLiteral("l2"));
  EXPECT_FALSE(currentVariantRef(aligner, state));
}

TEST(ModelVariantRowRules, SizeLine) {
  core::SidecarDisplayState state;
  // Each call builds a library of one entry, so a size cannot come from a sibling. The state is
  // captured by reference and stays at its defaults.
  const auto sizeLine = [&state](const ModelLibraryEntry& e, const ModelVariant& v) {
    return variantRowLabels({e, v, {e}}, state).sizeLine;
  };
  const auto modelSize = [](const QString& bytes) {
    return localizedFormat(QStringLiteral("model_library.unit.model_size"), bytes);
  };
  ModelLibraryEntry e = entry("custom", T::speech);
  ModelVariant zero = variant("custom-ref", ModelStatus::available);
  // A known size of 0 is not the same as an unknown size: it gets its own text, while the last
  // plain variant below has no size line at all.
  zero.localSizeBytes = 0;
  EXPECT_EQ(sizeLine(e, zero), modelSize(localizedString("status.info.text_0_kb")));

  // No byte count is set on this variant and the entry is the generic "custom" one, so the size
  // must be found through the model reference.
  ModelVariant footprint = variant("mlx-community/Kokoro-82M-bf16", ModelStatus::available);
  EXPECT_EQ(sizeLine(e, footprint), modelSize(QStringLiteral("355.4 MB")));

  ModelVariant completed = variant("custom-ref", ModelStatus::available, JobStatus::completed);
  completed.download->totalBytes = 2'000'000;
  completed.download->downloadedBytes = 2'000'000;
  EXPECT_EQ(sizeLine(e, completed), modelSize(*downloadBytesLabel(*completed.download)))
      << "only a completed download's bytes";
  // The copy keeps both byte counts of 2,000,000 and changes just the status. The size line must
  // vanish, because bytes of a failed download do not describe a finished model.
  ModelVariant failed = completed;
  failed.download->status = JobStatus::failed;
  EXPECT_FALSE(sizeLine(e, failed));
  EXPECT_FALSE(sizeLine(e, variant("custom-ref")));

  ModelLibraryEntry runtime = e;
  runtime.runtimeManagement = installable();
  // The two sizes differ so that the result shows which one was used: 5,000,000 for a variant that
  // is notInstalled, 1,000,000 for one that is available. The model's own size stays in front,
  // with the runtime size after the bullet.
  runtime.runtimeManagement->approximateMissingSizeBytes = 5'000'000;
  runtime.runtimeManagement->installedSizeBytes = 1'000'000;
  ModelVariant missing = zero;
  missing.status = ModelStatus::notInstalled;
  EXPECT_EQ(
      sizeLine(runtime, missing),
      modelSize(localizedString("status.info.text_0_kb")) + QString::fromUtf8("  \u2022  ") +
          localizedFormat(QStringLiteral("model_library.unit.runtime_size"), byteText(5'000'000)));
  EXPECT_EQ(
      sizeLine(runtime, zero),
      modelSize(localizedString("status.info.text_0_kb")) + QString::fromUtf8("  \u2022  ") +
          localizedFormat(QStringLiteral("model_library.unit.runtime_size"), byteText(1'000'000)))
      << "an installed runtime counts its installed size";
}

}  // namespace
}  // namespace ondara::app
