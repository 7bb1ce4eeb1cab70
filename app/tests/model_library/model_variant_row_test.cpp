// The variant rows of the model detail card over a real view model and a scripted engine: the
// controls each state offers, one request per control while its task runs, the deletion request
// and redraws limited to the rows whose inputs changed.
#include "app/model_library/model_variant_row.hpp"
#include "app/ui_kit/capsule_progress_bar.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QProgressBar>

#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "support/qt_print.hpp"
#include "support/stored_setting.hpp"
#include "support/view_model_fixture.hpp"

namespace ondara::app {
namespace {

using namespace std::chrono_literals;
using core::JobStatus;
using core::ModelStatus;

// The job ID is built from the reference, such as "job_ref-a", so downloads of two variants never
// share one. The progress starts at 40, which lets a test see a later value replace it.
core::ModelVariant rowVariant(const char* ref, ModelStatus status = ModelStatus::notDownloaded,
                              std::optional<JobStatus> download = std::nullopt) {
  core::ModelVariant v;
  v.modelRef = QString::fromLatin1(ref);
  v.displayName = QString::fromLatin1(ref);
  v.status = status;
  if (download) {
    core::ModelDownloadState state;
    state.jobID = QStringLiteral("job_") + v.modelRef;
    state.modelRef = v.modelRef;
    state.status = *download;
    state.progress = 40;
    v.download = state;
  }
  return v;
}

class ModelVariantRowTest : public core::test::FakeSidecarViewModelTest {
 protected:
  void SetUp() override {
    // With the clock held still, scripted delays and follow-up waits stay pending for the whole
    // test instead of finishing at an unpredictable moment.
    clock_.setAutoAdvance(false);
    entry_.modelID = QStringLiteral("custom");
    entry_.displayName = QStringLiteral("Custom");
    entry_.variants = {rowVariant("ref-a"), rowVariant("ref-b")};
  }

  // The single `setInputs` call counts as the row's first redraw. The callback writes to the
  // fixture's list, so a row must not outlive the fixture; being owned by the test body, it does
  // not.
  std::unique_ptr<ModelVariantRow> row(const core::ModelVariant& v) {
    auto made = std::make_unique<ModelVariantRow>(
        *model_, [this](ModelLibraryPendingDeletion d) { deletions_.append(d); });
    made->setInputs({entry_, v, {entry_}}, model_->state());
    return made;
  }
  // The action is the part of the object name after the colon, so "variantAction:pause" gives
  // "pause". The order of the buttons is kept, and the tests compare it too.
  static QStringList actions(const QWidget& row) {
    QStringList names;
    for (auto* button : row.findChildren<QAbstractButton*>()) {
      if (button->objectName().startsWith(QLatin1String("variantAction:"))) {
        names.append(button->objectName().section(QLatin1Char(':'), 1));
      }
    }
    return names;
  }
  // Gives null when the row does not offer the action, which the tests also use as a check before
  // a click.
  static QAbstractButton* action(const QWidget& row, const char* name) {
    return row.findChild<QAbstractButton*>(QStringLiteral("variantAction:") + QLatin1String(name));
  }

  core::ModelLibraryEntry entry_;
  QList<ModelLibraryPendingDeletion> deletions_;
};

TEST_F(ModelVariantRowTest, ControlsFollowTheVariantsState) {
  struct Case {
    const char* name;
    core::ModelVariant variant;
    QStringList actions;
  };
  const Case cases[] = {
      {"not downloaded", rowVariant("ref-a"), {"download"}},
      {"downloading",
       rowVariant("ref-a", ModelStatus::notDownloaded, JobStatus::processing),
       {"pause", "cancel"}},
      {"paused",
       rowVariant("ref-a", ModelStatus::notDownloaded, JobStatus::paused),
       {"resume", "cancel"}},
      {"failed",
       rowVariant("ref-a", ModelStatus::notDownloaded, JobStatus::failed),
       {"download", "delete"}},
      {"available", rowVariant("ref-a", ModelStatus::available), {"use", "delete"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto made = row(c.variant);
    EXPECT_EQ(actions(*made), c.actions);
    // The pointer is reduced to whether a bar exists. The bar must be there exactly when the row
    // offers cancel, that is, while downloading or paused.
    const bool progress = made->findChild<QProgressBar*>(QStringLiteral("variantProgress"));
    EXPECT_EQ(progress, c.actions.contains(QStringLiteral("cancel")));
  }
}

// The engine answers a second start of a running download with the same job, so a second
// press is sent, not held back.
TEST_F(ModelVariantRowTest, EachPressOfDownloadStartsATaskOfItsOwn) {
  core::JobResponse job;
  job.id = QStringLiteral("job_download");
  job.status = JobStatus::queued;
  // The first answer is due after one second on a clock that stands still, so the first submission
  // is still open when the second click comes. The later submissions are answered from the fixed
  // script.
  sidecar_->submitModelDownloadScript.pushValue(job, 1s);
  sidecar_->submitModelDownloadScript.always(job);
  // The follow-up reads wait on the clock, which this test never moves.
  sidecar_->jobStatusScript.always(job);
  const auto made = row(rowVariant("ref-a"));
  QAbstractButton* download = action(*made, "download");
  ASSERT_NE(download, nullptr);
  download->click();
  download->click();
  EXPECT_EQ(sidecar_->callCount(QStringLiteral("submitModelDownloadJob")), 2)
      << "the second press comes while the first download is submitted";

  const auto other = row(rowVariant("ref-b"));
  action(*other, "download")->click();
  EXPECT_EQ(sidecar_->callCount(QStringLiteral("submitModelDownloadJob")), 3);
}

TEST_F(ModelVariantRowTest, DeleteAsksForAConfirmationOfThatVariant) {
  const auto made = row(rowVariant("ref-a", ModelStatus::available));
  action(*made, "delete")->click();
  ASSERT_EQ(deletions_.size(), 1);
  // The title goes through the text lookup, which is why the expected value does as well. The
  // press only records the request; the count of 0 below shows that nothing is cleared before it
  // is confirmed.
  EXPECT_EQ(deletions_.front(),
            (ModelLibraryPendingDeletion{"ref-a", localizedString("ref-a"), "ref-a"}));
  EXPECT_EQ(sidecar_->callCount(QStringLiteral("clearModelDownloadCache")), 0);
}

TEST_F(ModelVariantRowTest, OnlyARowWhoseInputsChangedIsRedrawn) {
  core::ModelVariant a = rowVariant("ref-a", ModelStatus::notDownloaded, JobStatus::processing);
  a.download->downloadedBytes = 10;
  a.download->totalBytes = 100;
  const core::ModelVariant b = rowVariant("ref-b");
  const auto rowA = row(a);
  const auto rowB = row(b);
  // Both counts start at 1 from the helper, so the later values of 2 and 1 are one redraw for the
  // changed row and none for the other.
  ASSERT_EQ(rowA->redrawCount(), 1);
  ASSERT_EQ(rowB->redrawCount(), 1);

  a.download->progress = 55;
  a.download->downloadedBytes = 55;
  rowA->setInputs({entry_, a, {entry_}}, model_->state());
  // Row b gets freshly built but equal inputs. It must compare them by value, since any comparison
  // by address would redraw it on every state change.
  rowB->setInputs({entry_, b, {entry_}}, model_->state());
  EXPECT_EQ(rowA->redrawCount(), 2);
  EXPECT_EQ(rowB->redrawCount(), 1);
  EXPECT_EQ(rowA->labels().statusText,
            localizedString("jobs.state.downloading") + QStringLiteral(" 55%"));
}

// Rows kept through a change of appearance and accent draw their dot, runtime badge and
// progress bar in the colours of the new look.
TEST_F(ModelVariantRowTest, TheDotBadgeAndBarFollowTheLook) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  const test::StoredSetting coral(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::coral));
  // Lets queued change notices run before the rows are built, so they start out in the coral look.
  QApplication::processEvents();
  // No deletion callback is needed because nothing is pressed here. The two flags below, an
  // install running and a job for it, are what make the row show the badge.
  auto installing = std::make_unique<ModelVariantRow>(*model_, nullptr);
  installing->setInputs(
      {entry_, rowVariant("ref-a", ModelStatus::notInstalled), {entry_}, true, true},
      model_->state());
  const auto downloading =
      row(rowVariant("ref-b", ModelStatus::notDownloaded, JobStatus::processing));
  const auto available = row(rowVariant("ref-a", ModelStatus::available));
  // The centre pixel is read because the dot's edge is blended with the background. The
  // coordinates come from the grabbed image, so they hold at any pixel ratio.
  const auto drawnDot = [](const QWidget& made) {
    auto* dot = made.findChild<QWidget*>(QStringLiteral("variantDot"));
    if (!dot) return QColor();
    const QImage drawn = dot->grab().toImage();
    return drawn.pixelColor(drawn.width() / 2, drawn.height() / 2);
  };
  // Proves that the dot was really painted in coral first. Without this, the check after the
  // switch could pass on a row that had not been drawn before.
  ASSERT_EQ(drawnDot(*installing).rgb(), palette(AppTheme::coral).accent.rgb());

  const test::StoredAppearance dark(AppAppearanceMode::dark);
  const test::StoredSetting ocean(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::ocean));
  QApplication::processEvents();
  ASSERT_EQ(AppearanceContext::shared().theme(), AppTheme::ocean);
  ASSERT_EQ(currentColorScheme(), ColorScheme::dark);
  const QColor accent = palette(AppTheme::ocean).accent;
  // If the two accents were equal, an unchanged dot would pass the checks below, so their
  // difference is confirmed first.
  ASSERT_NE(accent.rgb(), palette(AppTheme::coral).accent.rgb());
  EXPECT_EQ(drawnDot(*installing).rgb(), accent.rgb());
  auto* badge = installing->findChild<RuntimeInstallingStatusBadge*>(
      QStringLiteral("RuntimeInstallingStatusBadge"));
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->effectiveTint().rgb(), accent.rgb());
  // The available dot follows the system green and not the accent, so the change of theme must not
  // tint it.
  EXPECT_EQ(drawnDot(*available).rgb(), system_colors::green().rgb());
  // The download bar is the thin capsule, filled blue on a faint track of it.
  auto* bar = downloading->findChild<CapsuleProgressBar*>(QStringLiteral("variantProgress"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->size(), QSize(108, 6));
  EXPECT_EQ(bar->colors().fill.rgb(), system_colors::blue().rgb());
  // The whole colour is compared here, opacity included, because the track differs from the fill
  // only in its 0.18 opacity. The `rgb()` comparison used for the fill would not notice that.
  EXPECT_EQ(bar->colors().track, withOpacity(system_colors::blue(), 0.18));
}

}  // namespace
}  // namespace ondara::app
