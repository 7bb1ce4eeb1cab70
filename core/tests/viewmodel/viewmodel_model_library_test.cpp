// The model library entries, the recent-download records made from them, and the model
// language catalogue the speech choosers consult.
#include <gtest/gtest.h>

#include "core/lang/language_metadata.hpp"
#include "core/viewmodel/model_language_catalog.hpp"
#include "core/viewmodel/model_library/model_library.hpp"
#include "support/qt_print.hpp"

namespace ondara::core {
namespace {

// A model ID found in the catalogue gets its built-in list and the engine's report is ignored. An
// ID that is not found gets the report back unchanged. The match is case-sensitive: "kokoro"
// yields its eight codes, while "Kokoro" falls through and yields the reported list.
TEST(ModelLanguageCatalogTest, FamiliesDeclareTheirFixedListsWhateverTheEngineReports) {
  namespace catalog = ModelLanguageCatalog;
  // A language none of the expected fixed lists spells out, so a report that leaked into a known
  // family's result would fail the comparison instead of blending in.
  const QList<QString> reported{QStringLiteral("Klingon")};
  struct Case {
    const char* modelID;
    QList<QString> expected;
    // Kept apart from the expected list because several rows take that list from the catalogue
    // itself. Comparing a list with its own source cannot notice a dropped or added language, but
    // the literal count can.
    qsizetype size;
  };
  const Case cases[] = {
      {"qwen3-tts", catalog::qwen3Languages(), 10},
      {"qwen3-tts-custom-voice", catalog::qwen3Languages(), 10},
      {"qwen3-tts-voice-design", catalog::qwen3Languages(), 10},
      {"chatterbox-turbo", {"en"}, 1},
      {"chatterbox-multilingual", catalog::chatterboxMultilingualLanguages(), 23},
      {"kokoro", {"en", "es", "fr", "hi", "it", "ja", "pt", "zh"}, 8},
      {"voxcpm", catalog::voxcpmLanguages(), 30},
      {"omnivoice", {"auto", "600+"}, 2},
      {"qwen3-asr", {"zh", "en", "ja", "ko", "fr", "de", "es", "it", "pt", "ru"}, 10},
      {"whisper", catalog::whisperLanguages(), 51},
      {"piper", reported, 1},
      {"Kokoro", reported, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modelID);
    const QList<QString> declared =
        catalog::declaredLanguages(QString::fromLatin1(c.modelID), reported);
    EXPECT_EQ(declared, c.expected);
    EXPECT_EQ(declared.size(), c.size);
  }
  // An unknown family with an empty report stays empty; no default language is put in its place.
  EXPECT_TRUE(catalog::declaredLanguages(QStringLiteral("piper"), {}).isEmpty());
  // Spot checks on order, which the size checks cannot see. Inserting a language ahead of a
  // checked position, such as index 4 of the whisper list, moves the entry and fails here. Lists
  // may hold codes, such as "ar", or display names, such as "Arabic".
  EXPECT_EQ(catalog::chatterboxMultilingualLanguages().front(), QStringLiteral("ar"));
  EXPECT_EQ(catalog::chatterboxMultilingualLanguages().back(), QStringLiteral("zh"));
  EXPECT_EQ(catalog::whisperLanguages().at(4), QStringLiteral("yue"));
  EXPECT_EQ(catalog::whisperLanguages().back(), QStringLiteral("vi"));
  EXPECT_EQ(catalog::voxcpmLanguages().front(), QStringLiteral("Arabic"));
}

// The lookup first settles which list applies, as declaredLanguages does, and then picks from it.
// English wins wherever it stands, otherwise the first real language is taken, and the result is a
// display name even when the list holds codes.
TEST(ModelLanguageCatalogTest, FirstExplicitLanguageIsADisplayName) {
  struct Case {
    const char* modelID;
    QList<QString> languages;
    std::optional<QString> expected;
  };
  // {"ja", "en", "zh"} gives English although Japanese comes first, and {"auto", "ja", "zh"} skips
  // the placeholder and gives Japanese. An unrecognised name is kept with its outer spaces
  // trimmed. The fixed lists override the row's languages: "omnivoice" declares just "auto" and
  // "600+", so {"ja", "en"} still yields nothing, while "chatterbox-turbo" turns {"ja"} into
  // English.
  const Case cases[] = {
      {"piper", {"ja", "en", "zh"}, QStringLiteral("English")},
      {"piper", {"auto", "ja", "zh"}, LanguageMetadata::displayName(QStringLiteral("ja"))},
      {"piper", {"auto", "de"}, LanguageMetadata::displayName(QStringLiteral("de"))},
      {"piper", {"English", "ja"}, QStringLiteral("English")},
      {"piper", {"  Elvish  "}, QStringLiteral("Elvish")},
      {"piper", {"auto", "600+"}, std::nullopt},
      {"piper", {}, std::nullopt},
      {"omnivoice", {"ja", "en"}, std::nullopt},
      {"chatterbox-turbo", {"ja"}, QStringLiteral("English")},
      {"kokoro", {"ja"}, QStringLiteral("English")},
      {"voxcpm", {}, QStringLiteral("English")},
      {"whisper", {"de"}, QStringLiteral("English")},
      {"qwen3-asr", {}, QStringLiteral("English")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modelID);
    // Several rows share the "piper" ID, so the joined languages are needed to tell which one
    // failed.
    SCOPED_TRACE(c.languages.join(',').toStdString());
    EXPECT_EQ(
        ModelLanguageCatalog::firstExplicitLanguage(QString::fromLatin1(c.modelID), c.languages),
        c.expected);
  }
}

// A language counts as supported unless the model's list positively rules it out, so missing
// information on either side answers true.
TEST(ModelLanguageCatalogTest, SupportsLanguage) {
  struct Case {
    const char* language;
    const char* modelID;
    QList<QString> languages;
    bool expected;
  };
  // A blank language passes, and so does an empty list on an unknown family. "pt_BR" matches
  // "Portuguese", so region suffixes and the code or name form do not matter. "omnivoice" accepts
  // "fr" although its row reports just "en". "chatterbox-turbo" refuses "fr" even when the engine
  // reports it, because its fixed list holds English alone.
  const Case cases[] = {
      {"  ", "kokoro", {"en"}, true},       {"pt_BR", "piper", {"Portuguese"}, true},
      {"fr", "piper", {"en", "de"}, false}, {"fr", "piper", {}, true},
      {"fr", "omnivoice", {"en"}, true},    {"fr", "chatterbox-turbo", {"fr"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    SCOPED_TRACE(c.modelID);
    EXPECT_EQ(ModelLanguageCatalog::supportsLanguage(QString::fromLatin1(c.language),
                                                     QString::fromLatin1(c.modelID), c.languages),
              c.expected);
  }
}

// An entry's ID joins a task prefix and the model ID with a colon. The speech option's task is
// left unset here and still files under "tts.speech", so a default option counts as a speech
// model.
TEST(ModelLibraryTest, EntriesOfTheThreeKindsInOrder) {
  TTSModelOption speech;
  speech.id = QStringLiteral("qwen3-tts");
  speech.displayName = QStringLiteral("Qwen3 TTS");
  TranscriptionModelOption whisper;
  whisper.id = QStringLiteral("whisper");
  AlignerModelOption aligner;
  aligner.id = QStringLiteral("align");

  const QList<ModelLibraryEntry> entries =
      modelLibraryEntries({speech}, {whisper}, {aligner}, "en");
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(entries[0].id(), QStringLiteral("tts.speech:qwen3-tts"));
  EXPECT_EQ(entries[1].id(), QStringLiteral("stt.transcribe:whisper"));
  EXPECT_EQ(entries[2].id(), QStringLiteral("stt.align:align"));
}

// The name defaults to empty so that a presentation test sees what can be worked out from the
// reference alone.
ModelVariant variantOf(const char* ref, const char* name = "") {
  ModelVariant variant;
  variant.modelRef = QString::fromLatin1(ref);
  variant.displayName = QString::fromLatin1(name);
  return variant;
}

// Members other than these two keep their defaults; tests that need a status, download or
// reference set it on the returned entry.
ModelLibraryEntry entryOf(const char* modelID, QList<ModelVariant> variants = {}) {
  ModelLibraryEntry entry;
  entry.modelID = QString::fromLatin1(modelID);
  entry.variants = std::move(variants);
  return entry;
}

QList<QString> tags(std::initializer_list<const char*> names) {
  // The results are localisation keys, not translated text, which is also the form in which a
  // presentation carries its tags.
  QList<QString> keys;
  for (const char* name : names)
    keys.append(QStringLiteral("model_library.tag.") + QLatin1String(name));
  return keys;
}

// Scale and quantization are read from the variant's text where they appear there, and the model
// family then decides the tags and the approximate download size. The family matters even for
// similar references, so the presentation is asked of the entry and not of the variant.
TEST(ModelLibraryPresentationTest, VariantPresentation) {
  struct Case {
    const char* modelID;
    const char* ref;
    const char* name;
    std::optional<QString> scale;
    std::optional<QString> quantization;
    QList<QString> tradeoffTags;
    std::optional<QString> footprint;
  };
  const std::optional<QString> none;
  const auto text = [](const char* value) {
    return std::optional<QString>(QString::fromLatin1(value));
  };
  // "Kokoro-82M-bf16" gets "instant_speed" and a footprint; without "82M" in the reference both
  // disappear, since they depend on the scale. The whisper references carry no size, yet
  // "large-v3-turbo" gives "809M" and "large-v3-mlx" gives "1550M", so those sizes come from the
  // model name. "bfloat16" is not read as a quantization, unlike "bf16" and "fp16", though that
  // row still has a footprint. The aligner's "350M" comes from its display name.
  const Case cases[] = {
      {"kokoro", "mlx-community/Kokoro-82M-bf16", "", text("82M"), text("bf16"),
       tags({"instant_speed", "multilingual"}), text("355.4 MB")},
      {"kokoro", "mlx-community/Kokoro-bf16", "", none, text("bf16"), tags({"multilingual"}), none},
      {"qwen3-tts", "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit", "", text("0.6B"), text("8bit"),
       tags({"balanced", "voice_clone"}), text("2.0 GB")},
      {"other", "x/model-4bit-bf16", "", text("4B"), text("4bit"), tags({"high_speed"}), none},
      {"whisper", "mlx-community/whisper-large-v3-turbo", "", text("809M"), none,
       tags({"high_speed"}), text("1.6 GB")},
      {"whisper", "mlx-community/whisper-large-v3-mlx", "", text("1550M"), none,
       tags({"best_accuracy"}), text("3.1 GB")},
      {"qwen3-asr", "mlx-community/Qwen3-ASR-1.7B-8bit", "", text("1.7B"), text("8bit"),
       tags({"best_accuracy", "transcription"}), text("2.5 GB")},
      {"qwen3-asr", "mlx-community/Qwen3-ASR-0.6B-bf16", "", text("0.6B"), text("bf16"),
       tags({"balanced", "transcription"}), text("1.6 GB")},
      {"omnivoice", "mlx-community/OmniVoice-bfloat16", "", none, none,
       tags({"balanced", "omnilingual", "voice_clone"}), text("2.0 GB")},
      {"chatterbox-vc", "mlx-community/chatterbox-vc-fp16", "", none, text("fp16"),
       tags({"best_fidelity", "voice_swap", "prosody_preserving", "dedicated_vc"}),
       text("430.6 MB")},
      {"qwen3.5-local-llm", "mlx-community/Qwen3.5-2B-MLX-4bit", "", text("2B"), text("4bit"),
       tags({"balanced"}), text("1.7 GB")},
      {"qwen3.5-local-llm", "x/unknown", "", none, none, tags({"balanced"}), none},
      {"qwen3-forced-aligner", "x/aligner", "Aligner 350M", text("350M"), none, tags({"alignment"}),
       none},
      {"other", "x/plain", "", none, none, {}, none},
  };
  for (const Case& c : cases) {
    // Model IDs repeat across the rows, so the reference is what identifies a failing one.
    SCOPED_TRACE(c.ref);
    const ModelVariant variant = variantOf(c.ref, c.name);
    const ModelLibraryVariantPresentation presentation =
        entryOf(c.modelID, {variant}).presentation(variant);
    EXPECT_EQ(presentation.scale, c.scale);
    EXPECT_EQ(presentation.quantization, c.quantization);
    EXPECT_EQ(presentation.tradeoffTags, c.tradeoffTags);
    EXPECT_EQ(presentation.approximateFootprint, c.footprint);
  }
}

// The summary joins scale, quantization and tags, in that order, with a bullet between them.
TEST(ModelLibraryPresentationTest, SummaryAndFootprintFormat) {
  ModelLibraryVariantPresentation presentation;
  presentation.scale = QStringLiteral("0.6B");
  presentation.quantization = QStringLiteral("8bit");
  presentation.tradeoffTags = tags({"balanced", "voice_clone"});
  presentation.approximateFootprint = QStringLiteral("2.0 GB");
  // The footprint is set above but does not appear in the summary; a view that wants it has to
  // show it separately.
  EXPECT_EQ(presentation.summary(),
            QString::fromUtf8("0.6B \u2022 8bit \u2022 model_library.tag.balanced \u2022 "
                              "model_library.tag.voice_clone"));
  // Absent parts take their separators with them, so a lone quantization is left without a leading
  // or trailing bullet.
  presentation.scale.reset();
  presentation.tradeoffTags.clear();
  EXPECT_EQ(presentation.summary(), QStringLiteral("8bit"));
  // Units are decimal, and the unit is chosen from the byte count before rounding. 999,999,999
  // bytes lies below the limit of 1,000,000,000, so it is divided by one million and rounds up to
  // "1000.0 MB" instead of switching to "1.0 GB".
  EXPECT_EQ(formatApproximateFootprint(1'000'000'000), QStringLiteral("1.0 GB"));
  EXPECT_EQ(formatApproximateFootprint(999'999'999), QStringLiteral("1000.0 MB"));
}

// The scale summary condenses the sizes of an entry's variants: one distinct size is shown
// plainly, several show the smallest followed by a plus sign. The other members are localisation
// keys chosen by model ID.
TEST(ModelLibraryPresentationTest, FamilyPresentation) {
  const ModelLibraryFamilyPresentation kokoro =
      entryOf("kokoro", {variantOf("a/Kokoro-82M-bf16"), variantOf("a/Kokoro-82M-8bit")})
          .familyPresentation();
  EXPECT_EQ(kokoro.scaleSummary, QStringLiteral("82M"));
  EXPECT_EQ(kokoro.bestFor, QStringLiteral("model_library.detail.kokoro.best_for"));
  EXPECT_EQ(kokoro.features, QStringLiteral("model_library.detail.kokoro.features"));
  EXPECT_EQ(kokoro.recommendation, QStringLiteral("model_library.detail.kokoro.recommendation"));

  // The larger variant is listed first, so the smallest size has to be searched for and not taken
  // from the front.
  EXPECT_EQ(entryOf("qwen3-tts", {variantOf("a/x-1.7B-8bit"), variantOf("a/x-0.6B-4bit")})
                .familyPresentation()
                .scaleSummary,
            QStringLiteral("0.6B+"));
  // Both sizes come from the whisper model names, since neither reference contains a number of
  // parameters.
  EXPECT_EQ(entryOf("whisper", {variantOf("a/whisper-large-v3-mlx"), variantOf("a/whisper-tiny")})
                .familyPresentation()
                .scaleSummary,
            QStringLiteral("39M+"))
      << "sizes compare in millions across M and B";
  // 0.6B is 600 million, so 350M is the smaller. Comparing the bare numbers would pick 0.6 and
  // give "0.6B+".
  EXPECT_EQ(
      entryOf("x", {variantOf("a/350M"), variantOf("a/0.6B")}).familyPresentation().scaleSummary,
      QStringLiteral("350M+"));
  // No summary is made when there are no variants, nor when the variants yield no size.
  EXPECT_FALSE(entryOf("voxcpm").familyPresentation().scaleSummary);
  EXPECT_FALSE(entryOf("voxcpm", {variantOf("a/VoxCPM2-8bit")}).familyPresentation().scaleSummary);

  ModelLibraryEntry asr = entryOf("qwen3-asr");
  EXPECT_EQ(asr.familyPresentation().features,
            QStringLiteral("model_library.detail.qwen3_asr.features"));
  // A non-empty granularity list is enough to switch the features key; "word" does it here and
  // "segment" does it below.
  asr.timestampGranularities = {QStringLiteral("word")};
  EXPECT_EQ(asr.familyPresentation().features,
            QStringLiteral("model_library.detail.qwen3_asr.features_timestamps"));
  // The key's middle part is a name of its own and cannot be derived from the model ID by
  // replacing punctuation: "qwen3.5-local-llm" maps to "qwen3_5_onboard_textai" and
  // "chatterbox-vc" to "chatterbox_swap".
  EXPECT_EQ(entryOf("qwen3.5-local-llm").familyPresentation().bestFor,
            QStringLiteral("model_library.detail.qwen3_5_onboard_textai.best_for"));
  EXPECT_EQ(entryOf("chatterbox-vc").familyPresentation().recommendation,
            QStringLiteral("model_library.detail.chatterbox_swap.recommendation"));
  // An unrecognised model still gets usable text through the shared default keys.
  EXPECT_EQ(entryOf("unknown").familyPresentation().features,
            QStringLiteral("model_library.detail.default.features"));

  // Despite the variable's name this option is "qwen3-asr", the family whose features key depends
  // on timestamps. The earlier checks set the granularities on the entry by hand; this one goes
  // through the conversion from an option.
  TranscriptionModelOption whisper;
  whisper.id = QStringLiteral("qwen3-asr");
  whisper.timestampGranularities = {QStringLiteral("segment")};
  EXPECT_EQ(transcriptionModelLibraryEntries({whisper}).front().familyPresentation().features,
            QStringLiteral("model_library.detail.qwen3_asr.features_timestamps"))
      << "the entry carries the option's timestamp granularities";
}

// -- Entries from catalogue options --

ModelDownloadState downloadOf(const char* ref, JobStatus status) {
  ModelDownloadState state;
  // The job ID is derived from the reference, so "own" gives "job-own" and two states built from
  // the same arguments compare equal.
  state.jobID = QStringLiteral("job-") + QLatin1String(ref);
  state.modelRef = QString::fromLatin1(ref);
  state.status = status;
  return state;
}

ModelVariant variantWith(const char* ref, ModelStatus status,
                         std::optional<JobStatus> download = std::nullopt) {
  // The reference doubles as the display name. Without a download status the variant has no
  // download state at all, which differs from one that failed or was canceled.
  ModelVariant variant = variantOf(ref, ref);
  variant.status = status;
  if (download) variant.download = downloadOf(ref, *download);
  return variant;
}

// The active reference is looked up among the variants' references, and when nothing matches the
// reference itself serves as the name. The comparison keeps case: an active "A" does not find the
// variant "a" named "lower", so the result is "A".
TEST(ModelLibraryEntryTest, ActiveVariantDisplayName) {
  struct Case {
    const char* name;
    std::optional<QString> active;
    QList<ModelVariant> variants;
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {"no active variant", std::nullopt, {variantOf("a", "A")}, std::nullopt},
      {"matching variant",
       QStringLiteral("b"),
       {variantOf("a", "A"), variantOf("b", "B")},
       QStringLiteral("B")},
      {"first of two with the reference",
       QStringLiteral("a"),
       {variantOf("a", "First"), variantOf("a", "Second")},
       QStringLiteral("First")},
      {"no variant with it", QStringLiteral("gone"), {variantOf("a", "A")}, QStringLiteral("gone")},
      {"exact comparison", QStringLiteral("A"), {variantOf("a", "lower")}, QStringLiteral("A")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelLibraryEntry entry = entryOf("m", c.variants);
    entry.activeVariant = c.active;
    EXPECT_EQ(entry.activeVariantDisplayName(), c.expected);
  }
}

// The two counts are independent. A variant is ready when its status is available, whatever became
// of its download. It is downloaded when its job completed and its status does not say the files
// are absent.
TEST(ModelLibraryEntryTest, VariantCounts) {
  struct Case {
    ModelStatus status;
    std::optional<JobStatus> download;
    int ready;
    int downloaded;
    bool needsRuntime;
  };
  // A completed job with notInstalled or dependencyMissing means the files are there but cannot
  // run yet, which is what sets needsRuntime. With notDownloaded the status overrules the
  // completed job and the count stays 0. A failed job does not take away readiness, and unfinished
  // jobs count for nothing.
  const Case cases[] = {
      {ModelStatus::available, std::nullopt, 1, 0, false},
      {ModelStatus::available, JobStatus::completed, 1, 1, false},
      {ModelStatus::notInstalled, JobStatus::completed, 0, 1, true},
      {ModelStatus::dependencyMissing, JobStatus::completed, 0, 1, true},
      {ModelStatus::notDownloaded, JobStatus::completed, 0, 0, false},
      {ModelStatus::notInstalled, std::nullopt, 0, 0, false},
      {ModelStatus::available, JobStatus::failed, 1, 0, false},
      {ModelStatus::notInstalled, JobStatus::canceled, 0, 0, false},
      {ModelStatus::notInstalled, JobStatus::queued, 0, 0, false},
      {ModelStatus::notInstalled, JobStatus::processing, 0, 0, false},
      {ModelStatus::dependencyMissing, JobStatus::paused, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(enumText(c.status).toStdString() + " " +
                 (c.download ? enumText(*c.download).toStdString() : "none"));
    const ModelLibraryEntry entry = entryOf("m", {variantWith("a", c.status, c.download)});
    EXPECT_EQ(entry.readyVariantCount(), c.ready);
    EXPECT_EQ(entry.downloadedVariantCount(), c.downloaded);
    EXPECT_EQ(entry.hasDownloadedVariantNeedingRuntime(), c.needsRuntime);
  }
  EXPECT_FALSE(entryOf("m").hasDownloadedVariantNeedingRuntime());
  // Variant "a" counts towards both totals, "b" as downloaded and "c" as ready, which makes 2 and
  // 2. One variant waiting for its runtime is enough to set the flag for the whole entry, even
  // beside ready ones.
  const ModelLibraryEntry mixed =
      entryOf("m", {variantWith("a", ModelStatus::available, JobStatus::completed),
                    variantWith("b", ModelStatus::notInstalled, JobStatus::completed),
                    variantWith("c", ModelStatus::available)});
  EXPECT_EQ(mixed.readyVariantCount(), 2);
  EXPECT_EQ(mixed.downloadedVariantCount(), 2);
  EXPECT_TRUE(mixed.hasDownloadedVariantNeedingRuntime());
}

TEST(ModelLibraryEntryTest, FilledFromEachOptionKind) {
  RuntimeManagementDescriptor runtime;
  runtime.capabilityID = QStringLiteral("cap");
  // The same state is put in the option and in the expected entry, so the comparison shows that it
  // is carried over intact.
  const ModelDownloadState download = downloadOf("own", JobStatus::processing);

  TTSModelOption speech;
  speech.id = QStringLiteral("qwen3-tts");
  speech.task = ModelLibraryTask::speech;
  speech.primaryUISurface = QStringLiteral("speech");
  speech.capabilityTags = {QStringLiteral("voice_design")};
  speech.displayName = QStringLiteral("Qwen3 TTS");
  speech.sharedModelFamily = QStringLiteral("qwen3");
  speech.status = ModelStatus::available;
  speech.backend = QStringLiteral("mlx");
  speech.adapter = QStringLiteral("qwen");
  speech.modelRef = QStringLiteral("own");
  speech.variants = {variantOf("v1", "V1")};
  speech.voices = {QStringLiteral("ryan")};
  speech.languages = {QStringLiteral("en")};
  speech.autoDetected = true;
  speech.resourceHint.recommendedMinMemoryGB = 8;
  speech.resourceHint.dependencyGroup = QStringLiteral("tts");
  speech.runtimeManagement = runtime;
  speech.download = download;

  // Comparing a whole entry makes a member that the conversion forgets show up as a difference.
  // Designated initialisers have to follow the declaration order of the members, so reordering the
  // struct means reordering this list.
  const ModelLibraryEntry expected{
      .modelID = speech.id,
      .task = ModelLibraryTask::speech,
      .primaryUISurface = speech.primaryUISurface,
      .capabilityTags = speech.capabilityTags,
      .displayName = speech.displayName,
      .sharedModelFamily = speech.sharedModelFamily,
      .status = ModelStatus::available,
      .backend = speech.backend,
      .adapter = speech.adapter,
      .activeVariant = QStringLiteral("own"),
      .modelRef = QStringLiteral("own"),
      .variants = speech.variants,
      .voices = speech.voices,
      .languages = speech.languages,
      .autoDetected = true,
      .resourceHint = speech.resourceHint,
      .runtimeManagement = runtime,
      .download = download,
      // A speech option carries no timing members.
      .timestampGranularities = {},
      .timestampSources = {},
      .forcedAligner = std::nullopt,
  };
  EXPECT_EQ(ModelLibraryEntry::from(speech), expected)
      << "without an active variant the option's own reference stands in";
  EXPECT_EQ(ModelLibraryEntry::from(speech).id(), QStringLiteral("tts.speech:qwen3-tts"));

  // The optional second argument files the same option under another task. Nothing else in the
  // entry changes, and the ID follows because it is built from the task.
  ModelLibraryEntry refiled = expected;
  refiled.task = ModelLibraryTask::voiceDesign;
  EXPECT_EQ(ModelLibraryEntry::from(speech, ModelLibraryTask::voiceDesign), refiled);
  EXPECT_EQ(refiled.id(), QStringLiteral("tts.voice_design:qwen3-tts"));

  // An explicit active variant takes precedence over the option's reference, "own".
  speech.activeVariant = QStringLiteral("v1");
  EXPECT_EQ(ModelLibraryEntry::from(speech).activeVariant, QStringLiteral("v1"));
  speech.activeVariant.reset();
  // The reference has to be cleared as well, since it would otherwise fill in for the missing
  // active variant.
  speech.modelRef.reset();
  EXPECT_FALSE(ModelLibraryEntry::from(speech).activeVariant) << "both absent stay absent";

  TranscriptionModelOption asr;
  asr.id = QStringLiteral("qwen3-asr");
  asr.displayName = QStringLiteral("Qwen3 ASR");
  // The active variant and the reference differ on purpose, so a conversion that mixed them up or
  // applied the fallback too eagerly would be caught.
  asr.activeVariant = QStringLiteral("asr-8bit");
  asr.modelRef = QStringLiteral("asr-bf16");
  asr.languages = {QStringLiteral("zh")};
  asr.timestampGranularities = {QStringLiteral("word")};
  asr.timestampSources = {QStringLiteral("aligner")};
  asr.forcedAligner = ForcedAlignerStatus{true, QStringLiteral("aligner-ref")};
  asr.runtimeManagement = runtime;
  // No task is passed or set on the option; the option's type alone files the entry under
  // transcription.
  const ModelLibraryEntry transcription = ModelLibraryEntry::from(asr);
  EXPECT_EQ(transcription.task, ModelLibraryTask::transcription);
  EXPECT_EQ(transcription.id(), QStringLiteral("stt.transcribe:qwen3-asr"));
  EXPECT_EQ(transcription.activeVariant, QStringLiteral("asr-8bit"));
  EXPECT_EQ(transcription.modelRef, QStringLiteral("asr-bf16"));
  EXPECT_EQ(transcription.timestampGranularities, asr.timestampGranularities);
  EXPECT_EQ(transcription.timestampSources, asr.timestampSources);
  EXPECT_EQ(transcription.forcedAligner, asr.forcedAligner);
  EXPECT_EQ(transcription.runtimeManagement, runtime);
  EXPECT_TRUE(transcription.capabilityTags.isEmpty());
  EXPECT_TRUE(transcription.voices.isEmpty());
  EXPECT_FALSE(transcription.primaryUISurface);
  EXPECT_FALSE(transcription.sharedModelFamily);

  AlignerModelOption aligner;
  aligner.id = QStringLiteral("qwen3-forced-aligner");
  aligner.timestampSources = {QStringLiteral("aligner")};
  const ModelLibraryEntry alignment = ModelLibraryEntry::from(aligner);
  EXPECT_EQ(alignment.id(), QStringLiteral("stt.align:qwen3-forced-aligner"));
  EXPECT_EQ(alignment.timestampSources, aligner.timestampSources);
  // An aligner's own entry does not describe itself as a forced aligner; that member was filled
  // above for a transcription model that works with one.
  EXPECT_FALSE(alignment.forcedAligner);
}

// -- Per-task lists and their orders --

TTSModelOption libraryOption(const char* id, ModelLibraryTask task, const char* name,
                             QList<QString> tags = {}) {
  TTSModelOption model;
  model.id = QString::fromLatin1(id);
  model.task = task;
  // Read as UTF-8 because display names may hold characters beyond ASCII, unlike the ID above.
  model.displayName = QString::fromUtf8(name);
  model.capabilityTags = std::move(tags);
  return model;
}

// Entry IDs include the task prefix, so comparing these lists checks the task an entry was filed
// under as well as its position.
QList<QString> entryIDsOf(const QList<ModelLibraryEntry>& entries) {
  QList<QString> ids;
  for (const ModelLibraryEntry& entry : entries) ids.append(entry.id());
  return ids;
}

QList<QString> entryNamesOf(const QList<ModelLibraryEntry>& entries) {
  QList<QString> names;
  for (const ModelLibraryEntry& entry : entries) names.append(entry.displayName);
  return names;
}

// Sorting has three levels: position in a fixed table of model IDs, then display name ignoring
// case for models outside the table, then catalogue order for equal names. Speech and voice design
// have separate tables.
TEST(ModelLibraryListsTest, SortTables) {
  using T = ModelLibraryTask;
  struct Case {
    const char* name;
    QList<TTSModelOption> catalogue;
    bool voiceDesign;
    QList<QString> expected;  // display names
  };
  // Display names are chosen to contradict the table: "w qwen" leads and "a turbo" comes last, so
  // a plain sort by name would fail. In the third row "Apple" stays between the two "apple"
  // options because the sort is stable, and "Zed" moves from second to last. In the voice-design
  // row "vox" is a speech option admitted by its tag, and it is ranked by the table like the rest.
  const Case cases[] = {
      {"speech table",
       {libraryOption("chatterbox-turbo", T::speech, "a turbo"),
        libraryOption("omnivoice", T::speech, "b omni"),
        libraryOption("kokoro", T::speech, "z kokoro"),
        libraryOption("voxcpm", T::speech, "y voxcpm"),
        libraryOption("qwen3-tts-custom-voice", T::speech, "x"),
        libraryOption("chatterbox-multilingual", T::speech, "c multi"),
        libraryOption("qwen3-tts", T::speech, "w qwen")},
       false,
       {"w qwen", "x", "y voxcpm", "z kokoro", "b omni", "c multi", "a turbo"}},
      {"unknown models after the table, by name ignoring case",
       {libraryOption("zeta", T::speech, "beta"), libraryOption("kokoro", T::speech, "Kokoro"),
        libraryOption("alpha", T::speech, "Alpha")},
       false,
       {"Kokoro", "Alpha", "beta"}},
      {"names equal but for case keep catalogue order",
       {libraryOption("m1", T::speech, "apple"), libraryOption("m2", T::speech, "Zed"),
        libraryOption("m3", T::speech, "Apple"), libraryOption("m4", T::speech, "apple")},
       false,
       {"apple", "Apple", "apple", "Zed"}},
      {"voice-design table",
       {libraryOption("other", T::voiceDesign, "A other"),
        libraryOption("omnivoice", T::voiceDesign, "omni"),
        libraryOption("voxcpm", T::speech, "vox", {"voice_design"}),
        libraryOption("qwen3-tts-voice-design", T::voiceDesign, "z design")},
       true,
       {"z design", "vox", "omni", "A other"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QList<ModelLibraryEntry> entries =
        c.voiceDesign ? voiceDesignModelLibraryEntries(c.catalogue, QStringLiteral("en"))
                      : speechModelLibraryEntries(c.catalogue, QStringLiteral("en"));
    EXPECT_EQ(entryNamesOf(entries), c.expected);
  }
}

// The voice-design list takes models of that task plus speech models tagged "voice_design". A
// tagged speech model stays in the speech list too, so one option can produce two entries.
TEST(ModelLibraryListsTest, VoiceDesignListsTaggedSpeechModelsTwice) {
  using T = ModelLibraryTask;
  TTSModelOption tagged =
      libraryOption("voxcpm", T::speech, "VoxCPM", {"voice_design", "voice_clone"});
  // With a reference set, the comparison below also covers the active variant that the conversion
  // fills in from it.
  tagged.modelRef = QStringLiteral("vox-ref");
  const QList<TTSModelOption> catalogue = {
      tagged,
      libraryOption("qwen3-tts-voice-design", T::voiceDesign, "Qwen Design"),
      libraryOption("clone", T::voiceClone, "Clone", {"voice_design"}),
      libraryOption("kokoro", T::speech, "Kokoro"),
  };
  const QList<ModelLibraryEntry> speech = speechModelLibraryEntries(catalogue, "en");
  const QList<ModelLibraryEntry> design = voiceDesignModelLibraryEntries(catalogue, "en");
  EXPECT_EQ(entryIDsOf(speech), (QList<QString>{"tts.speech:voxcpm", "tts.speech:kokoro"}));
  EXPECT_EQ(entryIDsOf(design),
            (QList<QString>{"tts.voice_design:qwen3-tts-voice-design", "tts.voice_design:voxcpm"}))
      << "a voice-clone model with the tag is not listed";
  // A copy is changed back to the speech task so that the remaining members can be compared in one
  // step.
  ModelLibraryEntry designed = design.at(1);
  EXPECT_EQ(designed.task, T::voiceDesign);
  designed.task = T::speech;
  EXPECT_EQ(designed, speech.at(0)) << "identical but for the task";

  // The joined list keeps both entries of the tagged model. They share a model ID, so code that
  // looks up a single entry needs the full entry ID with its task prefix.
  const QList<ModelLibraryEntry> all = modelLibraryEntries(catalogue, {}, {}, "en");
  EXPECT_EQ(entryIDsOf(all).count(QStringLiteral("tts.speech:voxcpm")), 1);
  EXPECT_EQ(entryIDsOf(all).count(QStringLiteral("tts.voice_design:voxcpm")), 1);
}

// The joined order is speech, voice design, voice swap, transcription, alignment and then language
// models.
TEST(ModelLibraryListsTest, AllEntriesJoinSixListsWithoutVoiceCloning) {
  using T = ModelLibraryTask;
  TranscriptionModelOption whisper;
  whisper.id = QStringLiteral("whisper");
  AlignerModelOption aligner;
  aligner.id = QStringLiteral("align");
  // The "B" options for voice swap and language models precede the "A" options, so sorting those
  // lists by name would be noticed.
  const QList<TTSModelOption> catalogue = {
      libraryOption("llm-b", T::llm, "B"),
      libraryOption("swap-b", T::voiceSwap, "B"),
      libraryOption("llm-a", T::llm, "A"),
      libraryOption("clone", T::voiceClone, "Clone"),
      libraryOption("design", T::voiceDesign, "D"),
      libraryOption("kokoro", T::speech, "Kokoro"),
      libraryOption("swap-a", T::voiceSwap, "A"),
      libraryOption("stray-stt", T::transcription, "S"),
      libraryOption("stray-align", T::alignment, "S"),
  };
  EXPECT_EQ(
      entryIDsOf(modelLibraryEntries(catalogue, {whisper}, {aligner}, "en")),
      (QList<QString>{"tts.speech:kokoro", "tts.voice_design:design", "audio.voice_swap:swap-b",
                      "audio.voice_swap:swap-a", "stt.transcribe:whisper", "stt.align:align",
                      "llm.chat:llm-b", "llm.chat:llm-a"}))
      << "catalogue order within the unsorted lists; speech-side options of the recognition "
         "tasks are in none";
  // Voice-clone models are left out of the joined list but can still be fetched by naming their
  // task through this overload.
  EXPECT_EQ(entryIDsOf(modelLibraryEntries(catalogue, T::voiceClone)),
            (QList<QString>{"tts.voice_clone:clone"}));
  EXPECT_TRUE(modelLibraryEntries({}, {}, {}, "en").isEmpty());
}

// References with a queued, processing or paused download count as active; completed, failed and
// canceled ones do not. The recent list then uses that set to hide downloads that are still under
// way.
TEST(ModelLibraryListsTest, ActiveReferencesAndVisibleRecentDownloads) {
  ModelLibraryEntry entry =
      entryOf("m", {variantWith("v-queued", ModelStatus::notDownloaded, JobStatus::queued),
                    variantWith("v-paused", ModelStatus::notDownloaded, JobStatus::paused),
                    variantWith("v-done", ModelStatus::available, JobStatus::completed),
                    variantWith("v-failed", ModelStatus::notDownloaded, JobStatus::failed)});
  // The entry's reference and its download's reference differ here so that the test can tell which
  // of them is collected.
  entry.modelRef = QStringLiteral("entry-ref");
  entry.download = downloadOf("state-ref", JobStatus::processing);
  ModelLibraryEntry canceled = entryOf("n");
  canceled.download = downloadOf("canceled-ref", JobStatus::canceled);
  // The result is a set, so variants that share a reference collapse into one and no order may be
  // relied on.
  const QSet<QString> active = activeModelDownloadRefs({entry, canceled});
  EXPECT_EQ(active, (QSet<QString>{"state-ref", "v-queued", "v-paused"}))
      << "the download state's own reference, never the entry's";
  EXPECT_TRUE(activeModelDownloadRefs({}).isEmpty());

  const auto record = [](const char* id, const char* ref) {
    ModelDownloadHistoryEntry recent;
    recent.id = QString::fromLatin1(id);
    recent.modelRef = QString::fromLatin1(ref);
    return recent;
  };
  // Records arrive newest first and keep that order. "1" is shown, "2" is hidden because
  // "v-paused" is active, "3" and "5" repeat the reference of "1", and "4" is shown, which leaves
  // "1" and "4". "v-done" may appear because a completed download is not active.
  const QList<ModelDownloadHistoryEntry> recent = {
      record("1", "v-done"), record("2", "v-paused"), record("3", "v-done"),
      record("4", "other"),  record("5", "v-done"),
  };
  QList<QString> shown;
  for (const auto& r : visibleRecentModelDownloads(recent, active)) shown.append(r.id);
  EXPECT_EQ(shown, (QList<QString>{"1", "4"}))
      << "a paused reference is hidden; a reference shows once, newest first";
  EXPECT_TRUE(visibleRecentModelDownloads({}, active).isEmpty());
}

}  // namespace
}  // namespace ondara::core
