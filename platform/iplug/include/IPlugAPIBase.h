#pragma once

#include "IPlugPluginBase.h"

#include <atomic>
#include <memory>

namespace iplug {

// The part of the framework that an API wrapper builds on: the idle hook, and the forwarding
// of host-side parameter changes to the editor on the main thread.
class IPlugAPIBase : public IPluginBase {
  public:
    explicit IPlugAPIBase(const Config& config);
    ~IPlugAPIBase() override = default;

    // Main thread, every idle-timer tick, whether or not an editor is open.
    virtual void OnIdle() {}

    // Called by the wrapper's idle timer: forwards the parameters the host changed since the
    // last tick to the editor, then calls OnIdle.
    void OnIdleTick();

    // Marks a parameter the host has changed, for the next tick to show in the editor. Any
    // thread, the audio thread included: it neither allocates nor locks.
    void SendParameterValueFromAPI(int paramIdx);

    // An editor control changed a parameter: the value is set (snapped and clamped), the host is
    // told, then OnParamChange runs with the source kUI. Main thread.
    void SendParameterValueFromUI(int paramIdx, double normalizedValue) override;

  protected:
    // Tells the host of a value the editor set; the wrapper's to override.
    virtual void InformHostOfParamChange(int /*paramIdx*/, double /*normalizedValue*/) {}

  private:
    std::unique_ptr<std::atomic<bool>[]> mChangedByHost; // one flag per parameter
};

} // namespace iplug
