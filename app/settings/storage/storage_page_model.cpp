/*
 * Turns one snapshot of census figures, paths, settings and busy flags into the texts, fractions
 * and rows that the storage page shows. Nothing is cached: the breakdown list is built anew from
 * the census, and the totals, shares, cards and rows derive from it. An absent figure adds 0 to
 * sums but is shown as "calculating", so results that would mislead while figures are missing
 * check for that first. Some row fields hold finished text and others hold text keys, so a new row
 * must follow the kind its neighbours use.
 */
#include "app/settings/storage/storage_page_model.hpp"

#include <algorithm>

#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

// The fraction is kept down to milliseconds: 1.5 seconds becomes 1500.
QDateTime fromEpochSeconds(double seconds) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000), Qt::UTC);
}

// `whole` must not be 0; the callers check that before they divide. Converting first avoids
// integer division, which would turn 3 of 4 into 0.
double ratio(qint64 part, qint64 whole) {
  return static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

// The decimals chosen here form part of the text key, so each combination with a suffix needs its
// own text: 12.3 percent of the volume looks up "settings.text_0f_of_mac_storage".
QString storageShareText(double percent, bool ofVolume) {
  const QString suffix = ofVolume ? QStringLiteral("of_mac_storage") : QStringLiteral("of_ondara");
  const auto share = [&](const char* decimals, double value) {
    return localizedFormat(
        QStringLiteral("settings.text_%1_%2").arg(QLatin1String(decimals), suffix), value);
  };
  // From here on two decimals would round up to 100.00, so the whole number is used, capped at
  // 100.
  if (percent >= 99.995) return share("0f", std::min(percent, 100.0));
  // A whole number would show 99.7 as 100 although something else takes up space; two decimals
  // keep it at 99.70.
  if (percent >= 99.5) return share("2f", percent);
  // Precision grows as the share shrinks: 42.4 takes no decimals, 4.24 takes one and 0.42 takes
  // two. The tests run from high to low, so their order matters.
  if (percent >= 10) return share("0f", percent);
  if (percent >= 1) return share("1f", percent);
  if (percent >= 0.05) return share("2f", percent);
  return localizedString(QStringLiteral("settings.less_than_0_1_") + suffix);
}

// 0 days means no limit, not "delete at once".
QString retentionDaysText(qint64 days) {
  if (days == 0) return localizedString("settings.retention.forever");
  return localizedCountFormat(QStringLiteral("settings.retention.num_days"), days);
}

std::optional<qint64> StoragePageModel::temporaryBytes() const {
  const SettingsDiskCensus& c = in_.diskCensus;
  // Playback's decoded-media cache (up to 2 GiB of real disk) is emptied by "Clear temporary
  // files" as the engine's temporary folders are, so its bytes count as temporary: in that
  // category and in the clean-up row's size.
  if (!c.temporaryBytes) return std::nullopt;
  // An unknown cache size adds 0, but an unknown temporary figure makes the whole result unknown,
  // even when the cache size is known. With 300 and 200 bytes the result is 500.
  return *c.temporaryBytes + c.decodedMediaBytes.value_or(0);
}

// These items define the page's total: a category left out here is missing from every sum and
// share. The audit figure is not listed because it is the size of a table, already contained in
// the state database's bytes. The order is the display order, and it also settles ties in
// storageDominantCategoryHint.
QList<StorageUsageBreakdownItem> StoragePageModel::storageUsageBreakdownItems() const {
  const SettingsDiskCensus& c = in_.diskCensus;
  const auto item = [](const char* id, const char* icon, const char* titleKey,
                       std::optional<qint64> bytes) {
    return StorageUsageBreakdownItem{QString::fromLatin1(id), QString::fromLatin1(icon),
                                     localizedString(titleKey), bytes};
  };
  return {
      item("models", "externaldrive", "shell.module.models.title", c.modelBytes),
      item("runtime", "shippingbox", "settings.storage.locations.runtime", c.runtimeBytes),
      item("artifacts", "waveform", "settings.storage.locations.generated_audio", c.artifactBytes),
      item("voices", "person.wave.2", "settings.storage.locations.custom_voices", c.voiceBytes),
      item("runtime_cache", "archivebox", "settings.storage.runtime_cache", c.runtimeCacheBytes),
      item("voice_candidates", "waveform.badge.plus", "settings.storage.voice_candidates",
           c.voiceCandidateBytes),
      item("temporary", "trash", "settings.storage.cleanup.clear_temporary", temporaryBytes()),
      item("state", "cylinder", "settings.storage.locations.state_db", c.stateBytes),
      item("logs", "terminal", "settings.storage.locations.diagnostics", c.logBytes),
  };
}

std::optional<StorageUsageBreakdownItem> StoragePageModel::modelCacheItem() const {
  for (const auto& item : storageUsageBreakdownItems()) {
    if (item.id == QLatin1String("models")) return item;
  }
  return std::nullopt;
}

// This is everything except the models, so models plus this group equal storageTotalBytes.
QList<StorageUsageBreakdownItem> StoragePageModel::appTaskBreakdownItems() const {
  QList<StorageUsageBreakdownItem> items = storageUsageBreakdownItems();
  items.removeIf([](const auto& item) { return item.id == QLatin1String("models"); });
  return items;
}

// Absent figures count as 0, so the result is a lower bound until everything has been measured.
qint64 StoragePageModel::knownBytesTotal(const QList<StorageUsageBreakdownItem>& items) {
  qint64 total = 0;
  for (const auto& item : items) total += item.bytes.value_or(0);
  return total;
}

qint64 StoragePageModel::storageTotalBytes() const {
  return knownBytesTotal(storageUsageBreakdownItems());
}

qint64 StoragePageModel::appTaskTotalBytes() const {
  return knownBytesTotal(appTaskBreakdownItems());
}

// Tests for a figure above 0, so a group whose figures are all 0 or absent counts as unused.
bool StoragePageModel::hasAppTaskUsage() const {
  const auto items = appTaskBreakdownItems();
  return std::any_of(items.begin(), items.end(),
                     [](const auto& item) { return item.bytes.value_or(0) > 0; });
}

// A category measured as 0 does not count as absent. Callers use this to hold back results that
// need the complete total.
bool StoragePageModel::anyBytesAbsent() const {
  const auto items = storageUsageBreakdownItems();
  return std::any_of(items.begin(), items.end(), [](const auto& item) { return !item.bytes; });
}

QString StoragePageModel::storageByteLabel(std::optional<qint64> bytes) {
  if (!bytes) return localizedString("settings.storage.overview.calculating");
  return byteText(*bytes);
}

// One missing category is enough to hide the number, since a partial sum would look like a final
// one.
QString StoragePageModel::storageTotalLabel() const {
  if (anyBytesAbsent()) return localizedString("settings.storage.overview.calculating");
  return storageByteLabel(storageTotalBytes());
}

// Gives no text for an unknown or empty size or without a usable volume, so a row shows no "less
// than" share for 0 bytes. With 60 GB on a 500 GB volume the share is 0.12 * 100 = 12 percent.
std::optional<QString> StoragePageModel::macStorageShareText(std::optional<qint64> bytes) const {
  if (!bytes || *bytes < 1 || !in_.storageVolumeInfo) return std::nullopt;
  const qint64 capacity = in_.storageVolumeInfo->capacityBytes;
  if (capacity < 1) return std::nullopt;
  return storageShareText(ratio(*bytes, capacity) * 100, true);
}

// The total covers known figures, so a share can shrink as others arrive: 30 of 40 known bytes is
// 75 percent, and 30 percent once another 60 are known.
std::optional<QString> StoragePageModel::ondaraShareText(std::optional<qint64> bytes) const {
  const qint64 total = storageTotalBytes();
  if (!bytes || total < 1 || *bytes < 1) return std::nullopt;
  return storageShareText(ratio(*bytes, total) * 100, false);
}

// Unlike the share of a single category, this needs the complete total and stays absent until
// then.
std::optional<QString> StoragePageModel::ondaraDiskShare() const {
  if (anyBytesAbsent()) return std::nullopt;
  return macStorageShareText(storageTotalBytes());
}

// The models get a card of their own when they hold at least 85 percent of the known total,
// because the other bars would be too short to compare. 90 of 100 bytes qualifies and 80 does not.
bool StoragePageModel::storageOverviewUsesSplitBreakdown() const {
  const auto models = in_.diskCensus.modelBytes;
  const qint64 total = storageTotalBytes();
  return models && total >= 1 && ratio(*models, total) >= 0.85;
}

std::optional<QString> StoragePageModel::storageSplitModeCompositionLabel() const {
  const SettingsDiskCensus& c = in_.diskCensus;
  // The label states all its sizes as final, so one absent category suppresses it.
  if (!storageOverviewUsesSplitBreakdown() || anyBytesAbsent() || !c.runtimeBytes) {
    return std::nullopt;
  }
  return localizedFormat(QStringLiteral("settings.storage.cleanup.models_runtime_app_task"),
                         storageByteLabel(c.modelBytes), storageByteLabel(c.runtimeBytes),
                         storageByteLabel(appTaskTotalBytes()));
}

std::optional<QString> StoragePageModel::storageDominantCategoryHint() const {
  const qint64 total = storageTotalBytes();
  if (total < 1) return std::nullopt;
  // The list must stay in a named variable, because `largest` points into it until the end of the
  // method.
  const auto items = storageUsageBreakdownItems();
  const StorageUsageBreakdownItem* largest = nullptr;
  for (const auto& item : items) {
    // Strictly greater keeps the earlier item when two are equal.
    if (!largest || item.bytes.value_or(0) > largest->bytes.value_or(0)) largest = &item;
  }
  if (!largest || !largest->bytes || *largest->bytes < 1) return std::nullopt;
  // The limit lies above one half, so at most one category can reach it. 60 of 100 bytes gives a
  // hint, 50 does not.
  if (ratio(*largest->bytes, total) < 0.55) return std::nullopt;
  return localizedFormat(QStringLiteral("settings.storage.danger.uses_most"), largest->title);
}

// The bar measures against the volume when one is known, and otherwise against the known total.
// 120 GB of models on a 480 GB volume gives 0.25; without a volume and with 160 GB in total it
// gives 0.75.
double StoragePageModel::modelCacheFraction(std::optional<qint64> bytes) const {
  if (in_.storageVolumeInfo) {
    const qint64 capacity = in_.storageVolumeInfo->capacityBytes;
    if (!bytes || *bytes <= 0 || capacity <= 0) return 0;
    // Volume and census are read separately and may disagree, so the bar is capped at full.
    return std::min(ratio(*bytes, capacity), 1.0);
  }
  const qint64 total = storageTotalBytes();
  if (!bytes || total <= 0) return 0;
  return ratio(*bytes, total);
}

// The bar fraction refers to the total of all categories, the same base as ondaraShareText. An
// absent figure or an empty total gives 0 and avoids a division by 0.
QList<StorageUsageRowValues> StoragePageModel::breakdownRows() const {
  const qint64 total = storageTotalBytes();
  QList<StorageUsageRowValues> rows;
  for (const auto& item : storageUsageBreakdownItems()) {
    rows.append({item.id, item.icon, item.title, storageByteLabel(item.bytes),
                 ondaraShareText(item.bytes), macStorageShareText(item.bytes),
                 item.bytes && total > 0 ? ratio(*item.bytes, total) : 0.0});
  }
  return rows;
}

StoragePrimaryCardValues StoragePageModel::modelCacheCard() const {
  const auto models = in_.diskCensus.modelBytes;
  return {QStringLiteral("externaldrive"),
          localizedString("settings.storage.overview.model_cache_title"),
          localizedString("settings.storage.overview.model_cache_subtitle"),
          storageByteLabel(models),
          ondaraShareText(models),
          macStorageShareText(models),
          modelCacheFraction(models)};
}

// The group total is shown from the known figures and does not wait for absent ones.
QString StoragePageModel::appTaskGroupTotal() const {
  return storageByteLabel(appTaskTotalBytes());
}

// Fractions refer to the group without the models, so small categories remain visible beside a
// large model cache. With models 900, runtime 60 and artifacts 40 the bars are 0.6 and 0.4. The
// rows carry no share texts, since those would use a different base from the bars.
QList<StorageUsageRowValues> StoragePageModel::appTaskRows() const {
  if (!hasAppTaskUsage()) return {};
  const qint64 total = appTaskTotalBytes();
  QList<StorageUsageRowValues> rows;
  for (const auto& item : appTaskBreakdownItems()) {
    const bool measured = item.bytes && *item.bytes > 0 && total > 0;
    rows.append({item.id, item.icon, item.title, storageByteLabel(item.bytes), std::nullopt,
                 std::nullopt, measured ? ratio(*item.bytes, total) : 0.0});
  }
  return rows;
}

std::optional<StorageVolumeBoxValues> StoragePageModel::volumeContext() const {
  const auto& volume = in_.storageVolumeInfo;
  if (!volume || volume->capacityBytes < 1) return std::nullopt;
  return StorageVolumeBoxValues{
      volume->localizedName,
      localizedFormat(QStringLiteral("settings.storage.overview.free_of_total"),
                      storageByteLabel(volume->availableBytes),
                      storageByteLabel(volume->capacityBytes))};
}

// Shortens paths below the home folder for display; the full path is what the row keeps for
// copying.
QString StoragePageModel::displayPath(const QString& path) const {
  const QString& home = in_.homeFolder;
  if (home.isEmpty()) return path;
  if (path == home) return QStringLiteral("~");
  // The slash keeps a sibling with the same beginning out: for home "/home/u", "/home/u/x" becomes
  // "~/x" while "/home/u2/x" stays as it is. A home that already ends in a slash gets no second
  // one.
  const QString prefix = home.endsWith(QLatin1Char('/')) ? home : home + QLatin1Char('/');
  if (path.startsWith(prefix)) return QStringLiteral("~/") + path.mid(prefix.size());
  return path;
}

// The path reported with the census wins over the default, so the page names the database that was
// measured.
QString StoragePageModel::stateDatabaseURL() const {
  const auto path = in_.diskCensus.categoryPaths.constFind(QStringLiteral("state"));
  if (path != in_.diskCensus.categoryPaths.constEnd()) return *path;
  return in_.paths.stateDatabaseURL();
}

QList<StorageLocationRowValues> StoragePageModel::locationRows() const {
  const SettingsDiskCensus& c = in_.diskCensus;
  const SettingsStoragePathCatalog& p = in_.paths;
  // One table entry per location. `category` is the census path key, `fallback` the default path,
  // and a null `subtitleKey` marks the row whose subtitle is composed from the census.
  struct Row {
    StorageLocation location;
    const char* icon;
    const char* titleKey;
    const char* subtitleKey;
    const char* category;
    QString fallback;
    std::optional<qint64> size;
    std::optional<QDateTime> modified;
  };
  const Row rows[] = {
      {StorageLocation::artifacts, "waveform", "settings.storage.locations.generated_audio",
       "settings.storage.locations.generated_audio.desc", "artifacts", p.artifactStorageURL,
       c.artifactBytes, c.artifactModifiedAt},
      {StorageLocation::voices, "person.wave.2", "settings.storage.locations.custom_voices",
       "settings.storage.locations.custom_voices.desc", "voices", p.voiceLibraryURL, c.voiceBytes,
       c.voiceModifiedAt},
      {StorageLocation::models, "externaldrive", "settings.storage.overview.model_cache_title",
       "settings.storage.locations.model_cache.desc", "models", p.modelCacheURL, c.modelBytes,
       c.modelModifiedAt},
      {StorageLocation::runtime, "shippingbox", "settings.storage.locations.runtime",
       "settings.storage.locations.runtime.desc", "runtime", p.runtimeURL, c.runtimeBytes,
       c.runtimeModifiedAt},
      {StorageLocation::runtimeCache, "archivebox", "settings.storage.runtime_cache",
       "settings.storage.runtime_cache.desc", "runtime_cache", p.ondaraCachesURL,
       c.runtimeCacheBytes, std::nullopt},
      {StorageLocation::voiceCandidates, "waveform.badge.plus", "settings.storage.voice_candidates",
       "settings.storage.voice_candidates.desc", "voice_candidates", p.factoryStagingURL(),
       c.voiceCandidateBytes, std::nullopt},
      {StorageLocation::diagnostics, "terminal", "settings.storage.locations.diagnostics",
       "settings.storage.locations.diagnostics.desc", "logs", p.diagnosticsLogsURL, c.logBytes,
       c.logModifiedAt},
      {StorageLocation::state, "cylinder", "settings.storage.locations.state_db", nullptr, "state",
       p.stateDatabaseURL(), c.stateBytes, c.stateModifiedAt},
  };
  QList<StorageLocationRowValues> values;
  for (const Row& row : rows) {
    // A reported path replaces the default. Before the first census the map is empty and all rows
    // show default paths.
    const QString path = c.categoryPaths.value(QString::fromLatin1(row.category), row.fallback);
    const QString subtitle =
        row.subtitleKey ? localizedString(row.subtitleKey) : stateDatabaseSubtitle();
    values.append({row.location, QString::fromLatin1(row.icon), localizedString(row.titleKey),
                   subtitle, path, displayPath(path), storageByteLabel(row.size),
                   relativeModifiedLabel(row.modified, in_.now)});
  }
  return values;
}

QString StoragePageModel::auditRetentionStorageNote() const {
  if (in_.auditRetentionDays == 0)
    return localizedString("settings.retention.forever_storage_note");
  return localizedCountFormat(QStringLiteral("settings.retention.days_storage_note"),
                              in_.auditRetentionDays);
}

// Joins sentences with spaces, starting with the fixed description. Parts whose figures are absent
// are left out instead of being shown as "calculating", so the text grows with what the census
// knows. The retention note is present in every case.
QString StoragePageModel::stateDatabaseSubtitle() const {
  const SettingsDiskCensus& c = in_.diskCensus;
  QStringList parts{localizedString("settings.storage.cleanup.jobs_artifacts_voices")};
  if (c.stateTableBytes) {
    parts << localizedFormat(QStringLiteral("settings.storage.overview.metadata_tables"),
                             storageByteLabel(c.stateTableBytes));
  }
  if (c.auditTableBytes) {
    // The text with an entry count needs both figures; with the size alone a shorter text is used.
    if (c.auditRowCount) {
      parts << localizedFormat(QStringLiteral("settings.storage.overview.audit_table_entries"),
                               storageByteLabel(c.auditTableBytes),
                               static_cast<long long>(*c.auditRowCount));
    } else {
      parts << localizedFormat(QStringLiteral("settings.storage.overview.audit_table_size"),
                               storageByteLabel(c.auditTableBytes));
    }
  }
  parts << auditRetentionStorageNote();
  // An empty journal is not worth a sentence, so 0 is treated like an absent figure. The free
  // pages below follow the same rule.
  if (c.walBytes && *c.walBytes > 0) {
    parts << localizedFormat(QStringLiteral("settings.storage.locations.state_db.wal"),
                             formattedByteCount(*c.walBytes));
  }
  if (c.freelistBytes && *c.freelistBytes > 0) {
    parts << localizedFormat(QStringLiteral("settings.storage.overview.reclaimable_pages"),
                             formattedByteCount(*c.freelistBytes));
  }
  return parts.join(QLatin1Char(' '));
}

QString StoragePageModel::lastTemporaryCleanupLabel() const {
  // Written as a negation so that 0, a negative number and a not-a-number value all count as
  // "never cleaned".
  if (!(in_.lastTemporaryCleanupAt > 0))
    return localizedString("settings.storage.overview.not_cleaned_yet");
  return systemRelativeDateTimeText(fromEpochSeconds(in_.lastTemporaryCleanupAt), in_.now);
}

QList<StorageMaintenanceRowValues> StoragePageModel::maintenanceRows() const {
  const SettingsDiskCensus& c = in_.diskCensus;
  // The fields made with this hold the key itself, to be looked up later by the row; the others
  // hold text that is already localized.
  const auto key = [](const char* k) { return QString::fromLatin1(k); };
  const auto busyTitle = [&](bool busy, const char* busyKey, const char* idleKey) {
    return key(busy ? busyKey : idleKey);
  };
  QList<StorageMaintenanceRowValues> rows;
  // The size includes the decoded-media cache through temporaryBytes, in line with the category of
  // the same name.
  rows.append({StorageMaintenanceAction::clearTemporary, key("trash"),
               localizedString("settings.storage.cleanup.clear_temporary"),
               localizedString("settings.storage.cleanup.clears_cache"),
               storageByteLabel(temporaryBytes()), key("settings.storage.overview.last_cleaned"),
               lastTemporaryCleanupLabel(),
               busyTitle(in_.isClearingTemporaryFiles, "settings.storage.jobs.clearing",
                         "settings.storage.cleanup.clear_temporary"),
               in_.isClearingTemporaryFiles});
  // The row appears when at least one such file is known. The local scan leaves this count absent,
  // so the row then depends on an engine summary.
  if (c.unreferencedArtifactFileCount && *c.unreferencedArtifactFileCount >= 1) {
    rows.append({StorageMaintenanceAction::clearUnreferenced, key("doc.badge.ellipsis"),
                 localizedString("settings.storage.cleanup.clear_unreferenced"),
                 localizedString("settings.storage.locations.generated_audio"),
                 storageByteLabel(c.unreferencedArtifactBytes),
                 key("settings.storage.overview.files"),
                 QString::number(*c.unreferencedArtifactFileCount),
                 busyTitle(in_.isClearingUnreferencedArtifacts, "settings.storage.jobs.clearing",
                           "settings.storage.cleanup.clear_unreferenced"),
                 in_.isClearingUnreferencedArtifacts});
  }
  // With a retention of 0 nothing ever expires, so the subtitle says that the purge is disabled
  // instead of describing it.
  const auto policySubtitle = [&](qint64 days, const char* descKey) {
    return localizedString(days == 0 ? "settings.retention.forever_disabled" : descKey);
  };
  rows.append({StorageMaintenanceAction::purgeAudit, key("cylinder.split.1x2"),
               localizedString("settings.privacy.workspace.request_audit"),
               policySubtitle(in_.auditRetentionDays, "settings.storage.audit.purge.desc"),
               storageByteLabel(c.auditBytes), key("settings.retention.forever"),
               retentionDaysText(in_.auditRetentionDays),
               busyTitle(in_.isPurgingAuditLogs, "settings.storage.audit.purging",
                         "settings.storage.audit.purge"),
               in_.isPurgingAuditLogs});
  // The size shown is that of all generated audio, not the part a purge would remove.
  rows.append({StorageMaintenanceAction::purgeHistory, key("clock.arrow.circlepath"),
               localizedString("settings.storage.related.open_history"),
               policySubtitle(in_.historyRetentionDays, "settings.storage.history.purge.desc"),
               storageByteLabel(c.artifactBytes), key("settings.retention.forever"),
               retentionDaysText(in_.historyRetentionDays),
               busyTitle(in_.isPurgingHistory, "settings.storage.audit.purging",
                         "settings.storage.audit.purge"),
               in_.isPurgingHistory});
  rows.append({StorageMaintenanceAction::purgeStaleJobs, key("tray.full"),
               localizedString("settings.storage.jobs.title"),
               localizedString("settings.storage.jobs.clean.desc"),
               storageByteLabel(c.stateTableBytes), key("settings.info.database"),
               localizedString("settings.text_ai.model_download.status"),
               busyTitle(in_.isPurgingStaleJobs, "settings.storage.history.cleaning",
                         "settings.storage.jobs.clean"),
               in_.isPurgingStaleJobs});
  return rows;
}

// Static because these rows depend on no census figure or setting. The last argument stays a key
// for the button, while title and subtitle are localized here.
QList<StorageShortcutRowValues> StoragePageModel::shortcutRows() {
  const auto row = [](StorageShortcut shortcut, const char* icon, const char* title,
                      const char* subtitle, const char* action) {
    return StorageShortcutRowValues{shortcut, QString::fromLatin1(icon), localizedString(title),
                                    localizedString(subtitle), QString::fromLatin1(action)};
  };
  return {
      row(StorageShortcut::history, "clock.arrow.circlepath", "shell.module.history.title",
          "settings.storage.overview.app_task_subtitle", "settings.storage.related.open_history"),
      row(StorageShortcut::voiceLibrary, "person.wave.2",
          "settings.storage.related.open_voice_library",
          "settings.storage.cleanup.removes_custom_voices",
          "settings.storage.related.open_voice_library"),
      row(StorageShortcut::modelLibrary, "square.stack.3d.up",
          "settings.storage.related.open_model_library", "settings.storage.related.browse_models",
          "settings.storage.related.open_model_library"),
      row(StorageShortcut::auditCenter, "list.bullet.rectangle",
          "settings.storage.related.open_audit_center", "settings.storage.related.audit_inspect",
          "settings.storage.related.open_audit_center"),
  };
}

// Returns a text key, not localized text, and switches to the busy wording while the clearing
// runs.
QString StoragePageModel::dangerButtonTitle() const {
  return in_.isClearingLocalData ? QStringLiteral("settings.storage.jobs.clearing")
                                 : QStringLiteral("settings.storage.cleanup.clear_all");
}

std::optional<QString> StoragePageModel::lastLocalDataCleanupLabel() const {
  // A time that is 0, negative or not a number gives no label at all, whereas the temporary
  // clean-up row has a text for that case.
  if (!(in_.lastLocalDataCleanupAt > 0)) return std::nullopt;
  return localizedFormat(
      QStringLiteral("settings.storage.overview.last_cleanup"),
      systemRelativeDateTimeText(fromEpochSeconds(in_.lastLocalDataCleanupAt), in_.now));
}

}  // namespace ondara::app
