// The voice design screen's rules: the origin model's readiness and notices, the alignment of
// origin model and language, the language menu, sampling sliders and resets, script counts,
// generate/preview/save readiness, the preview button, designed voices, OmniVoice sections and
// toggles, and the templates with their matcher.
#include "app/voice_design/logic/voice_design_rules.hpp"

#include <gtest/gtest.h>

#include "app/ui_kit/omnivoice_languages.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/voice_design/logic/templates.hpp"
#include "core/viewmodel/display_state.hpp"
#include "core/viewmodel/playback_models.hpp"
#include "core/viewmodel/voice_metadata.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::app {
namespace {

using core::ModelStatus;

// Builds a library entry with just the fields the rules look at. The display name is the id plus "
// model", which the notice texts below are checked against.
core::ModelLibraryEntry entry(const QString& id, ModelStatus status, QList<ModelStatus> variants) {
  core::ModelLibraryEntry result;
  result.modelID = id;
  result.displayName = id + QStringLiteral(" model");
  result.status = status;
  for (const ModelStatus variant : variants) {
    core::ModelVariant v;
    v.status = variant;
    result.variants.append(v);
  }
  return result;
}

const QList<QString>& common() { return OmniVoiceLanguages::shared().commonLanguages(); }

TEST(VoiceDesignRules, AlignmentKeepsTheOriginAbleToSpeakTheLanguage) {
  struct Case {
    const char* language;
    QString model;
    OriginAlignment expected;
  };
  // Arabic is beyond Qwen3 but within VoxCPM, so Qwen3 switches there; Yoruba is in neither list
  // and goes to OmniVoice from both. An empty, automatic or unknown language gives no reason to
  // prefer a model, so the language is prepared instead, whichever model is chosen. An unfamiliar
  // model id with English is left alone.
  const Case cases[] = {
      {"Arabic", kQwen3VoiceDesignModelID, OriginAlignment::switchToVoxCPM},
      {"Arabic", kVoxCPMModelID, OriginAlignment::none},
      {"Yoruba", kQwen3VoiceDesignModelID, OriginAlignment::switchToOmniVoice},
      {"Yoruba", kVoxCPMModelID, OriginAlignment::switchToOmniVoice},
      {"Yoruba", kOmniVoiceModelID, OriginAlignment::none},
      {"", kQwen3VoiceDesignModelID, OriginAlignment::prepareLanguage},
      {" auto ", kOmniVoiceModelID, OriginAlignment::prepareLanguage},
      {"Zzyzx", kQwen3VoiceDesignModelID, OriginAlignment::prepareLanguage},
      // A code matches its list's name.
      {"zh", kQwen3VoiceDesignModelID, OriginAlignment::none},
      {"English", QStringLiteral("old-model"), OriginAlignment::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(originAlignment(QString::fromUtf8(c.language), c.model), c.expected);
  }
  // The re-run after a switch changes nothing.
  EXPECT_EQ(originAlignment("Arabic", kVoxCPMModelID), OriginAlignment::none);
  EXPECT_EQ(originAlignment("Yoruba", kOmniVoiceModelID), OriginAlignment::none);
}

TEST(VoiceDesignRules, DisplayedLanguageAndMenuOptions) {
  EXPECT_EQ(displayedDesignLanguage("German", kQwen3VoiceDesignModelID, common()), "German");
  // Another form than the list's is labelled English outside OmniVoice.
  EXPECT_EQ(displayedDesignLanguage("zh", kQwen3VoiceDesignModelID, common()), "English");
  EXPECT_EQ(displayedDesignLanguage("Arabic", kQwen3VoiceDesignModelID, common()), "English");
  EXPECT_EQ(displayedDesignLanguage("Arabic", kVoxCPMModelID, common()), "Arabic");
  // OmniVoice shows languages beyond its common ones, such as Yoruba, but a name that no catalogue
  // knows still falls back to English.
  EXPECT_EQ(displayedDesignLanguage("Zzyzx", kOmniVoiceModelID, common()), "English");
  EXPECT_EQ(displayedDesignLanguage("Yoruba", kOmniVoiceModelID, common()), "Yoruba");

  EXPECT_EQ(designLanguageOptions("English", kQwen3VoiceDesignModelID, common()).size(), 10);
  EXPECT_EQ(designLanguageOptions("English", kVoxCPMModelID, common()).size(), 30);
  const QList<QString> omni = designLanguageOptions("Yoruba", kOmniVoiceModelID, common());
  // Yoruba is not among the common languages, so it is inserted as the second option and the list
  // grows by one. English is common already, so its list below stays unchanged.
  ASSERT_EQ(omni.size(), common().size() + 1);
  EXPECT_EQ(omni[0], common()[0]);
  EXPECT_EQ(omni[1], "Yoruba");
  EXPECT_EQ(designLanguageOptions("English", kOmniVoiceModelID, common()), common());
  // An empty catalogue list takes the shown language alone.
  EXPECT_EQ(designLanguageOptions("Yoruba", kOmniVoiceModelID, {}), QList<QString>{"Yoruba"});
  // The fallback comes first: the unknown name is shown as English, and that becomes the single
  // option.
  EXPECT_EQ(designLanguageOptions("Zzyzx", kOmniVoiceModelID, {}), QList<QString>{"English"});
}

TEST(VoiceDesignRules, ReadinessTitlesAndNotices) {
  // One model with a ready variant, one that is available without a downloaded variant, and one
  // that is not installed. Being available is not enough: readiness also needs an available
  // variant.
  const QList<core::ModelLibraryEntry> entries{
      entry(kQwen3VoiceDesignModelID, ModelStatus::available, {ModelStatus::available}),
      entry(kVoxCPMModelID, ModelStatus::available, {ModelStatus::notDownloaded}),
      entry(kOmniVoiceModelID, ModelStatus::notInstalled, {})};
  EXPECT_TRUE(isOriginModelReady(originModelEntry(entries, kQwen3VoiceDesignModelID)));
  EXPECT_FALSE(isOriginModelReady(originModelEntry(entries, kVoxCPMModelID)));
  EXPECT_FALSE(isOriginModelReady(originModelEntry(entries, QStringLiteral(" voxcpm"))));
  EXPECT_EQ(originModelMenuItemTitle(kQwen3VoiceDesignModelID, entries),
            localizedString("voice_design.model.qwen3"));
  // The status is appended for a model that is listed but not ready. A ready model, and one
  // missing from the list as in the next check, show the plain name.
  EXPECT_EQ(originModelMenuItemTitle(kVoxCPMModelID, entries),
            localizedString("voice_design.model.voxcpm") + " \u00B7 " +
                localizedString("status.model.available"));
  EXPECT_EQ(originModelMenuItemTitle(kOmniVoiceModelID, {}),
            localizedString("voice_design.model.omnivoice"));

  struct Case {
    ModelStatus status;
    QList<ModelStatus> variants;
    std::optional<QString> notice;
    QString title;
  };
  const QString unavailable = "errors.sidecar.voice_design_model_unavailable.message";
  // Of these states, the missing runtime and the missing dependencies have alert titles of their
  // own, while the others share the general one. The last row has a ready variant, so there is no
  // notice, yet the title still falls back to the general key.
  const Case cases[] = {
      {ModelStatus::notDownloaded, {}, "voice_design.notice.model_not_downloaded", unavailable},
      {ModelStatus::notInstalled,
       {},
       "voice_design.notice.runtime_missing",
       "alert.missing_runtime.voice_design.title"},
      {ModelStatus::dependencyMissing,
       {},
       "voice_design.notice.dependencies_missing",
       "alert.missing_dependency.voice_design.title"},
      {ModelStatus::available, {}, "voice_design.notice.no_ready_variants", unavailable},
      {ModelStatus::available, {ModelStatus::available}, std::nullopt, unavailable},
  };
  for (const Case& c : cases) {
    const core::ModelLibraryEntry e = entry("m", c.status, c.variants);
    EXPECT_EQ(unavailableModelNoticeKey(e), c.notice);
    EXPECT_EQ(availabilityNoticeKeys(e).titleKey, c.title);
  }
  // Without an entry there is no status to go by, so the general title is used.
  EXPECT_EQ(availabilityNoticeKeys(std::nullopt).titleKey, unavailable);
  const core::ModelLibraryEntry missing = entry("m", ModelStatus::notDownloaded, {});
  EXPECT_TRUE(unavailableModelNoticeText(missing).contains("m model"));
  // With no notice to give, the text is the display name alone.
  EXPECT_EQ(
      unavailableModelNoticeText(entry("m", ModelStatus::available, {ModelStatus::available})),
      "m model");
}

TEST(VoiceDesignRules, SlidersResetsAndSteps) {
  // Reduces the sliders to their limits, in display order, so that a missing, added or swapped
  // slider fails the comparison as well.
  const auto ranges = [](const QString& model) {
    QList<std::pair<double, double>> result;
    for (const SamplingSliderInfo& info : samplingSliders(model)) {
      result.append({info.minimum, info.maximum});
    }
    return result;
  };
  EXPECT_EQ(ranges(kQwen3VoiceDesignModelID),
            (QList<std::pair<double, double>>{{0.6, 1.3}, {0.7, 1.0}, {1.0, 1.3}}));
  // The VoxCPM CFG slider goes past the stored limit of 4.0.
  EXPECT_EQ(ranges(kVoxCPMModelID), (QList<std::pair<double, double>>{{4, 20}, {0.5, 5.0}}));
  EXPECT_EQ(ranges(kOmniVoiceModelID), (QList<std::pair<double, double>>{{4, 64}, {0.0, 4.0}}));
  // Slider positions are hundredths of the value: 1270 stands for 12.7, which gives 12 steps.
  // Steps are cut off, not rounded, as 12.99 shows.
  EXPECT_EQ(stepsFromSliderValue(sliderValue(1270)), 12);
  EXPECT_EQ(stepsFromSliderValue(12.99), 12);
  EXPECT_EQ(sliderPosition(1.05), 105);

  // Comparing the whole struct also checks that the fields not set here keep their defaults, so
  // OmniVoice resets nothing but the steps and the CFG scale.
  SamplingReset omni;
  omni.steps = 16;
  omni.cfgScale = 2.0;
  EXPECT_EQ(samplingReset(kOmniVoiceModelID), omni);
  EXPECT_EQ(samplingReset(kVoxCPMModelID).steps, 10);
  // An unknown id gets the reset with temperature and repetition penalty; its steps stay unset.
  const SamplingReset qwen = samplingReset("anything");
  EXPECT_FALSE(qwen.steps);
  EXPECT_EQ(qwen.temperature, 0.9);
  EXPECT_EQ(qwen.repetitionPenalty, 1.05);
}

TEST(VoiceDesignRules, ScriptCountsByWritingSystem) {
  const QString script = QStringLiteral("  one  two\nthree ");
  // English counts the three words. Japanese counts the characters that are not blank: 3 + 3 + 5 =
  // 11.
  EXPECT_EQ(scriptCount(script, "English"), 3);
  EXPECT_EQ(scriptCount(script, "Japanese"), 11);
  // Only the exact names count characters.
  EXPECT_EQ(scriptCount(script, "japanese"), 3);
  // Five kana and two kanji; the space between them is not counted.
  EXPECT_EQ(scriptCount(QStringLiteral("こんにちは 世界"), "Japanese"), 7);
  // Characters are user-perceived: a decomposed kana, a jamo syllable and emoji sequences count
  // once each; a CR LF between them is blank.
  EXPECT_EQ(scriptCount(QStringLiteral("\u304B\u3099\r\n\u1112\u1161\u11AB 👍🏽👩\u200D💻"),
                        "Korean"),
            4);
  // The line separator U+2028 is blank like the space and the newline, so no word is left. In the
  // next check U+0085 parts "a" from "b" and makes two words.
  EXPECT_EQ(scriptCount(QStringLiteral(" \n\u2028 "), "English"), 0);
  EXPECT_EQ(scriptCount(QStringLiteral("a\u0085b"), "English"), 2);
  // The box counts every user-perceived character.
  EXPECT_EQ(editorCharacterCount(QStringLiteral(" \n ")), 3);
  // The letter with its combining accent is one character and the thumb with its skin tone
  // another, whatever number of code units they take.
  EXPECT_EQ(editorCharacterCount(QStringLiteral("e\u0301👍🏽")), 2);
  EXPECT_EQ(editorCharacterCount(QString(351, QLatin1Char('a'))), 351);
}

TEST(VoiceDesignRules, GeneratePreviewAndSaveReadiness) {
  core::SidecarDisplayState state;
  state.voiceDesignOriginModelID = kQwen3VoiceDesignModelID;
  state.voiceDesignInputText = "Hello there.";
  // Blanks alone count as no description. That holds back Qwen3, while OmniVoice can generate
  // without one, as the switch of model below shows.
  state.voiceDesignInstructions = " \n ";
  EXPECT_FALSE(canGenerateVoiceDesign(state, true));
  state.voiceDesignOriginModelID = kOmniVoiceModelID;
  EXPECT_TRUE(canGenerateVoiceDesign(state, true));
  EXPECT_FALSE(canGenerateVoiceDesign(state, false));
  state.isPreviewingVoiceDesign = true;
  EXPECT_FALSE(canGenerateVoiceDesign(state, true));
  // Cleared again because the same state is carried through the whole test, and the preview checks
  // that follow are about the draft alone.
  state.isPreviewingVoiceDesign = false;

  EXPECT_FALSE(canPreviewVoiceDesign(state, true));
  // An empty draft will do: its presence is what counts, together with the flag passed in.
  state.currentVoiceDesignDraft = core::VoiceDesignDraft{};
  EXPECT_TRUE(canPreviewVoiceDesign(state, true));
  EXPECT_FALSE(canPreviewVoiceDesign(state, false));

  EXPECT_FALSE(canSaveVoiceDesign(state));
  // The draft was there already, so the missing name was what blocked saving; blanks around a name
  // do no harm.
  state.voiceDesignName = " Nova ";
  EXPECT_TRUE(canSaveVoiceDesign(state));
  // A running preview does not block saving; a generation does.
  state.isPreviewingVoiceDesign = true;
  EXPECT_TRUE(canSaveVoiceDesign(state));
  state.isGeneratingVoiceDesignDraft = true;
  EXPECT_FALSE(canSaveVoiceDesign(state));

  // With the first flag false, the second decides: true still offers pause, so a preview that is
  // playing can be stopped, and false gives the disabled play button.
  EXPECT_EQ(previewButtonLook(false, true), PreviewButtonLook::pause);
  EXPECT_EQ(previewButtonLook(false, false), PreviewButtonLook::disabledPlay);
  // When the first argument is true, the playback state chooses between pause, resume and fetch.
  // When it is false, even a ready player leads to a fetch, as the last check shows.
  EXPECT_EQ(previewPress(true, core::PlaybackState::playing()), PreviewPress::pause);
  EXPECT_EQ(previewPress(true, core::PlaybackState::ready()), PreviewPress::resume);
  EXPECT_EQ(previewPress(true, core::PlaybackState::idle()), PreviewPress::fetch);
  EXPECT_EQ(previewPress(false, core::PlaybackState::ready()), PreviewPress::fetch);
}

TEST(VoiceDesignRules, DesignedVoicesNewestFirstAtMostFive) {
  QList<core::VoiceAsset> voices;
  for (int i = 0; i < 7; ++i) {
    core::VoiceAsset voice =
        core::test::voiceAsset(QStringLiteral("d%1").arg(i), core::VoiceSourceType::designed);
    // The others are dated 1 to 7 January 2026 in rising order. d3 keeps the date the helper gives
    // it and so loses the place its number suggests: the five shown are d6, d5, d4, d2 and d1,
    // with d3 and d0 left out.
    if (i != 3) {
      voice = core::test::edited(voice, [&](core::test::VoiceFields& f) {
        f.createdAt = QStringLiteral("2026-01-0%1T00:00:00Z").arg(i + 1);
      });
    }
    voices.append(voice);
  }
  // Dated later than all the others, so it would head the list if cloned voices were not filtered
  // out.
  core::VoiceAsset cloned =
      core::test::edited(core::test::voiceAsset("c", core::VoiceSourceType::cloned),
                         [&](core::test::VoiceFields& f) { f.createdAt = "2027-01-01T00:00:00Z"; });
  voices.append(cloned);
  QStringList ids;
  for (const core::VoiceAsset& voice : designedVoicesForSidebar(voices)) ids << voice.id();
  EXPECT_EQ(ids, (QStringList{"d6", "d5", "d4", "d2", "d1"}));
}

TEST(VoiceDesignRules, OmniVoiceSectionsAndOneTagPerSection) {
  const auto titles = [](const QString& model, const QString& language) {
    QStringList result;
    for (const OmniVoiceSection& section : omniVoiceSections(model, language)) {
      // Keeps the part after the last dot of the key, so the expected lists can name the sections
      // briefly.
      result << section.titleKey.section('.', -1);
    }
    return result;
  };
  EXPECT_EQ(titles(kOmniVoiceModelID, "English"),
            (QStringList{"age", "pitch", "accent", "special"}));
  EXPECT_EQ(titles(kOmniVoiceModelID, "Chinese"),
            (QStringList{"age", "pitch", "dialect", "special"}));
  EXPECT_EQ(titles(kOmniVoiceModelID, "Japanese"), (QStringList{"age", "pitch", "special"}));
  // Index 2 is the section that depends on the language: dialects for Chinese, accents for
  // English. Japanese has neither, so its list is one shorter.
  EXPECT_EQ(omniVoiceSections(kOmniVoiceModelID, "Chinese")[2].tags.size(), 12);
  EXPECT_EQ(omniVoiceSections(kOmniVoiceModelID, "English")[2].tags.size(), 10);

  const QList<QString>& age = core::VoiceMetadata::omniVoiceAgeTagsEN();
  QSet<QString> tags{"low pitch"};
  // The third argument is the set the tag belongs to. Choosing "elderly" removes "teenager" from
  // the same set but leaves "low pitch", which is outside it; choosing "elderly" again takes it
  // away.
  tags = toggledOmniVoiceTags(tags, "teenager", age);
  tags = toggledOmniVoiceTags(tags, "elderly", age);
  EXPECT_EQ(tags, (QSet<QString>{"low pitch", "elderly"}));
  tags = toggledOmniVoiceTags(tags, "elderly", age);
  EXPECT_EQ(tags, (QSet<QString>{"low pitch"}));
  // An English tag stays when a Chinese one of its set is chosen.
  tags = toggledOmniVoiceTags({"young adult"}, QStringLiteral("青年"),
                              core::VoiceMetadata::omniVoiceAgeTagsZH());
  EXPECT_EQ(tags, (QSet<QString>{"young adult", QStringLiteral("青年")}));

  EXPECT_EQ(omniVoiceTagLabel(QStringLiteral("青年"), true), QStringLiteral("青年"));
  // With the flag false, the key is formed from the tag with blanks turned into underscores:
  // "young adult" becomes "young_adult". With true the tag is shown as it stands.
  EXPECT_EQ(omniVoiceTagLabel("young adult", false),
            localizedString("voice_design.omnivoice.tag.young_adult"));
  EXPECT_EQ(omniVoiceTagLabel("moderate pitch", false),
            localizedString("voice_design.omnivoice.tag.moderate_pitch"));
  // Gives the check above its meaning: if this text were missing, the label would simply be the
  // tag itself.
  EXPECT_NE(localizedString("voice_design.omnivoice.tag.moderate_pitch"), "moderate pitch");
  // A tag without a text of its own is shown as given.
  EXPECT_EQ(omniVoiceTagLabel("lilting cadence", false), "lilting cadence");

  // The design text does not depend on how the set was built.
  QSet<QString> first, second;
  for (const char* tag : {"whisper", "british accent", "low pitch", "elderly"}) first.insert(tag);
  for (const char* tag : {"elderly", "low pitch", "british accent", "whisper"}) second.insert(tag);
  // The order in which a QSet is walked depends on the size of its table, so the two equal sets
  // may be walked differently here.
  first.reserve(64);
  EXPECT_EQ(core::VoiceMetadata::omniVoiceDesignText(first, "English", "Female"),
            core::VoiceMetadata::omniVoiceDesignText(second, "English", "Female"));
  // The expected order is that of the sections (age, pitch, accent, special), with the gender last
  // and in lower case.
  EXPECT_EQ(core::VoiceMetadata::omniVoiceDesignText(second, "English", "Female"),
            "elderly, low pitch, british accent, whisper, female");
}

TEST(VoiceDesignTemplates, TablesAndContentByLanguage) {
  ASSERT_EQ(allVoiceTemplates().size(), 20);
  const VoiceTemplate* bedtime = voiceTemplate("bedtime-parent");
  ASSERT_NE(bedtime, nullptr);
  EXPECT_EQ(bedtime->styleTags.join(", "), "Warm, Calm, Story Teller");
  // The hyphen of the id becomes an underscore in the key, so the two can't be compared directly.
  EXPECT_EQ(bedtime->scriptKey, "voice_design.template.bedtime_parent.script");
  const auto& extra = additionalLocalizedTemplateContent();
  ASSERT_EQ(extra.size(), 7);
  for (auto table = extra.begin(); table != extra.end(); ++table) {
    SCOPED_TRACE(table.key().toStdString());
    // Together with the search for each id below, the size shows that a table has no entries
    // beyond the known templates. A new template therefore needs a text in all seven tables, and
    // both sizes here change.
    EXPECT_EQ(table->size(), 20);
    for (const VoiceTemplate& entry : allVoiceTemplates()) {
      EXPECT_TRUE(table->contains(entry.id)) << entry.id.toStdString();
    }
  }
  const VoiceTemplate& assistant = *voiceTemplate("premium-assistant");
  EXPECT_TRUE(resolveTemplateContent(assistant, "French").prompt.startsWith("Parlez comme"));
  const TemplateContent english = resolveTemplateContent(assistant, "English");
  EXPECT_EQ(english.prompt, localizedString(assistant.promptKey, "en"));
  // A key without a text comes back as itself, so the comparison above would also hold for a
  // missing text; this check rules that out.
  EXPECT_NE(english.prompt, assistant.promptKey);
  // A language without texts of its own, and "Auto", both resolve to the English content, prompt
  // and script alike.
  EXPECT_EQ(resolveTemplateContent(assistant, "Italian"), english);
  EXPECT_EQ(resolveTemplateContent(assistant, "Auto"), english);
  const TemplateContent chinese = resolveTemplateContent(assistant, "Chinese");
  EXPECT_EQ(chinese.prompt, localizedString(assistant.promptKey, "zh-Hans"));
  EXPECT_NE(chinese.prompt, assistant.promptKey);
  EXPECT_NE(chinese, english);
  // Every English and Chinese text exists.
  for (const VoiceTemplate& entry : allVoiceTemplates()) {
    for (const QString& key :
         {entry.titleKey, entry.summaryKey, entry.promptKey, entry.scriptKey}) {
      EXPECT_NE(localizedString(key, "en"), key);
    }
    // In Chinese the prompt and the script are checked, the two texts that make up a template's
    // content; the title and summary are checked in English.
    EXPECT_NE(localizedString(entry.promptKey, "zh-Hans"), entry.promptKey);
    EXPECT_NE(localizedString(entry.scriptKey, "zh-Hans"), entry.scriptKey);
  }
}

TEST(VoiceDesignTemplates, RowMatchingAndRelocalisation) {
  const auto ids = [](const QList<VoiceTemplate>& templates) {
    QStringList result;
    for (const VoiceTemplate& entry : templates) result << entry.id;
    return result;
  };
  // The row has two places. With no recent templates these two defaults fill it.
  EXPECT_EQ(ids(visibleTemplates({})), (QStringList{"cinematic-storyteller", "premium-assistant"}));
  QList<QString> recent = recordedRecentTemplates({}, "noir-detective");
  // A recent template takes the first place and the first default moves into the second.
  EXPECT_EQ(ids(visibleTemplates(recent)),
            (QStringList{"noir-detective", "cinematic-storyteller"}));
  recent = recordedRecentTemplates(recent, "teen-vlogger");
  EXPECT_EQ(ids(visibleTemplates(recent)), (QStringList{"teen-vlogger", "noir-detective"}));
  recent = recordedRecentTemplates(recent, "teen-vlogger");
  // Recording the template that already leads changes nothing: no second copy appears and the
  // order stays.
  EXPECT_EQ(recent, (QList<QString>{"teen-vlogger", "noir-detective"}));
  // The unknown id is skipped and the place goes to the first default that is not yet in the row.
  EXPECT_EQ(ids(visibleTemplates({"premium-assistant", "gone"})),
            (QStringList{"premium-assistant", "cinematic-storyteller"}));

  VoiceTemplateMatcher matcher;
  const VoiceTemplate& noir = *voiceTemplate("noir-detective");
  const TemplateContent english = matcher.content(noir, "English");
  const TemplateContent german = matcher.content(noir, "German");
  // Empty fields match nothing.
  EXPECT_FALSE(matcher.matchedTemplateID("", ""));
  EXPECT_EQ(matcher.matchedTemplateID("  " + english.prompt + "\n", ""), "noir-detective");
  // One text is enough, in any of the languages tried here: the edited prompt misses, but the
  // German script still identifies the template.
  EXPECT_EQ(matcher.matchedTemplateID("edited", german.script), "noir-detective");
  // Outer blanks are ignored above, but one added character ends the match, and the script doesn't
  // match either.
  EXPECT_FALSE(matcher.matchedTemplateID(english.prompt + "!", "mine"));

  // Both texts follow the language; switching back restores them.
  TemplateRelocalization both = relocalizedTemplateTexts(matcher, english.prompt, english.script,
                                                         "German", kQwen3VoiceDesignModelID);
  EXPECT_EQ(both.instructions, german.prompt);
  EXPECT_EQ(both.inputText, german.script);
  // Feeds the German texts back in, so the template has to be recognised from its translation, not
  // from the English original.
  both = relocalizedTemplateTexts(matcher, german.prompt, german.script, "English",
                                  kQwen3VoiceDesignModelID);
  EXPECT_EQ(both.instructions, english.prompt);
  // An edited description is kept; only the script follows.
  const TemplateRelocalization scriptOnly = relocalizedTemplateTexts(
      matcher, "My own description", english.script, "German", kQwen3VoiceDesignModelID);
  // An unset field means that the text on the screen is to be left as it is.
  EXPECT_FALSE(scriptOnly.instructions);
  EXPECT_EQ(scriptOnly.inputText, german.script);
  // OmniVoice leaves the description alone.
  EXPECT_FALSE(
      relocalizedTemplateTexts(matcher, english.prompt, english.script, "German", kOmniVoiceModelID)
          .instructions);
  // Neither text belongs to a template, so both fields stay unset, which equals the default
  // result.
  EXPECT_EQ(relocalizedTemplateTexts(matcher, "mine", "yours", "German", kQwen3VoiceDesignModelID),
            TemplateRelocalization{});
}

TEST(VoiceDesignTemplates, MatchCacheKeepsTheMostRecentPairs) {
  VoiceTemplateMatcher matcher(3);
  const VoiceTemplate& assistant = *voiceTemplate("premium-assistant");
  const QString prompt = matcher.content(assistant, "Korean").prompt;
  // Fifty different texts go through a cache for three, leaving the last three in it.
  for (int i = 0; i < 50; ++i) matcher.matchedTemplateID(QString::number(i), "");
  EXPECT_EQ(matcher.matchCacheSize(), 3u);
  EXPECT_EQ(matcher.matchedTemplateID(prompt, ""), "premium-assistant");
  matcher.matchedTemplateID("a", "");
  matcher.matchedTemplateID(prompt, "");  // used again: kept
  matcher.matchedTemplateID("b", "");
  // With the least recently used pair leaving first, the cache holds "a", the prompt and "b"
  // before this call, so "a" makes way for "c". Without the repeated use above, the prompt would
  // have been the oldest and gone instead.
  matcher.matchedTemplateID("c", "");
  EXPECT_EQ(matcher.matchCacheSize(), 3u);
  EXPECT_EQ(matcher.matchedTemplateID(prompt, ""), "premium-assistant");
  // The capacity used when none is given.
  EXPECT_EQ(VoiceTemplateMatcher().matchCapacity(), 300u);
}

}  // namespace
}  // namespace ondara::app
