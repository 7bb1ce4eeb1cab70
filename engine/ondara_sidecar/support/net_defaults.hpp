#pragma once
// The process-wide default time-out of the network connections the engine opens. Outbound
// clients read it for every connect, read and write that has no time-out of its own.

namespace ondara::sidecar::net_defaults {

// Seconds; 30 until the engine entry sets it.
double default_timeout_seconds();

// Set once by the engine entry from ONDARA_DOWNLOAD_SOCKET_TIMEOUT.
void set_default_timeout_seconds(double seconds);

}  // namespace ondara::sidecar::net_defaults
