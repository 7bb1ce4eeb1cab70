// The conversion screen's rules: progress stages and smoothing, readiness hints and shortcuts,
// the click gate, the result caption, the recent order and chips, the source and target lines.
#include "app/voice_swap/logic/voice_swap_rules.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/ui_kit/text_lookup.hpp"
#include "core/settings/settings.hpp"
#include "support/stored_setting.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::app {
namespace {

using core::ModelStatus;
using core::VoiceSwapHistoryEntry;

// The expected numbers pin the helpers' limits as well as their ordinary values: a missing or NaN
// input falls back to a span of 30, and a larger input gives a shorter span, 90 for 20 but 4.5 for
// 600.
TEST(VoiceSwapProgress, StageSpanFloorAndRate) {
  EXPECT_DOUBLE_EQ(conversionProgressStageSpan(std::nullopt), 30);
  EXPECT_DOUBLE_EQ(conversionProgressStageSpan(std::numeric_limits<double>::quiet_NaN()), 30);
  EXPECT_DOUBLE_EQ(conversionProgressStageSpan(20), 90);
  EXPECT_DOUBLE_EQ(conversionProgressStageSpan(600), 4.5);
  EXPECT_DOUBLE_EQ(conversionProgressRate(4.5), 0.25);
  // 1.3667 is rounded to four decimals, hence the looser tolerance here than in the floor table
  // below.
  EXPECT_NEAR(conversionProgressRate(30), 1.3667, 1e-3);
  // With a span of 30, a report of 20 has its floor 12.6 higher, at 32.6, and 38 reaches 62.6.
  // Reports of 5 and 98 are their own floor, and values outside 0 to 100 are clamped, so -3 gives
  // 0 and 150 gives 100.
  const struct {
    double x;
    double floor;
  } floors[] = {{20, 32.6}, {38, 62.6}, {5, 5}, {98, 98}, {-3, 0}, {150, 100}};
  for (const auto& c : floors) {
    EXPECT_NEAR(conversionProgressStageFloor(c.x, 30), c.floor, 1e-9) << c.x;
  }
  // Infinity counts as no progress and gives 0, whereas a finite overshoot such as 140 is cut to
  // 100.
  EXPECT_DOUBLE_EQ(clampedConversionProgress(std::numeric_limits<double>::infinity()), 0);
  EXPECT_DOUBLE_EQ(clampedConversionProgress(std::nullopt), 0);
  EXPECT_DOUBLE_EQ(clampedConversionProgress(140), 100);
}

// The updates share one timestamp, so the smoothing sees no time pass between reports, and time
// moves on only through the moment passed to displayedConversionProgress.
TEST(VoiceSwapProgress, DeadBandAndTheCapBeforeOneHundred) {
  const QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000);
  ProgressSmoothingState state(start);
  resetConversionProgressSmoothing(state, 0.0, start);
  // After the reset at 0, reports within half a percent are ignored.
  updateConversionProgressSmoothing(state, 0.3, start, 30);
  EXPECT_DOUBLE_EQ(state.lastObservedRealProgress, 0);
  updateConversionProgressSmoothing(state, 0.4, start, 30);
  EXPECT_DOUBLE_EQ(state.lastObservedRealProgress, 0);
  // The distance is measured from the last accepted value, not from the last report: 0.6 is only
  // 0.2 above the ignored 0.4 but 0.6 above the accepted 0, so it gets through. Slow progress made
  // of tiny steps is therefore not lost.
  updateConversionProgressSmoothing(state, 0.6, start, 30);
  EXPECT_DOUBLE_EQ(state.lastObservedRealProgress, 0.6);

  // An accepted report becomes the anchor, and the stage floor for that value, 32.6 for 20 with a
  // span of 30, becomes the target the display creeps towards.
  updateConversionProgressSmoothing(state, 20, start, 30);
  EXPECT_DOUBLE_EQ(state.anchorValue, 20);
  EXPECT_NEAR(state.targetValue, 32.6, 1e-9);
  // One second after the anchor the display has moved by the rate for a span of 30: 20 + 1.3667 =
  // 21.3667.
  EXPECT_NEAR(displayedConversionProgress(state, 20, start.addSecs(1), 30), 21.3667, 1e-3);
  // Ten minutes at that rate would add about 820, so this checks that the creep stops at the
  // target instead of running past it.
  EXPECT_NEAR(displayedConversionProgress(state, 20, start.addSecs(600), 30), 32.6, 1e-9);

  updateConversionProgressSmoothing(state, 97, start, 30);
  // An hour without a new report must not make a conversion look finished: from 97 the display may
  // rise to 99 at most.
  EXPECT_LE(displayedConversionProgress(state, 97, start.addSecs(3600), 30), 99);
  updateConversionProgressSmoothing(state, 100, start, 30);
  // A real 100 is shown at once, with no time elapsed, so neither the creep nor the cap of 99
  // holds back the end.
  EXPECT_DOUBLE_EQ(displayedConversionProgress(state, 100, start, 30), 100);
}

// With installableRuntime the model also carries a runtime descriptor. Row 4 below combines it
// with the notInstalled status to get the hint and the shortcut about the runtime rather than
// those about the model.
core::TTSModelOption conversionModel(ModelStatus status, bool installableRuntime = false) {
  core::TTSModelOption model;
  model.id = QStringLiteral("chatterbox-vc");
  model.displayName = QStringLiteral("Chatterbox VC");
  model.status = status;
  if (installableRuntime) {
    core::RuntimeManagementDescriptor runtime;
    runtime.capabilityID = QStringLiteral("chatterbox");
    runtime.downloadPolicy = core::RuntimeCapabilityDownloadPolicy::promptOnFirstUse;
    runtime.installScope = core::RuntimeCapabilityInstallScope::managedData;
    model.runtimeManagement = runtime;
  }
  return model;
}

// The display name is part of an expected text: row 6 below looks for "Small" inside its hint.
core::ModelVariant variant(ModelStatus status) {
  core::ModelVariant v;
  v.modelRef = QStringLiteral("chatterbox-vc@small");
  v.displayName = QStringLiteral("Small");
  v.status = status;
  return v;
}

// The rows also fix which obstacle is named first. Rows 1 and 2 have no usable model either, yet
// the hint asks for the source and target, and no shortcut to the model library is offered.
TEST(VoiceSwapReadinessRules, HintRowsAndShortcutTitles) {
  VoiceSwapReadiness base;
  base.hasSource = true;
  base.hasTarget = true;
  base.model = conversionModel(ModelStatus::notDownloaded);
  const struct {
    const char* name;
    bool source;
    bool target;
    bool ready;
    std::optional<core::ModelVariant> selected;
    bool installable;
    QString hint;
    bool shortcut;
    QString shortcutKey;
  } cases[] = {
      {"1 no source",
       false,
       true,
       false,
       std::nullopt,
       false,
       QStringLiteral("Choose a source recording and a target voice."),
       false,
       {}},
      {"2 no target",
       true,
       false,
       false,
       std::nullopt,
       false,
       QStringLiteral("Choose a source recording and a target voice."),
       false,
       {}},
      {"3 ready, no reference file",
       true,
       true,
       true,
       std::nullopt,
       false,
       QStringLiteral("The target voice needs its reference recording."),
       false,
       {}},
      {"4 runtime missing", true, true, false, variant(ModelStatus::notInstalled), true,
       QStringLiteral("The runtime the selected voice conversion model needs is not installed."),
       true, QStringLiteral("model_library.action.install_runtime")},
      {"5 no variant", true, true, false, std::nullopt, false,
       QStringLiteral("Voice conversion is not available yet."), true,
       QStringLiteral("voice_swap.shortcut.install_model")},
      {"6 install the variant", true, true, false, variant(ModelStatus::notDownloaded), false,
       QStringLiteral("Install the Small size to convert."), true,
       QStringLiteral("voice_swap.shortcut.install_model")},
  };
  // Each row starts from a fresh copy of base and replaces its model. What base leaves unset stays
  // at its default, which is why row 3 is ready and still cannot start: nothing has marked the
  // target's reference file as present.
  for (const auto& c : cases) {
    VoiceSwapReadiness r = base;
    r.hasSource = c.source;
    r.hasTarget = c.target;
    r.isReady = c.ready;
    r.selectedVariant = c.selected;
    r.model = conversionModel(
        c.installable ? ModelStatus::notInstalled : ModelStatus::notDownloaded, c.installable);
    EXPECT_FALSE(canStartConversion(r)) << c.name;
    EXPECT_EQ(voiceSwapActionLine(r), VoiceSwapActionLine::hint) << c.name;
    EXPECT_EQ(conversionHintText(r, QStringLiteral("en")), c.hint) << c.name;
    EXPECT_EQ(showsModelLibraryShortcut(r), c.shortcut) << c.name;
    // The title key is compared just for rows that offer the shortcut; the others leave the
    // expected key empty.
    if (c.shortcut) {
      EXPECT_EQ(modelLibraryShortcutTitleKey(r), c.shortcutKey) << c.name;
    }
  }
  // Compared with row 5, the model's status is now available instead of notDownloaded, and that
  // alone turns the shortcut's title from installing to enabling.
  VoiceSwapReadiness enabled = base;
  enabled.model = conversionModel(ModelStatus::available);
  EXPECT_EQ(modelLibraryShortcutTitleKey(enabled),
            QStringLiteral("voice_swap.shortcut.enable_model"));
  // Readiness and the reference file are both needed before a conversion can start; row 3 had the
  // first without the second.
  enabled.targetHasReferenceFile = true;
  enabled.isReady = true;
  EXPECT_TRUE(canStartConversion(enabled));
  // A running runtime install takes over the action line even though nothing else is missing.
  enabled.runtimeInstallActive = true;
  EXPECT_EQ(voiceSwapActionLine(enabled), VoiceSwapActionLine::installingBadge);
  enabled.runtimeInstallActive = false;
  // During a conversion a second start is refused, but the button has to stay enabled because the
  // same button cancels the running job.
  enabled.isConverting = true;
  EXPECT_FALSE(canStartConversion(enabled));
  EXPECT_TRUE(convertButtonEnabled(enabled));
  EXPECT_EQ(voiceSwapActionLine(enabled), VoiceSwapActionLine::none);
}

// The model is available while its one variant is not downloaded, so the two statuses differ and
// the checks can tell which of them the row shows.
TEST(VoiceSwapReadinessRules, ModelRowStatusAndRememberedVariant) {
  core::TTSModelOption model = conversionModel(ModelStatus::available);
  model.variants = {variant(ModelStatus::notDownloaded)};
  EXPECT_EQ(modelStatusKey(std::nullopt), QStringLiteral("status.model.not_installed"));
  // A remembered reference that matches no variant selects nothing; it does not fall back to the
  // variant in the list. With no reference at all, as further down, that variant is chosen.
  EXPECT_FALSE(selectedConversionVariant(model, QStringLiteral("unknown@ref")).has_value());
  EXPECT_EQ(voiceSwapModelRowStatus(model, std::nullopt), ModelStatus::available);
  const auto selected = selectedConversionVariant(model, std::nullopt);
  ASSERT_TRUE(selected.has_value());
  // Once a variant is selected its status wins over the model's, so the row reads notDownloaded
  // although the model itself is available.
  EXPECT_EQ(voiceSwapModelRowStatus(model, selected), ModelStatus::notDownloaded);
}

// The caption joins the two fixed texts around the duration with blanks in every language.
TEST(VoiceSwapResultCaption, GeneratedThenTheDurationThenAudio) {
  struct Case {
    AppLanguage language;
    const char* caption;
  };
  const Case cases[] = {{AppLanguage::english, "Generated 01:15 audio"},
                        {AppLanguage::german, "Generiert: 01:15 Audio"},
                        {AppLanguage::japanese, "生成済み 01:15 のオーディオ"},
                        {AppLanguage::simplifiedChinese, "已生成 01:15 音频"}};
  core::VoiceSwapResult result;
  // The fraction is dropped, not rounded: 75.9 seconds reads 01:15, where rounding would give
  // 01:16.
  result.artifact.durationSeconds = 75.9;
  std::optional<test::StoredLanguage> stored;
  for (const Case& c : cases) {
    // The previous language setting is ended before the next one begins, so two of them never
    // overlap.
    stored.reset();
    stored.emplace(c.language);
    // Stops the test if the language did not take effect, since the caption would then be compared
    // with the wrong translation.
    ASSERT_EQ(currentAppLanguage(), c.language);
    EXPECT_EQ(voiceSwapResultCaption(result, {}), QString::fromUtf8(c.caption));
    // The label must resolve to a text other than its own key in each of the four languages.
    EXPECT_NE(localizedString(QStringLiteral("voice_swap.label.audio")),
              QStringLiteral("voice_swap.label.audio"));
  }
}

TEST(VoiceSwapResultCaption, NamesTheResultsOwnVoice) {
  core::VoiceSwapResult result;
  result.artifact.durationSeconds = 75.9;
  EXPECT_EQ(voiceSwapResultCaption(result, {}), QStringLiteral("Generated 01:15 audio"));
  // From one hour on the hours appear without a leading zero: 3725 = 3600 + 2 × 60 + 5 gives
  // 1:02:05.
  result.artifact.durationSeconds = 3725;
  EXPECT_EQ(voiceSwapResultCaption(result, {}), QStringLiteral("Generated 1:02:05 audio"));
  // Without a duration the caption falls back to the name of the target voice.
  result.artifact.durationSeconds.reset();
  result.targetVoiceAssetID = QStringLiteral("clone-a");
  core::VoiceAsset a = core::test::edited(
      core::test::managedVoice(QStringLiteral("clone-a")),
      [&](core::test::VoiceFields& f) { f.displayName = QStringLiteral("Alice"); });
  core::VoiceAsset b = core::test::managedVoice(QStringLiteral("clone-b"));
  // Alice is second in the list, so taking the first voice instead of matching the ID would fail
  // here.
  EXPECT_EQ(voiceSwapResultCaption(result, {b, a}), QStringLiteral("Converted to Alice"));
  result.targetVoiceAssetID = QStringLiteral("gone");
  // With neither a duration nor a matching voice there is no caption at all, rather than one with
  // a gap in it.
  EXPECT_FALSE(voiceSwapResultCaption(result, {b, a}).has_value());
}

// The model ID is set for the chips test, which looks it up among the models; createdAt stays raw
// text because the ordering has to cope with missing and unreadable times.
VoiceSwapHistoryEntry entry(const QString& id, std::optional<QString> createdAt) {
  VoiceSwapHistoryEntry e;
  e.id = id;
  e.createdAt = std::move(createdAt);
  e.result.speechModelID = QStringLiteral("chatterbox-vc");
  return e;
}

TEST(VoiceSwapRecent, NewestFirstUnreadableLast) {
  const QList<VoiceSwapHistoryEntry> ordered = recentVoiceSwapsInOrder({
      entry(QStringLiteral("none"), std::nullopt),
      entry(QStringLiteral("nine"), QStringLiteral("2026-12-19T09:00:00.000Z")),
      entry(QStringLiteral("bad"), QStringLiteral("yesterday")),
      entry(QStringLiteral("ten"), QStringLiteral("2026-12-19T10:00:00.500Z")),
      entry(QStringLiteral("plain"), QStringLiteral("2026-12-19T08:00:00Z")),
  });
  QStringList ids;
  for (const auto& e : ordered) ids << e.id;
  // Without fractional seconds a time counts as none.
  EXPECT_EQ(ids, (QStringList{"ten", "nine", "none", "bad", "plain"}));
}

TEST(VoiceSwapRecent, ChipsAndPlaybackKey) {
  VoiceSwapHistoryEntry e = entry(QStringLiteral("a"), std::nullopt);
  core::TTSModelOption model;
  model.id = QStringLiteral("chatterbox-vc");
  model.displayName = QStringLiteral("Chatterbox VC");
  EXPECT_EQ(recentVoiceSwapChips(e, {model}), QList<QString>{QStringLiteral("Chatterbox VC")});
  // When the model is not in the list its raw ID stands in for the name, so the chip does not
  // disappear.
  EXPECT_EQ(recentVoiceSwapChips(e, {}), QList<QString>{QStringLiteral("chatterbox-vc")});
  e.result.artifact.durationSeconds = 65;
  e.result.transcriptLanguage = QStringLiteral("en");
  // Duration and language add chips once they are set, in this fixed order after the model: 65
  // seconds becomes 01:05 and "en" becomes English.
  EXPECT_EQ(recentVoiceSwapChips(e, {model}),
            (QList<QString>{QStringLiteral("Chatterbox VC"), QStringLiteral("01:05"),
                            QStringLiteral("English")}));
  e.result.audioURL = QUrl::fromLocalFile(QStringLiteral("/tmp/out.wav"));
  EXPECT_EQ(voiceSwapHistoryPlaybackKey(e), QStringLiteral("/tmp/out.wav"));
  e.result.artifact.path = QStringLiteral("/artifacts/a.wav");
  // The artifact's path takes precedence over the audio URL, which served as the key while no path
  // was set.
  EXPECT_EQ(voiceSwapHistoryPlaybackKey(e), QStringLiteral("/artifacts/a.wav"));
  // Present but empty: that is the key, as the toggle has it.
  e.result.artifact.path = QString();
  EXPECT_EQ(voiceSwapHistoryPlaybackKey(e), QString());
}

TEST(VoiceSwapSourceCard, TitleAndDetailLine) {
  const QUrl url = QUrl::fromLocalFile(QStringLiteral("/music/takes/take one.wav"));
  // A name made of blanks counts as missing and gives way to the file name; a real name is shown
  // trimmed.
  EXPECT_EQ(voiceSwapSourceTitle(QStringLiteral("   "), url), QStringLiteral("take one.wav"));
  EXPECT_EQ(voiceSwapSourceTitle(QStringLiteral(" Take "), url), QStringLiteral("Take"));
  EXPECT_EQ(voiceSwapSourceTitle(QString(), std::nullopt), QString());
  EXPECT_EQ(voiceSwapSourceDetailLine(url, 75), QStringLiteral("Duration: 01:15"));
  EXPECT_EQ(voiceSwapSourceDetailLine(url, 7200), QStringLiteral("Duration: 2:00:00"));
  // Unreadable: the folder.
  EXPECT_EQ(voiceSwapSourceDetailLine(url, std::nullopt), QStringLiteral("takes"));
  QTemporaryDir dir;
  const QString empty = dir.filePath(QStringLiteral("empty.wav"));
  QFile file(empty);
  // Opening for writing creates the file with no content, so the detail line has a real size of
  // zero to show; with the duration still unknown, that size replaces the folder name.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_EQ(voiceSwapSourceDetailLine(QUrl::fromLocalFile(empty), std::nullopt),
            QStringLiteral("0 KB"));
}

// Rows appear for the details a voice has: the bare clone yields just its source, and adding
// language and gender brings the count to three.
TEST(VoiceSwapTarget, DetailRowsAndChips) {
  core::VoiceAsset voice = core::test::managedVoice(QStringLiteral("c"));
  const QList<TargetVoiceDetailRow> sourceOnly{
      {QStringLiteral("voice_swap.field.source"), QStringLiteral("Cloned")}};
  EXPECT_EQ(targetVoiceDetailRows(voice), sourceOnly);
  voice = core::test::edited(voice, [&](core::test::VoiceFields& f) {
    f.primaryLanguage = QStringLiteral("XX-Lang");
    f.gender = QStringLiteral("female");
  });
  const auto rows = targetVoiceDetailRows(voice);
  ASSERT_EQ(rows.size(), 3);
  // A language code that is not recognised is shown as stored instead of being dropped.
  EXPECT_EQ(rows[0].value, QStringLiteral("XX-Lang"));
  EXPECT_EQ(rows[1].value, QStringLiteral("Female"));
  voice = core::test::edited(
      voice, [&](core::test::VoiceFields& f) { f.styleTags = {QStringLiteral("Story Teller")}; });
  // Style tags are shown in capitals whatever their stored spelling.
  EXPECT_EQ(targetVoiceTagChips(voice), QList<QString>{QStringLiteral("STORY TELLER")});
}

// The source row shows the stored kind with a capital, in any interface language.
TEST(VoiceSwapTarget, SourceIsTheRawKindCapitalised) {
  // The language setting lives in the shared defaults and outlasts this test, so the earlier value
  // is kept for putting back.
  const QVariant before = core::UserDefaults::standard().value(core::OndaraSettingKeys::appLanguage);
  core::UserDefaults::standard().setValue(core::OndaraSettingKeys::appLanguage,
                                          rawValue(AppLanguage::german));
  core::VoiceAsset voice = core::test::managedVoice(QStringLiteral("c"));
  // This voice has no language or gender, so its last row is the source row. Under German, a
  // translated label would differ from the expected English word.
  const QString shown = targetVoiceDetailRows(voice).constLast().value;
  voice = core::test::edited(
      voice, [&](core::test::VoiceFields& f) { f.sourceType = core::VoiceSourceType::designed; });
  const QString designed = targetVoiceDetailRows(voice).constLast().value;
  // The setting is restored before the expectations, once both values have been read under German.
  core::UserDefaults::standard().setValue(core::OndaraSettingKeys::appLanguage,
                                          before.isValid() ? before : QVariant(QString()));
  EXPECT_EQ(shown, QStringLiteral("Cloned"));
  EXPECT_EQ(designed, QStringLiteral("Designed"));
}

}  // namespace
}  // namespace ondara::app
