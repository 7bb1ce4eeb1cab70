// The streaming speech request over a connection that answers with broken HTTP: before any
// status it is a failure of the transfer, and on the event stream a failure of the stream.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "support/core_home.hpp"
#include "support/fake_engine.hpp"
#include "support/run_task.hpp"

namespace ondara::core {
namespace {

// Answers one request with `answer` as raw bytes, then ends its side of the connection.
class RawAnswerServer {
 public:
  explicit RawAnswerServer(std::string answer) {
    thread_ = std::thread([this, answer = std::move(answer)] {
      const int client = ::accept(listener_.fd(), nullptr, nullptr);
      if (client < 0) return;
      readRequest(client);
      (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::shutdown(client, SHUT_WR);
      char buffer[4096];
      while (::recv(client, buffer, sizeof buffer, 0) > 0) {
      }
      ::close(client);
    });
  }
  ~RawAnswerServer() { thread_.join(); }
  QUrl baseURL() const { return listener_.baseURL(); }

 private:
  // Reads the head and the body its Content-Length names, so that nothing unread resets the
  // connection.
  static void readRequest(int client) {
    std::string request;
    char buffer[4096];
    size_t end = std::string::npos;
    while ((end = request.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<size_t>(got));
    }
    size_t length = 0;
    for (const char* name : {"Content-Length: ", "content-length: "}) {
      if (const size_t at = request.find(name); at != std::string::npos && at < end) {
        length = std::stoul(request.substr(at + std::char_traits<char>::length(name)));
      }
    }
    while (request.size() < end + 4 + length) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<size_t>(got));
    }
  }

  test::SilentServer listener_;
  std::thread thread_;
};

std::string chunk(const std::string& data) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + data + "\r\n";
}

SpeechGenerationRequest minimalRequest() {
  return SpeechGenerationRequest(QStringLiteral("qwen3-tts"), {}, QStringLiteral("default"), {},
                                 QStringLiteral("Hello from the harbour."), {}, {}, 1.0, {}, {}, {},
                                 {}, {}, {}, {}, {}, {}, {});
}

TEST(SpeechStreamTransfer, BrokenHTTPFailsAsATransferOrAStreamFailure) {
  const std::string started =
      "event: job_started\ndata: {\"job_id\":\"job_b\",\"request_id\":\"req_b\"}\n\n";
  const struct {
    const char* name;
    std::string answer;
    QString code;
    QString stage;  // of the stream failure's log line; empty when none is logged
  } cases[] = {
      {"no HTTP status line", "SSH-2.0-nothing\r\n\r\n", "speech_stream_transport_failed", ""},
      // An uncompressed event under a gzip encoding: Qt reports the body it cannot decompress as
      // a content error of the 200 answer.
      {"an event stream whose compressed body is corrupt",
       "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Encoding: gzip\r\n"
       "Transfer-Encoding: chunked\r\n\r\n" +
           chunk(started) + "0\r\n\r\n",
       "speech_stream_failed", "stream_loop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::CoreHome home;
    std::vector<QString> stages;
    RuntimeDiagnosticsLogger::setObserver(
        [&stages](const QString& event, const RuntimeDiagnosticsLogger::Metadata& metadata) {
          if (event == "speech.stream.failed_detail") stages.push_back(metadata.value("stage"));
        });
    RawAnswerServer server(c.answer);
    URLSessionSidecarHTTPClient client;
    bool jobStarted = false;
    SpeechStreamCallbacks callbacks;
    callbacks.onJobStarted = [&jobStarted](std::optional<QString> job, std::optional<QString>) {
      jobStarted = job == QStringLiteral("job_b");
    };
    const std::optional<SidecarUserError> error = test::userErrorOf(
        client.createSpeechStream(server.baseURL(), minimalRequest(), std::move(callbacks)));
    RuntimeDiagnosticsLogger::setObserver({});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, c.code);
    EXPECT_FALSE(jobStarted);
    EXPECT_EQ(stages, c.stage.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.stage});
  }
}

}  // namespace
}  // namespace ondara::core
