// The settings workspace in the application's window through a stream of view-model changes (a
// model download and a speech generation running): the general page's choosers keep their menu
// open and the page keeps its controls as the same objects; so does the storage page's retention
// chooser while the page's census load finishes.
#include <gtest/gtest.h>

#include <QAbstractItemView>

#include "app/settings/sections/general_section.hpp"
#include "app/settings/settings_workspace_model.hpp"
#include "app/settings/settings_workspace_view.hpp"
#include "app/settings/storage/settings_storage_page_view.hpp"
#include "app/settings/storage_actions.hpp"
#include "support/event_wait.hpp"
#include "support/update_window.hpp"

namespace ondara::app {
namespace {

// The settings workspace on `section`, and its page of type Page.
template <typename Page>
Page* openSettingsPage(test::UpdateWindow& window, OndaraSettingsSection section,
                       SettingsWorkspaceView** workspace = nullptr) {
  if (!window.show()) return nullptr;
  window.shell().setSelectedSettingsSection(section);
  Page* page = nullptr;
  auto* shown = window.open<SettingsWorkspaceView>(
      ProductShellModule::settings, [&](SettingsWorkspaceView& settings) {
        page = qobject_cast<Page*>(settings.currentPage());
        return page != nullptr && page->isVisible();
      });
  if (workspace != nullptr) *workspace = shown;
  return shown ? page : nullptr;
}

TEST(SettingsUpdateStream, TheGeneralPageKeepsAChoosersMenuOpenAndItsControls) {
  test::UpdateWindow window;
  auto* page = openSettingsPage<SettingsGeneralSectionView>(window, OndaraSettingsSection::general);
  ASSERT_NE(page, nullptr);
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
    ASSERT_TRUE(window.popUp(*opened));
    test::expectKeptThroughAStream(window.viewModel(), opened->view(), {page});
    ASSERT_FALSE(opened.isNull());
    opened->hidePopup();
  }
}

TEST(SettingsUpdateStream, TheStoragePageKeepsARetentionMenuOpenAndItsControls) {
  test::UpdateWindow window;
  SettingsWorkspaceView* workspace = nullptr;
  auto* page =
      openSettingsPage<SettingsStoragePageView>(window, OndaraSettingsSection::storage, &workspace);
  ASSERT_NE(page, nullptr);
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
    ASSERT_TRUE(window.popUp(*opened));

    // The page's own load on showing ends first (its folder measure runs on a pool thread): a
    // load still running would make the one started below a no-op.
    ASSERT_TRUE(core::test::spinUntil([&] { return !storage.isRefreshingDiskCensus(); }));
    // A census load, as the page starts while shown, runs and finishes during the stream.
    const int loadsBefore =
        window.fixture().fake().callCount(QStringLiteral("fetchStorageSummary"));
    test::expectKeptThroughAStream(window.viewModel(), opened->view(), {page},
                                   [&] { storage.start(storage.refreshStorageData(false)); });
    EXPECT_GT(window.fixture().fake().callCount(QStringLiteral("fetchStorageSummary")),
              loadsBefore);
    EXPECT_TRUE(core::test::spinUntil([&] { return !storage.isRefreshingDiskCensus(); }));
    EXPECT_TRUE(opened && opened->isVisible());
    if (opened) opened->hidePopup();
  }
}

}  // namespace
}  // namespace ondara::app
