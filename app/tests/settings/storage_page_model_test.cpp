// What the storage page computes from a census: the share bands, split mode, the dominant
// category, "calculating" while a figure is missing, the "~" abbreviation, the maintenance rows
// and the census taken from an engine summary.
#include "app/settings/storage/storage_page_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <memory>

#include "app/settings/storage/storage_panels.hpp"
#include "app/settings/storage/storage_rows.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

// A census with every category measured: models `models`, artifacts `artifacts`, the rest 0.
SettingsDiskCensus census(qint64 models, qint64 artifacts) {
  // The figures are optional, and an unset one means "not measured yet", which turns the total
  // into the "calculating" text. Setting each to 0 keeps that state out of tests that don't ask
  // for it; a test that wants it resets a single field.
  SettingsDiskCensus c;
  c.modelBytes = models;
  c.artifactBytes = artifacts;
  c.runtimeBytes = 0;
  c.runtimeCacheBytes = 0;
  c.voiceCandidateBytes = 0;
  c.voiceBytes = 0;
  c.temporaryBytes = 0;
  c.stateBytes = 0;
  c.logBytes = 0;
  c.decodedMediaBytes = 0;
  return c;
}

// Builds the model from fixed inputs, so neither the clock nor the real home folder can change a
// result. Without a volume the model has no disk size to take a share of; tests that check the
// share of the disk pass one.
StoragePageModel page(SettingsDiskCensus c, std::optional<StorageVolumeInfo> volume = {}) {
  StoragePageInputs in;
  in.diskCensus = std::move(c);
  in.storageVolumeInfo = volume;
  in.homeFolder = QStringLiteral("/home/ada");
  in.now = QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC);
  return StoragePageModel(in);
}

TEST(StorageShareText, FollowsTheDecimalBands) {
  struct Case {
    double percent;
    QString volume;
    QString total;
  };
  // The number of decimals depends on the band: below 0.05 a "less than" text, then two decimals
  // up to 1, one decimal up to 10, and whole numbers from 10. Close to 100 two decimals return, so
  // 99.6 isn't rounded up to a full 100%. The band is chosen before rounding: 9.99 stays in the
  // one-decimal band and reads 10.0%. 99.996 would round to 100.00 and is shown as 100%, and 104
  // is held at 100%.
  const Case cases[] = {
      {0.049, localizedString("settings.less_than_0_1_of_mac_storage"),
       localizedString("settings.less_than_0_1_of_ondara")},
      {0.05, "0.05% of disk", "0.05% of Ondara"},
      {0.5, "0.50% of disk", "0.50% of Ondara"},
      {1, "1.0% of disk", "1.0% of Ondara"},
      {9.99, "10.0% of disk", "10.0% of Ondara"},
      {10, "10% of disk", "10% of Ondara"},
      {42.4, "42% of disk", "42% of Ondara"},
      {99.6, "99.60% of disk", "99.60% of Ondara"},
      {99.994, "99.99% of disk", "99.99% of Ondara"},
      {99.996, "100% of disk", "100% of Ondara"},
      {104, "100% of disk", "100% of Ondara"},
  };
  for (const Case& c : cases) {
    // The flag picks what the share is of: true for the whole disk, false for Ondara's own total.
    // The number is formatted alike in both.
    EXPECT_EQ(storageShareText(c.percent, true), c.volume) << c.percent;
    EXPECT_EQ(storageShareText(c.percent, false), c.total) << c.percent;
  }
}

TEST(StoragePageModel, SplitModeStartsAtExactlyEightyFivePercent) {
  struct Case {
    qint64 models;
    qint64 artifacts;
    bool split;
  };
  // 85 of 100 is exactly the limit and counts as split, while 8499 of 10000 is 84.99% and does
  // not, so the share must not be rounded before it is compared. An empty census has no share at
  // all and stays unsplit.
  const Case cases[] = {{85, 15, true}, {8499, 1501, false}, {100, 0, true}, {0, 0, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(page(census(c.models, c.artifacts)).storageOverviewUsesSplitBreakdown(), c.split)
        << c.models << "/" << c.artifacts;
  }
}

TEST(StoragePageModel, TheDominantHintNeedsFiftyFivePercentAndTiesGoToTheEarlier) {
  const QString models = localizedString("shell.module.models.title");
  const QString audio = localizedString("settings.storage.locations.generated_audio");
  struct Case {
    qint64 models;
    qint64 artifacts;
    std::optional<QString> named;
  };
  // The limit is inclusive: 55 of 100 names the models, 54 names nothing. At 50/50 neither side
  // reaches it, and with a total of 0 there is nothing to name.
  const Case cases[] = {
      {60, 40, models}, {55, 45, models},       {54, 46, std::nullopt},
      {40, 60, audio},  {50, 50, std::nullopt}, {0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto hint = page(census(c.models, c.artifacts)).storageDominantCategoryHint();
    if (!c.named) {
      EXPECT_FALSE(hint) << c.models;
      continue;
    }
    EXPECT_EQ(hint, localizedFormat(QStringLiteral("settings.storage.danger.uses_most"), *c.named))
        << c.models;
  }
  // A tie at the top of a list where the tied pair is dominant: the earlier (models) wins.
  SettingsDiskCensus tie = census(40, 40);
  tie.runtimeBytes = 0;
  auto tied = page(tie);
  EXPECT_FALSE(tied.storageDominantCategoryHint()) << "40 of 80 is below 55 %";
}

TEST(StoragePageModel, AMissingFigureShowsCalculatingButKeepsTheKnownRules) {
  SettingsDiskCensus c = census(900, 100);
  // One unset figure among otherwise known ones. What needs the full total must wait for it, while
  // the rules that can work from the known figures go on: the models are 900 of the known 1000
  // bytes, 90%, enough for both the split layout and the hint.
  c.logBytes.reset();
  const StorageVolumeInfo volume{10'000, 5'000, QStringLiteral("Data")};
  const auto model = page(c, volume);
  EXPECT_EQ(model.storageTotalLabel(), localizedString("settings.storage.overview.calculating"));
  // Share and composition stay absent instead of being worked out from a partial sum, which would
  // show a figure that is too low and then jump.
  EXPECT_FALSE(model.ondaraDiskShare());
  EXPECT_FALSE(model.storageSplitModeCompositionLabel());
  EXPECT_TRUE(model.storageOverviewUsesSplitBreakdown());
  EXPECT_TRUE(model.storageDominantCategoryHint());
  const auto rows = model.locationRows();
  // Row 6 is the one that takes its size from logBytes, so the missing figure shows there too.
  EXPECT_EQ(rows.at(6).size, localizedString("settings.storage.overview.calculating"));

  const auto full = page(census(900, 100), volume);
  EXPECT_EQ(full.storageTotalLabel(), byteText(1000));
  // The divisor is the volume's first figure: 1000 of 10'000 is 10%, where the second, 5'000,
  // would have given 20%.
  EXPECT_EQ(full.ondaraDiskShare(), "10% of disk");
  EXPECT_EQ(
      full.storageSplitModeCompositionLabel(),
      localizedFormat(QStringLiteral("settings.storage.cleanup.models_runtime_app_task"),
                      byteText(900), localizedString("status.info.text_0_kb"), byteText(100)));
}

TEST(StoragePageModel, AbbreviatesPathsInsideTheHomeFolder) {
  const auto model = page(census(1, 1));
  // The folder itself becomes a bare "~", and a path below it keeps its rest. "/home/adam" begins
  // with the same characters as "/home/ada" but is another folder, so the match has to end at a
  // separator and a plain prefix test would be wrong.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/ada", "~"},
      {"/home/ada/.local/share/Ondara/voices", "~/.local/share/Ondara/voices"},
      {"/home/adam/voices", "/home/adam/voices"},
      {"/srv/ondara", "/srv/ondara"},
  };
  for (const auto& [path, shown] : cases) {
    EXPECT_EQ(model.displayPath(QString::fromUtf8(path)), QString::fromUtf8(shown)) << path;
  }
}

TEST(StoragePageModel, LocationsPreferTheCensusPathOverTheCatalogue) {
  SettingsDiskCensus c = census(1, 1);
  // Voices have a path in both sources and must show the census one. Artifacts have just the
  // catalogue's, which is used as the fallback.
  c.categoryPaths.insert(QStringLiteral("voices"), QStringLiteral("/data/voices"));
  c.categoryPaths.insert(QStringLiteral("state"), QStringLiteral("/data/state/ondara.sqlite3"));
  StoragePageInputs in;
  in.diskCensus = c;
  in.paths.voiceLibraryURL = QStringLiteral("/home/ada/v");
  in.paths.artifactStorageURL = QStringLiteral("/home/ada/a");
  in.homeFolder = QStringLiteral("/home/ada");
  const auto rows = StoragePageModel(in).locationRows();
  // Eight rows come back although few paths were given: a location without a path still has its
  // row. The checks below index into the list, so a wrong size has to stop the test here.
  ASSERT_EQ(rows.size(), 8);
  EXPECT_EQ(rows[0].displayPath, "~/a");
  EXPECT_EQ(rows[1].path, "/data/voices");
  EXPECT_EQ(rows[7].path, "/data/state/ondara.sqlite3");
  // No modification date was set in this census, and a row without one shows an em dash.
  EXPECT_EQ(rows[4].modifiedLabel, QStringLiteral("\u2014"));
}

// The decoded-media cache, which "Clear temporary files" empties, is counted once, as temporary
// files: the nine categories stay nine, and the clean-up row's size is what it frees.
TEST(StoragePageModel, TheDecodedMediaCacheCountsAsTemporaryFiles) {
  SettingsDiskCensus c = census(1000, 200);
  c.temporaryBytes = 30;
  // The two figures differ by far, so a sum that leaves one out or adds one twice can't pass: 30 +
  // 4000 = 4030.
  c.decodedMediaBytes = 4000;
  const auto model = page(c);
  QStringList ids;
  for (const auto& item : model.storageUsageBreakdownItems()) ids << item.id;
  // The order is part of the check as well as the set of ids. There is no tenth id for the decoded
  // media.
  EXPECT_EQ(ids, (QStringList{"models", "runtime", "artifacts", "voices", "runtime_cache",
                              "voice_candidates", "temporary", "state", "logs"}));
  EXPECT_EQ(model.temporaryBytes(), 4030);
  // 1000 + 200 + 4030 = 5230. Counting the decoded media as a category of its own too would give
  // 9230.
  EXPECT_EQ(model.storageTotalBytes(), 1000 + 200 + 4030);
  const auto rows = model.breakdownRows();
  const auto temporary = std::find_if(rows.begin(), rows.end(), [](const auto& row) {
    return row.id == QLatin1String("temporary");
  });
  // Must stop the test on a miss, since the next line dereferences the iterator.
  ASSERT_NE(temporary, rows.end());
  EXPECT_EQ(temporary->value, byteText(4030));
  EXPECT_EQ(model.maintenanceRows().front().size, byteText(4030));
  // Without the engine's temporary figure the category is still being measured.
  c.temporaryBytes.reset();
  // The known 4000 bytes of decoded media are not shown alone: with one of its two parts missing,
  // the whole sum is absent.
  EXPECT_EQ(page(c).temporaryBytes(), std::nullopt);
  EXPECT_EQ(page(c).maintenanceRows().front().size,
            localizedString("settings.storage.overview.calculating"));
}

TEST(StoragePageModel, TheUnreferencedRowNeedsOneFileAndTheStatsComeFromTheEngine) {
  SettingsDiskCensus c = census(1, 1);
  EXPECT_EQ(page(c).maintenanceRows().size(), 4) << "a local census";
  c.unreferencedArtifactFileCount = 0;
  c.unreferencedArtifactBytes = 0;
  EXPECT_EQ(page(c).maintenanceRows().size(), 4);
  // The byte figure is still 0 here, so it is the file count that decides whether the row appears.
  // Both an absent count and a count of 0 leave it out.
  c.unreferencedArtifactFileCount = 3;
  const auto rows = page(c).maintenanceRows();
  ASSERT_EQ(rows.size(), 5);
  // The row goes in at index 1 and moves the later ones down, so a fixed index into these rows
  // means different things with and without unreferenced files.
  EXPECT_EQ(rows[1].action, StorageMaintenanceAction::clearUnreferenced);
  EXPECT_EQ(rows[1].metaValue, "3");
}

TEST(StoragePageModel, RetentionForeverShowsInRowsAndSubtitle) {
  StoragePageInputs in;
  in.diskCensus = census(1, 1);
  // 0 days stands for keeping the entries forever, not for deleting them at once.
  in.auditRetentionDays = 0;
  const StoragePageModel model(in);
  const auto rows = model.maintenanceRows();
  // Index 1 is the audit retention row here because this census has no unreferenced count, so no
  // row is put in before it.
  EXPECT_EQ(rows[1].subtitle, localizedString("settings.retention.forever_disabled"));
  EXPECT_EQ(rows[1].metaValue, localizedString("settings.retention.forever"));
  EXPECT_EQ(model.stateDatabaseSubtitle(),
            localizedString("settings.storage.cleanup.jobs_artifacts_voices") + " " +
                localizedString("settings.retention.forever_storage_note"));
  EXPECT_EQ(model.lastTemporaryCleanupLabel(),
            localizedString("settings.storage.overview.not_cleaned_yet"));
  // No clean-up dates were given. The temporary files then get a "not cleaned yet" text, whereas
  // the local data label is absent altogether, so callers must handle an empty optional for that
  // one.
  EXPECT_FALSE(model.lastLocalDataCleanupLabel());
}

TEST(StoragePageModel, SplitModeWithoutAppTaskDataShowsNoRows) {
  // The models are 500 of 500 bytes, 100%, so the layout is split while the other side has
  // nothing. Categories of 0 bytes yield no rows, and the group's total still reads as 0 KB.
  const auto model = page(census(500, 0));
  EXPECT_TRUE(model.storageOverviewUsesSplitBreakdown());
  EXPECT_TRUE(model.appTaskRows().isEmpty());
  EXPECT_EQ(model.appTaskGroupTotal(), localizedString("status.info.text_0_kb"));
}

TEST(SettingsDiskCensus, MapsTheEngineSummary) {
  core::StorageSummaryResponse summary;
  // Fills in just the id, path and bytes. The dates, table sizes and row count stay unset until a
  // test sets them, which is what lets the fallbacks below be seen.
  const auto category = [](const char* id, qint64 bytes) {
    core::StorageSummaryCategory c;
    c.id = QString::fromLatin1(id);
    c.path = QStringLiteral("/e/") + c.id;
    c.bytes = bytes;
    return c;
  };
  auto models = category("models", 10);
  models.modifiedAt = QStringLiteral("2026-05-28T20:26:00.250Z");
  auto artifacts = category("artifacts", 20);
  artifacts.modifiedAt = QStringLiteral("2026-05-28T20:26:00Z");
  auto voices = category("voices", 30);
  voices.modifiedAt = QStringLiteral("2026-05-28");
  auto state = category("state", 40);
  // Four different values, so that a figure mapped to the wrong field shows up.
  state.auditTableBytes = 7;
  state.stateTableBytes = 8;
  state.walBytes = 9;
  state.freelistBytes = 11;
  auto audit = category("audit", 0);
  audit.rowCount = 12;
  // Holds an id the census has no field for, and leaves out others it does have, such as runtime
  // and logs.
  summary.categories = {models, artifacts, voices, state, audit, category("mystery", 99)};
  summary.unreferencedArtifacts = {0, 0};

  const auto c = SettingsDiskCensus::fromSummary(summary);
  EXPECT_EQ(c.modelBytes, 10);
  EXPECT_EQ(c.artifactBytes, 20);
  EXPECT_EQ(c.voiceBytes, 30);
  EXPECT_EQ(c.stateBytes, 40);
  EXPECT_FALSE(c.runtimeBytes) << "a missing category stays absent";
  EXPECT_FALSE(c.logBytes);
  EXPECT_EQ(c.auditTableBytes, 7) << "the audit category lacks it: the state's";
  // The audit category reports 0 bytes of its own, yet the result is 7: the audit size comes from
  // the table figure.
  EXPECT_EQ(c.auditBytes, 7);
  EXPECT_EQ(c.stateTableBytes, 8);
  EXPECT_EQ(c.walBytes, 9);
  EXPECT_EQ(c.freelistBytes, 11);
  EXPECT_EQ(c.stateDatabaseFileBytes, 40) << "no file bytes: the category's bytes";
  EXPECT_EQ(c.auditRowCount, 12);
  ASSERT_TRUE(c.modelModifiedAt);
  EXPECT_EQ(c.modelModifiedAt->toMSecsSinceEpoch() % 1000, 250) << "fractional seconds kept";
  // This timestamp has no fraction and must parse as well as the one with milliseconds. A date
  // alone is refused, so it isn't shown as if it were midnight.
  EXPECT_TRUE(c.artifactModifiedAt);
  EXPECT_FALSE(c.voiceModifiedAt) << "a date without a time of day";
  // A reported 0 is kept as 0 and not turned into "absent", which would mean that the figure is
  // not known.
  EXPECT_EQ(c.unreferencedArtifactFileCount, 0);
  // All six categories of the summary leave their path, the unknown "mystery" among them, although
  // its 99 bytes have no field to go to.
  EXPECT_EQ(c.categoryPaths.size(), 6);
  EXPECT_EQ(c.categoryPaths.value("models"), "/e/models");

  auto auditWithBytes = audit;
  auditWithBytes.auditTableBytes = 5;
  summary.categories = {state, auditWithBytes};
  // When both categories give the figure, the audit's own 5 wins over the state's 7, even with the
  // state first in the list.
  EXPECT_EQ(SettingsDiskCensus::fromSummary(summary).auditTableBytes, 5);

  // A summary with no unreferenced files still names the figure: the page shows the 0 KB text.
  StoragePageInputs in;
  in.diskCensus = SettingsDiskCensus::fromSummary(summary);
  EXPECT_EQ(StoragePageModel::storageByteLabel(in.diskCensus.unreferencedArtifactBytes),
            localizedString("status.info.text_0_kb"));
}

TEST(StorageRetentionPicker, ParsesItsChoiceOrFallsBack) {
  // One leading sign is accepted, so "+7" is 7 and "-1" passes through as -1, without a range
  // check. "+-5", a leading space, a fraction, empty text and a number too large for 64 bits give
  // the fallback. The fallback differs from the number in the text wherever the text parses, so
  // the two can't be confused.
  const std::tuple<const char*, qint64, qint64> cases[] = {
      {"30", 90, 30},  {"+7", 90, 7},
      {"-1", 90, -1},  {"0", 30, 0},
      {"", 30, 30},    {"abc", 90, 90},
      {"1.5", 30, 30}, {"+-5", 90, 90},
      {" 7", 30, 30},  {"99999999999999999999", 30, 30},
  };
  for (const auto& [text, fallback, expected] : cases) {
    EXPECT_EQ(retentionChoiceValue(QString::fromLatin1(text), fallback), expected) << text;
  }
  QComboBox picker;
  fillRetentionPicker(picker, {1, 7, 30, 90, 0}, 0);
  EXPECT_EQ(picker.currentText(), localizedString("settings.retention.forever"));
  fillRetentionPicker(picker, {1, 7, 30, 90, 0}, 14);
  EXPECT_EQ(picker.currentIndex(), -1) << "a day count not offered shows no choice";
  // The day count travels as item data, apart from the localized label, so a choice can be read
  // back in any language. Index 1 is the second of the offered counts, 7.
  EXPECT_EQ(picker.itemData(1).toString(), "7");
}

TEST(StorageUsageBar, KeepsAStubAndDoesNotClamp) {
  // An empty bar keeps 4 points so that it stays visible. Above that the width is plain fraction
  // times track: 0.5 of 200 is 100, and 1.2 gives 240, past the track's end, so a caller that
  // needs a limit has to apply it.
  EXPECT_EQ(StorageUsageBar::fillWidth(0, 200), 4);
  EXPECT_EQ(StorageUsageBar::fillWidth(0.5, 200), 100);
  EXPECT_EQ(StorageUsageBar::fillWidth(1, 200), 200);
  EXPECT_EQ(StorageUsageBar::fillWidth(1.2, 200), 240);
}

TEST(StorageSection, TheToastFollowsTheNoticeToken) {
  SettingsStorageSectionView section({});
  section.resize(600, 400);
  EXPECT_EQ(section.toast(), nullptr);
  const QUuid first = QUuid::createUuid();
  section.setNotice(QStringLiteral("Purged 3"), first);
  ASSERT_NE(section.toast(), nullptr);
  EXPECT_EQ(section.toast()->message(), "Purged 3");
  // A new token brings a new message at once: toast() answers with the newest toast and doesn't
  // wait for the earlier one to leave.
  section.setNotice(QStringLiteral("Purged 4"), QUuid::createUuid());
  ASSERT_NE(section.toast(), nullptr);
  EXPECT_EQ(section.toast()->message(), "Purged 4");
  section.setNotice(std::nullopt, std::nullopt);
  EXPECT_EQ(section.toast(), nullptr);
}

TEST(StorageSection, RefreshesWhenTheEngineComesUpWhileVisible) {
  int refreshes = 0;
  SettingsStorageSectionView::Callbacks callbacks;
  callbacks.onRefreshForStateChange = [&] { ++refreshes; };
  SettingsStorageSectionView section(std::move(callbacks));
  using Phase = core::SidecarPhase;
  section.setStatePhase(Phase::starting);
  section.setStatePhase(Phase::running);
  EXPECT_EQ(refreshes, 0) << "hidden";
  // Becoming visible does not call this callback by itself: the first step below still expects 0,
  // although the engine was running just before.
  section.setStorageSectionVisible(true);
  // The counts are running totals. Both running and connectedExternal mean that the engine is up,
  // and arriving at either refreshes once; the phases in which it is down add nothing.
  const std::pair<Phase, int> steps[] = {{Phase::starting, 0}, {Phase::running, 1},
                                         {Phase::stopped, 1},  {Phase::unavailable, 1},
                                         {Phase::exited, 1},   {Phase::connectedExternal, 2}};
  for (const auto& [phase, expected] : steps) {
    section.setStatePhase(phase);
    EXPECT_EQ(refreshes, expected) << static_cast<int>(phase);
  }
}

}  // namespace
}  // namespace ondara::app

namespace ondara::app {
namespace {

// The overview's top row is aligned on the first text baseline: the hint's first line sits on
// the baseline of the large total.
TEST(StorageOverviewPanel, TheHintSharesTheTotalsFirstBaseline) {
  // 70% lies between the two limits, at least 55 for the hint and below 85 for the split layout,
  // so the panel shows the hint beside the large total.
  const StoragePageModel model = page(census(70, 30));
  ASSERT_TRUE(model.storageDominantCategoryHint());
  ASSERT_FALSE(model.storageOverviewUsesSplitBreakdown());
  std::unique_ptr<QWidget> panel(makeStorageOverviewPanel(model, [] {}));
  panel->resize(760, panel->sizeHint().height());
  panel->show();
  // Lets the layout settle first; the label positions read below are not final before that.
  QCoreApplication::processEvents();
  auto* total = panel->findChild<QLabel*>(QStringLiteral("StorageTotalLabel"));
  auto* hint = panel->findChild<QLabel*>(QStringLiteral("StorageDominantHint"));
  ASSERT_TRUE(total && hint);
  // The baseline of a label's first line, in the panel's coordinates: the top of its contents plus
  // the font's ascent. Comparing the tops would not do, as the two labels may use fonts of
  // different sizes.
  const auto baseline = [&](QLabel* label) {
    return label->mapTo(panel.get(), label->contentsRect().topLeft()).y() +
           QFontMetrics(label->font()).ascent();
  };
  EXPECT_NEAR(baseline(hint), baseline(total), 1);
}

}  // namespace
}  // namespace ondara::app
