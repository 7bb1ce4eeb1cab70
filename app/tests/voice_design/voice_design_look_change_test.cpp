// The voice design screen in the application's window through a change of appearance and accent
// while it is shown: its sections restyle in place, so every control stays the same object and
// takes the new look.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>

#include "app/content_view/content_view.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_design/voice_design_workspace_view.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_stream.hpp"
#include "support/workbench_parts.hpp"

namespace ondara::app {
namespace {

using core::test::FakeSidecar;

class VoiceDesignLookChange : public testing::Test {
 protected:
  VoiceDesignLookChange() : shell_(fixture_.defaults(), fixture_.clock()) {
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

template <typename Widget>
Widget* shown(QWidget& root, const QString& name) {
  for (auto* widget : root.findChildren<Widget*>(name)) {
    if (widget->isVisible()) return widget;
  }
  return nullptr;
}

TEST_F(VoiceDesignLookChange, KeepsItsControlsAndTakesTheNewLook) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  const test::StoredSetting coral(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::coral));
  ASSERT_TRUE(fixture_.settle([&] { return view_->startupWelcomeDismissed(); }));
  shell_.setSelectedModule(ProductShellModule::voiceDesign);
  shell_.commitModuleSelection();
  VoiceDesignWorkspaceView* page = nullptr;
  ASSERT_TRUE(fixture_.settle([&] {
    page = view_->findChild<VoiceDesignWorkspaceView*>();
    return page != nullptr && page->isVisible() &&
           shown<SymbolButton>(*page, QStringLiteral("generateSample")) != nullptr;
  }));
  fixture_.spin();
  ASSERT_EQ(currentColorScheme(), ColorScheme::light);
  const QColor lightInk = currentInk();
  const QColor coralAccent = currentAccentColor();
  const std::vector<test::Control> before = test::controlsOf(*page);
  ASSERT_FALSE(before.empty());

  const test::StoredAppearance dark(AppAppearanceMode::dark);
  const test::StoredSetting ocean(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::ocean));
  fixture_.spin();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  fixture_.spin();
  ASSERT_EQ(currentColorScheme(), ColorScheme::dark);
  ASSERT_NE(currentInk(), lightInk);
  ASSERT_NE(currentAccentColor(), coralAccent);

  const QStringList lost = test::lostControls(before, *page);
  EXPECT_TRUE(lost.isEmpty()) << lost.join(QStringLiteral(", ")).toStdString();

  // Buttons on the accent, and texts in the ink and the muted text of the new look.
  const QColor accent = currentAccentColor();
  struct Fill {
    const char* name;
    double opacity;
  };
  for (const Fill& fill : {Fill{"generateSample", 1.0}, Fill{"saveDesignedVoice", 1.0}}) {
    auto* button = shown<SymbolButton>(*page, QString::fromLatin1(fill.name));
    ASSERT_NE(button, nullptr) << fill.name;
    EXPECT_EQ(button->look().fill, withOpacity(accent, fill.opacity)) << fill.name;
  }
  auto* preview = shown<SymbolButton>(*page, QStringLiteral("previewDesign"));
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->look().fill == withOpacity(accent, 0.45) ||
              preview->look().fill == withOpacity(accent, 0.88));
  auto* more = shown<SymbolButton>(*page, QStringLiteral("moreTemplates"));
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->look().fill, withOpacity(currentInk(), 0.03));
  struct Ink {
    const char* name;
    QColor color;
  };
  for (const Ink& ink : {Ink{"moreTemplatesTitle", withOpacity(currentInk(), 0.94)},
                         Ink{"moreTemplatesSubtitle", currentMutedText()},
                         Ink{"scriptGuidance", currentMutedText()},
                         Ink{"styleTagsTitle", currentInk()}}) {
    auto* label = shown<QLabel>(*page, QString::fromLatin1(ink.name));
    ASSERT_NE(label, nullptr) << ink.name;
    EXPECT_EQ(label->palette().color(QPalette::WindowText), ink.color) << ink.name;
  }
}

}  // namespace
}  // namespace ondara::app
