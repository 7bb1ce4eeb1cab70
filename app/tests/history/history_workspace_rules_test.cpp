// The history screen's rules: identities, labels, search, page math and slices, confirmation
// keys and the queries and lookups of the row actions.
#include "app/history/history_workspace_rules.hpp"

#include <gtest/gtest.h>

#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

using Kind = HistoryPendingConfirmation::Kind;

// The three flags go into the aggregate by position and stand for transcribe, speech and voice
// swap, in that order. They are all bool, so a swap would compile without complaint and only show
// up as wrong keys: with t set the expected title key ends in transcribe, with v set it ends in
// voice_swap.
HistoryPendingConfirmation deletion(HistorySection section, QList<QString> ids, bool t, bool s,
                                    bool v) {
  return {Kind::deleteSelected, section, std::move(ids), t, s, v};
}

// Leaves the id list empty, since clearing concerns the whole section; the expected identities
// below then have no id part at all, as in "clear-speech-false-true-false".
HistoryPendingConfirmation clearing(HistorySection section, bool t, bool s, bool v) {
  return {Kind::clearSection, section, {}, t, s, v};
}

// Builds a result item in which only the three texts matter. With hasRequest false the item
// carries no request and the given texts are dropped, which is how a test gets an item with
// nothing to read.
core::SpeechSegmentResultItem item(std::optional<QString> input, std::optional<QString> original,
                                   std::optional<QString> processed, bool hasRequest = true) {
  core::SpeechSegmentResultItem result({}, {}, {}, {}, {}, {}, {}, {});
  if (hasRequest) {
    // The snapshot takes the original text before the input, the reverse of this helper's
    // parameters. All three are optional strings, so the compiler would not notice if the two were
    // exchanged.
    core::SpeechSegmentItemRequestSnapshot request({}, {}, {}, {}, {}, std::move(original),
                                                   std::move(input), std::move(processed), {}, {},
                                                   {}, {}, {}, {}, {}, {}, {}, {}, {});
    result.request = request;
  }
  return result;
}

// Parsing must match the raw value to the letter: "Request audit" fails on one lower-case letter.
TEST(HistoryKinds, SectionsRoundTripExactRawValuesOnly) {
  EXPECT_EQ(historySectionFromRaw(QStringLiteral("Request Audit")), HistorySection::requestAudit);
  EXPECT_EQ(historySectionFromRaw(QStringLiteral("Voice Conversion")), HistorySection::voiceSwap);
  EXPECT_FALSE(historySectionFromRaw(QStringLiteral("speech")));
  EXPECT_FALSE(historySectionFromRaw(QStringLiteral("Request audit")));
  // Runs over the list the code itself offers, so a section added there without a matching parse
  // fails here.
  for (HistorySection section : allHistorySections())
    EXPECT_EQ(historySectionFromRaw(rawValue(section)), section);
  // The request audit section has no text for an empty list: the text comes back empty and the key
  // lookup returns no value, so a caller must test the key before using it.
  EXPECT_EQ(emptyText(HistorySection::requestAudit), QString());
  EXPECT_FALSE(emptyTextKey(HistorySection::requestAudit));
}

// An identity is the kind, the section's name, the ids in sorted order joined by commas (deletions
// only) and then the three flags. The ids "b" and "a" give "a,b". A deletion without ids keeps its
// empty place, which leaves the double dash in "delete-speech--false-false-false".
TEST(HistoryKinds, ConfirmationIdentities) {
  const struct {
    HistoryPendingConfirmation confirmation;
    const char* id;
  } cases[] = {
      {clearing(HistorySection::speech, false, true, false), "clear-speech-false-true-false"},
      {deletion(HistorySection::transcribe, {"b", "a"}, true, false, false),
       "delete-transcription-a,b-true-false-false"},
      {deletion(HistorySection::speech, {}, false, false, false),
       "delete-speech--false-false-false"},
      {deletion(HistorySection::voiceSwap, {"x"}, false, false, true),
       "delete-voice_swap-x-false-false-true"},
      {clearing(HistorySection::requestAudit, false, false, false),
       "clear-request_audit-false-false-false"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.confirmation.id(), QString::fromUtf8(c.id));
  // The order of the ids does not matter.
  EXPECT_EQ(deletion(HistorySection::speech, {"2", "1", "3"}, false, false, false).id(),
            deletion(HistorySection::speech, {"3", "1", "2"}, false, false, false).id());
}

// A title is put together from the segments' texts. The first item gives its input without the
// outer blanks, the second has a request but no text and adds nothing, and the third falls back to
// its processed text without the line break, so the result is "alpha beta".
TEST(HistoryLabels, SegmentTextsTitleAndWhitespace) {
  core::SpeechHistoryEntry entry;
  core::SpeechSegmentResult segments({}, {}, 0, 0, 0, {}, {},
                                     {item(QStringLiteral("  alpha  "), std::nullopt, std::nullopt),
                                      item(std::nullopt, std::nullopt, std::nullopt),
                                      item(std::nullopt, std::nullopt, QStringLiteral("beta\n"))},
                                     {}, {});
  entry.speechSegments = segments;
  EXPECT_EQ(speechEntryTitle(entry), QStringLiteral("alpha beta"));

  // An empty input hides a non-empty original text.
  core::SpeechSegmentResult hidden({}, {}, 0, 0, 0, {}, {},
                                   {item(QString(), QStringLiteral("original"), std::nullopt),
                                    item(std::nullopt, std::nullopt, std::nullopt, false)},
                                   {}, {});
  // The empty input counts as present, so the search for a text stops there, and the second item
  // has no request to read. With no text from either, the function returns no value rather than an
  // empty string.
  EXPECT_FALSE(speechSegmentsText(hidden));

  core::SpeechHistoryEntry blank;
  blank.inputText = QStringLiteral("\n\n");
  // Line breaks alone are no title, so the localized fallback is used.
  EXPECT_EQ(speechEntryTitle(blank), localizedString(QStringLiteral("speech.generated_speech")));
  blank.inputText = QStringLiteral("  one \n\t two  ");
  // The inner run of blank, line break, tab and blank shrinks to a single blank, and the outer
  // ones go.
  EXPECT_EQ(speechEntryTitle(blank), QStringLiteral("one two"));
  EXPECT_EQ(collapsingWhitespace(QStringLiteral("   ")), QString());
}

// Two entries share the id "m" on purpose: the earlier one in the list wins. Ids are compared with
// case, so "M" finds nothing and comes back unchanged, as does any id looked up in an empty
// catalogue.
TEST(HistoryLabels, ModelNamesTakeTheFirstMatchElseTheId) {
  QList<core::TranscriptionModelOption> catalogue(2);
  catalogue[0].id = QStringLiteral("m");
  catalogue[0].displayName = QStringLiteral("First");
  catalogue[1].id = QStringLiteral("m");
  catalogue[1].displayName = QStringLiteral("Second");
  EXPECT_EQ(modelDisplayName(catalogue, QStringLiteral("m")), QStringLiteral("First"));
  EXPECT_EQ(modelDisplayName(catalogue, QStringLiteral("M")), QStringLiteral("M"));
  EXPECT_EQ(modelDisplayName(QList<core::TranscriptionModelOption>{}, QStringLiteral("x")),
            QStringLiteral("x"));
}

// The two results differ only in their third argument, 1 and 2, while both item lists are empty,
// so the chip must go by that number and not by the list's length. The flag passed as true picks
// the multi-role chip even for 1; without it, 1 gives the standard chip and 2 the segments chip.
// Only the standard chip has false as its second field.
TEST(HistoryLabels, ModeChipAndVideoTest) {
  core::SpeechSegmentResult one({}, {}, 1, 0, 0, {}, {}, {}, {}, {});
  core::SpeechSegmentResult two({}, {}, 2, 0, 0, {}, {}, {}, {}, {});
  EXPECT_EQ(speechModeChip(one, true),
            (SpeechModeChip{QStringLiteral("history.speech_mode.multi_role"), true}));
  EXPECT_EQ(speechModeChip(one, false),
            (SpeechModeChip{QStringLiteral("history.speech_mode.standard"), false}));
  EXPECT_EQ(speechModeChip(two, false),
            (SpeechModeChip{QStringLiteral("speech.inspector.segments"), true}));
  // The media type is compared without regard to case, and a missing type counts as not video.
  EXPECT_TRUE(isVideoMediaType(QStringLiteral("VIDEO/MP4")));
  EXPECT_FALSE(isVideoMediaType(std::nullopt));
  EXPECT_FALSE(isVideoMediaType(QStringLiteral("audio/wav")));
}

TEST(HistorySearch, QueryTrimsAndMatchesCaseInsensitively) {
  core::TranscriptionHistoryEntry a;
  a.sourceDisplayName = QStringLiteral("Harbour.wav");
  a.text = QStringLiteral("The tide turns");
  core::TranscriptionHistoryEntry b;
  b.sourceDisplayName = QStringLiteral("Other.wav");
  b.language = QStringLiteral("de");
  const QList<core::TranscriptionHistoryEntry> list{a, b};
  // The blanks around the word must be gone before the comparison, since the text holds "tide"
  // between single blanks only.
  EXPECT_EQ(filteredHistoryEntries(list, historyQuery(QStringLiteral("  TIDE "))).size(), 1);
  // A query of nothing but blanks filters nothing out, so both entries stay.
  EXPECT_EQ(filteredHistoryEntries(list, historyQuery(QStringLiteral("   "))).size(), 2);
  // Here the query skips historyQuery: the filter folds case by itself and accepts a part of the
  // source name.
  EXPECT_EQ(filteredHistoryEntries(list, QStringLiteral("OTHER.w")).size(), 1);
}

TEST(HistorySearch, CaseFoldsByTheUsersLocale) {
  core::TranscriptionHistoryEntry warm;
  warm.sourceDisplayName = QStringLiteral("ılık.wav");  // dotless ı
  core::TranscriptionHistoryEntry milk;
  milk.sourceDisplayName = QStringLiteral("ilik.wav");  // dotted i
  const QList<core::TranscriptionHistoryEntry> list{warm, milk};
  const QLocale before;
  // Puts the default locale back when the test leaves its scope, also when one of the ASSERT lines
  // returns early. The default belongs to the whole process, so without this the later tests would
  // run in Turkish or US English.
  const struct Restore {
    QLocale locale;
    ~Restore() { QLocale::setDefault(locale); }
  } restore{before};
  // In Turkish a capital I folds to the dotless ı, the dotted İ to i.
  QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
  auto found = filteredHistoryEntries(list, QStringLiteral("ILIK"));
  // Stops the test on a wrong count, because first() must not be called on an empty list.
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found.first().sourceDisplayName, warm.sourceDisplayName);
  found = filteredHistoryEntries(list, QStringLiteral("İLİK"));
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found.first().sourceDisplayName, milk.sourceDisplayName);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  found = filteredHistoryEntries(list, QStringLiteral("ILIK"));
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found.first().sourceDisplayName, milk.sourceDisplayName);
}

// A page has 20 entries. A known total decides when there is one: 45 entries need 3 pages, and a
// total of 0 still gives 1 page although more is announced. Without a total, the held entries
// count, plus one page if more can be loaded: 20 held give 2 pages, or 1 when nothing follows. In
// the transcribe and voice swap rows the totals have no effect: 25 held give 2 pages despite the
// 200, and 41 held give 3 despite the 500.
TEST(HistoryPages, PageCounts) {
  const struct {
    HistoryPagingInputs inputs;
    int pages;
  } cases[] = {
      {{HistorySection::speech, false, 20, 45, std::nullopt, true, false}, 3},
      {{HistorySection::speech, false, 20, std::nullopt, std::nullopt, true, false}, 2},
      {{HistorySection::speech, false, 20, std::nullopt, std::nullopt, false, false}, 1},
      {{HistorySection::speech, false, 0, std::nullopt, std::nullopt, true, false}, 2},
      {{HistorySection::speech, false, 0, 0, std::nullopt, true, false}, 1},
      {{HistorySection::transcribe, true, 25, std::nullopt, 200, false, true}, 2},
      {{HistorySection::voiceSwap, false, 41, 500, 500, true, true}, 3},
      {{HistorySection::requestAudit, false, 0, std::nullopt, std::nullopt, true, true}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(historyPageCount(c.inputs), c.pages);
  // The requested page is forced into the range from 1 to the page count, so page 5 of 2 becomes 2
  // and page 0 becomes 1.
  EXPECT_EQ(shownHistoryPage(5, 2), 2);
  EXPECT_EQ(shownHistoryPage(0, 2), 1);
  // A confirmation on page 7 of 5 hands page 5 to the deletion.
  EXPECT_EQ(shownHistoryPage(7, 5), 5);
  // Even with nothing held there is one page to show; 41 entries fill two pages and start a third.
  EXPECT_EQ(loadedHistoryPageCount(0), 1);
  EXPECT_EQ(loadedHistoryPageCount(41), 3);
}

TEST(HistoryPages, SlicesNeverShowAnotherPagesEntries) {
  QList<int> thirty;
  for (int i = 1; i <= 30; ++i) thirty.append(i);
  // Page 2 starts at index 20, so it shows the values 21 to 30 and is shorter than a full page.
  const QList<int> second = historyPageSlice(thirty, 2);
  ASSERT_EQ(second.size(), 10);
  EXPECT_EQ(second.first(), 21);
  EXPECT_EQ(second.last(), 30);
  // Page 0 is treated as page 1 instead of giving a negative start.
  EXPECT_EQ(historyPageSlice(thirty, 0).first(), 1);
  EXPECT_EQ(historyPageSlice(thirty, 1).size(), 20);
  // Total 100 (5 pages), 30 held, page 3: the page starts beyond the held entries and is empty
  // until it is loaded, never page 1's entries under number 3.
  const int shown = shownHistoryPage(
      3, historyPageCount({HistorySection::speech, false, 30, 100, std::nullopt, true, false}));
  EXPECT_EQ(shown, 3);
  // Page 3 would start at index 40, past the 30 held entries, so there is no start to return.
  EXPECT_FALSE(historyPageStart(30, shown));
  EXPECT_TRUE(historyPageSlice(thirty, shown).isEmpty());
  EXPECT_TRUE(historyPageSlice(QList<int>{}, 1).isEmpty());
}

// The number of ids picks the message: one id gives remove_one, while three ids and also none give
// remove_many. A deletion looks at the flags whatever its own section is, so deleting in speech
// with the transcribe flag set asks about the transcribe workspace. Clearing the request audit has
// neither title nor message, yet its button key is the usual one.
TEST(HistoryConfirmations, TitleMessageAndButtonKeys) {
  const struct {
    HistoryPendingConfirmation confirmation;
    const char* title;
    const char* message;
    const char* button;
  } cases[] = {
      {deletion(HistorySection::speech, {"a"}, false, false, false),
       "history.confirm.delete_selected", "history.confirm.message.remove_one",
       "history.action.delete"},
      {deletion(HistorySection::transcribe, {"a", "b", "c"}, true, false, false),
       "history.confirm.delete_and_clear.transcribe",
       "history.confirm.message.remove_many_and_clear.transcribe", "history.action.delete"},
      // The transcribe flag wins over the speech flag.
      {deletion(HistorySection::speech, {"a"}, true, true, false),
       "history.confirm.delete_and_clear.transcribe",
       "history.confirm.message.remove_one_and_clear.transcribe", "history.action.delete"},
      {deletion(HistorySection::voiceSwap, {}, false, false, true),
       "history.confirm.delete_and_clear.voice_swap",
       "history.confirm.message.remove_many_and_clear.voice_swap", "history.action.delete"},
      {clearing(HistorySection::voiceSwap, false, false, true),
       "history.confirm.clear.voice_swap_and_workspace",
       "history.confirm.message.clear_all.voice_swap_and_workspace", "history.action.clear_all"},
      {clearing(HistorySection::voiceSwap, false, false, false), "history.confirm.clear.voice_swap",
       "history.confirm.message.clear_all.voice_swap", "history.action.clear_all"},
      // Only the flag of the section being cleared counts.
      {clearing(HistorySection::speech, false, false, true), "history.confirm.clear.speech",
       "history.confirm.message.clear_all.speech", "history.action.clear_all"},
      {clearing(HistorySection::requestAudit, true, true, true), "", "",
       "history.action.clear_all"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(confirmationTitleKey(c.confirmation), QString::fromUtf8(c.title));
    EXPECT_EQ(confirmationMessageKey(c.confirmation), QString::fromUtf8(c.message));
    EXPECT_EQ(confirmButtonKey(c.confirmation), QString::fromUtf8(c.button));
  }
  EXPECT_EQ(confirmationTitle(clearing(HistorySection::requestAudit, false, false, false)),
            QString());
  // The delete message is filled with the count and the section's name.
  const QString message =
      confirmationMessage(deletion(HistorySection::speech, {"a", "b", "c"}, false, false, false));
  EXPECT_TRUE(message.contains(QStringLiteral("3"))) << message.toStdString();
  EXPECT_TRUE(message.contains(localizedString(QStringLiteral("history.section.speech"))));
}

// An empty request id counts as a missing one, so no query is built for it; the same entry yields
// a query as soon as the id has content.
TEST(HistoryRowActions, QueriesAndLookupsNeedAnId) {
  core::SpeechHistoryEntry speech;
  speech.inputText = QStringLiteral("Hello there");
  speech.requestID = QString();
  EXPECT_FALSE(auditQuery(speech));
  speech.requestID = QStringLiteral("req_1");
  const auto query = auditQuery(speech);
  // The optional is read in the lines below, so the test has to stop here if it is empty.
  ASSERT_TRUE(query);
  EXPECT_EQ(query->requestID, QStringLiteral("req_1"));
  EXPECT_FALSE(query->capabilityID);
  EXPECT_EQ(query->title, localizedString(QStringLiteral("history.audit.speech_request")));
  EXPECT_EQ(query->subtitle, QStringLiteral("Hello there"));
  EXPECT_TRUE(query->meaningfulOnly);
  EXPECT_TRUE(query->hideSystemNoise);

  // A new entry has no artifact id yet, and without one there is nothing to look up.
  EXPECT_FALSE(artifactLookup(speech));
  speech.artifact.id = QStringLiteral("art_0123");
  speech.artifact.path = QStringLiteral("/tmp/a.wav");
  const auto lookup = artifactLookup(speech);
  ASSERT_TRUE(lookup);
  // The lookup's identity joins the artifact id and the localized title with a bar, so it changes
  // with the language.
  EXPECT_EQ(lookup->id(), QStringLiteral("art_0123|") +
                              localizedString(QStringLiteral("history.artifact.speech")));
  EXPECT_EQ(lookup->fallbackPath, QStringLiteral("/tmp/a.wav"));

  // The voice swap entry keeps its request id inside the result, and the same rule about empty ids
  // holds there.
  core::VoiceSwapHistoryEntry swap;
  swap.result.requestID = QString();
  EXPECT_FALSE(auditQuery(swap));
  // The playback path is the local path taken out of the file URL, without its scheme.
  swap.result.audioURL = QUrl::fromLocalFile(QStringLiteral("/tmp/out.wav"));
  EXPECT_EQ(voiceSwapPlaybackPath(swap), QStringLiteral("/tmp/out.wav"));
}

TEST(InspectionRecords, Identities) {
  AuditCenterQuery query;
  query.title = QStringLiteral("settings.audit_center");
  // The leading bars are the places of parts that are not set: they stay in the identity so that
  // the later parts keep their position. The two flags end it as words.
  EXPECT_EQ(query.id(), QStringLiteral("|||settings.audit_center|meaningful|hide-noise"));
  AuditCenterQuery empty = query;
  empty.requestID = QString();
  // An empty request id and an absent one give the same identity.
  EXPECT_EQ(empty.id(), query.id());
  AuditCenterQuery other = query;
  other.subtitle = QStringLiteral("differs");
  // The subtitle is left out of the identity but takes part in the comparison, so two queries can
  // share an id and still be unequal.
  EXPECT_EQ(other.id(), query.id());
  EXPECT_NE(other, query);
  query.title = QStringLiteral("a|b");
  query.meaningfulOnly = false;
  query.hideSystemNoise = false;
  // A bar within the title is copied as it is, so an identity can be compared but not split back
  // into its parts.
  EXPECT_EQ(query.id(), QStringLiteral("|||a|b|all|show-noise"));
  EXPECT_EQ((ArtifactLookupContext{QStringLiteral("art_1"), QStringLiteral("title"), {}, {}}.id()),
            QStringLiteral("art_1|title"));
}

}  // namespace
}  // namespace ondara::app
