// The licences sheet over the list the build generates: every library the shipped programs load
// is named by its Debian package, the licences are right where it matters, and every
// presentation starts with its disclosures collapsed.
#include "app/settings/open_source_licenses_sheet.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QTest>
#include <QtMath>

#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/settings/settings.hpp"
#include "support/event_wait.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

// Waits without a time limit, so a program that hangs hangs the test. Errors go to a separate
// channel and are not returned. A program that cannot start gives an empty text, which callers
// take as no answer.
QString run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(program, arguments);
  process.waitForFinished(-1);
  return QString::fromUtf8(process.readAllStandardOutput());
}

// The NEEDED entries of a program, as readelf prints them.
QStringList neededLibraries(const QString& path) {
  // The capture takes the name between the brackets, so a line ending in "Shared library:
  // [libm.so.6]" gives "libm.so.6".
  static const QRegularExpression needed(
      QStringLiteral(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])"));
  QStringList names;
  for (const auto& match : needed.globalMatch(run(QStringLiteral("readelf"), {"-d", "-W", path}))) {
    names << match.captured(1);
  }
  return names;
}

// The Debian package owning a library the loader finds by its name, under either spelling.
QString owningPackage(const QString& soname) {
  // Kept across calls, since several programs load the same libraries and each miss here starts
  // other processes.
  static QHash<QString, QString> known;
  if (const auto found = known.constFind(soname); found != known.constEnd()) return *found;
  // The entry is created empty before the search. A library without an owner therefore stays
  // cached as empty and is not searched for again.
  QString& package = known[soname];
  for (const char* folder : {"/lib/x86_64-linux-gnu/", "/usr/lib/x86_64-linux-gnu/"}) {
    const QString path = QString::fromLatin1(folder) + soname;
    if (!QFileInfo::exists(path)) continue;
    // The loader's name is often a symbolic link, and the package database may know the link, its
    // target or both, so both are tried.
    for (const QString& spelling : {path, QFileInfo(path).canonicalFilePath()}) {
      // Where /lib is a link to /usr/lib, one file has two paths, and the database answers to the
      // one its package recorded. Each spelling is tried with and without the prefix:
      // "/usr/lib/a.so" also as "/lib/a.so", and the other way round.
      for (const QString& form : {spelling, spelling.startsWith(QStringLiteral("/usr/"))
                                                ? spelling.mid(4)
                                                : QStringLiteral("/usr") + spelling}) {
        const QString answer = run(QStringLiteral("dpkg-query"), {"-S", form}).trimmed();
        if (!answer.isEmpty()) {
          // An answer reads "libc6:amd64: /lib/...", and the part before the first colon is
          // "libc6". Where several packages share the path, as in "a, b: /path", the cut at the
          // comma keeps the first.
          return package = answer.section(QLatin1Char(':'), 0, 0).section(',', 0, 0);
        }
      }
    }
  }
  return {};
}

// The id is the package name for packaged components. The pointer goes into the shared list, so
// the caller does not own it, and it is null when no row has that id.
const OpenSourceComponent* component(const QString& id) {
  for (const auto& row : openSourceComponents()) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// Only the title, subtitle and section headings are looked up: every row's summary stays as
// stored whatever the interface language.
TEST(LicensesList, SummariesStayAsStoredInEveryLanguage) {
  const QString key = QString::fromLatin1(core::OndaraSettingKeys::appLanguage);
  // An invalid value means that nothing was stored, which decides below between writing the old
  // value back and removing the key.
  const QVariant before = core::UserDefaults::standard().value(key);
  // The list is asked for again after each change of language, so a summary translated at that
  // moment would show up as a difference.
  const auto summariesIn = [&](AppLanguage language) {
    core::UserDefaults::standard().setValue(key, rawValue(language));
    QStringList summaries;
    for (const auto& row : openSourceComponents()) summaries << row.summary;
    return summaries;
  };
  const QStringList english = summariesIn(AppLanguage::english);
  const QStringList german = summariesIn(AppLanguage::german);
  const QStringList japanese = summariesIn(AppLanguage::japanese);
  // The setting is put back before the first ASSERT, because a failing ASSERT leaves the test at
  // once and later tests would run in Japanese.
  if (before.isValid()) {
    core::UserDefaults::standard().setValue(key, before);
  } else {
    core::UserDefaults::standard().remove(key);
  }
  // Three empty lists would be equal too, so the comparison needs at least one row.
  ASSERT_FALSE(english.isEmpty());
  EXPECT_EQ(german, english);
  EXPECT_EQ(japanese, english);
  const auto* ffmpeg = component(QStringLiteral("ffmpeg"));
  ASSERT_NE(ffmpeg, nullptr);
  EXPECT_TRUE(ffmpeg->summary.endsWith(QLatin1String("Run as a separate program.")))
      << ffmpeg->summary.toStdString();
}

// The rows hold the list's texts unchanged: the generator writes them as they are shown.
TEST(LicensesList, RowsHoldTheTextsTheListStores) {
  // The list is read straight from the program's resources, apart from the code under test.
  QFile file(QStringLiteral(":/licenses/licenses.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonArray stored =
      QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("components")).toArray();
  // Equal sizes are required first because the loop uses one index for both lists.
  ASSERT_EQ(stored.size(), static_cast<qsizetype>(openSourceComponents().size()));
  // Rows are compared by position, so a change of order fails as well as a change of text.
  for (qsizetype i = 0; i < stored.size(); ++i) {
    const QJsonObject row = stored[i].toObject();
    const auto& shown = openSourceComponents()[static_cast<std::size_t>(i)];
    SCOPED_TRACE(shown.id.toStdString());
    EXPECT_EQ(shown.id, row.value(QStringLiteral("id")).toString());
    EXPECT_EQ(shown.name, row.value(QStringLiteral("name")).toString());
    EXPECT_EQ(shown.summary, row.value(QStringLiteral("summary")).toString());
    EXPECT_EQ(shown.licenseName, row.value(QStringLiteral("licenseName")).toString());
  }
}

TEST(LicensesList, NamesThePackageOfEveryLibraryTheShippedProgramsLoad) {
  for (const char* program :
       {"Ondara", "ondara-sidecar", "ondara-mcp-desk", "OndaraMCP", "OndaraLoginHelper"}) {
    SCOPED_TRACE(program);
    const QString path = QStringLiteral(ONDARA_BIN_DIR "/") + QLatin1String(program);
    // A missing program would yield no libraries, so this reports the real cause first.
    ASSERT_TRUE(QFileInfo(path).isExecutable()) << path.toStdString();
    // These are the libraries the program itself names, not those that its libraries load in turn.
    const QStringList libraries = neededLibraries(path);
    ASSERT_FALSE(libraries.isEmpty());
    for (const QString& library : libraries) {
      const QString package = owningPackage(library);
      // A library without a known package cannot be matched to a row, so the test stops here
      // instead of reporting a missing row.
      ASSERT_FALSE(package.isEmpty()) << library.toStdString();
      const auto* row = component(package);
      ASSERT_NE(row, nullptr) << library.toStdString() << " from " << package.toStdString();
      EXPECT_FALSE(row->licenseName.isEmpty()) << package.toStdString();
      // The row must also name the program that loads the library. A package used by two programs
      // therefore has to mention both.
      EXPECT_TRUE(row->summary.contains(QLatin1String(program))) << row->summary.toStdString();
    }
  }
}

// The licence name must match exactly, while the summary need only contain the phrase that says
// how the component is used: linked, loaded at run time, compiled in, run separately or read as
// data.
TEST(LicensesList, GivesTheLicencesThatMatter) {
  const struct {
    const char* package;
    const char* licence;
    const char* use;
  } cases[] = {
      {"libespeak-ng1", "GPL v3.0 or later", "Linked by"},
      {"espeak-ng-data", "GPL v3.0 or later", "data files"},
      {"libwebrtc-audio-processing1", "BSD 3-Clause License", "Loaded at run time"},
      {"nlohmann-json3-dev", "MIT License", "Compiled into"},
      {"ffmpeg", "LGPL v2.1 or later", "separate program"},
      {"pocketsphinx-en-us", "BSD 2-Clause License", "data files"},
      {"iso-codes", "LGPL v2.1 or later", "Compiled into"},
      {"libcpp-httplib0.11", "MIT License", "Linked by"},
      {"fonts-roboto-unhinted", "Apache License 2.0", "data files"},
      {"fonts-noto-cjk", "SIL Open Font License 1.1", "data files"},
      // A compound licence keeps its expression.
      {"fonts-noto-color-emoji", "Apache-2.0 AND OFL-1.1", "data files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.package);
    const auto* row = component(QString::fromLatin1(c.package));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->licenseName, QLatin1String(c.licence));
    EXPECT_TRUE(row->summary.contains(QLatin1String(c.use))) << row->summary.toStdString();
  }
  // What this build does not ship is not listed.
  for (const char* absent : {"huggingface-hub", "mlx-audio", "mlx-whisper", "mlx-lm", "litellm"}) {
    EXPECT_EQ(component(QString::fromLatin1(absent)), nullptr) << absent;
  }
  for (const auto& family : openSourceModelFamilies()) {
    EXPECT_FALSE(family.summary.contains(QLatin1String("bundled"))) << family.id.toStdString();
  }
}

// The interface language of one test, put back afterwards.
class InterfaceLanguage {
 public:
  // The member initialiser of before_ runs ahead of this body, so the earlier value is read before
  // the new language is written.
  explicit InterfaceLanguage(AppLanguage language) { choose(language); }
  ~InterfaceLanguage() {
    core::UserDefaults::standard().setValue(core::OndaraSettingKeys::appLanguage,
                                            before_.isValid() ? before_ : QVariant(QString()));
  }
  // May be called repeatedly: before_ is not touched, so the destructor still goes back to the
  // language from before the object existed.
  void choose(AppLanguage language) {
    core::UserDefaults::standard().setValue(core::OndaraSettingKeys::appLanguage,
                                            rawValue(language));
  }

 private:
  const QVariant before_ =
      core::UserDefaults::standard().value(core::OndaraSettingKeys::appLanguage);
};

TEST(LicensesList, SentencesStayAsStoredAcrossAChangeOfInterfaceLanguage) {
  // Looks the row up anew and returns a copy of its text, so each call shows the list as it is
  // under the language of that moment. The row must exist, since the pointer is used without a
  // check.
  const auto summary = [] { return component(QStringLiteral("espeak-ng-data"))->summary; };
  InterfaceLanguage language(AppLanguage::german);
  EXPECT_TRUE(summary().endsWith(QStringLiteral("Its data files are read at run time.")))
      << summary().toStdString();
  // The same object switches the language, so both checks run within one saved setting.
  language.choose(AppLanguage::english);
  EXPECT_TRUE(summary().endsWith(QStringLiteral("Its data files are read at run time.")))
      << summary().toStdString();
}

TEST(LicensesList, HoldsTheReferenceTextsTheListNames) {
  const auto& documents = licenseReferenceDocuments();
  // The first four texts have fixed places, which the indexes below rely on. The sheet test that
  // opens the MIT text by its index relies on them too.
  ASSERT_GE(documents.size(), 4u);
  const char* first[] = {"apache-2.0", "bsd-3-clause", "mit", "gpl-3.0"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(documents[i].id, QLatin1String(first[i]));
  // Collected as a set because the places of the texts after the fourth are not fixed here.
  QSet<QString> ids;
  for (const auto& document : documents) ids.insert(document.id);
  // The application's own licence is the root LICENSE, word for word.
  QFile own(QStringLiteral(ONDARA_SOURCE_DIR "/LICENSE"));
  ASSERT_TRUE(own.open(QIODevice::ReadOnly));
  EXPECT_EQ(documents[3].text, QString::fromUtf8(own.readAll()));
  // The BSD and MIT texts are general templates, with the year still a placeholder and no holder
  // filled in.
  EXPECT_TRUE(documents[1].text.contains(QLatin1String("[year]")));
  EXPECT_TRUE(documents[2].text.contains(QLatin1String("[year]")));
  EXPECT_TRUE(documents[0].text.contains(QLatin1String("Version 2.0, January 2004")));
  // A licence a row names gets its text: from Debian's common licences, or, for the font
  // licence, from its package's copyright file.
  // A row names a licence by its identifier in a compound expression, else by its full name.
  const struct {
    const char* prefix;
    const char* fullName;
    const char* reference;
  } shipped[] = {{"LGPL-2.1", "LGPL v2.1", "lgpl-2.1"},
                 {"GPL-2.0", "GPL v2.0", "gpl-2.0"},
                 {"LGPL-3.0", "LGPL v3.0", "lgpl-3.0"},
                 {"CC0-1.0", "Creative Commons Zero v1.0", "cc0-1.0"},
                 {"OFL-1.1", "SIL Open Font License 1.1", "ofl-1.1"}};
  for (const auto& s : shipped) {
    // The names are matched as parts of the row's licence name, so "LGPL v2.1" is found in "LGPL
    // v2.1 or later".
    const bool named = std::any_of(openSourceComponents().begin(), openSourceComponents().end(),
                                   [&](const OpenSourceComponent& row) {
                                     return row.licenseName.contains(QLatin1String(s.prefix)) ||
                                            row.licenseName.contains(QLatin1String(s.fullName));
                                   });
    // This works both ways: a licence some row names must have its text, and one that no row names
    // must not be listed.
    EXPECT_EQ(ids.contains(QLatin1String(s.reference)), named) << s.reference;
  }
  const auto font = std::find_if(documents.begin(), documents.end(),
                                 [](const auto& document) { return document.id == "ofl-1.1"; });
  // The text is read through this iterator below, so a missing entry has to end the test here.
  ASSERT_NE(font, documents.end());
  EXPECT_TRUE(font->text.contains(QLatin1String("SIL OPEN FONT LICENSE Version 1.1")));
}

// Gives each test a fresh, visible 1200 × 900 window to present the sheet over. The dialog is held
// by a QPointer in the tests because it is destroyed on its own some time after closing.
class LicensesSheetTest : public ::testing::Test {
 protected:
  QWidget host;
  LicensesSheetTest() {
    host.resize(1200, 900);
    host.show();
  }

  // The dialog must contain the sheet, since the result of the search is used unchecked. The
  // reference is good only while the dialog lives.
  static OpenSourceLicensesSheet& sheetOf(QDialog& dialog) {
    return *dialog.findChild<OpenSourceLicensesSheet*>();
  }
};

TEST_F(LicensesSheetTest, EveryPresentationStartsWithEveryDisclosureCollapsed) {
  int closings = 0;
  // The second round shows that the texts opened in the first one are not remembered.
  for (int presentation = 0; presentation < 2; ++presentation) {
    SCOPED_TRACE(presentation);
    QPointer<QDialog> dialog = presentOpenSourceLicenses(host, [&] { ++closings; });
    auto& sheet = sheetOf(*dialog);
    const auto disclosures = sheet.disclosures();
    ASSERT_EQ(disclosures.size(), static_cast<qsizetype>(licenseReferenceDocuments().size()));
    for (auto* disclosure : disclosures) {
      EXPECT_FALSE(disclosure->isExpanded()) << disclosure->document().id.toStdString();
      // A collapsed disclosure has no panel at all, not a hidden one. It exists only while the
      // text is open.
      EXPECT_EQ(disclosure->panel(), nullptr);
      EXPECT_EQ(disclosure->chevronSymbol(), QLatin1String("chevron.down.circle.fill"));
    }
    // Opening one and then another leaves both open.
    QTest::mouseClick(&disclosures[0]->headerButton(), Qt::LeftButton);
    QTest::mouseClick(&disclosures[3]->headerButton(), Qt::LeftButton);
    EXPECT_TRUE(disclosures[0]->isExpanded());
    EXPECT_TRUE(disclosures[3]->isExpanded());
    EXPECT_FALSE(disclosures[1]->isExpanded());
    EXPECT_EQ(disclosures[0]->chevronSymbol(), QLatin1String("chevron.up.circle.fill"));
    auto* close = sheet.findChild<AppModalDismissControl*>(QStringLiteral("licensesClose"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    // The callback has run by the time the click returns, once for each closing.
    EXPECT_EQ(closings, presentation + 1);
    // The dialog itself goes later, from the event loop, so its end is waited for. Without the
    // wait the next round could begin beside the old dialog.
    EXPECT_TRUE(core::test::spinUntil([&] { return dialog.isNull(); }));
  }
}

TEST_F(LicensesSheetTest, ShowsTheThreeSectionsInOrderWithGreenBadges) {
  QPointer<QDialog> dialog = presentOpenSourceLicenses(host, {});
  auto& sheet = sheetOf(*dialog);
  const char* families[] = {"kokoro", "qwen3_tts", "chatterbox", "omnivoice",
                            "voxcpm", "whisper",   "qwen3_asr"};
  // Starting below zero lets a first card at height 0 pass. All positions are mapped to the sheet,
  // so cards inside different parents can be compared.
  int previous = -1;
  for (const char* id : families) {
    auto* card = sheet.card(QLatin1String(id));
    ASSERT_NE(card, nullptr) << id;
    EXPECT_GT(card->mapTo(&sheet, QPoint()).y(), previous) << id;
    previous = card->mapTo(&sheet, QPoint()).y();
  }
  // The last model family's position carries over, so every component must lie below all the
  // families as well as below the component before it.
  for (const auto& row : openSourceComponents()) {
    auto* card = sheet.card(row.id);
    ASSERT_NE(card, nullptr) << row.id.toStdString();
    EXPECT_GT(card->mapTo(&sheet, QPoint()).y(), previous) << row.id.toStdString();
    previous = card->mapTo(&sheet, QPoint()).y();
  }
  const QColor green = sheet.card(QStringLiteral("libespeak-ng1"))
                           ->findChild<QWidget*>(QStringLiteral("LicenseCategoryBadge"))
                           ->grab()
                           .toImage()
                           .pixelColor(14, 10);
  // Green need only lead the other two channels, so a pale tint passes as well as the full colour.
  EXPECT_GT(green.green(), green.red());
  EXPECT_GT(green.green(), green.blue());
  const QStringList headings = {QStringLiteral("about.licenses.section.models"),
                                QStringLiteral("about.licenses.section.bundled"),
                                QStringLiteral("about.licenses.section.references")};
  // The headings are compared among themselves, from the top again, not with the cards.
  previous = -1;
  for (const auto& key : headings) {
    auto* heading = sheet.findChild<QLabel*>(QStringLiteral("licenseSection:") + key);
    ASSERT_NE(heading, nullptr);
    // A lookup that finds no text would show the key itself.
    EXPECT_NE(heading->text(), key);
    EXPECT_GT(heading->mapTo(&sheet, QPoint()).y(), previous);
    previous = heading->mapTo(&sheet, QPoint()).y();
  }
  auto* subtitle = sheet.findChild<QLabel*>(QStringLiteral("licensesSubtitle"));
  ASSERT_NE(subtitle, nullptr);
  EXPECT_TRUE(subtitle->text().contains(QLatin1String("GPL-3.0-or-later")));
  EXPECT_TRUE(subtitle->text().contains(QLatin1String("without any warranty")));
  dialog->close();
}

// A sheet presented in another interface language shows its title, subtitle and section headings
// in that language; every card, badge, header and licence text stays as stored.
TEST_F(LicensesSheetTest, TheTitlesFollowTheInterfaceLanguageAndTheRowsStay) {
  const struct {
    AppLanguage language;
    const char* title;
    const char* subtitle;
    const char* models;
    const char* bundled;
    const char* references;
  } languages[] = {
      {AppLanguage::english, "Open-Source Licenses", "It comes without any warranty.",
       "Model Families", "Software Components", "License Texts"},
      {AppLanguage::german, "Open-Source-Lizenzen",
       "Sie wird ohne jede Gew\u00e4hrleistung bereitgestellt.", "Modellfamilien",
       "Softwarekomponenten", "Lizenztexte"},
      {AppLanguage::japanese,
       "\u30aa\u30fc\u30d7\u30f3\u30bd\u30fc\u30b9\u30e9\u30a4\u30bb\u30f3\u30b9",
       "\u4fdd\u8a3c\u306f\u4e00\u5207\u3042\u308a\u307e\u305b\u3093\u3002",
       "\u30e2\u30c7\u30eb\u30d5\u30a1\u30df\u30ea\u30fc",
       "\u30bd\u30d5\u30c8\u30a6\u30a7\u30a2\u30b3\u30f3\u30dd\u30fc\u30cd\u30f3\u30c8",
       "\u30e9\u30a4\u30bb\u30f3\u30b9\u6587"},
  };
  InterfaceLanguage language(AppLanguage::english);
  QStringList firstRows;
  for (const auto& l : languages) {
    SCOPED_TRACE(rawValue(l.language).toStdString());
    language.choose(l.language);
    QPointer<QDialog> dialog = presentOpenSourceLicenses(host, {});
    auto& sheet = sheetOf(*dialog);
    // A missing label gives "(none)", so the comparison fails with a readable text instead of a
    // crash on a null pointer.
    const auto text = [&](const QString& name) {
      auto* label = sheet.findChild<QLabel*>(name);
      return label ? label->text() : QStringLiteral("(none)");
    };
    EXPECT_EQ(text(QStringLiteral("licensesTitle")), QString::fromUtf8(l.title));
    EXPECT_TRUE(text(QStringLiteral("licensesSubtitle")).contains(QString::fromUtf8(l.subtitle)))
        << text(QStringLiteral("licensesSubtitle")).toStdString();
    const QString section = QStringLiteral("licenseSection:about.licenses.section.");
    EXPECT_EQ(text(section + "models"), QString::fromUtf8(l.models));
    EXPECT_EQ(text(section + "bundled"), QString::fromUtf8(l.bundled));
    EXPECT_EQ(text(section + "references"), QString::fromUtf8(l.references));

    // What the cards, their badges, the text headers and an open text show.
    QStringList rows;
    QStringList ids;
    for (const auto& family : openSourceModelFamilies()) ids << family.id;
    for (const auto& component : openSourceComponents()) ids << component.id;
    for (const QString& id : ids) {
      QWidget* card = sheet.card(id);
      ASSERT_NE(card, nullptr) << id.toStdString();
      for (auto* label : card->findChildren<QLabel*>()) rows << label->text();
      for (auto* badge : card->findChildren<QWidget*>(QStringLiteral("LicenseCategoryBadge"))) {
        // The badge's name is read from its accessible name, as the search for labels does not
        // collect it there.
        rows << badge->accessibleName();
      }
    }
    for (auto* disclosure : sheet.disclosures()) {
      for (auto* label : disclosure->headerButton().findChildren<QLabel*>()) rows << label->text();
    }
    // Index 2 is the MIT text, by the fixed order of the first four documents.
    auto* mit = sheet.disclosures()[2];
    QTest::mouseClick(&mit->headerButton(), Qt::LeftButton);
    ASSERT_NE(mit->panel(), nullptr);
    auto* licence = mit->panel()->findChild<QPlainTextEdit*>();
    ASSERT_NE(licence, nullptr);
    rows << licence->toPlainText();
    // Shows that the gathering really reached the licence names or texts. Empty lists would
    // otherwise agree in every language.
    ASSERT_TRUE(rows.contains(QStringLiteral("MIT License")));
    // The first round, in English, sets the reference, and the German and Japanese rounds are held
    // against it.
    if (firstRows.isEmpty()) {
      firstRows = rows;
    } else {
      EXPECT_EQ(rows, firstRows);
    }
    dialog->close();
    EXPECT_TRUE(core::test::spinUntil([&] { return dialog.isNull(); }));
  }
}

// The longest licence name the build lists is wider than a card: its badge stays inside the
// card and wraps the name, taller than one line, with every line drawn in full.
TEST_F(LicensesSheetTest, ALicenceNameWiderThanTheCardWrapsInsideItsBadge) {
  QPointer<QDialog> dialog = presentOpenSourceLicenses(host, {});
  auto& sheet = sheetOf(*dialog);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  // Longest is counted in characters, which need not mean widest in pixels. The ASSERT on the
  // measured width below makes sure that the chosen name really overflows the card.
  const auto longest = std::max_element(
      openSourceComponents().begin(), openSourceComponents().end(),
      [](const auto& a, const auto& b) { return a.licenseName.size() < b.licenseName.size(); });
  ASSERT_NE(longest, openSourceComponents().end());
  // The card has to be scrolled to and the pending events handled before its geometry is read.
  sheet.scrollToCard(longest->id);
  core::test::drainEvents();
  QWidget* card = sheet.card(longest->id);
  ASSERT_NE(card, nullptr);
  auto* badge = card->findChild<QWidget*>(QStringLiteral("LicenseCategoryBadge"));
  ASSERT_NE(badge, nullptr);
  const QFontMetrics metrics(badge->font());
  const QRect inside = card->rect().adjusted(16, 16, -16, -16);
  // The 35 pixels are what a badge needs beside its text: margin 10, dot 8, spacing 7 and margin
  // 10. Should the build list shorter names one day, this fails here instead of testing nothing.
  ASSERT_GT(metrics.horizontalAdvance(longest->licenseName) + 35, inside.width())
      << longest->licenseName.toStdString();

  // The geometry is in the coordinates of the badge's parent, so this holds as a comparison while
  // the card is that parent.
  EXPECT_TRUE(inside.contains(badge->geometry())) << badge->width() << " in " << inside.width();
  // The title's room: after the margin, the dot and the spacing, before the trailing margin.
  const QRect room = badge->rect().adjusted(10 + 8 + 7, 7, -10, -7);
  // The height of 1 << 20 is as good as unlimited, so the width alone decides where the lines
  // break.
  const QRect wrapped = metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20),
                                             Qt::AlignLeft | Qt::TextWordWrap,
                                             longest->licenseName);
  EXPECT_GT(wrapped.height(), metrics.height());
  // Word wrap breaks between words, so a single word wider than the room would stick out. This
  // rules that out.
  EXPECT_LE(wrapped.width(), room.width());
  EXPECT_LE(wrapped.height(), room.height());
  // The last line is drawn: green ink in the bottom third of the capsule, left of its middle.
  const QImage picture = badge->grab().toImage();
  // A grabbed picture is in device pixels, while the positions here are logical. At a ratio of 2
  // the logical point 25 is pixel 50.
  const int dpr = qRound(picture.devicePixelRatio());
  bool inked = false;
  for (int y = room.bottom() - metrics.height() + 2; y < room.bottom() && !inked; ++y) {
    for (int x = room.left(); x < room.left() + room.width() / 2 && !inked; ++x) {
      const QColor pixel = picture.pixelColor(x * dpr, y * dpr);
      // Ink is nearly opaque and clearly more green than red, which keeps the faint fill of the
      // capsule from counting as text.
      inked = pixel.alpha() > 200 && pixel.green() > 150 && pixel.green() > pixel.red() + 60;
    }
  }
  EXPECT_TRUE(inked);
  dialog->close();
}

// Every badge of the sheet as laid out: the name is never cut, and a name that fits the card
// stays on one line in a one-line capsule.
TEST_F(LicensesSheetTest, EveryLicenceNameFittingItsCardStaysOnOneLine) {
  QPointer<QDialog> dialog = presentOpenSourceLicenses(host, {});
  auto& sheet = sheetOf(*dialog);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  core::test::drainEvents();
  const auto badges = sheet.findChildren<QWidget*>(QStringLiteral("LicenseCategoryBadge"));
  // One badge for each card, so none escapes the checks below.
  ASSERT_EQ(badges.size(), static_cast<qsizetype>(openSourceModelFamilies().size() +
                                                  openSourceComponents().size()));
  int oneLiners = 0;
  for (QWidget* badge : badges) {
    const QString name = badge->accessibleName();
    SCOPED_TRACE(name.toStdString());
    const QFontMetrics metrics(badge->font());
    const QRect room = badge->rect().adjusted(10 + 8 + 7, 7, -10, -7);
    // The exact width is rounded up, so a name of 120.3 pixels needs 121 and is not taken to fit
    // in 120.
    const int advance = qCeil(QFontMetricsF(badge->font()).horizontalAdvance(name));
    if (advance > room.width()) {
      const QRect wrapped = metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20),
                                                 Qt::AlignLeft | Qt::TextWordWrap, name);
      EXPECT_LE(wrapped.height(), room.height());
      // Wrapping is allowed only where the card leaves no choice. In a card 300 wide, 268 remain
      // inside the margins: a name of 240 needs 275 and may wrap, while one of 230 needs 265 and
      // must stay on one line.
      EXPECT_GT(advance + 35, badge->parentWidget()->width() - 16 - 16);
      continue;
    }
    ++oneLiners;
    // The taller of the dot (8) and the text line sets the height, with 7 above and below. A line
    // of 16 gives a capsule of 30.
    EXPECT_EQ(badge->height(), 7 + std::max(8, metrics.height()) + 7);
    // No ink of a second line above or below the capsule's one line.
    const QImage picture = badge->grab().toImage();
    const int dpr = qRound(picture.devicePixelRatio());
    for (int y : {0, 1, 2, 3, 4, badge->height() - 5, badge->height() - 4, badge->height() - 3}) {
      // Starts at the title's room, right of the dot, whose own green would count as ink.
      for (int x = room.left(); x < room.right(); ++x) {
        const QColor pixel = picture.pixelColor(x * dpr, y * dpr);
        ASSERT_FALSE(pixel.alpha() > 200 && pixel.green() > 150 &&
                     pixel.green() > pixel.red() + 60)
            << x << "," << y;
      }
    }
  }
  // If every name wrapped, the checks for a single line would never have run.
  EXPECT_GT(oneLiners, 0);
  dialog->close();
}

// Each surface takes its own fill of each scheme: a card and a header 0.025 light / 0.04 dark,
// an open text's panel 0.018 / 0.03, in black or white; the badges stay green in both.
TEST_F(LicensesSheetTest, EachSurfaceTakesTheFillOfTheSchemeShown) {
  // The ink is the grey level of the fill, 0 for black and 255 for white. The other two numbers
  // are its opacity on cards and headers and on the open panel.
  const struct {
    AppAppearanceMode mode;
    int ink;
    double card;
    double panel;
  } schemes[] = {{AppAppearanceMode::light, 0, 0.025, 0.018},
                 {AppAppearanceMode::dark, 255, 0.04, 0.03}};
  for (const auto& scheme : schemes) {
    SCOPED_TRACE(rawValue(scheme.mode).toStdString());
    // Lives for one round and must exist before the sheet is presented, so that the sheet is built
    // in this scheme.
    const test::StoredAppearance appearance(scheme.mode);
    QPointer<QDialog> dialog = presentOpenSourceLicenses(host, {});
    auto& sheet = sheetOf(*dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    auto* disclosure = sheet.disclosures().front();
    QTest::mouseClick(&disclosure->headerButton(), Qt::LeftButton);
    ASSERT_NE(disclosure->panel(), nullptr);
    core::test::drainEvents();
    // Kept first: under a look switch the sheet is shown in the scheme asked for from here on.
    test::keepPicture(*dialog, QStringLiteral("licenses_open_%1.png").arg(rawValue(scheme.mode)));
    // A point of a surface drawn alone, without what lies behind it or its children: its fill.
    const auto fillAt = [](QWidget& surface, QPoint at) {
      QImage picture(surface.size(), QImage::Format_ARGB32);
      picture.fill(Qt::transparent);
      surface.render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
      return picture.pixelColor(at);
    };
    QWidget* card = sheet.card(QStringLiteral("kokoro"));
    ASSERT_NE(card, nullptr);
    QWidget& header = disclosure->headerButton();
    QWidget& panel = *disclosure->panel();
    const struct {
      const char* surface;
      QColor fill;
      double opacity;
    } cases[] = {
        {"card", fillAt(*card, {card->width() - 24, 8}), scheme.card},
        {"header", fillAt(header, {8, header.height() / 2}), scheme.card},
        {"panel", fillAt(panel, {8, panel.height() / 2}), scheme.panel},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.surface);
      // The picture stores alpha in steps of 1/255, so half a step is the largest rounding error.
      // For 0.025 the exact value is 6.375 steps, stored as 6, which reads back as 0.0235 and lies
      // within the margin.
      EXPECT_NEAR(c.fill.alphaF(), c.opacity, 0.5 / 255 + 1e-6);
      // At so low an opacity the colour channels cannot be recovered exactly, hence the wider
      // margin of 8 levels.
      EXPECT_NEAR(c.fill.red(), scheme.ink, 8);
      EXPECT_NEAR(c.fill.green(), scheme.ink, 8);
      EXPECT_NEAR(c.fill.blue(), scheme.ink, 8);
    }
    auto* badge = card->findChild<QWidget*>(QStringLiteral("LicenseCategoryBadge"));
    ASSERT_NE(badge, nullptr);
    // The dot starts after the margin of 10 and is 8 wide, so x = 14 is its middle.
    const QColor dot = fillAt(*badge, {14, badge->height() / 2});
    EXPECT_GT(dot.green(), dot.red() + 60);
    EXPECT_GT(dot.green(), dot.blue() + 60);
    dialog->close();
  }
}

TEST_F(LicensesSheetTest, AnOpenTextScrollsInsideItsOwnPanel) {
  QPointer<QDialog> dialog = presentOpenSourceLicenses(host, {});
  auto& sheet = sheetOf(*dialog);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  // Taken before the text opens, to show further down that the dialog does not grow with it.
  const int height = dialog->height();
  auto* apache = sheet.disclosures().front();
  QTest::mouseClick(&apache->headerButton(), Qt::LeftButton);
  ASSERT_NE(apache->panel(), nullptr);
  core::test::drainEvents();
  // A licence text is far longer than this, so the panel must stop at its limit and leave the rest
  // to scrolling.
  EXPECT_LE(apache->panel()->height(), 340);
  auto* text = apache->panel()->findChild<QPlainTextEdit*>();
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
  // The whole text is in the field although a part of it is visible.
  EXPECT_EQ(text->toPlainText(), apache->document().text);
  // 11.5 logical pixels, not rounded to a whole one.
  EXPECT_NEAR(text->font().pointSizeF() * text->logicalDpiY() / 72.0, 11.5, 0.01);
  EXPECT_EQ(dialog->height(), height);
  EXPECT_LE(sheet.findChild<AppModalCard*>()->height(), 840);
  // Closing the text removes its panel.
  QTest::mouseClick(&apache->headerButton(), Qt::LeftButton);
  // The same header click closes it again, and the panel is gone as soon as the click returns.
  EXPECT_EQ(apache->panel(), nullptr);
  dialog->close();
}

TEST_F(LicensesSheetTest, AnOpeningTextFadesInAndAClosingOneFadesOut) {
  // Animations must be on for this test, or the opacity would have no values between to observe.
  // The object sets this for its own scope.
  const ScopedAnimations animations(true);
  QPointer<QDialog> dialog = presentOpenSourceLicenses(host, {});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  // This takes the last disclosure, whatever text it holds. The checks below do not depend on
  // which one it is.
  auto* mit = sheetOf(*dialog).disclosures().back();
  QTest::mouseClick(&mit->headerButton(), Qt::LeftButton);
  ASSERT_NE(mit->panel(), nullptr);
  EXPECT_TRUE(mit->panel()->isVisible());
  // Read right after the click, before the event loop runs, so the fade cannot have finished yet.
  EXPECT_LT(fadeOpacity(*mit->panel()), 1.0);
  EXPECT_TRUE(core::test::spinUntil([&] { return fadeOpacity(*mit->panel()) == 1.0; }));
  QTest::mouseClick(&mit->headerButton(), Qt::LeftButton);
  // The panel pointer is cleared at once, before the fade. Code that asks for the panel sees the
  // closed state while the picture is still on screen.
  EXPECT_EQ(mit->panel(), nullptr);
  // What was the panel fades out in its place and then goes.
  const auto picture = [&] {
    // Searched for anew on each call, because the label is deleted when its fade ends and a kept
    // pointer would dangle.
    return mit->findChild<QLabel*>(QStringLiteral("ondaraFadingPicture"));
  };
  ASSERT_NE(picture(), nullptr);
  // The picture has to remove itself, or every closing would leave a label behind.
  EXPECT_TRUE(core::test::spinUntil([&] { return picture() == nullptr; }));
  dialog->close();
}

TEST_F(LicensesSheetTest, PictureOfTheComponentsWithEspeakNgInView) {
  QPointer<QDialog> dialog = presentOpenSourceLicenses(host, {});
  auto& sheet = sheetOf(*dialog);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  sheet.scrollToCard(QStringLiteral("libespeak-ng1"));
  core::test::drainEvents();
  auto* card = sheet.card(QStringLiteral("libespeak-ng1"));
  auto* viewport = sheet.findChild<QScrollArea*>(QStringLiteral("licensesBody"))->viewport();
  // The card's place is mapped to the viewport, which moves its origin with the scrolling. A
  // negative y would mean that the card is cut off at the top.
  const QRect inView(card->mapTo(viewport, QPoint()), card->size());
  // The whole card must be visible, not just an edge of it.
  EXPECT_TRUE(viewport->rect().contains(inView)) << inView.y() << " in " << viewport->height();
  test::keepPicture(*dialog, QStringLiteral("licenses.png"));
  dialog->close();
}

}  // namespace
}  // namespace ondara::app
