// The export worker: claims queued exports one at a time, keeps the lease alive from a heartbeat
// thread while the export renders, and records the outcome.

#include <atomic>
#include <exception>
#include <filesystem>

#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/audiobooks/export_render.hpp"
#include "ondara_sidecar/audiobooks/exports.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/log.hpp"

namespace ondara::sidecar::audiobooks {
namespace {

constexpr double kIdlePollSeconds = 0.5;
constexpr double kRenewalSeconds = 2;
constexpr double kRenewalProgress = 45;
constexpr double kIdleStopWaitSeconds = 1;
// A render that was told to stop ends FFmpeg within about 10.5 s (a check every 0.5 s, 5 s after
// SIGTERM, 5 s after SIGKILL); the engine waits for that so no encoder outlives it.
constexpr double kStopRenderWaitSeconds = 15;

void remove_delivered(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    files::remove_within_roots(path, {artifacts::artifact_root()});
  }
}

}  // namespace

struct AudiobookExportDispatcher::Shared {
  Shared(AudiobookExports store, ExportRenderer render, std::string name)
      : exports(std::move(store)), renderer(std::move(render)), owner(std::move(name)) {}

  AudiobookExports exports;
  ExportRenderer renderer;
  std::string owner;
  threads::StopEvent stop_event;
  std::atomic<bool> rendering{false};
};

AudiobookExportDispatcher::AudiobookExportDispatcher(AudiobookExports exports,
                                                     ExportRenderer renderer)
    : shared_(std::make_shared<Shared>(std::move(exports), std::move(renderer),
                                       "exporter_" + ids::uuid4_hex())) {
  if (!shared_->renderer) {
    shared_->renderer = [](const ExportClaim& claim, const std::vector<ExportItem>& items,
                           const std::function<bool()>& should_continue) {
      return render_export(claim, items, should_continue);
    };
  }
}

AudiobookExportDispatcher::~AudiobookExportDispatcher() { stop(); }

const std::string& AudiobookExportDispatcher::owner() const { return shared_->owner; }

namespace {

bool run_step(AudiobookExportDispatcher::Shared& shared);

}  // namespace

bool AudiobookExportDispatcher::step() { return run_step(*shared_); }

void AudiobookExportDispatcher::start() {
  // Dropping a running worker's handle joins it, so start would block until that worker ended: a
  // second start keeps the running worker. After stop the handle is released and a new worker
  // starts, finds the stop event set and ends without claiming.
  if (thread_) return;
  thread_ = std::make_unique<threads::NamedThread>("audiobook-export", [shared = shared_] {
    while (!shared->stop_event.is_set()) {
      bool handled = false;
      try {
        handled = run_step(*shared);
      } catch (const std::exception& error) {
        log::get()->error("audiobook_export.step_failed: {}", error.what());
      }
      if (!handled) shared->stop_event.wait_for(kIdlePollSeconds);
    }
  });
}

void AudiobookExportDispatcher::stop() {
  shared_->stop_event.set();
  if (!thread_) return;
  const double wait = shared_->rendering.load() ? kStopRenderWaitSeconds : kIdleStopWaitSeconds;
  if (thread_->join_for(wait)) {
    thread_.reset();
    return;
  }
  log::get()->warn("audiobook_export.stop_timeout");
  thread_->detach();
  thread_.reset();
}

namespace {

bool run_step(AudiobookExportDispatcher::Shared& shared) {
  std::optional<ExportClaim> claimed = shared.exports.claim(shared.owner);
  if (!claimed) return false;
  ExportClaim& claim = *claimed;
  claim.owner = shared.owner;
  auto running = std::make_shared<threads::StopEvent>();
  auto active = std::make_shared<std::atomic<bool>>(true);
  AudiobookExports exports = shared.exports;
  const std::string export_id = claim.id;
  const std::string owner = claim.owner;
  threads::NamedThread heartbeat(
      "ondara-aexp-hb", [exports, running, active, export_id, owner]() mutable {
        while (!running->wait_for(kRenewalSeconds)) {
          try {
            if (!exports.heartbeat(export_id, owner, kRenewalProgress)) {
              active->store(false);
              return;
            }
          } catch (const std::exception& error) {
            // Renewals end; the render goes on and the lease lapses by itself.
            log::get()->error("audiobook_export.heartbeat_failed export_id={}: {}", export_id,
                              error.what());
            return;
          }
        }
      });
  shared.rendering.store(true);
  std::vector<std::string> paths;
  std::exception_ptr fail_error;
  const auto should_continue = [&shared, active] {
    return active->load() && !shared.stop_event.is_set();
  };
  try {
    std::vector<ExportItem> items = shared.exports.source_items(claim);
    const RenderedExport rendered = shared.renderer(claim, items, should_continue);
    paths = {rendered.audio.path, rendered.manifest.path};
    if (!shared.exports.complete(claim, rendered.audio, rendered.manifest, rendered.details)) {
      remove_delivered(paths);
    }
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    bool shutting_down = false;
    try {
      std::rethrow_exception(failure);
    } catch (const AudiobookExportCanceled&) {
      // Stopped by the engine's shut-down: the job stays 'processing' for the next engine.
      shutting_down = shared.stop_event.is_set() && active->load();
    } catch (...) {
    }
    if (!shutting_down) {
      try {
        shared.exports.fail(claim, failure);
      } catch (...) {
        fail_error = std::current_exception();
      }
    }
  }
  shared.rendering.store(false);
  running->set();
  heartbeat.join();
  if (fail_error) std::rethrow_exception(fail_error);
  return true;
}

}  // namespace

}  // namespace ondara::sidecar::audiobooks
