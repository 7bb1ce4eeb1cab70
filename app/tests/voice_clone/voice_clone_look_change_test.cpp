// The voice clone screen in the application's window through a change of appearance and accent
// while it is shown: its sections restyle in place, so every control stays the same object and
// takes the new look.
#include <gtest/gtest.h>

#include <QLabel>

#include "app/ui_kit/surfaces.hpp"
#include "app/voice_clone/voice_clone_workspace_view.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "core/viewmodel/voice_metadata.hpp"
#include "voice_clone/look_change_window.hpp"

namespace ondara::app {
namespace {

using VoiceCloneLookChange = test::LookChangeWindow<VoiceCloneWorkspaceView>;

TEST_F(VoiceCloneLookChange, KeepsItsControlsAndTakesTheNewLook) {
  VoiceCloneWorkspaceView* page = show(ProductShellModule::voiceClone, QStringLiteral("saveVoice"));
  ASSERT_NE(page, nullptr);
  const QStringList lost = changeLook(*page);
  EXPECT_TRUE(lost.isEmpty()) << lost.join(QStringLiteral(", ")).toStdString();

  // The chosen source and the save button on the new accent, the other sources in the new label
  // colour, a style tag and the texts in the new ink and muted text.
  const QColor accent = currentAccentColor();
  int chosenSources = 0;
  for (auto* segment : page->findChildren<SymbolButton*>()) {
    if (!segment->objectName().startsWith(QLatin1String("mode:"))) continue;
    if (segment->look().fill.alpha() == 0) {
      EXPECT_EQ(segment->look().foreground,
                withOpacity(tones::labelText(currentColorScheme()), 0.82))
          << segment->objectName().toStdString();
      continue;
    }
    ++chosenSources;
    EXPECT_EQ(segment->look().fill, accent) << segment->objectName().toStdString();
  }
  EXPECT_EQ(chosenSources, 1);
  auto* save = test::shownChild<SymbolButton>(*page, QStringLiteral("saveVoice"));
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->look().fill, accent);
  const QString tag = core::VoiceMetadata::recommendedStyleTags().value(0);
  auto* chip = test::shownChild<SymbolButton>(*page, QStringLiteral("tag:") + tag);
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->look().fill,
            chip->isChecked() ? withOpacity(accent, 0.95) : withOpacity(currentInk(), 0.04));
  struct Ink {
    const char* name;
    QColor color;
  };
  for (const Ink& ink : {Ink{"summary:voice", withOpacity(currentInk(), 0.92)},
                         Ink{"guidanceText", tones::secondaryText(currentColorScheme())},
                         Ink{"transcriptPlaceholder",
                             tones::secondaryText(currentColorScheme())}}) {
    auto* label = page->findChild<QLabel*>(QString::fromLatin1(ink.name));
    ASSERT_NE(label, nullptr) << ink.name;
    EXPECT_EQ(label->palette().color(QPalette::WindowText), ink.color) << ink.name;
  }
}

}  // namespace
}  // namespace ondara::app
