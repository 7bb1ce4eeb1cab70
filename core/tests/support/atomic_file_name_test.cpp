// A file published in one step may have any name its folder takes: the temporary beside it is
// short.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "core/support/atomic_file.hpp"
#include "support/file_bytes.hpp"

namespace ondara::core {
namespace {

TEST(AtomicFileName, ANameOfTheFolderLimitIsWrittenAndLeavesNoTemporary) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // 255 bytes, the usual limit: 82 three-byte characters and "abcde.txt".
  const QString name = QString(83, QChar(0x8A9E)).left(82) + QStringLiteral("abcde.txt");
  ASSERT_EQ(name.toUtf8().size(), 82 * 3 + 9);
  const QString path = dir.filePath(name);
  writeAtomicFile(path, "transcript");
  EXPECT_EQ(test::readFileBytes(path), "transcript");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{name});
}

}  // namespace
}  // namespace ondara::core
