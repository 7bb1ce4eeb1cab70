// Tree removal confined to one folder: everything below goes, links go without their targets,
// nothing outside the folder is touched.

#include "core/support/confined_removal.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>

namespace ondara::core {
namespace {

namespace fs = std::filesystem;

class ConfinedRemovalTest : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return dir_.filePath(name); }
  fs::path fsPath(const QString& name) const {
    return fs::path(QFile::encodeName(path(name)).toStdString());
  }
  // A failed assertion here marks the test as failed but returns only from this helper; the test
  // body runs on.
  void write(const QString& name) const {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path(name)).path()));
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
  }
  // The link holds the target's absolute path, so it resolves from any depth. The folder that is
  // to hold the link must exist already, which is why the tests write files there first.
  void link(const QString& target, const QString& name) const {
    ASSERT_EQ(::symlink(QFile::encodeName(path(target)).constData(),
                        QFile::encodeName(path(name)).constData()),
              0);
  }

  QTemporaryDir dir_;
};

TEST_F(ConfinedRemovalTest, RemovesTheTreeAndLinksButNotWhatTheyPointTo) {
  write("root/tree/a.bin");
  write("root/tree/nested/deeper/b.bin");
  write("outside/precious");
  link("outside", "root/tree/folder-link");
  link("outside/precious", "root/tree/nested/file-link");

  ConfinedTreeRemover remover(fsPath("root"));
  remover.removeTree(fsPath("root/tree"));

  EXPECT_FALSE(QFileInfo::exists(path("root/tree")));
  // exists() follows links, while isSymLink() looks at the entry itself, so this check does not
  // depend on the link's target.
  EXPECT_FALSE(QFileInfo(path("root/tree/folder-link")).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(path("root")));
  EXPECT_TRUE(QFileInfo::exists(path("outside/precious")));
}

TEST_F(ConfinedRemovalTest, LeavesWhatLiesOutsideTheRootAndTheRootItself) {
  write("root/inside.bin");
  write("outside/nested/precious");

  ConfinedTreeRemover remover(fsPath("root"));
  remover.removeTree(fsPath("outside"));
  // This path begins with the root's own text but resolves to outside/nested, so a plain
  // comparison of prefixes would let it through.
  remover.removeTree(fsPath("root/../outside/nested"));
  // Given the root itself, the remover empties it but keeps the folder, as the last two checks
  // show.
  remover.removeTree(fsPath("root"));

  EXPECT_TRUE(QFileInfo::exists(path("outside/nested/precious")));
  EXPECT_TRUE(QFileInfo::exists(path("root")));
  EXPECT_FALSE(QFileInfo::exists(path("root/inside.bin")));
}

TEST(ConfinedRemoval, LinksAndMissingEntriesAreNotEntered) {
  QTemporaryDir dir;
  const fs::path base(QFile::encodeName(dir.path()).toStdString());
  fs::create_directory(base / "folder");
  fs::create_directory_symlink(base / "folder", base / "link");
  EXPECT_FALSE(isLinkOrMissing(base / "folder"));
  // The link counts as a link although its target is an existing folder: the entry itself is
  // judged, not what it leads to.
  EXPECT_TRUE(isLinkOrMissing(base / "link"));
  EXPECT_TRUE(isLinkOrMissing(base / "missing"));
}

}  // namespace
}  // namespace ondara::core
