// The audiobook request models and the path, query and header rules of the audiobook routes.

#include "ondara_sidecar/audiobooks/audiobook_models.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/repeat_text.hpp"

namespace ondara::sidecar::audiobooks::audiobook_models {
namespace {

using test::repeat;

// Builds distinct ids, chapter_0 upwards, so a refused list can be blamed on its length and not on
// repeated entries.
Json ids(int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) list.push_back("chapter_" + std::to_string(i));
  return list;
}

// Decodes `body` as the named model; the record rendered back must decode to itself.
using Decode = std::function<Json(const Json&)>;
// Hides the model type behind one function signature, so that a table row can pick its model by
// name. A refusal from from_json leaves the lambda as an exception for the caller to judge; the
// round trip is checked just for bodies that were accepted.
template <class Model>
Decode decoder() {
  return [](const Json& body) {
    const Model record = Model::from_json(body);
    // Compares records, not JSON, so a field that to_json drops or renames shows up here even if
    // the rendered text looks plausible.
    EXPECT_EQ(Model::from_json(record.to_json()), record);
    return record.to_json();
  };
}

// Built once, on the first call. The keys must match the model names in the case table letter for
// letter, and a new model needs an entry here before rows can use it.
const std::map<std::string, Decode>& decoders() {
  static const std::map<std::string, Decode> all{
      {"CreateBook", decoder<CreateBook>()},
      {"UpdateBook", decoder<UpdateBook>()},
      {"AddChapter", decoder<AddChapter>()},
      {"UpdateChapter", decoder<UpdateChapter>()},
      {"UpdateSettings", decoder<UpdateSettings>()},
      {"CreatePlan", decoder<CreatePlan>()},
      {"StartRun", decoder<StartRun>()},
      {"CreateExport", decoder<CreateExport>()},
      {"CreateExportJob", decoder<CreateExportJob>()},
      {"SelectTake", decoder<SelectTake>()},
      {"ImportedChapter", decoder<ImportedChapter>()},
      {"ApplyImport", decoder<ApplyImport>()},
      {"CreateImportedBook", decoder<CreateImportedBook>()},
      {"ReorderChapters", decoder<ReorderChapters>()},
      {"IncludeChapter", decoder<IncludeChapter>()},
      {"SplitChapter", decoder<SplitChapter>()},
      {"MergeChapter", decoder<MergeChapter>()},
  };
  return all;
}

struct Case {
  std::string model;
  Json body;
  // False stands for a refusal with code invalid_request and status 422; another error fails the
  // row.
  bool accepted;
};

TEST(AudiobookModels, AcceptAndRefuseBodiesAtTheirEdges) {
  // Many rows come in pairs on both sides of a limit: titles 500 and 501, budgets 31 and 32, 600
  // and 601, lists 2000 and 2001. 書 takes three bytes in UTF-8, so 500 of them passing shows that
  // the title limit counts characters. Values aren't converted: a revision of 1.0 or "1" is
  // refused, as is 0 or 1 for a boolean. Null passes for the title and text of UpdateChapter but
  // not for AddChapter's text. Json(2001, chapter) is an array of 2001 copies.
  const Json chapter = {{"title", "One"}, {"text", "Text."}};
  const std::vector<Case> cases{
      {"CreateBook", {{"title", "Book"}}, true},
      {"CreateBook", {{"title", "Book"}, {"subtitle", "x"}}, false},
      {"CreateBook", {{"title", repeat("書", 500)}}, true},
      {"CreateBook", {{"title", repeat("書", 501)}}, false},
      {"CreateBook", {{"title", ""}}, false},
      {"CreateBook", {{"title", nullptr}}, false},
      {"CreateBook", Json::array(), false},
      {"UpdateBook", {{"expected_revision", 0}, {"title", "B"}}, false},
      {"UpdateBook", {{"expected_revision", -1}, {"title", "B"}}, false},
      {"UpdateBook", {{"expected_revision", 1.0}, {"title", "B"}}, false},
      {"UpdateBook", {{"expected_revision", "1"}, {"title", "B"}}, false},
      {"UpdateBook", {{"expected_revision", 1}, {"title", "B"}}, true},
      {"AddChapter", {{"expected_revision", 1}, {"title", "C"}}, true},
      {"AddChapter", {{"expected_revision", 1}, {"title", "C"}, {"text", nullptr}}, false},
      {"AddChapter",
       {{"expected_revision", 1}, {"title", "C"}, {"text", repeat("a", 100000)}},
       true},
      {"AddChapter",
       {{"expected_revision", 1}, {"title", "C"}, {"text", repeat("a", 100001)}},
       false},
      {"UpdateChapter", {{"expected_revision", 1}}, true},
      {"UpdateChapter", {{"expected_revision", 1}, {"title", ""}}, false},
      {"UpdateChapter", {{"expected_revision", 1}, {"title", nullptr}, {"text", nullptr}}, true},
      {"UpdateSettings", {{"expected_revision", 1}, {"settings", Json::object()}}, true},
      {"UpdateSettings", {{"expected_revision", 1}}, false},
      {"UpdateSettings", {{"expected_revision", 1}, {"settings", Json::array()}}, false},
      {"UpdateSettings", {{"expected_revision", 1}, {"settings", nullptr}}, false},
      {"UpdateSettings", {{"expected_revision", 0}, {"settings", Json::object()}}, false},
      {"CreatePlan", {{"expected_revision", 1}, {"budget", 31}}, false},
      {"CreatePlan", {{"expected_revision", 1}, {"budget", 32}}, true},
      {"CreatePlan", {{"expected_revision", 1}, {"budget", 600}}, true},
      {"CreatePlan", {{"expected_revision", 1}, {"budget", 601}}, false},
      {"CreatePlan", {{"expected_revision", 1}, {"budget", nullptr}}, false},
      {"CreatePlan", {{"expected_revision", 1}, {"chapter_ids", Json::array()}}, true},
      {"CreatePlan", {{"expected_revision", 1}, {"chapter_ids", ids(2000)}}, true},
      {"CreatePlan", {{"expected_revision", 1}, {"chapter_ids", ids(2001)}}, false},
      {"CreatePlan", {{"expected_revision", 1}, {"chapter_ids", {1}}}, false},
      {"CreatePlan", {{"expected_revision", 1}, {"force_regenerate", 1}}, false},
      {"StartRun", {{"plan_id", "plan_1"}, {"parent_run_id", ""}}, true},
      {"StartRun", {{"plan_id", "plan_1"}, {"parent_run_id", repeat("r", 100)}}, true},
      {"StartRun", {{"plan_id", "plan_1"}, {"parent_run_id", repeat("r", 101)}}, false},
      {"StartRun", {{"plan_id", ""}}, false},
      {"StartRun", {{"plan_id", repeat("p", 101)}}, false},
      {"CreateExport", {{"format", "m4b"}}, true},
      {"CreateExport", {{"format", "wav"}}, true},
      {"CreateExport", {{"format", "M4B"}}, false},
      {"CreateExport", {{"format", "flac"}}, false},
      {"CreateExport", {{"format", ""}}, false},
      {"CreateExport", Json::object(), false},
      {"CreateExportJob", {{"project_id", "book_1"}, {"run_id", "run_1"}}, false},
      {"CreateExportJob", {{"format", "mp3"}, {"project_id", "book_1"}, {"run_id", "run_1"}}, true},
      {"CreateExportJob",
       {{"format", "mp3"}, {"project_id", repeat("b", 101)}, {"run_id", "run_1"}},
       false},
      {"SelectTake", {{"generation_id", ""}}, false},
      {"SelectTake", {{"generation_id", "gen_1"}}, true},
      {"ImportedChapter", {{"title", "T"}}, false},
      {"ImportedChapter", {{"title", "T"}, {"text", ""}}, true},
      {"ApplyImport", {{"expected_revision", 1}, {"chapters", Json::array()}}, false},
      {"ApplyImport", {{"expected_revision", 1}, {"chapters", {chapter}}}, true},
      {"ApplyImport",
       {{"expected_revision", 1},
        {"chapters", {chapter, {{"title", "T"}, {"text", ""}, {"x", 1}}}}},
       false},
      {"CreateImportedBook", {{"title", "B"}, {"chapters", Json::array()}}, false},
      {"CreateImportedBook", {{"title", "B"}, {"chapters", Json(2001, chapter)}}, false},
      {"CreateImportedBook", {{"title", "B"}, {"chapters", Json(2000, chapter)}}, true},
      {"CreateImportedBook", {{"title", "B"}, {"chapters", {"text"}}}, false},
      {"ReorderChapters",
       {{"expected_structure_revision", 1}, {"chapter_ids", Json::array()}},
       false},
      {"ReorderChapters", {{"expected_structure_revision", 1}}, false},
      {"ReorderChapters", {{"expected_structure_revision", 1}, {"chapter_ids", {"a", "a"}}}, true},
      {"IncludeChapter", {{"expected_structure_revision", 1}}, false},
      {"IncludeChapter", {{"expected_structure_revision", 1}, {"included", 0}}, false},
      {"IncludeChapter", {{"expected_structure_revision", 1}, {"included", false}}, true},
      {"SplitChapter",
       {{"expected_structure_revision", 1},
        {"expected_chapter_revision", 1},
        {"offset", 0},
        {"second_title", "S"}},
       false},
      {"SplitChapter",
       {{"expected_structure_revision", 1},
        {"expected_chapter_revision", 1},
        {"offset", 1},
        {"second_title", "S"}},
       true},
      {"SplitChapter",
       {{"expected_structure_revision", 1},
        {"expected_chapter_revision", 1},
        {"offset", 100000},
        {"second_title", "S"}},
       true},
      {"SplitChapter",
       {{"expected_structure_revision", 1},
        {"expected_chapter_revision", 1},
        {"offset", 100001},
        {"second_title", "S"}},
       false},
      {"MergeChapter",
       {{"expected_structure_revision", 1}, {"expected_chapter_revision", 0}},
       false},
      {"MergeChapter",
       {{"expected_structure_revision", 1}, {"expected_chapter_revision", 1}},
       true},
  };
  for (const auto& c : cases) {
    // at() throws on an unknown model name, outside the try below, so a misspelt row ends the test
    // with an error and isn't taken for a refusal.
    const auto& decode = decoders().at(c.model);
    if (c.accepted) {
      // The body is cut to 200 bytes in the message, since some rows hold thousands of chapters or
      // 100,000 characters.
      EXPECT_NO_THROW(decode(c.body)) << c.model << " " << c.body.dump().substr(0, 200);
    } else {
      try {
        decode(c.body);
        // Reached when decode returned normally. It records the failure without leaving the test,
        // so the remaining rows still run.
        ADD_FAILURE() << c.model << " accepted " << c.body.dump().substr(0, 200);
      } catch (const OndaraError& error) {
        EXPECT_EQ(error.code(), "invalid_request") << c.model;
        EXPECT_EQ(error.status_code(), 422) << c.model;
      }
    }
  }
}

TEST(AudiobookModels, LeftOutFieldsTakeTheirDefaultsInDeclarationOrder) {
  // The dumped string pins three things at once: the defaults, the order of the keys, and that an
  // absent chapter_ids is written as null and not left out.
  EXPECT_EQ(CreatePlan::from_json({{"expected_revision", 3}}).to_json().dump(),
            R"({"expected_revision":3,"chapter_ids":null,"budget":600,"force_regenerate":false})");
  EXPECT_EQ(AddChapter::from_json({{"expected_revision", 1}, {"title", "C"}}).text, "");
  const auto update = UpdateChapter::from_json({{"expected_revision", 1}});
  // An absent field stays unset, which keeps "not sent" apart from an empty text.
  EXPECT_FALSE(update.title);
  EXPECT_FALSE(update.text);
  EXPECT_TRUE(ImportedChapter::from_json({{"title", "T"}, {"text", "x"}}).included);
  // The body names run_id first and format last, but the output starts with format: the order
  // comes from the model, not from the sender.
  EXPECT_EQ(CreateExportJob::from_json({{"run_id", "r"}, {"project_id", "p"}, {"format", "wav"}})
                .to_json()
                .dump(),
            R"({"format":"wav","project_id":"p","run_id":"r"})");
}

// The first chapter is valid and the second has an extra key "z", so the path must carry index 1.
// It leads from the body through the list to the key itself, and the type tells an unexpected key
// from a bad value.
TEST(AudiobookModels, ARefusalNamesTheNestedPlaceThatFailed) {
  try {
    ApplyImport::from_json(
        {{"expected_revision", 1},
         {"chapters", {{{"title", "T"}, {"text", ""}}, {{"title", "T"}, {"text", ""}, {"z", 1}}}}});
    // Without this, a body that was wrongly accepted would skip the catch block and the test would
    // pass.
    FAIL();
  } catch (const OndaraError& error) {
    // Asserted before the element is read, so an empty list stops the test here and is not
    // indexed.
    ASSERT_EQ(error.details().size(), 1U) << error.details().dump();
    EXPECT_EQ(error.details()[0]["loc"], Json::parse(R"(["body","chapters",1,"z"])"));
    EXPECT_EQ(error.details()[0]["type"], "extra_forbidden");
  }
}

// Query and headers may be left out, which gives requests for the missing-value cases. Path comes
// first because the path rules need nothing else; a header test passes {} for both of the others.
http::Request request_with(std::map<std::string, std::string> path,
                           std::multimap<std::string, std::string> query = {},
                           http::Headers headers = {}) {
  http::Request request;
  request.path_params = std::move(path);
  request.query = std::move(query);
  request.headers = std::move(headers);
  return request;
}

// True means a refusal with exactly this code and status. False covers both a normal return and an
// OndaraError of another kind, so a failed expectation doesn't tell which of the two happened.
// Other exception types aren't caught.
template <class Read>
bool refused(Read read) {
  try {
    read();
    return false;
  } catch (const OndaraError& error) {
    return error.code() == "invalid_request" && error.status_code() == 422;
  }
}

TEST(AudiobookModels, PathQueryAndHeaderValuesFollowTheirRules) {
  EXPECT_EQ(path_integer(request_with({{"ordinal", "7"}}), "ordinal"), 7);
  // A negative number is still a well-formed integer; the helper applies no lower bound to it.
  EXPECT_EQ(path_integer(request_with({{"ordinal", "-2"}}), "ordinal"), -2);
  // The whole value has to be a number, so "1x" is not read as 1. The last value has 20 digits and
  // exceeds the 64-bit range, whose largest signed number has 19; it must be refused, not wrapped
  // or clamped.
  for (const char* bad : {"x", "", "1.5", "1x", "99999999999999999999"}) {
    EXPECT_TRUE(refused([&] { path_integer(request_with({{"ordinal", bad}}), "ordinal"); })) << bad;
  }
  // The fallback is for an absent parameter. "ten" below is refused even though 50 is available,
  // so a typing error doesn't quietly turn into the default.
  EXPECT_EQ(query_integer(request_with({}), "limit", 50), 50);
  EXPECT_EQ(query_integer(request_with({}, {{"limit", "-5"}}), "limit", 50), -5);
  EXPECT_TRUE(refused([&] { query_integer(request_with({}, {{"limit", "ten"}}), "limit", 50); }));
  // An empty fallback makes the parameter required: leaving it out is then a refusal.
  EXPECT_TRUE(refused([&] { query_integer(request_with({}), "expected_revision", {}); }));

  // The lower-case name here and the capitalised one below reach the same rule, so header names
  // are matched without regard to case. The accepted length is 1 to 120; a missing header and an
  // empty one are both refused.
  EXPECT_EQ(idempotency_key(request_with({}, {}, {{"idempotency-key", repeat("k", 120)}})),
            repeat("k", 120));
  EXPECT_TRUE(refused([&] { idempotency_key(request_with({})); }));
  EXPECT_TRUE(refused([&] { idempotency_key(request_with({}, {}, {{"Idempotency-Key", ""}})); }));
  EXPECT_TRUE(refused([&] {
    idempotency_key(request_with({}, {}, {{"Idempotency-Key", repeat("k", 121)}}));
  }));
  // The same pattern with a limit of 2000. The length is that of the header as sent; decoding is
  // tested separately through decode_filename.
  EXPECT_EQ(filename_header(request_with({}, {}, {{"X-Ondara-Filename", repeat("f", 2000)}})),
            repeat("f", 2000));
  EXPECT_TRUE(refused([&] {
    filename_header(request_with({}, {}, {{"X-Ondara-Filename", repeat("f", 2001)}}));
  }));
  EXPECT_TRUE(refused([&] { filename_header(request_with({})); }));

  for (const char* action : {"pause", "resume", "cancel"}) {
    EXPECT_EQ(run_action(request_with({{"action", action}})), action);
  }
  // The match is exact, including case: "Pause" is refused although "pause" is accepted.
  for (const char* action : {"stop", "run", "Pause", "exports", ""}) {
    EXPECT_TRUE(refused([&] { run_action(request_with({{"action", action}})); })) << action;
  }
}

TEST(AudiobookModels, FileNamesArePercentDecodedLeniently) {
  // A malformed escape is kept as written, as in "%zz" or the cut-off "%4", and "+" stays a plus
  // sign instead of becoming a space. Escapes that decode to invalid UTF-8 become U+FFFD: "%FF"
  // gives one, and "%E6%9B", two bytes of a three-byte character, also gives a single one. Hex
  // digits may be of either case.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Chapter%20One.md", "Chapter One.md"},
      {"A+B.txt", "A+B.txt"},
      {"%zz.txt", "%zz.txt"},
      {"%FF.txt", "\xEF\xBF\xBD.txt"},
      {"50%", "50%"},
      {"%4", "%4"},
      {"%E6%9B%B8.epub", "書.epub"},
      {"%e6%9b%b8", "書"},
      {"%E6%9B.txt", "\xEF\xBF\xBD.txt"},
  };
  // The header text is printed on failure, as it identifies the row better than the decoded name.
  for (const auto& [header, name] : cases) EXPECT_EQ(decode_filename(header), name) << header;
}

// Keeps a hand-kept list and a rendered request in step. Both names and order are compared, so a
// field added to, removed from or moved in one of them fails here until the other follows.
TEST(AudiobookModels, TheSpeechFieldListMatchesTheSpeechRequest) {
  schemas::SpeechRequest request;
  // Just the input is set. The remaining fields hold their defaults and must still be rendered, or
  // their keys would be missing from the comparison.
  request.input = "x";
  const Json rendered = request.to_json();
  std::vector<std::string> keys;
  for (const auto& item : rendered.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, std::vector<std::string>(schemas::SPEECH_REQUEST_FIELDS.begin(),
                                           schemas::SPEECH_REQUEST_FIELDS.end()));
}

}  // namespace
}  // namespace ondara::sidecar::audiobooks::audiobook_models
