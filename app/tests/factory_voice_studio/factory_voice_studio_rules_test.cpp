// The factory voice studio's widget-free rules: record order and selection, the batch plan's
// engine rule, the editor's checks and request, instruct chips, preset filter and title, the
// status tables, the feedback board and the English texts of the studio's keys.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "app/factory_voice_studio/logic/studio_rules.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/api/errors.hpp"
#include "core/viewmodel/model_language_catalog.hpp"

namespace ondara::app {
namespace {

// Calls the studio's rules directly on plain records, editors and preset voices, with no widget
// and no running engine. Many of the rules work on a list together with a selected id held beside
// it, and they change both in place, so the tests check the order and the selection after a call.
// The cases mostly sit in tables whose names appear in the failure message, and small builders
// fill in only what a rule reads. The last test works differently: it scans the studio's source
// files for text keys and looks each one up. This builder makes a draft in English with no engine
// set, which the rules treat as a Qwen3 record.
FactoryVoiceStagingRecord record(const QString& id, const QString& name,
                                 std::optional<QString> createdAt = std::nullopt,
                                 std::optional<QString> updatedAt = std::nullopt) {
  FactoryVoiceStagingRecord r;
  r.id = id;
  r.displayName = name;
  r.status = QStringLiteral("draft");
  r.language = QStringLiteral("English");
  r.createdAt = std::move(createdAt);
  r.updatedAt = std::move(updatedAt);
  return r;
}

// Reduces a list to its ids, so that an order can be compared and printed without comparing whole
// records.
QStringList ids(const QList<FactoryVoiceStagingRecord>& records) {
  QStringList out;
  for (const auto& r : records) out.append(r.id);
  return out;
}

TEST(FactoryStudioRules, RecordOrder) {
  struct Case {
    const char* name;
    QList<FactoryVoiceStagingRecord> input;
    QStringList expected;
  };
  // The sort key is `createdAt`, or `updatedAt` when that is unset. In the third case a was
  // updated in 2025 but created in January, so b, created in March, comes first. Records without a
  // key come last, ordered by name.
  const QList<Case> cases{
      {"newest ISO key first",
       {record("old", "A", "2024-05-01T09:00:00Z"), record("new", "B", "2024-05-02T10:00:00Z")},
       {"new", "old"}},
      {"updatedAt only is the key",
       {record("c", "C", "2024-01-01T00:00:00Z"),
        record("u", "U", std::nullopt, "2024-06-01T00:00:00Z")},
       {"u", "c"}},
      {"createdAt wins over updatedAt",
       {record("a", "A", "2024-01-01T00:00:00Z", "2025-01-01T00:00:00Z"),
        record("b", "B", "2024-03-01T00:00:00Z")},
       {"b", "a"}},
      {"no keys: by name ignoring case",
       {record("z", "zeta"), record("a", "Alpha"), record("b", "beta")},
       {"a", "b", "z"}},
      {"keyed before unkeyed", {record("n", "A"), record("k", "Z", "2024-01-01")}, {"k", "n"}},
  };
  for (const Case& c : cases) {
    // The sort works in place and the case is const, so it gets a copy.
    QList<FactoryVoiceStagingRecord> records = c.input;
    sortStagedRecords(records, studioNameCollator());
    EXPECT_EQ(ids(records), c.expected) << c.name;
  }
}

TEST(FactoryStudioRules, SelectionAfterLoadDeleteAndActions) {
  QList<FactoryVoiceStagingRecord> records{record("a", "A"), record("b", "B"), record("c", "C")};
  std::optional<QString> selected;
  // With nothing selected, the first record is shown but `selected` stays unset. Only the settling
  // call below writes the id.
  EXPECT_EQ(selectedRecord(records, selected)->id, "a");
  settleSelectionAfterLoad(records, selected);
  EXPECT_EQ(selected, "a");

  // A held id stays even when it vanished; the first record then shows.
  selected = QStringLiteral("gone");
  settleSelectionAfterLoad(records, selected);
  EXPECT_EQ(selected, "gone");
  EXPECT_EQ(selectedRecord(records, selected)->id, "a");
  // An empty list gives null even though an id is held, so callers have to check the pointer.
  EXPECT_EQ(selectedRecord({}, selected), nullptr);

  struct DeleteCase {
    const char* name;
    std::optional<QString> selected;
    QString removed;
    std::optional<QString> expected;
  };
  // Removing the selected record moves the selection to the first one left, not to a neighbour:
  // taking b out of a, b, c selects a and not c. With nothing selected, a deletion selects
  // nothing.
  const QList<DeleteCase> deletes{
      {"selected record: first remaining", QStringLiteral("b"), "b", QStringLiteral("a")},
      {"selected first: next becomes first", QStringLiteral("a"), "a", QStringLiteral("b")},
      {"other record: selection kept", QStringLiteral("c"), "a", QStringLiteral("c")},
      {"no selection stays none", std::nullopt, "a", std::nullopt},
  };
  for (const DeleteCase& c : deletes) {
    QList<FactoryVoiceStagingRecord> list = records;
    std::optional<QString> sel = c.selected;
    removeRecord(list, sel, c.removed);
    EXPECT_EQ(sel, c.expected) << c.name;
    EXPECT_FALSE(ids(list).contains(c.removed)) << c.name;
  }
  // When the last record goes, the selection is cleared instead of keeping the removed id.
  QList<FactoryVoiceStagingRecord> last{record("x", "X")};
  std::optional<QString> sel = QStringLiteral("x");
  removeRecord(last, sel, "x");
  EXPECT_FALSE(sel);

  struct UpsertCase {
    const char* name;
    // Passed on as the last argument of `upsertRecord`; when true, the returned record must not
    // take over the selection.
    bool keep;
    std::optional<QString> now;
    QString returned;
    std::optional<QString> expected;
    QStringList order;
  };
  // A known id is replaced where it stands, so c stays third, while the unknown n goes to the
  // front. In both cases the selection follows the returned record unless it is to be kept.
  const QList<UpsertCase> upserts{
      {"another selection follows the record",
       false,
       QStringLiteral("b"),
       "c",
       QStringLiteral("c"),
       {"a", "b", "c"}},
      {"kept selection: only replaced",
       true,
       QStringLiteral("b"),
       "c",
       QStringLiteral("b"),
       {"a", "b", "c"}},
      {"new record at the front, selected",
       false,
       std::nullopt,
       "n",
       QStringLiteral("n"),
       {"n", "a", "b", "c"}},
  };
  for (const UpsertCase& c : upserts) {
    QList<FactoryVoiceStagingRecord> list = records;
    std::optional<QString> current = c.now;
    FactoryVoiceStagingRecord returned = record(c.returned, QStringLiteral("Returned"));
    // The originals are drafts, so a status of ready shows that the list holds the returned record
    // and not the old one.
    returned.status = QStringLiteral("ready");
    upsertRecord(list, current, returned, c.keep);
    EXPECT_EQ(current, c.expected) << c.name;
    EXPECT_EQ(ids(list), c.order) << c.name;
    for (const auto& r : list) {
      if (r.id == c.returned) {
        EXPECT_EQ(r.status, "ready") << c.name;
      }
    }
  }
}

// Only edits not saved for another selected record hold the selection.
TEST(FactoryStudioRules, EditsWouldBeDroppedOnlyWhenTypedForAnotherRecord) {
  const FactoryVoiceStagingRecord b = record(QStringLiteral("b"), QStringLiteral("B"));
  // An editor just filled from its record differs in nothing, so there is nothing to lose yet.
  StudioEditor editor = editorFromRecord(b);
  EXPECT_FALSE(editsWouldBeDropped(editor, &b, QStringLiteral("a")));
  EXPECT_FALSE(editsWouldBeDropped(editor, nullptr, QStringLiteral("a")));
  editor.summary = QStringLiteral("Typed");
  EXPECT_TRUE(editsWouldBeDropped(editor, &b, QStringLiteral("a")));
  // The action is for b itself, the record the text was typed for, so the selection does not leave
  // it.
  EXPECT_FALSE(editsWouldBeDropped(editor, &b, QStringLiteral("b")));
}

TEST(FactoryStudioRules, PlanAnswersGoOnTopAndSelectTheEnginesFirst) {
  QList<FactoryVoiceStagingRecord> records{record("old", "Old", "2024-01-01")};
  std::optional<QString> selected;
  const QList<FactoryVoiceStagingRecord> answer{record("p1", "B", "2024-02-01"),
                                                record("p2", "A", "2024-03-01")};
  // Within the answer, p2 is newer than p1 and goes above it, and both go above the old record.
  insertPlanAnswer(records, selected, answer, studioNameCollator());
  EXPECT_EQ(ids(records), (QStringList{"p2", "p1", "old"}));
  EXPECT_EQ(selected, "p1");  // engine order, not sorted order
  // This record has no date and would sort last, yet it lands in front: new answers go above the
  // existing list instead of being sorted into it. The selection already held is kept.
  insertPlanAnswer(records, selected, {record("q", "Q")}, studioNameCollator());
  EXPECT_EQ(ids(records).front(), "q");
  EXPECT_EQ(selected, "p1");
  std::optional<QString> none;
  QList<FactoryVoiceStagingRecord> empty;
  // An empty answer has no first record, so the selection has to stay unset.
  insertPlanAnswer(empty, none, {}, studioNameCollator());
  EXPECT_FALSE(none);
}

TEST(FactoryStudioRules, EngineChangeRule) {
  const QSet<QString> both{QStringLiteral("English"), QStringLiteral("Chinese")};
  struct Case {
    const char* name;
    QSet<QString> ticked;
    QString engine;
    QSet<QString> expected;
  };
  // Ticked languages that the new engine offers are kept; if none is left, the first two of its
  // list are taken. Burmese alone is not offered by Qwen3, so Chinese and English replace it. With
  // en and Khmer ticked, en matches English and stays as written, while Khmer is dropped.
  const QList<Case> cases{
      {"VoxCPM keeps both", both, "voxcpm", both},
      {"Qwen3 keeps both", both, "qwen3-tts-voice-design", both},
      {"no match: the first two of the list",
       {QStringLiteral("Burmese")},
       "qwen3-tts-voice-design",
       {QStringLiteral("Chinese"), QStringLiteral("English")}},
      {"matching by key keeps the ticked text",
       {QStringLiteral("en"), QStringLiteral("Khmer")},
       "qwen3-tts-voice-design",
       {QStringLiteral("en")}},
      {"empty set: the first two",
       {},
       "voxcpm",
       {QStringLiteral("Arabic"), QStringLiteral("Burmese")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(planLanguagesAfterEngineChange(c.ticked, designLanguages(c.engine)), c.expected)
        << c.name;
  }
  // A set has no fixed order, so the plan's languages are sorted before anything depends on their
  // sequence.
  EXPECT_EQ(sortedPlanLanguages(both), (QList<QString>{"Chinese", "English"}));
  // An unknown engine id still gets a list of ten languages, not an empty one.
  EXPECT_EQ(designLanguages("anything").size(), 10);
  EXPECT_EQ(designLanguages("voxcpm").size(), 30);
  // An upper bound only, unlike the exact counts above.
  EXPECT_LE(designLanguages("omnivoice").size(), 47);
  EXPECT_EQ(engineModelID(FactoryVoiceEngine::qwen3), "qwen3-tts-voice-design");
}

TEST(FactoryStudioRules, PlanFailureMessage) {
  // The code has no text of its own, so the engine's message is shown. Any other exception, as in
  // the next check, gives its `what()` text.
  EXPECT_EQ(planFailureMessage(core::SidecarUserError(QStringLiteral("no_such_code_here"),
                                                      QStringLiteral("Engine words."), std::nullopt,
                                                      std::nullopt)),
            "Engine words.");
  EXPECT_EQ(planFailureMessage(std::runtime_error("plain")), "plain");
}

// Only the engine id makes a record follow the OmniVoice rules, and its language then decides
// which accents are on offer.
FactoryVoiceStagingRecord omniRecord(const QString& language) {
  FactoryVoiceStagingRecord r = record(QStringLiteral("o"), QStringLiteral("Omni"));
  r.engineModelID = QStringLiteral("omnivoice");
  r.language = language;
  return r;
}

// All four required texts are filled and no tag is chosen, so that a case can spoil exactly one
// condition.
StudioEditor filledEditor() {
  StudioEditor editor;
  editor.name = QStringLiteral("Name");
  editor.summary = QStringLiteral("Summary");
  editor.referenceText = QStringLiteral("Hello.");
  editor.designPrompt = QStringLiteral("A calm voice.");
  return editor;
}

TEST(FactoryStudioRules, CanSaveEdits) {
  const FactoryVoiceStagingRecord qwen = record("q", "Q");
  const FactoryVoiceStagingRecord omni = omniRecord("English");
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(StudioEditor&);
    const FactoryVoiceStagingRecord* selected;
    bool expected;
  };
  // Whitespace alone counts as blank. A Qwen3 record, or no record at all, needs the design
  // prompt; an OmniVoice record needs at least one tag instead, so its prompt may be blank.
  const QList<Case> cases{
      {"complete", [](StudioEditor&) {}, &qwen, true},
      {"blank name", [](StudioEditor& e) { e.name = " \n"; }, &qwen, false},
      {"blank summary", [](StudioEditor& e) { e.summary = "\t"; }, &qwen, false},
      {"blank reference", [](StudioEditor& e) { e.referenceText = "  "; }, &qwen, false},
      {"blank prompt", [](StudioEditor& e) { e.designPrompt = " "; }, &qwen, false},
      {"no selection needs the prompt", [](StudioEditor& e) { e.designPrompt = ""; }, nullptr,
       false},
      {"OmniVoice without tags", [](StudioEditor&) {}, &omni, false},
      {"OmniVoice with a tag, prompt blank",
       [](StudioEditor& e) {
         e.designPrompt.clear();
         e.omniVoiceTags = {QStringLiteral("whisper")};
       },
       &omni, true},
  };
  for (const Case& c : cases) {
    // Each case starts from a new editor, so one change cannot carry over into the next.
    StudioEditor editor = filledEditor();
    c.change(editor);
    EXPECT_EQ(canSaveEdits(editor, c.selected), c.expected) << c.name;
  }
}

TEST(FactoryStudioRules, UpdateRequestOfQwen3Record) {
  FactoryVoiceStagingRecord r = record("q", "Q");
  StudioEditor editor = filledEditor();
  editor.name = QStringLiteral("  Nova \n");
  editor.language = QStringLiteral(" English ");
  editor.gender = QStringLiteral("female");
  // The set has no order, but the request must list the tags in the fixed order Warm, Calm. The
  // tag that is not known is dropped.
  editor.tags = {QStringLiteral("Calm"), QStringLiteral("Warm"), QStringLiteral("Unknown")};
  editor.designPrompt = QStringLiteral("  Bright and clear. ");
  editor.omniVoiceTags = {QStringLiteral("whisper")};
  const FactoryVoiceUpdateRequest request = buildUpdateRequest(editor, r);
  EXPECT_EQ(request.displayName, "Nova");
  // Name and prompt are trimmed, but the language goes out exactly as the editor holds it, spaces
  // included.
  EXPECT_EQ(request.language, " English ");
  EXPECT_EQ(request.gender, "female");
  EXPECT_EQ(request.designPrompt, "Bright and clear.");
  EXPECT_EQ(request.styleTags, (QList<QString>{"Warm", "Calm"}));
  // The whisper tag chosen in the editor is ignored, because this record does not use OmniVoice.
  EXPECT_FALSE(request.omnivoiceAgeTag);
  EXPECT_FALSE(request.omnivoiceSpecialTag);
  EXPECT_FALSE(request.referenceAudioPath);
  EXPECT_FALSE(request.engineModelID);
}

TEST(FactoryStudioRules, UpdateRequestOfNeutralOmniVoiceRecord) {
  struct Case {
    const char* name;
    QString language;
    std::optional<QString> accent;
  };
  // The accent field is filled only when the record's language has an accent group. The prompt is
  // the same in both cases, as it is joined from the chosen tags without regard to the language.
  const QList<Case> cases{
      {"Japanese has no accent group", QStringLiteral("Japanese"), std::nullopt},
      {"English keeps its accent", QStringLiteral("English"), QStringLiteral("british accent")},
  };
  for (const Case& c : cases) {
    StudioEditor editor = filledEditor();
    editor.gender = QStringLiteral("Neutral");
    editor.omniVoiceTags = {QStringLiteral("young adult"), QStringLiteral("low pitch"),
                            QStringLiteral("british accent")};
    const FactoryVoiceUpdateRequest request = buildUpdateRequest(editor, omniRecord(c.language));
    EXPECT_EQ(request.omnivoiceAgeTag, "young adult") << c.name;
    EXPECT_EQ(request.omnivoicePitchTag, "low pitch") << c.name;
    EXPECT_EQ(request.omnivoiceAccentTag, c.accent) << c.name;
    EXPECT_FALSE(request.omnivoiceSpecialTag) << c.name;
    // Neutral is written as male in the prompt, while the gender field of the request keeps
    // Neutral.
    EXPECT_EQ(request.designPrompt, "male, young adult, low pitch, british accent") << c.name;
    EXPECT_EQ(request.gender, "Neutral") << c.name;
  }
  // The prompt's order is gender, age, then the special tag, in whatever order the set gives its
  // tags; the gender is put in lower case.
  EXPECT_EQ(omniVoiceDesignPrompt({QStringLiteral("whisper"), QStringLiteral("child")},
                                  QStringLiteral("Female")),
            "female, child, whisper");
}

TEST(FactoryStudioRules, OmniVoiceTagGroups) {
  const QList<QString> ages{"child", "teenager", "young adult"};
  QSet<QString> chosen{QStringLiteral("child"), QStringLiteral("whisper")};
  // Teenager replaces child because both are in the group passed in; whisper is outside it and
  // stays. The last argument says whether choosing a chosen tag again clears it: not for ages, but
  // for accents it does.
  selectOmniVoiceTag(chosen, "teenager", ages, false);
  EXPECT_EQ(chosen, (QSet<QString>{"teenager", "whisper"}));
  selectOmniVoiceTag(chosen, "teenager", ages, false);
  EXPECT_TRUE(chosen.contains("teenager"));
  const QList<QString> accents{"british accent", "indian accent"};
  selectOmniVoiceTag(chosen, "british accent", accents, true);
  EXPECT_TRUE(chosen.contains("british accent"));
  selectOmniVoiceTag(chosen, "british accent", accents, true);
  EXPECT_FALSE(chosen.contains("british accent"));

  const FactoryVoiceStagingRecord chinese = omniRecord("Chinese");
  // The record's language decides the accents: Chinese has twelve dialects, while Japanese and a
  // missing record have no group at all.
  EXPECT_EQ(accentTagOptions(&chinese)->size(), 12);
  EXPECT_EQ(accentTagOptions(&chinese)->front(), "东北话");
  const FactoryVoiceStagingRecord japanese = omniRecord("Japanese");
  EXPECT_FALSE(accentTagOptions(&japanese));
  EXPECT_FALSE(accentTagOptions(nullptr));
  // Tags are stored in English and shown in Chinese only for a Chinese record. A tag that is
  // already Chinese is shown unchanged.
  EXPECT_EQ(omniVoiceTagDisplay("young adult", &chinese), "青年");
  EXPECT_EQ(omniVoiceTagDisplay("四川话", &chinese), "四川话");
  EXPECT_EQ(omniVoiceTagDisplay("young adult", &japanese), "young adult");
  EXPECT_EQ(omniVoiceChineseWords().size(), 23);
}

TEST(FactoryStudioRules, EditorFillAndLanguageOptions) {
  FactoryVoiceStagingRecord r = omniRecord("Klingon");
  // Style tags are matched without regard to case and take the known spelling, so warm becomes
  // Warm, and a tag that matches nothing is left out.
  r.styleTags = {QStringLiteral("warm"), QStringLiteral("Nonsense")};
  r.omnivoiceAgeTag = QStringLiteral("child");
  // The texts None and null count as no tag, so of the four groups only the age reaches the
  // editor.
  r.omnivoicePitchTag = QStringLiteral("None");
  r.omnivoiceAccentTag = QStringLiteral("");
  r.omnivoiceSpecialTag = QStringLiteral("null");
  const StudioEditor editor = editorFromRecord(r);
  // The record has no gender, and the editor falls back to Female.
  EXPECT_EQ(editor.gender, "Female");
  EXPECT_EQ(editor.tags, (QSet<QString>{"Warm"}));
  EXPECT_EQ(editor.omniVoiceTags, (QSet<QString>{"child"}));
  EXPECT_EQ(editor.summary, "");
  // A language the engine does not offer is added at the end, so that the record's own value can
  // still be shown. Without a record, as in the next check, it is not added.
  EXPECT_EQ(editLanguageOptions(&r, "Klingon").back(), "Klingon");
  EXPECT_EQ(editLanguageOptions(nullptr, "Klingon"), core::ModelLanguageCatalog::qwen3Languages());
  FactoryVoiceStagingRecord vox = record("v", "V");
  vox.engineModelID = QStringLiteral("voxcpm");
  EXPECT_EQ(editLanguageOptions(&vox, "en").size(), 30);  // "en" matches English
}

TEST(FactoryStudioRules, InstructChips) {
  struct Case {
    const char* name;
    QString prompt;
    QString language;
    QList<QString> expected;
  };
  // The prompt is split at ordinary and fullwidth commas, and empty pieces are dropped, so a
  // double comma gives no blank chip. For Chinese, known words are translated and unknown ones
  // such as raspy are kept.
  const QList<Case> cases{
      {"Chinese words", "young adult, whisper", "Chinese", {"青年", "耳语"}},
      {"fullwidth comma and a double comma",
       "female\uFF0Cchild,,low pitch",
       "English",
       {"female", "child", "low pitch"}},
      {"unknown word kept in Chinese", "raspy，male", "Chinese", {"raspy", "男"}},
      {"empty", " , ", "English", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(instructTags(c.prompt, c.language), c.expected) << c.name;
  }
}

TEST(FactoryStudioRules, StatusAndEngineTables) {
  struct Case {
    QString status;
    QString symbol;
    StudioColor color;
  };
  // Symbol and colour need the exact lower-case status, so Ready with a capital gets the same pair
  // as a draft. The label checked after the loop ignores case.
  const QList<Case> cases{
      {"ready", "waveform.circle.fill", StudioColor::cyan},
      {"approved", "checkmark.circle.fill", StudioColor::green},
      {"rejected", "xmark.circle.fill", StudioColor::red},
      {"published", "square.and.arrow.down.fill", StudioColor::green},
      {"failed", "exclamationmark.triangle.fill", StudioColor::red},
      {"generating", "hourglass", StudioColor::yellow},
      {"draft", "pencil.circle", StudioColor::secondary},
      {"Ready", "pencil.circle", StudioColor::secondary},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(factoryStudioStatusSymbol(c.status), c.symbol) << c.status.toStdString();
    EXPECT_EQ(factoryStudioStatusColor(c.status), c.color) << c.status.toStdString();
  }
  EXPECT_EQ(factoryStudioStatusLabel("Ready"), factoryStudioStatusLabel("ready"));
  EXPECT_EQ(factoryStudioStatusLabel("ready"), "Ready");
  EXPECT_EQ(factoryStudioStatusLabel("draft"), "Draft");

  FactoryVoiceStagingRecord r = record("r", "R");
  // An unset, blank or unknown engine id falls back to Qwen3. The comparison is exact, so
  // OmniVoice with capitals counts as unknown, and only the lower-case id gets its own label.
  for (const auto& [engine, key, color] :
       {std::tuple<std::optional<QString>, QString, StudioColor>{
            std::nullopt, "factory_studio.engine.qwen3", StudioColor::blue},
        {QStringLiteral("  "), "factory_studio.engine.qwen3", StudioColor::blue},
        {QStringLiteral("OmniVoice"), "factory_studio.engine.qwen3", StudioColor::blue},
        {QStringLiteral("omnivoice"), "voice_design.model.omnivoice", StudioColor::orange},
        {QStringLiteral("voxcpm"), "voice_design.model.voxcpm", StudioColor::mint}}) {
    r.engineModelID = engine;
    const StudioEngineLabel label = stagedEngineLabel(r.resolvedEngineModelID());
    EXPECT_EQ(label.key, key);
    EXPECT_EQ(label.color, color);
  }
}

// The id doubles as the display name, since the preset rules tested here depend only on the id,
// the model and the order.
PresetVoiceInfo preset(const QString& id, const QString& model) {
  PresetVoiceInfo voice;
  voice.id = id;
  voice.displayName = id;
  voice.modelID = model;
  return voice;
}

TEST(FactoryStudioRules, PresetFilterTitleAndSelection) {
  // Three Kokoro voices, seven Qwen3 voices and one of another model make the eleven in the titles
  // below.
  QList<PresetVoiceInfo> voices;
  for (int i = 0; i < 3; ++i) voices.append(preset(QStringLiteral("k%1").arg(i), "kokoro"));
  for (int i = 0; i < 7; ++i) {
    voices.append(preset(QStringLiteral("q%1").arg(i), "qwen3-tts-custom-voice"));
  }
  voices.append(preset("other", "some-model"));
  EXPECT_EQ(presetListTitle(voices, PresetVoiceModelFilter::kokoro), "3 / 11 preset voices");
  EXPECT_EQ(presetListTitle(voices, PresetVoiceModelFilter::all), "11 preset voices");
  const QList<PresetVoiceInfo> kokoroOnly = voices.mid(0, 3);
  // The title gives two numbers only when the filter hides something. Here all three voices are
  // Kokoro, so 3 of 3 is shortened to one number.
  EXPECT_EQ(presetListTitle(kokoroOnly, PresetVoiceModelFilter::kokoro), "3 preset voices");
  // The counts are joined to the key's fixed text, one voice included.
  EXPECT_EQ(presetListTitle(voices.mid(0, 1), PresetVoiceModelFilter::all), "1 preset voices");
  // The slice holds k2 and q0, so one of two voices passes the filter.
  EXPECT_EQ(presetListTitle(voices.mid(2, 2), PresetVoiceModelFilter::kokoro),
            "1 / 2 preset voices");
  // A filter is offered only if some voice has its model; showing all is offered in either case.
  // The voice with an unknown model below therefore leaves a single filter.
  EXPECT_EQ(
      availablePresetFilters(kokoroOnly),
      (QList<PresetVoiceModelFilter>{PresetVoiceModelFilter::all, PresetVoiceModelFilter::kokoro}));
  EXPECT_EQ(availablePresetFilters({preset("x", "else")}).size(), 1);

  // The filter hides k1, so the selection moves to the first visible voice, q0. Under the filter
  // for all voices k1 stays, and an empty list leaves nothing selected.
  EXPECT_EQ(
      syncedPresetSelection(voices, PresetVoiceModelFilter::qwen3CustomVoice, QStringLiteral("k1")),
      "q0");
  EXPECT_EQ(syncedPresetSelection(voices, PresetVoiceModelFilter::all, QStringLiteral("k1")), "k1");
  EXPECT_FALSE(syncedPresetSelection({}, PresetVoiceModelFilter::all, QStringLiteral("k1")));
  // An id that is no longer in the list gives the first voice that passes the filter, not null.
  EXPECT_EQ(selectedPreset(voices, PresetVoiceModelFilter::kokoro, QStringLiteral("gone"))->id,
            "k0");

  // The voice is matched by id and replaced in place at index 1. When no voice has the id, the
  // call reports false.
  PresetVoiceInfo changed = preset("k1", "kokoro");
  changed.sampleText = QStringLiteral("New");
  EXPECT_TRUE(replacePresetVoice(voices, changed));
  EXPECT_EQ(voices[1].sampleText, "New");
  EXPECT_FALSE(replacePresetVoice(voices, preset("absent", "kokoro")));
}

TEST(FactoryStudioRules, FeedbackBoardExpiresWhateverTheItemHolds) {
  FeedbackBoard board;
  // Each post gets an id of its own, even for the same item, and the later message replaces the
  // earlier one.
  const QUuid first = board.post("a", "first", false);
  const QUuid second = board.post("a", "second", true);
  EXPECT_NE(first, second);
  ASSERT_NE(board.find("a"), nullptr);
  EXPECT_EQ(board.find("a")->message, "second");
  EXPECT_TRUE(board.find("a")->isError);
  board.post("b", "other", false);
  // Expiry goes by item and not by post, so it removes the second message too. A second call finds
  // nothing and returns false, and the message of b is not touched.
  EXPECT_TRUE(board.expire("a"));
  EXPECT_EQ(board.find("a"), nullptr);
  EXPECT_FALSE(board.expire("a"));
  ASSERT_NE(board.find("b"), nullptr);
}

TEST(FactoryStudioRules, StyleTagSummary) {
  EXPECT_EQ(styleTagSummary({}), "");
  // Built from the label function instead of fixed words, so the check holds in whichever language
  // the labels are shown.
  EXPECT_EQ(styleTagSummary({"Warm", "Calm"}),
            voiceTagLabel("Warm") + ", " + voiceTagLabel("Calm"));
}

// Every key the studio's sources name has an English text.
TEST(FactoryStudioRules, EveryStudioKeyHasAnEnglishText) {
  // Matches only complete string literals that begin with one of the two prefixes; the captured
  // part is the key without its quotes.
  const QRegularExpression keyPattern(
      QStringLiteral("\"((?:factory_studio|voice_design\\.model)\\.[a-z0-9_.]+)\""));
  QSet<QString> keys;
  // Reads the sources from the path set at build time, subfolders included. Only .cpp files are
  // scanned, so a key named just in a header is not found.
  QDirIterator files(QStringLiteral(ONDARA_SOURCE_DIR "/app/factory_voice_studio"),
                     {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    for (const auto& match : keyPattern.globalMatch(text)) keys.insert(match.captured(1));
  }
  // These two literals have the form of a key but are event names for the log, so they have no
  // text to look up.
  keys.remove(QStringLiteral("factory_studio.preset_voices_fetch_failed"));  // log events
  keys.remove(QStringLiteral("factory_studio.staged_voices_fetch_failed"));
  // The status keys are added by hand, so that each status is checked even where no source spells
  // its key out in full.
  for (const char* status :
       {"draft", "generating", "ready", "approved", "rejected", "published", "failed"}) {
    keys.insert(QStringLiteral("factory_studio.status.") + QLatin1String(status));
  }
  // Guards against a scan that found nothing: with a wrong path, only the status keys would be
  // left and the loop would still pass.
  ASSERT_TRUE(keys.contains(QStringLiteral("factory_studio.action.generate_drafts")));
  for (const QString& key : keys) {
    // A lookup without a text gives back the key itself, so a result equal to the key means that
    // the English text is missing.
    EXPECT_NE(localizedString(key, QStringLiteral("en")), key) << key.toStdString();
  }
}

}  // namespace
}  // namespace ondara::app
