#include "app/PaintingThreads.h"

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

void startPaintingThreads()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    // Each task holds its thread until all have started, so each gets its
    // own; the semaphores outlive this call, for the last task to leave.
    const int count = pool->maxThreadCount();
    const auto started = std::make_shared<QSemaphore>();
    const auto release = std::make_shared<QSemaphore>();
    for (int i = 0; i < count; ++i)
        pool->start([started, release]() {
            started->release();
            release->acquire();
        });
    started->acquire(count);
    release->release(count);
}
