/*
 * Works out what the audiobook screen shows and allows from plain records, keeping no changing
 * state between calls. Small predicates and counts feed the larger results: runControlCells
 * combines runDoneCount, exportMenuPresent and runPageButtons, and importTotals counts with
 * scalarCount. Saving an export is the part that touches the disk: saveExportFiles asks for a
 * destination, then calls copyExportFile for the audio and again for the manifest, whose target
 * manifestPath derives from the first. Failures there come back as localized text for the caller
 * to show.
 */
#include "app/audiobook_workspace/audiobook_rules.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/ui_kit/text_lookup.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/text/unicode.hpp"

namespace ondara::app {
namespace {

const QString prefix = QStringLiteral("speech.audiobook.");

// A voice reads its id through the accessor, a catalogue model through the field.
const QString& idOf(const core::VoiceAsset& voice) { return voice.id(); }
// The plain overload above wins for a VoiceAsset, since a non-template is preferred on an equal
// match; other entry types land here.
template <class T>
const auto& idOf(const T& entry) {
  return entry.id;
}

// Linear search, first match wins. The pointer refers into `list`, so it holds only while that
// list lives unchanged.
template <class T, class Id>
const T* findByID(const QList<T>& list, const Id& id) {
  for (const auto& entry : list)
    if (idOf(entry) == id) return &entry;
  return nullptr;
}

}  // namespace

const std::array<DurableAudiobookExportFormat, 4>& allAudiobookExportFormats() {
  static const std::array<DurableAudiobookExportFormat, 4> formats{
      DurableAudiobookExportFormat::m4b, DurableAudiobookExportFormat::m4a,
      DurableAudiobookExportFormat::mp3, DurableAudiobookExportFormat::wav};
  return formats;
}

QString rawValue(DurableAudiobookExportFormat format) {
  switch (format) {
    case DurableAudiobookExportFormat::m4b:
      return QStringLiteral("m4b");
    case DurableAudiobookExportFormat::m4a:
      return QStringLiteral("m4a");
    case DurableAudiobookExportFormat::mp3:
      return QStringLiteral("mp3");
    case DurableAudiobookExportFormat::wav:
      return QStringLiteral("wav");
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new format is left out.
  return QStringLiteral("wav");
}

QString trimmedTitle(const QString& text) { return text.trimmed(); }

qsizetype graphemeCount(const QString& text) { return core::text::characterCount(text); }

qsizetype scalarCount(const QString& text) {
  qsizetype count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A surrogate pair advances twice but counts once, so "a" followed by an emoji outside the BMP
    // is 3 units and 2 scalars. A lone surrogate counts as one. The bound is tested before the
    // next unit is read.
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    ++count;
  }
  return count;
}

QString audiobookCountText(const QString& suffix, qint64 value) {
  return localizedCountFormat(prefix + suffix, value);
}

// Takes the selection in UTF-16 units but answers in scalars, so the cursor has to be converted
// before it can be returned.
std::optional<qint64> suggestedSplitOffset(const QString& text, TextRange selection) {
  const QList<uint> scalars = text.toUcs4();
  const qint64 n = scalars.size();
  if (n < 2) return std::nullopt;
  const qsizetype units = text.size();
  // A location outside the text is pulled to an end, and an end fails the strict test below, so it
  // falls through to the paragraph search.
  const qsizetype location = std::clamp<qsizetype>(selection.location, 0, units);
  if (location > 0 && location < units) {
    // A cursor between the halves of a surrogate pair counts as the start of the text.
    const bool insideScalar =
        text[location].isLowSurrogate() && text[location - 1].isHighSurrogate();
    // A count of 0 fails the check below, which sends a cursor inside a pair on to the paragraph
    // search.
    const qint64 count = insideScalar ? 0 : scalarCount(text.left(location));
    if (count > 0 && count < n) return count;
  }
  const qint64 middle = n / 2;
  std::optional<qint64> best;
  for (qint64 i = 0; i + 1 < n; ++i) {
    if (scalars[i] != '\n' || scalars[i + 1] != '\n') continue;
    // The split falls between the two line breaks, leaving one on each side. For "ab\n\ncd", i is
    // 2 and the candidate 3. Candidates run from 1 to n - 1, so neither part is ever empty.
    const qint64 candidate = i + 1;
    // The strict comparison keeps the earlier of two equally near breaks: with middle 4, candidate
    // 5 doesn't replace 3.
    if (!best || std::llabs(candidate - middle) < std::llabs(*best - middle)) best = candidate;
  }
  return best.value_or(middle);
}

bool hasNextChapter(const QList<core::BookChapterRecord>& chapters,
                    const std::optional<core::BookChapterRecord>& chapter) {
  if (!chapter) return false;
  // Chapters are matched by id, so a selected copy with older text still finds its place. An id
  // not in the list gives false.
  for (qsizetype i = 0; i < chapters.size(); ++i)
    if (chapters[i].id == chapter->id) return i + 1 < chapters.size();
  return false;
}

bool generateChapterEnabled(bool busy, bool active, const QString& settingsSummary,
                            const QString& text) {
  // Adds one condition to the rule for the remaining chapters: the chapter needs text other than
  // white space.
  return generateRemainingEnabled(busy, active, settingsSummary) && !text.trimmed().isEmpty();
}

bool generateRemainingEnabled(bool busy, bool active, const QString& settingsSummary) {
  return !busy && !active && !settingsSummary.isEmpty();
}

bool canMoveUp(qsizetype index) { return index > 0; }
bool canMoveDown(qsizetype index, qsizetype count) { return index + 1 < count; }
// Counts graphemes, where suggestedSplitOffset counts scalars: one character made of several
// scalars has an offset but doesn't enable the entry.
bool splitEntryEnabled(const QString& text) { return graphemeCount(text) >= 2; }
bool saveEnabled(bool dirty, bool saving, bool conflict) { return dirty && !saving && !conflict; }

SaveState saveState(bool saving, bool dirty) {
  // Saving wins over dirty, so edits made during a save show as unsaved only once it ends.
  if (saving) return SaveState::saving;
  return dirty ? SaveState::unsaved : SaveState::saved;
}

QString settingsSummaryText(const std::optional<core::BookRecord>& book,
                            const QList<core::TTSModelOption>& models,
                            const QList<core::VoiceAsset>& voiceAssets) {
  const QString hint = localizedString(QStringLiteral("speech.audiobook.v2.choose_settings"));
  if (!book) return hint;
  QJsonParseError parseError{};
  const QJsonDocument document =
      QJsonDocument::fromJson(book->defaultSettingsJSON.toUtf8(), &parseError);
  // Settings that don't parse, or whose top level is no object, read the same as no settings.
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) return hint;
  const QJsonObject object = document.object();
  if (object.isEmpty()) return hint;
  QStringList parts;
  if (const auto model = object.value(QStringLiteral("model")); model.isString()) {
    const auto* entry = findByID(models, model.toString());
    // An id missing from the catalogue is shown as it stands, so the choice stays visible. The
    // voice asset below follows the same rule.
    parts.append(entry ? entry->displayName : model.toString());
  }
  if (const auto language = object.value(QStringLiteral("language")); language.isString()) {
    const QString display = core::LanguageMetadata::displayName(language.toString());
    const QString key = QStringLiteral("voices.language.") + display.toLower();
    const QString localized = localizedString(key);
    // A result still carrying the key's prefix is taken as a missing translation, and the
    // metadata's display name is shown instead of a raw key.
    parts.append(localized.startsWith(QStringLiteral("voices.language.")) ? display : localized);
  }
  // A string voice_asset_id takes precedence; "voice" is read only without one and is shown
  // unchanged.
  if (const auto asset = object.value(QStringLiteral("voice_asset_id")); asset.isString()) {
    const auto* entry = findByID(voiceAssets, asset.toString());
    parts.append(entry ? entry->displayName() : asset.toString());
  } else if (const auto voice = object.value(QStringLiteral("voice")); voice.isString()) {
    parts.append(voice.toString());
  }
  return parts.join(QStringLiteral(" \u00B7 "));
}

qint64 runDoneCount(const core::BookRunRecord& run) {
  qint64 done = 0;
  for (const char* key : {"completed", "reused"}) {
    const auto found = run.counts.find(QString::fromLatin1(key));
    // A key absent from the counts adds nothing: completed 3 without reused gives 3.
    if (found != run.counts.end()) done += found->second;
  }
  return done;
}

// Pages count from 0. With 120 items and 50 per page, page 1 has a next page (100 < 120) and page
// 2 has none (150 < 120 fails). Exactly 50 items show no buttons.
RunPageButtons runPageButtons(qint64 total, qint64 runPage) {
  RunPageButtons buttons;
  buttons.shown = total > audiobookRunPageSize;
  buttons.previousEnabled = runPage > 0;
  buttons.nextEnabled = (runPage + 1) * audiobookRunPageSize < total;
  return buttons;
}

RunControlCells runControlCells(const core::BookRunRecord& run, qint64 runPage,
                                const std::optional<core::BookDeliveryPreflight>& preflight) {
  RunControlCells cells;
  cells.playContinuousEnabled = !run.outdated && runDoneCount(run) > 0;
  // Checking delivery and pause/cancel exclude each other: the first needs a terminal run, the
  // second one still going.
  cells.checkDelivery = run.terminal();
  cells.checkDeliveryEnabled = !run.outdated;
  cells.exportMenu = exportMenuPresent(run, preflight);
  cells.pauseAndCancel = !run.terminal();
  // Anything but "pause" reads as running.
  cells.resumes = run.control == QStringLiteral("pause");
  cells.pages = runPageButtons(run.total, runPage);
  return cells;
}

bool exportMenuPresent(const core::BookRunRecord& run,
                       const std::optional<core::BookDeliveryPreflight>& preflight) {
  return preflight && preflight->ready && !run.outdated;
}

bool exportMenuEnabled(const std::optional<core::BookExportRecord>& record) {
  // While an export is under way the menu stays disabled, so another can't be started from it.
  return !record || record->terminal();
}

ExportRowKind exportRowKind(const core::BookExportRecord& record) {
  // Order matters: a record that isn't terminal is progress whatever its status. A completed one
  // without a result falls through to none, as there is nothing to save.
  if (!record.terminal()) return ExportRowKind::progress;
  if (record.status == QStringLiteral("completed") && record.result)
    return ExportRowKind::completed;
  if (record.status == QStringLiteral("failed")) return ExportRowKind::failed;
  return ExportRowKind::none;
}

QString exportFailureText(const core::BookExportRecord& record) {
  if (record.error && record.error->message) return *record.error->message;
  return localizedString(QStringLiteral("speech.audiobook.v2.state.failed"));
}

QString exportProgressText(double progress) {
  qint64 whole = 0;
  // `progress` is already a percentage: 42.9 shows as 42. NaN and infinities show as 0, and the
  // clamp comes before the cast because converting a double out of the integer's range is
  // undefined.
  if (std::isfinite(progress))
    whole = static_cast<qint64>(std::clamp(std::trunc(progress), -1e15, 1e15));
  // The exporting text, a space, the whole percentage and "%", as one text of the tables.
  return localizedFormat(QStringLiteral("%@ %lld%%"),
                         localizedString(QStringLiteral("speech.audiobook.v2.exporting")), whole);
}

QString deliveryIssueKey(const QString& code) {
  static const QStringList known{
      QStringLiteral("chapters_not_planned"), QStringLiteral("segments_incomplete"),
      QStringLiteral("audio_missing_or_changed"), QStringLiteral("run_not_completed"),
      QStringLiteral("outdated_run")};
  // A code gets its own text only if it is listed above, so a new one needs an entry there as well
  // as in the text tables.
  return prefix + QStringLiteral("v2.delivery_issue.") +
         (known.contains(code) ? code : QStringLiteral("unknown"));
}

QString deliveryIssueText(const QString& code, qint64 count) {
  return localizedCountFormat(deliveryIssueKey(code), count);
}

QStringList importWarningKeys(const QList<QString>& warnings) {
  QStringList keys;
  if (warnings.contains(QStringLiteral("no_chapter_boundaries")))
    keys.append(QStringLiteral("speech.audiobook.v2.no_boundaries"));
  // Both spine warnings share one label, so a preview carrying both shows it once. Warnings not
  // tested here add no key.
  if (warnings.contains(QStringLiteral("epub_spine_manifest_refs_missing")) ||
      warnings.contains(QStringLiteral("epub_spine_files_missing")))
    keys.append(QStringLiteral("speech.audiobook.v2.spine_items_missing"));
  return keys;
}

ImportTotals importTotals(const core::BookImportPreview& preview) {
  ImportTotals totals;
  for (const auto& chapter : preview.chapters) {
    // Chapters left out of the import count towards neither total.
    if (!chapter.included) continue;
    ++totals.chapters;
    totals.scalars += scalarCount(chapter.text);
  }
  return totals;
}

QString suggestedExportName(const QString& bookTitle, const QString& format) {
  QString name = bookTitle;
  // A slash would be read as a folder separator. "Part 1/2: Home" as mp3 becomes "Part 1-2-
  // Home.mp3".
  name.replace(QLatin1Char('/'), QLatin1Char('-'));
  name.replace(QLatin1Char(':'), QLatin1Char('-'));
  return name + QLatin1Char('.') + format;
}

QString manifestPath(const QString& destination) {
  const QFileInfo info(destination);
  const QString name = info.fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // Only the last extension goes: "Book.v2.mp3" gives "Book.v2.manifest.json". A leading dot
  // doesn't start an extension, so ".mp3" is kept whole.
  const QString base = dot > 0 ? name.left(dot) : name;
  return QDir(info.absolutePath()).filePath(base + QStringLiteral(".manifest.json"));
}

std::optional<QString> copyExportFile(const QString& source, const QString& destination) {
  const QFileInfo sourceInfo(source);
  if (!sourceInfo.exists())
    return localizedFormat(QStringLiteral("speech.audiobook.v2.export_error.missing"), source);
  if (!sourceInfo.isFile())
    return localizedFormat(QStringLiteral("speech.audiobook.v2.export_error.not_a_file"), source);
  const QFileInfo destinationInfo(destination);
  // The temporary sits in the destination's own folder so that the rename stays within one file
  // system, and the UUID keeps it clear of existing names, which QFile::copy refuses to overwrite.
  const QString temporary =
      QDir(destinationInfo.absolutePath())
          .filePath(QStringLiteral(".ondara-") +
                    QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                    QLatin1Char('-') + destinationInfo.fileName());
  std::optional<QString> error;
  if (!QFile::copy(source, temporary)) {
    error = localizedFormat(QStringLiteral("speech.audiobook.v2.export_error.copy"),
                            sourceInfo.fileName(), destinationInfo.absolutePath());
  } else {
    // rename(2) replaces an existing destination or moves into place.
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(destinationInfo.absoluteFilePath());
    if (std::rename(from.constData(), to.constData()) != 0) {
      // errno is read straight after the failed rename, before a later call can change it.
      const QString reason = QString::fromLocal8Bit(std::strerror(errno));
      error = localizedFormat(QStringLiteral("speech.audiobook.v2.export_error.save"),
                              destinationInfo.fileName(), reason);
    }
  }
  // After a successful rename the temporary is gone and this does nothing; after a failure it
  // clears what was left.
  QFile::remove(temporary);
  return error;
}

std::optional<QString> saveExportFiles(const core::BookExportRecord& record,
                                       const std::optional<core::BookRecord>& book,
                                       core::SavePanelPresenter& presenter) {
  if (!book || !record.result) return std::nullopt;
  core::SavePanelRequest request;
  request.fileName = suggestedExportName(book->title, record.format);
  request.canCreateDirectories = true;
  request.showsExtension = true;
  request.allowedExtension = record.format;
  const auto choice = presenter.runSavePanel(request);
  if (!choice || choice->path.isEmpty()) return std::nullopt;
  // The manifest is attempted only once the audio is in place. If the manifest then fails, the
  // audio stays and the error is returned.
  if (auto error = copyExportFile(record.result->audioPath, choice->path)) return error;
  return copyExportFile(record.result->manifestPath, manifestPath(choice->path));
}

}  // namespace ondara::app
