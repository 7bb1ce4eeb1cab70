#include "ondara_sidecar/routes/audiobooks.hpp"

namespace ondara::sidecar::routes {

// This build serves no route of this family yet.
void register_audiobook_routes(http::Application&, std::shared_ptr<audiobooks::SpeechExecution>) {}

}  // namespace ondara::sidecar::routes
