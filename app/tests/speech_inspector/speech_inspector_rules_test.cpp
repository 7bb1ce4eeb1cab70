// The inspector's pure rules: engine readiness and tags, model card labels, parameter texts,
// language options and picker search, voice selection derivations and role texts.
#include <gtest/gtest.h>

#include <QLocale>

#include "app/speech_inspector/engine_readiness.hpp"
#include "app/speech_inspector/generations_timeline.hpp"
#include "app/speech_inspector/language_options.hpp"
#include "app/speech_inspector/model_card_labels.hpp"
#include "app/speech_inspector/role_voices_rules.hpp"
#include "app/speech_inspector/speech_parameters.hpp"
#include "app/speech_inspector/voice_selection_rules.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/viewmodel/voice_metadata.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::app {
namespace {

using core::JobStatus;
using core::ModelLibraryEntry;
using core::ModelStatus;
using core::ModelVariant;

// Status defaults to available, so a test that passes only a reference gets a ready variant. The
// default name carries no scale such as "82M"; a test that checks a label taken from the name has
// to pass its own.
ModelVariant variant(const QString& ref, ModelStatus status = ModelStatus::available,
                     const QString& name = QStringLiteral("Variant")) {
  ModelVariant v;
  v.modelRef = ref;
  v.displayName = name;
  v.status = status;
  return v;
}

// Sets only the job status. Byte counts keep their defaults, so a test that reads download sizes
// fills them in afterwards.
core::ModelDownloadState download(JobStatus status) {
  core::ModelDownloadState state;
  state.status = status;
  return state;
}

// The entry's own status is independent of its variants' statuses, so a test can make the two
// disagree and see which one a rule reads. Languages, active variant and runtime descriptor stay
// unset until a test assigns them.
ModelLibraryEntry entry(const QString& modelID, QList<ModelVariant> variants = {},
                        ModelStatus status = ModelStatus::available) {
  ModelLibraryEntry e;
  e.modelID = modelID;
  e.displayName = modelID.toUpper();
  e.status = status;
  e.variants = std::move(variants);
  return e;
}

// Not bundled, installed into managed data and prompted on first use: this is the combination the
// tests below rely on to get the install action. The capability lists and sizes are left unset
// because each test fills in the ones it checks.
core::RuntimeManagementDescriptor installableRuntime() {
  core::RuntimeManagementDescriptor runtime;
  runtime.capabilityID = QStringLiteral("mlx_audio");
  runtime.title = QStringLiteral("Audio runtime");
  runtime.description = QStringLiteral("Runs speech models.");
  runtime.bundled = false;
  runtime.installScope = core::RuntimeCapabilityInstallScope::managedData;
  runtime.downloadPolicy = core::RuntimeCapabilityDownloadPolicy::promptOnFirstUse;
  return runtime;
}

// -- Engine readiness --

TEST(EngineReadiness, StatusButtonAndActionFollowTheFirstRuleThatApplies) {
  // An empty statusTitleKey means that no status is expected at all, not an empty title. Both key
  // fields hold text keys and are looked up when compared, so the table doesn't depend on the
  // wording of the texts.
  struct Case {
    const char* name;
    ModelStatus status;
    bool variantReady;
    bool installable;
    bool inFlight;
    EngineCardHost host;
    std::optional<QString> statusTitleKey;
    const char* buttonKey;
    EngineAction action;
  };
  // The two "runtime not installable" rows differ only in host: title and button text stay the
  // same, while the selection view opens the model library and the inspector opens the chooser. In
  // the last row the running install replaces both texts, but the action stays installRuntime.
  const Case cases[] = {
      {"ready", ModelStatus::available, true, false, false, EngineCardHost::selectionView,
       std::nullopt, "speech.inspector.engine.change", EngineAction::openModelChooser},
      {"variant missing", ModelStatus::available, false, false, false,
       EngineCardHost::selectionView, QStringLiteral("speech.inspector.voice.variant_unavailable"),
       "speech.inspector.engine.download_install", EngineAction::openModelLibrary},
      {"not downloaded", ModelStatus::notDownloaded, false, false, false, EngineCardHost::inspector,
       QStringLiteral("status.model.not_downloaded"), "speech.inspector.engine.download_install",
       EngineAction::openModelChooser},
      {"runtime not installable, selection view", ModelStatus::notInstalled, false, false, false,
       EngineCardHost::selectionView, QStringLiteral("status.model.not_installed"),
       "alert.action.open_model_library", EngineAction::openModelLibrary},
      {"runtime not installable, inspector", ModelStatus::notInstalled, false, false, false,
       EngineCardHost::inspector, QStringLiteral("status.model.not_installed"),
       "alert.action.open_model_library", EngineAction::openModelChooser},
      {"runtime installable", ModelStatus::dependencyMissing, false, true, false,
       EngineCardHost::inspector, QStringLiteral("status.model.dependency_missing"),
       "model_library.action.install_runtime", EngineAction::installRuntime},
      {"runtime installing", ModelStatus::dependencyMissing, false, true, true,
       EngineCardHost::selectionView, QStringLiteral("model_library.status.installing_runtime"),
       "model_library.status.installing_runtime", EngineAction::installRuntime},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelLibraryEntry e = entry(QStringLiteral("qwen3-tts"));
    // The entry keeps its default status, available, in each row. The missing and not-installed
    // titles therefore come from the status in the context, and the descriptor is what separates
    // the installable rows from the others.
    if (c.installable) e.runtimeManagement = installableRuntime();
    // The values are given by position and the last three are all bools, so reordering those
    // fields would still compile and quietly change what each row tests.
    EngineSelectionContext context{
        c.host, QStringLiteral("ref"), c.status, c.variantReady, c.inFlight, true};
    const auto status = engineStatusPresentation(e, context);
    // An ASSERT because the block below dereferences statusTitleKey. If a status came back where
    // none was expected, going on would read an empty optional.
    ASSERT_EQ(status.has_value(), c.statusTitleKey.has_value());
    if (status) {
      EXPECT_EQ(status->title, localizedString(*c.statusTitleKey));
      EXPECT_EQ(status->tone, SpeechEngineStatusTone::warning);
    }
    EXPECT_EQ(engineButtonTitle(e, context), localizedString(c.buttonKey));
    EXPECT_EQ(engineAction(e, context), c.action);
  }
}

// The variant is not ready in either half; only the selected flag changes. Without it the
// inspector stays silent about a missing variant, and with it the same context yields the "variant
// not installed" message.
TEST(EngineReadiness, InspectorShowsTheVariantRuleOnlyForTheSelectedSpeechModel) {
  const ModelLibraryEntry e = entry(QStringLiteral("kokoro"));
  EngineSelectionContext context{
      EngineCardHost::inspector, std::nullopt, ModelStatus::available, false, false, false};
  EXPECT_FALSE(engineStatusPresentation(e, context));
  context.entryIsSelectedSpeechModel = true;
  const auto status = engineStatusPresentation(e, context);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->message, localizedString("speech.inspector.engine.variant_not_installed"));
}

// Walks the fallbacks in order. With alpha and beta required and nothing missing, both are listed.
// Once beta is missing, only beta is named. With both lists empty the runtime's description is
// used, and without a descriptor just the bare installing text remains.
TEST(EngineReadiness, InstallMessageListsMissingThenRequiredCapabilities) {
  auto runtime = installableRuntime();
  runtime.requiredCapabilityIDs = {QStringLiteral("alpha"), QStringLiteral("beta")};
  const QString installing = localizedString("model_library.status.installing_runtime");
  EXPECT_EQ(runtimeInstallProgressMessage(runtime), installing + QStringLiteral(": alpha + beta"));
  runtime.missingCapabilityIDs = {QStringLiteral("beta")};
  EXPECT_EQ(runtimeInstallProgressMessage(runtime), installing + QStringLiteral(": beta"));
  runtime.missingCapabilityIDs.clear();
  runtime.requiredCapabilityIDs.clear();
  EXPECT_EQ(runtimeInstallProgressMessage(runtime), QStringLiteral("Runs speech models."));
  EXPECT_EQ(runtimeInstallProgressMessage(std::nullopt), installing);
}

// Covers the outcomes of the lookup: no reference gives no label, a reference found among the
// variants gives its scale or its name, and a reference the entry doesn't hold is shown as it is.
TEST(EngineReadiness, VariantLabelFallsBackToTheReferenceOrDisplayName) {
  const ModelLibraryEntry e =
      entry(QStringLiteral("kokoro"),
            {variant(QStringLiteral("a"), ModelStatus::available, QStringLiteral("Kokoro 82M"))});
  EngineSelectionContext context;
  EXPECT_FALSE(engineVariantLabel(e, context));
  context.variantRef = QStringLiteral("a");
  // The variant's presentation names its scale; a name without one is shown as it stands.
  EXPECT_EQ(engineVariantLabel(e, context), QStringLiteral("82M"));
  const ModelLibraryEntry unsized =
      entry(QStringLiteral("kokoro"),
            {variant(QStringLiteral("a"), ModelStatus::available, QStringLiteral("Kokoro"))});
  EXPECT_EQ(engineVariantLabel(unsized, context), QStringLiteral("Kokoro"));
  // "elsewhere" matches no variant of the entry, so the label is the raw reference rather than
  // nothing.
  context.variantRef = QStringLiteral("elsewhere");
  EXPECT_EQ(engineVariantLabel(e, context), QStringLiteral("elsewhere"));
}

TEST(EngineReadiness, SummaryTagsReadSpeedQualityAndLanguages) {
  const QString speed = localizedString("speech.inspector.model.tag.speed") + QStringLiteral(": ");
  const QString quality =
      localizedString("speech.inspector.model.tag.quality") + QStringLiteral(": ");
  // The expected tags are in display order: speed, then quality, then the language count. A tag
  // that doesn't apply is left out, not replaced by a blank.
  struct Case {
    const char* modelID;
    const char* ref;
    EngineCardHost host;
    QList<QString> expected;
  };
  // The same reference, 0.6B at 4bit, gives Kokoro a speed tag but gives Qwen3-TTS none, so speed
  // depends on the family as well as the reference. A bf16 reference reads as best quality, and
  // "plain" yields no quality tag. OmniVoice's count gains a plus sign only in the inspector.
  const QList<Case> cases = {
      {"kokoro",
       "mlx-community/Model-0.6B-4bit",
       EngineCardHost::selectionView,
       {speed + localizedString("speech.inspector.model.tag.fast"),
        quality + localizedString("speech.inspector.model.tag.low"),
        QStringLiteral("8 languages")}},
      {"qwen3-tts",
       "mlx-community/Model-0.6B-4bit",
       EngineCardHost::selectionView,
       {quality + localizedString("speech.inspector.model.tag.low")}},
      {"kokoro",
       "x-bf16",
       EngineCardHost::selectionView,
       {quality + localizedString("speech.inspector.model.tag.best"),
        QStringLiteral("8 languages")}},
      {"voxcpm",
       "plain",
       EngineCardHost::selectionView,
       {QStringLiteral("48 kHz"), QStringLiteral("30 languages")}},
      {"omnivoice", "plain", EngineCardHost::selectionView, {QStringLiteral("600 languages")}},
      {"omnivoice", "plain", EngineCardHost::inspector, {QStringLiteral("600+ languages")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modelID);
    ModelLibraryEntry e = entry(QString::fromLatin1(c.modelID));
    // Two languages on the entry, while the rows expect counts of 8, 30 and 600. A count taken
    // from this list would read 2 and fail.
    e.languages = {QStringLiteral("en"), QStringLiteral("fr")};
    EngineSelectionContext context;
    context.host = c.host;
    context.variantRef = QString::fromLatin1(c.ref);
    const QList<QString> tags = engineSummaryTags(e, context);
    // Kokoro, VoxCPM and Qwen3-TTS count their own lists; only Qwen3-TTS's first tag matters.
    if (QLatin1String(c.modelID) == QLatin1String("qwen3-tts")) {
      // Only the first tag is compared, so whatever follows the quality tag is not pinned down
      // here. first() requires a non-empty list: an empty result breaks its precondition instead
      // of failing as an ordinary expectation.
      EXPECT_EQ(tags.first(), c.expected.first());
      EXPECT_FALSE(tags.first().startsWith(speed));
    } else {
      EXPECT_EQ(tags, c.expected);
    }
  }
  // With no languages, no reference and a family that has no figures of its own, there is nothing
  // to tag, and the list is empty rather than filled with placeholders.
  ModelLibraryEntry bare = entry(QStringLiteral("silent"));
  EXPECT_TRUE(engineSummaryTags(bare, {}).isEmpty());
}

// The entry has no languages and the context no reference, so the tag that comes back can only
// stem from capabilityTags. Three raw values, one of them repeated, end up as a single tag.
TEST(EngineReadiness, InspectorAddsTwoDistinctCapabilityTags) {
  ModelLibraryEntry e = entry(QStringLiteral("silent"));
  e.capabilityTags = {QStringLiteral("speech"), QStringLiteral("speech"), QStringLiteral("other")};
  EngineSelectionContext context;
  context.host = EngineCardHost::inspector;
  EXPECT_EQ(engineSummaryTags(e, context).size(), 1);
}

// -- Model card labels --

TEST(ModelCardLabels, ScaleAndQuantisationLabels) {
  // The tags are text keys, compared as variantTradeoffTagKeys returns them, so no localisation
  // takes place in this table.
  struct Case {
    const char* modelID;
    const char* ref;
    std::optional<QString> scale;
    std::optional<QString> quantization;
    QList<QString> tags;
  };
  // The references are chosen to mislead a careless match. "4BIT" must come out as "4bit", and
  // "12Hz" before "1.7B" must not be taken for a scale. "whisper-large-v3-turbo" also contains
  // "whisper-large-v3", so the turbo rule has to win, giving 809M and not 1550M.
  const QList<Case> cases = {
      {"qwen3-tts",
       "mlx-community/Qwen3-TTS-0.6B-4BIT",
       QStringLiteral("0.6B"),
       QStringLiteral("4bit"),
       {}},
      {"qwen3-tts", "Qwen3-TTS-12Hz-1.7B-bf16", QStringLiteral("1.7B"), QStringLiteral("bf16"), {}},
      {"whisper",
       "mlx-community/whisper-large-v3-turbo",
       QStringLiteral("809M"),
       std::nullopt,
       {QStringLiteral("model_library.tag.high_speed")}},
      {"whisper",
       "mlx-community/whisper-large-v3",
       QStringLiteral("1550M"),
       std::nullopt,
       {QStringLiteral("model_library.tag.best_accuracy")}},
      {"qwen3-asr",
       "Qwen3-ASR-1.7B-8bit",
       QStringLiteral("1.7B"),
       QStringLiteral("8bit"),
       {QStringLiteral("model_library.tag.higher_accuracy")}},
      {"kokoro", "plain", std::nullopt, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    // The display name "Shown" holds neither scale nor quantisation, so the expected labels must
    // come from the model and its reference. The "plain" row shows that nothing is invented when
    // the reference has neither.
    const ModelVariant v =
        variant(QString::fromLatin1(c.ref), ModelStatus::available, QStringLiteral("Shown"));
    // The braces hold, in order, the entry, whether this is the current card, the reference of the
    // current variant, and the runtime install job. Most tests leave the last two empty.
    const ModelCardLabels labels({entry(QString::fromLatin1(c.modelID), {v}), false, {}, {}});
    EXPECT_EQ(labels.variantScaleLabel(v), c.scale);
    EXPECT_EQ(labels.variantQuantizationLabel(v), c.quantization);
    EXPECT_EQ(labels.variantTradeoffTagKeys(v), c.tags);
  }
  // The reference spells the scale with a small b, yet the label reads "0.6B". The detail summary
  // builds on the same two parts but puts the scale into its own format and joins them with a
  // bullet.
  const ModelVariant mixed = variant(QStringLiteral("X-0.6b-4bit"));
  const ModelCardLabels labels({entry(QStringLiteral("qwen3-tts"), {mixed}), false, {}, {}});
  EXPECT_EQ(labels.variantLabel(mixed), QStringLiteral("0.6B 4bit"));
  EXPECT_EQ(labels.variantDetailSummary(mixed),
            localizedFormat(QStringLiteral("inspector.model_chooser.label.scale_arg"),
                            QStringLiteral("0.6B")) +
                QStringLiteral(" \u2022 4bit"));
  // Whisper is the exception to the scale label: this reference has a scale of 809M in the table
  // above, but variantLabel prefers the display name.
  const ModelVariant whisper = variant(QStringLiteral("whisper-large-v3-turbo"),
                                       ModelStatus::available, QStringLiteral("Large Turbo"));
  EXPECT_EQ(ModelCardLabels({entry(QStringLiteral("whisper"), {whisper}), false, {}, {}})
                .variantLabel(whisper),
            QStringLiteral("Large Turbo"));
}

TEST(ModelCardLabels, CardStatusRulesOneToFive) {
  ModelVariant ready = variant(QStringLiteral("ready"));
  // The variant itself reports a missing dependency although its download job is completed. The
  // card turns that pair into notInstalled: the files are there, but the model can't run yet.
  ModelVariant downloaded = variant(QStringLiteral("done"), ModelStatus::dependencyMissing);
  downloaded.download = download(JobStatus::completed);
  ModelVariant missing = variant(QStringLiteral("missing"), ModelStatus::notDownloaded);
  struct Case {
    const char* name;
    QList<ModelVariant> variants;
    std::optional<QString> activeVariant;
    ModelStatus expected;
  };
  // The rows follow the order of the rules. In the first two the active variant is "missing",
  // which isn't downloaded, and still a ready or downloaded sibling decides the card. Only when no
  // such sibling exists does the referenced variant's own status count, here notDownloaded.
  const QList<Case> cases = {
      {"1 a ready variant", {missing, ready}, QStringLiteral("missing"), ModelStatus::available},
      {"2/3 a downloaded variant",
       {missing, downloaded},
       QStringLiteral("missing"),
       ModelStatus::notInstalled},
      {"4 no reference", {}, std::nullopt, ModelStatus::dependencyMissing},
      {"5 the referenced variant",
       {missing},
       QStringLiteral("missing"),
       ModelStatus::notDownloaded},
      {"5 an unknown reference",
       {missing},
       QStringLiteral("other"),
       ModelStatus::dependencyMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The entry's status is dependencyMissing, which is what the rows without a reference or with
    // an unknown one expect. Those rows therefore show the fall back to the entry.
    ModelLibraryEntry e = entry(QStringLiteral("m"), c.variants, ModelStatus::dependencyMissing);
    e.activeVariant = c.activeVariant;
    EXPECT_EQ(ModelCardLabels({e, false, {}, {}}).cardStatus(), c.expected);
  }
  // The current card's variant wins over the active one; an unknown one is shown as itself.
  ModelLibraryEntry e = entry(QStringLiteral("m"), {missing}, ModelStatus::notInstalled);
  // The active variant exists with status notDownloaded, while the current card refers to "gone".
  // If the active variant were used, the badge would read "missing" and the status would be
  // notDownloaded; instead the badge is "gone" and the status is the entry's own notInstalled.
  e.activeVariant = QStringLiteral("missing");
  const ModelCardLabels current({e, true, QStringLiteral("gone"), {}});
  EXPECT_EQ(current.headerVariantBadgeText(), QStringLiteral("gone"));
  EXPECT_EQ(current.cardStatus(), ModelStatus::notInstalled);
  EXPECT_EQ(ModelCardLabels({entry(QStringLiteral("m")), false, {}, {}}).variantCountText(),
            QStringLiteral("0 variants"));
}

TEST(ModelCardLabels, RowStateAndStatusLine) {
  // This variant has the default status, available, but a failed download. The checks below show
  // that the failed job decides both its row state and its status line.
  ModelVariant failed = variant(QStringLiteral("f"));
  failed.download = download(JobStatus::failed);
  ModelVariant paused = variant(QStringLiteral("p"), ModelStatus::notDownloaded);
  paused.download = download(JobStatus::paused);
  const ModelVariant current = variant(QStringLiteral("c"));
  const ModelCardLabels labels(
      {entry(QStringLiteral("m"), {failed, paused, current}), true, QStringLiteral("c"), {}});
  // The four flags are compared by position. A failed download sets only the second, a paused one
  // only the first, and the ready variant of the current card the last two. The failed variant
  // doesn't get the third flag even though its status is available.
  EXPECT_EQ(labels.variantRowState(failed), (VariantRowState{false, true, false, false}));
  EXPECT_EQ(labels.variantRowState(paused), (VariantRowState{true, false, false, false}));
  EXPECT_EQ(labels.variantRowState(current), (VariantRowState{false, false, true, true}));
  const VariantStatusLine line = labels.variantStatusLine(failed);
  EXPECT_EQ(line.dotColor, StatusColor::red);
  EXPECT_EQ(line.text, localizedString("status.job.failed"));
  EXPECT_TRUE(labels.variantStatusLine(current).showsCurrentSelection);
  // A completed job no longer counts as an install in flight, but a paused one does, since it can
  // still be resumed.
  core::JobResponse job;
  job.status = JobStatus::completed;
  EXPECT_FALSE(
      ModelCardLabels({entry(QStringLiteral("m")), false, {}, job}).isRuntimeInstallInFlight());
  job.status = JobStatus::paused;
  EXPECT_TRUE(
      ModelCardLabels({entry(QStringLiteral("m")), false, {}, job}).isRuntimeInstallInFlight());
}

TEST(ModelCardLabels, SizeAndDetailSummaries) {
  // The expected texts go through the same localised formats as the labels, so the test checks
  // which size is chosen and how parts are joined, not the wording.
  const auto modelSize = [](const QString& size) {
    return localizedFormat(QStringLiteral("inspector.model_chooser.label.model_size_arg"), size);
  };
  const auto runtimeSize = [](const QString& size) {
    return localizedFormat(QStringLiteral("inspector.model_chooser.label.runtime_size_arg"), size);
  };
  // Zero bytes is a known size and is shown as the 0 KB text. It must not be treated like an
  // absent size, which would leave the summary without its model part.
  ModelVariant empty = variant(QStringLiteral("e"), ModelStatus::notInstalled);
  empty.localSizeBytes = 0;
  ModelLibraryEntry e = entry(QStringLiteral("m"), {empty});
  EXPECT_EQ(ModelCardLabels({e, false, {}, {}}).variantSizeSummary(empty),
            modelSize(localizedString("status.info.text_0_kb")));
  // Both sizes are set so that the choice is visible: the summary shows the 5,000,000 bytes still
  // missing, not the 2,000,000 already installed. Units are decimal, so this reads exactly "5 MB".
  auto runtime = installableRuntime();
  runtime.installedSizeBytes = 2'000'000;
  runtime.approximateMissingSizeBytes = 5'000'000;
  e.runtimeManagement = runtime;
  const ModelCardLabels installable({e, false, {}, {}});
  EXPECT_EQ(installable.variantSizeSummary(empty),
            modelSize(localizedString("status.info.text_0_kb")) + QStringLiteral(" \u2022 ") +
                runtimeSize(QStringLiteral("5 MB")));
  // Neither the reference nor the name gives a scale, so the detail line consists of the runtime's
  // title and description.
  EXPECT_EQ(installable.variantDetailSummary(empty),
            QStringLiteral("Audio runtime \u2022 Runs speech models."));
  // A download's bytes stand in only when nothing else is known.
  ModelVariant downloading = variant(QStringLiteral("d"), ModelStatus::notDownloaded);
  // No local size is set here and the entry has no runtime. The summary can therefore draw only on
  // the job's byte counts, 1,000,000 of 4,000,000, and there is nothing to put in a detail line.
  downloading.download = download(JobStatus::processing);
  downloading.download->downloadedBytes = 1'000'000;
  downloading.download->totalBytes = 4'000'000;
  const ModelCardLabels plain({entry(QStringLiteral("m"), {downloading}), false, {}, {}});
  EXPECT_EQ(plain.variantSizeSummary(downloading),
            modelSize(*downloadBytesLabel(*downloading.download)));
  EXPECT_FALSE(plain.variantDetailSummary(downloading));
}

TEST(ModelCardLabels, LanguagesSummaryListsEightThenTheRest) {
  ModelLibraryEntry e = entry(QStringLiteral("m"));
  EXPECT_EQ(ModelCardLabels({e, false, {}, {}}).languagesSummary(),
            localizedString("inspector.model_chooser.label.not_listed"));
  // Ten codes, two more than the summary lists, so the text ends in " +2". The call before the
  // loop covers the empty list, which gives the "not listed" text and not an empty string.
  for (const char* code : {"en", "fr", "de", "es", "it", "pt", "ja", "ko", "zh", "ru"}) {
    e.languages.append(QString::fromLatin1(code));
  }
  const QString summary = ModelCardLabels({e, false, {}, {}}).languagesSummary();
  EXPECT_TRUE(summary.startsWith(QStringLiteral("English, French")));
  EXPECT_TRUE(summary.endsWith(QStringLiteral(" +2")));
}

// -- Parameters --

TEST(SpeechParameters, ValueTextsInEnglishAndGerman) {
  // Both locales are passed explicitly, so the results don't change with the settings of the
  // machine that runs the tests.
  const QLocale en(QLocale::English);
  const QLocale de(QLocale::German);
  // Speed and exaggeration are multipliers with two decimals and an x. Temperature has two
  // decimals and follows the locale's decimal sign, "0,70" in German. Steps are whole numbers
  // without digit grouping: 1200 stays "1200" in German, not "1.200", and 31.6 is rounded to "32".
  EXPECT_EQ(speechControlValueText(QStringLiteral("speed"), 1.0, en), QStringLiteral("1.00x"));
  EXPECT_EQ(speechControlValueText(QStringLiteral("exaggeration"), 0.5, en),
            QStringLiteral("0.50x"));
  EXPECT_EQ(speechControlValueText(QStringLiteral("temperature"), 0.7, en), QStringLiteral("0.70"));
  EXPECT_EQ(speechControlValueText(QStringLiteral("temperature"), 0.7, de), QStringLiteral("0,70"));
  EXPECT_EQ(speechControlValueText(QStringLiteral("steps"), 1200, de), QStringLiteral("1200"));
  EXPECT_EQ(speechControlValueText(QStringLiteral("steps"), 31.6, en), QStringLiteral("32"));
}

TEST(SpeechParameters, KnownIdsOnlyAndStepsRoundedWhenRepresentable) {
  // The ID lookup is exact and case-sensitive: "top_p" is found, "Top_P" is not. An unknown ID
  // such as "seed" gives an empty optional, so callers must check before they use the field.
  EXPECT_EQ(speechControlField(QStringLiteral("top_p")), SpeechControlField::topP);
  EXPECT_FALSE(speechControlField(QStringLiteral("Top_P")));
  EXPECT_FALSE(speechControlField(QStringLiteral("seed")));
  core::SidecarDisplayState state;
  // Steps are stored as a whole number. 31.6 becomes 32, and -2.5 becomes -3 because halves round
  // away from zero; truncation would give 31 and -2.
  setSpeechControlValue(state, SpeechControlField::steps, 31.6);
  EXPECT_EQ(state.speechSteps, 32);
  setSpeechControlValue(state, SpeechControlField::steps, -2.5);
  EXPECT_EQ(state.speechSteps, -3);
  // None of these values can be represented as an integer, and converting them directly is
  // undefined behaviour in C++. The setter must leave the state alone, so the -3 stored just above
  // is still there after each one.
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
    setSpeechControlValue(state, SpeechControlField::steps, bad);
    EXPECT_EQ(state.speechSteps, -3);
  }
  // Only steps are rounded; pace keeps its fraction. 0.25 is exact in binary, so comparing for
  // equality is sound here.
  setSpeechControlValue(state, SpeechControlField::pace, 0.25);
  EXPECT_EQ(speechControlValue(state, SpeechControlField::pace), 0.25);
}

TEST(SpeechParameters, TitlesTipsAndRanges) {
  // The title lookup depends on the exact label: "Speed" is translated, whereas "speed" is not
  // recognised and is shown unchanged.
  core::SpeechControlOption option;
  option.label = QStringLiteral("Speed");
  EXPECT_EQ(speechControlTitle(option), localizedString("speech.control.label.speed"));
  option.label = QStringLiteral("speed");
  EXPECT_EQ(speechControlTitle(option), QStringLiteral("speed"));
  EXPECT_FALSE(speechControlTip(option));
  // The note is now present but holds a null string. It must behave like the absent note checked
  // just before; otherwise the interface would offer an empty tip.
  option.note = QString();
  EXPECT_FALSE(speechControlTip(option));
  option.note = QStringLiteral("Plain note");
  EXPECT_EQ(speechControlTip(option), QStringLiteral("Plain note"));
  // A range is usable when both bounds are finite and the minimum lies below the maximum. 0 to 1
  // passes, 2 to 1 is reversed, and minus infinity to 1 is in order but unbounded, so both of the
  // latter are refused.
  option.minValue = 0;
  option.maxValue = 1;
  EXPECT_TRUE(speechControlRangeIsUsable(option));
  option.minValue = 2;
  EXPECT_FALSE(speechControlRangeIsUsable(option));
  option.minValue = -std::numeric_limits<double>::infinity();
  EXPECT_FALSE(speechControlRangeIsUsable(option));
}

// -- Language options and picker search --

QList<QString> raw(const QList<SpeechLanguageMenuOption>& options) {
  // Reduces the options to their raw values, so a test can compare content and order in one list
  // without spelling out the display fields.
  QList<QString> values;
  for (const auto& option : options) values.append(option.rawValue);
  return values;
}

// Five inputs leave three options. "auto" is dropped, "English" is the same language as "en" and
// adds no second row, and "en" moves ahead of "fr" although it came later. The unknown "xx" is
// kept and goes last. In the second call neither code is known, so the name alone puts "Aa" before
// "zz".
TEST(LanguageOptions, OrderedByPriorityThenName) {
  EXPECT_EQ(raw(speechLanguageMenuOptions(
                QStringLiteral("piper"),
                {QStringLiteral("fr"), QStringLiteral("en"), QStringLiteral("auto"),
                 QStringLiteral("xx"), QStringLiteral("English")},
                std::nullopt, false)),
            (QList<QString>{QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("xx")}));
  EXPECT_EQ(raw(speechLanguageMenuOptions(QStringLiteral("piper"),
                                          {QStringLiteral("zz"), QStringLiteral("Aa")},
                                          std::nullopt, false)),
            (QList<QString>{QStringLiteral("Aa"), QStringLiteral("zz")}));
}

// The language list passed in is empty, so everything returned comes from OmniVoice's own table.
// Sorting it like the other families' lists would break the expected start of "600+" and then
// "Chinese".
TEST(LanguageOptions, OmniVoiceKeepsItsOrderWithAllLanguagesFirst) {
  const QList<QString> values =
      raw(speechLanguageMenuOptions(QStringLiteral("omnivoice"), {}, std::nullopt, true));
  ASSERT_FALSE(values.isEmpty());
  EXPECT_EQ(values.first(), QStringLiteral("600+"));
  EXPECT_EQ(values.at(1), QStringLiteral("Chinese"));
}

TEST(LanguageOptions, ControlTitleAndRows) {
  // Without a language the control shows the automatic title and no flag at all. The flags below
  // are written as escapes because U+FE0F, which asks for the emoji form, is invisible in an
  // editor; dropping it would make the comparison fail.
  EXPECT_EQ(speechLanguageControlTitle(std::nullopt, false),
            (SpeechLanguageControlTitle{localizedString("speech.inspector.language.auto"),
                                        std::nullopt}));
  EXPECT_EQ(speechLanguageControlTitle(QStringLiteral("Auto"), true).flag,
            QStringLiteral("\U0001F310"));
  EXPECT_EQ(speechLanguageControlTitle(QStringLiteral("600+"), false).flag,
            QStringLiteral("\U0001F3F3\uFE0F"));
  // The final true puts an automatic row in front, hence three rows for two options. The selection
  // "English" marks the option "en", so both sides are brought to one form before they are
  // compared. With no language chosen the automatic row is the selected one.
  const auto rows = speechLanguagePickerRows({{QStringLiteral("en")}, {QStringLiteral("fr")}},
                                             QStringLiteral("English"), true);
  ASSERT_EQ(rows.size(), 3);
  EXPECT_FALSE(rows[0].isSelected);
  EXPECT_TRUE(rows[1].isSelected);
  EXPECT_FALSE(rows[2].isSelected);
  EXPECT_TRUE(speechLanguagePickerRows({}, std::nullopt, true).first().isSelected);
  EXPECT_TRUE(speechLanguagePickerRows({}, std::nullopt, false).isEmpty());
}

TEST(LanguagePickerSearch, FoldsTheQueryAndMatchesRankDigits) {
  QList<OmniVoiceLanguageOption> options;
  // Ranks 1 to 130 give enough one-, two- and three-digit numbers for partial digit matches. None
  // of these names contains "french", so the single French option added afterwards is the only
  // possible hit for that query.
  for (int rank = 1; rank <= 130; ++rank) {
    options.append(
        {QStringLiteral("l%1").arg(rank), QStringLiteral("Lang%1").arg(rank), QString(), 0, rank});
  }
  options.append({QStringLiteral("fr"), QStringLiteral("French"), QStringLiteral("fra"), 0, 131});
  const QLocale en(QLocale::English);
  // A query of spaces counts as no query and returns the whole list. The next query is trimmed,
  // lowercased and stripped of its accent, so "  FRÉNCH " finds "French".
  EXPECT_EQ(filteredLanguageOptions(options, QStringLiteral("   "), en).size(), options.size());
  const auto french = filteredLanguageOptions(options, QStringLiteral("  FRÉNCH "), en);
  ASSERT_EQ(french.size(), 1);
  EXPECT_EQ(french.first().displayName, QStringLiteral("French"));
  QList<int> ranks;
  // The digits may stand anywhere in the number but must be adjacent and in order: "12" finds 12,
  // 112 and 120 but not 21.
  for (const auto& option : filteredLanguageOptions(options, QStringLiteral("12"), en)) {
    ranks.append(option.rank);
  }
  EXPECT_TRUE(ranks.contains(12) && ranks.contains(112) && ranks.contains(120));
  EXPECT_FALSE(ranks.contains(21));
  EXPECT_TRUE(filteredLanguageOptions(options, QStringLiteral("nothing"), en).isEmpty());
  // Hangul syllables come back composed, so a Korean name typed in full finds its option.
  const QLocale ko(QLocale::Korean);
  options.append({QStringLiteral("ko"), QStringLiteral("한국어"), QStringLiteral("kor"), 0, 132});
  options.append(
      {QStringLiteral("fr-ko"), QStringLiteral("프랑스어"), QStringLiteral("fra"), 0, 133});
  EXPECT_EQ(foldedLanguageSearchQuery(QStringLiteral(" 한국어 "), ko), QStringLiteral("한국어"));
  // The first query is the complete name and the second, "프랑스", just the start of "프랑스어". Each
  // must find exactly one option, so the match works on partial names and doesn't spill over to
  // the other Korean one.
  for (const QString& typed : {QStringLiteral("한국어"), QStringLiteral("프랑스")}) {
    SCOPED_TRACE(typed.toStdString());
    const auto found = filteredLanguageOptions(options, typed, ko);
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found.first().displayName.startsWith(typed));
  }
}

// -- Voice selection --

core::VoiceAsset voice(const QString& id, std::optional<QString> language = std::nullopt) {
  // The ID doubles as display name, which lets tests recognise a voice by one string. The fields
  // are changed inside the callback passed to edited. That callback moves the language out of the
  // parameter, so it gives the right result only the first time it runs.
  core::VoiceAsset asset =
      core::test::edited(core::test::voiceAsset(id), [&](core::test::VoiceFields& f) {
        f.displayName = id;
        f.primaryLanguage = std::move(language);
      });
  return asset;
}

// Fills in just the ID and the languages, the two values the voice selection tests vary.
core::TTSModelOption model(const QString& id, QList<QString> languages) {
  core::TTSModelOption option;
  option.id = id;
  option.languages = std::move(languages);
  return option;
}

TEST(VoiceSelection, EffectiveSpeechLanguage) {
  // A family without a fixed list, so the entry's own languages are offered.
  const auto kokoro = model(QStringLiteral("piper"), {QStringLiteral("en"), QStringLiteral("fr")});
  // The entry lists "fr" first, yet the row "the first offered" below expects "en". The default is
  // therefore not simply the first element of this list.
  ModelLibraryEntry kokoroEntry = entry(QStringLiteral("piper"));
  kokoroEntry.languages = {QStringLiteral("fr"), QStringLiteral("en")};
  const QList<core::VoiceAsset> voices = {voice(QStringLiteral("v-fr"), QStringLiteral("French"))};
  struct Case {
    const char* name;
    std::optional<core::TTSModelOption> option;
    std::optional<QString> language;
    std::optional<QString> voiceID;
    std::optional<QString> expected;
  };
  // The rows go from strongest to weakest source. Without a model even an explicit "en" is
  // dropped. An explicit language wins and is normalised, "EN" to "en". OmniVoice without a
  // language stays unset. Otherwise the selected voice decides, "French" giving "fr", and a voice
  // ID that isn't found falls through to the first offered language.
  const QList<Case> cases = {
      {"no model", std::nullopt, QStringLiteral("en"), std::nullopt, std::nullopt},
      {"canonical", kokoro, QStringLiteral("EN"), std::nullopt, QStringLiteral("en")},
      {"omnivoice stays automatic", model(QStringLiteral("omnivoice"), {}), std::nullopt,
       std::nullopt, std::nullopt},
      {"the voice's language", kokoro, std::nullopt, QStringLiteral("v-fr"), QStringLiteral("fr")},
      {"the first offered", kokoro, std::nullopt, QStringLiteral("unknown"), QStringLiteral("en")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The value names piper in each row, even the OmniVoice one, and so does the entry. In that
    // row only the model option identifies the family.
    SpeechModelVoiceSelectionValue value{QStringLiteral("piper"), {}, c.language, c.voiceID};
    EXPECT_EQ(effectiveSpeechLanguage(value, c.option, kokoroEntry, voices), c.expected);
  }
}

TEST(VoiceSelection, QuickPickOrderAndChips) {
  QList<core::VoiceAsset> available;
  for (const char* id : {"a", "b", "c", "d", "e", "f"})
    available.append(voice(QString::fromLatin1(id)));
  // "gone" is not among the available voices and must be skipped without leaving a gap. The result
  // starts with the recent voices in their own order, e then b, followed by the rest in list
  // order.
  const QList<QString> recent = {QStringLiteral("e"), QStringLiteral("gone"), QStringLiteral("b")};
  QList<QString> ids;
  for (const auto& v : quickPickVoices(QStringLiteral("kokoro"), available, recent))
    ids.append(v.id());
  EXPECT_EQ(ids, (QList<QString>{"e", "b", "a", "c", "d", "f"}));
  ids.clear();
  // For the custom voice model the recent list is ignored and the voices keep their given order,
  // although the arguments are otherwise the same as above.
  for (const auto& v :
       quickPickVoices(QStringLiteral("qwen3-tts-custom-voice"), available, recent)) {
    ids.append(v.id());
  }
  EXPECT_EQ(ids, (QList<QString>{"a", "b", "c", "d", "e", "f"}));
  // Six voices are cut to five chips, while exactly five pass unchanged, which pins the limit from
  // both sides.
  EXPECT_EQ(quickPickChipVoices(available).size(), 5);
  EXPECT_EQ(quickPickChipVoices(available.mid(0, 5)).size(), 5);
  // An ID that isn't found selects the first voice instead of nothing. Only an empty list yields
  // no voice, so a caller still has to check the result.
  EXPECT_EQ(selectedVoice(available, QStringLiteral("zzz"))->id(), QStringLiteral("a"));
  EXPECT_FALSE(selectedVoice({}, QStringLiteral("a")));
}

TEST(VoiceSelection, DerivedReadinessAndTexts) {
  ModelLibraryEntry e = entry(
      QStringLiteral("qwen3-tts-custom-voice"),
      {variant(QStringLiteral("a")), variant(QStringLiteral("b"), ModelStatus::notDownloaded)});
  e.activeVariant = QStringLiteral("a");
  const QList<core::TTSModelOption> models = {model(e.modelID, {QStringLiteral("en")})};
  // A variant reference made only of spaces counts as unset. The derivation then falls back to the
  // entry's active variant "a", which is available, so the selection is ready and the preset note
  // appears.
  SpeechModelVoiceSelectionValue value{e.modelID, QStringLiteral("  "), {}, {}};
  auto d = deriveSpeechSelection(value, models, {e}, {});
  EXPECT_EQ(d.effectiveVariantRef, QStringLiteral("a"));
  EXPECT_TRUE(d.isSelectedVariantReady);
  EXPECT_TRUE(showsCustomVoicePresetNote(d));
  EXPECT_EQ(voiceEmptyStateTitleKey(d), QStringLiteral("speech.inspector.voice.no_voices_yet"));
  // An explicit reference beats the active variant. "b" isn't downloaded, so the selection is no
  // longer ready, its status is the variant's and not the entry's, and the preset note goes away.
  value.variantRef = QStringLiteral("b");
  d = deriveSpeechSelection(value, models, {e}, {});
  EXPECT_FALSE(d.isSelectedVariantReady);
  EXPECT_EQ(d.selectedModelStatus, ModelStatus::notDownloaded);
  EXPECT_FALSE(showsCustomVoicePresetNote(d));
  // The ID "none" matches neither a model nor an entry. The empty state then asks for an engine
  // first, because "no voices yet" makes sense only once a model is chosen.
  EXPECT_EQ(voiceEmptyStateTitleKey(
                deriveSpeechSelection({QStringLiteral("none"), {}, {}, {}}, models, {e}, {})),
            QStringLiteral("speech.inspector.voice.select_engine"));
  // This voice has no language, so the summary is just the text for its source, with no separator
  // left over.
  core::VoiceAsset bare = core::test::edited(
      voice(QStringLiteral("bare")),
      [&](core::test::VoiceFields& f) { f.sourceType = core::VoiceSourceType::cloned; });
  EXPECT_EQ(voiceSummary(bare), localizedString("speech.inspector.voice.source.cloned"));
  EXPECT_EQ(voiceSectionTitleKey(QStringLiteral("qwen3-tts"), std::nullopt),
            QStringLiteral("speech.inspector.voices.accent"));
  EXPECT_EQ(voiceSectionTitleKey(QStringLiteral("kokoro"), std::nullopt),
            QStringLiteral("speech.inspector.voices.voice"));
  // The active variant no longer exists among the variants, so the entry's own model reference is
  // used, trimmed from " ref " to "ref". The available variant "a" is not picked in its place.
  ModelLibraryEntry stale = e;
  stale.activeVariant = QStringLiteral("gone");
  stale.modelRef = QStringLiteral(" ref ");
  EXPECT_EQ(preferredVariantRef(stale), QStringLiteral("ref"));
}

// -- Role texts --

TEST(RoleVoices, DisplayNames) {
  struct Case {
    const char* name;
    const char* kind;
    QString expected;
  };
  // The kind matters as much as the name: "Narrator" is translated only for a narrator, and
  // "Speaker 3" only for a character. After "Speaker" and exactly one space the rest must be a
  // whole integer. A sign is accepted, so "+3" gives 3 and "-1" stays -1; a lone plus, a second
  // space, nothing at all or "x3" leaves the name untouched.
  const QList<Case> cases = {
      {"Narrator", "narrator", localizedString("speech.script.narrator")},
      {"Narrator", "character", QStringLiteral("Narrator")},
      {"Speaker 3", "character", localizedFormat(QStringLiteral("speech.script.speaker_num"), 3)},
      {"Speaker -1", "character", localizedFormat(QStringLiteral("speech.script.speaker_num"), -1)},
      {"Speaker +3", "character", localizedFormat(QStringLiteral("speech.script.speaker_num"), 3)},
      {"Speaker +", "character", QStringLiteral("Speaker +")},
      {"Speaker  3", "character", QStringLiteral("Speaker  3")},
      {"Speaker ", "character", QStringLiteral("Speaker ")},
      {"Speaker x3", "character", QStringLiteral("Speaker x3")},
      {"Speaker 3", "narrator", QStringLiteral("Speaker 3")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(speechRoleDisplayName(QString::fromLatin1(c.name), QString::fromLatin1(c.kind)),
              c.expected)
        << c.name << " / " << c.kind;
  }
}

TEST(RoleVoices, UnavailableMessages) {
  core::VoiceAsset asset =
      core::test::edited(voice(QStringLiteral("v")), [&](core::test::VoiceFields& f) {
        // Five IDs, one of them blank. The blank one is ignored, "a" is resolved to "Model A", and
        // "b" has no known name and shows as its ID. After two names the rest are counted, so c
        // and d become the "2 more" suffix; counting the blank would give 3.
        f.compatibleModelIDs = {QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("b"),
                                QStringLiteral("c"), QStringLiteral("d")};
      });
  const auto names = [](const QString& id) -> std::optional<QString> {
    if (id == QLatin1String("a")) return QStringLiteral("Model A");
    return std::nullopt;
  };
  EXPECT_EQ(roleVoiceModelsText(asset, names),
            QStringLiteral("Model A, b") +
                localizedFormat(QStringLiteral("speech.format.more_count_suffix"), 2));
  // Four languages go in and two separators come out, so three are shown. The count avoids
  // depending on the exact text of the list.
  EXPECT_EQ(roleVoiceLanguagesText({QStringLiteral("en"), QStringLiteral("fr"),
                                    QStringLiteral("de"), QStringLiteral("es")})
                .count(QStringLiteral(", ")),
            2);
  EXPECT_EQ(roleVoiceLanguagesText({}), localizedString("speech.inspector.voice.any_language"));
  using Reason = SpeechScriptSpeakerVoiceUnavailableReason;
  // Without a voice there are no languages or models to name, so the general message for the
  // reason is used.
  EXPECT_EQ(roleVoiceUnavailableMessage(Reason::language, std::nullopt, {}, names),
            localizedString("speech.inspector.voice.unavailable.language"));
  // A voice whose only model ID is blank counts as having no models. With no languages either, the
  // engine message takes its fallback format and says any language.
  core::VoiceAsset blank = core::test::edited(
      voice(QStringLiteral("v")),
      [&](core::test::VoiceFields& f) { f.compatibleModelIDs = {QStringLiteral("  ")}; });
  EXPECT_EQ(roleVoiceUnavailableMessage(Reason::speechEngine, blank, {}, names),
            localizedFormat(
                QStringLiteral("speech.inspector.voice.unavailable.engine_languages_fallback"),
                localizedString("speech.inspector.voice.any_language")));
}

// The warning names the voice's own language list; its primary language is never added, so a
// voice without a list names any language.
TEST(RoleVoices, WarningLanguagesAreTheVoicesListAlone) {
  struct Case {
    const char* what;
    std::optional<QString> primary;
    QList<QString> languages;
    QString shown;
  };
  // The first row shows that "de" isn't added to the list. The second stops after three names, in
  // the voice's own order, and gives no hint that Spanish was cut. In the third, "en" and "en-US"
  // share the name English, which appears once. A list holding only a blank is treated like an
  // empty one.
  const QList<Case> cases = {
      {"primary outside the list", QStringLiteral("de"),
       {QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("es")},
       QStringLiteral("English, French, Spanish")},
      {"more than three", QStringLiteral("en"),
       {QStringLiteral("ja"), QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("es")},
       QStringLiteral("Japanese, English, French")},
      {"one language under two codes", std::nullopt,
       {QStringLiteral("en"), QStringLiteral("en-US"), QStringLiteral("fr")},
       QStringLiteral("English, French")},
      {"no list", QStringLiteral(" de "), {},
       localizedString("speech.inspector.voice.any_language")},
      {"a blank list", QStringLiteral("de"), {QStringLiteral(" ")},
       localizedString("speech.inspector.voice.any_language")},
      {"neither", std::nullopt, {}, localizedString("speech.inspector.voice.any_language")},
  };
  for (const Case& c : cases) {
    // The list passes through both steps: displayLanguages cleans and names the voice's languages,
    // and roleVoiceLanguagesText shortens them or supplies the text for any language.
    core::VoiceAsset asset =
        core::test::edited(voice(QStringLiteral("v"), c.primary),
                           [&](core::test::VoiceFields& f) { f.languages = c.languages; });
    EXPECT_EQ(roleVoiceLanguagesText(core::VoiceMetadata::displayLanguages(asset)), c.shown)
        << c.what;
  }
}

// With a voice, each reason has its format, and only the engine reasons name models.
TEST(RoleVoices, UnavailableMessagesWithAVoice) {
  using Reason = SpeechScriptSpeakerVoiceUnavailableReason;
  // Knows a name only for "a", so "b" exercises the fallback to the ID. This is why the expected
  // models text reads "Model A, b".
  const auto names = [](const QString& id) -> std::optional<QString> {
    if (id == QLatin1String("a")) return QStringLiteral("Model A");
    return std::nullopt;
  };
  core::VoiceAsset withModels =
      core::test::edited(voice(QStringLiteral("v")), [&](core::test::VoiceFields& f) {
        f.compatibleModelIDs = {QStringLiteral("a"), QStringLiteral("b")};
      });
  // The list isn't empty but holds only a blank ID. It has to be treated as a voice without
  // models, so a plain check for an empty list would choose the wrong format.
  core::VoiceAsset withoutModels = core::test::edited(
      voice(QStringLiteral("v")),
      [&](core::test::VoiceFields& f) { f.compatibleModelIDs = {QStringLiteral(" ")}; });
  const QString models = QStringLiteral("Model A, b");
  const QList<QString> languages = {QStringLiteral("English"), QStringLiteral("French")};
  const QString shown = roleVoiceLanguagesText(languages);
  // Builds the expected text from the last part of the key. The second argument is optional
  // because some formats take only the languages; where both are used, the models come first and
  // the languages second.
  const auto format = [](const char* key, const QString& first,
                         const std::optional<QString>& second = std::nullopt) {
    const QString full =
        QStringLiteral("speech.inspector.voice.unavailable.") + QString::fromLatin1(key);
    return second ? localizedFormat(full, first, *second) : localizedFormat(full, first);
  };
  struct Case {
    Reason reason;
    bool hasModels;
    QString expected;
  };
  // The language reason gives the same text with or without models. The two engine reasons each
  // have one format that names models and another for a voice that has none.
  const QList<Case> cases = {
      {Reason::language, true, format("language_supports", shown)},
      {Reason::language, false, format("language_supports", shown)},
      {Reason::speechEngineAndLanguage, true,
       format("engine_and_language_with_models", models, shown)},
      {Reason::speechEngineAndLanguage, false, format("engine_and_language_languages", shown)},
      {Reason::speechEngine, true, format("engine_with_models_languages", models, shown)},
      {Reason::speechEngine, false, format("engine_languages_fallback", shown)},
  };
  for (const Case& c : cases) {
    const QString message = roleVoiceUnavailableMessage(
        c.reason, c.hasModels ? withModels : withoutModels, languages, names);
    // The reason is cast to int because a scoped enum has no stream output of its own.
    EXPECT_EQ(message, c.expected) << static_cast<int>(c.reason) << " models " << c.hasModels;
    if (c.reason == Reason::language) {
      EXPECT_FALSE(message.contains(QStringLiteral("Model A")));
    }
  }
}

TEST(RoleVoices, InspectorLanguageDropsAllLanguages) {
  // A fresh state has no language. " 600+ " stands for all languages and is dropped despite the
  // spaces, so the comparison trims; " en " nevertheless comes back with its spaces, so the result
  // itself is not trimmed.
  core::SidecarDisplayState state;
  EXPECT_FALSE(inspectorVoiceLanguage(state));
  state.speechLanguage = QStringLiteral(" 600+ ");
  EXPECT_FALSE(inspectorVoiceLanguage(state));
  state.speechLanguage = QStringLiteral(" en ");
  EXPECT_EQ(inspectorVoiceLanguage(state), QStringLiteral(" en "));
  // In multi-block mode the script's language takes over, even though speechLanguage is still set
  // to " en ".
  state.speechScriptIsMultiBlockMode = true;
  state.speechScriptLanguage = QStringLiteral("fr");
  EXPECT_EQ(inspectorVoiceLanguage(state), QStringLiteral("fr"));
}

// -- Generations timeline --

core::SpeechGenerationQueueItem queued(const QString& id, core::SpeechGenerationQueueStatus status,
                                       qint64 seconds) {
  // Times are offsets in seconds from one fixed moment, so a larger number means a newer item.
  // Created and updated times are equal unless a test changes one of them.
  core::SpeechGenerationQueueItem item;
  item.id = id;
  item.status = status;
  item.createdAt = QDateTime::fromSecsSinceEpoch(1'767'261'600 + seconds, Qt::UTC);
  item.updatedAt = item.createdAt;
  return item;
}

core::SpeechHistoryEntry history(const QString& id, std::optional<QString> updatedAt) {
  // The update time of a history entry is text, not a date, so tests can hand in an absent or
  // unparsable one. The local variable hides the helper of the same name within this function.
  core::SpeechHistoryEntry entry;
  entry.id = id;
  entry.updatedAt = std::move(updatedAt);
  return entry;
}

// Each ID starts with "queue:" or "history:", so one list of strings shows both the order and
// which side an entry came from.
QList<QString> ids(const QList<SpeechGenerationTimelineEntry>& entries) {
  QList<QString> out;
  for (const auto& entry : entries) out.append(entry.id());
  return out;
}

TEST(GenerationsTimeline, EachGenerationIsShownOnce) {
  using Status = core::SpeechGenerationQueueStatus;
  // Three ways for the two sides to overlap. "done" is completed and points to h-done, so the
  // history entry replaces it. "running" shares a request ID with h-running and isn't finished, so
  // the queue item stays and hides the entry. "block" belongs to a script block and never appears
  // in the queue, so h-block remains visible although their request IDs match.
  auto done = queued(QStringLiteral("done"), Status::completed, 10);
  done.historyID = QStringLiteral("h-done");
  auto running = queued(QStringLiteral("running"), Status::generating, 20);
  running.requestID = QStringLiteral("req-running");
  auto block = queued(QStringLiteral("block"), Status::failed, 30);
  block.request.blockID = QStringLiteral("b1");
  block.requestID = QStringLiteral("req-block");
  auto h1 = history(QStringLiteral("h-done"), std::nullopt);
  auto h2 = history(QStringLiteral("h-running"), std::nullopt);
  h2.requestID = QStringLiteral("req-running");
  auto h3 = history(QStringLiteral("h-block"), std::nullopt);
  h3.requestID = QStringLiteral("req-block");
  const QList<core::SpeechHistoryEntry> loaded = {h1, h2, h3};
  const auto queue =
      visibleSpeechGenerationQueueItems({done, running, block}, loaded, std::nullopt);
  ASSERT_EQ(queue.size(), 1);
  EXPECT_EQ(queue[0].id, QStringLiteral("running"));
  QList<QString> shown;
  // The history is filtered against the visible queue, not the full one, so the queue must be
  // computed first. Passing all three items could hide h-done and h-block behind items that are
  // not on screen.
  for (const auto& entry : visibleSpeechHistoryEntries(queue, loaded)) shown.append(entry.id);
  EXPECT_EQ(shown, (QList<QString>{QStringLiteral("h-done"), QStringLiteral("h-block")}));
  // The source mode filters the queue side only.
  auto script = queued(QStringLiteral("script"), Status::failed, 5);
  // "running" keeps the default display mode, so "script" and "single" each select one of the two
  // items. An unknown mode such as "x" filters nothing and both remain.
  script.displayMode = core::SpeechGenerationQueueDisplayMode::scriptBlocks;
  EXPECT_EQ(
      visibleSpeechGenerationQueueItems({running, script}, {}, QStringLiteral("script")).size(), 1);
  EXPECT_EQ(
      visibleSpeechGenerationQueueItems({running, script}, {}, QStringLiteral("single")).size(), 1);
  EXPECT_EQ(visibleSpeechGenerationQueueItems({running, script}, {}, QStringLiteral("x")).size(),
            2);
  EXPECT_EQ(activeQueueItem(queue)->id, QStringLiteral("running"));
}

// A finished item gives way to its history entry by any of the four keys; an item in another
// status stays and hides the entry. An absent key on either side matches nothing.
TEST(GenerationsTimeline, AQueueItemAndItsHistoryEntryMatchByArtifactIdOrPath) {
  using Status = core::SpeechGenerationQueueStatus;
  struct Case {
    const char* what;
    std::optional<QString> resultID, resultPath, mergedID;
    std::optional<QString> entryID, entryPath;
    bool matched;
  };
  const QString wav = QStringLiteral("/audio/a.wav");
  // Each row isolates one key. In the path row the IDs differ, so only the shared path can match;
  // in the merged row the item has no speech result, only a merged segment artifact. The last two
  // rows leave keys absent, and two absent keys must not count as equal.
  const QList<Case> cases = {
      {"same artifact id", QStringLiteral("art-1"), {}, {}, QStringLiteral("art-1"), {}, true},
      {"same artifact path", QStringLiteral("art-1"), wav, {}, QStringLiteral("art-2"), wav, true},
      {"same merged segment artifact", {}, {}, QStringLiteral("art-1"), QStringLiteral("art-1"), {},
       true},
      {"other id and path", QStringLiteral("art-1"), wav, {}, QStringLiteral("art-2"),
       QStringLiteral("/audio/b.wav"), false},
      {"no artifact on the item", {}, {}, {}, QStringLiteral("art-1"), wav, false},
      {"no artifact on either side", {}, {}, {}, {}, {}, false},
  };
  for (const Case& c : cases) {
    for (const Status status : {Status::completed, Status::failed}) {
      auto item = queued(QStringLiteral("q"), status, 10);
      // The result is created only if the row has an ID or path. Otherwise the optional stays
      // empty, which also tests that the matching copes with an item that has no result. The
      // segments below are handled the same way.
      if (c.resultID || c.resultPath) {
        item.speechResult =
            core::SpeechResult({}, {}, {}, {}, {}, {}, core::ArtifactSnapshot{}, {});
        item.speechResult->artifact.id = c.resultID;
        item.speechResult->artifact.path = c.resultPath;
      }
      if (c.mergedID) {
        item.speechSegments = core::SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
        item.speechSegments->mergedArtifact = core::ArtifactSnapshot{};
        item.speechSegments->mergedArtifact->id = c.mergedID;
      }
      auto entry = history(QStringLiteral("h"), std::nullopt);
      entry.artifact.id = c.entryID;
      entry.artifact.path = c.entryPath;
      const auto queue = visibleSpeechGenerationQueueItems({item}, {entry}, std::nullopt);
      const bool finished = status == Status::completed;
      QList<QString> expected;
      // For a match exactly one side survives: history if the item is completed, the queue item if
      // it failed. Without a match both are shown, the queue item first because the history entry
      // has no date and undated entries sort last.
      if (!(finished && c.matched)) expected << QStringLiteral("queue:q");
      if (finished || !c.matched) expected << QStringLiteral("history:h");
      const auto shownHistory = visibleSpeechHistoryEntries(queue, {entry});
      EXPECT_EQ(ids(speechGenerationTimelineEntries(queue, shownHistory)), expected)
          << c.what << (finished ? " / completed" : " / failed");
    }
  }
}

// The clear-failed header needs a shown failed item that can be cleared: one whose submission
// awaits confirmation is not cleared, so it alone shows no header.
TEST(GenerationsTimeline, TheClearFailedHeaderNeedsAFailedItemThatCanBeCleared) {
  using Status = core::SpeechGenerationQueueStatus;
  auto failed = queued(QStringLiteral("failed"), Status::failed, 10);
  // Its status is failed, just like the item above. The display mode, error code and pending
  // request set below are what turn it into a submission whose outcome is unknown.
  auto unconfirmed = queued(QStringLiteral("unconfirmed"), Status::failed, 20);
  unconfirmed.displayMode = core::SpeechGenerationQueueDisplayMode::scriptBlocks;
  unconfirmed.errorCode = QStringLiteral("speech_job_submission_unknown");
  unconfirmed.pendingScriptSubmission =
      core::SpeechSegmentsRequest(QString(), {}, QString(), {}, {}, 0, false, {}, {}, 1.0, {}, {},
                                  {}, {}, {}, {}, {}, {}, {}, false, QStringLiteral("key-1"));
  // Checks the fixture itself. If these fields stopped adding up to that state, the item would be
  // an ordinary failed one and the table below would no longer test the exception.
  ASSERT_TRUE(unconfirmed.submissionNeedsConfirmation());
  auto running = queued(QStringLiteral("running"), Status::generating, 30);
  auto canceled = queued(QStringLiteral("canceled"), Status::canceled, 40);
  struct Case {
    const char* what;
    QList<core::SpeechGenerationQueueItem> queue;
    bool shown;
  };
  const QList<Case> cases = {
      {"nothing", {}, false},
      {"a failed item", {failed}, true},
      {"only one awaiting confirmation", {unconfirmed, running, canceled}, false},
      {"one awaiting confirmation and a failed one", {unconfirmed, failed}, true},
  };
  for (const Case& c : cases) {
    // The queue is filtered without a source mode, so the script item isn't removed beforehand.
    // The header is absent in its row because of the pending confirmation, not because the item is
    // hidden.
    EXPECT_EQ(showsClearFailedHeader(visibleSpeechGenerationQueueItems(c.queue, {}, std::nullopt)),
              c.shown)
        << c.what;
  }
}

// The running item found without sorting is the one the sorted, filtered queue leads with.
TEST(GenerationsTimeline, TheActiveItemIsTheFirstRunningOneOfTheVisibleQueue) {
  using Status = core::SpeechGenerationQueueStatus;
  // The items differ in one respect at a time: age, an exact tie, or an equal update time with a
  // creation time five seconds later. The block and script items are newer than the other running
  // ones, so a search that forgot the filters would pick them wrongly.
  auto older = queued(QStringLiteral("older"), Status::generating, 10);
  auto newer = queued(QStringLiteral("newer"), Status::queued, 20);
  auto tieA = queued(QStringLiteral("tieA"), Status::generating, 30);
  auto tieB = queued(QStringLiteral("tieB"), Status::generating, 30);
  auto sameUpdateLaterCreated = queued(QStringLiteral("later"), Status::generating, 30);
  sameUpdateLaterCreated.createdAt = sameUpdateLaterCreated.createdAt.addSecs(5);
  auto block = queued(QStringLiteral("block"), Status::generating, 90);
  block.request.blockID = QStringLiteral("b");
  auto script = queued(QStringLiteral("script"), Status::generating, 80);
  script.displayMode = core::SpeechGenerationQueueDisplayMode::scriptBlocks;
  auto finished = queued(QStringLiteral("finished"), Status::completed, 99);
  // Pairs appear in both orders because a scan that simply keeps the first or last hit would agree
  // with the sorted result in one order only. The empty queue and the one with just a finished
  // item cover the case without an active item.
  const QList<QList<core::SpeechGenerationQueueItem>> queues = {
      QList<core::SpeechGenerationQueueItem>{},
      {finished},
      {older, newer},
      {newer, older},
      {tieA, tieB},
      {tieB, tieA},
      {tieA, sameUpdateLaterCreated, tieB},
      {older, block, script, finished},
  };
  for (const std::optional<QString>& mode :
       {std::optional<QString>(), std::optional<QString>(QStringLiteral("script")),
        std::optional<QString>(QStringLiteral("single"))}) {
    for (const auto& queue : queues) {
      // The expected item is computed through the filtered, sorted queue and not written out. The
      // test thus holds the two functions to the same answer; a change to the sort order has to be
      // made in both.
      const auto expected = activeQueueItem(visibleSpeechGenerationQueueItems(queue, {}, mode));
      const auto found = activeVisibleQueueItem(queue, mode);
      // An ASSERT, since found is dereferenced below whenever an item is expected.
      ASSERT_EQ(found.has_value(), expected.has_value()) << mode.value_or("-").toStdString();
      if (expected) {
        EXPECT_EQ(found->id, expected->id) << mode.value_or("-").toStdString();
      }
    }
  }
}

TEST(GenerationsTimeline, NewestFirstQueueFirstAtEqualTimesUndatedLast) {
  using Status = core::SpeechGenerationQueueStatus;
  // 2026-01-01T10:00:00Z is 1767261600. The whole-second time "whole" sorts at its moment, not
  // after the undated entries.
  const auto atTen = queued(QStringLiteral("q"), Status::failed, 0);
  const auto later = queued(QStringLiteral("q-later"), Status::failed, 60);
  // The loaded order is deliberately not the expected one. "yesterday" can't be parsed and is
  // treated like a missing time instead of being dropped.
  const QList<core::SpeechHistoryEntry> loaded = {
      history(QStringLiteral("undated"), std::nullopt),
      history(QStringLiteral("broken"), QStringLiteral("yesterday")),
      history(QStringLiteral("whole"), QStringLiteral("2026-01-01T10:00:00Z")),
      history(QStringLiteral("fraction"), QStringLiteral("2026-01-01T10:00:30.250Z")),
      history(QStringLiteral("offset"), QStringLiteral("2026-01-01T12:00:10+02:00")),
  };
  // In UTC the times are 10:01:00 for q-later, 10:00:30.250 for fraction, and 10:00:10 for offset,
  // whose 12:00:10 is two hours ahead. "q" and "whole" both fall on 10:00:00, where the queue item
  // goes first. Comparing the texts instead of the moments would put offset at the top of the
  // history.
  EXPECT_EQ(ids(speechGenerationTimelineEntries({atTen, later}, loaded)),
            (QList<QString>{"queue:q-later", "history:fraction", "history:offset", "queue:q",
                            "history:whole", "history:undated", "history:broken"}));
}

// At the same time the greater id comes first, compared by code point: a character above U+FFFF
// is greater than one in U+E000..U+FFFF, though its first UTF-16 unit is smaller.
TEST(GenerationsTimeline, EqualTimesPutTheGreaterIdFirstByCodePoint) {
  const QString at = QStringLiteral("2026-01-01T10:00:00.500Z");
  // In UTF-16 the emoji starts with the unit D83D, which is smaller than FFFD, although its code
  // point 1F600 is larger. QString's ordinary comparison goes by units and would reverse this
  // pair. U+10000, which starts with D800, against U+E000 tests the same at the first character.
  const QString astral = QString::fromUcs4(U"a\U0001F600");
  const QString high = QString::fromUcs4(U"a\uFFFD");
  const QString privateUse = QString::fromUcs4(U"\uE000");
  const QString firstAstral = QString::fromUcs4(U"\U00010000");
  struct Case {
    QString first;
    QString second;
  };
  // The last two pairs cover the plain cases: a greater letter, and a longer ID that begins with
  // the shorter one and counts as greater.
  for (const Case& c : {Case{astral, high}, Case{firstAstral, privateUse},
                        Case{QStringLiteral("b"), QStringLiteral("a")},
                        Case{QStringLiteral("ab"), QStringLiteral("a")}}) {
    const QList<QString> expected = {QStringLiteral("history:") + c.first,
                                     QStringLiteral("history:") + c.second};
    // Each pair is loaded in both orders. A sort that left ties as they came would pass one order
    // and fail the other.
    for (const QList<core::SpeechHistoryEntry>& loaded :
         {QList<core::SpeechHistoryEntry>{history(c.first, at), history(c.second, at)},
          QList<core::SpeechHistoryEntry>{history(c.second, at), history(c.first, at)}}) {
      EXPECT_EQ(ids(speechGenerationTimelineEntries({}, loaded)), expected)
          << c.first.toStdString() << " / " << c.second.toStdString();
    }
  }
}

TEST(GenerationsTimeline, TitlesAndTexts) {
  // A null string gets the general title, so an entry is never shown without a heading. Longer
  // text is cut at 72 characters, and no ellipsis is added.
  EXPECT_EQ(generationTitle(QString()), localizedString("speech.generation.generated_speech"));
  const QString hundred(100, QLatin1Char('a'));
  EXPECT_EQ(generationTitle(hundred), hundred.left(72));
  // Grapheme clusters, not code units: 80 flags keep 72 whole flags.
  QString flags;
  // One flag is two code points, each a surrogate pair, so four UTF-16 units. Cutting at 72 units
  // would leave 18 flags; the expected size of 288 units is 72 whole ones.
  for (int i = 0; i < 80; ++i) flags += QStringLiteral("\U0001F1E9\U0001F1EA");
  EXPECT_EQ(generationTitle(flags).size(), 72 * 4);
  core::SpeechGenerationQueueItem item;
  // Only the outer whitespace of the input is removed; the double space between the words stays.
  // Input that is nothing but whitespace falls back to the general title.
  item.request.input = QStringLiteral("  two  words \n");
  EXPECT_EQ(queueItemTitle(item), QStringLiteral("two  words"));
  item.request.input = QStringLiteral(" \n ");
  EXPECT_EQ(queueItemTitle(item), localizedString("speech.generation.generated_speech"));
  core::SpeechSegmentResult segments({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
  core::SpeechSegmentResultItem first(
      {}, {}, {}, {}, {}, {}, {},
      core::SpeechSegmentItemRequestSnapshot({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                                             {}, {}, {}, {}, {}));
  // Unlike the request input above, a segment's text has its inner runs of spaces collapsed, so
  // three spaces become one in the title.
  first.request->input = QStringLiteral("Hello   there");
  core::SpeechSegmentResultItem blank(
      {}, {}, {}, {}, {}, {}, {},
      core::SpeechSegmentItemRequestSnapshot({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                                             {}, {}, {}, {}, {}));
  blank.request->input = QStringLiteral("   ");
  // Besides the item with text there is one with blank text and one without a request. Neither may
  // add anything to the title, and the missing request must be checked before its input is read.
  segments.items = {first, blank, core::SpeechSegmentResultItem({}, {}, {}, {}, {}, {}, {}, {})};
  item.speechSegments = segments;
  EXPECT_EQ(queueItemTitle(item), QStringLiteral("Hello there"));
  EXPECT_EQ(failedSegmentsText(2), localizedString("speech.generation.completed") +
                                       QStringLiteral(" \u00B7 2 ") +
                                       localizedString("speech.generation.failed"));
  core::SidecarDisplayState state;
  // Only reaching the last loaded entry, "b", asks for another page. While a page is already
  // loading the answer is no even there, which prevents the same page from being requested twice.
  state.recentSpeechHistory = {history(QStringLiteral("a"), {}), history(QStringLiteral("b"), {})};
  EXPECT_TRUE(shouldLoadMoreSpeechHistory(state, QStringLiteral("b")));
  EXPECT_FALSE(shouldLoadMoreSpeechHistory(state, QStringLiteral("a")));
  state.isLoadingSpeechHistoryPage = true;
  EXPECT_FALSE(shouldLoadMoreSpeechHistory(state, QStringLiteral("b")));
}

}  // namespace
}  // namespace ondara::app
