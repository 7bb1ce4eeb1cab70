// The missing-model alert: its content per workspace and status, raising on navigation, following
// the display state, the memory of a closed alert, and which alerts it never replaces.
#include "app/content_view/missing_model_alert.hpp"

#include <gtest/gtest.h>

#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using core::ModelStatus;

// Builds the one model most tests use. Its id is the one stateWith selects, so its status decides
// the alert. With installableRuntime it also carries a runtime descriptor that may be downloaded
// on request, and the dependency case below then expects installRuntime as its action instead of
// openModelLibrary.
core::TTSModelOption speechModel(ModelStatus status, bool installableRuntime = false) {
  core::TTSModelOption model;
  model.id = QStringLiteral("kokoro");
  model.task = core::ModelLibraryTask::speech;
  model.status = status;
  if (installableRuntime) {
    core::RuntimeManagementDescriptor runtime;
    runtime.capabilityID = QStringLiteral("kokoro-runtime");
    runtime.downloadPolicy = core::RuntimeCapabilityDownloadPolicy::promptOnFirstUse;
    model.runtimeManagement = runtime;
  }
  return model;
}

// The catalogue counts as loaded, since nothing is raised before that. The selected id is fixed,
// so a list without "kokoro" gives a selection that matches no listed model.
core::SidecarDisplayState stateWith(QList<core::TTSModelOption> models) {
  core::SidecarDisplayState state;
  state.hasLoadedModelCatalog = true;
  state.models = std::move(models);
  state.selectedModelID = QStringLiteral("kokoro");
  return state;
}

TEST(MissingModelAlertContent, FollowsTheWorkspaceAndTheStatus) {
  struct Case {
    const char* name;
    ProductShellModule module;
    core::SidecarDisplayState state;
    // Title and action are both set or both empty; empty means that no alert is expected.
    std::optional<QString> title;
    std::optional<OndaraAppAlert::Action::Kind> action;
  };
  // Starts as the speech model and becomes a conversion model by its new id and task. No
  // conversion selection is made for it.
  core::TTSModelOption otherConversionModel = speechModel(ModelStatus::notDownloaded);
  otherConversionModel.id = QStringLiteral("other-vc");
  otherConversionModel.task = core::ModelLibraryTask::voiceSwap;
  // The listed model is still not downloaded, so the missing alert in this case comes from the
  // cleared selection alone.
  auto noSelection = stateWith({speechModel(ModelStatus::notDownloaded)});
  noSelection.selectedModelID.clear();
  const QList<Case> cases{
      {"available", ProductShellModule::speech, stateWith({speechModel(ModelStatus::available)}),
       std::nullopt, std::nullopt},
      {"not downloaded", ProductShellModule::speech,
       stateWith({speechModel(ModelStatus::notDownloaded)}),
       QStringLiteral("alert.missing_model.speech.title"),
       OndaraAppAlert::Action::Kind::openModelLibrary},
      {"runtime without in-app install", ProductShellModule::speech,
       stateWith({speechModel(ModelStatus::notInstalled)}),
       QStringLiteral("alert.missing_runtime.speech.title"),
       OndaraAppAlert::Action::Kind::openModelLibrary},
      {"dependency with in-app install", ProductShellModule::speech,
       stateWith({speechModel(ModelStatus::dependencyMissing, true)}),
       QStringLiteral("alert.missing_dependency.speech.title"),
       OndaraAppAlert::Action::Kind::installRuntime},
      {"no speech model selected", ProductShellModule::speech, noSelection, std::nullopt,
       std::nullopt},
      {"no conversion model at all", ProductShellModule::voiceSwap, stateWith({}),
       QStringLiteral("alert.missing_runtime.voice_swap.title"),
       OndaraAppAlert::Action::Kind::openModelLibrary},
      // With none selected the conversion model is the default one, not any listed one.
      {"only another, unselected conversion model", ProductShellModule::voiceSwap,
       stateWith({otherConversionModel}), QStringLiteral("alert.missing_runtime.voice_swap.title"),
       OndaraAppAlert::Action::Kind::openModelLibrary},
      {"history never alerts", ProductShellModule::history,
       stateWith({speechModel(ModelStatus::notDownloaded)}), std::nullopt, std::nullopt},
  };
  test::UiFixture fixture;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixture.viewModel().setState(c.state);
    // The facts are read from the view model first and the alert is derived from them. The
    // predicate answers that no runtime install is running.
    const auto alert = missingModelAlert(
        c.module,
        missingModelFacts(c.module, fixture.viewModel(), [](const QString&) { return false; }));
    // Stops the test on a mismatch, so that past the next line both the alert and the expected
    // title and action can be dereferenced.
    ASSERT_EQ(alert.has_value(), c.title.has_value());
    if (!alert) continue;
    EXPECT_EQ(alert->title, *c.title);
    EXPECT_EQ(alert->style, OndaraAppNotice::Style::warning);
    EXPECT_FALSE(alert->isTransientErrorDriven);
    ASSERT_TRUE(alert->primaryAction.has_value());
    EXPECT_EQ(alert->primaryAction->kind, *c.action);
  }
}

TEST(MissingModelAlertContent, ARunningRuntimeInstallSuppressesTheAlert) {
  test::UiFixture fixture;
  fixture.viewModel().setState(stateWith({speechModel(ModelStatus::notInstalled, true)}));
  // The predicate is true only for "kokoro-runtime", so facts(true) suppresses the alert only if
  // the lookup passes the capability id of the model's own descriptor.
  auto facts = [&](bool running) {
    return missingModelFacts(
        ProductShellModule::speech, fixture.viewModel(),
        [running](const QString& id) { return running && id == QStringLiteral("kokoro-runtime"); });
  };
  EXPECT_FALSE(missingModelAlert(ProductShellModule::speech, facts(true)).has_value());
  const auto alert = missingModelAlert(ProductShellModule::speech, facts(false));
  ASSERT_TRUE(alert.has_value());
  // The action carries what an install needs: the capability from the descriptor and the task of
  // the model.
  EXPECT_EQ(alert->primaryAction->capabilityID, QStringLiteral("kokoro-runtime"));
  EXPECT_EQ(alert->primaryAction->task, core::ModelLibraryTask::speech);
}

class MissingModelPresenterTest : public ::testing::Test {
 protected:
  // The callbacks given to the presenter capture this and read the members when called, so a test
  // changes state_ or welcomeDismissed_ and the presenter's next look sees it. The setState is
  // skipped while the states are equal.
  MissingModelPresenterTest()
      : shell_(fixture_.defaults(), fixture_.clock()),
        presenter_(shell_,
                   {[this]() -> const core::AppViewModel& {
                      // The view model reads the state the test has set up last.
                      if (fixture_.viewModel().state() != state_)
                        fixture_.viewModel().setState(state_);
                      return fixture_.viewModel();
                    },
                    [this] { return welcomeDismissed_; }, [](const QString&) { return false; }}) {
    state_ = stateWith({speechModel(ModelStatus::notDownloaded)});
  }

  // The selection is set and committed before the presenter hears of it, so the shell already
  // holds the new module when the presenter acts.
  void select(ProductShellModule module) {
    shell_.setSelectedModule(module);
    shell_.commitModuleSelection();
    presenter_.selectedModuleChanged(module);
  }
  // The user closes the alert by its close control.
  void closeAlert() {
    // Needs an active alert. It is remembered before it is cleared, because the memory is made
    // from the alert itself.
    presenter_.rememberDismissal(*shell_.activeAlert(), shell_.selectedModule());
    shell_.setActiveAlert(std::nullopt);
  }

  // Declaration order matters: the shell takes the fixture's defaults and clock, and the presenter
  // holds the shell and callbacks over the members above it, so it is built last and destroyed
  // first.
  test::UiFixture fixture_;
  ShellState shell_;
  core::SidecarDisplayState state_;
  bool welcomeDismissed_ = true;
  MissingModelAlertPresenter presenter_;
};

TEST_F(MissingModelPresenterTest, AClosedAlertStaysClosedUntilTheUserLeavesTheWorkspace) {
  select(ProductShellModule::speech);
  ASSERT_TRUE(isMissingModelAlert(shell_.activeAlert()));
  closeAlert();
  // Both ways in are tried, the direct request and the reconcile after a state change; neither may
  // bring the closed alert back.
  presenter_.presentIfNeeded(ProductShellModule::speech);
  presenter_.reconcile();
  EXPECT_FALSE(shell_.activeAlert().has_value());

  // Leaving for a workspace without this alert ends the memory, so coming back raises it again
  // although the model has not changed.
  select(ProductShellModule::voices);
  EXPECT_FALSE(shell_.activeAlert().has_value());
  select(ProductShellModule::speech);
  EXPECT_TRUE(isMissingModelAlert(shell_.activeAlert()));
}

TEST_F(MissingModelPresenterTest, TheAlertGoesWhenTheModelBecomesAvailable) {
  select(ProductShellModule::speech);
  ASSERT_TRUE(shell_.activeAlert().has_value());
  // Only state_ changes here; the view model takes it over when reconcile reads it through the
  // fixture's callback.
  state_.models = {speechModel(ModelStatus::available)};
  presenter_.reconcile();
  EXPECT_FALSE(shell_.activeAlert().has_value());
}

TEST_F(MissingModelPresenterTest, NothingIsRaisedOrRemovedBeforeTheCatalogueOrOverTheLibrary) {
  state_.hasLoadedModelCatalog = false;
  select(ProductShellModule::speech);
  presenter_.reconcile();
  EXPECT_FALSE(shell_.activeAlert().has_value());

  // Once the catalogue is loaded, reconcile alone raises the alert, with no new navigation.
  state_.hasLoadedModelCatalog = true;
  presenter_.reconcile();
  ASSERT_TRUE(shell_.activeAlert().has_value());
  // With the library showing, the same change to available that removes the alert in the test
  // above leaves it in place.
  shell_.modal().presentModelLibrary();
  state_.models = {speechModel(ModelStatus::available)};
  presenter_.reconcile();
  EXPECT_TRUE(shell_.activeAlert().has_value());
}

TEST_F(MissingModelPresenterTest, AnotherAlertIsReplacedOnNavigationOnly) {
  OndaraAppAlert logs;
  logs.id = QUuid::createUuid();
  logs.title = QStringLiteral("alert.text_ai.error.title");
  logs.message = QStringLiteral("Failed.");
  logs.primaryAction = OndaraAppAlert::Action::openLogs();
  shell_.setActiveAlert(logs);
  presenter_.reconcile();
  // An equal id shows that the very same alert is still there, although the selected model is
  // missing.
  EXPECT_EQ(shell_.activeAlert()->id, logs.id);
  select(ProductShellModule::speech);
  EXPECT_TRUE(isMissingModelAlert(shell_.activeAlert()));
}

}  // namespace
}  // namespace ondara::app
