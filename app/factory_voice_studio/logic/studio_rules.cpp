/*
 * Turns staged voice records, editor values and preset lists, passed in by the caller, into
 * selections, labels and update requests. Apart from the feedback board, which keeps a message per
 * item, the functions hold no state between calls: lists and the selected id are changed in place
 * through references. For a staged record the path runs from selectedRecord to editorFromRecord,
 * then through canSaveEdits to buildUpdateRequest, and upsertRecord puts a returned record back
 * into the list. Engine ids are plain strings compared exactly, and an unknown one is treated as
 * Qwen3 in the language and label tables.
 */
#include "app/factory_voice_studio/logic/studio_rules.hpp"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/omnivoice_languages.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/voice_common/voice_language.hpp"
#include "core/api/errors.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/viewmodel/model_language_catalog.hpp"
#include "core/viewmodel/voice_metadata.hpp"

namespace ondara::app {

using core::LanguageMetadata;
namespace VoiceMetadata = core::VoiceMetadata;

namespace {

QString studioTrimmed(const QString& text) { return text.trimmed(); }

// A null record gives false, so a caller may dereference its pointer once this returned true. It
// tests the stored engineModelID, while editLanguageOptions goes by resolvedEngineModelID().
bool isOmniVoice(const FactoryVoiceStagingRecord* record) {
  return record && record->engineModelID == QStringLiteral("omnivoice");
}

// The order of the list decides which tag wins, since a QSet has no dependable order. With the
// list (a, b, c) and the chosen set {c, b} the result is b.
std::optional<QString> firstContained(const QList<QString>& list, const QSet<QString>& chosen) {
  for (const QString& tag : list) {
    if (chosen.contains(tag)) return tag;
  }
  return std::nullopt;
}

// The sort key of a record. One without either time gets an empty string, which is less than any
// other string and so lands last in the newest-first order.
QString recordKey(const FactoryVoiceStagingRecord& record) {
  if (record.createdAt) return *record.createdAt;
  if (record.updatedAt) return *record.updatedAt;
  return {};
}

}  // namespace

// -- Engines, filters --

const std::array<FactoryVoiceEngine, 3>& allFactoryVoiceEngines() {
  // The array's size and content are written by hand, so a new enumerator has to be added here as
  // well as to the switches below.
  static const std::array<FactoryVoiceEngine, 3> engines{
      FactoryVoiceEngine::qwen3, FactoryVoiceEngine::omnivoice, FactoryVoiceEngine::voxcpm};
  return engines;
}

// The Qwen3 case leaves the switch and shares the final return, which also covers a value outside
// the enum. The other two ids must stay equal to the strings tested in designLanguages and
// stagedEngineLabel, or those fall through to their Qwen3 results.
QString engineModelID(FactoryVoiceEngine engine) {
  switch (engine) {
    case FactoryVoiceEngine::omnivoice:
      return QStringLiteral("omnivoice");
    case FactoryVoiceEngine::voxcpm:
      return QStringLiteral("voxcpm");
    case FactoryVoiceEngine::qwen3:
      break;
  }
  return QStringLiteral("qwen3-tts-voice-design");
}

// Uses the same keys as stagedEngineLabel, so an engine reads alike in the plan and on a staged
// record. A key changed here must be changed there too.
QString engineLabelKey(FactoryVoiceEngine engine) {
  switch (engine) {
    case FactoryVoiceEngine::omnivoice:
      return QStringLiteral("voice_design.model.omnivoice");
    case FactoryVoiceEngine::voxcpm:
      return QStringLiteral("voice_design.model.voxcpm");
    case FactoryVoiceEngine::qwen3:
      break;
  }
  return QStringLiteral("factory_studio.engine.qwen3");
}

// Returns a reference to a shared list, so a caller that wants to add names has to copy it first,
// as editLanguageOptions does.
const QList<QString>& designLanguages(const QString& engineModelID) {
  if (engineModelID == QLatin1String("omnivoice")) {
    return OmniVoiceLanguages::shared().commonLanguages();
  }
  if (engineModelID == QLatin1String("voxcpm"))
    return core::ModelLanguageCatalog::voxcpmLanguages();
  return core::ModelLanguageCatalog::qwen3Languages();
}

// No value means "do not filter" and belongs to the all filter alone. availablePresetFilters
// dereferences the result for the other filters without a check, so these must go on returning an
// id.
std::optional<QString> presetFilterModelID(PresetVoiceModelFilter filter) {
  switch (filter) {
    case PresetVoiceModelFilter::kokoro:
      return QStringLiteral("kokoro");
    case PresetVoiceModelFilter::qwen3CustomVoice:
      return QStringLiteral("qwen3-tts-custom-voice");
    case PresetVoiceModelFilter::all:
      break;
  }
  return std::nullopt;
}

QString presetFilterLabelKey(PresetVoiceModelFilter filter) {
  switch (filter) {
    case PresetVoiceModelFilter::kokoro:
      return QStringLiteral("factory_studio.preset_filter.kokoro");
    case PresetVoiceModelFilter::qwen3CustomVoice:
      return QStringLiteral("factory_studio.preset_filter.qwen3_custom_voice");
    case PresetVoiceModelFilter::all:
      break;
  }
  return QStringLiteral("factory_studio.preset_filter.all");
}

// -- Status and engine tables --

namespace {

struct StatusLook {
  const char* status;
  const char* symbol;
  StudioColor color;
};

// One row per status gives both symbol and colour, so the two lookups below cannot disagree about
// which statuses are known.
constexpr std::array<StatusLook, 6> kStatusLooks{{
    {"ready", "waveform.circle.fill", StudioColor::cyan},
    {"approved", "checkmark.circle.fill", StudioColor::green},
    {"rejected", "xmark.circle.fill", StudioColor::red},
    {"published", "square.and.arrow.down.fill", StudioColor::green},
    {"failed", "exclamationmark.triangle.fill", StudioColor::red},
    {"generating", "hourglass", StudioColor::yellow},
}};

// The match is exact and case-sensitive. The pointer refers to the constant table and stays valid
// for the whole run; null means an unlisted status, for which the callers use the pencil symbol
// and the secondary colour.
const StatusLook* statusLook(const QString& status) {
  for (const StatusLook& look : kStatusLooks) {
    if (status == QLatin1String(look.status)) return &look;
  }
  return nullptr;
}

}  // namespace

QString factoryStudioStatusSymbol(const QString& status) {
  const StatusLook* look = statusLook(status);
  return look ? QString::fromLatin1(look->symbol) : QStringLiteral("pencil.circle");
}

StudioColor factoryStudioStatusColor(const QString& status) {
  const StatusLook* look = statusLook(status);
  return look ? look->color : StudioColor::secondary;
}

StudioEngineLabel stagedEngineLabel(const QString& resolvedEngineModelID) {
  if (resolvedEngineModelID == QLatin1String("omnivoice")) {
    return {QStringLiteral("voice_design.model.omnivoice"), StudioColor::orange};
  }
  if (resolvedEngineModelID == QLatin1String("voxcpm")) {
    return {QStringLiteral("voice_design.model.voxcpm"), StudioColor::mint};
  }
  return {QStringLiteral("factory_studio.engine.qwen3"), StudioColor::blue};
}

// -- Records and selection --

QCollator studioNameCollator() {
  QCollator collator{interfaceLocale()};
  // Names that differ only in case compare as equal. The locale is read when the collator is made,
  // so one kept across a change of interface language goes on using the old order.
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

// The sort is stable, so records with equal keys and equally ranked names keep their previous
// relative order and do not swap places on a repeated sort.
void sortStagedRecords(QList<FactoryVoiceStagingRecord>& records, const QCollator& names) {
  std::stable_sort(
      records.begin(), records.end(),
      [&names](const FactoryVoiceStagingRecord& a, const FactoryVoiceStagingRecord& b) {
        const QString keyA = recordKey(a);
        const QString keyB = recordKey(b);
        // Keys are compared as strings, not as parsed times, so newest first holds only while all
        // keys share a format whose text order is also time order.
        if (keyA != keyB) return keyA > keyB;
        return names.compare(a.displayName, b.displayName) < 0;
      });
}

// The result points into the list, so it must not be used after records are added, removed or
// reassigned. An id that no longer exists falls back to the first record, which is why
// settleSelectionAfterLoad can leave such an id alone.
const FactoryVoiceStagingRecord* selectedRecord(const QList<FactoryVoiceStagingRecord>& records,
                                                const std::optional<QString>& selectedID) {
  if (records.isEmpty()) return nullptr;
  if (selectedID) {
    for (const FactoryVoiceStagingRecord& record : records) {
      if (record.id == *selectedID) return &record;
    }
  }
  return &records.front();
}

void settleSelectionAfterLoad(const QList<FactoryVoiceStagingRecord>& records,
                              std::optional<QString>& selectedID) {
  if (selectedID) return;
  if (!records.isEmpty()) selectedID = records.front().id;
}

void removeRecord(QList<FactoryVoiceStagingRecord>& records, std::optional<QString>& selectedID,
                  const QString& id) {
  records.removeIf([&id](const FactoryVoiceStagingRecord& record) { return record.id == id; });
  // An empty selection never equals an id, so removing a record does not create a selection. The
  // removal comes first, so front() here is a record that remains.
  if (selectedID == id) {
    selectedID = records.isEmpty() ? std::nullopt : std::optional<QString>(records.front().id);
  }
}

bool upsertRecord(QList<FactoryVoiceStagingRecord>& records, std::optional<QString>& selectedID,
                  const FactoryVoiceStagingRecord& returned, bool keepSelection) {
  // A known record is overwritten in its place and a new one goes to the front. The list is not
  // sorted again, so a changed name or time does not move the row until the next
  // sortStagedRecords.
  auto found = std::find_if(
      records.begin(), records.end(),
      [&returned](const FactoryVoiceStagingRecord& record) { return record.id == returned.id; });
  if (found != records.end()) {
    *found = returned;
  } else {
    records.prepend(returned);
  }
  // Replacing the record that is already selected returns false although its content may have
  // changed, because only a move of the selection is reported.
  if (keepSelection || selectedID == returned.id) return false;
  selectedID = returned.id;
  return true;
}

void insertPlanAnswer(QList<FactoryVoiceStagingRecord>& records, std::optional<QString>& selectedID,
                      const QList<FactoryVoiceStagingRecord>& answer, const QCollator& names) {
  QList<FactoryVoiceStagingRecord> sorted = answer;
  sortStagedRecords(sorted, names);
  // Only the answer is sorted; it goes as a block ahead of the existing records, even where one of
  // those has a newer key. Ids are not compared, so the answer is expected to hold records not yet
  // in the list.
  records = sorted + records;
  // Takes the first record in the order of the answer as received, not of the sorted copy, so the
  // selected row need not be the top one.
  if (!selectedID && !answer.isEmpty()) selectedID = answer.front().id;
}

// -- Batch plan --

QSet<QString> planLanguagesAfterEngineChange(const QSet<QString>& ticked,
                                             const QList<QString>& languages) {
  // A ticked name is kept in its own spelling, not in that of the engine's list, because the two
  // are compared with LanguageMetadata::matches rather than for equality.
  QSet<QString> kept;
  for (const QString& name : ticked) {
    const bool matches = std::any_of(languages.begin(), languages.end(), [&name](const QString& l) {
      return LanguageMetadata::matches(name, l);
    });
    if (matches) kept.insert(name);
  }
  if (kept.isEmpty()) {
    // The bound covers short lists: one language ticks one name, and an empty list leaves the plan
    // with none.
    for (qsizetype i = 0; i < std::min<qsizetype>(2, languages.size()); ++i)
      kept.insert(languages[i]);
  }
  return kept;
}

QList<QString> sortedPlanLanguages(const QSet<QString>& ticked) {
  QList<QString> names(ticked.begin(), ticked.end());
  std::sort(names.begin(), names.end());
  return names;
}

QString planFailureMessage(const std::exception& error) {
  // The pointer form of dynamic_cast gives null for other exceptions instead of throwing. A
  // sidecar error is looked up by its code and falls back to its own message when there is no text
  // for it.
  if (const auto* sidecar = dynamic_cast<const core::SidecarUserError*>(&error)) {
    return sidecarErrorText(sidecar->code, QStringLiteral("message"), sidecar->message)
        .value_or(sidecar->message);
  }
  return userFacingMessage(error);
}

QString studioLanguageLabel(const QString& language) {
  const QString display = LanguageMetadata::displayName(language);
  const QString key = voiceLanguageLocalizationKey(display);
  const QString text = localizedString(key);
  // A text equal to its key counts as not translated, and the display name is shown instead of a
  // raw key.
  return text == key ? display : text;
}

// -- Editor --

StudioEditor editorFromRecord(const FactoryVoiceStagingRecord& record) {
  // editsWouldBeDropped builds this editor again and compares it with the live one, so the
  // conversion has to give equal values for an unchanged record. Anything random or time-dependent
  // here would make every editor look edited.
  StudioEditor editor;
  editor.name = record.displayName;
  editor.language = record.language;
  editor.gender = record.gender.value_or(QStringLiteral("Female"));
  // Tags are normalized and put into a set, so their order and duplicates are lost; savedStyleTags
  // restores an order when saving.
  const QList<QString> tags = VoiceMetadata::normalizeStyleTags(record.styleTags);
  editor.tags = QSet<QString>(tags.begin(), tags.end());
  editor.summary = record.summary.value_or(QString());
  editor.referenceText = record.referenceText;
  editor.designPrompt = record.designPrompt;
  for (const auto& tag : {record.omnivoiceAgeTag, record.omnivoicePitchTag,
                          record.omnivoiceAccentTag, record.omnivoiceSpecialTag}) {
    if (!tag) continue;
    // These spellings stand for "no tag". Kept, they would show up as words in the design prompt
    // and satisfy the tag check in canSaveEdits.
    if (*tag == QLatin1String("None") || *tag == QLatin1String("none") ||
        *tag == QLatin1String("null") || tag->isEmpty()) {
      continue;
    }
    editor.omniVoiceTags.insert(*tag);
  }
  return editor;
}

// Ask this before calling upsertRecord, which may overwrite or move the record that the pointer
// refers to. The values are compared untrimmed, so even one added blank counts as an edit.
bool editsWouldBeDropped(const StudioEditor& editor, const FactoryVoiceStagingRecord* selected,
                         const QString& returnedID) {
  return selected != nullptr && selected->id != returnedID && editor != editorFromRecord(*selected);
}

bool canSaveEdits(const StudioEditor& editor, const FactoryVoiceStagingRecord* selected) {
  if (studioTrimmed(editor.name).isEmpty() || studioTrimmed(editor.summary).isEmpty() ||
      studioTrimmed(editor.referenceText).isEmpty()) {
    return false;
  }
  // An OmniVoice record needs at least one tag instead of a prompt, because buildUpdateRequest
  // composes its prompt from the tags and ignores the typed one. Without a selected record the
  // prompt is checked.
  if (isOmniVoice(selected)) return !editor.omniVoiceTags.isEmpty();
  return !studioTrimmed(editor.designPrompt).isEmpty();
}

// Goes by the language stored in the record, not the one picked in the editor. No value means that
// there is no accent group at all, which differs from an empty list.
std::optional<QList<QString>> accentTagOptions(const FactoryVoiceStagingRecord* selected) {
  if (!isOmniVoice(selected)) return std::nullopt;
  if (selected->language == QLatin1String("English")) return VoiceMetadata::omniVoiceAccentTagsEN();
  if (selected->language == QLatin1String("Chinese")) return VoiceMetadata::omniVoiceAccentTagsZH();
  return std::nullopt;
}

QList<QString> editLanguageOptions(const FactoryVoiceStagingRecord* selected,
                                   const QString& editLanguage) {
  if (!selected) return core::ModelLanguageCatalog::qwen3Languages();
  QList<QString> options = designLanguages(selected->resolvedEngineModelID());
  const bool present = std::any_of(
      options.begin(), options.end(),
      [&editLanguage](const QString& l) { return LanguageMetadata::matches(l, editLanguage); });
  // Keeps the current language among the choices even if the engine does not list it, so a picker
  // can still show it. This works on a copy, so the shared list stays unchanged.
  if (!present) options.append(editLanguage);
  return options;
}

void selectOmniVoiceTag(QSet<QString>& chosen, const QString& tag, const QList<QString>& group,
                        bool isAccentGroup) {
  // Only an accent can be switched off by choosing it again; in the other groups a second choice
  // of the same tag changes nothing.
  if (isAccentGroup && chosen.contains(tag)) {
    chosen.remove(tag);
    return;
  }
  // Tags outside the group are left alone. With {child, whisper} chosen and a group of child and
  // elderly, choosing elderly leaves {elderly, whisper}.
  for (const QString& other : group) {
    if (other != tag) chosen.remove(other);
  }
  chosen.insert(tag);
}

QString omniVoiceDesignPrompt(const QSet<QString>& tags, const QString& gender) {
  QStringList ordered{gender == QLatin1String("Female") ? QStringLiteral("female")
                                                        : QStringLiteral("male")};
  QSet<QString> members = tags;
  // The gender word already leads the prompt, so it is taken out of the tags to keep it from
  // appearing twice.
  members.remove(ordered.front());
  for (const QList<QString>* table :
       {&VoiceMetadata::omniVoiceAgeTagsEN(), &VoiceMetadata::omniVoiceAgeTagsZH(),
        &VoiceMetadata::omniVoicePitchTagsEN(), &VoiceMetadata::omniVoicePitchTagsZH(),
        &VoiceMetadata::omniVoiceAccentTagsEN(), &VoiceMetadata::omniVoiceAccentTagsZH(),
        &VoiceMetadata::omniVoiceSpecialTagsEN(), &VoiceMetadata::omniVoiceSpecialTagsZH()}) {
    for (const QString& tag : *table) {
      // remove() is true only the first time, so a tag found in several tables is written once, at
      // its earliest place. What is left in the set afterwards is in none of the tables.
      if (members.remove(tag)) ordered.append(tag);
    }
  }
  QList<QString> rest(members.begin(), members.end());
  // Unknown tags are kept rather than dropped, and sorted because the iteration order of a set may
  // vary; the same tags thus give the same prompt each time. With Female, whisper from a table and
  // an unknown zzz, the result is "female, whisper, zzz".
  std::sort(rest.begin(), rest.end());
  ordered.append(rest);
  return ordered.join(QStringLiteral(", "));
}

QList<QString> savedStyleTags(const QSet<QString>& tags) {
  QList<QString> saved;
  // Walking the vocabulary instead of the set gives a fixed order and leaves out any tag that the
  // vocabulary lacks.
  for (const QString& tag : VoiceMetadata::recommendedStyleTags()) {
    if (tags.contains(tag)) saved.append(tag);
  }
  return saved;
}

// Does not check the input itself: blank fields would be sent as empty strings, so canSaveEdits
// should have passed for the same editor and record.
FactoryVoiceUpdateRequest buildUpdateRequest(const StudioEditor& editor,
                                             const FactoryVoiceStagingRecord& record) {
  const bool omni = isOmniVoice(&record);
  FactoryVoiceUpdateRequest request;
  request.displayName = studioTrimmed(editor.name);
  request.language = editor.language;
  request.referenceText = studioTrimmed(editor.referenceText);
  request.designPrompt = omni ? omniVoiceDesignPrompt(editor.omniVoiceTags, editor.gender)
                              : studioTrimmed(editor.designPrompt);
  request.summary = studioTrimmed(editor.summary);
  request.gender = editor.gender;
  request.styleTags = savedStyleTags(editor.tags);
  // For other engines the four tag fields keep the request's defaults. Each field takes one tag,
  // the first in table order if several of a group are chosen.
  if (omni) {
    request.omnivoiceAgeTag =
        firstContained(VoiceMetadata::omniVoiceAgeTagsEN(), editor.omniVoiceTags);
    request.omnivoicePitchTag =
        firstContained(VoiceMetadata::omniVoicePitchTagsEN(), editor.omniVoiceTags);
    if (const auto accents = accentTagOptions(&record)) {
      request.omnivoiceAccentTag = firstContained(*accents, editor.omniVoiceTags);
    }
    request.omnivoiceSpecialTag =
        firstContained(VoiceMetadata::omniVoiceSpecialTagsEN(), editor.omniVoiceTags);
  }
  return request;
}

const QHash<QString, QString>& omniVoiceChineseWords() {
  // Built once, on the first call. The keys are lower-case and matched exactly, and both users
  // pass the word itself as the default, so a word without an entry appears unchanged.
  static const QHash<QString, QString> words{
      {QStringLiteral("female"), QStringLiteral("女")},
      {QStringLiteral("male"), QStringLiteral("男")},
      {QStringLiteral("child"), QStringLiteral("儿童")},
      {QStringLiteral("teenager"), QStringLiteral("少年")},
      {QStringLiteral("young adult"), QStringLiteral("青年")},
      {QStringLiteral("middle-aged"), QStringLiteral("中年")},
      {QStringLiteral("elderly"), QStringLiteral("老年")},
      {QStringLiteral("very low pitch"), QStringLiteral("极低音调")},
      {QStringLiteral("low pitch"), QStringLiteral("低音调")},
      {QStringLiteral("moderate pitch"), QStringLiteral("中音调")},
      {QStringLiteral("high pitch"), QStringLiteral("高音调")},
      {QStringLiteral("very high pitch"), QStringLiteral("极高音调")},
      {QStringLiteral("whisper"), QStringLiteral("耳语")},
      {QStringLiteral("american accent"), QStringLiteral("美国口音")},
      {QStringLiteral("australian accent"), QStringLiteral("澳洲口音")},
      {QStringLiteral("british accent"), QStringLiteral("英国口音")},
      {QStringLiteral("canadian accent"), QStringLiteral("加拿大口音")},
      {QStringLiteral("chinese accent"), QStringLiteral("中国口音")},
      {QStringLiteral("indian accent"), QStringLiteral("印度口音")},
      {QStringLiteral("japanese accent"), QStringLiteral("日本口音")},
      {QStringLiteral("korean accent"), QStringLiteral("韩国口音")},
      {QStringLiteral("portuguese accent"), QStringLiteral("葡萄牙口音")},
      {QStringLiteral("russian accent"), QStringLiteral("俄罗斯口音")},
  };
  return words;
}

// The result is for display only; the editor's tag set must go on holding the original tag, since
// the lookups in buildUpdateRequest compare against that.
QString omniVoiceTagDisplay(const QString& tag, const FactoryVoiceStagingRecord* selected) {
  if (isOmniVoice(selected) && selected->language == QLatin1String("Chinese")) {
    return omniVoiceChineseWords().value(tag, tag);
  }
  return tag;
}

QList<QString> instructTags(const QString& designPrompt, const QString& language) {
  // Static, so the pattern is compiled once and not on each call.
  static const QRegularExpression separators(QStringLiteral("[,\uFF0C]"));
  QList<QString> tags;
  const bool chinese = language == QLatin1String("Chinese");
  for (const QString& piece : designPrompt.split(separators)) {
    const QString part = piece.trimmed();
    // Doubled or trailing commas give empty pieces, which are skipped. For a Chinese record
    // "female, , whisper" becomes 女 and 耳语.
    if (part.isEmpty()) continue;
    tags.append(chinese ? omniVoiceChineseWords().value(part, part) : part);
  }
  return tags;
}

QString styleTagSummary(const QList<QString>& tags) {
  QStringList labels;
  for (const QString& tag : tags) labels.append(voiceTagLabel(tag));
  return labels.join(QStringLiteral(", "));
}

// The text is not trimmed, so a string of blanks counts as text, unlike in canSaveEdits.
bool hasText(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// -- Preset voices --

QList<PresetVoiceInfo> filteredPresetVoices(const QList<PresetVoiceInfo>& voices,
                                            PresetVoiceModelFilter filter) {
  const std::optional<QString> model = presetFilterModelID(filter);
  if (!model) return voices;
  QList<PresetVoiceInfo> kept;
  for (const PresetVoiceInfo& voice : voices) {
    if (voice.modelID == *model) kept.append(voice);
  }
  return kept;
}

QList<PresetVoiceModelFilter> availablePresetFilters(const QList<PresetVoiceInfo>& voices) {
  // The all filter is offered even for an empty list; each other one only when it would show at
  // least one voice.
  QList<PresetVoiceModelFilter> filters{PresetVoiceModelFilter::all};
  for (const auto filter :
       {PresetVoiceModelFilter::kokoro, PresetVoiceModelFilter::qwen3CustomVoice}) {
    const QString model = *presetFilterModelID(filter);
    if (std::any_of(voices.begin(), voices.end(),
                    [&model](const PresetVoiceInfo& v) { return v.modelID == model; })) {
      filters.append(filter);
    }
  }
  return filters;
}

// The decimal counts, then one blank and the text of the key.
QString presetListTitle(const QList<PresetVoiceInfo>& voices, PresetVoiceModelFilter filter) {
  const qsizetype total = voices.size();
  const qsizetype shown = filteredPresetVoices(voices, filter).size();
  const QString word = localizedString(QStringLiteral("factory_studio.label.preset_voices"));
  // Both counts appear only if the filter hides something. With 12 voices, 5 of them Kokoro, the
  // Kokoro title starts with "5 / 12"; if all 12 are Kokoro it starts with plain "12".
  if (filter != PresetVoiceModelFilter::all && shown != total) {
    return QString::number(shown) + QStringLiteral(" / ") + QString::number(total) +
           QLatin1Char(' ') + word;
  }
  return QString::number(total) + QLatin1Char(' ') + word;
}

// Gives the id to store after the voices or the filter change: a selection still visible stays, a
// hidden or vanished one moves to the first visible voice, and an empty view clears it.
std::optional<QString> syncedPresetSelection(const QList<PresetVoiceInfo>& voices,
                                             PresetVoiceModelFilter filter,
                                             const std::optional<QString>& selectedID) {
  const QList<PresetVoiceInfo> shown = filteredPresetVoices(voices, filter);
  if (shown.isEmpty()) return std::nullopt;
  if (selectedID &&
      std::any_of(shown.begin(), shown.end(),
                  [&selectedID](const PresetVoiceInfo& v) { return v.id == *selectedID; })) {
    return selectedID;
  }
  return shown.front().id;
}

// Applies the same fallback as syncedPresetSelection, so both name the same voice even before the
// stored id is updated. It returns a copy because the filtered list ends with the call.
std::optional<PresetVoiceInfo> selectedPreset(const QList<PresetVoiceInfo>& voices,
                                              PresetVoiceModelFilter filter,
                                              const std::optional<QString>& selectedID) {
  const QList<PresetVoiceInfo> shown = filteredPresetVoices(voices, filter);
  if (shown.isEmpty()) return std::nullopt;
  if (selectedID) {
    for (const PresetVoiceInfo& voice : shown) {
      if (voice.id == *selectedID) return voice;
    }
  }
  return shown.front();
}

bool replacePresetVoice(QList<PresetVoiceInfo>& voices, const PresetVoiceInfo& voice) {
  for (PresetVoiceInfo& current : voices) {
    if (current.id == voice.id) {
      current = voice;
      return true;
    }
  }
  return false;
}

// -- Feedback --

QUuid FeedbackBoard::post(const QString& itemID, const QString& message, bool isError) {
  // Each post gets a new id, so the same text posted twice for an item can still be told apart.
  // The insert replaces the item's earlier message.
  ItemFeedback feedback{QUuid::createUuid(), message, isError};
  entries_.insert(itemID, feedback);
  return feedback.id;
}

bool FeedbackBoard::expire(const QString& itemID) { return entries_.remove(itemID) > 0; }

// The pointer refers into the hash, so use it before the next post or expire, either of which can
// invalidate it.
const ItemFeedback* FeedbackBoard::find(const QString& itemID) const {
  const auto found = entries_.constFind(itemID);
  return found == entries_.constEnd() ? nullptr : &*found;
}

}  // namespace ondara::app
