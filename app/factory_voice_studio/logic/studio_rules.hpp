#pragma once
// The widget-free rules of the factory voice studio: record order and selection, the batch plan's
// engines and languages, the editor's checks and request, the status and engine tables, the
// preset filter, and the per-item feedback board.

#include <QCollator>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <array>
#include <exception>
#include <optional>

#include "core/api/voice_records.hpp"

namespace ondara::app {

using core::FactoryVoiceStagingRecord;
using core::FactoryVoiceUpdateRequest;
using core::PresetVoiceInfo;

// -- Tabs, engines, filters --

enum class StudioSidebarTab { stockVoicePlanner, presetVoices };

enum class FactoryVoiceEngine { qwen3, omnivoice, voxcpm };
const std::array<FactoryVoiceEngine, 3>& allFactoryVoiceEngines();
QString engineModelID(FactoryVoiceEngine engine);
QString engineLabelKey(FactoryVoiceEngine engine);
// The design languages of an engine model: OmniVoice's, VoxCPM's, else Qwen3's.
const QList<QString>& designLanguages(const QString& engineModelID);

enum class PresetVoiceModelFilter { all, kokoro, qwen3CustomVoice };
std::optional<QString> presetFilterModelID(PresetVoiceModelFilter filter);
QString presetFilterLabelKey(PresetVoiceModelFilter filter);

// -- Status and engine tables --

enum class StudioColor { cyan, green, red, yellow, orange, mint, blue, secondary };
QString factoryStudioStatusSymbol(const QString& status);
StudioColor factoryStudioStatusColor(const QString& status);
struct StudioEngineLabel {
  QString key;
  StudioColor color;
};
StudioEngineLabel stagedEngineLabel(const QString& resolvedEngineModelID);

// -- Records and selection --

// The interface locale's case-insensitive collator that orders names.
QCollator studioNameCollator();
// Newest key (createdAt, else updatedAt, else "") first; equal keys by name.
void sortStagedRecords(QList<FactoryVoiceStagingRecord>& records, const QCollator& names);
// The record with the selected id, else the first record; none for an empty list.
const FactoryVoiceStagingRecord* selectedRecord(const QList<FactoryVoiceStagingRecord>& records,
                                                const std::optional<QString>& selectedID);
// After a load: a held id stays (even a vanished one); none becomes the first record's id.
void settleSelectionAfterLoad(const QList<FactoryVoiceStagingRecord>& records,
                              std::optional<QString>& selectedID);
// Removes every record with the id; a selection of it moves to the first remaining record.
void removeRecord(QList<FactoryVoiceStagingRecord>& records, std::optional<QString>& selectedID,
                  const QString& id);
// Replaces the record with N's id (or inserts N at the front) and selects N, also when another
// record was selected meanwhile, unless `keepSelection` (see editsWouldBeDropped). True when the
// selection changed.
bool upsertRecord(QList<FactoryVoiceStagingRecord>& records, std::optional<QString>& selectedID,
                  const FactoryVoiceStagingRecord& returned, bool keepSelection);
// A plan answer: sorted at the front; the answer's first record selected when none was.
void insertPlanAnswer(QList<FactoryVoiceStagingRecord>& records, std::optional<QString>& selectedID,
                      const QList<FactoryVoiceStagingRecord>& answer, const QCollator& names);

// -- Batch plan --

// The ticked names that match the new engine's list, else its first two names.
QSet<QString> planLanguagesAfterEngineChange(const QSet<QString>& ticked,
                                             const QList<QString>& languages);
// Code-unit order.
QList<QString> sortedPlanLanguages(const QSet<QString>& ticked);
// The message a failed plan of one language shows.
QString planFailureMessage(const std::exception& error);
// The label of a language toggle or picker row.
QString studioLanguageLabel(const QString& language);

// -- Editor --

struct StudioEditor {
  QString name;
  QString language = QStringLiteral("English");
  QString gender = QStringLiteral("Female");
  QSet<QString> tags;
  QString summary;
  QString referenceText;
  QString designPrompt;
  QSet<QString> omniVoiceTags;

  bool operator==(const StudioEditor&) const = default;
};
StudioEditor editorFromRecord(const FactoryVoiceStagingRecord& record);
// Whether selecting the record with `returnedID` would drop edits not saved: the editor holds
// other values than the selected record's, and that record is another one. Moving the selection
// then would refill the editor and lose what was typed, so the selection stays.
bool editsWouldBeDropped(const StudioEditor& editor, const FactoryVoiceStagingRecord* selected,
                         const QString& returnedID);
bool canSaveEdits(const StudioEditor& editor, const FactoryVoiceStagingRecord* selected);
// English accents for an English OmniVoice record, dialects for a Chinese one, else none.
std::optional<QList<QString>> accentTagOptions(const FactoryVoiceStagingRecord* selected);
// The engine's design languages, plus the edited language last when none matches it.
QList<QString> editLanguageOptions(const FactoryVoiceStagingRecord* selected,
                                   const QString& editLanguage);
// One tag per group (age, pitch, special); the accent group's selected tag clears.
void selectOmniVoiceTag(QSet<QString>& chosen, const QString& tag, const QList<QString>& group,
                        bool isAccentGroup);
// The gender word, then the tags in the voice metadata's table order.
QString omniVoiceDesignPrompt(const QSet<QString>& tags, const QString& gender);
// Vocabulary tags the editor holds, in vocabulary order.
QList<QString> savedStyleTags(const QSet<QString>& tags);
FactoryVoiceUpdateRequest buildUpdateRequest(const StudioEditor& editor,
                                             const FactoryVoiceStagingRecord& record);
const QHash<QString, QString>& omniVoiceChineseWords();
QString omniVoiceTagDisplay(const QString& tag, const FactoryVoiceStagingRecord* selected);
// The design prompt's comma pieces (ASCII or fullwidth), in Chinese words for a Chinese record.
QList<QString> instructTags(const QString& designPrompt, const QString& language);
QString styleTagSummary(const QList<QString>& tags);
// present and not empty
bool hasText(const std::optional<QString>& text);

// -- Preset voices --

QList<PresetVoiceInfo> filteredPresetVoices(const QList<PresetVoiceInfo>& voices,
                                            PresetVoiceModelFilter filter);
QList<PresetVoiceModelFilter> availablePresetFilters(const QList<PresetVoiceInfo>& voices);
QString presetListTitle(const QList<PresetVoiceInfo>& voices, PresetVoiceModelFilter filter);
std::optional<QString> syncedPresetSelection(const QList<PresetVoiceInfo>& voices,
                                             PresetVoiceModelFilter filter,
                                             const std::optional<QString>& selectedID);
std::optional<PresetVoiceInfo> selectedPreset(const QList<PresetVoiceInfo>& voices,
                                              PresetVoiceModelFilter filter,
                                              const std::optional<QString>& selectedID);
// Replaces the first voice with the same id; false when none has it.
bool replacePresetVoice(QList<PresetVoiceInfo>& voices, const PresetVoiceInfo& voice);

// -- Feedback --

struct ItemFeedback {
  QUuid id;
  QString message;
  bool isError = false;
};

// The last message of each item; an expiry removes whatever message the item has then, so an
// older message's timer also ends a newer one.
class FeedbackBoard {
 public:
  QUuid post(const QString& itemID, const QString& message, bool isError);
  // False when the item has no message.
  bool expire(const QString& itemID);
  const ItemFeedback* find(const QString& itemID) const;

 private:
  QHash<QString, ItemFeedback> entries_;
};

}  // namespace ondara::app
