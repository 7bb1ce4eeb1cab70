#pragma once
// The OmniVoice worker (`ondara_sidecar.omnivoice_child`): one job per process. Options --mode
// ("generate" or "segments") and --payload; the job's in-process adapter runs with standard
// output sent to standard error, and the one result line goes to the real standard output.
// Exit 0 on success, 1 on a reported failure, 2 on a command-line error.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ondara_sidecar/adapters/omnivoice_speech.hpp"
#include "ondara_sidecar/adapters/tts.hpp"

namespace ondara::sidecar::omnivoice_child {

// argv[0] is the module name.
int main(const std::vector<std::string>& argv);

// One request object of the payload; WorkerValueError (and std::invalid_argument for a missing
// `text`) for values that break the rules.
adapters::TTSRequest request_from_payload(const nlohmann::ordered_json& payload);
adapters::OmniVoiceConfig config_from_payload(const nlohmann::ordered_json& config_payload);

}  // namespace ondara::sidecar::omnivoice_child
