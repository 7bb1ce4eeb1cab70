// The audiobook routes over HTTP on the engine binary: bodies and path, query and header values
// refused before the handler, route order, book settings, scoping and the audit rows.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/audiobook_http.hpp"

namespace ondara::sidecar {
namespace {

using nlohmann::ordered_json;
using test::Answer;
using test::AudiobookRoutesE2E;
using test::dump;
using test::repeat;

// A body, header or path value outside its rule is refused with 422 before the handler runs;
// a value at the edge passes validation (what happens next is the store's business).
TEST_F(AudiobookRoutesE2E, ValuesOutsideTheirRulesAreRefusedBeforeTheHandler) {
  // The chapter holds 41 characters, far fewer than the largest split offset tried below, so the
  // offset rule under test is a fixed range and not the length of this text.
  const ordered_json record = book({"Chapter text that can be split somewhere."});
  const std::string id = record["id"];
  const std::string chapter_id =
      call("GET", "/v1/audiobooks/" + id + "/chapters").body["data"][0]["id"];
  const std::string books = "/v1/audiobooks";
  const std::string chapter = books + "/" + id + "/chapters/" + chapter_id;
  // The structure revision 99 is not that of a book just made, so offsets 1 and 100000 can pass
  // validation without a split going through. The revision comparison at the end of the test
  // depends on that.
  auto split = [](int offset) {
    return ordered_json{{"expected_structure_revision", 99},
                        {"expected_chapter_revision", 1},
                        {"offset", offset},
                        {"second_title", "Second"}};
  };
  // Sent ahead of an entry with an extra key and empty text, so a refusal shows that checking goes
  // on past the first chapter in the list.
  const ordered_json good_chapter = {{"title", "T"}, {"text", "x"}};
  struct Case {
    std::string method;
    std::string path;
    // Null means that the request goes out with no body at all.
    ordered_json body;
    httplib::Headers headers;
    // False promises only that validation let the request through. The handler or store may still
    // answer with an error of its own.
    bool refused;
  };
  // Limits are tested in pairs on both sides of the edge: budget 31 and 32, then 600 and 601;
  // offset 0 and 1, then 100000 and 100001; key length 120 and 121. The title limit counts
  // characters, not bytes: 500 times a character of three UTF-8 bytes is 1500 bytes and passes.
  // Rows that should pass name a stale revision or an unknown plan, so that they leave the book as
  // it was.
  const std::vector<Case> cases{
      {"POST", books, {{"title", "B"}, {"subtitle", "S"}}, {}, true},
      {"POST", books, {{"title", repeat("書", 500)}}, {}, false},
      {"POST", books, {{"title", repeat("書", 501)}}, {}, true},
      {"POST",
       books + "/imports",
       {{"title", "B"}, {"chapters", {good_chapter, {{"title", "T"}, {"text", ""}, {"x", 1}}}}},
       {},
       true},
      {"POST", books + "/imports", {{"title", "B"}, {"chapters", ordered_json::array()}}, {}, true},
      {"POST", books + "/" + id + "/plans", {{"expected_revision", 1}, {"budget", 31}}, {}, true},
      {"POST", books + "/" + id + "/plans", {{"expected_revision", 99}, {"budget", 32}}, {}, false},
      {"POST",
       books + "/" + id + "/plans",
       {{"expected_revision", 99}, {"budget", 600}},
       {},
       false},
      {"POST", books + "/" + id + "/plans", {{"expected_revision", 1}, {"budget", 601}}, {}, true},
      {"POST", chapter + "/split", split(0), {}, true},
      {"POST", chapter + "/split", split(1), {}, false},
      {"POST", chapter + "/split", split(100000), {}, false},
      {"POST", chapter + "/split", split(100001), {}, true},
      {"PATCH", books + "/" + id, {{"expected_revision", 0}, {"title", "B"}}, {}, true},
      {"PATCH",
       chapter + "/included",
       {{"expected_structure_revision", 0}, {"included", true}},
       {},
       true},
      {"POST", "/v1/jobs/audio/audiobook", {{"plan_id", "plan_none"}}, {}, true},
      {"POST",
       "/v1/jobs/audio/audiobook",
       {{"plan_id", "plan_none"}},
       {{"Idempotency-Key", repeat("k", 121)}},
       true},
      {"POST",
       "/v1/jobs/audio/audiobook",
       {{"plan_id", "plan_none"}},
       {{"Idempotency-Key", repeat("k", 120)}},
       false},
      {"POST",
       "/v1/jobs/audio/audiobook/export",
       {{"format", "m4b"}, {"project_id", id}, {"run_id", "run_none"}},
       {},
       true},
      {"POST",
       "/v1/jobs/audio/audiobook/export",
       {{"format", "flac"}, {"project_id", id}, {"run_id", "run_none"}},
       {{"Idempotency-Key", "k"}},
       true},
      {"POST",
       books + "/" + id + "/runs/run_none/items/first/selection",
       {{"generation_id", "g"}},
       {},
       true},
      {"GET", books + "?limit=ten", nullptr, {}, true},
      {"DELETE", books + "/" + id, nullptr, {}, true},
      {"DELETE", chapter, nullptr, {}, true},
      {"POST", books + "/imports/preview", nullptr, {}, true},
      {"POST",
       books + "/imports/preview",
       nullptr,
       {{"X-Ondara-Filename", repeat("f", 2001)}},
       true},
  };
  for (const auto& c : cases) {
    // Dumping a null value would send the four letters "null" as the body, so null is turned into
    // an empty string first.
    const std::string body = c.body.is_null() ? "" : c.body.dump();
    const Answer answer = call(c.method, c.path, body, c.headers);
    if (c.refused) {
      EXPECT_EQ(answer.status, 422)
          << c.method << " " << c.path << " " << body.substr(0, 120) << " -> " << dump(answer);
      // The status is not enough, because handlers answer 422 as well: a book setting out of range
      // does so with the code invalid_audiobook_settings. This code marks a refusal by request
      // validation.
      EXPECT_EQ(answer.code(), "invalid_request") << dump(answer);
      const ordered_json row = audit_row(answer.request_id);
      // A refused request may have an audit row or none. If it has one, the capability must be
      // null, since naming it is the handler's work and the handler must not have run.
      if (!row.is_null()) {
        EXPECT_TRUE(row["capability_id"].is_null()) << row.dump();
      }
    } else {
      EXPECT_NE(answer.code(), "invalid_request")
          << c.method << " " << c.path << " " << body.substr(0, 120) << " -> " << dump(answer);
      // No HTTP response carries -1, so this keeps a call that got no response from counting as a
      // request that passed validation.
      EXPECT_NE(answer.status, -1);
    }
  }
  // Nothing refused changed the book.
  EXPECT_EQ(call("GET", books + "/" + id).body["revision"], record["revision"]);
}

// Order matters where a fixed word and a variable segment fit the same path. The last segment
// after a run id is also where the action stands, and an unknown action such as "stop" gets 422.
// If "exports" were taken for an action it would be refused in the same way, so a 404 about the
// run shows that the export route matched first.
TEST_F(AudiobookRoutesE2E, RoutesAreMatchedInDeclarationOrder) {
  const std::string id = book()["id"];
  const Answer exported = call("POST", "/v1/audiobooks/" + id + "/runs/run_none/exports",
                               {{"format", "wav"}}, {{"Idempotency-Key", "k1"}});
  EXPECT_EQ(exported.status, 404) << dump(exported);
  EXPECT_EQ(exported.code(), "run_not_found");
  const Answer latest = call("GET", "/v1/audiobooks/" + id + "/exports/latest");
  EXPECT_EQ(latest.status, 200) << dump(latest);
  // A book without exports answers 200 with an empty list, not 404.
  EXPECT_EQ(latest.body, ordered_json::parse(R"({"data":[]})"));
  // "stop" is refused as a value before the run is looked up, while "resume" below is a known
  // action and gets as far as finding that the run does not exist.
  const Answer stop = call("POST", "/v1/audiobooks/" + id + "/runs/run_none/stop");
  EXPECT_EQ(stop.status, 422) << dump(stop);
  const Answer resume = call("POST", "/v1/audiobooks/" + id + "/runs/run_none/resume");
  EXPECT_EQ(resume.status, 404) << dump(resume);
  EXPECT_EQ(resume.message(), "Run not found.");
  const Answer preview = call("POST", "/v1/audiobooks/imports/preview", "# One\n\nText.\n",
                              {{"X-Ondara-Filename", "Chapter%20One.md"}}, "text/markdown");
  EXPECT_EQ(preview.status, 200) << dump(preview);
  // The title comes from the file name, not from the "# One" heading: %20 is decoded to a space
  // and the .md ending is dropped.
  EXPECT_EQ(preview.body["title"], "Chapter One");
  EXPECT_EQ(preview.body["source_format"], "markdown");
}

TEST_F(AudiobookRoutesE2E, PreviewFileNamesArePercentDecodedLeniently) {
  // Decoding never fails the request. A plus sign stays a plus and does not become a space, %zz is
  // not valid hex and stays as written, and %FF decodes to a byte that is not valid UTF-8, which
  // comes out as U+FFFD, the bytes EF BF BD.
  const std::vector<std::pair<std::string, std::string>> names{
      {"A+B.txt", "A+B"}, {"%zz.txt", "%zz"}, {"%FF.txt", "\xEF\xBF\xBD"}};
  for (const auto& [header, title] : names) {
    const Answer preview = call("POST", "/v1/audiobooks/imports/preview", "Some text.\n",
                                {{"X-Ondara-Filename", header}}, "text/plain");
    EXPECT_EQ(preview.status, 200) << header << " " << dump(preview);
    EXPECT_EQ(preview.body["title"], title) << header;
  }
  const Answer empty = call("POST", "/v1/audiobooks/imports/preview", "",
                            {{"X-Ondara-Filename", "empty.txt"}}, "text/plain");
  // An empty body is turned down by the handler and not by validation, so the audit row exists and
  // records a byte count of 0.
  EXPECT_EQ(empty.code(), "empty_import") << dump(empty);
  EXPECT_EQ(audit_row(empty.request_id)["input_summary"],
            ordered_json::parse(R"({"byte_count":0})"));
}

TEST_F(AudiobookRoutesE2E, APreviewBodyOverTwentyMiBIsRefusedBeforeTheHandler) {
  // This is 20,971,520 bytes, the largest body still let through; the limit itself is included.
  const std::string limit(20 * 1024 * 1024, 'a');
  const Answer within = call("POST", "/v1/audiobooks/imports/preview", limit,
                             {{"X-Ondara-Filename", "big.txt"}}, "text/plain");
  // The import may still fail for other reasons, so only 413 is ruled out. The byte count in the
  // audit row is what proves that the handler saw the whole body.
  EXPECT_NE(within.status, 413) << dump(within);
  EXPECT_EQ(audit_row(within.request_id)["input_summary"],
            ordered_json({{"byte_count", limit.size()}}));
  // One byte more, 20,971,521, crosses the limit.
  const Answer over = call("POST", "/v1/audiobooks/imports/preview", limit + "a",
                           {{"X-Ondara-Filename", "big.txt"}}, "text/plain");
  EXPECT_EQ(over.status, 413) << dump(over);
  EXPECT_EQ(over.code(), "request_body_too_large");
  const ordered_json row = audit_row(over.request_id);
  if (!row.is_null()) {
    EXPECT_TRUE(row["capability_id"].is_null()) << row.dump();
  }
}

TEST_F(AudiobookRoutesE2E, BookSettingsAreCheckedAgainstTheSpeechRequestAndStoredAsSent) {
  const ordered_json record = book();
  const std::string path = "/v1/audiobooks/" + record["id"].get<std::string>() + "/settings";
  const std::int64_t revision = record["revision"];
  struct Case {
    ordered_json settings;
    std::string message;  // empty: accepted
    int status;
  };
  // A name that is not allowed gives 400, and an allowed name with a bad value gives 422. Names
  // are checked first: the row with both "sped" and speed 3 gets the 400.
  const std::string unknown = "Unknown or unsupported book settings.";
  const std::string range = "Speech parameters are out of range.";
  // A value of the wrong type counts as out of range, as with speed "fast" or a null model. Null
  // is not refused everywhere, though: voice_asset_id and model_ref are stored as null further
  // down.
  const std::vector<Case> cases{
      {{{"input", "x"}}, unknown, 400},
      {{{"persist_artifact", true}}, unknown, 400},
      {{{"skip_history", false}}, unknown, 400},
      {{{"response_format", "wav"}}, unknown, 400},
      {{{"text_cleanup", nullptr}}, unknown, 400},
      {{{"sped", 1.0}, {"speed", 3}}, unknown, 400},
      {{{"speed", 3}}, range, 422},
      {{{"steps", 3}}, range, 422},
      {{{"top_p", 0}}, range, 422},
      {{{"speed", "fast"}}, range, 422},
      {{{"model", nullptr}}, range, 422},
  };
  // The same expected revision serves every row and the accepted update after the loop, so a
  // refusal that raised the book's revision would make that later update fail.
  for (const auto& c : cases) {
    const Answer refused =
        call("PATCH", path, {{"expected_revision", revision}, {"settings", c.settings}});
    EXPECT_EQ(refused.status, c.status) << c.settings.dump() << " " << dump(refused);
    EXPECT_EQ(refused.code(), "invalid_audiobook_settings") << dump(refused);
    EXPECT_EQ(refused.message(), c.message) << c.settings.dump();
    const ordered_json row = audit_row(refused.request_id);
    // The row must exist here, and the test stops if it does not, because a const null value
    // cannot be indexed by key. Its capability is null since the settings are checked before the
    // capability is recorded.
    ASSERT_FALSE(row.is_null());
    EXPECT_TRUE(row["capability_id"].is_null()) << row.dump();
  }
  // Both the revision 0 and the setting "x" are wrong. The code shows that the request body is
  // validated before the settings are looked at.
  const Answer zero = call("PATCH", path, {{"expected_revision", 0}, {"settings", {{"x", 1}}}});
  EXPECT_EQ(zero.code(), "invalid_request") << dump(zero);

  // The keys are deliberately out of alphabetical order, so the comparison below can show that
  // they are sorted when stored.
  const ordered_json sent = {
      {"speed", 1}, {"voice_asset_id", nullptr}, {"model_ref", nullptr}, {"voice", "default"}};
  const Answer stored = call("PATCH", path, {{"expected_revision", revision}, {"settings", sent}});
  ASSERT_EQ(stored.status, 200) << dump(stored);
  const ordered_json book_now =
      call("GET", "/v1/audiobooks/" + record["id"].get<std::string>()).body;
  // Exactly one step up, from the single accepted update.
  EXPECT_EQ(book_now["revision"], revision + 1);
  // The settings are held as a string of JSON and need parsing first. Comparing the dumps is
  // stricter than comparing values: it fixes the key order and tells 1 from 1.0. Nulls are kept,
  // and no defaults are filled in.
  EXPECT_EQ(ordered_json::parse(book_now["default_settings_json"].get<std::string>()).dump(),
            ordered_json::parse(R"({"model_ref":null,"speed":1,"voice":"default",)"
                                R"("voice_asset_id":null})")
                .dump());
  // Empty settings are valid, so this request fails only on its revision, which was used up by the
  // update above. The capability is recorded all the same, because the revision conflict comes
  // later.
  const Answer stale =
      call("PATCH", path, {{"expected_revision", revision}, {"settings", ordered_json::object()}});
  EXPECT_EQ(stale.status, 409) << dump(stale);
  EXPECT_EQ(audit_row(stale.request_id)["capability_id"], "audiobook.settings");
}

// Every changing route records "audiobook." and its operation with ids and counts only, before
// the store runs: a store refusal keeps it; reads record none.
TEST_F(AudiobookRoutesE2E, ChangingRoutesRecordTheirCapabilityAndSummary) {
  struct Step {
    Answer answer;
    std::string capability;  // empty: none
    ordered_json summary;
  };
  std::vector<Step> steps;
  // Queues a call's answer with the audit row it should have left; the rows are compared in one
  // loop at the end. The answer is returned as a copy, so it stays valid when a later push makes
  // the vector reallocate.
  auto expect = [&](Answer answer, std::string capability, ordered_json summary) {
    steps.push_back({std::move(answer), std::move(capability), std::move(summary)});
    return steps.back().answer;
  };
  // The summary is empty because a new book has no id yet when it is recorded, and the title is
  // never put there.
  const Answer created = expect(call("POST", "/v1/audiobooks", {{"title", "Audit book"}}),
                                "audiobook.create", ordered_json::object());
  ASSERT_EQ(created.status, 201) << dump(created);
  const std::string id = created.body["id"];
  const std::string base = "/v1/audiobooks/" + id;
  expect(
      call("POST", "/v1/audiobooks/imports",
           {{"title", "Other"},
            {"chapters", {{{"title", "A"}, {"text", "abc"}}, {{"title", "B"}, {"text", "дeфг"}}}}}),
      "audiobook.import.create", {{"chapter_count", 2}});
  const Answer added =
      expect(call("POST", base + "/chapters", {{"expected_revision", 1}, {"title", "C"}}),
             "audiobook.chapter.add", {{"project_id", id}, {"scalar_count", 0}});
  ASSERT_EQ(added.status, 201) << dump(added);
  const std::string chapter_id = added.body["id"];
  const std::string chapter = base + "/chapters/" + chapter_id;
  const std::int64_t chapter_revision = added.body.value("revision", 1);
  // Without a text in the request the count is null, which differs from the 0 recorded when a
  // chapter is added empty. The next call sends "xyz" and records 3, although its revision is
  // stale.
  expect(call("PATCH", chapter, {{"expected_revision", chapter_revision}, {"title", "New"}}),
         "audiobook.chapter.update",
         {{"project_id", id}, {"chapter_id", chapter_id}, {"scalar_count", nullptr}});
  expect(call("PATCH", chapter, {{"expected_revision", 99}, {"text", "xyz"}}),
         "audiobook.chapter.update",
         {{"project_id", id}, {"chapter_id", chapter_id}, {"scalar_count", 3}});
  expect(call("POST", base + "/imports",
              {{"expected_revision", 99}, {"chapters", {{{"title", "A"}, {"text", "書"}}}}}),
         "audiobook.import.apply", {{"project_id", id}, {"chapter_count", 1}});
  // The count is the number of ids sent, not of distinct chapters: the same id twice gives 2.
  expect(call("PUT", base + "/chapters/order",
              {{"expected_structure_revision", 99}, {"chapter_ids", {chapter_id, chapter_id}}}),
         "audiobook.chapter.reorder", {{"project_id", id}, {"chapter_count", 2}});
  expect(call("PATCH", chapter + "/included",
              {{"expected_structure_revision", 99}, {"included", false}}),
         "audiobook.chapter.include", {{"project_id", id}, {"chapter_id", chapter_id}});
  // Neither the offset nor the second title appears in the summary.
  expect(call("POST", chapter + "/split",
              {{"expected_structure_revision", 99},
               {"expected_chapter_revision", 1},
               {"offset", 1},
               {"second_title", "S"}}),
         "audiobook.chapter.split", {{"project_id", id}, {"chapter_id", chapter_id}});
  expect(call("POST", chapter + "/merge-next",
              {{"expected_structure_revision", 99}, {"expected_chapter_revision", 1}}),
         "audiobook.chapter.merge", {{"project_id", id}, {"chapter_id", chapter_id}});
  expect(call("DELETE", chapter + "?expected_structure_revision=99"), "audiobook.chapter.delete",
         {{"project_id", id}, {"chapter_id", chapter_id}});
  expect(call("POST", base + "/plans", {{"expected_revision", 99}}), "audiobook.plan",
         {{"project_id", id}});
  // An unknown book ends the request before a capability is recorded, but the audit row itself is
  // still expected.
  expect(call("POST", "/v1/audiobooks/book_none/plans", {{"expected_revision", 1}}), "", nullptr);
  expect(call("POST", "/v1/jobs/audio/audiobook", {{"plan_id", "plan_none"}},
              {{"Idempotency-Key", "k"}}),
         "audiobook.run.start", {{"plan_id", "plan_none"}});
  // The ordinal is taken from the path and recorded as the number 3, not as a string.
  expect(call("POST", base + "/runs/run_none/items/3/selection", {{"generation_id", "gen_x"}}),
         "audiobook.take.select",
         {{"project_id", id}, {"run_id", "run_none"}, {"ordinal", 3}, {"generation_id", "gen_x"}});
  // A control request for an unknown run records no capability either. For a run that exists in
  // the book it is audiobook.run.control.
  expect(call("POST", base + "/runs/run_none/pause"), "", nullptr);
  expect(call("PATCH", base, {{"expected_revision", 99}, {"title", "T"}}), "audiobook.update",
         {{"project_id", id}});
  expect(call("DELETE", base + "?expected_revision=99"), "audiobook.delete", {{"project_id", id}});
  // "Hello." and the newline make 7 bytes.
  expect(call("POST", "/v1/audiobooks/imports/preview", "Hello.\n",
              {{"X-Ondara-Filename", "hello.txt"}}, "text/plain"),
         "audiobook.import.preview", {{"byte_count", 7}});
  for (const auto& step : steps) {
    const ordered_json row = audit_row(step.answer.request_id);
    ASSERT_FALSE(row.is_null()) << dump(step.answer);
    if (step.capability.empty()) {
      EXPECT_TRUE(row["capability_id"].is_null()) << row.dump();
      continue;
    }
    EXPECT_EQ(row["capability_id"], step.capability) << dump(step.answer);
    // Compared as text, so the order of the keys counts as well as their values.
    EXPECT_EQ(row["input_summary"].dump(), step.summary.dump()) << step.capability;
  }
  // Reads leave no row with an audiobook capability.
  const Answer listed = call("GET", "/v1/audiobooks");
  EXPECT_EQ(listed.status, 200);
  const ordered_json read_row = audit_row(listed.request_id);
  EXPECT_TRUE(read_row.is_null() || read_row["capability_id"].is_null()) << read_row.dump();
}

TEST_F(AudiobookRoutesE2E, RunsAndExportsOfAnotherBookAreNotFoundUnderThisOne) {
  const ordered_json first = book({"The first book speaks."});
  const ordered_json run = completed_run(first, "run-key");
  const std::string run_id = run["id"];
  // The second book really exists, so the 404s below are about whose run it is and not about a
  // missing book.
  const std::string other = book()["id"];
  for (const auto& [method, path, body] :
       std::vector<std::tuple<std::string, std::string, ordered_json>>{
           {"GET", "/v1/audiobooks/" + other + "/runs/" + run_id, nullptr},
           {"POST", "/v1/audiobooks/" + other + "/runs/" + run_id + "/cancel", nullptr},
           {"POST",
            "/v1/audiobooks/" + other + "/runs/" + run_id + "/exports",
            {{"format", "wav"}}},
           {"POST",
            "/v1/jobs/audio/audiobook/export",
            {{"format", "wav"}, {"project_id", other}, {"run_id", run_id}}}}) {
    // The key goes with each row because the export job route refuses a request without one before
    // it looks at the run.
    const Answer answer =
        call(method, path, body.is_null() ? "" : body.dump(), {{"Idempotency-Key", "scoped"}});
    EXPECT_EQ(answer.status, 404) << path << " " << dump(answer);
    // This message differs from the "Run not found." given for a run id that exists in no book.
    EXPECT_EQ(answer.message(), "Run not found in this book.") << path;
    const ordered_json row = audit_row(answer.request_id);
    if (!row.is_null()) {
      EXPECT_TRUE(row["capability_id"].is_null()) << row.dump();
    }
  }
  const std::string first_id = first["id"];
  // Under its own book the run is found, but it has already completed, so it cannot be resumed.
  // The control capability is recorded even though the action is then refused.
  const Answer resume = call("POST", "/v1/audiobooks/" + first_id + "/runs/" + run_id + "/resume");
  EXPECT_EQ(resume.status, 409) << dump(resume);
  EXPECT_EQ(resume.code(), "job_terminal");
  const ordered_json control = audit_row(resume.request_id);
  EXPECT_EQ(control["capability_id"], "audiobook.run.control");
  EXPECT_EQ(
      control["input_summary"].dump(),
      ordered_json({{"project_id", first_id}, {"run_id", run_id}, {"action", "resume"}}).dump());
  const Answer preflight =
      call("GET", "/v1/audiobooks/" + other + "/runs/" + run_id + "/delivery-preflight");
  EXPECT_EQ(preflight.status, 404) << dump(preflight);
  // An existing book without runs gives an empty list; only an unknown book, as in the last check,
  // gives 404.
  EXPECT_EQ(call("GET", "/v1/audiobooks/" + other + "/runs").body,
            ordered_json::parse(R"({"data":[]})"));
  const Answer runs = call("GET", "/v1/audiobooks/" + first["id"].get<std::string>() + "/runs");
  ASSERT_EQ(runs.body["data"].size(), 1U) << dump(runs);
  EXPECT_EQ(runs.body["data"][0]["id"], run_id);
  EXPECT_EQ(call("GET", "/v1/audiobooks/book_none/runs").status, 404);
}

TEST_F(AudiobookRoutesE2E, BooksAndChaptersAreEditedThroughTheirRoutes) {
  const Answer created = call("POST", "/v1/audiobooks", {{"title", "Edited"}});
  ASSERT_EQ(created.status, 201) << dump(created);
  const std::string id = created.body["id"];
  const std::string base = "/v1/audiobooks/" + id;
  // The book is fetched again on each use, because edits move its revisions on and a remembered
  // value would be refused as stale. Structure edits are checked against structure_revision, which
  // is separate from revision.
  auto book_now = [&] { return call("GET", base).body; };
  auto structure = [&] { return book_now()["structure_revision"].get<std::int64_t>(); };
  EXPECT_EQ(call("PATCH", base, {{"expected_revision", 1}, {"title", "Renamed"}}).status, 200);
  EXPECT_EQ(book_now()["title"], "Renamed");

  const Answer added = call("POST", base + "/chapters",
                            {{"expected_revision", book_now()["revision"]}, {"title", "One"}});
  ASSERT_EQ(added.status, 201) << dump(added);
  const std::string first = added.body["id"];
  EXPECT_EQ(added.body["text"], "");
  // A text edit is checked against the chapter's own revision, not the book's. Only the text is
  // sent, and the title must survive.
  const Answer texted = call(
      "PATCH", base + "/chapters/" + first,
      {{"expected_revision", added.body["revision"]}, {"text", "Alpha beta.\n\nGamma delta."}});
  ASSERT_EQ(texted.status, 200) << dump(texted);
  EXPECT_EQ(texted.body["title"], "One");
  // Offset 13 falls right after "Alpha beta." (11 characters) and two newlines, so the second part
  // starts at "Gamma delta." The answer describes the new second chapter.
  const Answer split = call("POST", base + "/chapters/" + first + "/split",
                            {{"expected_structure_revision", structure()},
                             {"expected_chapter_revision", texted.body["revision"]},
                             {"offset", 13},
                             {"second_title", "Two"}});
  ASSERT_EQ(split.status, 201) << dump(split);
  const std::string second = split.body["id"];
  EXPECT_EQ(split.body["title"], "Two");
  // Putting the second chapter first also prepares the merge below, which joins a chapter with the
  // one that follows it.
  const Answer reordered =
      call("PUT", base + "/chapters/order",
           {{"expected_structure_revision", structure()}, {"chapter_ids", {second, first}}});
  ASSERT_EQ(reordered.status, 200) << dump(reordered);
  const Answer listed = call("GET", base + "/chapters");
  ASSERT_EQ(listed.body["data"].size(), 2U) << dump(listed);
  EXPECT_EQ(listed.body["data"][0]["id"], second);
  const Answer excluded = call("PATCH", base + "/chapters/" + first + "/included",
                               {{"expected_structure_revision", structure()}, {"included", false}});
  ASSERT_EQ(excluded.status, 200) << dump(excluded);
  // The flag is sent as a boolean but comes back as the number 0, and a JSON false would not
  // compare equal to it.
  EXPECT_EQ(call("GET", base + "/chapters/" + first).body["included"], 0);
  // The chapter now following is the excluded one, and it is merged all the same. The chapter
  // named in the path survives and is the one deleted next.
  const Answer merged = call(
      "POST", base + "/chapters/" + second + "/merge-next",
      {{"expected_structure_revision", structure()},
       {"expected_chapter_revision", call("GET", base + "/chapters/" + second).body["revision"]}});
  ASSERT_EQ(merged.status, 200) << dump(merged);
  EXPECT_EQ(call("GET", base + "/chapters").body["data"].size(), 1U);
  const Answer deleted =
      call("DELETE", base + "/chapters/" + second +
                         "?expected_structure_revision=" + std::to_string(structure()));
  ASSERT_EQ(deleted.status, 200) << dump(deleted);
  EXPECT_EQ(call("GET", base + "/chapters").body["data"].size(), 0U);
  // A well-formed number that paging does not accept gets invalid_page, while "1x" is not a number
  // and is stopped by validation with invalid_request.
  EXPECT_EQ(call("GET", base + "/chapters?limit=7").code(), "invalid_page");
  // Past 64 bits the value reaches the repository at its bound, which refuses it itself.
  EXPECT_EQ(call("GET", base + "/chapters?limit=99999999999999999999").code(), "invalid_page");
  EXPECT_EQ(call("GET", base + "/chapters?offset=-99999999999999999999").code(), "invalid_page");
  EXPECT_EQ(call("GET", base + "/chapters?limit=1x").code(), "invalid_request");

  // The book has no chapters left and the list names none. The code is not invalid_request, so an
  // empty array passes body validation and is refused later as a scope.
  const Answer scope =
      call("POST", base + "/plans",
           {{"expected_revision", book_now()["revision"]}, {"chapter_ids", ordered_json::array()}});
  EXPECT_EQ(scope.code(), "invalid_chapter_scope") << dump(scope);
  const Answer trashed = call(
      "DELETE", base + "?expected_revision=" + std::to_string(book_now()["revision"].get<int>()));
  ASSERT_EQ(trashed.status, 200) << dump(trashed);
  // A deleted book can no longer be fetched by id, and it must be gone from the list as well.
  EXPECT_EQ(call("GET", base).status, 404);
  for (const auto& listed_book : call("GET", "/v1/audiobooks").body["data"]) {
    EXPECT_NE(listed_book["id"], id);
  }
}

TEST_F(AudiobookRoutesE2E, TakesOfARunItemAreListedAndChosen) {
  const ordered_json record = book({"A take to choose."});
  const std::string id = record["id"];
  const std::string run_id = completed_run(record, "takes")["id"];
  // Item ordinals start at 0, and this short book is expected to have one take for that item.
  const std::string item = "/v1/audiobooks/" + id + "/runs/" + run_id + "/items/0";
  const Answer takes = call("GET", item + "/takes");
  ASSERT_EQ(takes.status, 200) << dump(takes);
  ASSERT_EQ(takes.body["data"].size(), 1U) << dump(takes);
  EXPECT_EQ(takes.body["ordinal"], 0);
  const std::string generation = takes.body["data"][0]["id"];
  // The answer gives the choice twice, as the chosen id and as a flag on the take in the list, and
  // the two must agree.
  const Answer chosen = call("POST", item + "/selection", {{"generation_id", generation}});
  ASSERT_EQ(chosen.status, 200) << dump(chosen);
  EXPECT_EQ(chosen.body["selected_generation_id"], generation);
  EXPECT_EQ(chosen.body["data"][0]["selected"], true);
  // "x" is not an ordinal and fails validation, while 9 is well formed but names no item of this
  // run, so it gets a code of its own.
  EXPECT_EQ(call("GET", "/v1/audiobooks/" + id + "/runs/" + run_id + "/items/x/takes").status, 422);
  EXPECT_EQ(call("GET", "/v1/audiobooks/" + id + "/runs/" + run_id + "/items/9/takes").code(),
            "run_item_not_found");
}

}  // namespace
}  // namespace ondara::sidecar
