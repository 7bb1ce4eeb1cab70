#pragma once
// The stored state of one streamed speech job, kept in step with its stream: every part is
// published into the job's result before the stream goes on, the final result completes the
// job together with the final files, and whatever was prepared but never registered goes.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/speech/speech_piece_delivery.hpp"

namespace ondara::sidecar::flow_booking {

// One booking per streamed job, used from the stream's one thread (the prepared final files
// hold the maintenance lock, which belongs to that thread). Destruction closes it.
class FlowBooking {
 public:
  explicit FlowBooking(std::string job_id);
  ~FlowBooking();
  FlowBooking(const FlowBooking&) = delete;
  FlowBooking& operator=(const FlowBooking&) = delete;

  // The job result to store with a part; called once `target` holds the part's artifact, so a
  // result that lists the target lists the artifact too.
  using PartResult = std::function<nlohmann::ordered_json()>;

  // Saves `audio` (a complete WAV file) as a temporary artifact and stores `result()` (an empty
  // object when not given) with the parts so far and this one under "_stream_deliveries",
  // "_skip_history" true unless given and "delivery_mode" "streaming_preview", at progress 90.
  // `target`, when given, receives the part's artifact payload under "artifact" first.
  // OndaraError "job_canceled" (409) when the part was not published.
  void part(std::string_view audio, const PartResult& result = {},
            nlohmann::ordered_json* target = nullptr);
  // Registers every prepared artifact and completes the job with `result` and the parts under
  // "_stream_deliveries". OndaraError "job_canceled" (409) when nothing was published.
  void finish(const nlohmann::ordered_json& result);
  // Removes the prepared files that have no row and releases the prepared list's lock; also
  // when removing fails (that failure then passes on). Any number of times.
  void close();

  // The final files of the stream: save them through this list before finish().
  speech_piece_delivery::PreparedArtifacts& prepared() { return prepared_; }
  // The artifact payloads of the published parts, in publication order.
  const std::vector<nlohmann::ordered_json>& parts() const { return parts_; }
  const std::string& job_id() const { return job_id_; }

 private:
  std::string job_id_;
  std::vector<nlohmann::ordered_json> parts_;
  speech_piece_delivery::PreparedArtifacts prepared_;
};

}  // namespace ondara::sidecar::flow_booking
