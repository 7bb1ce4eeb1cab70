// The audit centre's rules: load arguments, visible and noise entries, summary texts, labels,
// and the capability classification and caller of an entry.
#include "app/audit/audit_center_rules.hpp"

#include <gtest/gtest.h>

#include "app/audit/request_audit_formatting.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "support/stored_setting.hpp"

namespace ondara::app {
namespace {

// Both ids derive from the path, so two entries built with the same path also share their ids.
// Fields not set here, such as caller and inputSummary, keep their defaults until a test fills
// them in.
core::RequestAuditEntry entry(const QString& path, std::optional<QString> capability = {}) {
  core::RequestAuditEntry result;
  result.id = path;
  result.requestID = QStringLiteral("req_") + path;
  result.method = QStringLiteral("GET");
  result.path = path;
  result.capabilityID = std::move(capability);
  return result;
}

// Follows one set of filters through three states: browsing, focused on a single request, and
// browsing again with blank text. The same objects are reused, so the order of the blocks matters.
TEST(AuditLoadArguments, FocusOverridesAndSpacesSendNoQuery) {
  AuditCenterFilters filters;
  filters.selectedCapability = QStringLiteral("tts.speech");
  filters.selectedCaller = QStringLiteral("agent");
  filters.failuresOnly = true;
  filters.searchText = QStringLiteral("  hello \n");
  AuditCenterQuery query;
  // Set to false because a missing query yields true. The false seen below can therefore only have
  // come from the query.
  query.meaningfulOnly = false;

  const auto browsing = auditPageArguments(filters, query, 50, QStringLiteral("c1"));
  EXPECT_EQ(browsing.limit, 50);
  EXPECT_EQ(browsing.cursor, QStringLiteral("c1"));
  EXPECT_FALSE(browsing.requestID);
  EXPECT_EQ(browsing.capabilityID, QStringLiteral("tts.speech"));
  EXPECT_EQ(browsing.caller, QStringLiteral("agent"));
  EXPECT_TRUE(browsing.failedOnly);
  EXPECT_EQ(browsing.query, QStringLiteral("hello"));
  EXPECT_FALSE(browsing.meaningfulOnly);
  EXPECT_TRUE(auditPageArguments(filters, std::nullopt, 50, {}).meaningfulOnly);

  // A focused request drops every other filter. Capability, caller, search text and failuresOnly
  // are all still set at this point, yet the arguments carry just the limit and the request id.
  // The summary arguments must follow the same focus, or the counts would describe a different set
  // from the list.
  filters.focusedRequestID = QStringLiteral("req_9");
  const auto focused = auditPageArguments(filters, query, 50, {});
  EXPECT_EQ(focused,
            (AuditFetchArguments{50, {}, QStringLiteral("req_9"), {}, {}, false, {}, false}));
  EXPECT_EQ(auditSummaryArguments(filters, std::nullopt).requestID, QStringLiteral("req_9"));

  filters.focusedRequestID.reset();
  // Text made only of spaces trims down to nothing and counts as no search. Likewise, a cleared
  // capability must come out as an absent capabilityID, not as a filter on an empty name.
  filters.searchText = QStringLiteral("   ");
  filters.selectedCapability.clear();
  EXPECT_EQ(auditPageArguments(filters, query, 50, {}).query, QString());
  EXPECT_FALSE(auditPageArguments(filters, query, 50, {}).capabilityID);
}

TEST(AuditVisibleEntries, NoiseTableAndFocus) {
  // Noise is decided by path or by capability. "jobs.read" makes even a speech path noise, while
  // "/v1/jobs/job_1" is noise by its path alone and "/v1/jobs/audio/speech" is not. Outer slashes
  // don't matter, as "v1/audit/requests/" shows, but letter case does: "/HEALTH" is kept.
  const struct {
    const char* path;
    std::optional<QString> capability;
    bool noise;
  } cases[] = {
      {"/health", {}, true},
      {"v1/audit/requests/", {}, true},
      {"/v1/history/speech_generations", {}, true},
      {"/v1/artifacts/art_1", {}, true},
      {"/v1/jobs/audio/speech", QStringLiteral("jobs.poll"), false},
      {"/v1/jobs/job_1", {}, true},
      {"/v1/audio/speech", QStringLiteral("jobs.read"), true},
      {"/v1/audio/speech", QStringLiteral("tts.speech"), false},
      {"/HEALTH", {}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isSystemNoiseEntry(entry(QString::fromUtf8(c.path), c.capability)), c.noise)
        << c.path;

  // Two real speech requests, two requests to the audit endpoints, one job lookup and one health
  // check, so each filter setting below leaves a different count.
  const QList<core::RequestAuditEntry> loaded = {
      entry(QStringLiteral("/v1/audio/speech"), QStringLiteral("tts.speech")),
      entry(QStringLiteral("v1/audit/requests/")),
      entry(QStringLiteral("/v1/audit/callers")),
      entry(QStringLiteral("/v1/jobs/audio/speech")),
      entry(QStringLiteral("/v1/jobs/abc")),
      entry(QStringLiteral("/health"))};
  // With a focused id all six entries pass, though none of them has the id "req". Focus switches
  // the hiding off; it does not pick out the matching entry here.
  EXPECT_EQ(visibleAuditEntries(loaded, QStringLiteral("req"), std::nullopt).size(), 6);
  const auto hidden = visibleAuditEntries(loaded, std::nullopt, std::nullopt);
  // An ASSERT, because the indexing below would run past the end of a shorter list.
  ASSERT_EQ(hidden.size(), 2);
  EXPECT_EQ(hidden[0].path, QStringLiteral("/v1/audio/speech"));
  EXPECT_EQ(hidden[1].path, QStringLiteral("/v1/jobs/audio/speech"));
  AuditCenterQuery showNoise;
  // Six entries less the two audit ones leaves four: both speech paths, the job lookup and the
  // health check.
  showNoise.hideSystemNoise = false;
  // The audit centre's own requests stay hidden even when noise is shown.
  EXPECT_EQ(visibleAuditEntries(loaded, std::nullopt, showNoise).size(), 4);
  EXPECT_EQ(normalisedAuditPath(QStringLiteral("//v1/x//")), QStringLiteral("/v1/x"));
}

TEST(AuditDetails, PreviewTextCutsAt179PlusDots) {
  // Text over the limit keeps limit - 1 characters and gains three dots, so the result can be
  // longer than the limit: 179 + 3 = 182 for a limit of 180. Text of exactly 180 characters is
  // left alone.
  const QString long200(200, QLatin1Char('a'));
  const QString cut = previewText(long200, 180);
  EXPECT_EQ(cut.size(), 182);
  EXPECT_TRUE(cut.endsWith(QStringLiteral("...")));
  EXPECT_EQ(cut.left(179), QString(179, QLatin1Char('a')));
  EXPECT_EQ(previewText(QString(180, QLatin1Char('b')), 180).size(), 180);
  // Runs of whitespace, line breaks included, become one space and the ends are trimmed.
  EXPECT_EQ(previewText(QStringLiteral(" one\n\n two  "), 180), QStringLiteral("one two"));
  // Trailing blanks before the cut are trimmed.
  EXPECT_EQ(previewText(QStringLiteral("abc def"), 5), QStringLiteral("abc..."));
}

TEST(AuditDetails, SummaryLinesKeepTableOrderAndFour) {
  auto e = entry(QStringLiteral("/v1/audio/speech"), QStringLiteral("tts.speech"));
  // An empty value and the literal text "null" both count as missing, which leaves the language
  // line alone.
  e.inputSummary = {{QStringLiteral("language"), QStringLiteral("en")},
                    {QStringLiteral("model"), QStringLiteral("null")},
                    {QStringLiteral("source_note"), QString()}};
  EXPECT_EQ(inputSummaryText(e, {}),
            localizedFormat(QStringLiteral("audit_workspace.arg_colon_arg"),
                            QStringLiteral("Language"), QStringLiteral("en")));

  // Seven usable keys compete for four lines. The expected order is input_preview, display_name,
  // voice_asset_id, language, which is neither the order given here nor alphabetical. The three
  // model keys fall off the end. Each value is distinct, so the end of a line tells which key
  // produced it.
  e.inputSummary = {{QStringLiteral("transcription_model"), QStringLiteral("t")},
                    {QStringLiteral("model"), QStringLiteral("m")},
                    {QStringLiteral("language"), QStringLiteral("en")},
                    {QStringLiteral("voice_asset_id"), QStringLiteral("v")},
                    {QStringLiteral("display_name"), QStringLiteral("d")},
                    {QStringLiteral("input_preview"), QStringLiteral("i")},
                    {QStringLiteral("conversion_model"), QStringLiteral("c")}};
  const QStringList lines = inputSummaryText(e, {})->split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 4);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("i")));
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("d")));
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral("v")));
  EXPECT_TRUE(lines[3].endsWith(QStringLiteral("en")));

  e.inputSummary = {{QStringLiteral("model"), QStringLiteral("null")},
                    {QStringLiteral("language"), QString()}};
  // With no usable value the summary is absent rather than an empty text. The model key stays out
  // of the other-keys text because of its name, not its value: that text does print "null" for
  // keys it accepts, as the next test shows.
  EXPECT_FALSE(inputSummaryText(e, {}));
  EXPECT_EQ(otherInputSummaryText(e), QString());
}

TEST(AuditDetails, OtherKeysFirstSixSorted) {
  auto e = entry(QStringLiteral("/v1/x"));
  // Inserted out of order to show the sorting. Of the single-letter keys a to h, the first six are
  // kept and g and h are cut.
  for (const char* key : {"h", "b", "a", "g", "c", "f", "e", "model"})
    e.inputSummary.insert(QString::fromUtf8(key), QStringLiteral("1"));
  // Unlike inputSummaryText, this text prints a "null" value as it stands.
  e.inputSummary.insert(QStringLiteral("d"), QStringLiteral("null"));
  EXPECT_EQ(otherInputSummaryText(e),
            QStringLiteral("a: 1  \u2022  b: 1  \u2022  c: 1  \u2022  d: null  \u2022  e: 1  "
                           "\u2022  f: 1"));
}

// A key without a label of its own: each "_" a space, each word capitalised where it stands, so
// doubled and outer separators keep their spaces.
TEST(AuditDetails, UnlabelledKeysCapitaliseEachWordInPlace) {
  // The rest of each word is lowered as well, so "MODEL_name" gives "Model Name".
  const struct {
    const char* key;
    const char* label;
  } cases[] = {
      {"voice_settings", "Voice Settings"},
      {"MODEL_name", "Model Name"},
      {"a__b", "A  B"},
      {"_x", " X"},
      {"trailing_", "Trailing "},
      {"plain", "Plain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inputSummaryLabel(QString::fromUtf8(c.key)), QString::fromUtf8(c.label)) << c.key;
  }
  // A key with its own label skips the word-by-word fallback, which would have given "Display
  // Name".
  EXPECT_EQ(inputSummaryLabel(QStringLiteral("display_name")),
            localizedString(QStringLiteral("audit_workspace.input_type.name")));
}

TEST(AuditDetails, TranscriptPreviewFromTheHistoryEntry) {
  auto e = entry(QStringLiteral("/v1/audio/transcriptions"));
  core::TranscriptionHistoryEntry history;
  // The history entry is matched to the audit entry by request id. Its text has whitespace
  // collapsed, but markup is kept as plain characters.
  history.requestID = e.requestID;
  history.text = QStringLiteral("<b>markup</b>   stays\ntext");
  EXPECT_EQ(transcriptPreview(e, {history}), QStringLiteral("<b>markup</b> stays text"));
  // A preview in the entry's own input summary wins over the history text, and it needs no history
  // at all to appear in inputSummaryText.
  e.inputSummary.insert(QStringLiteral("transcript_preview"), QStringLiteral("given"));
  EXPECT_EQ(transcriptPreview(e, {history}), QStringLiteral("given"));
  EXPECT_EQ(
      inputSummaryText(e, {}),
      localizedFormat(QStringLiteral("audit_workspace.transcript_arg"), QStringLiteral("given")));
  // Not a transcription: no history lookup.
  auto speech = entry(QStringLiteral("/v1/audio/speech"), QStringLiteral("tts.speech"));
  // Sharing the request id means a lookup would find the history entry, so only the kind of
  // request can explain the empty result.
  speech.requestID = history.requestID.value();
  EXPECT_FALSE(transcriptPreview(speech, {history}));
}

// The duration reads the same in every interface language, to the nearest millisecond.
TEST(AuditLabels, DurationIsWholeMillisecondsInEveryLanguage) {
  for (const AppLanguage language :
       {AppLanguage::english, AppLanguage::japanese, AppLanguage::korean, AppLanguage::russian,
        AppLanguage::simplifiedChinese, AppLanguage::german}) {
    SCOPED_TRACE(rawValue(language).toStdString());
    test::StoredLanguage stored(language);
    // Checks that the stored language really took effect; otherwise the loop could pass while
    // testing one language six times.
    ASSERT_EQ(currentAppLanguage(), language);
    EXPECT_EQ(auditDurationText(12.6), QStringLiteral("13 ms"));
    EXPECT_EQ(auditDurationText(0.4), QStringLiteral("0 ms"));
    // No digit grouping: a locale-aware format could give "1,480" in English or "1.480" in German.
    EXPECT_EQ(auditDurationText(1480.2), QStringLiteral("1480 ms"));
  }
}

TEST(AuditLabels, CountStatusAndHeader) {
  // Without a summary the label falls back to the 50 passed in, with a "+" after it. With one, its
  // total of 1234 is shown exactly and the "+" goes.
  EXPECT_EQ(auditCountLabel(std::nullopt, 50, true), QStringLiteral("50+"));
  EXPECT_EQ(auditCountLabel(core::RequestAuditSummary{1234, 0, 0, 0}, 50, true),
            QStringLiteral("1234"));
  EXPECT_FALSE(auditStatusIsFailure(399));
  EXPECT_TRUE(auditStatusIsFailure(400));
  EXPECT_EQ(auditStatusText(201), QStringLiteral("#201"));

  // Titles are compared as untranslated keys, whereas the fallback subtitle below is already
  // localised text. Callers must not treat the two alike.
  EXPECT_EQ(auditHeaderTitle(std::nullopt, false), QStringLiteral("settings.audit_center"));
  EXPECT_EQ(auditHeaderTitle(std::nullopt, true), QStringLiteral("audit_overlay.title"));
  AuditCenterQuery query;
  EXPECT_EQ(auditHeaderTitle(query, false), QStringLiteral("settings.audit_center"));
  EXPECT_EQ(auditHeaderTitle(query, true), QString());
  query.subtitle = QStringLiteral("Hello");
  EXPECT_EQ(auditHeaderSubtitle(query, true), QStringLiteral("Hello"));
  // The query's own subtitle is used only when the flag is true; with false the standard hint
  // appears even though "Hello" is set.
  EXPECT_EQ(auditHeaderSubtitle(query, false),
            localizedString(QStringLiteral("audit_overlay.hint.review_capability")));
}

TEST(AuditCapabilities, KindsLabelsAndCallers) {
  // A recognised capability decides the kind even when the path says nothing. Without a capability
  // the path decides, here ignoring letter case, unlike the noise check.
  EXPECT_EQ(auditCapabilityKind(entry(QStringLiteral("/v1/x"), QStringLiteral("audio.voice_swap"))),
            AuditCapabilityKind::conversion);
  EXPECT_EQ(auditCapabilityKind(entry(QStringLiteral("/v1/Audio/TRANSCRIPTIONS"))),
            AuditCapabilityKind::transcribe);
  EXPECT_EQ(auditCapabilityKind(entry(QStringLiteral("/v1/x"), QStringLiteral("foo.bar"))),
            AuditCapabilityKind::unknown);
  EXPECT_EQ(labelKey(AuditCapabilityKind::aiTextReview),
            QStringLiteral("audit_overlay.capability.ai_text_review"));
  EXPECT_EQ(auditCapabilityLabelKey(QStringLiteral("models.download")),
            QStringLiteral("audit_overlay.capability.model_download"));
  // An unlisted capability yields readable text built from the id, with "." and "_" both read as
  // word breaks, so the result is not always a lookup key.
  EXPECT_EQ(auditCapabilityLabelKey(QStringLiteral("custom_thing.run")),
            QStringLiteral("Custom Thing Run"));
  EXPECT_EQ(auditRowTitle(entry(QStringLiteral("/v1/x"))), QStringLiteral("GET /v1/x"));
  EXPECT_EQ(capabilityFilterOptions().size(), 16);
  // One option exists even with no callers, so the first real caller sits at index 1.
  EXPECT_EQ(callerFilterOptions({}).size(), 1);
  EXPECT_EQ(callerFilterOptions({QStringLiteral("agent")}).at(1),
            (AuditFilterOption{QStringLiteral("agent"), QStringLiteral("agent")}));

  // An arbitrary colour: speech entries take whatever accent is passed in, while voice cloning has
  // a tint that differs from it.
  const QColor accent(10, 20, 30);
  EXPECT_EQ(auditKindTint(entry(QStringLiteral("/x"), QStringLiteral("tts.speech")), accent),
            accent);
  EXPECT_NE(auditKindTint(entry(QStringLiteral("/x"), QStringLiteral("voice.clone")), accent),
            accent);

  auto e = entry(QStringLiteral("/x"));
  // A blank caller counts as missing, so the trimmed user agent becomes the title. Once a real
  // caller is set it takes over, with the client host as subtitle. With neither, the host is still
  // shown as subtitle.
  e.caller = QStringLiteral("  ");
  e.userAgent = QStringLiteral(" curl/8 ");
  e.clientHost = QStringLiteral("127.0.0.1");
  EXPECT_EQ(callerPresentation(e).title, QStringLiteral("curl/8"));
  e.caller = QStringLiteral(" agent ");
  EXPECT_EQ(callerPresentation(e),
            (CallerPresentation{QStringLiteral("agent"), QStringLiteral("127.0.0.1"),
                                QStringLiteral("X-Ondara-Caller"), true}));
  e.caller.reset();
  e.userAgent.reset();
  EXPECT_EQ(callerPresentation(e).subtitle, QStringLiteral("127.0.0.1"));
}

}  // namespace
}  // namespace ondara::app
