#include "RenderGate.h"

namespace iplug {

// A render counts its start (sequentially consistent) before it reads what a host thread changes,
// and a host thread makes its change (sequentially consistent) before it reads the count in
// WaitOutRender: in the one order of those operations, either the render comes after the change
// and sees it, or the host thread sees the render's start and waits for its end. The end is a
// release that the waiter's acquire pairs with, so whatever the render read is read before the
// host thread goes on to replace it.
RenderGate::Render::Render(RenderGate& gate) : mGate(gate) {
    uint32_t edges = mGate.mEdges.load(std::memory_order_relaxed);
    mEntered =
        edges % 2 == 0 && mGate.mEdges.compare_exchange_strong(edges, edges + 1, std::memory_order_seq_cst);
    if (mEntered) {
        mGate.mThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
}

RenderGate::Render::~Render() {
    if (!mEntered) {
        return;
    }
    mGate.mThread.store(std::thread::id(), std::memory_order_relaxed);
    mGate.mEdges.fetch_add(1, std::memory_order_release);
    mGate.mEdges.notify_all(); // a system call only when a host thread waits
}

// The render's own thread reads its own stores. Any other thread reads either no thread or the
// render's, never itself: its own last store here, at the end of a render it made, cleared it.
bool RenderGate::IsInsideRender() const {
    return mEdges.load(std::memory_order_relaxed) % 2 == 1 &&
           mThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void RenderGate::WaitOutRender() const {
    const uint32_t edges = mEdges.load(std::memory_order_seq_cst);
    if (edges % 2 == 1) {
        // Returns once the count has moved on: the render in flight has ended (a next one may
        // have started since, and reads the change).
        mEdges.wait(edges, std::memory_order_acquire);
    }
}

} // namespace iplug
