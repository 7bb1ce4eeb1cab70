#include "app/ui_kit/qt_translations.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

#include "app/ui_kit/save_panel.hpp"
#include "core/settings/settings.hpp"

namespace ondara::app {
namespace {

// Stores interface languages and puts the stored value back at the end.
class QtTranslationsTest : public testing::Test {
 protected:
  ~QtTranslationsTest() override {
    defaults_.setValue(core::OndaraSettingKeys::appLanguage,
                       before_.isValid() ? before_ : QVariant(QString()));
  }
  void choose(const char* language) {
    defaults_.setValue(core::OndaraSettingKeys::appLanguage, QString::fromLatin1(language));
    // Widgets hear of a new translator through posted events.
    QCoreApplication::sendPostedEvents();
  }

  core::UserDefaults& defaults_ = core::UserDefaults::standard();
  const QVariant before_ = defaults_.value(core::OndaraSettingKeys::appLanguage);
};

QString cancelText(QDialogButtonBox& box) { return box.button(QDialogButtonBox::Cancel)->text(); }

// The texts of a new text field's context menu, shortcut names included.
QStringList contextMenuTexts() {
  QLineEdit edit;
  const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  QStringList texts;
  for (const QAction* action : menu->actions()) {
    if (!action->isSeparator()) texts << action->text();
  }
  return texts;
}

TEST_F(QtTranslationsTest, QtsTextsTakeTheLanguageChosenBeforeStartAndEveryLaterOne) {
  choose("german");
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  {
    const QtTranslations translations;
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(cancelText(box), "Abbrechen");
    // The application's save panel, Qt's own file dialog.
    std::unique_ptr<AudioExportSaveAccessoryController> accessory;
    const auto panel = FileDialogSavePanelPresenter::makeDialog({}, accessory);
    QStringList panelTexts;
    for (const auto label : {QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::FileType,
                             QFileDialog::Accept, QFileDialog::Reject})
      panelTexts << panel->labelText(label);
    EXPECT_EQ(
        panelTexts,
        QStringList({"Suchen in:", "Datei&name:", "Dateien des Typs:", "S&peichern", "Abbrechen"}));
    EXPECT_EQ(contextMenuTexts(),
              QStringList({"&Rückgängig\tStrg+Z", "Wieder&herstellen\tStrg+Y",
                           "&Ausschneiden\tStrg+X", "&Kopieren\tStrg+C", "Einf&ügen\tStrg+V",
                           "Löschen", "Alles auswählen\tStrg+A"}));

    // Our codes to Qt's catalogue names: both Chinese forms, and Portuguese from pt_BR.
    const struct {
      const char* language;
      const char* cancel;
      const char* selectAll;
    } cases[] = {
        {"simplifiedChinese", "取消", "全选"},         {"traditionalChinese", "取消", "全部選擇"},
        {"japanese", "キャンセル", "すべてを選択"},    {"korean", "취소", "모두 선택"},
        {"french", "Annuler", "Tout sélectionner"},    {"russian", "Отмена", "Выделить всё"},
        {"spanish", "Cancelar", "Seleccionar todo"},   {"italian", "Annulla", "Seleziona tutto"},
        {"portuguese", "Cancelar", "Selecionar tudo"}, {"english", "Cancel", "Select All"},
        {"german", "Abbrechen", "Alles auswählen"}};
    for (const auto& c : cases) {
      choose(c.language);
      EXPECT_EQ(cancelText(box), QString::fromUtf8(c.cancel)) << c.language;
      EXPECT_EQ(contextMenuTexts().last().section(QLatin1Char('\t'), 0, 0),
                QString::fromUtf8(c.selectAll))
          << c.language;
    }
  }
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(cancelText(box), "Cancel") << "English once the translations are gone";
}

TEST_F(QtTranslationsTest, ALanguageWithoutAReadableCatalogueKeepsQtsTextsEnglish) {
  const QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QFile broken(folder.filePath(QStringLiteral("qtbase_fr.qm")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a catalogue");
  broken.close();

  choose("german");
  const QtTranslations translations(folder.path());
  QDialogButtonBox box(QDialogButtonBox::Cancel);
  for (const char* language : {"german", "french", "english"}) {
    choose(language);
    EXPECT_EQ(cancelText(box), "Cancel") << language;
    EXPECT_EQ(contextMenuTexts().first(), "&Undo\tCtrl+Z") << language;
  }
}

}  // namespace
}  // namespace ondara::app
