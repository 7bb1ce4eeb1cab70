// The factory voice studio in the application's window through a stream of view-model changes
// (a model download and a speech generation running): the staged record's language chooser
// stays open and the studio's controls stay the same objects.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QPointer>

#include "app/content_view/content_view.hpp"
#include "app/factory_voice_studio/factory_voice_studio_view.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_stream.hpp"
#include "support/workbench_parts.hpp"

namespace ondara::app {
namespace {

using core::test::FakeSidecar;

FactoryVoiceStagingRecord stagedDraft() {
  FactoryVoiceStagingRecord record;
  record.id = QStringLiteral("staged-1");
  record.displayName = QStringLiteral("Harbour Guide");
  record.status = QStringLiteral("draft");
  record.language = QStringLiteral("English");
  record.gender = QStringLiteral("Female");
  record.referenceText = QStringLiteral("Good morning and welcome to the harbour tour.");
  record.designPrompt = QStringLiteral("A clear, friendly guide.");
  record.summary = QStringLiteral("Friendly.");
  record.createdAt = QStringLiteral("2026-05-01T09:00:00Z");
  return record;
}

class FactoryStudioUpdateStream : public testing::Test {
 protected:
  FactoryStudioUpdateStream() : shell_(fixture_.defaults(), fixture_.clock()) {
    fixture_.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
    fixture_.fake().voicesScript.always({});
    fixture_.fake().presetVoicesScript.always({});
    fixture_.fake().factoryStagingScript.always({stagedDraft()});
    view_ = std::make_unique<ContentView>(
        test::scriptedWorkbenchParts(fixture_, shell_, about_, updates_));
    view_->resize(1280, 840);
    view_->show();
  }

  test::UiFixture fixture_;
  ShellState shell_;
  AboutOndaraController about_;
  AppUpdateController updates_;
  std::unique_ptr<ContentView> view_;
};

TEST_F(FactoryStudioUpdateStream, KeepsTheChooserOpenAndItsControls) {
  ASSERT_TRUE(fixture_.settle([&] { return view_->startupWelcomeDismissed(); }));
  shell_.setSelectedModule(ProductShellModule::factoryVoiceStudio);
  shell_.commitModuleSelection();
  FactoryVoiceStudioView* studio = nullptr;
  QComboBox* language = nullptr;
  ASSERT_TRUE(fixture_.settle([&] {
    studio = view_->findChild<FactoryVoiceStudioView*>();
    if (studio == nullptr || !studio->isVisible() || studio->state().isBatchBusy) return false;
    for (auto* box : studio->findChildren<QComboBox*>(QStringLiteral("editLanguage"))) {
      if (box->isVisible()) language = box;
    }
    return language != nullptr;
  }));
  fixture_.spin();
  language->showPopup();
  QPointer<QAbstractItemView> popup = language->view();
  ASSERT_TRUE(fixture_.settle([&] { return popup && popup->isVisible(); }));
  const std::vector<test::Control> before = test::controlsOf(*studio);

  test::UpdateStream stream(fixture_.viewModel());
  stream.run();
  EXPECT_GT(stream.downloadChanges(), 0);
  EXPECT_GT(stream.generationChanges(), 0);
  ASSERT_FALSE(popup.isNull());
  EXPECT_TRUE(popup->isVisible());
  const QStringList lost = test::lostControls(before, *studio);
  EXPECT_TRUE(lost.isEmpty()) << lost.join(QStringLiteral(", ")).toStdString();
  language->hidePopup();
}

}  // namespace
}  // namespace ondara::app
