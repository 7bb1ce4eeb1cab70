// The string tables of every language against English: the same keys in the same files, the
// same placeholders, a text for every value and every plural form the language has.

#include <gtest/gtest.h>
#include <unicode/plurrule.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <memory>

#include "app/ui_kit/text_lookup.hpp"
#include "support/core_home.hpp"

namespace ondara::app {
namespace {

// The file name stays beside the value so that a key found in another file than English has it in
// can be told from a key that is missing.
struct Entry {
  QString file;
  QJsonValue value;
};
using Table = QMap<QString, Entry>;

// The "%@", "%d", "%lld", "%ld", "%.Nf" placeholders, each optionally "%N$…"; "%%" too.
const QRegularExpression& placeholderPattern() {
  // Group 1 is the position and group 2 the kind: "%2$@" captures "2" and "@". Matching "%%" as a
  // unit keeps its second "%" from being read as the start of a placeholder, as in "%%d".
  static const QRegularExpression pattern(QStringLiteral(R"(%(?:(\d+)\$)?(@|lld|ld|d|\.\d+f|%))"));
  return pattern;
}

// The kinds are compared between two languages; the positions and the plain count are judged
// within one text, so a translation may number what English leaves unnumbered.
struct Placeholders {
  QStringList kinds;  // sorted, positions dropped, "%%" left out
  QList<int> positions;
  int plain = 0;
};

Placeholders placeholders(const QString& text) {
  Placeholders found;
  for (auto it = placeholderPattern().globalMatch(text); it.hasNext();) {
    const auto match = it.next();
    // "%%" prints a percent sign and takes no argument, so "%d %%" yields the single kind "d".
    if (match.captured(2) == QLatin1String("%")) continue;
    if (match.hasCaptured(1)) {
      found.positions.append(match.captured(1).toInt());
    } else {
      ++found.plain;
    }
    found.kinds.append(match.captured(2));
  }
  // Sorting makes the comparison blind to word order: "%2$@ в %1$@" gives kinds [@ @] and
  // positions [1, 2], the same kinds as "%@ in %@".
  found.kinds.sort();
  std::sort(found.positions.begin(), found.positions.end());
  return found;
}

bool hasLetters(QString text) {
  // The "d" of "%d" is itself a letter, so placeholders go first. "%d %% · %@" then has no letter
  // left, and a translation equal to it is not taken for untranslated text.
  text.remove(placeholderPattern());
  // Whole code points are tested, since a letter outside the basic plane is two surrogates in a
  // QString and neither half is a letter.
  const QList<uint> scalars = text.toUcs4();
  return std::any_of(scalars.begin(), scalars.end(), [](uint c) { return QChar::isLetter(c); });
}

// Every table of `folder` merged, with the faults of reading them.
Table loadTables(const QString& folder, QStringList& faults) {
  Table table;
  QStringList names = QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files);
  // Files merge in name order, and an insert replaces an equal key, so a key held by two files
  // ends up with the entry of the later file name.
  names.sort();
  // Matches a key at the start of a line, so the search for repeated keys relies on tables written
  // with one pair per line.
  static const QRegularExpression keyLine(QStringLiteral(R"re(^\s*"((?:[^"\\]|\\.)*)"\s*:)re"));
  for (const QString& name : names) {
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly)) {
      faults << name + QStringLiteral(": unreadable");
      continue;
    }
    const QByteArray bytes = file.readAll();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // A file that can't be parsed adds a fault and is skipped, while the others still load. Its
    // keys then count as absent from the merged table.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
      faults << name + QStringLiteral(": not valid JSON: ") + error.errorString();
      continue;
    }
    // The parser keeps one of two equal keys; the lines show both.
    QSet<QString> seen;
    for (const QString& line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
      const auto match = keyLine.match(line);
      if (!match.hasMatch()) continue;
      const QString key = QJsonDocument::fromJson("[\"" + match.captured(1).toUtf8() + "\"]")
                              .array()
                              .at(0)
                              .toString();
      if (seen.contains(key)) faults << name + QStringLiteral(": key twice: ") + key;
      seen.insert(key);
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) table.insert(it.key(), {name, *it});
  }
  return table;
}

// The keys of `folder`/common.txt and `folder`/<code>.txt: one a line, "#" starting a comment.
QSet<QString> keptEnglish(const QString& folder, const QString& code) {
  QSet<QString> kept;
  for (const QString& name : {QStringLiteral("common"), code}) {
    QFile file(folder + QLatin1Char('/') + name + QStringLiteral(".txt"));
    // A list that can't be opened adds no keys, so a language without exceptions needs no file.
    if (!file.open(QIODevice::ReadOnly)) continue;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
      // The text before "#" is the key: "kept  # the product's name" gives "kept". Blank lines and
      // lines that are all comment give an empty key and are dropped.
      const QString key = line.section(QLatin1Char('#'), 0, 0).trimmed();
      if (!key.isEmpty()) kept.insert(key);
    }
  }
  return kept;
}

// The plural categories of `code` besides "other".
QStringList pluralCategories(const QString& code) {
  // ICU calls do nothing once the status holds a failure, so one check after the chain is enough.
  // A failure returns an empty list, as does a language whose sole category is "other".
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = icu::Locale::forLanguageTag(code.toStdString(), status);
  // ICU hands over ownership of both the rules and the enumeration, hence the unique_ptrs.
  std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
  std::unique_ptr<icu::StringEnumeration> keywords(rules ? rules->getKeywords(status) : nullptr);
  QStringList categories;
  if (U_FAILURE(status) || !keywords) return categories;
  while (const char* keyword = keywords->next(nullptr, status)) {
    // "other" has no key of its own: the bare key, such as "files" beside "files.one", holds that
    // form.
    if (qstrcmp(keyword, "other") != 0) categories << QString::fromLatin1(keyword);
  }
  categories.sort();
  return categories;
}

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

QString placeholderFault(const QStringList& english, const QStringList& found, const QString& key,
                         const QString& value) {
  // One call fills all four markers in a single pass, so a "%1" inside an inserted text, as in the
  // value "%1$@", is not itself replaced.
  return QStringLiteral("placeholders [%1] vs [%2]: %3: %4")
      .arg(english.join(QLatin1Char(' ')), found.join(QLatin1Char(' ')), key, quoted(value));
}

// Every fault of the tables of `code` under `root` (root/<code>/*.json) against root/en, with
// the kept-English lists of `keptFolder`.
QStringList tableFaults(const QString& root, const QString& keptFolder, const QString& code) {
  // Three passes share this list: the English keys looked up in the language, the language's keys
  // that English lacks, then the plural forms its rules ask for. Faults from reading the English
  // folder land here too.
  QStringList faults;
  const Table english = loadTables(root + QStringLiteral("/en"), faults);
  const Table table = loadTables(root + QLatin1Char('/') + code, faults);
  const QSet<QString> kept = keptEnglish(keptFolder, code);
  const QStringList categories = pluralCategories(code);
  QStringList pluralKeys;
  for (auto it = english.begin(); it != english.end(); ++it) {
    // An English ".one" key marks its base as counted: "files.one" gives "files". The ".one" key
    // is also an ordinary English key, so the first pass requires it of each language, even one
    // without a "one" category.
    if (it.key().endsWith(QLatin1String(".one"))) pluralKeys << it.key().chopped(4);
  }
  for (auto it = english.begin(); it != english.end(); ++it) {
    const QString& key = it.key();
    const auto found = table.constFind(key);
    if (found == table.constEnd()) {
      faults << QStringLiteral("missing: ") + it->file + QStringLiteral(": ") + key;
      continue;
    }
    // No continue here: the text of a moved key is still checked below.
    if (found->file != it->file) {
      faults << QStringLiteral("in %1, English has it in %2: %3").arg(found->file, it->file, key);
    }
    // toString() gives an empty string for a number, an object or null, so these are reported as
    // empty as well. Skipping the rest keeps an empty text from also being listed for its lost
    // placeholders.
    const QString value = found->value.toString();
    if (!found->value.isString() || value.trimmed().isEmpty()) {
      faults << QStringLiteral("empty: ") + key;
      continue;
    }
    const QString englishValue = it->value.toString();
    const Placeholders expected = placeholders(englishValue);
    const Placeholders given = placeholders(value);
    if (expected.kinds != given.kinds)
      faults << placeholderFault(expected.kinds, given.kinds, key, value);
    bool numbered = true;
    // The sorted positions must read 1, 2, 3 and so on. "%1$@ или %3$@" gives [1, 3] and fails at
    // i = 1, where 2 is due; a repeated position, [1, 1], fails there too.
    for (qsizetype i = 0; i < given.positions.size(); ++i) numbered &= given.positions[i] == i + 1;
    // A text without positions passes whatever its plain count; "%1$@ и %@" has position 1 and one
    // plain placeholder, so it is mixed.
    if (!given.positions.isEmpty() && (given.plain > 0 || !numbered)) {
      faults << QStringLiteral("mixed or gapped positional placeholders: ") + key +
                    QStringLiteral(": ") + quoted(value);
    }
    if (value == englishValue && hasLetters(englishValue) && !kept.contains(key) &&
        code != QLatin1String("en")) {
      faults << QStringLiteral("still English: ") + key + QStringLiteral(": ") + quoted(value);
    }
  }
  for (auto it = table.begin(); it != table.end(); ++it) {
    const QString& key = it.key();
    if (english.contains(key)) continue;
    // "files.few" splits into the base "files" and the category "few". In Russian that is an
    // allowed addition, while "files.two" falls through to the extra keys because Russian has no
    // "two".
    const QString base = key.section(QLatin1Char('.'), 0, -2);
    if (pluralKeys.contains(base) && categories.contains(key.section(QLatin1Char('.'), -1))) {
      // English has no such form to compare with, so the base text stands in: "%lld файла" is held
      // against "%lld files".
      const QStringList expected = placeholders(english.value(base).value.toString()).kinds;
      const QStringList given = placeholders(it->value.toString()).kinds;
      if (expected != given) faults << placeholderFault(expected, given, key, it->value.toString());
      continue;
    }
    faults << QStringLiteral("extra key: ") + it->file + QStringLiteral(": ") + key;
  }
  for (const QString& key : pluralKeys) {
    for (const QString& category : categories) {
      const QString form = key + QLatin1Char('.') + category;
      // "one" is left out because the first pass has already reported its absence as a missing
      // key.
      if (category != QLatin1String("one") && !table.contains(form))
        faults << QStringLiteral("plural form missing: ") + form;
    }
  }
  return faults;
}

// A Russian table with one of each fault (and the cases that are fine) against a small English.
TEST(StringTablesCheck, ListsEveryFaultOfALanguage) {
  core::test::CoreHome home;
  home.write("strings/en/a.json", R"({
  "missing": "Gone",
  "moved": "Moved",
  "count": "%@ of %d",
  "order": "%@ in %@",
  "mixed": "%@ and %@",
  "gapped": "%@ or %@",
  "empty": "Text",
  "english": "Cancel",
  "kept": "Ondara",
  "symbols": "%d %% · %@",
  "files": "%lld files",
  "files.one": "%lld file",
  "twice": "Twice"
})");
  // "order", "kept", "symbols", "files", "files.one" and "files.few" must raise nothing.
  // "files.two" is there as an extra form, and "files.many" is absent on purpose.
  home.write("strings/ru/a.json", R"({
  "count": "%@ из %@",
  "order": "%2$@ в %1$@",
  "mixed": "%1$@ и %@",
  "gapped": "%1$@ или %3$@",
  "empty": " ",
  "english": "Cancel",
  "kept": "Ondara",
  "symbols": "%d %% · %@",
  "files": "%lld файлов",
  "files.one": "%lld файл",
  "files.few": "%lld файла",
  "files.two": "%lld файла",
  "twice": "Дважды",
  "twice": "Дважды",
  "extra": "Лишнее"
})");
  home.write("strings/ru/b.json", R"({"moved": "Перемещено"})");
  home.write("strings/ru/broken.json", R"({"a": )");
  home.write("kept/ru.txt", "kept  # the product's name\n");
  QStringList faults = tableFaults(home.file("strings"), home.file("kept"), "ru");
  QStringList expected{
      "missing: a.json: missing",
      "in b.json, English has it in a.json: moved",
      "placeholders [@ d] vs [@ @]: count: \"%@ из %@\"",
      "mixed or gapped positional placeholders: mixed: \"%1$@ и %@\"",
      "mixed or gapped positional placeholders: gapped: \"%1$@ или %3$@\"",
      "empty: empty",
      "still English: english: \"Cancel\"",
      "extra key: a.json: files.two",
      "extra key: a.json: extra",
      "plural form missing: files.many",
      "a.json: key twice: twice",
  };
  // The end of this fault is the parser's own wording, so it is matched by its beginning and taken
  // out before the exact comparison.
  const qsizetype broken = faults.indexOf(QRegularExpression("^broken.json: not valid JSON: .+"));
  EXPECT_GE(broken, 0) << faults.join('\n').toStdString();
  if (broken >= 0) faults.removeAt(broken);
  // The order in which the passes add faults is not part of the check. Joined strings show both
  // lists in full when they differ.
  faults.sort();
  expected.sort();
  EXPECT_EQ(faults.join('\n').toStdString(), expected.join('\n').toStdString());
}

TEST(StringTablesCheck, PluralCategoriesComeFromTheLanguageRules) {
  EXPECT_EQ(pluralCategories("en"), QStringList{"one"});
  EXPECT_EQ(pluralCategories("de"), QStringList{"one"});
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_EQ(pluralCategories("ru"), (QStringList{"few", "many", "one"}));
  EXPECT_EQ(pluralCategories("fr"), (QStringList{"many", "one"}));
  EXPECT_TRUE(pluralCategories("ja").isEmpty());
  EXPECT_TRUE(pluralCategories("zh-Hant").isEmpty());
}

// Each code is both a folder name under the tables' root and the language tag ICU takes its plural
// rules from. A language not listed here is not compared with English.
const char* const kLanguages[] = {"zh-Hans", "zh-Hant", "ja", "ko", "fr",
                                  "de",      "ru",      "es", "it", "pt"};

// The application reads the embedded tables: every table file of the source folders is there.
TEST(StringTables, EveryTableFileIsEmbedded) {
  const QString source = QStringLiteral(ONDARA_SOURCE_DIR "/app/resources/strings");
  QStringList missing;
  for (QDirIterator it(source, {QStringLiteral("*.json")}, QDir::Files,
                       QDirIterator::Subdirectories);
       it.hasNext();) {
    // The path below the source folder is the path below the resource prefix: en/ui.json must
    // exist as :/strings/en/ui.json.
    const QString relative = QDir(source).relativeFilePath(it.next());
    if (!QFile::exists(QStringLiteral(":/strings/") + relative)) missing << relative;
  }
  EXPECT_TRUE(missing.isEmpty()) << missing.join('\n').toStdString();
  // If the source folder yielded no files, the loop would find nothing missing; this fixed name
  // still has to be there.
  EXPECT_TRUE(QFile::exists(QStringLiteral(":/strings/en/ui.json")));
}

// The shipped tables of every language but English.
TEST(StringTables, EveryLanguageMatchesEnglish) {
  const QString kept = QStringLiteral(ONDARA_SOURCE_DIR "/app/tests/ui_kit/kept_english");
  // Faults of all languages are gathered before the one expectation, so a single run shows the
  // whole list.
  QStringList report;
  for (const char* code : kLanguages) {
    const QStringList faults = tableFaults(QStringLiteral(":/strings"), kept, code);
    if (faults.isEmpty()) continue;
    report << QStringLiteral("%1: %2 faults").arg(QString::fromLatin1(code)).arg(faults.size());
    for (const QString& fault : faults) report << QString::fromLatin1(code) + ": " + fault;
  }
  EXPECT_TRUE(report.isEmpty()) << report.join('\n').toStdString();
}

// Counted texts read as one sentence in each language, the count in place and the words
// agreeing with it.
TEST(StringTables, CountedTextsReadAsOneSentence) {
  TextTables tables(QStringLiteral(":/strings"));
  struct Case {
    const char* code;
    const char* key;
    qint64 count;
    const char* shown;
  };
  // The count 21 separates the rules: Russian uses its "one" form, "21 день", while English and
  // German take the plural. Russian 2 and 5 exercise "few" and "many".
  const Case cases[] = {
      {"en", "settings.retention.num_days", 1, "1 day"},
      {"en", "settings.retention.num_days", 21, "21 days"},
      {"en", "common.jobs_in_total", 1, "1 job in total"},
      {"de", "settings.retention.num_days", 1, "1 Tag"},
      {"de", "settings.retention.num_days", 2, "2 Tage"},
      {"de", "common.jobs_in_total", 21, "21 Aufträge insgesamt"},
      {"de", "settings.retention.num_days", 21, "21 Tage"},
      {"ru", "settings.retention.num_days", 1, "1 день"},
      {"ru", "settings.retention.num_days", 2, "2 дня"},
      {"ru", "settings.retention.num_days", 5, "5 дней"},
      {"ru", "settings.retention.num_days", 21, "21 день"},
      {"ru", "common.jobs_in_total", 5, "Всего заданий: 5"},
      {"ja", "common.jobs_in_total", 1, "合計 1 件のジョブ"},
      {"ja", "settings.retention.num_days", 5, "5 日"},
  };
  for (const Case& c : cases) {
    const QString code = QString::fromLatin1(c.code);
    // The count is used twice: here to choose the form, then in formatText to fill its
    // placeholder.
    const QString format = tables.plural(QString::fromLatin1(c.key), c.count, code);
    EXPECT_EQ(formatText(format, {FormatArgument(static_cast<long long>(c.count))}),
              QString::fromUtf8(c.shown))
        << c.code << " " << c.key << " " << c.count;
  }
}

}  // namespace
}  // namespace ondara::app
