// Request body limits: declared and streamed counts, Content-Length rules, spooling and replay.

#include "ondara_sidecar/http/body_caps.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "support/engine_home.hpp"
#include "support/raw_http.hpp"
#include "support/served_app.hpp"

namespace ondara::test {
namespace {

namespace fs = std::filesystem;
using sidecar::BodyLimits;
using sidecar::DEFAULT_BODY_LIMIT;
using sidecar::MIB;
using sidecar::REQUEST_BODY_LIMITS;
using sidecar::RequestBodyLimitMiddleware;
using sidecar::SpoolBuffer;
using sidecar::http::Application;
using sidecar::http::Next;
using sidecar::http::Request;
using sidecar::http::Response;

// The engine cache folder of this test process, set before any thread starts.
const TempEngineHome& test_home() {
  // Built on the first call, so the initialiser of kCacheDirSet below can use it without depending
  // on the order in which globals are set up.
  static const TempEngineHome home;
  return home;
}
// A global's initialiser runs setenv before the tests start server threads; changing the
// environment while another thread reads it is a data race. setenv copies the text, so the
// temporary path may go away afterwards.
const bool kCacheDirSet = ::setenv("ONDARA_CACHE_DIR", test_home().cache_dir().c_str(), 1) == 0;

// Files this process holds open inside `folder`.
std::vector<fs::path> open_files_in(const fs::path& folder) {
  std::vector<fs::path> found;
  // Linux lists each open descriptor here as a symbolic link to its file. An unlinked file still
  // shows its old path with " (deleted)" appended, so its parent is still `folder` and it is
  // found.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    // A descriptor may close between the listing and the read, since server threads run meanwhile.
    // The error then leaves an empty path, which matches no folder.
    std::error_code ignored;
    const fs::path target = fs::read_symlink(entry.path(), ignored);
    if (target.parent_path() == folder) found.push_back(target);
  }
  return found;
}

// What the route and the layer outside the limit saw.
class Observations {
 public:
  // Called on a server thread while the test thread reads, hence the lock. The call count adds up
  // over requests, but pieces and files describe only the latest one.
  void record_route(std::vector<std::size_t> pieces, std::vector<fs::path> spool_files) {
    std::lock_guard lock(mutex_);
    ++route_calls_;
    pieces_ = std::move(pieces);
    spool_files_ = std::move(spool_files);
  }
  void record_outcome(int status) {
    std::lock_guard lock(mutex_);
    outcomes_.push_back(status);
    changed_.notify_all();
  }
  // The status the outer layer saw for the `n`-th request (1-based), waiting for it.
  std::optional<int> outcome(std::size_t n) {
    std::unique_lock lock(mutex_);
    // The predicate covers an outcome recorded before the wait began as well as spurious wakeups.
    // The time limit turns a request that never finishes into a failed check instead of a hang.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return outcomes_.size() >= n; });
    if (outcomes_.size() < n) return std::nullopt;
    return outcomes_[n - 1];
  }
  int route_calls() {
    std::lock_guard lock(mutex_);
    return route_calls_;
  }
  // Returns a copy made under the lock, so the caller can go through it while later requests
  // overwrite the original.
  std::vector<std::size_t> pieces() {
    std::lock_guard lock(mutex_);
    return pieces_;
  }
  std::vector<fs::path> spool_files() {
    std::lock_guard lock(mutex_);
    return spool_files_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int route_calls_ = 0;
  std::vector<std::size_t> pieces_;
  std::vector<fs::path> spool_files_;
  std::vector<int> outcomes_;
};

// The limit layer between a stand-in request-id layer (outside) and a route that reads the body
// piece by piece.
class BodyLimitServer : public ::testing::Test {
 protected:
  BodyLimitServer() : app_({"test", "1", ""}) {
    app_.add_middleware(RequestBodyLimitMiddleware());
    // The layer added last runs outermost, so it sets the id before the limit layer runs and sees
    // the status of refusals that never reach the route.
    app_.add_middleware([this](Request& request, const Next& next) {
      request.state.request_id = "req_fixed";
      Response response = next(request);
      seen_.record_outcome(response.status);
      return response;
    });
    const auto route = [this](Request& request) {
      std::vector<std::size_t> pieces;
      std::size_t size = 0;
      // The loop ends on an empty optional, not on an empty piece: a piece of zero bytes still
      // counts and is recorded as 0.
      while (auto piece = request.body_source->next_piece()) {
        pieces.push_back(piece->size());
        size += piece->size();
      }
      // The lookup has to happen inside the route, while the request still holds its spool file
      // open.
      seen_.record_route(pieces, open_files_in(test_home().cache_dir()));
      return Response::json({{"size", size}});
    };
    // Both routes accept any path, so a test can pick a path for its limit without the router
    // answering 404.
    app_.post("/{path:path}", route);
    app_.get("/{path:path}", route);
    served_ = std::make_unique<ServedApp>(app_);
  }

  int port() const { return served_->port(); }

  std::string post(const std::string& path, const HeaderList& extra, const std::string& body) {
    HeaderList headers = {{"Host", loopback_host(port())}};
    headers.insert(headers.end(), extra.begin(), extra.end());
    return build_request("POST", path, headers, body);
  }
  std::string post_declared(const std::string& path, const std::string& body) {
    return post(path, {{"Content-Length", std::to_string(body.size())}}, body);
  }

  // Members are destroyed in reverse order: the server goes first, then the observations and the
  // application that its handlers use.
  Application app_;
  Observations seen_;
  std::unique_ptr<ServedApp> served_;
};

// The last piece holds the remainder, and an empty body gives no pieces at all.
std::vector<std::string> split_into(const std::string& body, std::size_t piece) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < body.size(); at += piece) pieces.push_back(body.substr(at, piece));
  return pieces;
}

// Checks the whole shape of a refusal. The outer layer's id must appear both in the header and in
// the error body, and the connection must close because body bytes may still be unread on it.
void expect_refusal(const RawResponse& response, int status, const std::string& code,
                    const std::string& message) {
  EXPECT_EQ(response.status, status);
  EXPECT_EQ(response.header("X-Request-ID"), "req_fixed");
  EXPECT_EQ(response.header("Connection"), "close");
  const auto error = nlohmann::json::parse(response.body)["error"];
  EXPECT_EQ(error["code"], code);
  EXPECT_EQ(error["message"], message);
  EXPECT_EQ(error["type"], "invalid_request_error");
  EXPECT_EQ(error["retryable"], false);
  EXPECT_EQ(error["request_id"], "req_fixed");
  EXPECT_EQ(error["suggestion"], "Use a smaller input file or split the media into shorter parts.");
}

// Builds the exact message, limit included, so a test also proves which limit was applied.
std::string too_large(std::uint64_t limit) {
  return "Request body exceeds the " + std::to_string(limit) + "-byte limit.";
}

TEST_F(BodyLimitServer, BoundsDeclaredAndStreamedBodiesByThePathLimit) {
  // The third framing sends Content-Length 10 together with a chunked body that is far larger, so
  // the streamed bytes must be counted whatever was declared.
  enum class Framing { kDeclared, kChunked, kDeclaredSmallButChunked };
  // Rows sit in pairs at the limit and one byte above it, since a body of exactly the limit is
  // accepted. The last row shows that paths match exactly: with a trailing slash the import path
  // falls back to the default limit, which 20 MiB exceeds.
  const struct {
    std::string path;
    std::uint64_t size;
    Framing framing;
    std::optional<std::uint64_t> refused_with_limit;
  } cases[] = {
      {"/v1/other", DEFAULT_BODY_LIMIT, Framing::kDeclared, std::nullopt},
      {"/v1/other", DEFAULT_BODY_LIMIT + 1, Framing::kDeclared, DEFAULT_BODY_LIMIT},
      {"/v1/other", DEFAULT_BODY_LIMIT, Framing::kChunked, std::nullopt},
      {"/v1/other", DEFAULT_BODY_LIMIT + 1, Framing::kChunked, DEFAULT_BODY_LIMIT},
      {"/v1/other", DEFAULT_BODY_LIMIT + 1, Framing::kDeclaredSmallButChunked, DEFAULT_BODY_LIMIT},
      {"/v1/audiobooks/imports/preview", 20 * MIB, Framing::kDeclared, std::nullopt},
      {"/v1/audiobooks/imports/preview", 20 * MIB + 1, Framing::kDeclared, 20 * MIB},
      {"/v1/audiobooks/imports/preview", 20 * MIB + 1, Framing::kChunked, 20 * MIB},
      {"/v1/artifacts/import", 20 * MIB, Framing::kDeclared, std::nullopt},
      {"/v1/artifacts/import/", 20 * MIB, Framing::kDeclared, DEFAULT_BODY_LIMIT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.size) + " framing " +
                 std::to_string(static_cast<int>(c.framing)));
    // The fixture is shared by all rows and the counter never resets, so a refusal is checked
    // against the count before its own request.
    const int calls_before = seen_.route_calls();
    const std::string body(c.size, 'b');
    std::string request;
    if (c.framing == Framing::kDeclared) {
      request = post_declared(c.path, body);
    } else {
      HeaderList headers = {{"Transfer-Encoding", "chunked"}};
      if (c.framing == Framing::kDeclaredSmallButChunked)
        headers.emplace_back("Content-Length", "10");
      request = post(c.path, headers, chunked(split_into(body, 256 * 1024)));
    }
    const auto response = raw_exchange(port(), request);
    if (c.refused_with_limit) {
      expect_refusal(response, 413, "request_body_too_large", too_large(*c.refused_with_limit));
      EXPECT_EQ(seen_.route_calls(), calls_before);
    } else {
      EXPECT_EQ(response.status, 200);
      // The route echoes the number of bytes it read, which shows that an accepted body arrived
      // complete.
      EXPECT_EQ(nlohmann::json::parse(response.body)["size"], c.size);
    }
  }
}

TEST_F(BodyLimitServer, RefusesContentLengthThatIsNotOneDecimalNumber) {
  for (const std::string value : {"-1", "+5", "1.5", "abc", "0x10", "1 2"}) {
    SCOPED_TRACE(value);
    const auto response =
        raw_exchange(port(), post("/v1/other", {{"Content-Length", value}}, "12345"));
    expect_refusal(response, 400, "invalid_content_length",
                   "Content-Length must be a single non-negative integer.");
  }
  // Header names ignore case, so this is one header sent twice. It is refused even though both
  // values agree.
  const auto twice = raw_exchange(
      port(), post("/v1/other", {{"Content-Length", "5"}, {"content-length", "5"}}, "12345"));
  expect_refusal(twice, 400, "invalid_content_length",
                 "Content-Length must be a single non-negative integer.");
  // Covers all seven requests so far: the six malformed values and the repeated header.
  EXPECT_EQ(seen_.route_calls(), 0);

  // Leading zeros are allowed and do not mean octal: "0010" is ten, matching the ten bytes sent.
  const auto leading_zeros =
      raw_exchange(port(), post("/v1/other", {{"Content-Length", "0010"}}, "0123456789"));
  EXPECT_EQ(leading_zeros.status, 200);
  EXPECT_EQ(nlohmann::json::parse(leading_zeros.body)["size"], 10);
}

TEST_F(BodyLimitServer, ReplaysBodyInPiecesOf65536BytesAndEmptyBodyAsOneEmptyPiece) {
  // 3 * 65536 + 3392 is 200000 bytes, sent as 200 chunks of 1000. The route must see pieces of
  // 65536 whatever the chunk size on the wire.
  const std::string body(3 * 65536 + 3392, 'p');
  const auto response = raw_exchange(port(), post("/v1/other", {{"Transfer-Encoding", "chunked"}},
                                                  chunked(split_into(body, 1000))));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(seen_.pieces(), (std::vector<std::size_t>{65536, 65536, 65536, 3392}));

  // Without any framing header the body is empty, yet the route still receives one piece of length
  // 0 before the end.
  EXPECT_EQ(raw_exchange(port(), post("/v1/other", {}, "")).status, 200);
  EXPECT_EQ(seen_.pieces(), (std::vector<std::size_t>{0}));
  EXPECT_EQ(raw_exchange(port(), build_request("GET", "/v1/other", {{"Host", "x"}})).status, 200);
  EXPECT_EQ(seen_.pieces(), (std::vector<std::size_t>{0}));
}

TEST_F(BodyLimitServer, KeepsConnectionAfterAcceptedBodyAndClosesItAfterRefusal) {
  RawConnection kept(port());
  EXPECT_EQ(kept.exchange(post_declared("/v1/other", "first")).status, 200);
  EXPECT_EQ(kept.exchange(post_declared("/v1/other", "second")).status, 200);
  EXPECT_EQ(seen_.route_calls(), 2);

  // The refused body holds a complete request that must never run.
  RawConnection refused(port());
  const std::string hidden = post_declared("/v1/other", "hidden");
  // With the length "1x" the server cannot tell where the body ends, so whatever follows must not
  // be read as a new request on this connection.
  const auto response = refused.exchange(post("/v1/other", {{"Content-Length", "1x"}}, hidden));
  EXPECT_EQ(response.status, 400);
  EXPECT_TRUE(refused.closed_by_server());
  EXPECT_EQ(seen_.route_calls(), 2);
}

TEST_F(BodyLimitServer, ClientThatWritesItsWholeBodyBeforeReadingStillGetsTheRefusal) {
  httplib::Client client("127.0.0.1", port());
  client.set_tcp_nodelay(true);
  // This client sends everything before it reads. A server that closes with unread input can
  // trigger a TCP reset that discards its answer, so the 413 has to survive the rest of the
  // upload.
  const auto refused = client.Post("/v1/other", std::string(DEFAULT_BODY_LIMIT + 1, 'w'),
                                   "application/octet-stream");
  ASSERT_TRUE(refused) << httplib::to_string(refused.error());
  EXPECT_EQ(refused->status, 413);
  EXPECT_EQ(seen_.route_calls(), 0);
}

TEST_F(BodyLimitServer, SpoolsLargeBodiesToUnnamedFilesInTheCacheFolder) {
  const fs::path cache = test_home().cache_dir();
  // A body of exactly 1 MiB stays in memory, so no file may be open in the cache folder while the
  // route runs.
  EXPECT_EQ(raw_exchange(port(), post_declared("/v1/other", std::string(MIB, 's'))).status, 200);
  EXPECT_TRUE(seen_.spool_files().empty());

  EXPECT_EQ(raw_exchange(port(), post_declared("/v1/other", std::string(2 * MIB, 's'))).status,
            200);
  const auto files = seen_.spool_files();
  ASSERT_EQ(files.size(), 1u);
  // /proc marks the file as deleted: its name was already gone while the route was still reading
  // through the descriptor.
  EXPECT_NE(files.front().string().find("(deleted)"), std::string::npos);
  EXPECT_EQ(file_mode(cache), 0700u);
  EXPECT_TRUE(fs::is_empty(cache));
  // Once the request is over, the descriptor must be closed too, which is what frees the disk
  // space of an unlinked file.
  EXPECT_TRUE(open_files_in(cache).empty());
}

TEST_F(BodyLimitServer, ClientLeavingMidBodyNeverReachesTheRoute) {
  {
    // The inner scope ends the connection: 1000 of the 100000 declared bytes are sent, then the
    // destructor runs.
    RawConnection leaving(port());
    leaving.send(post("/v1/other", {{"Content-Length", "100000"}}, std::string(1000, 'x')));
  }
  // No response comes back to wait on, so the test waits until the outer layer has recorded the
  // status.
  EXPECT_EQ(seen_.outcome(1), sidecar::kClientClosedRequest);
  EXPECT_EQ(seen_.route_calls(), 0);
}

// The layer called directly, for values a real HTTP parser never hands over.
class BodyLimitLayer : public ::testing::Test {
 protected:
  // Stands in for the rest of the chain: it counts the call and answers with the body that the
  // layer passed on.
  Response call(Request& request, const RequestBodyLimitMiddleware& layer) {
    return layer(request, [this](Request& accepted) {
      ++route_calls_;
      return Response::text(accepted.body(), "text/plain");
    });
  }
  int route_calls_ = 0;
};

Request request_with(const std::vector<std::string>& lengths, std::string body) {
  Request request;
  request.method = "POST";
  request.path = "/small";
  // The header container must keep repeated names, because the row with "5" twice depends on both
  // values reaching the layer.
  for (const auto& value : lengths) request.headers.emplace("Content-Length", value);
  request.preread_body = std::move(body);
  return request;
}

TEST_F(BodyLimitLayer, ReadsContentLengthAsDigitsOnlyWithoutUpperBound) {
  // The path's limit of 10 differs from the default of 100, so a 413 that names 10 proves the
  // table entry was used.
  const RequestBodyLimitMiddleware layer(BodyLimits{{"/small", 10}}, 100);
  // Length has no upper bound on digits: 34 digits that amount to 10 are accepted, and a number
  // too large for 64 bits is a body that is too large (413), not a malformed header (400). Spaces,
  // signs and an empty value are malformed. With no header, the bytes themselves are counted, so
  // 11 gives 413.
  const struct {
    std::vector<std::string> lengths;
    std::size_t body_size;
    int status;
  } cases[] = {
      {{"10"}, 10, 200},
      {{"0010"}, 10, 200},
      {{"0000000000000000000000000000000010"}, 10, 200},
      {{"11"}, 11, 413},
      {{"99999999999999999999999999999"}, 1, 413},
      {{" 12"}, 1, 400},
      {{"12 "}, 1, 400},
      {{""}, 0, 400},
      {{"-1"}, 0, 400},
      {{"+5"}, 5, 400},
      {{"1.5"}, 1, 400},
      {{"5", "5"}, 5, 400},
      {{}, 10, 200},
      {{}, 11, 413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.lengths) + " body " + std::to_string(c.body_size));
    Request request = request_with(c.lengths, std::string(c.body_size, 'x'));
    const int calls_before = route_calls_;
    const Response response = call(request, layer);
    EXPECT_EQ(response.status, c.status);
    // The route runs exactly once for an accepted request and not at all for a refused one.
    EXPECT_EQ(route_calls_ - calls_before, c.status == 200 ? 1 : 0);
    if (c.status == 413) {
      EXPECT_NE(response.body.find(too_large(10)), std::string::npos);
    }
    if (c.status != 200) {
      EXPECT_TRUE(response.close_connection);
      // No outer layer has set an id here, so the layer must supply one itself. rfind with
      // position 0 tests only the start of the text.
      EXPECT_EQ(response.header("X-Request-ID")->rfind("req_", 0), 0u);
    }
  }
}

TEST_F(BodyLimitLayer, StopsReadingAtTheChunkThatCrossesTheLimit) {
  const RequestBodyLimitMiddleware layer(BodyLimits{}, 10);
  // The declared 5 is within the limit of 10, so only counting the streamed bytes can catch this
  // body.
  Request request = request_with({"5"}, "");
  request.state.request_id = "req_from_layer";
  int pieces_sent = 0;
  // Plays the part of the HTTP parser: it hands over pieces until the sink returns false. The
  // second piece brings the total to 5 + 6 = 11, past 10, so "never" must not be sent.
  request.raw_body = [&](const sidecar::http::BodySink& sink) {
    for (const std::string piece : {"12345", "678901", "never"}) {
      ++pieces_sent;
      if (!sink(piece.data(), piece.size())) return false;
    }
    return true;
  };
  const Response response = call(request, layer);
  EXPECT_EQ(response.status, 413);
  // An id that is already set is reused, not replaced by a new one.
  EXPECT_EQ(response.header("X-Request-ID"), "req_from_layer");
  EXPECT_EQ(pieces_sent, 2);
  EXPECT_EQ(route_calls_, 0);
}

TEST_F(BodyLimitLayer, AnswersClientGoneWithoutCallingTheRoute) {
  const RequestBodyLimitMiddleware layer;
  Request request = request_with({}, "");
  // Returns false although the sink did not refuse anything, which is how a lost client looks. The
  // layer has to tell this apart from a stop at the limit, where the sink itself returns false.
  request.raw_body = [](const sidecar::http::BodySink& sink) {
    sink("abc", 3);
    return false;
  };
  const Response response = call(request, layer);
  EXPECT_EQ(response.status, sidecar::kClientClosedRequest);
  EXPECT_TRUE(response.close_connection);
  EXPECT_EQ(route_calls_, 0);
}

TEST(BodyLimitTable, DefaultLayerUsesTheModuleTableItself) {
  const RequestBodyLimitMiddleware layer;
  // Compares addresses: the default layer refers to the module's table and holds no copy of it.
  EXPECT_EQ(&layer.limits(), &REQUEST_BODY_LIMITS);
  // The limits are written out as plain numbers (16, 20 and 256 MiB) so that a changed constant
  // fails here instead of moving both sides together.
  EXPECT_EQ(layer.default_limit(), 16777216u);
  EXPECT_EQ(REQUEST_BODY_LIMITS, (BodyLimits{{"/v1/artifacts/import", 268435456},
                                             {"/v1/audiobooks/imports/preview", 20971520},
                                             {"/v1/audio/transcriptions", 268435456},
                                             {"/v1/jobs/audio/transcriptions", 268435456},
                                             {"/v1/jobs/audio/voice-conversion", 268435456}}));
}

TEST(SpoolBuffer, MovesToFileOnlyPastItsMemoryLimitAndReplaysEverything) {
  const fs::path folder = test_home().root() / "spool-unit" / "nested";
  // The folder does not exist yet, its parent included, so the buffer has to create it when it
  // first needs a file.
  SpoolBuffer spool(folder, 100);
  // Exactly the memory limit still fits in memory; the file is needed only from the next byte on.
  const std::string first(100, 'a');
  spool.write(first.data(), first.size());
  EXPECT_FALSE(spool.on_disk());
  EXPECT_TRUE(open_files_in(folder).empty());

  // This single write crosses the limit, so the 100 bytes held in memory must end up in front of
  // these in the replay.
  const std::string rest(200000, 'b');
  spool.write(rest.data(), rest.size());
  EXPECT_TRUE(spool.on_disk());
  EXPECT_EQ(open_files_in(folder).size(), 1u);
  EXPECT_EQ(file_mode(folder), 0700u);
  EXPECT_EQ(spool.size(), 200100u);

  // Two passes show that reading consumes nothing and that rewind restarts from the first byte.
  for (int round = 0; round < 2; ++round) {
    spool.rewind();
    std::string replayed;
    std::vector<std::size_t> sizes;
    while (auto piece = spool.next_piece()) {
      sizes.push_back(piece->size());
      replayed += *piece;
    }
    EXPECT_EQ(replayed, first + rest);
    // 200100 bytes are three pieces of 65536 (196608) and a rest of 3492. The first piece spans
    // both writes, so piece borders follow neither the writes nor the memory limit.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{65536, 65536, 65536, 3492}));
  }
}

}  // namespace
}  // namespace ondara::test
