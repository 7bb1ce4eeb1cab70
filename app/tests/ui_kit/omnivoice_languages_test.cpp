/*
 * Feeds tab-separated tables to the parser and loader and compares the ranked catalog they give,
 * then queries OmniVoiceLanguages objects built on such catalogs. One table constant serves the
 * parsing, file and lookup tests, so changing a row of it changes the expected order, ranks and
 * option lists in all of them. The file tests write tables into a temporary folder and expect the
 * built-in fallback list when the file is absent or not valid UTF-8. The last test reads the
 * shared instance instead of a table of its own.
 */
#include "app/ui_kit/omnivoice_languages.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "app/ui_kit/text_lookup.hpp"
#include "core/viewmodel/model_language_catalog.hpp"

namespace ondara::app {
namespace {

// The first line is a header. Of the seven rows, the one with an empty id and the one with three
// fields are dropped. The "xyz" row stays despite its empty iso, unreadable hours and fifth field.
// Zulu and Afrikaans tie at 10 hours to exercise the tie-break.
const QString kTable = QStringLiteral(
    "id\tname\tiso\thours\n"
    "zho\tChinese\tzho\t1234.5\n"
    "zul\tZulu\tzul\t10\n"
    "afr\tAfrikaans\tafr\t10\n"
    "eng\tEnglish\teng\t5000\n"
    "xyz\tMystery\t\tn/a\textra\n"
    "\tNo Id\tnoid\t4\n"
    "abc\tThree Fields\tabc\n");

QStringList displayNames(const QList<OmniVoiceLanguageOption>& options) {
  QStringList result;
  for (const auto& option : options) result.push_back(option.displayName);
  return result;
}

TEST(OmniVoiceLanguages, ParsesRanksAndSkipsBadLines) {
  const auto catalog = parseOmniVoiceLanguageTable(kTable);
  // Most hours come first: 5000, 1234.5, the two tens, then Mystery, whose "n/a" counts as 0.
  // Afrikaans precedes Zulu although the table lists Zulu first, so a tie does not keep the
  // table's order.
  EXPECT_EQ(displayNames(catalog),
            (QStringList{"English", "Chinese", "Afrikaans", "Zulu", "Mystery"}));
  // Ranks count from 1, so index 1 holds rank 2.
  EXPECT_EQ(catalog[1], (OmniVoiceLanguageOption{"zho", "Chinese", "zho", 1234.5, 2}));
  EXPECT_EQ(catalog[4].trainDataDurationHours, 0);
  EXPECT_EQ(catalog[4].iso6393, QString());
  EXPECT_EQ(catalog[4].rank, 5);

  const auto grouped = parseOmniVoiceLanguageTable(
      QStringLiteral("id\tname\tiso\thours\ngrp\tGrouped\tgrp\t1,234\n"));
  ASSERT_EQ(grouped.size(), 1);
  EXPECT_EQ(grouped[0].trainDataDurationHours, 0);  // a group separator is no decimal number

  // The C locale reads "inf" as a number, which ranks first; "nan" has no order and gives 0.
  const auto special = parseOmniVoiceLanguageTable(
      QStringLiteral("id\tname\tiso\thours\n"
                     "one\tOne\tone\t10\nnan\tNotANumber\tnan\tnan\ninf\tInfinite\tinf\tinf\n"));
  EXPECT_EQ(displayNames(special), (QStringList{"Infinite", "One", "NotANumber"}));
  ASSERT_EQ(special.size(), 3);
  EXPECT_TRUE(std::isinf(special[0].trainDataDurationHours));
  EXPECT_EQ(special[2].trainDataDurationHours, 0);

  // With CRLF line ends a carriage return would otherwise cling to the last field, as in
  // "1234.5\r", and spoil the number. The whole catalog must come out equal.
  QString crlf = kTable;
  crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  EXPECT_EQ(parseOmniVoiceLanguageTable(crlf), catalog);
}

TEST(OmniVoiceLanguages, HeaderOnlyGivesNothingAndMissingGivesTheFallback) {
  const OmniVoiceLanguages headerOnly(
      parseOmniVoiceLanguageTable(QStringLiteral("id\tname\tiso\th\n")));
  EXPECT_TRUE(headerOnly.catalog().isEmpty());
  EXPECT_TRUE(headerOnly.commonLanguages().isEmpty());
  // The chosen language is English, but an empty catalog does not hold it, so it is not added to
  // the options.
  EXPECT_EQ(headerOnly.speechLanguageOptions("omnivoice", {}, QStringLiteral("English")),
            QList<QString>{"600+"});

  QTemporaryDir folder;
  const auto missing = loadOmniVoiceLanguageCatalog(folder.filePath("absent.tsv"));
  EXPECT_EQ(missing, fallbackOmniVoiceLanguageCatalog());
  ASSERT_EQ(missing.size(), 10);
  EXPECT_EQ(missing[0], (OmniVoiceLanguageOption{"english", "English", "", 0, 1}));
  const OmniVoiceLanguages fallback(missing);
  // Lookup ignores case and surrounding blanks.
  for (const char* value : {"english", "English", "  ENGLISH  "}) {
    EXPECT_TRUE(fallback.isCatalogLanguage(QString::fromUtf8(value))) << value;
  }
  // The fallback entry for English has the id "english" and an empty iso code, so the short code
  // finds nothing.
  EXPECT_FALSE(fallback.isCatalogLanguage(QStringLiteral("en")));

  QFile file(folder.filePath("table.tsv"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(kTable.toUtf8());
  file.close();
  EXPECT_EQ(loadOmniVoiceLanguageCatalog(file.fileName()), parseOmniVoiceLanguageTable(kTable));

  // A table that is not valid UTF-8 is not read at all.
  QFile broken(folder.filePath("broken.tsv"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  // The bytes 0xFF and 0xFE never occur in valid UTF-8. The good rows before them are given up
  // too: one bad row sends the whole file to the fallback.
  broken.write(kTable.toUtf8() + QByteArray("xx\tBad \xff\xfe name\txx\t1\n"));
  broken.close();
  EXPECT_EQ(loadOmniVoiceLanguageCatalog(broken.fileName()), fallbackOmniVoiceLanguageCatalog());
}

TEST(OmniVoiceLanguages, LookupFlagsLabelsAndOptions) {
  const OmniVoiceLanguages languages(parseOmniVoiceLanguageTable(kTable));
  EXPECT_TRUE(languages.isCatalogLanguage(QStringLiteral(" ZHO ")));
  EXPECT_TRUE(languages.isCatalogLanguage(QStringLiteral("chinese")));
  // The common languages stand by name, not by rank, which would put English first.
  EXPECT_EQ(languages.commonLanguages(), (QList<QString>{"Chinese", "English"}));
  EXPECT_EQ(languages.flag(QStringLiteral("Auto")), QStringLiteral("🌐"));
  EXPECT_EQ(languages.label(QStringLiteral("Auto")),
            localizedString(QStringLiteral("voices.language.automatic")));
  EXPECT_EQ(languages.label(QStringLiteral("zul")), QStringLiteral("Zulu"));

  EXPECT_EQ(languages.speechLanguageOptions("omnivoice", {}, QStringLiteral("English")),
            (QList<QString>{"600+", "Chinese", "English"}));
  // The automatic choice is recognised in any case and adds no entry of its own.
  EXPECT_EQ(languages.speechLanguageOptions("omnivoice", {}, QStringLiteral("AUTO")),
            (QList<QString>{"600+", "Chinese", "English"}));
  // A chosen catalog language outside the common ones is appended as it was given, "zul" and not
  // "Zulu".
  EXPECT_EQ(languages.speechLanguageOptions("omnivoice", {}, QStringLiteral("zul")),
            (QList<QString>{"600+", "Chinese", "English", "zul"}));
  // For this family the reported languages come back unchanged, without the "600+" entry.
  EXPECT_EQ(languages.speechLanguageOptions("piper", {"en", "ja"}, std::nullopt),
            (QList<QString>{"en", "ja"}));
  EXPECT_EQ(languages.speechLanguageOptions("kokoro", {"en", "ja"}, std::nullopt),
            core::ModelLanguageCatalog::kokoroLanguages())
      << "a family's own list wins over the reported one";
  // Each language once, the model lists first.
  EXPECT_EQ(languages.knownSpeechLanguageNames().count(QStringLiteral("English")), 1);
  // Keys are lower-case names, so "Zulu" is found as "zulu".
  EXPECT_TRUE(languages.knownSpeechLanguageKeys().contains(QStringLiteral("zulu")));
}

TEST(OmniVoiceLanguages, TheBundledTableIsRead) {
  const auto& shared = OmniVoiceLanguages::shared();
  // The fallback list has exactly 10 entries, so more than 10 shows that the table itself was
  // read.
  EXPECT_GT(shared.catalog().size(), 10);
  EXPECT_TRUE(isOmniVoiceCatalogLanguage(QStringLiteral("English")));
}

}  // namespace
}  // namespace ondara::app
