#pragma once
// The process-wide default time-out of the network connections the engine opens, for any
// connection made without a time-out of its own. Today every outbound client (the hub client,
// the text-AI wire) sets its own time-outs, so the value is validated and kept but read by none.

namespace ondara::sidecar::net_defaults {

// Seconds; 30 until the engine entry sets it.
double default_timeout_seconds();

// Set once by the engine entry from ONDARA_DOWNLOAD_SOCKET_TIMEOUT.
void set_default_timeout_seconds(double seconds);

}  // namespace ondara::sidecar::net_defaults
