// The Hermes provider install run against scripts written for each case, and our own install
// script run in a temporary home.

#include "core/agent/hermes_provider_installer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <thread>

#include "core/agent/hermes_paths.hpp"
#include "support/agent_home.hpp"
#include "support/event_wait.hpp"

namespace ondara::core {
namespace {

using HermesErrorCode = HermesProviderInstallError::Code;
using test::AgentHome;

// Marks an argument as absent. After the address the installer takes seven optional values: TTS
// model, variant and language, STT model, variant and language, then the voice.
const std::optional<QString> none;

// GoogleTest builds a new fixture for each test, so every test has its own temporary folder and no
// script or marker file carries over from another one.
class HermesRun : public ::testing::Test {
 protected:
  // Each call overwrites the same path, so a test must be done with one script before it writes
  // the next. The file is closed on return, which puts the whole body on disk before a caller runs
  // it. No execute bit is set here.
  QString script(const QByteArray& body) {
    const QString path = dir_.filePath("scripts/install.sh");
    QDir().mkpath(dir_.filePath("scripts"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(body);
    return path;
  }
  hermes_provider::RunOptions options() const {
    hermes_provider::RunOptions run;
    // This PATH has two folders that are also in the installer's fixed list, one that is not, and
    // an empty entry. The fixed list goes first, the repeats and the empty entry fall away, and
    // the result ends in "/sbin:/custom".
    run.environment = Environment{{"PATH", "/usr/bin:/custom::/usr/local/bin"}, {"KEEP", "1"}};
    run.homeDirectory = "/home/u";
    return run;
  }
  QString run(const QByteArray& body) {
    return hermes_provider::runHermesProviderInstaller(
        script(body), test::kAgentBaseURL, none, none, none, none, none, none, none, options());
  }
  // Returns the error by value so that a test can look at its code, status and summary. If the run
  // succeeds the test is marked as failed, and the error returned then only serves to have a
  // value.
  HermesProviderInstallError failure(const QByteArray& body) {
    try {
      run(body);
    } catch (const HermesProviderInstallError& error) {
      return error;
    }
    ADD_FAILURE() << "the run succeeded";
    return HermesProviderInstallError(HermesErrorCode::scriptNotFound);
  }

  QTemporaryDir dir_;
};

TEST_F(HermesRun, ArgumentsEnvironmentAndFolder) {
  // Prints one line for each argument, so "af heart" on a single line shows that a value with a
  // space arrives as one argument.
  const QString printer = script(
      "for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
      "printf 'pwd=%s\\npath=%s\\nkeep=%s\\n' \"$PWD\" \"$PATH\" \"$KEEP\"\n");
  const QString all = hermes_provider::runHermesProviderInstaller(
      printer, test::kAgentBaseURL, QString("kokoro"), QString("ref/tts"), QString("en"),
      QString("qwen3-asr"), QString("ref/stt"), QString("de"), QString("af heart"), options());
  EXPECT_EQ(all, "arg=--base-url\narg=" + test::kAgentBaseURL +
                     "\narg=--tts-model\narg=kokoro\narg=--tts-variant\narg=ref/tts"
                     "\narg=--tts-language\narg=en\narg=--stt-model\narg=qwen3-asr"
                     "\narg=--stt-variant\narg=ref/stt\narg=--language\narg=de"
                     "\narg=--voice\narg=af heart\npwd=" +
                     dir_.filePath("scripts") +
                     "\npath=/opt/homebrew/bin:/usr/local/bin:/home/u/.local/bin:/usr/bin:/bin:"
                     "/usr/sbin:/sbin:/custom\nkeep=1");
  // An empty string counts as absent, just like `none`: the empty TTS variant and the empty STT
  // language leave no option behind, not an option with an empty value.
  const QString languageOnly = hermes_provider::runHermesProviderInstaller(
      printer, test::kAgentBaseURL, none, QString(""), QString("en"), none, none, QString(""), none,
      options());
  EXPECT_TRUE(languageOnly.startsWith("arg=--base-url\narg=" + test::kAgentBaseURL +
                                      "\narg=--tts-language\narg=en\npwd="))
      << languageOnly.toStdString();

  // With no PATH given, the result is the fixed list alone, with the home folder filled in as
  // /h/.local/bin.
  const Environment unset = hermes_provider::hermesInstallerEnvironment(Environment{{"OTHER", "x"}},
                                                                        QStringLiteral("/h"));
  EXPECT_EQ(unset.value("PATH"),
            "/opt/homebrew/bin:/usr/local/bin:/h/.local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
  EXPECT_EQ(unset.value("OTHER"), "x");
  // The two folders come in the opposite order and one of them twice. The fixed order wins, one
  // copy stays, and the unknown /x goes to the end.
  const Environment doubled = hermes_provider::hermesInstallerEnvironment(
      Environment{{"PATH", "/usr/local/bin:/opt/homebrew/bin:/usr/local/bin:/x"}},
      QStringLiteral("/h"));
  EXPECT_EQ(doubled.value("PATH").split(':').mid(0, 2),
            (QStringList{"/opt/homebrew/bin", "/usr/local/bin"}));
  EXPECT_EQ(doubled.value("PATH").count("/usr/local/bin"), 1);
  EXPECT_TRUE(doubled.value("PATH").endsWith(":/sbin:/x"));
}

// The script sees the given environment as it is, but for PATH: interpreter, loader and API key
// variables included, nothing added (bash itself exports PWD, SHLVL and _).
TEST_F(HermesRun, EveryVariableButPathReachesTheScriptUnchanged) {
  hermes_provider::RunOptions run = options();
  run.environment = Environment{{"PATH", "/usr/bin:/custom"},
                                {"PYTHONPATH", "/hermes/lib"},
                                {"PYTHONUSERBASE", "/hermes/user"},
                                {"LD_LIBRARY_PATH", "/hermes/so"},
                                {"DYLD_LIBRARY_PATH", "/hermes/dylib"},
                                {"HERMES_API_KEY", "k=1 2"},
                                {"KEEP", " spaced value "}};
  // `compgen -e` lists the exported names and `${!n}` reads the variable that n names. The
  // brackets keep the outer spaces of " spaced value " visible, and out of reach of trimming at
  // the ends of the output.
  const QString printed = hermes_provider::runHermesProviderInstaller(
      script("for n in $(compgen -e); do printf '%s=[%s]\\n' \"$n\" \"${!n}\"; done\n"),
      test::kAgentBaseURL, none, none, none, none, none, none, none, run);
  QStringList seen;
  for (const QString& line : printed.split('\n')) {
    const QString name = line.section('=', 0, 0);
    // These four are the shell's own variables, so they say nothing about what the installer
    // passed on.
    if (name != "PWD" && name != "SHLVL" && name != "_" && name != "OLDPWD") seen.append(line);
  }
  seen.sort();
  QStringList expected;
  // The expected PATH comes from the installer's own function, so this test is about passing
  // variables on; the order inside PATH is checked by the test above. Both lists are sorted
  // because the shell and the map need not list names in the same order.
  const Environment given =
      hermes_provider::hermesInstallerEnvironment(*run.environment, "/home/u");
  for (auto it = given.begin(); it != given.end(); ++it) {
    expected.append(it.key() + "=[" + it.value() + "]");
  }
  expected.sort();
  EXPECT_EQ(seen, expected);
}

TEST_F(HermesRun, OutputLinesAndFailures) {
  EXPECT_EQ(run("printf 'one\\ntwo'\n"), "one\ntwo");
  // The octal escapes are the bytes FF and FE, which never occur in UTF-8. The line that holds
  // them is left out whole, and the lines around it stay.
  EXPECT_EQ(run("printf 'ok1\\n\\377\\376\\nok2\\n'\n"), "ok1\nok2");
  // Neither stream ends in a newline, yet both rests must come through, as separate lines with
  // standard output first.
  EXPECT_EQ(run("printf 'tail out'; printf 'tail err' >&2\n"), "tail out\ntail err");

  // Both streams have text, and the summary is the one from standard error. The exit status 3 is
  // passed on as it is.
  auto error = failure("printf '  first line \\r\\n\\n'; printf 'err text' >&2; exit 3\n");
  EXPECT_EQ(error.code(), HermesErrorCode::processFailed);
  EXPECT_EQ(error.status(), 3);
  EXPECT_EQ(error.summary(), "err text");

  // A script that fails without a word still gets a summary, a fixed sentence.
  error = failure("exit 1\n");
  EXPECT_EQ(error.status(), 1);
  EXPECT_EQ(error.summary(), "Hermes integration install failed.");

  try {
    // A path with no file has its own error code, distinct from processFailed with an exit status
    // from bash.
    hermes_provider::runHermesProviderInstaller(dir_.filePath("missing.sh"), test::kAgentBaseURL,
                                                none, none, none, none, none, none, none,
                                                options());
    ADD_FAILURE() << "ran";
  } catch (const HermesProviderInstallError& missing) {
    EXPECT_EQ(missing.code(), HermesErrorCode::scriptNotFound);
  }
}

TEST_F(HermesRun, TheScriptsInputIsEmpty) {
  // `read` fails at once at the end of input. An input left open but idle would keep the script
  // waiting here.
  EXPECT_EQ(run("if read -r line; then echo \"read $line\"; else echo eof; fi\n"), "eof");
}

// The script writes its pid into a pipe before sleeping: reading it means the script runs.
pid_t readPid(const QString& fifo) {
  // Opening a FIFO for reading blocks until a writer opens it, so this waits for the script
  // without polling.
  std::ifstream in(fifo.toStdString());
  // If no number arrives the result is -1 or 0, so the caller tests for a value above 0.
  pid_t pid = -1;
  in >> pid;
  return pid;
}

// Signal 0 sends nothing and only asks whether the process exists. A child that has ended but has
// not been waited for still exists, so ESRCH also shows that it was reaped.
bool hasGone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// A detached run returns while its script still waits; the script, let go, writes far more than a
// pipe holds on both streams and still runs to its end, and is reaped. A run started after the
// detachment starts no script.
TEST_F(HermesRun, ADetachedScriptRunsToItsEndAndLaterRunsStartNone) {
  const QString fifo = dir_.filePath("pid.fifo");
  // The FIFO must be there before the script runs. Otherwise the shell's `>` would create a plain
  // file, and opening that for reading would not wait for a writer.
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  const QByteArray go = dir_.filePath("go").toUtf8();
  const QByteArray done = dir_.filePath("done").toUtf8();
  // Each stream gets about 189 kB, while a Linux pipe holds 64 KiB by default. If nobody read on,
  // `echo` would block; if the reading ends were closed, SIGPIPE would end the script. In both
  // cases the done file, touched last, would not appear.
  const QString path = script("echo $$ > '" + fifo.toUtf8() + "'\nwhile [ ! -e '" + go +
                              "' ]; do sleep 0.05; done\n"
                              "for i in $(seq 1 20000); do echo \"out $i\"; echo \"err $i\" >&2; "
                              "done\ntouch '" +
                              done + "'\n");
  // The options hold a pointer to this object, so it must outlive both runs. The second run uses
  // it again in its detached state.
  hermes_provider::InstallDetachment detachment;
  hermes_provider::RunOptions run = options();
  run.detachment = &detachment;
  std::exception_ptr error;
  std::atomic<bool> returned = false;
  // An exception that leaves a thread's function ends the program, so it is kept and rethrown on
  // the test's thread. It is read only after join(), when the worker can no longer write it.
  std::thread worker([&] {
    try {
      hermes_provider::runHermesProviderInstaller(path, test::kAgentBaseURL, none, none, none, none,
                                                  none, none, none, run);
    } catch (...) {
      error = std::current_exception();
    }
    returned = true;
  });
  const pid_t pid = readPid(fifo);
  ASSERT_GT(pid, 0);
  // The pid has been read by now, so the detachment meets a script that is already running.
  detachment.detach();
  const bool returnedWhileWaiting = test::spinUntil([&] { return returned.load(); });
  // If the run ignored the detachment it would wait for a script that itself waits for the go
  // file, and join() would hang. Killing the script lets the worker end, so the failure can be
  // reported after the join.
  if (!returnedWhileWaiting) ::kill(pid, SIGKILL);
  worker.join();
  ASSERT_TRUE(returnedWhileWaiting);
  EXPECT_FALSE(hasGone(pid));
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (const HermesProviderInstallError& failed) {
    EXPECT_EQ(failed.code(), HermesErrorCode::processFailed);
    // The script had not ended when the run returned, so there is no exit status and -1 takes its
    // place.
    EXPECT_EQ(failed.status(), -1);
  }
  // The script's loop only looks for the file's existence, so an empty one lets it go.
  QFile letGo(QString::fromUtf8(go));
  ASSERT_TRUE(letGo.open(QIODevice::WriteOnly));
  letGo.close();
  EXPECT_TRUE(test::spinUntil([&] { return QFileInfo::exists(QString::fromUtf8(done)); }));
  EXPECT_TRUE(test::spinUntil([&] { return hasGone(pid); }));

  // The script file is overwritten only now that the first script has gone, since bash reads a
  // script while running it. The missing marker shows that the refusal came before anything was
  // started.
  const QString marker = dir_.filePath("ran");
  try {
    hermes_provider::runHermesProviderInstaller(script("touch '" + marker.toUtf8() + "'\n"),
                                                test::kAgentBaseURL, none, none, none, none, none,
                                                none, none, run);
    ADD_FAILURE() << "ran";
  } catch (const HermesProviderInstallError& refused) {
    EXPECT_EQ(refused.code(), HermesErrorCode::processFailed);
  }
  EXPECT_FALSE(QFile::exists(marker));
}

// Every file below `root`, relative.
QStringList filesBelow(const QString& root) {
  QStringList files;
  // Hidden is needed because .hermes starts with a dot. Folders are not listed, so an empty one
  // does not show up.
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(root).relativeFilePath(it.next());
  files.sort();
  return files;
}

TEST(HermesProviderScript, WritesOnlyItsPluginFolder) {
  AgentHome home;
  // A file that was there before the install; it must still be in the list afterwards.
  home.write("keep.txt", "x");
  const auto script =
      hermes_provider::installScript(QStringLiteral(ONDARA_BUILD_ROOT "/share/ondara"));
  ASSERT_TRUE(script);
  hermes_provider::RunOptions run;
  run.environment = home.environment();
  run.homeDirectory = home.path();
  // A shell that evaluated this text would run the two commands, strip the quotes or expand the
  // star, and the voice in the config would differ. Only the JSON escapes for the quotes and the
  // backslash may be added.
  const QString tricky = QStringLiteral("$(touch pwned) `touch pwned` \"q\" \\ *");
  const QString output = hermes_provider::runHermesProviderInstaller(
      *script, test::kAgentBaseURL, QString("kokoro"), none, QString("en"), QString("qwen3-asr"),
      none, none, tricky, run);
  const QString plugin = ".hermes/plugins/ondara-speech";
  EXPECT_EQ(output, "Wrote the Ondara speech provider's settings file " +
                        home.file(plugin + "/config.json") + ".");
  EXPECT_EQ(filesBelow(home.path()),
            (QStringList{".hermes/plugins/ondara-speech/config.json", "keep.txt"}));
  const QByteArray config = home.read(plugin + "/config.json");
  EXPECT_TRUE(config.contains(R"("voice": "$(touch pwned) `touch pwned` \"q\" \\ *")"))
      << config.toStdString();
  EXPECT_TRUE(config.contains(R"("base_url": "http://127.0.0.1:19280")"));

  // The same choices again change nothing, and the last line says so.
  EXPECT_EQ(hermes_provider::runHermesProviderInstaller(
                *script, test::kAgentBaseURL, QString("kokoro"), none, QString("en"),
                QString("qwen3-asr"), none, none, tricky, run),
            "The Ondara speech provider's settings file " + home.file(plugin + "/config.json") +
                " is up to date.");

  // A second install with other choices keeps the old file as a backup.
  hermes_provider::runHermesProviderInstaller(*script, test::kAgentBaseURL, QString("kokoro"), none,
                                              QString("de"), none, none, none, none, run);
  // A name sorts before longer names that begin with it, so config.json comes first and the backup
  // second. Two files, not three, also show that the repeated install with the same choices made
  // no backup.
  const QStringList files = filesBelow(home.file(plugin));
  ASSERT_EQ(files.size(), 2) << files.join(",").toStdString();
  EXPECT_TRUE(files[1].startsWith("config.json.ondara-backup-"));
  EXPECT_EQ(home.read(plugin + "/" + files[1]), config);

  // HERMES_HOME decides the folder; an unknown option is refused by name.
  run.environment = home.with("HERMES_HOME", home.file("hermes-elsewhere"));
  hermes_provider::runHermesProviderInstaller(*script, test::kAgentBaseURL, none, none, none, none,
                                              none, none, none, run);
  EXPECT_EQ(filesBelow(home.file("hermes-elsewhere")),
            QStringList{"plugins/ondara-speech/config.json"});
  QProcess bash;
  // The script is started directly because the installer function offers no way to pass an unknown
  // option.
  bash.start("/bin/bash", {*script, "--base-url", test::kAgentBaseURL, "--bogus", "x"});
  ASSERT_TRUE(bash.waitForFinished(60'000));
  EXPECT_EQ(bash.exitCode(), 2);
  EXPECT_EQ(bash.readAllStandardError().trimmed(), "Unknown option: --bogus");
  // An address that is not local is refused with the same exit code as an unknown option.
  bash.start("/bin/bash", {*script, "--base-url", "http://example.com"});
  ASSERT_TRUE(bash.waitForFinished(60'000));
  EXPECT_EQ(bash.exitCode(), 2);
}

// The script puts its config in the folder the app reads HERMES_HOME as (trimmed, "~" the home),
// beside the skills and the MCP entry.
TEST(HermesProviderScript, ReadsHermesHomeAsTheAppDoes) {
  const auto script =
      hermes_provider::installScript(QStringLiteral(ONDARA_BUILD_ROOT "/share/ondara"));
  ASSERT_TRUE(script);
  // The values cover blanks and a tab around a path, the home folder with and without a slash, and
  // nothing but blanks.
  for (const char* value : {"  ~/h \t", "~", "~/", "   "}) {
    SCOPED_TRACE(value);
    // A new home for each value, so that a file written for an earlier one cannot satisfy the
    // check.
    AgentHome home;
    hermes_provider::RunOptions run;
    run.environment = home.with("HERMES_HOME", QString::fromLatin1(value));
    run.homeDirectory = home.path();
    // The expected folder is taken from the app's own function and not spelled out, so the test
    // fails as soon as the script and the app read a value differently.
    const QString folder = OndaraHermesPaths::homeDirectory(home.path(), *run.environment);
    const QString output = hermes_provider::runHermesProviderInstaller(
        *script, test::kAgentBaseURL, none, none, none, none, none, none, none, run);
    EXPECT_EQ(output, "Wrote the Ondara speech provider's settings file " + folder +
                          "/plugins/ondara-speech/config.json.");
    EXPECT_TRUE(QFileInfo::exists(folder + "/plugins/ondara-speech/config.json"));
  }
}

}  // namespace
}  // namespace ondara::core
