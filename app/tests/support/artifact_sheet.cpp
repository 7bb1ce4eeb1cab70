/*
 * Reads a sheet's labels and buttons by object name, compares them with the loaded record and the
 * file on disk, and makes widget pictures repeatable between engine runs. A test first waits for
 * the record and then checks the sheet, because the checks give up at once when no detail is
 * loaded. For pictures, the widget is rendered once to settle its layout, its changing texts are
 * replaced, and a second render is kept.
 */
#include "support/artifact_sheet.hpp"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <chrono>

#include "app/audit/artifact_detail_overlay.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "support/event_wait.hpp"
#include "support/process_control_support.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app::test {

namespace {

QString shown(ArtifactDetailOverlay& sheet, const char* name) {
  auto* label =
      sheet.findChild<QLabel*>(QStringLiteral("audit_overlay.artifact.") + QLatin1String(name));
  // A missing label and a hidden one give the same marker, so a comparison fails with readable
  // text. Visibility is judged relative to the sheet, so this also works while the sheet's own
  // window is not shown.
  return label && label->isVisibleTo(&sheet) ? label->text() : QStringLiteral("<not shown>");
}

bool offered(ArtifactDetailOverlay& sheet, const char* name) {
  auto* button = sheet.findChild<QAbstractButton*>(QStringLiteral("audit_overlay.artifact.") +
                                                   QLatin1String(name));
  return button && button->isVisibleTo(&sheet);
}

}  // namespace

::testing::AssertionResult sheetLoadsRecord(ArtifactDetailOverlay& sheet) {
  // The result of the wait is not used: the state is read again below, so a timeout after 20
  // seconds fails with whatever state the sheet is still in.
  core::test::spinUntil(
      [&] {
        const QString state = sheet.bodyState();
        return state == QStringLiteral("loaded") || state == QStringLiteral("failed");
      },
      std::chrono::seconds(20));
  if (sheet.bodyState() == QStringLiteral("loaded")) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the sheet is " << sheet.bodyState().toStdString() << ": "
                                       << sheet.errorMessage().value_or(QString()).toStdString();
}

void expectSheetDescribes(ArtifactDetailOverlay& sheet, const QString& path, SheetFile file) {
  // A failed ASSERT leaves this function only, and the caller's test goes on. It must come before
  // the record is dereferenced.
  ASSERT_TRUE(sheet.detail());
  // The rebuilt body's widgets show once what the rebuild queued is delivered.
  core::test::drainEvents();
  const auto& record = *sheet.detail();
  EXPECT_EQ(record.id, sheet.lookup().artifactID);
  EXPECT_EQ(record.path, path);
  EXPECT_EQ(record.exists, file != SheetFile::missing);
  EXPECT_EQ(shown(sheet, "file_state"),
            localizedString(file == SheetFile::missing
                                ? QStringLiteral("audit_overlay.status.file_missing")
                                : QStringLiteral("audit_overlay.status.file_present")));
  EXPECT_EQ(shown(sheet, "display_name"), QFileInfo(path).fileName());
  EXPECT_EQ(shown(sheet, "path"), record.path);
  const QString created = shown(sheet, "created");
  EXPECT_NE(created, localizedString(QStringLiteral("status.info.unknown_time")));
  // A label that repeats the record's raw string means the time was passed through unformatted.
  // Without a creation time, this requires the label not to be empty.
  EXPECT_NE(created, record.createdAt.value_or(QString())) << "the time stamp was not read";
  EXPECT_EQ(shown(sheet, "object"), QStringLiteral("artifact"));
  if (file != SheetFile::missing) {
    ASSERT_TRUE(record.sizeBytes);
    EXPECT_EQ(*record.sizeBytes, QFileInfo(path).size());
    EXPECT_EQ(shown(sheet, "size"), formattedByteCount(QFileInfo(path).size()));
  }
  if (file == SheetFile::audio) {
    ASSERT_TRUE(record.mediaType);
    EXPECT_TRUE(record.mediaType->startsWith(QStringLiteral("audio/")))
        << record.mediaType->toStdString();
    ASSERT_TRUE(record.durationSeconds);
    EXPECT_GT(*record.durationSeconds, 0.0);
    EXPECT_EQ(shown(sheet, "duration"), formatOptionalDuration(record.durationSeconds));
  }
  EXPECT_EQ(offered(sheet, "play"), file == SheetFile::audio);
  EXPECT_TRUE(offered(sheet, "reveal"));
  EXPECT_TRUE(offered(sheet, "close"));
}

void fixRunTexts(QWidget& root) {
  static const QRegularExpression id(QStringLiteral("\\b(req|job|art)_([0-9a-f]{6,})"));
  static const QRegularExpression duration(QStringLiteral("\\b\\d+(\\.\\d+)? ms\\b"));
  static const QRegularExpression port(QStringLiteral(":\\d{5}\\b"));
  for (QLabel* label : root.findChildren<QLabel*>()) {
    QString text = label->text();
    if (text.isEmpty()) continue;
    const QString before = text;
    // Each search starts where the last match ended, since the zeros put in still match the
    // pattern and a search from the start would never finish. Only the hex digits change and their
    // number stays, so job_3fa9c1 becomes job_000000 and the offset stays valid.
    for (auto match = id.match(text); match.hasMatch();
         match = id.match(text, match.capturedEnd())) {
      text.replace(match.capturedStart(2), match.capturedLength(2),
                   QString(match.capturedLength(2), QLatin1Char('0')));
    }
    text.replace(duration, QStringLiteral("8 ms"));
    // Exactly five digits count as a port: :49152 is replaced, while :8080 stays as it is.
    text.replace(port, QStringLiteral(":19280"));
    if (text != before) label->setText(text);
  }
}

void keepRunPicture(QWidget& shown, const QString& name) {
  keepPicture(
      [&shown] {
        core::test::drainEvents();
        // The first render lays out what was built since the last paint; the texts are fixed
        // once the labels have their sizes (a label that fits its text to its width sets it
        // again when resized), and the second render shows them.
        shown.grab();
        core::test::drainEvents();
        fixRunTexts(shown);
        // Delivers the layout requests that the changed texts posted, so that the second render
        // does not show the old layout.
        core::test::drainEvents();
        return shown.grab().toImage();
      },
      name);
}

}  // namespace ondara::app::test
