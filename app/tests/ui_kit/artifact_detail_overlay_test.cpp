// The artifact detail sheet against a stand-in engine: the loaded record with its file state,
// play offered only for an existing audio file, the failed panel with the engine's message (an
// empty id too), and engine texts shown as text.
#include "app/audit/artifact_detail_overlay.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "app/audit/audit_artifact_row.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "support/fake_engine.hpp"
#include "support/ui_fixture.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::app {
namespace {

using core::test::CannedAnswer;

class ArtifactDetailOverlayTest : public ::testing::Test {
 protected:
  ArtifactDetailOverlayTest() {
    fixture_.fake().currentURL = engine_.baseURL();
    fixture_.fake().forwardsToEngine = true;
  }

  // The exists flag is simply what the record claims, independent of the disk, so a case can
  // report a missing file while its path points to a real one. Size and duration are the same for
  // each record.
  void answerRecord(const QString& id, const QString& path, const char* mediaType, bool exists,
                    const std::string& displayName = "take.wav") {
    nlohmann::json record = {{"id", id.toStdString()},     {"object", "artifact"},
                             {"path", path.toStdString()}, {"display_name", displayName},
                             {"media_type", mediaType},    {"size", 1536},
                             {"duration", 75.9},           {"exists", exists}};
    engine_.answer("GET", "/v1/artifacts/" + id.toStdString(), CannedAnswer(200, record.dump()));
  }

  // The close callback captures the fixture, so a returned sheet must not outlive the test body;
  // the tests hold it in a local.
  std::unique_ptr<ArtifactDetailOverlay> open(const ArtifactLookupContext& lookup) {
    auto overlay = std::make_unique<ArtifactDetailOverlay>(fixture_.viewModel(), lookup,
                                                           [this] { ++closes_; });
    overlay->show();
    return overlay;
  }

  // A missing chip yields an empty string, so callers can compare texts without dereferencing
  // null.
  QString fileState(ArtifactDetailOverlay& overlay) {
    auto* chip = overlay.findChild<QLabel*>(QStringLiteral("audit_overlay.artifact.file_state"));
    return chip ? chip->text() : QString();
  }

  // Declared before the fixture that forwards to it, so it is built first and destroyed last.
  core::test::FakeEngine engine_;
  test::UiFixture fixture_;
  QTemporaryDir folder_;
  int closes_ = 0;
};

TEST_F(ArtifactDetailOverlayTest, PresentAndMissingFilesAndWhoOffersPlay) {
  const QString wav = folder_.filePath(QStringLiteral("take.wav"));
  core::test::writeToneWav(wav, 0.5);
  // The rows share one real audio file, so only the record's fields decide the outcome. Audio/WAV
  // must still offer play, which means the media type is matched without regard to case; video/mp4
  // exists but does not; audio/wav with exists false loses play as well.
  const struct {
    const char* id;
    const char* mediaType;
    bool exists;
    const char* state;
    bool plays;
  } cases[] = {
      {"art_present", "audio/wav", true, "audit_overlay.status.file_present", true},
      {"art_caps", "Audio/WAV", true, "audit_overlay.status.file_present", true},
      {"art_video", "video/mp4", true, "audit_overlay.status.file_present", false},
      {"art_gone", "audio/wav", false, "audit_overlay.status.file_missing", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    answerRecord(QString::fromUtf8(c.id), wav, c.mediaType, c.exists);
    auto overlay =
        open({QString::fromUtf8(c.id), QStringLiteral("history.artifact.speech"), {}, {}});
    // Loading is asynchronous, and the chip and buttons checked below belong to the loaded body,
    // so a timeout has to end the test here.
    ASSERT_TRUE(fixture_.settle([&] { return overlay->bodyState() == QStringLiteral("loaded"); }));
    EXPECT_EQ(fileState(*overlay), localizedString(QString::fromUtf8(c.state)));
    EXPECT_EQ(
        overlay->findChild<QWidget*>(QStringLiteral("audit_overlay.artifact.play")) != nullptr,
        c.plays);
    // Reveal stays offered for a missing file.
    EXPECT_TRUE(overlay->findChild<QWidget*>(QStringLiteral("audit_overlay.artifact.reveal")));

    // The row loads the same id on its own and must reach the same decision on playback as the
    // sheet, for instance false for art_video in both.
    AuditArtifactRow row(fixture_.viewModel(), QString::fromUtf8(c.id), [] {});
    row.show();
    ASSERT_TRUE(fixture_.settle([&] { return row.hasLoaded(); }));
    EXPECT_EQ(row.offersPlayback(), c.plays);
  }
}

TEST_F(ArtifactDetailOverlayTest, FailureShowsTheMessageAndEmptyIdsLoadToo) {
  engine_.answer(
      "GET", "/v1/artifacts/art_unknown",
      CannedAnswer(404,
                   R"({"error": {"code": "artifact_not_found", "message": "No such artifact."}})"));
  auto failed = open({QStringLiteral("art_unknown"),
                      QStringLiteral("history.artifact.speech"),
                      {},
                      QStringLiteral("/tmp/recorded.wav")});
  ASSERT_TRUE(fixture_.settle([&] { return failed->bodyState() == QStringLiteral("failed"); }));
  // Checked before the value is dereferenced in the next lines.
  ASSERT_TRUE(failed->errorMessage());
  EXPECT_FALSE(failed->errorMessage()->isEmpty());
  EXPECT_EQ(failed->findChild<QLabel*>(QStringLiteral("audit_overlay.artifact.message"))->text(),
            *failed->errorMessage());
  EXPECT_FALSE(failed->detail());
  // The panel's title takes the header's ink, never plain white (unreadable on a light card).
  auto* title = failed->findChild<QLabel*>(QStringLiteral("audit_overlay.state_title"));
  ASSERT_TRUE(title);
  const QColor ink = title->palette().color(QPalette::WindowText);
  EXPECT_EQ(ink, tones::ink(AppearanceContext::shared().scheme(), 0.86, 0.96));
  EXPECT_NE(ink, QColor(Qt::white));

  // An empty id is looked up as any other and ends in the failed panel.
  const auto before = engine_.requests().size();
  // No answer was registered for this id, and no fallback path is given, unlike the lookup above.
  auto empty = open({QString(), QStringLiteral("history.artifact.speech"), {}, {}});
  ASSERT_TRUE(fixture_.settle([&] { return empty->bodyState() == QStringLiteral("failed"); }));
  // A higher request count shows that the failure came from a lookup that was sent, not from a
  // shortcut inside the sheet.
  EXPECT_GT(engine_.requests().size(), before);
  ASSERT_TRUE(empty->errorMessage());
  EXPECT_FALSE(empty->detail());
  // Without a record or a fallback path only the close button is offered.
  EXPECT_FALSE(empty->findChild<QWidget*>(QStringLiteral("audit_overlay.artifact.reveal")));
  // A click made in code runs its handlers before returning, so the counter can be read at once.
  // The first sheet shares this counter but was never closed, hence exactly one.
  empty->findChild<QAbstractButton*>(QStringLiteral("audit_overlay.artifact.close"))->click();
  EXPECT_EQ(closes_, 1);
}

TEST_F(ArtifactDetailOverlayTest, MarkupShowsAsTextAndANewLookupReloads) {
  // The display name comes from the engine and the title from the lookup, so both sources of text
  // carry tags.
  answerRecord(QStringLiteral("art_markup"), QStringLiteral("/nowhere/x.wav"), "audio/wav", false,
               "<b>bold</b>");
  auto overlay = open({QStringLiteral("art_markup"),
                       QStringLiteral("<i>title</i>"),
                       QStringLiteral("<u>sub</u>"),
                       {}});
  ASSERT_TRUE(fixture_.settle([&] { return overlay->bodyState() == QStringLiteral("loaded"); }));
  int withMarkup = 0;
  for (auto* label : overlay->findChildren<QLabel*>()) {
    if (label->text().contains(QStringLiteral("<b>")) ||
        label->text().contains(QStringLiteral("<i>"))) {
      ++withMarkup;
      // A QLabel left at its default format guesses, and would render text that looks like markup,
      // so plain text has to be set explicitly.
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
  }
  // The title and the display name, shown as they are.
  EXPECT_GE(withMarkup, 2);
  // Registered before the lookup changes, because the new lookup requests it.
  answerRecord(QStringLiteral("art_second"), QStringLiteral("/nowhere/y.wav"), "audio/wav", false);
  const auto before = engine_.requestsTo("/v1/artifacts/art_second").size();
  overlay->setLookup({QStringLiteral("art_second"), QStringLiteral("<i>title</i>"), {}, {}});
  // Waits for the new record's id, not for the loaded state, which the first record had already
  // reached. The detail is tested first because it may be empty during the reload.
  ASSERT_TRUE(fixture_.settle(
      [&] { return overlay->detail() && overlay->detail()->id == QStringLiteral("art_second"); }));
  EXPECT_EQ(engine_.requestsTo("/v1/artifacts/art_second").size(), before + 1);
  // The same identity keeps the record without a new load.
  overlay->setLookup(
      {QStringLiteral("art_second"), QStringLiteral("<i>title</i>"), QStringLiteral("other"), {}});
  // A new load, were one sent, would reach the engine within this time.
  QTest::qWait(300);
  // Only the subtitle differed in the last lookup, while id and title stayed the same, so the
  // count remains at the single request made for art_second.
  EXPECT_EQ(engine_.requestsTo("/v1/artifacts/art_second").size(), before + 1);
}

}  // namespace
}  // namespace ondara::app
