// Request paths formed from the audiobook operation table.
#include "core/engine_client/audiobook_operations.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace ondara::core {
namespace {

using Args = AudiobookPathArguments;
namespace api = audiobook_api;

// The limits, 200 for listBooks and 50 for fetchRunPage, are not among the arguments, so they have
// to come from the operation's own template. offset(400) comes out as the plain digits 400, with
// no grouping or exponent.
TEST(AudiobookOperations, PathsKeepTheirQueryAndWriteNumbersInDecimal) {
  struct Case {
    // Held by reference, so the operations in the table have to outlive it.
    const AudiobookOperation& operation;
    Args arguments;
    const char* path;
  };
  const Case cases[] = {
      {api::listBooks, Args().offset(400), "/v1/audiobooks?limit=200&offset=400"},
      {api::fetchRunPage, Args().book("b1").run("r1").offset(100),
       "/v1/audiobooks/b1/runs/r1?limit=50&offset=100"},
      {api::deleteChapter, Args().book("b1").chapter("c2").revision(7),
       "/v1/audiobooks/b1/chapters/c2?expected_structure_revision=7"},
      {api::selectTake, Args().book("b1").run("r1").ordinal(12),
       "/v1/audiobooks/b1/runs/r1/items/12/selection"},
      {api::controlRun, Args().book("b1").run("r1").action("resume"),
       "/v1/audiobooks/b1/runs/r1/resume"},
      // Arguments the template does not name are left out.
      {api::createBook, Args().book("b1"), "/v1/audiobooks"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(audiobookPath(c.operation, c.arguments).toStdString(), c.path) << c.operation.name;
  }
}

// Only the book is given, so nothing can fill {run_id}. The text of the exception has to name both
// the operation and the placeholder.
TEST(AudiobookOperations, AMissingArgumentNamesTheOperationAndThePlaceholder) {
  try {
    audiobookPath(api::fetchRun, Args().book("b1"));
    // Without this line a call that returned normally would leave the try block and the test would
    // pass with nothing checked.
    ADD_FAILURE() << "a path was formed without its run";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("fetchRun"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("{run_id}"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace ondara::core
