// Atomic file replacement: modes from creation, links, failures that leave nothing behind.

#include "core/support/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <system_error>

namespace ondara::core {
namespace {

QByteArray readAll(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

// The mask 07777 drops the file type bits that stat also reports and keeps the permission, setuid,
// setgid and sticky bits, so the result compares directly with a literal such as 0644.
mode_t modeOf(const QString& path) {
  struct stat info {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
  return info.st_mode & 07777;
}

class AtomicFileTest : public ::testing::Test {
 protected:
  // The umask belongs to the whole process, so it is pinned to 022 to make the expected modes
  // independent of the caller's shell, and put back for later tests.
  void SetUp() override { previousMask_ = ::umask(022); }
  void TearDown() override { ::umask(previousMask_); }
  // Hidden entries are listed too, so a leftover temporary with a leading dot would also show up.
  QStringList entries() const {
    return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

  QTemporaryDir dir_;
  mode_t previousMask_ = 0;
};

TEST_F(AtomicFileTest, CreatesAndReplacesWithTheGivenModeLeavingNoTemporary) {
  struct Case {
    mode_t mode;
    mode_t expected;
  };
  // The last case shows that the umask applies to the requested mode: 0666 without 022 is 0644.
  // The other two modes hold no bit of 022 and stay as they are.
  for (const Case& c : {Case{0600, 0600}, Case{0644, 0644}, Case{0666, 0644}}) {
    SCOPED_TRACE(c.mode);
    const QString target = path("state.json");
    writeAtomicFile(target, "first", c.mode);
    EXPECT_EQ(readAll(target), "first");
    EXPECT_EQ(modeOf(target), c.expected);
    // The length is explicit because the content holds a zero byte: 6 letters, the zero and 5
    // letters make 12.
    writeAtomicFile(target, QByteArray("second\0bytes", 12), c.mode);
    EXPECT_EQ(readAll(target), QByteArray("second\0bytes", 12));
    EXPECT_EQ(entries(), QStringList{"state.json"});
    // Without this removal the next case would begin by replacing a file instead of creating one.
    QFile::remove(target);
  }
}

TEST_F(AtomicFileTest, AnEmptyContentIsWritten) {
  writeAtomicFile(path("empty"), "");
  EXPECT_EQ(readAll(path("empty")), "");
}

TEST_F(AtomicFileTest, AFailedReplacementKeepsTheOldFileAndLeavesNoTemporary) {
  // A folder in the target's place cannot be replaced by a file.
  ASSERT_TRUE(QDir(dir_.path()).mkdir("taken"));
  ASSERT_TRUE(QFile(path("taken/inside")).open(QIODevice::WriteOnly));
  try {
    writeAtomicFile(path("taken"), "bytes");
    FAIL() << "replacing a folder succeeded";
  } catch (const std::system_error& error) {
    EXPECT_NE(std::string(error.what()).find(path("taken").toStdString()), std::string::npos);
  }
  EXPECT_EQ(entries(), QStringList{"taken"});
  EXPECT_TRUE(QFile::exists(path("taken/inside")));
}

TEST_F(AtomicFileTest, AMissingFolderIsAnError) {
  EXPECT_THROW(writeAtomicFile(path("missing/file"), "bytes"), std::system_error);
  EXPECT_TRUE(entries().isEmpty());
}

TEST_F(AtomicFileTest, AReadOnlyFolderIsAnErrorAndTheFileStays) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
  writeAtomicFile(path("kept"), "old");
  // 0500 still lets the folder be read and entered but refuses new entries. The mode goes back to
  // 0700 before the checks, so that the fixture can delete the folder.
  ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0500), 0);
  EXPECT_THROW(writeAtomicFile(path("kept"), "new"), std::system_error);
  ::chmod(QFile::encodeName(dir_.path()).constData(), 0700);
  EXPECT_EQ(readAll(path("kept")), "old");
  EXPECT_EQ(entries(), QStringList{"kept"});
}

}  // namespace
}  // namespace ondara::core
