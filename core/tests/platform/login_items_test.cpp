/*
 * Checks autostart entries from text to running process. Quoting and parsing are tested on strings
 * alone; then items built from a LoginItemEnvironment are registered, read back from disk, started
 * as child processes and removed. The autostart folder of that environment lies in a temporary
 * folder, so nothing lands in the real session. Registering and unregistering answer std::nullopt
 * on success and a message on failure, while isEnabled follows whatever file is at the entry path
 * at that moment. The helper binary must already be built, because several tests copy or run it.
 */
#include "core/settings/login_items.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/settings/distribution.hpp"
#include "core/support/child_process.hpp"

namespace ondara::core {
namespace {

// The adjacent literals are joined by the compiler, so ONDARA_BUILD_ROOT has to be a string
// literal macro and not a run-time value.
const QString kBuildBin = QStringLiteral(ONDARA_BUILD_ROOT "/bin");

QString std2q(const char* text) { return QString::fromUtf8(text); }

// Replaces whatever the file held. It returns void because ASSERT_TRUE needs that, and a failed
// open leaves just this helper: the calling test runs on with the failure recorded. The content is
// flushed when `file` is destroyed, so a caller can read it back right after the call.
void writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(content);
}

// The environment of a build-tree Ondara with its autostart folder in `config`.
LoginItemEnvironment buildTreeEnvironment(const QString& config) {
  LoginItemEnvironment environment;
  environment.autostartFolder = config + QStringLiteral("/autostart");
  environment.applicationExecutable = kBuildBin + QStringLiteral("/Ondara");
  // Set by hand, so the items do not depend on how the test binary itself was installed.
  environment.isPackagedApp = true;
  // The running test binary stands for the application image. It is an ELF file, as the last test
  // in this file confirms.
  environment.executableImage = QStringLiteral("/proc/self/exe");
  return environment;
}

// Each path goes through entryText and back through readDesktopEntry, so the writer and the parser
// have to undo each other exactly. Nothing is written to disk here.
TEST(LoginItemsTest, ExecArgumentsRoundTripThroughTheEntry) {
  // Each path aims at another layer of escaping: spaces, the % that starts a field code, quotes
  // and backslashes, shell expansion characters, control characters, and characters a shell would
  // treat as operators.
  const char* paths[] = {"/opt/Ondara/bin/Ondara",
                         "/home/a b/Ondara 100%/bin/Ondara",
                         "/x/quote\"d/back\\slash/Ondara",
                         "/x/$HOME/`id`/Ondara",
                         "/x/%f/%%/Ondara",
                         "/x/tab\there/new\nline/Ondara",
                         "/x/'single';&|<>*?#()~/Ondara"};
  for (const char* raw : paths) {
    const QString path = std2q(raw);
    const LoginItem item(QStringLiteral("local.ondara.test"), QStringLiteral("/tmp"), path,
                         {QStringLiteral("--background")});
    const QByteArray text = item.entryText();
    // One line per key: the path cannot break out of the Exec line.
    for (const QByteArray& line : text.split('\n')) {
      // A raw newline would already have cut the line in the split above, and the comparison with
      // `path` below would then fail. A raw tab would survive the split, so it is looked for here.
      if (line.startsWith("Exec=")) {
        EXPECT_FALSE(line.contains('\t')) << raw;
      }
    }
    const DesktopEntrySummary entry = readDesktopEntry(text);
    // Two elements mean that the spaces in a path did not split it and that nothing in it was
    // taken for a further argument. This is an ASSERT because the indexing below needs both
    // elements.
    ASSERT_EQ(entry.exec.size(), 2) << raw << "\n" << text.toStdString();
    EXPECT_EQ(entry.exec[0], path) << raw;
    EXPECT_EQ(entry.exec[1], QStringLiteral("--background"));
    EXPECT_FALSE(entry.hidden);
    EXPECT_FALSE(entry.autostartDisabled);
  }
}

// Two layers of escaping add up. Quoting puts one backslash before a quote, backtick, dollar sign
// or backslash, and the string value then doubles every backslash. So a quote ends up behind two
// backslashes, and a single backslash becomes four. A percent sign is doubled instead, which makes
// /a%b into /a%%b.
TEST(LoginItemsTest, ExecQuotingFollowsTheDesktopEntryRules) {
  const struct {
    const char* argument;
    const char* line;
  } cases[] = {{"/a b/Ondara", "\"/a b/Ondara\""}, {"/a%b", "\"/a%%b\""},
               {"/a\"b", "\"/a\\\\\"b\""},         {"/a`b", "\"/a\\\\`b\""},
               {"/a$b", "\"/a\\\\$b\""},           {"/a\\b", "\"/a\\\\\\\\b\""}};
  for (const auto& c : cases) {
    EXPECT_EQ(desktopExecArgument(std2q(c.argument)), std2q(c.line)) << c.argument;
  }
}

// The parser reads keys from the [Desktop Entry] group alone, so an Exec in another group or in an
// action group counts for nothing, and neither does one in a comment. Field codes such as %U are
// dropped, and CRLF line ends are accepted. An unclosed quote or an unknown escape such as \q
// gives an empty list, not a partly read command.
TEST(LoginItemsTest, ReadingAnEntry) {
  const struct {
    const char* text;
    QStringList exec;
    bool hidden;
    bool disabled;
  } cases[] = {
      {"[Desktop Entry]\nExec=/usr/bin/Ondara --background\n",
       {"/usr/bin/Ondara", "--background"},
       false,
       false},
      {"[Desktop Entry]\nExec=\"/a b/c\" %U\nHidden=true\n", {"/a b/c"}, true, false},
      {"[Desktop Entry]\r\nExec=/x\r\nX-GNOME-Autostart-enabled=false\r\n", {"/x"}, false, true},
      {"[Desktop Entry]\nExec=\"/open\n", {}, false, false},
      {"[Desktop Entry]\nExec=\"/bad\\q\"\n", {}, false, false},
      {"[Other]\nExec=/x\nHidden=true\n", {}, false, false},
      {"[Desktop Entry]\n# Exec=/comment\nHidden=false\n[Desktop Action x]\nExec=/action\n",
       {},
       false,
       false},
      {"", {}, false, false},
  };
  for (const auto& c : cases) {
    const DesktopEntrySummary entry = readDesktopEntry(QByteArray(c.text));
    // An empty `exec` is how a missing or malformed command shows; there is no separate error to
    // check.
    EXPECT_EQ(entry.exec, c.exec) << c.text;
    EXPECT_EQ(entry.hidden, c.hidden) << c.text;
    EXPECT_EQ(entry.autostartDisabled, c.disabled) << c.text;
  }
}

TEST(LoginItemsTest, RegisterWritesBothEntriesAndUnregisterRemovesThem) {
  QTemporaryDir config;
  const LoginItemEnvironment environment = buildTreeEnvironment(config.path());
  const LoginItem app = LoginItem::mainApp(environment);
  const LoginItem helper = LoginItem::loginHelper(environment);
  // The helper's identifier is the application's with a suffix, which gives the two items separate
  // entry files in the same folder.
  EXPECT_EQ(app.identifier(), QStringLiteral("local.ondara.dev"));
  EXPECT_EQ(helper.identifier(), QStringLiteral("local.ondara.dev.loginhelper"));
  // The helper is looked for beside the application executable, so its path follows from
  // applicationExecutable.
  EXPECT_EQ(helper.program(), kBuildBin + QStringLiteral("/OndaraLoginHelper"));

  // Both items are registered before either is removed, so the count below can show that neither
  // overwrote the other.
  for (const LoginItem* item : {&app, &helper}) {
    EXPECT_FALSE(item->isEnabled());
    ASSERT_EQ(item->registerItem(), std::nullopt);
    EXPECT_TRUE(item->isEnabled());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(item->entryPath()).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also carries. What is left must be read and
    // write for the owner and read for everyone else.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // Registering again replaces the entry and leaves no temporary file behind.
    ASSERT_EQ(item->registerItem(), std::nullopt);
  }
  // Four registrations, two per item, must still leave two files.
  EXPECT_EQ(QDir(environment.autostartFolder).entryList(QDir::Files).size(), 2);

  // The session would start the helper from its entry: it runs and ends well.
  QFile entryFile(helper.entryPath());
  ASSERT_TRUE(entryFile.open(QIODevice::ReadOnly));
  // The command is taken from the file on disk and not from the item, so the written form itself
  // is what gets started.
  const QStringList exec = readDesktopEntry(entryFile.readAll()).exec;
  ASSERT_FALSE(exec.isEmpty());
  // The first element is the program and the rest are its arguments, passed on as a list with no
  // shell in between.
  ChildProcess child(exec.first(), exec.mid(1), {});
  ASSERT_TRUE(child.start());
  EXPECT_EQ(child.wait(), 0);

  for (const LoginItem* item : {&app, &helper}) {
    ASSERT_EQ(item->unregisterItem(), std::nullopt);
    EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(QFile::exists(item->entryPath()));
    // Removing an entry that is already gone counts as success, so unregistering can be repeated.
    EXPECT_EQ(item->unregisterItem(), std::nullopt);
  }
}

TEST(LoginItemsTest, AnInstallPathWithASpaceAndPercentRoundTrips) {
  QTemporaryDir root;
  const QString bin = root.filePath(QStringLiteral("Ondara 100%/bin"));
  ASSERT_TRUE(QDir().mkpath(bin));
  // The helper binary is copied under both names. Starting the main application's entry then runs
  // a short program that exits with 0, not the whole application.
  for (const char* name : {"Ondara", "OndaraLoginHelper"}) {
    const QString copy = bin + u'/' + std2q(name);
    ASSERT_TRUE(QFile::copy(kBuildBin + QStringLiteral("/OndaraLoginHelper"), copy));
  }
  LoginItemEnvironment environment = buildTreeEnvironment(root.filePath(QStringLiteral("cfg")));
  environment.applicationExecutable = bin + QStringLiteral("/Ondara");
  // The list holds its own items for the whole loop, so the reference stays valid in each round.
  for (const LoginItem& item :
       {LoginItem::mainApp(environment), LoginItem::loginHelper(environment)}) {
    ASSERT_EQ(item.registerItem(), std::nullopt);
    // The folder "Ondara 100%" is written with its percent sign doubled, so isEnabled can
    // recognise its own entry only after decoding the Exec line.
    EXPECT_TRUE(item.isEnabled()) << item.entryText().toStdString();
    QFile file(item.entryPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList exec = readDesktopEntry(file.readAll()).exec;
    ASSERT_FALSE(exec.isEmpty());
    EXPECT_EQ(exec.first(), item.program());
    // Only the program is started here; the arguments of the entry are left out.
    ChildProcess child(exec.first(), {}, {});
    ASSERT_TRUE(child.start());
    EXPECT_EQ(child.wait(), 0);
  }
}

TEST(LoginItemsTest, EntriesTheUserSwitchedOffOrThatStartSomethingElseReadOff) {
  QTemporaryDir config;
  const LoginItemEnvironment environment = buildTreeEnvironment(config.path());
  const LoginItem app = LoginItem::mainApp(environment);
  ASSERT_EQ(app.registerItem(), std::nullopt);
  const QByteArray written = app.entryText();
  // Three separate reasons to read as off: the Hidden key, the GNOME key, and an Exec line that
  // names another program. The last variant carries neither key, so its command alone decides. If
  // the replaced text were missing from the entry, the second variant would equal the registered
  // one and the check would fail.
  const QByteArray variants[] = {written + "Hidden=true\n",
                                 QByteArray(written).replace("X-GNOME-Autostart-enabled=true",
                                                             "X-GNOME-Autostart-enabled=false"),
                                 "[Desktop Entry]\nExec=/usr/bin/other\n"};
  for (const QByteArray& text : variants) {
    writeFile(app.entryPath(), text);
    EXPECT_FALSE(app.isEnabled()) << text.toStdString();
  }
  // The counter-check: an appended Hidden line with the value false leaves the item on, so it was
  // the value and not the extra line that switched it off.
  writeFile(app.entryPath(), written + "Hidden=false\n");
  EXPECT_TRUE(app.isEnabled());
}

TEST(LoginItemsTest, TheHelperEntryIsRefusedWithoutTheHelperBesideTheApplication) {
  QTemporaryDir root;
  const QString bin = root.filePath(QStringLiteral("bin"));
  ASSERT_TRUE(QDir().mkpath(bin));
  // The application itself is present, so the missing helper is the one reason left for a refusal.
  ASSERT_TRUE(QFile::copy(kBuildBin + QStringLiteral("/OndaraLoginHelper"),
                          bin + QStringLiteral("/Ondara")));
  LoginItemEnvironment environment = buildTreeEnvironment(root.filePath(QStringLiteral("cfg")));
  environment.applicationExecutable = bin + QStringLiteral("/Ondara");
  const LoginItem helper = LoginItem::loginHelper(environment);

  const std::optional<QString> missing = helper.registerItem();
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->contains(QStringLiteral("OndaraLoginHelper"))) << missing->toStdString();
  // The refusal comes before anything is written, so no entry is left that points at a program
  // which is not there.
  EXPECT_FALSE(QFile::exists(helper.entryPath()));

  // A file that is no executable is refused too.
  writeFile(helper.program(), "#!/bin/sh\n");
  // The file now exists, so existence alone is not enough: a script is refused as well.
  EXPECT_TRUE(helper.registerItem().has_value());
  EXPECT_FALSE(QFile::exists(helper.entryPath()));
}

TEST(LoginItemsTest, AFailedWriteCarriesTheSystemsDescription) {
  QTemporaryDir config;
  LoginItemEnvironment environment = buildTreeEnvironment(config.path());
  // The autostart folder is taken by a file.
  writeFile(environment.autostartFolder, "x");
  // The folder can be neither created nor written into while a plain file has its name, and the
  // failure must come back as text and not as an empty message.
  const std::optional<QString> error = LoginItem::mainApp(environment).registerItem();
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->isEmpty());
  // The file in the way is still a file afterwards; registering does not replace it with a folder.
  EXPECT_EQ(QFileInfo(environment.autostartFolder).isFile(), true);
}

// The test is on the first four bytes: 0x7f followed by "ELF". Exactly four bytes are enough,
// three are not, and a missing file answers false instead of failing.
TEST(LoginItemsTest, OnlyAnElfFileCountsAsAnExecutableImage) {
  QTemporaryDir folder;
  const struct {
    const char* name;
    // Given with an explicit length where the bytes are binary. The literals are split after \x7f
    // because E is a hexadecimal digit, and the compiler would otherwise read it as part of the
    // escape.
    QByteArray content;
    bool expected;
  } cases[] = {{"elf",
                QByteArray("\x7f"
                           "ELF\x02\x01",
                           6),
                true},
               {"exact",
                QByteArray("\x7f"
                           "ELF",
                           4),
                true},
               {"short",
                QByteArray("\x7f"
                           "EL",
                           3),
                false},
               {"script", QByteArray("#!/bin/sh\nexit 0\n"), false},
               {"macho", QByteArray("\xcf\xfa\xed\xfe", 4), false},
               {"empty", QByteArray(), false}};
  for (const auto& c : cases) {
    const QString path = folder.filePath(std2q(c.name));
    writeFile(path, c.content);
    EXPECT_EQ(isExecutableImage(path), c.expected) << c.name;
  }
  EXPECT_FALSE(isExecutableImage(folder.filePath(QStringLiteral("missing"))));
  EXPECT_TRUE(isExecutableImage(QStringLiteral("/proc/self/exe")));
}

}  // namespace
}  // namespace ondara::core
