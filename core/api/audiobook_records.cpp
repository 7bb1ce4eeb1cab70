/*
 * Decodes the audiobook API's objects into records and decides which job statuses are final. Every
 * fromJson first insists on an object and then reads the engine's snake_case keys; nested records
 * go through their own fromJson. Whether a key is read as required or optional is the contract
 * with the engine: turning an optional one into a required one makes answers without it fail.
 */
#include "core/api/audiobook_records.hpp"

namespace ondara::core {

// The comparison is exact, so "Completed", an empty text or an unknown status counts as not
// finished. Both runs and exports rely on this for terminal(), so a new final status has to be
// added here.
bool isTerminalBookStatus(const QString& status) {
  return status == QLatin1String("completed") || status == QLatin1String("failed") ||
         status == QLatin1String("canceled");
}

BookRecord BookRecord::fromJson(const codec::Value& v) {
  v.requireObject();
  BookRecord r;
  r.id = v.required<QString>("id");
  r.title = v.required<QString>("title");
  r.revision = v.required<qint64>("revision");
  // Kept absent instead of being filled in here; effectiveStructureRevision() supplies the
  // fallback. A book at revision 7 without this key reports 7.
  r.structureRevision = v.optional<qint64>("structure_revision");
  // The settings stay a text holding JSON; nothing inside them is parsed or checked at this point.
  r.defaultSettingsJSON = v.required<QString>("default_settings_json");
  return r;
}

BookChapterRecord BookChapterRecord::fromJson(const codec::Value& v) {
  v.requireObject();
  BookChapterRecord r;
  r.id = v.required<QString>("id");
  r.title = v.required<QString>("title");
  r.revision = v.required<qint64>("revision");
  r.textRevision = v.required<qint64>("text_revision");
  // The text may be left out while the count below must be there, so a chapter's length is known
  // even without its content.
  r.text = v.optional<QString>("text");
  r.scalarCount = v.required<qint64>("scalar_count");
  r.position = v.optional<qint64>("position");
  // An integer here, not a boolean: the codec would refuse true or false. A missing value counts
  // as included, see isIncluded().
  r.included = v.optional<qint64>("included");
  return r;
}

BookImportChapter BookImportChapter::fromJson(const codec::Value& v) {
  v.requireObject();
  BookImportChapter r;
  // Two chapters with equal title and text still get distinct ids, and decoding the same preview
  // again gives new ones, so ids must not be used to match chapters between two decodings.
  r.id = QUuid::createUuid();
  r.title = v.required<QString>("title");
  r.text = v.required<QString>("text");
  // Unlike the stored chapter's integer of the same name, this is a real boolean and must be
  // present.
  r.included = v.required<bool>("included");
  return r;
}

BookImportPreview BookImportPreview::fromJson(const codec::Value& v) {
  v.requireObject();
  BookImportPreview r;
  r.title = v.required<QString>("title");
  r.sourceFormat = v.required<QString>("source_format");
  r.encoding = v.optional<QString>("encoding");
  r.scalarCount = v.required<qint64>("scalar_count");
  r.warnings = v.required<QList<QString>>("warnings");
  r.chapters = v.required<QList<BookImportChapter>>("chapters");
  return r;
}

BookPlanRecord BookPlanRecord::fromJson(const codec::Value& v) {
  v.requireObject();
  BookPlanRecord r;
  r.id = v.required<QString>("id");
  r.segments = v.required<qint64>("segments");
  r.reusableSegments = v.required<qint64>("reusable_segments");
  r.generateSegments = v.required<qint64>("generate_segments");
  r.forceRegenerate = v.optional<bool>("force_regenerate");
  return r;
}

BookRunItem BookRunItem::fromJson(const codec::Value& v) {
  v.requireObject();
  BookRunItem r;
  r.ordinal = v.required<qint64>("ordinal");
  r.chapterID = v.required<QString>("chapter_id");
  r.state = v.required<QString>("state");
  r.audioPath = v.optional<QString>("audio_path");
  r.selectedGenerationID = v.optional<QString>("selected_generation_id");
  r.errorJSON = v.optional<QString>("error_json");
  return r;
}

BookTakeRecord BookTakeRecord::fromJson(const codec::Value& v) {
  v.requireObject();
  BookTakeRecord r;
  r.id = v.required<QString>("id");
  r.runID = v.required<QString>("run_id");
  r.artifactID = v.required<QString>("artifact_id");
  // A number, whereas the artifact records carry their creation time as text.
  r.createdAt = v.required<double>("created_at");
  r.audioPath = v.required<QString>("audio_path");
  r.durationSeconds = v.optional<double>("duration_seconds");
  r.selected = v.required<bool>("selected");
  return r;
}

BookTakeList BookTakeList::fromJson(const codec::Value& v) {
  v.requireObject();
  BookTakeList r;
  r.ordinal = v.required<qint64>("ordinal");
  r.selectedGenerationID = v.optional<QString>("selected_generation_id");
  r.data = v.required<QList<BookTakeRecord>>("data");
  return r;
}

BookRunRecord BookRunRecord::fromJson(const codec::Value& v) {
  v.requireObject();
  BookRunRecord r;
  r.id = v.required<QString>("id");
  r.jobID = v.required<QString>("job_id");
  r.status = v.required<QString>("status");
  r.progress = v.required<double>("progress");
  r.control = v.required<QString>("control");
  r.total = v.required<qint64>("total");
  // The names of the counts are not fixed, so they are collected by iterating instead of being
  // read key by key. The object check has to come first, because a JSON iterator offers key() only
  // on objects.
  const codec::Value counts = v["counts"];
  counts.requireObject();
  for (auto it = counts.json().begin(); it != counts.json().end(); ++it) {
    // The value is looked up through the codec instead of taken from the iterator, so the strict
    // integer rules apply: {"a": 3.0, "b": 1} gives 3 and 1, while true is refused. An empty
    // object leaves the map empty.
    r.counts[QString::fromStdString(it.key())] = counts[it.key().c_str()].as<qint64>();
  }
  r.outdated = v.required<bool>("outdated");
  r.items = v.required<QList<BookRunItem>>("items");
  return r;
}

BookRunSummary BookRunSummary::fromJson(const codec::Value& v) {
  v.requireObject();
  // Both members are texts filled by position, so swapping them would compile and exchange id and
  // status.
  return BookRunSummary{v.required<QString>("id"), v.required<QString>("status")};
}

BookDeliveryIssue BookDeliveryIssue::fromJson(const codec::Value& v) {
  v.requireObject();
  return BookDeliveryIssue{v.required<QString>("code"), v.required<qint64>("count")};
}

BookDeliveryPreflight BookDeliveryPreflight::fromJson(const codec::Value& v) {
  v.requireObject();
  BookDeliveryPreflight r;
  r.projectID = v.required<QString>("project_id");
  r.runID = v.required<QString>("run_id");
  // Taken as the engine states it; it is not derived from the segment counts or the issues read
  // below.
  r.ready = v.required<bool>("ready");
  r.playableSegments = v.required<qint64>("playable_segments");
  r.totalSegments = v.required<qint64>("total_segments");
  r.chapterCount = v.required<qint64>("chapter_count");
  r.issues = v.required<QList<BookDeliveryIssue>>("issues");
  return r;
}

BookExportResult BookExportResult::fromJson(const codec::Value& v) {
  v.requireObject();
  BookExportResult r;
  r.format = v.required<QString>("format");
  r.durationSeconds = v.required<double>("duration_seconds");
  r.chapterCount = v.required<qint64>("chapter_count");
  r.audioArtifactID = v.required<QString>("audio_artifact_id");
  r.audioPath = v.required<QString>("audio_path");
  r.manifestArtifactID = v.required<QString>("manifest_artifact_id");
  r.manifestPath = v.required<QString>("manifest_path");
  return r;
}

BookExportFailure BookExportFailure::fromJson(const codec::Value& v) {
  v.requireObject();
  return BookExportFailure{v.required<QString>("code"), v.optional<QString>("message")};
}

BookExportRecord BookExportRecord::fromJson(const codec::Value& v) {
  v.requireObject();
  BookExportRecord r;
  r.id = v.required<QString>("id");
  r.jobID = v.required<QString>("job_id");
  r.projectID = v.required<QString>("project_id");
  r.runID = v.required<QString>("run_id");
  r.status = v.required<QString>("status");
  r.progress = v.required<double>("progress");
  r.format = v.required<QString>("format");
  // Result and error are read independently of the status and of each other. Either or both may be
  // absent, so test each before use, even when terminal() is true.
  r.result = v.optional<BookExportResult>("result");
  r.error = v.optional<BookExportFailure>("error");
  return r;
}

}  // namespace ondara::core
