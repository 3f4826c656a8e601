/*
 * Gives the iplug tests a plug-in on both the API base and the processor base that appends one
 * Call to calls for each parameter change, UI change, value delivery, control message and idle
 * tick it receives. A test can then compare the whole sequence with one vector equality.
 * ProcessBlock does nothing. TestConfig builds the Config these plug-ins are made from, and
 * SetUpExpectedParams then initialises each parameter slot from the expected table. Because each
 * GetParam result is dereferenced, the config must hold at least kParameterCount parameters.
 */
#pragma once

#include "../../support/ExpectedParameters.h"
#include "IPlugAPIBase.h"
#include "IPlugProcessor.h"

#include <string>
#include <vector>

// A plug-in on both framework bases that records what the framework calls on it.
class TestPlugin : public iplug::IPlugAPIBase, public iplug::IPlugProcessor {
  public:
    // One recorded callback. index holds the parameter index or control tag, or -1 for idle. value
    // holds the normalised value, the source or message tag as a double, or 0. The defaulted
    // equality lets tests compare whole expected vectors.
    struct Call {
        std::string what; // "change", "changeUI", "value", "msg", "idle"
        int index;
        double value;
        bool operator==(const Call&) const = default;
    };

    explicit TestPlugin(const iplug::Config& config) : IPlugAPIBase(config), IPlugProcessor(config) {}

    void OnParamChange(int paramIdx) override { calls.push_back({"change", paramIdx, 0.0}); }
    void OnParamChangeUI(int paramIdx, iplug::EParamSource source) override {
        // The source is cast to double so it fits the value field and compares equal with
        // static_cast<double>(kPresetRecall) in the tests.
        calls.push_back({"changeUI", paramIdx, static_cast<double>(source)});
    }
    void OnIdle() override { calls.push_back({"idle", -1, 0.0}); }
    void ProcessBlock(double**, double**, int) override {}

    std::vector<Call> calls;
    // Holds a copy of the payload bytes of the most recent control message and is replaced on each
    // message.
    std::vector<unsigned char> lastMessage;

  protected:
    void DeliverParameterValue(int paramIdx, double normalizedValue) override {
        calls.push_back({"value", paramIdx, normalizedValue});
    }
    void DeliverControlMsg(int ctrlTag, int msgTag, int dataSize, const void* pData) override {
        calls.push_back({"msg", ctrlTag, static_cast<double>(msgTag)});
        const auto* bytes = static_cast<const unsigned char*>(pData);
        // The bytes are copied so a test can inspect them after the sender's buffer is gone.
        lastMessage.assign(bytes, bytes + dataSize);
    }
};

// The channel string gives a sidechained stereo configuration and a plain stereo one. The plugin
// base tests expect the vendor version back as 65792.
inline iplug::Config TestConfig(int nParams, int nPresets) {
    iplug::Config config;
    config.nParams = nParams;
    config.nPresets = nPresets;
    config.channelIOStr = "2.2-2 2-2";
    config.pluginName = "Test";
    config.mfrName = "Tester";
    config.vendorVersion = 0x00010100;
    return config;
}

// The parameters of tests/support/ExpectedParameters.h with their ranges, steps, shapes and defaults,
// set up the way the product's constructor does (initialisers only; no display functions).
inline void SetUpExpectedParams(iplug::IPluginBase& plugin) {
    using iplug::IParam;
    for (int i = 0; i < expected::kParameterCount; ++i) {
        const expected::Parameter& row = expected::parameters[static_cast<size_t>(i)];
        IParam& param = *plugin.GetParam(i);
        // A boolean row becomes an Off/On switch that is on when its initial value is above 0.5.
        // An exponential row takes the exp shape, and the rest are linear. All rows get flags 0.
        if (row.boolean)
            param.InitBool(row.name, row.initial > 0.5f, "", 0, row.group, "Off", "On");
        else if (row.exponential)
            param.InitDouble(row.name, row.initial, row.minimum, row.maximum, row.step, row.label, 0,
                             row.group, IParam::ShapeExp());
        else
            param.InitDouble(row.name, row.initial, row.minimum, row.maximum, row.step, row.label, 0,
                             row.group);
    }
}
