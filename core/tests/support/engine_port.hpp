#pragma once
// Ports for engines that the product launches itself: its launch plan hands the engine the port
// of its settings, so such a test cannot ask for port 0 as the engine fixtures do.

namespace ondara::core::test {

// A loopback port for such an engine. It lies below the kernel's ephemeral range, which every
// port-0 listener (the tests' engines and fake servers) and every outgoing connection draws from;
// it was free when chosen; and it stays claimed among the test processes of this machine until
// this process ends, so that no other test chooses it. Something else may still bind it first:
// the engine then fails with "cannot listen" (engineCouldNotListen), and the fixture starts it
// again on a fresh port.
int claimEnginePort();

// Whether the engine log of the product's launches (the application's sidecar log, which takes
// the engines' standard error) holds an engine's report that it cannot listen on `port`.
bool engineCouldNotListen(int port);

}  // namespace ondara::core::test
