/*
 * Reads and raises RLIMIT_NOFILE on Unix, converting rlim_t values to qint64. On other systems
 * both calls report one fixed large limit.
 */
#include "platform/DescriptorLimit.h"

#include <limits>

#ifdef Q_OS_UNIX
#include <sys/resource.h>

namespace {

qint64 count(rlim_t value)
{
    // Unlimited, or a value beyond qint64, becomes the qint64 maximum.
    return value == RLIM_INFINITY || value > rlim_t(std::numeric_limits<qint64>::max())
               ? std::numeric_limits<qint64>::max()
               : qint64(value);
}

}  // namespace

DescriptorLimit descriptorLimit()
{
    rlimit limit{};
    // If the limits cannot be read, 1024 is assumed for both.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return {1024, 1024};
    return {count(limit.rlim_cur), count(limit.rlim_max)};
}

DescriptorLimit raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return {1024, 1024};
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        // The kernel takes no unlimited soft value; Linux's usual ceiling then.
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? rlim_t(1) << 20 : limit.rlim_max;
        // If setrlimit refuses, the unchanged limits are returned.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return {count(limit.rlim_cur), count(limit.rlim_max)};
}

#else

DescriptorLimit descriptorLimit()
{
    // Windows has no per-process descriptor limit of this kind.
    constexpr qint64 plenty = qint64(1) << 24;
    return {plenty, plenty};
}

DescriptorLimit raiseDescriptorLimit()
{
    return descriptorLimit();
}
#endif
