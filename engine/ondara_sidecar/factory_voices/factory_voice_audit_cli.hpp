#pragma once
// The developer's entry to the factory voice audits:
//   ondara-sidecar --factory-voice-audit coverage [--json] MANIFEST
//   ondara-sidecar --factory-voice-audit loudness [--json] [--limit N] [--frame-ms N]
//     [--low-delta-db X] [--trim-ratio X] MANIFEST
//   ondara-sidecar --factory-voice-audit quality [--json] [--limit N] [--frame-ms N]
//     [--low-delta-db X] [--trim-ratio X] [--asr-provider P] [--asr-model-ref R] MANIFEST

#include <iosfwd>
#include <string>
#include <vector>

namespace ondara::sidecar::factory_voice_audit_cli {

// `arguments` follow "--factory-voice-audit". The report goes to `out` (exit 0, or 3 for a
// coverage audit that found integrity problems); a manifest that cannot be read or understood
// exits 1 and a usage error 2, each with its text on `err`.
int main(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace ondara::sidecar::factory_voice_audit_cli
