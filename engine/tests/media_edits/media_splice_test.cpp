// The media edit and repair module in process: the worked filter graphs, probe parsing, the
// timeline arithmetic, transcript remapping, the raw-path guard, the voice conversion step and
// the order in which a repair meets its failures.

#include "ondara_sidecar/media_edits/media_splice.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/decimal_comma_locale.hpp"
#include "support/engine_home.hpp"
#include "support/error_code.hpp"
#include "support/pcm_wav.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using media_splice::CompositionClip;
using media_splice::EditRange;
using media_splice::TimelineOperation;
using nlohmann::ordered_json;
using schemas::MediaEditOperationRequest;

// Builds a request with no id, since the request carries none here: the ids the tests expect, such
// as "op_2", come from an operation's place in the list. No replacement media is set either, so a
// "replace" built this way is incomplete until the caller fills that field.
MediaEditOperationRequest op(double start, double end, std::string kind = "remove",
                             std::int64_t pad_before = 0, std::int64_t pad_after = 0) {
  MediaEditOperationRequest operation;
  operation.kind = std::move(kind);
  operation.start = start;
  operation.end = end;
  operation.padding_before_ms = pad_before;
  operation.padding_after_ms = pad_after;
  return operation;
}

// Leaves the operation id and the replacement fields at their defaults, so a whole-record
// comparison against computed clips also checks that a kept stretch carries no replacement data.
CompositionClip source_clip(double start, double end) {
  return {.kind = "source", .start = start, .end = end};
}

TEST(MediaSpliceGraphs, TheFourWorkedGraphsByteForByte) {
  // The cut from 1.5 to 3 never appears in the graph; it shows as the gap between the two trims.
  // Each piece has its timestamps reset to zero because concat expects every segment to start
  // there, and without the reset the cut would come back as a pause.
  EXPECT_EQ(media_splice::_edit_filter_graph({source_clip(0, 1.5), source_clip(3, 10)}, false),
            "[0:a]atrim=start=0.000000:end=1.500000,asetpts=PTS-STARTPTS[a0];[0:a]atrim=start=3."
            "000000:end=10.000000,asetpts=PTS-STARTPTS[a1];[a0][a1]concat=n=2:v=0:a=1[outa]");
  // The window is 2 s long and the replacement 3 s, so the picture has to be slowed by 3.0 / 2 =
  // 1.5 to last as long as the new sound. That is the 1.500000000 factor in the graph below.
  const CompositionClip replace{.kind = "replace",
                                .start = 2,
                                .end = 4,
                                .operation_id = "op_2",
                                .replacement_path = fs::path("/tmp/r.wav"),
                                .replacement_media_type = "audio/wav",
                                .replacement_duration = 3.0};
  // The picture of the replaced clip still comes from input 0 while its sound comes from input 1.
  // The concat inputs must alternate video and audio clip by clip, [v0][a0][v1][a1], because
  // concat reads its pads segment by segment.
  EXPECT_EQ(
      media_splice::_edit_filter_graph({source_clip(0, 2), replace, source_clip(4, 9)}, true),
      "[0:v]trim=start=0.000000:end=2.000000,setpts=PTS-STARTPTS[v0];[0:a]atrim=start=0.000000:"
      "end=2.000000,asetpts=PTS-STARTPTS[a0];[0:v]trim=start=2.000000:end=4.000000,setpts=1."
      "500000000*(PTS-STARTPTS)[v1];[1:a]asetpts=PTS-STARTPTS[a1];[0:v]trim=start=4.000000:end=9."
      "000000,setpts=PTS-STARTPTS[v2];[0:a]atrim=start=4.000000:end=9.000000,asetpts=PTS-"
      "STARTPTS[a2];[v0][a0][v1][a1][v2][a2]concat=n=3:v=1:a=1[outv][outa]");
  // The replacement is taken whole from input 1 and is not trimmed to the window, so the result
  // can be longer or shorter than the source. The suffix needs the source duration, 10.0, as its
  // explicit end.
  EXPECT_EQ(media_splice::_repaired_audio_filter_graph(1.5, 2.25, 10.0),
            "[0:a]atrim=start=0:end=1.500000,asetpts=PTS-STARTPTS[prefix];[1:a]asetpts=PTS-"
            "STARTPTS[replacement];[0:a]atrim=start=2.250000:end=10.000000,asetpts=PTS-STARTPTS["
            "suffix];[prefix][replacement][suffix]concat=n=3:v=0:a=1[outa]");
  // The last argument is the length of the repaired audio, from which the replacement length is
  // worked out: 10.5 minus the 1.5 s prefix minus the 7.75 s suffix leaves 1.25 s. Spread over a
  // window of 0.75 s, that gives 1.25 / 0.75 = 1.666666667, which keeps picture and sound equally
  // long.
  EXPECT_EQ(media_splice::_repaired_video_filter_graph(1.5, 2.25, 10.0, 10.5),
            "[0:v]trim=start=0:end=1.500000,setpts=PTS-STARTPTS[vprefix];[0:v]trim=start=1.500000:"
            "end=2.250000,setpts=1.666666667*(PTS-STARTPTS)[vrepair];[0:v]trim=start=2.250000:end="
            "10.000000,setpts=PTS-STARTPTS[vsuffix];[vprefix][vrepair][vsuffix]concat=n=3:v=1:a=0["
            "outv]");
}

// A prefix of 0.001 s and a suffix of 0.0005 s are both too short to become pieces, so a piece
// must be longer than 1 ms. In the video case the replacement length works out as 5 - 2 - 8 = -5
// s; both it and the empty window are raised to 0.001 s, so the factor is 1 and there is neither a
// negative stretch nor a division by zero.
TEST(MediaSpliceGraphs, EdgesOfTheGraphs) {
  // A window at the very start and end: the replacement alone.
  EXPECT_EQ(media_splice::_repaired_audio_filter_graph(0.001, 9.9995, 10.0),
            "[1:a]asetpts=PTS-STARTPTS[replacement];[replacement]concat=n=1:v=0:a=1[outa]");
  // A window shorter than 1 ms counts as 1 ms; the replacement length floors at 1 ms.
  EXPECT_NE(media_splice::_repaired_video_filter_graph(2, 2, 10, 5)
                .find("setpts=1.000000000*(PTS-STARTPTS)[vrepair]"),
            std::string::npos);
  // Two clips of one operation share one input; a zero-length replace uses 0.001 s.
  const CompositionClip a{.kind = "replace",
                          .start = 1,
                          .end = 1,
                          .operation_id = "x",
                          .replacement_path = fs::path("/r1.wav"),
                          .replacement_duration = 0.5};
  // No replacement duration is given here, and the picture then keeps its own speed: the graph
  // shows a factor of 1 for this clip.
  const CompositionClip b{.kind = "replace",
                          .start = 2,
                          .end = 3,
                          .operation_id = "y",
                          .replacement_path = fs::path("/r2.wav")};
  // Input numbers follow the first appearance of an operation, not the clip position: a takes
  // input 1, b takes input 2, and the second a goes back to input 1 although it is clip 3. The
  // first factor is 0.5 / 0.001 = 500, because the empty window of a counts as 1 ms.
  const std::string graph = media_splice::_edit_filter_graph({a, source_clip(1, 2), b, a}, true);
  EXPECT_NE(graph.find("setpts=500.000000000*(PTS-STARTPTS)[v0];[1:a]"), std::string::npos);
  EXPECT_NE(graph.find("setpts=1.000000000*(PTS-STARTPTS)[v2];[2:a]asetpts=PTS-STARTPTS[a2]"),
            std::string::npos);
  EXPECT_NE(graph.find("[1:a]asetpts=PTS-STARTPTS[a3]"), std::string::npos);
  // The command has to number its inputs the same way as the graph, or [2:a] would point at the
  // wrong file. The source path is relative on purpose: every path after "-i" must come out
  // absolute.
  const auto command = media_splice::_render_media_command("/usr/bin/ffmpeg", "rel/src.mp4",
                                                           "/out/edited.mp4", {a, b, a}, true);
  int inputs = 0;
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (command[i] != "-i") continue;
    ++inputs;
    EXPECT_TRUE(fs::path(command[i + 1]).is_absolute()) << command[i + 1];
  }
  // One source plus the two distinct replacements; the repeated clip adds no fourth input.
  EXPECT_EQ(inputs, 3);
  EXPECT_EQ(command.back(), "/out/edited.mp4");
  // The protocol whitelist is a per-input option in ffmpeg and applies to the next "-i", so it has
  // to be repeated for each of the three inputs.
  EXPECT_EQ(std::count(command.begin(), command.end(), "-protocol_whitelist"), 3);
}

// Graph times, seek positions, rounded numbers and probe output keep a decimal point.
TEST(MediaSpliceGraphs, NumbersKeepAPointUnderADecimalComma) {
  // The source file is written before the locale changes, so the test's own setup does not depend
  // on number formatting.
  const fs::path wav = test::process_home().root() / "comma take.wav";
  test::write_pcm16_wav(wav, std::vector<float>(8000, 0.1f), 8000);
  const fs::path clip = test::process_home().root() / "comma clip.wav";
  // A clip left from an earlier run would satisfy the duration check at the end even if the cut
  // wrote nothing.
  fs::remove(clip);
  // This object lives until the end of the test, so the calls below run under the comma locale.
  // Moving it into an inner scope would leave them unchecked.
  const test::DecimalCommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma";
  EXPECT_EQ(media_splice::_edit_filter_graph({source_clip(0, 1.5)}, false),
            "[0:a]atrim=start=0.000000:end=1.500000,asetpts=PTS-STARTPTS[a0];[a0]concat=n=1:v=0:"
            "a=1[outa]");
  EXPECT_NE(media_splice::_repaired_video_filter_graph(1.5, 2.25, 10.0, 10.5)
                .find("end=2.250000,setpts=1.666666667*(PTS-STARTPTS)[vrepair]"),
            std::string::npos);
  EXPECT_EQ(media_splice::round6(1.2345675), 1.234568);
  EXPECT_EQ(media_splice::_range_payload({0.1234564, 2.5, {"a"}})["start"], 0.123456);
  // A parser bound to the locale would stop at the point and return 12, so a plain success is not
  // enough and the fraction has to be compared.
  EXPECT_DOUBLE_EQ(media_splice::_parse_probe_duration("12.5\n"), 12.5);
  // The real ffmpeg takes the seek positions of a reference clip.
  media_splice::_extract_audio_window(wav, clip, 0.25, 0.75);
  // The cut runs from 0.25 to 0.75, so 0.5 s is expected. Lost fractions in either seek position
  // would move the length far outside the 10 ms tolerance.
  EXPECT_NEAR(media_splice::_media_duration(clip), 0.5, 0.01);
}

TEST(MediaSpliceProbe, ParsesOnlyPositiveDecimalNumbers) {
  EXPECT_DOUBLE_EQ(media_splice::_parse_probe_duration("12.5\n"), 12.5);
  EXPECT_DOUBLE_EQ(media_splice::_parse_probe_duration("  3\n"), 3.0);
  // Zero and negative values do parse and get a message of their own; the other rows count as
  // unreadable. Two lines of numbers are refused rather than cut down to the first one. "inf" and
  // "0x10" matter because the C library's strtod accepts both, so the parser needs a stricter
  // check than that.
  const struct {
    const char* output;
    const char* message;
  } refused[] = {
      {"0.000000\n", "Source media duration must be greater than zero."},
      {"-1", "Source media duration must be greater than zero."},
      {"N/A\n", "Ondara could not read the source media duration."},
      {"", "Ondara could not read the source media duration."},
      {"1.0\n2.0\n", "Ondara could not read the source media duration."},
      {"inf", "Ondara could not read the source media duration."},
      {"0x10", "Ondara could not read the source media duration."},
  };
  for (const auto& row : refused) {
    const OndaraError error =
        test::raised_error([&] { media_splice::_parse_probe_duration(row.output); });
    EXPECT_EQ(error.code(), "media_probe_failed") << row.output;
    EXPECT_EQ(error.message(), row.message) << row.output;
    EXPECT_EQ(error.status_code(), 400);
    EXPECT_EQ(error.fallback_capability(), "media.apply_edits");
  }
}

TEST(MediaSpliceTimeline, PaddingClampingIdsAndSkips) {
  // The padding moves the start to 1.0 - 1.5 = -0.5, which is then clamped to 0.
  auto padded = op(1.0, 2.0, "remove", 1500);
  auto beyond = op(9.5, 12.0);
  // Both ends clamp to the 10 s duration, which leaves an empty range, and an empty range is
  // dropped without an error.
  auto skipped = op(12.0, 13.0);
  // "cut" is not a supported kind, yet no error is raised: empty ranges are dropped before the
  // kind is looked at. Swapping those two steps would make this test fail.
  auto backwards = op(5.0, 4.0, "cut");
  // This lies past the end and has no replacement media. It too is dropped first, so the missing
  // media is never reported.
  auto bad_replace = op(11.0, 11.5, "replace");
  // Ids are given by place in the request, counted from 1, before anything is dropped. The
  // survivors are therefore op_2 and op_5 rather than op_1 and op_2, and a client can match them
  // to what it sent.
  const auto ops = media_splice::_normalized_timeline_operations(
      {skipped, padded, backwards, bad_replace, beyond}, 10.0, false);
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].id, "op_2");
  EXPECT_EQ(ops[0].start, 0.0);
  EXPECT_EQ(ops[0].end, 2.0);
  EXPECT_EQ(ops[1].id, "op_5");
  EXPECT_EQ(ops[1].end, 10.0);

  EXPECT_EQ(test::raised_error([&] {
              // Kinds are compared with their case, so "Remove" is refused once its range is known
              // not to be empty.
              media_splice::_normalized_timeline_operations({op(1, 2, "Remove")}, 10, false);
            }).message(),
            "Media edit operation kind 'Remove' is not supported.");
  EXPECT_EQ(test::raised_error([&] {
              // With a usable range the same incomplete replacement is an error, unlike the one
              // past the end above.
              media_splice::_normalized_timeline_operations({op(1, 2, "replace")}, 10, false);
            }).code(),
            "media_edit_replace_source_missing");
}

TEST(MediaSpliceTimeline, OverlapToleranceAndStableOrder) {
  // The ranges share 0.5 ms, from 2 to 2.0005, which is within the tolerance. The result is sorted
  // by start, so the second request comes first but keeps its id op_2.
  EXPECT_EQ(media_splice::_normalized_timeline_operations({op(2, 3), op(1, 2.0005)}, 10, false)
                .front()
                .id,
            "op_2");
  // The first row overlaps by 10 ms, beyond the tolerance. In the second the bare ranges are
  // apart, but 200 ms of padding stretches the first to 2.2, past 2.1, so the check works on
  // padded ranges. In the third, two operations start at the same time, and a stable sort keeps
  // op_1 ahead of op_3; an unstable one could swap the names in the message.
  const struct {
    std::vector<MediaEditOperationRequest> ops;
    const char* suggestion;
  } overlapping[] = {
      {{op(1, 2.01), op(2, 3)}, "Resolve the overlap between 'op_1' and 'op_2', then try again."},
      {{op(1, 2, "remove", 0, 200), op(2.1, 3)},
       "Resolve the overlap between 'op_1' and 'op_2', then try again."},
      {{op(4, 5), op(1, 2), op(4, 5)},
       "Resolve the overlap between 'op_1' and 'op_3', then try again."},
  };
  for (const auto& row : overlapping) {
    const OndaraError error = test::raised_error(
        [&] { media_splice::_normalized_timeline_operations(row.ops, 10, false); });
    EXPECT_EQ(error.code(), "media_edit_overlapping_operations");
    EXPECT_EQ(error.message(), "Media edit operations cannot overlap.");
    EXPECT_EQ(error.suggestion(), row.suggestion);
  }
}

TEST(MediaSpliceTimeline, MergingAndClips) {
  // The ranges meet exactly at 2 and are given in reverse, so the joined range lists its ids in
  // start order, op_2 before op_1, not in request order.
  const std::vector<MediaEditOperationRequest> touching = {op(2, 3), op(1, 2)};
  EXPECT_EQ(media_splice::_merged_remove_ranges(touching, 10),
            (std::vector<EditRange>{{1, 3, {"op_2", "op_1"}}}));
  // The shared edge at 2 must not produce an empty kept clip between the two removals, since the
  // renderer would turn it into a graph piece of its own.
  const auto clips = media_splice::_composition_clips(
      media_splice::_normalized_timeline_operations(touching, 10, false), 10);
  EXPECT_EQ(clips, (std::vector<CompositionClip>{source_clip(0, 1), source_clip(3, 10)}));

  // A 0.5 ms gap: no kept stretch, but two ranges.
  const std::vector<MediaEditOperationRequest> gap = {op(1, 2), op(2.0005, 3)};
  EXPECT_EQ(media_splice::_merged_remove_ranges(gap, 10).size(), 2u);
  // Merging and clip building judge the gap differently: 0.5 ms is enough to keep two ranges
  // apart, but too little to be worth a kept clip. The number of removed ranges therefore cannot
  // be derived from the number of clips.
  EXPECT_EQ(media_splice::_composition_clips(
                media_splice::_normalized_timeline_operations(gap, 10, false), 10),
            (std::vector<CompositionClip>{source_clip(0, 1), source_clip(3, 10)}));
  // A 0.5 ms tail is dropped, so nothing is kept.
  EXPECT_TRUE(
      media_splice::_composition_clips(
          media_splice::_normalized_timeline_operations({op(0, 5), op(5, 9.9995)}, 10, false), 10)
          .empty());
  // Replacements are left out of the merge; a replace clip carries its replacement.
  const TimelineOperation replace{.id = "r",
                                  .kind = "replace",
                                  .source = "transcript_edit",
                                  .start = 2,
                                  .end = 4,
                                  .replacement_path = fs::path("/r.wav"),
                                  .replacement_media_type = "audio/wav",
                                  .replacement_duration = 3.5};
  // This replacement has no media, and normalisation would refuse it. Merging takes the raw
  // requests and passes over replacements without that check.
  EXPECT_TRUE(media_splice::_merged_remove_ranges({op(2, 4, "replace")}, 10).empty());
  // The operation splits the source into a kept stretch from 0 to 2, the replacement, and a kept
  // stretch from 4 to 10, so index 1 is the replacement.
  const auto replaced = media_splice::_composition_clips({replace}, 10);
  ASSERT_EQ(replaced.size(), 3u);
  // Comparing ordered_json values also compares the order of their members, so moving a key in the
  // payload fails here even when the values are the same.
  EXPECT_EQ(media_splice::_composition_clip_payload(replaced[1]),
            (ordered_json{{"kind", "replace"},
                          {"start", 2.0},
                          {"end", 4.0},
                          {"operation_id", "r"},
                          {"replacement_path", "/r.wav"},
                          {"replacement_media_type", "audio/wav"},
                          {"replacement_duration", 3.5}}));
  // A kept clip writes kind, start and end alone; unset replacement fields are left out, not
  // written as null.
  EXPECT_EQ(media_splice::_composition_clip_payload(replaced[0]).size(), 3u);
  EXPECT_EQ(media_splice::_range_payload({1.23456789, 2.5, {"a"}}),
            (ordered_json{{"start", 1.234568}, {"end", 2.5}, {"operation_ids", {"a"}}}));
  EXPECT_FALSE(media_splice::_timeline_operation_payload(
                   media_splice::_normalized_timeline_operations({op(1, 2)}, 10, false)[0])
                   .contains("replacement_media"));
}

TEST(MediaSpliceTimeline, RecordsAreValuesThatNeverChange) {
  // These checks run at compile time. The records cannot be assigned, so algorithms that move
  // elements by assignment, such as std::sort or erasing from the middle of a vector, do not
  // compile on them. Code that reorders or changes them has to build new values.
  static_assert(!std::is_assignable_v<EditRange&, const EditRange&>);
  static_assert(!std::is_assignable_v<TimelineOperation&, const TimelineOperation&>);
  static_assert(!std::is_assignable_v<CompositionClip&, const CompositionClip&>);
  // The inner parentheses matter: with them decltype gives a reference to the member, and the
  // question is whether that member can be written. Without them it would give the plain type, and
  // assigning to a temporary double is never allowed, so the check would pass even for a mutable
  // field.
  static_assert(!std::is_assignable_v<decltype((std::declval<EditRange&>().end)), double>);
  static_assert(!std::is_assignable_v<
                decltype((std::declval<TimelineOperation&>().replacement_path)), fs::path>);
  static_assert(
      !std::is_assignable_v<decltype((std::declval<CompositionClip&>().start)), double>);
  EXPECT_EQ((EditRange{1, 2, {"a"}}), (EditRange{1, 2, {"a"}}));
  EXPECT_NE((EditRange{1, 2, {"a"}}), (EditRange{1, 2, {"b"}}));
  // Merging builds new ranges: one inside another keeps the outer end, ids in start order.
  const struct {
    // In the first row op_2 starts first and reaches 4, so op_1 ending at 3 must not pull the end
    // back: the larger end wins. In the second row 1-2, 1.5-4 and 3-3.5 chain into 1-4, while 6-7
    // stands apart.
    std::vector<MediaEditOperationRequest> ops;
    std::vector<EditRange> merged;
  } rows[] = {
      {{op(2, 3), op(1, 4)}, {{1, 4, {"op_2", "op_1"}}}},
      {{op(1, 2), op(1.5, 4), op(3, 3.5), op(6, 7)},
       {{1, 4, {"op_1", "op_2", "op_3"}}, {6, 7, {"op_4"}}}},
  };
  for (const auto& row : rows) {
    // Several of these requests overlap by more than the tolerance, and normalisation would reject
    // them as a set. Merging accepts them, so it must not be taken as a check for overlaps.
    EXPECT_EQ(media_splice::_merged_remove_ranges(row.ops, 10), row.merged);
  }
}

// The first two values are exact in binary: 7812.5 millionths goes down to the even 7812, and
// 23437.5 goes up to the even 23438. The next two only look like halves in decimal, so the stored
// value decides. Multiplying by a million first could land on the half itself and lose which side
// the value was on.
TEST(MediaSpliceTimeline, RoundingIsHalfToEvenOnTheDouble) {
  EXPECT_EQ(media_splice::round6(0.0078125), 0.007812);  // an exact half goes to even
  EXPECT_EQ(media_splice::round6(0.0234375), 0.023438);
  EXPECT_EQ(media_splice::round6(1.0000015), 1.000001);  // stored just below the half
  EXPECT_EQ(media_splice::round6(1.2345675), 1.234568);  // stored just above
  EXPECT_EQ(media_splice::round6(2.5), 2.5);
}

TEST(MediaSpliceRemap, TheWorkedExample) {
  // Two seconds are kept, three are cut and five are kept. On the edited timeline the second range
  // starts at 2, so a time t inside it becomes 2 + (t - 5).
  const std::vector<media_splice::KeepRange> keep = {{0, 2}, {5, 10}};
  const auto remap = [&](double start, double end) {
    return media_splice::_remap_segment(
        {{"id", 1}, {"start", start}, {"end", end}, {"text", "t"}, {"confidence", 0.9}}, keep);
  };
  // A segment wholly inside a kept range keeps its text and gets no review mark. Its confidence is
  // dropped even though the input carried one.
  EXPECT_EQ(*remap(0.5, 1.5),
            (ordered_json{{"id", 1}, {"start", 0.5}, {"end", 1.5}, {"text", "t"}}));
  // The segment spans the cut. Its kept parts, 1-2 and 5-6, become 1-2 and 2-3, hence the end at
  // 3.0. Some of its words may have been cut, so it is marked for review and carries its old
  // bounds to be checked against the source.
  EXPECT_EQ(*remap(1.0, 6.0), (ordered_json{{"id", 1},
                                            {"start", 1.0},
                                            {"end", 3.0},
                                            {"text", "t"},
                                            {"needs_review", true},
                                            {"source_start", 1.0},
                                            {"source_end", 6.0}}));
  // A segment lying wholly in the cut gives an empty optional, which callers must test before
  // dereferencing.
  EXPECT_FALSE(remap(3.0, 4.0));
  // Only 5 to 5.5 survives, and 5 maps to 2.
  EXPECT_EQ((*remap(4.5, 5.5))["start"], 2.0);
  EXPECT_EQ((*remap(4.5, 5.5))["needs_review"], true);
  EXPECT_EQ((*remap(6.0, 7.0))["start"], 3.0);
  // The segment loses 0.5 ms at its end, which is within the tolerance, so a rounding difference
  // does not ask for a review.
  EXPECT_FALSE(remap(0.0, 2.0005)->contains("needs_review"));
  // A zero-length segment vanishes even though it lies inside a kept range.
  EXPECT_FALSE(remap(1.0, 1.0));
  EXPECT_FALSE(remap(0.0, 2.0)->contains("needs_review"));

  schemas::MediaApplyEditsRequest request;
  const auto empty = media_splice::_remapped_transcript_payload(request, 10, keep, {});
  // Without a transcript the payload has eight members, and with one it has eleven. The duration
  // is the sum of the kept ranges, 2 + 5 = 7, not the 10 s of the source.
  EXPECT_EQ(empty.size(), 8u);
  EXPECT_EQ(empty["duration"], 7.0);

  schemas::MediaEditTranscriptRequest transcript;
  const auto entry = [](std::int64_t id, double start, double end, std::string text) {
    schemas::MediaEditTranscriptSegmentRequest segment;
    segment.id = id;
    segment.start = start;
    segment.end = end;
    segment.text = std::move(text);
    return segment;
  };
  transcript.segments = {entry(1, 0, 1, "a"), entry(2, 1, 1.5, ""), entry(3, 6, 7, " b ")};
  transcript.segments[2].confidence = 0.5;
  request.transcript = transcript;
  const auto full = media_splice::_remapped_transcript_payload(request, 10, keep, {});
  EXPECT_EQ(full.size(), 11u);
  // Each text is trimmed and then joined with one space, and the empty segment still takes its
  // place. That is why two spaces stand between the letters.
  EXPECT_EQ(full["text"], "a  b");
  EXPECT_FALSE(full["segments"][2].contains("confidence"));
  // Unlike the remapped payload, this one takes the duration as given instead of summing ranges,
  // and it keeps the confidence of each segment that has one.
  const auto kept =
      media_splice::_persisted_transcript_payload(transcript, 6.25, {{2, 5, {"op_1"}}}, 10);
  EXPECT_EQ(kept["duration"], 6.25);
  EXPECT_EQ(kept["segments"][2]["confidence"], 0.5);
  EXPECT_EQ(kept["remove_ranges"][0]["operation_ids"], ordered_json::array({"op_1"}));
}

// The artifact id comes first and the path second. Both have the same type, so swapping them
// compiles and quietly tests something else.
schemas::MediaEditSourceRequest ref(std::optional<std::string> artifact_id,
                                    std::optional<std::string> path,
                                    std::optional<std::string> media_type = std::nullopt) {
  return {artifact_id, path, media_type};
}

TEST(MediaSpliceSources, GuardAndResolution) {
  const auto& home = test::process_home();
  const fs::path wav = home.root() / "take one.wav";
  test::write_pcm16_wav(wav, std::vector<float>(800, 0.1f), 8000);
  const fs::path pdf = home.root() / "notes.pdf";
  test::write_text(pdf, "%PDF");
  const artifacts::Artifact artifact = artifacts::save_artifact(
      test::read_text(wav), {.media_type = "audio/wav", .extension = "wav"});

  // Artifact rows whose stored type or file is what resolution must read.
  const artifacts::Artifact image =
      artifacts::save_artifact("png", {.media_type = "image/png", .extension = "png"});
  const artifacts::Artifact shouting = artifacts::save_artifact(
      test::read_text(wav), {.media_type = "Audio/WAV", .extension = "wav"});
  const artifacts::Artifact deleted = artifacts::save_artifact(
      test::read_text(wav), {.media_type = "audio/wav", .extension = "wav"});
  // The artifact's row stays while its file goes, which sets up the case of a known id without
  // content.
  fs::remove(deleted.path);
  // The extension "bin" says nothing about video, so a type guessed from the file name could not
  // pass as the stored one.
  const artifacts::Artifact video =
      artifacts::save_artifact("moov", {.media_type = "video/mp4", .extension = "bin"});

  using media_splice::_resolve_source_media_from_request;
  // An artifact wins over a path, even without permission.
  const auto resolved = _resolve_source_media_from_request(ref(artifact.id, "/etc/passwd"), false);
  EXPECT_EQ(resolved.path, artifact.path);
  EXPECT_EQ(resolved.media_type, "audio/wav");
  // The guard looks at whole pairs: the first has an artifact id, so its path is ignored, a path
  // of blanks counts as none, and an empty pair names nothing. No pair needs permission, although
  // the flag is false.
  EXPECT_NO_THROW(media_splice::ensure_raw_media_paths_permitted(
      {{artifact.id, "/etc/passwd"}, {std::nullopt, "   "}, {}}, false));

  // The stored type is used as stored, not guessed from the file name.
  const auto stored = _resolve_source_media_from_request(ref(video.id, std::nullopt), false);
  EXPECT_EQ(stored.path, video.path);
  EXPECT_EQ(stored.media_type, "video/mp4");
  // A given type still wins over the stored one.
  EXPECT_EQ(_resolve_source_media_from_request(ref(image.id, std::nullopt, " Audio/X-WAV "), false)
                .media_type,
            "audio/x-wav");

  // An artifact that is known but has lost its file gives 404 and does not fall back to the path
  // beside it. An unknown id does fall back, so without permission it ends in 403, and in
  // artifact_not_found when there is no path either. A folder counts as not found, and a given
  // type is checked too: a real WAV declared as PDF is refused.
  const struct {
    schemas::MediaEditSourceRequest source;
    bool permitted;
    const char* code;
    int status;
    // Left empty, the message of that row is not compared; just its code, status and capability
    // are.
    std::string message = "";
  } refused[] = {
      {ref(image.id, std::nullopt), false, "unsupported_media_edit_source", 400,
       "Media type 'image/png' cannot be edited."},
      // Neither trimmed nor lower-cased, so the prefix does not match.
      {ref(shouting.id, std::nullopt), false, "unsupported_media_edit_source", 400,
       "Media type 'Audio/WAV' cannot be edited."},
      {ref(deleted.id, wav.string()), false, "media_source_not_found", 404,
       "The source media file was not found."},
      {ref(std::nullopt, wav.string()), false, "media_source_path_forbidden", 403},
      {ref("art_missing", wav.string()), false, "media_source_path_forbidden", 403},
      {ref("art_missing", std::nullopt), true, "artifact_not_found", 404},
      {ref(std::nullopt, std::nullopt), true, "media_source_missing", 400},
      {ref(std::nullopt, home.root().string()), true, "media_source_not_found", 404},
      {ref(std::nullopt, pdf.string()), true, "unsupported_media_edit_source", 400},
      {ref(std::nullopt, wav.string(), "application/pdf"), true, "unsupported_media_edit_source",
       400},
  };
  for (const auto& row : refused) {
    const OndaraError error =
        test::raised_error([&] { _resolve_source_media_from_request(row.source, row.permitted); });
    EXPECT_EQ(error.code(), row.code);
    EXPECT_EQ(error.status_code(), row.status);
    EXPECT_EQ(error.fallback_capability(), "media.apply_edits") << row.code;
    if (!row.message.empty()) {
      EXPECT_EQ(error.message(), row.message);
    }
  }
  // The forbidden error word for word, as resolution raises it and as the builder returns it.
  const OndaraError raised = test::raised_error(
      [&] { _resolve_source_media_from_request(ref(std::nullopt, wav.string()), false); });
  const OndaraError built = media_splice::_raw_source_path_forbidden();
  for (const OndaraError* error : {&raised, &built}) {
    EXPECT_EQ(error->code(), "media_source_path_forbidden");
    EXPECT_EQ(error->status_code(), 403);
    EXPECT_EQ(error->message(),
              "Raw filesystem paths in this request require the X-Ondara-Token loopback header.");
    EXPECT_EQ(error->suggestion(),
              "Present the sidecar token from <state root>/.api-token, or reference a registered "
              "artifact id instead of a filesystem path.");
    EXPECT_EQ(error->fallback_capability(), "media.apply_edits");
  }
  // The last argument is the capability named in the error. Other features share this guard, and
  // without it a refused voice.clone request would point at media.apply_edits.
  const OndaraError forbidden = test::raised_error([&] {
    media_splice::ensure_raw_media_paths_permitted({{std::nullopt, "/tmp/a.wav"}}, false,
                                                   "voice.clone");
  });
  EXPECT_EQ(forbidden.status_code(), 403);
  EXPECT_EQ(forbidden.fallback_capability(), "voice.clone");
  EXPECT_NE(forbidden.message().find("X-Ondara-Token"), std::string::npos);

  const auto permitted =
      _resolve_source_media_from_request(ref(std::nullopt, wav.string(), " Video/MP4 "), true);
  // A type given with the request is trimmed and lower-cased, unlike a stored one, and it wins
  // over the .wav suffix.
  EXPECT_EQ(permitted.media_type, "video/mp4");
  // A leading "~" is the home folder; the type comes from the suffix unless one is given.
  const fs::path take = home.home() / "clips" / "take.MOV";
  test::write_text(take, "moov");
  const auto tilde =
      _resolve_source_media_from_request(ref(std::nullopt, "~/clips/take.MOV"), true);
  EXPECT_EQ(tilde.path, take);
  EXPECT_EQ(tilde.media_type, "video/quicktime");
  const auto given =
      _resolve_source_media_from_request(ref(std::nullopt, "~/clips/take.MOV", " Video/MP4 "));
  EXPECT_EQ(given.media_type, "video/mp4");
  EXPECT_EQ(media_splice::_guess_media_type("CLIP.MOV"), "video/quicktime");
  EXPECT_EQ(media_splice::_guess_media_type("archive.tar.mp4"), "video/mp4");
  // A name that is just a dot and letters has no extension for std::filesystem, so it falls to the
  // generic type. Only the last suffix counts in a longer name, and its case does not matter.
  EXPECT_EQ(media_splice::_guess_media_type(".wav"), "application/octet-stream");
  EXPECT_EQ(media_splice::_guess_media_type("voice.aac"), "audio/mp4");
}

TEST(MediaSpliceSources, CallersWithoutTheFlagMayNameRawPaths) {
  const auto& home = test::process_home();
  const fs::path wav = home.root() / "internal take.wav";
  test::write_pcm16_wav(wav, std::vector<float>(1600, 0.1f), 8000);
  // The permission argument is left out, and raw paths are then allowed. A caller that serves
  // outside requests therefore has to pass the flag explicitly.
  EXPECT_EQ(media_splice::_resolve_source_media_from_request(ref(std::nullopt, wav.string())).path,
            wav);
  schemas::MediaApplyEditsRequest request;
  // An unknown artifact id next to a usable path is no error here: resolution goes on to the path,
  // because permission is given by default.
  request.source_media = ref("art_missing", wav.string());
  EXPECT_EQ(media_splice::_resolve_source_media(request).path, wav);
  auto replace = op(1, 2, "replace");
  replace.replacement_media = ref(std::nullopt, wav.string());
  const auto operations = media_splice::_normalized_timeline_operations({replace}, 10);
  ASSERT_EQ(operations.size(), 1u);
  EXPECT_EQ(operations[0].replacement_path, wav);
  EXPECT_EQ(operations[0].replacement_media_type, "audio/wav");
  // The length is measured from the replacement file itself: 1600 samples at 8000 per second are
  // 0.2 s.
  EXPECT_NEAR(operations[0].replacement_duration.value_or(0), 0.2, 0.01);
  // Past resolution of the raw source: every operation normalises away.
  request.source_media = ref(std::nullopt, wav.string());
  // The source lasts 0.2 s, so a removal from 5 to 6 clamps to nothing. Reaching this error shows
  // that the path was accepted and the file probed.
  request.operations = {op(5, 6)};
  EXPECT_EQ(test::raised_error([&] { media_splice::apply_media_splice(request, "job_internal"); })
                .code(),
            "media_edit_no_time_ranges");
}

TEST(MediaSpliceSources, ProbeAndRenderTakePlainContainersButNoPlaylists) {
  const fs::path folder = test::process_home().root() / "containers";
  fs::create_directories(folder);
  const auto make = [&](const std::string& name, const std::string& codec) {
    // The tone is one second long whatever the container, so a single expected duration serves all
    // accepted rows.
    const auto made = media_intake::run_media_tool(
        {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
         "sine=frequency=440:duration=1", "-c:a", codec, (folder / name).string()});
    EXPECT_EQ(made.returncode, 0) << name << ": " << made.stderr_bytes;
    return folder / name;
  };
  // Made before the table because the two playlists name it. It really exists and can be read, so
  // a tool that followed a playlist would succeed and the refusal could not be put down to a
  // missing file.
  const fs::path segment = make("segment.ts", "mp2");
  const auto write = [&](const std::string& name, const std::string& text) {
    test::write_text(folder / name, text);
    return folder / name;
  };
  const struct {
    fs::path file;
    bool accepted;
  } rows[] = {
      {make("tone.avi", "pcm_s16le"), true},
      {segment, true},  // MPEG-TS
      {make("tone.flv", "aac"), true},
      {make("tone.mpg", "mp2"), true},  // MPEG-PS
      {make("tone.wma", "wmav2"), true},
      {make("tone.caf", "pcm_s16le"), true},
      {make("tone.w64", "pcm_s16le"), true},
      {make("tone.mkv", "flac"), true},
      {make("tone.m4a", "aac"), true},
      {make("tone.ac3", "ac3"), true},
      // Both name a file beside them that the tools would read.
      {write("list.mp3",
             "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nsegment.ts\n#EXT-X-ENDLIST\n"),
       false},
      {write("list.wav", "ffconcat version 1.0\nfile 'segment.ts'\n"), false},
  };
  const fs::path output = folder / "edited.wav";
  for (const auto& row : rows) {
    // Removing the previous result means that the existence check speaks for this row and not for
    // an earlier one.
    fs::remove(output);
    if (row.accepted) {
      EXPECT_NEAR(media_splice::_media_duration(row.file), 1.0, 0.1) << row.file;
      EXPECT_NO_THROW(media_splice::_render_media(row.file, output, {source_clip(0, 0.5)}, false))
          << row.file;
      EXPECT_TRUE(fs::exists(output)) << row.file;
    } else {
      // The playlists carry audio suffixes, but ffmpeg recognises formats by content, so the
      // suffix cannot be relied on.
      EXPECT_EQ(test::raised_error([&] { media_splice::_media_duration(row.file); }).code(),
                "media_probe_failed")
          << row.file;
      // Rendering is called directly, with no probe before it, so it has to refuse playlists by
      // itself and with its own error code.
      EXPECT_EQ(test::raised_error([&] {
                  media_splice::_render_media(row.file, output, {source_clip(0, 0.5)}, false);
                }).code(),
                "media_edit_render_failed")
          << row.file;
    }
  }
}

// The manifest keeps the requested reference bounds; only its length is floored at 0.
TEST(MediaSpliceRepair, ReferenceWindowOfTheManifest) {
  // One missing bound gives a null window, not a half-filled one. The end at 100 is kept as asked,
  // whatever the source length. In the last row the duration comes from the unrounded bounds:
  // their difference rounds to 1.111111, while subtracting the rounded ones would give 1.111112.
  const struct {
    std::optional<double> start;
    std::optional<double> end;
    ordered_json window;
  } rows[] = {
      {std::nullopt, 2.0, nullptr},
      {1.0, std::nullopt, nullptr},
      {3.0, 100.0, {{"start", 3.0}, {"end", 100.0}, {"duration", 97.0}}},
      {2.0, 1.0, {{"start", 2.0}, {"end", 1.0}, {"duration", 0.0}}},
      {0.1234564, 1.2345675, {{"start", 0.123456}, {"end", 1.234568}, {"duration", 1.111111}}},
  };
  for (const auto& row : rows) {
    schemas::MediaRepairSynthesisRequest request;
    request.reference_start = row.start;
    request.reference_end = row.end;
    EXPECT_EQ(media_splice::_repair_reference_manifest(request), row.window)
        << row.start.value_or(-1) << " " << row.end.value_or(-1);
  }
}

// A voice-conversion engine that records what it was given.
class ScriptedSwap final : public adapters::VoiceSwapAdapter {
 public:
  // The name matches the key under which the test registers the adapter and the model expected in
  // the request.
  ScriptedSwap() : VoiceSwapAdapter("chatterbox-vc") {}
  adapters::VoiceSwapResult convert(const adapters::VoiceSwapRequest& request) override {
    // A copy is stored, so the test can look at the request after the call has returned.
    seen.push_back(request);
    return adapters::VoiceSwapResult("converted", "audio/wav", "wav");
  }
  std::vector<adapters::VoiceSwapRequest> seen;
};

TEST(MediaSpliceRepair, ConversionTakesTheNormalisedWavAndTheOriginalType) {
  const auto& home = test::process_home();
  // An 8-bit WAV is no 16-bit PCM: normalisation decodes it.
  std::string eight_bit = "RIFF";
  // Writes the low byte first, as RIFF requires, whatever the byte order of the machine.
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) eight_bit.push_back(static_cast<char>(v >> (8 * i)));
  };
  // The RIFF size counts everything after this field: 36 bytes of headers plus 800 bytes of
  // samples.
  u32(36 + 800);
  eight_bit += "WAVEfmt ";
  u32(16);
  // The length is given explicitly because the bytes contain zeros; a plain C string would end at
  // the first one and shift the rest of the header.
  eight_bit += std::string("\x01\x00\x01\x00", 4);
  u32(8000);
  // This is the byte rate. It equals the sample rate above because one mono sample takes one byte.
  u32(8000);
  eight_bit += std::string("\x01\x00\x08\x00", 4);
  eight_bit += "data";
  u32(800);
  // Unsigned 8-bit audio is centred on 0x80, so these samples are silence.
  eight_bit += std::string(800, '\x80');
  const adapters::TTSResult generated(eight_bit, "audio/x-wav", "wav");

  auto swap = std::make_shared<ScriptedSwap>();
  adapters::VoiceSwapAdapters map;
  map["chatterbox-vc"] = swap;
  int steps = 0;
  // The wrapper receives the model work as a function and has to call it; one that merely counted
  // would leave the conversion undone.
  const media_splice::ModelStep counting = [&](const std::function<void()>& step) {
    ++steps;
    step();
  };
  // The test writes no file at this path; the conversion step hands it on as a string, and opening
  // it is left to the adapter.
  const fs::path reference = home.root() / "ref.wav";
  const auto converted = media_splice::_convert_repair_voice(generated, reference, map, counting);
  EXPECT_EQ(converted.audio, "converted");
  ASSERT_EQ(swap->seen.size(), 1u);
  const auto& request = swap->seen[0];
  // The bytes sent are the normalised WAV, but the type is still the one the speech engine
  // reported. An adapter should not expect the type to describe the new encoding.
  EXPECT_EQ(request.source_audio_media_type, "audio/x-wav");
  EXPECT_NE(request.source_audio, eight_bit);
  EXPECT_EQ(request.source_audio.substr(0, 4), "RIFF");
  EXPECT_EQ(request.target_voice_path, reference.string());
  EXPECT_EQ(request.model, "chatterbox-vc");
  EXPECT_FALSE(request.model_ref);
  // The whole conversion runs as a single model step.
  EXPECT_EQ(steps, 1);

  // Without a reference nothing is converted; without the adapter the repair cannot match.
  EXPECT_EQ(media_splice::_convert_repair_voice(generated, std::nullopt, {}).audio, eight_bit);
  // With a reference but no adapter this is an error, not a quiet return of the unconverted voice,
  // which is what happens when no reference is given.
  const OndaraError missing =
      test::raised_error([&] { media_splice::_convert_repair_voice(generated, reference, {}); });
  EXPECT_EQ(missing.code(), "media_repair_voice_swap_unavailable");
  EXPECT_EQ(missing.status_code(), 404);
}

// A speech engine that counts its calls and speaks one second of a tone.
class ScriptedSpeech final : public adapters::TTSAdapter {
 public:
  ScriptedSpeech() : TTSAdapter("scripted-speech") {}
  adapters::TTSResult generate(const adapters::TTSRequest&) override {
    // The count lets the repair test tell a failure before synthesis from one after it.
    ++calls;
    return adapters::TTSResult(test::pcm16_wav_bytes(std::vector<std::int16_t>(8000, 3000), 8000),
                               "audio/wav", "wav");
  }
  int calls = 0;
};

// The steps meet their failures in order: the window before the reference, the reference before
// a missing speech model, and a missing converter only once the speech was synthesised.
TEST(MediaSpliceRepair, FailuresAreMetInTheOrderOfTheSteps) {
  const auto& home = test::process_home();
  const fs::path wav = home.root() / "three seconds.wav";
  // 24000 samples at 8000 per second make the 3 s against which the windows in the table are
  // chosen.
  test::write_pcm16_wav(wav, std::vector<float>(24000, 0.1f), 8000);
  constexpr char kShort[] = "Repair Clip needs a non-empty source speaker reference clip.";
  constexpr char kShortHint[] =
      "Use a source media file with at least a short spoken reference at the beginning.";
  const struct {
    const char* name;
    double window_end;
    double reference_start;
    double reference_end;
    bool speech;
    const char* code;
    int status;
    const char* message;
    const char* suggestion;
    // How often speech must have been generated by the time the error is raised: 0 for the checks
    // that come first, 1 when only the converter is missing.
    int synthesised;
  } rows[] = {
      {"window past the end, reference too short", 3.5, 0.0, 0.2, true,
       "media_repair_invalid_window", 400,
       "Repair window must be inside the source media duration.",
       "Choose a non-empty repair window within the source media.", 0},
      {"too short, no speech model", 1.5, 0.0, 0.2, false, "media_repair_reference_too_short", 400,
       kShort, kShortHint, 0},
      {"reference from the source's end", 1.5, 3.0, 4.0, true, "media_repair_reference_too_short",
       400, kShort, kShortHint, 0},
      {"reference after the source's end", 1.5, 5.0, 6.0, true, "media_repair_reference_too_short",
       400, kShort, kShortHint, 0},
      {"no speech model, no converter", 1.5, 0.0, 0.8, false, "media_repair_tts_unavailable", 404,
       "Ondara could not find the selected speech model for clip regeneration.",
       "Choose an available Speech model, then retry the clip modification.", 0},
      {"no converter after synthesis", 1.5, 0.0, 0.8, true, "media_repair_voice_swap_unavailable",
       404, "Repair Clip needs Chatterbox Voice Conversion to match the source speaker.",
       "Download or enable the Chatterbox VC model, then retry Repair Clip.", 1},
  };
  // Rows often hold two faults at once, and the expected code shows which is met first. The first
  // row has a window ending at 3.5 and a reference of only 0.2 s, and the window is reported. The
  // second lacks a speech model as well, and the short reference is reported. A reference starting
  // at or after 3 s has no audio left and counts as too short, not as a bad window.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    schemas::MediaRepairSynthesisRequest request;
    request.source_media = {std::nullopt, wav.string(), std::nullopt};
    request.window_start = 1.0;
    request.window_end = row.window_end;
    request.target_text = "Turn it on.";
    request.reference_start = row.reference_start;
    request.reference_end = row.reference_end;
    // Created anew for every row, so the call count starts at zero.
    ScriptedSpeech speech;
    // The map is always empty, so no row can end in a finished repair; the last one gets furthest
    // and fails at the conversion.
    const adapters::VoiceSwapAdapters none;
    const OndaraError error = test::raised_error([&] {
      media_splice::repair_media_by_synthesis(request,
                                              {.job_id = "job_order",
                                               .tts_adapter = row.speech ? &speech : nullptr,
                                               .voice_swap_adapters = &none});
    });
    EXPECT_EQ(error.code(), row.code);
    EXPECT_EQ(error.status_code(), row.status);
    EXPECT_EQ(error.type(), "invalid_request_error");
    EXPECT_FALSE(error.retryable());
    EXPECT_EQ(error.message(), row.message);
    EXPECT_EQ(error.suggestion(), row.suggestion);
    EXPECT_EQ(error.fallback_capability(), "media.repair_synthesis");
    // Checks that come after synthesis would waste a slow model run on a request that was bound to
    // fail, so moving one there changes this count.
    EXPECT_EQ(speech.calls, row.synthesised);
  }
}

// Cutting the reference from a source ffmpeg cannot read.
TEST(MediaSpliceRepair, AnUnreadableSourceFailsTheReferenceCut) {
  const auto& home = test::process_home();
  const fs::path notes = home.root() / "not media.wav";
  // The name says WAV but the content is text, so the failure comes from ffmpeg itself and not
  // from a check of the suffix.
  test::write_text(notes, "plain words, no audio");
  const fs::path output = home.root() / "repair_reference.wav";
  const OndaraError unreadable =
      test::raised_error([&] { media_splice::_extract_audio_window(notes, output, 0.0, 1.0); });
  EXPECT_EQ(unreadable.code(), "media_repair_reference_extract_failed");
  EXPECT_EQ(unreadable.message(), "Ondara could not extract the source voice reference clip.");
  EXPECT_EQ(unreadable.suggestion(),
            "Try a repair window with clearer speech before it, or inspect sidecar logs for "
            "ffmpeg details.");
  // A failed cut is reported as a server error that may be retried, unlike the refusals in the
  // test above, which blame the request and are not retryable.
  EXPECT_EQ(unreadable.type(), "server_error");
  EXPECT_EQ(unreadable.status_code(), 500);
  EXPECT_TRUE(unreadable.retryable());
  EXPECT_EQ(unreadable.fallback_capability(), "media.repair_synthesis");
}

}  // namespace
}  // namespace ondara::sidecar
