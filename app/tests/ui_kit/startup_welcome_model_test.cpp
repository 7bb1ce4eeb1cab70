// The welcome screen's content for each engine phase and installer state.
#include "app/ui_kit/startup_welcome_model.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <cmath>
#include <limits>

#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/startup_welcome_view.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/settings/settings.hpp"
#include "support/event_wait.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using Phase = core::SidecarPhase;
using Bootstrap = core::LocalEngineBootstrapPhase;
using Mode = core::LocalEngineDistributionMode;

// Sets the phase, the bootstrap status and the URL; the other inputs keep their defaults, which
// the tests change afterwards. Called with a phase alone, it describes a bundled engine with
// nothing to install, so the model has no install row and the engine row is step 0.
StartupWelcomeInputs inputs(Phase phase, Mode mode = Mode::bundled,
                            Bootstrap bootstrap = Bootstrap::notRequired,
                            std::optional<double> progress = std::nullopt) {
  StartupWelcomeInputs in;
  in.phase = phase;
  in.bootstrapStatus = core::LocalEngineBootstrapStatus(mode, bootstrap, progress);
  in.baseURL = QUrl(QStringLiteral("http://127.0.0.1:19280"));
  return in;
}

// Keeps the order of the rows, so comparing the result with a list checks the number of rows,
// their order and their badges at once.
std::vector<QString> badges(const StartupWelcomeModel& model) {
  std::vector<QString> result;
  for (const auto& step : model.steps) result.push_back(step.badge);
  return result;
}

// The expected values are text keys, not translated texts, so the table holds in whatever language
// the lookup uses.
TEST(StartupWelcomeModel, EnginePhasesGiveHeadlinePillDotAndSections) {
  const struct {
    Phase phase;
    const char* headline;
    const char* pill;
    StartupStatusDot dot;
    bool failure;
  } cases[] = {
      {Phase::stopped, "startup.status.headline.waiting", "startup.status.pill.stopped",
       StartupStatusDot::amber, false},
      {Phase::starting, "startup.status.headline.preparing", "startup.status.pill.starting",
       StartupStatusDot::orange, false},
      {Phase::running, "startup.status.headline.ready", "startup.status.pill.running",
       StartupStatusDot::green, false},
      {Phase::connectedExternal, "startup.status.headline.ready", "startup.status.pill.connected",
       StartupStatusDot::green, false},
      {Phase::unavailable, "startup.status.headline.failed", "startup.status.pill.unavailable",
       StartupStatusDot::red, true},
      {Phase::exited, "startup.status.headline.failed", "startup.status.pill.exited",
       StartupStatusDot::red, true},
  };
  for (const auto& c : cases) {
    const StartupWelcomeModel model = startupWelcomeModel(inputs(c.phase));
    // The pill key differs in each case while the headline key repeats, so the pill tells which
    // phase failed.
    SCOPED_TRACE(c.pill);
    EXPECT_EQ(model.headlineKey, c.headline);
    EXPECT_EQ(model.statusPillKey, c.pill);
    EXPECT_EQ(model.dot, c.dot);
    EXPECT_EQ(model.showsFailureSection, c.failure);
    EXPECT_EQ(model.showsActionRow, c.failure);
    // The failure section takes the place of the progress rows: a failed phase has no steps at
    // all. The front row may therefore be read only behind the check below, as front() on an empty
    // vector is undefined.
    EXPECT_EQ(model.steps.empty(), c.failure);
    // The packaged mode never shows the install row.
    if (!c.failure) {
      EXPECT_EQ(model.steps.front().titleKey, "startup.step.local_engine.title");
    }
  }
}

// The badge and the bar come from the same fraction but are bounded separately. 0.456 gives 45%,
// where rounding would give 46%. 1.2 reads 120% while the bar stops at 1.0, and -0.1 gives zero
// for both. NaN and infinity count as no progress. 1e300 is finite, so its bar is full, but its
// badge stops at a ceiling; 1e302 percent would not fit a 64-bit integer.
TEST(StartupWelcomeModel, InstallingShowsTruncatedPercentagesAndAClampedBar) {
  const struct {
    std::optional<double> progress;
    const char* badge;
    std::optional<double> bar;
  } cases[] = {
      {0.456, "45%", 0.456},
      {1.2, "120%", 1.0},
      {-0.1, "0%", 0.0},
      {std::nullopt, "startup.step.badge.booting", std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), "0%", 0.0},
      {std::numeric_limits<double>::infinity(), "0%", 0.0},
      {1e300, "1000000000000000%", 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.badge);
    const StartupWelcomeModel model = startupWelcomeModel(
        inputs(Phase::stopped, Mode::bootstrapDownload, Bootstrap::installing, c.progress));
    // The phase is stopped, which by itself gives the waiting headline and the stopped pill; a
    // running installation overrides both.
    EXPECT_EQ(model.headlineKey, "startup.bootstrap.headline.installing");
    EXPECT_EQ(model.statusPillKey, "startup.status.pill.starting");
    EXPECT_EQ(model.detailText, "startup.bootstrap.detail.installing");
    // The install row comes before the four rows of the bundled mode and moves the engine row to
    // index 1. This must be an ASSERT, as the lines below index into the vector.
    ASSERT_EQ(model.steps.size(), 5u);
    EXPECT_EQ(model.steps[0].titleKey, "startup.step.local_engine_install.title");
    EXPECT_EQ(model.steps[0].badge, c.badge);
    EXPECT_EQ(model.steps[1].badge, "startup.step.badge.pending");
    // Progress is present even when the fraction is unknown: the nullopt case still has an
    // installProgress, with an empty fraction and the booting badge.
    ASSERT_TRUE(model.installProgress);
    EXPECT_EQ(model.installProgress->fraction, c.bar);
    EXPECT_FALSE(model.showsActionRow);
  }
}

TEST(StartupWelcomeModel, BootstrapNotRequiredDoesNotOverrideButKeepsTheEnginePending) {
  const StartupWelcomeModel model =
      startupWelcomeModel(inputs(Phase::running, Mode::bootstrapDownload, Bootstrap::notRequired));
  // Headline and pill come from the engine phase again, because an installer that has nothing to
  // do leaves them alone.
  EXPECT_EQ(model.headlineKey, "startup.status.headline.ready");
  EXPECT_EQ(model.statusPillKey, "startup.status.pill.running");
  // The install row depends on the download mode, not on work being done, so it stays and reads
  // ready.
  EXPECT_EQ(model.steps[0].detail, "startup.step.local_engine_install.detail.ready");
  EXPECT_EQ(model.steps[0].badge, "startup.step.badge.ready");
  // In the download mode a bootstrap that is not required leaves the engine row pending, even
  // though the phase is running.
  EXPECT_EQ(model.steps[1].badge, "startup.step.badge.pending");
  EXPECT_FALSE(model.installProgress);
}

TEST(StartupWelcomeModel, FailedInstallFollowsTheEngineDotAndShowsActions) {
  const StartupWelcomeModel model =
      startupWelcomeModel(inputs(Phase::stopped, Mode::bootstrapDownload, Bootstrap::failed));
  EXPECT_EQ(model.headlineKey, "startup.bootstrap.headline.failed");
  EXPECT_EQ(model.statusPillKey, "startup.status.pill.unavailable");
  EXPECT_EQ(model.detailText, "startup.bootstrap.detail.failed");
  // The pill and the dot have different sources here: the pill reports the failed installation,
  // while the dot keeps the amber of a stopped engine.
  EXPECT_EQ(model.dot, StartupStatusDot::amber);
  // A failed installation is not an engine failure. The rows stay, with the retry badge on the
  // first, and the failure section stays hidden, but the action row appears as it does for a
  // failed engine.
  EXPECT_FALSE(model.showsFailureSection);
  EXPECT_EQ(model.steps[0].badge, "startup.step.badge.retry");
  EXPECT_TRUE(model.showsActionRow);
}

TEST(StartupWelcomeModel, ExitedWithoutCodeShowsTheMessageOnly) {
  StartupWelcomeInputs in = inputs(Phase::exited);
  in.errorMessage = QStringLiteral("<b>The engine exited.</b>");
  StartupWelcomeModel model = startupWelcomeModel(in);
  EXPECT_EQ(model.detailText, "startup.status.detail.failed");
  // The model passes the message on with its markup untouched; showing it literally is left to the
  // view's labels.
  EXPECT_EQ(model.failureMessage, in.errorMessage);
  EXPECT_FALSE(model.failureSuggestion);
  // A code with its own suggestion text replaces the fixed detail.
  in.errorCode = QStringLiteral("sidecar_start_timeout");
  model = startupWelcomeModel(in);
  // detailText can hold either a key, as in the first half of this test, or a text already looked
  // up, as here. Detail and suggestion are the same string in this case.
  EXPECT_EQ(model.detailText, localizedString("errors.sidecar.sidecar_start_timeout.suggestion"));
  EXPECT_EQ(model.failureSuggestion, model.detailText);
}

// One set of inputs is changed step by step, so each block builds on the flags and counts set
// before it and the order of the blocks matters.
TEST(StartupWelcomeModel, DataRowsWaitForTheCatalogueAndCountWhenLive) {
  StartupWelcomeInputs in = inputs(Phase::running);
  StartupWelcomeModel model = startupWelcomeModel(in);
  EXPECT_EQ(model.detailText, "startup.status.detail.ready.finalizing");
  EXPECT_EQ(badges(model),
            (std::vector<QString>{"startup.step.badge.ready", "startup.step.badge.syncing",
                                  "startup.step.badge.loading", "startup.step.badge.restoring"}));
  EXPECT_EQ(model.steps[2].detail, "startup.step.voice_library.detail.preparing");

  in.hasLoadedModelCatalog = true;
  model = startupWelcomeModel(in);
  EXPECT_EQ(model.detailText, "startup.status.detail.ready.finalizing")
      << "settled only after the minimum time too";
  in.minimumDurationComplete = true;
  model = startupWelcomeModel(in);
  EXPECT_EQ(model.detailText, "startup.status.detail.ready.launching");
  EXPECT_EQ(badges(model),
            (std::vector<QString>{"startup.step.badge.ready", "startup.step.badge.ready",
                                  "startup.step.badge.new", "startup.step.badge.fresh"}));
  // An empty catalogue that has loaded is a finished state: with a count of 0 the row is ready and
  // has a detail of its own. With 12 models the number replaces the ready badge.
  EXPECT_EQ(model.steps[1].detail, "startup.step.model_catalog.detail.ready_empty");

  in.modelCount = 12;
  model = startupWelcomeModel(in);
  EXPECT_EQ(model.steps[1].badge, "12");
  EXPECT_EQ(model.steps[1].detail, "startup.step.model_catalog.detail.running");

  // Loaded but not live: counts still show, empty rows keep their loading badge.
  in.phase = Phase::starting;
  model = startupWelcomeModel(in);
  EXPECT_EQ(model.steps[1].badge, "12");
  EXPECT_EQ(model.steps[1].detail, "startup.step.model_catalog.detail.preparing");
  EXPECT_EQ(model.steps[2].badge, "startup.step.badge.loading");

  in.phase = Phase::connectedExternal;
  model = startupWelcomeModel(in);
  // An external engine counts as live like a running one, but takes its own detail texts.
  EXPECT_EQ(model.detailText, "startup.status.detail.external.connected");
  EXPECT_EQ(model.steps[0].detail, "startup.step.local_engine.detail.connected");
  // The minimum time is still complete here, so this shows that the catalogue is needed as well
  // before the detail moves on from finalizing.
  in.hasLoadedModelCatalog = false;
  EXPECT_EQ(startupWelcomeModel(in).detailText, "startup.status.detail.external.finalizing");
}

TEST(StartupWelcomeModel, TheEngineRowSaysConnectedOnlyForAnExternalEngine) {
  const std::pair<Phase, const char*> cases[] = {
      {Phase::stopped, "startup.step.local_engine.detail.launching"},
      {Phase::starting, "startup.step.local_engine.detail.launching"},
      {Phase::running, "startup.step.local_engine.detail.launching"},
      {Phase::connectedExternal, "startup.step.local_engine.detail.connected"},
  };
  for (const auto& [phase, detail] : cases) {
    const StartupWelcomeModel model = startupWelcomeModel(inputs(phase));
    ASSERT_FALSE(model.steps.empty());
    EXPECT_EQ(model.steps[0].detail, QString::fromLatin1(detail)) << static_cast<int>(phase);
    // A result equal to the key would mean that no text was found and that the screen would show
    // the key itself.
    EXPECT_NE(localizedString(model.steps[0].detail), model.steps[0].detail);
  }
}

// An activity is a key, optionally followed by "::" and one argument. "resident.port::19280" puts
// 19280 into the text of resident.port. With a second "::" the string comes back unchanged, and
// without any it is looked up as a plain key.
TEST(StartupWelcomeModel, ActivitiesWithOneArgumentAreFormatted) {
  EXPECT_EQ(startupActivityText("resident.port::19280"), "Port: 19280");
  EXPECT_EQ(startupActivityText("resident.port::a::b"), "resident.port::a::b");
  EXPECT_EQ(startupActivityText("app.name"), "Ondara");
  StartupWelcomeInputs in =
      inputs(Phase::stopped, Mode::bootstrapDownload, Bootstrap::activating, 0.5);
  in.bootstrapStatus.currentActivity = QStringLiteral("resident.port::7");
  // The model formats the activity itself, so the view receives finished text. Progress is present
  // while activating too, not just while installing.
  EXPECT_EQ(startupWelcomeModel(in).installProgress->activity, "Port: 7");
}

// Every activity the installer's output gives has a text of its own, none shows its key.
TEST(StartupWelcomeModel, InstallerActivitiesHaveTexts) {
  EXPECT_EQ(startupActivityText("startup.bootstrap.activity.downloading_dependency::numpy"),
            QStringLiteral("Downloading numpy…"));
  for (const char* key : {"downloading_dependencies", "installing_dependencies",
                          "preparing_build_requirements", "preparing_metadata", "building_wheels",
                          "install_complete"}) {
    const QString activity = QStringLiteral("startup.bootstrap.activity.") + key;
    EXPECT_NE(startupActivityText(activity), activity) << key;
  }
}

TEST(StartupWelcomeView, ShowsTheModelAsPlainTextAndRunsItsActions) {
  int retries = 0;
  int settings = 0;
  // The actions are given by position: the first opens the settings, the second retries, and the
  // third is left empty because this test does not trigger it.
  StartupWelcomeView view({[&] { ++settings; }, [&] { ++retries; }, {}});
  StartupWelcomeInputs in = inputs(Phase::unavailable);
  in.errorMessage = QStringLiteral("<img src=x>failed");
  view.setInputs(in);
  EXPECT_EQ(view.statusText(), localizedString("startup.status.pill.unavailable"));
  EXPECT_EQ(view.errorText(), "<img src=x>failed");
  for (QLabel* label : view.findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) {
      // A QLabel left on its automatic format would take a message such as this one for rich text
      // and render the tag instead of showing it.
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
  }
  auto* primary = view.findChild<StartupWelcomePrimaryButton*>();
  ASSERT_NE(primary, nullptr);
  EXPECT_GE(primary->sizeHint().width(), 150);
  // click() triggers the button without a position, so it checks the action alone; the mouse
  // clicks below also go through the hit test.
  primary->click();
  EXPECT_EQ(retries, 1);
  // Only the rounded rectangle takes clicks: not its corner.
  primary->resize(primary->sizeHint());
  QTest::mouseClick(primary, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(retries, 1);
  QTest::mouseClick(primary, Qt::LeftButton, {}, primary->rect().center());
  EXPECT_EQ(retries, 2);
  view.findChildren<StartupWelcomeSecondaryButton*>().front()->click();
  EXPECT_EQ(settings, 1);
}

// Every badge reads in the accent, on a capsule: the radius is half its height.
TEST(StartupWelcomeView, EveryBadgeReadsInTheAccentOnACapsule) {
  StartupWelcomeView view({});
  StartupWelcomeInputs in = inputs(Phase::running);
  in.hasLoadedModelCatalog = true;
  in.modelCount = 4;
  view.setInputs(in);
  QStringList shown;
  for (QLabel* badge : view.findChildren<QLabel*>(QStringLiteral("badge"))) {
    shown << badge->text();
    EXPECT_EQ(badge->palette().color(QPalette::WindowText), currentAccentColor())
        << badge->text().toStdString();
    // A badge without a surface counts as radius 0 and fails here rather than being skipped.
    EXPECT_GE(continuousSurfaceRadius(*badge).value_or(0), badge->height() / 2.0);
    const auto surface = continuousSurfaceColors(*badge);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->fill.color(),
              withOpacity(currentAccentColor(), currentColorScheme() == ColorScheme::light ? 0.10 : 0.14));
  }
  // These two lines also prove that the loop saw badges; with none found by that name, its checks
  // would pass without testing anything. The 4 is the model count.
  EXPECT_TRUE(shown.contains(localizedString("startup.step.badge.ready")));
  EXPECT_TRUE(shown.contains(QStringLiteral("4")));
}

// Pictures of the screen while the engine installs and after it failed, in both appearances.
TEST(StartupWelcomeView, PicturesInBothAppearances) {
  StartupWelcomeInputs installing =
      inputs(Phase::stopped, Mode::bootstrapDownload, Bootstrap::installing, 0.4);
  installing.bootstrapStatus.currentActivity = QStringLiteral("resident.port::19280");
  StartupWelcomeInputs failed = inputs(Phase::unavailable);
  failed.errorMessage = QStringLiteral("The vezuv evezir did not answer.");
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    // The appearance must be a named object made before the view: it holds for one pass of the
    // loop, and a temporary would end before anything was drawn.
    const test::StoredAppearance appearance(mode);
    const QString scheme = mode == AppAppearanceMode::light ? "light" : "dark";
    for (const auto& [name, in] : {std::pair{QStringLiteral("installing"), installing},
                                   std::pair{QStringLiteral("failed"), failed}}) {
      StartupWelcomeView view({});
      view.setInputs(in);
      view.resize(1280, 840);
      view.show();
      // Lets the pending show and layout events run, so that the picture is taken of the finished
      // screen.
      core::test::drainEvents();
      const QImage picture = view.grab().toImage();
      // The test checks just that a picture was made and compares no pixels. The pictures are kept
      // under names such as welcome_installing_light.png.
      EXPECT_FALSE(picture.isNull());
      test::keepPicture(view, QStringLiteral("welcome_%1_%2.png").arg(name, scheme));
    }
  }
}

}  // namespace
}  // namespace ondara::app
