#pragma once

// A reader that has gone away (a closed log pipe) makes writes to it fail
// instead of ending the process.
void ignoreBrokenPipe();
