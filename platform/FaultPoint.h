#pragma once

// A named step after which a test may need the process to die, at exactly
// that moment and not a little earlier or later. In builds with the tests,
// the process stops itself (SIGSTOP) right after the step that the
// environment variable AGENT_FAULT_POINT names, the first time it passes it;
// the test then kills it. In other builds it does nothing.
void faultPoint(const char *step);
