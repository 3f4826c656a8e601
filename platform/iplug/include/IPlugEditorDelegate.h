#pragma once

#include "IPlugConstants.h"

namespace iplug {

class IParam;

// The plug-in as its editor sees it: parameter-change hooks, and the paths on which the plug-in
// sends values and messages to the editor's controls. Until an editor is attached (an override
// of the Deliver hooks), whatever is sent is discarded.
class IEditorDelegate {
  public:
    virtual ~IEditorDelegate() = default;

    // A parameter has changed; the index is the parameter's.
    virtual void OnParamChange(int /*paramIdx*/) {}
    // The framework's form, with where the change came from; it hands the index on.
    void OnParamChange(int paramIdx, EParamSource /*source*/, int /*sampleOffset*/ = -1) {
        OnParamChange(paramIdx);
    }
    // The editor side of a parameter change.
    virtual void OnParamChangeUI(int /*paramIdx*/, EParamSource /*source*/) {}
    // A state has been restored: the editor's controls should show the new values.
    virtual void OnRestoreState() {}

    // The plug-in's parameters, for the editor's controls; nullptr for an index out of range.
    virtual IParam* GetParam(int paramIdx) = 0;
    virtual const IParam* GetParam(int paramIdx) const = 0;
    virtual int NParams() const = 0;

    // An editor control changed a parameter (main thread): the value is set, the host is told,
    // then OnParamChange runs with the source kUI.
    virtual void SendParameterValueFromUI(int paramIdx, double normalizedValue) = 0;
    // An edit by the user begins or ends (the host hears of the gesture).
    virtual void BeginInformHostOfParamChangeFromUI(int /*paramIdx*/) {}
    virtual void EndInformHostOfParamChangeFromUI(int /*paramIdx*/) {}

    // A message for the control with tag ctrlTag; pData need only live for the call.
    void SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize = 0, const void* pData = nullptr) {
        DeliverControlMsg(ctrlTag, msgTag, dataSize, pData);
    }
    // The normalised value of a parameter, for the controls bound to it.
    void SendParameterValueFromDelegate(int paramIdx, double normalizedValue) {
        DeliverParameterValue(paramIdx, normalizedValue);
    }

  protected:
    // Overridden by whatever attaches an editor; called on the main thread.
    virtual void DeliverControlMsg(int /*ctrlTag*/, int /*msgTag*/, int /*dataSize*/, const void* /*pData*/) {
    }
    virtual void DeliverParameterValue(int /*paramIdx*/, double /*normalizedValue*/) {}
};

} // namespace iplug
