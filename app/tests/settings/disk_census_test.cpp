// The local disk census on fixture trees (allocated sizes of visible regular files, links and
// hidden entries left out, the runtime's own logs folder left out, the database with its
// journal) and the engine-less clean-up of the caches folder.
#include "app/settings/storage/disk_census.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QLocale>
#include <QFile>
#include <QTemporaryDir>

#include "app/settings/storage_actions.hpp"
#include "app/ui_kit/formatters.hpp"
#include "support/stored_setting.hpp"
#include "support/core_home.hpp"
#include "support/run_task.hpp"

namespace ondara::app {
namespace {

// A temporary folder that is removed with the object. The paths given to its methods are relative
// to it, except a link's target, which is used as it stands.
class Tree {
 public:
  QString path(const QString& relative) const { return dir_.filePath(relative); }
  // Writes `bytes` bytes of data and answers the file's allocated size.
  qint64 file(const QString& relative, int bytes) const {
    const QString target = path(relative);
    QDir().mkpath(QFileInfo(target).path());
    QFile out(target);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    // Real bytes are written, because a file that was only extended could be sparse and own no
    // blocks.
    out.write(QByteArray(bytes, 'x'));
    // Closing flushes the buffered data; measured earlier, the file could still lack its blocks.
    out.close();
    struct stat status;
    EXPECT_EQ(lstat(QFile::encodeName(target).constData(), &status), 0);
    // st_blocks counts units of 512 bytes, whatever the file system's own block size. With blocks
    // of 4096 bytes, a file of 10'000 bytes takes three of them: 24 units, or 12'288 bytes.
    return static_cast<qint64>(status.st_blocks) * 512;
  }
  void folder(const QString& relative) const { QDir().mkpath(path(relative)); }
  void link(const QString& target, const QString& relative) const {
    QDir().mkpath(QFileInfo(path(relative)).path());
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(path(relative)).constData()),
              0);
  }

 private:
  QTemporaryDir dir_;
};

TEST(DiskCensus, SumsAllocatedSizesOfVisibleRegularFilesOnly) {
  Tree tree;
  qint64 expected = tree.file("cache/a.bin", 10'000);
  expected += tree.file("cache/deep/er/b.bin", 70'000);
  // Where whole blocks are allocated, a single byte takes up far more than its length, so a sum of
  // file lengths would not match.
  expected += tree.file("cache/deep/c", 1);
  tree.file("cache/.hidden", 50'000);
  // The file's own name is not hidden, only a folder above it, so hidden folders must be left out
  // with all they contain.
  tree.file("cache/.git/objects/x", 50'000);
  tree.file("outside/blob", 200'000);
  // One link to a file and one to a folder, both leading out of the measured tree. Following
  // either would add the large blob to the sum.
  tree.link(tree.path("outside/blob"), "cache/snapshot/blob-link");
  tree.link(tree.path("outside"), "cache/folder-link");
  // Guards against a file system that reports no blocks, where the comparison would hold for zero
  // and prove nothing.
  EXPECT_GT(expected, 0);
  EXPECT_EQ(allocatedDirectorySize(tree.path("cache")), expected);
  EXPECT_EQ(allocatedDirectorySize(tree.path("missing")), 0);
  tree.folder("empty");
  EXPECT_EQ(allocatedDirectorySize(tree.path("empty")), 0);
}

// The size of `folder` as an unprivileged user measures it (root reads every folder, so a
// child process gives up root first).
qint64 sizeAsUnprivileged(const QString& folder) {
  if (::geteuid() != 0) return allocatedDirectorySize(folder);
  // The child has its own copy of memory after the fork, so the measured size has to come back
  // through a pipe.
  int pipe[2];
  if (::pipe(pipe) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    // Sent unchanged if root cannot be given up, so the test fails instead of passing on a size
    // measured as root.
    qint64 size = -1;
    // The group is changed first, because after setuid() the process no longer has the right to
    // change it.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) size = allocatedDirectorySize(folder);
    // A failed write needs no handling here, as the parent notices the missing bytes. Leaving by
    // _exit afterwards keeps the child from going on with the test run or running the exit
    // handlers it inherited.
    [[maybe_unused]] const auto written = ::write(pipe[1], &size, sizeof size);
    ::_exit(0);
  }
  ::close(pipe[1]);
  qint64 size = -1;
  // The parent has closed its writing end, so a child that dies early gives an end of file here
  // and not an endless wait. Anything but the full eight bytes becomes -1, which no real size
  // equals.
  if (::read(pipe[0], &size, sizeof size) != sizeof size) size = -1;
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return size;
}

TEST(DiskCensus, AnUnreadableFolderIsSkipped) {
  Tree tree;
  const qint64 readable = tree.file("data/readable/a", 9'000);
  tree.file("data/locked/b", 9'000);
  // Everyone may walk the tree but the locked folder.
  for (const char* folder : {"", "data", "data/readable"}) {
    // QTemporaryDir creates its folder for the owner alone, so the top folder has to be opened as
    // well or the other user could not even reach "data".
    ASSERT_EQ(::chmod(QFile::encodeName(tree.path(folder)).constData(), 0755), 0);
  }
  ::chmod(QFile::encodeName(tree.path("data/readable/a")).constData(), 0644);
  ASSERT_EQ(::chmod(QFile::encodeName(tree.path("data/locked")).constData(), 0), 0);
  // Not fatal, so that the line after it still restores the mode and the temporary folder can be
  // removed.
  EXPECT_EQ(sizeAsUnprivileged(tree.path("data")), readable);
  ::chmod(QFile::encodeName(tree.path("data/locked")).constData(), 0700);
}

TEST(DiskCensus, TheRuntimeLeavesOutItsOwnLogsFolderOnly) {
  Tree tree;
  qint64 expected = tree.file("runtime/bin/tool", 30'000);
  // Only the exact name "logs" is left out; "Logs" counts, which assumes a file system that tells
  // the two apart.
  expected += tree.file("runtime/Logs/kept.log", 20'000);
  // Hidden entries count in this measure, unlike in allocatedDirectorySize().
  expected += tree.file("runtime/.state", 4'000);
  tree.file("runtime/logs/big.log", 500'000);
  EXPECT_EQ(directorySizeExcludingLogs(tree.path("runtime")), expected);
}

TEST(DiskCensus, TheDatabaseCountsWithItsJournal) {
  Tree tree;
  qint64 expected = tree.file("state/ondara.sqlite3", 40'000);
  expected += tree.file("state/ondara.sqlite3-wal", 12'000);
  expected += tree.file("state/ondara.sqlite3-shm", 32'768);
  // Left out of the expected sum: only the -wal and -shm files belong to the database's size.
  tree.file("state/ondara.sqlite3-journal", 8'000);
  EXPECT_EQ(allocatedFileSizeWithJournal(tree.path("state/ondara.sqlite3")), expected);
}

TEST(DiskCensus, TheLocalScanFillsWhatItCanMeasure) {
  Tree tree;
  LocalScanLocations at{tree.path("models"),
                        tree.path("artifacts"),
                        tree.path("runtime"),
                        tree.path("caches"),
                        tree.path("staging"),
                        tree.path("voices"),
                        tree.path("state/ondara.sqlite3"),
                        tree.path("logs")};
  const qint64 models = tree.file("models/m", 5'000);
  // The temporary figure adds up two sub-folders of the caches, while the bytecode folder below is
  // reported apart and the unrelated one enters neither figure.
  const qint64 temp =
      tree.file("caches/temp/t", 6'000) + tree.file("caches/postprocessed/p", 7'000);
  const qint64 bytecode = tree.file("caches/python-bytecode/b", 3'000);
  tree.file("caches/unrelated/u", 9'000);
  const qint64 db = tree.file("state/ondara.sqlite3", 8'000);

  const SettingsDiskCensus census = scanLocalDiskCensus(at);
  EXPECT_EQ(census.modelBytes, models);
  EXPECT_EQ(census.temporaryBytes, temp);
  EXPECT_EQ(census.runtimeCacheBytes, bytecode);
  EXPECT_EQ(census.voiceBytes, 0) << "a missing folder measures 0";
  EXPECT_EQ(census.stateBytes, db);
  // No -wal or -shm file was written, so the size with the journal equals that of the database
  // file alone.
  EXPECT_EQ(census.stateDatabaseFileBytes, db);
  EXPECT_TRUE(census.stateModifiedAt);
  EXPECT_EQ(census.auditModifiedAt, census.stateModifiedAt);
  EXPECT_FALSE(census.runtimeModifiedAt);
  // These figures stay unset, not 0, so that "not measured" can be told from "measured and empty",
  // as with the missing voices folder above.
  for (const auto& engineOnly :
       {census.auditTableBytes, census.stateTableBytes, census.walBytes, census.freelistBytes,
        census.auditBytes, census.auditRowCount, census.unreferencedArtifactBytes,
        census.unreferencedArtifactFileCount}) {
    EXPECT_FALSE(engineOnly);
  }
  EXPECT_EQ(census.categoryPaths.size(), 10);
  EXPECT_EQ(census.categoryPaths.value("audit"), at.stateDatabase);
  // The path is the whole caches folder, although the bytes of this category come from its
  // bytecode sub-folder only.
  EXPECT_EQ(census.categoryPaths.value("runtime_cache"), at.temporary);

  const SettingsDiskCensus background = core::test::runTask(scanLocalDiskCensusInBackground(at));
  EXPECT_EQ(background, census);
}

TEST(DiskCensus, TheCatalogueFollowsTheApplicationFolders) {
  // Must exist before current() is called, since the expected paths all lie in this home.
  core::test::CoreHome home;
  const auto paths = SettingsStoragePathCatalog::current();
  EXPECT_EQ(paths.voiceLibraryURL, home.file(".local/share/Ondara/voices"));
  // The model cache is the engine's default, outside the application data folder.
  EXPECT_EQ(paths.modelCacheURL, home.file(".ondara/models/hf-cache"));
  EXPECT_EQ(paths.temporaryStoragePrimaryURL, home.file(".cache/Ondara"));
  EXPECT_EQ(paths.ondaraCachesURL, paths.temporaryStoragePrimaryURL);
  EXPECT_EQ(paths.factoryStagingURL(), home.file(".local/share/Ondara/factory-staging"));
  EXPECT_EQ(paths.stateDatabaseURL(), home.file(".local/share/Ondara/state/ondara.sqlite3"));
}

TEST(DiskCensus, TheModifiedLabelIsRelativeOrADash) {
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC);
  EXPECT_EQ(relativeModifiedLabel(std::nullopt, now), QStringLiteral("\u2014"));
  EXPECT_FALSE(relativeModifiedLabel(now.addSecs(-7200), now).isEmpty());
  EXPECT_NE(relativeModifiedLabel(now.addSecs(-7200), now),
            relativeModifiedLabel(now.addDays(-3), now));
  // In the system's locale whatever the interface language.
  const test::StoredLanguage language(QLocale::system().language() == QLocale::German
                                          ? AppLanguage::french
                                          : AppLanguage::german);
  EXPECT_EQ(relativeModifiedLabel(now.addSecs(-7200), now),
            systemRelativeDateTimeText(now.addSecs(-7200), now));
  EXPECT_NE(relativeModifiedLabel(now.addSecs(-7200), now),
            relativeDateTimeText(now.addSecs(-7200), now));
}

TEST(LocalCleanUp, EmptiesTheSixFoldersAndKeepsWhatIsNotTheirs) {
  core::test::CoreHome home;
  Tree tree;
  const QString caches = home.file(".cache/Ondara");
  const auto write = [&](const QString& relative) { home.write(".cache/Ondara/" + relative, "x"); };
  // The names come from the code itself, so a folder added there is covered too. Each gets a file,
  // a nested file and a hidden file, of which only the hidden one may stay.
  for (const QString& name : localTemporaryFolderNames()) {
    write(name + "/a.bin");
    write(name + "/nested/b.bin");
    write(name + "/.keep");
  }
  write("models-cache/kept.bin");
  tree.file("outside/precious", 100);
  // A link inside a folder that is emptied: the link has to go without the clean-up stepping
  // through it.
  ASSERT_EQ(::symlink(QFile::encodeName(tree.path("outside")).constData(),
                      QFile::encodeName(caches + "/temp/outside-link").constData()),
            0);
  // A sub-folder that is itself a link is refused.
  QDir(caches + "/postprocessed").removeRecursively();
  // The real folder was removed first because symlink() fails on a path that exists.
  ASSERT_EQ(::symlink(QFile::encodeName(tree.path("outside")).constData(),
                      QFile::encodeName(caches + "/postprocessed").constData()),
            0);

  clearTemporaryFoldersLocally(caches);

  for (const QString& name : localTemporaryFolderNames()) {
    const QDir folder(caches + "/" + name);
    EXPECT_TRUE(folder.exists()) << name.toStdString();
    // exists() follows the link and is true for its target, so this folder's contents are those of
    // "outside"; the link itself is checked at the end.
    if (name == QLatin1String("postprocessed")) continue;
    // Without QDir::Hidden the list would be empty and could not show that the hidden file was
    // kept.
    EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{".keep"})
        << name.toStdString();
  }
  EXPECT_TRUE(QFile::exists(caches + "/models-cache/kept.bin"));
  EXPECT_TRUE(QFile::exists(tree.path("outside/precious"))) << "a link's target stays";
  EXPECT_TRUE(QFileInfo(caches + "/postprocessed").isSymLink());
}

}  // namespace
}  // namespace ondara::app
