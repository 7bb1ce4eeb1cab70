// First-start installation: the bootstrap configuration, the currency test, the command runner
// and whole installation runs into a temporary data folder.
#include "core/engine_control/local_engine_bootstrap.hpp"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>
#include <ostream>
#include <vector>

#include "core/diagnostics/diagnostics_log.hpp"
#include "support/core_home.hpp"
#include "support/file_bytes.hpp"
#include "support/qt_print.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;
using Installer = LocalEngineBootstrapInstaller;
using Mode = LocalEngineDistributionMode;
using Phase = LocalEngineBootstrapPhase;
using test::CoreHome;

// Empty parts are skipped, so the line feed that ends a log leaves no empty last entry and last()
// gives the last line with text. Blank lines inside the file vanish for the same reason.
QStringList readLines(const QString& path) {
  return QString::fromUtf8(test::readFileBytes(path)).split('\n', Qt::SkipEmptyParts);
}

// The path is relative to the test home. The file has to be written before chmod, which works on
// an existing file; mode 0755 is what lets a stub script count as an executable engine.
void makeExecutable(const CoreHome& home, const QString& relative, const QByteArray& script) {
  home.write(relative, script);
  ::chmod(QFile::encodeName(home.file(relative)).constData(), 0755);
}

// --- configuration ---------------------------------------------------------------------------

TEST(LocalEngineBootstrapConfig, UnusableFilesFallBackToTheBuiltInConfiguration) {
  // An empty file member means that no configuration file is written, which differs from a file
  // with empty content.
  struct Case {
    const char* name;
    std::optional<QByteArray> file;
    AppDistributionChannel channel;
  };
  // This text is valid and differs from the built-in configuration in mode and install root name.
  // A loader that kept part of a damaged file would therefore show up in the comparison.
  const QByteArray bootstrap =
      R"({"mode":"bootstrap-download","resourceRootRelativePath":"Sidecar",
          "projectRelativePath":"Sidecar/app","pythonRelativePath":"Sidecar/python",
          "installRootName":"engine","installExtras":[]})";
  // Every damaged variant starts from a copy, because QByteArray::replace edits in place. An
  // optional list may be absent, but one with a wrong element such as [1] spoils the whole file.
  // In the last row the file is good and the channel alone rules it out.
  const Case cases[] = {
      {"missing file", std::nullopt, AppDistributionChannel::website},
      {"not JSON", "{mode: bootstrap", AppDistributionChannel::website},
      {"not an object", "[]", AppDistributionChannel::website},
      {"unknown mode", QByteArray(bootstrap).replace("bootstrap-download", "download"),
       AppDistributionChannel::website},
      {"no installExtras", QByteArray(bootstrap).replace(R"(,"installExtras":[])", ""),
       AppDistributionChannel::website},
      {"wrong type", QByteArray(bootstrap).replace(R"("engine")", "7"),
       AppDistributionChannel::website},
      {"bad optional list",
       QByteArray(bootstrap).replace(R"("installExtras":[])",
                                     R"("installExtras":[],"installRequirementSpecifiers":[1])"),
       AppDistributionChannel::website},
      {"store build ignores a good file", bootstrap, AppDistributionChannel::macAppStore},
  };
  for (const Case& c : cases) {
    // A new home for each case keeps the file of one row from being loaded by the next.
    CoreHome home;
    if (c.file) home.write("share/ondara/LocalEngineBootstrap.json", *c.file);
    const LocalEngineBundle bundle{home.file("share/ondara"), home.file("payload"), c.channel};
    const auto config = LocalEngineBootstrapConfig::load(bundle);
    EXPECT_EQ(config, LocalEngineBootstrapConfig::builtInDefault()) << c.name;
    // The two literal values pin the built-in configuration itself. Comparing with
    // builtInDefault() alone would still pass if that default changed.
    EXPECT_EQ(config.mode, Mode::bundled) << c.name;
    EXPECT_EQ(config.installRootName, "local-engine") << c.name;
  }
}

TEST(LocalEngineBootstrapConfig, DecodesAFileWithAndWithoutTheOptionalLists) {
  // This file has the five path and mode keys and installExtras, but neither of the optional
  // lists.
  const QByteArray minimal =
      R"({"mode":"bootstrap-download","resourceRootRelativePath":"R","projectRelativePath":"R/app",
          "pythonRelativePath":"R/py","installRootName":"engine","installExtras":["cpu"]})";
  const auto config = LocalEngineBootstrapConfig::decode(minimal);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->mode, Mode::bootstrapDownload);
  EXPECT_EQ(config->projectRelativePath, "R/app");
  EXPECT_EQ(config->installExtras, QStringList{"cpu"});
  // An absent optional list decodes to no value, not to an empty list, so that the difference
  // survives decoding.
  EXPECT_FALSE(config->installExpectedPackages);
  EXPECT_FALSE(config->installRequirementSpecifiers);

  // Starting from the decoded configuration and filling both optional lists covers every optional
  // key in one round trip through encode() and decode().
  LocalEngineBootstrapConfig full = *config;
  full.installExpectedPackages = QStringList{"numpy"};
  full.installRequirementSpecifiers = QStringList{"bin", "share"};
  EXPECT_EQ(LocalEngineBootstrapConfig::decode(full.encode()), full);
  // A list without a value is left out of the encoded text altogether; its key does not appear
  // with a null.
  EXPECT_FALSE(config->encode().contains("installRequirementSpecifiers"));
}

// --- currency test ---------------------------------------------------------------------------

class InstalledLayout : public ::testing::Test {
 protected:
  // Fakes an installation by writing just the two files that the currency test looks at, the
  // engine program and the marker. The paths come from config at the time of the call, so config
  // has to be set first. A repeated call overwrites both files.
  void install(const QByteArray& marker, bool executable = true) {
    if (executable) {
      makeExecutable(home, relativeToHome(Installer::installedInterpreterURL(config)),
                     "#!/bin/sh\n");
    } else {
      // Same content and place as above but without the chmod, so the missing execute permission
      // is the one difference.
      home.write(relativeToHome(Installer::installedInterpreterURL(config)), "#!/bin/sh\n");
    }
    home.write(relativeToHome(Installer::installMarkerURL(config)), marker);
  }
  // The installer returns absolute paths while the home's write() takes relative ones. For
  // example, the marker path becomes .local/share/Ondara/runtime/engine/install.json.
  QString relativeToHome(const QString& path) const {
    return QDir(home.path()).relativeFilePath(path);
  }

  // The installer's static path functions resolve below this folder, so what they name lies inside
  // the temporary home for as long as the fixture lives.
  CoreHome home;
  // The lambda is called on the spot, so every test starts with bootstrap mode, the root name
  // "engine" and the remaining fields at their defaults.
  LocalEngineBootstrapConfig config = [] {
    LocalEngineBootstrapConfig c;
    c.mode = Mode::bootstrapDownload;
    c.installRootName = "engine";
    return c;
  }();
};

TEST_F(InstalledLayout, PathsLieBelowTheDataFolder) {
  const QString data = home.file(".local/share/Ondara");
  EXPECT_EQ(Installer::applicationSupportRoot(), data);
  EXPECT_EQ(Installer::installRootURL(config), data + "/runtime/engine");
  EXPECT_EQ(Installer::installedInterpreterURL(config),
            data + "/runtime/engine/venv/bin/ondara-sidecar");
  EXPECT_EQ(Installer::installMarkerURL(config), data + "/runtime/engine/install.json");
  EXPECT_EQ(Installer::logFileURL(), data + "/logs/local-engine-bootstrap.log");

  // Unlike the paths above, this one is looked up on disk: it has no value until a matching folder
  // exists. The hidden folder made next must not match, whereas the visible engine3 does, so the
  // folder name need not begin with "python".
  EXPECT_EQ(Installer::installedSitePackagesURL(config), std::nullopt);
  QDir().mkpath(data + "/runtime/engine/venv/lib/.hidden/site-packages");
  EXPECT_EQ(Installer::installedSitePackagesURL(config), std::nullopt);
  QDir().mkpath(data + "/runtime/engine/venv/lib/engine3/site-packages");
  EXPECT_EQ(Installer::installedSitePackagesURL(config),
            data + "/runtime/engine/venv/lib/engine3/site-packages");
}

// The engine program is present and executable in every row, which leaves the marker's content as
// the deciding factor.
TEST_F(InstalledLayout, MarkerDecidesWhetherTheInstallIsCurrent) {
  struct Case {
    const char* name;
    QStringList extras;
    std::optional<QStringList> specifiers;
    QByteArray marker;
    bool current;
  };
  // A list that the marker lacks equals an empty or absent list in the configuration. The time in
  // installed_at plays no part. Order does matter: ["share","bin"] does not match a configured
  // ["bin","share"], and leads to a new installation. The mode must be present, a string and equal
  // to bootstrap-download.
  const Case cases[] = {
      {"bare marker, empty config", {}, std::nullopt, R"({"mode":"bootstrap-download"})", true},
      {"bare marker, empty lists", {}, QStringList{}, R"({"mode":"bootstrap-download"})", true},
      {"other installed_at",
       {"cpu"},
       QStringList{"bin", "share"},
       R"({"extras":["cpu"],"installed_at":1.5,"mode":"bootstrap-download",
           "requirement_specifiers":["bin","share"]})",
       true},
      {"specifiers reordered",
       {},
       QStringList{"bin", "share"},
       R"({"mode":"bootstrap-download","requirement_specifiers":["share","bin"]})",
       false},
      {"extras differ", {"cpu"}, std::nullopt, R"({"mode":"bootstrap-download"})", false},
      {"no mode", {}, std::nullopt, R"({"extras":[]})", false},
      {"other mode", {}, std::nullopt, R"({"mode":"bundled"})", false},
      {"mode of the wrong type", {}, std::nullopt, R"({"mode":1})", false},
      {"not JSON", {}, std::nullopt, "mode=bootstrap-download", false},
  };
  for (const Case& c : cases) {
    config.installExtras = c.extras;
    config.installRequirementSpecifiers = c.specifiers;
    // The root name stays "engine" throughout, so this replaces the marker of the previous row at
    // the same path.
    install(c.marker);
    EXPECT_EQ(Installer::isInstallCurrent(config), c.current) << c.name;
  }
}

TEST_F(InstalledLayout, AMarkerWithoutAnExecutableEngineIsNotCurrent) {
  // The same marker counts as current in the test above, so the refusal here comes from the engine
  // program. It is tried first without execute permission and then, after the removal, as a
  // missing file.
  install(R"({"mode":"bootstrap-download"})", /*executable=*/false);
  EXPECT_FALSE(Installer::isInstallCurrent(config));
  QFile::remove(Installer::installedInterpreterURL(config));
  EXPECT_FALSE(Installer::isInstallCurrent(config));
}

// --- command runner --------------------------------------------------------------------------

class CommandRunner : public ::testing::Test {
 protected:
  // Runs a script through /bin/sh in the test home and returns the lines passed to the output
  // callback. The vector lives outside the try block, so lines received before a failure are
  // returned too.
  std::vector<QString> run(const QString& script,
                           std::optional<SidecarUserError>* failure = nullptr,
                           const Installer::Environment& environment = {}) {
    std::vector<QString> lines;
    // A SidecarUserError stands for a command that ran and failed. Any other exception, such as
    // one for a program that cannot be started, is not caught here and fails the test.
    try {
      Installer::runLoggedCommand({"/bin/sh", "-c", script}, home.path(), environment, log,
                                  [&](const QString& line) { lines.push_back(line); });
    } catch (const SidecarUserError& error) {
      // Without a failure pointer the error is dropped, so a caller that passes none has to
      // recognise success by the lines or by the exit status in the log.
      if (failure) *failure = error;
    }
    return lines;
  }

  // The home has to be declared before the log path, because members are initialised in
  // declaration order and the path is built from the home.
  CoreHome home;
  QString log = home.file("bootstrap.log");
};

TEST_F(CommandRunner, NonZeroExitFailsWithTheLastOutputLine) {
  struct Case {
    const char* script;
    const char* message;
  };
  // With no output the message falls back to the exit status. Otherwise it is the last line
  // received, be it from the error stream or a final piece without a line feed: 'a\nno line feed'
  // gives "no line feed".
  const Case cases[] = {
      {"exit 3", "Command exited with status 3."},
      {"echo first; echo 'ERROR: No matching distribution' >&2; exit 1",
       "ERROR: No matching distribution"},
      {"printf 'a\\nno line feed'; exit 2", "no line feed"},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that the error of an earlier script cannot satisfy the assertion
    // for a later one.
    std::optional<SidecarUserError> failure;
    run(c.script, &failure);
    ASSERT_TRUE(failure) << c.script;
    EXPECT_EQ(failure->code, "local_engine_bootstrap_install_failed");
    EXPECT_EQ(failure->message, c.message) << c.script;
    EXPECT_EQ(failure->suggestion,
              "Open Diagnostics Logs, inspect local-engine-bootstrap.log, then retry.");
    EXPECT_EQ(failure->requestID, std::nullopt);
  }
}

TEST_F(CommandRunner, LogsEveryValidLineWithItsStreamAndTheExitStatus) {
  // The first output line holds two bytes that are not valid UTF-8 and the second only blanks;
  // both are dropped. The third loses its outer blanks, and "tail" is delivered although no line
  // feed ends it.
  const auto lines = run("printf '\\377\\376\\n   \\n  out line  \\n'; echo err >&2; printf tail");
  EXPECT_EQ(lines, (std::vector<QString>{"out line", "err", "tail"}));
  // The command is logged with its arguments joined by single blanks and without quoting. Its \n
  // sequences are still a backslash and a letter there, so the entry stays on one line. The exit
  // status follows after the remaining output has been written.
  EXPECT_EQ(readLines(log), (QStringList{
                                "[command] /bin/sh -c printf '\\377\\376\\n   \\n  out line  \\n'; "
                                "echo err >&2; printf tail",
                                "[stdout] out line",
                                "[stderr] err",
                                "[stdout] tail",
                                "[exit] status=0",
                            }));
}

TEST_F(CommandRunner, ChildEnvironmentLosesInterpreterAndLoaderVariables) {
  // These are set in the test process, from which the child would inherit them. ONDARA_BOOT_KEPT
  // shows that ordinary variables do get through, so the absence of the others cannot be explained
  // by an empty child environment.
  home.setEnv("PYTHONPATH", "/inherited");
  home.setEnv("DYLD_LIBRARY_PATH", "/inherited");
  home.setEnv("LD_LIBRARY_PATH", "/nonexistent");
  home.setEnv("ONDARA_BOOT_OVERRIDDEN", "inherited");
  home.setEnv("ONDARA_BOOT_KEPT", "kept");
  home.setEnv("ONDARA_BOOT_API_KEY", "secret");
  // The passed environment replaces an inherited value of the same name and adds new names.
  // PYTHONUTF8 gets through this way although another interpreter variable, PYTHONPATH, is
  // removed.
  const auto lines =
      run("env | sort", nullptr, {{"ONDARA_BOOT_OVERRIDDEN", "override"}, {"PYTHONUTF8", "1"}});
  QStringList environment(lines.begin(), lines.end());
  EXPECT_TRUE(environment.contains("ONDARA_BOOT_KEPT=kept"));
  EXPECT_TRUE(environment.contains("ONDARA_BOOT_OVERRIDDEN=override"));
  EXPECT_FALSE(environment.contains("ONDARA_BOOT_OVERRIDDEN=inherited"));
  EXPECT_TRUE(environment.contains("PYTHONUTF8=1"));
  // The whole child environment is scanned, so variables inherited from the machine that runs the
  // test are checked as well. The equals sign in "PYTHONPATH=" ties the test to that exact name,
  // while the loader variables are matched by prefix.
  for (const QString& entry : environment) {
    EXPECT_FALSE(entry.startsWith("PYTHONPATH=") || entry.startsWith("DYLD_") ||
                 entry.startsWith("LD_") || entry.contains("_API_KEY="))
        << entry.toStdString();
  }
}

// A failed launch has no exit status and no output line, so it must not appear as an install
// failure. It surfaces as another exception, which bootstrapUserError turns into the general code.
TEST_F(CommandRunner, AProgramThatCannotStartIsNoInstallFailure) {
  try {
    Installer::runLoggedCommand({home.file("missing-tool")}, home.path(), {}, log);
    FAIL() << "no failure";
  } catch (const SidecarUserError&) {
    FAIL() << "a launch failure is not an exit status";
  } catch (const std::exception&) {
    // std::current_exception() yields the launch failure only while it is being handled, so the
    // mapping has to happen inside this catch block.
    const auto mapped = Installer::bootstrapUserError(std::current_exception());
    EXPECT_EQ(mapped.code, "local_engine_bootstrap_failed");
    EXPECT_EQ(mapped.suggestion,
              "Retry the vezuv evezir installation. If the issue persists, inspect Diagnostics "
              "Logs.");
  }
}

// --- output publication ----------------------------------------------------------------------

TEST(OutputPublicationGate, PublishesNewActivitiesAtOnceAndProgressAtMostPerInterval) {
  using Gate = detail::OutputPublicationGate;
  // The first value is the rise in progress that has to be exceeded, the second the time that must
  // pass between two publications without a new activity.
  Gate gate(0.003, 200ms);
  // The gate takes the time as an argument, so the test moves through the interval with made-up
  // time points and never sleeps.
  const auto t0 = Gate::TimePoint{} + 1h;
  const std::optional<QString> a = QString("a");
  const std::optional<QString> b = QString("b");

  // The very first call is admitted even with no progress and no activity, because nothing has
  // been published before it.
  const auto first = gate.admit(0.0, std::nullopt, t0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->progress, 0.0);
  EXPECT_EQ(first->activity, std::nullopt);

  // The activity goes from none to "a", so this passes after 10 ms. The next call comes 100 ms
  // after this one and is refused although it rises by 0.01. The one after that has waited 490 ms,
  // but 0.502 lies just 0.002 above the published 0.5.
  ASSERT_TRUE(gate.admit(0.5, a, t0 + 10ms));
  EXPECT_FALSE(gate.admit(0.51, a, t0 + 110ms)) << "same activity within the interval";
  EXPECT_FALSE(gate.admit(0.502, std::nullopt, t0 + 500ms)) << "rise not above the threshold";
  // Same time point as the refused call before it: a refusal must not restart the interval, or
  // this rise would be held back too.
  const auto later = gate.admit(0.6, std::nullopt, t0 + 500ms);
  ASSERT_TRUE(later) << "rise after the interval";
  EXPECT_EQ(later->activity, a) << "the last activity is kept";

  // Only 1 ms has passed and the progress drops to 0.1. The new activity is still published, with
  // the earlier 0.6 in place of the lower value.
  const auto changed = gate.admit(0.1, b, t0 + 501ms);
  ASSERT_TRUE(changed) << "a new activity publishes at once";
  EXPECT_EQ(changed->progress, 0.6) << "published progress never falls";
  EXPECT_EQ(changed->activity, b);
}

// --- installation runs -----------------------------------------------------------------------

class InstallationRun : public ::testing::Test {
 protected:
  // Builds a small bundle: a project folder with pyproject.toml and a payload with bin and share.
  // The requirement specifiers name top-level payload entries to copy, so leaving one out or
  // adding an unknown one steers a test's outcome.
  InstallationRun() {
    home.write("prefix/share/ondara/Sidecar/app/pyproject.toml", "");
    makeExecutable(home, "prefix/share/ondara/Sidecar/payload/bin/ondara-sidecar",
                   "#!/bin/sh\nexit 0\n");
    // This file shows whether the share entry was copied, independently of the engine program in
    // bin.
    home.write("prefix/share/ondara/Sidecar/payload/share/voices.json", "{}");
    config.mode = Mode::bootstrapDownload;
    config.installRootName = "engine";
    config.installExtras = {"cpu"};
    config.installRequirementSpecifiers = QStringList{"bin", "share"};
  }

  // The payload folder is a parameter of its own so that a test can make it missing while the
  // resource folder stays intact.
  LocalEngineBundle bundle(const QString& payload = "prefix/share/ondara/Sidecar/payload") const {
    return {home.file("prefix/share/ondara"), home.file(payload), AppDistributionChannel::website};
  }

  // Runs one installation; the failure, if any, comes back as a SidecarUserError. The failure
  // is caught inside a coroutine: QCoro::waitFor never returns from a task that throws.
  std::optional<SidecarUserError> install(const LocalEngineBundle& where, bool store = false) {
    Installer installer(1.0, 0.003, 200ms, where);
    std::exception_ptr failure;
    // The coroutine reaches its variables through the lambda's captures, so the lambda object has
    // to outlive it. Keeping it in the named variable body until waitFor returns ensures that; a
    // temporary lambda could be gone after a suspension.
    auto body = [&]() -> QCoro::Task<void> {
      try {
        co_await installer.ensureInstalled(
            config, store, [this](const LocalEngineBootstrapStatus& s) { statuses.push_back(s); });
      } catch (...) {
        failure = std::current_exception();
      }
    };
    // Blocks until the task is done while events are still processed, so statuses and failure are
    // complete on the next line.
    QCoro::waitFor(body());
    if (!failure) return std::nullopt;
    // Rethrowing is the way to get from the exception pointer to a typed error. An exception of
    // another type leaves this function and fails the test.
    try {
      std::rethrow_exception(failure);
    } catch (const SidecarUserError& error) {
      return error;
    }
  }
  std::optional<SidecarUserError> install() { return install(bundle()); }

  // The phases in order, repeats of one phase folded.
  std::vector<Phase> phases() const {
    // For example, checking, installing, installing, ready becomes checking, installing, ready. A
    // phase that came back after another one would be listed twice, so the result still shows the
    // order.
    std::vector<Phase> result;
    for (const auto& s : statuses) {
      if (result.empty() || result.back() != s.phase) result.push_back(s.phase);
    }
    return result;
  }

  // Returns the first status of the phase, or null if it was never reported. The pointer refers
  // into statuses and is valid only until that vector changes.
  const LocalEngineBootstrapStatus* phaseStatus(Phase phase) const {
    for (const auto& s : statuses) {
      if (s.phase == phase) return &s;
    }
    return nullptr;
  }

  // Staging folders have names that start with a dot, so without QDir::Hidden a leftover one would
  // go unnoticed. Sorting by name allows comparison with a fixed list.
  QStringList runtimeEntries() const {
    return QDir(Installer::runtimeFolder())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }

  CoreHome home;
  LocalEngineBootstrapConfig config;
  // Grows over all runs of one test; a test that judges a later run by its statuses has to clear
  // it first.
  std::vector<LocalEngineBootstrapStatus> statuses;
};

TEST_F(InstallationRun, InstallsThePayloadAndWritesASortedMarker) {
  QStringList preparedLogs;
  // The observer is set through a static function and captures a local list by reference, so it
  // must not outlive this test body.
  RuntimeDiagnosticsLogger::setObserver(
      [&](const QString& event, const RuntimeDiagnosticsLogger::Metadata& metadata) {
        if (event == "bootstrap.log.prepare") preparedLogs << metadata.value("path");
      });
  const auto failure = install();
  // Removed before the first assertion, because a failing ASSERT returns at once and would leave
  // the observer pointing to a destroyed list.
  RuntimeDiagnosticsLogger::setObserver({});
  ASSERT_EQ(failure, std::nullopt);
  EXPECT_EQ(preparedLogs, QStringList{Installer::logFileURL()});
  EXPECT_EQ(phases(), (std::vector<Phase>{Phase::checking, Phase::preparing, Phase::installing,
                                          Phase::activating, Phase::ready}));
  using Status = LocalEngineBootstrapStatus;
  EXPECT_EQ(statuses.front(), Status(Mode::bootstrapDownload, Phase::checking));
  EXPECT_EQ(*phaseStatus(Phase::preparing),
            Status(Mode::bootstrapDownload, Phase::preparing, 0.0,
                   QString("Creating bootstrap Python environment")));
  EXPECT_EQ(*phaseStatus(Phase::installing),
            Status(Mode::bootstrapDownload, Phase::installing, 0.0,
                   QString("Installing official vezuv evezir packages")));
  // The comparison covers the whole status. The one that opens the phase has the same progress but
  // carries an activity text, so it is not counted here.
  const Status firstCopyLine(Mode::bootstrapDownload, Phase::installing, 0.0);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), firstCopyLine), 1)
      << "the first output line of the payload copy is published once, without an activity";
  EXPECT_EQ(*phaseStatus(Phase::activating), Status(Mode::bootstrapDownload, Phase::activating, 1.0,
                                                    QString("Activating installed vezuv evezir")));
  EXPECT_EQ(statuses.back(), Status(Mode::bootstrapDownload, Phase::ready, 1.0,
                                    QString("Vezuv evezir installation complete")));
  EXPECT_TRUE(statuses.back().isReady());

  const QString root = Installer::installRootURL(config);
  // The listing includes hidden entries, so the finished root holds nothing beyond the marker and
  // the environment.
  EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"install.json", "venv"}));
  EXPECT_TRUE(QFileInfo(root + "/venv/share/voices.json").isFile());
  EXPECT_TRUE(Installer::isInstallCurrent(config));
  EXPECT_EQ(runtimeEntries(), QStringList{"engine"}) << "the staging folder is gone";

  const QByteArray marker = test::readFileBytes(Installer::installMarkerURL(config));
  // The keys are compared by byte position, as a decoded object would no longer show their order.
  // indexOf gives -1 for a missing key; testing extras for that is enough, since the others must
  // lie behind it.
  const qsizetype extras = marker.indexOf("\"extras\"");
  const qsizetype installedAt = marker.indexOf("\"installed_at\"");
  const qsizetype mode = marker.indexOf("\"mode\"");
  const qsizetype specifiers = marker.indexOf("\"requirement_specifiers\"");
  EXPECT_TRUE(extras >= 0 && extras < installedAt && installedAt < mode && mode < specifiers)
      << marker.toStdString();
  EXPECT_TRUE(marker.contains('\n')) << "pretty-printed";
  const auto decoded = LocalEngineInstallMarker::decode(marker);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->mode, "bootstrap-download");
  EXPECT_EQ(decoded->extras, QStringList{"cpu"});
  EXPECT_EQ(decoded->requirementSpecifiers, (QStringList{"bin", "share"}));
  ASSERT_TRUE(decoded->installedAt);
  EXPECT_GT(*decoded->installedAt, 1.7e9);

  const QStringList log = readLines(Installer::logFileURL());
  // Needed before the indexed access below. The five lines are the folder command and its exit
  // status, then the copy command, at least one line of its output and its exit status.
  ASSERT_GE(log.size(), 5);
  EXPECT_TRUE(log[0].startsWith("[command] /bin/mkdir ")) << log[0].toStdString();
  EXPECT_EQ(log[1], "[exit] status=0");
  EXPECT_TRUE(log[2].startsWith("[command] /bin/cp ")) << log[2].toStdString();
  EXPECT_TRUE(log[3].startsWith("[stdout] ")) << log[3].toStdString();
  EXPECT_EQ(log.last(), "[exit] status=0");
}

TEST_F(InstallationRun, ACurrentInstallIsOnlyCheckedAndStaleStagingIsRemoved) {
  ASSERT_EQ(install(), std::nullopt);
  // The staging folder of this root is stale and has to go. The one that belongs to a root named
  // "other" and the unrelated models folder have to stay, so the clean-up must match the root name
  // and not just the leading ".install-".
  QDir().mkpath(Installer::runtimeFolder() + "/.install-engine-1700000000000/venv");
  QDir().mkpath(Installer::runtimeFolder() + "/.install-other-1700000000000");
  QDir().mkpath(Installer::runtimeFolder() + "/models");
  // A stale link goes, the folder it points to stays whole.
  QTemporaryDir elsewhere;
  ASSERT_TRUE(QDir().mkpath(elsewhere.filePath("kept")));
  // The link carries a staging name for this root, so the clean-up meets it too. It has to remove
  // the link itself and not follow it into the folder outside the runtime folder.
  ASSERT_TRUE(QFile::link(elsewhere.filePath("kept"),
                          Installer::runtimeFolder() + "/.install-engine-1700000000001"));
  // Drops the statuses of the first installation so that the exact comparison below sees the
  // second run alone.
  statuses.clear();

  ASSERT_EQ(install(), std::nullopt);
  EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath("kept")));
  using Status = LocalEngineBootstrapStatus;
  // A current installation goes straight from checking to ready, with full progress but without
  // the closing activity text that a real installation reports.
  EXPECT_EQ(statuses, (std::vector<Status>{Status(Mode::bootstrapDownload, Phase::checking),
                                           Status(Mode::bootstrapDownload, Phase::ready, 1.0)}));
  EXPECT_EQ(runtimeEntries(), (QStringList{".install-other-1700000000000", "engine", "models"}));
}

TEST_F(InstallationRun, AChangedConfigurationReplacesTheLiveRoot) {
  ASSERT_EQ(install(), std::nullopt);
  // A file that no installation creates. If the new files were merely copied over the old root, it
  // would still be there afterwards.
  home.write(QDir(home.path()).relativeFilePath(Installer::installRootURL(config)) + "/old.txt",
             "previous");
  config.installRequirementSpecifiers = QStringList{"bin"};
  // Without this the second run could stop after checking, and the assertions on the replaced root
  // would test nothing.
  ASSERT_FALSE(Installer::isInstallCurrent(config));

  ASSERT_EQ(install(), std::nullopt);
  const QString root = Installer::installRootURL(config);
  EXPECT_TRUE(Installer::isInstallCurrent(config));
  EXPECT_FALSE(QFileInfo::exists(root + "/old.txt"));
  EXPECT_FALSE(QFileInfo::exists(root + "/venv/share"));
  // Neither the staging folder nor a copy of the previous root may remain beside the new one.
  EXPECT_EQ(runtimeEntries(), QStringList{"engine"});
}

TEST_F(InstallationRun, AFailingPayloadCommandFailsTheRunWithItsLastLine) {
  // Puts a working installation in place first, so that the test can show that it survives the
  // failed run.
  ASSERT_EQ(install(), std::nullopt);
  config.installExtras = {"gpu"};
  // The payload has no entry of this name, so the copy command fails and its error line, which
  // names the entry, becomes the message.
  config.installRequirementSpecifiers = QStringList{"bin", "share", "no-such-entry"};
  statuses.clear();

  const auto failure = install();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, "local_engine_bootstrap_install_failed");
  EXPECT_TRUE(failure->message.contains("no-such-entry")) << failure->message.toStdString();
  // The run ends before activating, the phase in which a finished staging folder would take the
  // place of the live root.
  EXPECT_EQ(phases(), (std::vector<Phase>{Phase::checking, Phase::preparing, Phase::installing,
                                          Phase::failed}));
  const auto& failed = statuses.back();
  EXPECT_EQ(failed.progress, std::nullopt);
  EXPECT_EQ(failed.currentActivity, std::nullopt);
  EXPECT_EQ(failed.errorCode, failure->code);
  EXPECT_EQ(failed.errorMessage, failure->message);
  EXPECT_EQ(failed.recoverySuggestion, failure->suggestion);
  EXPECT_FALSE(failed.isReady());

  const QStringList log = readLines(Installer::logFileURL());
  ASSERT_FALSE(log.isEmpty());
  // Both runs used a copy command but one is in the log, so a new installation starts the log
  // afresh.
  EXPECT_TRUE(log.filter("[command] /bin/cp ").size() == 1);
  EXPECT_EQ(log.filter("[stderr] ").last(), "[stderr] " + failure->message);
  EXPECT_TRUE(log.last().startsWith("[exit] status=") && log.last() != "[exit] status=0");

  EXPECT_EQ(runtimeEntries(), QStringList{"engine"}) << "staging removed, live root kept";
  // Back to the configuration of the first run: its marker still matches, which shows that the
  // failed run did not touch the live root.
  config.installExtras = {"cpu"};
  config.installRequirementSpecifiers = QStringList{"bin", "share"};
  EXPECT_TRUE(Installer::isInstallCurrent(config));
}

TEST_F(InstallationRun, NoRequirementsFailAfterTheEnvironmentWasCreated) {
  // The extras stay set to "cpu", so extras alone do not count as something to install. The
  // failure comes in the installing phase, and the environment created by then is removed again.
  config.installRequirementSpecifiers.reset();
  const auto failure = install();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, "local_engine_bootstrap_requirements_missing");
  EXPECT_EQ(phases(), (std::vector<Phase>{Phase::checking, Phase::preparing, Phase::installing,
                                          Phase::failed}));
  EXPECT_EQ(runtimeEntries(), QStringList{});
}

TEST_F(InstallationRun, APayloadWithoutTheEngineIsNoInstallation) {
  // The copy itself succeeds, but bin is left out and the environment has no engine program. The
  // run has to notice this and must leave no live root behind.
  config.installRequirementSpecifiers = QStringList{"share"};
  const auto failure = install();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, "local_engine_bootstrap_python_missing");
  EXPECT_EQ(statuses.back().phase, Phase::failed);
  EXPECT_FALSE(QFileInfo::exists(Installer::installRootURL(config)));
}

TEST_F(InstallationRun, RunsThatNeverStartInstallingPublishLittleOrNothing) {
  // An empty code stands for a run that ends without a failure. An empty phase list means that not
  // even checking was reported.
  struct Case {
    const char* name;
    Mode mode;
    bool store;
    const char* projectPath;
    std::optional<QString> code;
    std::vector<Phase> phases;
  };
  // Bundled mode succeeds with one status, a store build is refused before the first status, and a
  // resource folder without the project fails during checking. In that last row the payload folder
  // still exists, so the project folder is required in its own right.
  const Case cases[] = {
      {"bundled", Mode::bundled, false, "prefix/share/ondara", std::nullopt, {Phase::notRequired}},
      {"store build",
       Mode::bootstrapDownload,
       true,
       "prefix/share/ondara",
       "local_engine_install_unavailable",
       {}},
      {"no project folder",
       Mode::bootstrapDownload,
       false,
       "elsewhere",
       "local_engine_bootstrap_missing",
       {Phase::checking}},
  };
  // The rows share one home. That works because every row also checks that no log and no runtime
  // entry was created.
  for (const Case& c : cases) {
    statuses.clear();
    config.mode = c.mode;
    LocalEngineBundle where = bundle();
    where.resourceFolder = home.file(c.projectPath);
    const auto failure = install(where, c.store);
    EXPECT_EQ(failure ? std::optional<QString>(failure->code) : std::nullopt, c.code) << c.name;
    EXPECT_EQ(phases(), c.phases) << c.name;
    EXPECT_FALSE(QFileInfo::exists(Installer::logFileURL())) << c.name;
    EXPECT_EQ(runtimeEntries(), QStringList{}) << c.name;
  }

  // A bundle without its payload folder is missing too: nothing is prepared or logged.
  statuses.clear();
  config.mode = Mode::bootstrapDownload;
  // Here the project folder is present and the payload missing, the reverse of the last row above,
  // with the same error code.
  const auto failure = install(bundle("no-such-payload"));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, "local_engine_bootstrap_missing");
  EXPECT_EQ(failure->message,
            "Ondara could not locate the bootstrap vezuv evezir resources in this app bundle.");
  EXPECT_EQ(failure->suggestion, QStringLiteral("Rebuild or reinstall the app, then try again."));
  EXPECT_EQ(phases(), std::vector<Phase>{Phase::checking});
  EXPECT_FALSE(QFileInfo::exists(Installer::logFileURL()));
  EXPECT_EQ(runtimeEntries(), QStringList{});
}

}  // namespace
}  // namespace ondara::core
