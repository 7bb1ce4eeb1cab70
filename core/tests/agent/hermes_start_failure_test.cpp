// The Hermes install script when /bin/bash cannot be started: the platform's error, as the
// spawn reported it.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "core/agent/hermes_provider_installer.hpp"
#include "support/syscall_refusal.hpp"

namespace ondara::core {
namespace {

TEST(HermesStartFailure, ThrowsThePlatformsErrorOfTheSpawn) {
  QTemporaryDir dir;
  const QString script = dir.filePath("install.sh");
  QFile file(script);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("echo never\n");
  file.close();
  hermes_provider::RunOptions options;
  options.environment = Environment{{"PATH", "/usr/bin"}};
  options.homeDirectory = dir.path();

  bool filtered = false;
  std::optional<int> code;
  std::string text;
  // No new process on this thread: the spawn fails as with a full process table.
  std::thread runner([&] {
    filtered =
        test::refuseSystemCallsOnThisThread({SYS_clone, SYS_clone3, SYS_fork, SYS_vfork}, EAGAIN);
    if (!filtered) return;
    const std::optional<QString> none;
    try {
      hermes_provider::runHermesProviderInstaller(script, "http://127.0.0.1:8765", none, none, none,
                                                  none, none, none, none, options);
    } catch (const std::system_error& error) {
      code = error.code().value();
      text = error.what();
    } catch (const std::exception& error) {
      text = error.what();
    }
  });
  runner.join();
  ASSERT_TRUE(filtered);
  EXPECT_EQ(code, EAGAIN) << text;
  EXPECT_EQ(text, std::generic_category().message(EAGAIN));
}

}  // namespace
}  // namespace ondara::core
