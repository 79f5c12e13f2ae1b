// The headless backend: with no window, input comes from a script of frames (queued by tests, the
// monkey and the benchmarks, or asked of a feeder when the script runs dry) and is replayed through
// the same input model the window system's events go through. Owns the script.
#include <deque>
#include <vector>

#include "platform/input_model.h"
#include "platform/platform.h"

namespace platform {

namespace {

struct ScriptState {
    std::deque<std::vector<InputEvent>> frames;  // each frame's events, oldest first
    size_t frameCursor = 0;                      // next event of frames.front()
    InputFeeder feeder = nullptr;                // asked for more input when the script runs dry
};

ScriptState script;

}  // namespace

namespace input_model {

WindowEvent pollScript() {
    if (script.frames.empty() && script.feeder) script.feeder();
    if (script.frames.empty()) return WindowEvent::None;
    std::vector<InputEvent>& frame = script.frames.front();
    if (script.frameCursor >= frame.size()) {
        script.frames.pop_front();
        script.frameCursor = 0;
        return WindowEvent::None;
    }
    const InputEvent& e = frame[script.frameCursor++];
    applyEvent(e);
    return e.type == InputEvent::Close ? WindowEvent::Close : WindowEvent::Other;
}

void resetScript() { script = ScriptState{}; }

void dropQueuedFrames() {
    script.frames.clear();
    script.frameCursor = 0;
}

}  // namespace input_model

// ---- Scripted input ---------------------------------------------------------------------------

void queueFrame(std::vector<InputEvent> events) { script.frames.push_back(std::move(events)); }
void injectEvent(const InputEvent& event) { input_model::applyEvent(event); }
size_t queuedFrames() { return script.frames.size(); }
void setInputFeeder(InputFeeder feeder) { script.feeder = feeder; }

void clearInput() {
    input_model::dropQueuedFrames();
    input_model::resetInput();
}

}  // namespace platform
