// The settings workspace in the application's window through a stream of view-model changes (a
// model download and a speech generation running): the general page's choosers keep their menu
// open and the page keeps its controls as the same objects; so does the storage page's retention
// chooser while the page's census load finishes.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QPointer>

#include "app/content_view/content_view.hpp"
#include "app/settings/sections/general_section.hpp"
#include "app/settings/settings_workspace_model.hpp"
#include "app/settings/settings_workspace_view.hpp"
#include "app/settings/storage/settings_storage_page_view.hpp"
#include "app/settings/storage_actions.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_stream.hpp"
#include "support/workbench_parts.hpp"

namespace ondara::app {
namespace {

using core::test::FakeSidecar;

class SettingsUpdateStream : public testing::Test {
 protected:
  SettingsUpdateStream() : shell_(fixture_.defaults(), fixture_.clock()) {
    fixture_.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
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

TEST_F(SettingsUpdateStream, TheGeneralPageKeepsAChoosersMenuOpenAndItsControls) {
  ASSERT_TRUE(fixture_.settle([&] { return view_->startupWelcomeDismissed(); }));
  shell_.setSelectedSettingsSection(OndaraSettingsSection::general);
  shell_.setSelectedModule(ProductShellModule::settings);
  shell_.commitModuleSelection();
  SettingsGeneralSectionView* page = nullptr;
  ASSERT_TRUE(fixture_.settle([&] {
    auto* workspace = view_->findChild<SettingsWorkspaceView*>();
    page = workspace ? qobject_cast<SettingsGeneralSectionView*>(workspace->currentPage()) : nullptr;
    return page != nullptr && page->isVisible();
  }));
  fixture_.spin();
  const struct {
    const char* name;
    QComboBox& (SettingsGeneralSectionView::*chooser)() const;
  } cases[] = {
      {"language", &SettingsGeneralSectionView::languagePicker},
      {"startup workspace", &SettingsGeneralSectionView::startupWorkspace},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QPointer<QComboBox> opened(&(page->*c.chooser)());
    ASSERT_TRUE(opened->isVisible() && opened->count() > 0);
    opened->showPopup();
    ASSERT_TRUE(fixture_.settle([&] { return opened->view()->isVisible(); }));
    const std::vector<test::Control> before = test::controlsOf(*page);
    ASSERT_FALSE(before.empty());

    test::UpdateStream stream(fixture_.viewModel());
    stream.run();
    EXPECT_GT(stream.downloadChanges(), 0);
    EXPECT_GT(stream.generationChanges(), 0);
    ASSERT_FALSE(opened.isNull());
    EXPECT_TRUE(opened->view()->isVisible());
    const QStringList lost = test::lostControls(before, *page);
    EXPECT_TRUE(lost.isEmpty()) << lost.join(QStringLiteral(", ")).toStdString();
    opened->hidePopup();
  }
}

TEST_F(SettingsUpdateStream, TheStoragePageKeepsARetentionMenuOpenAndItsControls) {
  ASSERT_TRUE(fixture_.settle([&] { return view_->startupWelcomeDismissed(); }));
  shell_.setSelectedSettingsSection(OndaraSettingsSection::storage);
  shell_.setSelectedModule(ProductShellModule::settings);
  shell_.commitModuleSelection();
  SettingsWorkspaceView* workspace = nullptr;
  SettingsStoragePageView* page = nullptr;
  ASSERT_TRUE(fixture_.settle([&] {
    workspace = view_->findChild<SettingsWorkspaceView*>();
    page = workspace ? qobject_cast<SettingsStoragePageView*>(workspace->currentPage()) : nullptr;
    return page != nullptr && page->isVisible();
  }));
  fixture_.spin();
  StorageActions& storage = workspace->model().storage();
  for (const char* panel :
       {"SettingsStorageRequestAuditPanelView", "SettingsStorageOperationHistoryPanelView"}) {
    SCOPED_TRACE(panel);
    auto* holder = page->findChild<QWidget*>(QString::fromLatin1(panel));
    ASSERT_NE(holder, nullptr);
    const QPointer<QComboBox> opened(
        holder->findChild<QComboBox*>(QStringLiteral("StorageRetentionPicker")));
    ASSERT_FALSE(opened.isNull());
    ASSERT_TRUE(opened->isVisible() && opened->count() > 0);
    opened->showPopup();
    ASSERT_TRUE(fixture_.settle([&] { return opened->view()->isVisible(); }));
    const std::vector<test::Control> before = test::controlsOf(*page);
    ASSERT_FALSE(before.empty());

    // A census load, as the page starts while shown, runs and finishes during the stream.
    const int loadsBefore = fixture_.fake().callCount(QStringLiteral("fetchStorageSummary"));
    storage.start(storage.refreshStorageData(false));
    test::UpdateStream stream(fixture_.viewModel());
    stream.run();
    EXPECT_GT(stream.downloadChanges(), 0);
    EXPECT_GT(stream.generationChanges(), 0);
    EXPECT_GT(fixture_.fake().callCount(QStringLiteral("fetchStorageSummary")), loadsBefore);
    EXPECT_FALSE(storage.isRefreshingDiskCensus());
    ASSERT_FALSE(opened.isNull());
    EXPECT_TRUE(opened->view()->isVisible());
    const QStringList lost = test::lostControls(before, *page);
    EXPECT_TRUE(lost.isEmpty()) << lost.join(QStringLiteral(", ")).toStdString();
    if (opened) opened->hidePopup();
  }
}

}  // namespace
}  // namespace ondara::app
