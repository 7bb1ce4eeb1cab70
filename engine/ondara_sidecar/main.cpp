#include "ondara_sidecar/engine_entry.hpp"

int main() { return ondara::sidecar::engine_entry::main(); }
