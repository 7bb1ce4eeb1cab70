// The transcription screen's widget-free rules: the search, the setup bar's widths, the button's
// enabled rule and progress projection, the language menu, the model card and the review help.

#include <gtest/gtest.h>

#include "app/transcribe/logic/setup_bar_layout.hpp"
#include "app/transcribe/logic/setup_rules.hpp"
#include "app/transcribe/logic/transcript_search.hpp"
#include "app/transcribe/logic/transcription_progress.hpp"

namespace ondara::app {
namespace {

using core::ModelStatus;
using core::SidecarPhase;

// Fixes the locale to English unless a test passes another, so the expected ranges do not depend
// on the locale of the machine that runs the tests.
QList<TextMatchRange> find(const QString& text, const QString& query,
                           const QLocale& locale = QLocale(QLocale::English)) {
  return searchMatchRanges(text, query, locale);
}

// Ranges are {location, length} pairs. The search goes on behind each hit, so "aa" in "aaaa" gives
// {0, 2} and {2, 2} but not the overlapping {1, 2}.
TEST(TranscriptSearch, MatchesDoNotOverlapAndEmptyInputsFindNothing) {
  EXPECT_EQ(find(QStringLiteral("aaaa"), QStringLiteral("aa")),
            (QList<TextMatchRange>{{0, 2}, {2, 2}}));
  // The hit at 0 uses up two units and leaves a single "a", too short for a second hit.
  EXPECT_EQ(find(QStringLiteral("aaa"), QStringLiteral("aa")), (QList<TextMatchRange>{{0, 2}}));
  EXPECT_TRUE(find(QString(), QStringLiteral("a")).isEmpty());
  // An empty query gives no hits, rather than an empty one at each position.
  EXPECT_TRUE(find(QStringLiteral("abc"), QString()).isEmpty());
  EXPECT_TRUE(find(QStringLiteral("abc"), QStringLiteral("abcd")).isEmpty());
}

// Folding can change how many units a word takes, yet the ranges must index the unfolded text,
// because they are cut out of it with mid(). Here they are {3, 6}, {11, 6} and {22, 8}; the last
// is longer since its two accents are units of their own.
TEST(TranscriptSearch, IgnoresCaseAndDiacriticsInOriginalUnits) {
  // Precomposed, decomposed and upper-case forms; ranges are in the original text's units.
  const QString text = QStringLiteral(u"My résumé, RESUME and re\u0301sume\u0301.");
  const auto matches = find(text, QStringLiteral("Resume"));
  // Stops the test on a wrong count, since the lines below index matches[0] to matches[2].
  ASSERT_EQ(matches.size(), 3);
  EXPECT_EQ(text.mid(matches[0].location, matches[0].length), QStringLiteral(u"résumé"));
  EXPECT_EQ(text.mid(matches[1].location, matches[1].length), QStringLiteral("RESUME"));
  // The trailing combining accent belongs to the match.
  EXPECT_EQ(text.mid(matches[2].location, matches[2].length),
            QStringLiteral(u"re\u0301sume\u0301"));
  // An accented query finds the plain word too.
  EXPECT_EQ(find(QStringLiteral("resume"), QStringLiteral(u"RÉSUMÉ")),
            (QList<TextMatchRange>{{0, 6}}));
}

// The seven letters of "strasse" match the six units of "Straße", because ß folds to "ss". The
// length reported is the original 6, and the start is 3: two units of emoji and one space.
TEST(TranscriptSearch, CountsUtf16UnitsAndKeepsOtherScripts) {
  // The emoji takes two units before the match.
  EXPECT_EQ(find(QStringLiteral(u"\U0001F600 Straße"), QStringLiteral("strasse")),
            (QList<TextMatchRange>{{3, 6}}));
  // Hangul syllables are not split into their letters.
  EXPECT_EQ(find(QStringLiteral(u"한국어 한"), QStringLiteral(u"한")),
            (QList<TextMatchRange>{{0, 1}, {4, 1}}));
  // A hit needs no word boundary: the second one starts at unit 4, straight after the characters
  // before it.
  EXPECT_EQ(find(QStringLiteral(u"你好世界你好"), QStringLiteral(u"你好")),
            (QList<TextMatchRange>{{0, 2}, {4, 2}}));
  // Under a Turkish locale the dotted capital I folds to i.
  EXPECT_EQ(
      find(QStringLiteral(u"İstanbul"), QStringLiteral("istanbul"), QLocale(QLocale::Turkish)),
      (QList<TextMatchRange>{{0, 8}}));
}

// The divider takes 25 and the rest is shared 4:3, so 725 leaves 700, split into 400 and 300.
TEST(SetupBarLayout, SplitsTheAreaFourToThreeAfterItsDivider) {
  double source = 0;
  double model = 0;
  splitSourceAndModelArea(725, source, model);
  EXPECT_DOUBLE_EQ(source, 400);
  EXPECT_DOUBLE_EQ(model, 300);
  // An area narrower than the divider gives 0 for both columns, not a negative width. The
  // variables still hold 400 and 300 here, so the zeros also show that the outputs are written in
  // this case.
  splitSourceAndModelArea(10, source, model);
  EXPECT_DOUBLE_EQ(source, 0);
  EXPECT_DOUBLE_EQ(model, 0);
}

TEST(SetupBarLayout, KeepsEveryPieceWithinItsBounds) {
  struct Case {
    double width;
    double area;
    double button;
  };
  // In four rows the area and the button add up to the bar's width less 200: 1325 gives 725 + 400,
  // and 1000 gives 460 + 340. At 600 they no longer fit, and stay at 460 and 250 instead of
  // shrinking further.
  for (const Case& c : {Case{1325, 725, 400}, Case{1000, 460, 340}, Case{600, 460, 250},
                        Case{2000, 1400, 400}, Case{1100, 500, 400}}) {
    const auto widths = setupBarWidths(c.width);
    EXPECT_DOUBLE_EQ(widths.sourceAndModelArea, c.area) << c.width;
    EXPECT_DOUBLE_EQ(widths.transcribeButton, c.button) << c.width;
    EXPECT_DOUBLE_EQ(widths.languageChooser, 150);
    // Ties the columns to the area they were split from: for a bar of 1325, 400 + 300 + 25 = 725.
    EXPECT_DOUBLE_EQ(widths.sourceColumn + widths.modelColumn + 25, widths.sourceAndModelArea);
  }
}

// The button needs a reachable sidecar, a source and an available model at once. The first loop
// supplies a source and a model, so the phase alone must disable the button.
TEST(TranscribeButton, EnabledRuleOverPhaseSourceAndStatus) {
  for (const auto phase : {SidecarPhase::stopped, SidecarPhase::starting, SidecarPhase::unavailable,
                           SidecarPhase::exited}) {
    EXPECT_FALSE(isTranscribeButtonEnabled(phase, true, ModelStatus::available));
  }
  for (const auto phase : {SidecarPhase::running, SidecarPhase::connectedExternal}) {
    EXPECT_TRUE(isTranscribeButtonEnabled(phase, true, ModelStatus::available));
    // From here each check breaks one condition and keeps the others, which pins the failure on
    // that condition.
    EXPECT_FALSE(isTranscribeButtonEnabled(phase, false, ModelStatus::available));
    EXPECT_FALSE(isTranscribeButtonEnabled(phase, true, ModelStatus::notDownloaded));
    EXPECT_FALSE(isTranscribeButtonEnabled(phase, true, ModelStatus::notInstalled));
  }
}

// The target is the current value plus 95% of a step. The step is 94 divided by a count that
// follows from the media length: 3 for 250 and 1 for 100. From 10 with length 250 that is 10 +
// 29.77 = 39.77.
TEST(TranscriptionProgress, ProjectsTheTargetFromTheMediaLength) {
  EXPECT_NEAR(projectedProgressTarget(10, 250), 10 + 94.0 / 3 * 0.95, 1e-9);
  EXPECT_NEAR(projectedProgressTarget(10, 250) - 10, 29.766, 1e-3);
  // 80 + 29.77 would be 109.77, so the target is held at 99.
  EXPECT_DOUBLE_EQ(projectedProgressTarget(80, 250), 99);
  EXPECT_NEAR(projectedProgressTarget(5, 100), 5 + 89.3, 1e-9);
  // A missing length gives the same target as a length of 100, the undivided step.
  EXPECT_NEAR(projectedProgressTarget(5, std::nullopt), 5 + 89.3, 1e-9);
  // Once the value reaches 99 the target is 100, and a value beyond the scale, such as 120, is
  // brought back to 100.
  EXPECT_DOUBLE_EQ(projectedProgressTarget(99, 250), 100);
  EXPECT_DOUBLE_EQ(projectedProgressTarget(120, 250), 100);
}

// The times are passed in instead of read from a clock, so the anchor dates can be compared
// exactly.
TEST(TranscriptionProgress, ReanchorsOnlyOnRealSteps) {
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
  const auto target = [](double p) { return projectedProgressTarget(p, 250); };
  ProgressSmoothingState state(start);
  beginProgressSmoothing(state, start, 10);
  EXPECT_EQ(state.anchorValue, 10);
  EXPECT_FALSE(observeProgressChange(state, start.addSecs(1), 10.4, target));
  EXPECT_EQ(state.anchorDate, start);
  // The step is measured from 10, the last accepted value, and is 0.6. If the ignored 10.4 had
  // become the reference, the step would be 0.2 and this reading would be ignored too.
  EXPECT_TRUE(observeProgressChange(state, start.addSecs(2), 10.6, target));
  EXPECT_EQ(state.anchorDate, start.addSecs(2));
  // Re-anchoring moves the anchor's date and value but leaves the start of the run alone.
  EXPECT_EQ(state.startedAt, start);
  EXPECT_DOUBLE_EQ(state.anchorValue, 10.6);
  EXPECT_NEAR(state.targetValue, 10.6 + 94.0 / 3 * 0.95, 1e-9);
  // 100 re-anchors even within 0.5 of the last value.
  state.lastObservedRealProgress = 99.8;
  EXPECT_TRUE(observeProgressChange(state, start.addSecs(3), 100, target));
  EXPECT_EQ(state.targetValue, 100);
  // Back to 0 after progress changes nothing; a fresh state re-anchors at 0.
  EXPECT_FALSE(observeProgressChange(state, start.addSecs(4), 0, target));
  // This state has not been through beginProgressSmoothing, so its first observation sets
  // startedAt as well. The missing reading counts as 0, which makes the target 0 + 29.77.
  ProgressSmoothingState fresh(start);
  EXPECT_TRUE(observeProgressChange(fresh, start.addSecs(5), std::nullopt, target));
  EXPECT_EQ(fresh.startedAt, start.addSecs(5));
  EXPECT_NEAR(fresh.targetValue, 94.0 / 3 * 0.95, 1e-9);
}

// The shown percent comes from the smoothing state and the time passed in, so it can run ahead of
// the last real reading. An inactive run has no percent at all, even with a reading of 50.
TEST(TranscriptionProgress, PercentIsShownOnlyWhileActive) {
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
  ProgressSmoothingState state(start);
  beginProgressSmoothing(state, start, 0);
  EXPECT_EQ(progressPercent(state, false, 50, start), std::nullopt);
  EXPECT_EQ(progressPercent(state, true, 0, start), 0);
  EXPECT_EQ(progressPercent(state, true, std::nullopt, start), 0);
  observeProgressChange(state, start, 40, [](double p) { return projectedProgressTarget(p, 60); });
  EXPECT_EQ(progressPercent(state, true, 40, start), 40);
  // The real reading is still 40, but 1.125 s after the anchor the smoothed value has moved on by
  // 4.5 points.
  EXPECT_EQ(progressPercent(state, true, 40, start.addMSecs(1125)), 45);  // 44.5 rounds up
}

// Sets just the fields the language menu tests need. The model card test adds the runtime,
// variants and model reference itself.
core::ModelLibraryEntry entryWithLanguages(QList<QString> languages) {
  core::ModelLibraryEntry entry;
  entry.modelID = QStringLiteral("test-asr");
  entry.displayName = QStringLiteral("Test ASR");
  entry.languages = std::move(languages);
  return entry;
}

QStringList names(const QList<TranscribeLanguageOption>& options) {
  QStringList result;
  for (const auto& option : options) result.append(option.name);
  return result;
}

// Without a model entry the menu holds just the automatic choice. With one, Chinese and English
// come first and the rest follow by label, so French precedes Japanese although "ja" was listed
// first.
TEST(LanguageMenu, AutomaticChineseEnglishThenByLabel) {
  EXPECT_EQ(transcribeLanguageOptions(std::nullopt),
            QList<TranscribeLanguageOption>{automaticLanguageOption()});
  EXPECT_EQ(automaticLanguageOption().flag, QStringLiteral(u"\U0001F310"));
  const auto options = transcribeLanguageOptions(entryWithLanguages(
      {QStringLiteral("ja"), QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("fr")}));
  EXPECT_EQ(names(options), (QStringList{QStringLiteral("Automatic"), QStringLiteral("Chinese"),
                                         QStringLiteral("English"), QStringLiteral("French"),
                                         QStringLiteral("Japanese")}));
  EXPECT_EQ(options[1].code, QStringLiteral("zh"));
  // Pinning takes the first exact name only.
  const QList<TranscribeLanguageOption> pinned =
      pinPreferredLanguages({{QStringLiteral("a"), QStringLiteral("Arabic"), {}},
                             {QStringLiteral("e"), QStringLiteral("English"), {}},
                             {QStringLiteral("c"), QStringLiteral("Chinese"), {}},
                             {QStringLiteral("c2"), QStringLiteral("Chinese"), {}}});
  EXPECT_EQ(names(pinned), (QStringList{QStringLiteral("Chinese"), QStringLiteral("English"),
                                        QStringLiteral("Arabic"), QStringLiteral("Chinese")}));
  EXPECT_EQ(pinned[0].code, QStringLiteral("c"));
}

// The replacement has three meanings: nullopt keeps the stored text, a code such as "de" takes its
// place, and an empty string resets it. Blank text and " en " need no replacement, a label such as
// "German" is turned into its code, and the wrong case "EN" is treated like the unlisted "ko".
TEST(LanguageMenu, StoredLanguageNormalisation) {
  const auto options =
      transcribeLanguageOptions(entryWithLanguages({QStringLiteral("en"), QStringLiteral("de")}));
  struct Case {
    QString stored;
    QString code;
    std::optional<QString> replacement;
  };
  for (const Case& c : {Case{QString(), QString(), std::nullopt},
                        Case{QStringLiteral("  \n"), QString(), std::nullopt},
                        Case{QStringLiteral(" en "), QStringLiteral("en"), std::nullopt},
                        Case{QStringLiteral("German"), QStringLiteral("de"), QStringLiteral("de")},
                        Case{QStringLiteral("EN"), QString(), QString()},
                        Case{QStringLiteral("ko"), QString(), QString()}}) {
    const auto selection = selectedLanguageOption(options, c.stored);
    EXPECT_EQ(selection.option.code, c.code) << c.stored.toStdString();
    EXPECT_EQ(selection.replacement, c.replacement) << c.stored.toStdString();
  }
}

// An install is offered when the runtime is missing or lacks a dependency and its descriptor
// allows a prompt. The descriptor starts out allowing it, so the refusals come from the one thing
// changed each time.
TEST(ModelCard, InstallOfferStatusKeysAndVariantLabel) {
  auto entry = entryWithLanguages({});
  core::RuntimeManagementDescriptor descriptor;
  descriptor.capabilityID = QStringLiteral("asr-runtime");
  descriptor.bundled = false;
  descriptor.installScope = core::RuntimeCapabilityInstallScope::managedData;
  descriptor.downloadPolicy = core::RuntimeCapabilityDownloadPolicy::promptOnFirstUse;
  entry.runtimeManagement = descriptor;
  EXPECT_TRUE(canInstallRuntime(entry, ModelStatus::notInstalled));
  EXPECT_TRUE(canInstallRuntime(entry, ModelStatus::dependencyMissing));
  EXPECT_FALSE(canInstallRuntime(entry, ModelStatus::available));
  EXPECT_FALSE(canInstallRuntime(std::nullopt, ModelStatus::notInstalled));
  entry.runtimeManagement->downloadPolicy = core::RuntimeCapabilityDownloadPolicy::manualOnly;
  EXPECT_FALSE(canInstallRuntime(entry, ModelStatus::notInstalled));

  core::JobResponse job;
  for (const auto status :
       {core::JobStatus::queued, core::JobStatus::processing, core::JobStatus::paused}) {
    job.status = status;
    EXPECT_TRUE(isActiveInstallJob(job));
  }
  for (const auto status :
       {core::JobStatus::completed, core::JobStatus::failed, core::JobStatus::canceled}) {
    job.status = status;
    EXPECT_FALSE(isActiveInstallJob(job));
  }
  // The second argument, a running install, takes precedence over the status, even over
  // "available".
  EXPECT_EQ(modelStatusTextKey(ModelStatus::available, true),
            QStringLiteral("model_library.status.installing_runtime"));
  EXPECT_EQ(modelStatusTextKey(ModelStatus::notDownloaded, false),
            QStringLiteral("status.model.not_downloaded"));

  EXPECT_EQ(selectedVariantLabel(std::nullopt, QStringLiteral("x")), std::nullopt);
  EXPECT_EQ(selectedVariantLabel(entry, std::nullopt), std::nullopt);
  core::ModelVariant variant;
  variant.modelRef = QStringLiteral("org/test-small");
  variant.displayName = QStringLiteral("Small");
  entry.variants = {variant};
  entry.modelRef = QStringLiteral("org/test-small");
  // With no reference chosen, the entry's own modelRef picks the variant. A reference that matches
  // no variant is shown as it is.
  EXPECT_EQ(selectedVariantLabel(entry, std::nullopt), QStringLiteral("Small"));
  EXPECT_EQ(selectedVariantLabel(entry, QStringLiteral("org/other")), QStringLiteral("org/other"));
}

TEST(ReviewActions, HelpFollowsTheFirstRuleThatHolds) {
  // All the blocking conditions hold at first, so the help key shows which rule is tested first.
  // Clearing them one at a time then brings up the next rule in order.
  ReviewActionInputs inputs{true, true, true, false};
  EXPECT_EQ(editSuggestionAnalysisHelpKey(inputs),
            QStringLiteral("transcribe.suggestion.help.finish_timeline_edit"));
  EXPECT_EQ(silenceDetectionHelpKey(inputs),
            QStringLiteral("transcribe.silence.help.finish_timeline_edit"));
  inputs.isEditingTimelineRow = false;
  EXPECT_EQ(editSuggestionAnalysisHelpKey(inputs),
            QStringLiteral("transcribe.suggestion.help.already_analyzing"));
  EXPECT_EQ(silenceDetectionHelpKey(inputs),
            QStringLiteral("transcribe.silence.help.already_running"));
  inputs.isAnalyzing = false;
  EXPECT_EQ(silenceDetectionHelpKey(inputs),
            QStringLiteral("transcribe.silence.help.wait_transcription"));
  inputs.isTranscribing = false;
  EXPECT_EQ(editSuggestionAnalysisHelpKey(inputs),
            QStringLiteral("transcribe.suggestion.help.transcribe_first"));
  inputs.hasTranscript = true;
  // No key means that nothing blocks the action any more.
  EXPECT_EQ(editSuggestionAnalysisHelpKey(inputs), std::nullopt);
  EXPECT_EQ(silenceDetectionHelpKey(inputs), std::nullopt);
}

}  // namespace
}  // namespace ondara::app
