/*
 * Keeps a drawing context alive only while the editor window is open. OpenWindow builds the
 * context on demand through the make function and restores the size and scale recorded by the last
 * CloseWindow. CloseWindow records that size and scale, clears the pointer, and then closes and
 * deletes the context. The two deliver methods pass control messages and parameter values to
 * matching controls only while a context exists, and drop them otherwise.
 */
#include "IGraphicsEditorDelegate.h"

#include "IGraphics.h"

namespace iplug::igraphics {

IGEditorDelegate::~IGEditorDelegate() {
    CloseWindow();
}

void* IGEditorDelegate::OpenWindow(void* pParent) {
    if (mGraphics == nullptr) {
        if (!mMakeGraphicsFunc) {
            return nullptr;
        }
        mGraphics = mMakeGraphicsFunc();
        if (mGraphics == nullptr) {
            return nullptr;
        }
        // All three are zero until a CloseWindow has recorded them, so a first opening keeps the
        // context's own size.
        if (mLastWidth != 0 && mLastHeight != 0 && mLastScale != 0.f) {
            mGraphics->Resize(mLastWidth, mLastHeight, mLastScale);
        }
    }
    return mGraphics->OpenWindow(pParent);
}

void IGEditorDelegate::CloseWindow() {
    if (mGraphics == nullptr) {
        return;
    }
    mLastWidth = mGraphics->Width();
    mLastHeight = mGraphics->Height();
    mLastScale = mGraphics->GetDrawScale();
    IGraphics* graphics = mGraphics;
    mGraphics = nullptr; // no message reaches a context being torn down
    graphics->CloseWindow();
    delete graphics;
}

void IGEditorDelegate::LayoutUI(IGraphics* graphics) {
    if (mLayoutFunc) {
        mLayoutFunc(graphics);
    }
}

void IGEditorDelegate::DeliverControlMsg(int ctrlTag, int msgTag, int dataSize, const void* pData) {
    if (mGraphics == nullptr) {
        return;
    }
    // A tag that no control carries drops the message.
    if (IControl* control = mGraphics->GetControlWithTag(ctrlTag)) {
        control->OnMsgFromDelegate(msgTag, dataSize, pData);
    }
}

void IGEditorDelegate::DeliverParameterValue(int paramIdx, double normalizedValue) {
    if (mGraphics == nullptr) {
        return;
    }
    mGraphics->ForControlWithParam(paramIdx, [normalizedValue](IControl& control) {
        control.SetValueFromDelegate(normalizedValue);
    });
}

} // namespace iplug::igraphics
