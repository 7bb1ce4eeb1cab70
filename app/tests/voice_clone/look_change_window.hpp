#pragma once
// A voice workspace in the application's window, shown in the light look with the coral accent
// and then changed to the dark look with the ocean accent while it is shown.

#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "app/content_view/content_view.hpp"
#include "app/ui_kit/theme.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_stream.hpp"
#include "support/workbench_parts.hpp"

namespace ondara::app::test {

// The first widget named `name` under `root` that is shown.
template <typename Widget>
Widget* shownChild(QWidget& root, const QString& name) {
  for (auto* widget : root.findChildren<Widget*>(name)) {
    if (widget->isVisible()) return widget;
  }
  return nullptr;
}

template <typename Page>
class LookChangeWindow : public testing::Test {
 protected:
  LookChangeWindow() : shell_(fixture_.defaults(), fixture_.clock()) {
    fixture_.fake().startScript.always(
        core::SidecarStartResult::started(core::test::FakeSidecar::health()));
  }

  // Shows `module` once its control named `ready` is shown; null when it never is.
  Page* show(ProductShellModule module, const QString& ready) {
    view_ =
        std::make_unique<ContentView>(scriptedWorkbenchParts(fixture_, shell_, about_, updates_));
    view_->resize(1280, 840);
    view_->show();
    if (!fixture_.settle([&] { return view_->startupWelcomeDismissed(); })) return nullptr;
    shell_.setSelectedModule(module);
    shell_.commitModuleSelection();
    Page* page = nullptr;
    const bool shown = fixture_.settle([&] {
      page = view_->findChild<Page*>();
      return page != nullptr && page->isVisible() && shownChild<QWidget>(*page, ready) != nullptr;
    });
    fixture_.spin();
    return shown ? page : nullptr;
  }

  // Changes the look while `page` is shown; the controls of `page` the change lost.
  QStringList changeLook(Page& page) {
    EXPECT_EQ(currentColorScheme(), ColorScheme::light);
    const QColor lightInk = currentInk();
    const QColor coralAccent = currentAccentColor();
    const std::vector<Control> before = controlsOf(page);
    EXPECT_FALSE(before.empty());
    dark_.emplace(AppAppearanceMode::dark);
    ocean_.emplace(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::ocean));
    fixture_.spin();
    EXPECT_EQ(currentColorScheme(), ColorScheme::dark);
    EXPECT_NE(currentInk(), lightInk);
    EXPECT_NE(currentAccentColor(), coralAccent);
    return lostControls(before, page);
  }

  StoredAppearance light_{AppAppearanceMode::light};
  StoredSetting coral_{core::OndaraSettingKeys::appTheme, rawValue(AppTheme::coral)};
  UiFixture fixture_;
  ShellState shell_;
  AboutOndaraController about_;
  AppUpdateController updates_;
  std::unique_ptr<ContentView> view_;
  // Put back before the light look and the coral accent.
  std::optional<StoredAppearance> dark_;
  std::optional<StoredSetting> ocean_;
};

}  // namespace ondara::app::test
