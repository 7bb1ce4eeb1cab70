#pragma once
// Audiobook exports: export rows with their jobs, the delivery check, claims under leases and
// outcomes, and the worker that renders queued exports.

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/audiobooks/repository.hpp"
#include "ondara_sidecar/audiobooks/runs.hpp"
#include "ondara_sidecar/support/threads.hpp"

namespace ondara::sidecar::audiobooks {

inline constexpr std::string_view EXPORT_TASK = "audio.audiobook.export";
inline constexpr std::array<std::string_view, 4> EXPORT_FORMATS{"m4b", "m4a", "mp3", "wav"};
inline constexpr double EXPORT_LEASE_SECONDS = 15;

bool is_export_format(std::string_view format);

// A claimed export as the worker receives it.
struct ExportClaim {
  std::string owner;
  std::vector<std::string> excluded_chapters;
  std::string id;
  std::string project_id;
  std::int64_t project_revision = 0;
  std::string run_id;
  std::string job_id;
  std::string format;
  std::string title;
  std::string settings_json;
  Record row = Record::object();  // every column of the claimed row
};

// One audio fragment to be joined.
struct ExportItem {
  std::int64_t ordinal = 0;
  std::string chapter_id;
  std::int64_t chapter_revision = 0;
  std::string chapter_title;
  std::string generation_id;
  std::string path;
  std::string audio_sha256;
};

// What the delivery check reads.
struct DeliverySnapshot {
  Record project;  // the book's row as given
  Record run;      // the run row with its job's `status` and its plan's `project_revision`
  std::set<std::string> expected;
  std::set<std::string> planned;
  std::vector<Record> rows;  // state, audio_sha256, path
};

// One chapter mark of the rendered file.
struct ExportChapter {
  std::string id;
  std::string title;
  std::int64_t revision = 0;
  double start_seconds = 0;
  double end_seconds = 0;
  std::vector<std::string> generation_ids;
};

// One registered output file.
struct ExportArtifact {
  std::string id;
  std::string path;
  std::string media_type;
  std::int64_t size = 0;
  std::optional<double> duration;
  std::string created_at;
};

// True when the run can be delivered: planned from the current revision over exactly the
// active included chapters, its job completed, every spoken item a present file whose digest
// matches, and at least one such item. Hashes every candidate file; never raises for files.
bool delivery_preflight_ready(const DeliverySnapshot& snapshot);

// The export store over the state database. Holds nothing beyond the store.
class AudiobookExports : public AudiobookRepository {
 public:
  using AudiobookRepository::AudiobookRepository;

  // Queues an export (its job 'queued') after the delivery check, or replays the export stored
  // under `key` when it names the same book, run and format (409 idempotency_conflict when not).
  Record create(const std::string& project_id, const std::string& run_id, const std::string& format,
                const std::string& key);
  // The export row with its job's status, progress, result and error; 404 export_not_found.
  Record get(const std::string& export_id);
  // The newest export of the book; none when it has none.
  std::optional<Record> latest(const std::string& project_id);

  // The oldest queued export under a fresh lease for `owner`, its job 'processing' at 2; first
  // clears lapsed leases and requeues unleased 'processing' jobs.
  std::optional<ExportClaim> claim(const std::string& owner);
  // Renews the lease and sets the progress; false (nothing written) when the lease or the active
  // job is gone.
  bool heartbeat(const std::string& export_id, const std::string& owner, double progress);
  // The fragments to join, in ordinal order; fills the claim's excluded chapters.
  std::vector<ExportItem> source_items(ExportClaim& claim);
  // Registers both files and completes the job in one transaction; false when this owner may no
  // longer complete it (nothing written).
  bool complete(const ExportClaim& claim, const ExportArtifact& audio,
                const ExportArtifact& manifest, const Record& details);
  // Records the failure on a job that is still active and releases the lease (owner only).
  void fail(const ExportClaim& claim, const std::exception_ptr& error);

  // Reads the delivery snapshot on the caller's connection; 404 run_not_found.
  DeliverySnapshot _delivery_preflight_rows(sqlite::Connection& connection, const Record& project,
                                            const std::string& run_id);

  // Test seam: runs in create between the delivery check and the second transaction.
  void set_create_seam(std::function<void()> seam) { create_seam_ = std::move(seam); }

 private:
  std::function<void()> create_seam_;
};

// What a render hands back: the two files and the details of the audio.
struct RenderedExport {
  ExportArtifact audio;
  ExportArtifact manifest;
  Record details = Record::object();  // format, duration_seconds, chapter_count, audio_sha256
};

// Renders one claimed export (render_export unless a test gives another).
using ExportRenderer =
    std::function<RenderedExport(const ExportClaim& claim, const std::vector<ExportItem>& items,
                                 const std::function<bool()>& should_continue)>;

class AudiobookExportDispatcher {
 public:
  explicit AudiobookExportDispatcher(AudiobookExports exports, ExportRenderer renderer = nullptr);
  ~AudiobookExportDispatcher();  // stops the worker
  AudiobookExportDispatcher(const AudiobookExportDispatcher&) = delete;
  AudiobookExportDispatcher& operator=(const AudiobookExportDispatcher&) = delete;

  const std::string& owner() const;  // "exporter_" + 32 hex digits
  // Handles at most one export; false when none was waiting. An error raised while recording a
  // failure propagates once the lease renewals have ended.
  bool step();
  void start();  // thread "audiobook-export"; a second start changes nothing
  // Sets the stop event and waits for the worker: at most 1 s while it idles. A running render is
  // told to stop (its job stays 'processing' under its lease for the next engine) and is waited
  // for up to 15 s, so no FFmpeg outlives the engine.
  void stop();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<threads::NamedThread> thread_;
};

}  // namespace ondara::sidecar::audiobooks
