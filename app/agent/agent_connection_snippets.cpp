/*
 * Builds the texts and locations a user needs to connect an agent tool, and runs the prompt for
 * its configuration folder. The functions that take all their inputs only assemble a result from
 * them; the shorter overloads first read the running process and then call those. The launcher
 * works the same way: current() gathers the facts and resolveMCPLauncherURL() turns them into a
 * path. Choosing a folder goes from a check of the target through a replaceable panel to a lease
 * handed to the caller.
 */
#include "app/agent/agent_connection_snippets.hpp"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <nlohmann/json.hpp>

#include "app/ui_kit/text_lookup.hpp"
#include "core/agent/hermes_paths.hpp"
#include "core/agent/manifest_snippets.hpp"
#include "core/engine_client/local_key.hpp"
#include "core/engine_control/launch_plan.hpp"
#include "core/settings/distribution.hpp"

namespace ondara::app {

namespace {

// Removes the slashes at both ends and keeps the inner ones: "/a/b//" becomes "a/b". For a text of
// slashes alone the first loop runs to the end and the result is empty.
QString trimSlashes(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin] == QLatin1Char('/')) ++begin;
  while (end > begin && text[end - 1] == QLatin1Char('/')) --end;
  return text.mid(begin, end - begin);
}

}  // namespace

MCPLauncherInputs MCPLauncherInputs::current() {
  MCPLauncherInputs inputs;
  inputs.isPackagedApp = core::AppBundle::main().isPackagedApp;
  inputs.installPrefix = core::installPrefix();
  // Qt knows this folder only once the application object exists, so current() must not run before
  // that.
  inputs.programFolder = QCoreApplication::applicationDirPath();
  // A variable set to an empty text counts as unset; any other value is taken as it stands,
  // without a look at the disk.
  const QString configured = qEnvironmentVariable("ONDARA_REPOSITORY_ROOT");
  if (!configured.isEmpty()) {
    inputs.repositoryRoot = configured;
  } else {
    // The checkout this program was built from, wherever it was started.
    inputs.repositoryRoot = core::findRepositoryRoot(QStringLiteral(ONDARA_BUILD_SOURCE_ROOT));
  }
  return inputs;
}

// The slash added to the root in the prefix test keeps a sibling such as /src/ondara-old from
// passing as part of /src/ondara. With that root, a program in /src/ondara/out/bin gets
// /src/ondara/out/bin/ondara-mcp. An install is decided first, so the repository root has no
// influence on it.
QUrl resolveMCPLauncherURL(const MCPLauncherInputs& inputs) {
  if (inputs.isPackagedApp) {
    return QUrl::fromLocalFile(inputs.installPrefix +
                               QStringLiteral("/share/ondara/Sidecar/bin/ondara-mcp"));
  }
  // A checkout has no virtual environment here: its launcher is the one its build makes.
  const QString root = QDir::cleanPath(inputs.repositoryRoot.value_or(inputs.installPrefix));
  // A build folder of the checkout (whatever its name) has its launcher beside the program.
  if (!inputs.programFolder.isEmpty() &&
      QDir::cleanPath(inputs.programFolder).startsWith(root + QLatin1Char('/'))) {
    return QUrl::fromLocalFile(QDir::cleanPath(inputs.programFolder) +
                               QStringLiteral("/ondara-mcp"));
  }
  // Also reached when the program lies in the root folder itself, because the prefix test asks for
  // something below it.
  return QUrl::fromLocalFile(root + QStringLiteral("/build/bin/ondara-mcp"));
}

QUrl resolveMCPLauncherURL() { return resolveMCPLauncherURL(MCPLauncherInputs::current()); }

// Trimming keeps a base URL that ends in a slash from giving "//v1". Only the quoted route uses
// the trimmed form; curl() receives the base URL as passed in.
QString agentEventsCurlSnippet(const QString& baseURL, const QString& stateDirectory) {
  using namespace core::AgentLocalAPIExamples;
  // The route's "?" stays inside the quotes with the base URL: unquoted it is a shell glob.
  const QString body =
      QStringLiteral("ondara_curl -N ") +
      shellQuote(trimSlashes(baseURL) + QStringLiteral("/v1/jobs/events?job_id=job_..."));
  return curl(baseURL, body, stateDirectory);
}

QString agentEventsCurlSnippet(const QString& baseURL) {
  return agentEventsCurlSnippet(
      baseURL, core::OndaraLocalKey::stateDirectory(QProcessEnvironment::systemEnvironment()));
}

QString mcpDeskJSONSnippet(const QString& launcherPath) {
  nlohmann::json block;
  // Indexing an empty json value turns it into an object, so the nested levels need no setup. The
  // library also escapes quotes and backslashes in the path.
  block["mcpServers"]["ondara"]["command"] = launcherPath.toStdString();
  block["mcpServers"]["ondara"]["env"]["ONDARA_CALLER"] = "mcp:Manual";
  // By default dump() throws on invalid UTF-8; the replace handler writes a substitute character
  // instead, so an odd path still yields a snippet.
  return QString::fromStdString(
      block.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

QString agentDirectoryErrorKey(core::OndaraAgentSkillTarget target, bool isInvalidDirectory) {
  const bool cursor = target == core::OndaraAgentSkillTarget::cursor;
  if (isInvalidDirectory) {
    return cursor ? QStringLiteral("agent_api.directory.cursor_invalid")
                  : QStringLiteral("agent_api.directory.invalid");
  }
  return cursor ? QStringLiteral("agent_api.directory.cursor_unavailable")
                : QStringLiteral("agent_api.directory.unavailable");
}

AgentDirectoryPanel AgentDirectoryPanel::standard() {
  return {[](const Options& options) -> std::optional<QString> {
    QFileDialog dialog;
    // A native dialog may ignore the label, filter and option settings that follow.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // A read-only model offers no "new folder".
    dialog.setOption(QFileDialog::ReadOnly, true);
    // Added to the existing filter rather than replacing it; folders such as .cursor start with a
    // dot and would otherwise not be listed.
    dialog.setFilter(dialog.filter() | QDir::Hidden);
    dialog.setLabelText(QFileDialog::Accept, options.acceptLabel);
    // The Qt dialog has no message line; the hint goes into its title.
    dialog.setWindowTitle(options.message);
    dialog.setDirectory(options.startDirectory);
    // exec() runs its own event loop, so the caller waits here until the dialog closes.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
    return chosen.first();
  }};
}

std::optional<AgentDirectoryChoice> chooseAgentConfigurationDirectory(
    core::OndaraAgentSkillTarget target, core::UserDefaults& defaults,
    const AgentDirectoryPanel& panel, const QString& userHome,
    const std::optional<core::Environment>& environment) {
  using core::OndaraAgentDirectoryError;
  if (!core::OndaraAgentDirectoryAccess::supports(target)) {
    throw OndaraAgentDirectoryError(OndaraAgentDirectoryError::Code::accessUnavailable);
  }
  const QString home = userHome.isEmpty() ? QDir::homePath() : userHome;
  const core::Environment startEnvironment = environment.value_or(core::processEnvironment());
  AgentDirectoryPanel::Options options;
  options.acceptLabel = localizedString(QStringLiteral("agent_api.directory.choose"));
  options.message = localizedString(target == core::OndaraAgentSkillTarget::cursor
                                        ? QStringLiteral("agent_api.directory.cursor_hint")
                                        : QStringLiteral("agent_api.directory.hermes_hint"));
  // Here every target but hermesAgent starts in .cursor, while the hint above treats every target
  // but cursor as Hermes. A further target therefore needs a branch in both places.
  options.startDirectory = target == core::OndaraAgentSkillTarget::hermesAgent
                               ? core::OndaraHermesPaths::homeDirectory(home, startEnvironment)
                               : QDir(home).filePath(QStringLiteral(".cursor"));
  const std::optional<QString> chosen = panel.run(options);
  // Cancelling leaves before anything is remembered.
  if (!chosen) return std::nullopt;
  core::OndaraAgentDirectoryAccess access(target, defaults);
  auto lease = access.remember(*chosen);
  // The caller owns the lease from here on. An environment passed in is returned unchanged;
  // otherwise the process is asked again after the grant.
  return AgentDirectoryChoice{environment.value_or(core::processEnvironment()), std::move(lease)};
}

}  // namespace ondara::app
