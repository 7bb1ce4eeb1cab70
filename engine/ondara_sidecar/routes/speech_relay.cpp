/*
 * Streams speech to the client as server-sent events while the model still produces it, for one
 * text or for a list of segments. The handlers validate and create the job first, then return a
 * response whose body runs later, in the transport's first pull; a shared call object carries the
 * data across that gap. In the pull, a run object drives the model, writes a frame per chunk,
 * books finished WAV parts with a FlowBooking and finishes the result through it. A lost client
 * unwinds as StreamClosed, other failures end in an error frame or a failed item, and a run-once
 * finale settles the job.
 */
#include "ondara_sidecar/routes/speech_relay.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/artifacts/artifact_cleanup.hpp"
#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/history/history_rules.hpp"
#include "ondara_sidecar/http/sse.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/speech/flow_booking.hpp"
#include "ondara_sidecar/speech/service.hpp"
#include "ondara_sidecar/speech/text_cleanup.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/speech_wav.hpp"
#include "ondara_sidecar/support/timefmt.hpp"

namespace ondara::sidecar::routes {
namespace {

using flow_booking::FlowBooking;
using nlohmann::ordered_json;

constexpr const char* kDeliveryMode = "streaming_preview";
// The two disconnect codes go to the finale, which uses them for a job still active when its
// stream ends.
constexpr const char* kSpeechDisconnected = "speech_stream_client_disconnected";
constexpr const char* kSegmentsDisconnected = "speech_segments_stream_disconnected";
// The two failure codes are the fallback for errors caught by the run classes, in the job record
// and in the error frame alike.
constexpr const char* kSpeechStreamFailed = "speech_stream_failed";
constexpr const char* kSegmentsStreamFailed = "speech_segments_stream_failed";

// The client went away: a frame could not be written. Deliberately no std::exception, so that
// no handler of ordinary failures takes it for one.
struct StreamClosed {};

// Needs input whose size fits an int, the length type of EVP_EncodeBlock. Empty input gives an
// empty string.
std::string base64(std::string_view bytes) {
  // Base64 writes four characters for each group of three bytes begun: 4 bytes give 4 * ((4 + 2) /
  // 3) = 8 characters. The NUL that EVP_EncodeBlock appends falls on the string's own terminator,
  // so no extra byte is reserved.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(std::max(written, 0)));
  return out;
}

// Joins raw samples in order of arrival. The WAV header is added once afterwards, over the joined
// bytes.
std::string joined_chunks(const std::vector<std::string>& pieces) {
  std::string all;
  for (const auto& piece : pieces) all += piece;
  return all;
}

// Rethrows the stored exception to get its type back: an OndaraError brings its own status,
// anything else counts as 500. The pointer must not be null, because rethrowing a null one is
// undefined.
int status_of(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const OndaraError& error) {
    return error.status_code();
  } catch (...) {
    return 500;
  }
}

std::string text_of(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

// Marks the request's audit record: its streamed answer ended in error with `status`.
void mark_stream_error(http::Request& request, int status) {
  // The response was built before its body ran, so a later failure can no longer choose the HTTP
  // status; it is kept for the audit record instead.
  request.state.audit_stream_status_code = status;
}

// The input summary is recorded before the job exists, so the id is added afterwards. Without a
// summary object this does nothing.
void set_summary_job_id(http::Request& request, const std::string& job_id) {
  auto& context = request.state.audit_context;
  if (!context.is_object()) return;
  const auto summary = context.find("input_summary");
  if (summary != context.end() && summary->is_object()) (*summary)["job_id"] = job_id;
}

// The job processing, at `progress` when given.
void set_processing(const std::string& job_id, std::optional<double> progress = std::nullopt) {
  jobs::JobChange change;
  change.status = jobs::JobStatus::PROCESSING;
  change.progress = progress;
  jobs::default_job_manager().update_job(job_id, change);
}

// Builds the error for a model stream that ended without audio; the callers throw it. In a single
// text it ends the stream, in a segment list it becomes that segment's failed item.
OndaraError no_audio_error(const char* message, const char* suggestion,
                           const char* fallback_capability) {
  OndaraErrorArgs args;
  args.code = "generation_failed";
  args.message = message;
  args.type = "server_error";
  args.status_code = 500;
  args.retryable = true;
  args.suggestion = suggestion;
  args.fallback_capability = fallback_capability;
  return OndaraError(std::move(args));
}

// Pads to at least three digits: 1 gives "seg_001" and 1000 gives "seg_1000". snprintf cuts text
// that would overrun the buffer.
std::string zero_padded_id(const char* prefix, std::size_t number) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s%03zu", prefix, number);
  return buffer;
}

// Copies the parts booked so far. With none booked the result is an empty array, not null.
ordered_json deliveries_of(const FlowBooking& booking) {
  ordered_json deliveries = ordered_json::array();
  for (const auto& part : booking.parts()) deliveries.push_back(part);
  return deliveries;
}

// Writes the frames of one stream to the client.
class FrameWriter {
 public:
  explicit FrameWriter(http::StreamSink& sink) : sink_(sink) {}

  // Sends one frame; StreamClosed when the client can no longer take it.
  void emit(std::string_view event, const ordered_json& payload) {
    const std::string frame = sse_event(event, payload);
    // Throwing here unwinds out of the model loop as well, so generation stops at the first frame
    // the client cannot take.
    if (!sink_.is_writable() || !sink_.write(frame)) throw StreamClosed{};
  }

 private:
  // Belongs to the transport's current pull, so the writer must not be kept beyond it.
  http::StreamSink& sink_;
};

// The last step of every stream, run exactly once: from the producer when it ends, or from the
// transport's end callback when the producer never ran, so that a stream the client leaves
// before its first frame does not keep its job queued for ever.
class StreamFinale {
 public:
  StreamFinale(std::string job_id, std::string disconnect_code)
      : job_id_(std::move(job_id)), disconnect_code_(std::move(disconnect_code)) {}

  const std::string& job_id() const { return job_id_; }

  // The first failing step ends it with that failure.
  void run(FlowBooking* booking) {
    // The flag is set before the steps run. A second caller returns at once, without waiting for
    // the first, and a step that failed is not tried again.
    if (done_.exchange(true)) return;
    // Changes only a job still queued or processing. After a completed stream or a recorded
    // failure, the job keeps its state.
    fail_streaming_job_if_still_active(job_id_, disconnect_code_);
    // The transport's end callback passes null, because the booking lives inside the producer.
    if (booking != nullptr) booking->close();
    artifact_cleanup::cleanup_unpublished_job_artifacts(job_id_);
  }

  // For callers that cannot let an exception out: a destructor and the transport's end callback. A
  // failure is logged and goes no further.
  void run_logged(FlowBooking* booking) noexcept {
    try {
      run(booking);
    } catch (const std::exception& error) {
      log::get()->error("speech.stream.cleanup_failed job_id={} error={}", job_id_, error.what());
    } catch (...) {
      log::get()->error("speech.stream.cleanup_failed job_id={}", job_id_);
    }
  }

 private:
  std::string job_id_;
  std::string disconnect_code_;
  // Atomic because the producer runs on a worker thread and the end callback may come from another
  // one.
  std::atomic<bool> done_{false};
};

// Runs the finale on whatever way the pull is left. After the explicit run() in the producer it
// finds the flag set and does nothing.
class FinaleGuard {
 public:
  FinaleGuard(StreamFinale& finale, FlowBooking& booking) : finale_(finale), booking_(booking) {}
  ~FinaleGuard() { finale_.run_logged(&booking_); }
  FinaleGuard(const FinaleGuard&) = delete;
  FinaleGuard& operator=(const FinaleGuard&) = delete;

 private:
  StreamFinale& finale_;
  FlowBooking& booking_;
};

// The body of one stream: everything after the booking exists and before the last step.
using StreamBody = std::function<void(FrameWriter&, FlowBooking&)>;

// Copies of the values the headers need, taken before the body closure moves on to the transport.
struct StreamHeaders {
  std::string model;
  std::string voice;
  std::optional<std::string> request_id;
  std::string job_id;
};

// The event-stream answer. The whole body runs in the first pull of the transport, on its
// worker thread; it ends the stream when it returns.
http::Response stream_response(const StreamHeaders& headers, const std::string& disconnect_code,
                               StreamBody body) {
  // Shared by the producer and the end callback, so it lives until the later of them is gone and
  // both see the same run-once flag.
  auto finale = std::make_shared<StreamFinale>(headers.job_id, disconnect_code);
  auto response =
      http::Response::event_stream([finale, body = std::move(body)](http::StreamSink& sink) {
        // Created inside the pull, so a stream that is never pulled opens no booking.
        FlowBooking booking(finale->job_id());
        // Declared after the booking, hence destroyed before it; the guard's reference is still
        // valid when it runs.
        const FinaleGuard guard(*finale, booking);
        FrameWriter writer(sink);
        // The failure is held back until the finale has run, so the job is settled and its
        // leftovers are removed before the transport sees the exception.
        std::exception_ptr failure;
        try {
          body(writer, booking);
        } catch (const StreamClosed&) {
          // The client left; only the last step runs.
        } catch (...) {
          failure = std::current_exception();
        }
        // Called directly rather than left to the guard, so that a failure of the last step
        // reaches the transport and is not merely logged.
        finale->run(&booking);
        if (failure) std::rethrow_exception(failure);
        return false;
      });
  // Matters when the body was never pulled: the job is still queued then and is failed with the
  // disconnect code. After a finished producer it does nothing.
  response.on_stream_end = [finale] { finale->run_logged(nullptr); };
  response.set_header("Cache-Control", "no-cache");
  response.set_header("X-Ondara-Model", headers.model);
  response.set_header("X-Ondara-Voice", headers.voice);
  // A missing request id is sent as an empty header value, so the header is present either way.
  response.set_header("X-Ondara-Request-ID", headers.request_id.value_or(""));
  response.set_header("X-Ondara-Originating-Job-ID", headers.job_id);
  return response;
}

// What one model stream gathered.
struct ModelStream {
  std::vector<std::string> pcm_chunks;
  // Holds the rate of the latest chunk, and the WAV built from the joined chunks gets this one
  // rate. The chunks of a stream must therefore share it.
  std::optional<std::int64_t> sample_rate;
  // Counts chunks received. It is raised before the frame is sent, so the first frame carries 1.
  std::int64_t sequence = 0;

  // Callers test this before they read `*sample_rate`, which has no value until a chunk has
  // arrived.
  bool empty() const { return pcm_chunks.empty() || !sample_rate; }
};

// Holds mostly references, so the objects it names must outlive the run_model_stream call it is
// passed to.
struct ModelStreamCall {
  const std::string& job_id;
  // The capability named in a cancellation error; it differs between the single text and the
  // segment list.
  std::string cancel_capability;
  const adapters::TTSAdapters& adapter_map;
  const std::string& model;
  const schemas::SpeechRequest& request;
  // The job's progress after `sequence` chunks, written when the throttler is due.
  std::function<double(std::int64_t sequence)> progress;
  // Sends the chunk's frame.
  std::function<void(const ModelStream&, const adapters::TTSStreamChunk&)> emit;
};

// One model stream with the runtime held throughout, also while a frame waits for the client.
ModelStream run_model_stream(const ModelStreamCall& call) {
  ModelStream stream;
  // Each model stream has its own throttler, so in a segmented run the interval starts anew with
  // every segment.
  const auto due = detail::_progress_throttler();
  runtime_latch::mlx_runtime_execution(
      {.job_id = call.job_id,
       .task = std::string(speech_common::SPEECH_GENERATION_TASK),
       .capability_id = speech_common::SPEECH_CAPABILITY,
       .mode = "sync"},
      [&] {
        const auto adapter = speech_common::tts_adapter_for_model(call.adapter_map, call.model);
        auto chunks = service::generate_speech_stream(*adapter, call.request);
        while (auto chunk = chunks.next()) {
          // Tested before the chunk is counted, so a chunk that arrives after a cancellation is
          // neither kept nor sent.
          speech_common::ensure_job_not_canceled(call.job_id, call.cancel_capability);
          ++stream.sequence;
          stream.sample_rate = chunk->sample_rate;
          stream.pcm_chunks.push_back(chunk->audio);
          // Only the job update is throttled. The client gets a frame for every chunk, whether or
          // not progress is written.
          if (due()) {
            set_processing(call.job_id, call.progress(stream.sequence));
          }
          // Last in the loop, so the chunk is already stored and counted when the callback reads
          // `stream`. StreamClosed from here ends generation.
          call.emit(stream, *chunk);
        }
      });
  return stream;
}

// ---- single text -------------------------------------------------------------------------------

struct SpeechStreamCall {
  // The body writes audit data through this reference after the handler has returned, so the
  // request must outlive the stream.
  http::Request& request;
  schemas::SpeechStreamRequest payload;  // with the effective skip_history
  std::string processed;
  std::shared_ptr<const adapters::TTSAdapters> adapter_map;
  std::string job_id;
  std::optional<std::string> request_id;
  // Present when the text is to be split. Its presence alone selects generate_auto_segmented over
  // generate_single.
  std::optional<schemas::SpeechSegmentRequest> auto_segment_request;
};

// The auto-segmented part of a persisted stream's result.
struct SegmentedOutcome {
  // Both members refer to data of generate_auto_segmented and hold only while its publish call
  // runs.
  const schemas::SpeechSegmentRequest& segments;
  const std::vector<ordered_json>& item_results;
};

// The record of one auto-segmented chunk: completed, its duration in its metadata.
ordered_json auto_segment_item_result(const schemas::SpeechSegmentItem& item,
                                      const schemas::SpeechRequest& item_payload,
                                      const std::string& item_id, const std::string& wav) {
  // Keeps the metadata the item came with. Metadata that is not an object is replaced by an empty
  // one, so that the duration can be added as a key.
  ordered_json metadata = item.metadata.is_object() ? item.metadata : ordered_json::object();
  metadata["segment_duration_seconds"] = speech_common::wav_duration_seconds(wav);
  ordered_json item_result =
      speech_common::speech_segments_item_result_payload({.item = item,
                                                          .item_payload = item_payload,
                                                          .item_id = item_id,
                                                          .status = "completed",
                                                          .artifact = nullptr,
                                                          .error = nullptr,
                                                          .started_at = std::nullopt,
                                                          .completed_at = std::nullopt});
  item_result["metadata"] = std::move(metadata);
  return item_result;
}

// Takes one text from "job_started" to "completed" or "error". Both generation paths end in
// publish(), which leaves its outcome in artifact_ and result_dict_ for the last frame to read.
class SpeechStreamRun {
 public:
  SpeechStreamRun(const SpeechStreamCall& call, FrameWriter& out, FlowBooking& booking)
      : call_(call), out_(out), booking_(booking) {}

  void run() {
    try {
      produce();
    } catch (const StreamClosed&) {
      // Must be caught ahead of the catch-all below; otherwise a lost client would be recorded as
      // a generation failure and an error frame would be attempted on the dead connection.
      throw;
    } catch (...) {
      fail(std::current_exception());
    }
  }

 private:
  const std::string& job_id() const { return call_.job_id; }

  // The client sees "job_started", "model_loading", the audio frames (with "segment_started"
  // before each segment of a split text), "finalizing" and "completed", in this order. An
  // exception at any point breaks the sequence off.
  void produce() {
    set_processing(job_id());
    speech_common::ensure_job_not_canceled(job_id(), speech_common::SPEECH_CAPABILITY);
    out_.emit("job_started", {{"job_id", job_id()},
                              {"task", speech_common::SPEECH_GENERATION_TASK},
                              {"delivery_mode", kDeliveryMode},
                              {"request_id", support::optional_text(call_.request_id)}});
    out_.emit("model_loading", {{"job_id", job_id()},
                                {"model", call_.payload.model},
                                {"model_ref", support::optional_text(call_.payload.model_ref)}});
    if (call_.auto_segment_request) {
      generate_auto_segmented(*call_.auto_segment_request);
    } else {
      generate_single();
    }
    // Sent after publish() has finished the booking, so a client that reads "completed" finds the
    // result in place. For a preview, the artifact is null and the result comes from a null value.
    out_.emit("completed",
              {{"job_id", job_id()},
               {"request_id", support::optional_text(call_.request_id)},
               {"artifact", artifact_ ? speech_common::artifact_result_payload(*artifact_)
                                      : ordered_json(nullptr)},
               {"result", jobs::public_result(result_dict_)},
               {"preview_only", call_.payload.preview_only},
               {"delivery_mode", kDeliveryMode}});
  }

  void fail(const std::exception_ptr& failure) {
    log::get()->error("speech.stream.failed job_id={} model={} model_ref={} voice={} error={}",
                      job_id(), call_.payload.model,
                      speech_common::model_ref_text(call_.payload.model_ref), call_.payload.voice,
                      text_of(failure));
    // The job and the audit record are written before the frame. If the frame then throws
    // StreamClosed, the real cause is already recorded.
    service::update_job_error(job_id(), failure, kSpeechStreamFailed);
    mark_stream_error(call_.request, status_of(failure));
    // The prepared files hold the maintenance lock; it goes before a frame waits for the client.
    booking_.close();
    out_.emit("error", speech_common::speech_error_payload(failure, kSpeechStreamFailed));
  }

  // Joins the caller's leading keys with the chunk fields common to both paths. `request` may be a
  // single segment's payload, while the model is taken from the whole request.
  ModelStream model_stream(const schemas::SpeechRequest& request,
                           std::function<double(std::int64_t)> progress,
                           std::function<ordered_json(const ModelStream&)> chunk_head) {
    return run_model_stream(
        {.job_id = job_id(),
         .cancel_capability = speech_common::SPEECH_CAPABILITY,
         .adapter_map = *call_.adapter_map,
         .model = call_.payload.model,
         .request = request,
         .progress = std::move(progress),
         .emit = [&](const ModelStream& stream, const adapters::TTSStreamChunk& chunk) {
           // ordered_json keeps insertion order, so the caller's keys come first in the frame and
           // the bulky audio data last.
           ordered_json frame = chunk_head(stream);
           frame["seq"] = stream.sequence;
           frame["mime"] = chunk.media_type;
           frame["sample_rate"] = chunk.sample_rate;
           // JSON strings hold text, so the raw sample bytes are sent as base64.
           frame["data"] = base64(chunk.audio);
           out_.emit("audio_chunk", frame);
         }});
  }

  void finalize() {
    out_.emit("finalizing", {{"job_id", job_id()}});
    // Writing the frame may have waited for the client, so cancellation is tested again before the
    // result is built.
    speech_common::ensure_job_not_canceled(job_id(), speech_common::SPEECH_CAPABILITY);
    // Lies above the caps of both generation paths, 85 and 90, so this step moves progress forward
    // from either.
    set_processing(job_id(), 95.0);
  }

  void generate_single() {
    const ModelStream stream = model_stream(
        call_.payload,
        [](std::int64_t sequence) {
          // The number of chunks is not known beforehand, so progress rises in steps: 35, 55 and
          // 75 for chunks one to three. The fourth would give 95 and is held at 85.
          return std::min(85.0, 15.0 + 20.0 * static_cast<double>(sequence));
        },
        [this](const ModelStream&) {
          return ordered_json{{"job_id", job_id()}};
        });
    // Comes before the test for missing audio, so a stream canceled before its first chunk reports
    // the cancellation and not a generation error.
    speech_common::ensure_job_not_canceled(job_id(), speech_common::SPEECH_CAPABILITY);
    if (stream.empty()) {
      throw no_audio_error("Streaming speech did not return any audio chunks.",
                           "Retry with shorter input text or switch to another TTS model.",
                           speech_common::SPEECH_CAPABILITY);
    }
    finalize();
    std::string wav =
        speech_wav::encode_pcm16_wav(joined_chunks(stream.pcm_chunks), *stream.sample_rate);
    // Booked before publish() receives the same string by move, which leaves nothing in it to
    // book.
    booking_.part(wav);
    publish(std::move(wav), "speech-stream", std::nullopt);
  }

  // Speaks the chunks one after another, books each as a part of its own and publishes one merged
  // WAV at the end. A chunk that fails ends the whole stream, unlike in SegmentStreamRun.
  void generate_auto_segmented(const schemas::SpeechSegmentRequest& segments) {
    // Built for all items up front, so an item whose payload cannot be made fails the stream
    // before any audio is sent.
    std::vector<schemas::SpeechRequest> item_payloads;
    for (const auto& item : segments.items) {
      item_payloads.push_back(speech_common::speech_segments_item_payload(segments, item));
    }
    std::vector<std::string> segment_wavs;
    std::vector<ordered_json> item_results;
    const std::size_t total = segments.items.size();
    for (std::size_t index = 1; index <= total; ++index) {
      const auto& item = segments.items[index - 1];
      // A missing or empty id is replaced by one made from the one-based position, so the first
      // segment becomes "seg_001".
      const std::string item_id =
          item.id && !item.id->empty() ? *item.id : zero_padded_id("seg_", index);
      speech_common::ensure_job_not_canceled(job_id(), speech_common::SPEECH_CAPABILITY);
      out_.emit("segment_started", {{"job_id", job_id()},
                                    {"segment_id", item_id},
                                    {"segment_index", index - 1},
                                    {"segment_number", index},
                                    {"segment_count", total},
                                    {"text_chars", field_reader::code_point_count(item.text)}});
      const ModelStream stream = model_stream(
          item_payloads[index - 1],
          [index, total](std::int64_t sequence) {
            // Earlier segments account for up to 80 points, and the current one adds 4 per chunk
            // up to 15. Segment 3 of 4 after two chunks gives 0.5 * 80 + 8 = 48.
            const double before = static_cast<double>(index - 1) / static_cast<double>(total);
            return std::min(90.0,
                            before * 80.0 + std::min(15.0, 4.0 * static_cast<double>(sequence)));
          },
          [&](const ModelStream&) {
            return ordered_json{{"job_id", job_id()},
                                {"segment_id", item_id},
                                {"segment_index", index - 1},
                                {"segment_count", total}};
          });
      if (stream.empty()) {
        throw no_audio_error("Streaming speech segment did not return any audio chunks.",
                             "Retry with shorter segment text or switch to another TTS model.",
                             speech_common::SPEECH_CAPABILITY);
      }
      // Stored first, because the item record below measures its duration from this WAV.
      segment_wavs.push_back(
          speech_wav::encode_pcm16_wav(joined_chunks(stream.pcm_chunks), *stream.sample_rate));
      item_results.push_back(
          auto_segment_item_result(item, item_payloads[index - 1], item_id, segment_wavs.back()));
      deliver_segment(segment_wavs.back(), item_results, total);
    }
    finalize();
    // Made from the individual WAVs, not from the booked parts. The crossfade and normalization
    // apply to this merged file only.
    std::string wav =
        speech_wav::merge_pcm_segments(segment_wavs, segments.export_options.crossfade_ms,
                                       segments.export_options.normalize_audio);
    publish(std::move(wav), "speech-stream-segmented", SegmentedOutcome{segments, item_results});
  }

  void deliver_segment(const std::string& wav, std::vector<ordered_json>& item_results,
                       std::size_t total) {
    // Passed as a callback and reading item_results by reference, so it shows the last item as it
    // stands when the booking calls it.
    const auto partial = [&] {
      ordered_json result;
      result["kind"] = "speech_generation";
      result["items"] = item_results;
      result["items_total"] = total;
      result["items_completed"] = item_results.size();
      result["execution_mode"] = "auto_segmented";
      result["_skip_history"] = true;
      return result;
    };
    // The pointer is good until the next push_back, which may move the vector's elements.
    booking_.part(wav, partial, &item_results.back());
  }

  void publish(std::string wav, const std::string& prefix,
               const std::optional<SegmentedOutcome>& segmented) {
    // preview_only outweighs persist_artifact: with both set, no artifact is saved.
    const bool persisted = call_.payload.persist_artifact && !call_.payload.preview_only;
    // The joined audio is dropped here and only a small preview result is finished. artifact_ and
    // result_dict_ stay empty, which "completed" reports as null.
    if (!persisted) {
      ordered_json preview;
      preview["request_id"] = support::optional_text(call_.request_id);
      preview["delivery_mode"] = kDeliveryMode;
      preview["preview_only"] = call_.payload.preview_only;
      if (segmented) preview["execution_mode"] = "auto_segmented";
      preview["_skip_history"] = true;
      booking_.finish(preview);
      booking_.close();
      return;
    }
    // Saves through the booking's prepared files, so this must precede finish() and close(). The
    // payload below needs the artifact it returns.
    artifact_ =
        speech_common::finalize_speech_output({.audio_bytes = std::move(wav),
                                               .payload = call_.payload,
                                               .job_id = job_id(),
                                               .persist_artifact = true,
                                               .temporary_prefix = prefix,
                                               .deferred = booking_.prepared().save_target()})
            .artifact;
    result_dict_ = speech_common::single_speech_generation_result_payload(
        {.request_id = call_.request_id,
         .payload = call_.payload,
         .artifact = *artifact_,
         .voice_display_name = speech_common::voice_display_name(call_.payload),
         .processed = call_.processed});
    // Adds keys to the payload built above, so it must follow that assignment, which replaces the
    // whole object.
    if (segmented) add_segmentation(*segmented);
    audit::add_output_artifact_id(call_.request, artifact_->id);
    // Called once the result has all its keys, the segmentation included, since this is the
    // version handed to the booking.
    booking_.finish(result_dict_);
    // The prepared files hold the maintenance lock; it goes before a frame waits for the client.
    booking_.close();
  }

  void add_segmentation(const SegmentedOutcome& segmented) {
    const auto& exported = segmented.segments.export_options;
    result_dict_["items_total"] = segmented.segments.items.size();
    result_dict_["items_completed"] = segmented.item_results.size();
    // A constant, because a failed segment throws in generate_auto_segmented and never gets this
    // far.
    result_dict_["items_failed"] = 0;
    result_dict_["items"] = speech_common::speech_segments_result_items_with_timeline(
        segmented.item_results, exported.crossfade_ms, false);
    result_dict_["execution_mode"] = "auto_segmented";
    result_dict_["execution_reason"] = "single_endpoint_auto_segmented_stream";
    // The merged file is the stream's only saved artifact, so it appears here as well as in the
    // base payload.
    result_dict_["merged_artifact"] = speech_common::artifact_result_payload(*artifact_);
    result_dict_["segmentation"] = {
        {"segment_count", segmented.segments.items.size()},
        {"max_chunk_characters",
         speech_common::default_auto_segment_options().max_chunk_characters},
        {"crossfade_ms", exported.crossfade_ms},
        {"normalize_audio", exported.normalize_audio}};
  }

  const SpeechStreamCall& call_;
  FrameWriter& out_;
  FlowBooking& booking_;
  // Set only when the audio was saved; "completed" sends null without it.
  std::optional<artifacts::Artifact> artifact_;
  ordered_json result_dict_ = nullptr;
};

ordered_json speech_stream_input_summary(const schemas::SpeechStreamRequest& payload,
                                         const std::string& processed) {
  ordered_json summary = speech_common::speech_input_summary("sync_streaming", payload, processed);
  summary["delivery_mode"] = kDeliveryMode;
  summary["persist_artifact"] = payload.persist_artifact;
  summary["preview_only"] = payload.preview_only;
  summary["text_cleanup"] = speech_common::cleanup_summary(payload.text_cleanup);
  return summary;
}

http::Response create_streaming_speech(http::Request& request,
                                       const schemas::SpeechStreamRequest& body,
                                       const speech_common::SpeechRouteDependencies& deps) {
  schemas::SpeechStreamRequest payload = body;
  // Unsaved audio also stays out of the history. preview_only is not counted here; publish() puts
  // the skip mark on the preview result itself.
  payload.skip_history =
      history_rules::should_skip_history_for_request(request, body.skip_history) ||
      !body.persist_artifact;
  std::string processed = speech_common::processed_input(payload);
  // Recorded before validation, so that a refused request keeps its input summary.
  audit::set_audit_context(request, speech_common::SPEECH_CAPABILITY,
                           speech_stream_input_summary(payload, processed));
  const config::SidecarConfig config = deps.current_config();
  auto adapter_map = deps.current_tts_adapters(config);
  const auto model_ids = deps.current_speech_model_ids(config);
  const auto voices = deps.current_voices_by_model(config);
  const auto model_refs = deps.current_model_refs_by_model(config);
  service::validate_speech_request(payload, model_ids, voices, model_refs);
  // Like the validation above, this raises from the handler, before a stream or a job exists.
  // After the return, failures can reach the client only as frames.
  runtime_latch::ensure_mlx_available_for_sync(speech_common::SPEECH_CAPABILITY);
  // Built before the job exists, so a split the segment request refuses leaves no job behind.
  auto segments = speech_common::build_auto_segment_request(payload, processed);
  const auto job =
      jobs::default_job_manager().create_job(std::string(speech_common::SPEECH_GENERATION_TASK));
  // Shared because the body runs after this function has returned and is held in a copyable
  // std::function. The locals are moved from, so the code below reads `call->payload`.
  auto call = std::make_shared<SpeechStreamCall>(
      SpeechStreamCall{request, std::move(payload), std::move(processed), std::move(adapter_map),
                       job.id, request.state.request_id, std::move(segments)});
  set_summary_job_id(request, job.id);
  return stream_response({call->payload.model, call->payload.voice, call->request_id, job.id},
                         kSpeechDisconnected, [call](FrameWriter& out, FlowBooking& booking) {
                           SpeechStreamRun(*call, out, booking).run();
                         });
}

// ---- segment list ------------------------------------------------------------------------------

struct SegmentStreamCall {
  http::Request& request;
  schemas::SpeechSegmentStreamRequest payload;  // with the effective skip_history
  std::shared_ptr<const adapters::TTSAdapters> adapter_map;
  // Runs parallel to `payload.items`: generate_segment reads both with the same index, so order
  // and length must match.
  std::vector<schemas::SpeechRequest> item_payloads;
  std::string job_id;
  std::optional<std::string> request_id;
};

// Takes a segment list from "job_started" to "completed" or "error". A segment that fails is kept
// as a failed item and the next one still runs; the stream itself fails when no segment succeeded
// or when something breaks outside a segment's generation.
class SegmentStreamRun {
 public:
  SegmentStreamRun(const SegmentStreamCall& call, FrameWriter& out, FlowBooking& booking)
      : call_(call), out_(out), booking_(booking), total_(call.payload.items.size()) {}

  void run() {
    try {
      produce();
    } catch (const StreamClosed&) {
      throw;
    } catch (...) {
      fail(std::current_exception());
    }
  }

 private:
  const std::string& job_id() const { return call_.job_id; }
  void check_canceled() const {
    speech_common::ensure_job_not_canceled(job_id(), speech_common::SPEECH_SEGMENTS_CAPABILITY);
  }

  void produce() {
    set_processing(job_id(), 1.0);
    check_canceled();
    out_.emit("job_started", {{"job_id", job_id()},
                              {"task", speech_common::SPEECH_GENERATION_TASK},
                              {"delivery_mode", kDeliveryMode},
                              {"request_id", support::optional_text(call_.request_id)}});
    out_.emit("model_loading", {{"job_id", job_id()},
                                {"model", call_.payload.model},
                                {"model_ref", support::optional_text(call_.payload.model_ref)}});
    // Counts from 1, so vector access uses `index - 1`. Frames carry that zero-based value as
    // "segment_index".
    for (std::size_t index = 1; index <= total_; ++index) stream_segment(index);
    check_canceled();
    out_.emit("finalizing", {{"job_id", job_id()}});
    // Repeated because writing the "finalizing" frame may have waited for the client while a
    // cancellation came in.
    check_canceled();
    set_processing(job_id(), 98.0);
    // One success is enough to publish. If every item failed, fail_all sends the error frame and
    // "completed" is never sent.
    if (speech_common::segment_items_all_failed(item_results_)) {
      fail_all();
      return;
    }
    publish();
  }

  // The final result with the export files the request asks for, then "completed".
  void publish() {
    // item_audio_ supplies the WAVs for the export by segment id. The save flag is off for a
    // preview, even when the client asked for persistence.
    const ordered_json result = speech_common::build_speech_segments_result_payload(
        {.job_id = job_id(),
         .request_id = call_.request_id,
         .payload = call_.payload,
         .item_results = item_results_,
         .execution_mode = "serial_streaming",
         .execution_reason = "segment streaming preview",
         .persist_artifact = call_.payload.persist_artifact && !call_.payload.preview_only,
         .item_audio = &item_audio_,
         .deferred = &booking_.prepared()});
    booking_.finish(result);
    // The prepared files hold the maintenance lock; it goes before a frame waits for the client.
    booking_.close();
    // A request may produce no merged file, in which case the key is missing or null and no id
    // goes to the audit record.
    const auto merged = result.find("merged_artifact");
    if (merged != result.end() && merged->is_object() && merged->contains("id")) {
      const auto& id = (*merged)["id"];
      // An id that is not a string is written as its JSON text, so the number 7 becomes "7".
      audit::add_output_artifact_id(call_.request,
                                    id.is_string() ? id.get<std::string>() : id.dump());
    }
    out_.emit("completed", {{"job_id", job_id()},
                            {"request_id", support::optional_text(call_.request_id)},
                            {"preview_only", call_.payload.preview_only},
                            {"delivery_mode", kDeliveryMode},
                            {"result", jobs::public_result(result)}});
  }

  void fail(const std::exception_ptr& failure) {
    log::get()->error(
        "speech_segments.stream.failed job_id={} model={} model_ref={} items={} "
        "error={}",
        job_id(), call_.payload.model, speech_common::model_ref_text(call_.payload.model_ref),
        total_, text_of(failure));
    // Written before the error frame, which may itself throw StreamClosed; the finale then finds
    // the real failure recorded rather than applying the disconnect code.
    service::update_job_error(job_id(), failure, kSegmentsStreamFailed);
    mark_stream_error(call_.request, status_of(failure));
    // The prepared files hold the maintenance lock; it goes before a frame waits for the client.
    booking_.close();
    out_.emit("error", speech_common::speech_error_payload(failure, kSegmentsStreamFailed));
  }

  // Reports directly instead of throwing, since run() would pass a thrown error to fail() and its
  // general stream failure code.
  void fail_all() {
    const OndaraError error =
        speech_common::speech_segments_all_failed_error(static_cast<std::int64_t>(total_));
    const std::exception_ptr failure = std::make_exception_ptr(error);
    service::update_job_error(job_id(), failure, "speech_segments_all_items_failed");
    mark_stream_error(call_.request, error.status_code());
    out_.emit("error",
              speech_common::speech_error_payload(failure, "speech_segments_all_items_failed"));
  }

  std::int64_t count(const char* status) const {
    return speech_common::count_segment_items(item_results_, status);
  }

  // Rebuilt from item_results_ at each call, so the counts match the items listed. The artifact
  // keys are null because export files are made only in publish().
  ordered_json partial_result() const {
    ordered_json result;
    result["request_id"] = support::optional_text(call_.request_id);
    result["kind"] = "speech_generation";
    result["items_total"] = total_;
    result["items_completed"] = count("completed");
    result["items_failed"] = count("failed");
    result["items"] = item_results_;
    result["execution_mode"] = "serial_streaming";
    result["execution_reason"] = "segment streaming preview";
    result["manifest_artifact"] = nullptr;
    result["merged_artifact"] = nullptr;
    result["zip_artifact"] = nullptr;
    return result;
  }

  // One segment's generation; a failure of it becomes a failed item and the stream goes on.
  struct SegmentOutcome {
    ordered_json item_result;
    // Empty for a failed segment.
    std::string wav;
  };

  SegmentOutcome generate_segment(std::size_t index, const std::string& item_id) {
    const auto& item = call_.payload.items[index - 1];
    const auto& item_payload = call_.item_payloads[index - 1];
    // Declared outside the try block, so the failed item can still report when its segment
    // started.
    std::optional<std::string> started_at;
    try {
      started_at = timefmt::iso_utc_now();
      const ModelStream stream = run_model_stream(
          {.job_id = job_id(),
           .cancel_capability = speech_common::SPEECH_SEGMENTS_CAPABILITY,
           .adapter_map = *call_.adapter_map,
           .model = call_.payload.model,
           .request = item_payload,
           .progress =
               [this, index](std::int64_t sequence) {
                 // Earlier segments give up to 80 points and the current one 4 per chunk, at most
                 // 15. Segment 2 of 4 after three chunks gives 0.25 * 80 + 12 = 32.
                 const double before = static_cast<double>(index - 1) / static_cast<double>(total_);
                 return std::min(
                     90.0, before * 80.0 + std::min(15.0, static_cast<double>(sequence) * 4.0));
               },
           .emit =
               [&](const ModelStream& model_stream, const adapters::TTSStreamChunk& chunk) {
                 out_.emit("audio_chunk", {{"job_id", job_id()},
                                           {"segment_id", item_id},
                                           {"segment_index", index - 1},
                                           {"segment_count", total_},
                                           {"seq", model_stream.sequence},
                                           {"mime", chunk.media_type},
                                           {"sample_rate", chunk.sample_rate},
                                           {"data", base64(chunk.audio)}});
               }});
      // Tested before the check for audio, so a canceled segment without chunks is described as
      // canceled.
      check_canceled();
      if (stream.empty()) {
        throw no_audio_error("Streaming speech segment did not return any audio chunks.",
                             "Retry with shorter segment text or switch to another TTS model.",
                             speech_common::SPEECH_SEGMENTS_CAPABILITY);
      }
      std::string wav =
          speech_wav::encode_pcm16_wav(joined_chunks(stream.pcm_chunks), *stream.sample_rate);
      // Keeps a copy for the export, as the original moves into the outcome. Ids must be distinct,
      // since a repeated one replaces the earlier audio.
      item_audio_[item_id] = wav;
      return {speech_common::speech_segments_item_result_payload(
                  {.item = item,
                   .item_payload = item_payload,
                   .item_id = item_id,
                   .status = "completed",
                   .artifact = nullptr,
                   .error = nullptr,
                   .started_at = started_at,
                   .completed_at = timefmt::iso_utc_now()}),
              std::move(wav)};
    } catch (const StreamClosed&) {
      // A lost client ends the whole stream and must not turn into a failed item.
      throw;
    } catch (...) {
      // A cancellation raised during generation also lands here as a failed item. The check at the
      // start of the next segment, or the one after the loop, then stops the stream.
      return {speech_common::speech_segments_item_result_payload(
                  {.item = item,
                   .item_payload = item_payload,
                   .item_id = item_id,
                   .status = "failed",
                   .artifact = nullptr,
                   .error = std::current_exception(),
                   .started_at = started_at,
                   .completed_at = timefmt::iso_utc_now()}),
              {}};
    }
  }

  void stream_segment(std::size_t index) {
    // Outside generate_segment's try block, so a cancellation seen here ends the stream instead of
    // marking one item as failed.
    check_canceled();
    const auto& item = call_.payload.items[index - 1];
    const std::string item_id = schemas::effective_item_id(item, index - 1);
    const auto text_chars = field_reader::code_point_count(item.text);
    log::get()->info(
        "speech_segments.stream.segment_started job_id={} segment_id={} index={} total={} "
        "text_chars={}",
        job_id(), item_id, index, total_, text_chars);
    out_.emit("segment_started", {{"job_id", job_id()},
                                  {"segment_id", item_id},
                                  {"segment_index", index - 1},
                                  {"segment_number", index},
                                  {"segment_count", total_},
                                  {"text_chars", text_chars}});
    SegmentOutcome outcome = generate_segment(index, item_id);
    // Read before the item is moved into item_results_ on the next line.
    const bool completed = outcome.item_result.value("status", "") == "completed";
    // Must come before deliver(), which points at the last element and counts this segment in the
    // partial result.
    item_results_.push_back(std::move(outcome.item_result));
    deliver(completed, outcome.wav);
    const ordered_json partial = partial_result();
    // The progress figure is for the log only: index 2 of 4 gives 0.5 * 92 = 46. The job's own
    // progress is written from the model stream.
    log::get()->info(
        "speech_segments.stream.segment_completed job_id={} segment_id={} index={} total={} "
        "items_completed={} items_failed={} progress={:.2f}",
        job_id(), item_id, index, total_, partial["items_completed"].get<std::int64_t>(),
        partial["items_failed"].get<std::int64_t>(),
        std::min(95.0, static_cast<double>(index) / static_cast<double>(total_) * 92.0));
    // Sent after deliver(), so the item goes out as it stands once the booking has had access to
    // it.
    out_.emit("segment_completed", {{"job_id", job_id()},
                                    {"segment_id", item_id},
                                    {"segment_index", index - 1},
                                    {"segment_count", total_},
                                    {"items_completed", partial["items_completed"]},
                                    {"items_failed", partial["items_failed"]},
                                    {"item", item_results_.back()}});
  }

  // A completed segment has audio and is booked as a part, which takes the partial result with it.
  // A failed one has no audio, so the job's result is updated directly.
  void deliver(bool completed, const std::string& wav) {
    if (completed) {
      booking_.part(
          wav, [this] { return partial_result(); }, &item_results_.back());
      return;
    }
    ordered_json result = partial_result();
    // The partial result is built from scratch and holds no deliveries. The parts booked so far
    // are added so that this update does not drop them.
    result["_stream_deliveries"] = deliveries_of(booking_);
    jobs::JobChange change;
    change.result = std::move(result);
    jobs::default_job_manager().update_job(job_id(), change);
  }

  const SegmentStreamCall& call_;
  FrameWriter& out_;
  FlowBooking& booking_;
  // Used as a divisor only while a segment is being handled, so it is at least 1 there.
  const std::size_t total_;
  std::vector<ordered_json> item_results_;
  // Holds completed segments only; failed ones have no entry.
  std::map<std::string, std::string> item_audio_;
};

ordered_json segment_stream_input_summary(const schemas::SpeechSegmentStreamRequest& payload) {
  ordered_json summary = speech_common::speech_segments_input_summary("sync_streaming", payload);
  summary["delivery_mode"] = kDeliveryMode;
  summary["persist_artifact"] = payload.persist_artifact;
  summary["preview_only"] = payload.preview_only;
  summary["text_cleanup"] = speech_common::cleanup_summary(payload.text_cleanup);
  return summary;
}

http::Response create_streaming_speech_segments(
    http::Request& request, const schemas::SpeechSegmentStreamRequest& body,
    const speech_common::SpeechRouteDependencies& deps) {
  schemas::SpeechSegmentStreamRequest payload = body;
  // Here preview_only also keeps the request out of the history, in addition to unsaved audio and
  // the general rule.
  payload.skip_history =
      history_rules::should_skip_history_for_request(request, body.skip_history) ||
      !body.persist_artifact || body.preview_only;
  audit::set_audit_context(request, speech_common::SPEECH_SEGMENTS_CAPABILITY,
                           segment_stream_input_summary(payload));
  const config::SidecarConfig config = deps.current_config();
  auto adapter_map = deps.current_tts_adapters(config);
  const speech_common::SpeechLookups lookups = speech_common::speech_lookups(deps, config);
  // An unsupported export is refused here, before item validation, job creation and any audio.
  speech_common::ensure_speech_segments_export_supported(payload);
  std::vector<schemas::SpeechRequest> item_payloads =
      speech_common::validated_segment_item_payloads(payload, lookups);
  runtime_latch::ensure_mlx_available_for_sync(speech_common::SPEECH_CAPABILITY);
  const auto job =
      jobs::default_job_manager().create_job(std::string(speech_common::SPEECH_GENERATION_TASK));
  // The item payloads were derived from the payload before both are moved in, so the two lists
  // still belong together.
  auto call = std::make_shared<SegmentStreamCall>(
      SegmentStreamCall{request, std::move(payload), std::move(adapter_map),
                        std::move(item_payloads), job.id, request.state.request_id});
  set_summary_job_id(request, job.id);
  return stream_response({call->payload.model, call->payload.voice, call->request_id, job.id},
                         kSegmentsDisconnected, [call](FrameWriter& out, FlowBooking& booking) {
                           SegmentStreamRun(*call, out, booking).run();
                         });
}

}  // namespace

std::string sse_event(std::string_view event, const ordered_json& payload) {
  return sse::sse_event(event, payload);
}

void fail_streaming_job_if_still_active(const std::string& job_id,
                                        const std::string& fallback_code) {
  // Job state decides whether anything happens: an unknown job, or one no longer queued or
  // processing, is left as it is.
  const std::optional<jobs::Job> job = jobs::default_job_manager().get_job(job_id);
  if (!job) return;
  if (job->status != jobs::JobStatus::QUEUED && job->status != jobs::JobStatus::PROCESSING) return;
  OndaraErrorArgs args;
  args.code = fallback_code;
  args.message = "The streaming preview connection closed before generation finished.";
  args.suggestion = "Retry the generation.";
  service::update_job_error(job_id, std::make_exception_ptr(OndaraError(std::move(args))),
                            fallback_code);
}

namespace detail {

double steady_seconds() {
  // A steady clock does not jump when the system time is set, so intervals measured with it stay
  // true.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The returned function answers whether a write is due and notes the time when it says yes. It
// takes no lock, so calls must not overlap.
std::function<bool()> _progress_throttler(double interval_seconds, MonotonicClock clock) {
  // Held by pointer, so copies of the returned std::function share one time of last write.
  auto last_write = std::make_shared<double>(0.0);
  return [interval_seconds, clock = std::move(clock), last_write] {
    const double now = clock();
    // A refused call leaves the time untouched, so frequent calls cannot put off the next write.
    // With an interval of 1, calls at 10.0, 10.4 and 11.1 give true, false and true.
    if (now - *last_write < interval_seconds) return false;
    *last_write = now;
    return true;
  };
}

}  // namespace detail

void register_streaming_speech_routes(http::Application& app,
                                      const speech_common::SharedSpeechRouteDependencies& deps) {
  app.post("/v1/audio/speech/stream", [deps](http::Request& request) {
    // Parsed before the stream is set up, so a malformed body raises from the handler and creates
    // no job.
    const auto body = schemas::SpeechStreamRequest::from_json(request.json_body());
    return create_streaming_speech(request, body, *deps);
  });
  app.post("/v1/audio/speech-segments/stream", [deps](http::Request& request) {
    const auto body = schemas::SpeechSegmentStreamRequest::from_json(request.json_body());
    return create_streaming_speech_segments(request, body, *deps);
  });
}

}  // namespace ondara::sidecar::routes
