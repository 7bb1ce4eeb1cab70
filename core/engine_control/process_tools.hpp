#pragma once
// Process operations of the engine controller, read from /proc: the pid file, the process tree,
// command lines, port holders and the recognition of this product's engine. None fails: a
// failure gives an empty or absent result.

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace ondara::core::process_tools {

// "sidecar.pid" in the application data folder, computed once per program.
QString pidFilePath();
// The positive decimal process id of the pid file; absent for a missing file or bad content.
std::optional<pid_t> readPIDFile();
// Writes the decimal id (no line end) atomically; failures are ignored.
void writePIDFile(pid_t pid);
void removePIDFile();

// Parses pid file content: UTF-8 text trimmed of Unicode white space, optional sign, decimal
// 32-bit, greater than 0.
std::optional<pid_t> parsePIDText(const QByteArray& text);

// True when signal 0 fails with ESRCH.
bool isProcessGone(pid_t pid);

// Every descendant of `pid` (not `pid` itself), from the parent ids in /proc/*/stat.
std::set<pid_t> descendantProcessIDs(pid_t pid);

struct TreeTermination {
  int checks = 20;
  std::chrono::milliseconds interval{100};
};

// SIGTERM to the descendants and the process, up to `checks` waits for the process to go, then
// SIGKILL to the descendants and the process. Blocks the calling thread.
void terminateProcessTree(pid_t pid, TreeTermination timing = {});

// /proc/<pid>/cmdline with its separators as spaces, trimmed; absent when empty or unreadable.
std::optional<QString> commandLine(pid_t pid);

// The command-line rule: a piece ending in "/ondara-sidecar"; "ondara-sidecar" first or after
// "run"; "ondara_sidecar" after "-m" (pieces compared in lower case).
bool isEngineCommandLine(const QString& commandLine);

// This product's engine: a recognised command line, a program the launch plans start
// ("ondara-sidecar", a Python interpreter such as "python3.11", "uv", or the interpreter named
// by the "#!" line of the "ondara-sidecar" script it runs) and the current user as owner. The one
// test before any process is signalled that this program did not launch itself.
bool isEngineProcess(pid_t pid);

// Ends the process tree when isEngineProcess holds; otherwise records
// "sidecar.stop.pid_identity_mismatch" and signals nothing.
bool terminateIfEngine(pid_t pid, TreeTermination timing = {});

// Processes with a socket on the local TCP port, owners of listening sockets first.
std::vector<pid_t> processIDsUsingPort(int port);
// The first of processIDsUsingPort.
std::optional<pid_t> processIDUsingPort(int port);

// Narrows which recognised engines the clean-up may kill; an empty filter allows every one.
using ProcessFilter = std::function<bool(pid_t)>;

// SIGKILL to every recognised engine holding the port, then the stray sweep; nothing when no
// process holds the port.
void cleanUpPort(int port, const ProcessFilter& filter = {});
// SIGKILL to every recognised engine whose command line names "ondara-sidecar".
void killStrayEngines(const ProcessFilter& filter = {});

}  // namespace ondara::core::process_tools
