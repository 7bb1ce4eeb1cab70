// The voice clone screen in the application's window through a change of appearance and accent
// while it is shown: its sections restyle in place, so every control stays the same object and
// takes the new look.
#include <gtest/gtest.h>

#include <QLabel>

#include "app/content_view/content_view.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_clone/voice_clone_workspace_view.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "core/viewmodel/voice_metadata.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_stream.hpp"
#include "support/workbench_parts.hpp"

namespace ondara::app {
namespace {

using core::test::FakeSidecar;

template <typename Widget>
Widget* shownChild(QWidget& root, const QString& name) {
  for (auto* widget : root.findChildren<Widget*>(name)) {
    if (widget->isVisible()) return widget;
  }
  return nullptr;
}

TEST(VoiceCloneLookChange, KeepsItsControlsAndTakesTheNewLook) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  const test::StoredSetting coral(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::coral));
  test::UiFixture fixture;
  ShellState shell(fixture.defaults(), fixture.clock());
  AboutOndaraController about;
  AppUpdateController updates;
  fixture.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
  ContentView view(test::scriptedWorkbenchParts(fixture, shell, about, updates));
  view.resize(1280, 840);
  view.show();
  ASSERT_TRUE(fixture.settle([&] { return view.startupWelcomeDismissed(); }));
  shell.setSelectedModule(ProductShellModule::voiceClone);
  shell.commitModuleSelection();
  VoiceCloneWorkspaceView* page = nullptr;
  ASSERT_TRUE(fixture.settle([&] {
    page = view.findChild<VoiceCloneWorkspaceView*>();
    return page != nullptr && page->isVisible() &&
           shownChild<SymbolButton>(*page, QStringLiteral("saveVoice")) != nullptr;
  }));
  fixture.spin();
  ASSERT_EQ(currentColorScheme(), ColorScheme::light);
  const QColor lightInk = currentInk();
  const QColor coralAccent = currentAccentColor();
  const std::vector<test::Control> before = test::controlsOf(*page);
  ASSERT_FALSE(before.empty());

  const test::StoredAppearance dark(AppAppearanceMode::dark);
  const test::StoredSetting ocean(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::ocean));
  fixture.spin();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  fixture.spin();
  ASSERT_EQ(currentColorScheme(), ColorScheme::dark);
  ASSERT_NE(currentInk(), lightInk);
  ASSERT_NE(currentAccentColor(), coralAccent);

  const QStringList lost = test::lostControls(before, *page);
  EXPECT_TRUE(lost.isEmpty()) << lost.join(QStringLiteral(", ")).toStdString();

  // The chosen source and the save button on the new accent, a style tag and the texts in the
  // new ink and muted text.
  const QColor accent = currentAccentColor();
  int chosenSources = 0;
  for (auto* segment : page->findChildren<SymbolButton*>()) {
    if (!segment->objectName().startsWith(QLatin1String("mode:"))) continue;
    if (segment->look().fill.alpha() == 0) continue;
    ++chosenSources;
    EXPECT_EQ(segment->look().fill, accent) << segment->objectName().toStdString();
  }
  EXPECT_EQ(chosenSources, 1);
  auto* save = shownChild<SymbolButton>(*page, QStringLiteral("saveVoice"));
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->look().fill, accent);
  const QString tag = core::VoiceMetadata::recommendedStyleTags().value(0);
  auto* chip = shownChild<SymbolButton>(*page, QStringLiteral("tag:") + tag);
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->look().fill, chip->isChecked() ? withOpacity(accent, 0.95)
                                                 : withOpacity(currentInk(), 0.04));
  struct Ink {
    const char* name;
    QColor color;
  };
  for (const Ink& ink : {Ink{"summary:voice", withOpacity(currentInk(), 0.92)},
                         Ink{"guidanceText", currentMutedText()},
                         Ink{"transcriptPlaceholder", currentMutedText()}}) {
    auto* label = page->findChild<QLabel*>(QString::fromLatin1(ink.name));
    ASSERT_NE(label, nullptr) << ink.name;
    EXPECT_EQ(label->palette().color(QPalette::WindowText), ink.color) << ink.name;
  }
}

}  // namespace
}  // namespace ondara::app
