/*
 * Checks how text keys and language codes turn into the words on screen. The lookup tests run
 * TextTables on small JSON tables they write themselves through CoreHome, where each entry is
 * there to provoke one fallback. The localized functions are tested against the application's own
 * tables, so those expectations quote the English wording and change with it. Two more tests walk
 * the English tables from end to end for conflicting and British-spelled texts. Formatting and
 * menu retitling come last and build on the same rule: what cannot be resolved is shown unchanged.
 */
#include "app/ui_kit/text_lookup.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>

#include "support/core_home.hpp"
#include "support/event_wait.hpp"

namespace ondara::app {
namespace {

TEST(TextLookup, KnownKeyGivesItsTextAndUnknownKeyShowsItself) {
  EXPECT_EQ(localizedString(QStringLiteral("app.name")), QStringLiteral("Ondara"));
  EXPECT_EQ(localizedString(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
}

// Script or region makes Chinese traditional: Hant, TW, HK and MO do, while plain "zh" is
// simplified. Both "-" and "_" separate the parts. A language the application does not offer, such
// as "nb-NO", and an empty identifier give English.
TEST(TextLookup, OperatingSystemIdentifiersMapToLanguages) {
  const struct {
    const char* identifier;
    AppLanguage language;
  } cases[] = {
      {"zh-Hant-TW", AppLanguage::traditionalChinese},
      {"zh-HK", AppLanguage::traditionalChinese},
      {"zh-MO", AppLanguage::traditionalChinese},
      {"zh_TW", AppLanguage::traditionalChinese},
      {"zh-Hans-CN", AppLanguage::simplifiedChinese},
      {"zh", AppLanguage::simplifiedChinese},
      {"pt-BR", AppLanguage::portuguese},
      {"nb-NO", AppLanguage::english},
      {"de_DE", AppLanguage::german},
      {"", AppLanguage::english},
      {"ja-JP", AppLanguage::japanese},
      {"en-US", AppLanguage::english},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(appLanguageForPreferredLanguage(QString::fromLatin1(c.identifier)), c.language)
        << c.identifier;
  }
}

TEST(TextLookup, EffectiveLanguageFollowsTheSystemUnlessAValidChoiceIsStored) {
  // The order of the list matters: "fr-CA" comes before "en-US", so the system's answer is French,
  // with the region ignored.
  const QStringList french{QStringLiteral("fr-CA"), QStringLiteral("en-US")};
  // No stored choice, "system" and an unknown name all leave the decision to the system's list.
  // Only when that list is empty too does English step in.
  EXPECT_EQ(effectiveAppLanguage({}, french), AppLanguage::french);
  EXPECT_EQ(effectiveAppLanguage(QStringLiteral("system"), french), AppLanguage::french);
  EXPECT_EQ(effectiveAppLanguage(QStringLiteral("klingon"), french), AppLanguage::french);
  EXPECT_EQ(effectiveAppLanguage(QStringLiteral("german"), french), AppLanguage::german);
  EXPECT_EQ(effectiveAppLanguage(QStringLiteral("system"), {}), AppLanguage::english);
  EXPECT_EQ(localeIdentifier(AppLanguage::traditionalChinese), QStringLiteral("zh-Hant"));
  EXPECT_EQ(nativeDisplayName(AppLanguage::german), QStringLiteral("Deutsch"));
  EXPECT_EQ(appLanguageFromRaw(QStringLiteral("simplifiedChinese")),
            AppLanguage::simplifiedChinese);
  // Raw names are matched as spelled, in the lower-case style of "german" above, so a capitalised
  // display name gives no value.
  EXPECT_FALSE(appLanguageFromRaw(QStringLiteral("English")).has_value());
}

// A table root with English, German, Traditional Chinese under a region name, and Japanese.
class TextTablesTest : public ::testing::Test {
 protected:
  // The German entries each break in their own way: an empty text, a text equal to its key, and a
  // number where text belongs. The second German file shows that a folder's files act as one
  // table. The folders "zh-Hant-TW" and "JA" are named unlike the codes asked for, so that
  // resolving has work to do.
  void SetUp() override {
    home_.write("strings/en/a.json",
                R"({"greeting": "Hello", "only.english": "English only", "empty.de": "Empty",
                    "same.de": "Same", "count": "%d files"})");
    home_.write("strings/de/a.json",
                R"({"greeting": "Hallo", "empty.de": "", "same.de": "same.de", "count": 7})");
    home_.write("strings/de/b.json", R"({"farewell": "Tschüss"})");
    home_.write("strings/zh-Hant-TW/a.json", R"({"greeting": "你好"})");
    home_.write("strings/JA/a.json", R"({"greeting": "こんにちは"})");
  }
  // A member of the fixture, so it outlives the tables each test body builds on its folder.
  // GoogleTest makes a new fixture object, and with it a new home, for every test.
  core::test::CoreHome home_;
};

TEST_F(TextTablesTest, LanguageThenEnglishThenTheKey) {
  TextTables tables(home_.file("strings"));
  EXPECT_EQ(tables.text("greeting", "de"), "Hallo");
  EXPECT_EQ(tables.text("farewell", "de"), QString::fromUtf8("Tschüss"));  // tables merge
  EXPECT_EQ(tables.text("only.english", "de"), "English only");
  // An empty text and, on the next line, a text that only repeats its key count as untranslated,
  // so English is asked next.
  EXPECT_EQ(tables.text("empty.de", "de"), "Empty");
  EXPECT_EQ(tables.text("same.de", "de"), "Same");
  EXPECT_EQ(tables.text("count", "de"), "%d files");  // a non-text value is no text
  EXPECT_EQ(tables.text("nowhere", "de"), "nowhere");
  // Without the English step.
  EXPECT_EQ(tables.textIn("only.english", "de"), "only.english");
  // A code without a folder serves the default localization, English.
  EXPECT_EQ(tables.textIn("greeting", "xx"), "Hello");
}

TEST_F(TextTablesTest, FolderNamesResolveByCaseAndPrefix) {
  TextTables tables(home_.file("strings"));
  EXPECT_EQ(tables.resolveLocalizationName("de"), "de");
  EXPECT_EQ(tables.resolveLocalizationName("DE"), "de");
  // No folder is called "zh-TW"; the code resolves through its script, traditional Chinese, to the
  // folder that starts with "zh-Hant". Simplified Chinese must not borrow that folder, as the next
  // line checks.
  EXPECT_EQ(tables.resolveLocalizationName("zh-TW"), "zh-Hant-TW");
  EXPECT_EQ(tables.resolveLocalizationName("zh-Hans"), "zh-Hans");  // none: the name itself
  EXPECT_EQ(tables.resolveLocalizationName("ja"), "JA");
  // An unresolved name comes back unchanged, not as "en". Falling back to English belongs to the
  // text lookup, not to this step.
  EXPECT_EQ(tables.resolveLocalizationName("ko"), "ko");
  EXPECT_EQ(tables.resolveLocalizationName("xx"), "xx");
  // Hong Kong in lower case reaches the Taiwan folder, so neither letter case nor region keeps a
  // traditional Chinese reader from its text.
  EXPECT_EQ(tables.text("greeting", "zh-hk"), QString::fromUtf8("你好"));
  EXPECT_EQ(tables.text("greeting", "ja"), QString::fromUtf8("こんにちは"));
}

// Plural forms: a language's own form for the count's category, else its own base text, and
// English (by English rules) only when the language has neither.
TEST(TextTablesPlural, ALanguageShowsItsOwnFormsBeforeAnyEnglishOne) {
  core::test::CoreHome home;
  // The suffix after the last dot names the plural category; the bare key holds the text for
  // counts without a form of their own.
  home.write("strings/en/a.json", R"({"files": "%d files", "files.one": "%d file",
                                      "only.en": "%d things", "only.en.one": "%d thing"})");
  home.write("strings/de/a.json", R"({"files": "%d Dateien"})");
  // Russian picks "one" for counts ending in 1 but not 11, and "few" for endings 2 to 4 but not 12
  // to 14. So 21 takes "файл", 24 takes "файла", and 5 and 11 fall to the base text.
  home.write("strings/ru/a.json",
             R"({"files": "%d файлов", "files.one": "%d файл", "files.few": "%d файла"})");
  home.write("strings/ja/a.json", R"({"files": "%d ファイル"})");
  TextTables tables(home.file("strings"));
  const struct {
    const char* key;
    const char* code;
    qint64 count;
    const char* shown;
  } cases[] = {
      {"files", "en", 1, "%d file"},
      {"files", "en", 0, "%d files"},
      {"files", "en", 2, "%d files"},
      {"files", "de", 1, "%d Dateien"},  // its own text, never the English singular
      {"files", "de", 3, "%d Dateien"},
      {"files", "ru", 1, "%d файл"},
      {"files", "ru", 21, "%d файл"},
      {"files", "ru", 2, "%d файла"},
      {"files", "ru", 24, "%d файла"},
      {"files", "ru", 5, "%d файлов"},  // no "many" form: the base text
      {"files", "ru", 11, "%d файлов"},
      {"files", "ja", 1, "%d ファイル"},
      {"files", "ja", 7, "%d ファイル"},
      // Without any text of its own a language takes English by English rules.
      {"only.en", "de", 1, "%d thing"},
      {"only.en", "ru", 2, "%d things"},
      {"only.en", "ja", 1, "%d thing"},
  };
  // Japanese has no singular category, yet "only.en" with count 1 expects "%d thing": once the
  // text is English, English rules choose the form. The placeholder stays, because plural selects
  // a text and does not fill it.
  for (const auto& c : cases) {
    EXPECT_EQ(tables.plural(QString::fromLatin1(c.key), c.count, QString::fromLatin1(c.code)),
              QString::fromUtf8(c.shown))
        << c.key << " " << c.code << " " << c.count;
  }
  EXPECT_EQ(tables.plural("nowhere", 1, "ru"), "nowhere");
}

// The application's own tables: a key written in two of them carries one text, so no screen
// shows another's wording by the order of the files.
TEST(TextLookup, NoKeyOfTheBundledTablesHasTwoTexts) {
  const QString folder = appResourceBundle() + QStringLiteral("strings/en");
  QDirIterator files(folder, {QStringLiteral("*.json")}, QDir::Files);
  QMap<QString, std::pair<QString, QString>> seen;  // key -> (text, file)
  int tables = 0;
  while (files.hasNext()) {
    const QString path = files.next();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    ++tables;
    for (auto entry = table.begin(); entry != table.end(); ++entry) {
      const QString text = entry.value().toString();
      const auto earlier = seen.constFind(entry.key());
      if (earlier != seen.constEnd()) {
        // Repeating a key is allowed as long as both files give the same text.
        EXPECT_EQ(earlier->first, text)
            << entry.key().toStdString() << " in " << earlier->second.toStdString() << " and "
            << path.toStdString();
      }
      // Stored after the comparison, because inserting replaces the earlier text and file that the
      // failure message needs.
      seen.insert(entry.key(), {text, path});
    }
  }
  // Guards against an empty pass: a wrong folder would leave the loop without files, and a clash
  // between files needs at least two.
  EXPECT_GT(tables, 1);
}

// Counted words take the table's plural form for the count: one day, two days.
TEST(TextLookup, CountsTakeThePluralFormOfTheirTable) {
  struct Case {
    const char* key;
    qint64 count;
    const char* shown;
  };
  // English uses the singular for exactly 1, so 0 and 21 both take "days", unlike the Russian 21
  // above.
  const Case cases[] = {
      {"settings.retention.num_days", 0, "%lld days"},
      {"settings.retention.num_days", 2, "%lld days"},
      {"history.segment_count", 1, "%lld segment"},
      {"app.name", 1, "Ondara"},  // no plural forms: the key's own text
      {"settings.retention.num_days", 1, "%lld day"},
      {"settings.retention.num_days", 21, "%lld days"},
      {"history.confirm.message.remove_many", 1,
       "%lld item will be removed from %@ history. This cannot be undone."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localizedPlural(QString::fromLatin1(c.key), c.count), QString::fromUtf8(c.shown))
        << c.key << " " << c.count;
  }
  // This variant also fills in the count. Further arguments follow it, as in "2 files, 3 MB"
  // below.
  EXPECT_EQ(localizedCountFormat(QStringLiteral("history.segment_count"), 1),
            QStringLiteral("1 segment"));
  EXPECT_EQ(localizedCountFormat(QStringLiteral("speech.generation.num_segments"), 3),
            QStringLiteral("3 segments"));
  EXPECT_EQ(localizedCountFormat(QStringLiteral("resident.interrupt.description"), 1),
            "The vezuv evezir is working on 1 job. Stopping it now interrupts that work.");
  EXPECT_EQ(localizedCountFormat(QStringLiteral("settings.confirmation.unreferenced.stats"), 2,
                                 QStringLiteral("3 MB")),
            "2 files, 3 MB");
}

// The English interface spells American English one way: "license", "center", "catalog".
TEST(TextLookup, TheTablesSpellAmericanEnglishOneWay) {
  const QString folder = appResourceBundle() + QStringLiteral("strings/en");
  QDirIterator files(folder, {QStringLiteral("*.json")}, QDir::Files);
  // Matches anywhere in a text and in any case, so "Licences" is caught too. Only the texts are
  // searched, not their keys.
  const QRegularExpression british(QStringLiteral("licence|centre|catalogue"),
                                   QRegularExpression::CaseInsensitiveOption);
  while (files.hasNext()) {
    const QString path = files.next();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    for (auto entry = table.begin(); entry != table.end(); ++entry) {
      EXPECT_FALSE(entry.value().toString().contains(british))
          << entry.key().toStdString() << ": " << entry.value().toString().toStdString();
    }
  }
}

TEST(TextLookup, FormatsTakeArgumentsOfTheirKindOrStayUnformatted) {
  EXPECT_EQ(formatText("%@ on %d, 100%%", {"a", 7}), "a on 7, 100%");
  EXPECT_EQ(formatText("%2$@ before %1$@", {"x", "y"}), "y before x");
  // The value does not fit in 32 bits, so a narrowing on the way would show here.
  EXPECT_EQ(formatText("%lld bytes", {qint64{5'000'000'000}}), "5000000000 bytes");
  EXPECT_EQ(formatText("%1$d of %2$d", {3, 10}), "3 of 10");
  // Mismatches give the format itself.
  EXPECT_EQ(formatText("%d files", {"many"}), "%d files");
  // Formatting is all or nothing: with one argument missing, the first placeholder stays unfilled
  // as well.
  EXPECT_EQ(formatText("%@ and %@", {"one"}), "%@ and %@");
  EXPECT_EQ(formatText("%s", {"x"}), "%s");
  // Argument positions count from 1, so position 0 is invalid.
  EXPECT_EQ(formatText("%0$@", {"x"}), "%0$@");
  EXPECT_EQ(formatText("50%", {}), "50%");
  // An integer is not converted for a floating-point placeholder, and the next line shows that a
  // dot needs digits after it.
  EXPECT_EQ(formatText("%.2f", {3}), "%.2f");
  EXPECT_EQ(formatText("%.f", {1.5}), "%.f");
}

TEST(TextLookup, DoublesTakeTheirFractionDigits) {
  // Digits are rounded, not cut: 42.5671 gives 43 with none, 42.6 with one and 42.57 with two.
  const std::pair<const char*, QString> cases[] = {
      {"%.0f%%", "43%"}, {"%.1f%%", "42.6%"}, {"%.2f%%", "42.57%"}, {"%1$.3f", "42.567"}};
  for (const auto& [format, expected] : cases) {
    EXPECT_EQ(formatText(QString::fromLatin1(format), {42.5671}), expected) << format;
  }
  EXPECT_EQ(formatText("%.1f of %@", {12345.0, "x"}), "12345.0 of x") << "no grouping";
  EXPECT_EQ(localizedFormat(QStringLiteral("resident.port"), QStringLiteral("19280")),
            "Port: 19280");
}

TEST(TextLookup, MenusAreRetitledFromTheirKeys) {
  QMenu menu;
  // A title already shown in another language is traced back to its English key, which then gives
  // the new text.
  QAction* quit = menu.addAction(QString::fromUtf8("退出 Ondara"));
  QAction* custom = menu.addAction(QStringLiteral("Audiobook"));
  QAction* separator = menu.addSeparator();
  QAction* keyed = menu.addAction(QStringLiteral("stale"));
  // The property takes precedence over the title, so "stale" is replaced although it matches no
  // key.
  keyed->setProperty("ondara.textKey", QStringLiteral("app.name"));
  relocalizeMainMenu();
  // Lets anything the retitling posted to the event loop finish before the titles are read.
  core::test::drainEvents();
  EXPECT_EQ(quit->text(), "Quit Ondara");  // the English key, shown in English
  EXPECT_EQ(custom->text(), "Audiobook");
  EXPECT_TRUE(separator->text().isEmpty());
  EXPECT_EQ(keyed->text(), "Ondara");
  EXPECT_EQ(menuTitleKey(QString::fromUtf8("将所有窗口移到前面")), "Bring All to Front");
}

}  // namespace
}  // namespace ondara::app
