/* OndaraMCP: checks that it runs from its install tree and runs the MCP server beside it with the
 * agent tool's standard streams, forwarding termination signals and passing the exit status on. */

#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

/* Finds its own binary through /proc/self/exe, cuts the fixed suffix off the resolved path to get
   the install root, and derives the server and module paths from it. resolve follows links first,
   so that inside_root judges where the paths really lead. The signal handlers must be in place
   before the spawn and child_pid set right after it, since that variable is all forward_signal
   knows of the server. main then waits and turns the server's wait status into an exit status. */
#define PATH_BUFFER 1024

/* What a bundle's information list would say, as an ELF note (owner "Ondara", `readelf -n`):
 * the application identifier, the name and the version of this launcher, one "key=value" line
 * each. The launcher itself reads no arguments, so it prints none of this. */
#define ONDARA_MCP_INFO                          \
  "CFBundleIdentifier=" ONDARA_BUNDLE_IDENTIFIER \
  "\n"                                           \
  "CFBundleName=Ondara MCP\n"                    \
  "CFBundleVersion=41\n"

/* An ELF note is three 4-byte words, then the name and the descriptor, each padded to a multiple
   of four. The name with its NUL is 7 bytes stored in 8; the size words hold the unpadded lengths.
   No code reads this object, so `used` stops the compiler from dropping it. */
static const struct {
  unsigned int name_size;
  unsigned int desc_size;
  unsigned int type;
  char name[8];
  char desc[(sizeof(ONDARA_MCP_INFO) + 3) & ~3u];
} kLauncherInfo __attribute__((used, section(".note.ondara.info"), aligned(4))) = {
    sizeof("Ondara"), sizeof(ONDARA_MCP_INFO), 1, "Ondara", ONDARA_MCP_INFO};

extern char** environ;

/* 0 means there is no child; the type is one a signal handler may read while main writes it. */
static volatile sig_atomic_t child_pid = 0;

static const char kLauncherSuffix[] = "/bin/OndaraMCP";
static const char kChildFormat[] = "%s/bin/ondara-mcp-desk";
static const char kModuleRootFormat[] = "%s/bin";
static const char kModuleRootName[] = "ONDARA_MCP_PACKAGED_MODULE_ROOT";

static int fail(const char* message) {
  fprintf(stderr, "ondara-mcp: %s\n", message);
  return 1;
}

/* The test on pid matters because kill(0, ...) would signal the launcher's whole process group. */
static void forward_signal(int signal_number) {
  pid_t pid = (pid_t)child_pid;
  if (pid >= 1) kill(pid, signal_number);
}

/* Resolves `path` into `out` (PATH_BUFFER bytes); 0 on failure or when it does not fit. */
static int resolve(const char* path, char* out) {
  char* resolved = realpath(path, NULL);
  if (resolved == NULL) return 0;
  size_t length = strlen(resolved);
  int fits = length < PATH_BUFFER;
  if (fits) memcpy(out, resolved, length + 1);
  free(resolved);
  return fits;
}

/* The slash test keeps /a/rootx/bin out of /a/root; without it the shared prefix would be enough. */
static int inside_root(const char* path, const char* root, size_t root_length) {
  return strncmp(path, root, root_length) == 0 && path[root_length] == '/';
}

static int ends_with(const char* text, size_t length, const char* suffix) {
  size_t suffix_length = strlen(suffix);
  return length >= suffix_length && memcmp(text + length - suffix_length, suffix, suffix_length) == 0;
}

/* Loader and interpreter variables and API keys never reach the MCP server. */
static int dropped_variable(const char* entry) {
  const char* equals = strchr(entry, '=');
  size_t name_length = equals ? (size_t)(equals - entry) : strlen(entry);
  if (strncmp(entry, "LD_", 3) == 0 || strncmp(entry, "DYLD_", 5) == 0 ||
      strncmp(entry, "PYTHON", 6) == 0)
    return 1;
  if (ends_with(entry, name_length, "_API_KEY")) return 1;
  /* An inherited module root is dropped too, or the server would get two entries with this name. */
  return name_length == strlen(kModuleRootName) &&
         memcmp(entry, kModuleRootName, name_length) == 0;
}

/* The child's environment: the launcher's, less the dropped names, plus the module root. */
static char** child_environment(const char* module_root) {
  size_t count = 0;
  for (char** entry = environ; *entry != NULL; ++entry) ++count;
  /* Two extra slots: the module root entry and the closing NULL. The kept strings are shared with
     environ, not copied. */
  char** result = calloc(count + 2, sizeof(char*));
  size_t module_entry_size = strlen(kModuleRootName) + 1 + strlen(module_root) + 1;
  char* module_entry = malloc(module_entry_size);
  if (result == NULL || module_entry == NULL) {
    free(result);
    free(module_entry);
    return NULL;
  }
  snprintf(module_entry, module_entry_size, "%s=%s", kModuleRootName, module_root);
  size_t used = 0;
  for (char** entry = environ; *entry != NULL; ++entry)
    if (!dropped_variable(*entry)) result[used++] = *entry;
  result[used++] = module_entry;
  result[used] = NULL;
  return result;
}

int main(void) {
  char own_path[PATH_BUFFER];
  char root[PATH_BUFFER];
  char child_path[PATH_BUFFER];
  char module_root[PATH_BUFFER];

  ssize_t own_length = readlink("/proc/self/exe", own_path, sizeof own_path);
  /* readlink adds no NUL and cuts long paths silently, so a completely filled buffer counts as
     failure. */
  if (own_length < 0 || (size_t)own_length >= sizeof own_path)
    return fail("Cannot locate the packaged MCP entry.");
  own_path[own_length] = '\0';
  if (!resolve(own_path, root)) return fail("Cannot locate the packaged MCP entry.");

  size_t root_length = strlen(root);
  size_t suffix_length = sizeof kLauncherSuffix - 1;
  /* With 14 characters cut, /opt/x/bin/OndaraMCP gives /opt/x; a bare /bin/OndaraMCP would leave
     an empty root and is refused. */
  if (root_length <= suffix_length || !ends_with(root, root_length, kLauncherSuffix))
    return fail("MCP entry must remain inside its application bundle.");
  root_length -= suffix_length;
  root[root_length] = '\0';

  char composed_child[PATH_BUFFER];
  char composed_module_root[PATH_BUFFER];
  int child_length = snprintf(composed_child, sizeof composed_child, kChildFormat, root);
  int module_length =
      snprintf(composed_module_root, sizeof composed_module_root, kModuleRootFormat, root);
  /* snprintf returns the length the full text needs, so 1024 already means one byte too few for
     the NUL. */
  if (child_length < 0 || child_length >= PATH_BUFFER || module_length < 0 ||
      module_length >= PATH_BUFFER)
    return fail("Application path is too long.");

  if (!resolve(composed_child, child_path) || !resolve(composed_module_root, module_root) ||
      !inside_root(child_path, root, root_length) || !inside_root(module_root, root, root_length))
    return fail("MCP runtime must remain inside its application bundle.");

  char** environment = child_environment(module_root);
  if (environment == NULL) return fail("Cannot initialize the packaged MCP environment.");

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = forward_signal;
  sigemptyset(&action.sa_mask);
  /* Without SA_RESTART a handled signal interrupts waitpid with EINTR, which the wait loop
     retries. */
  action.sa_flags = 0;
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGINT, &action, NULL);
  sigaction(SIGHUP, &action, NULL);

  sigset_t forwarded;
  sigset_t previous;
  sigemptyset(&forwarded);
  sigaddset(&forwarded, SIGHUP);
  sigaddset(&forwarded, SIGINT);
  sigaddset(&forwarded, SIGTERM);
  /* A signal that arrives between the spawn and the assignment of child_pid stays pending;
     unblocked, the handler would find 0 and lose it. */
  sigprocmask(SIG_BLOCK, &forwarded, &previous);

  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return fail("Cannot initialize the MCP process.");
  /* A blocked mask survives exec, so the server is given the mask from before the block. */
  if (posix_spawnattr_setsigdefault(&attributes, &forwarded) != 0 ||
      posix_spawnattr_setsigmask(&attributes, &previous) != 0 ||
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) != 0) {
    posix_spawnattr_destroy(&attributes);
    return fail("Cannot initialize the MCP process.");
  }

  char* child_argv[] = {child_path, NULL};
  pid_t pid = 0;
  int spawn_error = posix_spawn(&pid, child_path, NULL, &attributes, child_argv, environment);
  posix_spawnattr_destroy(&attributes);
  if (spawn_error != 0) return fail("Cannot start the sandboxed bundled MCP interpreter.");

  child_pid = pid;
  sigprocmask(SIG_SETMASK, &previous, NULL);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail("Cannot wait for the MCP interpreter.");
  }
  child_pid = 0;
  /* SIGTERM is 15, so a server that dies of it gives 143, as in a shell. */
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
