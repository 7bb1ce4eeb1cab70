// The voice design screen in the application's window through a change of appearance and accent
// while it is shown: its sections restyle in place, so every control stays the same object and
// takes the new look.
#include <gtest/gtest.h>

#include <QLabel>

#include "app/ui_kit/surfaces.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_design/voice_design_workspace_view.hpp"
#include "voice_clone/look_change_window.hpp"

namespace ondara::app {
namespace {

using VoiceDesignLookChange = test::LookChangeWindow<VoiceDesignWorkspaceView>;

TEST_F(VoiceDesignLookChange, KeepsItsControlsAndTakesTheNewLook) {
  VoiceDesignWorkspaceView* page =
      show(ProductShellModule::voiceDesign, QStringLiteral("generateSample"));
  ASSERT_NE(page, nullptr);
  const QStringList lost = changeLook(*page);
  EXPECT_TRUE(lost.isEmpty()) << lost.join(QStringLiteral(", ")).toStdString();

  // Buttons on the accent, and texts in the ink and the muted text of the new look.
  const QColor accent = currentAccentColor();
  for (const char* name : {"generateSample", "saveDesignedVoice"}) {
    auto* button = test::shownChild<SymbolButton>(*page, QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->look().fill, withOpacity(accent, 1.0)) << name;
  }
  auto* preview = test::shownChild<SymbolButton>(*page, QStringLiteral("previewDesign"));
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->look().fill == withOpacity(accent, 0.45) ||
              preview->look().fill == withOpacity(accent, 0.88));
  auto* more = test::shownChild<SymbolButton>(*page, QStringLiteral("moreTemplates"));
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->look().fill, withOpacity(currentInk(), 0.03));
  // The chosen gender in white on the accent, the other in the new label colour.
  for (const char* name : {"gender:Male", "gender:Female"}) {
    auto* chip = test::shownChild<SymbolButton>(*page, QString::fromLatin1(name));
    ASSERT_NE(chip, nullptr) << name;
    EXPECT_EQ(chip->look().foreground, chip->isChecked()
                                           ? QColor(Qt::white)
                                           : tones::labelText(currentColorScheme()))
        << name;
  }
  struct Ink {
    const char* name;
    QColor color;
  };
  for (const Ink& ink :
       {Ink{"moreTemplatesTitle", withOpacity(currentInk(), 0.94)},
        Ink{"moreTemplatesSubtitle", tones::secondaryText(currentColorScheme())},
        Ink{"scriptGuidance", tones::secondaryText(currentColorScheme())},
        Ink{"styleTagsTitle", currentInk()}}) {
    auto* label = test::shownChild<QLabel>(*page, QString::fromLatin1(ink.name));
    ASSERT_NE(label, nullptr) << ink.name;
    EXPECT_EQ(label->palette().color(QPalette::WindowText), ink.color) << ink.name;
  }
}

}  // namespace
}  // namespace ondara::app
