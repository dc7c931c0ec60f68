#include "support/NetworkNamespace.h"
#include "support/ProcessPlace.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// The network tests, in a namespace of their own (support/NetworkNamespace.h).
int main(int argc, char **argv)
{
    enterNetworkNamespace();
    const ProcessPlace place;
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
