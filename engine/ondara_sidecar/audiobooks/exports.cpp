#include "ondara_sidecar/audiobooks/exports.hpp"

#include <algorithm>

#include "ondara_sidecar/errors.hpp"
#include "ondara_sidecar/ids.hpp"
#include "ondara_sidecar/service_threads.hpp"

namespace ondara::sidecar::audiobooks {
namespace {

constexpr double kIdlePollSeconds = 0.5;
constexpr double kStopWaitSeconds = 1;

[[noreturn]] void not_built() {
  throw make_ondara_error("not_implemented", "Audiobook exports are not available yet.", 501);
}

}  // namespace

bool is_export_format(std::string_view format) {
  return std::find(EXPORT_FORMATS.begin(), EXPORT_FORMATS.end(), format) != EXPORT_FORMATS.end();
}

bool delivery_preflight_ready(const DeliverySnapshot&) { return false; }

Record AudiobookExports::create(const std::string&, const std::string&, const std::string&,
                                const std::string&) {
  not_built();
}
Record AudiobookExports::get(const std::string&) { not_built(); }
std::optional<Record> AudiobookExports::latest(const std::string&) { return std::nullopt; }
std::optional<ExportClaim> AudiobookExports::claim(const std::string&) { return std::nullopt; }
bool AudiobookExports::heartbeat(const std::string&, const std::string&, double) { return false; }
std::vector<ExportItem> AudiobookExports::source_items(ExportClaim&) { return {}; }
bool AudiobookExports::complete(const ExportClaim&, const ExportArtifact&, const ExportArtifact&,
                                const Record&) {
  return false;
}
void AudiobookExports::fail(const ExportClaim&, const std::exception_ptr&) {}
DeliverySnapshot AudiobookExports::_delivery_preflight_rows(sqlite::Connection&, const Record&,
                                                            const std::string&) {
  return {};
}

struct AudiobookExportDispatcher::Shared {
  AudiobookExports exports;
  ExportRenderer renderer;
  std::string owner;
  std::shared_ptr<threads::StopEvent> stop_event = std::make_shared<threads::StopEvent>();
};

AudiobookExportDispatcher::AudiobookExportDispatcher(AudiobookExports exports,
                                                     ExportRenderer renderer)
    : shared_(std::make_shared<Shared>(
          Shared{std::move(exports), std::move(renderer), "exporter_" + ids::uuid4_hex()})) {}

AudiobookExportDispatcher::~AudiobookExportDispatcher() { stop(); }

const std::string& AudiobookExportDispatcher::owner() const { return shared_->owner; }

bool AudiobookExportDispatcher::step() { return false; }

void AudiobookExportDispatcher::start() {
  if (thread_) return;
  thread_ = service_threads::start_idle_loop("audiobook-export", shared_->stop_event,
                                             kIdlePollSeconds);
}

void AudiobookExportDispatcher::stop() {
  service_threads::stop_within(*shared_->stop_event, std::move(thread_), kStopWaitSeconds);
}

}  // namespace ondara::sidecar::audiobooks
