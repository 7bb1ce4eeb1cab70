#pragma once
// FFmpeg runs of an export that stop when the export may no longer continue.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::audiobooks {

// Asked whether an export may go on; an empty callable never stops anything.
using ShouldContinue = std::function<bool()>;

// "audiobook_export_canceled": the export was cancelled or its lease was lost.
class AudiobookExportCanceled : public OndaraError {
 public:
  AudiobookExportCanceled();
};

// Raises AudiobookExportCanceled when the callable answers false.
void _ensure_export_should_continue(const ShouldContinue& should_continue);

struct FfmpegOutcome {
  int exit_status = 0;      // the negated signal number when a signal ended it
  std::string diagnostics;  // its standard error, invalid UTF-8 replaced
};

// Runs `command` (no shell; input and output from and to /dev/null, standard error straight
// into `root`/.<staging_id>.stderr.log, removed whatever the outcome) and asks `should_continue`
// about every half second once the child has been looked at. A stop sends SIGTERM, then SIGKILL
// 5 s later, waits up to 5 s more for the child and raises AudiobookExportCanceled. A child that
// cannot be started, or outlives its SIGKILL by those 5 s, raises std::system_error.
FfmpegOutcome _run_ffmpeg_cancellable(const std::vector<std::string>& command,
                                      const std::filesystem::path& root,
                                      const std::string& staging_id,
                                      const ShouldContinue& should_continue);

}  // namespace ondara::sidecar::audiobooks
