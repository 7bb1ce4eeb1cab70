#pragma once
// Shared fixtures of the engine test suites.
