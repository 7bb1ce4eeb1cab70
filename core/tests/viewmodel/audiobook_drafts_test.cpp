// The chapter draft store on temporary folders: file names of keys, reads that create nothing,
// the newer-timestamp rule, matching removal and damaged files.
#include "core/viewmodel/audiobook/audiobook_drafts.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/core_home.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

using test::runTask;

AudiobookDraft draft(qint64 revision, const QString& title, const QString& text, double timestamp) {
  return AudiobookDraft{revision, title, text, timestamp};
}

// The store's root lies two folders below the temporary one and neither exists at first, so a test
// can see whether an operation created them.
class AudiobookDraftsTest : public ::testing::Test {
 protected:
  QString root() const { return dir_.filePath(QStringLiteral("nested/drafts")); }
  // Bypasses the store to plant arbitrary bytes at the place where it will look for the key. The
  // folder has to be made here, because the store creates it only when it writes.
  void writeRaw(const QString& key, const QByteArray& bytes) {
    QDir().mkpath(root());
    QFile file(store_.path(key));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  // Has to be declared before store_, whose initializer calls root() and so reads this folder.
  QTemporaryDir dir_;
  AudiobookDraftStore store_{root()};
};

TEST_F(AudiobookDraftsTest, FileNameIsTheKeysDigestInItsFolder) {
  // SHA-256 of "abc".
  EXPECT_EQ(store_.path(QStringLiteral("abc")),
            root() + "/ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.json");
  EXPECT_NE(store_.path(QStringLiteral("ABC")), store_.path(QStringLiteral("abc")));
  EXPECT_EQ(store_.path(QStringLiteral("x")), store_.path(QStringLiteral("x")));
}

TEST_F(AudiobookDraftsTest, DefaultFolderIsUnderTheApplicationData) {
  // Made before the store, whose default root is expected inside this home.
  test::CoreHome home;
  AudiobookDraftStore store;
  EXPECT_EQ(store.root(), home.file(".local/share/Ondara/audiobook-editor-drafts"));
}

TEST_F(AudiobookDraftsTest, ReadWithoutFileCreatesNothing) {
  EXPECT_FALSE(runTask(store_.draft(QStringLiteral("k"))).has_value());
  EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("nested"))));
  // Removing a draft that was never written is no error, and it leaves the folders uncreated too.
  runTask(store_.remove(QStringLiteral("k"), draft(1, "t", "x", 1)));
  EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("nested"))));
}

TEST_F(AudiobookDraftsTest, WriteCreatesTheFolderAndRoundTrips) {
  runTask(store_.write(draft(4, "Title", "Text \u00e9", 12.25), QStringLiteral("k")));
  const auto stored = runTask(store_.draft(QStringLiteral("k")));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->revision, 4);
  EXPECT_EQ(stored->title, QStringLiteral("Title"));
  EXPECT_EQ(stored->text, QStringLiteral("Text \u00e9"));
  EXPECT_DOUBLE_EQ(stored->timestamp, 12.25);
  // One file is left, so the write leaves no temporary file beside the draft.
  EXPECT_EQ(QDir(root()).entryList(QDir::Files).size(), 1);
}

TEST_F(AudiobookDraftsTest, OlderWritesAreSkippedAndEqualOnesReplace) {
  const QString key = QStringLiteral("k");
  // The timestamp decides, not the revision: 10 is older than 20 and is skipped, while a second
  // write at 20 replaces the first.
  runTask(store_.write(draft(1, "t", "newer", 20), key));
  runTask(store_.write(draft(1, "t", "older", 10), key));
  EXPECT_EQ(runTask(store_.draft(key))->text, QStringLiteral("newer"));
  runTask(store_.write(draft(2, "t", "same time", 20), key));
  EXPECT_EQ(runTask(store_.draft(key))->text, QStringLiteral("same time"));
}

TEST_F(AudiobookDraftsTest, RemovalComparesTitleAndTextOnly) {
  const QString key = QStringLiteral("k");
  runTask(store_.write(draft(1, "Caf\u00e9", "body", 5), key));
  // A differing title is enough to keep the file, so a newer draft is not lost when an older one
  // is cleared.
  runTask(store_.remove(key, draft(1, "Other", "body", 5)));
  EXPECT_TRUE(QFileInfo::exists(store_.path(key)));
  // Same title under canonical equivalence, another revision and time.
  runTask(store_.remove(key, draft(9, "Cafe\u0301", "body", 99)));
  EXPECT_FALSE(QFileInfo::exists(store_.path(key)));
}

TEST_F(AudiobookDraftsTest, ExtraKeysAreIgnored) {
  writeRaw("k", R"({"revision":2,"title":"a","text":"b","timestamp":3.5,"extra":[1]})");
  EXPECT_EQ(runTask(store_.draft(QStringLiteral("k")))->revision, 2);
}

TEST_F(AudiobookDraftsTest, DamagedFilesFailEveryOperationButDiscard) {
  // In turn: a missing timestamp, a revision given as text, a null title, bytes that are not JSON,
  // and an empty file.
  const QByteArray damaged[] = {
      R"({"revision":2,"title":"a","text":"b"})",
      R"({"revision":"2","title":"a","text":"b","timestamp":1})",
      R"({"revision":2,"title":null,"text":"b","timestamp":1})",
      "not json",
      "",
  };
  const QString key = QStringLiteral("k");
  for (const QByteArray& bytes : damaged) {
    SCOPED_TRACE(bytes.toStdString());
    writeRaw(key, bytes);
    EXPECT_ANY_THROW(runTask(store_.draft(key)));
    // The write fails even with a later time, since the rule on timestamps needs the stored one
    // first.
    EXPECT_ANY_THROW(runTask(store_.write(draft(1, "a", "b", 100), key)));
    EXPECT_ANY_THROW(runTask(store_.remove(key, draft(2, "a", "b", 1))));
    // Discard deletes without reading, which makes it the way out of a damaged file.
    runTask(store_.discard(key));
    EXPECT_FALSE(QFileInfo::exists(store_.path(key)));
  }
}

TEST_F(AudiobookDraftsTest, TimestampsCountFromTheReferenceDate) {
  // The count is in seconds from the start of 2001 in UTC, fractions included, so 00:00:01.5 on
  // that day is 1.5.
  EXPECT_DOUBLE_EQ(AudiobookDraft::timestampOf(
                       QDateTime::fromString("2001-01-01T00:00:01.5Z", Qt::ISODateWithMs)),
                   1.5);
  const AudiobookDraft parsed = AudiobookDraft::fromJson(draft(3, "t", "x", 7.125).toJson());
  EXPECT_DOUBLE_EQ(parsed.timestamp, 7.125);
}

}  // namespace
}  // namespace ondara::core
