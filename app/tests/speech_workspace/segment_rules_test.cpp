/*
 * Checks the rules behind the segment list and the form for regenerating one segment. The first
 * tests cover the texts shown for a segment: title, summary, status, details and script
 * comparison. The rest follow a draft: it is created from the segment's own request with the
 * current selection as fallback, normalised against the model catalogue, changed by model, voice
 * and parameter choices, and finally turned into a run request. Those tests share a fixture with
 * two models and three voices, and each test builds its own copy, so it can change the catalogue
 * freely.
 */
#include "app/speech_workspace/segment_rules.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "app/ui_kit/text_lookup.hpp"
#include "support/stored_setting.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::app {
namespace {

using core::VoiceAsset;
using core::VoiceSourceType;

core::SpeechSegmentResultItem itemWithID(const QString& id) {
  core::SpeechSegmentResultItem item(id, QStringLiteral("completed"), {}, {}, {}, {}, {}, {});
  return item;
}

QString segmentNum(long long n) {
  return localizedFormat(QStringLiteral("speech.generation.segment_num"), n);
}

// The number after the last underscore is the title, so seg_0007 gives 7 and block_-4 gives -4.
// When that part is empty, is not a number or has white space around the digits, the segment's
// position is used instead, which is why "seg_ 7" at position 6 is titled 6.
TEST(SegmentRules, DisplayTitleTable) {
  struct Case {
    QString id;
    qsizetype position;
    long long expected;
  } cases[] = {{"seg_0007", 2, 7},  {"a_intro", 3, 3}, {"intro_", 1, 1},
               {"block_-4", 5, -4}, {"", 4, 4},        {"x__12", 1, 12},
               {"seg_ 7", 6, 6},    {"seg_7 ", 8, 8},  {"seg_\t7", 9, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id.toStdString());
    EXPECT_EQ(segmentDisplayTitle(itemWithID(c.id), c.position), segmentNum(c.expected));
  }
}

TEST(SegmentRules, RowTexts) {
  // Without a request there is nothing to describe, so the summary falls back to the id, the
  // preview is absent and the parameter text is empty.
  auto item = itemWithID("seg_1");
  EXPECT_EQ(segmentRowSummary(item), "seg_1");
  EXPECT_FALSE(segmentScriptPreview(item));
  EXPECT_EQ(segmentParameterSummary(item), "");

  // The word has five characters but six UTF-8 bytes, so the expected count of 5 shows that
  // characters are counted. Speed 1 is later printed with two decimals and steps 32 with none.
  core::SpeechSegmentItemRequestSnapshot request("qwen3-tts", {}, "ryan", {}, {}, {},
                                                 QString::fromUtf8("caf\u00e9s"), {}, {}, 1, "", {},
                                                 {}, {}, 32, {}, {}, {}, {});
  item.request = request;
  const QString dot = QStringLiteral(" \u00b7 ");
  EXPECT_EQ(segmentRowSummary(item),
            "qwen3-tts" + dot + "ryan" + dot +
                localizedFormat("speech.generation.format.char_count", 5LL));
  EXPECT_EQ(segmentParameterSummary(item), "speed 1.00" + dot + "steps 32");
  item.request->input = "  two\n\nlines  here ";
  EXPECT_EQ(segmentScriptPreview(item), QString("two lines here"));
  // Ideographic and no-break spaces collapse to one plain space like ordinary ones.
  item.request->input = QStringLiteral("two\u3000\u3000lines\u00a0here");
  EXPECT_EQ(segmentScriptPreview(item), QString("two lines here"));

  EXPECT_EQ(segmentStatusText(item), localizedString("speech.generation.completed"));
  item.status = "failed";
  EXPECT_EQ(segmentStatusText(item), localizedString("speech.generation.failed"));
  // An error code takes the place of the localized status text.
  item.error = core::SidecarUserError("segment_failed", "x", std::nullopt, std::nullopt);
  EXPECT_EQ(segmentStatusText(item), "segment_failed");

  item.playbackRange = core::SpeechSegmentPlaybackRange{1.5, 3.25, 1.75};
  const auto fields = segmentDetailFields(item, 3);
  EXPECT_EQ(fields.last().value, "1.50s - 3.25s");
  EXPECT_EQ(fields.first().value, "3");
  {
    // The parameter and range texts are the same in every interface language.
    const test::StoredLanguage german(AppLanguage::german);
    // The decimal separator must remain a point, although German formatting would write 1,00.
    EXPECT_EQ(segmentParameterSummary(item), "speed 1.00" + dot + "steps 32");
    EXPECT_EQ(segmentDetailFields(item, 3).last().value, "1.50s - 3.25s");
  }

  core::SpeechSegmentResult result({}, {}, 5, 0, 0, {}, {}, {}, {}, {});
  EXPECT_EQ(segmentsSummaryLine(result), localizedFormat("speech.generation.num_segments", 5LL));
  // The failed part is appended only when there are failures; the line above, with none, holds
  // just the segment count.
  result.itemsFailed = 2;
  EXPECT_TRUE(segmentsSummaryLine(result).endsWith(dot + "2 " +
                                                   localizedString("speech.generation.failed")));
}

TEST(SegmentRules, TextsMatchAfterWhitespaceNormalisation) {
  EXPECT_TRUE(segmentTextsMatch(std::nullopt, std::nullopt));
  // A missing text equals only another missing text. Beyond white space nothing is forgiven, so
  // the added full stop below is a difference.
  EXPECT_FALSE(segmentTextsMatch(QString("a"), std::nullopt));
  EXPECT_TRUE(segmentTextsMatch(QString(" a  b\n\nc "), QString("a b c")));
  EXPECT_FALSE(segmentTextsMatch(QString("a b."), QString("a b")));
  // Ideographic and no-break spaces are white space too.
  EXPECT_TRUE(segmentTextsMatch(QStringLiteral("a\u3000\u3000b\u00a0c"), QString("a b c")));
}

// A catalogue and library for the draft rules; every voice counts as ready and visible.
struct Fixture {
  core::SidecarDisplayState state;
  VoiceReadiness all{[](const VoiceAsset&, const core::TTSModelOption&) { return true; },
                     [](const VoiceAsset&, const core::TTSModelOption&) { return true; }};

  Fixture() {
    core::TTSModelOption base;
    base.id = "qwen3-tts";
    base.displayName = "Qwen3 TTS";
    base.languages = {"en", "de"};
    base.voices = {"ryan", "serena"};
    base.modelRef = "qwen3-tts-base";
    base.instructionsSupported = false;
    // Starts as a copy, so both models share languages and voices, and only the fields set below
    // tell them apart.
    core::TTSModelOption custom = base;
    custom.id = "qwen3-tts-custom-voice";
    custom.instructionsSupported = true;
    custom.activeVariant = "v2";
    custom.variants = {core::ModelVariant{}, core::ModelVariant{}};
    custom.variants[0].modelRef = "v1";
    custom.variants[1].modelRef = "v2";
    // Each entry gives key, label, minimum, maximum and default. The temperature default of 3.0
    // lies above its range and the speed default of 0.1 below, to exercise clamping; 24.5
    // exercises rounding, and the second key is one the rules do not know.
    custom.speechControls = {{"temperature", "temperature", 0.1, 1.5, 3.0, std::nullopt},
                             {"unknown", "x", 0, 1, 0.5, std::nullopt},
                             {"steps", "steps", -10, 40, 24.5, std::nullopt},
                             {"speed", "Speed", 0.5, 2, 0.1, std::nullopt}};
    // Tests reach in by position: index 0 is the base model, index 1 the custom one, and
    // speechControls[2] of the latter is steps. Reordering either list would redirect them.
    state.models = {base, custom};
    state.selectedModelID = "qwen3-tts";
    state.selectedVoiceID = "ryan";
    state.selectedVoiceAssetID = "preset-ryan";
    state.speed = 1.1;
    state.speechSteps = 16;
    // The list order is Ryan, Anna, bea, while the order by name is Anna, bea, Ryan, so a rule
    // that sorts can be told from one that takes the first entry. Anna has no runtime voice id, as
    // the voice id checks rely on.
    state.voiceAssets = {asset("preset-ryan", "Ryan", VoiceSourceType::preset, "ryan", "en"),
                         asset("clone-anna", "Anna", VoiceSourceType::cloned, {}, "de"),
                         asset("preset-bea", "bea", VoiceSourceType::preset, "bea", "de")};
    state.voiceAssets[0] = core::test::edited(
        state.voiceAssets[0],
        [&](core::test::VoiceFields& f) { f.compatibleModelIDs = {"qwen3-tts-custom-voice"}; });
    state.voiceAssets[1] = core::test::edited(
        state.voiceAssets[1], [&](core::test::VoiceFields& f) { f.gender = "Female"; });
  }

  static VoiceAsset asset(const QString& id, const QString& name, VoiceSourceType type,
                          std::optional<QString> runtime, const QString& language) {
    VoiceAsset a =
        core::test::edited(core::test::voiceAsset(id, type), [&](core::test::VoiceFields& f) {
          f.displayName = name;
          f.runtimeVoiceID = runtime;
          f.primaryLanguage = language;
        });
    return a;
  }
};

TEST(SegmentRules, DraftCreationTakesRequestThenSelection) {
  Fixture f;
  auto item = itemWithID("seg_2");
  // With no request on the item, model, voice and speed come from the current selection, while
  // text and language start empty.
  auto draft = makeSegmentRegenerationDraft(item, 2, f.state, "draft-1");
  EXPECT_EQ(draft.modelID, "qwen3-tts");
  EXPECT_EQ(draft.voiceAssetID, "preset-ryan");
  EXPECT_EQ(draft.language, "");
  EXPECT_EQ(draft.speed, 1.1);
  EXPECT_EQ(draft.text, "");

  core::SpeechSegmentItemRequestSnapshot request("qwen3-tts-custom-voice", {}, {}, {}, {}, {},
                                                 "Hello", {}, {}, {}, "DE", {}, {}, {}, 8, {}, {},
                                                 {}, {});
  item.request = request;
  draft = makeSegmentRegenerationDraft(item, 2, f.state, "draft-2");
  // The request's 8 wins over the 16 held in the state.
  EXPECT_EQ(draft.steps, 8);
  // Normalising lowers "DE" to the code the model lists and fills the empty model reference from
  // the active variant.
  normalizeSegmentRegenerationDraft(draft, f.state, f.all);
  EXPECT_EQ(draft.language, "de");
  EXPECT_EQ(draft.modelRef, "v2");
  // The preset the selection names is listed for the custom-voice model in any language.
  EXPECT_EQ(draft.voiceAssetID, "preset-ryan");
  EXPECT_EQ(draft.voiceID, "ryan");

  // A reference that is already set survives, even though no variant carries this name.
  draft.modelRef = "kept";
  normalizeSegmentRegenerationDraft(draft, f.state, f.all);
  EXPECT_EQ(draft.modelRef, "kept");
}

TEST(SegmentRules, ModelSwitchClampsDefaultsAndRoundsSteps) {
  Fixture f;
  auto draft = makeSegmentRegenerationDraft(itemWithID("s_1"), 1, f.state, "d");
  draft.pace = 0.7;
  // A real change of model loads the new defaults, clamped to their ranges: 3.0 becomes 1.5, 0.1
  // becomes 0.5 and 24.5 rounds to 25. The model has no pace control, so the draft's 0.7 stays.
  selectSegmentRegenerationModel(draft, "qwen3-tts-custom-voice", f.state, f.all);
  EXPECT_EQ(draft.temperature, 1.5);
  EXPECT_EQ(draft.speed, 0.5);
  EXPECT_EQ(draft.steps, 25);
  EXPECT_EQ(draft.pace, 0.7);
  EXPECT_EQ(draft.modelRef, "v2");

  // The same model again keeps edited values.
  draft.temperature = 0.3;
  selectSegmentRegenerationModel(draft, "qwen3-tts-custom-voice", f.state, f.all);
  EXPECT_EQ(draft.temperature, 0.3);

  // -0.5 rounds away from zero; a non-finite default keeps the previous steps.
  auto& steps = f.state.models[1].speechControls[2];
  // This edits the catalogue through the reference; -0.5 lies inside the range of -10 to 40, so
  // only rounding acts on it.
  steps.defaultValue = -0.5;
  // Set directly so that the next call sees a different model; with the id unchanged it would keep
  // the values and never read the new default.
  draft.modelID = "qwen3-tts";
  selectSegmentRegenerationModel(draft, "qwen3-tts-custom-voice", f.state, f.all);
  EXPECT_EQ(draft.steps, -1);
  // NaN has no whole-number value, and converting it to an integer is undefined in C++, so the -1
  // from the previous switch must remain.
  steps.defaultValue = std::numeric_limits<double>::quiet_NaN();
  steps.minValue = -std::numeric_limits<double>::infinity();
  draft.modelID = "qwen3-tts";
  selectSegmentRegenerationModel(draft, "qwen3-tts-custom-voice", f.state, f.all);
  EXPECT_EQ(draft.steps, -1);

  // An unknown model changes only the id.
  const auto before = draft;
  selectSegmentRegenerationModel(draft, "gone", f.state, f.all);
  EXPECT_EQ(draft.modelID, "gone");
  EXPECT_EQ(draft.modelRef, before.modelRef);
  // The unknown id is added to the menu as its own label, so the draft's current choice can still
  // be shown, but without a catalogue entry there are no voices to offer.
  EXPECT_EQ(segmentRegenerationModelOptions(draft, f.state).last(), MenuOption("gone", "gone"));
  EXPECT_TRUE(segmentRegenerationVoiceOptions(draft, f.state, f.all).isEmpty());
}

TEST(SegmentRules, LanguageOptionsComeFromTheSpeechEntryOfTheDraftsModel) {
  Fixture f;
  // Keeps the id qwen3-tts but is not a speech model. As it is listed first below, a lookup by id
  // alone would find it and offer fr instead of en and de.
  core::TTSModelOption design = f.state.models[0];
  design.task = core::ModelLibraryTask::voiceDesign;
  design.languages = {"fr"};
  core::TTSModelOption shared = f.state.models[0];
  shared.id = "shared";
  // The empty code must not appear twice: the list already opens with it as the automatic choice,
  // so the expected codes are "" and ja.
  shared.languages = {"ja", ""};
  core::TTSModelOption sharedDesign = design;
  sharedDesign.id = "shared";
  core::TTSModelOption designOnly = design;
  designOnly.id = "design-only";
  // A non-speech entry listed before the speech entry of the same id.
  f.state.models = {design, f.state.models[0], sharedDesign, shared, designOnly};
  const struct {
    const char* model;
    const char* language;
    QStringList codes;
  } cases[] = {
      {"qwen3-tts", "", {"", "en", "de"}},
      {"qwen3-tts", "it", {"", "en", "de", "it"}},
      {"shared", "ja", {"", "ja"}},
      // Not a speech model in the catalogue: automatic and the current language only.
      {"design-only", "it", {"", "it"}},
      {"design-only", "", {""}},
      {"gone", "de", {"", "de"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model + std::string(" / ") + c.language);
    auto draft = makeSegmentRegenerationDraft(itemWithID("s_1"), 1, f.state, "d");
    draft.modelID = c.model;
    draft.language = c.language;
    QStringList codes;
    for (const auto& option : segmentRegenerationLanguageOptions(draft, f.state)) {
      codes.append(option.first);
    }
    EXPECT_EQ(codes, c.codes);
  }
}

TEST(SegmentRules, SixVoiceRules) {
  Fixture f;
  const auto& model = f.state.models[0];
  auto draft = makeSegmentRegenerationDraft(itemWithID("s_1"), 1, f.state, "d");
  // 1. The chosen asset matches: kept, voice id from it.
  draft.language = "de";
  draft.voiceAssetID = "clone-anna";
  // The stale id must be overwritten from the chosen asset, and a cloned voice without a runtime
  // id yields "default".
  draft.voiceID = "stale";
  reconcileSegmentRegenerationVoice(draft, model, f.state.voiceAssets, f.all);
  EXPECT_EQ(draft.voiceAssetID, "clone-anna");
  EXPECT_EQ(draft.voiceID, "default");
  // 2. A matching preset with the voice id.
  draft.voiceAssetID = "missing";
  draft.voiceID = "bea";
  reconcileSegmentRegenerationVoice(draft, model, f.state.voiceAssets, f.all);
  EXPECT_EQ(draft.voiceAssetID, "preset-bea");
  // 3. A ready preset with the voice id in another language.
  draft.voiceAssetID = "missing";
  // The draft still asks for de and Ryan speaks en, so the language match fails and the voice id
  // alone decides.
  draft.voiceID = "ryan";
  reconcileSegmentRegenerationVoice(draft, model, f.state.voiceAssets, f.all);
  EXPECT_EQ(draft.voiceAssetID, "preset-ryan");
  EXPECT_EQ(draft.voiceID, "ryan");
  // 4. The first matching voice by name (case-insensitive: Anna before bea).
  draft.voiceAssetID = "missing";
  draft.voiceID = "nobody";
  reconcileSegmentRegenerationVoice(draft, model, f.state.voiceAssets, f.all);
  EXPECT_EQ(draft.voiceAssetID, "clone-anna");
  // 5. Nothing matches the language: the first ready voice by name.
  draft.language = "fr";
  draft.voiceAssetID = "missing";
  draft.voiceID = "nobody";
  reconcileSegmentRegenerationVoice(draft, model, f.state.voiceAssets, f.all);
  EXPECT_EQ(draft.voiceAssetID, "clone-anna");
  // 6. Nothing ready: the asset is cleared and the model's first voice stands in.
  reconcileSegmentRegenerationVoice(draft, model, {}, f.all);
  EXPECT_EQ(draft.voiceAssetID, "");
  EXPECT_EQ(draft.voiceID, "ryan");
  // An id the model lists is kept even with no assets. Below, a blank id and a model without
  // voices leave only "default".
  draft.voiceID = "serena";
  reconcileSegmentRegenerationVoice(draft, model, {}, f.all);
  EXPECT_EQ(draft.voiceID, "serena");
  draft.voiceID = " ";
  auto voiceless = model;
  voiceless.voices.clear();
  reconcileSegmentRegenerationVoice(draft, voiceless, {}, f.all);
  EXPECT_EQ(draft.voiceID, "default");
}

TEST(SegmentRules, ParameterRows) {
  // Steps are whole numbers, so both bounds are rounded: 1.5 becomes 2 and 10.5 becomes 11.
  core::SpeechControlOption steps{"steps", "steps", 1.5, 10.5, 4, std::nullopt};
  auto row = segmentRegenerationParameterRow(steps);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->control, ParameterControl::stepper);
  EXPECT_EQ(row->minimum, 2);
  EXPECT_EQ(row->maximum, 11);
  EXPECT_FALSE(segmentRegenerationParameterRow({"unknown", "x", 0, 1, 0, std::nullopt}));
  EXPECT_EQ(segmentRegenerationParameterRow({"cfg_scale", "cfg", 0, 3, 1, std::nullopt})->step,
            0.1);
  // A known key takes its localized title, not the label that came with the control.
  EXPECT_EQ(segmentRegenerationParameterRow({"speed", "Speed", 0, 3, 1, std::nullopt})->title,
            localizedString("speech.control.label.speed"));
  // A reversed or infinite range still yields a row, but a disabled one, whereas an unknown key
  // yields no row at all.
  EXPECT_FALSE(segmentRegenerationParameterRow({"pace", "p", 2, 1, 1, std::nullopt})->enabled);
  EXPECT_FALSE(segmentRegenerationParameterRow(
                   {"pace", "p", 0, std::numeric_limits<double>::infinity(), 1, std::nullopt})
                   ->enabled);

  SegmentRegenerationDraft draft;
  setDraftParameterValue(draft, "steps", 24.5);
  EXPECT_EQ(draft.steps, 25);
  // A NaN entry is ignored and the 25 stored just before stays.
  setDraftParameterValue(draft, "steps", std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(draft.steps, 25);
  setDraftParameterValue(draft, "top_p", 0.4);
  EXPECT_EQ(draftParameterValue(draft, "top_p"), 0.4);
  EXPECT_EQ(draftParameterValue(draft, "nope"), std::nullopt);
}

TEST(SegmentRules, RunRequestTable) {
  Fixture f;
  auto draft = makeSegmentRegenerationDraft(itemWithID("s_1"), 1, f.state, "d");
  // The spaces are deliberate: the script is sent exactly as typed, while instructions are
  // trimmed.
  draft.text = " Hello ";
  draft.instructions = "  calm ";
  draft.modelRef = "";
  draft.language = "";

  // Preset voice: its runtime id, no asset id; the model has no instructions support.
  auto request = segmentRegenerationRequest(draft, f.state);
  EXPECT_EQ(request.voiceID, "ryan");
  // The display name repeats the voice id rather than the asset's name, "Ryan".
  EXPECT_EQ(request.voiceDisplayName, "ryan");
  EXPECT_FALSE(request.voiceAssetID);
  EXPECT_FALSE(request.instructions);
  // Blank references and languages are left out of the request; the base model's own reference is
  // not filled in at this stage.
  EXPECT_FALSE(request.modelRef);
  EXPECT_FALSE(request.language);
  EXPECT_EQ(request.input, " Hello ");
  EXPECT_EQ(request.steps, draft.steps);

  // Cloned voice: "default" and its asset id and gender; supported instructions trimmed.
  draft.modelID = "qwen3-tts-custom-voice";
  draft.voiceAssetID = "clone-anna";
  request = segmentRegenerationRequest(draft, f.state);
  EXPECT_EQ(request.voiceID, "default");
  EXPECT_EQ(request.voiceDisplayName, "default");
  EXPECT_EQ(request.voiceAssetID, QString("clone-anna"));
  EXPECT_EQ(request.voiceGender, QString("Female"));
  EXPECT_EQ(request.instructions, QString("calm"));
  // Only white space remains, so after trimming the field is omitted rather than sent empty.
  draft.instructions = " \n ";
  EXPECT_FALSE(segmentRegenerationRequest(draft, f.state).instructions);

  // Unknown asset: the draft's voice id, else "default"; no asset id.
  draft.voiceAssetID = "gone";
  draft.voiceID = "serena";
  request = segmentRegenerationRequest(draft, f.state);
  EXPECT_EQ(request.voiceID, "serena");
  EXPECT_FALSE(request.voiceAssetID);
  draft.voiceID = "";
  EXPECT_EQ(segmentRegenerationRequest(draft, f.state).voiceID, "default");

  // The kept item request records the processed text only when it differs.
  f.state.preprocessNormalizeSpacing = true;
  request.input = "Hello  world";
  const auto item = regeneratedItemRequest(request, nullptr, f.state);
  EXPECT_FALSE(item.processedInput);
  EXPECT_EQ(item.input, QString("Hello  world"));
}

TEST(SegmentRules, RegeneratedDetails) {
  core::SpeechResult result({}, {}, {}, {}, {}, {}, core::ArtifactSnapshot{}, {});
  EXPECT_EQ(regeneratedSegmentDetailsText(result), "-");
  result.requestID = "req";
  // The request id is the fallback when no artifact detail is known.
  EXPECT_EQ(regeneratedSegmentDetailsText(result), "req");
  // Zero is a known size, unlike the unset one above, so the size text replaces the request id.
  result.artifact.sizeBytes = 0;
  EXPECT_EQ(regeneratedSegmentDetailsText(result), localizedString("status.info.text_0_kb"));
}

}  // namespace
}  // namespace ondara::app
