// An installed tree (cmake --install) is the packaged application and starts its engine through
// the bundled launch plan.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "core/engine_control/launch_plan.hpp"
#include "core/settings/distribution.hpp"
#include "support/core_home.hpp"
#include "support/engine_runner.hpp"

namespace ondara::core {
namespace {

// Installs one component of this build into `prefix`; the installer's output on failure.
QString installComponent(const QString& prefix, const QString& component) {
  QProcess install;
  install.setProcessChannelMode(QProcess::MergedChannels);
  install.start(QStringLiteral(ONDARA_CMAKE_COMMAND),
                {QStringLiteral("--install"), QStringLiteral(ONDARA_BUILD_ROOT),
                 QStringLiteral("--component"), component, QStringLiteral("--prefix"), prefix});
  if (!install.waitForFinished(120'000)) return QStringLiteral("the install did not end");
  if (install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0) return {};
  return QString::fromLocal8Bit(install.readAll());
}

TEST(InstalledEngine, AnInstalledTreeStartsItsEngine) {
  test::CoreHome home;
  QTemporaryDir prefix;
  ASSERT_TRUE(prefix.isValid());
  for (const QString& component : {QStringLiteral("engine"), QStringLiteral("bundle")}) {
    const QString failure = installComponent(prefix.path(), component);
    ASSERT_TRUE(failure.isEmpty()) << component.toStdString() << ": " << failure.toStdString();
  }

  // The information file carries this build's own entries, and makes the tree the packaged
  // application, which the build tree is not.
  QFile infoFile(prefix.filePath(QStringLiteral("share/ondara/Info.json")));
  ASSERT_TRUE(infoFile.open(QIODevice::ReadOnly));
  EXPECT_EQ(QJsonDocument::fromJson(infoFile.readAll()).object().toVariantMap(), bundleInfo());
  const AppBundle installed = AppBundle::at(prefix.path());
  EXPECT_TRUE(installed.isPackagedApp);
  EXPECT_EQ(installed.info, bundleInfo());
  EXPECT_FALSE(AppBundle::main().isPackagedApp);

  const QString engineFolder = prefix.filePath(QStringLiteral("share/ondara/Sidecar"));
  EXPECT_TRUE(QFileInfo::exists(engineFolder + "/bin/assets/omnivoice/lang_id_name_map.tsv"));
  // The application (or the login helper) installed in <prefix>/bin, outside any checkout.
  const BundleLocation bundle =
      BundleLocation::at(prefix.path(), prefix.filePath(QStringLiteral("bin/Ondara")));
  EXPECT_TRUE(bundle.isAppBundle);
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
