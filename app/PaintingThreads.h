#pragma once

// Qt paints parts of the window on its global thread pool, which starts its
// threads the first time it is busy and lets idle ones go. A thread started
// then needs descriptors for its event loop, and when a crowd of clients has
// taken every one, the process would end. So the pool's threads are started
// here, once, while descriptors are plentiful, and kept for the program's life.
void startPaintingThreads();
