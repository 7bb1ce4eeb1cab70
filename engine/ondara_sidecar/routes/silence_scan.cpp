#include "ondara_sidecar/routes/silence_scan.hpp"

namespace ondara::sidecar::routes {

// This build serves no route of this family yet.
void register_silence_scan_routes(http::Application&) {}

}  // namespace ondara::sidecar::routes
