// The audio export service: metadata text, encoder listings, the ffmpeg search, the exact
// transcoder call, replacing destinations safely, one transcoder at a time, and Debian's ffmpeg.
#include "core/export/audio_export_service.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <future>

#include "core/playback/media_decode.hpp"
#include "core/support/child_process.hpp"
#include "support/event_wait.hpp"
#include "support/fake_ffmpeg.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

using ExportService = AudioExportService;

// Exports a short tone through the service and inspects the files and the command lines that
// result. Most tests use fake ffmpeg programs that record their arguments and can be told to fail
// or to hang; the last class runs the installed ffmpeg and ffprobe. The fixture decides where the
// service looks for programs, so a test knows which ones can be found. Expected failures go
// through failureOf, which returns the kind of error and leaves its text in details_.
QByteArray contents(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

TEST(AudioExportMetadataText, EscapesValuesAndWritesChaptersInMilliseconds) {
  // The equals sign, semicolon, hash and backslash have a meaning in ffmpeg's metadata format, so
  // each gets a backslash in front.
  EXPECT_EQ(ExportService::escapeMetadataValue(QStringLiteral("A=B; #1\\x")),
            QStringLiteral("A\\=B\\; \\#1\\\\x"));
  EXPECT_EQ(ExportService::escapeMetadataValue(QStringLiteral("a\nb\r")), QStringLiteral("a\\nb"));
  // 0.0025 s is 2.5 ms, and the half rounds up to 3. Negative times become 0.
  EXPECT_EQ(ExportService::milliseconds(0.0025), 3);
  EXPECT_EQ(ExportService::milliseconds(-0.2), 0);

  AudioExportMetadata metadata;
  metadata.title = QStringLiteral("Book");
  metadata.album = QStringLiteral("");
  // The chapters cover the edge cases. The second starts before 0 and has no title, so it gets
  // START=0 and no title line. The third has no length and the fourth no finite end, so both are
  // left out, as is the empty album.
  metadata.chapters = {{QStringLiteral("One"), 0.0025, 2},
                       {QStringLiteral(""), -0.2, 3},
                       {QStringLiteral("Empty"), 4, 4},
                       {QStringLiteral("Endless"), 5, std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(ExportService::metadataText(metadata),
            QStringLiteral(";FFMETADATA1\ntitle=Book\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=3\n"
                           "END=2000\ntitle=One\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=3000"));
  EXPECT_TRUE(metadata.hasContent());
  AudioExportMetadata empty;
  // A title that is set but empty does not count as content.
  empty.title = QStringLiteral("");
  EXPECT_FALSE(empty.hasContent());
}

TEST(AudioExportEncoders, ListingLinesWithASixCharacterColumnNameAnEncoder) {
  // The first token of a line must have exactly six characters and be followed by a name. The
  // dashes have six but no name, "bogus" has five, and the legend line passes with "=" as its
  // name. U+2028 ends a line like a line feed, and U+202F separates the column from the name.
  const auto names = ExportService::parseEncoderListing(QStringLiteral(
      "Encoders:\n V..... = Video\n ------\n V....D libx264   H.264\r\n A....D aac  AAC\n"
      " A....D libmp3lame MP3\u2028 A..... aac_at\n bogus\n A.....\u202flibopus x\n"));
  EXPECT_EQ(names, (std::set<QString>{"=", "aac", "aac_at", "libmp3lame", "libopus", "libx264"}))
      << "Unicode white space separates tokens too";
}

class AudioExportServiceTest : public ::testing::Test {
 protected:
  AudioExportServiceTest() {
    source_ = dir_.filePath("take.wav");
    test::writeToneWav(source_, 0.5);
  }

  // Only the programs passed in can be found: the converter path leads nowhere unless a test
  // changes it. The temporary folder lies inside the test's own folder, so leftovers can be looked
  // for.
  ExportService::Locations locations(const QStringList& fixed, std::optional<QString> path = {}) {
    ExportService::Locations where;
    where.fixedCandidates = fixed;
    where.path = std::move(path);
    where.afconvert = dir_.filePath("none/afconvert");  // this machine's tools play no part
    where.temporaryFolder = dir_.filePath("tmp");
    QDir().mkpath(where.temporaryFolder);
    return where;
  }

  // Only AudioExportError is caught; any other exception reaches the test framework and fails the
  // test.
  AudioExportError::Kind failureOf(ExportService& service, const QString& destination,
                                   AudioExportFormat format,
                                   const std::optional<AudioExportMetadata>& metadata = {}) {
    try {
      service.exportAudio(source_, destination, format, metadata);
    } catch (const AudioExportError& error) {
      details_ = error.details();
      return error.kind();
    }
    // The failure is recorded here; the value returned after it only satisfies the return type.
    ADD_FAILURE() << "the export succeeded";
    return AudioExportError::Kind::sameFile;
  }

  QTemporaryDir dir_;
  QString source_;
  // No value and an empty text mean different things: a program that printed nothing leaves an
  // empty text, and output that is not valid UTF-8 leaves no value.
  std::optional<QString> details_;
};

TEST_F(AudioExportServiceTest, AnInBundleCopyHidesTheOthers) {
  test::FakeFfmpeg bundled(dir_.filePath("bundle/Sidecar/bin"), {"aac"});
  test::FakeFfmpeg installed(dir_.filePath("opt"), {"libmp3lame"});
  ExportService::Locations where = locations({installed.path()});
  where.resourceFolder = dir_.filePath("bundle");
  ExportService service(where);
  EXPECT_EQ(service.ffmpegCandidates(), QStringList{bundled.path()});
  // The bundled copy has no MP3 encoder and the installed one does. The export fails all the same,
  // so the service does not fall back to the hidden copy.
  EXPECT_EQ(failureOf(service, dir_.filePath("out.mp3"), AudioExportFormat::mp3),
            AudioExportError::Kind::ffmpegUnavailable);
}

TEST_F(AudioExportServiceTest, PathRepeatsEmptyAndRelativeEntriesAreSkipped) {
  test::FakeFfmpeg local(dir_.filePath("local"), {"libmp3lame"});
  test::FakeFfmpeg other(dir_.filePath("other"), {"libmp3lame"});
  // The entries are the local folder, an empty one, the local folder again, a relative one and the
  // other folder. Two candidates remain, in the order of the path; the fixed candidate is dropped
  // because it does not exist.
  const QString path = local.folder() + "::" + local.folder() + ":relative:" + other.folder();
  ExportService service(locations({dir_.filePath("nowhere/ffmpeg")}, path));
  EXPECT_EQ(service.ffmpegCandidates(), (QStringList{local.path(), other.path()}));
  service.exportAudio(source_, dir_.filePath("a.mp3"), AudioExportFormat::mp3);
  service.exportAudio(source_, dir_.filePath("b.mp3"), AudioExportFormat::mp3);
  EXPECT_EQ(local.probes(), 1) << "probed once per process";
  // The search ends at the first program that has the encoder, so the second is not even asked.
  EXPECT_EQ(other.probes(), 0);
}

TEST_F(AudioExportServiceTest, TheTranscoderGetsExactlyTheseArguments) {
  test::FakeFfmpeg ffmpeg(dir_.filePath("bin"), {"libmp3lame", "aac", "aac_at"});
  ExportService service(locations({ffmpeg.path()}));
  AudioExportMetadata metadata;
  metadata.title = QStringLiteral("Take");
  const QString destination = dir_.filePath("out.mp3");
  service.exportAudio(source_, destination, AudioExportFormat::mp3, metadata);
  QStringList argv = ffmpeg.lastArguments();
  // Seventeen arguments are known in advance and the last is the output file. Checking the count
  // first makes the index and takeLast below valid.
  ASSERT_EQ(argv.size(), 18);
  const QString written = argv.takeLast();
  const QString metadataFile = argv[5];
  // The metadata file is the second input, so it has index 1 in the two mapping options, while the
  // audio is taken from input 0.
  EXPECT_EQ(argv, (QStringList{"-nostdin", "-y", "-i", source_, "-i", metadataFile, "-vn", "-map",
                               "0:a:0", "-map_metadata", "1", "-map_chapters", "1", "-codec:a",
                               "libmp3lame", "-q:a", "2"}));
  EXPECT_TRUE(metadataFile.startsWith(dir_.filePath("tmp/ondara-audio-metadata-")));
  EXPECT_TRUE(metadataFile.endsWith(".ffmetadata"));
  EXPECT_FALSE(QFile::exists(metadataFile)) << "removed after the run";
  EXPECT_TRUE(written.endsWith(".mp3")) << "ffmpeg takes the container from the extension";
  // The same folder means the same file system, so the finished file can take the destination's
  // place by a rename.
  EXPECT_EQ(QFileInfo(written).absolutePath(), dir_.path()) << "beside the destination";
  EXPECT_EQ(contents(destination), "encoded");
  EXPECT_TRUE(QDir(dir_.path()).entryList({".*partial*"}, QDir::Files | QDir::Hidden).isEmpty());

  // Without metadata there is no second input and no mapping of metadata or chapters.
  service.exportAudio(source_, dir_.filePath("out.m4a"), AudioExportFormat::m4a);
  argv = ffmpeg.lastArguments();
  // The output name is not known in advance, so it is taken off before the comparison.
  argv.removeLast();
  EXPECT_EQ(argv, (QStringList{"-nostdin", "-y", "-i", source_, "-vn", "-map", "0:a:0", "-codec:a",
                               "aac", "-b:a", "192k"}))
      << "no metadata file without content; aac before aac_at";
}

TEST_F(AudioExportServiceTest, AFailedTranscodeKeepsTheOldFileAndReportsItsOutput) {
  test::FakeFfmpeg ffmpeg(dir_.filePath("bin"), {"libmp3lame", "aac_at"});
  ExportService service(locations({ffmpeg.path()}));
  const QString destination = dir_.filePath("out.mp3");
  QFile::copy(source_, destination);
  // The bytes of the old file are kept so that the check after the failure covers its contents,
  // not just its existence.
  const QByteArray before = contents(destination);

  ffmpeg.failWith("  first line\nsecond line\n\n");
  EXPECT_EQ(failureOf(service, destination, AudioExportFormat::mp3),
            AudioExportError::Kind::exportFailed);
  // White space around the output is trimmed, while the line break inside it stays.
  EXPECT_EQ(details_, QStringLiteral("first line\nsecond line"));
  EXPECT_EQ(contents(destination), before);
  // The two files are the source and the old destination. The folders of the fake program and of
  // temporary files are not counted.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 2)
      << "no partial file is left";

  ffmpeg.failWith("");
  failureOf(service, destination, AudioExportFormat::mp3);
  // The program printed nothing, so the details are an empty text and not a missing one.
  EXPECT_EQ(details_, QString());
  ffmpeg.failWithBinaryOutput();
  failureOf(service, destination, AudioExportFormat::mp3);
  EXPECT_FALSE(details_) << "output that is not UTF-8";
}

TEST_F(AudioExportServiceTest, WavIsAByteIdenticalCopyAndTheSourceIsRefused) {
  // No ffmpeg is configured at all, so the WAV export has to work without one. It also ignores the
  // metadata, since the result must equal the source byte for byte.
  ExportService service(locations({}));
  const QString destination = dir_.filePath("copy.wav");
  QFile old(destination);
  old.open(QIODevice::WriteOnly);
  old.write("old");
  old.close();
  AudioExportMetadata metadata;
  metadata.title = QStringLiteral("ignored");
  service.exportAudio(source_, destination, AudioExportFormat::wav, metadata);
  EXPECT_EQ(contents(destination), contents(source_));

  EXPECT_EQ(failureOf(service, source_, AudioExportFormat::wav), AudioExportError::Kind::sameFile);
  EXPECT_TRUE(QFile::exists(source_));
  // The link has another name but leads to the source, so comparing paths as text would miss it.
  // The format makes no difference: MP3 is refused as well.
  QFile::link(source_, dir_.filePath("link.wav"));
  EXPECT_EQ(failureOf(service, dir_.filePath("link.wav"), AudioExportFormat::mp3),
            AudioExportError::Kind::sameFile);
  QFile::remove(source_);
  EXPECT_EQ(failureOf(service, destination, AudioExportFormat::wav),
            AudioExportError::Kind::sourceMissing);
  // There is no ffmpeg here either, yet the missing source is what gets reported, so the source is
  // checked before the search for a program.
  EXPECT_EQ(failureOf(service, destination, AudioExportFormat::mp3),
            AudioExportError::Kind::sourceMissing);
}

TEST_F(AudioExportServiceTest, NoFfmpegAnywhere) {
  // The path is set but empty, which must give no candidates.
  ExportService service(locations({}, QString()));
  EXPECT_EQ(failureOf(service, dir_.filePath("o.mp3"), AudioExportFormat::mp3),
            AudioExportError::Kind::ffmpegUnavailable);
  EXPECT_EQ(failureOf(service, dir_.filePath("o.m4a"), AudioExportFormat::m4a),
            AudioExportError::Kind::ffmpegUnavailable);
}

// M4A drops whatever the ffmpeg route gave and takes the system converter's outcome.
TEST_F(AudioExportServiceTest, M4aFallsBackToTheSystemConverter) {
  test::FakeFfmpeg ffmpeg(dir_.filePath("bin"), {"aac"});
  test::FakeFfmpeg converter(dir_.filePath("converter"), {});
  ExportService::Locations where = locations({ffmpeg.path()});
  // This service is built before the converter path is set, so the two services differ only in
  // having a converter.
  ExportService absent(where);
  where.afconvert = converter.path();
  ExportService present(where);
  const QString destination = dir_.filePath("out.m4a");

  ffmpeg.failWith("ffmpeg broke");
  EXPECT_EQ(failureOf(absent, destination, AudioExportFormat::m4a),
            AudioExportError::Kind::ffmpegUnavailable)
      << "no converter: the ffmpeg error is not reported";
  EXPECT_FALSE(QFile::exists(destination));

  // The fake ffmpeg is still set to fail, so the file can only come from the converter.
  present.exportAudio(source_, destination, AudioExportFormat::m4a);
  QStringList argv = converter.lastArguments();
  ASSERT_EQ(argv.size(), 6);
  const QString written = argv.takeLast();
  EXPECT_EQ(argv, (QStringList{"-f", "m4af", "-d", "aac", source_}));
  EXPECT_EQ(QFileInfo(written).absolutePath(), dir_.path()) << "beside the destination";
  EXPECT_EQ(contents(destination), "encoded");

  converter.failWith("converter broke\n");
  EXPECT_EQ(failureOf(present, destination, AudioExportFormat::m4a),
            AudioExportError::Kind::exportFailed);
  EXPECT_EQ(details_, QStringLiteral("converter broke")) << "the converter's own output";

  ExportService::Locations noFfmpeg = locations({}, QString());
  noFfmpeg.afconvert = where.afconvert;
  ExportService withoutFfmpeg(noFfmpeg);
  // The fake program keeps its failure setting in a file of this name; removing it makes the
  // converter succeed again.
  QFile::remove(converter.folder() + "/fail");
  withoutFfmpeg.exportAudio(source_, destination, AudioExportFormat::m4a);
  EXPECT_EQ(contents(destination), "encoded") << "no ffmpeg anywhere";
  EXPECT_EQ(failureOf(withoutFfmpeg, dir_.filePath("o.mp3"), AudioExportFormat::mp3),
            AudioExportError::Kind::ffmpegUnavailable)
      << "MP3 never uses the converter";
}

TEST_F(AudioExportServiceTest, ASecondTranscodeEndsTheFirst) {
  test::FakeFfmpeg slow(dir_.filePath("slow"), {"libmp3lame"});
  ExportService service(locations({slow.path()}));
  // The first transcode would never end by itself, so its end shows that the second one stopped
  // it.
  slow.sleepUntilKilled(true);
  auto first = std::async(std::launch::async, [&] {
    return failureOf(service, dir_.filePath("first.mp3"), AudioExportFormat::mp3);
  });
  // The first program must be running before the second export starts; otherwise there might be
  // nothing to end yet.
  ASSERT_TRUE(test::spinUntil([&] { return slow.started(); }));
  // The switch comes after the first program has started, so that one keeps sleeping and only the
  // second run finishes normally.
  slow.sleepUntilKilled(false);
  service.exportAudio(source_, dir_.filePath("second.mp3"), AudioExportFormat::mp3);
  // get() waits for the other thread, so the file checks below run only after the first export has
  // given up.
  EXPECT_EQ(first.get(), AudioExportError::Kind::exportFailed);
  EXPECT_FALSE(QFile::exists(dir_.filePath("first.mp3")));
  EXPECT_TRUE(QFile::exists(dir_.filePath("second.mp3")));
}

// -- Debian's ffmpeg --

class RealFfmpegExportTest : public AudioExportServiceTest {
 protected:
  // Skipping in SetUp keeps the test body from running, so the tests may dereference both paths
  // without checking them again.
  void SetUp() override {
    ffmpeg_ = executableOnPath(QStringLiteral("ffmpeg"));
    ffprobe_ = executableOnPath(QStringLiteral("ffprobe"));
    if (!ffmpeg_ || !ffprobe_) GTEST_SKIP() << "no ffmpeg";
  }

  // Returns the requested entries as plain key=value lines without section marks, which a test can
  // search for a piece of text. The output is read only after the process has ended.
  QString probe(const QString& file, const QString& entries) {
    ChildProcess process(*ffprobe_,
                         {"-v", "error", "-show_entries", entries, "-of", "default=nw=1", file},
                         {true, true});
    EXPECT_TRUE(process.start());
    process.wait();
    return QString::fromUtf8(process.standardOutput());
  }

  std::optional<QString> ffmpeg_;
  std::optional<QString> ffprobe_;
};

TEST_F(RealFfmpegExportTest, Mp3AndM4aCarryTitleAndChapters) {
  // The half-second tone of the fixture is replaced, because the chapters below reach up to 3 s.
  test::writeToneWav(source_, 3.0);
  ExportService service(locations({*ffmpeg_}));
  AudioExportMetadata metadata;
  // The title contains characters that are escaped in the metadata file. They must come back from
  // the finished file without their backslashes.
  metadata.title = QStringLiteral("Chapter = one; #1");
  metadata.chapters = {{QStringLiteral("Start"), 0, 1.5}, {QStringLiteral("End"), 1.5, 3}};
  for (const auto& [format, codec] :
       {std::pair{AudioExportFormat::mp3, "mp3"}, std::pair{AudioExportFormat::m4a, "aac"}}) {
    SCOPED_TRACE(codec);
    const QString out = dir_.filePath("book." + rawValue(format));
    service.exportAudio(source_, out, format, metadata);
    EXPECT_TRUE(probe(out, "stream=codec_name").contains(QStringLiteral("codec_name=") + codec));
    EXPECT_TRUE(probe(out, "format_tags=title").contains("Chapter = one; #1"));
    ChildProcess chapters(*ffprobe_, {"-v", "error", "-show_chapters", out}, {true, true});
    ASSERT_TRUE(chapters.start());
    chapters.wait();
    // ffprobe prints one such section for each chapter.
    EXPECT_EQ(chapters.standardOutput().count("[CHAPTER]"), 2);
  }
  EXPECT_TRUE(QDir(dir_.filePath("tmp")).isEmpty()) << "no metadata file left";
}

TEST_F(RealFfmpegExportTest, AFailingTranscodeLeavesTheDestinationAlone) {
  ExportService service(locations({*ffmpeg_}));
  const QString destination = dir_.filePath("keep.mp3");
  service.exportAudio(source_, destination, AudioExportFormat::mp3);
  const QByteArray before = contents(destination);
  // The source keeps its name but no longer holds audio, so ffmpeg starts and then fails on its
  // input.
  QFile broken(source_);
  broken.open(QIODevice::WriteOnly);
  broken.write("not audio at all");
  broken.close();
  EXPECT_EQ(failureOf(service, destination, AudioExportFormat::mp3),
            AudioExportError::Kind::exportFailed);
  // The wording belongs to the installed ffmpeg, so the test asks only that there is some.
  EXPECT_TRUE(details_ && !details_->isEmpty());
  EXPECT_EQ(contents(destination), before);
}

}  // namespace
}  // namespace ondara::core
