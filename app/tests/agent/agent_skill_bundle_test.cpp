// The packaged agent skill is found on disk beside the program first, and embedded as well.

#include "app/agent/agent_skill_bundle.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include "core/agent/agent_skill_installer.hpp"

namespace ondara::app {
namespace {

using Installer = core::OndaraAgentSkillInstaller;

TEST(AgentSkillBundle, TheOnDiskCopyBesideTheProgramComesFirst) {
  const QString onDisk =
      QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/ondara");
  ASSERT_EQ(agentSkillResourceBundleCandidates().first(), onDisk);
  EXPECT_EQ(agentSkillResourceBundle(), onDisk);
  EXPECT_EQ(Installer::bundledSkillDirectory(onDisk), onDisk + "/AgentSkills/ondara");

  // The embedded copy is the same skill.
  const auto embedded = Installer::bundledSkillDirectory(":/");
  ASSERT_TRUE(embedded);
  EXPECT_EQ(Installer::bundledVersion(":/"), Installer::bundledVersion(onDisk));
  for (const char* name : {"SKILL.md", "reference.md", "ondara-skill-version.txt"}) {
    QFile a(*embedded + "/" + name);
    QFile b(onDisk + "/AgentSkills/ondara/" + name);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly)) << name;
    EXPECT_EQ(a.readAll(), b.readAll()) << name;
  }
}

}  // namespace
}  // namespace ondara::app
