#pragma once
// The audiobook screen's rules without widgets: split points, button states, run and export
// cells, texts built from records, import totals and the saving of a finished export.

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

#include "app/ui_kit/stable_text_editor.hpp"
#include "core/api/audiobook_records.hpp"
#include "core/api/model_catalog.hpp"
#include "core/api/voice_records.hpp"
#include "core/export/save_panel_presenter.hpp"

namespace ondara::app {

// The export formats, in menu order; the raw value is what the engine receives.
enum class DurableAudiobookExportFormat { m4b, m4a, mp3, wav };
const std::array<DurableAudiobookExportFormat, 4>& allAudiobookExportFormats();
QString rawValue(DurableAudiobookExportFormat format);

// The engine's import limit. Larger files are neither read nor sent: read whole, a huge file
// would fill memory only for the engine to refuse it.
inline constexpr qint64 audiobookImportByteLimit = 20 * 1024 * 1024;
// Run items per page.
inline constexpr qint64 audiobookRunPageSize = 50;

// Text trimmed of white space and line breaks at both ends.
QString trimmedTitle(const QString& text);
// User-perceived characters.
qsizetype graphemeCount(const QString& text);
// Unicode scalars.
qsizetype scalarCount(const QString& text);

// "speech.audiobook.<suffix>" in its plural form for `value`, with `value` filled in.
QString audiobookCountText(const QString& suffix, qint64 value);

// The default split point in scalars: a cursor strictly inside the text, else the paragraph
// break nearest the middle (the earlier on a tie), else the middle; none below 2 scalars.
std::optional<qint64> suggestedSplitOffset(const QString& text, TextRange selection);

// The selected chapter has one after it in `chapters`.
bool hasNextChapter(const QList<core::BookChapterRecord>& chapters,
                    const std::optional<core::BookChapterRecord>& chapter);

bool generateChapterEnabled(bool busy, bool active, const QString& settingsSummary,
                            const QString& text);
bool generateRemainingEnabled(bool busy, bool active, const QString& settingsSummary);
bool canMoveUp(qsizetype index);
bool canMoveDown(qsizetype index, qsizetype count);
bool splitEntryEnabled(const QString& text);
bool saveEnabled(bool dirty, bool saving, bool conflict);

enum class SaveState { saving, unsaved, saved };
SaveState saveState(bool saving, bool dirty);

// The one-line summary of a book's default settings; the choose-settings hint without any.
QString settingsSummaryText(const std::optional<core::BookRecord>& book,
                            const QList<core::TTSModelOption>& models,
                            const QList<core::VoiceAsset>& voiceAssets);

// completed + reused.
qint64 runDoneCount(const core::BookRunRecord& run);

struct RunPageButtons {
  bool shown = false;
  bool previousEnabled = false;
  bool nextEnabled = false;
  friend bool operator==(const RunPageButtons&, const RunPageButtons&) = default;
};
RunPageButtons runPageButtons(qint64 total, qint64 runPage);

// The controls grid of the run panel (presence and enabling).
struct RunControlCells {
  bool playContinuousEnabled = false;
  bool checkDelivery = false;
  bool checkDeliveryEnabled = false;
  bool exportMenu = false;
  bool pauseAndCancel = false;
  // The pause button reads as resume and sends "resume".
  bool resumes = false;
  RunPageButtons pages;
};
RunControlCells runControlCells(const core::BookRunRecord& run, qint64 runPage,
                                const std::optional<core::BookDeliveryPreflight>& preflight);

// The export menu is shown: a ready preflight held, the run current.
bool exportMenuPresent(const core::BookRunRecord& run,
                       const std::optional<core::BookDeliveryPreflight>& preflight);
bool exportMenuEnabled(const std::optional<core::BookExportRecord>& record);

enum class ExportRowKind { none, progress, completed, failed };
ExportRowKind exportRowKind(const core::BookExportRecord& record);
// The failure label's text.
QString exportFailureText(const core::BookExportRecord& record);
// "Exporting 42%".
QString exportProgressText(double progress);

// "speech.audiobook.v2.delivery_issue.<code>", "unknown" for a code not known.
QString deliveryIssueKey(const QString& code);
QString deliveryIssueText(const QString& code, qint64 count);

// The label keys of a preview's warnings, in order.
QStringList importWarningKeys(const QList<QString>& warnings);
struct ImportTotals {
  qint64 chapters = 0;
  qint64 scalars = 0;
};
ImportTotals importTotals(const core::BookImportPreview& preview);

// Title with "/" and ":" made "-", then "." and the format.
QString suggestedExportName(const QString& bookTitle, const QString& format);
// "<folder>/<base>.manifest.json" beside `destination`.
QString manifestPath(const QString& destination);

// Copies `source` into `destination` through ".ondara-<UUID>-<name>" in the destination's
// folder and one rename; the temporary is removed in every case. The error text, none on
// success. A source that is no regular file writes nothing.
std::optional<QString> copyExportFile(const QString& source, const QString& destination);

// Asks for a destination and copies the audio file and then its manifest. The error text,
// none on success, a cancelled panel or nothing to save.
std::optional<QString> saveExportFiles(const core::BookExportRecord& record,
                                       const std::optional<core::BookRecord>& book,
                                       core::SavePanelPresenter& presenter);

}  // namespace ondara::app
