#include "support/ProcessPlace.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// The engine runs without a window: its tests have no GUI application.
int main(int argc, char **argv)
{
    const ProcessPlace place;
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
