#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace iplug {

// The render in flight on one unit, for host threads that change what a render reads. A render
// enters as it starts and leaves as it ends; one at a time, as the Audio Unit API has it, so a
// render that starts while another is in flight (on another thread, or from inside that render)
// is not let in. A host thread first makes its change visible to the renders still to come, then
// waits out the render in flight, after which no render reads what the change replaced. The render
// itself never waits here.
class RenderGate {
  public:
    // A render, from its start to its end; Entered() is false for a second render, which must do
    // nothing and leaves the gate as it was.
    class Render {
      public:
        explicit Render(RenderGate& gate);
        ~Render();
        Render(const Render&) = delete;
        Render& operator=(const Render&) = delete;
        bool Entered() const { return mEntered; }

      private:
        RenderGate& mGate;
        bool mEntered;
    };

    // True on the thread of the render in flight: a call from its input callback or a notification,
    // which cannot wait for that render.
    bool IsInsideRender() const;
    // Returns once the render in flight at the call, if any, has left; sleeps meanwhile. The caller
    // makes its change with a sequentially consistent store before the call. Never called from
    // inside a render.
    void WaitOutRender() const;

  private:
    std::atomic<uint32_t> mEdges{0};        // each render's start and end: odd while one is in flight
    std::atomic<std::thread::id> mThread{}; // the thread of the render in flight, or none
};

} // namespace iplug
