// Widget tests run inside the program's own application object, so that the
// event-handler net of the crash reporter is in place as in the program.
#include "platform/ui/application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Also when run by hand or listed by CTest, outside the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    zeq::TZeqApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
