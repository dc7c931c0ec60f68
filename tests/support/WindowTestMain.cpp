/*
 * Entry point of the window tests: the offscreen Qt platform unless one is set, the message
 * handler, the application, then Google Test.
 */
#include "support/ProcessPlace.h"

#include "app/TApplication.h"
#include "engine/QtMessages.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    installQtMessageHandler();
    const ProcessPlace place;
    TApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
