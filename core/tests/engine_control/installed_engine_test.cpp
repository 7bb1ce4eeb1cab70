// An installed tree (cmake --install) starts its engine through the bundled launch plan.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "core/engine_control/launch_plan.hpp"
#include "support/core_home.hpp"
#include "support/engine_runner.hpp"

namespace ondara::core {
namespace {

// Installs the engine's part of this build into `prefix`; the installer's output on failure.
QString installEngine(const QString& prefix) {
  QProcess install;
  install.setProcessChannelMode(QProcess::MergedChannels);
  install.start(QStringLiteral(ONDARA_CMAKE_COMMAND),
                {QStringLiteral("--install"), QStringLiteral(ONDARA_BUILD_ROOT),
                 QStringLiteral("--component"), QStringLiteral("engine"),
                 QStringLiteral("--prefix"), prefix});
  if (!install.waitForFinished(120'000)) return QStringLiteral("the install did not end");
  if (install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0) return {};
  return QString::fromLocal8Bit(install.readAll());
}

TEST(InstalledEngine, AnInstalledTreeStartsItsEngine) {
  test::CoreHome home;
  QTemporaryDir prefix;
  ASSERT_TRUE(prefix.isValid());
  const QString failure = installEngine(prefix.path());
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

  const QString engineFolder = prefix.filePath(QStringLiteral("share/ondara/Sidecar"));
  EXPECT_TRUE(QFileInfo::exists(engineFolder + "/bin/assets/omnivoice/lang_id_name_map.tsv"));
  // The application (or the login helper) installed in <prefix>/bin, outside any checkout.
  const BundleLocation bundle{prefix.filePath(QStringLiteral("share/ondara")), prefix.path(),
                              prefix.filePath(QStringLiteral("bin/Ondara")), false};
  const SidecarLaunchPlan plan =
      makeSidecarLaunchPlan({bundle, {}, [] { return std::optional<QString>(); }});
  EXPECT_EQ(plan.mode, "exclusive_spawn_bundled_sidecar");
  EXPECT_EQ(plan.executableURL,
            QFileInfo(engineFolder + "/bin/ondara-sidecar").canonicalFilePath());
  ASSERT_TRUE(plan.workingDirectoryURL);
  EXPECT_TRUE(QFileInfo(*plan.workingDirectoryURL).isDir());

  std::unique_ptr<test::EngineRunner> engine;
  EXPECT_NO_THROW(engine = std::make_unique<test::EngineRunner>(home, QProcessEnvironment(),
                                                                plan.executableURL));
}

}  // namespace
}  // namespace ondara::core
