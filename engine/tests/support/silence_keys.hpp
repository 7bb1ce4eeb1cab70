/*
 * Holds expected key names as ordered lists: a base list built once and handed out by reference,
 * and a longer one made from a copy of it, so a change to the base order reaches both.
 */
#pragma once
// The member order of the analyses' records, as the suites pin it.

#include <string>
#include <vector>

namespace ondara::test {

// The 24 members of a silence candidate record, in order.
inline const std::vector<std::string>& silence_candidate_keys() {
  // Filled on the first call and kept until the program ends; callers share this one vector, and
  // the language runs the initialisation once even when threads race.
  static const std::vector<std::string> keys{"id",
                                             "kind",
                                             "action",
                                             "segment_ids",
                                             "matched_unit_ids",
                                             "ambiguous_match",
                                             "candidate_spans",
                                             "deletion_candidates",
                                             "diagnostics",
                                             "start",
                                             "end",
                                             "text",
                                             "delete_text",
                                             "context_before",
                                             "context_after",
                                             "keep_text",
                                             "reason",
                                             "confidence",
                                             "needs_review",
                                             "timeline_anchor",
                                             "source_signals",
                                             "raw_start",
                                             "raw_end",
                                             "peak_db"};
  return keys;
}

// The 24 members followed by the three that fusion adds.
inline std::vector<std::string> fused_silence_candidate_keys() {
  // A copy, because the shared list is const and has to stay at 24 entries for its other callers.
  std::vector<std::string> keys = silence_candidate_keys();
  // Appending leaves positions 0 to 23 as in the base list and puts the new keys at 24, 25 and 26.
  keys.insert(keys.end(), {"support_count", "analysis_mode", "audio_supported"});
  return keys;
}

}  // namespace ondara::test
