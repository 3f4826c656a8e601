/*
 * Carries parameter changes between host, plug-in and editor. A host change only raises that
 * parameter's atomic flag, and the idle tick later sends each flagged parameter's current
 * normalised value to the editor. An editor change is stored, reported to the host, then reported
 * to the plug-in.
 */
#include "IPlugAPIBase.h"

namespace iplug {

IPlugAPIBase::IPlugAPIBase(const Config& config)
    : IPluginBase(config),
      mChangedByHost(std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(NParams()))) {}

void IPlugAPIBase::OnIdleTick() {
    for (int i = 0; i < NParams(); ++i)
        if (mChangedByHost[static_cast<size_t>(i)].exchange(false, std::memory_order_acquire))
            SendParameterValueFromDelegate(i, GetParam(i)->GetNormalized());
    OnIdle();
}

void IPlugAPIBase::SendParameterValueFromAPI(int paramIdx) {
    if (paramIdx >= 0 && paramIdx < NParams())
        mChangedByHost[static_cast<size_t>(paramIdx)].store(true, std::memory_order_release);
}

void IPlugAPIBase::SendParameterValueFromUI(int paramIdx, double normalizedValue) {
    IParam* param = GetParam(paramIdx);
    if (param == nullptr)
        return;
    param->SetNormalized(normalizedValue);
    // The value is read back from the parameter rather than passing normalizedValue on, so the
    // host gets what the parameter stored.
    InformHostOfParamChange(paramIdx, param->GetNormalized());
    OnParamChange(paramIdx, kUI);
}

} // namespace iplug
