// The settings workspace's widgets offscreen: the sidebar follows the shell's settings section
// both ways, each section routes to its page, the pages write the user defaults and the
// long-text bindings, the reset confirmation is a window-modal sheet, and the shell builds the
// workspace for the settings module.
#include "app/settings/settings_workspace_view.hpp"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "app/audit/artifact_detail_overlay.hpp"
#include "app/audit/audit_center_overlay.hpp"
#include "app/settings/about_sheet.hpp"
#include "app/settings/open_source_licenses_sheet.hpp"
#include "app/settings/sections/defaults_section.hpp"
#include "app/settings/sections/general_section.hpp"
#include "app/settings/sections/local_engine_section.hpp"
#include "app/settings/sections/privacy_section.hpp"
#include "app/settings/settings_kit_views.hpp"
#include "app/settings/storage/settings_storage_page_view.hpp"
#include "app/settings/storage_sheets.hpp"
#include "app/settings/text_ai/settings_llm_page.hpp"
#include "app/settings/text_ai/text_ai_rules.hpp"
#include "app/shell/product_shell_module.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/workspaces/workspaces.hpp"
#include "core/playback/file_audio_capture.hpp"
#include "core/settings/distribution.hpp"
#include "core/settings/login_items.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "support/event_wait.hpp"
#include "support/fixed_values.hpp"
#include "support/run_task.hpp"
#include "support/settings_fakes.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_feed.hpp"
#include "support/update_stream.hpp"

namespace ondara::app {
namespace {

namespace keys = core::OndaraSettingKeys;

// Answers the long-text values at once.
class ImmediateEngine final : public test::NoSettingsEngine {
 public:
  // Completes without awaiting anything, so a load ends as soon as its coroutine is run. The three
  // values are the chunk length, the crossfade and the normalize flag, in the order
  // updateSpeechDefaults takes them. The chunk length of 300 is what a test waits for to know that
  // the load has arrived.
  QCoro::Task<std::optional<core::SpeechDefaultsResponse>> fetchSpeechDefaults() override {
    ++speechFetches;
    std::optional<core::SpeechDefaultsResponse> answer =
        core::SpeechDefaultsResponse{300, 60, false};
    co_return answer;
  }
  // Echoes the three values it is given, as an engine that accepted them would. Nothing is kept: a
  // later fetchSpeechDefaults still answers 300, 60 and false, so a test that expects a written
  // value to survive a reload needs a different fake.
  QCoro::Task<std::optional<core::SpeechDefaultsResponse>> updateSpeechDefaults(
      qint64 chunk, qint64 crossfade, bool normalize) override {
    std::optional<core::SpeechDefaultsResponse> answer =
        core::SpeechDefaultsResponse{chunk, crossfade, normalize};
    co_return answer;
  }

  // Counts the loads, so a test can tell one load at opening from a further one started by a
  // change of section.
  int speechFetches = 0;
};

// A text AI service whose answers are set by the test. Loads and saves both answer with `stored`,
// and a save does not alter it, so after saving a new key the service still reports the masked
// one. What the page sent is read from `saves`, not from the answer.
class ScriptedTextAI final : public TextAIPrefsService {
 public:
  // The same configuration is given twice: in the top-level fields and as the "openai_compatible"
  // entry of the per-provider map. Change both together, or the provider in use and its own entry
  // disagree.
  ScriptedTextAI() {
    core::TextAIPrefsResponse response;
    response.externalProvider = "openai_compatible";
    response.apiKey = test::kMasked;
    response.baseURL = test::kLocalURL;
    response.modelID = "fake-model";
    response.configured = "true";
    response.externalSharingConsent = true;
    response.externalProviderConfigs.insert(
        "openai_compatible", core::LLMProviderConfigResponse{test::kMasked, test::kLocalURL,
                                                             "fake-model", "true", true});
    stored = response;
  }
  QCoro::Task<std::optional<core::TextAIPrefsResponse>> fetch() override {
    // Counted before the outcome is chosen, so a failed load counts too. The test of the unloaded
    // page waits on this number, because with a failed load there is no loaded state to wait for.
    ++fetches;
    std::optional<core::TextAIPrefsResponse> answer;
    if (answersFetch) answer = stored;
    co_return answer;
  }
  // Records the request and answers with the unchanged `stored`. The request is kept whole, which
  // lets a test compare the typed key and the base URL that were sent.
  QCoro::Task<std::optional<core::TextAIPrefsResponse>> save(TextAISaveRequest request) override {
    saves.push_back(request);
    std::optional<core::TextAIPrefsResponse> answer = stored;
    co_return answer;
  }
  // Answers `testAnswer` when the test has set one, otherwise a refusal. The spaces around the
  // refusal's text are deliberate input: the page is expected to show "upstream refused" without
  // them.
  QCoro::Task<std::optional<core::LLMTestResponse>> test(QString) override {
    ++tests;
    core::LLMTestResponse response;
    response.success = false;
    response.error = QStringLiteral("  upstream refused  ");
    std::optional<core::LLMTestResponse> answer = testAnswer.value_or(response);
    co_return answer;
  }
  // No local model variant is selected in these tests.
  std::optional<QString> selectedLocalVariant() const override { return std::nullopt; }

  // The answer to both fetch and save. The constructor fills it with a configured external
  // provider whose sharing consent is given.
  core::TextAIPrefsResponse stored;
  // A failed load when false.
  bool answersFetch = true;
  // The test's outcome; a refusal when unset.
  std::optional<core::LLMTestResponse> testAnswer;
  // The counters grow over the whole test and are not reset, so a test that runs several
  // connection tests compares against its own running count.
  int fetches = 0;
  int tests = 0;
  // The save requests in the order they came.
  std::vector<TextAISaveRequest> saves;
};

// Builds a settings workspace over fakes and a temporary settings file. The members are destroyed
// in reverse order of declaration, so `view_` goes before the defaults, clocks, services and
// update controller it was handed as plain pointers or references. Keep a new dependency of the
// view above `view_`.
class SettingsWorkspaceViewTest : public ::testing::Test {
 protected:
  // Two stores are in play: the shell state is built on the fixture's defaults, while the pages
  // get `defaults_`, backed by the temporary file. Registering the defaults makes a key that was
  // never written read as its registered value, which the checks of untouched switches and of the
  // reset rely on.
  SettingsWorkspaceViewTest() : shell_(fixture_.defaults(), fixture_.clock()) {
    defaults_.registerDefaults(core::OndaraSettings::defaults());
    clock_.setAutoAdvance(false);
  }

  // Opens the workspace and shows it at a fixed size. Whatever the first page must find (stored
  // values, the selected section, `buildInfo_`, `sharedPreferences_`) has to be set before the
  // call. It may be called again in one test: the new view is built first, and the assignment to
  // `view_` then destroys the previous one, so references to the old view's pages are no longer
  // valid.
  SettingsWorkspaceView& open(bool packaged = true) {
    SettingsWorkspaceModel::Services services;
    services.defaults = &defaults_;
    services.clock = &clock_;
    services.engine = &engine_;
    services.textAI = &textAI_;
    services.microphone = microphone_.get();
    services.loginItems.autostartFolder = autostart();
    services.loginItems.applicationExecutable = test::kBuildBin + "/Ondara";
    services.loginItems.isPackagedApp = packaged;
    services.loginItems.executableImage = "/proc/self/exe";
    // Captures the fixture, not the value, so the answer is whatever `sharedPreferences_` holds
    // when the page asks.
    services.loginHelperPreferencesAvailable = [this] { return sharedPreferences_; };
    services.interfaceLanguage = [] { return QStringLiteral("en"); };
    services.storage = storage_.get();
    SettingsWorkspaceInputs inputs;
    // The build information is also read through the fixture, so a test picks a website or store
    // build by assigning `buildInfo_` before opening. The controller is owned here; the view's
    // inputs carry a plain pointer to it.
    updates_ = std::make_unique<AppUpdateController>(
        test::updateEnvironment(defaults_, clock_, {}, [this] { return buildInfo_; }));
    inputs.updateController = updates_.get();
    // The two shell screens are replaced by counters, so a test can tell that a button asked for
    // its own screen and not for the other.
    inputs.openModelLibrary = [this] { ++modelLibraryOpened_; };
    inputs.openAgentAPI = [this] { ++agentAPIOpened_; };
    view_ = std::make_unique<SettingsWorkspaceView>(fixture_.viewModel(), shell_, std::move(inputs),
                                                    services);
    view_->resize(1000, 760);
    view_->show();
    return *view_;
  }

  // Lies inside the temporary folder, which keeps the login switches from touching the real
  // autostart folder of the account running the tests.
  QString autostart() const { return folder_.filePath("config/autostart"); }
  // Uses the same folder and executable as open() hands to the page. The tests derive the entry
  // paths from this environment and then look for the files the page wrote, so the two must be
  // changed together.
  core::LoginItemEnvironment loginEnvironment() const {
    core::LoginItemEnvironment environment;
    environment.autostartFolder = autostart();
    environment.applicationExecutable = test::kBuildBin + "/Ondara";
    return environment;
  }

  template <typename Page>
  Page& page() {
    // Casts the page shown to the type the test names. Precondition: that page's section is
    // already selected. The check is an EXPECT because the ASSERT macros return void and cannot
    // stand in a function that returns a reference.
    auto* shown = qobject_cast<Page*>(view_->currentPage());
    EXPECT_NE(shown, nullptr);
    return *shown;
  }

  // The storage page opened over the engine's `summary`, once its census shows.
  SettingsStoragePageView& openStorage(const core::StorageSummaryResponse& summary) {
    // The summary is scripted and the section selected before open(), so the workspace starts on
    // the storage page with the fake already able to answer. The refresh is then run to its end,
    // and the five janitor rows are the sign that the page has drawn its census.
    fixture_.fake().storageSummaryScript.always(summary);
    shell_.setSelectedSettingsSection(OndaraSettingsSection::storage);
    auto& view = open();
    auto& storage = page<SettingsStoragePageView>();
    QTest::qWait(0);
    core::test::runTask(view.model().storage().refreshStorageData(false));
    // A helper that returns a value cannot abort the test, so a missing census is only recorded
    // here. Callers follow with ASSERT_FALSE(HasFailure()) before they index into the rows.
    EXPECT_TRUE(core::test::spinUntil([&] {
      return storage.findChildren<QWidget*>(QStringLiteral("DiskJanitorRow")).size() == 5;
    }));
    return storage;
  }

  // What the login helper's preferences check answers; true unless a test sets it to false before
  // opening.
  bool sharedPreferences_ = true;
  // Comes before `shell_` and `storage_`, which are both initialised from it.
  test::UiFixture fixture_;
  ShellState shell_;
  // Must stay above `defaults_`, whose initialiser takes the settings file's path from this
  // folder.
  QTemporaryDir folder_;
  core::UserDefaults defaults_{folder_.filePath("settings.json")};
  core::ManualClock clock_;
  ImmediateEngine engine_;
  ScriptedTextAI textAI_;
  // The capture has a clock of its own, so moving `clock_` in a test does not drive the microphone
  // side.
  core::ManualClock captureClock_;
  core::FileAudioCapture capture_{captureClock_, {}};
  std::unique_ptr<core::MicrophoneAccess> microphone_ = core::makeMicrophoneAccess(capture_);
  // A website build unless a test assigns another before calling open(); read through a lambda by
  // the update environment.
  QVariantMap buildInfo_ = test::websiteBuildInfo();
  std::unique_ptr<AppUpdateController> updates_;
  std::unique_ptr<StorageEngine> storage_ = makeViewModelStorageEngine(fixture_.viewModel());
  // Null until open() is called, so page() may be used only after it.
  std::unique_ptr<SettingsWorkspaceView> view_;
  int modelLibraryOpened_ = 0;
  int agentAPIOpened_ = 0;
};

// Checks both directions: a click on a row must change the shell's section, and a section set on
// the shell must change the page and the lit row. The checks follow each change directly, without
// running the event loop, so the workspace has to update synchronously.
TEST_F(SettingsWorkspaceViewTest, TheSidebarFollowsTheShellsSectionBothWays) {
  auto& view = open();
  const QList<OndaraSettingsSection> rows = settingsSidebarSections();
  EXPECT_EQ(rows, (QList<OndaraSettingsSection>{
                      OndaraSettingsSection::general, OndaraSettingsSection::localEngine,
                      OndaraSettingsSection::llm, OndaraSettingsSection::storage,
                      OndaraSettingsSection::privacy}));
  // The defaults section has a page but no row of its own, so the lookup answers null for it
  // instead of a hidden row.
  EXPECT_EQ(view.sidebarRow(OndaraSettingsSection::defaults), nullptr);

  const struct {
    OndaraSettingsSection section;
    const char* pageName;
    const char* titleKey;
  } cases[] = {
      {OndaraSettingsSection::localEngine, "SettingsLocalEngineSectionView",
       "settings.section.local_engine.title"},
      {OndaraSettingsSection::storage, "SettingsStoragePageView", "settings.section.storage.title"},
      {OndaraSettingsSection::privacy, "SettingsPrivacySectionView",
       "settings.section.privacy.title"},
      {OndaraSettingsSection::general, "SettingsGeneralSectionView",
       "settings.section.general.title"},
  };
  // The workspace opens on the general page, so the cases start elsewhere and end with general.
  // That way each click really changes the section, including the one that returns to the first
  // page.
  for (const auto& c : cases) {
    QTest::mouseClick(view.sidebarRow(c.section), Qt::LeftButton);
    EXPECT_EQ(shell_.selectedSettingsSection(), c.section) << c.pageName;
    ASSERT_NE(view.currentPage(), nullptr);
    EXPECT_EQ(view.currentPage()->objectName(), c.pageName);
    EXPECT_EQ(view.header().title(), localizedString(QString::fromLatin1(c.titleKey)));
    for (const auto section : rows) {
      // Looks at the whole sidebar and not just the clicked row, which also catches a former row
      // that stays lit.
      EXPECT_EQ(view.sidebarRow(section)->isChecked(), section == c.section) << c.pageName;
    }
  }

  // A click on the row already selected keeps it lit and its page shown.
  QTest::mouseClick(view.sidebarRow(OndaraSettingsSection::general), Qt::LeftButton);
  EXPECT_EQ(shell_.selectedSettingsSection(), OndaraSettingsSection::general);
  // A checkable Qt button that is not in an exclusive group switches itself off on a second click,
  // so the row has to be kept checked deliberately.
  EXPECT_TRUE(view.sidebarRow(OndaraSettingsSection::general)->isChecked());

  // Another screen opens the defaults section through the shell: its page, no row lit.
  shell_.setSelectedSettingsSection(OndaraSettingsSection::defaults);
  EXPECT_EQ(view.currentPage()->objectName(), "SettingsDefaultsSectionView");
  EXPECT_EQ(view.header().title(), localizedString("settings.section.defaults.title"));
  for (const auto section : rows) EXPECT_FALSE(view.sidebarRow(section)->isChecked());
}

TEST_F(SettingsWorkspaceViewTest, OpeningLoadsTheEngineValuesOnceAndTheAboutEntryShowsTheSheet) {
  auto& view = open();
  // The values arrive through a coroutine, so the test waits for the scripted 300 before it counts
  // the loads.
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return view.model().speechLongTextMaxChunkCharacters() == 300; }));
  shell_.setSelectedSettingsSection(OndaraSettingsSection::privacy);
  shell_.setSelectedSettingsSection(OndaraSettingsSection::general);
  // Gives a load wrongly started by the two section changes the chance to run; without this turn
  // of the event loop it could be missed by the count below.
  QCoreApplication::processEvents();
  EXPECT_EQ(engine_.speechFetches, 1);

  // This controller is shared by the whole process. Its presented state is cleared before the
  // click, so that a true afterwards comes from the click, and again at the end, so that it does
  // not carry over into other tests.
  auto& about = AboutOndaraController::shared();
  about.setPresented(false);
  QTest::mouseClick(&view.aboutEntry(), Qt::LeftButton);
  EXPECT_TRUE(about.isPresented());
  // The About entry sits in the sidebar but is not a section: opening the sheet must leave the
  // selection where it was.
  EXPECT_EQ(shell_.selectedSettingsSection(), OndaraSettingsSection::general);
  about.setPresented(false);
}

TEST_F(SettingsWorkspaceViewTest, TheGeneralPageWritesItsSettings) {
  // Stored before opening, because the replacement under test happens when the page appears.
  // "voiceClone" is not among the offered start-up modules listed further down.
  defaults_.setValue(keys::defaultWorkspace, QStringLiteral("voiceClone"));
  auto& view = open();
  auto& general = page<SettingsGeneralSectionView>();
  // The appear action rewrote the start-up workspace to an offered one.
  EXPECT_EQ(defaults_.value(keys::defaultWorkspace).toString(), "voices");
  EXPECT_EQ(general.startupWorkspace().currentData().toString(), "voices");
  // The menu offers the shell's start-up modules, in their order, by their titles.
  QStringList offered;
  // The item data is the value written to the defaults and the item text is its localized title.
  // Titles are compared by index with startupWorkspaceModules(), so a changed order fails as well
  // as a missing entry.
  for (int i = 0; i < general.startupWorkspace().count(); ++i) {
    offered.append(general.startupWorkspace().itemData(i).toString());
    EXPECT_EQ(general.startupWorkspace().itemText(i),
              localizedString(titleKey(startupWorkspaceModules().at(i))));
  }
  EXPECT_EQ(offered, (QStringList{"speech", "transcribe", "voiceSwap", "voices", "models",
                                  "history", "agentAPI", "settings"}));

  // Checked first because the click that follows only flips the switch: it stands for "off" only
  // if the registered default is on.
  EXPECT_TRUE(general.resourceMonitorRow().toggle().isChecked());
  general.resourceMonitorRow().toggle().click();
  EXPECT_FALSE(defaults_.boolValue(keys::showResourceMonitor));
  general.autoplayRow().toggle().click();
  EXPECT_FALSE(defaults_.boolValue(keys::autoplayGeneratedAudio));

  // The appearance is a segmented control: light, dark and system side by side, one chosen.
  const auto& segments = general.appearanceMode().segments();
  // An ASSERT, as the loop indexes three segments.
  ASSERT_EQ(segments.size(), 3);
  const QStringList modes{"light", "dark", "system"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(segments[i]->objectName(), "AppearanceMode_" + modes[i]);
    EXPECT_EQ(segments[i]->text(), localizedString("settings.appearance." + modes[i]));
    EXPECT_EQ(segments[i]->isSelected(), modes[i] == "dark") << modes[i].toStdString();
    // Compares positions on screen, so segments that are created in order but laid out in another
    // order, or on top of each other, fail.
    if (i > 0) {
      EXPECT_GT(segments[i]->x(), segments[i - 1]->x());
    }
  }
  EXPECT_EQ(general.appearanceMode().width(), 240);
  // Starts from dark, the middle segment, and goes to system and then light, so both clicks change
  // the stored mode.
  for (const int i : {2, 0}) {
    QTest::mouseClick(segments[i], Qt::LeftButton);
    EXPECT_EQ(defaults_.value(keys::appAppearanceMode).toString(), modes[i]);
    EXPECT_EQ(general.appearanceMode().selectedIndex(), i);
  }
  // The first theme must be the selected one to begin with, otherwise the click on the last swatch
  // would not be shown to move the selection.
  ASSERT_TRUE(general.themeGrid().choices().front()->isSelected());
  auto* last = general.themeGrid().choices().back();
  QTest::mouseClick(last, Qt::LeftButton);
  EXPECT_EQ(defaults_.value(keys::appTheme).toString(), rawValue(last->theme()));

  // findData answers -1 for a missing entry, hence the check before the index is used.
  const int history = general.startupWorkspace().findData(QStringLiteral("history"));
  ASSERT_GE(history, 0);
  general.startupWorkspace().setCurrentIndex(history);
  // Qt emits `activated` when the user picks an entry, not when code calls setCurrentIndex, so the
  // signal is raised by hand to stand for the user's choice.
  Q_EMIT general.startupWorkspace().activated(history);
  EXPECT_EQ(defaults_.value(keys::defaultWorkspace).toString(), "history");

  // The long-text options open from their disclosure row, which reads as collapsed or expanded
  // to assistive technology; a slider move is rounded to its step.
  const auto disclosureValue = [&general] {
    // The query may answer null, in which case the lambda gives an empty text and the comparisons
    // fail with a readable message instead of a crash.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&general.longTextDisclosure());
    return iface ? iface->text(QAccessible::Value) : QString();
  };
  EXPECT_FALSE(general.maxChunkSlider().isVisible());
  EXPECT_EQ(disclosureValue(), localizedString(QStringLiteral("settings.disclosure.collapsed")));
  QTest::mouseClick(&general.longTextDisclosure(), Qt::LeftButton);
  EXPECT_TRUE(general.maxChunkSlider().isVisible());
  EXPECT_EQ(disclosureValue(), localizedString(QStringLiteral("settings.disclosure.expanded")));
  // The chunk slider works in steps of 50: 437 / 50 is 8.74, which rounds to 9 and gives 450. The
  // crossfade slider works in steps of 10, so 44 becomes 40. The model and the handle must both
  // hold the rounded value.
  general.maxChunkSlider().setValue(437);
  EXPECT_EQ(view.model().speechLongTextMaxChunkCharacters(), 450);
  EXPECT_EQ(general.maxChunkSlider().value(), 450);
  general.crossfadeSlider().setValue(44);
  EXPECT_EQ(view.model().speechLongTextCrossfadeMilliseconds(), 40);

  // A drag stops on a step: the handle and its value text agree at every position, also where
  // the rounded value does not change.
  const auto* chunkText = general.findChild<QLabel*>(QStringLiteral("LongTextMaxChunkValue"));
  const auto* fadeText = general.findChild<QLabel*>(QStringLiteral("LongTextCrossfadeValue"));
  ASSERT_NE(chunkText, nullptr);
  ASSERT_NE(fadeText, nullptr);
  // One drag: `to` is where the handle is pulled, `shown` is where handle, value and text must end
  // up.
  struct Move {
    QSlider* slider;
    const QLabel* text;
    int to, shown;
  };
  QSlider* chunk = &general.maxChunkSlider();
  QSlider* fade = &general.crossfadeSlider();
  // The first move starts at 450 and goes to 470, which rounds back to 450: the value does not
  // change, yet the handle must return from 470. The move of the crossfade slider from 40 to 43 is
  // the same case. 480 is 9.6 steps and goes up to 500; 101 and 199 sit next to a step close to
  // the ends.
  const std::vector<Move> moves{{chunk, chunkText, 470, 450}, {chunk, chunkText, 480, 500},
                                {chunk, chunkText, 1000, 1000}, {chunk, chunkText, 101, 100},
                                {fade, fadeText, 43, 40},       {fade, fadeText, 46, 50},
                                {fade, fadeText, 199, 200}};
  for (const Move& m : moves) {
    // Holding the slider down and setting its position imitates a drag, during which Qt keeps the
    // handle's position apart from the value. That is why value() and sliderPosition() are both
    // checked while the slider is still held.
    m.slider->setSliderDown(true);
    m.slider->setSliderPosition(m.to);
    EXPECT_EQ(m.slider->value(), m.shown) << m.to;
    EXPECT_EQ(m.slider->sliderPosition(), m.shown) << m.to;
    // The space after the number matters: without it the text "1000 ..." would also pass for an
    // expected 100.
    EXPECT_TRUE(m.text->text().startsWith(QString::number(m.shown) + QLatin1Char(' ')))
        << m.to << " " << m.text->text().toStdString();
    m.slider->setSliderDown(false);
  }
  // The model holds the last move of each slider, so the drags reached it and did not merely move
  // the handles.
  EXPECT_EQ(view.model().speechLongTextMaxChunkCharacters(), 100);
  EXPECT_EQ(view.model().speechLongTextCrossfadeMilliseconds(), 200);
}

TEST_F(SettingsWorkspaceViewTest, TheGeneralPageHostsTheUpdateBlockInWebsiteBuildsOnly) {
  // The comma operator runs open() first and then evaluates to the page, which allows both to
  // initialise one reference.
  auto& general = (open(), page<SettingsGeneralSectionView>());
  ASSERT_NE(general.appUpdatesSection(), nullptr);
  EXPECT_EQ(general.appUpdatesSection()->versionField().text(), "1.4.0 (140)");
  EXPECT_EQ(general.appUpdatesSection()->badge().text(),
            localizedString(QStringLiteral("updates.badge.ready")));

  // The build information is consulted when the update controller is set up, so it is changed
  // before the next open(). The first view is taken down beforehand, which leaves no view alive
  // while open() replaces the controller. `general` must not be used from here on.
  buildInfo_ = test::storeBuildInfo();
  view_.reset();
  auto& store = (open(), page<SettingsGeneralSectionView>());
  EXPECT_EQ(store.appUpdatesSection(), nullptr);
  EXPECT_TRUE(store.storeCard().isVisibleTo(&store));
}

// A picture's colour at a point is the white of the check mark.
bool isWhite(const QImage& image, QPoint at) {
  // The check mark's edges are blended with the swatch's colour, so a channel above 220 counts as
  // white instead of an exact 255.
  const QColor colour = image.pixelColor(at);
  return colour.red() > 220 && colour.green() > 220 && colour.blue() > 220;
}

TEST_F(SettingsWorkspaceViewTest, AClickOnASwatchWritesTheThemeAndTheMarksFollow) {
  open();
  auto& general = page<SettingsGeneralSectionView>();
  const auto& choices = general.themeGrid().choices();
  // The size is asserted because the loop below reads both lists by the same index. Together they
  // establish that there is one swatch for each theme, in the same order.
  ASSERT_EQ(choices.size(), allAppThemes().size());
  for (std::size_t i = 0; i < choices.size(); ++i) {
    EXPECT_EQ(choices[i]->theme(), allAppThemes()[i]) << i;
  }
  // Each theme in turn, then back to the first, then the first once more (a click on the marked
  // swatch keeps it marked): only the clicked swatch is marked.
  std::vector<AppTheme> order(allAppThemes().rbegin(), allAppThemes().rend());
  order.push_back(AppTheme::coral);
  order.push_back(AppTheme::coral);
  for (const AppTheme theme : order) {
    SCOPED_TRACE(rawValue(theme).toStdString());
    // The result is dereferenced without a test for the end of the list; the comparison with
    // allAppThemes() above is what makes a match certain.
    auto* clicked = *std::find_if(choices.begin(), choices.end(),
                                  [theme](auto* choice) { return choice->theme() == theme; });
    QTest::mouseClick(clicked, Qt::LeftButton);
    EXPECT_EQ(defaults_.value(keys::appTheme).toString(), rawValue(theme));
    EXPECT_EQ(general.accentTint(), accentColor(theme));
    for (auto* choice : choices) {
      const bool selected = choice == clicked;
      EXPECT_EQ(choice->isSelected(), selected) << rawValue(choice->theme()).toStdString();
      // The marked swatch's background is 0.07, that of the others 0.001, so an unselected swatch
      // is practically invisible without being fully transparent.
      EXPECT_DOUBLE_EQ(choice->backgroundOpacity(), selected ? 0.07 : 0.001);
      // A point on the check mark's stroke, just below the swatch's centre.
      const QRect swatch = choice->swatchRect();
      // For a swatch 20 wide and 20 high this is the point (10, 11) from its top-left corner.
      // Reading the drawn picture there proves that the mark was repainted, which isSelected()
      // alone would not.
      const QPoint onMark = swatch.topLeft() + QPoint(swatch.width() / 2, swatch.height() / 2 + 1);
      EXPECT_EQ(isWhite(choice->grab().toImage(), onMark), selected)
          << rawValue(choice->theme()).toStdString();
    }
  }
}

// A look stored outside the page (the tray, another window) shows selected in its choosers at once.
TEST_F(SettingsWorkspaceViewTest, TheLookChoosersShowALookStoredElsewhere) {
  open();
  auto& general = page<SettingsGeneralSectionView>();
  const auto& choosers = general.appearanceMode().segments();
  // Kept to show at the end that the segments were updated and not created again. The page itself
  // is compared for the same reason.
  const auto* before = choosers.front();
  // `shownMode` is the index of the segment: 0 light, 1 dark, 2 system. "Light" and "system " show
  // that the stored mode is matched exactly: a different case or a trailing space makes it
  // unknown, and 1 is expected.
  const struct {
    const char* mode;
    int shownMode;
    AppTheme theme;
  } stored[] = {{"light", 0, AppTheme::ocean},
                {"system", 2, AppTheme::coral},
                {"dark", 1, allAppThemes().back()},
                {"light", 0, AppTheme::coral},
                // Unknown modes show dark, as the window falls back to.
                {"sepia", 1, AppTheme::ocean},
                {"", 1, AppTheme::coral},
                {"Light", 1, AppTheme::coral},
                {"system ", 1, AppTheme::coral}};
  for (const auto& look : stored) {
    SCOPED_TRACE(std::string(look.mode) + " " + rawValue(look.theme).toStdString());
    // The two keys are written straight to the store, as another window would do, and the choosers
    // are read directly afterwards. No event loop runs in between, so the page must react to the
    // store's change at once.
    defaults_.setValue(keys::appAppearanceMode, QString::fromLatin1(look.mode));
    defaults_.setValue(keys::appTheme, rawValue(look.theme));
    EXPECT_EQ(general.appearanceMode().selectedIndex(), look.shownMode);
    for (int i = 0; i < choosers.size(); ++i) {
      EXPECT_EQ(choosers[i]->isSelected(), i == look.shownMode) << i;
    }
    for (auto* choice : general.themeGrid().choices()) {
      EXPECT_EQ(choice->isSelected(), choice->theme() == look.theme)
          << rawValue(choice->theme()).toStdString();
    }
    EXPECT_EQ(general.accentTint(), accentColor(look.theme));
  }
  // The same controls, their selection changed in place.
  EXPECT_EQ(general.appearanceMode().segments().front(), before);
  EXPECT_EQ(&page<SettingsGeneralSectionView>(), &general);
}

TEST_F(SettingsWorkspaceViewTest, HoveringAnUnselectedSwatchRaisesItsBackground) {
  open();
  auto& general = page<SettingsGeneralSectionView>();
  auto* selected = general.themeGrid().choices().front();
  auto* other = general.themeGrid().choices().back();
  ASSERT_TRUE(selected->isSelected());
  struct Case {
    GeneralThemeChoice* choice;
    double hovered;
    double left;
  };
  // The unselected swatch goes from 0.001 to 0.04 and back. The selected one keeps 0.07
  // throughout, so the hover value must not replace or lower the selection's background.
  for (const Case& c : {Case{other, 0.04, 0.001}, Case{selected, 0.07, 0.07}}) {
    SCOPED_TRACE(rawValue(c.choice->theme()).toStdString());
    // The enter and leave events are sent directly to the swatch, which makes the test independent
    // of where the pointer is. sendEvent delivers at once, so the state can be read on the next
    // line.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(c.choice, &enter);
    EXPECT_TRUE(c.choice->hovered());
    EXPECT_DOUBLE_EQ(c.choice->backgroundOpacity(), c.hovered);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(c.choice, &leave);
    EXPECT_FALSE(c.choice->hovered());
    EXPECT_DOUBLE_EQ(c.choice->backgroundOpacity(), c.left);
  }
}

TEST_F(SettingsWorkspaceViewTest, TheLanguagePickerIsBuiltAnewWhenTheLanguageChanges) {
  struct Case {
    const char* stored;
    const char* chosen;
    bool rebuilt;
  };
  // The third case chooses the language that is already stored: no write is expected and the same
  // picker must remain. The first two change the language and must replace it.
  const Case cases[] = {
      {"english", "japanese", true},
      {"french", "german", true},
      {"japanese", "japanese", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " -> " + c.chosen);
    defaults_.setValue(keys::appLanguage, QString::fromLatin1(c.stored));
    open();
    auto& general = page<SettingsGeneralSectionView>();
    // A QPointer becomes null when its widget is destroyed, which is how the test tells a rebuilt
    // picker from one whose texts were merely changed.
    QPointer<QComboBox> before(&general.languagePicker());
    ASSERT_EQ(before->count(), static_cast<int>(allAppLanguages().size()));
    for (int i = 0; i < before->count(); ++i) {
      EXPECT_EQ(before->itemText(i), nativeDisplayName(allAppLanguages()[i]));
      EXPECT_EQ(before->itemData(i).toString(), rawValue(allAppLanguages()[i]));
    }
    EXPECT_EQ(before->currentData().toString(), c.stored);

    // Watches the store from here on, so the write that prepared the case is not counted.
    QSignalSpy writes(&defaults_, &core::UserDefaults::changed);
    const int index = before->findData(QString::fromLatin1(c.chosen));
    before->setCurrentIndex(index);
    Q_EMIT before->activated(index);
    // A widget released with deleteLater() stays alive until its deferred delete is handled.
    // Handling those events here lets the QPointer show the replacement; without it `before` could
    // still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(defaults_.value(keys::appLanguage).toString(), c.chosen);
    // One write for a change and none for the same language; a second write would mean that the
    // page stored its choice twice.
    EXPECT_EQ(writes.count(), c.rebuilt ? 1 : 0);
    EXPECT_EQ(before.isNull(), c.rebuilt);
    // Asks the page for its picker again, because `before` is null in the rebuilt cases.
    EXPECT_EQ(general.languagePicker().currentData().toString(), c.chosen);
    EXPECT_EQ(general.languagePicker().count(), static_cast<int>(allAppLanguages().size()));
    EXPECT_TRUE(general.languagePicker().isVisibleTo(&general));
  }
}

TEST_F(SettingsWorkspaceViewTest, AStoreBuildShowsTheStoreCardInPlaceOfTheUpdateBlock) {
  struct Case {
    core::AppDistributionChannel channel;
    bool showsStoreCard;
  };
  for (const Case& c : {Case{core::AppDistributionChannel::website, false},
                        Case{core::AppDistributionChannel::macAppStore, true}}) {
    SCOPED_TRACE(core::rawValue(c.channel).toStdString());
    open();
    auto& general = page<SettingsGeneralSectionView>();
    std::vector<QUrl> opened;
    // The channel is given directly instead of through the build information, and the link goes to
    // a lambda that records it, so nothing is opened on the computer running the test.
    general.showUpdateBlockFor(c.channel, [&opened](const QUrl& url) { opened.push_back(url); });
    EXPECT_EQ(general.storeCard().isVisibleTo(&general), c.showsStoreCard);
    // In the website case the store card is not shown, so there is no button to press.
    if (!c.showsStoreCard) continue;
    EXPECT_EQ(general.storeButton().text(), localizedString("updates.store.open"));
    EXPECT_EQ(general.storeButton().width(), 170);
    general.storeButton().click();
    // Stops here if the click opened nothing, since front() on an empty vector is undefined.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), QUrl("macappstore://"));
  }
}

TEST_F(SettingsWorkspaceViewTest, TheLoginSwitchesWriteAndRemoveTheAutostartEntries) {
  open();
  auto& general = page<SettingsGeneralSectionView>();
  // The path comes from the same LoginItem code and an equal environment, so the test follows the
  // entry's name without spelling it out.
  const QString appEntry = core::LoginItem::mainApp(loginEnvironment()).entryPath();
  general.launchAtLoginRow().toggle().click();
  // The switch has to act twice: write the autostart entry and store the setting. Checking one
  // alone would miss a switch that looks on but starts nothing at login.
  EXPECT_TRUE(QFile::exists(appEntry));
  EXPECT_TRUE(defaults_.boolValue(keys::launchAtLogin));
  general.launchAtLoginRow().toggle().click();
  EXPECT_FALSE(QFile::exists(appEntry));

  shell_.setSelectedSettingsSection(OndaraSettingsSection::localEngine);
  auto& engine = page<SettingsLocalEngineSectionView>();
  // The engine's login helper has an entry of its own, apart from the application's.
  const QString helperEntry = core::LoginItem::loginHelper(loginEnvironment()).entryPath();
  engine.launchSidecarAtLoginRow().toggle().click();
  EXPECT_TRUE(QFile::exists(helperEntry));
  EXPECT_TRUE(engine.launchSidecarAtLoginRow().toggle().isChecked());
  // The note is there to explain a failed attempt, so it stays hidden after a successful one.
  EXPECT_TRUE(engine.loginItemNote().isHidden());
}

// Outside an installed copy the login switches stay usable and no note shows up front; turning
// one on springs back off and says why in the orange note with its warning symbol, not in the
// strong text of the rows.
TEST_F(SettingsWorkspaceViewTest, LoginItemsOutsideAnInstalledCopyShowTheOrangeNoteOnceTried) {
  // Opened as an application that is not packaged; apart from that the environment is the same as
  // in the test above.
  open(false);
  const QString expected = localizedString("settings.general.app_behavior.login_item_available");
  // Runs the whole sequence on one row: usable and without a note, then a click, then off again
  // with the note. The note's parent is checked too, since it also holds the symbol and would
  // otherwise leave an empty, visible line.
  const auto expectOrangeNote = [&](SettingsToggleRow& row, QLabel& note) {
    EXPECT_TRUE(row.toggle().isEnabled());
    EXPECT_TRUE(note.isHidden());
    EXPECT_FALSE(note.parentWidget()->isVisibleTo(row.parentWidget()));
    row.toggle().click();
    // The click turned the switch on, so an unchecked switch here means that the page put it back
    // after the attempt failed.
    EXPECT_FALSE(row.toggle().isChecked());
    EXPECT_FALSE(note.isHidden());
    EXPECT_TRUE(note.parentWidget()->isVisibleTo(row.parentWidget()));
    EXPECT_EQ(note.text(), expected);
    EXPECT_EQ(note.palette().color(QPalette::WindowText), system_colors::orange());
    EXPECT_NE(note.palette().color(QPalette::WindowText),
              row.palette().color(QPalette::WindowText));
    // The search also returns the note's own label, which carries text and no pixmap. A label with
    // a pixmap beside it is therefore the warning symbol.
    const auto marks = note.parentWidget()->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(marks.begin(), marks.end(),
                            [](QLabel* mark) { return !mark->pixmap().isNull(); }));
  };
  {
    SCOPED_TRACE("general");
    auto& general = page<SettingsGeneralSectionView>();
    expectOrangeNote(general.launchAtLoginRow(), general.loginItemNote());
  }
  shell_.setSelectedSettingsSection(OndaraSettingsSection::localEngine);
  SCOPED_TRACE("engine");
  auto& engine = page<SettingsLocalEngineSectionView>();
  // The engine page shows the note the general page's attempt left.
  EXPECT_FALSE(engine.loginItemNote().isHidden());
}

// Without the preferences shared with the login helper the engine's login row says so in its
// subtitle and cannot be changed.
TEST_F(SettingsWorkspaceViewTest, TheEngineLoginRowIsOffLimitsWithoutSharedPreferences) {
  // Set before opening, so the page finds the preferences unavailable when it is built.
  sharedPreferences_ = false;
  open();
  shell_.setSelectedSettingsSection(OndaraSettingsSection::localEngine);
  auto& engine = page<SettingsLocalEngineSectionView>();
  SettingsToggleRow& row = engine.launchSidecarAtLoginRow();
  EXPECT_FALSE(row.isEnabled());
  // The row's labels are gathered by their text, so the test does not depend on which of them is
  // the subtitle. The usual description must be gone, not just joined by the explanation.
  QStringList texts;
  for (QLabel* label : row.findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains(
      localizedString("settings.general.app_behavior.login_helper_shared_preferences_unavailable")))
      << texts.join('|').toStdString();
  EXPECT_FALSE(texts.contains(
      localizedString("settings.general.app_behavior.launch_sidecar_at_login.desc")));
}

TEST_F(SettingsWorkspaceViewTest, ThePortIsShownAsStoredAndTheStepperStopsAtItsEnds) {
  // A stored port below the stepper's range. It is displayed unchanged and brought into range only
  // when the user presses an arrow.
  defaults_.setValue(keys::defaultSidecarPort, 80);
  open();
  shell_.setSelectedSettingsSection(OndaraSettingsSection::localEngine);
  auto& engine = page<SettingsLocalEngineSectionView>();
  // Plain digits beside arrows: nothing to type a port into.
  EXPECT_EQ(engine.portText().text(), "80");
  EXPECT_TRUE(engine.findChildren<QLineEdit*>().isEmpty());
  EXPECT_EQ(engine.port().value(), 80);
  QTest::mouseClick(&engine.port().upButton(), Qt::LeftButton);
  // One step up from 80 would be 81, still below the lower end, so the result is the lower end
  // itself, 1024. The next step up gives 1025, which shows normal steps of one once inside the
  // range.
  EXPECT_EQ(defaults_.value(keys::defaultSidecarPort).toLongLong(), 1024);
  EXPECT_EQ(engine.port().value(), 1024);
  EXPECT_EQ(engine.portText().text(), "1024");
  QTest::mouseClick(&engine.port().downButton(), Qt::LeftButton);
  EXPECT_EQ(engine.port().value(), 1024);
  QTest::mouseClick(&engine.port().upButton(), Qt::LeftButton);
  EXPECT_EQ(engine.portText().text(), "1025");
  // The store and the stepper are both put at the upper end, so the click starts from 65535
  // whichever of the two it reads. 65535 is the highest port number there is, and the step must
  // stay there.
  defaults_.setValue(keys::defaultSidecarPort, 65535);
  engine.port().setValue(65535);
  QTest::mouseClick(&engine.port().upButton(), Qt::LeftButton);
  EXPECT_EQ(defaults_.value(keys::defaultSidecarPort).toLongLong(), 65535);
  EXPECT_EQ(engine.port().value(), 65535);
  engine.stopOnQuitRow().toggle().click();
  EXPECT_FALSE(defaults_.boolValue(keys::stopSidecarOnQuit));
}

TEST(SettingsLocalEngineSection, TheSessionBadgeTintFollowsThePhase) {
  using core::SidecarPhase;
  test::UiFixture fixture;
  // The table holds functions and not colours, so the expected colour is asked for after each
  // appearance has been set. Colours stored here would belong to the appearance at the time the
  // table was made.
  const struct {
    SidecarPhase phase;
    QColor (*color)();
  } cases[] = {
      {SidecarPhase::unavailable, system_colors::red},
      {SidecarPhase::exited, system_colors::red},
      {SidecarPhase::running, system_colors::green},
      {SidecarPhase::connectedExternal, system_colors::green},
      {SidecarPhase::starting, system_colors::orange},
  };
  // The standard colours of each appearance; the stopped amber is fixed.
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    const test::StoredAppearance appearance(mode);
    for (const auto& c : cases) {
      EXPECT_EQ(settingsSessionBadgeColor(c.phase).name(), c.color().name())
          << static_cast<int>(c.phase);
    }
    // The stopped phase is left out of the table because its colour does not come from the
    // standard set: the same value is expected in both passes of the loop.
    EXPECT_EQ(settingsSessionBadgeColor(SidecarPhase::stopped).name(),
              QColor::fromRgbF(0.93f, 0.58f, 0.16f).name());
  }
  // The stopped amber is not the starting orange.
  EXPECT_NE(settingsSessionBadgeColor(SidecarPhase::stopped).name(),
            settingsSessionBadgeColor(SidecarPhase::starting).name());
}

TEST_F(SettingsWorkspaceViewTest, TheEnginePageShowsTheSessionAndItsEndpoint) {
  open();
  shell_.setSelectedSettingsSection(OndaraSettingsSection::localEngine);
  auto& engine = page<SettingsLocalEngineSectionView>();
  EXPECT_EQ(engine.applyButton().text(),
            localizedString("settings.local_engine.defaults.apply_restart"));
  // Tests for containment, as the badge may show more than the status title. The expected text
  // comes from the view model, so the check does not depend on the phase the fixture starts in.
  EXPECT_TRUE(
      engine.sessionBadge().text().contains(localizedString(fixture_.viewModel().statusTitle())));
  EXPECT_EQ(engine.infoTitle().text(), localizedString("settings.local_engine.lifecycle.managed"));
  // The endpoint is taken from the view model's state and not written out, so the message is
  // compared with the address really in use.
  EXPECT_TRUE(
      engine.infoMessage().text().contains(fixture_.viewModel().state().baseURL.toString()));
  // The lifecycle card says what closing the window does.
  EXPECT_EQ(engine.windowCloseNote().text(), localizedString("resident.close.description"));
  EXPECT_TRUE(engine.windowCloseNote().isVisible());
}

TEST_F(SettingsWorkspaceViewTest, TheResetConfirmationIsAWindowModalSheet) {
  auto& view = open();
  // Moves one setting away from its registered default of true. It must survive the cancelled
  // reset and be undone by the confirmed one.
  defaults_.setValue(keys::showResourceMonitor, false);
  auto& general = page<SettingsGeneralSectionView>();

  // Cancelled: nothing changes.
  general.resetButton().click();
  ASSERT_NE(view.resetConfirmation(), nullptr);
  // Window modality blocks the settings window alone; application modality would stop the other
  // windows as well.
  EXPECT_EQ(view.resetConfirmation()->windowModality(), Qt::WindowModal);
  EXPECT_TRUE(view.model().isShowingResetSettingsConfirmation());
  view.resetConfirmation()->reject();
  EXPECT_FALSE(view.model().isShowingResetSettingsConfirmation());
  // The model's flag falls at once, but the dialog itself may go on a later turn of the event
  // loop, so its disappearance is waited for. The second half of the test needs it gone to open a
  // new one.
  EXPECT_TRUE(core::test::spinUntil([&] { return view.resetConfirmation() == nullptr; }));
  EXPECT_FALSE(defaults_.boolValue(keys::showResourceMonitor));

  // Confirmed: the registered defaults are back and the sheet is gone.
  general.resetButton().click();
  ASSERT_NE(view.resetConfirmation(), nullptr);
  // The title carries the warning symbol, the texts are the card's muted medium ones.
  EXPECT_NE(view.resetConfirmation()->findChild<QLabel*>(QStringLiteral("ResetSettingsSymbol")),
            nullptr);
  EXPECT_EQ(
      view.resetConfirmation()->findChildren<QLabel*>(QStringLiteral("ResetSettingsText")).size(),
      2);
  // Its red and secondary texts follow an appearance switch while it is open.
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    // Both modes are applied while the sheet is open, so whichever was current when it opened, at
    // least one pass is a real switch.
    const test::StoredAppearance appearance(mode);
    // Lets pending palette and style changes reach the sheet before its colours are read.
    QApplication::processEvents();
    auto* title =
        view.resetConfirmation()->findChild<QLabel*>(QStringLiteral("ResetSettingsTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), system_colors::red());
    EXPECT_EQ(view.resetConfirmation()
                  ->findChild<QLabel*>(QStringLiteral("ResetSettingsText"))
                  ->palette()
                  .color(QPalette::WindowText),
              tones::secondaryText(currentColorScheme()));
  }
  test::keepPicture(*view.resetConfirmation(), "settings_reset_confirmation.png");
  auto* confirm =
      view.resetConfirmation()->findChild<QAbstractButton*>(QStringLiteral("ResetSettingsConfirm"));
  // The button is looked up by its object name and asserted before the click, so a renamed button
  // fails here instead of crashing.
  ASSERT_NE(confirm, nullptr);
  confirm->click();
  // The value is true again with nothing stored by the test, since the reset brings back the
  // registered default. It is checked directly after the click: the reset itself does not wait for
  // the sheet to go.
  EXPECT_TRUE(defaults_.boolValue(keys::showResourceMonitor));
  EXPECT_FALSE(view.model().isShowingResetSettingsConfirmation());
  EXPECT_TRUE(core::test::spinUntil([&] { return view.resetConfirmation() == nullptr; }));
  // Asks for the page shown now instead of using `general`, so the check covers what the user sees
  // after the reset.
  EXPECT_TRUE(page<SettingsGeneralSectionView>().resourceMonitorRow().toggle().isChecked());
}

// The reset message sits at the footer's trailing end: on one line while the row has room, and
// wrapped with every line starting at the same leading edge when it has not.
TEST(SettingsDefaultsFooter, TheMessageSitsTrailingWithItsLinesAlignedLeading) {
  test::UiFixture fixture;
  SettingsDefaultsSectionView page({});
  auto* footer = page.findChild<QWidget*>(QStringLiteral("SettingsFooterAction"));
  auto* message = page.findChild<QLabel*>(QStringLiteral("SettingsFooterMessage"));
  ASSERT_NE(footer, nullptr);
  ASSERT_NE(message, nullptr);
  // The height of one text line in the label's font. Comparing heights with twice this value tells
  // one line from a wrapped text without relying on a particular font.
  const int line = message->fontMetrics().lineSpacing();
  page.show();
  for (const int width : {1100, 560}) {
    SCOPED_TRACE(width);
    page.resize(width, 700);
    QCoreApplication::processEvents();
    // QRect::right() is the last pixel column inside the rectangle, hence the extra 1. In a footer
    // 500 wide the message ends at column 485 and columns 486 to 499 are the margin of 14.
    EXPECT_EQ(message->geometry().right(), footer->width() - 14 - 1);
    if (width > 1000) {
      EXPECT_LT(message->heightForWidth(message->width()), 2 * line)
          << "one line while there is room";
      // The rest of the loop compares two lines, which exist only at the narrow width.
      continue;
    }
    ASSERT_GE(message->heightForWidth(message->width()), 2 * line) << "wrapped";
    // The text block, centred in the row's height.
    const QImage whole = message->grab().toImage();
    // The label can be taller than its text. With a label 60 high and text 40 high the copy starts
    // at row 10, so that row 0 of `picture` is the top of the first line.
    const int block = message->heightForWidth(message->width());
    const QImage picture = whole.copy(0, (whole.height() - block) / 2, whole.width(), block);
    // The crop's top corner on the trailing side stands for the background; a pixel that differs
    // from it counts as ink.
    const QColor background = picture.pixelColor(picture.width() - 1, 0);
    // Goes through the columns from the left and, within a column, through the rows of one text
    // line, so the first hit is the line's leading edge. Answers -1 for a line without ink, which
    // the asserts below turn into a failure.
    const auto leadingInk = [&](int top) {
      for (int x = 0; x < picture.width(); ++x) {
        for (int y = top; y < std::min(top + line, picture.height()); ++y) {
          if (picture.pixelColor(x, y) != background) return x;
        }
      }
      return -1;
    };
    const int first = leadingInk(0);
    const int second = leadingInk(line);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    // Two pixels are allowed, because different first letters start at slightly different
    // distances from the line's origin.
    EXPECT_LE(std::abs(first - second), 2) << "both lines start at the leading edge";
  }
}

TEST_F(SettingsWorkspaceViewTest, TheDefaultsPageResetsAtOnceAndOpensTheShellsScreens) {
  auto& view = open();
  // A setting away from its default, so that the reset has something to undo. The null
  // confirmation then shows that this page's button does not go through the sheet used by the
  // general page.
  defaults_.setValue(keys::voiceCloneConfirmation, false);
  shell_.setSelectedSettingsSection(OndaraSettingsSection::defaults);
  auto& defaultsPage = page<SettingsDefaultsSectionView>();
  defaultsPage.resetButton().click();
  EXPECT_EQ(view.resetConfirmation(), nullptr);
  EXPECT_TRUE(defaults_.boolValue(keys::voiceCloneConfirmation));
  defaultsPage.modelLibraryButton().click();
  EXPECT_EQ(modelLibraryOpened_, 1);
  // Checked between the two clicks, so swapped callbacks are caught.
  EXPECT_EQ(agentAPIOpened_, 0);
  defaultsPage.agentAPIButton().click();
  EXPECT_EQ(agentAPIOpened_, 1);
  // The page opens with the panel on where new work starts.
  EXPECT_EQ(defaultsPage.infoPanel().title().text(),
            localizedString("settings.privacy.workspace.description"));
  EXPECT_EQ(defaultsPage.infoPanel().message().text(),
            localizedString("settings.privacy.workspace.preferences_note"));
}

// The General page's titles, read-only values and slider figures are set a colour of the
// appearance; switching the appearance on that page gives them the new one.
TEST_F(SettingsWorkspaceViewTest, ThePagesTextsTakeTheInkOfTheAppearanceSwitchedTo) {
  // Comes before open(), so the page is first built in light and the later change is a true switch
  // while it is shown.
  const test::StoredAppearance light(AppAppearanceMode::light);
  ASSERT_TRUE(AppearanceContext::shared().isLight());
  open();
  shell_.setSelectedSettingsSection(OndaraSettingsSection::general);
  // Reads the colour for the label's own foreground role, since a label may be set to draw its
  // text in a role other than the default.
  const auto ink = [](QLabel* label) { return label->palette().color(label->foregroundRole()); };
  // Picks labels by the colour they have now. The colours are compared exactly, so labels drawn in
  // some other tone are left out of both groups.
  const auto labelsIn = [&](const QColor& color) {
    QList<QLabel*> found;
    for (QLabel* label : view_->currentPage()->findChildren<QLabel*>()) {
      if (!label->text().isEmpty() && ink(label) == color) found << label;
    }
    return found;
  };
  const QList<QLabel*> titles = labelsIn(currentInk(0.94));
  const QList<QLabel*> secondary = labelsIn(tones::secondaryText(currentColorScheme()));
  // With empty groups the loops at the end would pass without checking a label.
  ASSERT_FALSE(titles.isEmpty());
  ASSERT_FALSE(secondary.isEmpty());
  // This second object is made while `light` still exists, and the two are destroyed in reverse
  // order. The labels collected above are used again below, so the page must recolour its labels
  // in place and not replace them.
  const test::StoredAppearance dark(AppAppearanceMode::dark);
  ASSERT_FALSE(AppearanceContext::shared().isLight());
  for (QLabel* label : titles)
    EXPECT_EQ(ink(label), currentInk(0.94)) << label->text().toStdString();
  for (QLabel* label : secondary)
    EXPECT_EQ(ink(label), tones::secondaryText(ColorScheme::dark)) << label->text().toStdString();
}

// Every text on the General and Storage pages is drawn in the colour its label was given, none
// darker (a label inside a button would otherwise take the button's text colour): drawn on
// white, its darkest pixel is at most as dark as that colour laid on white.
TEST_F(SettingsWorkspaceViewTest, ThePagesTextsAreDrawnInTheColoursTheyWereGiven) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  open();
  // Lays a translucent colour on white: each channel c at opacity a becomes c * a + (1 - a). Black
  // at 0.6 gives 0.4 in each channel, a lightness of about 102 out of 255.
  const auto onWhite = [](const QColor& color) {
    const double a = color.alphaF();
    return QColor::fromRgbF(color.redF() * a + (1 - a), color.greenF() * a + (1 - a),
                            color.blueF() * a + (1 - a))
        .lightness();
  };
  for (const auto section : {OndaraSettingsSection::general, OndaraSettingsSection::storage}) {
    shell_.setSelectedSettingsSection(section);
    QCoreApplication::processEvents();
    QWidget* page = view_->currentPage();
    ASSERT_NE(page, nullptr);
    int checked = 0;
    for (QLabel* label : page->findChildren<QLabel*>()) {
      // Labels without text, hidden ones and those without a size draw nothing that could be
      // measured.
      if (label->text().isEmpty() || !label->isVisibleTo(page) || label->size().isEmpty()) continue;
      QImage image(label->size(), QImage::Format_ARGB32);
      image.fill(Qt::white);
      // DrawChildren leaves out the widget's window background, so the white fill stays behind the
      // text and the darkest pixel belongs to the label's own drawing.
      label->render(&image, {}, {}, QWidget::DrawChildren);
      int darkest = 255;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          darkest = std::min(darkest, image.pixelColor(x, y).lightness());
        }
      }
      // The 16 levels of slack allow for rounding and for the blending of the glyph edges. Only
      // too dark a text fails; a thin text that never reaches its full colour is lighter and
      // passes.
      EXPECT_GE(darkest, onWhite(label->palette().color(QPalette::WindowText)) - 16)
          << label->text().toStdString();
      ++checked;
    }
    // Guards against a page on which the filter above skipped every label.
    EXPECT_GT(checked, 0);
  }
}

// The long-text disclosure's texts take the row's whole room up to the chevron (one row spacing
// before it), so the description wraps only where it must.
TEST_F(SettingsWorkspaceViewTest, TheLongTextDisclosureTextsReachUpToItsChevron) {
  open();
  auto& general = page<SettingsGeneralSectionView>();
  QPushButton& disclosure = general.longTextDisclosure();
  ASSERT_TRUE(disclosure.isVisible());
  QLayout* row = disclosure.layout();
  ASSERT_NE(row, nullptr);
  QLabel* chevron = nullptr;
  QLayoutItem* texts = nullptr;
  // Finds the parts by what they are: the label with a pixmap is the chevron and the nested layout
  // holds the texts. Their order in the row may change without breaking the search.
  for (int i = 0; i < row->count(); ++i) {
    QLayoutItem* item = row->itemAt(i);
    if (auto* label = qobject_cast<QLabel*>(item->widget()); label && !label->pixmap().isNull())
      chevron = label;
    if (item->layout()) texts = item;
  }
  ASSERT_NE(chevron, nullptr);
  ASSERT_NE(texts, nullptr);
  // The chevron ends 6 before the button's trailing edge; the extra 1 is there because right() is
  // the last column inside the rectangle.
  EXPECT_EQ(chevron->geometry().right(), disclosure.width() - 1 - 6);
  // The texts' end is turned into the first free column and the row's spacing is added. If the
  // texts end at column 199 and the spacing is 10, the chevron must start at 210; a larger gap
  // would mean unused room.
  EXPECT_EQ(texts->geometry().right() + 1 + row->spacing(), chevron->geometry().left());
}

// A link keeps the page it sits on: a theme chosen while the page is open recolours it.
TEST_F(SettingsWorkspaceViewTest, ALinkTakesTheAccentOfTheThemeSwitchedTo) {
  // Set before opening, so the link is first drawn in coral and the change to ocean happens while
  // the page is shown.
  const test::StoredSetting coral(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::coral));
  open();
  shell_.setSelectedSettingsSection(OndaraSettingsSection::general);
  QPushButton& reset = page<SettingsGeneralSectionView>().resetButton();
  // Some of the drawn title and symbol is the theme's accent itself.
  const auto shows = [&reset](AppTheme theme) {
    const QColor accent = accentColor(theme);
    const QImage image = reset.grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (std::abs(pixel.red() - accent.red()) + std::abs(pixel.green() - accent.green()) +
                std::abs(pixel.blue() - accent.blue()) <
            12)
          return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(shows(AppTheme::coral));
  const test::StoredSetting ocean(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::ocean));
  // Confirms that the shared appearance has taken the new theme, so a failure below is the link's
  // and not the preparation's.
  ASSERT_EQ(AppearanceContext::shared().theme(), AppTheme::ocean);
  EXPECT_TRUE(shows(AppTheme::ocean));
  // The old accent must be gone completely; a symbol or a title left in coral would still be
  // found.
  EXPECT_FALSE(shows(AppTheme::coral));
}

// The defaults page's tiles take the accent of a theme chosen while it is open.
TEST_F(SettingsWorkspaceViewTest, TheDefaultsTilesTakeTheAccentOfTheThemeSwitchedTo) {
  const test::StoredSetting coral(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::coral));
  open();
  shell_.setSelectedSettingsSection(OndaraSettingsSection::defaults);
  auto& defaultsPage = page<SettingsDefaultsSectionView>();
  // Called anew for each check, so it reads the surfaces as they are at that moment. The two tiles
  // are recognised by the symbol stored as a property on their labels.
  const auto tiles = [&defaultsPage] {
    QList<QColor> fills;
    for (QLabel* label : defaultsPage.findChildren<QLabel*>()) {
      const QString symbol = label->property("ondara.symbol").toString();
      if (symbol != "waveform" && symbol != "captions.bubble") continue;
      const std::optional<SurfaceColors> colors = continuousSurfaceColors(*label);
      // A tile without a surface adds an invalid colour instead of being skipped, so the count
      // stays right and the comparison with the accent fails.
      fills << (colors ? colors->fill.color() : QColor());
      EXPECT_EQ(continuousSurfaceRadius(*label), 8.0);
    }
    return fills;
  };
  const auto fill = [](AppTheme theme) { return withAlpha(accentColor(theme), 0.13); };
  // Fixes the number of tiles first; a loop over an empty list would pass.
  ASSERT_EQ(tiles().size(), 2);
  for (const QColor& color : tiles()) EXPECT_EQ(color, fill(AppTheme::coral));
  const test::StoredSetting ocean(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::ocean));
  for (const QColor& color : tiles()) EXPECT_EQ(color, fill(AppTheme::ocean));
}

TEST_F(SettingsWorkspaceViewTest, TheDefaultsPageNamesTheModelsOnceTheCatalogueLoads) {
  open();
  // The display state is set through the view model's base part. `state` is a local copy that is
  // changed step by step and handed over again with setState, so a change to it has no effect
  // before that call.
  auto& base = core::viewModelPart<core::AppViewModelBase>(fixture_.viewModel());
  core::SidecarDisplayState state = base.state();
  // Empties both catalogues while keeping the selections, which is the situation before the models
  // have been loaded.
  state.models.clear();
  state.transcriptionModels.clear();
  state.selectedModelID = QStringLiteral("kokoro-82m");
  state.selectedTranscriptionModelID = QStringLiteral("whisper-small");
  base.setState(state);
  shell_.setSelectedSettingsSection(OndaraSettingsSection::defaults);
  auto* defaultsPage = &page<SettingsDefaultsSectionView>();
  // Before the catalogue: the ids as they are.
  EXPECT_EQ(defaultsPage->speechModelTitle().text(), "kokoro-82m");
  EXPECT_EQ(defaultsPage->transcriptionModelTitle().text(), "whisper-small");

  core::TTSModelOption speech;
  speech.id = QStringLiteral("kokoro-82m");
  speech.displayName = QStringLiteral("Kokoro 82M");
  core::TranscriptionModelOption transcription;
  transcription.id = QStringLiteral("whisper-small");
  transcription.displayName = QStringLiteral("Whisper Small");
  // The ids equal the selected ones, so the page can now find the names. It was opened before this
  // state and has to follow it without being opened again.
  state.models = {speech};
  state.transcriptionModels = {transcription};
  base.setState(state);
  EXPECT_EQ(defaultsPage->speechModelTitle().text(), "Kokoro 82M");
  EXPECT_EQ(defaultsPage->transcriptionModelTitle().text(), "Whisper Small");

  // A later selection is named at once as well.
  state.selectedModelID = QStringLiteral("gone");
  base.setState(state);
  EXPECT_EQ(defaultsPage->speechModelTitle().text(), "gone");
}

TEST_F(SettingsWorkspaceViewTest, ThePrivacyPageWritesItsSwitchesAndShowsTheMicrophone) {
  open();
  shell_.setSelectedSettingsSection(OndaraSettingsSection::privacy);
  auto& privacy = page<SettingsPrivacySectionView>();
  privacy.confirmationRow().toggle().click();
  EXPECT_FALSE(defaults_.boolValue(keys::voiceCloneConfirmation));
  privacy.keepRecordingsRow().toggle().click();
  EXPECT_FALSE(defaults_.boolValue(keys::keepSourceRecordingsAfterClone));
  // The badge and the button are compared with the model's presentation, not with fixed words, so
  // the test holds whatever state the microphone reports here.
  const auto presentation = view_->model().microphonePermissionPresentation();
  EXPECT_EQ(privacy.microphoneBadge().text(), presentation.badge);
  EXPECT_FALSE(privacy.microphoneBadge().text().isEmpty());
  EXPECT_EQ(privacy.microphoneAction().text(), presentation.actionTitle);
  // The microphone's tint is the standard colour of each appearance switched to.
  {
    // The accessor's type does not offer the tint, hence the cast to the badge's own class.
    const auto tint = [&privacy] {
      return static_cast<SettingsBadge&>(privacy.microphoneBadge()).color();
    };
    // Both appearances live in this inner block only, so they are gone before the remaining checks
    // of the page.
    const test::StoredAppearance light(AppAppearanceMode::light);
    const QColor lightTint = tint();
    const test::StoredAppearance dark(AppAppearanceMode::dark);
    EXPECT_NE(tint(), lightTint);
  }
  // Both switches are kept in this computer's settings and say so; the page ends with the
  // "local first" panel.
  for (SettingsToggleRow* row : {&privacy.confirmationRow(), &privacy.keepRecordingsRow()}) {
    EXPECT_EQ(row->badge().text(), localizedString("settings.storage.overview.stored"));
    EXPECT_TRUE(row->badge().isVisible());
  }
  EXPECT_EQ(privacy.localFirstPanel().title().text(),
            localizedString("settings.privacy.voice_safety.local_first"));
  EXPECT_EQ(privacy.localFirstPanel().message().text(),
            localizedString("settings.privacy.voice_safety.local_first.desc"));
  EXPECT_TRUE(privacy.localFirstPanel().isVisible());
}

TEST_F(SettingsWorkspaceViewTest, TheShellBuildsTheSettingsWorkspaceForItsModule) {
  // Declared before `parent`, so the modal state and the drafts outlive it and whatever it owns.
  ModalPresentationState modal;
  TranscribeWorkspaceDraftStore drafts;
  QWidget parent;
  auto* built = makeWorkspace(ProductShellModule::settings, fixture_.viewModel(), modal, drafts, {},
                              &parent, &shell_);
  // The cast tells which kind of view the factory chose; the section set on the shell next shows
  // that the view is connected to this very shell state.
  auto* settings = qobject_cast<SettingsWorkspaceView*>(built);
  ASSERT_NE(settings, nullptr);
  shell_.setSelectedSettingsSection(OndaraSettingsSection::privacy);
  EXPECT_EQ(settings->currentPage()->objectName(), "SettingsPrivacySectionView");
  // Without the shell's state it stays a plain page.
  auto* plain =
      makeWorkspace(ProductShellModule::settings, fixture_.viewModel(), modal, drafts, {}, &parent);
  EXPECT_NE(qobject_cast<PlainWorkspaceView*>(plain), nullptr);
}

TEST_F(SettingsWorkspaceViewTest, TheTextAIPageLoadsOnceAndDrivesTheController) {
  auto& view = open();
  shell_.setSelectedSettingsSection(OndaraSettingsSection::llm);
  auto* llm = &page<SettingsLLMPageView>();
  // The page asks for the configuration when it is first shown, and the answer arrives through a
  // coroutine. The turn of the event loop after it lets the controls take over the loaded values.
  ASSERT_TRUE(core::test::spinUntil([&] { return view.model().textAI().state().prefsLoaded; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(llm->provider().currentData().toString(), "openai_compatible");
  // The field shows the mask and not a key: the service hands out the masked form alone.
  EXPECT_EQ(llm->apiKey().text(), test::kMasked);
  EXPECT_EQ(llm->apiKey().echoMode(), QLineEdit::Password);
  EXPECT_EQ(llm->modelID().text(), "fake-model");
  EXPECT_TRUE(llm->consent().isChecked());
  EXPECT_EQ(llm->primaryButton().text(), localizedString("settings.text_ai.connection.test"));
  EXPECT_TRUE(llm->disclosure().text().contains(test::kLocalURL));

  // The eye only shows the field's text; nothing is asked of the engine.
  llm->eyeButton().click();
  EXPECT_EQ(llm->apiKey().echoMode(), QLineEdit::Normal);
  // One fetch so far, the page's own; showing the field's text must not start another.
  EXPECT_EQ(textAI_.fetches, 1);

  // A moved base URL with the stored masked key asks for the key again.
  llm->baseURL().setFocus();
  // The typing goes through real key events, as the controller has to notice an edit by the user.
  // The "x" lands behind the loaded address, which makes it a different endpoint.
  QTest::keyClicks(&llm->baseURL(), "x");
  EXPECT_EQ(view.model().textAI().state().baseURL, test::kLocalURL + "x");
  // The masked key cannot be sent to the moved endpoint, so neither saving nor testing is offered
  // until a key is typed.
  EXPECT_FALSE(llm->primaryButton().isEnabled());
  EXPECT_EQ(llm->status().text(),
            localizedString("settings.text_ai.connection.helper.reenter_key"));
  EXPECT_TRUE(llm->statusMark().isHidden());

  // A new key: the consent belonged to the old endpoint, so a save alone is offered until
  // sharing is allowed again; then one click saves the typed key and tests.
  llm->apiKey().selectAll();
  // The masked text was selected, so the typed key replaces it as a whole.
  QTest::keyClicks(&llm->apiKey(), "sk-new");
  EXPECT_FALSE(llm->consent().isChecked());
  EXPECT_EQ(llm->primaryButton().text(), localizedString("settings.text_ai.connection.save"));
  // The consent switch changes what the button offers: without it a save alone, with it save and
  // test in one click.
  llm->consent().click();
  ASSERT_TRUE(llm->primaryButton().isEnabled());
  EXPECT_EQ(llm->primaryButton().text(),
            localizedString("settings.text_ai.connection.save_and_test"));
  llm->primaryButton().click();
  ASSERT_TRUE(core::test::spinUntil([&] { return textAI_.tests == 1; }));
  // The test has already been asked for, so the single save found here came before it and the new
  // key was in place when the connection was tried.
  ASSERT_EQ(textAI_.saves.size(), 1u);
  EXPECT_EQ(textAI_.saves[0].apiKey, "sk-new");
  EXPECT_EQ(textAI_.saves[0].baseURLString, test::kLocalURL + "x");
  // The request count rises before the answer has reached the page, so the status is waited for
  // separately.
  ASSERT_TRUE(core::test::spinUntil([&] {
    return llm->status().text().contains(localizedString("settings.text_ai.connection.failed"));
  }));
  // The scripted refusal has two spaces on either side; the page shows it trimmed.
  EXPECT_EQ(llm->statusDetail().text(), "upstream refused");
  // The outcome is a drawn mark beside the heading, not a character in it.
  EXPECT_EQ(llm->status().text(), localizedString("settings.text_ai.connection.failed"));
  EXPECT_FALSE(llm->statusMark().isHidden());
  EXPECT_EQ(llm->statusMark().property("symbol").toString(), "xmark.circle.fill");
  EXPECT_FALSE(llm->statusMark().pixmap().isNull());

  // Back on the page after another section: no further load (the save reloaded once).
  EXPECT_EQ(textAI_.fetches, 2);
  shell_.setSelectedSettingsSection(OndaraSettingsSection::general);
  shell_.setSelectedSettingsSection(OndaraSettingsSection::llm);
  QCoreApplication::processEvents();
  EXPECT_EQ(textAI_.fetches, 2);
}

// A successful test shows its label, then the answer and the prompt each on a quoted line of
// its own, and no line for a text that is absent or empty.
TEST_F(SettingsWorkspaceViewTest, ASuccessfulTextAITestShowsOnlyTheLinesItHas) {
  auto& view = open();
  shell_.setSelectedSettingsSection(OndaraSettingsSection::llm);
  auto& llm = page<SettingsLLMPageView>();
  ASSERT_TRUE(core::test::spinUntil([&] { return view.model().textAI().state().prefsLoaded; }));
  // An absent text and an empty one are separate cases with the same result: no line. The mixed
  // cases check that the two lines are shown independently of each other.
  const struct {
    std::optional<QString> preview;
    std::optional<QString> prompt;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {QString(), QString()},
      {QStringLiteral("Hello there"), QStringLiteral("Say hello")},
      {QStringLiteral("Only an answer"), QString()},
      {std::nullopt, QStringLiteral("Only a prompt")},
  };
  // The service's counter is not reset between the cases, so the expected number grows along with
  // it.
  int tests = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preview.value_or(QStringLiteral("<none>")).toStdString() + " / " +
                 c.prompt.value_or(QStringLiteral("<none>")).toStdString());
    core::LLMTestResponse response;
    response.success = true;
    response.responsePreview = c.preview;
    response.testPrompt = c.prompt;
    textAI_.testAnswer = response;
    // The button must be free again after the previous case, otherwise the click would be ignored
    // and the wait below would run out.
    ASSERT_TRUE(llm.primaryButton().isEnabled());
    llm.primaryButton().click();
    ++tests;
    // All three conditions are needed. The result may still be the one of the case before, the
    // count rises before the answer is in, and the end of isTesting marks this run as finished.
    ASSERT_TRUE(core::test::spinUntil([&] {
      return textAI_.tests == tests && view.model().textAI().state().testResult.has_value() &&
             !view.model().textAI().state().isTesting;
    }));
    QApplication::processEvents();
    EXPECT_EQ(llm.status().text(), localizedString("settings.text_ai.connection.successful"));
    EXPECT_EQ(llm.statusMark().property("symbol").toString(), "checkmark.circle.fill");
    EXPECT_TRUE(llm.statusDetail().isHidden());
    // Dereferences the optional only after testing that it holds a value; an empty string then
    // counts as no answer.
    const bool answered = c.preview && !c.preview->isEmpty();
    const bool prompted = c.prompt && !c.prompt->isEmpty();
    EXPECT_EQ(llm.responseLine().isHidden(), !answered);
    EXPECT_EQ(llm.sentLine().isHidden(), !prompted);
    if (answered) {
      // The page adds the quotation marks around the text, so they are part of the expected line.
      EXPECT_EQ(llm.responseLine().text(),
                localizedString("settings.text_ai.connection.response") + " \"" + *c.preview +
                    "\"");
    }
    if (prompted) {
      EXPECT_EQ(llm.sentLine().text(),
                localizedString("settings.text_ai.connection.sent") + " \"" + *c.prompt + "\"");
    }
  }
}

// Before the configuration is loaded the consent cannot be changed and a provider chosen in the
// picker switches no provider's values in.
TEST_F(SettingsWorkspaceViewTest, BeforeTheTextAILoadTheConsentIsOffAndAProviderSwitchesNothing) {
  // The fetch still completes, but without a value. The configuration therefore stays unloaded for
  // the whole test.
  textAI_.answersFetch = false;
  auto& view = open();
  shell_.setSelectedSettingsSection(OndaraSettingsSection::llm);
  auto& llm = page<SettingsLLMPageView>();
  // Waits for the attempt itself, because prefsLoaded does not become true in this test.
  ASSERT_TRUE(core::test::spinUntil([&] { return textAI_.fetches == 1; }));
  QApplication::processEvents();
  // A reference to the controller's state, so the checks after the signal read the values of that
  // moment.
  const auto& state = view.model().textAI().state();
  ASSERT_FALSE(state.prefsLoaded);
  EXPECT_FALSE(llm.consent().isEnabled());
  EXPECT_FALSE(llm.primaryButton().isEnabled());
  const QString model = llm.modelID().text();
  const int openrouter = llm.provider().findData(QStringLiteral("openrouter"));
  ASSERT_GE(openrouter, 0);
  // The preset's model must differ from the one shown. If they were equal, an unchanged field
  // would not prove that nothing was switched in.
  ASSERT_NE(presetTextAIProviderDraft(QStringLiteral("openrouter")).modelID, model);
  // Raises the picker's user signal directly, so the controller receives the choice whether or not
  // the page lets the picker be used.
  Q_EMIT llm.provider().activated(openrouter);
  QApplication::processEvents();
  EXPECT_EQ(state.modelID, model);
  EXPECT_EQ(llm.modelID().text(), model);
  EXPECT_TRUE(state.providerDrafts.isEmpty());
  EXPECT_FALSE(llm.consent().isEnabled());
}

// The Text AI headings' purple is the standard purple of each appearance switched to.
TEST_F(SettingsWorkspaceViewTest, TheTextAIHeadingsTakeThePurpleOfTheAppearanceSwitchedTo) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  open();
  shell_.setSelectedSettingsSection(OndaraSettingsSection::llm);
  auto& llm = page<SettingsLLMPageView>();
  // Compares the drawn symbols, since a heading could report a new tint and still show its old
  // pixmap.
  const auto icons = [&llm] {
    QList<QImage> images;
    for (QLabel* icon : llm.findChildren<QLabel*>(QStringLiteral("SettingsCardHeadingIcon")))
      images << icon->pixmap().toImage();
    return images;
  };
  const QList<QImage> before = icons();
  // Asserted because the loop at the end indexes both lists.
  ASSERT_EQ(before.size(), 3);
  const test::StoredAppearance dark(AppAppearanceMode::dark);
  const QList<QImage> after = icons();
  ASSERT_EQ(after.size(), 3);
  // The provider and sharing headings are purple; the connection heading keeps the accent.
  for (int i = 0; i < 2; ++i) EXPECT_NE(before[i], after[i]) << i;
}

TEST_F(SettingsWorkspaceViewTest, AClickOnTheTextAIPageEndsTheEditingOfAField) {
  auto& view = open();
  shell_.setSelectedSettingsSection(OndaraSettingsSection::llm);
  auto* llm = &page<SettingsLLMPageView>();
  ASSERT_TRUE(core::test::spinUntil([&] { return view.model().textAI().state().prefsLoaded; }));
  // A widget gets the keyboard focus only in an active window, so the window is activated and
  // waited for before the first setFocus().
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  for (QLineEdit* field : {&llm->apiKey(), &llm->baseURL(), &llm->modelID()}) {
    field->setFocus();
    ASSERT_TRUE(core::test::spinUntil([&] { return field->hasFocus(); }));
    EXPECT_TRUE(view.model().textAI().state().focusedField.has_value());
    // The point (2, 2) is in the page's own corner, away from the fields. An ordinary widget does
    // not take the focus on a click, so the page has to end the editing itself.
    QTest::mouseClick(llm, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(field->hasFocus());
    // Widget focus and the controller's focusedField must both be cleared; the controller would
    // otherwise go on treating the field as being edited.
    EXPECT_FALSE(view.model().textAI().state().focusedField.has_value());
  }
  // A click on a control of the page ends the editing too; one in the edited field keeps it.
  QWidget* label = &llm->disclosure();
  // The cast gives both entries the type QWidget*, which the braced list needs to have one element
  // type.
  for (QWidget* clicked : {label, static_cast<QWidget*>(&llm->eyeButton())}) {
    llm->baseURL().setFocus();
    ASSERT_TRUE(core::test::spinUntil([&] { return llm->baseURL().hasFocus(); }));
    QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(llm->baseURL().hasFocus()) << clicked->metaObject()->className();
    EXPECT_FALSE(view.model().textAI().state().focusedField.has_value());
  }
  llm->modelID().setFocus();
  ASSERT_TRUE(core::test::spinUntil([&] { return llm->modelID().hasFocus(); }));
  // The press is inside the field that is being edited. The handling that ends the editing must
  // leave this one out, or the caret could not be moved with the mouse.
  QTest::mouseClick(&llm->modelID(), Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_TRUE(llm->modelID().hasFocus());
  EXPECT_EQ(view.model().textAI().state().focusedField, TextAIProviderField::modelID);
}

// The sidebar rows, the About entry, the action button, a licence text's header, the picker
// and the text AI fields take a press only inside their rounded shape: a press in a corner
// outside it does nothing, one inside does.
TEST_F(SettingsWorkspaceViewTest, APressInACornerOutsideTheShapeDoesNothing) {
  auto& view = open();
  auto& about = AboutOndaraController::shared();
  // Starts from a closed About sheet, since the controller is shared by the process and the case
  // for its entry presses the row for real.
  about.setPresented(false);
  SettingsActionButton action(QStringLiteral("updates.store.open"),
                              QStringLiteral("arrow.up.right"), SettingsActionRole::secondary);
  LicenseReferenceDisclosure disclosure({QStringLiteral("mit"), QStringLiteral("MIT"),
                                         QStringLiteral("Permission is hereby granted.")});
  SettingsPicker picker;
  picker.addItem(QStringLiteral("One"), QStringLiteral("one"));
  picker.addItem(QStringLiteral("Two"), QStringLiteral("two"));
  // The list's type is spelled out because the three addresses have different types and could not
  // be deduced.
  for (QWidget* shown : std::initializer_list<QWidget*>{&action, &disclosure, &picker}) {
    // At least 240 wide at the height the widget asks for, so the corners and the middle of the
    // edge are clearly apart.
    shown->resize(shown->sizeHint().expandedTo(QSize(240, 0)));
    shown->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
  }
  int clicks = 0;
  // Adds a counter to a button's clicked signal and returns the button, so it can be used within
  // an expression. Each call adds a connection, and the loop therefore calls target() once per
  // case.
  const auto counted = [&clicks](QAbstractButton* button) {
    QObject::connect(button, &QAbstractButton::clicked, button, [&clicks] { ++clicks; });
    return button;
  };
  // Target and result are functions because some of them must run late: the text AI field exists
  // only after its section has been selected, which happens in the middle of the loop.
  struct Case {
    const char* name;
    std::function<QWidget*()> target;
    // Whether the press was taken: read once after each click, then undone.
    std::function<bool()> taken;
  };
  const Case cases[] = {
      {"sidebar row",
       [&] { return counted(view.sidebarRow(OndaraSettingsSection::privacy)); },
       [&] { return std::exchange(clicks, 0) > 0; }},
      {"About entry", [&] { return counted(&view.aboutEntry()); },
       [&] {
         // A press that was taken also opens the sheet, so it is closed again along with resetting
         // the count.
         about.setPresented(false);
         return std::exchange(clicks, 0) > 0;
       }},
      {"action button", [&] { return counted(&action); },
       [&] { return std::exchange(clicks, 0) > 0; }},
      {"licence text header", [&] { return counted(&disclosure.headerButton()); },
       [&] { return std::exchange(clicks, 0) > 0; }},
      {"picker", [&] { return &picker; },
       [&] {
         // A picker reports no click; an open list is the sign that it took the press. The list is
         // closed again, so the next press starts from the same state.
         const bool open = picker.view()->isVisible();
         picker.hidePopup();
         return open;
       }},
      {"text AI field",
       [&] {
         shell_.setSelectedSettingsSection(OndaraSettingsSection::llm);
         QLineEdit* field = &page<SettingsLLMPageView>().baseURL();
         // Removes a focus the field may have received with the page, because for a field having
         // the focus is what counts as a taken press.
         field->clearFocus();
         return field;
       },
       [&] {
         QLineEdit* field = &page<SettingsLLMPageView>().baseURL();
         const bool focused = field->hasFocus();
         field->clearFocus();
         return focused;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* target = c.target();
    ASSERT_NE(target, nullptr);
    // The shape needs some height for its rounding to leave the corner pixels uncovered.
    ASSERT_GE(target->height(), 20);
    // A field takes the focus only in an active window.
    target->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(target->window()));
    // (QTest takes a point of (0, 0) for the centre.)
    for (const QPoint corner : {QPoint(1, 1), QPoint(target->width() - 1, target->height() - 1)}) {
      QTest::mouseClick(target, Qt::LeftButton, {}, corner);
      EXPECT_FALSE(c.taken()) << corner.x() << "," << corner.y();
    }
    // At half height the rounded outline reaches the widget's edge, so a press one pixel in from
    // the side is inside the shape. It also shows that the shape is not simply inset on all sides.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(1, target->height() / 2));
    EXPECT_TRUE(c.taken());
  }
}

// Over a Text AI field the pointer takes the text-insertion form inside the rounded shape only:
// in a cut-off corner, where a press goes to the page, it is the arrow.
TEST_F(SettingsWorkspaceViewTest, TheTextAIFieldsShowTheInsertionPointerOnlyOverTheirShape) {
  shell_.setSelectedSettingsSection(OndaraSettingsSection::llm);
  auto& view = open();
  auto& llm = page<SettingsLLMPageView>();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  for (QLineEdit* field : {&llm.apiKey(), &llm.baseURL(), &llm.modelID()}) {
    SCOPED_TRACE(field->placeholderText().toStdString());
    ASSERT_GE(field->height(), 20);
    // The positions alternate between a corner and the inside, so each move has to change the
    // pointer's form and a form left from the move before cannot pass.
    const struct {
      QPoint at;
      Qt::CursorShape shape;
    } moves[] = {{QPoint(1, 1), Qt::ArrowCursor},
                 {QPoint(field->width() / 2, field->height() / 2), Qt::IBeamCursor},
                 {QPoint(field->width() - 1, field->height() - 1), Qt::ArrowCursor},
                 {QPoint(1, field->height() / 2), Qt::IBeamCursor},
                 {QPoint(field->width() - 1, 1), Qt::ArrowCursor}};
    for (const auto& move : moves) {
      QTest::mouseMove(field, move.at);
      // The form is set when the move event is handled, so it is waited for instead of read at
      // once.
      EXPECT_TRUE(core::test::spinUntil([&] { return field->cursor().shape() == move.shape; }))
          << move.at.x() << "," << move.at.y() << " shows " << field->cursor().shape();
    }
  }
}

// The storage panels are drawn in the appearance shown; a switch while the page is open redraws
// the volume box in the new one.
TEST_F(SettingsWorkspaceViewTest, TheStorageVolumeBoxTakesTheInkOfTheAppearanceSwitchedTo) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  // Scripted before opening, so that the page has a census to draw the volume box from. The
  // default summary is enough, as the test looks at colours and not at sizes.
  fixture_.fake().storageSummaryScript.always(core::StorageSummaryResponse{});
  shell_.setSelectedSettingsSection(OndaraSettingsSection::storage);
  auto& view = open();
  auto& storage = page<SettingsStoragePageView>();
  core::test::runTask(view.model().storage().refreshStorageData(false));
  // Looks the widgets up on each call and computes the expected inks for the appearance of that
  // moment. The same lambda therefore serves for light and dark, and for a box that was redrawn as
  // a new object.
  const auto shows = [&storage] {
    auto* box = storage.findChild<QFrame*>(QStringLiteral("StorageVolumeBox"));
    auto* name = storage.findChild<QLabel*>(QStringLiteral("StorageVolumeName"));
    // The box may not exist yet; answering false keeps spinUntil waiting.
    if (!box || !name) return false;
    const std::optional<SurfaceColors> colors = continuousSurfaceColors(*box);
    return colors && colors->fill.color() == currentInk(0.04) &&
           colors->stroke == currentInk(0.08) && continuousSurfaceRadius(*box) == 10.0 &&
           name->styleSheet().contains(styleSheetColor(currentInk(0.92)));
  };
  ASSERT_TRUE(core::test::spinUntil(shows));
  const test::StoredAppearance dark(AppAppearanceMode::dark);
  ASSERT_FALSE(AppearanceContext::shared().isLight());
  EXPECT_TRUE(core::test::spinUntil(shows));
}

// The storage panels after a new census and new retention days: the same panel objects, their
// rows showing the new sizes, counts and day counts.
TEST_F(SettingsWorkspaceViewTest, TheStoragePanelsShowANewStateInPlace) {
  core::StorageSummaryResponse first;
  first.totalBytes = 3'000'000;
  // The pair is bytes and number of files: 2048 bytes in 3 files.
  first.unreferencedArtifacts = {2048, 3};
  auto& storage = openStorage(first);
  ASSERT_FALSE(testing::Test::HasFailure());
  StorageActions& actions = view_->model().storage();
  // The order matters to the checks below, which refer to panels by index: 2 is the request audit,
  // 3 the operation history and 4 the disk janitor.
  const char* const names[] = {
      "SettingsStorageOverviewPanelView",        "SettingsStorageLocationsPanelView",
      "SettingsStorageRequestAuditPanelView",    "SettingsStorageOperationHistoryPanelView",
      "SettingsDiskJanitorPanelView",            "SettingsStorageShortcutsPanelView",
      "SettingsStorageDangerPanelView"};
  // Guarded pointers, so a panel that is destroyed by the update turns null instead of leaving a
  // dangling address that a new panel might happen to reuse.
  std::vector<QPointer<QWidget>> panels;
  for (const char* name : names) {
    panels.emplace_back(storage.findChild<QWidget*>(QString::fromLatin1(name)));
    ASSERT_FALSE(panels.back().isNull()) << name;
  }
  const QList<QWidget*> rowsBefore =
      storage.findChildren<QWidget*>(QStringLiteral("DiskJanitorRow"));
  const auto texts = [](const QWidget& root) {
    QStringList shown;
    for (const QLabel* label : root.findChildren<QLabel*>()) shown << label->text();
    return shown;
  };
  // Taken before the new census, to show afterwards that the janitor panel's texts really changed;
  // identical objects alone would also fit a page that ignored the update.
  const QStringList maintenanceBefore = texts(*panels[4]);

  core::StorageSummaryResponse second = first;
  second.totalBytes = 7'500'000'000;
  second.unreferencedArtifacts = {9 * 1024 * 1024, 9};
  // The retention days are given as two numbers: 7 shows in the request audit panel and 180 in the
  // operation history panel.
  second.retentionPolicy = core::DiskKeepRulesResponse{7, 180};
  fixture_.fake().storageSummaryScript.always(second);
  core::test::runTask(actions.refreshStorageData(false));
  // Computes the expected texts from the refreshed inputs with the page's own model, so the test
  // does not repeat how sizes and counts are worded.
  const StoragePageModel now(actions.pageInputs());
  auto* total = storage.findChild<QLabel*>(QStringLiteral("StorageTotalLabel"));
  ASSERT_NE(total, nullptr);
  // The total is the sign that the page has taken the new state; the rows are compared after it.
  ASSERT_TRUE(core::test::spinUntil([&] { return total->text() == now.storageTotalLabel(); }))
      << total->text().toStdString();
  QTest::qWait(0);

  for (std::size_t i = 0; i < panels.size(); ++i) {
    EXPECT_EQ(panels[i].data(), storage.findChild<QWidget*>(QString::fromLatin1(names[i])))
        << names[i];
  }
  // Compares the lists of pointers, so the rows must be the same objects in the same order.
  EXPECT_EQ(storage.findChildren<QWidget*>(QStringLiteral("DiskJanitorRow")), rowsBefore);
  EXPECT_NE(texts(*panels[4]), maintenanceBefore);
  const QList<StorageMaintenanceRowValues> rows = now.maintenanceRows();
  // The rows are matched by index below, which needs equal lengths.
  ASSERT_EQ(rows.size(), rowsBefore.size());
  for (qsizetype i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].title.toStdString());
    const QStringList shown = texts(*rowsBefore[i]);
    EXPECT_TRUE(shown.contains(rows[i].size)) << shown.join('|').toStdString();
    EXPECT_TRUE(shown.contains(rows[i].subtitle)) << shown.join('|').toStdString();
  }
  const struct {
    std::size_t panel;
    qint64 days;
  } pickers[] = {{2, 7}, {3, 180}};
  for (const auto& picker : pickers) {
    auto* chooser = panels[picker.panel]->findChild<QComboBox*>(
        QStringLiteral("StorageRetentionPicker"));
    ASSERT_NE(chooser, nullptr);
    // The stored value and the visible wording are both checked, as a picker could keep the right
    // data under a text of the old state.
    EXPECT_EQ(chooser->currentData().toString(), QString::number(picker.days));
    EXPECT_EQ(chooser->currentText(), retentionDaysText(picker.days));
  }
}

// A change of appearance and accent while the storage page is shown restyles its panels in place:
// every control is the same object, and the tiles take the new accent.
TEST_F(SettingsWorkspaceViewTest, TheStoragePanelsKeepTheirControlsThroughALookChange) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  const test::StoredSetting coral(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::coral));
  core::StorageSummaryResponse summary;
  summary.unreferencedArtifacts = {2048, 3};
  auto& storage = openStorage(summary);
  ASSERT_FALSE(testing::Test::HasFailure());
  QTest::qWait(0);
  // Records the page's controls before the change; lostControls compares the page with this record
  // afterwards and names what is no longer there.
  const std::vector<test::Control> before = test::controlsOf(storage);
  ASSERT_FALSE(before.empty());
  // Collects the fills of the tiles marked with the calendar symbol. A tile without a surface is
  // left out here, which shows as a list that is too short.
  const auto retentionTileFills = [&storage] {
    QList<QColor> fills;
    for (QLabel* label : storage.findChildren<QLabel*>()) {
      if (label->property("ondara.symbol").toString() != "calendar") continue;
      const std::optional<SurfaceColors> colors = continuousSurfaceColors(*label);
      if (colors) fills << colors->fill.color();
    }
    return fills;
  };
  // A list of two equal colours, so the comparison checks the number of tiles together with their
  // tint.
  const QList<QColor> coralFills(2, withAlpha(accentColor(AppTheme::coral), 0.13));
  EXPECT_EQ(retentionTileFills(), coralFills);

  const test::StoredAppearance dark(AppAppearanceMode::dark);
  const test::StoredSetting ocean(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::ocean));
  ASSERT_EQ(AppearanceContext::shared().theme(), AppTheme::ocean);
  // Lets work that was put off until the event loop runs take place first, including a replacement
  // of controls that would otherwise go unnoticed.
  QTest::qWait(0);
  QApplication::processEvents();
  const QStringList lost = test::lostControls(before, storage);
  EXPECT_TRUE(lost.isEmpty()) << lost.join(QStringLiteral(", ")).toStdString();
  const QList<QColor> oceanFills(2, withAlpha(accentColor(AppTheme::ocean), 0.13));
  EXPECT_EQ(retentionTileFills(), oceanFills);
}

// The Text AI fields: white at 0.05 on a continuous surface of radius 12, outlined at 0.18 while
// focused and 0.08 otherwise, in either appearance. The second opening takes down a window whose
// field has the focus: the page is told of the focus leaving after its controller went.
TEST_F(SettingsWorkspaceViewTest, TheTextAIFieldsOutlineTheFocusedOne) {
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    const test::StoredAppearance appearance(mode);
    // Selected before open(), so the fields are on the first page the window shows.
    shell_.setSelectedSettingsSection(OndaraSettingsSection::llm);
    auto& view = open();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    auto& llm = page<SettingsLLMPageView>();
    for (QLineEdit* field : {&llm.apiKey(), &llm.baseURL(), &llm.modelID()}) {
      EXPECT_EQ(continuousSurfaceRadius(*field), 12.0);
      const std::optional<SurfaceColors> colors = continuousSurfaceColors(*field);
      ASSERT_TRUE(colors.has_value());
      // An opacity of 0.05 is 12.75 of 255 and is stored as 13.
      EXPECT_EQ(colors->fill.color(), QColor(255, 255, 255, 13));
    }
    // The focus is given by code for a neutral reason, and the outline must follow it all the
    // same.
    llm.baseURL().setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(llm.baseURL().hasFocus());
    // The outline opacities in the same terms: 0.18 * 255 is 45.9, stored as 46 for the focused
    // field, and 0.08 * 255 is 20.4, stored as 20 for the other.
    EXPECT_EQ(continuousSurfaceColors(llm.baseURL())->stroke, QColor(255, 255, 255, 46));
    EXPECT_EQ(continuousSurfaceColors(llm.modelID())->stroke, QColor(255, 255, 255, 20));
    test::keepPicture(view, QStringLiteral("settings_text_ai_%1.png").arg(rawValue(mode)));
  }
}

// The text of a Text AI field starts 12 from its edge and has 8 above and below it.
TEST_F(SettingsWorkspaceViewTest, TheTextAIFieldsKeepTheirTextTwelveFromTheEdge) {
  auto& view = open();
  shell_.setSelectedSettingsSection(OndaraSettingsSection::llm);
  auto& llm = page<SettingsLLMPageView>();
  ASSERT_TRUE(core::test::spinUntil([&] { return view.model().textAI().state().prefsLoaded; }));
  QApplication::processEvents();
  QLineEdit& field = llm.modelID();
  ASSERT_EQ(field.text(), "fake-model");
  const QFontMetrics metrics(field.font());
  // The height follows from the font, so a larger font must make the field taller and not eat into
  // the space above and below the text.
  EXPECT_EQ(field.height(), metrics.height() + 8 + 8);
  const QImage picture = field.grab().toImage();
  // The picture is in device pixels while the positions below are in widget units, so they are
  // multiplied by this ratio before a pixel is read.
  const int dpr = qRound(picture.devicePixelRatio());
  const int middle = field.height() / 2;
  // The fill and the outline are faint; the text is drawn nearly opaque.
  const auto inked = [&](int x) {
    // Looks at nine rows around the middle of the field, where the strokes of the first letter
    // pass, and away from the top and bottom outline.
    for (int y = middle - 4; y <= middle + 4; ++y) {
      if (picture.pixelColor(x * dpr, y * dpr).alpha() > 128) return true;
    }
    return false;
  };
  // Starts at 5 to stay clear of the outline at the leading edge. The search ends at half the
  // width, so an empty field gives a value far from the expected one instead of running off the
  // picture.
  int first = 5;
  while (first < field.width() / 2 && !inked(first)) ++first;
  // The first letter's own bearing aside, and a column of antialiasing.
  const int expected = 12 + std::max(0, metrics.leftBearing(QLatin1Char('f')));
  EXPECT_GE(first, expected - 1);
  EXPECT_LE(first, expected + 1);
}

TEST_F(SettingsWorkspaceViewTest, TheStoragePageConfirmsCleanUpsInWindowModalCards) {
  core::StorageSummaryResponse summary;
  summary.unreferencedArtifacts = {2048, 3};
  // The fake reports 5 removed files, the number the notice must show.
  fixture_.fake().temporaryClearScript.always({5});
  auto& storage = openStorage(summary);
  ASSERT_FALSE(testing::Test::HasFailure());
  auto& view = *view_;
  const auto rows = storage.findChildren<QWidget*>(QStringLiteral("DiskJanitorRow"));
  // Finds the button within a row by its position: row 0 is the temporary files and row 1 the
  // unreferenced ones.
  const auto action = [&](int row) {
    return rows[row]->findChild<QAbstractButton*>(QStringLiteral("DiskJanitorAction"));
  };
  using Confirmation = StorageActions::Confirmation;

  action(1)->click();
  QDialog* unreferenced = view.storageSheets().confirmation(Confirmation::clearUnreferenced);
  ASSERT_NE(unreferenced, nullptr);
  auto* stats = unreferenced->findChild<QLabel*>(QStringLiteral("UnreferencedStatistics"));
  ASSERT_NE(stats, nullptr);
  EXPECT_TRUE(stats->text().startsWith("3 files")) << stats->text().toStdString();
  // Turning the card down must clear the model's flag, or the same confirmation could not be asked
  // for again.
  unreferenced->reject();
  EXPECT_FALSE(view.model().storage().isShowingConfirmation(Confirmation::clearUnreferenced));

  action(0)->click();
  QDialog* temporary = view.storageSheets().confirmation(Confirmation::clearTemporary);
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(temporary->windowModality(), Qt::WindowModal);
  temporary->findChild<QAbstractButton*>(QStringLiteral("StorageConfirm"))->click();
  // Read directly after the click, before the event loop runs: the clean-up is a coroutine and its
  // notice arrives later.
  EXPECT_FALSE(view.model().storage().isShowingConfirmation(Confirmation::clearTemporary))
      << "the card closes before the action runs";
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return view.model().storage().diskJanitorNotice().has_value(); }));
  EXPECT_EQ(*view.model().storage().diskJanitorNotice(),
            localizedFormat(QStringLiteral("settings.storage.overview.cleared_temporary"), 5));
  // One request reached the engine, so neither the cancelled card nor a repeated signal started
  // another.
  EXPECT_EQ(fixture_.fake().callCount(QStringLiteral("clearTemporaryStorage")), 1);
  ASSERT_TRUE(core::test::spinUntil([&] { return storage.section().toast() != nullptr; }));

  const auto shortcuts = storage.findChildren<QWidget*>(QStringLiteral("StorageShortcutRow"));
  // Asserted because the last of the four, the audit centre's row, is taken by index.
  ASSERT_EQ(shortcuts.size(), 4);
  shortcuts[3]->findChild<QAbstractButton*>()->click();
  ASSERT_NE(view.storageSheets().auditCenter(), nullptr);
  EXPECT_EQ(view.model().storage().auditCenterQuery()->title,
            localizedString("settings.storage.related.open_audit_center"));
  // Copy in this audit centre reports through the shell's notice, as on the history page.
  auto* audit = qobject_cast<AuditCenterOverlay*>(view.storageSheets().auditCenter());
  ASSERT_NE(audit, nullptr);
  // Clears an earlier notice, such as one from the clean-up, so the notice found next must come
  // from the copy.
  shell_.dismissNotice();
  audit->copyRequestID(QStringLiteral("req-1"));
  ASSERT_TRUE(shell_.activeNotice().has_value());
  EXPECT_EQ(shell_.activeNotice()->message, localizedString(QStringLiteral("status.shell.copied")));
  view.storageSheets().auditCenter()->reject();
  // Closing the window has to clear the query in the model as well; a query left behind would
  // stand for an audit centre that is still open.
  EXPECT_FALSE(view.model().storage().auditCenterQuery());
}

// An information panel offers its action only with both a title and an action for it.
TEST(SettingsInfoPanel, ShowsItsActionOnlyWithATitleAndAnAction) {
  test::UiFixture fixture;
  // Shared by both panels that are given an action. It must end at 1, the single click on the
  // complete panel.
  int runs = 0;
  const SettingsInfoPanel bare(QStringLiteral("info.circle"), QStringLiteral("T"),
                               QStringLiteral("M"));
  EXPECT_EQ(bare.actionButton(), nullptr);
  const SettingsInfoPanel titleOnly(QStringLiteral("info.circle"), QStringLiteral("T"),
                                    QStringLiteral("M"), nullptr, QStringLiteral("Go"));
  EXPECT_EQ(titleOnly.actionButton(), nullptr);
  const SettingsInfoPanel actionOnly(QStringLiteral("info.circle"), QStringLiteral("T"),
                                     QStringLiteral("M"), nullptr, {}, [&runs] { ++runs; });
  // An action without a title would give a button with nothing on it, so none is made.
  EXPECT_EQ(actionOnly.actionButton(), nullptr);
  const SettingsInfoPanel both(QStringLiteral("info.circle"), QStringLiteral("T"),
                               QStringLiteral("M"), nullptr, QStringLiteral("Go"),
                               [&runs] { ++runs; });
  ASSERT_NE(both.actionButton(), nullptr);
  EXPECT_EQ(both.actionButton()->text(), "Go");
  EXPECT_EQ(both.actionButton()->width(), 140);
  EXPECT_EQ(both.actionButton()->role(), SettingsActionRole::secondary);
  both.actionButton()->click();
  EXPECT_EQ(runs, 1);
}

// An icon tile is its tint at 0.13 of the tint's own opacity: a translucent tint (the secondary
// colour, a faded accent) gives a fainter tile than an opaque one.
TEST(SettingsIconBadge, TheTileTakesThirteenHundredthsOfTheTintsOpacity) {
  test::UiFixture fixture;
  // The tints differ in their opacity, as the tile's opacity is the product of the two: at 0.82 it
  // is 0.82 * 0.13, about 0.107, and not 0.13.
  const struct {
    const char* name;
    QColor tint;
  } cases[] = {
      {"opaque", QColor(255, 59, 48)},
      {"at 0.82", withOpacity(QColor(10, 132, 255), 0.82)},
      {"the secondary colour", settingsSecondaryText()},
  };
  for (const auto& c : cases) {
    QWidget parent;
    QLabel* badge = settingsIconBadge(QStringLiteral("trash"), c.tint, &parent);
    const auto colors = continuousSurfaceColors(*badge);
    ASSERT_TRUE(colors.has_value()) << c.name;
    // The tolerance of 0.005 covers the rounding of a stored opacity; the colour without its
    // opacity must match exactly, which the rgb() comparison checks.
    EXPECT_NEAR(colors->fill.color().alphaF(), c.tint.alphaF() * 0.13, 0.005) << c.name;
    EXPECT_EQ(colors->fill.color().rgb(), c.tint.rgb()) << c.name;
  }
}

// A read-only field keeps at least 6 of space, with the row's 8 on both sides of it, between
// its value and its icon, even at its narrowest; without an icon the space ends the row.
TEST(SettingsReadonlyField, TheValueKeepsItsLeastGapToTheIcon) {
  test::UiFixture fixture;
  for (const QString& icon : {QStringLiteral("number"), QString()}) {
    // Built without a parent, so the unique_ptr is the sole owner.
    std::unique_ptr<QWidget> field(
        settingsReadonlyField(QStringLiteral("1.4.0 (build 311)"), icon, nullptr));
    // The least width the field accepts is where the gap is under most pressure; at a greater
    // width it could only grow.
    field->resize(field->minimumSizeHint().width(), field->sizeHint().height());
    field->show();
    QCoreApplication::processEvents();
    auto* value = field->findChild<QLabel*>(QStringLiteral("SettingsReadonlyValue"));
    ASSERT_NE(value, nullptr);
    const int valueEnd = value->geometry().right() + 1;
    // Without an icon the gap is measured to the end of the row's content, 12 before the field's
    // edge. The loop replaces this with the icon's leading edge if there is a second label.
    int next = field->width() - 12;
    for (const QLabel* label : field->findChildren<QLabel*>()) {
      if (label != value) next = label->geometry().left();
    }
    // With an icon that is 6 of space and a spacing of 8 on both sides, 22 in total; without one a
    // single spacing precedes the space, which makes 14.
    EXPECT_EQ(next - valueEnd, icon.isEmpty() ? 6 + 8 : 6 + 2 * 8) << icon.toStdString();
  }
}

// An action button's title that does not fit shrinks as far as it needs, down to 0.8 of its
// 13-point size; one that fits keeps its size.
TEST(SettingsActionButton, ATitleTooWideShrinksToAtMostFourFifths) {
  test::UiFixture fixture;
  const QFont font = kitFont(QFont(), 13, QFont::Bold);
  const QString title = QStringLiteral("Save and test the connection");
  const double full = QFontMetricsF(font).horizontalAdvance(title);
  // At 0.9 of the room the size is about 11.7, so 11 or 12 is accepted. At half the room the lower
  // limit applies: 0.8 * 13 is 10.4, and the smallest whole size not below it is 11.
  const struct {
    double room;  // the width offered, as a share of the title's own
    int atLeast;
    int atMost;
  } cases[] = {{1.2, 13, 13}, {1.0, 13, 13}, {0.9, 11, 12}, {0.5, 11, 11}};
  for (const auto& c : cases) {
    // The room is rounded up, so that at a share of 1.0 the title really fits and must keep its
    // 13.
    const QFont fitted =
        fittedActionTitleFont(font, title, static_cast<int>(std::ceil(full * c.room)));
    EXPECT_GE(fitted.pixelSize(), c.atLeast) << c.room;
    EXPECT_LE(fitted.pixelSize(), c.atMost) << c.room;
  }
}

}  // namespace
}  // namespace ondara::app

namespace ondara::app {
namespace {

// The selected sidebar row lies on a gradient of the palette's solid accent at 0.58 to its
// glow at 0.9, from the top-leading to the bottom-trailing corner.
TEST_F(SettingsWorkspaceViewTest, TheSelectedSidebarRowLiesOnTheAccentGradient) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  auto& view = open();
  QAbstractButton* row = view.sidebarRow(OndaraSettingsSection::general);
  ASSERT_NE(row, nullptr);
  // The general row is already selected, and pressing it again leaves it checked; the press makes
  // sure that the row is drawn as selected.
  QTest::mouseClick(row, Qt::LeftButton);
  ASSERT_TRUE(row->isChecked());
  QImage picture(row->size(), QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::white);
  // Drawn over white without the window's own background, so the translucent gradient lies on a
  // known colour that the calculation below can use.
  row->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  const auto colors = palette(currentAppTheme());
  const double w = row->width();
  const double h = row->height();
  // Lays a colour at the given opacity on white. The colour's own alpha is multiplied in first, so
  // a palette colour that is already translucent is treated correctly.
  const auto over = [](QColor color, double opacity) {
    const double a = color.alphaF() * opacity;
    return QColor::fromRgbF(static_cast<float>(color.redF() * a + (1 - a)),
                            static_cast<float>(color.greenF() * a + (1 - a)),
                            static_cast<float>(color.blueF() * a + (1 - a)));
  };
  const QColor start = over(colors.accentSolid, 0.58);
  const QColor end = over(colors.accentGlow, 0.9);
  // One point close to either end of the row, where the two colours of the gradient are most
  // distinct.
  for (const double x : {4.0, w - 4}) {
    const double y = h / 2;
    // The position along the gradient is the point's projection on the diagonal from corner to
    // corner. For a row of 200 by 40 the point (4, 20) gives 1600 / 41600, about 0.04, and (196,
    // 20) gives 40000 / 41600, about 0.96.
    const double t = std::clamp((x * w + y * h) / (w * w + h * h), 0.0, 1.0);
    const QColor expected =
        QColor::fromRgbF(static_cast<float>(start.redF() + (end.redF() - start.redF()) * t),
                         static_cast<float>(start.greenF() + (end.greenF() - start.greenF()) * t),
                         static_cast<float>(start.blueF() + (end.blueF() - start.blueF()) * t));
    const QColor shown = picture.pixelColor(static_cast<int>(x), static_cast<int>(y));
    SCOPED_TRACE(x);
    // Eight levels of difference are accepted per channel. The calculation blends the two ends
    // after laying them on white, which can differ slightly from the way the drawn gradient is
    // interpolated.
    EXPECT_NEAR(shown.red(), expected.red(), 8);
    EXPECT_NEAR(shown.green(), expected.green(), 8);
    EXPECT_NEAR(shown.blue(), expected.blue(), 8);
  }
}

}  // namespace
}  // namespace ondara::app
