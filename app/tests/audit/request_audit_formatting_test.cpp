// Capability kinds, titles, subtitles, symbols and tints; meaningful and visible entries; the
// caller presentation; and the workspace's metrics, selection, badge and input rows.
#include "app/audit/request_audit_formatting.hpp"

#include <gtest/gtest.h>

#include <QLocale>

#include <cstdlib>
#include <ctime>

#include "app/ui_kit/text_lookup.hpp"
#include "core/settings/settings.hpp"

namespace ondara::app {
namespace {

namespace F = RequestAuditFormatting;
using K = AuditCapabilityKind;

// The request id is derived from the path, so tests can write it out, as in "req_/c" for "/c". Two
// entries with the same path share an id unless a test changes it.
core::RequestAuditEntry requestEntry(const QString& path, std::optional<QString> capability = {},
                                     const QString& method = QStringLiteral("GET")) {
  core::RequestAuditEntry result;
  result.requestID = QStringLiteral("req_") + path;
  result.id = result.requestID;
  result.method = method;
  result.path = path;
  result.capabilityID = std::move(capability);
  return result;
}

// Size, ends and one middle position are pinned, so adding or moving a kind has to be matched
// here.
TEST(AuditCapabilityKinds, CasesInOrderWithTitleKeys) {
  ASSERT_EQ(allCases().size(), 21u);
  EXPECT_EQ(allCases().front(), K::aiTextReview);
  EXPECT_EQ(allCases()[15], K::job);
  EXPECT_EQ(allCases().back(), K::unknown);
  EXPECT_EQ(titleKey(K::modelDownload), QStringLiteral("audit_overlay.capability.model_download"));
  // The unknown kind has no title of its own; a title is then built from the capability id, or
  // from the method and path.
  EXPECT_EQ(titleKey(K::unknown), QString());
  for (const K kind : allCases())
    if (kind != K::unknown) {
      // The lookup hands back a key it has no text for, so a result equal to the key means a
      // missing translation.
      EXPECT_NE(localizedString(titleKey(kind)), titleKey(kind));
    }
}

TEST(AuditCapabilityKinds, ClassifyRowsFirstMatchWins) {
  const struct {
    const char* id;
    // Chooses between singular and plural kinds: "artifact.read" gives artifact when false and
    // artifacts when true, and "jobs.x" gives job or jobs. An id that matches nothing stays
    // unknown either way.
    bool collections;
    K kind;
  } cases[] = {
      {"tts.voice_design", false, K::voiceDesign},
      {"text.analyze.speech_script", false, K::analyzeScript},
      {"audio.voice_swap", false, K::conversion},
      {"history.purge", false, K::history},
      {"models.download.pause", false, K::modelDownload},
      {"STORAGE.temporary.clear", false, K::storage},
      {"tts.speech_segments", false, K::speechSegments},
      {"artifact.read", false, K::artifact},
      {"artifact.read", true, K::artifacts},
      {"jobs.x", false, K::job},
      {"jobs.x", true, K::jobs},
      {"voice.preview", false, K::voicePreview},
      {"voice.delete", false, K::voiceDelete},
      {"something.else", true, K::unknown},
      {"", true, K::unknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classify(QString::fromLatin1(c.id), c.collections), c.kind) << c.id;
}

// Ids are matched without regard to case. A kind without a subtitle gives nullopt, not an empty
// key, so a caller can fall back to something else.
TEST(AuditCapabilityKinds, TitlesAndSubtitlesOfIds) {
  EXPECT_EQ(F::capabilityTitleKey(QStringLiteral("TTS.SPEECH")),
            QStringLiteral("audit_overlay.capability.speech"));
  EXPECT_EQ(F::capabilityTitleKey(QStringLiteral("MODELS.DOWNLOAD")),
            QStringLiteral("audit_overlay.capability.model_download"));
  EXPECT_EQ(F::capabilitySubtitleKey(QStringLiteral("MODELS.DOWNLOAD")),
            QStringLiteral("audit_overlay.capability.subtitle.model_download"));
  EXPECT_EQ(F::capabilitySubtitleKey(QStringLiteral("tts.speech")), std::nullopt);
  // With the id alone the singular kind is used; the same id on an entry whose path is /v1/jobs is
  // classed as jobs in the table of entries below.
  EXPECT_EQ(F::capabilityTitleKey(QStringLiteral("jobs.x")),
            QStringLiteral("audit_overlay.capability.job"));
  // Dots and underscores both separate words, runs of them count once, and the rest of each word
  // is lowered: "custom__thing..run_NOW" splits into custom, thing, run, NOW and becomes "Custom
  // Thing Run Now".
  EXPECT_EQ(F::capabilityTitleKey(QStringLiteral("custom__thing..run_NOW")),
            QStringLiteral("Custom Thing Run Now"));
  EXPECT_EQ(F::capabilityTitleKey(QStringLiteral("._.")), QString());
  // A title built from an id passes through the text lookup unchanged, so callers can treat it
  // like a key.
  EXPECT_EQ(localizedString(F::capabilityTitleKey(QStringLiteral("custom.thing"))),
            QStringLiteral("Custom Thing"));
}

// Kind and meaningfulness are separate answers. A speech job with an empty capability is classed
// as job yet is meaningful, while reading /v1/jobs/job_1 is a job and is not. Likewise /health and
// /example are both unknown, but only /example counts. A trailing slash or capitals in a path do
// not change the result.
TEST(AuditCapabilityKinds, KindsOfEntries) {
  const struct {
    const char* path;
    std::optional<QString> capability;
    K kind;
    bool meaningful;
  } cases[] = {
      {"/v1/jobs", QStringLiteral("jobs.x"), K::jobs, false},
      {"/v1/jobs/audio/transcriptions", std::nullopt, K::transcribe, true},
      {"/v1/jobs/audio/transcriptions/", std::nullopt, K::transcribe, true},
      {"/v1/jobs/job_1", std::nullopt, K::job, false},
      {"/v1/jobs/audio/speech", QString(), K::job, true},
      {"/v1/x", QStringLiteral("text.analyze.transcript_edits"), K::aiTextReview, true},
      {"/v1/Text/Transcript-Edits", std::nullopt, K::aiTextReview, true},
      {"/v1/audio/analyze/silence", std::nullopt, K::silenceReview, true},
      {"/v1/x", QStringLiteral("Audio.Analyze.Silence"), K::silenceReview, true},
      {"/v1/voices/designs", std::nullopt, K::voiceDesign, true},
      {"/v1/artifacts/a1", std::nullopt, K::artifact, false},
      {"/v1/artifacts/a1", QStringLiteral("artifacts.read"), K::artifacts, false},
      {"/v1/history/speech", std::nullopt, K::speech, false},
      {"/health", std::nullopt, K::unknown, false},
      {"/example", std::nullopt, K::unknown, true},
  };
  for (const auto& c : cases) {
    const auto e = requestEntry(QString::fromLatin1(c.path), c.capability);
    EXPECT_EQ(F::capabilityKind(e), c.kind) << c.path;
    EXPECT_EQ(F::isMeaningfulRequest(e), c.meaningful) << c.path;
  }
  EXPECT_EQ(F::subtitleKey(requestEntry("/v1/x", QStringLiteral("text.analyze.transcript_edits"))),
            QStringLiteral("audit_overlay.capability.subtitle.ai_text_review"));
  EXPECT_EQ(F::subtitleKey(requestEntry("/v1/models/download", QStringLiteral("Models.Download"))),
            QStringLiteral("audit_overlay.capability.subtitle.model_download"));
  // The voice preview kind has no subtitle text, so the request's path stands in for it.
  EXPECT_EQ(F::subtitleKey(requestEntry("/v1/voices/x/preview", QStringLiteral("voice.preview"))),
            QStringLiteral("/v1/voices/x/preview"));
  // With neither a capability nor a known path, the title is the method followed by the path.
  EXPECT_EQ(F::entryTitleKey(requestEntry("/example")), QStringLiteral("GET /example"));
}

TEST(AuditCapabilityKinds, SymbolsAndTints) {
  const QColor accent(10, 20, 30);
  const auto speech = requestEntry("/v1/jobs/audio/speech", QStringLiteral("tts.speech"));
  EXPECT_EQ(F::capabilitySymbolName(speech), QStringLiteral("waveform"));
  EXPECT_EQ(F::capabilityTint(speech, accent), accent);
  EXPECT_EQ(F::capabilityTintName(K::modelDownload), AuditTint::indigo);
  EXPECT_EQ(F::capabilitySymbolName(K::jobs), QStringLiteral("briefcase"));
  // Unlike the title, the symbol has a value for the unknown kind too, so a row has an icon in any
  // case.
  EXPECT_EQ(F::capabilitySymbolName(K::unknown), QStringLiteral("terminal"));
  EXPECT_NE(F::capabilityTint(requestEntry("/v1/x", QStringLiteral("voice.clone")), accent),
            accent);
}

// The platform colours of each appearance: the dark one is brighter.
TEST(AuditCapabilityKinds, TintsFollowTheAppearance) {
  const QColor accent(10, 20, 30);
  const auto clone = requestEntry("/v1/x", QStringLiteral("voice.clone"));
  EXPECT_EQ(F::capabilityTint(clone, accent, ColorScheme::light), QColor(0, 199, 190));
  EXPECT_EQ(F::capabilityTint(clone, accent, ColorScheme::dark), QColor(99, 230, 226));
  EXPECT_EQ(F::tintColor(AuditTint::orange, accent, ColorScheme::dark), QColor(255, 159, 10));
  // Secondary depends on the colour scheme although the accent passed in is the same; the accent
  // tint below is handed back exactly as given, even in the dark scheme.
  EXPECT_NE(F::tintColor(AuditTint::secondary, accent, ColorScheme::light),
            F::tintColor(AuditTint::secondary, accent, ColorScheme::dark));
  EXPECT_EQ(F::tintColor(AuditTint::accent, accent, ColorScheme::dark), accent);
}

// The two review tests fold case under the user's locale.
TEST(AuditCapabilityKinds, ReviewTestsFoldCaseUnderTheLocale) {
  // A default-constructed QLocale takes the current default, which is kept here to be put back
  // later.
  const QLocale before;
  const auto path = requestEntry("/V1/TRANSCRIPT-EDITS");
  EXPECT_TRUE(F::isAITextReview(path));
  EXPECT_TRUE(F::isSilenceReview(requestEntry("/v1/Audio/Analyze/Silence")));
  QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
  const bool turkish = F::isAITextReview(path);
  const bool lowerStillMatches = F::isAITextReview(requestEntry("/v1/transcript-edits"));
  // The default locale belongs to the whole process, so it is restored before the expectations
  // run; later tests would otherwise fold text by Turkish rules.
  QLocale::setDefault(before);
  EXPECT_FALSE(turkish);
  EXPECT_TRUE(lowerStillMatches);
}

// A hyphen does not split words but the letter after it is capitalised, so "cache-clear.now" gives
// "Cache-Clear Now". An id made of separators alone gives an empty title.
TEST(AuditCapabilityKinds, UnknownIdsAreTitledWordByWord) {
  const struct {
    const char* id;
    const char* title;
  } cases[] = {
      {"custom.thing_DONE", "Custom Thing Done"},
      {"a..b__c", "A B C"},
      {"cache-clear.now", "Cache-Clear Now"},
      {"._.", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(F::capabilityTitleKey(QString::fromLatin1(c.id)), QString::fromLatin1(c.title))
        << c.id;
}

// Audit routes would otherwise fill the list with the workspace's own reads. They are dropped with
// both flags off, with or without a leading or trailing slash.
TEST(AuditCapabilityKinds, VisibleEntriesDropAuditRoutesAlways) {
  const QList<core::RequestAuditEntry> all = {
      requestEntry("v1/audit/callers"), requestEntry("/v1/audit/requests/"),
      requestEntry("/health"), requestEntry("/v1/jobs/job_1"),
      requestEntry("/v1/jobs/audio/speech", QStringLiteral("tts.speech"))};
  auto paths = [](const QList<core::RequestAuditEntry>& list) {
    QStringList out;
    for (const auto& e : list) out.append(e.path);
    return out;
  };
  EXPECT_EQ(paths(F::visibleEntries(all, false, false)),
            (QStringList{"/health", "/v1/jobs/job_1", "/v1/jobs/audio/speech"}));
  // Either flag alone is enough to remove the health check and the job poll, leaving the speech
  // request.
  EXPECT_EQ(paths(F::visibleEntries(all, true, false)), QStringList{"/v1/jobs/audio/speech"});
  EXPECT_EQ(paths(F::visibleEntries(all, false, true)), QStringList{"/v1/jobs/audio/speech"});
}

// Surrounding spaces are trimmed, and a blank caller falls through to the user agent, then to the
// host. A caller equal to the user agent is credited to User-Agent, so "curl/8.5.0" in both gives
// that source and is not repeated in the subtitle. A known agent is renamed only when the name
// came from the user agent: "my-urllib3-tool" sent as caller keeps its name.
TEST(CallerPresentation, Cases) {
  const QString local = localizedString(QStringLiteral("audit_workspace.local_client"));
  const QString agent = QStringLiteral("Python-urllib/3.11");
  const struct {
    std::optional<QString> caller, userAgent, host;
    F::CallerPresentation expected;
  } cases[] = {
      {{}, {}, {}, {local, {}, {}, false}},
      {{},
       {},
       QStringLiteral("127.0.0.1"),
       {local, QStringLiteral("127.0.0.1"), QStringLiteral("client host"), false}},
      {QStringLiteral("Ondara App"),
       QStringLiteral("Mozilla/5.0"),
       {},
       {QStringLiteral("Ondara App"), {}, QStringLiteral("X-Ondara-Caller"), false}},
      {agent,
       agent,
       QStringLiteral("127.0.0.1"),
       {QStringLiteral("Hermes Agent"), agent + QStringLiteral(" \u00B7 127.0.0.1"),
        QStringLiteral("User-Agent"), false}},
      {QStringLiteral("curl/8.5.0"),
       QStringLiteral("curl/8.5.0"),
       QStringLiteral("::1"),
       {QStringLiteral("curl/8.5.0"), QStringLiteral("::1"), QStringLiteral("User-Agent"), true}},
      {QStringLiteral("Mozilla/5.0"),
       QStringLiteral("Mozilla/5.0"),
       {},
       {QStringLiteral("Mozilla/5.0"), {}, QStringLiteral("User-Agent"), true}},
      {{}, agent, {}, {QStringLiteral("Hermes Agent"), agent, QStringLiteral("User-Agent"), false}},
      {QStringLiteral("   "),
       QStringLiteral(" curl/8 "),
       QStringLiteral(" h "),
       {QStringLiteral("curl/8"), QStringLiteral("h"), QStringLiteral("User-Agent"), true}},
      {QStringLiteral("my-urllib3-tool"),
       QStringLiteral("curl/8"),
       {},
       {QStringLiteral("my-urllib3-tool"), {}, QStringLiteral("X-Ondara-Caller"), true}},
      {QStringLiteral("my-agent"),
       QStringLiteral("curl/8.5.0"),
       {},
       {QStringLiteral("my-agent"), {}, QStringLiteral("X-Ondara-Caller"), true}},
  };
  for (const auto& c : cases) {
    auto e = requestEntry("/x");
    e.caller = c.caller;
    e.userAgent = c.userAgent;
    e.clientHost = c.host;
    EXPECT_EQ(F::callerPresentation(e), c.expected) << c.caller.value_or("-").toStdString();
  }
  // The match ignores case and needs just part of the text, so a version after the name does not
  // matter.
  EXPECT_EQ(F::knownAgentName(QStringLiteral("URLLIB3/2")), QStringLiteral("Hermes Agent"));
  EXPECT_FALSE(F::looksTechnical(QStringLiteral("Ondara App")));
  EXPECT_TRUE(F::looksTechnical(QStringLiteral("python-httpx/0.27")));
}

// The rows sit on the edges: 399 is still ok and 400 is already an error. 202 has its own orange
// badge, because the work has been accepted but not finished, while 200 and 201 read as completed.
TEST(StatusBadge, Table) {
  const struct {
    const char* method;
    qint64 status;
    AuditBadgeColor color;
    const char* key;
  } cases[] = {
      {"GET", 399, AuditBadgeColor::green, "audit_workspace.status.ok"},
      {"GET", 400, AuditBadgeColor::red, "audit_workspace.status.error"},
      {"POST", 500, AuditBadgeColor::red, "audit_workspace.status.error"},
      {"GET", 202, AuditBadgeColor::orange, "audit_workspace.status.accepted"},
      {"get", 200, AuditBadgeColor::green, "audit_workspace.status.completed"},
      {"POST", 201, AuditBadgeColor::green, "audit_workspace.status.completed"},
  };
  for (const auto& c : cases) {
    auto e = requestEntry("/x", {}, QString::fromLatin1(c.method));
    e.statusCode = c.status;
    EXPECT_EQ(statusBadge(e), (AuditStatusBadge{c.color, QString::fromLatin1(c.key)}))
        << c.method << c.status;
  }
}

TEST(SummaryRows, OrderUnitsAndSkippedValues) {
  auto e =
      requestEntry("/v1/audio/analyze/silence", QStringLiteral("audio.analyze.silence"), "POST");
  // Three entries get no row: "null" in lower case, the empty value, and speed, which has a real
  // value. "NULL" in capitals is kept as ordinary text.
  e.inputSummary = {{"language", "de"},       {"input_preview", "Hallo"},
                    {"speed", "1.2"},         {"threshold_db", "-40"},
                    {"padding_ms", "120 ms"}, {"frame_duration_ms", "20"},
                    {"display_name", "null"}, {"voice_asset_id", ""},
                    {"source_note", "NULL"},  {"model", "m1"}};
  QStringList ids, values;
  for (const auto& row : summaryRows(e)) {
    ids.append(row.id);
    values.append(row.value);
  }
  // The rows follow a fixed order of their own, not the order in which the values were given or
  // sorted by key.
  EXPECT_EQ(ids, (QStringList{"input_preview", "source_note", "language", "model", "threshold_db",
                              "frame_duration_ms", "padding_ms"}));
  // A unit is added only where it is missing: "20" becomes "20 ms", while "120 ms" stays as it is.
  EXPECT_EQ(values, (QStringList{"Hallo", "NULL", "de", "m1", "-40 dB", "20 ms", "120 ms"}));
  // The check for an existing unit looks for a space and the exact spelling, so "-40dB" and "-40
  // DB" both get another " dB", and "-40 dB" does not.
  EXPECT_EQ(summaryValue(QStringLiteral("-40dB"), QStringLiteral("threshold_db")),
            QStringLiteral("-40dB dB"));
  EXPECT_EQ(summaryValue(QStringLiteral("-40 dB"), QStringLiteral("threshold_db")),
            QStringLiteral("-40 dB"));
  EXPECT_EQ(summaryValue(QStringLiteral("-40 DB"), QStringLiteral("threshold_db")),
            QStringLiteral("-40 DB dB"));
  EXPECT_EQ(summaryLabel(QStringLiteral("minimum_gap_ms")), QStringLiteral("Min Gap"));
  EXPECT_EQ(summaryLabel(QStringLiteral("model")), QStringLiteral("Model"));
  // When the second argument is true the spacing is 0 whatever this id would otherwise get; when
  // false it depends on the id, 10 for model and 1 for language.
  EXPECT_EQ(summaryRowSpacing(QStringLiteral("model"), true), 0);
  EXPECT_EQ(summaryRowSpacing(QStringLiteral("model"), false), 10);
  EXPECT_EQ(summaryRowSpacing(QStringLiteral("language"), false), 1);
}

TEST(TranscriptPreview, RecordedHistoryAndCollapsing) {
  auto e = requestEntry("/v1/jobs/audio/transcriptions", {}, "POST");
  core::TranscriptionHistoryEntry item;
  item.requestID = e.requestID;
  item.text = QStringLiteral("one\ttwo\n\nthree  four ");
  QList<core::TranscriptionHistoryEntry> history = {item};

  // The recorded text "null" counts as no preview, so the text is taken from the history item with
  // the same request id. Tabs, line breaks and double spaces become single spaces and the end is
  // trimmed.
  e.inputSummary = {{"transcript_preview", "null"}, {"model", "m"}};
  EXPECT_EQ(transcriptPreview(e, history), QStringLiteral("one two three four"));
  EXPECT_EQ(transcriptPreview(e, {}), std::nullopt);

  // A recorded preview wins over the history and is returned whole: 500 characters are not
  // shortened here.
  const QString recorded(500, QLatin1Char('a'));
  e.inputSummary[QStringLiteral("transcript_preview")] = recorded;
  EXPECT_EQ(transcriptPreview(e, history), recorded);

  auto speech = requestEntry("/v1/jobs/audio/speech", QStringLiteral("tts.speech"), "POST");
  // The ids are made equal on purpose: a speech request must not pick up a transcription even when
  // the request id matches.
  speech.requestID = e.requestID;
  EXPECT_EQ(matchingTranscriptionEntry(speech, history), std::nullopt);
  EXPECT_EQ(transcriptPreview(speech, history), std::nullopt);

  item.text = QString();
  // An empty transcript that was found gives an empty string, not nullopt, so a caller can tell it
  // from a request with no transcript.
  EXPECT_EQ(transcriptPreview(requestEntry("/v1/jobs/audio/transcriptions"), {[&] {
                                auto copy = item;
                                // This is the id requestEntry builds from the path, written out so
                                // that the history item matches the entry.
                                copy.requestID =
                                    QStringLiteral("req_/v1/jobs/audio/transcriptions");
                                return copy;
                              }()}),
            QString());
}

TEST(TranscriptPreview, CollapsedPreviewCountsCharacters) {
  const QString exact(180, QLatin1Char('b'));
  // A text of exactly the limit is left alone; shortening starts at one character more.
  EXPECT_EQ(collapsedPreview(exact, 180), exact);
  // These are 181 characters. The first 179 are kept, the space at the cut is dropped, and three
  // dots follow the 178 letters.
  const QString longer = QString(178, QLatin1Char('c')) + QStringLiteral(" de");
  EXPECT_EQ(collapsedPreview(longer, 180), QString(178, QLatin1Char('c')) + QStringLiteral("..."));
  // An emoji (a surrogate pair) and a letter with a combining accent at the cut stay whole.
  const QString emoji = QStringLiteral("\U0001F600");
  // The emoji is two UTF-16 units but one character, so the text has 181 characters and the cut
  // after 179 falls right behind the emoji. Counting units would split the pair.
  const QString withEmoji = QString(178, QLatin1Char('x')) + emoji + QStringLiteral("yz");
  EXPECT_EQ(collapsedPreview(withEmoji, 180), QString(178, QLatin1Char('x')) + emoji + "...");
  const QString accented = QStringLiteral("e\u0301");
  QString combined;
  // Each accented letter takes two units, so 181 letters are 362 units. They are shortened to 179
  // letters and dots, while the 360 units below are exactly 180 letters and stay whole.
  for (int i = 0; i < 181; ++i) combined += accented;
  QString expected;
  for (int i = 0; i < 179; ++i) expected += accented;
  EXPECT_EQ(collapsedPreview(combined, 180), expected + QStringLiteral("..."));
  EXPECT_EQ(collapsedPreview(combined.left(180 * 2), 180), combined.left(360));
  EXPECT_EQ(collapsedPreview(QStringLiteral(" \t\n "), 180), QString());
}

// Which day counts as today depends on the process's time zone, so it is pinned to one with a
// known offset and put back after each test.
class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    // The value is copied at once, because the pointer from getenv may stop being valid when
    // setenv changes the variable.
    if (old) saved_ = old;
    // Remembers whether the variable existed at all, so that teardown can tell an unset zone from
    // an empty one and unset it again.
    hadZone_ = old != nullptr;
    setenv("TZ", "America/New_York", 1);
    tzset();
  }
  void TearDown() override {
    if (hadZone_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string saved_;
  bool hadZone_ = false;
};

TEST_F(LocalZone, RequestsTodayFollowLocalDay) {
  // 2026-03-10 12:00 in New York is 16:00 UTC.
  const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-10T16:00:00Z"), Qt::ISODate);
  auto at = [](const char* when) {
    auto e = requestEntry("/v1/jobs/audio/speech");
    e.completedAt = QString::fromLatin1(when);
    return e;
  };
  // The local day runs from 04:00 UTC up to, but not including, 04:00 UTC on the next date. The
  // second and third entries fall inside it. The fourth is exactly 04:00 UTC once its offset is
  // applied, so it is already tomorrow, and the text that is no date is skipped.
  const QList<core::RequestAuditEntry> entries = {
      at("2026-03-10T03:59:00Z"),       // 23:59 yesterday, local
      at("2026-03-10T04:01:00Z"),       // 00:01 today
      at("2026-03-10T05:01:00.250Z"),   // with a fraction
      at("2026-03-11T03:00:00-01:00"),  // 00:00 the next day
      at("yesterday"),
  };
  EXPECT_EQ(requestsTodayCount(entries, now), 2);

  // The language lives in the shared settings, so its old value is kept and written back at the
  // end of the test.
  core::UserDefaults& defaults = core::UserDefaults::standard();
  const QVariant language = defaults.value(core::OndaraSettingKeys::appLanguage);
  // Set before the texts are looked up, since the expected phrases below are in English.
  defaults.setValue(core::OndaraSettingKeys::appLanguage, QStringLiteral("english"));
  const QString none = localizedString(QStringLiteral("audit.status.no_activity"));
  EXPECT_EQ(lastActivityText({}, now), none);
  // Only the first entry is consulted: an unreadable time there gives the no-activity text
  // although the second entry has a valid one.
  EXPECT_EQ(lastActivityText({at("not a date"), at("2026-03-10T15:00:00Z")}, now), none);
  // The phrase is the app's one relative formatter's: 30 days are still weeks there.
  const struct {
    const char* completedAt;
    const char* text;
  } phrases[] = {
      {"2026-03-10T15:55:00.5Z", "4 minutes ago"},
      {"2026-03-10T13:00:00Z", "3 hours ago"},
      {"2026-02-08T16:00:00Z", "4 weeks ago"},
  };
  // Units are cut, not rounded: 4 minutes 59.5 seconds reads as 4 minutes, and 30 days, a little
  // over 4 weeks, as 4 weeks.
  for (const auto& phrase : phrases)
    EXPECT_EQ(lastActivityText({at(phrase.completedAt)}, now), QString::fromLatin1(phrase.text))
        << phrase.completedAt;
  // In the interface language, not the system's.
  defaults.setValue(core::OndaraSettingKeys::appLanguage, QStringLiteral("german"));
  EXPECT_EQ(lastActivityText({at("2026-03-10T13:00:00Z")}, now), QStringLiteral("vor 3 Stunden"));
  // If no language was stored before, an empty string is written, so the German setting does not
  // reach later tests.
  defaults.setValue(core::OndaraSettingKeys::appLanguage,
                    language.isValid() ? language : QVariant(QString()));
}

// The wanted id is passed in and left untouched by the fallback. When "/c" drops out of the list
// the first entry is shown, and the same id finds "/c" again once it is back.
TEST(SelectedEntry, FallsBackToFirstAndReturns) {
  const QList<core::RequestAuditEntry> three = {requestEntry("/a"), requestEntry("/b"),
                                                requestEntry("/c")};
  const std::optional<QString> third = QStringLiteral("req_/c");
  EXPECT_EQ(selectedEntry(three, std::nullopt)->path, QStringLiteral("/a"));
  EXPECT_EQ(selectedEntry(three, third)->path, QStringLiteral("/c"));
  EXPECT_EQ(selectedEntry(three.mid(0, 2), third)->path, QStringLiteral("/a"));
  // With an empty list there is nothing to fall back to, so callers must check the result before
  // using it.
  EXPECT_EQ(selectedEntry({}, third), std::nullopt);
}

}  // namespace
}  // namespace ondara::app
