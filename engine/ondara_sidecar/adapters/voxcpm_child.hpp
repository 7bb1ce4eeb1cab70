#pragma once
// The VoxCPM worker (`ondara_sidecar.voxcpm_child`): one request per process. Option --payload;
// the in-process adapter runs with standard output sent to standard error, the engine log goes
// to standard error, and the one result line goes to the real standard output. Exit 0 on
// success, 1 on a reported failure, 2 on a command-line error.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/adapters/voxcpm_speech.hpp"

namespace ondara::sidecar::voxcpm_child {

// argv[0] is the module name.
int main(const std::vector<std::string>& argv);

// WorkerValueError for values that break the rules; std::invalid_argument for a missing `text`.
adapters::TTSRequest request_from_payload(const nlohmann::ordered_json& payload);
adapters::VoxCPMConfig config_from_payload(const nlohmann::ordered_json& config_payload);

}  // namespace ondara::sidecar::voxcpm_child
