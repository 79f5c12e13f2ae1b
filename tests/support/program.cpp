// Test harness of the whole program: resets, the real start-up and frames of the main loop.
#include "support/program.h"

#include "app/app.h"
#include "platform/platform.h"

namespace harness {

void freshState() {
    resetAll();
    freshScreen();
}

void freshProgram() {
    freshState();
    startApplication();
}

bool frame() { return runFrame(); }

void frames(int count) {
    for (int i = 0; i < count; ++i) runFrame();
}

void clickAt(int x, int y) {
    // The toolkit reads the snapshot the previous frame took, so each step needs a frame to be
    // snapshotted and one more to be seen: pointer there, press, hold, release, report.
    movePointerTo(x, y);
    frame();
    leftDown();
    frame();  // snapshot: down
    frame();  // toolkit: pressed
    leftUp();
    frame();  // toolkit: held; snapshot: up
    frame();  // toolkit: released, actions run
}

}  // namespace harness
