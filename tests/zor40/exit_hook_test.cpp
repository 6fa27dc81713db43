// Connections are closed at process exit: a program that opens a connection and
// returns from main ends its session with QUIT_SESSION.
#include "engine_fixture.h"
#include "platform/os/process.h"

namespace zt {
namespace {

class ExitHookTest : public EngineClientTest {};

TEST_F(ExitHookTest, AProgramThatEndsWithoutClosingQuitsItsSession) {
    start();
    for (const char* mode : {"plain", "compress"}) {
        size_t quitsBefore = server->instruments().counter("QUIT_SESSION");
        int pid = os::startProcess({ZOR40_EXIT_CHILD, std::to_string(port()), mode});
        ASSERT_GT(pid, 0);
        int code = -1;
        ASSERT_EQ(os::waitProcess(pid, 60000, &code), os::WaitResult::Exited) << mode;
        EXPECT_EQ(code, 0) << mode;
        EXPECT_TRUE(eventually([&] { return server->instruments().counter("QUIT_SESSION") == quitsBefore + 1; }))
            << mode;
        EXPECT_TRUE(eventually([&] { return server->sessionCount() == 0; })) << mode;
        EXPECT_TRUE(serverLogged("ended: quit")) << mode;
        EXPECT_FALSE(serverLogged("it can be resumed")) << mode;
    }
}

}  // namespace
}  // namespace zt
