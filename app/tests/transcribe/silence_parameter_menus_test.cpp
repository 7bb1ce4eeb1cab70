// The silence parameter menus: closed labels from the stored values, fixed option lists, and a
// pick that stores at once.
#include "app/transcribe/silence_parameter_menus.hpp"

#include <gtest/gtest.h>

#include <QMenu>
#include <QTemporaryDir>

#include "support/stored_setting.hpp"

namespace ondara::app {
namespace {

namespace keys = core::OndaraSettingKeys;

QStringList optionTexts(QToolButton* button) {
  QStringList texts;
  for (auto* action : button->menu()->actions()) texts.append(action->text());
  return texts;
}

TEST(SilenceParameterMenusTest, LabelsOptionsAndPicks) {
  QTemporaryDir folder;
  core::UserDefaults defaults(folder.filePath("settings.json"));
  defaults.registerDefaults(core::OndaraSettings::defaults());
  defaults.setValue(keys::transcriptSilenceThresholdDB, -42.7);
  SilenceParameterMenus menus(defaults);

  EXPECT_TRUE(menus.minimumButton()->text().endsWith("\n2000 ms"));
  EXPECT_TRUE(menus.thresholdButton()->text().endsWith("\n-42 dB"));
  EXPECT_TRUE(menus.keepContextButton()->text().endsWith("\n200 ms"));
  EXPECT_EQ(optionTexts(menus.thresholdButton()),
            (QStringList{"-36 dB", "-42 dB", "-48 dB", "-54 dB"}));
  EXPECT_EQ(optionTexts(menus.keepContextButton()),
            (QStringList{"100 ms", "150 ms", "200 ms", "250 ms", "300 ms"}));
  EXPECT_EQ(optionTexts(menus.minimumButton()).size(), 9);

  menus.thresholdButton()->menu()->actions().last()->trigger();
  EXPECT_EQ(defaults.value(keys::transcriptSilenceThresholdDB).toDouble(), -54.0);
  EXPECT_TRUE(menus.thresholdButton()->text().endsWith("\n-54 dB"));
  menus.minimumButton()->menu()->actions().first()->trigger();
  EXPECT_EQ(defaults.integerValue(keys::transcriptSilenceMinimumDurationMilliseconds), 600);
  EXPECT_TRUE(menus.minimumButton()->text().endsWith("\n600 ms"));
}

// The options are texts of the language tables ("%lld dB", "%lld ms"); the closed menus show the
// plain number and unit in every language.
TEST(SilenceParameterMenusTest, OptionsAreLocalizedAndClosedValuesPlain) {
  test::StoredLanguage russian(AppLanguage::russian);
  QTemporaryDir folder;
  core::UserDefaults defaults(folder.filePath("settings.json"));
  defaults.registerDefaults(core::OndaraSettings::defaults());
  SilenceParameterMenus menus(defaults);
  EXPECT_EQ(optionTexts(menus.thresholdButton()).first(), QString::fromUtf8("-36 дБ"));
  EXPECT_EQ(optionTexts(menus.keepContextButton()).first(), QString::fromUtf8("100 мс"));
  EXPECT_TRUE(menus.thresholdButton()->text().endsWith("\n-42 dB"));
  EXPECT_TRUE(menus.keepContextButton()->text().endsWith("\n200 ms"));
}

}  // namespace
}  // namespace ondara::app
