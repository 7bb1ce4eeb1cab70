// The model library entries, the recent-download records made from them, and the model
// language catalogue the speech choosers consult.
#include <gtest/gtest.h>

#include "core/viewmodel/model_language_catalog.hpp"
#include "core/viewmodel/model_library.hpp"
#include "support/qt_print.hpp"

namespace ondara::core {
namespace {

TEST(ModelLanguageCatalogTest, FirstExplicitLanguage) {
  struct Case {
    const char* modelID;
    QList<QString> languages;
    std::optional<QString> expected;
  };
  // An English entry wins over earlier ones and keeps its own spelling, so "en-US" is returned
  // although "ja" comes first. Without one, the first real language is taken; "auto" and "600+" do
  // not count as languages. Two models do not follow their list: omnivoice gives nothing even with
  // "en" in it, and chatterbox-turbo gives "en" even when only "ja" is listed.
  const Case cases[] = {
      {"kokoro", {"ja", "en-US", "zh"}, QStringLiteral("en-US")},
      {"kokoro", {"auto", "ja", "zh"}, QStringLiteral("ja")},
      {"kokoro", {"English", "ja"}, QStringLiteral("English")},
      {"kokoro", {"auto", "600+"}, std::nullopt},
      {"kokoro", {}, std::nullopt},
      {"omnivoice", {"ja", "en"}, std::nullopt},
      {"chatterbox-turbo", {"ja"}, QStringLiteral("en")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modelID);
    // Several cases share the model kokoro, so the trace needs the list as well to show which one
    // failed.
    SCOPED_TRACE(c.languages.join(',').toStdString());
    EXPECT_EQ(
        ModelLanguageCatalog::firstExplicitLanguage(QString::fromLatin1(c.modelID), c.languages),
        c.expected);
  }
}

TEST(ModelLanguageCatalogTest, SupportsLanguage) {
  struct Case {
    const char* language;
    const char* modelID;
    QList<QString> languages;
    bool expected;
  };
  // A blank language and an empty list both mean no restriction. "pt_BR" matches "Portuguese", so
  // a code and a name can meet. The last two cases go against their lists: omnivoice takes "fr"
  // without listing it, and chatterbox-turbo refuses "fr" although it is listed.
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

TEST(ModelLibraryTest, EntriesAndRecentDownloads) {
  ModelDownloadState finished;
  finished.jobID = QStringLiteral("job-1");
  finished.modelRef = QStringLiteral("qwen-base");
  // A failed download has ended just as a completed one has, so it belongs among the recent ones.
  finished.status = JobStatus::failed;
  finished.startedAt = 1'700'000'000.0;
  finished.errorCode = QStringLiteral("network");
  // The copy shares job id, start time and error code with the first state. Only the status
  // differs, so the status alone must keep the paused download out of the recent list.
  ModelDownloadState running = finished;
  running.status = JobStatus::paused;

  TTSModelOption speech;
  speech.id = QStringLiteral("qwen3-tts");
  speech.displayName = QStringLiteral("Qwen3 TTS");
  const auto variant = [](const char* ref, const char* name, const ModelDownloadState& download) {
    ModelVariant v;
    v.modelRef = QString::fromLatin1(ref);
    v.displayName = QString::fromLatin1(name);
    v.download = download;
    return v;
  };
  speech.variants = {variant("qwen-base", "Base", finished),
                     variant("qwen-small", "Small", running)};
  TranscriptionModelOption whisper;
  whisper.id = QStringLiteral("whisper");
  AlignerModelOption aligner;
  aligner.id = QStringLiteral("align");

  // Entries follow the order of the arguments: speech, transcription, alignment. Each id puts a
  // prefix for the kind before the option's own id, so models of different kinds cannot clash over
  // an equal id.
  const QList<ModelLibraryEntry> entries = modelLibraryEntries({speech}, {whisper}, {aligner}, "en");
  // An assertion that ends the test, because the next lines index into the list.
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(entries[0].id(), QStringLiteral("tts.speech:qwen3-tts"));
  EXPECT_EQ(entries[1].id(), QStringLiteral("stt.transcribe:whisper"));
  EXPECT_EQ(entries[2].id(), QStringLiteral("stt.align:align"));

  // The present time is passed in, so the result does not hang on the clock of the machine. It
  // lies 100,000,000 seconds after the start of the download.
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
  const QList<ModelDownloadHistoryEntry> recent = recentModelDownloads(entries, now);
  ASSERT_EQ(recent.size(), 1) << "only ended downloads are recent";
  EXPECT_EQ(recent[0].id, QStringLiteral("job-1"));
  // The name joins the option's name and the variant's, "Qwen3 TTS" and "Base", since "Base" alone
  // would not tell which model was downloaded.
  EXPECT_EQ(recent[0].displayName, QStringLiteral("Qwen3 TTS Base"));
  EXPECT_EQ(recent[0].status, JobStatus::failed);
  EXPECT_EQ(recent[0].errorCode, QStringLiteral("network"));
  EXPECT_EQ(recent[0].completedAt, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC))
      << "without an update time the start time dates it";
  EXPECT_EQ(recent[0].startedAt, recent[0].completedAt);
}

// The display name is empty unless given, so in most cases the size and quantization can only be
// read from the reference.
ModelVariant variantOf(const char* ref, const char* name = "") {
  ModelVariant variant;
  variant.modelRef = QString::fromLatin1(ref);
  variant.displayName = QString::fromLatin1(name);
  return variant;
}

// Only the model id and the variants are set, as the presentation tests need no more; the other
// fields keep their defaults.
ModelLibraryEntry entryOf(const char* modelID, QList<ModelVariant> variants = {}) {
  ModelLibraryEntry entry;
  entry.modelID = QString::fromLatin1(modelID);
  entry.variants = std::move(variants);
  return entry;
}

// Expands short names to the full translation keys. The presentation holds keys and not translated
// text, so these tests do not depend on a language.
QList<QString> tags(std::initializer_list<const char*> names) {
  QList<QString> keys;
  for (const char* name : names)
    keys.append(QStringLiteral("model_library.tag.") + QLatin1String(name));
  return keys;
}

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
  // Wraps the text in an optional, so the table can set a present value beside none for an absent
  // one.
  const auto text = [](const char* value) {
    return std::optional<QString>(QString::fromLatin1(value));
  };
  // Size and quantization are read from the names where these hold them: "Kokoro-82M-bf16" gives
  // "82M" and "bf16", and without the "82M" the speed tag and the footprint go too. The whisper
  // references hold no size, so 809M and 1550M are tied to the model name. The aligner's "350M"
  // comes from its display name. "bfloat16" is not read as a quantization, and an unknown
  // reference has no footprint instead of an estimate.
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
    SCOPED_TRACE(c.ref);
    const ModelVariant variant = variantOf(c.ref, c.name);
    // The same variant is placed in the entry and passed to the call, as it would be for a caller
    // that walks the entry's variants.
    const ModelLibraryVariantPresentation presentation =
        entryOf(c.modelID, {variant}).presentation(variant);
    EXPECT_EQ(presentation.scale, c.scale);
    EXPECT_EQ(presentation.quantization, c.quantization);
    EXPECT_EQ(presentation.tradeoffTags, c.tradeoffTags);
    EXPECT_EQ(presentation.approximateFootprint, c.footprint);
  }
}

TEST(ModelLibraryPresentationTest, SummaryAndFootprintFormat) {
  ModelLibraryVariantPresentation presentation;
  presentation.scale = QStringLiteral("0.6B");
  presentation.quantization = QStringLiteral("8bit");
  presentation.tradeoffTags = tags({"balanced", "voice_clone"});
  presentation.approximateFootprint = QStringLiteral("2.0 GB");
  // The footprint is set above but does not appear in the summary, so a view that wants it has to
  // show it separately.
  EXPECT_EQ(presentation.summary(),
            QString::fromUtf8("0.6B \u2022 8bit \u2022 model_library.tag.balanced \u2022 "
                              "model_library.tag.voice_clone"));
  // A missing part takes its separator with it: with only the quantization left, no bullet
  // remains.
  presentation.scale.reset();
  presentation.tradeoffTags.clear();
  EXPECT_EQ(presentation.summary(), QStringLiteral("8bit"));
  EXPECT_EQ(formatApproximateFootprint(1'000'000'000), QStringLiteral("1.0 GB"));
  // The units are decimal, and the unit is chosen before rounding. 999,999,999 is below the limit
  // of 1,000,000,000 and stays in MB, where 999.999999 rounds to 1000.0.
  EXPECT_EQ(formatApproximateFootprint(999'999'999), QStringLiteral("1000.0 MB"));
}

TEST(ModelLibraryPresentationTest, FamilyPresentation) {
  const ModelLibraryFamilyPresentation kokoro =
      entryOf("kokoro", {variantOf("a/Kokoro-82M-bf16"), variantOf("a/Kokoro-82M-8bit")})
          .familyPresentation();
  // Both variants have the same size, so it stands without a plus sign.
  EXPECT_EQ(kokoro.scaleSummary, QStringLiteral("82M"));
  EXPECT_EQ(kokoro.bestFor, QStringLiteral("model_library.detail.kokoro.best_for"));
  EXPECT_EQ(kokoro.features, QStringLiteral("model_library.detail.kokoro.features"));
  EXPECT_EQ(kokoro.recommendation, QStringLiteral("model_library.detail.kokoro.recommendation"));

  // With different sizes the smallest is shown with a plus sign, wherever it stands in the list:
  // 0.6B comes second here.
  EXPECT_EQ(entryOf("qwen3-tts", {variantOf("a/x-1.7B-8bit"), variantOf("a/x-0.6B-4bit")})
                .familyPresentation()
                .scaleSummary,
            QStringLiteral("0.6B+"));
  EXPECT_EQ(entryOf("whisper", {variantOf("a/whisper-large-v3-mlx"), variantOf("a/whisper-tiny")})
                .familyPresentation()
                .scaleSummary,
            QStringLiteral("39M+"))
      << "sizes compare in millions across M and B";
  // 0.6B counts as 600M, so 350M is the smaller. Comparing the bare numbers 350 and 0.6 would pick
  // the wrong one.
  EXPECT_EQ(
      entryOf("x", {variantOf("a/350M"), variantOf("a/0.6B")}).familyPresentation().scaleSummary,
      QStringLiteral("350M+"));
  EXPECT_FALSE(entryOf("voxcpm").familyPresentation().scaleSummary);
  // Neither the "2" in the model name nor the "8bit" is taken for a size, so the summary stays
  // empty, just as it does without variants.
  EXPECT_FALSE(entryOf("voxcpm", {variantOf("a/VoxCPM2-8bit")}).familyPresentation().scaleSummary);

  ModelLibraryEntry asr = entryOf("qwen3-asr");
  EXPECT_EQ(asr.familyPresentation().features,
            QStringLiteral("model_library.detail.qwen3_asr.features"));
  // Any granularity is enough to switch to the timestamp text: "word" does it here and "segment"
  // does it at the end of this test.
  asr.timestampGranularities = {QStringLiteral("word")};
  EXPECT_EQ(asr.familyPresentation().features,
            QStringLiteral("model_library.detail.qwen3_asr.features_timestamps"));
  // The key cannot be derived from the model id by replacing characters: this id leads to
  // "qwen3_5_onboard_textai" and chatterbox-vc to "chatterbox_swap". Renaming either side needs
  // the mapping between them changed as well.
  EXPECT_EQ(entryOf("qwen3.5-local-llm").familyPresentation().bestFor,
            QStringLiteral("model_library.detail.qwen3_5_onboard_textai.best_for"));
  EXPECT_EQ(entryOf("chatterbox-vc").familyPresentation().recommendation,
            QStringLiteral("model_library.detail.chatterbox_swap.recommendation"));
  // An unknown model falls back to the default texts, so it still has a key to show.
  EXPECT_EQ(entryOf("unknown").familyPresentation().features,
            QStringLiteral("model_library.detail.default.features"));

  TranscriptionModelOption whisper;
  // The id decides which texts are used, whatever the variable is called; qwen3-asr is chosen
  // because its features text depends on the granularities.
  whisper.id = QStringLiteral("qwen3-asr");
  whisper.timestampGranularities = {QStringLiteral("segment")};
  EXPECT_EQ(transcriptionModelLibraryEntries({whisper}).front().familyPresentation().features,
            QStringLiteral("model_library.detail.qwen3_asr.features_timestamps"))
      << "the entry carries the option's timestamp granularities";
}

}  // namespace
}  // namespace ondara::core
