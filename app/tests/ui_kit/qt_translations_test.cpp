/*
 * Checks that Qt's own texts follow the app's language setting. The first test maps language codes
 * to Qt translation files and loads each from the Qt installation; the second switches the stored
 * language and reads a standard button.
 */
#include "app/ui_kit/qt_translations.hpp"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTranslator>

#include "app/ui_kit/text_lookup.hpp"
#include "core/settings/settings.hpp"

namespace ondara::app {
namespace {

TEST(QtTranslations, EveryLanguageButEnglishHasQtsOwnTranslation) {
  // English gets no file name, as Qt's built-in texts are already English; the Chinese variants
  // and Portuguese need a regional name.
  EXPECT_EQ(qtTranslationName("en"), "");
  EXPECT_EQ(qtTranslationName("zh-Hans"), "qtbase_zh_CN");
  EXPECT_EQ(qtTranslationName("zh-Hant"), "qtbase_zh_TW");
  EXPECT_EQ(qtTranslationName("pt"), "qtbase_pt_BR");
  EXPECT_EQ(qtTranslationName("de"), "qtbase_de");
  for (const char* code : {"zh-Hans", "zh-Hant", "ja", "ko", "fr", "de", "ru", "es", "it", "pt"}) {
    QTranslator translator;
    EXPECT_TRUE(translator.load(qtTranslationName(code),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        << code;
  }
}

// A standard button follows a change of the interface language and back.
TEST(QtTranslations, StandardButtonsFollowTheInterfaceLanguage) {
  core::UserDefaults& defaults = core::UserDefaults::standard();
  const QVariant before = defaults.value(core::OndaraSettingKeys::appLanguage);
  defaults.setValue(core::OndaraSettingKeys::appLanguage, QStringLiteral("english"));
  // Called once: the later changes of the setting must take effect without another call.
  followInterfaceLanguageInQt();
  // Builds a new box at each call, so this covers buttons created after a change, not ones already
  // open.
  const auto cancelText = [] {
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
  };
  EXPECT_EQ(cancelText(), "Cancel");
  defaults.setValue(core::OndaraSettingKeys::appLanguage, QStringLiteral("german"));
  EXPECT_EQ(cancelText(), "Abbrechen");
  defaults.setValue(core::OndaraSettingKeys::appLanguage, QStringLiteral("english"));
  EXPECT_EQ(cancelText(), "Cancel");
  // A failed EXPECT does not end the test, so the stored language is put back even then.
  defaults.setValue(core::OndaraSettingKeys::appLanguage,
                    before.isValid() ? before : QVariant(QString()));
}

}  // namespace
}  // namespace ondara::app
